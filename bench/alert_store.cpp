// What an alert costs beyond the JPEG files it must encode: the alert store's whole storing of an
// alert of 30 camera frames of 640x480 with the default settings (its 30 JPEG files and their
// syncs, the archive's journal, the image set with its rows and the alert's row in one
// transaction, the archive's clean-up and the movie), against 30 quality-90 encodes of the same
// frames by the product's encoder. The storing's cost is the CPU time of the window's thread
// handing the alert over and of the store's worker doing its jobs; the encodes' is the CPU time
// of the thread that runs them. The frames are a camera's: JPEGs decoded to their planes, as the
// camera thread leaves them, decoded afresh for each side of each round so that neither finds
// the other's work made. The archive holds its 200 images from the start, as a user's does, so
// its clean-up is in force.
//
// The time the storing takes until its files, rows and movie are on the disk is printed beside
// it: that is mostly the disk's and depends on the machine's disks more than on the program.
//
// Each round measures both sides; the fastest of each is kept, the one a busy machine disturbed
// least. Prints after the rounds:
//   ratio alert-store/jpeg-encode 640x480 30-images: <least storing CPU / least CPU of 30 encodes>
#include "bench_data_folder.h"
#include "bench_recording.h"
#include "bench_support.h"

#include "engine/alert_store.h"
#include "platform/date_time.h"
#include "runtime/corva_date_time.h"
#include "store/images.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image_files.h"

#include <QApplication>
#include <QCoreApplication>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int Rounds = 15;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The CPU seconds of the calling thread so far.
double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The pictures of an alert as the camera sent them: a lit room, still for the images before the
// trigger, then a white object crossing it a step each frame.
std::vector<std::vector<std::uint8_t>> AlertPictures(int count, int before)
{
    const TImage room = CameraFrame(Width, Height, 32);
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < count; ++i) {
        TImage view = room;
        if (i >= before) {
            const int left = (i - before) * 24;
            for (int y = 160; y < 320; ++y) {
                std::uint8_t* row = view.MutableRow(y);
                for (int x = left; x < std::min(left + 160, Width); ++x)
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 250;
            }
        }
        pictures.push_back(EncodeJpeg(view));
    }
    return pictures;
}

// The frames the camera thread makes of the pictures: their planes, no colour made yet.
std::vector<TImage> CameraFrames(const std::vector<std::vector<std::uint8_t>>& pictures)
{
    std::vector<TImage> frames;
    for (const std::vector<std::uint8_t>& picture : pictures)
        frames.push_back(DecodeJpegToPlanes(picture.data(), picture.size()));
    return frames;
}

class TStoringEngine : public TBenchEngineWindow
{
public:
    TCorvaForm::TCorva& Engine() { return *form_.Corva; }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string folder = MakeBenchDataFolder("alert-store");
    if (folder.empty())
        return 1;
    int result = 0;
    {
        QApplication app(argc, argv);
        TStoringEngine window;
        if (window.Failed()) {
            std::fprintf(stderr, "the engine could not be built\n");
            std::filesystem::remove_all(folder);
            return 1;
        }
        TCorvaForm::TCorva& e = window.Engine();
        // The defaults, with the archive switched on: JPEG files in the data folder's Images,
        // the movie, at most 200 images and 30 days.
        e.Images->Configuration->SaveImages = true;
        const TCamera::TConfiguration& camera = *e.Camera->Configuration;
        const int count = camera.ImagesBefore + camera.ImagesAfter;
        const auto pictures = AlertPictures(count, camera.ImagesBefore);
        e.ImageBuffer->Width = Width;
        e.ImageBuffer->Height = Height;

        TDateTime alertTime = Now() - 1.0;
        struct TStoring
        {
            double Cpu = 0;  // the window's thread's and the store worker's CPU seconds
            double Seconds = 0;  // from the hand-over until the worker is done
        };
        // One alert stored; false when it was not stored whole.
        const auto storeAlert = [&](TStoring& storing) {
            const std::vector<TImage> frames = CameraFrames(pictures);
            e.ImageBuffer->Clear();
            for (int i = 0; i < count; ++i)
                e.ImageBuffer->Add(frames[static_cast<std::size_t>(i)],
                                   TCorvaDateTime(alertTime + i * 0.1 / 86400.0).ToFileStamp());
            alertTime += 10.0 / 86400.0;
            // The worker's CPU clock read by jobs of its own before and after the alert's.
            double workerBegin = 0, workerEnd = 0;
            e.AlertStore->Hand([&](TAlertStore&) { workerBegin = ThreadCpuSeconds(); });
            e.AlertStore->Finish();
            const auto begin = Clock::now();
            const double windowBegin = ThreadCpuSeconds();
            // The window's road: the archive handed over, the alert recorded, its movie handed
            // over once the alert is; the store's worker does them in that order.
            e.AlertStoring = std::make_shared<TAlertStoring>();
            e.HandOverArchive(e.AlertStoring);
            e.RecordAlert();
            const double window = ThreadCpuSeconds() - windowBegin;
            e.AlertStore->Hand([&](TAlertStore&) { workerEnd = ThreadCpuSeconds(); });
            e.AlertStore->Finish();
            storing.Seconds = SecondsSince(begin);
            storing.Cpu = window + (workerEnd - workerBegin);
            // What the store said for the window.
            QCoreApplication::processEvents();
            if (!e.AlertStoring->Failure.empty() || !e.AlertStoring->Recorded) {
                std::fprintf(stderr, "the alert was not stored whole: %s\n", e.AlertStoring->Failure.c_str());
                return false;
            }
            return true;
        };

        // The archive filled to its limit first.
        const int filling = e.Images->Configuration->MaximumImages / count + 1;
        for (int i = 0; i < filling && result == 0; ++i) {
            TStoring storing;
            if (!storeAlert(storing))
                result = 1;
        }
        TStoring best;
        double bestEncode = 0;
        for (int round = 0; round < Rounds && result == 0; ++round) {
            const std::vector<TImage> frames = CameraFrames(pictures);
            const double begin = ThreadCpuSeconds();
            for (const TImage& frame : frames) {
                std::vector<std::uint8_t> jpeg = EncodeJpeg(frame);
                benchmark::DoNotOptimize(jpeg.data());
            }
            const double encode = ThreadCpuSeconds() - begin;
            TStoring storing;
            if (!storeAlert(storing)) {
                result = 1;
                break;
            }
            std::printf("round %2d: storing %.1f ms CPU (on the disk after %.1f ms), %d encodes %.1f ms CPU\n",
                        round + 1, storing.Cpu * 1e3, storing.Seconds * 1e3, count, encode * 1e3);
            best.Cpu = round == 0 ? storing.Cpu : std::min(best.Cpu, storing.Cpu);
            best.Seconds = round == 0 ? storing.Seconds : std::min(best.Seconds, storing.Seconds);
            bestEncode = round == 0 ? encode : std::min(bestEncode, encode);
        }
        if (result == 0 && bestEncode > 0) {
            std::printf("least: storing %.1f ms CPU (on the disk after %.1f ms at the soonest), %d encodes %.1f ms CPU\n",
                        best.Cpu * 1e3, best.Seconds * 1e3, count, bestEncode * 1e3);
            std::printf("ratio alert-store/jpeg-encode %dx%d %d-images: %.2f\n", Width, Height, count,
                        best.Cpu / bestEncode);
        }
    }
    std::filesystem::remove_all(folder);
    return result;
}
