#include "ui/settings/page_lists.h"

#include "engine/corva.h"
#include "notify/email_receiver.h"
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
    std::unique_ptr<TEmailReceiverEditor> EmailReceivers;
};

// What every record list shares: the quiet flag and the list-scroll timer of the form.
template <class Traits>
void CommonTraits(Traits& traits, TCorvaForm& form)
{
    TCorvaForm* f = &form;
    traits.IsQuiet = [f] { return f->Corva && f->Corva->SavingConfiguration(); };
    traits.ScrollTimer = [f] { f->ListViewTimer->SetEnabled(true); };
}

TListEditorTexts FullTexts(const std::string& addButton, const std::string& modifyHandler,
                           const std::string& deleteButton, const std::string& list, bool mouseUp)
{
    TListEditorTexts t;
    t.AddHandler = "TCorvaForm::" + addButton + "Click";
    t.ModifyHandler = "TCorvaForm::" + modifyHandler + "Click";
    t.DeleteHandler = "TCorvaForm::" + deleteButton + "Click";
    t.SelectItemHandler = "TCorvaForm::" + list + "SelectItem";
    t.ResizeHandler = "TCorvaForm::" + list + "Resize";
    if (mouseUp)
        t.MouseUpHandler = "TCorvaForm::" + list + "MouseUp";
    return t;
}

}  // namespace

std::unique_ptr<TEmailReceiverEditor> MakeEmailReceiverEditor(TCorvaForm& form,
                                                              std::function<TEmail::TConfiguration*()> owner)
{
    using Owner = TEmail::TConfiguration;
    TRecordListTraits<TEmailReceiver, Owner> traits;
    traits.GetOwner = std::move(owner);
    traits.List = &Owner::EmailReceivers;
    traits.Current = &Owner::EmailReceiverIndex;
    traits.NameField = &TEmailReceiver::Name;
    traits.EnabledField = &TEmailReceiver::Enabled;
    traits.IndexField = &TEmailReceiver::Index;
    traits.Make = [](Owner& o, int index) { return std::make_unique<TEmailReceiver>(o.Utility, &o, index); };
    traits.WritePage = [](Owner& o) { return o.WriteConfigurationToPanel(); };
    CommonTraits(traits, form);
    TListEditorTexts t = FullTexts("AddEmailReceiverButton", "ModifyEmailReceiverButton", "DeleteEmailButton",
                                   "EmailReceiverListView", true);
    t.NameMissing = "Email Receiver Name not defined";
    t.Duplicate = "Email Receiver already exists";
    t.WriteFailure = "Unable to write Email Receive configuration";
    t.AddCaption = "Add Email Receiver Error";
    t.ReadFailure = "Unable to read Email Receiver configuration";
    t.ModifyCaption = "Email Receiver Error";
    t.Placeholder = "\"To\" Name...";
    t.EmptyCaption = "Email Receiver ";
    return std::make_unique<TEmailReceiverEditor>(
        std::move(traits),
        TListEditorControls{form.EmailReceiverListView, form.EmailReceiverNameEdit, form.EmailReceiverGroupBox,
                            form.ConfigEmailGroupBox},
        std::move(t));
}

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

    lists->EmailReceivers = MakeEmailReceiverEditor(form, [f]() -> TEmail::TConfiguration* {
        return f->Corva && f->Corva->Email ? f->Corva->Email->Configuration.get() : nullptr;
    });
    lists->EmailReceivers->Install(form.AddEmailReceiverButton, form.Office97Button40, form.DeleteEmailButton);

    form.Adopt(std::move(lists));
}
