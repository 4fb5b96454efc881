// The motion detector's work per frame next to a plain copy of the same frame, the physical
// limit of one pass over the pixels. Each case times a copy after each of its frames, so that a
// busy machine's load falls on both alike, and prints one ratio line after the timings: the
// fastest single frame against the fastest single copy, which a machine busy with other work
// disturbs far less than the mean does. The BGR cases are frames of capture devices, each
// against the copy of the same BGR frame; the luma cases the frames of a JPEG camera, against the
// copy of the luma plane itself (one byte a pixel), the bytes the detector reads of such a frame.
// Where the processor has AVX-512, the cases run again on the AVX2 road (the wider kernels
// switched off), the one most machines take, and print their lines with "avx2" after the case.
#include "video/image_primitives.h"
#include "video/vl_motion_detect.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

struct TCase
{
    int width, height, grid;
    bool luma = false;
    TKernelWidth kernels = TKernelWidth::Avx512;
};

constexpr int Repetitions = 5;

const TCase Cases[] = {{640, 480, 10},        {640, 480, 100},        {1920, 1080, 10},        {1920, 1080, 100},
                       {640, 480, 100, true}, {1920, 1080, 100, true}};

// A noisy scene and the same scene with a fifth of its pixels changed, so every frame has motion.
TImage Frame(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random() % 5 == 0 ? random() : 120 + random() % 16);
    return TImage(width, height, TPixelFormat::Bgr24, std::move(bytes));
}

// The gray of such a frame, as a JPEG camera's frame gives it in its luma plane.
TImage LumaFrame(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random() % 5 == 0 ? random() : 120 + random() % 16);
    return TImage(width, height, TPixelFormat::Gray8, std::move(bytes));
}

void Detector(benchmark::State& state, TCase c)
{
    LimitProcessorKernels(c.kernels);
    TVLMotionDetect detector;
    detector.NoiseReduction().SetEnabled(false);
    detector.SetCountMode(cmAbsolute);
    detector.MotionGrid().SetCols(static_cast<std::uint32_t>(c.grid));
    detector.MotionGrid().SetRows(static_cast<std::uint32_t>(c.grid));
    const TImage frames[2] = {c.luma ? LumaFrame(c.width, c.height, 1) : Frame(c.width, c.height, 1),
                              c.luma ? LumaFrame(c.width, c.height, 2) : Frame(c.width, c.height, 2)};
    // The first frame only primes the detector (a gray frame is merely kept): it is not one of
    // the frames timed.
    detector.ProcessImage(frames[1]);
    TInterleavedCopy copy(frames[0]);
    std::size_t n = 0;
    double fastest = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        detector.ProcessImage(frames[n++ & 1]);
        benchmark::ClobberMemory();
        fastest = std::min(fastest, MicrosecondsSince(start));
        copy.Run();
    }
    LimitProcessorKernels(TKernelWidth::Avx512);
    state.counters["fastest_us"] = fastest;
    copy.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frames[0].ByteSize());
}

std::string Size(const TCase& c) { return std::to_string(c.width) + "x" + std::to_string(c.height); }
std::string Grid(const TCase& c) { return "grid" + std::to_string(c.grid) + "x" + std::to_string(c.grid); }
std::string Road(const TCase& c) { return c.kernels == TKernelWidth::Avx2 ? "avx2" : ""; }
std::string Name(const TCase& c)
{
    return "detector/" + Size(c) + "/" + Grid(c) + (c.luma ? "/luma" : "") + (Road(c).empty() ? "" : "/" + Road(c));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<TCase> cases(std::begin(Cases), std::end(Cases));
    if (WidestProcessorKernels() == TKernelWidth::Avx512)
        for (TCase c : Cases) {
            c.kernels = TKernelWidth::Avx2;
            cases.push_back(c);
        }
    for (const TCase& c : cases)
        benchmark::RegisterBenchmark(Name(c).c_str(), Detector, c)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(Repetitions);

    benchmark::Initialize(&argc, argv);
    TRecordingReporter reporter("fastest_us");
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const TCase& c : cases)
        if (const double ratio = reporter.CopyRatio(Name(c)); ratio > 0)
            std::printf("ratio detector/memcpy %s %s%s%s: %.2f\n", Size(c).c_str(), Grid(c).c_str(),
                        c.luma ? " luma" : "", Road(c).empty() ? "" : (" " + Road(c)).c_str(), ratio);
    benchmark::Shutdown();
    return 0;
}
