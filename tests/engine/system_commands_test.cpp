// The general page's start-up, reboot, kiosk, shutdown and heap controls, and the main window's
// help desk, About, tutorial and site commands, on the real window and engine in configuration
// mode with a private data folder.
#include "config_fixture.h"

#include "gui_actions.h"

#include "platform/atomic_file.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "loopback_http_server.h"
#include "private_logind.h"
#include "runtime/system/system_control.h"
#include "runtime/net/http_client.h"
#include "test_support.h"
#include "toolkit/memo.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/group_box.h"
#include "toolkit/menu.h"
#include "toolkit/tray_icon.h"
#include "ui/windows/about_form.h"
#include "ui/windows/help_desk_form.h"

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <QTimer>

namespace {

using qvtest::After;

using enginetest::ConfiguredTest;
using TCorva = TCorvaForm::TCorva;

// The tests script the answers of the message boxes through dialogs, press a control of the real
// form, and then compare the recorded dialogs with the engine's fields, the hub's stored state and
// the ini file. An expected box has to be queued before the click that raises it, because the
// click runs its handler to the end before it returns. SystemCommandsTest keeps the configuration
// pane open around its tests, while HelpCommandsTest adds only a reader for the web addresses that
// were opened. Where a dialog runs modally, a delayed callback is armed first and acts from inside
// the dialog's loop.
const char* const RebootRefusal =
    "Automatic Rebooting cannot be enabled unless the \"Run at Windows Startup\" option is enabled and configured";

class SystemCommandsTest : public ConfiguredTest
{
protected:
    // The base set-up has to come first, since the click below already uses form and the check
    // after it reads engine.
    void SetUp() override
    {
        ConfiguredTest::SetUp();
        form->ConfigButtonClick(form->ConfigButton);
        ASSERT_TRUE(engine->Configuring);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so engine may still be
        // null here. The Configuring check leaves out the cancel for tests that have closed the
        // pane themselves, as a confirmed shutdown does.
        if (engine && engine->Configuring)
            form->CancelConfigButtonClick(form->CancelConfigButton);
        ConfiguredTest::TearDown();
    }
    // Returns copies in the order the dialogs were raised, counted from the start of the test and
    // not from the last click. A test with several rows therefore compares sizes before and after
    // a click, or looks at back().
    std::vector<TDialogCall> Calls(TDialogKind kind) const
    {
        std::vector<TDialogCall> found;
        for (const TDialogCall& call : dialogs->Calls())
            if (call.Kind == kind)
                found.push_back(call);
        return found;
    }
    // Reads what is on disk, not what the page or the engine holds, so it tells a saved edit from
    // one that was dropped. The file stays as SetFileNormal leaves it.
    std::string FileText() const
    {
        SetFileNormal(engine->IniFile);
        return qvtest::ReadFile(engine->IniFile);
    }
};

// The tick needs the start-up option, a user name that is neither empty nor the placeholder, and a
// password that is not the placeholder. An empty password is accepted, an empty user name is not.
TEST_F(SystemCommandsTest, TheRebootTickStandsOnlyForAStartWithALogOnUser)
{
    struct Row
    {
        const char* why;
        bool runAtStartup;
        const char* user;
        const char* password;
        // Whether the box is still ticked after the attempt; false also means that exactly one
        // refusal box is expected.
        bool stands;
    };
    const Row rows[] = {
        {"not run at start-up", false, "operator", "pw", false},
        {"no user name", true, "", "pw", false},
        {"the user placeholder", true, "Username...", "pw", false},
        {"the password placeholder", true, "operator", "Password...", false},
        {"an empty password", true, "operator", "", true},
        {"everything set", true, "operator", "pw", true},
    };
    TCheckBox* box = form->RebootCheckBox;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The row "an empty password" leaves the box ticked, so without this the last row would
        // start from a ticked box and its tick would prove nothing.
        box->SetChecked(false);
        form->RunAtStartupCheckBox->SetChecked(row.runAtStartup);
        form->WindowsUsernameEdit->SetText(row.user);
        form->WindowsPasswordEdit->SetText(row.password);
        // The recorded boxes add up over the rows: the fourth row starts at 3 and must end at 4,
        // and the fifth starts at 4 and must stay there.
        const size_t before = Calls(TDialogKind::MessageBox).size();
        if (!row.stands)
            dialogs->ExpectMessageBox(idOk, RebootRefusal);
        box->SetChecked(true);
        EXPECT_EQ(box->Checked(), row.stands);
        const std::vector<TDialogCall> boxes = Calls(TDialogKind::MessageBox);
        // This must be an ASSERT, because back() below is undefined on an empty vector, which is
        // what the first row would have if no box came.
        ASSERT_EQ(boxes.size(), before + (row.stands ? 0 : 1));
        if (!row.stands) {
            EXPECT_EQ(boxes.back().Text, RebootRefusal);
            EXPECT_EQ(boxes.back().Caption, "Automatic Reboot");
            EXPECT_EQ(boxes.back().Icon, TMsgIcon::Error);
        }
        // Checked in every row, so a handler lost in the last one is noticed too, although no
        // later tick would show it.
        EXPECT_TRUE(box->OnClick) << "the handler is attached again";
    }
    // Unticking asks nothing.
    box->SetChecked(false);
    // All four queued refusals have been used up, and the untick has raised nothing.
    EXPECT_EQ(dialogs->Pending(), 0u);
}

