// The program watching under two schedules that run across midnight, neither of which lets alerts
// through: the one first by name stops while the other still runs, and motion after that raises
// nothing. The wall clock is moved with libfaketime; what happened is read from the log and the
// event database.
#include "camera_scene.h"
#include "running_program.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;
using qvtest::TCameraScene;
using qvtest::TRunningProgram;

// Generous: the program runs under the sanitizers on a busy machine.
constexpr auto Deadline = 90s;
constexpr const char* FakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::size_t AlertCount(const std::string& database)
{
    std::size_t count = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM [alerts];", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = static_cast<std::size_t>(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// The offset file's text that puts the program's clock (in UTC) at the given seconds past the
// coming midnight; negative: before it.
std::string AroundMidnight(long seconds)
{
    const long now = static_cast<long>(std::time(nullptr));
    const long midnight = (now / 86400 + 1) * 86400;
    const long offset = midnight + seconds - now;
    return (offset >= 0 ? "+" : "") + std::to_string(offset) + "\n";
}

std::string ScheduleKeys(int number, const std::string& name, const std::string& start, const std::string& stop)
{
    const std::string n = " " + std::to_string(number);
    return "Enabled" + n + "=1\nName" + n + "=" + name + "\nDays Of Week" + n + "=127\nRecurring" + n +
           "=1\nEnable Start Date" + n + "=0\nEnable Stop Date" + n + "=0\nStart Time" + n + "=" + start +
           "\nStop Time" + n + "=" + stop + "\nEnable Recorder" + n + "=0\nEnable Security" + n + "=0\n";
}

TEST(ScheduleAcrossMidnight, AScheduleStoppingWhileAnotherRunsKeepsBlockingAlerts)
{
    if (!std::filesystem::exists(FakeTimeLibrary))
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime, see scripts/install-deps)";
    qvtest::TempDir dir;
    TCameraScene scene;
    const std::string data = dir.File("data/");
    std::filesystem::create_directories(data);
    const std::string settings = data + "Quorvane.ini";
    qvtest::WriteWatchingSettings(settings, scene.Url(), 5, 5);
    qvtest::WriteFile(settings, qvtest::ReadFile(settings) + "[Scheduler]\nEnable Scheduler=1\n" +
                                    ScheduleKeys(1, "A short", "11:59:00 PM", "12:00:30 AM") +
                                    ScheduleKeys(2, "Z shop", "11:58:00 PM", "12:05:00 AM"));
    const std::string offset = dir.File("faketime");
    qvtest::WriteFile(offset, AroundMidnight(-20));

    TRunningProgram program(data);
    const char* asan = std::getenv("ASAN_OPTIONS");
    program.Environment = {
        {"TZ", "UTC"},
        {"LD_PRELOAD", FakeTimeLibrary},
        {"FAKETIME_TIMESTAMP_FILE", offset},
        {"FAKETIME_CACHE_DURATION", "1"},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"},
    };
    ASSERT_TRUE(program.Start());
    const auto logged = [&](const std::string& text) { return program.LogLines(text) > 0; };
    ASSERT_TRUE(qvtest::WaitUntil([&] { return logged("\"A short\" Started") && logged("\"Z shop\" Started"); },
                                  Deadline))
        << program.Log() << program.Output();

    // Past A's stop: Z runs on until five past midnight.
    qvtest::WriteFile(offset, AroundMidnight(40));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return logged("\"A short\" Stopped"); }, Deadline)) << program.Log();
    const long from = scene.Served();
    ASSERT_TRUE(qvtest::WaitUntil([&] { return scene.Served() >= from + 30; }, Deadline));
    // Motion, for many frames and well past the seconds a trigger needs.
    for (int x : {240, -1, 240}) {
        scene.Show(x);
        const long shown = scene.Served();
        ASSERT_TRUE(qvtest::WaitUntil([&] { return scene.Served() >= shown + 30; }, Deadline));
    }
    EXPECT_EQ(program.LogLines("Motion Trigger"), 0) << program.Log();
    EXPECT_EQ(AlertCount(data + "Quorvane.dat"), 0u);
    EXPECT_FALSE(logged("\"Z shop\" Stopped"));

    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
}

} // namespace
