// The whole program's cost per camera frame: the real program, with its default settings (the
// alert's images archived and made into a movie), watches a network camera on 127.0.0.1 for 20
// seconds at 10 frames a second of 640x480 JPEG while an object crosses the room (one alert, its
// 30 images archived), and its CPU time (user and system, every thread) is divided by the frames
// it took. The camera is played twice: closing its connection after each picture (HTTP/1.0, as
// many cameras do) and keeping it. The baseline is the mean of a bare libjpeg-turbo decode of the
// same frame in this process, measured in the same run.
#include "bench_support.h"
#include "bench_watching.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qvtest::TCameraScene;

// CPU seconds of one decode: the mean of many.
double DecodeSeconds(const std::string& jpeg)
{
    constexpr int Decodes = 300;
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> pixels;
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < Decodes; ++i)
        DecodeToBgr(handle, jpeg, pixels);
    const double seconds = (ThreadCpuSeconds() - start) / Decodes;
    tjDestroy(handle);
    return seconds;
}

// The program watching the camera for 20 seconds: the room still for five, an object crossing it
// in two, then still again. A notification delay longer than the run: one alert.
TWatchRun WatchCrossing(TCameraScene& scene, const std::string& name)
{
    return WatchCamera(scene, name, 60, [&] {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(start + 5s);
        for (int x = 0; x + TCameraScene::ObjectSize <= TCameraScene::Width; x += 24) {
            scene.Show(x);
            std::this_thread::sleep_for(100ms);
        }
        scene.Show(-1);
        std::this_thread::sleep_until(start + 20s);
    });
}

} // namespace

int main()
{
    // A lit scene: smooth shading with sensor noise on one pixel in 32.
    const TImage room = CameraFrame(TCameraScene::Width, TCameraScene::Height, 32);
    const std::string still = TCameraScene(room, false).Picture(-1);
    double decodeSum = 0;
    int decodeRounds = 0;
    bool failed = false;
    struct TMode
    {
        const char* Name;
        bool KeepAlive;
        TWatchRun Run;
    } modes[] = {{"closing", false, {}}, {"keep-alive", true, {}}};
    for (TMode& mode : modes) {
        TCameraScene scene(room, mode.KeepAlive);
        mode.Run = WatchCrossing(scene, mode.Name);
        // The baseline after each run, so both see the machine in the same state.
        decodeSum += DecodeSeconds(still);
        ++decodeRounds;
        const TWatchRun& run = mode.Run;
        std::printf("%s: frames taken in 20 s: %ld (alerts raised: %d, program's exit status: %d), "
                    "program's CPU per frame: %.3f ms\n",
                    mode.Name, run.Frames, run.Alerts, run.ExitStatus,
                    run.Frames > 0 ? run.CpuSeconds / static_cast<double>(run.Frames) * 1e3 : 0.0);
        // A program that crashed or hung took fewer frames than it was asked for: no figure.
        if (run.Frames <= 0 || run.CpuSeconds < 0 || run.ExitStatus != 0)
            failed = true;
    }
    const double decode = decodeSum / decodeRounds;
    std::printf("bare JPEG decode of the frame (%zu bytes): %.3f ms\n", still.size(), decode * 1e3);
    if (failed || decode <= 0) {
        std::fprintf(stderr, "no figure: a run took no frames or the program did not end cleanly\n");
        return 1;
    }
    for (const TMode& mode : modes)
        std::printf("ratio cpu-per-frame/jpeg-decode 640x480 %s: %.2f\n", mode.Name,
                    mode.Run.CpuSeconds / static_cast<double>(mode.Run.Frames) / decode);
    return 0;
}
