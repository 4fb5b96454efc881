// The video chain on the main form: the pins the camera settings join, the frame-rate gate with its
// start and stop, the size follow-up, the activity light and the motion outline.
#include "engine/engine_fixture.h"
#include "frame_sink.h"

#include "loopback_http_server.h"
#include "toolkit/message_pump.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image_files.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

TImage Gray(int width, int height, std::uint8_t value = 0)
{
    return TImage(width, height, TPixelFormat::Gray8,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, value));
}

TImage Bgr(int width, int height) { return TImage(width, height, TPixelFormat::Bgr24); }

using TSink = qvtest::TFrameSink;

void Pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class PipelineFormTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
        camera = engine->Camera->Configuration.get();
    }

    TCorvaForm& f() { return *form; }
    TCamera::TConfiguration* camera = nullptr;
};

// ---- Connecting ----

TEST_F(PipelineFormTest, ConnectVideoJoinsTheChainForTheSourceAndRotation)
{
    struct TCase
    {
        const char* why;
        bool network;
        int rotation;
    } cases[] = {
        {"capture device, no rotation", false, 0},
        {"capture device, half turn", false, 180},
        {"network camera, quarter turn", true, 90},
        {"network camera, no rotation", true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        camera->NetworkMode = c.network;
        camera->VideoRotation = c.rotation;
        ASSERT_TRUE(camera->ConnectVideo());
        TVideoOutputPin& source = c.network ? f().VLGenericGen->OutputPin() : f().VLDSCapture->OutputPin();
        EXPECT_TRUE(f().VLStartStopFilter->InputPin().IsConnectedTo(source));
        TVideoOutputPin& analysed = c.rotation ? f().VLRotate->OutputPin() : f().VLStartStopFilter->OutputPin();
        EXPECT_EQ(f().VLRotate->InputPin().IsConnectedTo(f().VLStartStopFilter->OutputPin()), c.rotation != 0);
        EXPECT_EQ(f().VLRotate->InputPin().IsConnected(), c.rotation != 0);
        EXPECT_TRUE(f().VLStoreImagesFilter->InputPin().IsConnectedTo(analysed));
        EXPECT_TRUE(f().VLMotionDetect->InputPin().IsConnectedTo(analysed));
        EXPECT_TRUE(f().VLMotionDetectFilter->InputPin().IsConnectedTo(f().VLMotionDetect->OutputPin()));
        EXPECT_TRUE(f().VLDSVideoLogger->InputPin.IsConnectedTo(f().VLAVIFilter->OutputPin()));
        // The difference images stay unconnected; the player's review chain stays joined.
        EXPECT_FALSE(f().VLMotionDetect->MotionOutputPin().IsConnected());
        EXPECT_TRUE(f().VLMotionDetectReview->InputPin().IsConnectedTo(f().VLGenericFilterReview->OutputPin()));
    }
}

TEST_F(PipelineFormTest, ConnectVideoLeavesExistingLinksAndFramesFlowThroughThem)
{
    camera->VideoRotation = 0;
    ASSERT_TRUE(camera->ConnectVideo());
    // A listener of the gate that the chain does not know, and the links made before, survive a
    // second connect: nothing is taken apart and joined again.
    TSink listener;
    listener.pin.Connect(f().VLStartStopFilter->OutputPin());
    ASSERT_TRUE(camera->ConnectVideo());
    EXPECT_TRUE(listener.pin.IsConnectedTo(f().VLStartStopFilter->OutputPin()));
    camera->VideoWidth = 8;
    camera->VideoHeight = 6;
    f().VLDSCapture->OutputPin().Send(TVideoFrame(Bgr(8, 6)));
    EXPECT_EQ(listener.frames.size(), 1u);
    EXPECT_EQ(f().VLStoreImagesFilter->Waiting(), 1u);  // the store's hand-over holds the frame
    Pump();
    EXPECT_EQ(f().VLStoreImagesFilter->Waiting(), 0u);
}

TEST_F(PipelineFormTest, TurningTheRotationOffJoinsStoreAndDetectorToTheGate)
{
    camera->VideoRotation = 90;
    ASSERT_TRUE(camera->ConnectVideo());
    ASSERT_TRUE(f().VLMotionDetect->InputPin().IsConnectedTo(f().VLRotate->OutputPin()));
    camera->VideoRotation = 0;
    ASSERT_TRUE(camera->ConnectVideo());
    EXPECT_FALSE(f().VLRotate->InputPin().IsConnected());
    EXPECT_TRUE(f().VLStoreImagesFilter->InputPin().IsConnectedTo(f().VLStartStopFilter->OutputPin()));
    EXPECT_TRUE(f().VLMotionDetect->InputPin().IsConnectedTo(f().VLStartStopFilter->OutputPin()));
}

TEST_F(PipelineFormTest, DisconnectVideoFreesEveryInputOfTheChain)
{
    camera->VideoRotation = 270;
    ASSERT_TRUE(camera->ConnectVideo());
    ASSERT_TRUE(camera->DisconnectVideo());
    for (TVideoInputPin* input : {&f().VLRotate->InputPin(), &f().VLStartStopFilter->InputPin(),
                                  &f().VLStoreImagesFilter->InputPin(), &f().VLMotionDetect->InputPin(),
                                  &f().VLMotionDetectFilter->InputPin(), &f().VLDSVideoLogger->InputPin})
        EXPECT_FALSE(input->IsConnected());
    EXPECT_FALSE(f().VLDSCapture->OutputPin().IsConnected());
    // A second disconnect finds nothing to do and still succeeds.
    EXPECT_TRUE(camera->DisconnectVideo());
}

TEST_F(PipelineFormTest, WithoutTheMainFormTheChainOperationsFailAndSaySo)
{
    hub->MainForm = nullptr;
    EXPECT_FALSE(camera->ConnectVideo());
    EXPECT_FALSE(camera->DisconnectVideo());
    EXPECT_FALSE(camera->StartStopIpCamera(true));
    hub->MainForm = form.get();
    const std::string log = LogText();
    for (const char* where : {"TCamera::TConfiguration::ConnectVideo", "TCamera::TConfiguration::DisconnectVideo",
                              "TCamera::TConfiguration::StartStopIpCamera"})
        EXPECT_NE(log.find(std::string(where) + ": Pointer to Quorvane main form is NULL"), std::string::npos)
            << where << "\n"
            << log;
}

// ---- The frame-rate gate ----

class GateTest : public PipelineFormTest
{
protected:
    void SetUp() override
    {
        PipelineFormTest::SetUp();
        f().GateClock = [this] { return base + std::chrono::nanoseconds(ns); };
        f().VLStartStopFilter->InputPin().Connect(source);
        sink.pin.Connect(f().VLStartStopFilter->OutputPin());
        camera->NetworkMode = false;
        camera->VideoWidth = 32;
        camera->VideoHeight = 24;
    }
    // Sends a frame at the given time (ms after the start); true when the gate let it pass.
    bool FrameAt(double at, int width = 32, int height = 24)
    {
        return FrameAtNs(static_cast<std::int64_t>(std::llround(at * 1e6)), width, height);
    }
    bool FrameAtNs(std::int64_t at, int width = 32, int height = 24)
    {
        ns = at;
        const std::size_t before = sink.frames.size();
        source.Send(TVideoFrame(Bgr(width, height)));
        return sink.frames.size() > before;
    }

    // Some hours after the clock's start, as a machine's steady clock reads.
    const std::chrono::steady_clock::time_point base = std::chrono::steady_clock::time_point(5h);
    std::int64_t ns = 0;
    TVideoOutputPin source;
    TSink sink;
};

TEST_F(GateTest, PassesOneFrameInFourAtAThirdOfASecondAndStartsWithThatPeriod)
{
    camera->FrameInterval = 1000.0 / 3.0;
    std::vector<int> passed;
    for (int at = 0; at <= 900; at += 100)
        if (FrameAt(at))
            passed.push_back(at);
    EXPECT_EQ(passed, (std::vector<int>{0, 400, 800}));

    // 333.33... ms is 3333333 units of 100 ns.
    source.SendOperation({TStreamOperationKind::Start, 32, 24, 1});
    ASSERT_EQ(sink.operations.size(), 1u);
    EXPECT_EQ(sink.operations[0].Period, 3333333);
    EXPECT_EQ(sink.operations[0].Width, 32);
    Pump();
    EXPECT_TRUE(engine->VideoStarted);
    EXPECT_FALSE(engine->VideoStopped);
    // Started already: a second start is not announced again.
    source.SendOperation({TStreamOperationKind::Start, 32, 24, 1});
    EXPECT_EQ(sink.operations.size(), 1u);
    source.SendOperation({TStreamOperationKind::Stop});
    Pump();
    EXPECT_FALSE(engine->VideoStarted);
    EXPECT_TRUE(engine->VideoStopped);
}

// A camera that delivers at the chosen rate gets every frame through: the frames come one interval
// apart to the nanosecond, wherever within a microsecond the first one falls. Whole milliseconds
// read 333.3 ms as 333 and turned every third frame of the default 3 fps away.
TEST_F(GateTest, FramesExactlyOneIntervalApartAllPass)
{
    struct TCase
    {
        const char* why;
        double interval;    // ms
        std::int64_t start; // ns after the clock's start of the test
    } cases[] = {
        {"3 fps, the default", 1000.0 / 3.0, 0},
        {"3 fps, starting late in a microsecond", 1000.0 / 3.0, 999},
        {"7 fps", 1000.0 / 7.0, 400},
        {"30 fps", 1000.0 / 30.0, 1},
        {"25 fps, whole milliseconds", 40.0, 0},
    };
    std::int64_t offset = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        camera->FrameInterval = c.interval;
        // Each case starts long after the one before, so its first frame passes.
        offset += std::int64_t{3600} * 1000000000;
        const double period = c.interval * 1e6;  // ns
        int passed = 0;
        std::int64_t last = 0;
        for (int i = 0; i < 60; ++i) {
            last = offset + c.start + static_cast<std::int64_t>(std::floor(i * period));
            passed += FrameAtNs(last) ? 1 : 0;
        }
        EXPECT_EQ(passed, 60);
        // The gate still gates: a frame a millisecond short of the interval waits.
        EXPECT_FALSE(FrameAtNs(last + static_cast<std::int64_t>(std::floor(period)) - 1000000));
    }
}

