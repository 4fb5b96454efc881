// The image archive's index on a real folder: what it removes after an alert, and that it follows
// what others do in the folder without reading it again.
#include "store/archive_index.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The archive's name of the n-th image of a day in December: "cam_2026-12-<day>_10-00-<n>-000".
std::string Name(int day, int n, const char* extension = "jpg")
{
    char text[64];
    std::snprintf(text, sizeof text, "cam_2026-12-%02d_10-%02d-%02d-000.%s", day, n / 60, n % 60, extension);
    return text;
}

timespec DaysAgo(double days)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= static_cast<time_t>(days * 86400);
    return now;
}

class ArchiveIndexTest : public ::testing::Test
{
protected:
    std::string Folder() const { return dir.File("Archive/"); }
    void SetUp() override { fs::create_directories(Folder()); }

    // A file written days ago, as another writer (the user, another copy) leaves it.
    void Write(const std::string& name, double daysAgo = 0)
    {
        qvtest::WriteFile(Folder() + name, "picture");
        Age(name, daysAgo);
    }
    void Age(const std::string& name, double daysAgo)
    {
        const timespec when = DaysAgo(daysAgo);
        const timespec times[2] = {when, when};
        ASSERT_EQ(utimensat(AT_FDCWD, (Folder() + name).c_str(), times, 0), 0) << name;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(Folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void Clean(int keep, const timespec* cutOff = nullptr)
    {
        index.Clean(Folder(), "cam", cutOff, keep, [this](const std::string& kind) {
            ++orderAsked;
            return kind == "jpg" ? recorded : std::vector<std::string>{};
        });
    }

    qvtest::TempDir dir;
    TArchiveIndex index;
    std::vector<std::string> recorded;  // the database's order of the jpg names
    int orderAsked = 0;
};

// Between alerts other writers add, delete and touch files: each clean-up acts on the folder as it
// is then, and the folder is read once.
TEST_F(ArchiveIndexTest, FollowsOtherWritersWithoutReadingTheFolderAgain)
{
    struct TStep
    {
        const char* why;
        std::vector<std::string> add;     // written now by another writer
        std::vector<std::string> remove;  // deleted by another writer
        std::vector<std::string> age;     // set 10 days back by another writer
        int keep;
        bool aged;  // a 5-day age limit
        std::vector<std::string> left;
    } steps[] = {
        {"the first clean-up reads the folder", {Name(1, 1), Name(1, 2), Name(1, 3)}, {}, {}, 3, false,
         {Name(1, 1), Name(1, 2), Name(1, 3)}},
        {"an added file puts the oldest over the count", {Name(1, 4)}, {}, {}, 3, false,
         {Name(1, 2), Name(1, 3), Name(1, 4)}},
        {"a file deleted by another leaves room: nothing goes", {Name(1, 5)}, {Name(1, 3)}, {}, 3, false,
         {Name(1, 2), Name(1, 4), Name(1, 5)}},
        {"a file set back goes by age, the other kinds by their own count",
         {Name(1, 6, "BMP"), Name(1, 7, "bmp"), "cam_2026-12-01_10-00-09-000_10-00-20-000.avi"},
         {},
         {Name(1, 4)},
         1,
         true,
         {Name(1, 5), Name(1, 7, "bmp"), "cam_2026-12-01_10-00-09-000_10-00-20-000.avi"}},
        {"a movie set back goes by age", {}, {}, {"cam_2026-12-01_10-00-09-000_10-00-20-000.avi"}, 1, true,
         {Name(1, 5), Name(1, 7, "bmp")}},
        {"names that are not the archive's stay", {"cam2_2026-12-01_10-00-00-000.jpg", "notes.txt"}, {}, {}, 0,
         false, {"cam2_2026-12-01_10-00-00-000.jpg", Name(1, 5), Name(1, 7, "bmp"), "notes.txt"}},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.why);
        for (const std::string& name : step.add)
            Write(name);
        for (const std::string& name : step.remove)
            fs::remove(Folder() + name);
        for (const std::string& name : step.age)
            Age(name, 10);
        const timespec cutOff = DaysAgo(5);
        Clean(step.keep, step.aged ? &cutOff : nullptr);
        std::vector<std::string> left = step.left;
        std::sort(left.begin(), left.end());
        EXPECT_EQ(Names(), left);
    }
    EXPECT_EQ(index.Reads(), 1);
    EXPECT_EQ(orderAsked, 1) << "the database's order is asked when the folder is read, not per alert";
}

// After a clock set back the images saved last have the smallest names; the database's order
// keeps them, and a name it does not know counts as the oldest.
TEST_F(ArchiveIndexTest, TheCountKeepsTheImagesRecordedLast)
{
    for (const int n : {1, 2, 3, 4})
        Write(Name(2, n));
    Write(Name(1, 9));
    recorded = {Name(2, 1), Name(2, 2), Name(1, 9)};  // day 2 first, then the clock went back
    Clean(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{Name(1, 9), Name(2, 2)}));
    // A file written after the folder was read is the newest, whatever its name.
    Write(Name(1, 1));
    Clean(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{Name(1, 1), Name(1, 9)}));
    EXPECT_EQ(index.Reads(), 1);
}

