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

bool PrintReport(void*, const std::string& where, const std::string& message, bool, bool)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), message.c_str());
    return true;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One recorder sequence of count rows one millisecond apart, written in one transaction; the
// files of the last Shown images are links of one frame.
void WriteSequence(const std::string& database, const std::string& images, int count)
{
    fs::create_directories(images);
    const std::string frame = images + "frame.jpg";
    WriteJpegFile(frame, DecodeJpeg(jpeg));
    CppSQLite3DB db;
    db.Open(database);
    db.Execute("BEGIN; DELETE FROM [images]; DELETE FROM [sequences];");
    TCorvaDateTime start(EncodeDate(2026, 12, 14).Val + EncodeTime(10, 0, 0, 0).Val);
    auto stamp = [&](int i) { return TCorvaDateTime(start.GetDateTime() + i / 86400000.0); };
    auto sequence = db.Prepare("INSERT INTO [sequences] ([type], [start], [finish], [count], [filepath], "
                               "[fileprefix], [fileext], [enabled]) VALUES (2, ?, ?, ?, ?, 'Cam', 'jpg', 1)");
    sequence.BindText(1, stamp(0).ToSqlStamp());
    sequence.BindText(2, stamp(count - 1).ToSqlStamp());
    sequence.BindInt64(3, count);
    sequence.BindText(4, images);
    sequence.Execute();
    auto newest = db.GetTable("SELECT MAX([id]) FROM [sequences]");
    newest.SetRow(0);
    const long long id = std::atoll(newest.FieldValue(0));
    auto image = db.Prepare("INSERT INTO [images] ([index], [sequence], [type], [timestamp]) VALUES (?, ?, 2, ?)");
    for (int i = 0; i < count; ++i) {
        const TCorvaDateTime t = stamp(i);
        image.BindInt64(1, i + 1);
        image.BindInt64(2, id);
        image.BindText(3, t.ToSqlStamp());
        image.Execute();
        if (i >= count - Shown) {
            std::error_code ignored;
            fs::create_hard_link(frame, images + "Cam" + t.ToFileStamp() + ".jpg", ignored);
        }
    }
    db.Execute("COMMIT;");
    db.Close();
}

// The window and engine of one running copy, in the private data folder, with the player pane
// open on the recorder list.
class TPlayingWindow
{
public:
    TPlayingWindow()
    {
        hub_.ErrorCallback = &PrintReport;
        form_.Utility = &hub_;
        hub_.MainForm = &form_;
        form_.Corva = std::make_unique<TCorvaForm::TCorva>(&form_);
        hub_.ErrorCallback = &PrintReport;
    }
    ~TPlayingWindow() { form_.Corva.reset(); }
    bool Failed() const { return !form_.Corva || form_.Corva->Failed(); }

    // Seconds per image shown over the last Shown images of the list's first sequence.
    double PlayLast(int count)
    {
        form_.Show();
        if (!form_.Corva->PlayerMode)
            form_.PlayButtonClick(form_.PlayButton);
        form_.RecorderFolderButtonClick(form_.RecorderFolderButton);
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

private:
    TUtility hub_;
    TCorvaForm form_;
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
    folder = (fs::temp_directory_path() / "qvbench-player-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    folder += "/";
    setenv("QUORVANE_DATA_DIR", folder.c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", folder.c_str(), 1);
    fs::create_directories(folder + "WWW/images");
    if (std::FILE* placeholder = std::fopen((folder + "WWW/images/noimage.jpg").c_str(), "w"))
        std::fclose(placeholder);
    std::string error;
    if (!InstallEventDatabase(folder, ProgramFolder(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    jpeg = EncodeJpeg(CameraFrame(640, 480, 50));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int result = 0;
    for (const auto& [name, count] : {std::pair<const char*, int>{"1000-images", 1000}, {"100000-images", 100000}}) {
        WriteSequence(folder + EventDatabaseFileName, folder + "Recorder/", count);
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
