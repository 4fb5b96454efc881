// What the benchmark programs share: a camera-like test frame and a reporter that keeps the
// fastest time of each case.
#pragma once

#include "video/image.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

// Camera-like content: smooth shading with sensor noise, so encoders and decoders have real work.
// The noise is on one pixel in noisyOneIn: 1 is a grainy sensor in poor light, a larger value the
// sparse noise of a camera filming a lit scene.
inline TImage CameraFrame(int width, int height, unsigned noisyOneIn = 1)
{
    TImage frame(width, height);
    std::mt19937 random(42);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame.MutableRow(y);
        for (int x = 0; x < width; ++x) {
            const bool noisy = noisyOneIn <= 1 || random() % noisyOneIn == 0;
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<std::uint8_t>((x * 160 / width + y * 60 / height + c * 10) +
                                                           (noisy ? static_cast<int>(random() % 12) : 0));
        }
    }
    return frame;
}

// Microseconds from since to now on the steady clock: a case times each iteration with it and
// reports the fastest as a counter, the one iteration a busy machine disturbed least.
inline double MicrosecondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

// The plain copy of a frame's bytes that a case is compared with, timed between the case's own
// iterations: whatever else the machine runs then slows both alike, where a copy timed in a run of
// its own met another moment's load. The copy has a source and a target of its own, so that it
// finds its bytes where a copy of a frame that arrived earlier would, and leaves the case's buffers alone.
class TInterleavedCopy
{
public:
    explicit TInterleavedCopy(const TImage& frame)
        : source_(frame.Bits(), frame.Bits() + frame.ByteSize()), target_(frame.ByteSize())
    {
    }

    void Run()
    {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(target_.data(), source_.data(), source_.size());
        benchmark::DoNotOptimize(target_.data());
        benchmark::ClobberMemory();
        fastest_ = std::min(fastest_, MicrosecondsSince(start));
    }

    // The fastest copy so far, as the counter "copy_us" beside the case's own.
    void Report(benchmark::State& state) const { state.counters["copy_us"] = fastest_; }

private:
    std::vector<std::uint8_t> source_, target_;
    double fastest_ = 1e30;
};

// Keeps the best time of each case over its repetitions: on a busy machine the fastest is the one
// least disturbed by others. The time is the run's own per-iteration time, or the named counter's
// value when the case reports one.
class TRecordingReporter : public benchmark::ConsoleReporter
{
public:
    explicit TRecordingReporter(std::string counter = {}) : counter_(std::move(counter)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                double time = run.GetAdjustedRealTime();
                if (!counter_.empty()) {
                    const auto counter = run.counters.find(counter_);
                    if (counter == run.counters.end())
                        continue;
                    time = counter->second.value;
                }
                const std::string name = run.run_name.function_name;
                if (!times.count(name) || time < times[name])
                    times[name] = time;
                const auto copy = run.counters.find("copy_us");
                if (copy != run.counters.end() && (!copies.count(name) || copy->second.value < copies[name]))
                    copies[name] = copy->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    // The fastest interleaved copy of each case that times one (TInterleavedCopy).
    std::map<std::string, double> copies;

    // The case's best time over its best interleaved copy; 0 when either is missing.
    double CopyRatio(const std::string& name) const
    {
        const auto time = times.find(name);
        const auto copy = copies.find(name);
        return time != times.end() && copy != copies.end() && copy->second > 0 ? time->second / copy->second : 0;
    }

private:
    std::string counter_;
};