// A generator's frames come one interval apart by the ticks they were made for, while its thread
// wakes a few milliseconds late, more so on some ticks than on others: every frame passes, and one
// made a millisecond short of the interval still waits however late it comes.
TEST_F(GateTest, GeneratedFramesCountFromTheTickTheyWereMadeFor)
{
    camera->FrameInterval = 100.0;
    const std::int64_t lateness[] = {3, 0, 11, 1, 6, 0, 14, 2};  // ms
    const auto sendMadeFor = [&](std::int64_t due, std::int64_t late) {
        ns = due + late * 1000000;
        TVideoFrame frame(Bgr(32, 24));
        frame.SetDue(base + std::chrono::nanoseconds(due));
        const std::size_t before = sink.frames.size();
        source.Send(frame);
        return sink.frames.size() > before;
    };
    int passed = 0;
    std::int64_t due = 0;
    for (int i = 0; i < 60; ++i) {
        due = static_cast<std::int64_t>(i) * 100000000;
        passed += sendMadeFor(due, lateness[i % std::size(lateness)]) ? 1 : 0;
    }
    EXPECT_EQ(passed, 60);
    EXPECT_FALSE(sendMadeFor(due + 99000000, 20));
    EXPECT_TRUE(sendMadeFor(due + 100000000, 0));
}

