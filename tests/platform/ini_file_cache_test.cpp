#include "platform/ini_file_cache.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
