// The five record lists of the settings pages on the built main window, each over its real
// records and owner: the texts of each list, the order, the empty state and its placeholders.
#include "alarmio/schedule.h"
#include "dialog_script.h"
#include "notify/email_receiver.h"
#include "notify/sms_gateway.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/settings/page_lists.h"
#include "video/ip_camera.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>

namespace {

// What a test needs of one list, whatever its record type.
struct Member
{
    // Used as the SCOPED_TRACE text, so a failure inside the shared loop says which list it came
    // from. The first test also compares it to find the gateway list.
    const char* Name;
    // The closures hide the editor, owner and record types, so one loop can drive all five lists.
    std::function<void()> Add, Modify, Delete;
    // Current is the owner's index of the selected record, -1 when the list is empty.
    std::function<int()> Count, Current;
    std::function<std::string(int)> RecordName;
    std::function<bool()> WritePage;
    TListView* List;
    TEdit* NameEdit;
    // Null for the SMS parameters, so the tests check it before looking at caption or enabled
    // state.
    TGroupBox* GroupBox;
    const char* Placeholder;
    const char* EmptyCaption;
    const char* NameMissing;
    const char* Duplicate;
    const char* AddCaption;
};

// Owner is deduced from the object and from both member pointers, and R from the list and the name
// field, so a list paired with another record's name field does not compile.
template <class Editor, class Owner, class R>
Member Bind(const char* name, Editor& editor, Owner& owner, std::vector<std::unique_ptr<R>> Owner::*list,
            int Owner::*current, std::string R::*recordName, TListView* view, TEdit* edit, TGroupBox* box,
            const char* placeholder, const char* empty, const char* missing, const char* duplicate,
            const char* caption)
{
    Member m;
    m.Name = name;
    // The editor is captured by reference and must outlive the Member; the fixture owns both.
    m.Add = [&editor] { editor.Add(nullptr); };
    m.Modify = [&editor] { editor.Modify(nullptr); };
    m.Delete = [&editor] { editor.Delete(nullptr); };
    // The member pointer is applied to the owner at each call, so the count follows every add and
    // delete.
    m.Count = [&owner, list] { return static_cast<int>((owner.*list).size()); };
    m.Current = [&owner, current] { return owner.*current; };
    // The index is not checked: callers keep it below Count().
    m.RecordName = [&owner, list, recordName](int i) { return (*(owner.*list)[static_cast<size_t>(i)]).*recordName; };
    m.WritePage = [&owner] { return owner.WriteConfigurationToPanel(); };
    m.List = view;
    m.NameEdit = edit;
    m.GroupBox = box;
    m.Placeholder = placeholder;
    m.EmptyCaption = empty;
    m.NameMissing = missing;
    m.Duplicate = duplicate;
    m.AddCaption = caption;
    return m;
}

class RecordListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The form is in place before any subsystem is constructed on the hub.
        hub_.MainForm = &f_;
        email_ = std::make_unique<TEmail>(&hub_);
        sms_ = std::make_unique<TSMS>(&hub_);
        camera_ = std::make_unique<TCamera>(&hub_);
        scheduler_ = std::make_unique<TScheduler>(&hub_);
        // The parameters belong to the current gateway.
        auto gateway = std::make_unique<TSMSGateway>(&hub_, sms_->Configuration.get(), 0);
        gateway->Name = "Gateway";
        sms_->Configuration->Gateways.push_back(std::move(gateway));
        sms_->Configuration->GatewayIndex = 0;

        // Each editor gets a function rather than a pointer and can look up its configuration when
        // it needs it.
        emailEditor_ = MakeEmailReceiverEditor(f_, [this] { return email_->Configuration.get(); });
        gatewayEditor_ = MakeSMSGatewayEditor(f_, [this] { return sms_->Configuration.get(); });
        parameterEditor_ = MakeSMSParameterEditor(f_, [this] { return sms_->Configuration.get(); });
        cameraEditor_ = MakeIpCameraEditor(f_, [this] { return camera_->Configuration.get(); });
        scheduleEditor_ = MakeScheduleEditor(f_, [this] { return scheduler_->Configuration.get(); });

