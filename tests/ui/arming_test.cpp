// Arming and disarming through the start/stop button and Start All / Stop All, and the forced
// trigger of the tray menu.
#include "engine/alert_fixture.h"

#include "gui_actions.h"
#include "message_wait.h"
#include "runtime/shared/log.h"
#include "smtp_server.h"
#include "toolkit/dialog_service.h"
#include "video/video_pin.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

using alerttest::AlertTest;

// Arms and disarms without a camera: capture start and stop are replaced by functions that just
// flip the two video flags, and the number of running copies comes from a field the test can set.
class ArmingTest : public AlertTest
{
protected:
    void SetUp() override
    {
        // Must come first, since the lines below already use the engine and the form.
        AlertTest::SetUp();
        // Each test begins disarmed, so the first toggle arms.
        engine->Running = false;
        engine->Capture.Start = [this] { engine->VideoStarted = true; engine->VideoStopped = false; };
        engine->Capture.Stop = [this] { engine->VideoStopped = true; engine->VideoStarted = false; };
        engine->Capture.Connected = [] { return true; };
        form->Steps.CountCopies = [this] { return copies; };
    }

    // Hands one frame to the form's filter callback, as the camera would; the output frame and the
    // send flag are ignored.
    void Feed()
    {
        TVideoFrame out;
        bool send = true;
        form->VLStoreImagesFilterProcessData(nullptr, TVideoFrame(Frame()), out, send);
    }

    // Read at each call, not when the function is installed, so a test may change it midway.
    int copies = 1;
};

TEST_F(ArmingTest, TheButtonTogglesArmingAndLogsEachChange)
{
    // Leftovers of an earlier alert, set so that the checks below can tell that arming clears
    // them.
    engine->AlertInProgress = true;
    engine->CancelCountdown = 4;
    form->StartStopButtonClick(form->StartStopButton);
    EXPECT_TRUE(engine->Running);
    EXPECT_EQ(form->StartStopButton->Caption(), "  Stop");
    EXPECT_FALSE(engine->AlertInProgress);
    EXPECT_EQ(engine->CancelCountdown, 0);
    form->StartStopButtonClick(form->StartStopButton);
    EXPECT_FALSE(engine->Running);
    EXPECT_EQ(form->StartStopButton->Caption(), "  Start");
    const std::string log = LogText();
    const std::size_t started = log.find("Quorvane Started");
    ASSERT_NE(started, std::string::npos);
    // Searching from the start entry onwards proves the order of the two entries as well.
    EXPECT_NE(log.find("Quorvane Stopped", started), std::string::npos);
}

TEST_F(ArmingTest, AlwaysOnKeepsAnArmedSystemAgainstACallWithoutSender)
{
    engine->Scheduler->Configuration->AlwaysOn = true;
    form->StartStopButtonClick(nullptr);
    EXPECT_TRUE(engine->Running);  // stopped: the call arms it
    form->StartStopButtonClick(nullptr);
    EXPECT_TRUE(engine->Running);
    // With a button as sender the same call disarms in spite of AlwaysOn; the setting holds back
    // calls with a null sender.
    form->StartStopButtonClick(form->StartStopButtonTile);
    EXPECT_FALSE(engine->Running);
}

TEST_F(ArmingTest, AToggleWhileActionsWaitGivesThemUpAndIsReadyAgain)
{
    engine->Running = true;
    engine->Ready = false;
    // The state of an alert whose actions still wait for the notification delay. The stop has to
    // clear all of it, or Ready would stay false and the pending actions would remain.
    engine->PendingArchive = engine->PendingRun = true;
    engine->NotificationCountdown = 200;
    engine->LastAlertTime = now;
    form->StartStopButtonClick(form->StartStopButton);
    EXPECT_FALSE(engine->Running);
    EXPECT_FALSE(engine->AnyPending());
    EXPECT_TRUE(engine->Ready);
    EXPECT_TRUE(engine->AlertRecorded);
    EXPECT_EQ(engine->NotificationCountdown, 0);
    EXPECT_EQ(engine->LastAlertTime, 0);
}

