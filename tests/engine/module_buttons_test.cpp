// The modules' switches on the real window and engine: the enable boxes and their LEDs, the
// Status page's buttons (the LED part and the name part), the status bar's indicators with and
// without Ctrl, the display-mode and recorder buttons, the proxies on a loopback proxy, and the
// tray menu's commands.
#include "config_fixture.h"

#include "alarmio/output_ports.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "platform/file_modes.h"
#include "runtime/net/http_client.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/list_view.h"
#include "video/camera.h"

#include "loopback_http_server.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace {

using enginetest::ConfiguredTest;

// Each test starts from pages freshly filled from the engine's configuration, then works the
// controls either with mouse events built here or by calling a handler directly. The results are
// read from the places a switch shows up: the module's configuration field, the check box on its
// page and the picture on its LED or indicator. The events go out through sendEvent, which returns
// after delivery, so expectations can follow at once. Tests that would reach a camera, a server or
// a wait put a lambda in that step before they click.
class ModuleButtonsTest : public ConfiguredTest
{
protected:
    // The base set-up has to come first, because the engine and form used here come from it. A
    // failed ASSERT in SetUp makes googletest skip the test body, so no test runs against
    // half-filled pages.
    void SetUp() override
    {
        ConfiguredTest::SetUp();
        ASSERT_TRUE(engine->WriteConfigurationToPanel());
    }
    // The nested wait is a static setting and outlives the engine of one test. Without this reset,
    // a wait installed by one test would still be in force in the next.
    void TearDown() override
    {
        TCorvaForm::TCorva::SetNestedWaitForTesting(nullptr);
        ConfiguredTest::TearDown();
    }
    // The number is a picture index, and its meaning depends on the button. The Status page LEDs
    // show 0 for off and 1 for on, while the recorder's indicator shows 18 when lit and 19 when
    // dark, and the archive's indicator shows 1 when dark.
    int Led(const TControl* button) const { return engine->IndicatorGlyph(button); }

    // A mouse button pressed on the control at x, as the user's click begins.
    static void Press(TControl* control, int x, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // No release follows, so whatever a test sees after this call was done by the press alone.
        // The x is in the control's own coordinates, which lets a test aim at an exact pixel
        // column; y stays at 5.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 5), QPointF(x, 5), Qt::LeftButton, Qt::LeftButton,
                          keys);
        QCoreApplication::sendEvent(control->Widget(), &press);
    }
    // A whole click in the control's middle, with the keys held.
    static void Click(TControl* control, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QWidget* widget = control->Widget();
        // A control that was never laid out may have no usable size. With at least 16 by 16, the
        // middle lies inside it: a width of 0 becomes 16 and the click lands at x = 8.
        widget->resize(std::max(widget->width(), 16), std::max(widget->height(), 16));
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(widget, &press);
        // Qt reports the buttons still held after the event, hence NoButton here against
        // LeftButton in the press. The keys are the same in both events, so a handler sees Ctrl
        // whichever of the two it acts on.
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, keys);
        QCoreApplication::sendEvent(widget, &release);
    }
    std::string FileBytes() const
    {
        // The attributes are lifted for the read and set again right after it, so the engine finds
        // its file hidden and read-only however often a test compares the bytes.
        SetFileNormal(engine->IniFile);
        std::string bytes = qvtest::ReadFile(engine->IniFile);
        SetFileHiddenReadOnly(engine->IniFile);
        return bytes;
    }
};

// Each module goes through refusal, acceptance and switching off. With an empty list the box must
// fall back to unticked by itself, and the LED must agree with the box at every step.
TEST_F(ModuleButtonsTest, AModuleWhoseListIsEmptyCannotBeEnabled)
{
    struct Case
    {
        TCheckBox* box;
        TListView* list;
        TGlyphButton* led;
    };
    const std::vector<Case> cases = {
        {form->EnableSwipeCardCheckBox, form->SwipeCardCodeList, form->SwipeCardStatusLabel},
        {form->EnableKeyPadCheckBox, form->KeyPadCodeList, form->KeyPadStatusLabel},
        {form->EnableSchedulerCheckBox, form->ScheduleListView, form->SchedulerStatusLabel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->Name());
        c.list->Clear();
        c.box->SetChecked(true);
        EXPECT_FALSE(c.box->Checked());
        EXPECT_EQ(Led(c.led), 0);
        // One entry is enough to allow the switch. The same text goes into the schedule list as
        // into the two code lists, so enabling depends on the list having an entry and not on what
        // the entry says.
        c.list->Add("1234");
        c.box->SetChecked(true);
        EXPECT_TRUE(c.box->Checked());
        EXPECT_EQ(Led(c.led), 1);
        c.box->SetChecked(false);
        EXPECT_EQ(Led(c.led), 0);
    }
}

