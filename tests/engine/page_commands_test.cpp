// The commands of the general, network and status pages on the real window and engine: the title
// taken from the network camera, the Debug Mode warning, the exclusive start-up boxes, Always ON,
// the network checks as a radio group, the log, merging another file and restoring a backup.
#include "config_fixture.h"

#include "loopback_http_server.h"
#include "notify/update_thread.h"
#include "platform/file_modes.h"
#include "runtime/net/http_client.h"
#include "runtime/shared/log.h"
#include "toolkit/list_view.h"
#include "video/camera.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"

#include <QWidget>

#include <filesystem>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

using enginetest::ConfiguredTest;

class PageCommandsTest : public ConfiguredTest
{
protected:
    void SetUp() override
    {
        ConfiguredTest::SetUp();
        ASSERT_TRUE(engine->WriteConfigurationToPanel());
    }
    int Led(const TControl* button) const { return engine->IndicatorGlyph(button); }
};

TEST_F(PageCommandsTest, AnEmptiedTitleTakesTheSelectedNetworkCamerasNameOnly)
{
    form->IpCameraListView->Clear();
    form->IpCameraListView->Add("Porch");
    struct Case
    {
        const char* name;
        int device;  // "None", "Default", "Network Camera"
        bool selected;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"network camera chosen in the list", 2, true, "Porch"},
        {"network camera, none chosen", 2, false, ""},
        {"the default device", 1, true, ""},
        {"no device", 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->DeviceList->SetItemIndex(c.device);
        form->IpCameraListView->Item(0)->SetSelected(c.selected);
        form->WindowTitleEdit->SetText("Old title");
        form->WindowTitleEdit->SetText("");
        EXPECT_EQ(form->WindowTitleEdit->Text(), c.title);
        EXPECT_TRUE(form->WindowTitleEdit->OnChange) << "the handler is attached again";
    }
    // A title being typed is left alone.
    form->WindowTitleEdit->SetText("Gar");
    EXPECT_EQ(form->WindowTitleEdit->Text(), "Gar");
}

TEST_F(PageCommandsTest, DebugModeWarnsOnlyWhenTickedByTheUser)
{
    TCheckBox* box = form->EnableErrorMessagesCheckBox;
    box->SetChecked(false);
    dialogs->ExpectMessageBox(idCancel, "should only be enabled to confirm");
    box->SetChecked(true);
    EXPECT_FALSE(box->Checked()) << "Cancel unticks";
    dialogs->ExpectMessageBox(idOk, "or to obtain further information");
    box->SetChecked(true);
    EXPECT_TRUE(box->Checked());
    const std::vector<TDialogCall> calls = dialogs->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Caption, "Warning");
    EXPECT_EQ(calls[0].Buttons, TMsgButtons::OkCancel);
    box->SetChecked(false);  // unticking asks nothing

    // Filling the page with Debug Mode on shows no warning (an unexpected box fails the test).
    hub->OfferErrorReports = true;
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(dialogs->Calls().size(), 2u);
}

TEST_F(PageCommandsTest, StartTiledAndMinimizeOnStartExcludeEachOther)
{
    TCheckBox* tiled = form->TileOnStartupCheckBox;
    TCheckBox* minimized = form->MinimizeAtStartupCheckBox;
    tiled->SetChecked(true);
    minimized->SetChecked(true);
    EXPECT_FALSE(tiled->Checked());
    tiled->SetChecked(true);
    EXPECT_FALSE(minimized->Checked());
    tiled->SetChecked(false);
    EXPECT_FALSE(minimized->Checked()) << "unticking ticks nothing";
}

