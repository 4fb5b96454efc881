// The player's cost per image while it plays as fast as it can (a speed that leaves no wait):
// the image's time query on the event database, the message to the window, the JPEG decode, the
// drawing on the offscreen window and the acknowledgement, on the real window and engine. The
// baseline is decoding the same 640x480 frame alone, which showing an image cannot avoid.
//
// Cases: 1000-images plays a sequence of 1,000 images; 100000-images plays the last 1,000 of a
// sequence of 100,000 rows (the query must not grow with the sequence). The files are hard links
// of one frame.
//
// Prints:
//   ratio play-frame/jpeg-decode 640x480 <case>: <time per image shown / one decode>
#include "engine/corva.h"
#include "platform/folders.h"
#include "runtime/cpp_sqlite3.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/player_thread.h"
#include "toolkit/message_pump.h"
#include "video/image_files.h"

#include "bench_data_folder.h"
#include "bench_recording.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int Shown = 1000;  // images played per round

std::string folder;
std::vector<std::uint8_t> jpeg;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The window and engine of one running copy, in the private data folder, with the player pane
// open on the recorder list.
class TPlayingWindow : public TBenchEngineWindow
{
public:
    // Seconds per image shown over the last Shown images of the list's first sequence.
    double PlayLast(int count)
    {
        form_.Show();
        if (!form_.Corva->PlayerMode)
            form_.PlayButtonClick(form_.PlayButton);
        form_.RecorderFolderButtonClick(form_.RecorderFolderButton);
        WaitForReads();
        TPlayerThread& player = *form_.Corva->PlayerThread;
        {
            TScopedHold hold(player);
            player.Speed = 10000;
            player.SetPlayerPosition(count - Shown);
        }
        const auto begin = Clock::now();
        {
            TScopedHold hold(player);
            player.Paused = false;
            player.Playing = true;
        }
        // The end is looked at between pumps of 20 ms: a hold per image would weigh on the figure.
        for (;;) {
            PumpMessages(20);
            TScopedHold hold(player);
            if (!player.Playing)
                break;
        }
        return Seconds(Clock::now() - begin) / Shown;
    }
};

double DecodeSeconds()
{
    const auto begin = Clock::now();
    for (int i = 0; i < 100; ++i) {
        TImage image = DecodeJpeg(jpeg);
        benchmark::DoNotOptimize(image.Bits());
    }
    return Seconds(Clock::now() - begin) / 100;
}

void DecodeJpegFrame(benchmark::State& state)
{
    for (auto _ : state) {
        TImage image = DecodeJpeg(jpeg);
        benchmark::DoNotOptimize(image.Bits());
    }
}

} // namespace

BENCHMARK(DecodeJpegFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    folder = MakeBenchDataFolder("player");
    if (folder.empty())
        return 1;
    jpeg = EncodeJpeg(CameraFrame(640, 480, 50));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int result = 0;
    for (const auto& [name, count] : {std::pair<const char*, int>{"1000-images", 1000}, {"100000-images", 100000}}) {
        // One millisecond apart; the files of the last Shown images only.
        WriteRecorderSequence(folder + EventDatabaseFileName, folder + "Recorder/", jpeg, count, 1, count - Shown);
        auto window = std::make_unique<TPlayingWindow>();
        if (window->Failed()) {
            std::fprintf(stderr, "the engine could not be built\n");
            result = 1;
            break;
        }
        double play = 0;
        double decode = 0;
        // The best of three rounds of each, alternating, so a change of the machine's load
        // touches both.
        for (int round = 0; round < 3; ++round) {
            const double d = DecodeSeconds();
            const double p = window->PlayLast(count);
            decode = round == 0 ? d : std::min(decode, d);
            play = round == 0 ? p : std::min(play, p);
        }
        std::printf("ratio play-frame/jpeg-decode 640x480 %s: %.3f\n", name, play / decode);
        window.reset();
        fs::remove_all(folder + "Recorder/");
    }
    fs::remove_all(folder);
    return result;
}
