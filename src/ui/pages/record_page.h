// A list record's boxes on its page as one table: each row ties a field to its control (a text
// field with its placeholder, a tick box, a time field). Reading and writing the page walk the
// table in its order; the name, the enabled tick and fields with rules of their own stay by hand.
#pragma once

#include "toolkit/check_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/edit.h"
#include "toolkit/list_view.h"
#include "toolkit/memo.h"
#include "ui/main/corva_form.h"
#include "runtime/text_helpers.h"
#include "ui/settings/page_fields.h"

#include <span>
#include <string>

template <class R>
struct TPageField
{
    bool R::*Flag = nullptr;
    std::string R::*Text = nullptr;
    double R::*Moment = nullptr;
    TCheckBox* TCorvaForm::*Box = nullptr;
    TEdit* TCorvaForm::*Edit = nullptr;
    TMemo* TCorvaForm::*Memo = nullptr;
    TDateTimePicker* TCorvaForm::*Time = nullptr;
    const char* Placeholder = nullptr;
};

template <class R>
constexpr TPageField<R> TickField(bool R::*field, TCheckBox* TCorvaForm::*box)
{
    return {.Flag = field, .Box = box};
}

template <class R>
constexpr TPageField<R> TextField(std::string R::*field, TEdit* TCorvaForm::*edit, const char* placeholder)
{
    return {.Text = field, .Edit = edit, .Placeholder = placeholder};
}

template <class R>
constexpr TPageField<R> TextField(std::string R::*field, TMemo* TCorvaForm::*memo, const char* placeholder)
{
    return {.Text = field, .Memo = memo, .Placeholder = placeholder};
}

// The time of day of a time field.
template <class R>
constexpr TPageField<R> TimeField(double R::*field, TDateTimePicker* TCorvaForm::*time)
{
    return {.Moment = field, .Time = time};
}

// The page's boxes into the record; a text showing its placeholder reads as empty.
template <class R>
void ReadPageFields(R& record, TCorvaForm& form, std::span<const TPageField<R>> fields)
{
    for (const TPageField<R>& field : fields) {
        if (field.Box)
            record.*field.Flag = (form.*field.Box)->Checked();
        else if (field.Edit)
            record.*field.Text = PlaceholderValue((form.*field.Edit)->Text(), field.Placeholder);
        else if (field.Memo)
            record.*field.Text = PlaceholderValue((form.*field.Memo)->Text(), field.Placeholder);
        else if (field.Time)
            record.*field.Moment = (form.*field.Time)->Time();
    }
}

// The record into the page's boxes; an empty text shows its placeholder.
template <class R>
void WritePageFields(const R& record, TCorvaForm& form, std::span<const TPageField<R>> fields)
{
    for (const TPageField<R>& field : fields) {
        if (field.Box)
            (form.*field.Box)->SetChecked(record.*field.Flag);
        else if (field.Edit)
            (form.*field.Edit)->SetText(PlaceholderShown(record.*field.Text, field.Placeholder));
        else if (field.Memo)
            (form.*field.Memo)->SetText(PlaceholderShown(record.*field.Text, field.Placeholder));
        else if (field.Time)
            (form.*field.Time)->SetDateTime(record.*field.Moment);
    }
}

// The record's name and enabled tick from its own item of the list, or from the name field (and
// off) when it has none. The name field is trimmed in place; a placeholder reads as no name.
template <class R>
void ReadListEntry(R& record, TListView* list, TEdit* nameEdit, const char* placeholder)
{
    nameEdit->SetText(TrimText(nameEdit->Text()));
    if (TListItem* item = list->Item(record.Index)) {
        record.Name = PlaceholderValue(item->Caption(), placeholder);
        record.Enabled = item->Checked();
    } else {
        record.Name = PlaceholderValue(nameEdit->Text(), placeholder);
        record.Enabled = false;
    }
}

// The record into its item of the list (added beyond the last); a record without a name is off.
template <class R>
void WriteListEntry(R& record, TListView* list, const char* placeholder)
{
    if (record.Name.empty())
        record.Enabled = false;
    TListItem* item = list->Item(record.Index);
    if (!item)
        item = list->Add("");
    item->SetCaption(PlaceholderShown(record.Name, placeholder));
    item->SetChecked(record.Enabled);
}
