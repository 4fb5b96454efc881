// One way of editing a list of named records on a settings page: Add, Modify and Delete buttons, a
// list view showing record i as item i (caption the name, check box the enabled flag), a name
// field and usually a group box holding the current record's fields.
//
// The editor is a template over a small traits class that knows the record list and the page:
//
//   using Record = ...;                  // copyable; operator!=, ReadConfigurationFromPanel(),
//                                        // WriteConfigurationToPanel() as the settings classes have
//   std::vector<std::unique_ptr<Record>>& Records();   // kept sorted by name, ignoring case
//   int& CurrentIndex();                 // -1 while the list is empty
//   std::unique_ptr<Record> NewRecord(int index);
//   std::string NameOf(const Record&);  void SetName(Record&, const std::string&);
//   int& IndexOf(Record&);              void SetEnabled(Record&, bool);
//   bool WriteOwnerPage();               // the owner rewrites the whole page from its list
//   bool EngineReady();  bool Quiet();   // the quiet flag while Ok or Apply saves
//   void StartScrollTimer();             // the form's one-shot timer that shows the selection
//   std::string Invalid(Record&);        // optional: the rule the page's edits break, "" none
//
// Every handler runs in the form's guard under its own qualified name. Selection changes the
// editor makes itself are made with the list's OnSelectItem detached, so they never save or load
// records.
#pragma once

#include "runtime/corva_module.h"  // CompareNames
#include "runtime/text_helpers.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/group_box.h"
#include "toolkit/list_view.h"
#include "toolkit/window_helpers.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The group box of a list page shows whether a record is there to edit.
constexpr TColor ListActiveColor = 1414638;  // orange: red 238, green 149, blue 21
constexpr TColor ListEmptyColor = 12632256;  // silver

// Sets a group box's active caption and highlight colours, where the group box has them.
template <class Box>
void SetListGroupBoxColor(Box* box, TColor color)
{
    if constexpr (requires { box->SetCaptionColor(color); box->SetHighlightColor(color); }) {
        box->SetCaptionColor(color);
        box->SetHighlightColor(color);
    } else {
        box->SetColor(color);
    }
}

// A record's name as typed into its name field: line breaks and tabs (pasted ones) would break the
// settings file's lines, so they go; then the blanks around are trimmed.
inline std::string RecordName(const std::string& typed)
{
    std::string name;
    name.reserve(typed.size());
    for (char c : typed)
        if (c != '\r' && c != '\n' && c != '\t')
            name += c;
    return TrimText(name);
}

// The fixed texts and handler names of one list.
struct TListEditorTexts
{
    std::string NameMissing;
    std::string Duplicate;
    std::string WriteFailure;
    std::string AddCaption;
    std::string ReadFailure;
    std::string ModifyCaption;
    std::string Placeholder;   // of the name field
    std::string EmptyCaption;  // of the group box while the list is empty
    std::string AddHandler;
    std::string ModifyHandler;
    std::string DeleteHandler;
    std::string SelectItemHandler;
    std::string MouseUpHandler;  // empty: the list has none
    // A further refusal of Add after the name test, shown like the name-missing box and never
    // silenced; "" accepts. None by default.
    std::function<std::string()> AddRefusal;
    // The name an item's caption stands for, for the duplicate test (the caption by default).
    std::function<std::string(const std::string& caption)> CaptionName;
    // The caption Modify gives the selected item for a name (the name by default).
    std::function<std::string(const std::string& name)> ItemCaption;
    // How an item takes a caption (SetCaption by default).
    std::function<void(TListItem& item, const std::string& caption)> SetItemCaption;
    // What one list adds to these rules; none by default.
    //   Left     a selection stored the record left (leftName: its name before the page renamed
    //            it); the newly selected record is shown next
    //   Added    Add has shown the new record and enabled its group box
    //   Deleted  Delete removed deletedName; with records left, the current one is shown next
    std::function<void(const std::string& leftName)> Left;
    std::function<void()> Added;
    std::function<void(const std::string& deletedName, bool emptied)> Deleted;
    //   Relaid   the list's resize handler, run after Add, Modify and a Delete that leaves records
    std::function<void()> Relaid;
};

struct TListEditorControls
{
    TListView* List = nullptr;
    TEdit* NameEdit = nullptr;
    TGroupBox* GroupBox = nullptr;  // none for the SMS parameters
};

