/*
 * Builds the editors behind the lists on the settings pages and connects them to their buttons.
 * Plain text lists (programs, swipe cards, key pad codes) are described by a set of rules, while
 * lists of records go through MakeEditor, which combines pointers to members, messages and
 * callbacks into a list editor. The editors reach the engine through functions that look up the
 * current configuration on each call, so they can be installed while parts of the engine are still
 * absent. InstallPageLists puts everything together, also calls the installers of the individual
 * pages, and finally hands the editors to the form, which keeps them.
 */
#include "ui/settings/page_lists.h"

#include "ui/pages/code_reader_page.h"
#include "ui/pages/ftp_page.h"
#include "ui/pages/input_ports_page.h"
#include "ui/pages/output_ports_page.h"
#include "ui/pages/remote_page.h"
#include "ui/pages/run_page.h"
#include "ui/pages/scheduler_page.h"
#include "ui/pages/sms_page.h"
#include "ui/pages/web_server_page.h"

#include "engine/corva.h"
#include "alarmio/schedule.h"
#include "notify/email_receiver.h"
#include "notify/sms_gateway.h"
#include "runtime/text_helpers.h"
#include "video/ip_camera.h"
#include "platform/atomic_file.h"
#include "ui/main/corva_form.h"
#include "ui/settings/simple_list_editor.h"

#include <memory>
#include <vector>

namespace {

// The length rules of the two code lists count the characters of the trimmed entry.
std::string SwipeCardLength(const std::string& entry, bool)
{
    // An empty result means the entry is accepted; otherwise the text is the message. "12345" is
    // refused and "123456" passes. The unnamed flag, which tells Modify from Add, makes no
    // difference here.
    return CharacterCount(entry) < 6 ? "Swipe Card Passphrase must be at least 6 characters long" : "";
}

// Unlike the swipe card rule this is an exact length, so seven characters are refused just as five
// are. The flag only picks the wording.
std::string KeyPadLength(const std::string& entry, bool modify)
{
    if (CharacterCount(entry) == 6)
        return "";
    // Modify's box has always read so.
    return modify ? "Key Pad code must be exactlyt 6 characters long" : "Key Pad code must be exactly 6 characters long";
}

std::string ExistingProgram(const std::string& entry, bool)
{
    // The whole entry is taken as one path, so a missing file or a directory is refused, and so is
    // a program name followed by arguments unless a file of exactly that name exists.
    return IsRegularFile(entry) ? "" : "Invalid File";
}

// Fills in only the four handler names; the caller adds placeholder, validation and messages.
// "AddRunProgramButton" becomes "TCorvaForm::AddRunProgramButtonClick". The names are text only:
// the real buttons are passed to Install separately, so a renamed button has to be changed in both
// places.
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

// Holds all editors in one object so that the form can take them over in a single step. Deriving
// from TObject lets it be handed to the form's Adopt.
class TPageLists : public TObject
{
public:
    // Held through pointers so that an editor keeps its address when a later push_back makes the
    // vector grow.
    std::vector<std::unique_ptr<TSimpleListEditor>> Simple;
    std::unique_ptr<TEmailReceiverEditor> EmailReceivers;
    std::unique_ptr<TSMSGatewayEditor> Gateways;
    std::unique_ptr<TSMSParameterEditor> Parameters;
    std::unique_ptr<TIpCameraEditor> IpCameras;
    std::unique_ptr<TScheduleEditor> Schedules;
};

// What every record list shares: the quiet flag and the list-scroll timer of the form.
template <class Traits>
void CommonTraits(Traits& traits, TCorvaForm& form)
{
    // The closures keep a bare pointer to the form, so the form must outlive the editors that hold
    // these traits.
    TCorvaForm* f = &form;
    // Evaluated on every call, not once at installation. With no engine the answer is false, and
    // the null test has to come first.
    traits.IsQuiet = [f] { return f->Corva && f->Corva->SavingConfiguration(); };
    traits.ScrollTimer = [f] { f->ListViewTimer->SetEnabled(true); };
}

// Fills in the handler names only; MakeEditor writes the messages into the same object later. The
// second argument is the name under which Modify reports, which need not be the name of the button
// component.
TListEditorTexts FullTexts(const std::string& addButton, const std::string& modifyHandler,
                           const std::string& deleteButton, const std::string& list, bool mouseUp)
{
    TListEditorTexts t;
    t.AddHandler = "TCorvaForm::" + addButton + "Click";
    t.ModifyHandler = "TCorvaForm::" + modifyHandler + "Click";
    t.DeleteHandler = "TCorvaForm::" + deleteButton + "Click";
    t.SelectItemHandler = "TCorvaForm::" + list + "SelectItem";
    // Without mouse-up handling the name is left at its default; the network camera list is built
    // that way.
    if (mouseUp)
        t.MouseUpHandler = "TCorvaForm::" + list + "MouseUp";
    return t;
}

}  // namespace

