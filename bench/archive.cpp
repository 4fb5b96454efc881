// The cost of archiving an alert: SaveImagesToFolder on a buffer of 30 camera frames of 640x480
// (one image set and 30 image rows in the event database, 30 JPEG files, the clean-up), against
// the baseline of encoding the same 30 frames as JPEG alone, which the archive cannot avoid. The
// difference is what the database, the files and the locks add.
//
// Prints after the timings:
//   ratio archive/jpeg-encode 640x480: <one archive run / 30 encodes, fastest of each>
#include "engine/corva.h"
#include "platform/folders.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/images.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image_files.h"

#include <QApplication>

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

constexpr int Frames = 30;
constexpr int Width = 640;
constexpr int Height = 480;

using Clock = std::chrono::steady_clock;

struct TFigures
{
    double archive = 0;  // seconds per archive run, the fastest
    double encode = 0;  // seconds per 30 encodes, the fastest
} figures;

TCorvaForm::TCorva* engine = nullptr;
std::vector<TImage> frames;

// Camera-like content: smooth shading with sensor noise, so the encoder has real work.
TImage CameraFrame(unsigned seed)
{
    TImage frame(Width, Height);
    std::mt19937 random(seed);
    for (int y = 0; y < Height; ++y) {
        std::uint8_t* row = frame.MutableRow(y);
        for (int x = 0; x < Width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<std::uint8_t>((x * 160 / Width + y * 60 / Height + c * 10) +
                                                           static_cast<int>(random() % 12));
    }
    return frame;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void Keep(double& best, double value)
{
    best = best == 0 ? value : std::min(best, value);
}

void EncodeFrames(benchmark::State& state)
{
    for (auto _ : state) {
        const auto begin = Clock::now();
        for (const TImage& frame : frames) {
            std::vector<std::uint8_t> jpeg = EncodeJpeg(frame);
            benchmark::DoNotOptimize(jpeg.data());
        }
        Keep(figures.encode, Seconds(Clock::now() - begin));
    }
}

void ArchiveAlert(benchmark::State& state)
{
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each run is a new alert: new stamps, so new files beside the earlier ones.
        engine->ImageBuffer->Clear();
        const TDateTime start = EncodeDate(2026, 12, 14) + (run++) / 1440.0;
        for (int i = 0; i < Frames; ++i)
            engine->ImageBuffer->Add(frames[i], TCorvaDateTime(start + i * 0.25 / 86400.0).ToFileStamp());
        state.ResumeTiming();
        const auto begin = Clock::now();
        if (engine->SaveImagesToFolder() < 0) {
            const std::string why = "the archive failed: " + engine->Utility->LastError;
            state.SkipWithError(why.c_str());
            break;
        }
        Keep(figures.archive, Seconds(Clock::now() - begin));
    }
}

std::string MakeFolder(const char* name)
{
    std::string folder = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    if (!mkdtemp(folder.data()))
        return "";
    return folder + "/";
}

} // namespace

BENCHMARK(EncodeFrames)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ArchiveAlert)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string data = MakeFolder("qvbench-data");
    const std::string runtime = MakeFolder("qvbench-run");
    if (data.empty() || runtime.empty()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    setenv("QUORVANE_DATA_DIR", data.c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result = 0;
    {
        QApplication app(argc, argv);
        std::string error;
        if (!InstallEventDatabase(data, ProgramFolder(), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        auto hub = std::make_unique<TUtility>();
        auto form = std::make_unique<TCorvaForm>();
        form->Utility = hub.get();
        hub->MainForm = form.get();
        form->Corva = std::make_unique<TCorvaForm::TCorva>(form.get());
        engine = form->Corva.get();
        hub->ErrorCallback = &TCorvaForm::TCorva::ReportError;
        hub->ErrorData = engine;
        if (engine->Failed()) {
            std::fprintf(stderr, "the engine was not built\n");
            result = 1;
        } else {
            TImages::TConfiguration& archive = *engine->Images->Configuration;
            archive.SaveImages = true;
            archive.SaveAVIMovie = false;
            archive.ImageFolder = data + "Archive/";
            archive.FileNamePrefix = "bench";
            archive.MaximumImageAge = 0;
            archive.MaximumImages = 0;
            engine->Camera->Configuration->CompressImages = true;
            engine->Camera->Configuration->ImagesBefore = 10;
            for (int i = 0; i < Frames; ++i)
                frames.push_back(CameraFrame(static_cast<unsigned>(42 + i)));

            benchmark::RunSpecifiedBenchmarks();
            if (figures.encode > 0 && figures.archive > 0)
                std::printf("ratio archive/jpeg-encode %dx%d: %.2f\n", Width, Height, figures.archive / figures.encode);
        }
        form->Corva.reset();
        form.reset();
        hub.reset();
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(runtime);
    return result;
}
