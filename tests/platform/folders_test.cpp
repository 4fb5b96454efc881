/*
 * Checks which folders the program picks from its environment variables, and that the data and
 * runtime folders end up with mode 0700. Each test sets or clears the variables it depends on
 * through ScopedEnv and then compares the returned path, which ends in a slash, and the mode on
 * disk. A folder with too loose a mode is tightened and used, but a runtime folder that is a
 * symbolic link or belongs to another user is refused with an exception.
 */
#include "platform/folders.h"

#include "platform/exception.h"
#include "test_support.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using plattest::ModeOf;
using plattest::ScopedEnv;

TEST(Folders, ApplicationDataFolderFollowsXdgThenHome)
{
    ScopedEnv home("HOME", "/home/u");
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(ApplicationDataFolder(), "/srv/data/");
    }
    {
        // A relative XDG_DATA_HOME counts as unset, so HOME decides.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
        EXPECT_EQ(ApplicationDataFolder(), "/home/u/.local/share/");
    }
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(ApplicationDataFolder(), "/home/u/.local/share/");
}

TEST(Folders, DataFolderIsCreatedOwnerOnly)
{
    qvtest::TempDir dir;
    {
        // The override is cleared so that XDG_DATA_HOME decides. When set, as further down, it
        // names the folder itself, with no "Quorvane 3.0" added, and missing parents are created
        // too.
        ScopedEnv data("QUORVANE_DATA_DIR", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", dir.Path().c_str());
        EXPECT_EQ(DataFolder(), dir.Path() + "Quorvane 3.0/");
        EXPECT_EQ(ModeOf(dir.Path() + "Quorvane 3.0"), 0700u);
    }
    ScopedEnv data("QUORVANE_DATA_DIR", (dir.Path() + "override/deep").c_str());
    EXPECT_EQ(DataFolder(), dir.Path() + "override/deep/");
    EXPECT_EQ(ModeOf(dir.Path() + "override/deep"), 0700u);
}

TEST(Folders, ADataFolderOpenedToOthersIsClosedAgain)
{
    // The state file in it is the copies' request channel: nobody else may leave requests there.
    qvtest::TempDir dir;
    const std::string folder = dir.Path() + "opened";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // mkdir filters its mode through the umask, so chmod is needed to make the folder really 0777.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ScopedEnv data("QUORVANE_DATA_DIR", folder.c_str());
    EXPECT_EQ(DataFolder(), folder + "/");
    EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST(Folders, ProgramFolderHoldsTheRunningExecutable)
{
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // This ties the test to the name of its own executable: renaming test_platform makes it fail.
    EXPECT_EQ(access((folder + "test_platform").c_str(), X_OK), 0);
}

TEST(Folders, RuntimeFolderUnderXdgRuntimeDirIsPrivate)
{
    qvtest::TempDir dir;
    ScopedEnv over("QUORVANE_RUNTIME_DIR", nullptr);
    ScopedEnv xdg("XDG_RUNTIME_DIR", dir.Path().c_str());
    EXPECT_EQ(RuntimeFolder(), dir.Path() + "quorvane/");
    EXPECT_EQ(ModeOf(dir.Path() + "quorvane"), 0700u);
}

TEST(Folders, RuntimeFolderTightensLooseModeOfOwnFolder)
{
    qvtest::TempDir dir;
    const std::string folder = dir.Path() + "rt";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    chmod(folder.c_str(), 0777);
    ScopedEnv over("QUORVANE_RUNTIME_DIR", folder.c_str());
    EXPECT_EQ(RuntimeFolder(), folder + "/");
    EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST(Folders, RuntimeFolderRefusesASymbolicLink)
{
    qvtest::TempDir dir;
    // The link leads to a folder of our own with mode 0700, so being a link is the only ground for
    // the refusal.
    ASSERT_EQ(mkdir((dir.Path() + "real").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir.Path() + "real").c_str(), (dir.Path() + "link").c_str()), 0);
    ScopedEnv over("QUORVANE_RUNTIME_DIR", (dir.Path() + "link").c_str());
    EXPECT_THROW(RuntimeFolder(), Exception);
}

TEST(Folders, RuntimeFolderRefusesAFolderOwnedBySomeoneElse)
{
    // Giving a folder to another user takes root rights. Its mode is already 0700, so the owner
    // alone causes the refusal.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    qvtest::TempDir dir;
    const std::string folder = dir.Path() + "theirs";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    ScopedEnv over("QUORVANE_RUNTIME_DIR", folder.c_str());
    EXPECT_THROW(RuntimeFolder(), Exception);
}

} // namespace
