// Showing a help page in the viewer's page view (loaded, laid out and drawn offscreen) against
// decoding its picture alone: the window's thread also runs the camera, so a page must cost no
// more than a few picture decodes. Cases: the shipped main-window map page and a control's popup,
// each shown again (the view keeps the pages it built while their files are unchanged, as the
// program shows the same popups again and again) and shown first ("-first": the view parses the
// page and decodes its pictures).
#include "ui/controls/help_browser.h"

#include "bench_support.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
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

// A view as the viewer has it: 1024 x 768, or a popup as large as its page.
std::unique_ptr<THelpBrowser> View(const TCase& c)
{
    auto browser = std::make_unique<THelpBrowser>(nullptr, c.popup);
    browser->SetRoot(Help);
    browser->resize(1024, 768);
    if (c.popup) {
        THelpBrowser measuring(nullptr, true);
        measuring.SetRoot(Help);
        int width = 0, height = 0;
        if (!measuring.Navigate("file://" + Help + c.page) || !measuring.ContentSize(width, height))
            return nullptr;
        browser->resize(width, height);
    }
    return browser;
}

void Show(benchmark::State& state, const TCase& c, bool first)
{
    std::unique_ptr<THelpBrowser> browser = View(c);
    if (!browser) {
        state.SkipWithError("popup has no size");
        return;
    }
    // Drawn into one picture, as the window's backing store is drawn into again at each paint.
    QImage drawn(browser->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        if (first) {
            // Another folder drops the pages the view kept.
            state.PauseTiming();
            browser->SetRoot(Help + "Popups");
            browser->SetRoot(Help);
            state.ResumeTiming();
        }
        if (!browser->Navigate("file://" + Help + c.page)) {
            state.SkipWithError("page not shown");
            return;
        }
        browser->render(&drawn);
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
        for (const bool first : {false, true})
            benchmark::RegisterBenchmark((std::string("show/") + c.name + (first ? "-first" : "")).c_str(),
                                         [&c, first](benchmark::State& s) { Show(s, c, first); })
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
    for (const TCase& c : Cases)
        for (const std::string& shown : {std::string(c.name), std::string(c.name) + "-first"}) {
            const auto show = reporter.times.find("show/" + shown);
            const auto decode = reporter.times.find(std::string("decode/") + c.name);
            const QSize size = QImageReader(QString::fromStdString(Help + c.picture)).size();
            if (show != reporter.times.end() && decode != reporter.times.end() && decode->second > 0)
                std::printf("ratio help-page-show/jpeg-decode %dx%d %s: %.2f\n", size.width(), size.height(),
                            shown.c_str(), show->second / decode->second);
        }
    benchmark::Shutdown();
    return 0;
}
