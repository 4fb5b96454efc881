// Writing one camera frame into an alert's AVI movie (Microsoft Video 1), against encoding the same
// frame as a JPEG at quality 90, which every stored alert picture costs anyway. The frames are a
// lit room, sent through JPEG as a camera sends it, with an object that steps across it: between
// key frames most blocks are skipped and those the object covers or leaves are encoded, and every
// twelfth frame is a key frame whose every block is encoded.
//   ratio movie-frame/jpeg-encode 640x480: <one movie frame, key frames in their share / one JPEG encode>
// The same frames as the camera thread leaves them, decoded to their planes (each frame decoded
// afresh outside the measured time, its colour not yet made), as an alert's movie takes them:
//   ratio movie-frame-planes/jpeg-encode 640x480: <one movie frame of planes / one JPEG encode>
#include "video/avi_writer.h"
#include "video/image_files.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int Repetitions = 5;
// A movie is closed and a new one started after this many frames (twenty key frame intervals),
// outside the measured time, so the file stays small.
constexpr int FramesPerMovie = 240;

TImage Room()
{
    return DecodeJpeg(EncodeJpeg(CameraFrame(Width, Height, 32)));
}

// The room with a white square, 160 pixels wide, whose left edge is at x.
TImage WithObject(const TImage& room, int x)
{
    TImage image = room;
    for (int y = 160; y < 320; ++y) {
        std::uint8_t* row = image.MutableRow(y);
        for (int column = x; column < x + 160; ++column)
            row[column * 3] = row[column * 3 + 1] = row[column * 3 + 2] = 250;
    }
    return DecodeJpeg(EncodeJpeg(image));
}

std::string MoviePath()
{
    return (std::filesystem::temp_directory_path() / ("quorvane-bench-avi-" + std::to_string(getpid()) + ".avi"))
        .string();
}

void MovieFrame(benchmark::State& state)
{
    const TImage room = Room();
    std::vector<TImage> frames;
    for (int i = 0; i < 12; ++i)
        frames.push_back(WithObject(room, i * 24));
    TVLDSVideoLogger writer;
    writer.FileName = MoviePath();
    std::size_t next = 0;
    bool running = writer.Start(Width, Height, 1'000'000);
    for (auto _ : state) {
        if (next > 0 && next % FramesPerMovie == 0) {
            state.PauseTiming();
            running = writer.Stop();
            std::filesystem::remove(writer.FileName);
            running = running && writer.Start(Width, Height, 1'000'000);
            state.ResumeTiming();
        }
        running = running && writer.Write(frames[next++ % frames.size()]);
    }
    if (!running || !writer.Stop())
        state.SkipWithError(("the movie failed: " + writer.LastError()).c_str());
    std::filesystem::remove(writer.FileName);
}

void MovieFramePlanes(benchmark::State& state)
{
    const TImage room = Room();
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < 12; ++i)
        pictures.push_back(EncodeJpeg(WithObject(room, i * 24)));
    TVLDSVideoLogger writer;
    writer.FileName = MoviePath();
    std::size_t next = 0;
    bool running = writer.Start(Width, Height, 1'000'000);
    for (auto _ : state) {
        state.PauseTiming();
        if (next > 0 && next % FramesPerMovie == 0) {
            running = writer.Stop();
            std::filesystem::remove(writer.FileName);
            running = running && writer.Start(Width, Height, 1'000'000);
        }
        const std::vector<std::uint8_t>& picture = pictures[next++ % pictures.size()];
        const TImage frame = DecodeJpegToPlanes(picture.data(), picture.size());
        state.ResumeTiming();
        running = running && writer.Write(frame);
    }
    if (!running || !writer.Stop())
        state.SkipWithError(("the movie failed: " + writer.LastError()).c_str());
    std::filesystem::remove(writer.FileName);
}

void JpegEncode(benchmark::State& state)
{
    const TImage frame = WithObject(Room(), 5 * 24);
    for (auto _ : state) {
        std::vector<std::uint8_t> jpeg = EncodeJpeg(frame, 90);
        benchmark::DoNotOptimize(jpeg.data());
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("movie-frame/640x480", MovieFrame)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(Repetitions);
    benchmark::RegisterBenchmark("movie-frame-planes/640x480", MovieFramePlanes)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(Repetitions);
    benchmark::RegisterBenchmark("jpeg-encode/640x480", JpegEncode)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(Repetitions);
    benchmark::Initialize(&argc, argv);
    TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto movie = reporter.times.find("movie-frame/640x480");
    const auto jpeg = reporter.times.find("jpeg-encode/640x480");
    const auto planes = reporter.times.find("movie-frame-planes/640x480");
    if (movie != reporter.times.end() && jpeg != reporter.times.end() && jpeg->second > 0)
        std::printf("ratio movie-frame/jpeg-encode 640x480: %.3f\n", movie->second / jpeg->second);
    if (planes != reporter.times.end() && jpeg != reporter.times.end() && jpeg->second > 0)
        std::printf("ratio movie-frame-planes/jpeg-encode 640x480: %.3f\n", planes->second / jpeg->second);
    benchmark::Shutdown();
    return 0;
}
