// Drawing one camera frame on the display, with its motion grid and outlines at zoom 1.0, against
// decoding the same frame from JPEG (what every frame of a network camera costs anyway). A frame is
// handed to the grid and painted, as the window does with every frame; the live display shows no
// cell texts, the grid mode a text in every cell (the second ratio).
//   ratio paint/frame-decode 640x480: <one frame painted / one decode, fastest of each>
//   ratio paint-with-cell-texts/frame-decode 640x480: <the same with a text in each of the 200 cells>
#include "ui/controls/corva_string_grid.h"
#include "video/image_files.h"

#include "bench_support.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int Repetitions = 5;

void PaintWith(benchmark::State& state, bool texts)
{
    QWidget host;
    TCorvaStringGrid grid(&host, "StringGrid");
    grid.Widget()->setGeometry(0, 0, 640, 480);
    grid.SetColCount(20);
    grid.SetBackgroundBitmap(CameraFrame(640, 480, 16));
    if (texts)
        for (int c = 0; c < 20; ++c)
            for (int r = 0; r < 10; ++r)
                grid.SetCells(c, r, std::to_string((c + r) % 10));
    const TImage frame = CameraFrame(640, 480, 16);
    grid.MotionOutline = true;
    grid.OutlineCells([](int c, int r) { return c > 4 && c < 12 && r > 2 && r < 7; });
    QImage screen(640, 480, QImage::Format_RGB32);
    for (auto _ : state) {
        grid.SetBackgroundBitmap(frame);
        QPainter painter(&screen);
        grid.PaintOn(painter);
        benchmark::DoNotOptimize(screen.constBits());
    }
}

void Decode(benchmark::State& state)
{
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(CameraFrame(640, 480, 16));
    for (auto _ : state) {
        TImage frame = DecodeJpeg(jpeg);
        benchmark::DoNotOptimize(frame.Bits());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("paint/640x480", [](benchmark::State& s) { PaintWith(s, false); })
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(Repetitions);
    benchmark::RegisterBenchmark("paint-texts/640x480", [](benchmark::State& s) { PaintWith(s, true); })
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(Repetitions);
    benchmark::RegisterBenchmark("decode/640x480", Decode)->Unit(benchmark::kMicrosecond)->Repetitions(Repetitions);
    benchmark::Initialize(&argc, argv);
    TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto paint = reporter.times.find("paint/640x480");
    const auto decode = reporter.times.find("decode/640x480");
    const auto texts = reporter.times.find("paint-texts/640x480");
    if (paint != reporter.times.end() && decode != reporter.times.end() && decode->second > 0) {
        std::printf("ratio paint/frame-decode 640x480: %.2f\n", paint->second / decode->second);
        if (texts != reporter.times.end())
            std::printf("ratio paint-with-cell-texts/frame-decode 640x480: %.2f\n", texts->second / decode->second);
    }
    benchmark::Shutdown();
    return 0;
}
