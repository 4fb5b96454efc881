// The components of the video chain on their own: the pass-through filter's hand-over, the
// clocked generator, the rotation filter.
#include "video/vl_generic_filter.h"
#include "frame_sink.h"
#include "video/vl_generic_gen.h"
#include "video/vl_rotate.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A W x H BGR image whose pixel (x, y) holds x, y and a marker in its three bytes.
TImage Numbered(int width, int height)
{
    TImage image(width, height, TPixelFormat::Bgr24);
    std::uint8_t* bits = image.MutableBits();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bits + image.Stride() * y + static_cast<std::size_t>(x) * 3;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 0xA5;
        }
    return image;
}

struct TPixel
{
    int x;
    int y;
};
TPixel At(const TImage& image, int x, int y)
{
    const std::uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * 3;
    return {p[0], p[1]};
}

using TSink = qvtest::TFrameSink;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

// ---- Rotation ----

TEST(VLRotate, QuarterTurnsAreExactPermutationsWithTheSizeOfTheFrame)
{
    const TImage image = Numbered(5, 3);
    struct TCase
    {
        int angle;
        int width, height;
        // Where source pixel (x, y) lands, for (0, 0) and (4, 1).
        TPixel origin, other;
    } cases[] = {
        {0, 5, 3, {0, 0}, {4, 1}},
        {90, 3, 5, {2, 0}, {1, 4}},   // clockwise: (x, y) -> (H-1-y, x)
        {180, 5, 3, {4, 2}, {0, 1}},  // (W-1-x, H-1-y)
        {270, 3, 5, {0, 4}, {1, 0}},  // (y, W-1-x)
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.angle);
        const TImage turned = TVLRotate::Rotate(image, c.angle);
        ASSERT_EQ(turned.Width(), c.width);
        ASSERT_EQ(turned.Height(), c.height);
        const TPixel a = At(turned, c.origin.x, c.origin.y), b = At(turned, c.other.x, c.other.y);
        EXPECT_EQ(a.x, 0);
        EXPECT_EQ(a.y, 0);
        EXPECT_EQ(b.x, 4);
        EXPECT_EQ(b.y, 1);
        // Every source pixel appears exactly once.
        std::vector<int> seen(15, 0);
        for (int y = 0; y < turned.Height(); ++y)
            for (int x = 0; x < turned.Width(); ++x) {
                const TPixel p = At(turned, x, y);
                ++seen[static_cast<std::size_t>(p.y * 5 + p.x)];
            }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 15);
    }
    // Four quarter turns give the image back byte for byte.
    TImage back = image;
    for (int i = 0; i < 4; ++i)
        back = TVLRotate::Rotate(back, 90);
    EXPECT_TRUE(std::equal(back.Bits(), back.Bits() + back.ByteSize(), image.Bits()));
}

TEST(VLRotate, OutputFollowsEachFrameAndTheStartSwapsForQuarterTurns)
{
    TVLRotate rotate;
    rotate.SetAngle(-90);
    EXPECT_EQ(rotate.Angle(), 270);
    rotate.SetAngle(90);
    // The expected size says nothing about the frames' size.
    rotate.SetWidth(100);
    rotate.SetHeight(100);
    TVideoOutputPin source;
    TSink sink;
    rotate.InputPin().Connect(source);
    sink.pin.Connect(rotate.OutputPin());
    source.SendOperation({TStreamOperationKind::Start, 640, 480, 1000000});
    source.Send(TVideoFrame(Numbered(8, 2)));
    source.Send(TVideoFrame(Numbered(4, 6)));
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(sink.frames[0].Width(), 2);
    EXPECT_EQ(sink.frames[0].Height(), 8);
    EXPECT_EQ(sink.frames[1].Width(), 6);
    EXPECT_EQ(sink.frames[1].Height(), 4);
    ASSERT_EQ(sink.operations.size(), 1u);
    EXPECT_EQ(sink.operations[0].Width, 480);
    EXPECT_EQ(sink.operations[0].Height, 640);
    EXPECT_EQ(sink.operations[0].Period, 1000000);
}

// ---- Pass-through filter ----

TEST(VLGenericFilter, HandlerDecidesWhatGoesOnAndADisabledFilterPassesEverything)
{
    TVLGenericFilter filter;
    TVideoOutputPin source;
    TSink sink;
    filter.InputPin().Connect(source);
    sink.pin.Connect(filter.OutputPin());
    int calls = 0;
    filter.OnProcessData = [&](TObject* sender, const TVideoFrame& in, TVideoFrame& out, bool& send) {
        EXPECT_EQ(sender, &filter);
        ++calls;
        if (in.Width() == 1)
            send = false;  // kept back
        else if (in.Width() == 2)
            out = TVideoFrame(Numbered(9, 9));  // replaced
    };
    source.Send(TVideoFrame(Numbered(1, 1)));
    source.Send(TVideoFrame(Numbered(2, 1)));
    source.Send(TVideoFrame(Numbered(3, 1)));
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(sink.frames[0].Width(), 9);
    EXPECT_EQ(sink.frames[1].Width(), 3);

    filter.SetEnabled(false);
    source.Send(TVideoFrame(Numbered(1, 1)));
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(sink.frames.size(), 3u);
    EXPECT_EQ(sink.frames[2].Width(), 1);
}

