// The web server's own answers against the cheapest one it gives, a small file of its document
// folder, each asked by a loopback client (libcurl) that keeps its connection: the status page of
// n running copies (played by one thread through the real shared record, so each copy asked costs
// its status request) and the live image of one copy.
//
// Prints after the timings:
//   ratio status-page/static-file <n> copies: <time of one page / time of one file>
//     as a browser meets it: the copies' answers are kept for the server's freshness time
//   ratio status-page-asked/static-file <n> copies: the same with every copy asked every time
//   ratio status-page/static-file 5 copies one-stopped: the page of five copies, one of which never
//     answers (after the one wait it costs, as a browser that has asked once meets it)
//   p90 page latency 15 viewers 5 copies one-stopped: <ms>: five browsers refreshing the page every
//     second and ten showing a live picture as fast as it comes, for ten seconds
//   ratio image/static-file 640x480: <time of one image / time of one file>
//   ratio image-new-frame/static-file 640x480: the same with a new frame before every request
#include "fake_copies.h"
#include "remote/corva_web_server.h"
#include "remote/status_files.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/utility.h"
#include "video/image_files.h"

#include "bench_support.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TCorvaWebServer* Server = nullptr;
std::size_t CopiesShown = 1;
std::size_t FirstShown = 0;  // of the copies, the first shown

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// One request, its time in ms; negative when it failed.
double TimedGet(CURL* curl)
{
    const auto start = std::chrono::steady_clock::now();
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK ||
        (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200))
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

CURL* Client(const std::string& path)
{
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(Server->HttpServer->BoundPort()) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    return curl;
}

// Five browsers refresh the page of copies 11 to 15 once a second, ten others show live pictures
// of those copies (two each) as fast as they come, for ten seconds: the 90th percentile of the pages' times
// in ms, negative when a request failed.
double PageLatencyUnderViewers()
{
    FirstShown = 10;
    CopiesShown = 5;
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::vector<double> times;
    std::vector<std::thread> viewers;
    for (int i = 1; i <= 10; ++i)
        viewers.emplace_back([&, i] {
            CURL* curl = Client("/image.jpg?camera=" + std::to_string(11 + i % 5));
            while (!stop)
                if (TimedGet(curl) < 0)
                    failed = true;
            curl_easy_cleanup(curl);
        });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 5; ++i)
        viewers.emplace_back([&] {
            CURL* curl = Client("/");
            for (auto next = std::chrono::steady_clock::now(); next < end; next += std::chrono::seconds(1)) {
                std::this_thread::sleep_until(next);
                const double ms = TimedGet(curl);
                std::lock_guard guard(lock);
                times.push_back(ms);
            }
            curl_easy_cleanup(curl);
        });
    std::this_thread::sleep_until(end + std::chrono::seconds(1));
    stop = true;
    for (std::thread& viewer : viewers)
        viewer.join();
    FirstShown = 0;
    if (failed || times.empty() || *std::min_element(times.begin(), times.end()) < 0)
        return -1;
    std::sort(times.begin(), times.end());
    return times[(times.size() * 9 + 9) / 10 - 1];
}

// count requests of the path, outside the timing.
void Ask(benchmark::State& state, const std::string& path, int count)
{
    CURL* curl = Client(path);
    for (int i = 0; i < count; ++i)
        if (TimedGet(curl) < 0)
            state.SkipWithError("the request failed");
    curl_easy_cleanup(curl);
}

void Ask(benchmark::State& state, const std::string& path)
{
    CURL* curl = Client(path);
    for (auto _ : state) {
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK ||
            (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200)) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    curl_easy_cleanup(curl);
}

void StaticFile(benchmark::State& state)
{
    Ask(state, "/images/ledok.gif");
}

void CameraImage(benchmark::State& state)
{
    Ask(state, "/image.jpg?camera=1");
}

// Every request finds a new frame, put in place (outside the timing) as a copy puts it.
void CameraImageNewFrame(benchmark::State& state)
{
    const TImage frame = CameraFrame(640, 480);
    const std::string live = Server->Utility->DataFolder + "WWW/images/camera/1001.jpg";
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(Server->HttpServer->BoundPort()) + "/image.jpg?camera=1";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    for (auto _ : state) {
        state.PauseTiming();
        const bool placed = status_files::PlaceJpeg(frame, live);
        state.ResumeTiming();
        long status = 0;
        if (!placed || curl_easy_perform(curl) != CURLE_OK ||
            (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200)) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    curl_easy_cleanup(curl);
}

} // namespace

