// The shorter list pattern of the lists kept in the list view itself (programs to run, swipe-card
// passphrases, key-pad codes): each item's caption is an entry and its check box the entry's
// enabled flag; the module reads the items when it reads the page.
#pragma once

#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/list_view.h"

#include <functional>
#include <string>

struct TSimpleListRules
{
    std::string Placeholder;  // of the edit field
    // Add ignores an empty text or the placeholder without a message (Modify always does).
    bool AddIgnoresEmpty = false;
    // The refusal text for an entry, "" when it is acceptable; modify tells Modify from Add.
    std::function<std::string(const std::string& entry, bool modify)> Validate;
    std::string Duplicate;
    std::string Caption;
    bool AddSilenced = true;  // the quiet flag hides the boxes of Add
    bool ModifySilenced = true;
    std::string AddHandler;
    std::string ModifyHandler;
    std::string DeleteHandler;
    std::string SelectItemHandler;
    // Codes: every row shows MaskedCaption and keeps its entry out of sight (MaskedEntry), and the
    // field masks what it shows.
    bool Masked = false;
    // Runs after a selected row's entry reached the field.
    std::function<void(const std::string& entry)> Selected;
};

// What a masked row shows; its entry stays in a sub-item that no column shows.
inline constexpr const char* MaskedCaption = "********";
TListItem* AddMaskedRow(TListView& list, const std::string& entry);
std::string MaskedEntry(const TListItem& item);

class TSimpleListEditor
{
public:
    // enableBox: the page's enable switch, cleared when the last entry goes; may be null.
    TSimpleListEditor(TListView* list, TEdit* edit, TCheckBox* enableBox, TSimpleListRules rules,
                      std::function<bool()> quiet);

    void Add(TObject* sender);
    void Modify(TObject* sender);
    void Delete(TObject* sender);
    void SelectItem(TObject* sender, TListItem* item, bool selected);

    void Install(TControl* addButton, TControl* modifyButton, TControl* deleteButton);

    // A row's entry: its caption, or a masked row's hidden entry.
    std::string EntryOf(const TListItem& item) const;

private:
    // The trimmed text, or "" for the placeholder.
    std::string Entry() const;
    bool Refused(const std::string& entry, bool modify);
    void Box(const std::string& text, bool silenced);

    TListView* list_;
    TEdit* edit_;
    TCheckBox* enableBox_;
    TSimpleListRules rules_;
    std::function<bool()> quiet_;
};
