// The recorder's cost in the event database: 100,000 images in one sequence, one AddImage each (a
// bracket with the cross-process mutex, the next index, the insert and the sequence update in one
// transaction), into a fresh copy of the shipped template. The baseline is encoding one 640x480
// camera frame as JPEG, which the recorder does for every image it stores: a stored row should cost
// a small part of that.
//
// Prints after the timings:
//   images/s at 1000 and at 100000    the rate over the first and over the last 1,000 images; the
//                                      second must not fall behind the first as the sequence grows
//   ratio add-image/jpeg-encode 640x480: <time of one AddImage over the whole run / one encode>
#include "platform/folders.h"
#include "store/event_database.h"
#include "video/image_files.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int Images = 100000;
constexpr int Window = 1000;  // images per rate reading

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct TFigures
{
    double firstRate = 0;     // images/s over images 1 .. 1,000
    double lastRate = 0;      // images/s over the last 1,000
    double perImage = 0;      // seconds per image over the whole run
    double perEncode = 0;     // seconds per 640x480 encode, the fastest repetition
} figures;


void EncodeJpegFrame(benchmark::State& state)
{
    const TImage frame = CameraFrame(640, 480);
    for (auto _ : state) {
        std::vector<std::uint8_t> jpeg = EncodeJpeg(frame);
        benchmark::DoNotOptimize(jpeg.data());
    }
}

// The best of a few rounds of encodes: on a busy machine the fastest is the least disturbed.
void MeasureEncode()
{
    const TImage frame = CameraFrame(640, 480);
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        constexpr int Encodes = 50;
        const auto begin = Clock::now();
        for (int i = 0; i < Encodes; ++i) {
            std::vector<std::uint8_t> jpeg = EncodeJpeg(frame);
            benchmark::DoNotOptimize(jpeg.data());
        }
        const double each = Seconds(Clock::now() - begin) / Encodes;
        best = round == 0 ? each : std::min(best, each);
    }
    figures.perEncode = best;
}

void RecordImages(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::string folder = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
        if (!mkdtemp(folder.data())) {
            state.SkipWithError("no temporary folder");
            return;
        }
        folder += "/";
        std::string error;
        if (!InstallEventDatabase(folder, ProgramFolder(), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto db = std::make_unique<TEventDatabase>(nullptr, folder + EventDatabaseFileName);
        TCorvaDateTime time;
        time.FromSqlStamp("2011-05-03 10:00:00.000");
        int sequence = -1;
        if (!db->StartImageSequence(2, time, "/rec/", "Quorvane", "jpg", &sequence)) {
            state.SkipWithError("no sequence");
            return;
        }
        state.ResumeTiming();
        const auto begin = Clock::now();
        auto windowBegin = begin;
        for (int i = 0; i < Images; ++i) {
            time.Milliseconds = static_cast<std::uint32_t>(i % 10 * 100);
            time.Seconds = static_cast<std::uint32_t>(i / 10 % 60);
            time.Minutes = static_cast<std::uint32_t>(i / 600 % 60);
            time.Hours = static_cast<std::uint32_t>(10 + i / 36000);
            if (!db->AddImage(2, time, sequence)) {
                state.SkipWithError("AddImage failed");
                break;
            }
            if (i + 1 == Window || i + 1 == Images - Window || i + 1 == Images) {
                const auto now = Clock::now();
                if (i + 1 == Window)
                    figures.firstRate = Window / Seconds(now - windowBegin);
                else if (i + 1 == Images)
                    figures.lastRate = Window / Seconds(now - windowBegin);
                windowBegin = now;
            }
        }
        figures.perImage = Seconds(Clock::now() - begin) / Images;
        state.PauseTiming();
        db.reset();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Images);
}

} // namespace

BENCHMARK(EncodeJpegFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordImages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (figures.perImage <= 0)
        return 0;
    MeasureEncode();
    std::printf("images/s at %d: %.0f\n", Window, figures.firstRate);
    std::printf("images/s at %d: %.0f\n", Images, figures.lastRate);
    if (figures.perEncode > 0)
        std::printf("ratio add-image/jpeg-encode 640x480: %.3f\n", figures.perImage / figures.perEncode);
    return 0;
}
