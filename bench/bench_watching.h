// What the benchmarks of the whole program share: the real program watching a camera played on
// 127.0.0.1 with the settings of a user (the alert's images archived with their movie), its CPU
// time over a directed stretch of the scene, and the CPU time of this process's own thread for
// the baselines they are compared with.
#pragma once

#include "camera_scene.h"
#include "running_program.h"

#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One decode to BGR pixels, as a program that only decodes would do it.
inline void DecodeToBgr(tjhandle handle, const std::string& jpeg, std::vector<unsigned char>& pixels)
{
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    tjDecompressHeader3(handle, data, static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                        &colourspace);
    pixels.resize(static_cast<std::size_t>(width) * height * 3);
    tjDecompress2(handle, data, static_cast<unsigned long>(jpeg.size()), pixels.data(), width, width * 3, height,
                  TJPF_BGR, 0);
}

struct TWatchRun
{
    long Frames = 0;
    double CpuSeconds = -1;
    int Alerts = 0;
    int ExitStatus = -1;
    // The CPU seconds of the program's threads over the stretch, by thread ("main" or its id);
    // threads that ended within the stretch are not listed.
    std::vector<std::pair<std::string, double>> Threads;
};

// The CPU seconds of each thread of a process so far: "main" for its first thread, else the
// thread's id with its name.
inline std::vector<std::pair<std::string, double>> ThreadCpu(pid_t pid)
{
    std::vector<std::pair<std::string, double>> threads;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        const std::string id = entry.path().filename().string();
        const std::string name = id == std::to_string(pid) ? "main" : id + " " + text.substr(open + 1, close - open - 1);
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> values;
        for (std::string value; fields >> value;)
            values.push_back(value);
        if (values.size() < 13)
            continue;
        const double seconds = static_cast<double>(std::stoull(values[11]) + std::stoull(values[12])) /
                               static_cast<double>(::sysconf(_SC_CLK_TCK));
        threads.emplace_back(name, seconds);
    }
    return threads;
}

// The program watching the scene's camera: started, let past its start and the first frames,
// then measured while direct plays the scene (direct returns at the end of the stretch).
//   name                the run's name, in its folder's name
//   notificationDelay   seconds after an alert before the next one may be raised
inline TWatchRun WatchCamera(qvtest::TCameraScene& scene, const std::string& name, int notificationDelay,
                             const std::function<void()>& direct)
{
    using namespace std::chrono_literals;
    TWatchRun run;
    const std::string folder = std::filesystem::temp_directory_path() /
                               ("quorvane-bench-" + std::to_string(::getpid()) + "-" + name) / "data/";
    std::filesystem::create_directories(folder);
    // The usual ten images before and twenty after, the movie on.
    qvtest::WriteWatchingSettings(folder + "Quorvane.ini", scene.Url(), 10, 20, notificationDelay);

    qvtest::TRunningProgram program(folder);
    if (!program.Start() ||
        !qvtest::WaitUntil([&] { return program.LogLines("Quorvane Started") > 0; }, 120s)) {
        std::fprintf(stderr, "the program did not start watching:\n%s%s", program.Log().c_str(),
                     program.Output().c_str());
        return run;
    }
    // Past the start: the first frames size the window and fill the ring of images before.
    const long started = scene.Served();
    qvtest::WaitUntil([&] { return scene.Served() >= started + 30; }, 60s);

    const long firstFrame = scene.Served();
    const double firstCpu = program.CpuSeconds();
    const auto firstThreads = ThreadCpu(program.Pid());
    direct();
    const double cpu = program.CpuSeconds();
    run.Threads = ThreadCpu(program.Pid());
    for (auto& [thread, seconds] : run.Threads)
        for (const auto& [known, before] : firstThreads)
            if (known == thread)
                seconds -= before;
    run.Frames = scene.Served() - firstFrame;
    run.CpuSeconds = cpu < 0 || firstCpu < 0 ? -1 : cpu - firstCpu;
    run.Alerts = program.LogLines("Motion Trigger");
    run.ExitStatus = program.Terminate(60s);
    if (run.ExitStatus != 0)
        std::fprintf(stderr, "the program did not end cleanly (status %d):\n%s", run.ExitStatus,
                     program.Output().c_str());
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path().parent_path(), error);
    return run;
}
