// The live chain's cost per frame (a quarter turn, frame-rate gate, image store filter, motion
// detector, display filter, with the hand-over of each to the user-interface thread) next to a plain
// copy of the same frame; and the turns alone. Each case times a copy after each of its iterations,
// so that a busy machine's load falls on both alike, and prints its ratio line after the timings:
// the fastest single iteration against the fastest single copy, which a machine busy with
// other work disturbs far less than the mean does. Where the
// processor has AVX-512, the quarter turn runs again on the AVX2 road (the wider kernel switched
// off), the one most machines take, and prints its line with "avx2" after the size.
#include "platform/date_time.h"
#include "video/image_ops.h"
#include "video/vl_generic_filter.h"
#include "video/vl_motion_detect.h"
#include "video/vl_rotate.h"

#include <QCoreApplication>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int Repetitions = 5;

// A noisy scene and the same scene with a fifth of its pixels changed, so every frame has motion
// and reaches the display filter.
TImage Frame(unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Width) * Height * 3);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random() % 5 == 0 ? random() : 120 + random() % 16);
    return TImage(Width, Height, TPixelFormat::Bgr24, std::move(bytes));
}

void Chain(benchmark::State& state)
{
    TVLGenericFilter gate, store, display;
    TVLMotionDetect detector;
    detector.NoiseReduction().SetEnabled(false);
    detector.SetCountMode(cmAbsolute);
    detector.MotionGrid().SetCols(10);
    detector.MotionGrid().SetRows(10);
    // The main form's design-time sensitivity in every cell.
    for (std::uint32_t r = 0; r < 10; ++r)
        for (std::uint32_t c = 0; c < 10; ++c)
            detector.MotionGrid().SetItem(c, r, 7);
    for (TVLGenericFilter* filter : {&store, &display})
        filter->SetSynchronizeType(stSingleBuffer);
    detector.SetSynchronizeType(stSingleBuffer);

    // The gate as the form runs it: one clock reading and one subtraction, then a send.
    double lastPass = 0;
    const double interval = 0;  // every frame passes
    gate.OnProcessData = [&](TObject*, const TVideoFrame& in, TVideoFrame&, bool& send) {
        send = false;
        const double now = Now().Val;
        if (lastPass != 0 && std::round(std::fabs(now - lastPass) * 86400000.0) < interval)
            return;
        lastPass = now;
        gate.SendData(in);
    };
    TImage shown;
    int reports = 0;
    store.OnProcessData = [](TObject*, const TVideoFrame&, TVideoFrame&, bool& send) { send = false; };
    display.OnProcessData = [&](TObject*, const TVideoFrame& in, TVideoFrame&, bool& send) {
        send = false;
        shown = in.Image();
    };
    detector.OnMotionDetect = [&](TVLMotionDetect*, int, TVLPoint) { ++reports; };

    // A camera mounted on its side: every frame is turned before anything looks at it.
    TVLRotate rotate;
    rotate.SetAngle(90);

    TVideoOutputPin source;
    rotate.InputPin().Connect(source);
    gate.InputPin().Connect(rotate.OutputPin());
    store.InputPin().Connect(gate.OutputPin());
    detector.InputPin().Connect(gate.OutputPin());
    display.InputPin().Connect(detector.OutputPin());

    const TVideoFrame frames[2] = {TVideoFrame(Frame(1)), TVideoFrame(Frame(2))};
    std::size_t n = 0;
    // Two frames before the timing, so that even a run of one iteration compares and shows one.
    for (int warm = 0; warm < 2; ++warm) {
        source.Send(frames[n++ & 1]);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    TInterleavedCopy copy(frames[0].Image());
    double fastest = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        source.Send(frames[n++ & 1]);
        // The user-interface thread takes the store's, the detector's and then the display's frame.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        benchmark::ClobberMemory();
        fastest = std::min(fastest, MicrosecondsSince(start));
        copy.Run();
    }
    state.counters["fastest_us"] = fastest;
    copy.Report(state);
    if (reports == 0 || shown.Empty())
        state.SkipWithError("the chain did not analyse and display the frames");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frames[0].Image().ByteSize());
}

void Turn(benchmark::State& state, int angle, TTurnKernel widest)
{
    LimitTurnKernel(widest);
    const TImage frame = Frame(1);
    TInterleavedCopy copy(frame);
    double fastest = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TImage turned = TVLRotate::Rotate(frame, angle);
        benchmark::DoNotOptimize(turned.Bits());
        benchmark::ClobberMemory();
        fastest = std::min(fastest, MicrosecondsSince(start));
        copy.Run();
    }
    LimitTurnKernel(TTurnKernel::Avx512);
    state.counters["fastest_us"] = fastest;
    copy.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame.ByteSize());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("chain/640x480", Chain)->Unit(benchmark::kMicrosecond)->Repetitions(Repetitions);
    for (const int angle : {90, 180, 270})
        benchmark::RegisterBenchmark(("rotate-" + std::to_string(angle) + "/640x480").c_str(), Turn, angle,
                                     TTurnKernel::Avx512)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(Repetitions);
    const bool avx2Road = TurnKernelRuns(TTurnKernel::Avx512) && TurnKernelRuns(TTurnKernel::Avx2);
    if (avx2Road)
        benchmark::RegisterBenchmark("rotate-90/640x480/avx2", Turn, 90, TTurnKernel::Avx2)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(Repetitions);
    benchmark::Initialize(&argc, argv);
    TRecordingReporter reporter("fastest_us");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.CopyRatio("chain/640x480"); ratio > 0)
        std::printf("ratio chain/memcpy 640x480: %.2f\n", ratio);
    for (const int angle : {90, 180, 270})
        if (const double ratio = reporter.CopyRatio("rotate-" + std::to_string(angle) + "/640x480"); ratio > 0)
            std::printf("ratio rotate-%d/memcpy 640x480: %.2f\n", angle, ratio);
    if (const double ratio = reporter.CopyRatio("rotate-90/640x480/avx2"); ratio > 0)
        std::printf("ratio rotate-90/memcpy 640x480 avx2: %.2f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