namespace {

// One message row of a record list: name missing, duplicate, write failure, Add caption, read
// failure, Modify caption; then the name field's placeholder and the group box's empty caption.
struct TListMessages
{
    // Rows are filled by position and every member has the same type, so two swapped texts would
    // still compile and show up only as a wrong message.
    const char* NameMissing;
    const char* Duplicate;
    const char* WriteFailure;
    const char* AddCaption;
    const char* ReadFailure;
    const char* ModifyCaption;
    // Has to equal the text of the same field's row in the entry table, "Gateway Name..." for
    // instance. The entry handler compares exactly, so a differing text would stay in the field
    // when the user enters it.
    const char* Placeholder;
    const char* EmptyCaption;
};

// Serves every record type with one body: the pointers to members tell the editor where an owner
// keeps its list and current index, and where a record keeps its name and enabled flag. Owner and
// Make are called when needed, so no configuration has to exist yet. Without a writePage, the
// owner's whole configuration is written to the panel.
template <class R, class Owner>
std::unique_ptr<TListEditor<TRecordListTraits<R, Owner>>> MakeEditor(
    TCorvaForm& form, std::function<Owner*()> owner, std::vector<std::unique_ptr<R>> Owner::*list,
    int Owner::*current, std::string R::*name, bool R::*enabled, std::function<std::unique_ptr<R>(Owner&, int)> make,
    TListEditorTexts texts, const TListMessages& m, TListEditorControls controls,
    std::function<bool(Owner&)> writePage = {})
{
    TRecordListTraits<R, Owner> traits;
    traits.GetOwner = std::move(owner);
    traits.List = list;
    traits.Current = current;
    traits.NameField = name;
    traits.EnabledField = enabled;
    // The index is the one member not passed in, so every record type used here must have a member
    // called Index.
    traits.IndexField = &R::Index;
    traits.Make = std::move(make);
    // An empty std::function tests as false, which is how the default argument selects the full
    // rewrite.
    traits.WritePage = writePage ? std::move(writePage) : [](Owner& o) { return o.WriteConfigurationToPanel(); };
    CommonTraits(traits, form);
    // The texts arrive with handler names and optional callbacks already set by the caller; only
    // these eight messages are written over them, so anything a caller puts in these eight members
    // is lost.
    texts.NameMissing = m.NameMissing;
    texts.Duplicate = m.Duplicate;
    texts.WriteFailure = m.WriteFailure;
    texts.AddCaption = m.AddCaption;
    texts.ReadFailure = m.ReadFailure;
    texts.ModifyCaption = m.ModifyCaption;
    texts.Placeholder = m.Placeholder;
    texts.EmptyCaption = m.EmptyCaption;
    // Traits and texts are moved away here, so anything more has to be set before this line, or
    // afterwards through the editor's GetTraits.
    return std::make_unique<TListEditor<TRecordListTraits<R, Owner>>>(std::move(traits), controls, std::move(texts));
}

}  // namespace

std::unique_ptr<TEmailReceiverEditor> MakeEmailReceiverEditor(TCorvaForm& form,
                                                              std::function<TEmail::TConfiguration*()> owner)
{
    using O = TEmail::TConfiguration;
    // The only editor here that passes its own writePage. Each new receiver is built with its
    // configuration as owner and with the index it is to have.
    return MakeEditor<TEmailReceiver, O>(
        form, std::move(owner), &O::EmailReceivers, &O::EmailReceiverIndex, &TEmailReceiver::Name,
        &TEmailReceiver::Enabled,
        [](O& o, int index) { return std::make_unique<TEmailReceiver>(o.Utility, &o, index); },
        FullTexts("AddEmailReceiverButton", "ModifyEmailReceiverButton", "DeleteEmailButton", "EmailReceiverListView",
                  true),
        {"Email Receiver Name not defined", "Email Receiver already exists",
         "Unable to write Email Receive configuration", "Add Email Receiver Error",
         "Unable to read Email Receiver configuration", "Email Receiver Error", "\"To\" Name...", "Email Receiver "},
        {form.EmailReceiverListView, form.EmailReceiverNameEdit, form.EmailReceiverGroupBox},
        // Adding or changing a receiver rewrites the receivers only: what is typed in the server
        // fields and not yet applied stays.
        [](O& o) { return o.WriteReceiversToPanel(); });
}