// The same combination that a user's tick is refused for is taken over as it stands when the page
// is filled from the settings.
TEST_F(SystemCommandsTest, AFileWithRebootOnButNoStartFillsThePageWithoutABox)
{
    // The pane is closed first, so the file is changed, read and shown on the page outside
    // configuration mode.
    form->CancelConfigButtonClick(form->CancelConfigButton);
    {
        SetFileNormal(engine->IniFile);
        // The enclosing block destroys ini before ReadFromIniFile runs, so no writer object is
        // alive while the engine reads the file.
        IniFile ini(engine->IniFile);
        ini.WriteBool("General", "Reboot Enabled", true);
        ini.WriteBool("General", "Run At Startup", false);
    }
    ASSERT_TRUE(engine->ReadFromIniFile());
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    EXPECT_TRUE(form->RebootCheckBox->Checked());
    EXPECT_TRUE(Calls(TDialogKind::MessageBox).empty());
    // Puts back the open pane that SetUp made, which TearDown then cancels.
    form->ConfigButtonClick(form->ConfigButton);
}

TEST_F(SystemCommandsTest, KioskOnStartupFollowsRunAtStartupAndClearsTheMinimiseBoxes)
{
    TCheckBox* kiosk = form->KioskOnStartupCheckBox;
    form->RunAtStartupCheckBox->SetChecked(false);
    EXPECT_FALSE(kiosk->Enabled());
    form->RunAtStartupCheckBox->SetChecked(true);
    EXPECT_TRUE(kiosk->Enabled());
    // Both boxes are ticked beforehand so that the kiosk tick has something to clear.
    form->MinimizeAtStartupCheckBox->SetChecked(true);
    form->MinimizeToTrayCheckBox->SetChecked(true);
    kiosk->SetChecked(true);
    EXPECT_FALSE(form->MinimizeAtStartupCheckBox->Checked());
    EXPECT_FALSE(form->MinimizeToTrayCheckBox->Checked());
    // Unticking the start disables the box but keeps its tick.
    form->RunAtStartupCheckBox->SetChecked(false);
    EXPECT_FALSE(kiosk->Enabled());
    EXPECT_TRUE(kiosk->Checked());
}

TEST_F(SystemCommandsTest, TheKioskButtonFlipsItsSettingAndTheFirstClickClearsTheMinimiseBoxes)
{
    TGlyphButton* button = form->KioskModeButton;
    // Tag holds the button's setting, 0 for off and 1 for on. The clicks below flip it, so the
    // test has to start from 0.
    ASSERT_EQ(button->Tag, 0);
    form->MinimizeAtStartupCheckBox->SetChecked(true);
    form->MinimizeToTrayCheckBox->SetChecked(true);
    // The pictures 8 (on) and 7 (off) of the tool buttons' list, active and inactive alike.
    const auto showsPicture = [&](int index) {
        // The null check matters because two null images compare equal: without it a missing
        // picture and an empty glyph would pass as a match.
        const QImage picture = form->ToolButtonImages->Picture(index).toImage();
        return !picture.isNull() && button->Glyph(TGlyphState::Active) == picture &&
               button->Glyph(TGlyphState::Inactive) == picture;
    };
    EXPECT_TRUE(showsPicture(7));
    button->Click();
    EXPECT_EQ(button->Tag, 1);
    EXPECT_TRUE(showsPicture(8));
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test
    // and the rest of the hint is left open.
    EXPECT_EQ(button->Hint().rfind("Quorvane Kiosk Mode = ON", 0), 0u) << button->Hint();
    EXPECT_FALSE(form->MinimizeAtStartupCheckBox->Checked());
    EXPECT_FALSE(form->MinimizeToTrayCheckBox->Checked());
    button->Click();
    EXPECT_EQ(button->Tag, 0);
    EXPECT_TRUE(showsPicture(7));
    // The doubled backslash puts a backslash and the letter n into the text, two characters and
    // not a line break.
    EXPECT_EQ(button->Hint(), "Quorvane Kiosk Mode = OFF\\n[Note: Mode will only be enabled when configuration is saved]");
    // The second click does not bring the ticks back; only the button's own setting is undone.
    EXPECT_FALSE(form->MinimizeAtStartupCheckBox->Checked());
    EXPECT_FALSE(form->MinimizeToTrayCheckBox->Checked());
    // The page's fill shows the same setting the same way.
    const std::string offHint = button->Hint();
    // The hint made by a click is compared with the one made by filling the page, so the two ways
    // cannot drift apart in their wording.
    engine->KioskMode = false;
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    EXPECT_EQ(button->Hint(), offHint);
}

