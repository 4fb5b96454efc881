// JPEG encoding and decoding of camera-sized frames, and the frame buffer's per-frame cost:
// appending to the ring of 300 frames and taking a snapshot of it for an alert's actions.
#include "video/corva_image_list.h"
#include "video/image_files.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {


void EncodeJpegFrame(benchmark::State& state)
{
    const TImage frame = CameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> jpeg = EncodeJpeg(frame);
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frame.ByteSize()));
}

void DecodeJpegFrame(benchmark::State& state)
{
    const TImage frame = CameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(frame);
    for (auto _ : state) {
        TImage decoded = DecodeJpeg(jpeg);
        benchmark::DoNotOptimize(decoded.Bits());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frame.ByteSize()));
}

// The image store's steady state before a trigger: append the newest frame, drop the oldest.
void ImageListAddToRing(benchmark::State& state)
{
    const TImage frame = CameraFrame(640, 480);
    TCorvaImageList list;
    for (int i = 0; i < 300; ++i)
        list.Add(frame, "_2024-01-01_00-00-00-000");
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.Add(frame, "_2024-01-01_12-34-56-789"));
        list.Delete(0);
    }
}

void ImageListSnapshot300(benchmark::State& state)
{
    TCorvaImageList list;
    for (int i = 0; i < 300; ++i)
        list.Add(CameraFrame(64, 48), "_2024-01-01_12-34-56-" + std::to_string(i));
    for (auto _ : state) {
        TCorvaImageList snapshot = list;
        benchmark::DoNotOptimize(snapshot.GetGraphic(299));
    }
}

} // namespace

BENCHMARK(EncodeJpegFrame)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeJpegFrame)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(ImageListAddToRing)->Unit(benchmark::kNanosecond);
BENCHMARK(ImageListSnapshot300)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
