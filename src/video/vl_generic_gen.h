// A frame source driven by a clock: every 1000 / FrameRate ms its owner's OnGenerate fills a
// frame, which goes out on OutputPin. The ticks fall on absolute deadlines (start + n periods), so
// a slow handler delays one frame but does not shift the ones after it; deadlines already past
// are skipped rather than caught up in a burst.
//
// A tick runs on the clock's thread (stNone), or is handed to the thread that made the generator
// (stSingleBuffer): one queued call a tick, in which OnGenerate runs and the frame goes out, so
// the filters after it that hand their frames to that thread cost it no wake-up of their own;
// while a tick waits there, the next is skipped.
#pragma once

#include "platform/guard.h"
#include "toolkit/control.h"
#include "video/video_pin.h"
#include "video/vl_motion_detect.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The generator's time: the real steady clock, or one a test steps.
class TVLClock
{
public:
    using TTimePoint = std::chrono::steady_clock::time_point;
    virtual ~TVLClock() = default;
    virtual TTimePoint Now() = 0;
    // Waits until deadline; false when Wake ended the wait first.
    virtual bool WaitUntil(TTimePoint deadline) = 0;
    // Ends the current and every later wait until Reset.
    virtual void Wake() = 0;
    virtual void Reset() = 0;
};

std::shared_ptr<TVLClock> SteadyVLClock();

class TVLGenericGen : public TObject
{
public:
    // OutBuffer keeps the previous tick's frame; Populated false sends nothing this tick;
    // Finished true stops the generator after this tick.
    using TGenerateEvent = std::function<void(TObject* Sender, TVideoFrame& OutBuffer, bool& Populated, bool& Finished)>;

    // report receives failures of OnGenerate under "TVLGenericGen::Generate".
    explicit TVLGenericGen(TReportFn report = {}, std::shared_ptr<TVLClock> clock = SteadyVLClock());
    ~TVLGenericGen() override;
    TVLGenericGen(const TVLGenericGen&) = delete;
    TVLGenericGen& operator=(const TVLGenericGen&) = delete;

    TVideoOutputPin& OutputPin() { return *outputPin_; }

    // Frames per second, above 0 (another value is ignored); takes effect at the next start.
    double FrameRate() const { return frameRate_; }
    void SetFrameRate(double rate);
    // The size the start announces downstream.
    int ImageWidth() const { return imageWidth_; }
    int ImageHeight() const { return imageHeight_; }
    void SetImageSize(int width, int height);

    // Set before the generator starts; runs on the clock's thread.
    TGenerateEvent OnGenerate;

    // Start sends a start (image size, frame period) downstream and runs the clock; stop ends
    // the clock, waiting for a tick in progress, and sends a stop. Both do nothing when already
    // in that state. Not from OnGenerate (use Finished).
    void Start();
    void Stop();
    bool Running() const { return running_; }

    // The period in units of 100 ns: 10^7 / FrameRate, rounded.
    std::int64_t Period() const;

    // Where the ticks run (see above); set before the start.
    TSLSynchronizeType SynchronizeType() const { return synchronizeType_; }
    void SetSynchronizeType(TSLSynchronizeType type) { synchronizeType_ = type; }

private:
    void Run();
    // One tick made for due: the frame generated and sent; true when OnGenerate finished the run.
    bool Tick(TVLClock::TTimePoint due);
    void HandOver(TVLClock::TTimePoint due);

    TReportFn report_;
    std::shared_ptr<TVLClock> clock_;
    std::atomic<double> frameRate_{1.0};
    std::atomic<int> imageWidth_{640};
    std::atomic<int> imageHeight_{480};
    std::atomic<bool> running_{false};
    std::atomic<TSLSynchronizeType> synchronizeType_{stNone};
    std::mutex controlMutex_;  // Start and Stop
    std::thread thread_;
    TVideoFrame buffer_;  // the thread's that runs the ticks
    std::unique_ptr<TVideoOutputPin> outputPin_;
    // The hand-over: a tick waiting on the owner's thread, and the run it belongs to (a tick of a
    // run stopped meanwhile is not made).
    std::atomic<bool> tickWaiting_{false};
    std::atomic<std::uint64_t> run_{0};
    std::unique_ptr<QObject> syncContext_;
};
