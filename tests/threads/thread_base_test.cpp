// Holds, start, termination and teardown of the thread object, with real threads.
#include "platform/thread_base.h"
#include "platform/waitable_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <string>
#include <type_traits>
#include <vector>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits (a few seconds at most) until the condition holds.
bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class BodyWork : public ThreadBase
{
public:
    explicit BodyWork(std::function<void(BodyWork&)> body, bool createSuspended = true)
        : ThreadBase(createSuspended)
        , body_(std::move(body))
    {
    }

    using ThreadBase::AtSafePoint;
    using ThreadBase::HoldPoint;
    using ThreadBase::Sleep;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(BodyWork&)> body_;
};

using BodyThread = TThread<BodyWork>;

// Spins without a safe point for about the given time, the way a worker computes.
void BusyFor(std::chrono::microseconds span)
{
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
    }
}

TEST(ThreadBase, CreatedSuspendedHasNotStartedAndLastResumeStartsIt)
{
    std::atomic<int> runs{0};
    BodyThread thread([&](BodyWork&) { ++runs; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(thread.Started());
    EXPECT_TRUE(thread.Suspended());
    EXPECT_TRUE(thread.WaitFor(0)) << "a thread that never ran counts as finished";

    thread.Suspend();  // a second hold on the thread that has not started
    thread.Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(thread.Started()) << "one hold is left";

    thread.Resume();
    ASSERT_TRUE(thread.WaitFor(5000));
    EXPECT_EQ(runs, 1);
    thread.Resume();  // without a hold: nothing
    EXPECT_EQ(runs, 1);
}

TEST(ThreadBase, TwoSuspendsNeedTwoResumes)
{
    int steps = 0;  // the worker's field; read only while the worker is held
    std::atomic<int> published{0};
    BodyThread thread([&](BodyWork& self) {
        while (self.Sleep(1))
            published = ++steps;
    });
    thread.Resume();
    ASSERT_TRUE(Eventually([&] { return published > 2; }));

    thread.Suspend();
    thread.Suspend();
    thread.Resume();
    const int held = steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(steps, held) << "one resume of two suspends must keep the hold";
    EXPECT_TRUE(thread.Suspended());

    thread.Resume();
    EXPECT_FALSE(thread.Suspended());
    EXPECT_TRUE(Eventually([&] { return published > held; }));
}

TEST(ThreadBase, ASleepOfNoTimeIsStillASafePoint)
{
    for (const int ms : {0, -5}) {
        SCOPED_TRACE(ms);
        int steps = 0;  // the worker's field; read only while the worker is held
        std::atomic<int> published{0};
        BodyThread thread([&](BodyWork& self) {
            while (self.Sleep(ms))
                published = ++steps;
        });
        thread.Resume();
        ASSERT_TRUE(Eventually([&] { return published > 2; }));

        thread.Suspend();
        const int held = steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(steps, held) << "the worker went on past a sleep while held";
        thread.Resume();
        EXPECT_TRUE(Eventually([&] { return published > held; }));

        thread.Terminate();
        EXPECT_TRUE(thread.WaitFor(5000)) << "a terminated worker's sleep must answer false";
    }
}

TEST(ThreadBase, SuspendReturnsOnlyOnceTheWorkerIsParked)
{
    // The worker copies a field it does not own in long stretches without a safe point; the
    // holder changes that field between Suspend and Resume. Returning early would let the two
    // meet (and ThreadSanitizer would say so).
    int setting = 1;
    int seen = 0;
    std::atomic<bool> busy{false};
    std::atomic<int> rounds{0};
    BodyThread thread([&](BodyWork& self) {
        while (self.HoldPoint()) {
            busy = true;
            BusyFor(std::chrono::microseconds(500));
            seen = setting;
            busy = false;
            ++rounds;
        }
    });
    thread.Resume();
    for (int value = 2; value < 40; ++value) {
        thread.Suspend();
        EXPECT_FALSE(busy) << "Suspend returned while the worker was between safe points";
        setting = value;
        thread.Resume();
        const int after = rounds;
        ASSERT_TRUE(Eventually([&] { return rounds > after + 1; }));
    }
    thread.Suspend();
    EXPECT_EQ(seen, 39);
    thread.Resume();
}

TEST(ThreadBase, ASafePointGivesUpWhatItHoldsBeforeItParksAndOnlyThen)
{
    // The worker keeps a resource between its safe points that a holder uses while it holds:
    // the hook hands it back before the worker parks, so the holder never finds it taken.
    std::atomic<bool> taken{false};
    std::atomic<int> handedBack{0};
    std::atomic<int> rounds{0};
    BodyThread thread([&](BodyWork& self) {
        for (;;) {
            taken = true;
            BusyFor(std::chrono::microseconds(200));
            if (!self.HoldPoint([&] {
                    taken = false;
                    ++handedBack;
                }))
                break;
            taken = false;
            ++rounds;
        }
    });
    thread.Resume();
    for (int hold = 1; hold <= 20; ++hold) {
        thread.Suspend();
        EXPECT_FALSE(taken) << "parked while still holding what the holder needs";
        EXPECT_EQ(handedBack, hold) << "once for each hold, and never without one";
        thread.Resume();
        const int after = rounds;
        ASSERT_TRUE(Eventually([&] { return rounds > after + 2; }));
    }
    thread.Terminate();
    EXPECT_TRUE(thread.WaitFor(5000));
}

TEST(ThreadBase, ABlockingCallAtASafePointIsHeldWhenItReturns)
{
    WaitableEvent go;
    std::atomic<bool> past{false};
    BodyThread thread([&](BodyWork& self) {
        self.AtSafePoint([&] { return go.WaitFor(-1); });
        past = true;
    });
    thread.Resume();
    ASSERT_TRUE(Eventually([&] { return thread.Started(); }));

    thread.Suspend();  // returns although the worker is still blocked in the call
    go.Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(past) << "the worker left the safe point while held";
    thread.Resume();
    EXPECT_TRUE(thread.WaitFor(5000));
    EXPECT_TRUE(past);
}

TEST(ThreadBase, TerminateEndsSleepsButNotHolds)
{
    std::atomic<bool> ended{false};
    BodyThread thread([&](BodyWork& self) {
        while (self.Sleep(60000)) {
        }
        ended = true;
    });
    thread.Resume();
    ASSERT_TRUE(Eventually([&] { return thread.Started(); }));
    thread.Suspend();
    thread.Terminate();
    EXPECT_TRUE(thread.Terminated());
    EXPECT_FALSE(thread.WaitFor(30)) << "a held thread stays held after Terminate";
    thread.Resume();
    EXPECT_TRUE(thread.WaitFor(5000));
    EXPECT_TRUE(ended);
}

// The times the thread has blocked and been woken since it started.
long VoluntarySwitches(pid_t tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("voluntary_ctxt_switches:"))
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

TEST(ThreadBase, HoldsTakenAndEndedWhileTheWorkerSleepsDoNotWakeIt)
{
    // Every acknowledged thread message is such a hold: it must not cost the sleeper a wake-up.
    std::atomic<pid_t> tid{0};
    BodyThread thread([&](BodyWork& self) {
        tid = gettid();
        while (self.Sleep(60000)) {
        }
    });
    thread.Resume();
    ASSERT_TRUE(Eventually([&] { return tid != 0; }));
    thread.Suspend();  // returns once the worker sleeps
    thread.Resume();
    const long before = VoluntarySwitches(tid);
    ASSERT_GE(before, 0);
    for (int i = 0; i < 50; ++i) {
        thread.Suspend();
        thread.Resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const long after = VoluntarySwitches(tid);
    thread.Terminate();
    EXPECT_TRUE(thread.WaitFor(5000));
    EXPECT_LE(after - before, 1) << "the sleeping worker was woken by the holds";
}

TEST(ThreadBase, DestroyingAnUnfinishedThreadTerminatesAndJoinsIt)
{
    struct Case
    {
        const char* name;
        bool held;
    };
    for (const Case& c : {Case{"running", false}, Case{"held", true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> ended{false};
        const auto start = Clock::now();
        {
            BodyThread thread([&](BodyWork& self) {
                while (self.Sleep(60000)) {
                }
                ended = true;
            });
            thread.Resume();
            ASSERT_TRUE(Eventually([&] { return thread.Started(); }));
            if (c.held) {
                thread.Suspend();
                thread.Suspend();
            }
        }
        EXPECT_TRUE(ended) << "the body had finished before the object went";
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(ThreadBase, WorkersRunNicerThanTheirStarter)
{
    const int starter = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    std::atomic<int> worker{-100};
    BodyThread thread([&](BodyWork&) { worker = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); });
    thread.Resume();
    ASSERT_TRUE(thread.WaitFor(5000));
    if (starter < 19) {
        EXPECT_GT(worker, starter);
    }
}

TEST(ThreadBase, WaitForTimesOutOnARunningThread)
{
    BodyThread thread([](BodyWork& self) {
        while (self.Sleep(60000)) {
        }
    });
    thread.Resume();
    EXPECT_FALSE(thread.WaitFor(20));
    EXPECT_FALSE(thread.Finished());
    thread.Terminate();
    EXPECT_TRUE(thread.WaitFor(5000));
    EXPECT_TRUE(thread.Finished());
}

// A thread class is abstract until TThread makes it concrete, so no thread object can be made
// whose destructor forgets to stop the body.
static_assert(std::is_abstract_v<BodyWork>);
static_assert(!std::is_abstract_v<BodyThread>);

// A body that keeps writing a member of its class until it is stopped: destroying the object
// while it runs must stop the body before the member goes (AddressSanitizer sees any write after).
class Filler : public ThreadBase
{
public:
    Filler() : ThreadBase(false) {}
    std::atomic<int> rounds{0};

protected:
    void Execute() override
    {
        while (HoldPoint()) {
            values_.assign(64, rounds.load());
            ++rounds;
        }
    }

private:
    std::vector<int> values_;
};

TEST(ThreadBase, DestroyingARunningThreadStopsItsBodyBeforeItsMembersGo)
{
    for (int i = 0; i < 20; ++i) {
        auto thread = std::make_unique<TThread<Filler>>();
        thread->Start();
        ASSERT_TRUE(Eventually([&] { return thread->rounds > 2; }));
        thread.reset();
    }
}

} // namespace