template <class Traits>
class TListEditor
{
public:
    using Record = typename Traits::Record;

    TListEditor(Traits traits, TListEditorControls controls, TListEditorTexts texts)
        : traits_(std::move(traits)), c_(controls), t_(std::move(texts))
    {
    }

    Traits& GetTraits() { return traits_; }
    const TListEditorTexts& Texts() const { return t_; }

    // The list view's OnSelectItem. The selected flag is not looked at: the event for the item
    // left is the current record's own and changes nothing.
    void SelectItem(TObject*, TListItem* item, bool)
    {
        Run(t_.SelectItemHandler, [&] {
            if (!traits_.EngineReady() || !item)
                return;
            const int index = item->Index();
            if (index == Current() || Records().empty() || index < 0 || index >= Count())
                return;
            const bool leaving = Current() >= 0 && Current() < Count();
            const std::string leftName = leaving ? traits_.NameOf(*Records()[static_cast<size_t>(Current())]) : "";
            SaveCurrent(true);
            if (leaving && t_.Left)
                t_.Left(leftName);
            Current() = index;
            Record& now = *Records()[static_cast<size_t>(index)];
            now.WriteConfigurationToPanel();
            if (c_.GroupBox)
                c_.GroupBox->SetCaption(traits_.NameOf(now) + " ");
        });
    }

    void Add(TObject*)
    {
        Run(t_.AddHandler, [&] {
            const std::string name = RecordName(c_.NameEdit->Text());
            c_.NameEdit->SetText(name);
            if (name.empty() || name == t_.Placeholder) {
                Box(t_.NameMissing, t_.AddCaption, TMsgButtons::Ok);  // shown even while saving
                return;
            }
            if (t_.AddRefusal) {
                if (const std::string refusal = t_.AddRefusal(); !refusal.empty()) {
                    Box(refusal, t_.AddCaption, TMsgButtons::Ok);
                    return;
                }
            }
            for (int i = 0; i < c_.List->Count(); ++i) {
                const std::string caption = c_.List->Item(i)->Caption();
                if ((t_.CaptionName ? t_.CaptionName(caption) : caption) == name) {
                    QuietBox(t_.Duplicate, t_.AddCaption, TMsgButtons::Ok);
                    return;
                }
            }
            // The current record keeps its page edits only when they pass its rules; the add
            // goes on either way.
            if (!Records().empty())
                SaveCurrent(false, t_.AddCaption);

            std::unique_ptr<Record> added = traits_.NewRecord(Count());
            traits_.SetName(*added, name);
            const int saved = Current();
            Current() = traits_.IndexOf(*added);
            if (!added->WriteConfigurationToPanel()) {
                // The record never joins the list; its item goes again so both keep one length.
                {
                    TEventGuard<TLVSelectItemEvent> quiet(c_.List->OnSelectItem);
                    c_.List->Delete(traits_.IndexOf(*added));
                }
                Current() = saved;
                added.reset();
                QuietBox(t_.WriteFailure, t_.AddCaption, TMsgButtons::OkCancel);
                return;
            }
            Records().push_back(std::move(added));
            SortAndRenumber();
            Show();
            if (c_.GroupBox) {
                SetListGroupBoxColor(c_.GroupBox, ListActiveColor);
                c_.GroupBox->SetCaption(name + " ");
                EnableControls(c_.GroupBox, true);
            }
            if (t_.Added)
                t_.Added();
            if (t_.Relaid)
                t_.Relaid();
            traits_.StartScrollTimer();
        });
    }

    // Renames the selected item and stores the page into the current record. An empty or a
    // duplicate name is taken as it is.
    void Modify(TObject*)
    {
        Run(t_.ModifyHandler, [&] {
            TListItem* selected = c_.List->Selected();
            if (c_.List->Count() == 0 || !selected)
                return;
            const std::string name = RecordName(c_.NameEdit->Text());
            c_.NameEdit->SetText(name);
            const std::string caption = t_.ItemCaption ? t_.ItemCaption(name) : name;
            if (t_.SetItemCaption)
                t_.SetItemCaption(*selected, caption);
            else
                selected->SetCaption(caption);
            if (c_.GroupBox)
                c_.GroupBox->SetCaption(name + " ");
            if (selected->Index() != Current() || Records().empty())
                return;
            Record& current = *Records()[static_cast<size_t>(Current())];
            Record copy(current);
            if (!copy.ReadConfigurationFromPanel())
                QuietBox(t_.ReadFailure, t_.ModifyCaption, TMsgButtons::OkCancel);
            else if (const std::string invalid = Invalid(copy); !invalid.empty())
                QuietBox(invalid, t_.ModifyCaption, TMsgButtons::OkCancel);
            else
                current = copy;
            SortAndRenumber();
            Show();
            if (t_.Relaid)
                t_.Relaid();
            traits_.StartScrollTimer();
        });
    }