std::unique_ptr<TSMSGatewayEditor> MakeSMSGatewayEditor(TCorvaForm& form, std::function<TSMS::TConfiguration*()> owner)
{
    using O = TSMS::TConfiguration;
    // No writePage is given, so the gateway editor uses the owner's full
    // WriteConfigurationToPanel.
    return MakeEditor<TSMSGateway, O>(
        form, std::move(owner), &O::Gateways, &O::GatewayIndex, &TSMSGateway::Name, &TSMSGateway::Enabled,
        [](O& o, int index) { return std::make_unique<TSMSGateway>(o.Utility, &o, index); },
        FullTexts("AddSMSGatewayButton", "ModifySMSGatewayButton", "DeleteSMSGatewayButton", "SMSGatewayListView",
                  true),
        {"SMS Gateway Name not defined", "SMS Gateway already exists", "Unable to write SMS Gateway configuration",
         "Add SMS Gateway Error", "Unable to read SMS Gateway configuration", "SMS Gateway Error", "Gateway Name...",
         "SMS Gateway "},
        {form.SMSGatewayListView, form.SMSGatewayNameEdit, form.SMSGatewayGroupBox});
}

// The owner of the records is the current gateway, not the SMS configuration, so the same editor
// works on another list as soon as another gateway is selected. The list also shows a value beside
// each name, which is why this editor needs more callbacks than the others.
std::unique_ptr<TSMSParameterEditor> MakeSMSParameterEditor(TCorvaForm& form,
                                                            std::function<TSMS::TConfiguration*()> owner)
{
    TCorvaForm* f = &form;
    TListEditorTexts texts = FullTexts("AddSMSParameterButton", "ModifySMSParameterButton",
                                       "DeleteSMSParameterButton", "SMSParameterListView", true);
    // A non-empty result stops Add and is the message; an empty one lets it go on. The name is
    // checked before the value, so when both are wrong the message is about the name.
    texts.AddRefusal = [f] {
        // The gateway URL joins parameters as "name=value": a name holding "=" would split wrongly,
        // and the list's items would name another parameter.
        if (RecordName(f->SMSParameterNameEdit->Text()).find('=') != std::string::npos)
            return std::string("SMS Parameter Name must not contain \"=\"");
        // The trimmed text is compared with the same placeholder as in the entry table, so an
        // untouched field counts as having no value, just as an empty one does.
        const std::string value = TrimText(f->SMSParameterValueEdit->Text());
        return value.empty() || value == "Value..." ? std::string("SMS Parameter Value not defined") : std::string();
    };
    // Items read "name=value": a duplicate is a parameter of the same name.
    texts.CaptionName = [](const std::string& caption) { return caption.substr(0, caption.find('=')); };
    // A parameter is its name and its value: Add takes the value field too, Modify shows both.
    auto valueField = [f] {
        // Read from the field at the time of the call. The lambda holds only the form pointer, so
        // the copies kept by the caption and record callbacks below all see the current text.
        const std::string value = TrimText(f->SMSParameterValueEdit->Text());
        return value == "Value..." ? std::string() : value;
    };
    // With the name "to" and the value "123" the item reads "to=123", the form that CaptionName
    // cuts apart again at the first "=".
    texts.ItemCaption = [valueField](const std::string& name) { return name + "=" + valueField(); };
    texts.SetItemCaption = SetParameterItemCaption;
    // With no configuration the owner is null, and CurrentGateway is not called. The parameters
    // have no group box of their own, hence the null control and the empty caption at the end of
    // the message row.
    auto editor = MakeEditor<TSMSParameter, TSMSGateway>(
        form, [owner] { return owner() ? owner()->CurrentGateway() : nullptr; }, &TSMSGateway::Parameters,
        &TSMSGateway::ParameterIndex, &TSMSParameter::Name, &TSMSParameter::Enabled,
        [valueField](TSMSGateway& g, int index) {
            // A parameter is given two indexes, that of its gateway and its own within the
            // gateway.
            auto parameter = std::make_unique<TSMSParameter>(g.Utility, &g, g.Index, index);
            parameter->Value = valueField();
            // The "#" is a marker and not part of the value: "#1234" is stored as "1234" with
            // Encrypted set. The test for empty comes first because the first character is looked
            // at next.
            if (!parameter->Value.empty() && parameter->Value[0] == '#') {
                parameter->Encrypted = true;
                parameter->Value.erase(0, 1);
            }
            return parameter;
        },
        std::move(texts),
        {"SMS Parameter Name not defined", "SMS Parameter already exists",
         "Unable to write SMS Parameter configuration", "Add SMS Parameter Error",
         "Unable to read SMS Parameter configuration", "SMS Parameter Error", "Name...", ""},
        {form.SMSParameterListView, form.SMSParameterNameEdit, nullptr});
    // Leaving a parameter for another keeps what the two fields hold: a value typed with "#" in
    // front is to be enciphered; "#" alone, empty fields and placeholders change nothing.
    editor->GetTraits().TakeFieldsOnLeave = [f](TSMSParameter& copy) {
        // Called after the copy has been changed, since the caption is built from the copy's
        // present content. The list may have no item at that index, so the result is tested before
        // use.
        const auto recaption = [f, &copy] {
            if (TListItem* item = f->SMSParameterListView->Item(copy.Index))
                SetParameterItemCaption(*item, copy.Caption());
        };
        const std::string value = f->SMSParameterValueEdit->Text();
        if (!value.empty() && value != "Value..." && value != "#") {
            // Takes the marker off before comparing, so the stored value is compared with the
            // plain text: "#abc" is compared as "abc".
            const bool enciphered = value[0] == '#';
            const std::string plain = enciphered ? value.substr(1) : value;
            if (plain != copy.Value) {
                // The flag is set together with the value, so a different text typed without "#"
                // over an enciphered value makes the parameter a plain one.
                copy.Encrypted = enciphered;
                copy.Value = plain;
                recaption();
            }
        }
        // A name holding "=" would split its item's caption elsewhere: Add refuses it too.
        const std::string name = f->SMSParameterNameEdit->Text();
        // The name is handled independently of the value, so either may change alone. If both
        // change, the item's caption is set twice and the second time shows both.
        if (!name.empty() && name != "Name..." && name != copy.Name && name.find('=') == std::string::npos) {
            copy.Name = name;
            recaption();
        }
    };
    return editor;
}