TEST_F(GateTest, AFrameOfANewSizeChangesTheSettingsAndTheNextOfThatSizePasses)
{
    camera->FrameInterval = 100;
    struct TCase
    {
        int rotation;
        int rotateWidth, rotateHeight;
    } cases[] = {{0, 40, 30}, {90, 30, 40}, {180, 40, 30}};
    double at = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.rotation);
        camera->VideoRotation = c.rotation;
        camera->VideoWidth = 32;
        camera->VideoHeight = 24;
        EXPECT_FALSE(FrameAt(at += 1000, 40, 30));
        EXPECT_EQ(camera->VideoWidth, 40);
        EXPECT_EQ(camera->VideoHeight, 30);
        Pump();
        EXPECT_EQ(f().VLRotate->Width(), c.rotateWidth);
        EXPECT_EQ(f().VLRotate->Height(), c.rotateHeight);
        EXPECT_TRUE(FrameAt(at += 1000, 40, 30));
    }
}

// A 640 x 480 camera opens at the factor the user saved, not at the one the window grew to for
// the placeholder size it holds before the first picture. The offscreen screen of 800 x 600 hides
// the difference (every factor shrinks to fit it), so the test runs again in a child process
// whose screen is 1920 x 1200.
TEST_F(GateTest, TheFirstRealPictureIsShownAtTheSavedZoom)
{
    if (!qvtest::OnChildScreen()) {
        qvtest::PassesOnScreen({1920, 1200});
        return;
    }
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), 1920);
    camera->FrameInterval = 100;
    camera->ZoomFactor = 1.0;  // as saved
    // Before the first picture the rotation stage holds its placeholder size, 320 x 240: the
    // window grows the factor to show at least 640 x 480.
    f().VLRotate->SetWidth(320);
    f().VLRotate->SetHeight(240);
    engine->ResizeWindow(-1, -1);
    ASSERT_DOUBLE_EQ(camera->ZoomFactor, 2.0);
    const QSize atStart = f().Widget()->size();

    EXPECT_FALSE(FrameAt(1000, 640, 480));
    Pump();
    EXPECT_EQ(f().VLRotate->Width(), 640);
    EXPECT_DOUBLE_EQ(camera->ZoomFactor, 1.0);
    // 640 x 480 at 1.0 takes the room that 320 x 240 took at 2.0.
    EXPECT_EQ(f().Widget()->size(), atStart);
}

TEST_F(GateTest, AnEmptyFrameIsDroppedAndLeavesTheSize)
{
    camera->FrameInterval = 100;
    EXPECT_FALSE(FrameAt(0, 0, 0));
    EXPECT_EQ(camera->VideoWidth, 32);
    EXPECT_EQ(camera->VideoHeight, 24);
    EXPECT_TRUE(FrameAt(1000));
}

TEST_F(GateTest, TheActivityLightFlashesPerFrameWhenSlowAndStaysOnWhenFast)
{
    struct TCase
    {
        const char* why;
        bool network;
        double interval;
        bool onAtStart;   // lit by the start
        bool flashes;     // lit by each passed frame, with its off timer
    } cases[] = {
        {"capture at 0.5 frames per second", false, 2000, false, true},
        {"capture at 3 frames per second", false, 1000.0 / 3.0, true, false},
        {"capture at exactly one per second", false, 1000, true, false},
        {"network camera, slow", true, 2000, false, false},
    };
    double at = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        camera->NetworkMode = c.network;
        camera->FrameInterval = c.interval;
        f().ActivityLed->SetActive(false);
        f().ActivityDelayTimer->SetEnabled(false);
        source.SendOperation({TStreamOperationKind::Start, 32, 24, 1});
        Pump();
        EXPECT_EQ(f().ActivityLed->Active(), c.onAtStart);
        f().ActivityLed->SetActive(false);
        ASSERT_TRUE(FrameAt(at += 5000));
        Pump();
        EXPECT_EQ(f().ActivityLed->Active(), c.flashes);
        EXPECT_EQ(f().ActivityDelayTimer->Enabled(), c.flashes);
        if (c.flashes) {
            EXPECT_EQ(f().ActivityLed->Hint(), "Camera Image Received Successfully");
        }
        f().ActivityLed->SetActive(true);
        source.SendOperation({TStreamOperationKind::Stop});
        Pump();
        // Only the steady light is put out by the stop.
        EXPECT_EQ(f().ActivityLed->Active(), !c.onAtStart);
    }
}

TEST_F(GateTest, FramesFromAnotherThreadReachTheWindowOnlyThroughItsOwnThread)
{
    camera->FrameInterval = 10;
    camera->VideoRotation = 0;
    std::thread source_thread([&] {
        ns = 0;
        source.Send(TVideoFrame(Bgr(64, 48)));  // a new size
    });
    source_thread.join();
    EXPECT_EQ(camera->VideoWidth, 64);
    EXPECT_EQ(f().VLRotate->Width(), 640);  // not yet: the follow-up waits for the form's thread
    Pump();
    EXPECT_EQ(f().VLRotate->Width(), 64);
    EXPECT_EQ(f().VLRotate->Height(), 48);
}

// ---- Motion outline ----

class MotionHandlerTest : public PipelineFormTest
{
protected:
    void SetUp() override
    {
        PipelineFormTest::SetUp();
        TVLMotionDetect& detector = *f().VLMotionDetect;
        detector.SetSynchronizeType(stNone);
        detector.MotionGrid().SetCols(2);
        detector.MotionGrid().SetRows(2);
        f().StringGrid->SetColCount(2);
        f().StringGrid->SetRowCount(2);
        camera->HighlightMotion = true;
    }
    // Two 20 x 20 frames: the second changes 50 pixels of cell (0, 0) (50 %), 15 of cell (1, 1)
    // and 5 of cell (1, 0); the detector reports cell (0, 0).
    void Analyse(std::uint8_t g00, std::uint8_t g10, std::uint8_t g01, std::uint8_t g11)
    {
        TVLMotionGrid& grid = f().VLMotionDetect->MotionGrid();
        grid.SetItem(0, 0, g00);
        grid.SetItem(1, 0, g10);
        grid.SetItem(0, 1, g01);
        grid.SetItem(1, 1, g11);
        TImage still = Gray(20, 20), moved = Gray(20, 20);
        std::uint8_t* bits = moved.MutableBits();
        const auto change = [&](int x0, int y0, int count) {
            for (int i = 0; i < count; ++i)
                bits[(y0 + i / 10) * 20 + x0 + i % 10] = 250;
        };
        change(0, 0, 50);
        change(10, 10, 15);
        change(10, 0, 5);
        f().VLMotionDetect->ProcessImage(TVideoFrame(still));
        f().VLMotionDetect->ProcessImage(TVideoFrame(moved));
    }
    std::vector<TGridCell> Tops() const { return form->StringGrid->TopEdges; }
};

