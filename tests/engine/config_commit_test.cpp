// Ok, Apply, Cancel, Save As, Open and Browse of configuration mode driven through the window as a
// user drives them (mouse clicks, typing, pasting): a refused or failed Ok says why and keeps
// nothing, one-line fields never hold a control character, the program's own files never take a
// configuration, and the numbers and texts of the file keep to their ranges.
#include "camera_scene.h"
#include "config_fixture.h"
#include "dialog_script.h"
#include "ftp_server.h"
#include "gui_actions.h"
#include "holding_child.h"
#include "lock_waits.h"
#include "loopback_http_server.h"
#include "message_wait.h"
#include "recorded_copy.h"
#include "smtp_server.h"

#include "engine/corva_configuration_steps.h"
#include "toolkit/combo_box.h"
#include "runtime/net/http_client.h"
#include "alarmio/output_ports.h"
#include "notify/email.h"
#include "notify/email_receiver.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "notify/sms_parameter.h"
#include "notify/sms_receiver.h"
#include "platform/thread_base.h"
#include "remote/remote.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/text_helpers.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/header_button.h"
#include "toolkit/label.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <map>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using enginetest::ConfiguredTest;
using TCorva = TCorvaForm::TCorva;

QLineEdit* LineOf(TEdit* edit)
{
    return qobject_cast<QLineEdit*>(edit->Widget());
}