TEST(VLGenericFilter, StartGoesOnOnlyThroughTheHandlerAndStopAlways)
{
    TVLGenericFilter filter;
    TVideoOutputPin source;
    TSink sink;
    filter.InputPin().Connect(source);
    sink.pin.Connect(filter.OutputPin());
    source.SendOperation({TStreamOperationKind::Start, 4, 3, 10});
    ASSERT_EQ(sink.operations.size(), 1u);  // no handler: passed on

    int startWidth = 0, startHeight = 0, stops = 0;
    filter.OnStart = [&](TObject*, int& width, int& height, float) {
        startWidth = width;
        startHeight = height;
        filter.SendStartCommand(width, height, 3333333);
    };
    filter.OnStop = [&](TObject*) { ++stops; };
    source.SendOperation({TStreamOperationKind::Start, 320, 240, 10});
    source.SendOperation({TStreamOperationKind::Stop});
    EXPECT_EQ(startWidth, 320);
    EXPECT_EQ(startHeight, 240);
    EXPECT_EQ(stops, 1);
    ASSERT_EQ(sink.operations.size(), 3u);
    EXPECT_EQ(sink.operations[1].Period, 3333333);  // only the handler's start
    EXPECT_EQ(sink.operations[2].Kind, TStreamOperationKind::Stop);
}

