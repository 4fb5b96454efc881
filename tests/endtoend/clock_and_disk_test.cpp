// The program as its user runs it, under the faults of time and space a machine has: the wall
// clock set back a day while it watches (an NTP correction after boot), and its folders on a file
// system short of space. What it did is read back from its event database, its files and its log.
#include "camera_scene.h"
#include "running_program.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

namespace {

using namespace std::chrono_literals;
using qvtest::TCameraScene;
using qvtest::TRunningProgram;

constexpr int ObjectX = 240;
constexpr int ImagesBefore = 5;
constexpr int ImagesAfter = 5;
// Generous: the program runs under the sanitizers on a busy machine.
constexpr auto Deadline = 90s;
constexpr const char* FakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The first column of each row of a query on the program's event database, read as another
// program reads it while the program writes.
std::vector<std::string> Column(const std::string& database, const std::string& sql)
{
    std::vector<std::string> values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(statement, 0);
                values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return values;
}

class Faults : public ::testing::Test
{
protected:
    std::string DataFolder() const { return dir.File("data/"); }
    std::string DatabaseFile() const { return DataFolder() + "Quorvane.dat"; }

    // The watching settings, with lines added at the head of a section.
    void Configure(const std::vector<std::pair<std::string, std::string>>& additions = {})
    {
        std::filesystem::create_directories(DataFolder());
        const std::string file = DataFolder() + "Quorvane.ini";
        qvtest::WriteWatchingSettings(file, scene.Url(), ImagesBefore, ImagesAfter);
        std::string text = qvtest::ReadFile(file);
        for (const auto& [section, line] : additions) {
            const std::string head = "[" + section + "]\n";
            const std::size_t at = text.find(head);
            if (at == std::string::npos)
                text += head + line + "\n";
            else
                text.insert(at + head.size(), line + "\n");
        }
        qvtest::WriteFile(file, text);
    }

    void StartWatching(TRunningProgram& program)
    {
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("Quorvane Started") > 0; }, Deadline))
            << program.Log() << program.Output();
        WaitForPictures(30);
    }

    void WaitForPictures(long count)
    {
        const long until = scene.Served() + count;
        ASSERT_TRUE(qvtest::WaitUntil([&] { return scene.Served() >= until; }, Deadline));
    }

    void WaitForAlerts(std::size_t count)
    {
        ASSERT_TRUE(qvtest::WaitUntil([&] { return AlertCount() >= count; }, Deadline)) << AlertCount();
    }

    std::size_t AlertCount() const
    {
        const std::vector<std::string> count = Column(DatabaseFile(), "SELECT COUNT(*) FROM [alerts];");
        return count.empty() ? 0 : std::stoul(count[0]);
    }

    // The trigger times of the alerts' image sets, in the order the alerts were recorded.
    std::vector<std::string> TriggerTimes() const
    {
        return Column(DatabaseFile(), "SELECT [sequences].[trigger] FROM [alerts] JOIN [sequences] ON "
                                      "[sequences].[id] = [alerts].[sequence] ORDER BY [alerts].[id];");
    }

    qvtest::TempDir dir;
    TCameraScene scene;
};

// ---- The wall clock set back ----

TEST_F(Faults, AlertsGoOnBeingRaisedAfterTheWallClockIsSetBackADay)
{
    if (!std::filesystem::exists(FakeTimeLibrary))
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime, see scripts/install-deps)";
    Configure();
    // The program's wall clock follows this file; its steady clock stays the machine's, as an NTP
    // correction leaves it.
    const std::string offset = dir.File("faketime");
    qvtest::WriteFile(offset, "+0\n");
    TRunningProgram program(DataFolder());
    const char* asan = std::getenv("ASAN_OPTIONS");
    program.Environment = {
        {"LD_PRELOAD", FakeTimeLibrary},
        {"FAKETIME_TIMESTAMP_FILE", offset},
        {"FAKETIME_CACHE_DURATION", "1"},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
        // The library comes before the sanitizer's run-time; neither replaces what the other does.
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"},
    };
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));

    scene.Show(ObjectX);
    ASSERT_NO_FATAL_FAILURE(WaitForAlerts(1));
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(40));  // past the notification delay: armed again

    qvtest::WriteFile(offset, "-1d\n");
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(30));  // the library reads the file again each second
    scene.Show(-1);
    ASSERT_NO_FATAL_FAILURE(WaitForAlerts(2)) << program.Log();
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(40));
    scene.Show(ObjectX);
    ASSERT_NO_FATAL_FAILURE(WaitForAlerts(3)) << program.Log();

    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();
    EXPECT_EQ(program.LogLines("Motion Trigger"), 3);
    // The times stored stay the wall clock's: the later alerts are a day before the first.
    const std::vector<std::string> triggers = TriggerTimes();
    ASSERT_EQ(triggers.size(), 3u);
    const std::string firstDay = triggers[0].substr(0, 10);
    for (std::size_t i = 1; i < triggers.size(); ++i) {
        EXPECT_LT(triggers[i], triggers[0]) << "alert " << i + 1;
        EXPECT_NE(triggers[i].substr(0, 10), firstDay) << "alert " << i + 1;
    }
    EXPECT_EQ(Column(DatabaseFile(), "PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
}

// ---- A file system short of space ----

// A small tmpfs at the folder, in a mount namespace of this thread that the program started from
// it shares, so the machine's own mounts never see it. Empty Failure() when it is mounted.
class TSmallDisk
{
public:
    explicit TSmallDisk(std::string folder) : folder_(std::move(folder))
    {
        std::filesystem::create_directories(folder_);
        if (::unshare(CLONE_NEWNS) != 0) {
            failure_ = std::string("a mount namespace: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0700") != 0) {
            failure_ = std::string("a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~TSmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    const std::string& Failure() const { return failure_; }

    std::size_t Files() const
    {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }

private:
    std::string folder_;
    std::string failure_;
    bool mounted_ = false;
};

TEST_F(Faults, OnADiskShortOfSpaceTheArchiveAndTheRecorderRefuseAndSaySo)
{
    const std::string small = dir.File("small/");
    TSmallDisk disk(small);
    if (!disk.Failure().empty())
        GTEST_SKIP() << "mounting a small file system is not allowed here (it needs root or a user namespace): "
                     << disk.Failure();
    const std::string mountPoint = small.substr(0, small.size() - 1);
    Configure({{"Images", "Image Folder=" + small + "Images/"},
               {"Recorder", "Record Images=1\nFrame Interval=5\nRecorder Folder=" + small + "Recorder/"}});
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));

    // The supervisor's housekeeping finds the space short about a minute after the start.
    const std::string lowSpace = "TCorvaForm::TCorva::CheckDiskSpace: [" + mountPoint + "] < 200 MBytes Free";
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines(lowSpace) > 0; }, 60s + Deadline, 100ms))
        << program.Log();
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("Not enough Disk Space") > 0; }, Deadline))
        << program.Log();
    const std::size_t written = disk.Files();
    EXPECT_GT(written, 0u) << "the recorder stored nothing before the check";

    scene.Show(ObjectX);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("Low Disk Space") > 0; }, Deadline))
        << program.Log();
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(20));
    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();

    EXPECT_EQ(program.LogLines("Motion Trigger"), 1);
    // Each refusal said once; nothing was written to the short disk after the check.
    EXPECT_EQ(program.LogLines("Not enough Disk Space"), 1) << program.Log();
    EXPECT_EQ(program.LogLines("Low Disk Space"), 1) << program.Log();
    EXPECT_EQ(disk.Files(), written);
    EXPECT_EQ(Column(DatabaseFile(), "PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
}

} // namespace
