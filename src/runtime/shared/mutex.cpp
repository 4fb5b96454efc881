#include "runtime/shared/mutex.h"

#include "runtime/shared/closing_waits.h"

#include "platform/application_state.h"
#include "platform/exception.h"
#include "platform/named_lock.h"
#include "runtime/utility.h"

#include <atomic>
#include <cerrno>

namespace {

constexpr int DefaultLockWait = 32000;
constexpr int DefaultSlice = 100;

std::atomic<int> lockWait{DefaultLockWait};
std::atomic<int> slice{DefaultSlice};

thread_local bool waitThroughClosing = false;

// A wait ends early when the program closes down, unless this thread must finish its work.
bool GiveUpForClosing()
{
    return ApplicationTerminated() && !waitThroughClosing;
}

} // namespace

TWaitThroughClosing::TWaitThroughClosing() : previous_(waitThroughClosing)
{
    waitThroughClosing = true;
}

TWaitThroughClosing::~TWaitThroughClosing()
{
    waitThroughClosing = previous_;
}

int TMutex::LockWait()
{
    return lockWait.load(std::memory_order_relaxed);
}

int TMutex::Slice()
{
    return slice.load(std::memory_order_relaxed);
}

void TMutex::SetTimingForTesting(int lockWaitMs, int sliceMs)
{
    lockWait = lockWaitMs > 0 ? lockWaitMs : DefaultLockWait;
    slice = sliceMs > 0 ? sliceMs : DefaultSlice;
}

TMutex::TMutex() = default;

TMutex::TMutex(TUtility* hub, std::string name) : Hub(hub), Name(std::move(name)) {}

TMutex::~TMutex()
{
    GuardedBy(Hub, "TMutex::~TMutex", [&] {
        if (!Close())
            throw Exception(SysErrorMessage(static_cast<int>(LastError)));
    });
}

bool TMutex::Open()
{
    if (handle_)
        return true;
    bool result = false;
    GuardedBy(Hub, "TMutex::Open", [&] {
        int error = 0;
        handle_ = NamedLock::Open(Name, error);
        if (!handle_) {
            LastError = static_cast<std::uint32_t>(error);
            throw Exception(SysErrorMessage(error));
        }
        result = true;
    });
    return result;
}

bool TMutex::Acquire(int timeoutMs)
{
    if (acquired_)
        return true;
    bool result = false;
    GuardedBy(Hub, "TMutex::Acquire", [&] {
        if (!handle_ && !Open())
            throw Exception("Unable to open mutex");

        const int sliceMs = Slice();
        const int attempts = timeoutMs / sliceMs;
        int made = 0;
        NamedLock::WaitResult wait;
        for (;;) {
            int error = 0;
            wait = handle_->Wait(sliceMs, error);
            LastError = static_cast<std::uint32_t>(error);
            ++made;
            if (wait != NamedLock::WaitResult::TimedOut)
                break;  // acquired, abandoned, or a failure that waiting longer will not mend
            if (GiveUpForClosing() || made >= attempts)
                break;
        }
        if (wait == NamedLock::WaitResult::Acquired || wait == NamedLock::WaitResult::Abandoned) {
            LastError = 0;
            acquired_ = true;
            result = true;
            return;
        }
        if (GiveUpForClosing())
            return;  // closing down: give up quietly
        throw Exception(SysErrorMessage(static_cast<int>(LastError)));
    });
    return result;
}

bool TMutex::Release(bool quiet)
{
    GuardedBy(Hub, "TMutex::Release", [&] {
        const int error = handle_ ? handle_->Release() : EBADF;
        acquired_ = false;
        if (error == 0) {
            LastError = 0;
            return;
        }
        LastError = static_cast<std::uint32_t>(error);
        if (!quiet)
            throw Exception(SysErrorMessage(error));
    });
    acquired_ = false;
    return true;
}

bool TMutex::Close()
{
    if (acquired_)
        Release(false);
    // Closing the lock file cannot fail in a way that leaves anything behind.
    handle_.reset();
    return true;
}
