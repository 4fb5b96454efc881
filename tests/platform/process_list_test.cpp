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

// A recorded process runs while a live process of its id started at the recorded time, whatever
// it is called: a renamed copy runs, a zombie, an ended process, an id now held by a later process
// and a record without a start time do not. This process always runs.
TEST(ProcessListTest, TheCopyCheckKnowsARecordedProcessByItsIdAndStartTime)
{
    qvtest::TempDir dir;
    qvtest::RenamedProcess renamed(dir.File("quorvane-3.0"));
    const pid_t copy = PausedCopy();
    ASSERT_GE(copy, 0);
    const pid_t zombie = Zombie();
    const int self = ::getpid();
    const unsigned long long copyStart = ProcessStartTime(copy);
    ASSERT_NE(copyStart, 0u);
    EXPECT_EQ(ProcessStartTime(zombie), 0u);
    const std::vector<TRecordedProcess> recorded{
        {0, 0},
        {copy, copyStart},
        {renamed.Pid(), ProcessStartTime(renamed.Pid())},
        {renamed.Pid(), ProcessStartTime(renamed.Pid()) + 1},  // an earlier process of the id
        {static_cast<int>(zombie), 1},
        {copy, 0},
        {self, 0},
        {999999999, 5},
        {-4, 5},
    };

    CopyProcessCheck check;
    std::vector<int> running{12345};
    ASSERT_TRUE(check.Select(recorded, running));
    EXPECT_EQ(running, (std::vector<int>{copy, renamed.Pid(), self}));
    EXPECT_TRUE(RecordedProcessRuns({renamed.Pid(), ProcessStartTime(renamed.Pid())}));
    EXPECT_FALSE(RecordedProcessRuns({copy, 0}));

    ::kill(copy, SIGKILL);
    ::waitpid(copy, nullptr, 0);
    ::waitpid(zombie, nullptr, 0);
    EXPECT_EQ(ProcessStartTime(copy), 0u);
    ASSERT_TRUE(check.Select(recorded, running));
    EXPECT_EQ(running, (std::vector<int>{renamed.Pid(), self}));
    ASSERT_TRUE(check.Select({}, running));
    EXPECT_TRUE(running.empty());
}