TEST_F(MotionHandlerTest, CellsAboveTheirHighlightValueAndTheReportedCellAreOutlined)
{
    using C = TGridCell;
    struct TCase
    {
        const char* why;
        std::uint8_t g00, g10, g01, g11;
        std::vector<C> tops;
    } cases[] = {
        // Highlight value 100 - 10 g: 10 for g = 9, 50 for g = 5 (strictly above).
        {"all 9: 50 % and 15 % are above 10, 5 % is not", 9, 9, 9, 9, {{0, 0}, {1, 1}}},
        {"cell (1, 1) at 5 needs more than 50 %", 9, 9, 9, 5, {{0, 0}}},
        {"the reported cell is outlined whatever its own value", 5, 9, 9, 9, {{0, 0}, {1, 1}}},
        {"cell (1, 0) at 0 is never hot", 9, 0, 9, 9, {{0, 0}, {1, 1}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        form->StringGrid->ClearOutline();
        f().HighlightDelayTimer->SetEnabled(false);
        Analyse(c.g00, c.g10, c.g01, c.g11);
        EXPECT_EQ(Tops(), c.tops);
        EXPECT_TRUE(f().HighlightDelayTimer->Enabled());
    }
}

TEST_F(MotionHandlerTest, NoOutlineWhileTheGridIsEditedOrHighlightingIsOff)
{
    struct TCase
    {
        const char* why;
        bool editing, highlight, outlineMode, gridMode;
    } cases[] = {
        {"grid being edited", true, true, true, false},
        {"highlighting off", false, false, true, false},
        {"neither outline nor cell mode", false, true, false, false},
        {"the engine's grid mode", false, true, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        form->StringGrid->ClearOutline();
        form->StringGrid->SetAllowEdit(c.editing);
        form->StringGrid->MotionOutline = c.outlineMode;
        camera->HighlightMotion = c.highlight;
        engine->GridMode = c.gridMode;
        f().HighlightDelayTimer->SetEnabled(false);
        Analyse(9, 9, 9, 9);
        EXPECT_TRUE(Tops().empty());
        EXPECT_FALSE(f().HighlightDelayTimer->Enabled());
    }
}

// The red outline follows the motion: a second after the last moving frame it is gone from the
// picture, and a click on Stop takes it away at once.
TEST_F(MotionHandlerTest, TheOutlineGoesASecondAfterTheMotionAndAtOnceOnStop)
{
    const auto outlined = [this] {
        const TCorvaStringGrid& g = *form->StringGrid;
        return !g.TopEdges.empty() || !g.BottomEdges.empty() || !g.LeftEdges.empty() || !g.RightEdges.empty();
    };
    Analyse(9, 9, 9, 9);
    ASSERT_TRUE(outlined());
    // Still frames follow; the delay timer runs out in its own time.
    for (int i = 0; i < 600 && f().HighlightDelayTimer->Enabled(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(f().HighlightDelayTimer->Enabled());
    EXPECT_FALSE(outlined());

    engine->Capture.Start = [this] { engine->VideoStarted = true; engine->VideoStopped = false; };
    engine->Capture.Stop = [this] { engine->VideoStopped = true; engine->VideoStarted = false; };
    engine->Capture.Connected = [] { return true; };
    engine->Running = true;
    Analyse(9, 9, 9, 9);
    ASSERT_TRUE(outlined());
    f().StartStopButton->Widget()->resize(80, 30);
    QTest::mouseClick(f().StartStopButton->Widget(), Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_FALSE(engine->Running);
    EXPECT_FALSE(outlined());
}

TEST_F(PipelineFormTest, AnalysedFramesBecomeTheGridBackgroundOnlyWithoutLiveVideo)
{
    TVideoOutputPin detectorOut;
    f().VLMotionDetectFilter->InputPin().Connect(detectorOut);
    camera->LiveVideo = true;
    detectorOut.Send(TVideoFrame(Bgr(12, 10)));
    Pump();
    EXPECT_TRUE(f().StringGrid->BackgroundBitmap().Empty());
    camera->LiveVideo = false;
    detectorOut.Send(TVideoFrame(Bgr(12, 10)));
    Pump();
    EXPECT_EQ(f().StringGrid->BackgroundBitmap().Width(), 12);
}

// An unplugged webcam stopped delivering while the window went on showing a watching camera.
TEST_F(PipelineFormTest, ALostCaptureDeviceStopsTheRunningCameraButNotANetworkOne)
{
    engine->VideoStopped = true;  // the gate saw the capture's end
    camera->NetworkMode = true;
    engine->Running = true;
    f().CaptureLost();
    EXPECT_TRUE(engine->Running);  // a network camera has its own failures
    camera->NetworkMode = false;
    f().CaptureLost();
    EXPECT_FALSE(engine->Running);
}

// ---- Network camera ----

bool PumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PumpMessages(5);
    }
    return true;
}

std::string Jpeg(int width, int height)
{
    TImage image(width, height);
    std::uint8_t* bits = image.MutableBits();
    for (std::size_t i = 0; i < image.ByteSize(); ++i)
        bits[i] = static_cast<std::uint8_t>(40 + (i / 3) % 64);
    const std::vector<std::uint8_t> bytes = EncodeJpeg(image);
    return std::string(bytes.begin(), bytes.end());
}

class NetworkCameraTest : public PipelineFormTest
{
protected:
    void SetUp() override
    {
        PipelineFormTest::SetUp();
        poller = dynamic_cast<TIpCameraThread*>(camera->IpCameraThread);
        ASSERT_NE(poller, nullptr);
        camera->NetworkMode = true;
        camera->VideoRotation = 0;
        camera->VideoWidth = 320;
        camera->VideoHeight = 240;
        f().VLRotate->SetWidth(320);
        f().VLRotate->SetHeight(240);
        ASSERT_TRUE(camera->ConnectVideo());
        sink.pin.Connect(f().VLStartStopFilter->OutputPin());
        SetImageUrl(server.Base() + "/image.jpg");
        // Running and idle, as the program keeps it while the camera is stopped.
        while (poller->Suspended())
            poller->Resume();
    }

    // The poller's settings change only while it is held.
    void SetImageUrl(const std::string& url)
    {
        poller->Suspend();
        poller->ImageUrl = url;
        poller->Resume();
    }

    // Points the poller at a camera that takes the connection and never answers, with the time-out
    // given.
    qvtest::TLoopbackServer& StalledCamera(int timeoutMs)
    {
        stalled_ = std::make_unique<qvtest::TLoopbackServer>([](const qvtest::TSeenRequest&) {
            qvtest::TReply reply;
            reply.DelayMs = 600000;  // ends when the client gives up
            return reply;
        });
        SetImageUrl(stalled_->Base() + "/image.jpg");
        poller->Suspend();
        poller->Timeout = timeoutMs;
        poller->Resume();
        return *stalled_;
    }

    // While closed, the camera holds each image reply until the test opens it again (or, as a
    // last resort that fails the test, for HoldLimit).
    class TImageGate
    {
    public:
        static constexpr auto HoldLimit = 30s;
        void Close()
        {
            std::lock_guard guard(lock_);
            closed_ = true;
        }
        void Open()
        {
            {
                std::lock_guard guard(lock_);
                closed_ = false;
            }
            changed_.notify_all();
        }
        void Pass(const qvtest::TSeenRequest& request)
        {
            std::unique_lock guard(lock_);
            if (!closed_ || request.Target != "/image.jpg")
                return;
            ++holding_;
            if (!changed_.wait_for(guard, HoldLimit, [this] { return !closed_; }))
                limitReached_ = true;
            --holding_;
        }
        int Holding()
        {
            std::lock_guard guard(lock_);
            return holding_;
        }
        bool LimitReached()
        {
            std::lock_guard guard(lock_);
            return limitReached_;
        }

    private:
        std::mutex lock_;
        std::condition_variable changed_;
        bool closed_ = false;
        int holding_ = 0;
        bool limitReached_ = false;
    };

    void TearDown() override
    {
        gate.Open();
        PipelineFormTest::TearDown();
    }

    qvtest::TFrameSequence frames{"/image.jpg", {qvtest::TFrameSequence::Jpeg(Jpeg(64, 48))}};
    TImageGate gate;
    qvtest::TLoopbackServer server{[this](const qvtest::TSeenRequest& r) {
        gate.Pass(r);
        return frames(r);
    }};
    TIpCameraThread* poller = nullptr;
    TSink sink;
    std::unique_ptr<qvtest::TLoopbackServer> stalled_;
};

TEST_F(NetworkCameraTest, StartTakesTheCamerasSizeRunsTheGeneratorAndStopHoldsThePoller)
{
    ASSERT_TRUE(camera->StartStopIpCamera(true)) << LogText();
    EXPECT_EQ(camera->VideoWidth, 64);
    EXPECT_EQ(camera->VideoHeight, 48);
    EXPECT_EQ(camera->LastNetworkImage.Width(), 64);  // handed over as the poller's image would be
    EXPECT_TRUE(engine->Running);
    EXPECT_TRUE(engine->VideoStarted);
    EXPECT_TRUE(f().VLGenericGen->Running());
    EXPECT_TRUE(poller->Polling);
    EXPECT_FALSE(poller->Suspended());
    // The camera's picture comes down the chain at its own size.
    // The generator's thread goes on adding frames: what it added is read under the sink's lock.
    ASSERT_TRUE(PumpUntil([&] { return sink.FrameCount() > 0; }));
    {
        std::lock_guard lock(sink.mutex);
        EXPECT_EQ(sink.frames[0].Width(), 64);
        EXPECT_EQ(sink.frames[0].Height(), 48);
        ASSERT_FALSE(sink.operations.empty());
        EXPECT_EQ(sink.operations[0].Kind, TStreamOperationKind::Start);
    }

    ASSERT_TRUE(camera->StartStopIpCamera(false));
    EXPECT_FALSE(engine->Running);
    EXPECT_TRUE(engine->VideoStopped);
    EXPECT_FALSE(f().VLGenericGen->Running());
    EXPECT_FALSE(poller->Polling);
    EXPECT_TRUE(poller->Suspended());
    poller->Resume();
}

// The camera's images messages that reached the window's thread.
class TImageMessages : public QObject
{
public:
    TImageMessages() { QCoreApplication::instance()->installEventFilter(this); }
    ~TImageMessages() override { QCoreApplication::instance()->removeEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (const AppMessageEvent* message = AppMessageEvent::From(event);
            message && message->Message() == WM_IMAGERECEIVED)
            ++Count;
        return false;
    }
};

// While the camera runs, the generator's ticks take the poller's newest image themselves: a frame
// wakes the window's thread once, for its tick, and no image message comes besides. The picture
// the chain carries is the camera's present one, and it lights the activity LED and clears the
// status line as a message did. Once stopped, the poller posts its images again.
TEST_F(NetworkCameraTest, TheTicksTakeTheCamerasImagesWithoutAMessageEach)
{
    ASSERT_TRUE(camera->StartStopIpCamera(true)) << LogText();
    EXPECT_TRUE(poller->TakenByTicks);
    TImageMessages messages;
    engine->SetStatusMessage(true, "Camera Error", 60, false, false, clWhite);
    f().ActivityLed->SetActive(false);
    // The camera now shows a white room: the frames after it must carry it.
    TImage white(64, 48);
    std::fill_n(white.MutableBits(), white.ByteSize(), std::uint8_t{235});
    const std::vector<std::uint8_t> whiteJpeg = EncodeJpeg(white);
    qvtest::TFrameSequence whiteFrames{"/image.jpg",
                                       {qvtest::TFrameSequence::Jpeg(std::string(whiteJpeg.begin(), whiteJpeg.end()))}};
    qvtest::TLoopbackServer whiteCamera{[&](const qvtest::TSeenRequest& r) { return whiteFrames(r); }};
    SetImageUrl(whiteCamera.Base() + "/image.jpg");
    const auto whiteFrame = [](const TVideoFrame& frame) {
        const TImage& image = frame.Image();
        return image.Width() == 64 && image.Bits()[(24 * 64 + 32) * 3] > 200;
    };
    std::size_t seen = 0;
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(sink.mutex);
        for (; seen < sink.frames.size(); ++seen)
            if (whiteFrame(sink.frames[seen]))
                return true;
        return false;
    })) << LogText();
    EXPECT_TRUE(whiteFrame(TVideoFrame(camera->LastNetworkImage)));
    EXPECT_TRUE(f().ActivityLed->Active());
    EXPECT_EQ(f().ActivityLed->Hint(), "Camera Image Received Successfully");
    EXPECT_NE(f().StatusLabel->Hint(), "Camera Error");
    EXPECT_EQ(messages.Count, 0);

    ASSERT_TRUE(camera->StartStopIpCamera(false));
    EXPECT_FALSE(poller->TakenByTicks);
    poller->Resume();
}

TEST_F(NetworkCameraTest, AStartThatTakesANewSizeOpensNoBoxWhateverTheDelays)
{
    // Settings the camera page would warn about when the user saves it. A start re-reads the page
    // for the camera's new size; a box then would hold the start until someone answered it, and
    // the dialog service of this suite fails the test on one.
    camera->ActivationDelay = 0;
    camera->NotificationDelay = 1;
    camera->TriggerDelay = 0;
    camera->FrameNumber = 25;
    camera->FrameSeconds = 1;
    ASSERT_TRUE(camera->StartStopIpCamera(true)) << LogText();
    EXPECT_EQ(camera->VideoWidth, 64);
    EXPECT_EQ(camera->ActivationDelay, 0);
    EXPECT_EQ(camera->TriggerDelay, 0);
    EXPECT_TRUE(engine->Running);
    ASSERT_TRUE(camera->StartStopIpCamera(false));
    poller->Resume();
}

// The first picture is fetched by the poller while the window waits, pumping, for the camera's
// time-out; a camera that stalls then fails the start with the reason instead of being polled.
TEST_F(NetworkCameraTest, AStalledCameraFailsTheStartAfterItsTimeOutWhileTheWindowRuns)
{
    qvtest::TLoopbackServer& stalled = StalledCamera(300);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    EXPECT_FALSE(camera->StartStopIpCamera(true));
    EXPECT_GT(ticks, 0);  // the window's timers went on meanwhile
    EXPECT_NE(LogText().find("TCamera::TConfiguration::StartStopIpCamera: The network camera sent no image within 300 ms"),
              std::string::npos)
        << LogText();
    EXPECT_FALSE(f().VLGenericGen->Running());
    EXPECT_FALSE(engine->Running);
    EXPECT_FALSE(poller->Polling);
    EXPECT_FALSE(poller->Suspended());  // idling
    EXPECT_EQ(camera->VideoWidth, 320);
    EXPECT_EQ(stalled.Requests().size(), 1u);
}

// The start button sets the running flag before it starts the camera: a camera that stalled then
// failed the start but left the window showing a watching camera that polled nothing, for good.
// The failed start leaves the system stopped, and the next click starts the camera come back.
TEST_F(NetworkCameraTest, AStartClickOnAStalledCameraLeavesTheSystemStoppedUntilTheNextClick)
{
    StalledCamera(300);
    camera->Enabled = true;
    ASSERT_FALSE(engine->Running);
    f().StartStopButtonClick(f().StartStopButton);
    EXPECT_FALSE(engine->Running);
    EXPECT_FALSE(f().VLGenericGen->Running());
    EXPECT_FALSE(poller->Polling);
    EXPECT_EQ(f().StartStopButton->Caption(), "  Start");
    EXPECT_NE(LogText().find("Unable to start video stream"), std::string::npos) << LogText();

    SetImageUrl(server.Base() + "/image.jpg");
    f().StartStopButtonClick(f().StartStopButton);
    EXPECT_TRUE(engine->Running);
    EXPECT_TRUE(poller->Polling);
    EXPECT_EQ(f().StartStopButton->Caption(), "  Stop");
    ASSERT_TRUE(PumpUntil([&] { return sink.FrameCount() > 0; }));
    f().StartStopButtonClick(f().StartStopButton);
    EXPECT_FALSE(engine->Running);
    poller->Resume();
}

// Closing the window (or clicking Stop) while a start waits for a stalled camera's first image
// stops the camera from inside that wait. The start waited out the camera's whole time-out all
// the same, and the program went on running, without its window, until it had.
TEST_F(NetworkCameraTest, AStopWhileTheStartWaitsForTheFirstImageEndsTheWaitAndTheStart)
{
    const int timeoutMs = 60000;
    qvtest::TLoopbackServer& stalled = StalledCamera(timeoutMs);
    QTimer::singleShot(50, [&] {
        // As the window's close does, once the start has asked.
        ASSERT_TRUE(stalled.WaitForRequests(1, timeoutMs));
        EXPECT_TRUE(camera->StartStopIpCamera(false));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(camera->StartStopIpCamera(true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeoutMs / 2));
    EXPECT_FALSE(engine->Running);
    EXPECT_FALSE(f().VLGenericGen->Running());
    EXPECT_FALSE(poller->Polling);
    EXPECT_EQ(LogText().find("sent no image"), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("The network camera was stopped before it sent an image"), std::string::npos)
        << LogText();
    poller->Resume();
}

TEST_F(NetworkCameraTest, AnImageUrlThatFailsTheCheckStartsNothing)
{
    SetImageUrl("~no camera~");
    EXPECT_FALSE(camera->StartStopIpCamera(true));
    EXPECT_FALSE(f().VLGenericGen->Running());
    EXPECT_FALSE(engine->Running);
    EXPECT_FALSE(poller->Polling);
    EXPECT_FALSE(poller->Suspended());  // resumed, idling
    EXPECT_EQ(camera->VideoWidth, 320);  // no image, no new size
}

TEST_F(NetworkCameraTest, OutsideNetworkModeNothingHappens)
{
    camera->NetworkMode = false;
    EXPECT_FALSE(camera->StartStopIpCamera(true));
    EXPECT_EQ(frames.Served(), 0u);
    EXPECT_FALSE(f().VLGenericGen->Running());
}

TEST_F(NetworkCameraTest, AMoveClickReachesTheRunningCameraWithItsStepAndPollingGoesOn)
{
    poller->Suspend();
    poller->PanLeftUrl = server.Base() + "/move?dir=left&step=";
    poller->TiltUpUrl = server.Base() + "/move?dir=up&step=";
    poller->Resume();
    ASSERT_TRUE(camera->StartStopIpCamera(true)) << LogText();
    const auto seen = [&](const std::string& target) {
        for (const qvtest::TSeenRequest& request : server.Requests())
            if (request.Target == target)
                return true;
        return false;
    };
    f().CameraPanValueEdit->SetEnabled(true);
    f().CameraPanValueEdit->SetText("15");
    f().CameraTiltValueEdit->SetEnabled(false);
    f().CameraTiltValueEdit->SetText("15");
    f().CameraPanLeftButton->OnClick(f().CameraPanLeftButton);
    f().CameraTiltUpButton->OnClick(f().CameraTiltUpButton);
    ASSERT_TRUE(PumpUntil([&] { return seen("/move?dir=up&step="); })) << LogText();
    const std::vector<qvtest::TSeenRequest> requests = server.Requests();
    std::vector<std::string> moves;
    std::size_t lastMove = 0;
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (requests[i].Target.rfind("/move", 0) == 0) {
            moves.push_back(requests[i].Target);
            lastMove = i;
        }
    EXPECT_EQ(moves, (std::vector<std::string>{"/move?dir=left&step=15", "/move?dir=up&step="}))
        << "in order, a disabled value edit sends no step";
    // The camera is polled again after its moves.
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() > lastMove + 1; }));
    EXPECT_EQ(server.Requests()[lastMove + 1].Target, "/image.jpg");
    ASSERT_TRUE(camera->StartStopIpCamera(false));
    poller->Resume();
}

