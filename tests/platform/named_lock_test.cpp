#include "platform/named_lock.h"

#include "holding_child.h"
#include "test_support.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using R = NamedLock::WaitResult;

class NamedLockTest : public ::testing::Test
{
protected:
    qvtest::TempDir dir;
    plattest::ScopedEnv runtime{"QUORVANE_RUNTIME_DIR", dir.Path().c_str()};

    std::unique_ptr<NamedLock> OpenLock(const std::string& name)
    {
        int error = -1;
        auto lock = NamedLock::Open(name, error);
        EXPECT_TRUE(lock) << SysErrorMessage(error);
        return lock;
    }

    // What another thread gets when it tries the name once for a short time.
    R TryFromOtherThread(const std::string& name, int timeoutMs = 30)
    {
        R result = R::Failed;
        std::thread([&] {
            auto other = OpenLock(name);
            int error = 0;
            result = other->Wait(timeoutMs, error);
            if (result == R::Acquired || result == R::Abandoned)
                other->Release();
        }).join();
        return result;
    }

    // What a child process gets when it tries the name once.
    static R TryFromChild(const std::string& name)
    {
        pid_t pid = fork();
        if (pid == 0) {
            int error = 0;
            auto lock = NamedLock::Open(name, error);
            _exit(lock ? static_cast<int>(lock->Wait(0, error)) : 99);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return static_cast<R>(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
    }
};

TEST_F(NamedLockTest, OneThreadHoldsThroughAnyObjectAndNeedsOneReleasePerAcquire)
{
    auto first = OpenLock("MTXQuorvaneState");
    auto second = OpenLock("MTXQuorvaneState");
    int error = 0;
    ASSERT_EQ(first->Wait(0, error), R::Acquired);
    ASSERT_EQ(second->Wait(0, error), R::Acquired);  // same thread: at once, no deadlock

    // The object that took the file lock goes away; the thread still holds the name, for other
    // processes too.
    first.reset();
    EXPECT_EQ(TryFromChild("MTXQuorvaneState"), R::TimedOut);
    EXPECT_EQ(TryFromOtherThread("MTXQuorvaneState"), R::TimedOut);
    EXPECT_EQ(second->Release(), 0);
    EXPECT_EQ(TryFromOtherThread("MTXQuorvaneState"), R::TimedOut);
    EXPECT_EQ(second->Release(), 0);
    EXPECT_EQ(TryFromChild("MTXQuorvaneState"), R::Acquired);
    EXPECT_EQ(TryFromOtherThread("MTXQuorvaneState"), R::Acquired);
}

TEST_F(NamedLockTest, OtherThreadTimesOutWithTimerExpiredAndGetsItAfterRelease)
{
    auto lock = OpenLock("MTXQuorvaneLog");
    int error = 0;
    ASSERT_EQ(lock->Wait(0, error), R::Acquired);

    std::thread([&] {
        auto other = OpenLock("MTXQuorvaneLog");
        int waitError = 0;
        EXPECT_EQ(other->Wait(30, waitError), R::TimedOut);
        EXPECT_EQ(waitError, ETIME);
        EXPECT_EQ(SysErrorMessage(waitError), "Timer expired");
        EXPECT_EQ(other->Release(), EPERM);  // not the holder
    }).join();

    EXPECT_EQ(lock->Release(), 0);
    EXPECT_EQ(TryFromOtherThread("MTXQuorvaneLog"), R::Acquired);
}

TEST_F(NamedLockTest, WaiterGetsTheNameWhenTheHolderReleasesDuringTheWait)
{
    auto lock = OpenLock("MTXQuorvaneTile");
    int error = 0;
    ASSERT_EQ(lock->Wait(0, error), R::Acquired);
    R result = R::Failed;
    std::thread waiter([&] {
        auto other = OpenLock("MTXQuorvaneTile");
        int waitError = 0;
        result = other->Wait(5000, waitError);
        other->Release();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lock->Release();
    waiter.join();
    EXPECT_EQ(result, R::Acquired);
}

TEST_F(NamedLockTest, ThreadEndingWhileHoldingAbandonsTheName)
{
    std::thread([&] {
        auto lock = OpenLock("MTXQuorvaneKiosk");
        int error = 0;
        ASSERT_EQ(lock->Wait(0, error), R::Acquired);
        // ends without releasing
    }).join();

    auto lock = OpenLock("MTXQuorvaneKiosk");
    int error = 0;
    EXPECT_EQ(lock->Wait(0, error), R::Abandoned);
    EXPECT_EQ(lock->Release(), 0);
    EXPECT_EQ(lock->Wait(0, error), R::Acquired);  // abandoned is reported once
    lock->Release();
}

// The holder of a name as the log names it: a copy of the program holding it, or a user's flock(1)
// in a shell, by their own process ids; nobody when the name is free.
TEST_F(NamedLockTest, TheHolderIsTheProcessThatHoldsTheNameWhateverTookIt)
{
    const std::string name = "MTXQuorvaneState";
    struct TCase
    {
        const char* holder;
        std::function<pid_t()> start;  // the holding process, 0 for none
    };
    // flock(1) runs its command as a child that keeps the lock and the test's output open: it
    // leads a process group of its own, which goes whole, or the sleep would outlive the test.
    pid_t flockGroup = 0;
    const auto flockFromAShell = [&] {
        const std::string file = NamedLock::LockFilePath(name);
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            execl("/usr/bin/flock", "flock", file.c_str(), "sleep", "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid, pid);
        flockGroup = pid;
        return pid;
    };
    std::unique_ptr<qvtest::THoldingChild> copy;
    const TCase cases[] = {
        {"nobody", [] { return pid_t(0); }},
        {"a copy of the program",
         [&] {
             copy = std::make_unique<qvtest::THoldingChild>([name] {
                 int error = 0;
                 NamedLock* lock = NamedLock::Open(name, error).release();
                 return lock && lock->Wait(0, error) == R::Acquired;
             });
             return copy->Held() ? copy->Pid() : pid_t(-1);
         }},
        {"flock(1) in a shell", flockFromAShell},
    };
    auto lock = OpenLock(name);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.holder);
        const pid_t holder = c.start();
        ASSERT_GE(holder, 0);
        if (holder > 0) {
            // flock(1) takes it a moment after it starts.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (TryFromChild(name) != R::TimedOut && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(lock->HolderPid(), holder);
        if (holder > 0) {
            kill(holder == flockGroup ? -holder : holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
    }
}

// The window's thread may not wait for a lock another process holds: its wait, however long,
// is one attempt; a scope that allows waits again inside it rules while it lives.
TEST_F(NamedLockTest, AThreadThatMayNotWaitMakesOneAttemptHoweverLongTheWaitAsked)
{
    const std::string name = "MTXQuorvaneState";
    qvtest::THoldingChild holder([name] {
        int error = 0;
        NamedLock* lock = NamedLock::Open(name, error).release();
        return lock && lock->Wait(0, error) == R::Acquired;
    });
    ASSERT_TRUE(holder.Held());
    auto lock = OpenLock(name);
    EXPECT_TRUE(NamedLockWaits::Allowed());
    {
        NamedLockWaits tryOnly(false);
        // Ten minutes asked: a wait would outlast the test's own deadline.
        auto tried = std::async(std::launch::async, [&] {
            NamedLockWaits inThisThread(false);
            int error = 0;
            return lock->Wait(600000, error);
        });
        ASSERT_EQ(tried.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_EQ(tried.get(), R::TimedOut);
        EXPECT_FALSE(NamedLockWaits::Allowed());
        {
            NamedLockWaits waits(true);
            EXPECT_TRUE(NamedLockWaits::Allowed());
        }
        EXPECT_FALSE(NamedLockWaits::Allowed());
        // Another thread is not bound by this one's scope.
        std::thread([] { EXPECT_TRUE(NamedLockWaits::Allowed()); }).join();
    }
    EXPECT_TRUE(NamedLockWaits::Allowed());
    holder.Kill();
    int error = 0;
    {
        NamedLockWaits tryOnly(false);
        EXPECT_EQ(lock->Wait(600000, error), R::Acquired) << "a free lock is still taken";
    }
    lock->Release();
}

TEST_F(NamedLockTest, UnnamedLocksArePrivateToTheirObject)
{
    auto a = OpenLock("");
    auto b = OpenLock("");
    int error = 0;
    ASSERT_EQ(a->Wait(0, error), R::Acquired);
    std::thread([&] {
        int waitError = 0;
        EXPECT_EQ(b->Wait(0, waitError), R::Acquired);
        b->Release();
    }).join();
    a->Release();
}

TEST_F(NamedLockTest, LockFilesAreOwnerOnlyEscapedAndNeverFollowLinks)
{
    auto lock = OpenLock("MTXPelmarCom3");
    EXPECT_EQ(plattest::ModeOf(dir.File("MTXPelmarCom3.lock")), 0600u);
    EXPECT_EQ(NamedLock::LockFilePath("a/b c"), dir.Path() + "a%2Fb%20c.lock");

    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("MTXQuorvaneData.lock").c_str()), 0);
    int error = 0;
    EXPECT_FALSE(NamedLock::Open("MTXQuorvaneData", error));
    EXPECT_EQ(error, ELOOP);
}

int OpenDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

// However objects close around the releases, every lock file is closed once, after the name is
// free again: none is left open, and none is closed twice (which would close a file opened since).
TEST_F(NamedLockTest, EachLockFileClosesOnceWhateverTheOrderOfClosesAndReleases)
{
    enum Step { OpenA, OpenB, WaitA, WaitB, ReleaseA, ReleaseB, CloseA, CloseB, OpenSentinel };
    const std::vector<std::vector<Step>> orders = {
        {OpenA, WaitA, ReleaseA, CloseA},
        {OpenA, WaitA, CloseA, OpenSentinel},
        {OpenA, OpenB, WaitA, WaitB, CloseA, OpenSentinel, ReleaseB, CloseB},
        {OpenA, OpenB, WaitA, WaitB, CloseB, ReleaseB, ReleaseA, CloseA},
        {OpenA, OpenB, WaitB, WaitA, CloseB, OpenSentinel, ReleaseA, CloseA},
    };
    for (size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE("order " + std::to_string(o));
        const int before = OpenDescriptors();
        int sentinel = -1;
        std::thread([&] {
            std::unique_ptr<NamedLock> a;
            std::unique_ptr<NamedLock> b;
            int error = 0;
            for (Step step : orders[o]) {
                switch (step) {
                case OpenA: a = OpenLock("MTXQuorvaneFiles"); break;
                case OpenB: b = OpenLock("MTXQuorvaneFiles"); break;
                case WaitA: EXPECT_NE(a->Wait(0, error), R::TimedOut); break;
                case WaitB: EXPECT_NE(b->Wait(0, error), R::TimedOut); break;
                // A release through a closed object goes through the other, as the same thread.
                case ReleaseA: EXPECT_EQ((a ? a : b)->Release(), 0); break;
                case ReleaseB: EXPECT_EQ((b ? b : a)->Release(), 0); break;
                case CloseA: a.reset(); break;
                case CloseB: b.reset(); break;
                case OpenSentinel: sentinel = open("/dev/null", O_RDONLY | O_CLOEXEC); break;
                }
            }
            // Still held (an order without its releases): the thread's end gives the name up.
        }).join();
        EXPECT_NE(TryFromOtherThread("MTXQuorvaneFiles"), R::TimedOut);
        EXPECT_EQ(TryFromChild("MTXQuorvaneFiles"), R::Acquired);
        if (sentinel >= 0) {
            EXPECT_NE(fcntl(sentinel, F_GETFD), -1) << "a file opened since was closed";
            close(sentinel);
        }
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

// Holds the name in a child process and tells the parent through a pipe.
pid_t HoldInChild(const std::string& name, int& readEnd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int error = 0;
        auto lock = NamedLock::Open(name, error);
        char ok = lock && lock->Wait(0, error) == R::Acquired ? '1' : '0';
        (void)!write(fds[1], &ok, 1);
        pause();
        _exit(0);
    }
    close(fds[1]);
    readEnd = fds[0];
    return pid;
}

TEST_F(NamedLockTest, AnotherProcessExcludesUntilItIsKilled)
{
    int readEnd = -1;
    pid_t pid = HoldInChild("MTXQuorvaneStartStop", readEnd);
    ASSERT_GT(pid, 0);
    char ok = 0;
    ASSERT_EQ(read(readEnd, &ok, 1), 1);
    close(readEnd);
    ASSERT_EQ(ok, '1');

    auto lock = OpenLock("MTXQuorvaneStartStop");
    int error = 0;
    EXPECT_EQ(lock->Wait(30, error), R::TimedOut);

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(lock->Wait(1000, error), R::Acquired);
    lock->Release();
}

} // namespace
