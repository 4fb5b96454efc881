/*
 * Checks that files in a TempDir can be read while it lives and are gone afterwards.
 */
#include "test_support.h"

#include <gtest/gtest.h>

TEST(TestSupport, TempDirIsRemoved)
{
    std::string path;
    {
        qvtest::TempDir dir;
        path = dir.Path();
        qvtest::WriteFile(dir.File("a.txt"), "x");
        EXPECT_EQ(qvtest::ReadFile(dir.File("a.txt")), "x");
    }
    EXPECT_TRUE(qvtest::ReadFile(path + "a.txt").empty());
}