bool HasControlCharacter(const std::string& text)
{
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

class ConfigCommitTest : public ConfiguredTest
{
protected:
    void SetUp() override
    {
        ConfiguredTest::SetUp();
        form->Show();
        form->Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    }
    void TearDown() override
    {
        TCorva::SetConfigurationStepHookForTesting({});
        ConfiguredTest::TearDown();
    }

    // A left click in the middle of the control, as the mouse gives it.
    void Click(TControl* control)
    {
        QWidget* widget = control->Widget();
        ASSERT_TRUE(widget->isVisible()) << control->Name() << " is not on the screen";
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QApplication::processEvents();
    }
    // A check box is ticked on its box, not in the middle of its row.
    void Tick(TControl* box)
    {
        QWidget* widget = box->Widget();
        ASSERT_TRUE(widget->isVisible()) << box->Name() << " is not on the screen";
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
        QApplication::processEvents();
    }
    // Into the field with the mouse, everything selected (End, then Shift+Home: the digit fields
    // take no Ctrl+A) and typed over.
    void Type(TEdit* edit, const QString& text)
    {
        Click(edit);
        QTest::keyClick(edit->Widget(), Qt::Key_End);
        QTest::keyClick(edit->Widget(), Qt::Key_Home, Qt::ShiftModifier);
        if (text.isEmpty())
            QTest::keyClick(edit->Widget(), Qt::Key_Backspace);
        else
            QTest::keyClicks(edit->Widget(), text);
    }
    void OpenPane()
    {
        Click(form->ConfigButton);
        ASSERT_TRUE(engine->Configuring);
    }
    // The page of a category: its header, then its button.
    void ShowPage(THeaderButton* header, TControl* button, TControl* page)
    {
        if (page->Visible())
            return;
        if (!header->Selected())
            Click(header);
        Click(button);
        ASSERT_TRUE(page->Visible());
    }
    void ShowGeneralPage() { ShowPage(form->OtherButton, form->ConfigOtherButton, form->ConfigGeneralGroupBox); }
    void ShowNetworkPage() { ShowPage(form->OtherButton, form->ConfigInternetButton, form->ConfigInternetGroupBox); }
    void ShowStatusPage() { ShowPage(form->StatusButton, form->ConfigStatusButton, form->ConfigStatusGroupBox); }
    std::string FileText(const std::string& path) const
    {
        SetFileNormal(path);
        const std::string text = qvtest::ReadFile(path);
        SetFileHiddenReadOnly(path);
        return text;
    }
    // Ok with the typed field out of sight: refused with the box naming page, field and what the
    // field holds (a field with a length limit keeps less than typed); the pane stays open on the
    // field's page with the field focused, and the file keeps what it held. Then Cancel.
    void ExpectOkRefused(TControl* page, TEdit* edit, const std::string& says, const std::string& file)
    {
        ShowStatusPage();
        dialogs->ExpectMessageBox(idOk, says + ":\r\n'" + TrimText(edit->Text()) + "'");
        Click(form->AcceptConfigButton);
        qvtest::ExpectAllAnswered(*dialogs);
        EXPECT_TRUE(engine->Configuring);
        EXPECT_TRUE(page->Visible()) << "the field's page is shown";
        EXPECT_TRUE(edit->Focused());
        EXPECT_EQ(FileText(engine->IniFile), file);
        Click(form->CancelConfigButton);
    }
    std::string LastBoxText() const
    {
        const std::vector<TDialogCall> calls = dialogs->Calls();
        return calls.empty() ? std::string() : calls.back().Text;
    }
};

// Item 1 and 2: a refused Ok names the field, shows it, changes nothing, and Cancel keeps nothing.
TEST_F(ConfigCommitTest, ARefusedOkNamesTheFieldAndCancelKeepsNothingTyped)
{
    const std::string file = FileText(engine->IniFile);
    const std::string caption = form->Caption();
    const std::string label = form->TitleLabel->Caption();
    OpenPane();
    ShowGeneralPage();
    Type(form->WindowTitleEdit, "Typed title");
    Type(form->ConfigPasswordEdit, "typed-secret");
    ShowNetworkPage();
    Tick(form->HTTPProxyServerCheckBox);
    ASSERT_TRUE(form->HTTPProxyPortEdit->Enabled());
    Type(form->HTTPProxyPortEdit, "");
    ShowGeneralPage();  // the faulty field is out of sight when Ok is pressed

    dialogs->ExpectMessageBox(idOk, "HTTP Proxy Port");
    Click(form->AcceptConfigButton);
    EXPECT_NE(LastBoxText().find("Network page"), std::string::npos) << LastBoxText();
    EXPECT_TRUE(engine->Configuring) << "the pane stays with what was typed";
    EXPECT_TRUE(form->ConfigInternetGroupBox->Visible()) << "the field's page is shown";
    EXPECT_TRUE(form->HTTPProxyPortEdit->Focused());
    EXPECT_EQ(form->WindowTitleEdit->Text(), "Typed title");
    EXPECT_EQ(FileText(engine->IniFile), file);
    EXPECT_EQ(form->Caption(), caption) << "nothing typed is in force";
    EXPECT_TRUE(engine->ConfigurationPassword.empty());
    EXPECT_FALSE(engine->Quiet);

    Click(form->CancelConfigButton);
    EXPECT_FALSE(engine->Configuring);
    EXPECT_EQ(form->Caption(), caption);
    EXPECT_EQ(form->TitleLabel->Caption(), label);
    OpenPane();  // no password is asked: the typed one never counted
    qvtest::ExpectAllAnswered(*dialogs);
}

// A refused Ok from a page of another category opens the field's category and marks its page in
// the pane's column: the column still marked the page the user had been on.
TEST_F(ConfigCommitTest, ARefusedOkMarksTheFieldsPageInThePanesColumn)
{
    OpenPane();
    ShowNetworkPage();
    Tick(form->HTTPProxyServerCheckBox);
    Type(form->HTTPProxyPortEdit, "");
    ShowPage(form->SensorButton, form->ConfigCameraButton, form->ConfigCameraGroupBox);

    dialogs->ExpectMessageBox(idOk, "HTTP Proxy Port");
    Click(form->AcceptConfigButton);
    EXPECT_TRUE(form->ConfigInternetGroupBox->Visible()) << "the field's page is shown";
    EXPECT_TRUE(form->HTTPProxyPortEdit->Focused());
    EXPECT_EQ(engine->CurrentSectionButton, form->OtherButton) << "its category is open";
    EXPECT_TRUE(form->OtherButton->Selected());
    EXPECT_FALSE(form->SensorButton->Selected());
    EXPECT_EQ(form->SelectedPageButton, form->ConfigInternetButton);
    EXPECT_TRUE(form->ConfigInternetButton->Widget()->isVisible()) << "the marked button is in sight";
    // The selected look (one colour in every state) on the field's page button only.
    EXPECT_EQ(form->ConfigInternetButton->ColorInactive(), form->ConfigInternetButton->ColorActive());
    EXPECT_NE(form->ConfigCameraButton->ColorInactive(), form->ConfigCameraButton->ColorActive());
    Click(form->CancelConfigButton);
    qvtest::ExpectAllAnswered(*dialogs);
}

// Item 1 and 2: the pages were read but the file could not be written: a box says so, and Cancel
// puts the file's settings back in force.
TEST_F(ConfigCommitTest, AFailedSaveSaysSoAndCancelReturnsToTheFilesSettings)
{
    const std::string caption = form->Caption();
    const std::string title = engine->WindowTitle;
    OpenPane();
    ShowGeneralPage();
    Type(form->WindowTitleEdit, "Never saved");
    Type(form->ConfigPasswordEdit, "never-saved");
    TCorva::SetConfigurationStepHookForTesting([](const std::string& step) {
        if (step == "write:general")
            throw Exception("No space left on device");
    });
    dialogs->ExpectMessageBox(idOk, "No space left on device");
    Click(form->AcceptConfigButton);
    TCorva::SetConfigurationStepHookForTesting({});
    EXPECT_TRUE(engine->Configuring);
    EXPECT_EQ(dialogs->Calls().back().Caption, "Configuration Save Error");

    Click(form->CancelConfigButton);
    EXPECT_EQ(form->Caption(), caption);
    EXPECT_EQ(form->TitleLabel->Caption(), caption);
    EXPECT_EQ(engine->WindowTitle, title);
    EXPECT_TRUE(engine->ConfigurationPassword.empty());
    OpenPane();  // no password is asked
    EXPECT_EQ(form->WindowTitleEdit->Text(), title);
    qvtest::ExpectAllAnswered(*dialogs);
}

// Item 3: however a line break, a tab or an escape reaches a one-line field, it is not kept.
TEST_F(ConfigCommitTest, NoOneLineFieldTakesAControlCharacter)
{
    OpenPane();
    const QString dirty = QStringLiteral("Front\r\ndoor\t\x1b[31m\u2028cam");
    const std::string clean = "Frontdoor[31mcam";
    struct Route
    {
        const char* name;
        std::function<void(TEdit*)> enter;
    };
    const std::vector<Route> routes = {
        {"pasted through the menu", [&](TEdit* edit) { ASSERT_TRUE(qvtest::PasteThroughMenu(LineOf(edit), dirty)); }},
        {"pasted with Ctrl+V",
         [&](TEdit* edit) {
             QApplication::clipboard()->setText(dirty);
             QTest::keyClick(edit->Widget(), Qt::Key_V, Qt::ControlModifier);
         }},
        {"set by the program", [&](TEdit* edit) { edit->SetText(dirty.toStdString()); }},
        {"an input method's commit",
         [&](TEdit* edit) {
             QInputMethodEvent commit;
             commit.setCommitString(dirty);
             QCoreApplication::sendEvent(edit->Widget(), &commit);
         }},
    };
    const std::vector<TEdit*> fields = {form->WindowTitleEdit,   form->InternetCheckAddressEdit,
                                        form->EmailSubjectEdit,  form->EmailServerEdit,
                                        form->EmailSenderEdit,   form->FTPServerEdit,
                                        form->SMSGatewayNameEdit, form->WindowsUsernameEdit};
    for (TEdit* field : fields) {
        for (const Route& route : routes) {
            SCOPED_TRACE(field->Name() + std::string(", ") + route.name);
            // Some sit in group boxes that wait for a list entry: reachable as if they had one.
            for (QWidget* widget = field->Widget(); widget; widget = widget->parentWidget())
                widget->setEnabled(true);
            LineOf(field)->clear();
            route.enter(field);
            EXPECT_EQ(field->Text(), clean);
        }
    }
}

// Item 3: a title pasted with a line break is saved and shown on one line, and the log's lines
// it prefixes stay whole.
TEST_F(ConfigCommitTest, APastedTitleIsSavedAndLoggedOnOneLine)
{
    OpenPane();
    ShowGeneralPage();
    Type(form->WindowTitleEdit, "");
    ASSERT_TRUE(qvtest::PasteThroughMenu(LineOf(form->WindowTitleEdit), "Garage\r\nNorth\x1b[31m"));
    Click(form->AcceptConfigButton);
    EXPECT_FALSE(engine->Configuring);
    EXPECT_EQ(IniFile(engine->IniFile).ReadString("General", "Window Title", ""), "GarageNorth[31m");
    EXPECT_EQ(form->Caption(), "GarageNorth[31m");
    engine->Log->WriteRecord("after the title");
    const std::string log = LogText();
    const std::size_t line = log.rfind("after the title");
    ASSERT_NE(line, std::string::npos);
    const std::size_t start = log.rfind('\n', line);
    EXPECT_NE(log.substr(start, line - start).find("GarageNorth[31m - "), std::string::npos);
    qvtest::ExpectAllAnswered(*dialogs);
}

// Item 3: a file's text holding control characters is cleaned before it is shown or logged.
TEST_F(ConfigCommitTest, ControlCharactersOfTheFileNeverReachTheWindowOrTheLog)
{
    const std::string file = engine->IniFile;
    SetFileNormal(file);
    IniFile(file).WriteString("General", "Window Title", "Front\x1b[31mdoor\x07");
    IniFile(file).WriteString("General", "Internet Check Address", "example.org\x01/x");
    ASSERT_TRUE(engine->ReadFromIniFile());
    EXPECT_EQ(engine->WindowTitle, "Front[31mdoor");
    EXPECT_EQ(engine->InternetCheckAddress, "example.org/x");
    EXPECT_EQ(form->Caption(), "Front[31mdoor");
    EXPECT_FALSE(HasControlCharacter(engine->Log->LineName));
}

// Item 4: Browse, Ok, Save As and Open never put a configuration on the program's own files.
TEST_F(ConfigCommitTest, TheProgramsOwnFilesNeverTakeAConfiguration)
{
    const std::string database = Data("Quorvane.dat");
    const std::string state = Data("QuorvaneData.ini");
    const std::string databaseBytes = qvtest::ReadFile(database);
    const std::string current = engine->IniFile;
    OpenPane();
    ShowStatusPage();

    dialogs->ExpectOpenFile(true, database).ExpectMessageBox(idOk, "one of Quorvane's own files");
    Click(form->BrowseConfigFileButton);
    EXPECT_EQ(form->ConfigFileNameEdit->Text(), current);

    // The name typed into the field instead.
    Type(form->ConfigFileNameEdit, QString::fromStdString(database));
    dialogs->ExpectMessageBox(idOk, "one of Quorvane's own files");
    Click(form->AcceptConfigButton);
    EXPECT_EQ(engine->IniFile, current) << "saved to the file it had";
    EXPECT_EQ(qvtest::ReadFile(database), databaseBytes);
    EXPECT_FALSE(engine->Configuring);

    OpenPane();
    SetFileNormal(state);
    const std::string stateBytes = qvtest::ReadFile(state);
    dialogs->ExpectSaveFile(true, state).ExpectMessageBox(idOk, "one of Quorvane's own files");
    Click(form->SaveConfigButton);
    EXPECT_EQ(engine->IniFile, current);
    EXPECT_EQ(qvtest::ReadFile(state), stateBytes);

    dialogs->ExpectOpenFile(true, Data("Quorvane.key")).ExpectMessageBox(idOk, "one of Quorvane's own files");
    if (!std::filesystem::exists(Data("Quorvane.key")))
        qvtest::WriteFile(Data("Quorvane.key"), "0123456789abcdef");
    Click(form->SelectConfigButton);
    EXPECT_EQ(engine->IniFile, current);
    EXPECT_TRUE(engine->Configuring);
    qvtest::ExpectAllAnswered(*dialogs);
}

// Another running copy's configuration is refused on every road of the pane, with a box that says
// why; its file and this copy's choice stay as they were.
TEST_F(ConfigCommitTest, AnotherRunningCopysConfigurationIsRefusedOnEveryRoad)
{
    const std::string theirs = Data("Quorvane.2.ini");
    qvtest::WriteFile(theirs, "[General]\r\nWindow Title=Back door\r\n");
    const std::string bytes = qvtest::ReadFile(theirs);
    qvtest::RecordedCopy other(hub.get(), 2);
    ASSERT_TRUE(other.Written());
    TInstRegData record(hub.get(), other.Pid());
    record.RegData->ProcessId = other.Pid();
    record.RegData->InstanceId = 2;
    record.RegData->IniFileName = theirs;
    ASSERT_TRUE(record.WriteToRegistry());
    const std::string mine = engine->IniFile;
    ASSERT_TRUE(engine->SetIniFile(mine));
    ASSERT_NE(engine->GetInstRegData(), nullptr);
    const std::string refusal = "is the configuration of another running copy";

    struct Road
    {
        const char* name;
        std::function<void()> take;
    };
    const std::vector<Road> roads = {
        {"Browse",
         [&] {
             ShowStatusPage();
             dialogs->ExpectOpenFile(true, theirs).ExpectMessageBox(idOk, refusal);
             Click(form->BrowseConfigFileButton);
             EXPECT_EQ(form->ConfigFileNameEdit->Text(), mine);
         }},
        {"the field and Ok",
         [&] {
             ShowStatusPage();
             Type(form->ConfigFileNameEdit, QString::fromStdString(theirs));
             dialogs->ExpectMessageBox(idOk, refusal);
             Click(form->AcceptConfigButton);
         }},
        {"Save As",
         [&] {
             dialogs->ExpectSaveFile(true, theirs).ExpectMessageBox(idOk, refusal);
             Click(form->SaveConfigButton);
         }},
        {"Open",
         [&] {
             dialogs->ExpectOpenFile(true, theirs).ExpectMessageBox(idOk, refusal);
             Click(form->SelectConfigButton);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        OpenPane();
        road.take();
        qvtest::ExpectAllAnswered(*dialogs);
        EXPECT_EQ(engine->IniFile, mine);
        EXPECT_EQ(engine->GetInstRegData()->RegData->IniFileName, mine);
        EXPECT_EQ(qvtest::ReadFile(theirs), bytes);
        if (engine->Configuring)
            Click(form->CancelConfigButton);
    }
}

// A save that fails after the pane named another file and Kiosk Mode was clicked commits nothing:
// the copy stays on its file and record, the kiosk keys, the shell's restart switch and the file's
// last reboot time stay as they were, and the file made for the save is gone; Cancel then leaves
// the settings as before the pane opened.
TEST_F(ConfigCommitTest, AFailedSaveAfterAFileSwitchCommitsNothing)
{
    engine->RebootEnabled = true;  // the pages then read a new last reboot time
    ASSERT_TRUE(engine->WriteToIniFile());
    const std::string mine = engine->IniFile;
    ASSERT_TRUE(engine->SetIniFile(mine));
    ASSERT_NE(engine->GetInstRegData(), nullptr);
    const std::string bytes = FileText(mine);
    const std::string registry = qvtest::ReadFile(Data("QuorvaneRegistry.reg"));
    const std::string caption = form->Caption();
    const std::string target = Data("Elsewhere.ini");
    const auto kioskMode = [&] {
        bool on = false;
        hub->ReadStateBool("Application", "Kiosk Mode", on, false);
        return on;
    };
    ASSERT_FALSE(kioskMode());

    struct Road
    {
        const char* name;
        std::function<void()> save;
    };
    const std::string failed = "Unable to save the configuration:\r\nNo space left on device";
    const std::vector<Road> roads = {
        {"the field and Ok",
         [&] {
             ShowStatusPage();
             Type(form->ConfigFileNameEdit, QString::fromStdString(target));
             dialogs->ExpectMessageBox(idOk, failed);
             Click(form->AcceptConfigButton);
         }},
        {"Save As",
         [&] {
             dialogs->ExpectSaveFile(true, target).ExpectMessageBox(idOk, failed);
             Click(form->SaveConfigButton);
         }},
    };
    for (const Road& road : roads) {
        for (const char* step : {"write:general", "write:modules", "write:replaced"}) {
            SCOPED_TRACE(std::string(road.name) + ", failing at " + step);
            SetClockForTesting([] { return EncodeDate(2030, 1, 2) + EncodeTime(3, 4, 5, 6); });
            OpenPane();
            ShowGeneralPage();
            Click(form->KioskModeButton);
            ASSERT_EQ(form->KioskModeButton->Tag, 1);
            TCorva::SetConfigurationStepHookForTesting([step](const std::string& reached) {
                if (reached == step)
                    throw Exception("No space left on device");
            });
            road.save();
            TCorva::SetConfigurationStepHookForTesting({});
            SetClockForTesting({});
            qvtest::ExpectAllAnswered(*dialogs);
            EXPECT_TRUE(engine->Configuring);
            EXPECT_EQ(engine->IniFile, mine);
            EXPECT_EQ(engine->GetInstRegData()->RegData->IniFileName, mine);
            EXPECT_FALSE(std::filesystem::exists(target));
            EXPECT_FALSE(kioskMode());
            EXPECT_EQ(qvtest::ReadFile(Data("QuorvaneRegistry.reg")), registry);
            EXPECT_EQ(FileText(mine), bytes);

            Click(form->CancelConfigButton);
            EXPECT_FALSE(engine->Configuring);
            EXPECT_EQ(engine->IniFile, mine);
            EXPECT_FALSE(engine->KioskMode);
            EXPECT_FALSE(kioskMode());
            EXPECT_EQ(form->Caption(), caption);
            EXPECT_EQ(FileText(mine), bytes);
        }
    }
}

// Save As and Open while a copy stopped holding the state file's lock, and a copy that ended
// meanwhile left its record there (which only a holder of the lock erases): the click returns while
// the lock is held and this copy works on the chosen file at once, the status line says that its
// name waits, and the first coordination tick after the holder let go writes the name into this
// instance's record and erases the ended copy's.
TEST_F(ConfigCommitTest, SaveAsAndOpenWaitForNoCopyHoldingTheStateFile)
{
    const std::string state = hub->DataFolder + "QuorvaneData.ini";
    const auto recorded = [&] { return IniFile(state).ReadString("Quorvane1", "IniFileName", "(none)"); };
    ASSERT_EQ(recorded(), engine->IniFile);
    const std::string saved = Data("saved.ini");
    const std::string opened = Data("opened.ini");
    qvtest::WriteFile(opened, FileText(engine->IniFile));
    const auto leaveEndedCopy = [&] {
        const pid_t ended = fork();
        if (ended == 0)
            _exit(0);
        waitpid(ended, nullptr, 0);
        TProcRegData record(hub.get(), 3);
        record.RegData->ProcessId = ended;
        record.RegData->StartTime = 1;
        EXPECT_TRUE(record.WriteToRegistry());
        return std::to_string(ended);
    };
    struct Road
    {
        const char* name;
        std::string file;
        std::function<void()> take;
        std::string status;
    };
    const Road roads[] = {
        // Ok's kiosk keys wait as well.
        {"Save As", saved,
         [&] {
             dialogs->ExpectSaveFile(true, saved);
             Click(form->SaveConfigButton);
         },
         "Kiosk settings and the configuration file's name are stored once another copy releases the state file"},
        {"Open", opened,
         [&] {
             dialogs->ExpectOpenFile(true, opened);
             Click(form->SelectConfigButton);
         },
         "The configuration file's name is stored once another copy releases the state file"},
    };
    qvtest::LongLockWaits longWaits;
    const std::string name = TUtility::MutexName("State");
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        OpenPane();
        const std::string ended = leaveEndedCopy();
        const std::string before = recorded();
        {
            qvtest::THoldingChild holder([name] { return (new TMutex(nullptr, name))->Acquire(1000); });
            ASSERT_TRUE(holder.Held());
            EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, road.take));
            qvtest::ExpectAllAnswered(*dialogs);
            EXPECT_EQ(engine->IniFile, road.file);
            EXPECT_EQ(form->StatusLabel->Hint(), road.status);
            EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { form->IPCTimerTimer(form->IPCTimer); }));
            EXPECT_EQ(recorded(), before);
        }
        form->IPCTimerTimer(form->IPCTimer);
        EXPECT_EQ(recorded(), road.file);
        EXPECT_FALSE(IniFile(state).SectionExists(ended));
    }
}

