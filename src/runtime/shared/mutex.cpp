#include "runtime/shared/mutex.h"

#include "runtime/shared/closing_waits.h"

#include "platform/application_state.h"
#include "platform/exception.h"
#include "platform/named_lock.h"
#include "runtime/shared/log.h"
#include "runtime/utility.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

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

// The names found held past their wait since each was last taken: the log names the holder once
// per such time, not once per try (the coordination tick tries four times a second).
std::mutex notedLock;
std::set<std::string> notedNames;
// Set while this thread logs a holder: the log's own lock, when it is the one held, is then tried
// once rather than waited for again.
thread_local bool noting = false;

} // namespace

void TMutex::NoteHolder()
{
    {
        std::lock_guard guard(notedLock);
        if (!notedNames.insert(Name).second)
            return;
    }
    // Noted before the log is written: the log's own lock may be the one held.
    const int holder = handle_ ? handle_->HolderPid() : 0;
    const std::string note = "The lock " + Name + " is held by " +
                             (holder > 0 ? "process " + std::to_string(holder) : std::string("another process")) +
                             ": what needs it waits";
    if (HeldNote) {
        HeldNote(note);
        return;
    }
    if (!Hub || !Hub->Log)
        return;
    noting = true;
    struct TNoted
    {
        ~TNoted() { noting = false; }
    } noted;
    Hub->Log->WriteRecord(note);
}

void TMutex::ForgetHolder()
{
    std::lock_guard guard(notedLock);
    notedNames.erase(Name);
}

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

        // A thread that may not wait makes one attempt (see NamedLockWaits).
        const bool mayWait = NamedLockWaits::Allowed() && !noting;
        const int sliceMs = Slice();
        const int attempts = mayWait ? timeoutMs / sliceMs : 1;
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
            ForgetHolder();
            return;
        }
        if (GiveUpForClosing())
            return;  // closing down: give up quietly
        if (wait == NamedLock::WaitResult::TimedOut)
            NoteHolder();
        // Held elsewhere while this thread may not wait: the caller leaves its work for later.
        if (!mayWait && wait == NamedLock::WaitResult::TimedOut)
            return;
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