// A camera's title takes the place of the name in the generic editor, so the missing-name and
// duplicate messages concern TIpCamera::Title. The extra callbacks keep the window title and a few
// controls in step with the list.
std::unique_ptr<TIpCameraEditor> MakeIpCameraEditor(TCorvaForm& form, std::function<TCamera::TConfiguration*()> owner)
{
    using O = TCamera::TConfiguration;
    TCorvaForm* f = &form;
    TListEditorTexts texts =
        FullTexts("AddIpCameraButton", "ModifyIpCameraButton", "DeleteIpCameraButton", "IpCameraListView", false);
    // The window is named after its camera until the user names it: the title of the camera left
    // or deleted goes with it, and the camera shown next names the window.
    texts.Left = [f](const std::string& left) {
        // Cleared only when the window title equals the title of the camera being left, so a title
        // the user chose stays. If the window is called "Porch" and the camera left is "Porch",
        // the title goes; if the window is called "Home", it stays.
        if (f->Corva && !left.empty() && f->Corva->WindowTitle == left)
            f->Corva->WindowTitle.clear();
    };
    texts.Deleted = [f](const std::string& deleted, bool emptied) {
        // With other cameras remaining, the field is left empty for the next one. After the last
        // camera is gone it shows "Window Title...", the same text as its row in the entry table,
        // so entering the field clears it.
        if (!deleted.empty() && f->WindowTitleEdit->Text() == deleted)
            f->WindowTitleEdit->SetText(emptied ? "Window Title..." : "");
        // Done only when the deletion left no camera in the list.
        if (emptied)
            f->BackToCameraButton->SetEnabled(true);
    };
    // The editor enables the whole group box; the URL builder's controls follow their check box.
    texts.Added = [f] { f->IpCameraAutoUrlCheckBoxClick(f->IpCameraAutoUrlCheckBox); };
    texts.Relaid = [f] { f->IpCameraListViewResize(nullptr); };
    return MakeEditor<TIpCamera, O>(
        form, std::move(owner), &O::IpCameras, &O::IpCameraIndex, &TIpCamera::Title, &TIpCamera::Enabled,
        [](O& o, int index) { return std::make_unique<TIpCamera>(o.Utility, &o, index); }, std::move(texts),
        {"Network Camera Name not defined", "Network Camera already exists",
         "Unable to write Network Camera configuration", "Add Network Camera Error",
         "Unable to read Network Camera configuration", "Network Camera Error", "Camera Name...", "Network Camera "},
        {form.IpCameraListView, form.IpCameraNameEdit, form.IpCameraGroupBox});
}

