#include "platform/thread_base.h"

#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// How much nicer than the process a worker runs: enough that the user-interface thread wins
// under load, not so much that a busy machine starves the camera poller.
constexpr int kLowestNiceIncrement = 4;

void LowerThisThreadsPriority()
{
    const id_t tid = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, tid, nice + kLowestNiceIncrement);
}

} // namespace

ThreadBase::ThreadBase(bool createSuspended)
    : holds_(createSuspended ? 1 : 0)
{
}

ThreadBase::~ThreadBase()
{
    StopThread();
}

void ThreadBase::Start()
{
    std::lock_guard guard(lock_);
    if (!started_ && holds_ == 0 && !stopping_)
        StartLocked();
}

void ThreadBase::Resume()
{
    bool answered = false;
    {
        std::lock_guard guard(lock_);
        if (holds_ == 0)
            return;
        if (--holds_ > 0)
            return;
        if (!started_ && !stopping_) {
            StartLocked();
            return;
        }
        answered = wakeWhen_ && (*wakeWhen_)();
    }
    // Woken while we still held the lock, the worker would only sleep again on it and need a
    // second wake-up: every acknowledged message ends here.
    released_.notify_all();
    if (answered)
        changed_.notify_all();
}

void ThreadBase::Suspend()
{
    std::unique_lock guard(lock_);
    ++holds_;
    if (!started_ || finished_ || stopping_)
        return;
    if (std::this_thread::get_id() == workerId_) {
        parked_ = true;
        changed_.notify_all();
        released_.wait(guard, [this] { return holds_ == 0 || stopping_; });
        parked_ = false;
        return;
    }
    changed_.wait(guard, [this] { return parked_ || finished_ || stopping_; });
}

bool ThreadBase::Suspended() const
{
    std::lock_guard guard(lock_);
    return holds_ > 0;
}

void ThreadBase::Terminate()
{
    std::lock_guard guard(lock_);
    terminated_ = true;
    changed_.notify_all();
}

bool ThreadBase::WaitFor(int timeoutMs)
{
    std::unique_lock guard(lock_);
    if (!started_)
        return true;
    if (std::this_thread::get_id() == workerId_)
        return false;
    const auto done = [this] { return finished_; };
    if (timeoutMs < 0) {
        changed_.wait(guard, done);
        return true;
    }
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
}

bool ThreadBase::Started() const
{
    std::lock_guard guard(lock_);
    return started_;
}

bool ThreadBase::Finished() const
{
    std::lock_guard guard(lock_);
    return finished_;
}

bool ThreadBase::Sleep(int ms)
{
    return SleepUntil(ms, {});
}

bool ThreadBase::SleepUntil(int ms, const std::function<bool()>& done)
{
    // Nothing to wait out: only the safe point. A timed wait of zero still costs a trip through
    // the kernel, and the player takes one for every image it shows at full speed.
    if (ms <= 0)
        return HoldPoint();
    std::unique_lock guard(lock_);
    const bool worker = std::this_thread::get_id() == workerId_;
    if (worker) {
        parked_ = true;
        changed_.notify_all();
        if (done)
            wakeWhen_ = &done;
    }
    changed_.wait_for(guard, std::chrono::milliseconds(ms),
                      [&] { return terminated_.load() || (done && holds_ == 0 && done()); });
    if (worker) {
        wakeWhen_ = nullptr;
        released_.wait(guard, [this] { return holds_ == 0 || stopping_; });
        parked_ = false;
    }
    return !terminated_;
}

bool ThreadBase::HoldPoint()
{
    return HoldPoint({});
}

bool ThreadBase::HoldPoint(const std::function<void()>& beforeParking)
{
    std::unique_lock guard(lock_);
    const bool worker = std::this_thread::get_id() == workerId_;
    if (beforeParking && worker && holds_ > 0 && !stopping_) {
        guard.unlock();
        beforeParking();
        guard.lock();
    }
    if (worker && holds_ > 0 && !stopping_) {
        parked_ = true;
        changed_.notify_all();
        released_.wait(guard, [this] { return holds_ == 0 || stopping_; });
        parked_ = false;
    }
    return !terminated_;
}

bool ThreadBase::OnWorkerThread() const
{
    std::lock_guard guard(lock_);
    return started_ && std::this_thread::get_id() == workerId_;
}

void ThreadBase::StopThread()
{
    {
        std::lock_guard guard(lock_);
        terminated_ = true;
        stopping_ = true;
        holds_ = 0;
        changed_.notify_all();
        released_.notify_all();
    }
    if (!thread_.joinable())
        return;
    // A body that deletes its own object cannot join itself; it must not touch the object again.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void ThreadBase::StartLocked()
{
    started_ = true;
    thread_ = std::thread([this] { Run(); });
    workerId_ = thread_.get_id();
}

void ThreadBase::Run()
{
    if (lowestPriority_)
        LowerThisThreadsPriority();
    {
        // The starter records the id under the lock; wait for it so OnWorkerThread holds from the
        // first line of the body.
        std::lock_guard guard(lock_);
    }
    try {
        Execute();
    } catch (...) {
        // A body reports its own failures through its hub; an escaped one must not end the process.
    }
    std::lock_guard guard(lock_);
    finished_ = true;
    parked_ = false;
    changed_.notify_all();
}

ThreadBase::SafePointScope::SafePointScope(ThreadBase& thread)
    : thread_(thread)
    , entered_(thread.OnWorkerThread())
{
    if (entered_)
        thread_.EnterSafePoint();
}

ThreadBase::SafePointScope::~SafePointScope()
{
    if (entered_)
        thread_.LeaveSafePoint();
}

void ThreadBase::EnterSafePoint()
{
    std::lock_guard guard(lock_);
    parked_ = true;
    changed_.notify_all();
}

void ThreadBase::LeaveSafePoint()
{
    std::unique_lock guard(lock_);
    released_.wait(guard, [this] { return holds_ == 0 || stopping_; });
    parked_ = false;
}