// Item 3: a Test tries the page without taking it. After Tests of every page and Cancel, each
// module keeps its own settings and its lists, the remote control polls its own page, and the
// first switch that page sets writes the module's own settings, not the tried ones.
TEST_F(ConfigCommitTest, ATestThenCancelLeavesTheModulesTheirOwnSettings)
{
    std::mutex lock;
    std::map<std::string, std::string> pages;  // what the web host serves; anything else is 404
    qvtest::TLoopbackServer web([&](const qvtest::TSeenRequest& request) {
        std::lock_guard guard(lock);
        qvtest::TReply reply;  // a gateway's empty answer: sent
        const auto found = pages.find(request.Target);
        if (found != pages.end())
            reply.Body = found->second;
        else if (request.Target.find("gateway") == std::string::npos)
            reply.Status = 404;
        return reply;
    });
    const auto serve = [&](const std::string& path, const std::string& body) {
        std::lock_guard guard(lock);
        pages[path] = body;
    };
    qvtest::TSmtpServer smtp;
    qvtest::FtpServer ftp;
    ASSERT_GT(smtp.Port(), 0);
    ASSERT_GT(ftp.Port(), 0);
    const int nobody = qvtest::FreeLoopbackPort();  // where the modules' own settings send
    const std::string ownPage = web.Base() + "/Own.html";
    const std::string triedPage = web.Base() + "/Tried.html";
    serve("/Tried.html", "[Control]\r\nSave Images=1\r\n");
    engine->ImageBuffer->Add(TImage(8, 8), "frame");

    // The modules' own settings, switched off and sending nowhere; the pages then try others.
    TSMS::TConfiguration& sms = *engine->SMS->Configuration;
    auto gateway = std::make_unique<TSMSGateway>(hub.get(), &sms, 0);
    gateway->Name = "Gateway";
    gateway->URL = web.Base() + "/own-gateway";
    gateway->Sender = "Hall";
    gateway->Message = "Test";
    auto parameter = std::make_unique<TSMSParameter>(hub.get(), gateway.get(), 0, 0);
    parameter->Name = "to";
    parameter->Value = "$TO";
    parameter->Enabled = true;
    gateway->Parameters.push_back(std::move(parameter));
    auto number = std::make_unique<TSMSReceiver>(hub.get(), gateway.get(), 0, 0);
    number->Name = "Ann";
    number->CountryCode = "44";
    number->Receiver = "100";
    number->Enabled = true;
    gateway->Receivers.push_back(std::move(number));
    sms.Gateways.push_back(std::move(gateway));
    sms.GatewayIndex = 0;
    TEmail::TConfiguration& email = *engine->Email->Configuration;
    email.EmailServer = "127.0.0.1";
    email.EmailPort = nobody;
    auto receiver = std::make_unique<TEmailReceiver>(hub.get(), &email, 0);
    receiver->Name = "Ann";
    receiver->Enabled = true;
    receiver->Address = "ann@example.org";
    receiver->Sender = "hall@example.org";
    receiver->Subject = "Hall";
    receiver->Message = "From the hall";
    email.EmailReceivers.push_back(std::move(receiver));
    email.EmailReceiverIndex = 0;
    TFTP::TConfiguration& upload = *engine->FTP->Configuration;
    upload.FTPServer = "127.0.0.1";
    upload.FTPPort = nobody;
    upload.FTPUsername = "user";
    upload.FTPPassword = "secret";
    upload.FTPFolder = "hall";
    upload.UploadSingleImage = true;
    engine->Run->Configuration->CommandLines = {"/bin/true"};
    engine->Run->Configuration->ProgramEnabled = {true};
    TRemote::TConfiguration& remote = *engine->Remote->Configuration;
    remote.EnableRemoteControl = true;
    remote.EnableURL = true;
    remote.RemoteInterval = 10;
    remote.RemoteURL = ownPage;
    remote.TransferToThread();
    TRemoteThread& poller = *engine->Remote->RemoteThread;
    poller.Suspend();
    poller.PassMs = 5;  // ten passes of 5 ms from one fetch to the next
    poller.Resume();
    ASSERT_TRUE(engine->Remote->Update());
    ASSERT_TRUE(engine->WriteToIniFile());
    const std::string file = FileText(engine->IniFile);

    // What the modules hold, their lists' items and the URL the poller polls included.
    const auto held = [&] {
        const TSMS::TConfiguration& s = *engine->SMS->Configuration;
        const TEmail::TConfiguration& e = *engine->Email->Configuration;
        const TFTP::TConfiguration& u = *engine->FTP->Configuration;
        const TRun::TConfiguration& r = *engine->Run->Configuration;
        const TRemote::TConfiguration& c = *engine->Remote->Configuration;
        std::string text = std::to_string(s.NotifyBySMS) + " " + std::to_string(s.GatewayIndex);
        for (const auto& g : s.Gateways)
            text += " " + g->Name + " " + g->URL + " " + std::to_string(g->Receivers.size());
        text += " | " + std::to_string(e.NotifyByEmail) + " " + e.EmailServer + ":" + std::to_string(e.EmailPort);
        for (const auto& a : e.EmailReceivers)
            text += " " + a->Name + " " + a->Address;
        text += " | " + std::to_string(u.UploadImages) + " " + u.FTPServer + ":" + std::to_string(u.FTPPort);
        text += " | " + std::to_string(r.RunPrograms);
        for (const std::string& line : r.CommandLines)
            text += " " + line;
        text += " | " + std::to_string(c.EnableRemoteControl) + " " + c.RemoteURL;
        const TScopedHold hold(poller);
        return text + " polls " + poller.URL;
    };
    const std::string own = held();

    struct Try
    {
        const char* page;
        TControl* pageButton;
        TControl* shown;
        std::function<void()> edit;  // what the user changes on the page before the Test
        TControl* test;
        const char* box;  // the test's result; null: none
        std::function<bool()> tried;  // the peer saw the page's settings
    };
    TCorvaForm& f = *form;
    const std::vector<Try> tries = {
        {"SMS", f.ConfigSMSButton, f.ConfigSMSGroupBox,
         [&] {
             Tick(f.NotifyBySMSCheckBox);
             Type(f.SMSURLEdit, QString::fromStdString(web.Base() + "/tried-gateway"));
         },
         f.Office97Button1, "SMS Test Message successfully sent",
         [&] {
             for (const auto& seen : web.Requests())
                 if (seen.Target.rfind("/tried-gateway", 0) == 0)
                     return true;
             return false;
         }},
        {"e-mail", f.ConfigEmailButton, f.ConfigEmailGroupBox,
         [&] {
             Tick(f.NotifyByEmailCheckBox);
             Type(f.EmailServerPortEdit, QString::number(smtp.Port()));
         },
         f.Office97Button4, "Email Test Message successfully sent", [&] { return smtp.Messages().size() == 1; }},
        {"upload", f.ConfigUploadButton, f.ConfigUploadGroupBox,
         [&] {
             Tick(f.UploadImagesCheckBox);
             Type(f.FTPPortEdit, QString::number(ftp.Port()));
         },
         f.Office97Button5, "Test Images successfully uploaded to FTP Server",
         [&] { return std::filesystem::exists(ftp.Home() + "hall"); }},
        {"run", f.ConfigRunButton, f.ConfigRunGroupBox, [&] { Tick(f.RunProgramsCheckBox); }, f.Office97Button2,
         nullptr, [] { return true; }},
        {"remote control", f.ConfigRemoteControlButton, f.ConfigRemoteGroupBox,
         [&] { Type(f.RemoteURLEdit, QString::fromStdString(triedPage)); }, f.Office97Button7,
         "Remote Update Test successful",
         [&] {
             for (const auto& seen : web.Requests())
                 if (seen.Target == "/Tried.html")
                     return true;
             return false;
         }},
    };
    for (const Try& t : tries) {
        SCOPED_TRACE(t.page);
        OpenPane();
        ShowPage(t.pageButton == f.ConfigRemoteControlButton ? f.ModulesButton : f.ActionsButton, t.pageButton,
                 t.shown);
        t.edit();
        if (t.box)
            dialogs->ExpectMessageBox(idOk, t.box);
        Click(t.test);
        ASSERT_TRUE(qvtest::PumpUntil([&] { return engine->TestsRunning == 0; }));
        qvtest::ExpectAllAnswered(*dialogs);
        EXPECT_TRUE(t.tried()) << LogText();
        Click(form->CancelConfigButton);
        EXPECT_FALSE(engine->Configuring);
        EXPECT_EQ(held(), own);
        EXPECT_EQ(FileText(engine->IniFile), file);
        ASSERT_TRUE(qvtest::PumpUntil([&] {
            return engine->SMSThreadCount + engine->EmailThreadCount + engine->FTPThreadCount == 0;
        }));
    }

    // The remote control's own page switches the upload on: the file then holds the modules' own
    // settings with that switch.
    serve("/Own.html", "[Control]\r\nUpload Images=1\r\n");
    ASSERT_TRUE(qvtest::PumpUntil([&] { return LogText().find("Remote Update Completed") != std::string::npos; }))
        << LogText();
    const IniFile saved(engine->IniFile);
    EXPECT_TRUE(saved.ReadBool("FTP", "Upload Images", false));
    EXPECT_EQ(saved.ReadInteger("FTP", "FTP Port", 0), nobody);
    EXPECT_FALSE(saved.ReadBool("SMS", "Notify By SMS", true));
    EXPECT_FALSE(saved.ReadBool("Email", "Notify By Email", true));
    EXPECT_EQ(saved.ReadInteger("Email", "Email Port", 0), nobody);
    EXPECT_FALSE(saved.ReadBool("Run", "Run Programs", true));
    EXPECT_EQ(saved.ReadString("Remote", "Remote URL", ""), ownPage);
    const std::string after = FileText(engine->IniFile);
    EXPECT_EQ(after.find("tried"), std::string::npos) << after;
    EXPECT_EQ(after.find("Tried"), std::string::npos) << after;
}

