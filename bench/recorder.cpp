// The recorder's cost per stored frame: RecordImage of a 640x480 camera frame while recording,
// every frame due (one a second of frame time): the interval test, the recorder mutex, the JPEG
// file and its image row in the event database (a fresh copy of the shipped template, in a
// private data folder). The baseline is encoding the same frame as JPEG alone, which storing a
// frame cannot avoid: the ratio shows what the mutex, the file and the row add to it.
//
// Prints after the timings:
//   ratio record/jpeg-encode 640x480: <time of one stored frame / one encode>
#include "engine/corva.h"
#include "platform/date_time.h"
#include "platform/folders.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/recorder.h"
#include "video/camera.h"
#include "video/image_files.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct TFigures
{
    double perRecord = 0;  // seconds per stored frame, the fastest round
    double perEncode = 0;  // seconds per encode, the fastest round
} figures;


bool PrintReport(void*, const std::string& where, const std::string& message, bool, bool)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), message.c_str());
    return true;
}

// One running copy's engine in its own data folder, recording every due frame as JPEG.
class TRecordingEngine
{
public:
    explicit TRecordingEngine(const std::string& folder)
    {
        hub_.ErrorCallback = &PrintReport;
        form_.Utility = &hub_;
        hub_.MainForm = &form_;
        form_.Corva = std::make_unique<TCorvaForm::TCorva>(&form_);
        hub_.ErrorCallback = &PrintReport;
        TRecorder::TConfiguration& c = *form_.Corva->Recorder->Configuration;
        c.RecorderFolder = folder + "Recorder/";
        c.FileNamePrefix = "bench";
        c.FrameInterval = 0.1;
        c.RecordImages = true;
        c.NewSequence = true;
        form_.Corva->Camera->Configuration->CompressImages = true;
    }
    ~TRecordingEngine() { form_.Corva.reset(); }
    bool Failed() const { return !form_.Corva || form_.Corva->Failed(); }
    TRecorder& Recorder() { return *form_.Corva->Recorder; }

private:
    TUtility hub_;
    TCorvaForm form_;
};

std::string folder;
std::unique_ptr<TRecordingEngine> engine;
TDateTime frameTime = EncodeDate(2026, 12, 14).Val + EncodeTime(10, 0, 0, 0).Val;

void EncodeJpegFrame(benchmark::State& state)
{
    const TImage frame = CameraFrame(640, 480);
    for (auto _ : state) {
        std::vector<std::uint8_t> jpeg = EncodeJpeg(frame);
        benchmark::DoNotOptimize(jpeg.data());
    }
}

void RecordFrame(benchmark::State& state)
{
    const TImage frame = CameraFrame(640, 480);
    for (auto _ : state) {
        engine->Recorder().RecordImage(frame, frameTime);
        frameTime += 1 / 86400.0;
    }
}

// The best of a few rounds of each: on a busy machine the fastest is the least disturbed. The two
// alternate, so a change of the machine's load touches both.
void MeasureRatio()
{
    const TImage frame = CameraFrame(640, 480);
    constexpr int PerRound = 50;
    for (int round = 0; round < 5; ++round) {
        auto begin = Clock::now();
        for (int i = 0; i < PerRound; ++i) {
            std::vector<std::uint8_t> jpeg = EncodeJpeg(frame);
            benchmark::DoNotOptimize(jpeg.data());
        }
        const double encode = Seconds(Clock::now() - begin) / PerRound;
        begin = Clock::now();
        for (int i = 0; i < PerRound; ++i) {
            engine->Recorder().RecordImage(frame, frameTime);
            frameTime += 1 / 86400.0;
        }
        const double record = Seconds(Clock::now() - begin) / PerRound;
        figures.perEncode = round == 0 ? encode : std::min(figures.perEncode, encode);
        figures.perRecord = round == 0 ? record : std::min(figures.perRecord, record);
    }
}

} // namespace

BENCHMARK(EncodeJpegFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    folder = (std::filesystem::temp_directory_path() / "qvbench-recorder-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    folder += "/";
    // The engine, its locks and its database live in the private folder only.
    setenv("QUORVANE_DATA_DIR", folder.c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", folder.c_str(), 1);
    std::filesystem::create_directories(folder + "WWW/images");
    std::FILE* placeholder = std::fopen((folder + "WWW/images/noimage.jpg").c_str(), "w");
    if (placeholder)
        std::fclose(placeholder);
    std::string error;
    if (!InstallEventDatabase(folder, ProgramFolder(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    engine = std::make_unique<TRecordingEngine>(folder);
    int result = 0;
    if (engine->Failed()) {
        std::fprintf(stderr, "the engine could not be built\n");
        result = 1;
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        MeasureRatio();
        if (figures.perEncode > 0)
            std::printf("ratio record/jpeg-encode 640x480: %.3f\n", figures.perRecord / figures.perEncode);
    }
    engine.reset();
    std::filesystem::remove_all(folder);
    return result;
}