TEST(VLGenericFilter, SingleBufferKeepsOneFrameForTheUserInterfaceThreadAndDropsTheRest)
{
    TVLGenericFilter filter;
    filter.SetSynchronizeType(stSingleBuffer);
    TVideoOutputPin source;
    filter.InputPin().Connect(source);
    std::vector<int> widths;
    bool onOwnThread = true;
    filter.OnProcessData = [&](TObject*, const TVideoFrame& in, TVideoFrame&, bool& send) {
        onOwnThread = onOwnThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        widths.push_back(in.Width());
        send = false;
    };
    // A frame thread sends three frames while the user-interface thread is busy elsewhere.
    std::thread producer([&] {
        for (int width = 1; width <= 3; ++width)
            source.Send(TVideoFrame(Numbered(width, 1)));
    });
    producer.join();
    EXPECT_EQ(filter.Waiting(), 1u);
    EXPECT_TRUE(widths.empty());
    ASSERT_TRUE(WaitFor([&] { return !widths.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(widths, std::vector<int>{1});
    EXPECT_TRUE(onOwnThread);
    EXPECT_EQ(filter.Waiting(), 0u);
    // Room again: the next frame is taken.
    std::thread([&] { source.Send(TVideoFrame(Numbered(4, 1))); }).join();
    ASSERT_TRUE(WaitFor([&] { return widths.size() == 2; }));
    EXPECT_EQ(widths.back(), 4);
}

TEST(VLGenericFilter, AFailingHandlerIsReportedAndTheFrameIsLost)
{
    std::vector<std::string> reports;
    TVLGenericFilter filter([&](const std::string& where, const std::string& message) {
        reports.push_back(where + ": " + message);
    });
    TVideoOutputPin source;
    TSink sink;
    filter.InputPin().Connect(source);
    sink.pin.Connect(filter.OutputPin());
    filter.OnProcessData = [](TObject*, const TVideoFrame&, TVideoFrame&, bool&) { throw std::runtime_error("bad frame"); };
    source.Send(TVideoFrame(Numbered(2, 2)));
    EXPECT_EQ(sink.frames.size(), 0u);
    EXPECT_EQ(reports, std::vector<std::string>{"TVLGenericFilter::OnProcessData: bad frame"});
}

// ---- Generator ----

namespace {

// A clock a test steps: every wait returns at once, a little late, and moves time to it; after
// `ticks` waits it blocks until woken.
class TSteppedClock : public TVLClock
{
public:
    explicit TSteppedClock(int ticks, std::chrono::milliseconds lateness) : ticks_(ticks), lateness_(lateness) {}
    TTimePoint Now() override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool WaitUntil(TTimePoint deadline) override
    {
        std::unique_lock lock(mutex_);
        deadlines_.push_back(deadline);
        if (static_cast<int>(deadlines_.size()) > ticks_) {
            changed_.notify_all();
            changed_.wait(lock, [this] { return awake_; });
            return false;
        }
        if (deadline > now_)
            now_ = deadline + lateness_;
        return true;
    }
    void Wake() override
    {
        std::lock_guard lock(mutex_);
        awake_ = true;
        changed_.notify_all();
    }
    void Reset() override
    {
        std::lock_guard lock(mutex_);
        awake_ = false;
    }
    void Advance(std::chrono::milliseconds by)
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    // Waits until the generator parks after its last tick; the deadlines it asked for.
    std::vector<TTimePoint> Parked()
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [this] { return static_cast<int>(deadlines_.size()) > ticks_; });
        return deadlines_;
    }
    TTimePoint Origin() const { return origin_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const TTimePoint origin_{std::chrono::hours(1)};
    TTimePoint now_{origin_};
    std::vector<TTimePoint> deadlines_;
    int ticks_;
    std::chrono::milliseconds lateness_;
    bool awake_ = false;
};

} // namespace

TEST(VLGenericGen, TicksOnAbsoluteDeadlinesAndSkipsThoseALateHandlerMissed)
{
    auto clock = std::make_shared<TSteppedClock>(5, 7ms);
    TVLGenericGen generator({}, clock);
    generator.SetFrameRate(4);  // 250 ms
    generator.SetImageSize(32, 24);
    TSink sink;
    sink.pin.Connect(generator.OutputPin());
    int tick = 0;
    generator.OnGenerate = [&](TObject*, TVideoFrame& out, bool& populated, bool&) {
        ++tick;
        if (tick == 3)
            clock->Advance(600ms);  // a slow tick: the next two deadlines go by
        out = TVideoFrame(Numbered(tick, 1));
        populated = tick != 2;  // nothing to send on the second tick
    };
    generator.Start();
    const auto deadlines = clock->Parked();
    generator.Stop();
    const auto origin = clock->Origin();
    // Each deadline is a whole number of periods after the start, however late the waits woke.
    const std::vector<std::chrono::milliseconds> expected = {250ms, 500ms, 1250ms, 1500ms, 1750ms, 2000ms};
    ASSERT_EQ(deadlines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(deadlines[i] - origin, expected[i]) << i;
    ASSERT_EQ(sink.frames.size(), 5u);
    EXPECT_EQ(sink.frames[1].Width(), 3);
    // Each frame carries the tick it was made for, not the later moment its wait woke.
    const std::vector<std::chrono::milliseconds> due = {0ms, 500ms, 1250ms, 1500ms, 1750ms};
    for (std::size_t i = 0; i < due.size(); ++i) {
        ASSERT_TRUE(sink.frames[i].Due().has_value()) << i;
        EXPECT_EQ(*sink.frames[i].Due() - origin, due[i]) << i;
    }
    ASSERT_EQ(sink.operations.size(), 2u);
    EXPECT_EQ(sink.operations[0].Kind, TStreamOperationKind::Start);
    EXPECT_EQ(sink.operations[0].Width, 32);
    EXPECT_EQ(sink.operations[0].Period, 2500000);
    EXPECT_EQ(sink.operations[1].Kind, TStreamOperationKind::Stop);
    EXPECT_FALSE(generator.Running());
}

// Handed over, a tick generates and sends its frame on the thread that made the generator, in one
// queued call, with the deadline it was made for; the ticks that come while one waits there are
// skipped, and a run the handler finishes there ends the clock's thread too.
TEST(VLGenericGen, HandedOverTicksRunOnTheOwnersThreadOneWaitingAtMost)
{
    auto clock = std::make_shared<TSteppedClock>(5, 7ms);
    TVLGenericGen generator({}, clock);
    generator.SetSynchronizeType(stSingleBuffer);
    generator.SetFrameRate(4);
    TSink sink;
    sink.pin.Connect(generator.OutputPin());
    std::vector<std::thread::id> ranOn;
    generator.OnGenerate = [&](TObject*, TVideoFrame& out, bool& populated, bool& finished) {
        ranOn.push_back(std::this_thread::get_id());
        out = TVideoFrame(Numbered(7, 1));
        populated = true;
        finished = true;
    };
    generator.Start();
    // The clock's thread has gone through its five ticks; nothing ran yet, as nobody handled events.
    EXPECT_EQ(clock->Parked().size(), 6u);
    EXPECT_TRUE(ranOn.empty());
    ASSERT_TRUE(WaitFor([&] { return !generator.Running(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn, std::vector<std::thread::id>{std::this_thread::get_id()});
    ASSERT_EQ(sink.FrameCount(), 1u);
    ASSERT_TRUE(sink.frames[0].Due().has_value());
    EXPECT_EQ(*sink.frames[0].Due(), clock->Origin());
    ASSERT_EQ(sink.operations.size(), 2u);
    EXPECT_EQ(sink.operations[1].Kind, TStreamOperationKind::Stop);
    generator.Stop();  // the clock's thread has ended: the stop does not wait for the clock
    EXPECT_EQ(sink.operations.size(), 2u);
}

TEST(VLGenericGen, RealClockProducesFramesUntilStopped)
{
    TVLGenericGen generator;
    generator.SetFrameRate(200);
    TSink sink;
    sink.pin.Connect(generator.OutputPin());
    generator.OnGenerate = [](TObject*, TVideoFrame& out, bool& populated, bool&) {
        out = TVideoFrame(Numbered(2, 2));
        populated = true;
    };
    generator.Start();
    EXPECT_TRUE(generator.Running());
    ASSERT_TRUE(WaitFor([&] { return sink.FrameCount() >= 3; }));
    generator.Stop();
    const std::size_t after = sink.FrameCount();
    EXPECT_FALSE(generator.Running());
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(sink.FrameCount(), after);  // nothing after the stop returned
}
