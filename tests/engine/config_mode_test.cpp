// Configuration mode on the real window and engine: entering and leaving it, the password, Ok,
// Apply and Save As with the file-name field, Open, Cancel's return of the edited lists, and the
// pane's accordion and list scrolling.
#include "config_fixture.h"
#include "dialog_script.h"

#include "alarmio/input_port.h"
#include "alarmio/input_ports.h"
#include "alarmio/output_port.h"
#include "alarmio/output_ports.h"
#include "alarmio/key_pad.h"
#include "alarmio/schedule.h"
#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"
#include "alarmio/swipe_card.h"
#include "notify/email.h"
#include "notify/email_receiver.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "toolkit/edit.h"
#include "toolkit/header_button.h"
#include "toolkit/list_view.h"
#include "video/camera.h"
#include "video/ip_camera.h"

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <functional>

#include <filesystem>

namespace {

using enginetest::ConfiguredTest;
using TCorva = TCorvaForm::TCorva;

// Every test starts with instance 1 built and its Quorvane.ini written once by
// ConfiguredTest::SetUp. The tests call the form's click handlers directly and queue the answer to
// each dialog beforehand, because the dialog opens inside the handler call.
class ConfigModeTest : public ConfiguredTest
{
protected:
    void TearDown() override
    {
        // The wait hook is static, so it outlives the fixture, and PaneTest installs one that
        // captures its own this pointer. It has to be cleared while the fixture still exists, or a
        // later test's wait would call into a destroyed object.
        TCorva::SetNestedWaitForTesting(nullptr);
        ConfiguredTest::TearDown();
    }