// The poller holds for the click; a camera slow to send its picture must not hold the window.
TEST_F(NetworkCameraTest, AMoveClickReturnsWhileTheCameraStillHoldsItsImage)
{
    poller->Suspend();
    poller->PanLeftUrl = server.Base() + "/move?dir=left&step=";
    poller->Timeout = 600000;  // the poller never gives up on the picture by itself
    poller->Resume();
    ASSERT_TRUE(camera->StartStopIpCamera(true)) << LogText();
    gate.Close();
    ASSERT_TRUE(PumpUntil([&] { return gate.Holding() > 0; })) << "the poller waits for a picture";
    f().CameraPanValueEdit->SetEnabled(true);
    f().CameraPanValueEdit->SetText("15");
    f().CameraPanLeftButton->OnClick(f().CameraPanLeftButton);
    // Back from the click while the camera still holds the picture it was asked for: a click
    // that waited for the camera would have waited until the gate's limit.
    EXPECT_EQ(gate.Holding(), 1);
    EXPECT_FALSE(gate.LimitReached());
    gate.Open();
    ASSERT_TRUE(PumpUntil([&] {
        for (const qvtest::TSeenRequest& request : server.Requests())
            if (request.Target == "/move?dir=left&step=15")
                return true;
        return false;
    })) << LogText();
    ASSERT_TRUE(camera->StartStopIpCamera(false));
    poller->Resume();
}