TEST_F(PageCommandsTest, AlwaysOnHoldsExactlyTheListedSchedulerControls)
{
    const std::vector<TControl*> listed = form->AlwaysOnControls();
    ASSERT_EQ(listed.size(), 24u);
    // Every control of the scheduler page by its own switch (a child of a disabled panel keeps it).
    std::map<std::string, bool> before;
    QWidget* page = form->ConfigSchedulerGroupBox->Widget();
    for (const std::string& name : form->ComponentNames())
        if (auto* control = dynamic_cast<TControl*>(form->FindComponent(name)))
            if (page->isAncestorOf(control->Widget()))
                before[name] = control->Widget()->testAttribute(Qt::WA_ForceDisabled);
    std::set<std::string> listedNames;
    for (TControl* control : listed)
        listedNames.insert(control->Name());

    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "ticked" : "unticked");
        form->AlwaysOnCheckBox->SetChecked(on);
        for (const auto& [name, wasOff] : before) {
            const bool off = dynamic_cast<TControl*>(form->FindComponent(name))->Widget()->testAttribute(
                Qt::WA_ForceDisabled);
            EXPECT_EQ(off, listedNames.count(name) ? on : wasOff) << name;
        }
        EXPECT_EQ(form->MondayEnablePanel->Font().Color, on ? clSilver : clBlack);
        EXPECT_EQ(form->SundayEnablePanel->Font().Color, on ? clSilver : clBlack);
    }
}

TEST_F(PageCommandsTest, TheNetworkChecksAreARadioGroupThatRemembersTheLastOne)
{
    TCheckBox* local = form->InternetCheckLocalCheckBox;
    TCheckBox* ping = form->InternetCheckPingCheckBox;
    TCheckBox* web = form->InternetCheckWebCheckBox;
    const auto state = [&] {
        std::string s;
        for (TCheckBox* box : {local, ping, web})
            s += std::string(box->Checked() ? "x" : ".") + std::to_string(box->Tag);
        return s + (Led(form->NetworkMonitorStatusLabel) == 1 ? " lit" : " dark");
    };
    for (TCheckBox* box : {local, ping, web}) {
        TEventGuard<TNotifyEvent> quiet(box->OnClick);
        box->SetChecked(false);
        box->Tag = 0;
    }
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::string after;  // each box: ticked, Tag
    };
    const std::vector<Step> steps = {
        {"the LED's first toggle ticks Local Connection",
         [&] { form->StatusLedClick(form->NetworkMonitorStatusLabel); }, "x1.0.0 lit"},
        {"ticking Ping unticks Local", [&] { ping->SetChecked(true); }, ".0x1.0 lit"},
        {"ticking Web unticks Ping", [&] { web->SetChecked(true); }, ".0.0x1 lit"},
        {"unticking Web leaves none, Web remembered", [&] { web->SetChecked(false); }, ".0.0.1 dark"},
        {"the LED toggles the remembered check", [&] { form->StatusLedClick(form->NetworkMonitorStatusLabel); },
         ".0.0x1 lit"},
        {"ticking Local while Web is ticked", [&] { local->SetChecked(true); }, "x1.0.0 lit"},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(state(), step.after) << step.what;
    }
    for (TCheckBox* box : {local, ping, web})
        EXPECT_TRUE(box->OnClick) << "handlers attached again";
}

TEST_F(PageCommandsTest, TheUpdateButtonAsksTheThreadForAUserCheck)
{
    ASSERT_TRUE(engine->UpdateThread);
    form->CheckForUpdatesButton1->OnClick(form->CheckForUpdatesButton1);
    EXPECT_TRUE(engine->UpdateThread->CheckNow);
    EXPECT_TRUE(engine->UpdateThread->UserStarted);
    EXPECT_EQ(form->SysUpdateButton->Hint(), "Checking for Updates...");
}

TEST_F(PageCommandsTest, ShowLogOpensTheLogWithTheDesktopsOpener)
{
    engine->Log->WriteRecord("something to show");
    for (TObject* sender : std::initializer_list<TObject*>{form->ShowLogButton, form->ShowLogButton1,
                                                           form->ShowLogFile1}) {
        const std::size_t before = dialogs->Calls().size();
        if (auto* control = dynamic_cast<TControl*>(sender))
            control->OnClick(sender);
        else
            form->ShowLogFile1->OnClick(sender);
        const std::vector<TDialogCall> calls = dialogs->Calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().Kind, TDialogKind::OpenUrl);
        EXPECT_EQ(calls.back().Text, Data("Quorvane.log"));
    }
    // The desktop refusing is a failure, reported with the shell's number.
    dialogs->OpenUrlResult = false;
    dialogs->ExpectMessageBox(idOk, "Unable to open Log File: [#Error = 31]");
    hub->OfferErrorReports = true;
    form->ShowLogButtonClick(form->ShowLogButton);
}