// Item 7: a network camera whose picture is larger than the one the window held before it opens
// at the user's zoom, and the page and the file keep that zoom, not the one the window grew for
// the smaller picture.
TEST_F(ConfigCommitTest, ANetworkCameraKeepsTheUsersZoom)
{
    qvtest::TCameraScene scene;
    SetFileNormal(engine->IniFile);
    qvtest::WriteWatchingSettings(engine->IniFile, scene.Url(), 2, 0);
    {
        // Delays and a frame rate that Ok saves without a warning.
        ::IniFile ini(engine->IniFile);
        for (const char* delay : {"Activation Delay", "Trigger Delay", "Notification Delay"})
            ini.WriteString("Camera", delay, "300");
        ini.WriteString("Camera", "Camera Frame Number", "1");
    }
    ASSERT_TRUE(engine->ReadFromIniFile()) << LogText();
    TCamera::TConfiguration& camera = *engine->Camera->Configuration;
    ASSERT_DOUBLE_EQ(camera.ChosenZoomFactor, 1.0);
    // Before the first picture the window holds the last known size, 320 x 240, and grows the
    // factor to show it at its least size.
    form->VLRotate->SetWidth(320);
    form->VLRotate->SetHeight(240);
    engine->ResizeWindow(-1, -1);
    ASSERT_GT(camera.ZoomFactor, 1.0);

    Click(form->StartStopButton);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return engine->ImageBuffer->Count() > 0; })) << LogText();
    EXPECT_EQ(form->VLRotate->Width(), qvtest::TCameraScene::Width);
    EXPECT_DOUBLE_EQ(camera.ChosenZoomFactor, 1.0);

    OpenPane();
    ShowPage(form->SensorButton, form->ConfigCameraButton, form->ConfigCameraGroupBox);
    EXPECT_EQ(form->CameraZoomComboBox->Text(), "100%");
    Click(form->AcceptConfigButton);
    qvtest::ExpectAllAnswered(*dialogs);
    ASSERT_FALSE(engine->Configuring);
    EXPECT_EQ(IniFile(engine->IniFile).ReadString("Camera", "Zoom Factor", ""), "1");
    EXPECT_DOUBLE_EQ(camera.ChosenZoomFactor, 1.0);
}