    // The configure button is a toggle, so this may be called only while the pane is closed; with
    // the pane open the same click would close it and the assertion would fail. A failed assertion
    // returns from this helper only, and the calling test goes on.
    void Enter()
    {
        form->ConfigButtonClick(form->ConfigButton);
        ASSERT_TRUE(engine->Configuring);
    }
    // Ok, with the write of the file failing after every page was read.
    void OkThatFailsToSave()
    {
        // The hook throws at the step that writes the general section. By then the pages have been
        // read into the configuration, so memory holds the edits while the save is reported as
        // failed. The exception text reappears after the line break in the expected box.
        TCorva::SetConfigurationStepHookForTesting([](const std::string& step) {
            if (step == "write:general")
                throw Exception("injected");
        });
        dialogs->ExpectMessageBox(idOk, "Unable to save the configuration:\r\ninjected");
        form->AcceptConfigButtonClick(form->AcceptConfigButton);
        // The hook goes as soon as the click returns, because the callers go on to press Cancel
        // and write the file again, and that write has to succeed.
        TCorva::SetConfigurationStepHookForTesting({});
    }
    // Reads whichever file the engine is on at the time of the call, so after a switch this is the
    // new file and the old one must be read by its path. SetFileNormal is applied to the file
    // first, so the call is more than a plain read although it is const.
    std::string FileText() const
    {
        SetFileNormal(engine->IniFile);
        return qvtest::ReadFile(engine->IniFile);
    }
};

TEST_F(ConfigModeTest, ConfigureIsAToggleAndTheCameraStaysStopped)
{
    // Set by hand so that the check after the click proves that entering the pane stops the
    // camera. Leaving the pane does not start it again: Running is still false after the second
    // click and the status reads "Camera Stopped".
    engine->Running = true;
    form->ConfigButtonClick(form->ConfigButton);
    EXPECT_TRUE(engine->Configuring);
    EXPECT_FALSE(engine->Running);
    EXPECT_TRUE(form->ConfigPanel->Visible());
    EXPECT_FALSE(form->GridPanel->Visible());
    EXPECT_EQ(form->StatusPanel->Caption(), "Configuring");
    EXPECT_EQ(form->StatusPanelTop->Caption(), "Configuring");
    EXPECT_EQ(form->ExitButton->Caption(), "  Cancel");
    EXPECT_EQ(form->ExitButtonTile->Hint(), "Cancel Quorvane Configuration");
    EXPECT_EQ(form->Exit1->Caption(), "Cancel");
    EXPECT_EQ(form->ConfigButton->Caption(), "  Display");
    // The redraw held during the switch comes back everywhere, the panels resized inside included.
    EXPECT_TRUE(form->Widget()->updatesEnabled());
    EXPECT_TRUE(form->FormPanel->Widget()->updatesEnabled());

    form->ConfigButtonClick(form->ConfigButton);
    EXPECT_FALSE(engine->Configuring);
    EXPECT_TRUE(engine->Configured);
    EXPECT_FALSE(engine->Running);
    EXPECT_TRUE(form->GridPanel->Visible());
    EXPECT_FALSE(form->ConfigPanel->Visible());
    EXPECT_EQ(form->StatusPanel->Caption(), "Camera Stopped");
    EXPECT_EQ(form->ExitButton->Caption(), "  Exit");
    EXPECT_EQ(form->Exit1->Caption(), "Exit");
    EXPECT_EQ(form->ConfigButton->Caption(), "  Configure");
}

TEST_F(ConfigModeTest, ThePasswordIsAskedMaskedAndChecked)
{
    // asked means that the input box appears, accept and typed are the scripted answer to it,
    // opens is whether the pane ends up open, and refused is whether the error box follows. A
    // cancelled box neither opens the pane nor counts as refused.
    struct Case
    {
        const char* name;
        std::string password;
        bool asked;
        bool accept;
        std::string typed;
        bool opens;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"none set", "", false, false, "", true, false},
        {"the placeholder", "Password...", false, false, "", true, false},
        {"right", "s3cret", true, true, "s3cret", true, false},
        {"wrong case", "s3cret", true, true, "S3cret", false, true},
        {"cancelled", "s3cret", true, false, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->ConfigurationPassword = c.password;
        // The dialog log keeps growing over the cases, so the calls of this case are the ones from
        // this index on.
        const std::size_t before = dialogs->Calls().size();
        if (c.asked)
            dialogs->ExpectInputBox(c.accept, c.typed, "Password: ");
        if (c.refused)
            dialogs->ExpectMessageBox(idOk, "Invalid Password");
        form->ConfigButtonClick(form->ConfigButton);
        EXPECT_EQ(engine->Configuring, c.opens);
        EXPECT_EQ(form->ConfigPanel->Visible(), c.opens);
        const std::vector<TDialogCall> calls = dialogs->Calls();
        // This assertion also guards the indexing below. A wrong password gives 1 + 1 = 2 new
        // calls, the input box and then the error box; a right or cancelled one gives 1, and a
        // case without a password gives 0.
        ASSERT_EQ(calls.size() - before, (c.asked ? 1u : 0u) + (c.refused ? 1u : 0u));
        if (c.asked) {
            EXPECT_TRUE(calls[before].Masked);
            EXPECT_EQ(calls[before].Caption, "Enter Password");
        }
        if (c.refused) {
            EXPECT_EQ(calls.back().Caption, "Authentication Error");
        }
        // The pane must be closed before the next case, since the next click on the toggle would
        // otherwise leave configuration mode instead of entering it.
        if (engine->Configuring)
            form->CancelConfigButtonClick(form->CancelConfigButton);
        EXPECT_TRUE(form->Widget()->updatesEnabled());
    }
}

TEST_F(ConfigModeTest, OkAndApplyFollowTheFileNameField)
{
    // apply chooses the sender passed to the shared click handler, and with it whether the pane
    // stays open. switches says whether the engine must end on the typed file, and box is the
    // message expected on the way, or null for none.
    struct Case
    {
        const char* name;
        std::string typed;  // "" keeps the current file
        bool apply;
        bool switches;
        const char* box;
    };
    // The rows show that an invalid name is reported but the settings are still saved, to the
    // current file, and Ok still closes the pane. A name that differs only in case counts as
    // another file, which needs a case-sensitive file system.
    const std::string current = Data("Quorvane.ini");
    const std::vector<Case> cases = {
        {"the same file", "", false, false, nullptr},
        {"a new name", Data("Porch.ini"), true, true, nullptr},
        {"an invalid name", Data("bad|name.ini"), false, false, "Invalid Configuration File name."},
        {"only the case differs", Data("QUORVANE.ini"), false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(engine->SetIniFile(current));
        Enter();
        form->WindowTitleEdit->SetText("Porch camera");
        if (!c.typed.empty())
            form->ConfigFileNameEdit->SetText(c.typed);
        if (c.box)
            dialogs->ExpectMessageBox(idOk, c.box);
        form->AcceptConfigButtonClick(c.apply ? form->ApplyConfigButton : form->AcceptConfigButton);
        EXPECT_EQ(engine->Configuring, c.apply);
        EXPECT_EQ(engine->IniFile, c.switches ? c.typed : current);
        EXPECT_NE(FileText().find("Porch camera"), std::string::npos);
        if (c.switches) {
            EXPECT_TRUE(IsRegularFile(c.typed));
            // This check works only because each round ends by writing an empty title to the
            // current file; otherwise the title saved by the first case would still be in it.
            EXPECT_EQ(qvtest::ReadFile(current).find("Porch camera"), std::string::npos) << "the old file stays";
        }
        // A POSIX file system accepts the bar character in a name, so a write to this path could
        // succeed. The check makes sure that the name was turned down before anything was created.
        EXPECT_FALSE(IsRegularFile(Data("bad|name.ini")));
        EXPECT_FALSE(engine->Quiet);
        if (engine->Configuring)
            form->CancelConfigButtonClick(form->CancelConfigButton);
        // Puts the engine back on the first file and blanks the title there, so that the next case
        // finds "Porch camera" only if its own save wrote it.
        ASSERT_TRUE(engine->SetIniFile(current));
        engine->WindowTitle.clear();
        ASSERT_TRUE(engine->WriteToIniFile());
    }
    EXPECT_EQ(dialogs->CursorDepth(), 0);
}

TEST_F(ConfigModeTest, AFailingPageReaderLeavesNothingHeld)
{
    TSchedulerThread* scheduler = engine->Scheduler->Configuration->SchedulerThread.get();
    ASSERT_NE(scheduler, nullptr);
    // The thread has to be running beforehand, or the check after the failed Ok could not tell a
    // scheduler left suspended by the handler from one that was not running at all.
    scheduler->Resume();  // running, as after start-up
    ASSERT_FALSE(scheduler->Suspended());
    const std::string before = FileText();
    Enter();
    // The text is not a number, so the page reader rejects it before anything is written. The
    // valid title set next to it would show up in the file if part of the configuration were saved
    // despite the error.
    form->ConnectionCheckPeriodEdit->SetText("often");
    form->WindowTitleEdit->SetText("Never saved");
    dialogs->ExpectMessageBox(idOk, "'often' is not a whole number from 1 to 1440.");
    form->AcceptConfigButtonClick(form->AcceptConfigButton);
    EXPECT_FALSE(engine->Quiet);
    EXPECT_FALSE(scheduler->Suspended());
    EXPECT_TRUE(engine->Configuring) << "the pane stays open with the edits";
    EXPECT_EQ(FileText(), before);
    EXPECT_EQ(dialogs->CursorDepth(), 0);
}

TEST_F(ConfigModeTest, ApplyListsTheBackupsThatExist)
{
    Enter();
    form->AcceptConfigButtonClick(form->ApplyConfigButton);  // the file in the shape Apply writes
    // Clears all ten backup names so that only the copies made below can be listed. remove returns
    // false for a name that does not exist, so gaps do no harm.
    for (int n = 1; n <= 10; ++n) {
        SetFileNormal(engine->BackupIniFileName(n));
        std::filesystem::remove(engine->BackupIniFileName(n));
    }
    // Copies of the file itself, so that the write's backup does not rotate them.
    for (int n : {1, 3})
        std::filesystem::copy_file(engine->IniFile, engine->BackupIniFileName(n));
    form->AcceptConfigButtonClick(form->ApplyConfigButton);
    EXPECT_TRUE(engine->Configuring);
    // Backups 1 and 3 exist and 2 does not, and the second entry reads "3rd Last": the label
    // follows the number of the backup and not its position in the list. The drop-down is sized to
    // the two entries.
    EXPECT_EQ(form->ConfigVersionComboBox->Items(), (std::vector<std::string>{"Previous", "3rd Last"}));
    EXPECT_TRUE(form->ConfigVersionComboBox->Enabled());
    EXPECT_TRUE(form->ConfigVersionButton->Enabled());
    EXPECT_EQ(form->ConfigVersionComboBox->ItemIndex(), 0);
    EXPECT_EQ(form->ConfigVersionComboBox->DropDownCount(), 2);
}

TEST_F(ConfigModeTest, SaveAsOntoTheCurrentFileIsOkAndElsewhereSwitches)
{
    const std::string current = engine->IniFile;
    Enter();
    // Choosing the file already in use has to behave like Ok: the pane closes and the engine stays
    // on that file.
    dialogs->ExpectSaveFile(true, current);
    form->SaveConfigButtonClick(form->SaveConfigButton);
    EXPECT_FALSE(engine->Configuring);
    EXPECT_EQ(engine->IniFile, current);
    const TDialogCall asked = dialogs->Calls().back();
    // For the file dialogs the recorded call holds the dialog's title in Text and the filter in
    // Caption, unlike the input and message boxes, whose Caption is the window title.
    EXPECT_EQ(asked.Text, "Save Configuration File");
    EXPECT_EQ(asked.Caption, "Configuration Files (*.ini)|*.ini");
    EXPECT_EQ(form->SaveFileDialog->DefaultExt, "ini");
    EXPECT_TRUE(form->SaveFileDialog->OverwritePrompt);
    EXPECT_EQ(form->SaveFileDialog->FileName, Data("Quorvane.ini")) << "no title: the file's own name";

    Enter();
    // The spaces around the title are typed on purpose, and the search in the saved file is for
    // the bare word, so it passes whether or not they are kept.
    form->WindowTitleEdit->SetText(" Garage ");
    const std::string garage = Data("Garage.ini");
    dialogs->ExpectSaveFile(true, garage);
    form->SaveConfigButtonClick(form->SaveConfigButton);
    EXPECT_FALSE(engine->Configuring);
    EXPECT_EQ(engine->IniFile, garage);
    EXPECT_EQ(form->ConfigFileNameEdit->Text(), garage);
    // FileText follows engine->IniFile, which now names the new file, so this proves that the
    // title was saved there.
    EXPECT_NE(FileText().find("Garage"), std::string::npos);

    Enter();
    dialogs->ExpectSaveFile(false);
    form->SaveConfigButtonClick(form->SaveConfigButton);
    EXPECT_TRUE(engine->Configuring) << "a cancelled dialog changes nothing";
}

TEST_F(ConfigModeTest, OpenSwitchesOnlyToAnotherExistingFile)
{
    const std::string current = engine->IniFile;
    const std::string other = Data("Other.ini");
    qvtest::WriteFile(other, "[General]\r\nWindow Title=Other copy\r\n");
    Enter();
    // The three answers are used up in this order by the three passes of the loop: a cancelled
    // dialog, a file that does not exist, and the file already in use. After each one the engine
    // must still be on the current file, and no message box is expected.
    dialogs->ExpectOpenFile(false);
    dialogs->ExpectOpenFile(true, Data("Missing.ini"));
    dialogs->ExpectOpenFile(true, current);
    for (int i = 0; i < 3; ++i) {
        form->SelectConfigButtonClick(form->SelectConfigButton);
        EXPECT_EQ(engine->IniFile, current);
    }
    EXPECT_EQ(dialogs->Calls().back().Text, "Select Configuration File");
    EXPECT_EQ(form->OpenFileDialog->InitialDir, ExtractFilePathEx(current, false));

    dialogs->ExpectOpenFile(true, other);
    form->SelectConfigButtonClick(form->SelectConfigButton);
    EXPECT_EQ(engine->IniFile, other);
    EXPECT_TRUE(engine->Configured);
    // The title stands only in the other file, so finding it in the engine, and then in the edit
    // field, shows that the file was read and the pages refilled from it.
    EXPECT_EQ(engine->WindowTitle, "Other copy");
    EXPECT_EQ(form->WindowTitleEdit->Text(), "Other copy") << "the pages show the opened file";
    EXPECT_EQ(dialogs->CursorDepth(), 0);
}

// A file whose start fails leaves the program on the file it had, read again; when that start
// fails too, the program says so and closes.
TEST_F(ConfigModeTest, OpenFallsBackToThePreviousFileWhenTheStartFails)
{
    const std::string current = engine->IniFile;
    // Written straight to disk, behind the engine's back. The engine does not hold this title in
    // memory, so finding "Front door" after the failed switch proves that the previous file was
    // read again and not merely named again.
    qvtest::WriteFile(current, "[General]\r\nWindow Title=Front door\r\n");
    const std::string other = Data("Other.ini");
    qvtest::WriteFile(other, "[General]\r\nWindow Title=Other copy\r\n");
    std::vector<std::string> started;  // the file each start was made with
    std::string failing = other;
    // The hook captures local variables by reference, so it must be removed before the test
    // returns. It records the file before it throws, and so the list also holds the starts that
    // failed.
    TCorva::SetConfigurationStepHookForTesting([&](const std::string& step) {
        if (step != "start")
            return;
        started.push_back(engine->IniFile);
        if (engine->IniFile == failing || failing == "*")
            throw Exception("injected");
    });
    Enter();
    dialogs->ExpectOpenFile(true, other);
    form->SelectConfigButtonClick(form->SelectConfigButton);
    // Two starts are made: the chosen file, which fails, and then the previous one, which
    // succeeds. No message box is scripted, as the fallback is silent when it works.
    EXPECT_EQ(started, (std::vector<std::string>{other, current}));
    EXPECT_EQ(engine->IniFile, current);
    EXPECT_EQ(engine->WindowTitle, "Front door") << "the previous file read again";
    EXPECT_EQ(form->WindowTitleEdit->Text(), "Front door");
    EXPECT_EQ(dialogs->CursorDepth(), 0);

    // When the previous file fails to start as well, the program says so and ends.
    failing = "*";
    // The failing value "*" makes the hook throw for any file, so both starts are recorded again,
    // but the second fails too and the box has to appear. The list is emptied first so that it
    // holds this attempt alone.
    started.clear();
    dialogs->ExpectOpenFile(true, other);
    dialogs->ExpectMessageBox(idOk, "Unable to Configure System.");
    form->SelectConfigButtonClick(form->SelectConfigButton);
    TCorva::SetConfigurationStepHookForTesting({});
    EXPECT_EQ(started, (std::vector<std::string>{other, current}));
    qvtest::ExpectAllAnswered(*dialogs);
}

// Lists the pages edit in place, filled before the pane opens.
void FillLists(TCorva& e)
{
    // Each list gets a selected index that differs from the one the Cancel test sets later:
    // receivers 1 against 0, schedules 0 against -1, gateways 1 against 0, cameras 0 against -1.
    // An index that Cancel fails to restore is therefore noticed.
    TUtility* u = e.Utility;
    auto& receivers = e.Email->Configuration->EmailReceivers;
    for (int i = 0; i < 3; ++i) {
        receivers.push_back(std::make_unique<TEmailReceiver>(u, e.Email->Configuration.get(), i));
        receivers.back()->Name = "Receiver " + std::to_string(i);
    }
    e.Email->Configuration->EmailReceiverIndex = 1;
    auto& schedules = e.Scheduler->Configuration->Schedules;
    for (int i = 0; i < 2; ++i) {
        schedules.push_back(std::make_unique<TSchedule>(u, e.Scheduler->Configuration.get(), i));
        schedules.back()->Name = "Schedule " + std::to_string(i);
    }
    e.Scheduler->Configuration->ScheduleIndex = 0;
    auto& gateways = e.SMS->Configuration->Gateways;
    for (int i = 0; i < 2; ++i) {
        gateways.push_back(std::make_unique<TSMSGateway>(u, e.SMS->Configuration.get(), i));
        // The reference and the owner pointer given to the parameters stay good when more gateways
        // are added: the vector holds unique_ptrs, so growing it moves the pointers and not the
        // gateways themselves.
        TSMSGateway& g = *gateways.back();
        g.Name = "Gateway " + std::to_string(i);
        for (int p = 0; p < 3; ++p) {
            g.Parameters.push_back(std::make_unique<TSMSParameter>(u, &g, i, p));
            g.Parameters.back()->Name = "p" + std::to_string(p);
        }
        // The last of the three parameters is selected. The test later removes that parameter and
        // selects 0, so Cancel has to restore both the list and the index.
        g.ParameterIndex = 2;
    }
    e.SMS->Configuration->GatewayIndex = 1;
    auto& cameras = e.Camera->Configuration->IpCameras;
    cameras.push_back(std::make_unique<TIpCamera>(u, e.Camera->Configuration.get(), 0));
    cameras.back()->Title = "Porch";
    e.Camera->Configuration->IpCameraIndex = 0;
}

// Takes a snapshot by value, because the pages change the listed objects in place and a list of
// pointers would change along with them. T needs a copy constructor.
template <class T>
std::vector<T> Copies(const std::vector<std::unique_ptr<T>>& list)
{
    std::vector<T> copies;
    for (const auto& item : list)
        copies.push_back(*item);
    return copies;
}

// Compares in order, so the same items in another sequence count as different. The sizes are
// compared first, which keeps the index inside both lists. What makes two items equal is left to
// T's own operator, so the owner of a parameter is checked separately.
template <class T>
bool Same(const std::vector<T>& copies, const std::vector<std::unique_ptr<T>>& list)
{
    if (copies.size() != list.size())
        return false;
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (copies[i] != *list[i])
            return false;
    return true;
}

TEST_F(ConfigModeTest, CancelPutsEveryListAndSelectionBack)
{
    FillLists(*engine);
    TCorva& e = *engine;
    // The snapshots are taken before the first visit to the pane, so that visit's Cancel must
    // leave the lists alone too, or the comparisons further down fail.
    const auto receivers = Copies(e.Email->Configuration->EmailReceivers);
    const auto schedules = Copies(e.Scheduler->Configuration->Schedules);
    const auto gateways = Copies(e.SMS->Configuration->Gateways);
    const auto cameras = Copies(e.Camera->Configuration->IpCameras);
    // A first visit settles what the window's size decides (the zoom).
    Enter();
    form->CancelConfigButtonClick(form->CancelConfigButton);
    ASSERT_TRUE(e.WriteToIniFile());
    const std::string written = FileText();
    const double interval = e.Camera->Configuration->FrameInterval = 250.0;

    Enter();
    // After this erase, item 0 is the former "Receiver 1", and its address is changed below.
    // Cancel therefore has to restore a removed item, the order and the content of a remaining
    // item, not just the length of the list.
    e.Email->Configuration->EmailReceivers.erase(e.Email->Configuration->EmailReceivers.begin());
    e.Email->Configuration->EmailReceiverIndex = 0;
    e.Email->Configuration->EmailReceivers[0]->Address = "changed@example.org";
    e.Scheduler->Configuration->Schedules.clear();
    e.Scheduler->Configuration->ScheduleIndex = -1;
    // This reference is for the edits before Cancel only. The checks afterwards look the gateway
    // up in the list again, since Cancel may put another object in its place.
    TSMSGateway& gateway = *e.SMS->Configuration->Gateways[1];
    gateway.Parameters.pop_back();
    gateway.Parameters[0]->Value = "edited";
    gateway.ParameterIndex = 0;
    e.SMS->Configuration->GatewayIndex = 0;
    e.Camera->Configuration->IpCameras[0]->Title = "Renamed";
    e.Camera->Configuration->IpCameraIndex = -1;

    form->CancelConfigButtonClick(form->CancelConfigButton);
    EXPECT_FALSE(e.Configuring);
    EXPECT_TRUE(Same(receivers, e.Email->Configuration->EmailReceivers));
    EXPECT_EQ(e.Email->Configuration->EmailReceiverIndex, 1);
    EXPECT_TRUE(Same(schedules, e.Scheduler->Configuration->Schedules));
    EXPECT_EQ(e.Scheduler->Configuration->ScheduleIndex, 0);
    EXPECT_TRUE(Same(gateways, e.SMS->Configuration->Gateways));
    EXPECT_EQ(e.SMS->Configuration->GatewayIndex, 1);
    EXPECT_EQ(e.SMS->Configuration->Gateways[1]->ParameterIndex, 2);
    for (const auto& p : e.SMS->Configuration->Gateways[1]->Parameters)
        EXPECT_EQ(p->Owner, e.SMS->Configuration->Gateways[1].get()) << "parameters belong to the gateway put back";
    EXPECT_TRUE(Same(cameras, e.Camera->Configuration->IpCameras));
    EXPECT_EQ(e.Camera->Configuration->IpCameraIndex, 0);
    EXPECT_DOUBLE_EQ(e.Camera->Configuration->FrameInterval, interval);
    EXPECT_EQ(form->StatusPanel->Caption(), "Camera Stopped");

    // Writing the restored configuration must give the same text as before the session, which also
    // covers saved settings that are not compared one by one above.
    ASSERT_TRUE(e.WriteToIniFile());
    EXPECT_EQ(FileText(), written);

    // A Cancel after Apply returns to what Apply saved.
    Enter();
    // Three receivers become two, Apply saves that, and then the list is emptied. Cancel has to
    // bring back the two, not the three the pane was opened with: Apply moves the point that
    // Cancel returns to.
    e.Email->Configuration->EmailReceivers.pop_back();
    const auto applied = Copies(e.Email->Configuration->EmailReceivers);
    form->AcceptConfigButtonClick(form->ApplyConfigButton);
    e.Email->Configuration->EmailReceivers.clear();
    form->CancelConfigButtonClick(form->CancelConfigButton);
    EXPECT_TRUE(Same(applied, e.Email->Configuration->EmailReceivers));
}

// The line grids edit the module's lines at once; Cancel puts the lines and the button, klaxon
// and index choices back as the pane found them.
TEST_F(ConfigModeTest, CancelPutsTheInputAndOutputLinesBack)
{
    TCorva& e = *engine;
    // Both references are used again after Cancel, so the test relies on Cancel restoring the
    // content of these configuration objects without replacing the objects themselves.
    TInputPorts::TConfiguration& inputs = *e.InputPorts->Configuration;
    TOutputPorts::TConfiguration& outputs = *e.OutputPorts->Configuration;
    inputs.Lines[0]->Name = "Door";
    inputs.Lines[2]->Name = "Button";
    inputs.SetButtonLine(TInputPorts::TConfiguration::StartStop, 2);
    inputs.Index = 1;
    outputs.Lines[5]->Name = "Horn";
    outputs.SetKlaxonLine(5);
    outputs.EnableKlaxon = true;
    // A first visit settles what the window's size decides (the zoom).
    Enter();
    form->CancelConfigButtonClick(form->CancelConfigButton);
    ASSERT_TRUE(e.WriteToIniFile());
    const std::string written = FileText();

    Enter();
    inputs.Lines[0]->Name.clear();
    inputs.SetButtonLine(TInputPorts::TConfiguration::StartStop, -1);
    inputs.SetButtonLine(TInputPorts::TConfiguration::Panic, 0);
    inputs.Index = 3;
    outputs.Lines[5]->Name = "Siren";
    outputs.SetKlaxonLine(1);
    outputs.EnableKlaxon = false;
    form->CancelConfigButtonClick(form->CancelConfigButton);

    EXPECT_EQ(inputs.Lines[0]->Name, "Door");
    EXPECT_EQ(inputs.StartStopLine, 2);
    EXPECT_EQ(inputs.PanicLine, -1);
    EXPECT_EQ(inputs.Index, 1);
    for (const auto& line : inputs.Lines)
        EXPECT_EQ(line->Owner, &inputs);
    EXPECT_EQ(outputs.Lines[5]->Name, "Horn");
    EXPECT_EQ(outputs.KlaxonLine, 5);
    EXPECT_TRUE(outputs.EnableKlaxon);
    ASSERT_TRUE(e.WriteToIniFile());
    EXPECT_EQ(FileText(), written);
}

// What the pages add in a session is gone after Cancel, though every Add refills its page.
TEST_F(ConfigModeTest, CancelRemovesWhatThePagesAdded)
{
    TCorva& e = *engine;
    struct TAdded
    {
        const char* list;
        TEdit* name;
        TControl* add;
        // Reads the size of the live list at each call, so the same function serves before the
        // add, after it and after Cancel.
        std::function<std::size_t()> count;
    };
    const TAdded cases[] = {
        {"gateways", form->SMSGatewayNameEdit, form->AddSMSGatewayButton,
         [&] { return e.SMS->Configuration->Gateways.size(); }},
        {"e-mail receivers", form->EmailReceiverNameEdit, form->AddEmailReceiverButton,
         [&] { return e.Email->Configuration->EmailReceivers.size(); }},
        {"network cameras", form->IpCameraNameEdit, form->AddIpCameraButton,
         [&] { return e.Camera->Configuration->IpCameras.size(); }},
        {"schedules", form->ScheduleNameEdit, form->AddScheduleButton,
         [&] { return e.Scheduler->Configuration->Schedules.size(); }},
    };
    // A first visit settles what the window's size decides (the zoom).
    Enter();
    form->CancelConfigButtonClick(form->CancelConfigButton);
    ASSERT_TRUE(e.WriteToIniFile());
    const std::string written = FileText();
    for (const TAdded& c : cases) {
        SCOPED_TRACE(c.list);
        const std::size_t before = c.count();
        Enter();
        c.name->SetText("Added in this session");
        // Tells a button without a handler apart from a handler that adds nothing, which the count
        // below would catch.
        ASSERT_TRUE(c.add->OnClick);
        c.add->OnClick(c.add);
        ASSERT_EQ(c.count(), before + 1) << "the page added it";
        form->CancelConfigButtonClick(form->CancelConfigButton);
        EXPECT_EQ(c.count(), before);
        ASSERT_TRUE(e.WriteToIniFile());
        // The whole file is compared after each case, so an item left behind by one page also
        // fails the cases that follow.
        EXPECT_EQ(FileText(), written);
    }
}

// An Ok whose save fails leaves the pane open with the pages read; Cancel then puts the programs
// back as well.
TEST_F(ConfigModeTest, CancelAfterAFailedSavePutsTheProgramsBack)
{
    TCorva& e = *engine;
    TRun::TConfiguration& run = *e.Run->Configuration;
    run.CommandLines = {"/bin/sh"};
    run.ProgramEnabled = {true};
    run.RunIndex = 0;
    ASSERT_TRUE(e.WriteToIniFile());
    std::vector<std::string> written;
    // Only the Run section is compared. This test makes no settling first visit, so other parts of
    // the file, such as the zoom, may change during the session.
    IniFile(e.IniFile).ReadSectionValues("Run", written);
    Enter();
    form->RunProgramEdit->SetText("/bin/true");
    form->AddRunProgramButton->OnClick(form->AddRunProgramButton);
    // At this point the program is only in the list on the page. It reaches run.CommandLines when
    // Ok reads the page, which is what the size check after the failed save confirms.
    ASSERT_EQ(form->RunProgramList->Count(), 2);
    OkThatFailsToSave();
    ASSERT_TRUE(e.Configuring) << "the failed save keeps the pane open";
    ASSERT_EQ(run.CommandLines.size(), 2u) << "the page was read";
    form->CancelConfigButtonClick(form->CancelConfigButton);
    EXPECT_EQ(run.CommandLines, std::vector<std::string>{"/bin/sh"});
    EXPECT_EQ(run.ProgramEnabled, std::vector<bool>{true});
    EXPECT_EQ(run.RunIndex, 0);
    ASSERT_TRUE(e.WriteToIniFile());
    std::vector<std::string> section;
    IniFile(e.IniFile).ReadSectionValues("Run", section);
    EXPECT_EQ(section, written);
}

// The same for the swipe-card and key-pad codes: Cancel after a failed Ok leaves the lists as the
// pane found them.
TEST_F(ConfigModeTest, CancelAfterAFailedSavePutsTheCodesBack)
{
    TCorva& e = *engine;
    struct TCodes
    {
        const char* Section;
        // A reference, so that assigning the codes below changes the live configuration. One type
        // serves both the card and the key pad, and the same steps can run on either.
        TCodeReader::TConfiguration& Settings;
        TEdit* Field;
        TControl* Add;
    };
    const TCodes cases[] = {
        {"SwipeCard", *e.SwipeCard->Configuration, form->SwipeCardCodeEdit, form->AddSwipeCodeButton},
        {"KeyPad", *e.KeyPad->Configuration, form->KeyPadCodeEdit, form->AddKeyPadCodeButton},
    };
    for (const TCodes& c : cases) {
        SCOPED_TRACE(c.Section);
        c.Settings.Codes = {"112233"};
        // The one code starts out disabled, so a Cancel that restored the codes but reset the
        // flags to enabled would be noticed.
        c.Settings.CodeEnabled = {0};
        ASSERT_TRUE(e.WriteToIniFile());
        std::vector<std::string> written;
        IniFile(e.IniFile).ReadSectionValues(c.Section, written);
        Enter();
        c.Field->SetText("445566");
        c.Add->OnClick(c.Add);
        OkThatFailsToSave();
        ASSERT_TRUE(e.Configuring) << "the failed save keeps the pane open";
        ASSERT_EQ(c.Settings.Codes.size(), 2u) << "the page was read";
        form->CancelConfigButtonClick(form->CancelConfigButton);
        EXPECT_EQ(c.Settings.Codes, std::vector<std::string>{"112233"});
        EXPECT_EQ(c.Settings.CodeEnabled, std::vector<char>{0});
        ASSERT_TRUE(e.WriteToIniFile());
        std::vector<std::string> section;
        IniFile(e.IniFile).ReadSectionValues(c.Section, section);
        EXPECT_EQ(section, written);
    }
}

// Ok and Apply take a program typed over the selected one as modified, silently: an unchanged
// or a missing program is not taken and shows no box.
TEST_F(ConfigModeTest, OkAndApplyTakeTheProgramTypedOverTheSelectedOne)
{
    struct TTyped
    {
        const char* typed;
        const char* saved;
    };
    // Two buttons with three typed programs give six rounds. Each sets the configuration back to
    // the single program /bin/sh, so no round depends on what the one before it saved.
    for (TControl* button : {static_cast<TControl*>(form->AcceptConfigButton),
                             static_cast<TControl*>(form->ApplyConfigButton)}) {
        for (const TTyped& c : {TTyped{"/bin/true", "/bin/true"}, TTyped{"/bin/sh", "/bin/sh"},
                                TTyped{"/no/such/program", "/bin/sh"}}) {
            SCOPED_TRACE(std::string(button == form->AcceptConfigButton ? "Ok " : "Apply ") + c.typed);
            TRun::TConfiguration& run = *engine->Run->Configuration;
            run.CommandLines = {"/bin/sh"};
            run.ProgramEnabled = {true};
            run.RunIndex = 0;
            Enter();
            // The program has to be selected on entry, which RunIndex 0 brings about, because the
            // typed text replaces the selected entry. For "/no/such/program" the entry stays
            // "/bin/sh", both in memory and in the file.
            ASSERT_EQ(form->RunProgramList->ItemIndex(), 0);
            form->RunProgramEdit->SetText(c.typed);
            form->AcceptConfigButtonClick(button);
            EXPECT_EQ(run.CommandLines, std::vector<std::string>{c.saved});
            EXPECT_EQ(IniFile(engine->IniFile).ReadString("Run", "Run1 Program", ""), c.saved);
            // Ok has closed the pane by now, while Apply leaves it open and the next Enter would
            // then close it.
            if (engine->Configuring)
                form->CancelConfigButtonClick(form->CancelConfigButton);
        }
    }
}

// ---- the pane

class PaneTest : public ConfigModeTest
{
protected:
    void SetUp() override
    {
        ConfigModeTest::SetUp();
        // Each wait of a category switch runs one animation step, counted.
        TCorva::SetNestedWaitForTesting([this](int) {
            // A category switch waits between its animation steps. Here each wait runs the timer
            // handler once and returns, so the animation advances without real time passing and
            // the number of steps is exact.
            ++steps;
            form->LookoutTimerTimer(form->LookoutTimer);
        });
        Enter();
        // The fixed height makes the panel sizes predictable. Four closed categories take 4 x 28 =
        // 112 pixels, which leaves 480 - 112 = 368 for the open one.
        form->ConfigButtonsPanel->SetBounds(0, 0, form->ConfigButtonsPanel->Width(), 480);
    }
    int steps = 0;
};

TEST_F(PaneTest, ACategoryOpensOnItsDefaultPageIn17Steps)
{
    struct Case
    {
        const char* name;
        std::function<THeaderButton*(TCorvaForm&)> header;
        std::function<TControl*(TCorvaForm&)> panel;
        std::function<TControl*(TCorvaForm&)> page;
    };
    const std::vector<Case> cases = {
        {"Sensors", [](TCorvaForm& f) { return f.SensorButton; }, [](TCorvaForm& f) { return f.SensorsPanel; },
         [](TCorvaForm& f) { return f.ConfigCameraGroupBox; }},
        {"General", [](TCorvaForm& f) { return f.OtherButton; }, [](TCorvaForm& f) { return f.OtherPanel; },
         [](TCorvaForm& f) { return f.ConfigGeneralGroupBox; }},
        {"Notifications", [](TCorvaForm& f) { return f.ActionsButton; }, [](TCorvaForm& f) { return f.ActionsPanel; },
         [](TCorvaForm& f) { return f.ConfigImagesGroupBox; }},
        {"Modules", [](TCorvaForm& f) { return f.ModulesButton; }, [](TCorvaForm& f) { return f.ModulesPanel; },
         [](TCorvaForm& f) { return f.ConfigSchedulerGroupBox; }},
        {"Status", [](TCorvaForm& f) { return f.StatusButton; }, [](TCorvaForm& f) { return f.StatusConfigPanel; },
         [](TCorvaForm& f) { return f.ConfigStatusGroupBox; }},
    };
    // Status is the open category when the pane is entered, and this variable follows the open
    // panel from case to case. Status must not come first in the table, since a click on the
    // header that is already open runs no steps.
    TControl* open = form->StatusConfigPanel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another page of the open category first: the switch still lands on the default page.
        form->ShowHideConfigGroupBoxButtonClick(form->ConfigRunButton);
        steps = 0;
        form->ConfigPanelButtonClick(c.header(*form));
        // The opening panel grows from 28 to 368, which is 340 pixels in 17 steps, or 20 a step on
        // average, while the one that was open shrinks to its 28 pixel header.
        EXPECT_EQ(steps, 17);
        EXPECT_EQ(open->Height(), 28);
        EXPECT_EQ(c.panel(*form)->Height(), 368);
        EXPECT_EQ(engine->CurrentSectionButton, c.header(*form));
        EXPECT_TRUE(c.page(*form)->Visible());
        int shown = 0;
        for (TGroupBox* page : form->ConfigPages())
            shown += page->Visible() ? 1 : 0;
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(c.header(*form)->Selected());
        open = c.panel(*form);
    }
    // The headers stand in their order, top to bottom.
    std::vector<int> tops;
    // The position is taken from the header's parent, the category panel, because the header's own
    // Top is relative to that panel and would not show the order.
    for (THeaderButton* header : form->CategoryButtons())
        tops.push_back(header->Parent()->Top());
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
}

TEST_F(PaneTest, HeaderClicksDuringTheAnimationOrOnTheOpenOneDoNothing)
{
    form->ConfigPanelButtonClick(form->StatusButton);
    EXPECT_EQ(steps, 0);
    // An enabled timer is how the form knows that an animation is under way, so the click on
    // another header must be ignored and the selection stay on Status. It is switched off again at
    // the end so that it does not go on ticking.
    form->LookoutTimer->SetEnabled(true);
    form->ConfigPanelButtonClick(form->SensorButton);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(form->SelectedCategoryButton, form->StatusButton);
    EXPECT_FALSE(form->SensorButton->Selected());
    form->LookoutTimer->SetEnabled(false);
}

TEST_F(PaneTest, TheSelectedPageButtonDoesNotShowItsPageAgain)
{
    form->ShowHideConfigGroupBoxButtonClick(form->ConfigOtherButton);
    ASSERT_TRUE(form->ConfigGeneralGroupBox->Visible());
    EXPECT_EQ(form->SelectedPageButton, form->ConfigOtherButton);
    // Hidden by hand so that a second showing could be seen: the page staying hidden proves that a
    // click on the button already selected does nothing.
    form->ConfigGeneralGroupBox->SetVisible(false);
    form->ShowHideConfigGroupBoxButtonClick(form->ConfigOtherButton);
    EXPECT_FALSE(form->ConfigGeneralGroupBox->Visible());
    form->ShowHideConfigGroupBoxButtonClick(form->ConfigInternetButton);
    EXPECT_TRUE(form->ConfigInternetGroupBox->Visible()) << "another page of the category shows at once";

    form->UploadMMSImageCheckBox->SetChecked(false);
    // Switched off first, so that finding it enabled afterwards can only come from showing the SMS
    // page. With the upload box cleared, showing that page also leaves the MMS button disabled.
    form->ListViewTimer->SetEnabled(false);
    form->ShowHideConfigGroupBoxButtonClick(form->ConfigSMSButton);
    EXPECT_TRUE(form->ConfigSMSGroupBox->Visible());
    EXPECT_FALSE(form->ConfigMMSButton->Enabled());
    EXPECT_TRUE(form->ListViewTimer->Enabled());
    form->ListViewTimer->SetEnabled(false);
}

TEST_F(PaneTest, TheSelectedReceiverBecomesTheTopRow)
{
    // SetUp has already opened the pane. It is closed here so that the receivers are in the
    // configuration before Enter fills the page from it.
    form->CancelConfigButtonClick(form->CancelConfigButton);
    auto& receivers = engine->Email->Configuration->EmailReceivers;
    for (int i = 0; i < 30; ++i) {
        receivers.push_back(std::make_unique<TEmailReceiver>(engine->Utility, engine->Email->Configuration.get(), i));
        receivers.back()->Name = "Receiver " + std::to_string(i);
    }
    engine->Email->Configuration->EmailReceiverIndex = 4;
    Enter();
    form->Widget()->show();
    TListView* list = form->EmailReceiverListView;
    form->ShowHideConfigGroupBoxButtonClick(form->ConfigEmailButton);
    ASSERT_TRUE(form->ListViewTimer->Enabled());
    QCoreApplication::processEvents();
    // Scrolls up much further than the list is long, so that row 0 is on top whatever happened
    // while events were processed. The selection stays on row 4, and only the timer handler called
    // next can bring that row to the top; it also stops the timer.
    list->Scroll(0, -100000);
    ASSERT_EQ(list->ItemIndex(), 4);
    ASSERT_EQ(list->TopItem(), 0);
    form->ListViewTimerTimer(form->ListViewTimer);
    EXPECT_FALSE(form->ListViewTimer->Enabled());
    EXPECT_EQ(list->TopItem(), 4);
}

} // namespace