int main(int argc, char** argv)
{
    // A private data and runtime folder: the shared record and the files are this run's own.
    const std::string root = std::filesystem::temp_directory_path() / ("qv-bench-web-" + std::to_string(getpid()));
    std::filesystem::create_directories(root + "/data");
    std::filesystem::create_directories(root + "/run");
    setenv("QUORVANE_DATA_DIR", (root + "/data").c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    int result = 0;
    {
        TUtility hub;
        TCorvaWebServer server(&hub);
        Server = &server;
        // Ten copies that answer, and after them five more, the third of which never answers.
        std::vector<qvtest::FakeCopies::Copy> list;
        for (int i = 1; i <= 15; ++i) {
            list.push_back({1000 + i, i, "Camera " + std::to_string(i), i % 3 - 1, {}});
            list.back().answers = i != 13;
            TProcRegData record(&hub, i);
            record.RegData->ProcessId = 1000 + i;
            record.WriteToRegistry();
        }
        qvtest::FakeCopies copies(&hub, list);
        const std::vector<int> pids = copies.Pids();
        server.ListCopies = [&pids](std::vector<int>& ids) {
            ids.assign(pids.begin() + static_cast<std::ptrdiff_t>(FirstShown),
                       pids.begin() + static_cast<std::ptrdiff_t>(FirstShown + CopiesShown));
            return true;
        };
        const std::string www = hub.DataFolder + "WWW/images/";
        std::filesystem::create_directories(www + "camera");
        WriteJpegFile(www + "camera/1001.jpg", CameraFrame(640, 480));
        for (int i = 11; i <= 15; ++i)
            WriteJpegFile(www + "camera/10" + std::to_string(i) + ".jpg", CameraFrame(640, 480));
        WriteJpegFile(www + "unavailable.jpg", CameraFrame(160, 120));
        FILE* gif = std::fopen((www + "ledok.gif").c_str(), "wb");
        const char icon[] = "GIF89a small icon of the document folder";
        std::fwrite(icon, 1, sizeof icon - 1, gif);
        std::fclose(gif);
        server.BindAddress = "127.0.0.1";
        server.Port = "0";
        if (!server.StartServer()) {
            std::fprintf(stderr, "the server did not start: %s\n", server.StartError.c_str());
            return 1;
        }

        benchmark::RegisterBenchmark("StaticFile", StaticFile)->Repetitions(5);
        const int fresh = server.AnswerFreshMs;
        for (const int n : {1, 5, 10}) {
            benchmark::RegisterBenchmark(("StatusPage/" + std::to_string(n)).c_str(), [n, fresh](benchmark::State& state) {
                CopiesShown = static_cast<std::size_t>(n);
                Server->AnswerFreshMs = fresh;
                Ask(state, "/");
            })->Repetitions(5);
            benchmark::RegisterBenchmark(("StatusPageAsked/" + std::to_string(n)).c_str(), [n](benchmark::State& state) {
                CopiesShown = static_cast<std::size_t>(n);
                Server->AnswerFreshMs = 0;
                Ask(state, "/");
            })->Repetitions(5);
        }
        benchmark::RegisterBenchmark("StatusPageOneStopped", [fresh](benchmark::State& state) {
            FirstShown = 10;
            CopiesShown = 5;
            Server->AnswerFreshMs = fresh;
            // The one wait the stopped copy costs, before the timing.
            Ask(state, "/", 1);
            Ask(state, "/");
            FirstShown = 0;
        })->Repetitions(5);
        benchmark::RegisterBenchmark("CameraImage", [fresh](benchmark::State& state) {
            Server->AnswerFreshMs = fresh;
            CameraImage(state);
        })->Repetitions(5);
        benchmark::RegisterBenchmark("CameraImageNewFrame", [fresh](benchmark::State& state) {
            Server->AnswerFreshMs = fresh;
            CameraImageNewFrame(state);
        })->Repetitions(5);
        benchmark::Initialize(&argc, argv);
        TRecordingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        const auto& t = reporter.times;
        if (t.count("StaticFile")) {
            for (const char* n : {"1", "5", "10"}) {
                const std::string name = std::string("StatusPage/") + n;
                if (t.count(name))
                    std::printf("ratio status-page/static-file %s copies: %.2f\n", n, t.at(name) / t.at("StaticFile"));
                const std::string asked = std::string("StatusPageAsked/") + n;
                if (t.count(asked))
                    std::printf("ratio status-page-asked/static-file %s copies: %.2f\n", n,
                                t.at(asked) / t.at("StaticFile"));
            }
            if (t.count("StatusPageOneStopped"))
                std::printf("ratio status-page/static-file 5 copies one-stopped: %.2f\n",
                            t.at("StatusPageOneStopped") / t.at("StaticFile"));
            if (t.count("CameraImage"))
                std::printf("ratio image/static-file 640x480: %.2f\n", t.at("CameraImage") / t.at("StaticFile"));
            if (t.count("CameraImageNewFrame"))
                std::printf("ratio image-new-frame/static-file 640x480: %.2f\n",
                            t.at("CameraImageNewFrame") / t.at("StaticFile"));
        }
        server.AnswerFreshMs = fresh;
        std::printf("p90 page latency 15 viewers 5 copies one-stopped: %.0f ms\n", PageLatencyUnderViewers());
        server.StopServer();
        Server = nullptr;
    }
    std::filesystem::remove_all(root);
    return result;
}