// The two presses are one pixel apart, on either side of the border. At 24 the box changes and the
// selected page does not; at 25 it is the other way round. Moving the border in the code means
// changing both numbers here and the two hint checks below.
TEST_F(ModuleButtonsTest, TheLedPartEndsAtX24AndTheNameBeginsAt25)
{
    TCheckBox* box = form->EnableInputsCheckBox;
    box->SetChecked(false);
    Press(form->InputsStatusLabel, 24);
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(Led(form->InputsStatusLabel), 1);
    EXPECT_NE(form->SelectedPageButton, form->ConfigInputsButton);

    Press(form->InputsStatusLabel, 25);
    EXPECT_TRUE(box->Checked()) << "the name part switches nothing";
    EXPECT_EQ(form->SelectedPageButton, form->ConfigInputsButton);
    EXPECT_EQ(form->SelectedCategoryButton, form->SensorButton);
    EXPECT_FALSE(engine->Configuring) << "the Status page is inside the pane already";

    // The hint says what a click at the pointer does.
    form->InputsStatusLabel->OnMouseMove(form->InputsStatusLabel, 0, 24, 5);
    EXPECT_EQ(form->InputsStatusLabel->Hint(), "Click to Enable/Disable");
    form->InputsStatusLabel->OnMouseMove(form->InputsStatusLabel, 0, 25, 5);
    EXPECT_EQ(form->InputsStatusLabel->Hint(), "Click to configure...");
}

TEST_F(ModuleButtonsTest, TheWebServersLightRunsTheServersStartStopButton)
{
    std::vector<TObject*> senders;
    // The button's real handler is replaced, so no server starts, and each call leaves its sender
    // behind. The sender is what separates the two routes: the light passes itself, while the
    // indicator passes the start button.
    form->StartWebServerButton->OnClick = [&](TObject* sender) { senders.push_back(sender); };
    Press(form->WebServerStatusLabel, 10);
    // The count is asserted before the element is read, because indexing an empty vector would be
    // undefined behaviour.
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], form->WebServerStatusLabel);
    // And the Ctrl-click on its indicator, with the button as sender.
    Click(form->WebServerStatusLabelButton, Qt::ControlModifier);
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_EQ(senders[1], form->StartWebServerButton);
}

TEST_F(ModuleButtonsTest, TheCamerasLedChecksAvailabilityTheIndicatorsCtrlClickDoesNot)
{
    TCamera::TConfiguration& camera = *engine->Camera->Configuration;
    // With network mode off, the device name decides, and "None" leaves no camera to use. The
    // assertion below confirms that precondition before either route is tried.
    camera.NetworkMode = false;
    camera.DeviceName = "None";
    camera.Enabled = false;
    ASSERT_FALSE(engine->CameraAvailable());

    // The box is ticked beforehand, so finding it clear afterwards proves that the press cleared
    // it. The message box is scripted only after this line, since it is the press that has to
    // raise it.
    form->EnableCameraCheckBox->SetChecked(true);
    dialogs->ExpectMessageBox(idOk, "No Camera Selected");
    Press(form->CameraStatusLabel, 3);
    EXPECT_FALSE(form->EnableCameraCheckBox->Checked());
    EXPECT_EQ(Led(form->CameraStatusLabel), 0);

    Click(form->CameraStatusLabelButton, Qt::ControlModifier);
    EXPECT_TRUE(camera.Enabled) << "the switch flips without the check";
    EXPECT_EQ(Led(form->CameraStatusLabelButton), 14) << "the camera's lit picture";
    EXPECT_FALSE(engine->Configuring);
    // A second Ctrl-click must switch back, which shows the indicator toggles in both directions
    // while the camera is still unavailable.
    Click(form->CameraStatusLabelButton, Qt::ControlModifier);
    EXPECT_FALSE(camera.Enabled);
}

