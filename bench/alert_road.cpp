// The whole program's cost per camera frame: the real program watches a network camera on
// 127.0.0.1 for 20 seconds at 10 frames a second of 640x480 JPEG, while an object crosses the
// room (one alert, its 30 images archived), and its CPU time (user and system, every thread) is
// divided by the frames it took. The baseline is a bare libjpeg-turbo decode of the
// same frame in this process, measured in the same run.
#include "bench_support.h"
#include "camera_scene.h"
#include "running_program.h"

#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One decode to BGR pixels, as a program that only decodes would do it.
void Decode(tjhandle handle, const std::string& jpeg, std::vector<unsigned char>& pixels)
{
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    tjDecompressHeader3(handle, data, static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                        &colourspace);
    pixels.resize(static_cast<std::size_t>(width) * height * 3);
    tjDecompress2(handle, data, static_cast<unsigned long>(jpeg.size()), pixels.data(), width, width * 3, height,
                  TJPF_BGR, 0);
}

// CPU seconds of one decode: the fastest of several rounds, each the mean of many decodes.
double DecodeSeconds(const std::string& jpeg)
{
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> pixels;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        constexpr int Decodes = 100;
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < Decodes; ++i)
            Decode(handle, jpeg, pixels);
        best = std::min(best, (ThreadCpuSeconds() - start) / Decodes);
    }
    tjDestroy(handle);
    return best;
}

} // namespace

int main()
{
    qvtest::TCameraScene scene(CameraFrame(qvtest::TCameraScene::Width, qvtest::TCameraScene::Height));
    const std::string folder = std::filesystem::temp_directory_path() /
                               ("quorvane-bench-" + std::to_string(::getpid())) / "data/";
    std::filesystem::create_directories(folder);
    // The usual ten images before and twenty after, and a notification delay longer than the run.
    qvtest::WriteWatchingSettings(folder + "Quorvane.ini", scene.Url(), 10, 20, 60);

    qvtest::TRunningProgram program(folder);
    if (!program.Start() ||
        !qvtest::WaitUntil([&] { return program.LogLines("Quorvane Started") > 0; }, 120s)) {
        std::fprintf(stderr, "the program did not start watching:\n%s%s", program.Log().c_str(),
                     program.Output().c_str());
        return 1;
    }
    // Past the start: the first frames size the window and fill the ring of images before.
    qvtest::WaitUntil([&] { return scene.Served() >= 30; }, 60s);

    const long firstFrame = scene.Served();
    const double firstCpu = program.CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // 20 seconds: the room still for five, an object crossing it in two, then still again.
    std::this_thread::sleep_until(start + 5s);
    for (int x = 0; x + qvtest::TCameraScene::ObjectSize <= qvtest::TCameraScene::Width; x += 24) {
        scene.Show(x);
        std::this_thread::sleep_for(100ms);
    }
    scene.Show(-1);
    std::this_thread::sleep_until(start + 20s);
    const double cpu = program.CpuSeconds() - firstCpu;
    const long frames = scene.Served() - firstFrame;
    const int triggers = program.LogLines("Motion Trigger");
    const int status = program.Terminate(60s);
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path().parent_path(), error);

    const double decode = DecodeSeconds(scene.Picture(-1));
    if (frames <= 0 || cpu < 0 || decode <= 0) {
        std::fprintf(stderr, "no frames measured\n");
        return 1;
    }
    const double perFrame = cpu / static_cast<double>(frames);
    std::printf("frames taken in 20 s: %ld (alerts raised: %d, program's exit status: %d)\n", frames, triggers, status);
    std::printf("program's CPU per frame: %.3f ms; bare JPEG decode of the frame: %.3f ms\n", perFrame * 1e3,
                decode * 1e3);
    std::printf("ratio cpu-per-frame/jpeg-decode 640x480: %.2f\n", perFrame / decode);
    return 0;
}
