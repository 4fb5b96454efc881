#include "platform/atomic_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A FIFO would wait for a writer for ever and /dev/zero never ends: neither is read, nor a
    // link to one, nor a file longer than the reader's cap.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.File("zero").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("a.txt").c_str(), dir.File("link.txt").c_str()), 0);
    const Row rows[] = {
        {"a.txt", true, "a\r\nb", true, "a\r\nb"},
        {"link.txt", true, "a\r\nb", true, "a\r\nb"},
        {"none.txt", false, "old", true, ""},
        {"sub", false, "old", false, "old"},
        {"fifo", false, "old", false, "old"},
        {"zero", false, "old", false, "old"},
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

TEST(AtomicFile, AFileLongerThanTheCapIsNotRead)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("a.txt"), std::string(100, 'a'));
    std::string text = "old";
    EXPECT_FALSE(ReadWholeFile(dir.File("a.txt"), text, 99));
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(ReadWholeFile(dir.File("a.txt"), text, 100));
    EXPECT_EQ(text.size(), 100u);
}

TEST(AtomicFile, OnlyOldTemporaryFilesOfTheProgramsOwnWritesAreRemoved)
{
    qvtest::TempDir dir;
    const std::string names[] = {".QuorvaneData.ini.a1B2c3", ".Quorvane.ini.XyZ987", ".QuorvaneData.ini.fresh1",
                                 ".Other.ini.a1B2c3", "QuorvaneData.ini", ".QuorvaneData.ini.short"};
    for (const std::string& name : names)
        qvtest::WriteFile(dir.File(name), "x");
    // The first two were left an hour ago; the third is a write under way in another copy.
    const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const std::string& name : {names[0], names[1], names[3], names[4], names[5]})
        ASSERT_EQ(utimensat(AT_FDCWD, dir.File(name).c_str(), hourAgo, 0), 0);
    ASSERT_EQ(symlink(dir.File("QuorvaneData.ini").c_str(), dir.File(".QuorvaneData.ini.link01").c_str()), 0);

    EXPECT_EQ(RemoveUnfinishedWrites(dir.Path(), "Quorvane", 60), 2);
    for (const std::string& name : names)
        EXPECT_EQ(access(dir.File(name).c_str(), F_OK) == 0, name != names[0] && name != names[1]) << name;
    EXPECT_EQ(access(dir.File(".QuorvaneData.ini.link01").c_str(), F_OK), 0);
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
