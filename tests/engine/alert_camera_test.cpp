// Camera start and stop: the stream through a capture device or the network camera, the arming
// of the activation delay, the reset of the alert state and the start/stop controls.
#include "engine/alert_fixture.h"

#include "runtime/shared/log.h"
#include "store/recorder.h"
#include "toolkit/dialog_service.h"

namespace {

using alerttest::AlertTest;
using alerttest::Start;

class CameraStartStopTest : public AlertTest
{
protected:
    void SetUp() override
    {
        AlertTest::SetUp();
        // Stopped and disarmed to begin with, so a true Running or Armed seen later comes from the
        // start under test.
        engine->Running = false;
        engine->Armed = false;
        Camera().ActivationDelay = 30;
        Camera().DeviceName = "Default";
        // A capture device whose gate reports at once.
        engine->Capture.Start = [this] {
            calls.push_back("start");
            // The two flags are written as opposites: a start that fails leaves VideoStopped true,
            // and a stop that fails leaves VideoStarted true.
            engine->VideoStarted = gateWorks;
            engine->VideoStopped = !gateWorks;
        };
        engine->Capture.Stop = [this] {
            calls.push_back("stop");
            engine->VideoStopped = gateWorks;
            engine->VideoStarted = !gateWorks;
        };
        engine->Capture.Connected = [this] { return connected; };
        engine->Capture.StartStopNetwork = [this](bool start) {
            calls.push_back(start ? "network on" : "network off");
            // On a failure Running keeps its old value and the caller gets false, so a refused
            // start leaves a stopped camera stopped.
            if (gateWorks)
                engine->Running = start;
            return gateWorks;
        };
    }

