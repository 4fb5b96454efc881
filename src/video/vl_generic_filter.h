// A pass-through filter whose work is done by its owner's handlers: each frame that arrives goes
// to OnProcessData, which may change the outgoing frame or keep it back; the owner can also send
// frames, starts and stops of its own (the player feeds its review detector that way).
//
// Frames are handled on the thread that delivers them (stNone), or handed over to the thread
// that made the filter, normally the user-interface thread (stSingleBuffer: one frame waits at
// most, a newer one is dropped; stQueue: every frame waits its turn, up to MaxQueued).
#pragma once

#include "platform/guard.h"
#include "toolkit/control.h"
#include "video/video_pin.h"
#include "video/vl_motion_detect.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

class TVLGenericFilter : public TObject
{
public:
    // Width and height are the frame size the start announces; the sample rate is unused by video.
    using TStartEvent = std::function<void(TObject* Sender, int& Width, int& Height, float SampleRate)>;
    // OutBuffer starts as InBuffer and SendOutputData as true: a handler that changes neither
    // passes the frame on unchanged.
    using TProcessDataEvent =
        std::function<void(TObject* Sender, const TVideoFrame& InBuffer, TVideoFrame& OutBuffer, bool& SendOutputData)>;

    static constexpr std::size_t MaxQueued = 400;

    // report receives failures of the handlers (nothing escapes a frame's delivery); where is
    // "TVLGenericFilter::" and the event's name.
    explicit TVLGenericFilter(TReportFn report = {});
    ~TVLGenericFilter() override;
    TVLGenericFilter(const TVLGenericFilter&) = delete;
    TVLGenericFilter& operator=(const TVLGenericFilter&) = delete;

    TVideoInputPin& InputPin() { return *inputPin_; }
    TVideoOutputPin& OutputPin() { return *outputPin_; }

    // A disabled filter passes frames, starts and stops on without calling its handlers.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    TSLSynchronizeType SynchronizeType() const { return synchronizeType_; }
    void SetSynchronizeType(TSLSynchronizeType type) { synchronizeType_ = type; }

    // Set before frames flow. A start goes on downstream only without an OnStart handler (the
    // handler sends its own with SendStartCommand); a stop always goes on after OnStop.
    TStartEvent OnStart;
    TNotifyEvent OnStop;
    TProcessDataEvent OnProcessData;

    // Sends a frame, a start (size and frame period in units of 100 ns) or a stop downstream on
    // the calling thread, as if it came out of the filter.
    void SendData(const TVideoFrame& frame);
    void SendStartCommand(int width, int height, std::int64_t period);
    void SendStopCommand();

    // Frames waiting for the owner's thread (0 or 1 in single-buffer mode).
    std::size_t Waiting() const;

private:
    void Receive(const TVideoFrame& frame);
    void ReceiveOperation(const TStreamOperation& operation);
    void Process(const TVideoFrame& frame);
    void ProcessOperation(const TStreamOperation& operation);
    void Deliver();

    TReportFn report_;
    std::atomic<bool> enabled_{true};
    std::atomic<TSLSynchronizeType> synchronizeType_{stNone};

    // Hand-over to the owner's thread: frames and, in their order, starts and stops.
    struct TItem
    {
        bool IsFrame = true;
        TVideoFrame Frame;
        TStreamOperation Operation;
    };
    mutable std::mutex queueMutex_;
    std::condition_variable queueSpace_;
    std::deque<TItem> queue_;
    std::size_t framesWaiting_ = 0;
    bool stopping_ = false;
    std::unique_ptr<QObject> syncContext_;

    std::unique_ptr<TVideoOutputPin> outputPin_;
    std::unique_ptr<TVideoInputPin> inputPin_;
};