TEST_F(ModuleButtonsTest, APlainIndicatorClickLeavesThePlayerAndOpensTheModulesPage)
{
    // The wait's length is ignored and one round of event processing takes its place, so a wait
    // during the page change costs no real time but pending events still get delivered.
    TCorvaForm::TCorva::SetNestedWaitForTesting([](int) { QCoreApplication::processEvents(); });
    int leftPlayer = 0;
    // This lambda replaces the whole step of leaving the player, so it has to clear PlayerMode
    // itself; otherwise the engine would still count as playing after the click. It also checks
    // that the indicator calls the step with a null sender.
    form->Steps.LeavePlayer = [&](TObject* sender) {
        EXPECT_EQ(sender, nullptr);
        ++leftPlayer;
        engine->PlayerMode = false;
    };
    engine->PlayerMode = true;
    // The value is remembered instead of assumed, so the check holds whatever the configuration
    // starts with. SaveImages is handled the same way further down.
    const bool recording = engine->Recorder->Configuration->RecordImages;
    Click(form->RecorderStatusLabelButton);
    EXPECT_EQ(leftPlayer, 1);
    EXPECT_TRUE(engine->Configuring);
    EXPECT_EQ(form->SelectedCategoryButton, form->ModulesButton);
    EXPECT_EQ(form->SelectedPageButton, form->ConfigRecordButton);
    EXPECT_EQ(engine->Recorder->Configuration->RecordImages, recording) << "a plain click switches nothing";

    // An action indicator opens its page in the "Notifications" category; Ctrl flips its switch.
    Click(form->EmailActionIndicator);
    EXPECT_EQ(form->SelectedCategoryButton, form->ActionsButton);
    EXPECT_EQ(form->SelectedPageButton, form->ConfigEmailButton);
    const bool saving = engine->Images->Configuration->SaveImages;
    Click(form->ArchiveActionIndicator, Qt::ControlModifier);
    EXPECT_EQ(engine->Images->Configuration->SaveImages, !saving);
    // The modifier is the click's own: a plain click after it opens the page again.
    Click(form->ArchiveActionIndicator);
    EXPECT_EQ(engine->Images->Configuration->SaveImages, !saving);
    EXPECT_EQ(form->SelectedPageButton, form->ConfigImagesButton);
}

TEST_F(ModuleButtonsTest, TheDisplayButtonsNameTheModeTheNextClickSelects)
{
    TCamera::TConfiguration& camera = *engine->Camera->Configuration;
    camera.ShowGrid = true;
    camera.LiveVideo = false;
    // ShowGrid starts as true, so the first click turns it off and the caption then offers "Show
    // Grid". The button and its tile share one setting: a click on either must refresh the texts
    // of both, which is why the button's caption is checked after a click on the tile.
    form->ShowGridButton->OnClick(form->ShowGridButton);
    EXPECT_FALSE(camera.ShowGrid);
    EXPECT_EQ(form->ShowGridButton->Caption(), "  Show Grid");
    EXPECT_EQ(form->ShowGridButtonTile->Hint(), "Show Motion Grid");
    form->ShowGridButtonTile->OnClick(form->ShowGridButtonTile);
    EXPECT_TRUE(camera.ShowGrid);
    EXPECT_EQ(form->ShowGridButton->Caption(), "  Hide Grid");
    EXPECT_EQ(form->ShowGridButton->Hint(), "Hide Motion Grid");

    // The same rule with the other switch: once LiveVideo is true the caption offers "Motion
    // Only", and after the second click it offers "Live Video" again.
    form->LiveVideoButton->OnClick(form->LiveVideoButton);
    EXPECT_TRUE(camera.LiveVideo);
    EXPECT_EQ(form->LiveVideoButton->Caption(), "  Motion Only");
    EXPECT_EQ(form->LiveVideoButtonTile->Hint(), "Show Detected Motion Only\\n(Camera Images with Motion)");
    form->LiveVideoButton->OnClick(form->LiveVideoButton);
    EXPECT_FALSE(camera.LiveVideo);
    EXPECT_EQ(form->LiveVideoButton->Caption(), "  Live Video");
    EXPECT_EQ(form->LiveVideoButton->Hint(), "Show Live Video\\n(All Camera Images)");
}

