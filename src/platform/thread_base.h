// A worker thread object over std::thread with the suspend and resume of the program's design.
//
// Holds are counted: two Suspend calls need two Resume calls. A hold is cooperative and
// synchronous: Suspend returns once the worker is parked at a safe point, and from then until the
// matching Resume the caller may read and write the worker's fields. Safe points are the worker's
// Sleep, HoldPoint and whatever it runs through AtSafePoint; between them the worker owns its
// fields. A thread created suspended has not started: the Resume that lifts its last hold starts
// it.
//
// The body is a virtual of the derived class, so the thread is never started by a constructor.
// Nor may it outlive a member it uses: a thread object is always made as TThread<Class> (below),
// whose destructor stops and joins the body before any member of Class or its bases goes. Any
// other concrete class fails to compile, so the teardown cannot be forgotten.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class ThreadBase
{
public:
    explicit ThreadBase(bool createSuspended);
    virtual ~ThreadBase();
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    // Starts a thread that was created without a hold (a thread with holds starts on Resume).
    void Start();
    // Lifts one hold; lifting the last hold of a thread that never ran starts it. Without a hold
    // it does nothing.
    void Resume();
    // Adds a hold and returns once the worker is parked at a safe point, or at once when it is not
    // running (not started, finished). Called by the worker itself, it parks right there.
    void Suspend();
    // A hold is in place.
    bool Suspended() const;

    // Asks the body to end: its sleeps and safe-point waits return early. Holds stay in place.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }

    // Waits until the body has returned; a negative time-out waits without limit. A thread that
    // never started counts as finished. False on time-out, and always when called by the worker.
    bool WaitFor(int timeoutMs = -1);
    bool Started() const;
    bool Finished() const;

    // Runs the body at a lower priority than the user-interface thread (best effort: a raised nice
    // value of the thread). Takes effect when the thread starts.
    void SetLowestPriority(bool lowest) { lowestPriority_ = lowest; }

protected:
    virtual void Execute() = 0;

    // Worker side. A safe-point sleep: ends after ms or when terminated, then stays parked while a
    // hold is in place. A time of 0 or less is the safe point alone. False when the thread is
    // terminated.
    bool Sleep(int ms);
    // The same sleep, ended early as well when the holder that lifts the last hold left done()
    // true: the wait for an answer that a holder writes. Holds whose holder leaves it false still
    // do not wake the worker. done is called under the thread's lock.
    bool SleepUntil(int ms, const std::function<bool()>& done);
    // A safe point that does not wait unless a hold is in place. Off the worker thread it only
    // answers !Terminated().
    bool HoldPoint();
    // The same; when a hold is in place, beforeParking runs first, outside the thread's lock, so
    // the worker can give up what a holder may need (the holder's Suspend returns only once the
    // worker is parked, after it). A hold asked for after that look parks the worker at its next
    // safe point instead.
    bool HoldPoint(const std::function<void()>& beforeParking);
    // Runs a blocking call as a safe point: the call must not touch the fields a holder may
    // exchange. After it returns, the worker stays parked while a hold is in place.
    template <class Call>
    decltype(auto) AtSafePoint(Call&& call)
    {
        SafePointScope scope(*this);
        return std::forward<Call>(call)();
    }
    bool OnWorkerThread() const;

    // Terminates, lifts every hold and waits for the body to end (unless called by the worker).
    void StopThread();

private:
    class SafePointScope
    {
    public:
        explicit SafePointScope(ThreadBase& thread);
        ~SafePointScope();
        SafePointScope(const SafePointScope&) = delete;
        SafePointScope& operator=(const SafePointScope&) = delete;

    private:
        ThreadBase& thread_;
        bool entered_;
    };

    // Overridden by TThread alone, so only a TThread can be made.
    virtual void StopsBeforeMembersGo() = 0;

    void Run();
    void StartLocked();
    void EnterSafePoint();
    void LeaveSafePoint();

    mutable std::mutex lock_;
    std::condition_variable changed_;
    // The worker waits here for the last hold to end. Apart from changed_, so that a hold taken
    // and ended while the worker sleeps (every acknowledged message) does not wake it for nothing.
    std::condition_variable released_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> lowestPriority_{true};
    int holds_;
    bool started_ = false;
    bool finished_ = false;
    bool parked_ = false;     // the worker is inside a safe point
    bool stopping_ = false;   // StopThread ran: holds no longer park the worker
    const std::function<bool()>* wakeWhen_ = nullptr;  // the worker's SleepUntil condition
    std::thread::id workerId_;
};

// The one concrete form of every thread class: ThreadClass's constructors, and a destructor that
// stops the body first.
template <class ThreadClass>
class TThread final : public ThreadClass
{
public:
    using ThreadClass::ThreadClass;
    ~TThread() override { this->StopThread(); }

private:
    void StopsBeforeMembersGo() override {}
};

// One hold for a scope: the holder may read and write the worker's fields until it ends.
class TScopedHold
{
public:
    explicit TScopedHold(ThreadBase& thread) : thread_(thread) { thread_.Suspend(); }
    ~TScopedHold() { thread_.Resume(); }
    TScopedHold(const TScopedHold&) = delete;
    TScopedHold& operator=(const TScopedHold&) = delete;

private:
    ThreadBase& thread_;
};
