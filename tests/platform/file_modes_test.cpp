#include "platform/file_modes.h"

#include "test_support.h"
#include "test_util.h"

#include <gtest/gtest.h>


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

    SetFileModeFaultHook([&](const std::string& path) { return path == target; });
    EXPECT_FALSE(SetFileHiddenReadOnly(target));
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_TRUE(SetFileHiddenReadOnly(other)); // only the chosen path fails
    EXPECT_EQ(ModeOf(other), 0400u);

    SetFileModeFaultHook({});
    EXPECT_TRUE(SetFileHiddenReadOnly(target));
    EXPECT_EQ(ModeOf(target), 0400u);
}

} // namespace
