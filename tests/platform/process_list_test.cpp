#include "platform/process_list.h"

#include "renamed_process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The name listed for a pid; empty when the pid is not listed.
std::string ListedName(int pid)
{
    for (const TProcessEntry& entry : ListProcessEntries())
        if (entry.Pid == pid)
            return entry.Name.empty() ? "<empty>" : entry.Name;
    return {};
}

TEST(ProcessListTest, ListsLiveProcessesByExecutableBaseName)
{
    EXPECT_EQ(ListedName(::getpid()), OwnExecutableName());
    EXPECT_EQ(OwnExecutableName(), "test_platform");

    qvtest::TempDir dir;
    // Longer than the kernel's 15-character command name, so only the executable gives it whole.
    const std::string name = "QvListProbe-" + std::to_string(::getpid());
    qvtest::RenamedProcess running(dir.File(name));
    EXPECT_EQ(ListedName(running.Pid()), name);

    // A binary removed while it runs keeps its name, without the kernel's " (deleted)".
    const std::string gone = "QvGoneProbe-" + std::to_string(::getpid());
    qvtest::RenamedProcess deleted(dir.File(gone));
    std::filesystem::remove(dir.File(gone));
    EXPECT_EQ(ListedName(deleted.Pid()), gone);
}

TEST(ProcessListTest, LeavesZombiesOut)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Not reaped yet: wait for it to become a zombie.
    std::string state;
    for (int i = 0; i < 500 && state != "Z"; ++i) {
        const std::vector<std::string> stat = ProcessStatFields(std::to_string(child));
        state = stat.empty() ? "" : stat[0];
        if (state != "Z")
            ::usleep(2000);
    }
    ASSERT_EQ(state, "Z");
    EXPECT_EQ(ListedName(child), "");
    ::waitpid(child, nullptr, 0);
}

// A second copy of this test program, waiting to be killed.
pid_t PausedCopy()
{
    const pid_t copy = ::fork();
    if (copy == 0) {
        ::pause();
        ::_exit(0);
    }
    return copy;
}

// Copies are found by this program's own file name, whatever it is: a second copy of this test
// program counts, a program of the old fixed name "quorvane" does not.
TEST(ProcessListTest, RunningCopiesAreTheProcessesOfTheOwnExecutablesName)
{
    qvtest::TempDir dir;
    qvtest::RenamedProcess other(dir.File("quorvane"));
    const pid_t copy = PausedCopy();
    ASSERT_GE(copy, 0);
    std::vector<int> ids;
    EXPECT_TRUE(RunningCopies(ids));
    ::kill(copy, SIGKILL);
    ::waitpid(copy, nullptr, 0);
    auto has = [&](int pid) { return std::find(ids.begin(), ids.end(), pid) != ids.end(); };
    EXPECT_TRUE(has(::getpid()));
    EXPECT_TRUE(has(copy));
    EXPECT_FALSE(has(other.Pid()));
}

TEST(ProcessListTest, NamesMatchWholeAndWithoutCase)
{
    struct Case { const char* process; const char* wanted; bool match; };
    const Case cases[] = {
        {"quorvane", "quorvane", true},
        {"Quorvane", "QUORVANE", true},
        {"quorvane", "quorvan", false},
        {"quorvane2", "quorvane", false},
        {"xquorvane", "quorvane", false},
        {"quorvane.exe", "quorvane", false},
        {"", "quorvane", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessNameMatches(c.process, c.wanted), c.match) << c.process << " / " << c.wanted;
}

} // namespace

namespace {

// A child of this test that has ended and is not reaped yet.
pid_t Zombie()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    siginfo_t info{};
    // Waits for the end without reaping, so the child stays a zombie.
    ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    return child;
}

} // namespace

// The check of named processes keeps to RunningCopies' rule, and sees a copy go.
TEST(ProcessListTest, TheCopyCheckFollowsTheListsRuleForTheNamedProcesses)
{
    qvtest::TempDir dir;
    qvtest::RenamedProcess other(dir.File("quorvane"));
    const pid_t copy = PausedCopy();
    ASSERT_GE(copy, 0);
    const pid_t zombie = Zombie();
    const int self = ::getpid();
    const std::vector<int> named{0, copy, other.Pid(), zombie, self, 999999999, -4};

    CopyProcessCheck check;
    std::vector<int> running{12345};
    ASSERT_TRUE(check.Select(named, running));
    EXPECT_EQ(running, (std::vector<int>{copy, self}));
    // Asked again, the processes known by now give the same answer.
    ASSERT_TRUE(check.Select(named, running));
    EXPECT_EQ(running, (std::vector<int>{copy, self}));

    ::kill(copy, SIGKILL);
    ::waitpid(copy, nullptr, 0);
    ::waitpid(zombie, nullptr, 0);
    ASSERT_TRUE(check.Select(named, running));
    EXPECT_EQ(running, (std::vector<int>{self}));
    // Only named processes are looked at.
    ASSERT_TRUE(check.Select({}, running));
    EXPECT_TRUE(running.empty());
}