std::unique_ptr<TScheduleEditor> MakeScheduleEditor(TCorvaForm& form,
                                                    std::function<TScheduler::TConfiguration*()> owner)
{
    using O = TScheduler::TConfiguration;
    auto editor = MakeEditor<TSchedule, O>(
        form, std::move(owner), &O::Schedules, &O::ScheduleIndex, &TSchedule::Name, &TSchedule::Enabled,
        [](O& o, int index) { return std::make_unique<TSchedule>(o.Utility, &o, index); },
        FullTexts("AddScheduleButton", "ModifyScheduleButton", "DeleteScheduleButton", "ScheduleListView", true),
        {"Schedule Name not defined", "Schedule already exists", "Unable to write Scheduler Receive configuration",
         "Add Schedule Error", "Unable to read Schedule configuration", "Schedule Error", "Schedule Name...",
         "Schedule "},
        {form.ScheduleListView, form.ScheduleNameEdit, form.ScheduleGroupBox});
    // Added through GetTraits because MakeEditor has no argument for it; among the editors built
    // here only schedules set this trait. It is in place before the caller installs the editor.
    editor->GetTraits().Validate = ValidateSchedule;
    return editor;
}

// Each editor is built first and then connected to its Add, Modify and Delete buttons. The owner
// functions allow for an absent engine or engine part, so this does not depend on a loaded
// configuration.
void InstallPageLists(TCorvaForm& form)
{
    // Every list of these pages shows a check box per item (the entry's enabled flag), except the
    // network cameras', which are all in use.
    for (TListView* list : {form.EmailReceiverListView, form.SMSGatewayListView, form.SMSParameterListView,
                            form.ScheduleListView, form.RunProgramList, form.SwipeCardCodeList, form.KeyPadCodeList})
        list->SetCheckBoxes(true);

    // Collects the editors until the end of the function; the page installers called in between
    // take the form, not this object.
    auto lists = std::make_unique<TPageLists>();
    TCorvaForm* f = &form;
    // The same condition as IsQuiet in CommonTraits, repeated because the simple editors take it
    // as a constructor argument and have no traits.
    auto quiet = [f] { return f->Corva && f->Corva->SavingConfiguration(); };

    TSimpleListRules programs =
        SimpleRules("AddRunProgramButton", "ModifyRunProgramButton", "DeleteRunProgramButton", "RunProgramList");
    // The same text as this field's row in the entry table; change both together.
    programs.Placeholder = "Program to Run...";
    programs.AddIgnoresEmpty = true;
    programs.Validate = ExistingProgram;
    programs.Duplicate = "Program already exists";
    programs.Caption = "Run Program Error";
    programs.AddSilenced = false;
    // The null stands where the two code lists pass their enabling check box; the program list has
    // none.
    lists->Simple.push_back(
        std::make_unique<TSimpleListEditor>(form.RunProgramList, form.RunProgramEdit, nullptr, programs, quiet));
    // back() means the editor just added, so this call has to come before the next push_back.
    lists->Simple.back()->Install(form.AddRunProgramButton, form.ModifyRunProgramButton, form.DeleteRunProgramButton);
    InstallRunPage(form);
    InstallFTPPage(form);
    InstallRemotePage(form);
    InstallOutputPage(form);
    InstallInputPage(form);
    InstallWebServerPage(form);

    TSimpleListRules cards =
        SimpleRules("AddSwipeCodeButton", "ModifySwipeCodeButton", "DeleteSwipeCodeButton", "SwipeCardCodeList");
    cards.Placeholder = "Swipe Card Passphrase...";
    cards.Validate = SwipeCardLength;
    cards.Duplicate = "Swipe Card code already exists";
    cards.Caption = "Swipe Card Code Error";
    cards.Masked = true;
    // SwipeCardSelected is called once here, and what it returns is stored as the rule for a
    // selected item. The key pad list below sets no such rule.
    cards.Selected = SwipeCardSelected(form);
    lists->Simple.push_back(std::make_unique<TSimpleListEditor>(form.SwipeCardCodeList, form.SwipeCardCodeEdit,
                                                                form.EnableSwipeCardCheckBox, cards, quiet));
    lists->Simple.back()->Install(form.AddSwipeCodeButton, form.ModifySwipeCodeButton, form.DeleteSwipeCodeButton);

    TSimpleListRules codes = SimpleRules("AddKeyPadCodeButton", "ModifyKeyPadCodeButton",
                                         "DeleteKeyPadCodeButton", "KeyPadCodeList");
    codes.Placeholder = "Key Pad Pass Code...";
    // Demands exactly six characters, where the swipe card list takes six or more.
    codes.Validate = KeyPadLength;
    codes.Duplicate = "Key Pad code already exists";
    codes.Caption = "Key Pad Code Error";
    codes.Masked = true;
    lists->Simple.push_back(std::make_unique<TSimpleListEditor>(form.KeyPadCodeList, form.KeyPadCodeEdit,
                                                                form.EnableKeyPadCheckBox, codes, quiet));
    lists->Simple.back()->Install(form.AddKeyPadCodeButton, form.ModifyKeyPadCodeButton, form.DeleteKeyPadCodeButton);
    InstallSwipeCardPage(form);
    InstallKeyPadPage(form);

    // The result is a bare pointer that the engine's object goes on owning. It is fetched anew on
    // each call and is null while the engine or its email part is missing, so it should not be
    // kept between calls.
    lists->EmailReceivers = MakeEmailReceiverEditor(form, [f]() -> TEmail::TConfiguration* {
        return f->Corva && f->Corva->Email ? f->Corva->Email->Configuration.get() : nullptr;
    });
    // The Modify button is the component Office97Button40, while its handler reports as
    // ModifyEmailReceiverButtonClick, the name given in MakeEmailReceiverEditor.
    lists->EmailReceivers->Install(form.AddEmailReceiverButton, form.Office97Button40, form.DeleteEmailButton);
    // Passed to both the gateway and the parameter editor, so the two always work on the same SMS
    // configuration.
    auto sms = [f]() -> TSMS::TConfiguration* {
        return f->Corva && f->Corva->SMS ? f->Corva->SMS->Configuration.get() : nullptr;
    };
    lists->Gateways = MakeSMSGatewayEditor(form, sms);
    lists->Gateways->Install(form.AddSMSGatewayButton, form.ModifySMSGatewayButton, form.DeleteSMSGatewayButton);
    lists->Parameters = MakeSMSParameterEditor(form, sms);
    lists->Parameters->Install(form.AddSMSParameterButton, form.ModifySMSParameterButton,
                               form.DeleteSMSParameterButton);
    InstallSMSPage(form);
    // Follows the same pattern as the email owner: both the engine and its camera part are tested
    // before the configuration is fetched.
    lists->IpCameras = MakeIpCameraEditor(form, [f]() -> TCamera::TConfiguration* {
        return f->Corva && f->Corva->Camera ? f->Corva->Camera->Configuration.get() : nullptr;
    });
    lists->IpCameras->Install(form.AddIpCameraButton, form.ModifyIpCameraButton, form.DeleteIpCameraButton);
    lists->Schedules = MakeScheduleEditor(form, [f]() -> TScheduler::TConfiguration* {
        return f->Corva && f->Corva->Scheduler ? f->Corva->Scheduler->Configuration.get() : nullptr;
    });
    lists->Schedules->Install(form.AddScheduleButton, form.ModifyScheduleButton, form.DeleteScheduleButton);
    InstallSchedulerPage(form);

    // The editors are needed for as long as the buttons and lists can call them, which is long
    // after this function returns, so the form takes them over. The local pointer has been given
    // away and must not be used after this line.
    form.Adopt(std::move(lists));
}