TEST_F(PageCommandsTest, MergingRefusesTheSameFileAndTakesAnotherFilesValues)
{
    const std::string other = Data("Other.ini");
    qvtest::WriteFile(other, "[General]\r\nWindow Title=Porch\r\n[Nothing Here]\r\nKey=1\r\n");
    struct Case
    {
        const char* name;
        bool yes;
        std::string chosen;  // "" : the dialog is cancelled
        std::string box;  // the closing box's text, "" none
        std::string title;  // the engine's window title afterwards
    };
    const std::vector<Case> cases = {
        {"answered No", false, "", "", ""},
        {"dialog cancelled", true, "", "", ""},
        {"the same file", true, "self", "Configuration files have identical names.", ""},
        {"a missing file", true, Data("Missing.ini"), "does not exist", ""},
        {"another file", true, other, "Configuration file successfully updated.", "Porch"},
    };
    const std::string initial = engine->WindowTitle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->ExpectMessageBox(c.yes ? idYes : idNo, "overwrite your current configuration");
        if (c.yes)
            dialogs->ExpectOpenFile(!c.chosen.empty(), c.chosen == "self" ? engine->IniFile : c.chosen);
        if (!c.box.empty())
            dialogs->ExpectMessageBox(idOk, c.box);
        form->MergeIniFileButton->OnClick(form->MergeIniFileButton);
        EXPECT_EQ(engine->WindowTitle, c.title.empty() ? initial : c.title);
        EXPECT_EQ(dialogs->Pending(), 0u);
    }
    EXPECT_EQ(form->WindowTitleEdit->Text(), "Porch") << "the pages show the merged file";
    SetFileNormal(engine->IniFile);
    EXPECT_NE(qvtest::ReadFile(engine->IniFile).find("Window Title=Porch"), std::string::npos);
    EXPECT_EQ(qvtest::ReadFile(engine->IniFile).find("Nothing Here"), std::string::npos)
        << "a section this file lacks is not taken";
}

TEST_F(PageCommandsTest, RestoringPreviousCopiesTheBackupAndLeavesBothReadOnly)
{
    engine->WindowTitle = "Before";
    ASSERT_TRUE(engine->WriteToIniFile());
    ASSERT_TRUE(engine->BackupIniFile(true));
    engine->WindowTitle = "After";
    ASSERT_TRUE(engine->WriteToIniFile());
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    ASSERT_EQ(form->ConfigVersionComboBox->Text(), "Previous");
    const std::string backup = engine->BackupIniFileName(1);
    SetFileNormal(backup);
    const std::string backupText = qvtest::ReadFile(backup);
    SetFileHiddenReadOnly(backup);

    form->ConfigVersionButton->OnClick(form->ConfigVersionButton);
    EXPECT_EQ(engine->WindowTitle, "Before");
    EXPECT_EQ(form->WindowTitleEdit->Text(), "Before");
    EXPECT_EQ(Mode(engine->IniFile), 0400u);
    EXPECT_EQ(Mode(backup), 0400u);
    SetFileNormal(engine->IniFile);
    EXPECT_EQ(qvtest::ReadFile(engine->IniFile), backupText);
    EXPECT_EQ(dialogs->CursorDepth(), 0);
    EXPECT_EQ(dialogs->Calls().size(), 0u) << "nothing asked, nothing reported";
}