// A stop within the notification delay stops new alerts only: the e-mails of the alerts already
// stored, one being sent and the others waiting in the outbox, all go once the server answers.
TEST_F(ArmingTest, AStopWithinTheNotificationDelayStillSendsTheNoticesOfTheStoredAlerts)
{
    // The gate file does not exist yet, so the server keeps silent and the first e-mail stays in
    // progress while the others queue up.
    qvtest::TempDir gate;
    qvtest::TSmtpServer server({"--silent-until", gate.File("answer")});
    ASSERT_GT(server.Port(), 0);
    EmailAlerts(server.Port());
    engine->Running = true;
    AlertAndReArm(0);
    AlertAndReArm(10);
    At(20);
    // Unlike the two alerts before, this one is not re-armed: Ready stays false, which puts the
    // stop inside the notification delay.
    engine->ProcessAlert(2, 0, 0);
    ASSERT_FALSE(engine->Ready);
    ASSERT_EQ(Count("email"), 3) << LogText();

    qvtest::ClickInTheMiddle(form->StartStopButton->Widget());
    ASSERT_FALSE(engine->Running);
    EXPECT_TRUE(engine->Ready);
    EXPECT_EQ(LogText().find("not sent"), std::string::npos) << LogText();

    // Creating the file lets the server answer, so the stored e-mails can go out.
    qvtest::WriteFile(gate.File("answer"), "");
    // The wait ends at three or more messages; the exact count after it then catches one sent
    // twice.
    EXPECT_TRUE(qvtest::PumpUntil([&] { return server.Messages().size() >= 3; }, 120)) << LogText();
    EXPECT_EQ(server.Messages().size(), 3u);
    DropNotices();
}

TEST_F(ArmingTest, StartAllAndStopAllToggleThisCopyWhenItRunsAlone)
{
    form->StartAll1Click(form->StartAll1);
    EXPECT_TRUE(engine->Running);
    form->StartAll1Click(form->StartAll1);  // a toggle, whatever its name
    EXPECT_FALSE(engine->Running);
    copies = 2;  // several copies: requests in the records, no toggle here
    // The engine is already disarmed here, so a toggle would arm it; staying disarmed shows that
    // none took place.
    form->StopAll1Click(form->StopAll1);
    EXPECT_FALSE(engine->Running);
}

// ---- The forced trigger ----

TEST_F(ArmingTest, AForcedTriggerWithAnEmptyBufferOnlySaysSo)
{
    dialogs->ExpectMessageBox(idOk, "No Images have been stored yet");
    form->ForceTrigger1Click(form->ForceTrigger1);
    // Nothing pending means that the expected message box was really shown.
    EXPECT_EQ(dialogs->Pending(), 0u);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(engine->LastAlertTime, 0);
}

TEST_F(ArmingTest, AForcedTriggerWhileNotReadyDoesNothing)
{
    // The buffer holds an image, so the empty-buffer message cannot be the reason why nothing
    // happens.
    engine->ImageBuffer->Add(Frame(), "a");
    engine->Ready = false;
    form->StatusPanel->SetCaption("Waiting for Alerts");
    form->ForceTrigger1Click(form->ForceTrigger1);
    EXPECT_EQ(form->StatusPanel->Caption(), "Waiting for Alerts");
    EXPECT_TRUE(steps.empty());
}

TEST_F(ArmingTest, AForcedTriggerCountsDownCollectsFiresInOrderAndRecordsAfterTheNotices)
{
    TCorvaForm::TCorva& e = *engine;
    e.SMS->Configuration->NotifyBySMS = true;
    // One gateway with index 0 gives the single "sms 0" step in the order below.
    e.SMS->Configuration->Gateways.push_back(std::make_unique<TSMSGateway>(hub.get(), e.SMS->Configuration.get(), 0));
    e.Images->Configuration->SaveImages = true;
    e.FTP->Configuration->UploadImages = true;
    e.Email->Configuration->NotifyByEmail = true;
    Outputs().EnableOutputs = Outputs().EnableKlaxon = true;
    // Two seconds of countdown, then three more images to collect; the one image before the
    // trigger is added to the buffer below.
    Camera().TriggerDelay = 2;
    Camera().ImagesBefore = 1;
    Camera().ImagesAfter = 3;
    e.ImageBuffer->Add(Frame(), "a");
    e.SMSThreadCount = 1;  // a notice still being sent when the actions have fired
    bool sawCountdown = false;
    std::string afterCountdown;
    // Called during the simulated wait with the milliseconds passed so far, so checks and frames
    // can be placed at fixed times.
    script = [&](int ms) {
        if (ms == 500)
            sawCountdown = form->ExitButton->Caption() == "  Cancel" && !e.DetectorAccepted;
        if (ms == 2100)
            afterCountdown = form->StatusPanel->Caption();
        // Frames come at 2100, 2200 and 2300 ms, which makes up the three images after the
        // trigger; later ones are surplus.
        if (ms > 2000 && ms % 100 == 0)
            Feed();  // the camera delivers after the countdown
        // The notices have fired by now but one still counts as being sent, so nothing may be
        // recorded yet. Setting the count to zero releases the record step, hence at least 4000 ms
        // of waiting in all.
        if (ms == 4000) {
            EXPECT_EQ(Count("record"), 0);
            e.SMSThreadCount = 0;
        }
    };
    form->ForceTrigger1Click(form->ForceTrigger1);
    EXPECT_TRUE(sawCountdown);
    // The steps must run in exactly this sequence: the record waits for the notices, and the movie
    // follows the record.
    const std::vector<std::string> order = {"sms 0", "archive", "upload", "email", "programs", "outputs", "record", "movie"};
    EXPECT_EQ(steps, order);
    EXPECT_NE(LogText().find("Front Door: Test Motion Trigger"), std::string::npos);
    EXPECT_GE(sliced, 4000);
    EXPECT_TRUE(e.Ready);
    EXPECT_FALSE(e.AlertInProgress);
    EXPECT_FALSE(e.ForcedTrigger);
    EXPECT_TRUE(e.DetectorAccepted);
    EXPECT_FALSE(e.Running);  // put back after the countdown
    EXPECT_EQ(afterCountdown, "Forced Trigger");
    EXPECT_EQ(form->ExitButton->Caption(), "  Exit");
    EXPECT_TRUE(form->StatusTimer->Enabled());
}

