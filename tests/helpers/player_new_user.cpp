// A new user's first use of the player, with pictures: the real program watches a network camera
// on 127.0.0.1 with the alert images archived and the recorder on while an object crosses the
// room twice; then the main window and its engine, on the same data folder, list the alerts and
// the recording, play the recording and step through an alert.
//   qvhelper_player_new_user <folder>
// Prints one line per check ("ok ..." or "FAIL ...") and ends with the count of failures.
#include "camera_scene.h"
#include "player_empty_folder.h"
#include "running_program.h"
#include "window_picture.h"
#include "x_window_tools.h"

#include "engine/corva.h"
#include "store/player_thread.h"
#include "toolkit/track_bar.h"
#include "toolkit/glyph_button.h"
#include "toolkit/message_pump.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qvtest::WalkCheck;

// The program watches for about 30 seconds: still, a crossing, still long enough for the first
// alert's images after and its notification, a second crossing, still again.
bool RecordTwoAlerts(const std::string& folder, qvtest::TCameraScene& scene, std::string& log)
{
    qvtest::WriteWatchingSettings(folder + "Quorvane.ini", scene.Url(), 10, 20, 2);
    std::ofstream(folder + "Quorvane.ini", std::ios::app) << "[Recorder]\nRecord Images=1\n";
    qvtest::TRunningProgram program(folder, "qv-player-user");
    if (!program.Start() || !qvtest::WaitUntil([&] { return program.LogLines("Quorvane Started") > 0; }, 120s)) {
        log = program.Log() + program.Output();
        return false;
    }
    const long started = scene.Served();
    qvtest::WaitUntil([&] { return scene.Served() >= started + 30; }, 60s);
    for (int crossing = 0; crossing < 2; ++crossing) {
        std::this_thread::sleep_for(5s);
        for (int x = 0; x + qvtest::TCameraScene::ObjectSize <= qvtest::TCameraScene::Width; x += 24) {
            scene.Show(x);
            std::this_thread::sleep_for(100ms);
        }
        scene.Show(-1);
        std::this_thread::sleep_for(8s);
    }
    const int alerts = program.LogLines("Motion Trigger");
    const int status = program.Terminate(60s);
    log = program.Log();
    WalkCheck(alerts >= 2, "the program raised two alerts", std::to_string(alerts) + " raised");
    WalkCheck(status == 0, "the program ended cleanly", "status " + std::to_string(status));
    return alerts >= 2;
}

int ListedEntries(TCorvaForm& form)
{
    TScopedHold hold(*form.Corva->PlayerThread);
    return static_cast<int>(form.Corva->PlayerThread->PlayList.size());
}

std::string Status(TCorvaForm& form)
{
    return form.StatusLabel->Caption();
}

} // namespace

int main(int argc, char** argv)
{
    std::string top = (fs::temp_directory_path() / "qvplayer-user-XXXXXX").string();
    if (!mkdtemp(top.data()))
        return 1;
    // The program keeps its runtime folder and configuration home beside its data folder.
    const std::string data = top + "/data/";
    fs::create_directories(data);
    QApplication app(argc, argv);
    const QString out = qvtest::PictureFolder(argc, argv);
    {
        qvtest::TCameraScene scene;
        std::string log;
        if (!RecordTwoAlerts(data, scene, log)) {
            std::fprintf(stderr, "%s", log.c_str());
            fs::remove_all(top);
            return 1;
        }
    }
    // The window reads what the program wrote: its data folder and settings, the camera not
    // started again (its scene is gone).
    {
        std::ifstream in(data + "Quorvane.ini");
        std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string start = "Start At Startup=1";
        if (const auto at = settings.find(start); at != std::string::npos)
            settings.replace(at, start.size(), "Start At Startup=0");
        std::ofstream(data + "Quorvane.ini", std::ios::trunc) << settings;
    }
    setenv("QUORVANE_DATA_DIR", data.c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", (top + "/runtime").c_str(), 1);
    {
        TUtility hub;
        TCorvaForm form;
        form.Utility = &hub;
        hub.MainForm = &form;
        form.Corva = std::make_unique<TCorvaForm::TCorva>(&form);
        form.Show();
        qvtest::SettleWindow();
        form.PlayButtonClick(form.PlayButton);

        form.ImageFolderButtonClick(form.ImageFolderButton);
        const int alertSets = ListedEntries(form);
        WalkCheck(alertSets >= 2, "the alert list holds both alerts", std::to_string(alertSets) + " listed");
        // Through the alert: four steps forward, one back.
        for (int i = 0; i < 4; ++i)
            form.PlayerForwardButtonClick(form.PlayerForwardButton);
        form.PlayerBackButtonClick(form.PlayerBackButton);
        {
            TScopedHold hold(*form.Corva->PlayerThread);
            WalkCheck(form.Corva->PlayerThread->Position == 3, "stepping moves through the alert",
                      "position " + std::to_string(form.Corva->PlayerThread->Position));
        }
        WalkCheck(Status(form).rfind("[4]  ", 0) == 0, "the status names the image shown", Status(form));
        qvtest::SettleWindow();
        WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "player-user-alert-step"), "picture of a stepped alert");

        form.RecorderFolderButtonClick(form.RecorderFolderButton);
        const int recordings = ListedEntries(form);
        WalkCheck(recordings >= 1, "the recorder list holds the recording", std::to_string(recordings) + " listed");
        form.PlayerPlayButtonClick(form.PlayerPlayButton);
        qvtest::SettleUntil([&] {
            TScopedHold hold(*form.Corva->PlayerThread);
            return form.Corva->PlayerThread->Position >= 20;
        });
        qvtest::SettleWindow();
        WalkCheck(form.PlayerStopButton->Visible(), "the recording plays");
        WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "player-user-playing"), "picture of the recording playing");
        form.PlayerStopButtonClick(form.PlayerStopButton);

        qvtest::ChooseEmptyPlayerFolder(form, data + "Empty");
        qvtest::SettleWindow();
        WalkCheck(ListedEntries(form) == 0 && form.PlayerTrackBar->Hint() == "No Images",
                  "an empty folder shows \"No Images\"", form.PlayerTrackBar->Hint());
        WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "player-user-no-images"), "picture of \"No Images\"");
        form.Corva.reset();
    }
    fs::remove_all(top);
    std::printf("%d failures\n", qvtest::WalkFailures());
    return qvtest::WalkFailures() == 0 ? 0 : 1;
}
