// Shared blocks and shared events between real processes, private to the user.
#include "platform/shared_event.h"
#include "platform/shared_memory.h"

#include "test_support.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Points the runtime folder variable at a temporary folder for the length of a test; forked
// children inherit it. The folder is declared first because the variable takes its path, and so it
// is also removed last.
class SharedMemoryTest : public ::testing::Test
{
protected:
    qvtest::TempDir dir;
    plattest::ScopedEnv runtime{"QUORVANE_RUNTIME_DIR", dir.Path().c_str()};

    // Waits for the child and gives its exit code, or -1 when it did not exit normally, so that a
    // crash is not taken for success.
    static int ExitCodeOf(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(SharedMemoryTest, AnotherProcessSeesTheSameZeroFilledBlockAndItIsTheUsersAlone)
{
    int error = 0;
    auto block = SharedMemory::Open("SHMTest", 64, error);
    ASSERT_TRUE(block) << error;
    const auto* bytes = static_cast<const unsigned char*>(block->Data());
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(bytes[i], 0);
    EXPECT_EQ(plattest::ModeOf(SharedMemory::BlockPath("SHMTest")) & 0777, 0600u);

    const pid_t child = fork();
    if (child == 0) {
        int e = 0;
        // The child opens the block by name instead of using the mapping it inherited, which
        // proves that the name leads to the same memory.
        auto mine = SharedMemory::Open("SHMTest", 64, e);
        if (!mine)
            _exit(1);
        // Eight bytes: the seven letters and the ending zero that the parent's string comparison
        // needs.
        std::memcpy(mine->Data(), "written", 8);
        _exit(0);
    }
    // Waiting for the child first makes sure its write is finished before the parent reads.
    ASSERT_EQ(ExitCodeOf(child), 0);
    EXPECT_STREQ(static_cast<const char*>(block->Data()), "written");
}

TEST_F(SharedMemoryTest, ABlockOthersCouldOpenOrThatIsNoFileIsRefused)
{
    const std::string open = SharedMemory::BlockPath("SHMOpen");
    const int fd = ::open(open.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // The mode given to open is reduced by the umask; fchmod sets 0666 exactly.
    fchmod(fd, 0666);
    close(fd);
    int error = 0;
    EXPECT_FALSE(SharedMemory::Open("SHMOpen", 16, error));
    EXPECT_EQ(error, EACCES);

    ASSERT_EQ(symlink(open.c_str(), SharedMemory::BlockPath("SHMLink").c_str()), 0);
    EXPECT_FALSE(SharedMemory::Open("SHMLink", 16, error)) << "a planted link is not followed";
}

TEST_F(SharedMemoryTest, AnEventSetInAnotherProcessWakesTheWaiterAndStaysSetUntilReset)
{
    SharedEvent event("EVTTest");
    ASSERT_TRUE(event.IsOpen());
    EXPECT_FALSE(event.WaitFor(0));

    const pid_t child = fork();
    if (child == 0) {
        SharedEvent mine("EVTTest");
        // Gives the parent time to be waiting already. If it is not, the test still passes,
        // because the event stays set.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        mine.Set();
        _exit(mine.IsOpen() ? 0 : 1);
    }
    EXPECT_TRUE(event.WaitFor(60000));
    ASSERT_EQ(ExitCodeOf(child), 0);
    EXPECT_TRUE(event.WaitFor(0)) << "manual reset: still set";
    event.Reset();
    EXPECT_FALSE(event.WaitFor(20));

    SharedEvent other("EVTOther");
    event.Set();
    EXPECT_FALSE(other.WaitFor(0)) << "events of other names are apart";
}

TEST_F(SharedMemoryTest, AWaitWithoutASetterEndsAfterItsTimeOut)
{
    SharedEvent event("EVTQuiet");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.WaitFor(100));
    // Only the lower limit is checked, since a busy machine may return later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// Any process of the user may cut the file of a mapped block short ("truncate -s 0"); touching the
// mapping past the file's end would kill the process. The block and the events on blocks are
// grown back, zero-filled, before they are touched.
TEST_F(SharedMemoryTest, ABlockCutShortUnderTheMappingIsGrownBackInsteadOfKillingTheProcess)
{
    int error = 0;
    auto block = SharedMemory::Open("SHMCut", 3100, error);
    ASSERT_TRUE(block) << error;
    std::memcpy(block->Data(), "before", 7);
    SharedEvent event("EVTCut");
    ASSERT_TRUE(event.IsOpen());
    // Set before the cut, so that the child can tell the zero-filled state from the old one.
    event.Set();

    // A child does the touching: before the mend it dies of SIGBUS, which the parent sees.
    const pid_t child = fork();
    if (child == 0) {
        if (truncate(SharedMemory::BlockPath("SHMCut").c_str(), 0) != 0 ||
            truncate(SharedMemory::BlockPath("EVTCut").c_str(), 0) != 0)
            _exit(2);
        // Data() is called again after the cut because that call grows the file back. A pointer
        // kept from before would be used without that step.
        const auto* bytes = static_cast<const unsigned char*>(block->Data());
        if (!bytes)
            _exit(3);
        for (int i = 0; i < 3100; ++i)
            if (bytes[i] != 0)
                _exit(4);
        // The event's state lies in its block, so growing it back with zeros leaves the event not
        // set.
        if (event.WaitFor(0))
            _exit(5);
        event.Set();
        _exit(event.WaitFor(0) ? 0 : 6);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Checked first because the exit status means something only after a normal exit. Codes 2 to 6
    // tell which step failed.
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(stat(SharedMemory::BlockPath("SHMCut").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3100);
    EXPECT_TRUE(event.WaitFor(0)) << "the event set in the child is seen here";
}

} // namespace
