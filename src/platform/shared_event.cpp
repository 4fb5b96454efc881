#include "platform/shared_event.h"

#include "platform/shared_memory.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// The word as an atomic: std::atomic<uint32_t> is lock-free and has the word's size and layout.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

std::atomic<std::uint32_t>& Word(void* state)
{
    return *static_cast<std::atomic<std::uint32_t>*>(state);
}

// Sleeps while the word still holds expected, at most the time given. Shared (not private)
// futex operations: the waiters live in other processes.
void FutexWait(void* word, std::uint32_t expected, std::chrono::nanoseconds left)
{
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
}

void FutexWakeAll(void* word)
{
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

SharedEvent::SharedEvent(const std::string& name)
    : WaitableEvent(true, false)
{
    block_ = SharedMemory::Open(name, sizeof(std::uint32_t), error_);
}

void* SharedEvent::State() const
{
    // Asked each time: the block is checked for a shortened file before every touch.
    return block_ ? block_->Data() : nullptr;
}

SharedEvent::~SharedEvent() = default;

void SharedEvent::Set()
{
    void* state = State();
    if (!state)
        return;
    Word(state).store(1);
    FutexWakeAll(state);
}

void SharedEvent::Reset()
{
    if (void* state = State())
        Word(state).store(0);
}

bool SharedEvent::WaitFor(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // Any non-zero value counts as set: another process may have written anything there.
        void* state = State();
        if (state && Word(state).load() != 0)
            return true;
        const auto left = timeoutMs < 0 ? std::chrono::nanoseconds(std::chrono::hours(1)) : deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        if (state)
            FutexWait(state, 0, left);
        else
            std::this_thread::sleep_for(left);
    }
}
