#include "platform/ini_file_cache.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Each step changes the file (or not) as another copy might, then asks the cache: a new parse
// only when the bytes differ, and then always the file's new value.
TEST(IniFileCache, ParsesAgainExactlyWhenTheBytesChange)
{
    qvtest::TempDir dir;
    const std::string path = dir.File("QuorvaneData.ini");
    IniFileCache cache(path);
    struct Step
    {
        const char* what;
        const char* text;  // null: the file is removed
        bool reparsed;
        int value;         // of [A] x, -1 when missing
    };
    const Step steps[] = {
        {"no file yet", nullptr, true, -1},
        {"still none", nullptr, false, -1},
        {"written", "[A]\r\nx=0\r\n", true, 0},
        {"rewritten with the same bytes (a new inode)", "[A]\r\nx=0\r\n", false, 0},
        {"one byte changed, same size", "[A]\r\nx=1\r\n", true, 1},
        {"back again, same size", "[A]\r\nx=0\r\n", true, 0},
        {"grown", "[A]\r\nx=0\r\n[B]\r\ny=2\r\n", true, 0},
        {"emptied", "", true, -1},
        {"removed", nullptr, false, -1},
    };
    std::shared_ptr<const IniFile::Snapshot> last;
    for (const Step& step : steps) {
        if (step.text)
            ASSERT_EQ(WriteFileAtomic(path, step.text, 0600), TWriteResult::Written) << step.what;
        else
            std::filesystem::remove(path);
        const std::shared_ptr<const IniFile::Snapshot> now = cache.Current();
        ASSERT_NE(now, nullptr) << step.what;
        EXPECT_EQ(now != last, step.reparsed) << step.what;
        EXPECT_EQ(now->ReadInteger("A", "x", -1), step.value) << step.what;
        last = now;
    }
}

timespec WallNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// The file is read again unless its status is the last read's and that read came SettleSeconds
// or more after the file's last change; whatever is skipped, the value is always the file's.
TEST(IniFileCache, SkipsTheReadOnlyOfAFileUnchangedSinceAReadWellAfterItsChange)
{
    qvtest::TempDir dir;
    const std::string path = dir.File("QuorvaneData.ini");
    ASSERT_EQ(WriteFileAtomic(path, "[A]\r\nx=0\r\n", 0600), TWriteResult::Written);
    int ahead = 0;  // seconds the cache's clock runs ahead of the file system's
    IniFileCache cache(path, [&] {
        timespec now = WallNow();
        now.tv_sec += ahead;
        return now;
    });
    struct Step
    {
        const char* what;
        const char* text;  // written first unless null
        int ahead;
        bool read;
        int value;
    };
    const int late = IniFileCache::SettleSeconds + 1;
    const Step steps[] = {
        {"the first call", nullptr, 0, true, 0},
        {"unchanged, but last read in the tick of its change", nullptr, 0, true, 0},
        {"unchanged, last read in the tick of its change, now later", nullptr, late, true, 0},
        {"unchanged since a read well after its change", nullptr, late, false, 0},
        {"and again", nullptr, late, false, 0},
        {"rewritten, same size", "[A]\r\nx=1\r\n", late, true, 1},
        {"unchanged since that read", nullptr, late, false, 1},
        {"rewritten with the same bytes", "[A]\r\nx=1\r\n", late, true, 1},
        {"rewritten again, read in the tick of the change", "[A]\r\nx=2\r\n", 0, true, 2},
        {"unchanged, its stamp not yet settled at the last read", nullptr, late, true, 2},
        {"settled", nullptr, late, false, 2},
    };
    for (const Step& step : steps) {
        if (step.text) {
            ASSERT_EQ(WriteFileAtomic(path, step.text, 0600), TWriteResult::Written) << step.what;
        }
        ahead = step.ahead;
        const std::size_t before = cache.Reads();
        const std::shared_ptr<const IniFile::Snapshot> now = cache.Current();
        EXPECT_EQ(cache.Reads() != before, step.read) << step.what;
        EXPECT_EQ(now->ReadInteger("A", "x", -1), step.value) << step.what;
    }
}

TEST(IniFileCache, AFileOverTheLimitIsRefusedBeforeItIsRead)
{
    qvtest::TempDir dir;
    const std::string path = dir.File("big.ini");
    { std::ofstream(path) << "[A]\r\nx=1\r\n"; }
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(IniFile::MaxFileSize) + 1), 0);
    IniFileCache cache(path);
    EXPECT_THROW(cache.Current(), Exception);
}

} // namespace
