// An in-process event that worker threads wait on in slices: manual reset (stays set until Reset)
// or auto reset (one successful wait takes the signal). Set and WaitFor are virtual so that an
// event shared between processes can stand in wherever a worker waits on one.
#pragma once

#include <condition_variable>
#include <mutex>

class WaitableEvent
{
public:
    explicit WaitableEvent(bool manualReset = true, bool initiallySet = false);
    virtual ~WaitableEvent() = default;
    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    virtual void Set();
    virtual void Reset();
    // True when the event is (or becomes) set within timeoutMs; a negative time-out waits without
    // limit.
    virtual bool WaitFor(int timeoutMs);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool set_;
};
