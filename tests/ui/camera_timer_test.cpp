// The status line's camera tick: the activation countdown after a start, the modes' texts, the
// notification delay and the wait for the notices before the system re-arms; the alert display's
// reset.
#include "engine/alert_fixture.h"

#include "event_counter.h"
#include "toolkit/image_list.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>

namespace {

using alerttest::AlertTest;

class CameraTimerTest : public AlertTest
{
protected:
    // One tick of the camera timer; the line it leaves.
    std::string Tick()
    {
        form->CameraTimerTimer(form->CameraTimer);
        EXPECT_EQ(form->StatusPanelTop->Caption(), form->StatusPanel->Caption());
        EXPECT_TRUE(form->CameraTimer->Enabled());
        return form->StatusPanel->Caption();
    }
};

TEST_F(CameraTimerTest, StartingShowsTheArmingSecondsAtOnceThenNoMotion)
{
    engine->Running = false;
    engine->Armed = false;
    Camera().ActivationDelay = 3;
    engine->Capture.Start = [this] { engine->VideoStarted = true; };
    engine->Capture.Connected = [] { return true; };
    form->StartStopButtonClick(form->StartStopButton);
    ASSERT_TRUE(engine->Running);
    ASSERT_EQ(form->CameraTimer->Interval(), 1);

    EXPECT_EQ(Tick(), "Active in 2 secs");  // the immediate tick, after its decrease
    EXPECT_EQ(form->CameraTimer->Interval(), 1000);
    EXPECT_EQ(form->StatusPanel->Color(), clGreen);
    EXPECT_FALSE(engine->Armed);
    EXPECT_EQ(Tick(), "Active in 1 secs");
    EXPECT_EQ(Tick(), "No Motion");
    EXPECT_TRUE(engine->Armed);
    EXPECT_EQ(engine->ActivationCountdown, 0);
    EXPECT_EQ(Tick(), "No Motion");
}

TEST_F(CameraTimerTest, AModeShowsItsOwnTextWhileTheCountdownsRun)
{
    engine->Armed = false;
    engine->ActivationCountdown = 3;
    struct TModeCase
    {
        const char* text;
        bool TCorvaForm::TCorva::*flag;
    };
    for (const TModeCase& c : {TModeCase{"Configuring", &TCorvaForm::TCorva::Configuring},
                               TModeCase{"Setting Grid", &TCorvaForm::TCorva::GridMode},
                               TModeCase{"Playback", &TCorvaForm::TCorva::PlayerMode}}) {
        SCOPED_TRACE(c.text);
        engine->*c.flag = true;
        EXPECT_EQ(Tick(), c.text);
        engine->*c.flag = false;
    }
    EXPECT_TRUE(engine->Armed);  // three ticks counted the activation down
    engine->Running = false;
    EXPECT_EQ(Tick(), "Camera Stopped");
    Camera().Enabled = false;
    EXPECT_EQ(Tick(), "Camera Disabled");
    // Black on the tooltip ground, as the indicator redraw paints it: silver there cannot be read.
    EXPECT_EQ(form->StatusPanel->FontColor(), clBlack);
    EXPECT_EQ(form->StatusPanelTop->FontColor(), clBlack);
}

TEST_F(CameraTimerTest, ReadinessReturnsOnceTheAlertIsRecordedWhileItsNoticesAreStillBeingSent)
{
    engine->Ready = false;
    engine->NotificationCountdown = 2;
    // A server that hangs keeps these threads for minutes: they must not blind the camera.
    engine->EmailThreadCount = engine->FTPThreadCount = engine->SMSThreadCount = 1;
    engine->AlertRecorded = false;
    Outputs().SirenDelayed = true;

    EXPECT_EQ(Tick(), "Active in 1 secs");
    EXPECT_EQ(Tick(), "Waiting for Alerts");  // not recorded yet
    EXPECT_FALSE(engine->Ready);
    engine->AlertRecorded = true;
    engine->LastAlertTime = now;
    EXPECT_EQ(Tick(), "No Motion");
    EXPECT_TRUE(engine->Ready);
    EXPECT_TRUE(engine->Armed);
    EXPECT_FALSE(engine->AlertRecorded);
    EXPECT_EQ(engine->LastAlertTime, 0);
    EXPECT_FALSE(Outputs().SirenDelayed);
    ASSERT_EQ(Outputs().SirenRequests.size(), 1u);
    EXPECT_FALSE(Outputs().SirenRequests[0].On);
    EXPECT_EQ(Outputs().SirenRequests[0].Type, 0);
    engine->EmailThreadCount = engine->FTPThreadCount = engine->SMSThreadCount = 0;
}

TEST_F(CameraTimerTest, WhileTheAlertDisplayShowsOnlyADirectRefreshMovesTheCountdowns)
{
    engine->Armed = false;
    engine->ActivationCountdown = 5;
    form->StatusPanel->SetCaption("Motion Alert");
    form->StatusTimer->SetEnabled(true);
    EXPECT_EQ(Tick(), "Motion Alert");
    EXPECT_EQ(engine->ActivationCountdown, 5);
    form->CameraTimerTimer(nullptr);
    EXPECT_EQ(engine->ActivationCountdown, 4);
    EXPECT_EQ(form->StatusPanel->Caption(), "Active in 4 secs");
}

TEST_F(CameraTimerTest, AStopDuringTheCancelCountdownCancelsTheAlertAtTheNextTick)
{
    engine->CancelCountdown = 3;
    engine->AlertInProgress = true;
    EXPECT_EQ(Tick(), "Cancel in 3 secs");
    EXPECT_EQ(form->StatusPanel->Color(), clRed);
    engine->Running = false;
    EXPECT_EQ(Tick(), "Camera Stopped");
    EXPECT_EQ(engine->CancelCountdown, 0);
    EXPECT_FALSE(engine->AlertInProgress);
}

TEST_F(CameraTimerTest, TheAlertDisplayReturnsToNoMotionWhenArmedAndReady)
{
    form->StatusPanel->SetCaption("Motion Alert");
    form->StatusTimer->SetEnabled(true);
    form->StatusTimerTimer(form->StatusTimer);
    EXPECT_FALSE(form->StatusTimer->Enabled());
    EXPECT_EQ(form->StatusPanel->Caption(), " No Motion");
    EXPECT_EQ(form->StatusPanelTop->Caption(), " No Motion");

    // Not while a countdown runs; the timer stops all the same.
    form->StatusPanel->SetCaption("Cancel in 3 secs");
    engine->AlertInProgress = true;
    engine->CancelCountdown = 3;
    form->StatusTimer->SetEnabled(true);
    form->StatusTimerTimer(form->StatusTimer);
    EXPECT_FALSE(form->StatusTimer->Enabled());
    EXPECT_EQ(form->StatusPanel->Caption(), "Cancel in 3 secs");
}

// Motion asks for its picture with every detection and the reset for the idle one: the window's
// and the application's icon follow, and only a change is announced to the top-level windows.
TEST_F(CameraTimerTest, TheAlertIconsAreHandedOnOnlyWhenThePictureChanges)
{
    ASSERT_GE(form->IconImages->Count(), 2);
    const auto shows = [&](int image) {
        const QImage wanted = QIcon(form->IconImages->Picture(image)).pixmap(16, 16).toImage();
        return form->Widget()->windowIcon().pixmap(16, 16).toImage() == wanted &&
               QApplication::windowIcon().pixmap(16, 16).toImage() == wanted;
    };
    qvtest::TEventCounter announced(QEvent::ApplicationWindowIconChange);
    form->Widget()->installEventFilter(&announced);
    struct TCase
    {
        const char* What;
        std::function<void()> Step;
        int Shown;
        int Announced;
    } cases[] = {
        {"motion", [&] { form->ShowAlertIcons(false, 1); }, 1, 1},
        {"motion again", [&] { form->ShowAlertIcons(false, 1); }, 1, 0},
        {"the reset", [&] { form->StatusTimerTimer(form->StatusTimer); }, 0, 1},
        {"the reset again", [&] { form->StatusTimerTimer(form->StatusTimer); }, 0, 0},
        {"motion after the reset", [&] { form->ShowAlertIcons(false, 1); }, 1, 1},
    };
    for (const TCase& c : cases) {
        announced.Count = 0;
        c.Step();
        EXPECT_EQ(announced.Count, c.Announced) << c.What;
        EXPECT_TRUE(shows(c.Shown)) << c.What;
    }
    form->Widget()->removeEventFilter(&announced);
}

} // namespace
