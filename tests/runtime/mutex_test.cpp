#include "runtime/shared/mutex.h"

#include "hub_fixture.h"
#include "platform/application_state.h"
#include "platform/named_lock.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using hubtest::Holder;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class MutexTest : public ::testing::Test
{
protected:
    MutexTest()
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
    }
    ~MutexTest() override
    {
        TMutex::SetTimingForTesting(0, 0);
        SetApplicationTerminated(false);
    }

    // Whether a fresh process can take the name at once.
    static bool FreeForOtherProcesses(const std::string& name)
    {
        return hubtest::Reap(hubtest::Spawn([&] {
                   TMutex mutex(nullptr, name);
                   return mutex.Acquire(0) ? 0 : 1;
               })) == 0;
    }

    hubtest::Folders folders;
    TUtility hub;
    hubtest::Reports reports;
};

TEST_F(MutexTest, AnotherProcessHoldingMakesAcquireTimeOutWithTheWaitsErrorText)
{
    TMutex::SetTimingForTesting(300, 30);  // ten slices instead of 320
    Holder holder("MTXQuorvaneState");
    ASSERT_TRUE(holder.Held());

    TMutex mutex(&hub, "MTXQuorvaneState");
    const auto start = Clock::now();
    EXPECT_FALSE(mutex.Acquire(TMutex::LockWait()));
    EXPECT_GE(MsSince(start), 290);
    EXPECT_FALSE(mutex.IsAcquired());
    EXPECT_EQ(SysErrorMessage(static_cast<int>(mutex.LastError)), "Timer expired");
    const auto items = reports.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], std::make_pair(std::string("TMutex::Acquire"), std::string("Timer expired")));
}

TEST_F(MutexTest, HolderKilledWithoutReleasingFreesTheName)
{
    Holder holder("MTXQuorvaneStartStop");
    ASSERT_TRUE(holder.Held());
    holder.Kill();

    TMutex mutex(&hub, "MTXQuorvaneStartStop");
    EXPECT_TRUE(mutex.Acquire(1000));
    EXPECT_TRUE(mutex.IsAcquired());
    EXPECT_EQ(mutex.LastError, 0u);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(MutexTest, AcquireTwiceReleaseOnceFreesTheName)
{
    {
        TMutex mutex(&hub, "MTXQuorvaneKiosk");
        ASSERT_TRUE(mutex.Acquire(1000));
        ASSERT_TRUE(mutex.Acquire(1000));
        EXPECT_FALSE(FreeForOtherProcesses("MTXQuorvaneKiosk"));
        EXPECT_TRUE(mutex.Release());
        EXPECT_TRUE(FreeForOtherProcesses("MTXQuorvaneKiosk"));

        // Destroying an object that holds the name releases it.
        ASSERT_TRUE(mutex.Acquire(1000));
        EXPECT_FALSE(FreeForOtherProcesses("MTXQuorvaneKiosk"));
    }
    EXPECT_TRUE(FreeForOtherProcesses("MTXQuorvaneKiosk"));
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(MutexTest, ThreadsWithTheirOwnObjectsExcludeEachOther)
{
    TMutex::SetTimingForTesting(100, 20);
    TMutex mine(&hub, "MTXQuorvaneLog");
    ASSERT_TRUE(mine.Acquire(TMutex::LockWait()));

    bool whileHeld = true;
    std::thread([&] {
        TMutex theirs(nullptr, "MTXQuorvaneLog");
        whileHeld = theirs.Acquire(TMutex::LockWait());
    }).join();
    EXPECT_FALSE(whileHeld);

    // A waiting thread gets the name as soon as the holder lets go.
    bool afterRelease = false;
    std::thread waiter([&] {
        TMutex theirs(nullptr, "MTXQuorvaneLog");
        afterRelease = theirs.Acquire(5000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    mine.Release();
    waiter.join();
    EXPECT_TRUE(afterRelease);
}

TEST_F(MutexTest, TimeOutBelowOneSliceMakesExactlyOneWait)
{
    Holder holder("MTXQuorvaneReg");
    ASSERT_TRUE(holder.Held());
    TMutex mutex(&hub, "MTXQuorvaneReg");
    ASSERT_TRUE(mutex.Open());  // leave the file's opening out of the timing

    const auto start = Clock::now();
    EXPECT_FALSE(mutex.Acquire(50));
    const long long took = MsSince(start);
    EXPECT_GE(took, 95);   // one whole slice of 100 ms ...
    EXPECT_LT(took, 195);  // ... and not a second one
    EXPECT_EQ(reports.Items().size(), 1u);
}

TEST_F(MutexTest, TerminatingEndsAWaitWithinASliceWithoutAReport)
{
    Holder holder("MTXQuorvaneState");
    ASSERT_TRUE(holder.Held());
    TMutex mutex(&hub, "MTXQuorvaneState");

    std::thread closer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        SetApplicationTerminated(true);
    });
    const auto start = Clock::now();
    EXPECT_FALSE(mutex.Acquire(32000));
    const long long took = MsSince(start);
    closer.join();
    EXPECT_LT(took, 150 + 100 + 100);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(MutexTest, ReleaseByAThreadThatDoesNotHoldIsReportedUnlessQuiet)
{
    TMutex mine(&hub, "MTXQuorvaneData");
    ASSERT_TRUE(mine.Acquire(1000));

    std::thread([&] {
        TMutex theirs(&hub, "MTXQuorvaneData");
        ASSERT_TRUE(theirs.Open());
        EXPECT_TRUE(theirs.Release(true));
        EXPECT_NE(theirs.LastError, 0u);
        EXPECT_TRUE(reports.Items().empty());

        EXPECT_TRUE(theirs.Release(false));
        EXPECT_FALSE(theirs.IsAcquired());
    }).join();

    const auto items = reports.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], std::make_pair(std::string("TMutex::Release"), std::string("Operation not permitted")));
    EXPECT_FALSE(FreeForOtherProcesses("MTXQuorvaneData"));  // the holder still holds it
}

} // namespace

namespace {

TEST(MutexOpen, UnusableLockFolderIsReportedByOpenAndAcquire)
{
    qvtest::TempDir temp;
    qvtest::WriteFile(temp.File("plain"), "");
    hubtest::Folders folders;
    TUtility hub;
    hubtest::Reports reports;
    hub.ErrorCallback = &hubtest::Reports::Capture;
    hub.ErrorData = &reports;
    plattest::ScopedEnv runtime("QUORVANE_RUNTIME_DIR", temp.File("plain").c_str());

    TMutex mutex(&hub, "MTXQuorvaneState");
    EXPECT_FALSE(mutex.Acquire(1000));
    const auto items = reports.Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, "TMutex::Open");
    EXPECT_EQ(items[1], std::make_pair(std::string("TMutex::Acquire"), std::string("Unable to open mutex")));
    EXPECT_NE(mutex.LastError, 0u);
}

} // namespace
