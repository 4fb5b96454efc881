#include "runtime/system/cpu_usage.h"

#include "renamed_process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(CpuUsageTest, FirstReadingIsZeroThenBusyAndIdleShow)
{
    TCpuUsage usage;
    EXPECT_EQ(usage.GetCpuUsage(), 0.0);

    // Spin until this process has used 300 ms of processor time. On a loaded machine that takes
    // longer than 300 ms, so the reading is held against the share the process really got.
    const double cpuStart = ProcessCpuSeconds();
    const double wallStart = WallSeconds();
    volatile unsigned long sink = 0;
    while (ProcessCpuSeconds() - cpuStart < 0.3)
        for (int i = 0; i < 10000; ++i)
            sink = sink + static_cast<unsigned long>(i);
    const double busy = usage.GetCpuUsage();
    const double share = 100.0 * (ProcessCpuSeconds() - cpuStart) / (WallSeconds() - wallStart);
    // The kernel counts in ticks of 10 ms: a few ticks over at least 300 ms.
    EXPECT_NEAR(busy, share, 12.0);
    if (share >= 65.0) {
        EXPECT_GT(busy, 50.0);
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LT(usage.GetCpuUsage(), 10.0);
}

TEST(CpuUsageTest, ClosedReadsZeroAndReopeningStartsAfresh)
{
    TCpuUsage usage;
    usage.GetCpuUsage();
    EXPECT_TRUE(usage.Close());
    EXPECT_EQ(usage.GetCpuUsage(), 0.0);
    EXPECT_TRUE(usage.Open());
    EXPECT_EQ(usage.GetCpuUsage(), 0.0);
    EXPECT_TRUE(usage.EnableCounters());
}

TEST(CpuUsageTest, CountsProcessesByWholeNameWithoutCase)
{
    qvtest::TempDir dir;
    const std::string name = "QvCountProbe-" + std::to_string(::getpid());
    qvtest::RenamedProcess first(dir.File(name));
    qvtest::RenamedProcess second(dir.File(name + "-other"));
    std::filesystem::create_directory(dir.File("b"));
    qvtest::RenamedProcess third(dir.File("b/") + name);

    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });

    TCpuUsage usage;
    struct Case { std::string name; int count; };
    const Case cases[] = {
        {name, 2},                        // same base name in two folders
        {upper, 2},
        {name + "-other", 1},
        {name.substr(0, name.size() - 1), 0}, // never by part of a name
        {"QvNoSuchProgram", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(usage.CountInstances(c.name), c.count) << c.name;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    // Other copies of this suite come and go while ctest runs them in parallel: compare counts
    // taken while the number stood still, waiting for such a moment as long as it takes.
    int own = -1, named = -2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        own = usage.CountInstances();
        named = usage.CountInstances(self);
        if (named == own && usage.CountInstances() == own)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(own, named);
    EXPECT_GE(own, 1);
}

} // namespace