TEST_F(ArchiveIndexTest, LinksAndFoldersUnderTheArchiveNamesAreLeftAlone)
{
    const std::string outside = dir.File("precious.jpg");
    qvtest::WriteFile(outside, "precious");
    fs::create_symlink(outside, Folder() + Name(1, 1));
    fs::create_directory(Folder() + Name(1, 2));
    Write(Name(1, 3), 10);
    Clean(0);
    // A file that becomes a link after it was read is not deleted through it either.
    fs::remove(Folder() + Name(1, 3));
    fs::create_symlink(outside, Folder() + Name(1, 3));
    const timespec cutOff = DaysAgo(5);
    Clean(1, &cutOff);
    EXPECT_EQ(qvtest::ReadFile(outside), "precious");
    EXPECT_TRUE(fs::is_symlink(Folder() + Name(1, 1)));
    EXPECT_TRUE(fs::is_symlink(Folder() + Name(1, 3)));
    EXPECT_TRUE(fs::is_directory(Folder() + Name(1, 2)));
    EXPECT_EQ(index.Count("jpg"), 0u);
}

// A folder moved away and made again, or a new folder or prefix in the settings, is read again.
TEST_F(ArchiveIndexTest, AFolderReplacedOrChangedIsReadAgain)
{
    Write(Name(1, 1));
    Clean(0);
    fs::rename(Folder(), dir.File("Moved/"));
    fs::create_directories(Folder());
    Write(Name(1, 2));
    Write(Name(1, 3));
    Clean(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{Name(1, 3)}));
    EXPECT_EQ(index.Reads(), 2);

    fs::create_directories(dir.File("Other/"));
    qvtest::WriteFile(dir.File("Other/") + Name(1, 4), "picture");
    index.Clean(dir.File("Other/"), "cam", nullptr, 1, {});
    EXPECT_EQ(index.Count("jpg"), 1u);
    EXPECT_EQ(index.Reads(), 3);
}

// A folder that does not exist yet cannot be followed: it is read at each use until it can be.
TEST_F(ArchiveIndexTest, AFolderMadeLaterIsReadOnceItIsThere)
{
    fs::remove_all(Folder());
    Clean(1);
    EXPECT_EQ(index.Count("jpg"), 0u);
    fs::create_directories(Folder());
    Write(Name(1, 1));
    Write(Name(1, 2));
    Clean(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{Name(1, 2)}));
    const int reads = index.Reads();
    Write(Name(1, 3));
    Clean(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{Name(1, 3)}));
    EXPECT_EQ(index.Reads(), reads);
}

} // namespace
