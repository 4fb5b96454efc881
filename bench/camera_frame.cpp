// The whole program's CPU time per camera frame against the least a program watching the same
// camera can spend. The real program, with the settings of a user (the alert's images archived
// with their movie), watches a network camera on 127.0.0.1 that serves still pictures of 640x480
// and closes its connection after each (HTTP/1.0, as many cameras do), for 20 seconds at 10 frames
// a second; an object moves in every other second, so that half the frames hold motion and alerts
// are raised and recorded. Its CPU time (user and system, every thread) is divided by the frames
// it took. The baselines, measured in the same run, are minimal clients in this process: a fresh
// connection per picture, the request, the answer read whole, a libjpeg-turbo decode to BGR.
//
// The back-to-back client takes 300 pictures in a row, warm. The paced client works as the program
// does: one picture every tenth of a second, at the same time as the program and from a twin of
// its camera that shows what the program's camera shows, so both sides fetch and decode the same
// pictures at the same pace on the same busy machine. A second stretch watches the room with
// nothing moving, a camera's usual state.
//
// Prints the program's CPU per frame by thread, then
//   ratio camera-thread/fetch-decode 640x480: <the camera thread's CPU per frame / client's>
//   ratio camera-frame/fetch-decode 640x480: <program's CPU per frame / client's CPU per frame>
//   ratio camera-frame/fetch-decode 640x480 paced alerts: <the same, motion half the time, paced client>
//   ratio camera-frame/fetch-decode 640x480 paced watching: <the same, no motion, paced client>
#include "bench_support.h"
#include "bench_watching.h"
#include "video/ip_camera_thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qvtest::TCameraScene;

// One picture as the least client takes it: connect, ask, read until the camera closes, decode.
// False when no picture came.
bool FetchAndDecode(int port, tjhandle decoder, std::string& answer, std::vector<unsigned char>& pixels)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = std::string("GET ") + TCameraScene::Path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    answer.clear();
    char chunk[64 * 1024];
    for (ssize_t got; ok && (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    const std::size_t body = answer.find("\r\n\r\n");
    if (!ok || body == std::string::npos || answer.size() <= body + 4)
        return false;
    DecodeToBgr(decoder, answer.substr(body + 4), pixels);
    return !pixels.empty();
}

// The client's CPU seconds per picture: the mean of many, its own thread only (the camera's
// threads in this process are not counted, as they are not for the program).
double ClientSeconds(TCameraScene& camera)
{
    constexpr int Pictures = 300;
    const int port = std::stoi(camera.Url().substr(camera.Url().rfind(':') + 1));
    tjhandle decoder = tjInitDecompress();
    std::string answer;
    std::vector<unsigned char> pixels;
    const double start = ThreadCpuSeconds();
    int taken = 0;
    for (int i = 0; i < Pictures; ++i)
        taken += FetchAndDecode(port, decoder, answer, pixels) ? 1 : 0;
    const double seconds = ThreadCpuSeconds() - start;
    tjDestroy(decoder);
    return taken == Pictures ? seconds / Pictures : -1;
}

// The paced client: from its start until it is stopped, a picture every tenth of a second from
// the camera, on a thread of its own whose CPU time it keeps.
class TPacedClient
{
public:
    explicit TPacedClient(TCameraScene& camera) : thread_([this, &camera] { Run(camera); }) {}
    ~TPacedClient() { Stop(); }

    // The CPU seconds per picture; -1 when a picture did not come.
    double Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return taken_ > 0 && failed_ == 0 ? seconds_ / taken_ : -1;
    }

private:
    void Run(TCameraScene& camera)
    {
        const int port = std::stoi(camera.Url().substr(camera.Url().rfind(':') + 1));
        tjhandle decoder = tjInitDecompress();
        std::string answer;
        std::vector<unsigned char> pixels;
        const double start = ThreadCpuSeconds();
        const auto first = std::chrono::steady_clock::now();
        for (long tick = 1; !stop_; ++tick) {
            (FetchAndDecode(port, decoder, answer, pixels) ? taken_ : failed_) += 1;
            std::this_thread::sleep_until(first + tick * 100ms);
        }
        seconds_ = ThreadCpuSeconds() - start;
        tjDestroy(decoder);
    }

    std::atomic<bool> stop_{false};
    long taken_ = 0, failed_ = 0;
    double seconds_ = 0;
    std::thread thread_;
};