// A field that shows its placeholder is saved empty, and a placeholder the file holds (the default,
// or an earlier save's) names no proxy host.
TEST_F(ConfigCommitTest, PlaceholdersAreNeitherSavedNorUsedAsHosts)
{
    OpenPane();
    ShowNetworkPage();
    Tick(form->HTTPProxyServerCheckBox);
    Tick(form->FTPProxyServerCheckBox);
    ASSERT_EQ(form->HTTPProxyServerEdit->Text(), "HTTP Proxy Server...");
    ASSERT_EQ(form->FTPProxyServerEdit->Text(), "FTP Proxy Server...");
    ASSERT_EQ(form->InternetCheckAddressEdit->Text(), "Server Address...");
    Click(form->AcceptConfigButton);
    ASSERT_FALSE(engine->Configuring);
    const IniFile saved(engine->IniFile);
    for (const char* key : {"HTTP Proxy Server", "FTP Proxy Server", "Internet Check Address"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(saved.ReadString("General", key, "<missing>"), "");
    }
    EXPECT_TRUE(engine->UseHttpProxy);
    EXPECT_EQ(hub->HttpClient->Proxy, "");

    SetFileNormal(engine->IniFile);
    IniFile(engine->IniFile).WriteString("General", "HTTP Proxy Server", "HTTP Proxy Server...");
    ASSERT_TRUE(engine->ReadFromIniFile());
    EXPECT_EQ(hub->HttpClient->Proxy, "");
    SetFileNormal(engine->IniFile);
    IniFile(engine->IniFile).WriteString("General", "HTTP Proxy Server", "proxy.local");
    ASSERT_TRUE(engine->ReadFromIniFile());
    EXPECT_EQ(hub->HttpClient->Proxy, "proxy.local");
    qvtest::ExpectAllAnswered(*dialogs);
}

// With no COM port chosen the output switch keeps its tick: the alarm sound needs no board.
TEST_F(ConfigCommitTest, TheOutputSwitchKeepsItsTickWithoutAComPort)
{
    OpenPane();
    ShowPage(form->ActionsButton, form->ConfigOutputsButton, form->ConfigOutputGroupBox);
    form->OutputsComPortComboBox->SetItemIndex(-1);  // as on a machine without serial ports
    ASSERT_FALSE(form->EnableOutputsCheckBox->Checked());
    Tick(form->EnableOutputsCheckBox);
    ASSERT_TRUE(form->EnableOutputsCheckBox->Checked());
    Click(form->AcceptConfigButton);
    ASSERT_FALSE(engine->Configuring);
    EXPECT_TRUE(engine->OutputPorts->Configuration->EnableOutputs);
    EXPECT_EQ(IniFile(engine->IniFile).ReadString("Outputs", "Enable Outputs", ""), "1");
    qvtest::ExpectAllAnswered(*dialogs);
}

// A bare or relative name typed into the file field is a file of the data folder.
TEST_F(ConfigCommitTest, ARelativeFileNameIsTakenInTheDataFolder)
{
    std::filesystem::create_directories(Data("sites"));
    ASSERT_NE(engine->GetInstRegData(), nullptr);
    for (const char* typed : {"rel.ini", "sites/porch.ini"}) {
        SCOPED_TRACE(typed);
        OpenPane();
        ShowStatusPage();
        Type(form->ConfigFileNameEdit, typed);
        Click(form->ApplyConfigButton);
        qvtest::ExpectAllAnswered(*dialogs);
        EXPECT_EQ(engine->IniFile, Data(typed));
        EXPECT_EQ(engine->GetInstRegData()->RegData->IniFileName, Data(typed));
        EXPECT_EQ(form->ConfigFileNameEdit->Text(), Data(typed));
        EXPECT_TRUE(IniFile(Data(typed)).SectionExists("General"));
        Click(form->CancelConfigButton);
    }
}

// Item 4: a file that does not read as a configuration is written over only when the user agrees.
TEST_F(ConfigCommitTest, AFileThatIsNoConfigurationIsReplacedOnlyWhenTheUserAgrees)
{
    const std::string picture = folders.data.File("../holiday.ini");
    const std::string bytes = std::string("\xFF\xD8\xFF\xE0", 4) + std::string("\0JFIF\0", 6) + "pixels";
    qvtest::WriteFile(picture, bytes);
    OpenPane();
    dialogs->ExpectSaveFile(true, picture).ExpectMessageBox(idNo, "does not read as a configuration file");
    Click(form->SaveConfigButton);
    EXPECT_EQ(qvtest::ReadFile(picture), bytes);
    EXPECT_TRUE(engine->Configuring);

    dialogs->ExpectSaveFile(true, picture).ExpectMessageBox(idYes, "does not read as a configuration file");
    Click(form->SaveConfigButton);
    EXPECT_FALSE(engine->Configuring);
    EXPECT_EQ(engine->IniFile, picture);
    EXPECT_NE(FileText(picture).find("[General]"), std::string::npos);
    qvtest::ExpectAllAnswered(*dialogs);
}

// Item 5: a number field refuses on the page what is out of its range.
TEST_F(ConfigCommitTest, NumberFieldsRefuseWhatIsOutOfTheirRange)
{
    struct Case
    {
        const char* typed;
        bool refused;
    };
    const std::vector<Case> ports = {{"99999999999", true}, {"0", true}, {"65536", true}, {"", true},
                                     {"65535", false},      {"1", false}};
    const std::vector<Case> periods = {{"0", true}, {"35791395", true}, {"1441", true}, {"1440", false}, {"5", false}};
    const std::vector<Case> fails = {{"99999", true}, {"101", true}, {"0", false}, {"100", false}};
    struct Field
    {
        TEdit* edit;
        const char* caption;
        const std::vector<Case>& cases;
    };
    for (const Field& field : {Field{form->FTPProxyPortEdit, "FTP Proxy Port", ports},
                               Field{form->ConnectionCheckPeriodEdit, "Check every (mins)", periods},
                               Field{form->MaxConnectionFailsEdit, "Failures allowed", fails}}) {
        for (const Case& c : field.cases) {
            SCOPED_TRACE(std::string(field.caption) + " = '" + c.typed + "'");
            OpenPane();
            ShowNetworkPage();
            if (!form->FTPProxyPortEdit->Enabled())
                Tick(form->FTPProxyServerCheckBox);
            Type(field.edit, c.typed);
            const std::string file = FileText(engine->IniFile);
            if (c.refused)
                dialogs->ExpectMessageBox(idOk, field.caption);
            Click(form->AcceptConfigButton);
            EXPECT_EQ(engine->Configuring, c.refused);
            if (c.refused) {
                EXPECT_EQ(FileText(engine->IniFile), file);
                Click(form->CancelConfigButton);
            } else {
                EXPECT_EQ(IniFile(engine->IniFile).ReadString("General", field.edit == form->FTPProxyPortEdit
                                                                             ? "FTP Proxy Port"
                                                                         : field.edit == form->ConnectionCheckPeriodEdit
                                                                             ? "Connection Check Period"
                                                                             : "Max Connection Fails",
                                                              ""),
                          c.typed);
            }
            qvtest::ExpectAllAnswered(*dialogs);
        }
    }
}

// Every number field of the pages refuses on Ok what is no whole number in its range, with a box
// naming the page, the field and what was typed, and the file keeps what it held.
TEST_F(ConfigCommitTest, EveryNumberFieldOfEveryPageRefusesWhatIsOutOfItsRange)
{
    struct Field
    {
        THeaderButton* header;
        TControl* pageButton;
        TControl* page;
        TEdit* edit;
        const char* says;  // the box's page and caption
        const char* typed;
    };
    TCorvaForm& f = *form;
    const std::vector<Field> fields = {
        {f.OtherButton, f.ConfigOtherButton, f.ConfigGeneralGroupBox, f.MaxAlertsEdit, "General Settings page, Maximum Alerts", "99999999999"},
        {f.OtherButton, f.ConfigInternetButton, f.ConfigInternetGroupBox, f.ConnectionCheckPeriodEdit, "Network page, Check every (mins)", "0"},
        {f.OtherButton, f.ConfigInternetButton, f.ConfigInternetGroupBox, f.HTTPProxyPortEdit, "Network page, HTTP Proxy Port", "65536"},
        {f.SensorButton, f.ConfigCameraButton, f.ConfigCameraGroupBox, f.NumMotionsEdit, "Camera page, Hits", "99999999999"},
        {f.SensorButton, f.ConfigCameraButton, f.ConfigCameraGroupBox, f.NumSecondsEdit, "Camera page, Hits within (secs)", "61"},
        {f.SensorButton, f.ConfigCameraButton, f.ConfigCameraGroupBox, f.ActivationDelayEdit, "Camera page, Delay after Camera Start (secs)", "1000"},
        {f.SensorButton, f.ConfigCameraButton, f.ConfigCameraGroupBox, f.NotificationDelayEdit, "Camera page, Minimum Time after a Trigger (secs)", "0"},
        {f.SensorButton, f.ConfigCameraButton, f.ConfigCameraGroupBox, f.TriggerDelayEdit, "Camera page, Trigger after (secs)", "99999999999"},
        {f.SensorButton, f.ConfigCameraButton, f.ConfigCameraGroupBox, f.NumImagesBeforeEdit, "Camera page, Images before a trigger", "99999999999"},
        {f.SensorButton, f.ConfigCameraButton, f.ConfigCameraGroupBox, f.NumImagesAfterEdit, "Camera page, Images after", ""},
        {f.SensorButton, f.ConfigCameraButton, f.ConfigCameraGroupBox, f.MotionGridRowsEdit, "Camera page, Number of Motion Grid Rows", "101"},
        {f.SensorButton, f.ConfigCameraButton, f.ConfigCameraGroupBox, f.MotionGridColsEdit, "Camera page, Number of Motion Grid Columns", "0"},
        {f.SensorButton, f.ConfigInputsButton, f.ConfigInputsGroupBox, f.PushButtonCountEdit, "Input Switches page, Button Hold Time (secs)", "99999999999"},
        {f.ModulesButton, f.ConfigRecordButton, f.ConfigRecordGroupBox, f.MaxRecordedImagesEdit, "Recorder page, Maximum Files", "1000001"},
        {f.ModulesButton, f.ConfigRecordButton, f.ConfigRecordGroupBox, f.RecorderFrameIntervalEdit, "Recorder page, Frame Interval (secs)", "1.2.3"},
        {f.ModulesButton, f.ConfigRemoteControlButton, f.ConfigRemoteGroupBox, f.RemoteIntervalEdit, "Remote Control page, Interval (secs)", "9"},
        {f.ActionsButton, f.ConfigImagesButton, f.ConfigImagesGroupBox, f.MaxImageAgeEdit, "Save Images page, Maximum File Age", "99999999999"},
        {f.ActionsButton, f.ConfigImagesButton, f.ConfigImagesGroupBox, f.MaxImagesEdit, "Save Images page, Maximum Files", "1000001"},
        {f.ActionsButton, f.ConfigUploadButton, f.ConfigUploadGroupBox, f.FTPTimeoutEdit, "Upload Images page, Timeout (secs)", "99999999999"},
        {f.ActionsButton, f.ConfigUploadButton, f.ConfigUploadGroupBox, f.FTPMaxImageAgeEdit, "Upload Images page, Maximum File Age", "99999999999"},
        {f.ActionsButton, f.ConfigOutputsButton, f.ConfigOutputGroupBox, f.SirenWarningIntervalEdit, "Set Output Signal page, Warning Beep Interval (secs)", "99999999999"},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(std::string(field.says) + " = '" + field.typed + "'");
        const std::string file = FileText(engine->IniFile);
        OpenPane();
        ShowPage(field.header, field.pageButton, field.page);
        // Some wait for a switch or a list entry: reachable as if they had one.
        for (QWidget* widget = field.edit->Widget(); widget; widget = widget->parentWidget())
            widget->setEnabled(true);
        Type(field.edit, field.typed);
        ASSERT_FALSE(TrimText(field.edit->Text()).empty() && *field.typed) << "the field took nothing";
        ExpectOkRefused(field.page, field.edit, field.says, file);
    }
}

// Item 5: a number of the file outside its range is read as its default, and said once.
TEST_F(ConfigCommitTest, NumbersOfTheFileOutOfRangeAreReadAsTheirDefaults)
{
    struct Case
    {
        const char* key;
        const char* value;
        int TCorva::*field;
        int expected;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"Max Connection Fails", "99999", &TCorva::ConnectionCheckFails, 3, true},
        {"Max Connection Fails", "-1", &TCorva::ConnectionCheckFails, 3, true},
        {"Max Connection Fails", "0", &TCorva::ConnectionCheckFails, 0, false},
        {"Connection Check Period", "0", &TCorva::ConnectionCheckPeriod, 3, true},
        {"Connection Check Period", "35791395", &TCorva::ConnectionCheckPeriod, 3, true},
        {"Connection Check Period", "60", &TCorva::ConnectionCheckPeriod, 60, false},
        {"HTTP Proxy Port", "-80", &TCorva::HttpProxyPort, 8080, true},
        {"HTTP Proxy Port", "70000", &TCorva::HttpProxyPort, 8080, true},
        {"FTP Proxy Port", "2121", &TCorva::FtpProxyPort, 2121, false},
        {"Connection Check Type", "7", &TCorva::ConnectionCheckType, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        SetFileNormal(engine->IniFile);
        IniFile(engine->IniFile).WriteString("General", c.key, c.value);
        const std::size_t logBefore = LogText().size();
        ASSERT_TRUE(engine->ReadFromIniFile());
        EXPECT_EQ(engine->*c.field, c.expected);
        const std::string logged = LogText().substr(logBefore);
        const std::string says = std::string("\"") + c.key + "\" = " + c.value;
        const std::size_t first = logged.find(says);
        EXPECT_EQ(first != std::string::npos, c.logged) << logged;
        if (first != std::string::npos) {
            EXPECT_EQ(logged.find(says, first + 1), std::string::npos) << "said once";
        }
        ASSERT_TRUE(engine->WriteConfigurationToPanel());
        EXPECT_EQ(form->MaxConnectionFailsEdit->Text(), std::to_string(engine->ConnectionCheckFails));
        SetFileNormal(engine->IniFile);
        IniFile(engine->IniFile).DeleteKey("General", c.key);
    }
}

// A module's number of the file out of its range reads as its default, said in the log, and Ok
// saves the default.
TEST_F(ConfigCommitTest, AModulesNumberOutOfRangeInTheFileReadsAsItsDefault)
{
    const int interval = engine->OutputPorts->Configuration->SirenWarningInterval;
    SetFileNormal(engine->IniFile);
    IniFile(engine->IniFile).WriteString("Outputs", "Siren Warning Interval", "-7");
    ASSERT_TRUE(engine->ReadFromIniFile());
    EXPECT_EQ(engine->OutputPorts->Configuration->SirenWarningInterval, interval);
    EXPECT_NE(LogText().find("\"Siren Warning Interval\" = -7 is outside"), std::string::npos);
    OpenPane();
    Click(form->AcceptConfigButton);
    EXPECT_FALSE(engine->Configuring);
    EXPECT_EQ(IniFile(engine->IniFile).ReadInteger("Outputs", "Siren Warning Interval", -1), interval);
    qvtest::ExpectAllAnswered(*dialogs);
}

// The network camera's and the MMS page's number fields refuse on Ok what is no whole number in
// their range, with the box naming page, field and value.
TEST_F(ConfigCommitTest, TheNetworkCameraAndMMSNumberFieldsRefuseWhatIsOutOfTheirRange)
{
    TCorvaForm& f = *form;
    // Both pages are opened from another page's button, which waits for a network camera or an
    // MMS gateway: reachable as if there were one.
    const auto enable = [](TControl* control) {
        for (QWidget* widget = control->Widget(); widget; widget = widget->parentWidget())
            widget->setEnabled(true);
    };
    const auto networkCamera = [&] {
        ShowPage(f.SensorButton, f.ConfigCameraButton, f.ConfigCameraGroupBox);
        enable(f.ConfigCameraButton3);
        Click(f.ConfigCameraButton3);
        ASSERT_TRUE(f.ConfigIpCameraGroupBox->Visible());
    };
    const auto mms = [&] {
        ShowPage(f.ActionsButton, f.ConfigSMSButton, f.ConfigSMSGroupBox);
        enable(f.ConfigMMSButton);
        Click(f.ConfigMMSButton);
        ASSERT_TRUE(f.ConfigMMSGroupBox->Visible());
    };
    struct Field
    {
        std::function<void()> reach;
        TControl* page;
        TEdit* edit;
        const char* says;
        const char* typed;
    };
    const std::vector<Field> fields = {
        {networkCamera, f.ConfigIpCameraGroupBox, f.IpCameraTimeoutEdit, "Network Camera page, Timeout (ms)", "99999999999"},
        {networkCamera, f.ConfigIpCameraGroupBox, f.IpCameraCmdTimeoutEdit, "Network Camera page, PTZ Timeout (ms)", "99999999999"},
        {networkCamera, f.ConfigIpCameraGroupBox, f.IpCameraPortEdit, "Network Camera page, Port", "65536"},
        {networkCamera, f.ConfigIpCameraGroupBox, f.IpCameraNumberEdit, "Network Camera page, Camera No", "99999999999"},
        {mms, f.ConfigMMSGroupBox, f.MMSFTPPortEdit, "MMS page, Port", "65536"},
        {mms, f.ConfigMMSGroupBox, f.MMSFTPMaxImageAgeEdit, "MMS page, Maximum File Age", "99999999999"},
        {mms, f.ConfigMMSGroupBox, f.MMSFTPMaxImagesEdit, "MMS page, Maximum Total Size of Stored Files", "99999999999"},
        {mms, f.ConfigMMSGroupBox, f.MMSFTPTimeoutEdit, "MMS page, Connect Timeout (secs)", "1000"},
        {mms, f.ConfigMMSGroupBox, f.MMSImageIndexEdit, "MMS page, Image Index Offset", "-99999999999"},
        {mms, f.ConfigMMSGroupBox, f.MMSImageWidthEdit, "MMS page, Image Width", "1601"},
        {mms, f.ConfigMMSGroupBox, f.MMSImageHeightEdit, "MMS page, Image Height", "1201"},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(std::string(field.says) + " = '" + field.typed + "'");
        const std::string file = FileText(engine->IniFile);
        OpenPane();
        field.reach();
        enable(field.edit);
        Type(field.edit, field.typed);
        ExpectOkRefused(field.page, field.edit, field.says, file);
    }
}

// The modules' numbers of the file out of their ranges read as their defaults, each said in the
// log, and the next Ok saves the defaults. (The camera's trigger numbers are brought into their
// ranges as they are read.)
TEST_F(ConfigCommitTest, EveryModulesNumberOutOfRangeInTheFileReadsAsItsDefault)
{
    struct Key
    {
        const char* section;
        const char* key;
        const char* stored;
        int read;  // the default
    };
    const Key keys[] = {
        {"Inputs", "Push Button Hold Time", "0", 2},
        {"Email", "Email Port", "70000", 25},
        {"Remote", "FTP Port", "-5", 21},
        {"Outputs", "Siren Warning Interval", "-7", engine->OutputPorts->Configuration->SirenWarningInterval},
    };
    SetFileNormal(engine->IniFile);
    {
        ::IniFile ini(engine->IniFile);
        for (const Key& k : keys)
            ini.WriteString(k.section, k.key, k.stored);
    }
    ASSERT_TRUE(engine->ReadFromIniFile());
    const std::string log = LogText();
    for (const Key& k : keys)
        EXPECT_NE(log.find(std::string("\"") + k.key + "\" = " + k.stored + " is outside"), std::string::npos) << k.key;
    OpenPane();
    Click(form->AcceptConfigButton);
    qvtest::ExpectAllAnswered(*dialogs);
    ASSERT_FALSE(engine->Configuring);
    const ::IniFile saved(engine->IniFile);
    for (const Key& k : keys)
        EXPECT_EQ(saved.ReadInteger(k.section, k.key, -100), k.read) << k.section << " / " << k.key;
}

// Item 7: a long title is kept in characters, never cut inside one, and reads back as it was saved.
TEST_F(ConfigCommitTest, LongTitlesAreCutInCharactersNeverInsideOne)
{
    struct Case
    {
        const char* name;
        std::string unit;  // one character
        std::size_t count;
        std::size_t kept;
    };
    const std::vector<Case> cases = {
        {"ASCII", "a", 10000, 1024},
        {"two-byte", "\xC3\xA9", 10000, 1024},
        {"three-byte", "\xE2\x82\xAC", 1500, 1024},
        {"four-byte", "\xF0\x9F\x93\xB7", 700, 700},
        {"two-byte, short", "\xC3\xA9", 600, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string title;
        for (std::size_t i = 0; i < c.count; ++i)
            title += c.unit;
        SetFileNormal(engine->IniFile);
        IniFile(engine->IniFile).WriteString("General", "Window Title", title);
        ASSERT_TRUE(engine->ReadFromIniFile());
        EXPECT_EQ(engine->WindowTitle.size(), c.kept * c.unit.size());
        EXPECT_EQ(engine->WindowTitle, title.substr(0, c.kept * c.unit.size()));
        // What the page shows is saved and read back whole.
        ASSERT_TRUE(engine->WriteConfigurationToPanel());
        EXPECT_EQ(form->WindowTitleEdit->Text(), engine->WindowTitle);
        const std::string shown = engine->WindowTitle;
        ASSERT_TRUE(engine->ReadConfigurationFromPanel());
        ASSERT_TRUE(engine->WriteToIniFile());
        ASSERT_TRUE(engine->ReadFromIniFile());
        EXPECT_EQ(engine->WindowTitle, shown);
    }
}

} // namespace