    // Deletes the selected record at once, without asking.
    void Delete(TObject*)
    {
        Run(t_.DeleteHandler, [&] {
            TListItem* selected = c_.List->Selected();
            if (c_.List->Count() == 0 || !selected || c_.List->Count() != Count())
                return;
            const int index = selected->Index();
            if (index != Current())
                SaveCurrent(false);  // the record that stays current keeps its page edits
            const std::string deletedName = traits_.NameOf(*Records()[static_cast<size_t>(index)]);
            Records().erase(Records().begin() + index);
            for (int i = index; i < Count(); ++i)
                --traits_.IndexOf(*Records()[static_cast<size_t>(i)]);
            // The current index follows its record down; deleting the last moves it up one.
            if (index < Current() || index == Count())
                --Current();
            {
                TEventGuard<TLVSelectItemEvent> quiet(c_.List->OnSelectItem);
                c_.List->BeginUpdate();
                c_.List->Delete(index);
                if (c_.List->Count() > 0)
                    c_.List->SetItemIndex(Current());
                c_.List->EndUpdate();
            }
            if (c_.List->Count() > 0) {
                if (t_.Deleted)
                    t_.Deleted(deletedName, false);
                if (Current() >= 0 && Current() < Count())
                    Records()[static_cast<size_t>(Current())]->WriteConfigurationToPanel();
                if (t_.Relaid)
                    t_.Relaid();
                traits_.StartScrollTimer();
                return;
            }
            Current() = -1;
            c_.NameEdit->SetText(t_.Placeholder);
            if (c_.GroupBox) {
                SetListGroupBoxColor(c_.GroupBox, ListEmptyColor);
                c_.GroupBox->SetCaption(t_.EmptyCaption);
                EnableControls(c_.GroupBox, false);
            }
            if (t_.Deleted)
                t_.Deleted(deletedName, true);
        });
    }

    // A click on the check box of a record that is not current stores its enabled flag at once;
    // the current record's flag is read with the rest of the page.
    void MouseUp(TObject*, TMouseButton, TShiftState, int x, int y)
    {
        Run(t_.MouseUpHandler, [&] {
            TListView& list = *c_.List;
            if (list.HitTestAt(x, y) != TItemHitTest::htOnStateIcon || list.RowHeight() <= 0)
                return;
            // Rows of a report view are of one height, counted from the top item.
            const int index = list.TopItem() + y / list.RowHeight();
            TListItem* item = list.Item(index);
            if (!item || index == Current() || Records().empty() || index < 0 || index >= Count())
                return;
            traits_.SetEnabled(*Records()[static_cast<size_t>(index)], item->Checked());
        });
    }

    // Binds the handlers to the buttons and the list.
    void Install(TControl* addButton, TControl* modifyButton, TControl* deleteButton)
    {
        addButton->OnClick = [this](TObject* s) { Add(s); };
        modifyButton->OnClick = [this](TObject* s) { Modify(s); };
        deleteButton->OnClick = [this](TObject* s) { Delete(s); };
        c_.List->OnSelectItem = [this](TObject* s, TListItem* i, bool on) { SelectItem(s, i, on); };
        if (!t_.MouseUpHandler.empty())
            c_.List->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
                MouseUp(s, b, sh, x, y);
            };
    }