// A first answer of No ends the matter with one box. After Yes, the second answer decides only
// whether the page's edits reach the file; the shutdown is requested either way.
TEST_F(SystemCommandsTest, ShutdownAsksTwiceAndSavesOrDropsThePageEdits)
{
    struct Row
    {
        const char* why;
        // One answer for each box in the order asked; the length tells whether the second question
        // is expected at all.
        std::vector<int> answers;
        bool requested;
        bool saved;
    };
    const Row rows[] = {
        {"No", {idNo}, false, false},
        {"Yes, save", {idYes, idYes}, true, true},
        {"Yes, do not save", {idYes, idNo}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // "No" leaves the pane open for the second row, but "Yes, save" closes it, so the third
        // row has to open it again.
        if (!engine->Configuring)
            form->ConfigButtonClick(form->ConfigButton);
        engine->ShutdownRequested = false;
        // Kiosk mode is switched on in the engine and in the stored state for each row, since a
        // confirmed shutdown clears both and the change would otherwise not be visible.
        engine->KioskMode = true;
        ASSERT_TRUE(hub->WriteStateBool("Application", "Kiosk Mode", true, true));
        // The title differs from row to row, so the search of the file cannot be satisfied by the
        // title that an earlier row saved.
        const std::string title = std::string("Title ") + row.why;
        form->WindowTitleEdit->SetText(title);
        dialogs->ExpectMessageBox(row.answers[0], "Are you sure you want to Shut Down the Computer?");
        if (row.answers.size() > 1)
            dialogs->ExpectMessageBox(row.answers[1],
                                      "Do you want to save any Configuration changes before Shutting Down the Computer?");
        form->ShutdownButton->Click();
        EXPECT_EQ(dialogs->Pending(), 0u);
        EXPECT_EQ(engine->ShutdownRequested, row.requested);
        EXPECT_EQ(FileText().find(title) != std::string::npos, row.saved);
        // Starts as true, so a read that set nothing would fail the rows that expect false.
        bool kiosk = true;
        hub->ReadStateBool("Application", "Kiosk Mode", kiosk, false);
        EXPECT_EQ(kiosk, !row.requested) << "the next start is not a kiosk";
        EXPECT_EQ(engine->KioskMode, !row.requested);
        EXPECT_EQ(engine->Configuring, !row.requested) << "Ok and Cancel both leave the pane";
    }
    // The boxes of all rows are in one list: index 0 is the first row's only question, 1 and 2 are
    // the second row's pair, 3 and 4 the third row's. Index 2 is thus the first save question.
    const std::vector<TDialogCall> boxes = Calls(TDialogKind::MessageBox);
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Caption, "Quorvane Shutdown");
    EXPECT_EQ(boxes[0].Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(boxes[2].Caption, "Save Configuration");
    // The last row leaves the request set, and a coordination tick would act on it, so it is
    // cleared before the fixture is taken down.
    engine->ShutdownRequested = false;
}

// The whole road of a shutdown: the page's two questions, then the coordination timer's next tick
// asks logind (python3-dbusmock's, on a private bus) to power off, once.
TEST_F(SystemCommandsTest, ShutdownReachesLogindOnceAtTheNextCoordinationTick)
{
    qvtest::PrivateLogind logind;
    if (logind.Address().empty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(logind.Ready()) << "python3-dbusmock's logind did not come up";
    qvtest::TempDir dir;
    const std::string requests = dir.File("requests");
    ASSERT_TRUE(logind.Behave("yes", false, requests));
    // The back end is set for the whole process and not for this engine alone, so it has to be put
    // back before another test runs.
    SetPowerBackEnd(std::make_unique<TLogindPowerBackEnd>(logind.Address()));
    // The destructor also runs when an ASSERT returns early. Being declared after logind and dir,
    // restore is destroyed before them, so the back end is replaced while the private bus still
    // exists.
    struct RestorePower
    {
        ~RestorePower() { SetPowerBackEnd(nullptr); }
    } restore;

    engine->KioskMode = true;
    ASSERT_TRUE(hub->WriteStateBool("Application", "Kiosk Mode", true, true));
    dialogs->ExpectMessageBox(idYes, "Are you sure you want to Shut Down the Computer?");
    dialogs->ExpectMessageBox(idYes, "Do you want to save any Configuration changes before Shutting Down the Computer?");
    form->ShutdownButton->Click();
    ASSERT_TRUE(engine->ShutdownRequested);
    // The click only sets ShutdownRequested; sending the request is left to the timer handler
    // called below.
    EXPECT_EQ(qvtest::ReadFile(requests), "") << "nothing goes out before the tick";
    bool kiosk = true;
    hub->ReadStateBool("Application", "Kiosk Mode", kiosk, false);
    EXPECT_FALSE(kiosk);

    // Marks the end of the log so far, so the search below sees only what the tick adds.
    const std::size_t logStart = LogText().size();
    // The handler is called directly, so the test does not wait for the timer and knows that
    // exactly one tick has run.
    form->IPCTimerTimer(form->IPCTimer);
    EXPECT_FALSE(engine->ShutdownRequested);
    // The whole file is compared, so a second PowerOff line would fail as well as a missing one.
    EXPECT_EQ(qvtest::ReadFile(requests), "PowerOff 0\n");
    EXPECT_NE(LogText().substr(logStart).find("Quorvane Shutdown Successful"),
              std::string::npos);
}

// The box's text depends on the mark file: only a mark that holds the current boot's id gives the
// text that asks for a reboot.
TEST_F(SystemCommandsTest, SetHeapTellsOfAPendingRebootOnlyForThisBootsMark)
{
    // Without an id the first row's mark would be a bare line end and could not stand for this
    // boot.
    if (TCorva::CurrentBootId().empty())
        GTEST_SKIP() << "no boot id on this machine";
    const std::string adjusted =
        "Your Desktop Heap Size has been adjusted to 8192MB.\r\nYou must Reboot before these changes take effect.";
    const std::string set = "Your Desktop Heap Size has been set to 8192MB.";
    struct Row
    {
        const char* why;
        std::string mark;  // "" none
        // Refers to one of the two strings declared above, which outlive the table.
        const std::string& box;
    };
    const Row rows[] = {
        {"this boot's mark", TCorva::CurrentBootId() + "\n", adjusted},
        {"another boot's mark", "00000000-0000-0000-0000-000000000000\n", set},
        {"no mark", "", set},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string mark = TCorva::RebootMarkFile(hub->DataFolder);
        // Removes the mark of the row before; otherwise "no mark" would still find the one written
        // for another boot. The result is ignored, as there may be no file yet.
        std::remove(mark.c_str());
        if (!row.mark.empty()) {
            ASSERT_EQ(WriteFileAtomic(mark, row.mark), TWriteResult::Written);
        }
        dialogs->ExpectMessageBox(idOk, row.box);
        form->SetHeapButton->Click();
        // A copy is needed here, since the vector that Calls returns is gone at the end of this
        // statement.
        const TDialogCall box = Calls(TDialogKind::MessageBox).back();
        EXPECT_EQ(box.Text, row.box);
        EXPECT_EQ(box.Caption, "Desktop Heap Size");
    }
}

// ---- The main window's help commands ------------------------------------------------------------

class HelpCommandsTest : public ConfiguredTest
{
protected:
    // Gives the addresses in the order they were opened. Tests compare the whole list, so an extra
    // opening fails just as a wrong address does.
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> urls;
        for (const TDialogCall& call : dialogs->Calls())
            if (call.Kind == TDialogKind::OpenUrl)
                urls.push_back(call.Text);
        return urls;
    }
};

TEST_F(HelpCommandsTest, EachPagesTutorialButtonOpensItsLesson)
{
    struct Row
    {
        const char* page;
        const char* button;
        const char* lesson;
    };
    const Row rows[] = {
        {"ConfigStatusGroupBox", "StatusTutorialButton", "status"},
        {"ConfigSystemsGroupBox", "SystemTutorialButton", "system"},
        {"ConfigGeneralGroupBox", "GeneralTutorialButton", "general"},
        {"ConfigInternetGroupBox", "InternetTutorialButton", "internet"},
        {"ConfigCameraGroupBox", "CameraTutorialButton", "camera"},
        {"ConfigIpCameraGroupBox", "Office97Button33", "ipcamera"},
        {"ConfigMikeGroupBox", "MicrophoneTutorialButton", "microphone"},
        {"ConfigSMSGroupBox", "Office97Button37", "sms"},
        {"ConfigMMSGroupBox", "Office97Button20", "mms"},
        {"ConfigEmailGroupBox", "Office97Button30", "email"},
        {"ConfigImagesGroupBox", "ArchiveTutorialButton", "archive"},
        {"ConfigRecordGroupBox", "RecorderTutorialButton", "recorder"},
        {"ConfigUploadGroupBox", "UploadTutorialButton", "upload"},
        {"ConfigSchedulerGroupBox", "Office97Button28", "scheduler"},
        {"ConfigRunGroupBox", "ProgramsTutorialButton", "programs"},
        {"ConfigInputsGroupBox", "InputsTutorialButton", "inputs"},
        {"ConfigSwipeCardGroupBox", "Office97Button6", "swipecard"},
        {"ConfigKeyPadGroupBox", "Office97Button39", "keypad"},
        {"ConfigOutputGroupBox", "OutputTutorialButton", "output"},
        {"ConfigRemoteGroupBox", "Office97Button29", "remote"},
        {"ConfigWebServerGroupBox", "Office97Button31", "webserver"},
    };
    // A settings page added without a row here fails at once.
    ASSERT_EQ(std::size(rows), form->ConfigPages().size());
    // Null hides all the pages; the null test comes first because a std::string must not be
    // compared with a null pointer.
    const auto showOnly = [&](const char* shown) {
        for (TGroupBox* page : form->ConfigPages())
            page->SetVisible(shown && page->Name() == shown);
    };
    // Grows by one address for each row and is compared with everything opened so far: after the
    // second row the list must be exactly status, then system.
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        // The cast gives null both for a name that is not found and for a component of another
        // type, and the ASSERT stops before it is used.
        auto* button = dynamic_cast<TGlyphButton*>(form->FindComponent(row.button));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Caption(), "Tutorial...");
        EXPECT_EQ(button->Hint(), "View an online screencast video tutorial...");
        showOnly(row.page);
        button->Click();
        expected.push_back(std::string("https://www.quorvane.com/tutorial.php?lesson=") + row.lesson);
        EXPECT_EQ(Opened(), expected);
    }
    showOnly(nullptr);
    form->TutorialButtonClick(nullptr);
    EXPECT_EQ(Opened(), expected) << "no page shown: nothing opens";
}

