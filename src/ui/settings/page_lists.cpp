#include "ui/settings/page_lists.h"

#include "engine/corva.h"
#include "platform/atomic_file.h"
#include "ui/main/corva_form.h"
#include "ui/settings/simple_list_editor.h"

#include <memory>
#include <vector>

namespace {

// The length rules of the two code lists count the trimmed entry.
std::string SwipeCardLength(const std::string& entry, bool)
{
    return entry.size() < 6 ? "Swipe Card Passphrase must be at least 6 characters long" : "";
}

std::string KeyPadLength(const std::string& entry, bool modify)
{
    if (entry.size() == 6)
        return "";
    // Modify's box has always read so.
    return modify ? "Key Pad code must be exactlyt 6 characters long" : "Key Pad code must be exactly 6 characters long";
}

std::string ExistingProgram(const std::string& entry, bool)
{
    return IsRegularFile(entry) ? "" : "Invalid File";
}

TSimpleListRules SimpleRules(const std::string& addButton, const std::string& modifyButton,
                             const std::string& deleteButton, const std::string& list)
{
    TSimpleListRules rules;
    rules.AddHandler = "TCorvaForm::" + addButton + "Click";
    rules.ModifyHandler = "TCorvaForm::" + modifyButton + "Click";
    rules.DeleteHandler = "TCorvaForm::" + deleteButton + "Click";
    rules.SelectItemHandler = "TCorvaForm::" + list + "SelectItem";
    return rules;
}

class TPageLists : public TObject
{
public:
    std::vector<std::unique_ptr<TSimpleListEditor>> Simple;
};

}  // namespace

void InstallPageLists(TCorvaForm& form)
{
    // Every list of these pages shows a check box per item (the entry's enabled flag), except the
    // network cameras', which are all in use.
    for (TListView* list : {form.EmailReceiverListView, form.SMSGatewayListView, form.SMSParameterListView,
                            form.ScheduleListView, form.RunProgramList, form.SwipeCardCodeList, form.KeyPadCodeList})
        list->SetCheckBoxes(true);

    auto lists = std::make_unique<TPageLists>();
    TCorvaForm* f = &form;
    auto quiet = [f] { return f->Corva && f->Corva->SavingConfiguration(); };

    TSimpleListRules programs =
        SimpleRules("AddRunProgramButton", "ModifyRunProgramButton", "DeleteRunProgramButton", "RunProgramList");
    programs.Placeholder = "Program to Run...";
    programs.AddIgnoresEmpty = true;
    programs.Validate = ExistingProgram;
    programs.Duplicate = "Program already exists";
    programs.Caption = "Run Program Error";
    programs.AddSilenced = false;
    lists->Simple.push_back(
        std::make_unique<TSimpleListEditor>(form.RunProgramList, form.RunProgramEdit, nullptr, programs, quiet));
    lists->Simple.back()->Install(form.AddRunProgramButton, form.ModifyRunProgramButton, form.DeleteRunProgramButton);

    TSimpleListRules cards =
        SimpleRules("AddSwipeCodeButton", "ModifySwipeCodeButton", "DeleteSwipeCodeButton", "SwipeCardCodeList");
    cards.Placeholder = "Swipe Card Passphrase...";
    cards.Validate = SwipeCardLength;
    cards.Duplicate = "Swipe Card code already exists";
    cards.Caption = "Swipe Card Code Error";
    lists->Simple.push_back(std::make_unique<TSimpleListEditor>(form.SwipeCardCodeList, form.SwipeCardCodeEdit,
                                                                form.EnableSwipeCardCheckBox, cards, quiet));
    lists->Simple.back()->Install(form.AddSwipeCodeButton, form.ModifySwipeCodeButton, form.DeleteSwipeCodeButton);

    TSimpleListRules codes = SimpleRules("AddKeyPadCodeButton", "ModifyKeyPadCodeButton",
                                         "DeleteKeyPadCodeButton", "KeyPadCodeList");
    codes.Placeholder = "Key Pad Pass Code...";
    codes.Validate = KeyPadLength;
    codes.Duplicate = "Key Pad code already exists";
    codes.Caption = "Key Pad Code Error";
    lists->Simple.push_back(std::make_unique<TSimpleListEditor>(form.KeyPadCodeList, form.KeyPadCodeEdit,
                                                                form.EnableKeyPadCheckBox, codes, quiet));
    lists->Simple.back()->Install(form.AddKeyPadCodeButton, form.ModifyKeyPadCodeButton, form.DeleteKeyPadCodeButton);

    form.Adopt(std::move(lists));
}