        using E = TEmail::TConfiguration;
        using C = TCamera::TConfiguration;
        using S = TScheduler::TConfiguration;
        // This refers to the gateway object itself, not to its slot in the vector. The parameter
        // entry's closures keep using it, so they are valid only until the gateway is deleted or
        // Gateways is cleared.
        TSMSGateway& g = *sms_->Configuration->Gateways[0];
        // The order matters: the parameter test picks its entry by index 1.
        members_ = {
            Bind("e-mail receivers", *emailEditor_, *email_->Configuration, &E::EmailReceivers,
                 &E::EmailReceiverIndex, &TEmailReceiver::Name, f_.EmailReceiverListView, f_.EmailReceiverNameEdit,
                 f_.EmailReceiverGroupBox, "\"To\" Name...", "Email Receiver ", "Email Receiver Name not defined",
                 "Email Receiver already exists", "Add Email Receiver Error"),
            Bind("SMS parameters", *parameterEditor_, g, &TSMSGateway::Parameters, &TSMSGateway::ParameterIndex,
                 &TSMSParameter::Name, f_.SMSParameterListView, f_.SMSParameterNameEdit, nullptr, "Name...", "",
                 "SMS Parameter Name not defined", "SMS Parameter already exists", "Add SMS Parameter Error"),
            Bind("network cameras", *cameraEditor_, *camera_->Configuration, &C::IpCameras, &C::IpCameraIndex,
                 &TIpCamera::Title, f_.IpCameraListView, f_.IpCameraNameEdit, f_.IpCameraGroupBox, "Camera Name...",
                 "Network Camera ", "Network Camera Name not defined", "Network Camera already exists",
                 "Add Network Camera Error"),
            Bind("schedules", *scheduleEditor_, *scheduler_->Configuration, &S::Schedules, &S::ScheduleIndex,
                 &TSchedule::Name, f_.ScheduleListView, f_.ScheduleNameEdit, f_.ScheduleGroupBox,
                 "Schedule Name...", "Schedule ", "Schedule Name not defined", "Schedule already exists",
                 "Add Schedule Error"),
        };
        // The gateways last: their page write rebuilds the parameter list too.
        members_.push_back(Bind("SMS gateways", *gatewayEditor_, *sms_->Configuration,
                                &TSMS::TConfiguration::Gateways, &TSMS::TConfiguration::GatewayIndex,
                                &TSMSGateway::Name, f_.SMSGatewayListView, f_.SMSGatewayNameEdit,
                                f_.SMSGatewayGroupBox, "Gateway Name...", "SMS Gateway ",
                                "SMS Gateway Name not defined", "SMS Gateway already exists", "Add SMS Gateway Error"));

        dialogs_ = qvtest::InstallDialogScript(scope_);
    }
    void TearDown() override
    {
        qvtest::ExpectAllAnswered(*dialogs_);
    }

    // The name goes through the edit box and the editor's Add, so a refusal shows up as a message
    // box and an unchanged list. The value is set for every list, which spares callers a special
    // case.
    void AddNamed(const Member& m, const std::string& name)
    {
        // A parameter needs a value as well.
        f_.SMSParameterValueEdit->SetText("1");
        m.NameEdit->SetText(name);
        m.Add();
    }
    // Names come from the records; of the list view only the item count is compared. EXPECT is
    // used because a gtest ASSERT cannot stand in a function that returns a value.
    std::vector<std::string> Names(const Member& m)
    {
        std::vector<std::string> names;
        EXPECT_EQ(m.List->Count(), m.Count());
        for (int i = 0; i < m.Count(); ++i)
            names.push_back(m.RecordName(i));
        return names;
    }

    // Members are destroyed in reverse order: the closures and editors go before the subsystems
    // they refer to, and the form and hub go last.
    TCorvaForm f_;
    TUtility hub_;
    std::unique_ptr<TEmail> email_;
    std::unique_ptr<TSMS> sms_;
    std::unique_ptr<TCamera> camera_;
    std::unique_ptr<TScheduler> scheduler_;
    std::unique_ptr<TEmailReceiverEditor> emailEditor_;
    std::unique_ptr<TSMSGatewayEditor> gatewayEditor_;
    std::unique_ptr<TSMSParameterEditor> parameterEditor_;
    std::unique_ptr<TIpCameraEditor> cameraEditor_;
    std::unique_ptr<TScheduleEditor> scheduleEditor_;
    std::vector<Member> members_;
    TScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<TScopedDialogs> scope_;
};

