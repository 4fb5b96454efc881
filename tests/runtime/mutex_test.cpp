#include "runtime/shared/mutex.h"

#include "hub_fixture.h"
#include "platform/application_state.h"
#include "platform/named_lock.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
    // Slices of a second: a busy machine's lateness stays far below a second slice.
    TMutex::SetTimingForTesting(0, 1000);
    Holder holder("MTXQuorvaneReg");
    ASSERT_TRUE(holder.Held());
    TMutex mutex(&hub, "MTXQuorvaneReg");
    ASSERT_TRUE(mutex.Open());  // leave the file's opening out of the timing

    const auto start = Clock::now();
    EXPECT_FALSE(mutex.Acquire(500));
    const long long took = MsSince(start);
    EXPECT_GE(took, 990);   // one whole slice ...
    EXPECT_LT(took, 1990);  // ... and not a second one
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
    EXPECT_LT(took, 5000);  // within a slice or so of the stop, far from the 32 s asked for
    EXPECT_TRUE(reports.Items().empty());
}

// The number of log lines that hold the text.
int LogLines(const std::string& logFile, const std::string& text)
{
    const std::string log = qvtest::ReadFile(logFile);
    int count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// A second process that takes the name and lets it go again each time it is told, as another live
// copy does for a moment now and then, and answers once it has.
class TTakingChild
{
public:
    explicit TTakingChild(const std::string& name)
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(pair[0]);
            TMutex mutex(nullptr, name);
            for (char asked = 0; read(pair[1], &asked, 1) == 1;) {
                const char done = (asked == 't' ? mutex.Acquire(60000) : mutex.Release(true)) ? '1' : '0';
                if (write(pair[1], &done, 1) != 1)
                    break;
            }
            _exit(0);
        }
        close(pair[1]);
        fd_ = pair[0];
    }
    ~TTakingChild()
    {
        if (fd_ >= 0)
            close(fd_);  // the child ends at the end of its commands
        if (pid_ > 0)
            hubtest::Reap(pid_);
    }
    TTakingChild(const TTakingChild&) = delete;
    TTakingChild& operator=(const TTakingChild&) = delete;

    bool Take() { return Ask('t'); }
    bool LetGo() { return Ask('r'); }

private:
    bool Ask(char what)
    {
        char done = 0;
        return fd_ >= 0 && write(fd_, &what, 1) == 1 && read(fd_, &done, 1) == 1 && done == '1';
    }

    pid_t pid_ = -1;
    int fd_ = -1;
};

// Two live copies meet on a lock for a moment now and then. A try that finds it held, by a process
// that has it well under the wait, and a later try that gets it log nothing, however often that
// happens and however long it goes on: the window's thread tries once, a worker (the log's writer)
// waits a slice and tries again.
TEST_F(MutexTest, ALockTakenAndLetGoByAnotherProcessAgainAndAgainIsNotLogged)
{
    struct TCase
    {
        const char* who;
        bool mayWait;
        int timeoutMs;
    };
    const int wait = 1000;
    TMutex::SetTimingForTesting(wait, 20);
    const std::string log = folders.data.File("Quorvane.log");
    const std::string name = "MTXQuorvaneMomentTest";
    TTakingChild other(name);
    for (const TCase& c : {TCase{"tried once", false, wait}, TCase{"waited a slice", true, 20}}) {
        SCOPED_TRACE(c.who);
        TMutex mutex(&hub, name);
        NamedLockWaits waits(c.mayWait);
        const auto start = Clock::now();
        // Together the holds last past the wait, each alone well under it.
        for (int round = 0; round < 10 || Clock::now() - start < std::chrono::milliseconds(2 * wait); ++round) {
            ASSERT_TRUE(other.Take());
            EXPECT_FALSE(mutex.Acquire(c.timeoutMs));
            ASSERT_TRUE(other.LetGo());
            ASSERT_TRUE(mutex.Acquire(c.timeoutMs));
            mutex.Release();
        }
        EXPECT_EQ(LogLines(log, "is held by"), 0) << qvtest::ReadFile(log);
    }
}

// Tries the lock once, as the window's ticks do, until a try begins the whole wait after the first
// one ended, each one failing. While every try so far began within the wait of the first, the log
// names no holder more than notesBefore.
void TryPastTheWait(TMutex& mutex, const std::string& log, int notesBefore)
{
    NamedLockWaits tryOnly(false);
    const auto wait = std::chrono::milliseconds(TMutex::LockWait());
    const auto beforeFirst = Clock::now();
    EXPECT_FALSE(mutex.Acquire(TMutex::LockWait()));
    const auto afterFirst = Clock::now();
    int loggedWithin = 0;
    for (bool past = false; !past;) {
        if (Clock::now() - beforeFirst < wait)
            loggedWithin = std::max(loggedWithin, LogLines(log, "is held by") - notesBefore);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        past = Clock::now() - afterFirst >= wait;
        EXPECT_FALSE(mutex.Acquire(TMutex::LockWait()));
    }
    EXPECT_EQ(loggedWithin, 0) << "logged within the wait";
}