TEST_F(ArmingTest, AForcedTriggerWithoutDelayShowsNoCountdownText)
{
    Camera().TriggerDelay = 0;
    Camera().ImagesBefore = 1;
    // With no delay and no images to collect afterwards there is nothing to wait for, so no wait
    // slice may run.
    Camera().ImagesAfter = 0;
    engine->ImageBuffer->Add(Frame(), "a");
    form->ForceTrigger1Click(form->ForceTrigger1);
    EXPECT_EQ(sliced, 0);
    EXPECT_EQ(form->StatusPanel->Caption(), "Motion Alert");
    // Running programs is the one action the fixture leaves switched on; the record follows it.
    EXPECT_EQ(steps, (std::vector<std::string>{"programs", "record"}));
}

TEST_F(ArmingTest, AForcedTriggerWithNoActionOnlyShowsTheAlert)
{
    engine->Run->Configuration->RunPrograms = false;
    // A countdown would take five seconds of slices; zero slices below show that it is skipped
    // when no action is switched on.
    Camera().TriggerDelay = 5;
    engine->ImageBuffer->Add(Frame(), "a");
    form->ForceTrigger1Click(form->ForceTrigger1);
    EXPECT_EQ(sliced, 0);
    EXPECT_EQ(form->StatusPanel->Caption(), "Motion Alert");
    EXPECT_EQ(form->StatusPanel->Color(), clRed);
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(engine->Ready);
}

TEST_F(ArmingTest, AForcedTriggerIsCancelledByExitFromATimer)
{
    // The real event loop: once the countdown waits, a single-shot timer presses Exit. Nothing
    // counts the countdown down, so only the cancel ends it (or, should it fail, the guard).
    int slices = 0;
    // Replaces the simulated wait by one that runs the Qt event loop. The first slice queues the
    // press of Exit, and processEvents then delivers it while the trigger handler is still on the
    // stack.
    TCorvaForm::TCorva::SetNestedWaitForTesting([&](int ms) {
        if (slices++ == 0)
            QTimer::singleShot(0, [this] { form->ExitButtonClick(form->ExitButton); });
        else if (slices > 100000)
            SetApplicationTerminated(true);
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    });
    Camera().TriggerDelay = 30;
    engine->ImageBuffer->Add(Frame(), "a");
    form->ForceTrigger1Click(form->ForceTrigger1);
    // Had the guard ended the wait, this flag would be set; it being clear shows that the cancel
    // did.
    EXPECT_FALSE(ApplicationTerminated());
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(engine->Ready);
    EXPECT_FALSE(engine->AlertInProgress);
    EXPECT_TRUE(engine->DetectorAccepted);
    // A cancelled countdown leaves no trigger entry in the log.
    EXPECT_EQ(LogText().find("Test Motion Trigger"), std::string::npos);
}

TEST_F(ArmingTest, AForcedTriggerWhoseStepFailsStillRestoresTheDetector)
{
    Camera().ImagesBefore = 1;
    Camera().ImagesAfter = 0;
    engine->ImageBuffer->Add(Frame(), "a");
    // Makes the programs step fail in the middle of the forced trigger.
    failingStep = "programs";
    form->ForceTrigger1Click(form->ForceTrigger1);
    // The failure ends up in the log under the handler's name instead of leaving the click, and
    // the detector flags are put back all the same.
    EXPECT_NE(LogText().find("TCorvaForm::ForceTrigger1Click: step failed"), std::string::npos);
    EXPECT_TRUE(engine->DetectorAccepted);
    EXPECT_FALSE(engine->ForcedTrigger);
}

} // namespace
