/*
 * Checks that the two mode functions switch a file between 0600 and 0400, report failure through
 * their return value and leave a file alone when its mode is already right. The tests work on real
 * files in a temporary folder and read the modes back with ModeOf. An installed fault hook stays
 * in force from call to call, so the test that sets it also clears it.
 */
#include "platform/file_modes.h"

#include "test_support.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>


namespace {

using plattest::ModeOf;

TEST(FileModes, TogglesBetweenNormalAndReadOnly)
{
    qvtest::TempDir dir;
    const std::string file = dir.File("state.ini");
    qvtest::WriteFile(file, "x");
    ASSERT_TRUE(SetFileHiddenReadOnly(file));
    EXPECT_EQ(ModeOf(file), 0400u);
    ASSERT_TRUE(SetFileNormal(file));
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_FALSE(SetFileNormal(dir.File("missing.ini")));
}

TEST(FileModes, InjectedFailureLeavesTheModeAndIsRemovable)
{
    qvtest::TempDir dir;
    const std::string target = dir.File("a.ini");
    const std::string other = dir.File("b.ini");
    qvtest::WriteFile(target, "x");
    qvtest::WriteFile(other, "y");
    ASSERT_TRUE(SetFileNormal(target));

    // A hook that returns true makes the change fail for that path. It refers to the local target,
    // so it must be cleared before the test ends; the checks up to that point are EXPECTs, which
    // carry on after a failure and so can't skip the clearing.
    SetFileModeFaultHook([&](const std::string& path) { return path == target; });
    EXPECT_FALSE(SetFileHiddenReadOnly(target));
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_TRUE(SetFileHiddenReadOnly(other)); // only the chosen path fails
    EXPECT_EQ(ModeOf(other), 0400u);

    SetFileModeFaultHook({});
    EXPECT_TRUE(SetFileHiddenReadOnly(target));
    EXPECT_EQ(ModeOf(target), 0400u);
}

// Setting the mode a file already has stamps nothing: the copies that watch the state file take
// a new change time for a change. The pause lets a coarse file-system clock tick, so that a
// stamp would show.
TEST(FileModes, AFileThatAlreadyHasTheModeKeepsItsChangeTime)
{
    struct Row
    {
        const char* what;
        bool startNormal;
        bool setNormal;
        unsigned mode;  // afterwards
        bool stamped;
    };
    const Row rows[] = {
        {"read-only kept read-only", false, false, 0400u, false},
        {"normal kept normal", true, true, 0600u, false},
        {"normal made read-only", true, false, 0400u, true},
        {"read-only made normal", false, true, 0600u, true},
    };
    // A chmod updates st_ctim but not the time of the last write, so this is the stamp that
    // reveals a needless one.
    const auto changed = [](const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_ctim;
    };
    qvtest::TempDir dir;
    for (const Row& r : rows) {
        const std::string file = dir.File("state.ini");
        qvtest::WriteFile(file, "x");
        ASSERT_TRUE(r.startNormal ? SetFileNormal(file) : SetFileHiddenReadOnly(file)) << r.what;
        const timespec before = changed(file);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(r.setNormal ? SetFileNormal(file) : SetFileHiddenReadOnly(file)) << r.what;
        const timespec after = changed(file);
        EXPECT_EQ(ModeOf(file), r.mode) << r.what;
        EXPECT_EQ(after.tv_sec != before.tv_sec || after.tv_nsec != before.tv_nsec, r.stamped) << r.what;
        // The file is made writable and removed, so that each row starts from a new one.
        ASSERT_TRUE(SetFileNormal(file));
        std::remove(file.c_str());
    }
}

} // namespace