// A thread that may not wait (the window's) tries once: a lock another process holds gives false
// at once, unreported. The log names the holder once the lock has been held past the wait, and once
// only however many tries meet it; once the lock has been had again, a new long hold is named
// again. A wait that runs out is logged the same way.
TEST_F(MutexTest, ALockHeldElsewhereIsTriedOnceAndItsHolderLoggedOncePerHoldPastTheWait)
{
    TMutex::SetTimingForTesting(1000, 20);
    const std::string log = folders.data.File("Quorvane.log");
    const std::string name = "MTXQuorvaneNoteTest";
    TMutex mutex(&hub, name);
    {
        NamedLockWaits tryOnly(false);
        Holder first(name);
        ASSERT_TRUE(first.Held());
        TryPastTheWait(mutex, log, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(mutex.Acquire(TMutex::LockWait()));
        for (const auto& [where, message] : reports.Items())
            ADD_FAILURE() << "reported: " << where << ": " << message;
        EXPECT_EQ(LogLines(log, "The lock " + name + " is held by process " + std::to_string(first.Pid())), 1)
            << qvtest::ReadFile(log);
        EXPECT_EQ(LogLines(log, "is held by"), 1);
        first.Kill();
        ASSERT_TRUE(mutex.Acquire(TMutex::LockWait()));
        mutex.Release();

        Holder second(name);
        ASSERT_TRUE(second.Held());
        TryPastTheWait(mutex, log, 1);
        EXPECT_EQ(LogLines(log, "The lock " + name + " is held by process " + std::to_string(second.Pid())), 1);
        EXPECT_EQ(LogLines(log, "The lock " + name + " is held by"), 2);

        // A thread that may wait still waits, and reports the time-out; the hold is logged already.
        NamedLockWaits waits(true);
        TMutex::SetTimingForTesting(60, 20);
        EXPECT_FALSE(mutex.Acquire(TMutex::LockWait()));
        EXPECT_EQ(reports.Items().size(), 1u);
        EXPECT_EQ(LogLines(log, "The lock " + name + " is held by"), 2);
    }
    EXPECT_TRUE(mutex.Acquire(TMutex::LockWait()));

    // A worker that waits the whole wait in vain logs the holder when its wait runs out.
    mutex.Release();
    TMutex::SetTimingForTesting(200, 20);
    Holder third(name);
    ASSERT_TRUE(third.Held());
    EXPECT_FALSE(mutex.Acquire(TMutex::LockWait()));
    EXPECT_EQ(LogLines(log, "The lock " + name + " is held by process " + std::to_string(third.Pid())), 1);
}

// Copies of one data folder meet on its locks however they spell the folder; copies of another
// data folder never do. The user's own locks (the shell's kiosk lock) are the same for every folder.
TEST(MutexNames, ALocksNameBelongsToItsDataFolder)
{
    qvtest::TempDir temp;
    std::filesystem::create_directories(temp.File("one"));
    std::filesystem::create_directories(temp.File("two"));
    std::filesystem::create_directory_symlink(temp.File("one"), temp.File("link"));
    const std::string one = TUtility::MutexNameIn(temp.File("one/"), "State");
    struct TCase
    {
        const char* folder;
        std::string name;
        bool same;
    };
    const TCase cases[] = {
        {"the same folder", TUtility::MutexNameIn(temp.File("one/"), "State"), true},
        {"the same without its slash", TUtility::MutexNameIn(temp.File("one"), "State"), true},
        {"the same through a link", TUtility::MutexNameIn(temp.File("link/"), "State"), true},
        {"the same by a path with a dot", TUtility::MutexNameIn(temp.File("two/../one/"), "State"), true},
        {"another folder", TUtility::MutexNameIn(temp.File("two/"), "State"), false},
        {"the same folder, another purpose", TUtility::MutexNameIn(temp.File("one/"), "Log"), false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.name == one, c.same) << c.folder << ": " << c.name << " against " << one;
    EXPECT_EQ(one.rfind("MTXQuorvaneState@", 0), 0u) << one;
    {
        plattest::ScopedEnv data("QUORVANE_DATA_DIR", temp.File("one/").c_str());
        EXPECT_EQ(TUtility::MutexName("State"), one);
    }
    EXPECT_EQ(TUtility::UserMutexName("Kiosk"), "MTXQuorvaneKiosk");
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