TEST_F(NetworkCameraTest, EnteringGridModeStopsTheRunningCameraAndLaysTheGridOverItsNewestFrame)
{
    ASSERT_TRUE(camera->StartStopIpCamera(true)) << LogText();
    ASSERT_TRUE(PumpUntil([&] { return engine->ImageBuffer->Count() > 0; })) << LogText();
    f().SensitivityButtonClick(f().SensitivityButton);
    EXPECT_TRUE(engine->GridMode);
    EXPECT_FALSE(engine->Running);
    EXPECT_FALSE(poller->Polling);
    EXPECT_EQ(f().StringGrid->BackgroundBitmap().Width(), 64);
    EXPECT_TRUE(f().StringGrid->AllowEdit());
    unsigned short escape = 27;
    f().StringGridKeyDown(f().StringGrid, escape, TShiftState());
    EXPECT_FALSE(engine->GridMode);
    EXPECT_FALSE(engine->Running) << "the camera stays stopped";
    poller->Resume();
}

TEST_F(PipelineFormTest, ThePanTiltZoomButtonNeedsAMoveUrlAnOpenPanelAndAnImage)
{
    camera->NetworkMode = true;
    camera->IpCameras.clear();
    camera->IpCameras.push_back(std::make_unique<TIpCamera>(hub.get(), camera, 0));
    camera->IpCameraIndex = 0;
    TIpCamera& selected = *camera->IpCameras[0];
    struct TCase
    {
        const char* why;
        const char* imageUrl;
        const char* zoomInUrl;
        bool panelEnabled;
        bool image;
        bool enabled;
    } cases[] = {
        {"everything there", "http://cam/image.jpg", "http://cam/zoom?in", true, true, true},
        {"no pan, tilt or zoom URL", "http://cam/image.jpg", "", true, true, false},
        {"no image URL", "", "http://cam/zoom?in", true, true, false},
        {"the configuration panel disabled", "http://cam/image.jpg", "http://cam/zoom?in", false, true, false},
        {"no image received yet", "http://cam/image.jpg", "http://cam/zoom?in", true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        selected.ImageUrl = c.imageUrl;
        selected.ZoomInUrl = c.zoomInUrl;
        f().ConfigPanel->SetEnabled(c.panelEnabled);
        camera->LastNetworkImage = c.image ? Bgr(8, 6) : TImage();
        f().ShowPTZControlsButton->SetEnabled(!c.enabled);
        f().RefreshNetworkFrame();
        EXPECT_EQ(f().ShowPTZControlsButton->Enabled(), c.enabled);
#if QV_HAVE_TRAY
        EXPECT_EQ(f().ShowPTZControls1->Enabled(), c.enabled);
#endif
    }
}

TEST_F(PipelineFormTest, TheGeneratorMakesNoFrameBeforeAnImageThenFramesOfItsSize)
{
    camera->NetworkMode = true;
    camera->VideoRotation = 90;
    camera->LastNetworkImage = TImage();
    f().RefreshNetworkFrame();
    TVideoFrame out;
    bool populated = true, finished = false;
    f().VLGenericGenGenerate(f().VLGenericGen, out, populated, finished);
    EXPECT_FALSE(populated);

    camera->LastNetworkImage = Bgr(40, 30);
    f().RefreshNetworkFrame();
    f().VLGenericGenGenerate(f().VLGenericGen, out, populated, finished);
    EXPECT_TRUE(populated);
    EXPECT_FALSE(finished);
    EXPECT_EQ(out.Width(), 40);
    EXPECT_EQ(camera->VideoWidth, 40);
    EXPECT_EQ(camera->VideoHeight, 30);
    EXPECT_EQ(f().VLGenericGen->ImageWidth(), 40);
    Pump();
    // A quarter turn: the rotation's output is the size turned.
    EXPECT_EQ(f().VLRotate->Width(), 30);
    EXPECT_EQ(f().VLRotate->Height(), 40);
}

} // namespace