TEST_F(ModuleButtonsTest, MonitorModeChangesMemoryOnlyAndTheNextReadOfThePagesRestoresIt)
{
    // The five notification switches start on and live video starts off, so the monitor button has
    // to change every one of them for the checks below to pass.
    engine->Images->Configuration->SaveImages = true;
    engine->FTP->Configuration->UploadImages = true;
    engine->Run->Configuration->RunPrograms = true;
    engine->Email->Configuration->NotifyByEmail = true;
    engine->SMS->Configuration->NotifyBySMS = true;
    engine->Camera->Configuration->LiveVideo = false;
    // Writing the file and then the pages brings file, pages and memory into agreement. After the
    // click, any difference between them is the button's doing, and the bytes taken here are the
    // reference for the file.
    ASSERT_TRUE(engine->WriteToIniFile());
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    const std::string file = FileBytes();

    form->MonitorModeButton->OnClick(form->MonitorModeButton);
    EXPECT_TRUE(engine->Camera->Configuration->LiveVideo);
    EXPECT_FALSE(engine->Images->Configuration->SaveImages);
    EXPECT_FALSE(engine->FTP->Configuration->UploadImages);
    EXPECT_FALSE(engine->Run->Configuration->RunPrograms);
    EXPECT_FALSE(engine->Email->Configuration->NotifyByEmail);
    EXPECT_FALSE(engine->SMS->Configuration->NotifyBySMS);
    EXPECT_FALSE(engine->OutputPorts->Configuration->EnableOutputs);
    EXPECT_EQ(form->LiveVideoButton->Caption(), "  Motion Only");
    EXPECT_EQ(Led(form->ArchiveActionIndicator), 1) << "the archive's dark picture";
    EXPECT_EQ(FileBytes(), file) << "the file is untouched";
    EXPECT_TRUE(form->SaveImagesCheckBox->Checked()) << "the pages are untouched";

    // Ok or Apply reads the pages: the switches come back as they hold them.
    form->AcceptConfigButtonClick(form->ApplyConfigButton);
    EXPECT_TRUE(engine->Images->Configuration->SaveImages);
    EXPECT_TRUE(engine->Run->Configuration->RunPrograms);
    // These three are compared with their boxes and not with true: what counts is that memory and
    // page agree after the read. SaveImages and RunPrograms, in contrast, must be on again.
    EXPECT_EQ(engine->FTP->Configuration->UploadImages, form->UploadImagesCheckBox->Checked());
    EXPECT_EQ(engine->Email->Configuration->NotifyByEmail, form->NotifyByEmailCheckBox->Checked());
    EXPECT_EQ(engine->SMS->Configuration->NotifyBySMS, form->NotifyBySMSCheckBox->Checked());
}

TEST_F(ModuleButtonsTest, RecordStartsAStoppedCameraAndASecondRecordLeavesItRunning)
{
    TCamera::TConfiguration& camera = *engine->Camera->Configuration;
    camera.Enabled = true;
    camera.NetworkMode = true;
    std::vector<std::string> calls;
    // With NetworkMode on, starting and stopping goes through this hook. It logs the request and
    // sets Running as a working camera would, so the second click finds the camera already
    // running.
    engine->Capture.StartStopNetwork = [&](bool start) {
        calls.push_back(start ? "on" : "off");
        engine->Running = start;
        return true;
    };
    engine->Recorder->Configuration->RecordImages = false;
    engine->Running = false;
    ASSERT_TRUE(engine->WriteConfigurationToPanel());

    form->StartStopRecorderButton->OnClick(form->StartStopRecorderButton);
    EXPECT_TRUE(engine->Recorder->Configuration->RecordImages);
    EXPECT_TRUE(form->RecordImagesCheckBox->Checked());
    EXPECT_EQ(Led(form->RecorderStatusLabel), 1);
    EXPECT_EQ(Led(form->RecorderStatusLabelButton), 18) << "the recorder's lit picture";
    EXPECT_TRUE(engine->Running);
    // One "on" proves that recording started the camera. The same list is expected after the
    // second click, so a stray "off" or a repeated "on" would show up there.
    EXPECT_EQ(calls, std::vector<std::string>{"on"});

    form->StartStopRecorderButtonTile->OnClick(form->StartStopRecorderButtonTile);
    EXPECT_FALSE(engine->Recorder->Configuration->RecordImages);
    EXPECT_EQ(Led(form->RecorderStatusLabelButton), 19);
    EXPECT_TRUE(engine->Running) << "stopping the recorder leaves the camera running";
    EXPECT_EQ(calls, std::vector<std::string>{"on"});
}

} // namespace

