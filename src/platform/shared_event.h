// A manual-reset event that every running copy of one user reaches by name: its state is a word
// in a shared-memory block of its own, and waiters sleep on that word with a futex, which the
// kernel wakes across processes. A waiter or setter that dies leaves nothing held.
#pragma once

#include "platform/waitable_event.h"

#include <memory>
#include <string>

class SharedMemory;

class SharedEvent : public WaitableEvent
{
public:
    // Opens (creating when missing, not set) the event of the name; IsOpen() says whether it
    // worked. An event that could not be opened is never set and its waits time out.
    explicit SharedEvent(const std::string& name);
    ~SharedEvent() override;

    bool IsOpen() const { return block_ != nullptr; }
    int LastError() const { return error_; }

    void Set() override;
    void Reset() override;
    // True when the event is set or becomes set within timeoutMs (negative: no limit).
    bool WaitFor(int timeoutMs) override;

private:
    std::unique_ptr<SharedMemory> block_;
    // The block's std::uint32_t word (0 not set, 1 set), null when the block is unusable.
    void* State() const;
    int error_ = 0;
};
