#include "platform/atomic_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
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

// Names up to the system's limit are written, however close to it, in ASCII or in UTF-8, and no
// temporary file is left beside them.
TEST(AtomicFile, NamesNearTheLengthLimitAreWritten)
{
    qvtest::TempDir dir;
    const std::string accented = "\xC3\xA9"; // é
    std::string wide;
    while (wide.size() + accented.size() <= 251)
        wide += accented;
    const std::string names[] = {
        std::string(247, 'a') + ".jpg",
        std::string(251, 'b') + ".jpg", // 255 bytes
        std::string(243, 'c') + ".jpg",
        wide + ".jpg",
        "x" + wide + ".jpg",
    };
    for (const std::string& name : names) {
        ASSERT_LE(name.size(), 255u);
        EXPECT_EQ(WriteFileAtomic(dir.File(name), "data"), TWriteResult::Written) << name.size();
        EXPECT_EQ(qvtest::ReadFile(dir.File(name)), "data") << name.size();
    }
    int entries = 0;
    if (DIR* d = opendir(dir.Path().c_str())) {
        while (dirent* e = readdir(d))
            entries += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(entries, 5);
}

} // namespace
