// How much processor time this running copy uses, shown beside the frame rate once a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class TCpuUsage
{
public:
    TCpuUsage();
    ~TCpuUsage();
    TCpuUsage(const TCpuUsage&) = delete;
    TCpuUsage& operator=(const TCpuUsage&) = delete;

    // Starts a fresh measurement; false when this process's counters cannot be read.
    bool Open();
    bool Close();

    // The percentage of one processor this process used for itself since the previous call (above
    // 100 when several processors worked for it), less what OthersWork counted meanwhile; 0 on the
    // first call after opening and whenever the counters cannot be read.
    double GetCpuUsage();

    // A running total of the processor time, in nanoseconds, that this process spends for others
    // (the web server answering its clients): not the camera's load, so it does not slow the
    // camera. A total that starts again (a new server) counts from zero. Empty: none.
    std::function<std::uint64_t()> OthersWork;

    // How many running processes have this executable name, as a whole and without regard to
    // letter case; the empty text counts copies of this program.
    int CountInstances(const std::string& programFileName = "") const;

    // Nothing switches the kernel's process counters off, so this only checks that they can be
    // read: false when this process's counters in /proc are not there.
    bool EnableCounters();

private:
    bool opened_ = false;
    bool havePrevious_ = false;
    std::uint64_t previousTicks_ = 0;
    std::uint64_t previousOthers_ = 0;
    std::chrono::steady_clock::time_point previousTime_{};
};
