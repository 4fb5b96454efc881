// The main form's work on each frame: the network camera's generator, the frame-rate gate with its
// start and stop, the motion outline and the display of analysed frames.
//
// The gate runs on the thread that delivers the frames: a capture device's, or this form's for the
// generator's ticks, which the generator hands over. Neither it nor the tick touches a widget:
// what they change on the window (sizes, the activity light, the status text, the pan/tilt/zoom
// button) and the engine's start and stop flags go through the form's thread.
#include "ui/main/corva_form.h"
#include "ui/windows/image_preview_form.h"

#include "engine/corva.h"
#include "runtime/utility.h"
#include "video/camera.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"
#include "video/video_pin.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <chrono>
#include <cmath>

namespace {

constexpr int LedOff = 0;
constexpr int LedOn = 1;
constexpr int MotionAlert = 1;
constexpr int DesignGridSize = 10;
constexpr std::uint8_t DesignSensitivity = 7;

// A grid of size x size cells of one sensitivity.
void SetDesignGrid(TVLMotionDetect& detector)
{
    TVLMotionGrid& grid = detector.MotionGrid();
    grid.SetCols(DesignGridSize);
    grid.SetRows(DesignGridSize);
    for (std::uint32_t r = 0; r < DesignGridSize; ++r)
        for (std::uint32_t c = 0; c < DesignGridSize; ++c)
            grid.SetItem(c, r, DesignSensitivity);
    detector.SetCountMode(cmAbsolute);
    detector.NoiseReduction().SetEnabled(false);
}

} // namespace

void TCorvaForm::BindVideoComponents()
{
    videoContext_ = std::make_unique<QObject>();

    VLDSCapture->SetVideoSize(640, 480);
    VLDSCapture->SetFrameRate(1);
    VLDSCapture->SetVideoFormat(vfRGB24);
    VLDSCapture->SetDeviceName("None");
    VLDSCapture->FrameWanted = [this] { return GateOpen(); };
    VLDSCapture->OnLost = [this] { OnFormThread([this] { CaptureLost(); }); };

    VLGenericGen->SetFrameRate(1);
    VLGenericGen->SetImageSize(640, 480);
    // The tick runs on this thread: its frame reaches the gate, the store and the detector in one
    // wake-up of the window, where a tick on the generator's thread handed the store and the
    // detector over one by one.
    VLGenericGen->SetSynchronizeType(stSingleBuffer);
    VLGenericGen->OnGenerate = [this](TObject* sender, TVideoFrame& out, bool& populated, bool& finished) {
        VLGenericGenGenerate(sender, out, populated, finished);
    };

    VLStartStopFilter->SetSynchronizeType(stNone);
    VLStartStopFilter->OnStart = [this](TObject* sender, int& width, int& height, float rate) {
        VLStartStopFilterStart(sender, width, height, rate);
    };
    VLStartStopFilter->OnStop = [this](TObject* sender) { VLStartStopFilterStop(sender); };
    VLStartStopFilter->OnProcessData = [this](TObject* sender, const TVideoFrame& in, TVideoFrame& out, bool& send) {
        VLStartStopFilterProcessData(sender, in, out, send);
    };

    VLRotate->SetAngle(0);
    VLRotate->SetWidth(640);
    VLRotate->SetHeight(480);

    VLStoreImagesFilter->SetSynchronizeType(stSingleBuffer);
    VLStoreImagesFilter->OnProcessData = [this](TObject* sender, const TVideoFrame& in, TVideoFrame& out, bool& send) {
        VLStoreImagesFilterProcessData(sender, in, out, send);
    };

    SetDesignGrid(*VLMotionDetect);
    VLMotionDetect->SetSynchronizeType(stSingleBuffer);
    // The detector is the form's object; its report names it as the sender.
    TObject* detector = FindComponent("VLMotionDetect");
    VLMotionDetect->OnMotionDetect = [this, detector](TVLMotionDetect*, int value, TVLPoint cell) {
        VLMotionDetectMotionDetect(detector, value, cell);
    };

    VLMotionDetectFilter->SetSynchronizeType(stSingleBuffer);
    VLMotionDetectFilter->OnProcessData = [this](TObject* sender, const TVideoFrame& in, TVideoFrame& out, bool& send) {
        VLMotionDetectFilterProcessData(sender, in, out, send);
    };

    // The player's motion search: its own filter feeding its own detector, off until a search.
    SetDesignGrid(*VLMotionDetectReview);
    VLMotionDetectReview->SetEnabled(false);
    VLMotionDetectReview->InputPin().Connect(VLGenericFilterReview->OutputPin());
}

