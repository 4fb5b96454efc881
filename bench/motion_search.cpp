// The motion search over a stored recording of 1,000 640x480 images, without "Show All Frames", on
// the real window and engine: the player thread's steps, the message to the window, the JPEG
// decode, the detector's pass and the search's count. The baseline is decoding the same 1,000
// files alone, which searching them cannot avoid. The recording is one still scene (the files are
// hard links of one frame), so the search finds nothing and runs to the end.
//
// Prints:
//   ratio search/jpeg-decode 640x480 1000-images: <search time / decoding time>
#include "engine/corva.h"
#include "runtime/cpp_sqlite3.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/player_thread.h"
#include "toolkit/check_box.h"
#include "toolkit/glyph_button.h"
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

constexpr int Images = 1000;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The window and engine of one running copy in the private data folder, with the player pane open
// on the recorder list and the search switched on.
class TSearchingWindow : public TBenchEngineWindow
{
public:
    bool Open()
    {
        form_.Show();
        form_.PlayButtonClick(form_.PlayButton);
        form_.RecorderFolderButtonClick(form_.RecorderFolderButton);
        WaitForReads();
        if (!form_.EnableMotionSearchCheckBox->Enabled())
            return false;
        form_.EnableMotionSearchCheckBox->SetChecked(true);
        form_.EnableMotionSearchCheckBoxClick(form_.EnableMotionSearchCheckBox);
        form_.ShowAllFramesCheckBox->SetChecked(false);
        form_.ShowAllFramesCheckBoxClick(form_.ShowAllFramesCheckBox);
        return true;
    }

    // Seconds for one search from the first image to the last; complete is false when it stopped
    // anywhere else.
    double Search(bool& complete)
    {
        TPlayerThread& player = *form_.Corva->PlayerThread;
        {
            TScopedHold hold(player);
            player.SetPlayerPosition(0);
        }
        const auto begin = Clock::now();
        form_.PlayerPlayButtonClick(form_.PlayerPlayButton);
        for (;;) {
            PumpMessages(1);
            TScopedHold hold(player);
            if (player.Paused || !player.Playing) {
                complete = player.Position >= Images - 1 && !form_.Corva->MotionFound;
                break;
            }
        }
        return Seconds(Clock::now() - begin);
    }
};

double DecodeSeconds(const std::vector<std::string>& files)
{
    const auto begin = Clock::now();
    for (const std::string& file : files) {
        TImage image = ReadJpegFile(file);
        benchmark::DoNotOptimize(image.Bits());
    }
    return Seconds(Clock::now() - begin);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string folder = MakeBenchDataFolder("search");
    if (folder.empty())
        return 1;
    // 200 ms apart, every image a file.
    const std::vector<std::string> files = WriteRecorderSequence(
        folder + EventDatabaseFileName, folder + "Recorder/", EncodeJpeg(CameraFrame(640, 480, 50)), Images, 200, 0);
    QApplication app(argc, argv);
    int result = 0;
    {
        auto window = std::make_unique<TSearchingWindow>();
        if (window->Failed() || !window->Open()) {
            std::fprintf(stderr, "the search could not be set up\n");
            result = 1;
        } else {
            double search = 0;
            double decode = 0;
            // The best of three rounds of each, alternating, so a change of the machine's load
            // touches both.
            for (int round = 0; round < 3 && result == 0; ++round) {
                bool complete = false;
                const double s = window->Search(complete);
                const double d = DecodeSeconds(files);
                if (!complete) {
                    std::fprintf(stderr, "the search stopped before the last image\n");
                    result = 1;
                }
                search = round == 0 ? s : std::min(search, s);
                decode = round == 0 ? d : std::min(decode, d);
            }
            std::printf("note search seconds: search %.3f, decode %.3f\n", search, decode);
            std::printf("ratio search/jpeg-decode 640x480 1000-images: %.3f\n", search / decode);
        }
    }
    fs::remove_all(folder);
    return result;
}