TEST_F(RecordListsTest, EveryListAddsInOrderRefusesWithItsOwnTextsAndEmptiesAgain)
{
    for (const Member& m : members_) {
        SCOPED_TRACE(m.Name);
        // Name is a plain char pointer, so comparing without std::string would compare addresses.
        if (std::string(m.Name) == "SMS gateways") {
            // Start from no gateway at all.
            sms_->Configuration->Gateways.clear();
            // Clearing the vector directly bypasses the editor, so the index has to be reset by
            // hand to match the empty list.
            sms_->Configuration->GatewayIndex = -1;
        }
        ASSERT_TRUE(m.WritePage());
        EXPECT_EQ(m.List->Count(), 0);
        EXPECT_EQ(m.NameEdit->Text(), m.Placeholder);
        if (m.GroupBox) {
            EXPECT_EQ(m.GroupBox->Caption(), m.EmptyCaption);
            EXPECT_FALSE(m.GroupBox->Enabled());
        }

        AddNamed(m, "Be\r\nta\t");  // pasted line breaks and tabs would break the settings file
        AddNamed(m, "alpha");
        AddNamed(m, "gamma");
        // Added as Beta, alpha, gamma. The order ignores case: by character code "Beta" would come
        // before "alpha". The line break and tab are gone from the name.
        EXPECT_EQ(Names(m), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
        // The record just added becomes the current one; gamma also sorts last, hence index 2.
        EXPECT_EQ(m.Current(), 2);
        EXPECT_EQ(m.List->ItemIndex(), 2);
        if (m.GroupBox) {
            EXPECT_EQ(m.GroupBox->Caption(), "gamma ");
            EXPECT_TRUE(m.GroupBox->Enabled());
        }

        // The answer is queued before the add, because the box comes up during that call.
        dialogs_->ExpectMessageBox(idOk, m.Duplicate);
        AddNamed(m, "alpha");
        EXPECT_EQ(dialogs_->Calls().back().Caption, m.AddCaption);
        dialogs_->ExpectMessageBox(idOk, m.NameMissing);
        // The placeholder left in the edit counts as no name.
        AddNamed(m, m.Placeholder);
        EXPECT_EQ(dialogs_->Calls().back().Caption, m.AddCaption);

        // Both refused adds left gamma current, so Modify renames gamma. The list is sorted again
        // and the index follows the record from 2 to 0.
        m.NameEdit->SetText("aardvark");
        m.Modify();
        EXPECT_EQ(Names(m), (std::vector<std::string>{"aardvark", "alpha", "Beta"}));
        EXPECT_EQ(m.Current(), 0);

        // Nothing is selected again between the deletes, so each one must leave a remaining record
        // current for the next, until none is left.
        for (int left : {2, 1, 0}) {
            m.Delete();
            EXPECT_EQ(m.Count(), left);
        }
        EXPECT_EQ(m.Current(), -1);
        EXPECT_EQ(m.NameEdit->Text(), m.Placeholder);
        if (m.GroupBox) {
            EXPECT_EQ(m.GroupBox->Caption(), m.EmptyCaption);
            EXPECT_FALSE(m.GroupBox->Enabled());
        }
    }
}

TEST_F(RecordListsTest, AParameterNeedsAValueAndItsNameIsItsOwn)
{
    const Member& m = members_[1];
    // Written through the whole SMS configuration; the entry's own WritePage would write only the
    // gateway.
    sms_->Configuration->WriteConfigurationToPanel();
    dialogs_->ExpectMessageBox(idOk, "SMS Parameter Value not defined");
    // The value's placeholder counts as no value. AddNamed is not used here because it would set
    // the value to "1".
    f_.SMSParameterValueEdit->SetText("Value...");
    m.NameEdit->SetText("user");
    m.Add();
    EXPECT_EQ(m.Count(), 0);

    AddNamed(m, "user");
    // The "1" is the value AddNamed put in the edit.
    EXPECT_EQ(f_.SMSParameterListView->Item(0)->Caption(), "user=1");
    dialogs_->ExpectMessageBox(idOk, "SMS Parameter already exists");
    AddNamed(m, "user");
    AddNamed(m, "use");  // a name that begins another is another name
    EXPECT_EQ(Names(m), (std::vector<std::string>{"use", "user"}));
    // Items read "name=value": a name holding "=" would stand for another parameter.
    dialogs_->ExpectMessageBox(idOk, "SMS Parameter Name must not contain \"=\"");
    // With the value "1" the item would read "use=r=1", the same as a parameter "use" with the
    // value "r=1".
    AddNamed(m, "use=r");
    EXPECT_EQ(Names(m), (std::vector<std::string>{"use", "user"}));
}

}  // namespace
