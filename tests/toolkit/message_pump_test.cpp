#include "platform/application_state.h"
#include "test_support.h"
#include "toolkit/message_pump.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

TEST(MessagePump, WaitForFlagPumpsUntilATimerSetsTheFlag)
{
    std::atomic<bool> flag{false};
    QTimer::singleShot(200, [&] { flag = true; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(WaitForFlag(&flag, true, true, 3000, 20));
    EXPECT_GE(clock.elapsed(), 180);
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST(MessagePump, WaitForFlagEndsAtTheTimeOut)
{
    struct Case
    {
        bool start;
        bool awaited;
        bool pump;
        int timeout;
        bool expected;
        int atLeastMs;
        int belowMs;
    };
    const Case cases[] = {
        {false, true, true, 150, false, 140, 1000},  // never set: the time-out
        {false, true, false, 100, false, 90, 1000},  // without pumping: plain sleeps
        {true, true, true, 5000, true, 0, 1000},     // already holds: at once
        {false, true, true, 0, false, 0, 1000},      // a time-out of 0 never sleeps
        {true, false, true, 100, false, 90, 1000},   // awaiting false
    };
    for (const Case& c : cases) {
        bool flag = c.start;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(WaitForFlag(&flag, c.awaited, c.pump, c.timeout, 10), c.expected) << c.timeout;
        EXPECT_GE(clock.elapsed(), c.atLeastMs) << c.timeout;
        EXPECT_LT(clock.elapsed(), c.belowMs) << c.timeout;
    }
    EXPECT_FALSE(WaitForFlag(static_cast<const bool*>(nullptr), true, true, 100, 10));
}

TEST(MessagePump, WaitEndsWhenTheApplicationTerminates)
{
    std::atomic<bool> flag{false};
    QTimer::singleShot(50, [] { SetApplicationTerminated(true); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(WaitForFlag(&flag, true, true, 5000, 20));
    SetApplicationTerminated(false);
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST(MessagePump, PumpHandlesPostedWorkWithinTheSlice)
{
    int ran = 0;
    QTimer::singleShot(30, [&] { ++ran; });
    QElapsedTimer clock;
    clock.start();
    PumpMessages(120);
    EXPECT_EQ(ran, 1);
    EXPECT_GE(clock.elapsed(), 110);
    EXPECT_LT(clock.elapsed(), 1000);
}

// A nested wait sleeps in the event loop: a one-second wait costs a small part of a second of CPU
// (a spinning pump costs all of it).
TEST(MessagePump, WaitsSleepInsteadOfSpinning)
{
    const std::pair<const char*, std::function<void()>> waits[] = {
        {"PumpMessages", [] { PumpMessages(1000); }},
        {"WaitForFlag", [] {
             std::atomic<bool> never{false};
             WaitForFlag(&never, true, true, 1000, 100);
         }},
        {"WaitPumped", [] {
             QElapsedTimer clock;
             clock.start();
             while (clock.elapsed() < 1000)
                 WaitPumped(250);
         }},
    };
    for (const auto& [name, wait] : waits) {
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = qvtest::ThreadCpuSeconds();
        wait();
        const double cpu = qvtest::ThreadCpuSeconds() - cpuBefore;
        const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
        EXPECT_GE(wall, 0.9) << name;
        EXPECT_LT(cpu, 0.25 * wall) << name << ": " << cpu << " s of CPU in " << wall << " s";
    }
}

// A wait returns as soon as a handled event sets the flag, not at the end of its poll step.
TEST(MessagePump, WaitForFlagSeesAnEventWithoutWaitingForItsStep)
{
    bool flag = false;
    QTimer::singleShot(50, [&] { flag = true; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(WaitForFlag(&flag, true, true, 60000, 30000));
    EXPECT_LT(clock.elapsed(), 20000);
}
