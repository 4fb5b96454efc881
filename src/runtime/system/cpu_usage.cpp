/*
 * Works out processor load from the difference between two readings of this process's tick
 * counters, divided by the steady-clock time between them. Open clears the baseline, the first
 * GetCpuUsage after it only stores one, and each later successful reading replaces it. Counting
 * instances is independent of that measurement.
 */
#include "runtime/system/cpu_usage.h"

#include "platform/process_list.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <unistd.h>

namespace {

// User plus system time of the whole process (all its threads), in clock ticks.
bool ReadProcessTicks(std::uint64_t& ticks)
{
    const std::vector<std::string> fields = ProcessStatFields("self");
    // The list starts at the kernel's field 3, so field 14 is index 11 and field 15 is index 12.
    if (fields.size() < 13) // utime and stime are the kernel's fields 14 and 15
        return false;
    char* end = nullptr;
    const unsigned long long user = std::strtoull(fields[11].c_str(), &end, 10);
    if (*end != '\0')
        return false;
    const unsigned long long system = std::strtoull(fields[12].c_str(), &end, 10);
    if (*end != '\0')
        return false;
    ticks = user + system;
    return true;
}

} // namespace

TCpuUsage::TCpuUsage()
{
    Open();
}

TCpuUsage::~TCpuUsage()
{
    Close();
}

bool TCpuUsage::Open()
{
    havePrevious_ = false;
    if (!EnableCounters())
        return false;
    std::uint64_t ticks = 0;
    opened_ = ReadProcessTicks(ticks);
    return opened_;
}

bool TCpuUsage::Close()
{
    opened_ = false;
    havePrevious_ = false;
    return true;
}

double TCpuUsage::GetCpuUsage()
{
    if (!opened_)
        return 0;
    std::uint64_t ticks = 0;
    // A failed read leaves the baseline alone, so the next good call averages over the longer
    // span.
    if (!ReadProcessTicks(ticks))
        return 0;
    const std::uint64_t others = OthersWork ? OthersWork() : 0;
    const auto now = std::chrono::steady_clock::now();
    const bool first = !havePrevious_;
    const std::uint64_t usedTicks = ticks >= previousTicks_ ? ticks - previousTicks_ : 0;
    // A total below the previous one has started again, so all of it is new: 500 followed by 200
    // counts as 200.
    const std::uint64_t othersUsed = others >= previousOthers_ ? others - previousOthers_ : others;
    const double elapsed = std::chrono::duration<double>(now - previousTime_).count();
    // The baseline is stored before the early returns below, so a first call that answers 0 still
    // prepares the next one.
    havePrevious_ = true;
    previousTicks_ = ticks;
    previousOthers_ = others;
    previousTime_ = now;
    // A rate needs two readings.
    if (first || elapsed <= 0)
        return 0;
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0)
        return 0;
    // The kernel counts in ticks of 10 ms, the others' work in nanoseconds: the difference of one
    // second's figures can dip below zero.
    const double own = static_cast<double>(usedTicks) / static_cast<double>(ticksPerSecond) -
                       static_cast<double>(othersUsed) / 1e9;
    // At 100 ticks a second, 150 ticks in one second less 0.5 s of others' work leaves 1.0 s,
    // which is 100 percent.
    return 100.0 * std::max(own, 0.0) / elapsed;
}

int TCpuUsage::CountInstances(const std::string& programFileName) const
{
    const std::string wanted = programFileName.empty() ? OwnExecutableName() : programFileName;
    // Without this name there is nothing to compare, so the count is 0.
    if (wanted.empty())
        return 0;
    int count = 0;
    for (const TProcessEntry& entry : ListProcessEntries())
        if (ProcessNameMatches(entry.Name, wanted))
            ++count;
    return count;
}

bool TCpuUsage::EnableCounters()
{
    std::uint64_t ticks = 0;
    return ReadProcessTicks(ticks);
}
