/*
 * Keeps a flag under a mutex: Set raises it and wakes every waiter, and WaitFor sleeps until it is
 * up or time runs out.
 */
#include "platform/waitable_event.h"

#include <chrono>

WaitableEvent::WaitableEvent(bool manualReset, bool initiallySet)
    : manualReset_(manualReset)
    , set_(initiallySet)
{
}

void WaitableEvent::Set()
{
    {
        std::lock_guard guard(lock_);
        set_ = true;
    }
    changed_.notify_all();
}

void WaitableEvent::Reset()
{
    std::lock_guard guard(lock_);
    set_ = false;
}

bool WaitableEvent::WaitFor(int timeoutMs)
{
    std::unique_lock guard(lock_);
    const auto isSet = [this] { return set_; };
    if (timeoutMs < 0)
        changed_.wait(guard, isSet);
    else if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSet))
        return false;
    // Still under the lock, so one Set lets a single auto-reset waiter through.
    if (!manualReset_)
        set_ = false;
    return true;
}
