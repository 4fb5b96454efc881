#include "runtime/shared/mutex.h"

#include "runtime/shared/closing_waits.h"

#include "platform/application_state.h"
#include "platform/exception.h"
#include "platform/named_lock.h"
#include "platform/termination_signals.h"
#include "runtime/shared/log.h"
#include "runtime/utility.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DefaultLockWait = 32000;
constexpr int DefaultSlice = 100;

std::atomic<int> lockWait{DefaultLockWait};
std::atomic<int> slice{DefaultSlice};

thread_local bool waitThroughClosing = false;

// A wait ends early when the program closes down, unless this thread must finish its work. A
// termination signal counts at once: the watcher that turns it into the closing runs on the
// window's thread, which may be the very thread waiting here.
bool GiveUpForClosing()
{
    return (ApplicationTerminated() || TerminationRequested()) && !waitThroughClosing;
}

// Each name this process has found held and not had since: when it was first found held, and
// whether the log has named its holder in that time. Two live copies meet on a lock for a moment
// now and then (the coordination tick tries four times a second); only a hold past the lock's wait
// is worth a line, and then one line, not one per try.
struct THeld
{
    Clock::time_point since;
    bool noted = false;
};
std::mutex heldLock;
std::map<std::string, THeld> heldNames;
// Set while this thread logs a holder: the log's own lock, when it is the one held, is then tried
// once rather than waited for again.
thread_local bool noting = false;

} // namespace

void TMutex::NoteHolder(Clock::time_point triedSince, bool waitedWhole)
{
    {
        std::lock_guard guard(heldLock);
        THeld& held = heldNames.try_emplace(Name, THeld{triedSince}).first->second;
        held.since = std::min(held.since, triedSince);
        if (held.noted || (!waitedWhole && Clock::now() - held.since < std::chrono::milliseconds(LockWait())))
            return;
        // Noted before the log is written: the log's own lock may be the one held.
        held.noted = true;
    }
    // Read at once, while the lock is still held: a moment later its holder may have let go.
    const int holder = handle_ ? handle_->HolderPid() : 0;
    const std::string note = "The lock " + Name + " is held by " +
                             (holder > 0 ? "process " + std::to_string(holder) + ": what needs it waits"
                                         : std::string("a process the system did not name (it may have let go "
                                                       "just now): what needs it waits"));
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
    std::lock_guard guard(heldLock);
    heldNames.erase(Name);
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
        const auto began = Clock::now();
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
            NoteHolder(began, mayWait && timeoutMs >= LockWait());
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