private:
    std::vector<std::unique_ptr<Record>>& Records() { return traits_.Records(); }
    int Count() { return static_cast<int>(traits_.Records().size()); }
    int& Current() { return traits_.CurrentIndex(); }

    template <class Body>
    void Run(const std::string& where, Body&& body)
    {
        Guarded(where.c_str(), EventErrorReporter(), std::forward<Body>(body));
    }

    void Box(const std::string& text, const std::string& caption, TMsgButtons buttons)
    {
        Dialogs().MessageBox(text, caption, TMsgIcon::Error, buttons);
    }
    // The boxes that stay hidden while Ok or Apply saves.
    void QuietBox(const std::string& text, const std::string& caption, TMsgButtons buttons)
    {
        if (!traits_.Quiet())
            Box(text, caption, buttons);
    }

    // Stores the page into the current record when it reads and differs. withName: a name typed
    // into the name field (not yet taken by Modify) renames the record and its item.
    // With a caption, the edits must pass the record's rules, and a broken rule is shown under it.
    void SaveCurrent(bool withName, const std::string& ruleCaption = "")
    {
        const int current = Current();
        if (current < 0 || current >= Count())
            return;
        Record& stored = *Records()[static_cast<size_t>(current)];
        Record copy(stored);
        if (!copy.ReadConfigurationFromPanel())
            return;  // the page's edits are dropped
        if (withName)
            TakeFieldsOnLeave(copy);
        if (!ruleCaption.empty()) {
            if (const std::string invalid = Invalid(copy); !invalid.empty()) {
                QuietBox(invalid, ruleCaption, TMsgButtons::OkCancel);
                return;
            }
        }
        if (copy != stored)
            stored = copy;
    }

    // The page's fields into the copy of the record being left: the traits' own rule when they
    // have one, else the name field alone.
    void TakeFieldsOnLeave(Record& copy)
    {
        if constexpr (requires { traits_.TakeFieldsOnLeave; }) {
            if (traits_.TakeFieldsOnLeave) {
                traits_.TakeFieldsOnLeave(copy);
                return;
            }
        }
        const std::string name = RecordName(c_.NameEdit->Text());
        if (!name.empty() && name != t_.Placeholder && name != traits_.NameOf(copy)) {
            traits_.SetName(copy, name);
            if (TListItem* item = c_.List->Item(traits_.IndexOf(copy)))
                item->SetCaption(name);
        }
    }

    // Sorts by name ignoring case and gives every record its position; the current index follows
    // its record (0 when it is not found).
    void SortAndRenumber()
    {
        auto& records = Records();
        std::stable_sort(records.begin(), records.end(), [this](const auto& a, const auto& b) {
            return CompareNames(traits_.NameOf(*a), traits_.NameOf(*b)) < 0;
        });
        int current = -1;
        for (int i = 0; i < Count(); ++i) {
            int& index = traits_.IndexOf(*records[static_cast<size_t>(i)]);
            if (current < 0 && index == Current())
                current = i;
            index = i;
        }
        Current() = current < 0 ? 0 : current;
    }

    // A record's broken rule, "" when it has none or its traits give no rules.
    std::string Invalid(Record& record)
    {
        if constexpr (requires { traits_.Invalid(record); })
            return traits_.Invalid(record);
        else
            return {};
    }

    // The owner rewrites the page, the current item is selected and scrolled to the top row.
    void Show()
    {
        TListView& list = *c_.List;
        {
            // Rebuilding the items moves the selection too.
            TEventGuard<TLVSelectItemEvent> quiet(list.OnSelectItem);
            traits_.WriteOwnerPage();
            list.SetItemIndex(Current());
        }
        if (list.Selected() && list.TopItem() >= 0)
            list.Scroll(0, (Current() - list.TopItem()) * list.RowHeight());
    }

    Traits traits_;
    TListEditorControls c_;
    TListEditorTexts t_;
};

// The record list part of an owner's page write: every record writes its item (the current one
// also the fields); with no records a blank one writes the fields' defaults and the group box
// shows the empty state. The selection is made with the list's handler detached.
template <class Record, class MakeBlank>
void WriteRecordListToPanel(TListView* list, TGroupBox* box, std::vector<std::unique_ptr<Record>>& records,
                            int current, MakeBlank makeBlank)
{
    TEventGuard<TLVSelectItemEvent> quiet(list->OnSelectItem);
    list->Clear();
    for (auto& record : records)
        record->WriteConfigurationToPanel();
    if (records.empty()) {
        makeBlank()->WriteConfigurationToPanel();
        list->Clear();
    } else {
        list->SetItemIndex(current);
    }
    if (box) {
        SetListGroupBoxColor(box, records.empty() ? ListEmptyColor : ListActiveColor);
        EnableControls(box, !records.empty());
    }
}
