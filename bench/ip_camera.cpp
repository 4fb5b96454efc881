// The network-camera poller's cost per frame: one FetchImage (a GET of a 640x480 JPEG from a
// camera played by an HTTP server on 127.0.0.1, the size filter and the decode) against a bare
// decode of the same JPEG, the part no poller can avoid. The difference is the HTTP path: a new
// connection per image, the request and the copy of the body.
//
// Prints after the timings:
//   ratio fetch+decode/decode 640x480: <time of one fetch / time of one decode>
#include "loopback_http_server.h"
#include "runtime/utility.h"
#include "video/image_files.h"
#include "video/ip_camera_thread.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

namespace {


const std::vector<std::uint8_t>& Jpeg()
{
    static const std::vector<std::uint8_t> jpeg = EncodeJpeg(CameraFrame(640, 480));
    return jpeg;
}

void Decode(benchmark::State& state)
{
    for (auto _ : state) {
        TImage decoded = DecodeJpeg(Jpeg());
        benchmark::DoNotOptimize(decoded.Bits());
    }
}

void FetchAndDecode(benchmark::State& state)
{
    const std::string body(Jpeg().begin(), Jpeg().end());
    qvtest::TLoopbackServer camera([&](const qvtest::TSeenRequest&) { return qvtest::TFrameSequence::Jpeg(body); });
    TThread<TIpCameraThread> poller(true, 0);  // held: FetchImage runs here and sends no message
    poller.ImageUrl = camera.Base() + "/image.jpg";
    for (auto _ : state) {
        if (!poller.FetchImage()) {
            state.SkipWithError("the frame was not accepted");
            break;
        }
    }
}


} // namespace

int main(int argc, char** argv)
{
    // The poller's own hub keeps its files in a private data folder.
    std::string folder = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 1;
    setenv("QUORVANE_DATA_DIR", folder.c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", folder.c_str(), 1);

    benchmark::RegisterBenchmark("decode", Decode)->Unit(benchmark::kMicrosecond)->Repetitions(3);
    benchmark::RegisterBenchmark("fetch+decode", FetchAndDecode)->Unit(benchmark::kMicrosecond)->Repetitions(3);
    benchmark::Initialize(&argc, argv);
    TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto decode = reporter.times.find("decode");
    const auto fetch = reporter.times.find("fetch+decode");
    if (decode != reporter.times.end() && fetch != reporter.times.end() && decode->second > 0)
        std::printf("ratio fetch+decode/decode 640x480: %.2f\n", fetch->second / decode->second);
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