// ---- Zoom ----

TEST(Zoom, StepsOfATenthNeverDriftAndStayWithinTheList)
{
    double zoom = 0.2;
    for (int step = 1; step <= 45; ++step) {
        zoom = RoundZoom(zoom + 0.2);
        const int expected = std::min(2 + 2 * step, 80);  // in tenths
        ASSERT_EQ(zoom, expected / 10.0) << step;
        ASSERT_GE(ZoomItemIndex(zoom), 0);
        ASSERT_LE(ZoomItemIndex(zoom), 39);
    }
    for (int step = 1; step <= 45; ++step)
        zoom = zoom > 0.2 ? RoundZoom(zoom - 0.2) : zoom;  // as the button: nothing below 0.2
    EXPECT_EQ(zoom, 0.2);
    struct TCase
    {
        double given, kept;
    } cases[] = {{0.3, 0.3}, {0.04, 0.2}, {12.0, 8.0}, {1.2345, 1.2}, {0.0, 1.0}, {-1.0, 1.0}};
    for (const TCase& c : cases)
        EXPECT_EQ(RoundZoom(c.given), c.kept) << c.given;
}

// ---- The display's mouse ----

TEST_F(PipelineFormTest, ShiftDragChoosesARectangleOfCellsAndAClickTogglesOne)
{
    TCorvaStringGrid& grid = *f().StringGrid;
    grid.SetBounds(0, 0, 200, 100);  // 20 x 10 cells of 10 x 10
    grid.SelectionMode = true;
    const auto x = [](int col) { return col * 10 + 5; };
    const auto y = [](int row) { return row * 10 + 5; };
    f().StringGridMouseDown(&grid, TMouseButton::mbLeft, ssShift, x(1), y(1));
    f().StringGridMouseMove(&grid, ssShift, x(3), y(2));
    EXPECT_EQ(grid.SelectedCells.size(), 6u);
    f().StringGridMouseMove(&grid, ssShift, x(2), y(2));
    EXPECT_EQ(grid.SelectedCells.size(), 4u) << "dragging back gives cells up";
    f().StringGridMouseUp(&grid, TMouseButton::mbLeft, ssShift, x(2), y(2));
    EXPECT_EQ(grid.SelectedCells.size(), 4u) << "the end of a drag toggles nothing";
    EXPECT_EQ(grid.DragStart, TGridCell{});

    struct TClick
    {
        int col, row;
        std::size_t after;
    } clicks[] = {{1, 1, 3}, {5, 5, 4}, {5, 5, 3}};
    for (const TClick& c : clicks) {
        f().StringGridMouseMove(&grid, 0, x(c.col), y(c.row));
        f().StringGridMouseDown(&grid, TMouseButton::mbLeft, 0, x(c.col), y(c.row));
        f().StringGridMouseUp(&grid, TMouseButton::mbLeft, 0, x(c.col), y(c.row));
        EXPECT_EQ(grid.SelectedCells.size(), c.after) << c.col << ", " << c.row;
    }
}

TEST_F(PipelineFormTest, ALeftDragOnTheDisplayMovesTheWindowAndARightOneDoesNot)
{
    QWidget* window = f().Widget()->window();
    window->move(100, 100);
    const QPoint start = window->pos();
    f().StringGridMouseDown(f().StringGrid, TMouseButton::mbRight, 0, 50, 50);
    f().StringGridMouseMove(f().StringGrid, ssRight, 80, 70);
    f().StringGridMouseUp(f().StringGrid, TMouseButton::mbRight, 0, 80, 70);
    EXPECT_EQ(window->pos(), start);
    f().StringGridMouseDown(f().StringGrid, TMouseButton::mbLeft, ssLeft, 50, 50);
    f().StringGridMouseMove(f().StringGrid, ssLeft, 80, 70);
    f().StringGridMouseUp(f().StringGrid, TMouseButton::mbLeft, 0, 80, 70);
    EXPECT_EQ(window->pos(), start + QPoint(30, 20));
}
