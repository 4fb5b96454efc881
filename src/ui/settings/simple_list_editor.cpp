/*
 * Edits a list whose entries live in the list view's own rows. Add and Modify trim the edit
 * field's text, pass it through the rules and write it into a row, while selecting a row copies
 * its entry back into the field. A masked list keeps the entry in sub-item 0 behind a fixed
 * caption, so reads of a row go through EntryOf. Install connects the handlers through lambdas
 * that hold a bare pointer to the editor, which must therefore outlive their use.
 */
#include "ui/settings/simple_list_editor.h"

#include "runtime/text_helpers.h"
#include "toolkit/dialog_service.h"

TSimpleListEditor::TSimpleListEditor(TListView* list, TEdit* edit, TCheckBox* enableBox, TSimpleListRules rules,
                                     std::function<bool()> quiet)
    : list_(list), edit_(edit), enableBox_(enableBox), rules_(std::move(rules)), quiet_(std::move(quiet))
{
}

TListItem* AddMaskedRow(TListView& list, const std::string& entry)
{
    TListItem* item = list.Add(MaskedCaption);
    item->SetSubItem(0, entry);
    return item;
}

std::string MaskedEntry(const TListItem& item)
{
    return item.SubItem(0);
}

std::string TSimpleListEditor::EntryOf(const TListItem& item) const
{
    return rules_.Masked ? MaskedEntry(item) : item.Caption();
}

std::string TSimpleListEditor::Entry() const
{
    const std::string entry = TrimText(edit_->Text());
    // A field still showing the placeholder counts as empty: with the placeholder "Code", the text
    // " Code " gives "".
    return entry == rules_.Placeholder ? std::string() : entry;
}

void TSimpleListEditor::Box(const std::string& text, bool silenced)
{
    // Quiet hides only the message; Refused still returns true and the entry is still turned away.
    if (silenced && quiet_ && quiet_())
        return;
    Dialogs().MessageBox(text, rules_.Caption, TMsgIcon::Error, TMsgButtons::Ok);
}

bool TSimpleListEditor::Refused(const std::string& entry, bool modify)
{
    const bool silenced = modify ? rules_.ModifySilenced : rules_.AddSilenced;
    // The rule's own refusal comes before the search for duplicates, so an entry that fails both
    // gets one box.
    if (rules_.Validate) {
        const std::string refusal = rules_.Validate(entry, modify);
        if (!refusal.empty()) {
            Box(refusal, silenced);
            return true;
        }
    }
    // Exact comparison; on Modify the selected item's own caption counts too.
    for (int i = 0; i < list_->Count(); ++i)
        if (EntryOf(*list_->Item(i)) == entry) {
            Box(rules_.Duplicate, silenced);
            return true;
        }
    return false;
}

void TSimpleListEditor::Add(TObject*)
{
    Guarded(rules_.AddHandler.c_str(), EventErrorReporter(), [&] {
        const std::string entry = Entry();
        // With AddIgnoresEmpty off, an empty entry goes on to Refused and is added if nothing
        // there objects.
        if (entry.empty() && rules_.AddIgnoresEmpty)
            return;
        if (Refused(entry, false))
            return;
        TListItem* item = rules_.Masked ? AddMaskedRow(*list_, entry) : list_->Add(entry);
        item->SetChecked(true);
        list_->SetItemIndex(item->Index());
    });
}

void TSimpleListEditor::Modify(TObject*)
{
    Guarded(rules_.ModifyHandler.c_str(), EventErrorReporter(), [&] {
        TListItem* selected = list_->Selected();
        if (!selected)
            return;
        const std::string entry = Entry();
        if (entry.empty() || Refused(entry, true))
            return;
        // Only the entry's text is replaced; a masked row's caption must stay as it is, or the
        // code would show in the list.
        if (rules_.Masked)
            selected->SetSubItem(0, entry);
        else
            selected->SetCaption(entry);
    });
}

void TSimpleListEditor::Delete(TObject*)
{
    Guarded(rules_.DeleteHandler.c_str(), EventErrorReporter(), [&] {
        TListItem* selected = list_->Selected();
        if (!selected)
            return;
        list_->Delete(selected->Index());
        if (list_->Count() == 0 && enableBox_)
            enableBox_->SetChecked(false);
    });
}

void TSimpleListEditor::SelectItem(TObject*, TListItem* item, bool selected)
{
    Guarded(rules_.SelectItemHandler.c_str(), EventErrorReporter(), [&] {
        // The item left is not shown again.
        if (!item || !selected)
            return;
        const std::string entry = EntryOf(*item);
        // The mask goes on before the text, so the entry does not appear in clear when it reaches
        // the field.
        if (rules_.Masked)
            edit_->SetPasswordChar('*');
        edit_->SetText(entry);
        if (rules_.Selected)
            rules_.Selected(entry);
    });
}

void TSimpleListEditor::Install(TControl* addButton, TControl* modifyButton, TControl* deleteButton)
{
    addButton->OnClick = [this](TObject* s) { Add(s); };
    modifyButton->OnClick = [this](TObject* s) { Modify(s); };
    deleteButton->OnClick = [this](TObject* s) { Delete(s); };
    list_->OnSelectItem = [this](TObject* s, TListItem* i, bool on) { SelectItem(s, i, on); };
}
