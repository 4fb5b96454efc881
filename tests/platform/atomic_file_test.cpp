#include "platform/atomic_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A missing file is empty only to the lenient reader; a path that exists but cannot be read
// (here a folder) fails both, and a failed read leaves the caller's text alone.
TEST(AtomicFile, MissingAndUnreadableFilesAreToldApart)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("a.txt"), "a\r\nb");
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
    struct Row
    {
        const char* name;
        bool whole;
        std::string wholeText;
        bool present;
        std::string presentText;
    };
    const Row rows[] = {
        {"a.txt", true, "a\r\nb", true, "a\r\nb"},
        {"none.txt", false, "old", true, ""},
        {"sub", false, "old", false, "old"},
    };
    for (const Row& r : rows) {
        std::string text = "old";
        EXPECT_EQ(ReadWholeFile(dir.File(r.name), text), r.whole) << r.name;
        EXPECT_EQ(text, r.wholeText) << r.name;
        text = "old";
        EXPECT_EQ(ReadFileIfPresent(dir.File(r.name), text), r.present) << r.name;
        EXPECT_EQ(text, r.presentText) << r.name;
    }
}

} // namespace
