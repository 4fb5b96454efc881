// The real program records two alerts from the loopback camera, as a new user's first evening
// would: it watches with the alert images archived and the recorder on while an object crosses
// the room twice, then ends. The walks of the player and the security log start from here.
#pragma once

#include "camera_scene.h"
#include "running_program.h"
#include "x_window_tools.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace qvtest {

// A walk's private folders, removed at the end: Top holds the program's runtime folder and
// configuration home beside its data folder Data.
class TWalkFolder
{
public:
    // pattern: a mkdtemp name in the temporary folder ("...-XXXXXX").
    explicit TWalkFolder(const std::string& pattern)
        : Top((std::filesystem::temp_directory_path() / pattern).string())
    {
        if (!mkdtemp(Top.data())) {
            Top.clear();
            return;
        }
        Data = Top + "/data/";
        std::filesystem::create_directories(Data);
    }
    ~TWalkFolder()
    {
        if (!Top.empty())
            std::filesystem::remove_all(Top);
    }
    TWalkFolder(const TWalkFolder&) = delete;
    TWalkFolder& operator=(const TWalkFolder&) = delete;
    bool Ok() const { return !Top.empty(); }

    std::string Top;
    std::string Data;
};

// The program watches for about 30 seconds: still, a crossing, still long enough for the first
// alert's images after and its notification, a second crossing, still again.
// name: the program's file name (see TRunningProgram); recorder: further lines of the recorder's
// settings section. Afterwards the settings keep the camera off (its scene is gone), so that a
// window built on the folder reads what the program wrote. False, with the program's log on
// stderr, when the alerts were not recorded.
inline bool RecordTwoAlerts(const std::string& folder, const std::string& name, const std::string& recorder = "")
{
    using namespace std::chrono_literals;
    qvtest::TCameraScene scene;
    qvtest::WriteWatchingSettings(folder + "Quorvane.ini", scene.Url(), 10, 20, 2);
    std::ofstream(folder + "Quorvane.ini", std::ios::app) << "[Recorder]\nRecord Images=1\n" << recorder;
    qvtest::TRunningProgram program(folder, name);
    if (!program.Start() || !qvtest::WaitUntil([&] { return program.LogLines("Quorvane Started") > 0; }, 120s)) {
        std::fprintf(stderr, "%s%s", program.Log().c_str(), program.Output().c_str());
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
    qvtest::WalkCheck(alerts >= 2, "the program raised two alerts", std::to_string(alerts) + " raised");
    qvtest::WalkCheck(status == 0, "the program ended cleanly", "status " + std::to_string(status));
    if (alerts < 2) {
        std::fprintf(stderr, "%s", program.Log().c_str());
        return false;
    }
    std::ifstream in(folder + "Quorvane.ini");
    std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string start = "Start At Startup=1";
    if (const auto at = settings.find(start); at != std::string::npos)
        settings.replace(at, start.size(), "Start At Startup=0");
    std::ofstream(folder + "Quorvane.ini", std::ios::trunc) << settings;
    return true;
}

} // namespace qvtest