namespace {

// Adds a visible main window and a working way out of configuration mode, which the menu commands
// need. Commands are run with the menu item's Click, and the result is read from the window's
// visibility, the engine's mode or a log kept by the test.
class TrayMenuTest : public ModuleButtonsTest
{
protected:
    void SetUp() override
    {
        ModuleButtonsTest::SetUp();
        form->Show();
        QApplication::processEvents();
        // Leaving configuration is a replaceable step of the form. Tying it to the cancel handler
        // lets a menu command really end the mode, so Configuring can be checked afterwards.
        form->Steps.LeaveConfiguration = [this](TObject* sender) { form->CancelConfigButtonClick(sender); };
    }
    bool Shown() const { return form->Widget()->isVisible(); }
};

TEST_F(TrayMenuTest, HideWindowShowsInKioskModeAndWithoutATray)
{
    for (bool kiosk : {true, false}) {
        SCOPED_TRACE(kiosk ? "kiosk mode" : "no tray on this desktop");
        // The second pass is only meaningful if no tray icon is visible. In kiosk mode the first
        // operand is true, so the icon is not looked at.
        ASSERT_TRUE(kiosk || !form->JvTrayIcon->Visible());
        engine->KioskMode = kiosk;
        // The window is visible at this point, yet the command must not hide it. The caption
        // staying at "Hide Window" after both clicks fits that: the window never ends up hidden.
        form->ShowWindowCommand->Click();
        EXPECT_TRUE(Shown());
        form->Widget()->hide();
        form->ShowWindowCommand->Click();
        EXPECT_TRUE(Shown()) << "a hidden window comes back";
        EXPECT_EQ(form->ShowWindowCommand->Caption(), "Hide Window");
    }
}

TEST_F(TrayMenuTest, ConfigureShowsAHiddenWindowAndEntersOrCancelsConfiguration)
{
    form->Widget()->hide();
    form->Configure1->Click();
    EXPECT_TRUE(Shown());
    EXPECT_TRUE(engine->Configuring);
    // The same item works both ways, depending on the mode: the first click entered configuration
    // and this one leaves it through the hook set in SetUp.
    form->Configure1->Click();
    EXPECT_FALSE(engine->Configuring) << "while configuring it cancels";

    // Exit while configuring cancels the mode; the window stays.
    form->ConfigButtonClick(form->ConfigButton);
    ASSERT_TRUE(engine->Configuring);
    form->Exit1->Click();
    EXPECT_FALSE(engine->Configuring);
    EXPECT_TRUE(Shown());
}

TEST_F(TrayMenuTest, OpenStopsARunningCameraBeforeTheDialog)
{
    TCamera::TConfiguration& camera = *engine->Camera->Configuration;
    camera.Enabled = true;
    camera.NetworkMode = true;
    std::vector<std::string> calls;
    engine->Capture.StartStopNetwork = [&](bool start) {
        // The number of dialogs shown so far is stored at the moment of the call, which turns the
        // order into a value: "off after 0 dialogs" can only come from a stop that preceded the
        // file dialog.
        calls.push_back(std::string(start ? "on" : "off") + " after " + std::to_string(dialogs->Calls().size()) +
                        " dialogs");
        engine->Running = start;
        return true;
    };
    engine->Running = true;
    form->Widget()->hide();
    // The dialog is answered with cancel, so no configuration is loaded and the camera's stopped
    // state below comes from the command alone.
    dialogs->ExpectOpenFile(false);
    form->Open1->Click();
    EXPECT_TRUE(Shown());
    EXPECT_FALSE(engine->Running);
    EXPECT_EQ(calls, std::vector<std::string>{"off after 0 dialogs"});
    ASSERT_EQ(dialogs->Calls().size(), 1u);
    EXPECT_EQ(dialogs->Calls()[0].Kind, TDialogKind::OpenFile);
}

TEST_F(TrayMenuTest, PlayerAndSecurityLogShowTheWindowAndRunTheirButtons)
{
    std::vector<std::string> ran;
    // Both handlers are replaced by recorders that also check the sender. The player command
    // passes the play button, the security log command passes null, and a wrong sender leaves "?"
    // in the list.
    form->PlayButton->OnClick = [&](TObject* sender) { ran.push_back(sender == form->PlayButton ? "player" : "?"); };
    form->AlertHistoryButton->OnClick = [&](TObject* sender) { ran.push_back(sender ? "?" : "security log"); };
    for (TMenuItem* item : {form->Play1, form->Alerts1}) {
        // The window is hidden before each command, so the second one cannot pass merely because
        // the first had already shown it.
        form->Widget()->hide();
        item->Click();
        EXPECT_TRUE(Shown()) << item->Name();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"player", "security log"}));
}

} // namespace