TEST_F(HelpCommandsTest, TheLogoOpensTheMakersSite)
{
    form->ApplicationImageClick(nullptr);
    EXPECT_EQ(Opened(), std::vector<std::string>{"https://www.quorvane.com/"});
}

// The clicks go through the window system's queue, as a user's do: a click sent straight to the
// widget would pass by the modal block.
TEST_F(HelpCommandsTest, HelpDeskAndAboutRunModallyOverTheMainWindow)
{
    // The dialogs are made beforehand, and the commands are expected to show these very instances,
    // whose modal state the rows read.
    THelpDeskForm helpDesk(hub.get());
    TAboutForm about(hub.get());
    // The window has to be shown before clickStart can work, because windowHandle() is null until
    // the native window exists.
    form->Show();
    QApplication::processEvents();
    struct Row
    {
        const char* why;
        TForm* dialog;
        std::function<void()> open;
    };
    const Row rows[] = {
        {"Helpdesk... from the tray menu", &helpDesk, [&] { form->Helpdesk1->Click(); }},
        {"the status bar's About button", &about, [&] { form->HelpAboutButton->Click(); }},
        {"About... from the tray menu", &about, [&] { form->About1->Click(); }},
    };
    const auto clickStart = [&] {
        QWidget* button = form->StartStopButton->Widget();
        QWindow* window = button->window()->windowHandle();
        // An ASSERT inside a lambda leaves only the lambda, so the test itself would go on and
        // fail later at the count of clicks.
        ASSERT_NE(window, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, {}, button->mapTo(button->window(), button->rect().center()));
        QApplication::processEvents();
    };
    // What a click on the main window's start button would run.
    int clicks = 0;
    form->StartStopButton->OnClick = [&](TObject*) { ++clicks; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        bool wasModal = false;
        // Armed before row.open(), which returns only when the dialog has ended, so this body runs
        // inside the dialog's own event loop.
        const auto pending50 = After(50, [&] {
            wasModal = row.dialog->Modal() && row.dialog->Widget()->isVisible();
            // A click on the main window meanwhile reaches nothing.
            clickStart();
            // Ends the dialog; without it row.open() would not come back.
            row.dialog->SetModalResult(mrCancel);
        });
        row.open();
        EXPECT_TRUE(wasModal);
        EXPECT_FALSE(row.dialog->Modal());
        EXPECT_EQ(clicks, 0);
    }
    // The same click with no dialog open reaches the button.
    clickStart();
    // This is the counter-check for the zeros above: the same click does hit the button, so it was
    // the modal dialog that held it back and not a wrong position.
    EXPECT_EQ(clicks, 1);
#if QV_HAVE_TRAY
    bool handled = false;
    form->JvTrayIconContextPopup(form->JvTrayIcon, 10, 10, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(form->JvTrayIcon->PopupMenu(), form->TrayPopupMenu);
#endif
}

TEST_F(HelpCommandsTest, ANewUserSendsATicketFromTheTrayMenu)
{
    qvtest::TempDir certs;
    qvtest::TTestAuthority authority;
    // The ticket goes over TLS, so the loopback server needs a certificate and a key that are made
    // for this run.
    if (!qvtest::MakeTestAuthority(certs.Path(), authority))
        GTEST_SKIP() << "openssl cannot make a test authority here";
    qvtest::TLoopbackServer helpDesk([](const qvtest::TSeenRequest&) { return qvtest::TReply{}; }, authority.CertFile,
                                     authority.KeyFile);
    hub->HelpDeskHost = "127.0.0.1:" + std::to_string(helpDesk.Port());
    // Makes the client accept the server's certificate, which comes from the test's own authority;
    // it has to be set before the ticket is sent.
    hub->HttpClient->CAFile = authority.CAFile;
    THelpDeskForm form2(hub.get());
    form->Show();
    QApplication::processEvents();

    dialogs->ExpectMessageBox(idOk, "Help Desk ticket submitted successfully");
    const auto pending50 = After(50, [&] {
        const std::pair<TControl*, const char*> typed[] = {
            {form2.NameEdit, "Ann Lee"},
            {form2.EmailEdit, "ann@example.org"},
            {form2.SubjectEdit, "Night"},
            {form2.MessageMemo, "The camera stops."},
        };
        for (const auto& [field, text] : typed) {
            QTest::mouseClick(field->Widget(), Qt::LeftButton);
            // Sets the focus explicitly as well, so the typing does not depend on the click having
            // moved it.
            field->Widget()->setFocus(Qt::MouseFocusReason);
            QApplication::processEvents();
            // The keys go to the widget that has the focus, which can be a child of the control's
            // widget; the control's own widget is the fallback when nothing has it.
            QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : field->Widget(), text);
        }
        QTest::mouseClick(form2.SendButton->Widget(), Qt::LeftButton);
    });
    // Only a test that went wrong leaves the form open this long.
    const auto pending30000 = After(30000, [&] {
        if (form2.Modal())
            form2.SetModalResult(mrAbort);
    });
    form->Helpdesk1->Click();
    // mrOk also rules out the late callback above, which would have ended the form with mrAbort.
    EXPECT_EQ(form2.ModalResult(), mrOk);
    EXPECT_FALSE(form2.Modal());
    const auto seen = helpDesk.Requests();
    ASSERT_EQ(seen.size(), 1u);
    // The fields are percent-encoded down to the full stop: a space becomes %20, @ becomes %40 and
    // . becomes %2E.
    EXPECT_NE(seen[0].Target.find("CT_Name=Ann%20Lee&CT_Email=ann%40example%2Eorg"), std::string::npos)
        << seen[0].Target;
    // The closing & shows that the message ends there, with nothing typed after it.
    EXPECT_NE(seen[0].Target.find("CT_Message=The%20camera%20stops%2E&"), std::string::npos) << seen[0].Target;
}

} // namespace