    std::vector<std::string> calls;
    bool gateWorks = true;
    bool connected = true;
};

TEST_F(CameraStartStopTest, AStartRunsTheStreamArmsTheActivationDelayAndShowsTheRunningControls)
{
    engine->Recorder->Configuration->RecordImages = true;
    // The count and the time get values other than zero so that their reset shows. Times are in
    // days, so 0.1 is 2.4 hours before Start.
    engine->AlertCount = 2;
    engine->LastAlertTime = Start - 0.1;
    engine->StartStopCamera(true, true, true);

    EXPECT_EQ(calls, std::vector<std::string>{"start"});
    EXPECT_TRUE(engine->Running);
    // With a delay of 30 the start only loads the countdown; arming has to wait until it has run
    // down.
    EXPECT_FALSE(engine->Armed);
    EXPECT_EQ(engine->ActivationCountdown, 30);
    EXPECT_EQ(form->CameraTimer->Interval(), 1);  // the next tick comes at once
    EXPECT_TRUE(engine->Recorder->Configuration->NewSequence);
    EXPECT_EQ(engine->StartTime, alerttest::Steady(0));
    EXPECT_EQ(engine->AlertCount, 0);
    EXPECT_EQ(engine->LastAlertTime, 0);
    EXPECT_EQ(form->StartStopButton->Caption(), "  Stop");
    EXPECT_EQ(form->StartStopButton->Hint(), "Stop Security Camera");
    EXPECT_EQ(form->StartStopButtonTile->Hint(), "Stop Security Camera");
    EXPECT_EQ(form->Start1->Caption(), "Stop");
    EXPECT_EQ(form->Start1->ImageIndex(), 5);
    EXPECT_EQ(form->FormPanel->HandleColor(), TColor(0x00FF00));
    EXPECT_TRUE(form->StartStopButton->Enabled());
}

TEST_F(CameraStartStopTest, AMonitorOnlyCameraOrOneWithoutActivationDelayArmsAtOnce)
{
    struct TArmCase
    {
        const char* name;
        bool monitorOnly;
        int delay;
    };
    // Each row has one reason to skip the countdown: the monitor-only row keeps its delay of 30
    // and still has to end with a countdown of 0.
    for (const TArmCase& c : {TArmCase{"monitor only", true, 30}, TArmCase{"no activation delay", false, 0}}) {
        SCOPED_TRACE(c.name);
        engine->NoActionEnabled = c.monitorOnly;
        Camera().ActivationDelay = c.delay;
        engine->StartStopCamera(true, true, false);
        EXPECT_TRUE(engine->Armed);
        EXPECT_EQ(engine->ActivationCountdown, 0);
        EXPECT_EQ(form->StatusPanel->Caption(), "No Motion");
        EXPECT_EQ(form->StatusPanelTop->Caption(), "No Motion");
        // The stop has to disarm as well, which also gives the second row a disarmed engine to
        // start from.
        engine->StartStopCamera(false, true, true);
        EXPECT_FALSE(engine->Armed);
    }
}

TEST_F(CameraStartStopTest, AStartThatFailsIsReportedOnceAndLeavesTheControls)
{
    struct TFailCase
    {
        const char* name;
        bool network;
    };
    for (const TFailCase& c : {TFailCase{"capture device", false}, TFailCase{"network camera", true}}) {
        SCOPED_TRACE(c.name);
        Camera().NetworkMode = c.network;
        gateWorks = false;
        // Set beforehand, so the check below shows that a failed start does not switch the caption
        // to Stop.
        form->StartStopButton->SetCaption("  Start");
        // The log grows over both rows; remembering its length limits the search to what this
        // start wrote.
        const std::size_t logged = LogText().size();
        engine->StartStopCamera(true, true, true);
        EXPECT_FALSE(engine->Running);
        EXPECT_EQ(form->FormPanel->HandleColor(), clRed);
        EXPECT_EQ(form->StartStopButton->Caption(), "  Start");
        const std::string report = LogText().substr(logged);
        EXPECT_NE(report.find("Video Error: Unable to start video stream"), std::string::npos);
        // Searches again from one character past the first match, so a second report of the same
        // failure would be found.
        EXPECT_EQ(report.find("Unable to start video stream", report.find("Unable to start") + 1), std::string::npos);
    }
}

TEST_F(CameraStartStopTest, ACaptureDeviceThatIsNotConnectedLeavesTheSystemStopped)
{
    connected = false;
    engine->StartStopCamera(true, true, true);
    EXPECT_FALSE(engine->Running);
    EXPECT_EQ(form->StartStopButton->Caption(), "  Start");
}

TEST_F(CameraStartStopTest, AStopEndsTheStreamAndShowsTheStoppedControls)
{
    engine->StartStopCamera(true, true, true);
    // Set by hand so that its clearing by the stop shows whatever the start did with it.
    engine->Recorder->Configuration->NewSequence = true;
    Outputs().SirenDelayed = true;
    Outputs().SirenWarningCount = 4;
    engine->StartStopCamera(false, false, true);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(engine->Running);
    EXPECT_FALSE(engine->Recorder->Configuration->NewSequence);
    EXPECT_FALSE(Outputs().SirenDelayed);
    EXPECT_EQ(Outputs().SirenWarningCount, 0);
    EXPECT_EQ(form->StartStopButton->Caption(), "  Start");
    EXPECT_EQ(form->StartStopButton->Hint(), "Start Security Camera");
    EXPECT_EQ(form->Start1->Caption(), "Start");
    EXPECT_EQ(form->ActivityLed->Hint(), "Camera activity indicator");
}

TEST_F(CameraStartStopTest, ANetworkCameraStartsAndStopsThroughItsPoller)
{
    Camera().NetworkMode = true;
    connected = false;  // a network camera has no device to be connected
    engine->StartStopCamera(true, true, true);
    EXPECT_TRUE(engine->Running);
    EXPECT_EQ(engine->ActivationCountdown, 30);
    engine->StartStopCamera(false, true, true);
    EXPECT_FALSE(engine->Running);
    // The list holds no "start" or "stop", so the device callbacks were left alone.
    EXPECT_EQ(calls, (std::vector<std::string>{"network on", "network off"}));
}

TEST_F(CameraStartStopTest, ADisabledCameraIsStoppedAndItsButtonsDisabled)
{
    engine->StartStopCamera(true, true, true);
    Camera().Enabled = false;
    // This asks for a start, yet the camera has been disabled while running, so the call has to
    // end the stream instead.
    engine->StartStopCamera(true, false, true);
    EXPECT_FALSE(engine->Running);
    EXPECT_FALSE(form->StartStopButton->Enabled());
    EXPECT_FALSE(form->Start1->Enabled());
}

TEST_F(CameraStartStopTest, ACameraIsAvailableWhenOneIsChosen)
{
    struct TAvailableCase
    {
        const char* device;
        bool network;
        bool available;
    };
    // Without network mode, "None" and an empty name both mean no camera; with it the device name
    // does not matter, as the last row shows.
    for (const TAvailableCase& c : {TAvailableCase{"None", false, false}, TAvailableCase{"", false, false},
                                    TAvailableCase{"Default", false, true}, TAvailableCase{"None", true, true}}) {
        SCOPED_TRACE(c.device);
        Camera().DeviceName = c.device;
        Camera().NetworkMode = c.network;
        EXPECT_EQ(engine->CameraAvailable(), c.available);
    }
    // In configuration mode the page's choice counts.
    engine->Configuring = true;
    // The last row left network mode on, under which the saved settings would answer true, so the
    // false here can only come from the page.
    form->DeviceList->SetItemIndex(0);
    EXPECT_FALSE(engine->CameraAvailable());
    form->DeviceList->SetItemIndex(1);
    EXPECT_TRUE(engine->CameraAvailable());
}

} // namespace