TEST_F(PageCommandsTest, ClearingTheLogWhileAnotherCopyWritesTearsNoRecord)
{
    const std::string started = Data("writer-started");
    const int writer = qvtest::StartHelper("log_writer", {"400", started});
    ASSERT_GT(writer, 0);
    while (!std::filesystem::exists(started))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Clears while the writer runs, each answered Yes; the last may come after its last record.
    int status = 0;
    int clears = 0;
    for (pid_t done = 0; done == 0; done = waitpid(writer, &status, WNOHANG)) {
        dialogs->ExpectMessageBox(idYes, "This will clear all entries from the Quorvane Log File.");
        form->ClearLogButton->OnClick(form->ClearLogButton);
        ++clears;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(clears, 1);

    // Every line is a whole record, and the writer's stay in order.
    const std::string text = LogText();
    if (!text.empty()) {
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
    const std::string padding(200, 'x');
    std::istringstream lines(text);
    int last = -1;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.front(), '[') << line;
        EXPECT_EQ(line.back(), '\r') << line;
        const std::size_t at = line.find(" - writer record ");
        if (at == std::string::npos)
            continue;
        // "<stamp> - writer record <n> <200 x>\r", whole.
        std::istringstream rest(line.substr(at + 17));
        int number = -1;
        std::string tail;
        rest >> number >> tail;
        EXPECT_EQ(tail + "\r", padding + "\r") << line;
        EXPECT_GT(number, last) << "records stay in order";
        last = number;
    }
    EXPECT_EQ(text.find("writer record 0 "), std::string::npos) << "record 0 came before the first clear";

    // Answered No, nothing is cleared.
    dialogs->ExpectMessageBox(idNo, "Do you wish to continue?");
    form->ClearLogButton->OnClick(form->ClearLogButton);
    EXPECT_EQ(LogText(), text);
}

} // namespace

namespace {

// The page's HTTP proxy carries the camera's requests and the hub's (the client the gateways and
// the help-desk take over), with Basic credentials when a user is set.
TEST_F(PageCommandsTest, TheHttpProxyOfThePageCarriesTheCamerasAndTheGatewaysRequests)
{
    qvtest::TLoopbackServer proxy([](const qvtest::TSeenRequest&) { return qvtest::TReply{200, "OK", "via proxy", {}, 0}; });
    struct Case
    {
        const char* name;
        std::string user;
        std::string authorization;  // "" : none sent
    };
    const std::vector<Case> cases = {
        {"with a user", "ann", "Basic YW5uOnMzY3JldA=="},  // ann:s3cret
        {"the user's placeholder", "Username...", ""},
    };
    TCamera::TConfiguration* camera = engine->Camera->Configuration.get();
    auto* poller = dynamic_cast<TIpCameraThread*>(camera->IpCameraThread);
    ASSERT_NE(poller, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->HTTPProxyServerCheckBox->SetChecked(true);
        form->HTTPProxyBasicAuthCheckBox->SetChecked(true);
        form->HTTPProxyServerEdit->SetText("127.0.0.1");
        form->HTTPProxyPortEdit->SetText(std::to_string(proxy.Port()));
        form->HTTPProxyUsernameEdit->SetText(c.user);
        form->HTTPProxyPasswordEdit->SetText("s3cret");
        ASSERT_TRUE(engine->ReadConfigurationFromPanel());

        TIpCamera record(hub.get(), camera, 0);
        record.ImageUrl = "http://127.0.0.1:9/snap.jpg";
        record.LoadPoller();
        for (THttpClient* client : {poller->Utility->HttpClient.get(), hub->HttpClient.get()}) {
            const std::size_t before = proxy.Requests().size();
            client->URL = client == hub->HttpClient.get() ? "http://127.0.0.1:9/sms?to=1" : poller->ImageUrl;
            client->Get();
            const std::vector<qvtest::TSeenRequest> seen = proxy.Requests();
            ASSERT_EQ(seen.size(), before + 1);
            EXPECT_EQ(seen.back().Target, client->URL);
            const auto auth = seen.back().Headers.find("proxy-authorization");
            EXPECT_EQ(auth == seen.back().Headers.end() ? std::string() : auth->second, c.authorization);
        }
    }
    // Switched off on the page, the requests go direct again.
    form->HTTPProxyServerCheckBox->SetChecked(false);
    EXPECT_FALSE(form->HTTPProxyServerEdit->Enabled());
    EXPECT_EQ(Led(form->HTTPProxyStatusLabel), 0);
    ASSERT_TRUE(engine->ReadConfigurationFromPanel());
    EXPECT_EQ(hub->HttpClient->Proxy, "");
}

} // namespace