// Twenty seconds: in each even second the object steps across the room every tenth of a second,
// in each odd one it stands still. Every camera given shows the same.
void MoveEveryOtherSecond(std::initializer_list<TCameraScene*> cameras)
{
    const auto start = std::chrono::steady_clock::now();
    for (int tick = 0; tick < 200; ++tick) {
        if ((tick / 10) % 2 == 0)
            for (TCameraScene* camera : cameras)
                camera->Show((tick * 24) % (TCameraScene::Width - TCameraScene::ObjectSize));
        std::this_thread::sleep_until(start + tick * 100ms + 100ms);
    }
    for (TCameraScene* camera : cameras)
        camera->Show(-1);
}

// One stretch of the program watching with the paced client beside it.
struct TPacedRun
{
    TWatchRun Watch;
    double Client = -1;
};

TPacedRun WatchPaced(const TImage& room, const std::string& name, bool motion)
{
    TCameraScene scene(room, false), twin(room, false);
    TPacedRun run;
    // Alerts as often as the motion allows: two seconds between them.
    run.Watch = WatchCamera(scene, name, 2, [&] {
        TPacedClient client(twin);
        if (motion)
            MoveEveryOtherSecond({&scene, &twin});
        else
            std::this_thread::sleep_for(20s);
        run.Client = client.Stop();
    });
    return run;
}

bool Complete(const TWatchRun& run) { return run.Frames > 0 && run.CpuSeconds >= 0 && run.ExitStatus == 0; }

} // namespace

int main()
{
    // A lit scene: smooth shading with sensor noise on one pixel in 32.
    const TImage room = CameraFrame(TCameraScene::Width, TCameraScene::Height, 32);
    const TPacedRun alerts = WatchPaced(room, "camera-frame", true);
    const TPacedRun watching = WatchPaced(room, "camera-frame-still", false);
    TCameraScene still(room, false);
    const double client = ClientSeconds(still);
    const TWatchRun& run = alerts.Watch;

    std::printf("frames taken in 20 s: %ld (alerts raised: %d, program's exit status: %d); without motion: %ld "
                "(alerts raised: %d, exit status: %d)\n",
                run.Frames, run.Alerts, run.ExitStatus, watching.Watch.Frames, watching.Watch.Alerts,
                watching.Watch.ExitStatus);
    if (!Complete(run) || !Complete(watching.Watch) || client <= 0 || alerts.Client <= 0 || watching.Client <= 0) {
        std::fprintf(stderr, "no figure: a run took no frames, the program did not end cleanly or a client "
                             "missed a picture\n");
        return 1;
    }
    const double perFrame = run.CpuSeconds / static_cast<double>(run.Frames);
    std::printf("program's CPU per frame: %.3f ms\n", perFrame * 1e3);
    for (const auto& [name, seconds] : run.Threads)
        if (seconds > 0)
            std::printf("  thread %-24s %.3f ms\n", name.c_str(), seconds / static_cast<double>(run.Frames) * 1e3);
    const double watchingPerFrame = watching.Watch.CpuSeconds / static_cast<double>(watching.Watch.Frames);
    std::printf("program's CPU per frame without motion: %.3f ms\n", watchingPerFrame * 1e3);
    for (const auto& [name, seconds] : watching.Watch.Threads)
        if (seconds > 0)
            std::printf("  thread %-24s %.3f ms\n", name.c_str(),
                        seconds / static_cast<double>(watching.Watch.Frames) * 1e3);
    std::printf("client's CPU per picture (fresh connection, decode to BGR): %.3f ms back to back, %.3f ms paced "
                "beside the alerts, %.3f ms paced beside the watching\n",
                client * 1e3, alerts.Client * 1e3, watching.Client * 1e3);
    // The camera thread does what the client does (fetch, decode), only to planes.
    for (const auto& [name, seconds] : run.Threads)
        if (name.ends_with(std::string(" ") + TIpCameraThread::CameraThreadName))
            std::printf("ratio camera-thread/fetch-decode 640x480: %.2f\n",
                        seconds / static_cast<double>(run.Frames) / client);
    std::printf("ratio camera-frame/fetch-decode 640x480: %.2f\n", perFrame / client);
    std::printf("ratio camera-frame/fetch-decode 640x480 paced watching: %.2f\n", watchingPerFrame / watching.Client);
    std::printf("ratio camera-frame/fetch-decode 640x480 paced alerts: %.2f\n", perFrame / alerts.Client);
    return 0;
}