void TCorvaForm::StopVideoComponents()
{
    VLDSCapture->Stop();
    VLGenericGen->Stop();
    videoContext_.reset();
}

void TCorvaForm::OnFormThread(std::function<void()> work)
{
    if (!videoContext_)
        return;
    if (QThread::currentThread() == videoContext_->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(videoContext_.get(), std::move(work), Qt::QueuedConnection);
}

TReportFn TCorvaForm::VideoErrorReporter()
{
    return [this](const std::string& where, const std::string& message) {
        OnFormThread([this, where, message] {
            if (Corva)
                Corva->ReportError(where, message);
        });
    };
}

// ---- Network camera ----

void TCorvaForm::RefreshNetworkFrame()
{
    networkRefreshPending_ = false;
    if (!Corva || !Corva->Camera || !Corva->Camera->Configuration)
        return;
    TCamera::TConfiguration& camera = *Corva->Camera->Configuration;
    {
        std::lock_guard lock(networkFrameLock_);
        networkFrame_ = camera.LastNetworkImage;
    }
    bool ptz = false;
    const int index = camera.IpCameraIndex;
    if (camera.NetworkMode && index >= 0 && index < static_cast<int>(camera.IpCameras.size())) {
        const TIpCamera& selected = *camera.IpCameras[static_cast<std::size_t>(index)];
        const bool moves = !selected.ZoomInUrl.empty() || !selected.ZoomOutUrl.empty() ||
                           !selected.PanLeftUrl.empty() || !selected.PanRightUrl.empty() ||
                           !selected.TiltUpUrl.empty() || !selected.TiltDownUrl.empty();
        if (!selected.ImageUrl.empty() && moves)
            ptz = ConfigPanel->Enabled() && !camera.LastNetworkImage.Empty();
    }
    ShowPTZControlsButton->SetEnabled(ptz);
#if QV_HAVE_TRAY
    ShowPTZControls1->SetEnabled(ptz);
#endif
}

void TCorvaForm::VLGenericGenGenerate(TObject*, TVideoFrame& OutBuffer, bool& Populated, bool&)
{
    Guarded("TCorvaForm::VLGenericGenGenerate", VideoErrorReporter(), [&] {
        if (!Corva)
            return;
        TCamera::TConfiguration& camera = *Corva->Camera->Configuration;
        // The poller posts no message for an image the ticks take: the newest one it accepted
        // since the last tick is taken here, so a frame wakes this thread once.
        if (auto* poller = dynamic_cast<TIpCameraThread*>(camera.IpCameraThread); poller && poller->TakenByTicks)
            if (std::shared_ptr<const TImage> newest = poller->LastImage(); newest && newest != tickImage_) {
                tickImage_ = newest;
                OnFormThread([this, newest] {
                    if (Corva)
                        TakeNetworkImage(*Corva, *newest);
                });
            }
        // The button and the image the next tick uses are taken on the form's thread, where the
        // settings change; one request waits at most. None is needed when the form took a camera
        // image since the last tick: it refreshed both then.
        if (!networkFrameFresh_.exchange(false) && !networkRefreshPending_.exchange(true))
            OnFormThread([this] { RefreshNetworkFrame(); });
        TImage image;
        {
            std::lock_guard lock(networkFrameLock_);
            image = networkFrame_;
        }
        if (image.Empty()) {
            Populated = false;
            return;
        }
        const int width = image.Width(), height = image.Height();
        if (camera.VideoWidth != width || camera.VideoHeight != height) {
            camera.VideoWidth = width;
            camera.VideoHeight = height;
        }
        if (VLGenericGen->ImageWidth() != width || VLGenericGen->ImageHeight() != height) {
            VLGenericGen->SetImageSize(width, height);
            OnFormThread([this] { VideoSizeFollowUp(); });
        }
        OutBuffer = TVideoFrame(image);
        Populated = true;
    });
}

// ---- Size follow-up ----

void TCorvaForm::VideoSizeFollowUp()
{
    Guarded("TCorvaForm::VideoSizeFollowUp", VideoErrorReporter(), [&] {
        if (!Corva)
            return;
        TCorva& e = *Corva;
        TCamera::TConfiguration& camera = *e.Camera->Configuration;
        const int width = camera.VideoWidth, height = camera.VideoHeight;
        // The factor grown for the placeholder size until now is not the user's: the real
        // picture is sized from the chosen one.
        if (camera.ChosenZoomFactor > 0)
            camera.ZoomFactor = camera.ChosenZoomFactor;
        const bool quarter = camera.VideoRotation == 90 || camera.VideoRotation == 270;
        VLRotate->SetWidth(quarter ? height : width);
        VLRotate->SetHeight(quarter ? width : height);
        if (ImagePreviewForm)
            ImagePreviewForm->FitFrames(quarter ? height : width, quarter ? width : height);
        if (e.ThumbnailMode) {
            e.ResizeWindow(e.ThumbnailWidth, e.ThumbnailHeight);
            if (e.ThumbnailLeft >= 0 && e.ThumbnailTop >= 0)
                Widget()->move(e.ThumbnailLeft, e.ThumbnailTop);
        } else {
            e.ResizeWindow(-1, -1);
        }
    });
}

// ---- Frame-rate gate ----

void TCorvaForm::CaptureLost()
{
    Handler("TCorvaForm::CaptureLost", [&] {
        if (!Corva || !Corva->Running || Corva->Camera->Configuration->NetworkMode)
            return;
        Corva->StartStopCamera(false, false, false);
    });
}

namespace {

std::int64_t Microseconds(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

} // namespace

// Whole microseconds on the steady clock: whole milliseconds read the 333.3-ms gaps of 3 fps as
// 333 and turned every third frame away. The interval is cut toward zero, so a frame that comes
// exactly one interval after the last one passes, wherever the two fall within their microsecond.
bool TCorvaForm::GateOpenAt(std::chrono::steady_clock::time_point now) const
{
    if (!Corva || !Utility)
        return false;
    const std::int64_t last = LastPassTime;
    const auto interval = static_cast<std::int64_t>(Corva->Camera->Configuration->FrameInterval * 1000);
    return last == NoPassYet || Microseconds(now) - last >= interval;
}

bool TCorvaForm::GateOpen() const
{
    return GateOpenAt(GateClock ? GateClock() : std::chrono::steady_clock::now());
}

void TCorvaForm::VLStartStopFilterProcessData(TObject*, const TVideoFrame& InBuffer, TVideoFrame&, bool& SendOutputData)
{
    SendOutputData = false;
    Guarded("TCorvaForm::VLStartStopFilterProcessData", VideoErrorReporter(), [&] {
        if (!Corva || !Utility)
            return;
        TCamera::TConfiguration& camera = *Corva->Camera->Configuration;
        // An empty frame would make the video size 0, which the window's sizing divides by.
        if (InBuffer.Width() <= 0 || InBuffer.Height() <= 0)
            return;
        // A generated frame counts from the tick it was made for: measured by when the generator's
        // thread woke, a tick a little earlier than the last one's was turned away, and at 10 fps
        // on a busy machine four frames in ten never reached the detector.
        const std::chrono::steady_clock::time_point now =
            InBuffer.Due() ? *InBuffer.Due() : GateClock ? GateClock() : std::chrono::steady_clock::now();
        if (!GateOpenAt(now))
            return;
        LastPassTime = Microseconds(now);
        const int width = InBuffer.Width(), height = InBuffer.Height();
        if (width == camera.VideoWidth && height == camera.VideoHeight) {
            VLStartStopFilter->SendData(InBuffer);
            if (!camera.NetworkMode && camera.FrameInterval > 1000)
                OnFormThread([this] {
                    if (!Corva)
                        return;
                    ShowActivityLed(LedOn, "Camera Image Received Successfully");
                    Corva->SetStatusMessage(false, "", 0, false, false, clWhite);
                    RestartActivityDelay();
                });
            return;
        }
        // A frame of a new size is not sent on: the chain is re-sized for the frames after it.
        camera.VideoWidth = width;
        camera.VideoHeight = height;
        OnFormThread([this] { VideoSizeFollowUp(); });
    });
}

void TCorvaForm::VLStartStopFilterStart(TObject*, int& Width, int& Height, float)
{
    Guarded("TCorvaForm::VLStartStopFilterStart", VideoErrorReporter(), [&] {
        if (!Corva)
            return;
        const TCamera::TConfiguration& camera = *Corva->Camera->Configuration;
        if (!gateStarted_) {
            const auto period = static_cast<std::int64_t>(std::floor(camera.FrameInterval * 10000 + 0.5));
            VLStartStopFilter->SendStartCommand(Width, Height, period);
        }
        gateStarted_ = true;
        const bool steadyLight = !camera.NetworkMode && camera.FrameInterval <= 1000;
        // The engine's flags are read on the form's thread, which waits for them pumping messages.
        OnFormThread([this, steadyLight] {
            if (!Corva)
                return;
            Corva->VideoStopped = false;
            Corva->VideoStarted = true;
            if (steadyLight)
                ShowActivityLed(LedOn, "");
        });
    });
}

void TCorvaForm::VLStartStopFilterStop(TObject*)
{
    Guarded("TCorvaForm::VLStartStopFilterStop", VideoErrorReporter(), [&] {
        if (!Corva)
            return;
        const TCamera::TConfiguration& camera = *Corva->Camera->Configuration;
        gateStarted_ = false;
        const bool steadyLight = !camera.NetworkMode && camera.FrameInterval <= 1000;
        OnFormThread([this, steadyLight] {
            if (!Corva)
                return;
            Corva->VideoStopped = true;
            Corva->VideoStarted = false;
            if (steadyLight)
                ShowActivityLed(LedOff, "");
        });
    });
}

// ---- Motion and display (the form's thread) ----

void TCorvaForm::VLMotionDetectMotionDetect(TObject*, int, TVLPoint ACell)
{
    Handler("TCorvaForm::VLMotionDetectMotionDetect", [&] {
        TCorva& e = *Corva;
        const TCamera::TConfiguration& camera = *e.Camera->Configuration;
        TCorvaStringGrid& display = *StringGrid;
        if (!display.AllowEdit() && camera.HighlightMotion && (display.MotionOutline || display.HighlightCell) &&
            !e.GridMode) {
            OutlineMotion(display, *VLMotionDetect, ACell);
            StringGrid->Repaint();
            HighlightDelayTimer->SetEnabled(false);
            HighlightDelayTimer->SetEnabled(true);
        }
        e.ProcessAlert(MotionAlert, ACell.X, ACell.Y);
    });
}

void TCorvaForm::VLMotionDetectFilterProcessData(TObject*, const TVideoFrame& InBuffer, TVideoFrame&,
                                                 bool& SendOutputData)
{
    SendOutputData = false;
    Handler("TCorvaForm::VLMotionDetectFilterProcessData", [&] {
        if (Corva->Camera->Configuration->LiveVideo || InBuffer.IsYuy2())
            return;
        StringGrid->SetBackgroundBitmap(InBuffer.Image());
    });
}
