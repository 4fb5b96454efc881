// Showing a help page in the viewer's page view (loaded, laid out and drawn offscreen) against
// decoding its picture alone: the window's thread also runs the camera, so a page must cost no
// more than a few picture decodes. Cases: the shipped main-window map page and a control's popup.
#include "ui/controls/help_browser.h"

#include "bench_support.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int Repetitions = 5;
const std::string Help = QV_HELP_DIR "/";

struct TCase
{
    const char* name;
    std::string page;
    std::string picture;
    bool popup;
};

const TCase Cases[] = {
    {"map-page", "MainWindow.html", "images/MainWindow.jpg", false},
    {"popup", "Popups/StartStopButton.html", "Popups/images/StartStopButton.jpg", true},
};

void Show(benchmark::State& state, const TCase& c)
{
    THelpBrowser browser(nullptr, c.popup);
    browser.SetRoot(Help);
    browser.resize(1024, 768);
    if (c.popup) {
        // A popup is as large as its page, as the viewer makes it.
        int width = 0, height = 0;
        if (!browser.Navigate("file://" + Help + c.page) || !browser.ContentSize(width, height)) {
            state.SkipWithError("popup has no size");
            return;
        }
        browser.resize(width, height);
    }
    // Drawn into one picture, as the window's backing store is drawn into again at each paint.
    QImage drawn(browser.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        if (!browser.Navigate("file://" + Help + c.page)) {
            state.SkipWithError("page not shown");
            return;
        }
        browser.render(&drawn);
        benchmark::DoNotOptimize(drawn.constBits());
    }
}

void Decode(benchmark::State& state, const TCase& c)
{
    for (auto _ : state) {
        QImageReader reader(QString::fromStdString(Help + c.picture));
        QImage image = reader.read();
        benchmark::DoNotOptimize(image.bits());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const TCase& c : Cases) {
        benchmark::RegisterBenchmark((std::string("show/") + c.name).c_str(),
                                     [&c](benchmark::State& s) { Show(s, c); })
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(Repetitions);
        benchmark::RegisterBenchmark((std::string("decode/") + c.name).c_str(),
                                     [&c](benchmark::State& s) { Decode(s, c); })
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(Repetitions);
    }
    benchmark::Initialize(&argc, argv);
    TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const TCase& c : Cases) {
        const auto show = reporter.times.find(std::string("show/") + c.name);
        const auto decode = reporter.times.find(std::string("decode/") + c.name);
        const QSize size = QImageReader(QString::fromStdString(Help + c.picture)).size();
        if (show != reporter.times.end() && decode != reporter.times.end() && decode->second > 0)
            std::printf("ratio help-page-show/jpeg-decode %dx%d %s: %.2f\n", size.width(), size.height(), c.name,
                        show->second / decode->second);
    }
    benchmark::Shutdown();
    return 0;
}
