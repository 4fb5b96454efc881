// The video chain on the main form: which pins the camera settings join for the current source
// and rotation, and the start and stop of the network camera.
#include "video/camera.h"

#include "engine/corva.h"
#include "runtime/utility.h"
#include "toolkit/message_pump.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"
#include "platform/application_state.h"

namespace {

void Join(TVideoInputPin& input, TVideoOutputPin& output)
{
    if (!input.IsConnectedTo(output))
        input.Connect(output);
}

void Leave(TVideoInputPin& input)
{
    if (input.IsConnected())
        input.Disconnect();
}

} // namespace

bool TCamera::TConfiguration::ConnectVideo()
{
    return OnPage(Utility, Owner, "TCamera::TConfiguration::ConnectVideo", [&](TCorvaForm& f) {
        TVideoOutputPin& source = NetworkMode ? f.VLGenericGen->OutputPin() : f.VLDSCapture->OutputPin();
        TVideoOutputPin* analysed = nullptr;  // what the store and the detector take
        if (VideoRotation != 0) {
            Join(f.VLStartStopFilter->InputPin(), source);
            Join(f.VLRotate->InputPin(), f.VLStartStopFilter->OutputPin());
            analysed = &f.VLRotate->OutputPin();
        } else {
            Leave(f.VLRotate->InputPin());
            Join(f.VLStartStopFilter->InputPin(), source);
            analysed = &f.VLStartStopFilter->OutputPin();
        }
        Join(f.VLStoreImagesFilter->InputPin(), *analysed);
        Join(f.VLMotionDetect->InputPin(), *analysed);
        Join(f.VLMotionDetectFilter->InputPin(), f.VLMotionDetect->OutputPin());
        Join(f.VLDSVideoLogger->InputPin, f.VLAVIFilter->OutputPin());
    });
}

bool TCamera::TConfiguration::DisconnectVideo()
{
    return OnPage(Utility, Owner, "TCamera::TConfiguration::DisconnectVideo", [&](TCorvaForm& f) {
        for (TVideoInputPin* input : {&f.VLRotate->InputPin(), &f.VLStartStopFilter->InputPin(),
                                      &f.VLStoreImagesFilter->InputPin(), &f.VLMotionDetect->InputPin(),
                                      &f.VLMotionDetectFilter->InputPin(), &f.VLDSVideoLogger->InputPin})
            Leave(*input);
    });
}

std::shared_ptr<const TImage> TCamera::TConfiguration::FirstNetworkImage(TIpCameraThread& poller)
{
    poller.Suspend();
    const int deadline = poller.Timeout > 0 ? poller.Timeout : TIpCamera::DefaultTimeout;
    poller.AskFirstImage();
    while (poller.Suspended())
        poller.Resume();
    // One deadline for the whole wait, pumping, so the window and its timers stay alive.
    const bool answered = WaitForFlag(&poller.FirstImageDone, true, true, deadline, 20);
    poller.WithdrawFirstImage();  // it idles now, Polling still off
    if (ApplicationTerminated())
        return nullptr;
    if (poller.FirstImageStopped)
        throw Exception("The network camera was stopped before it sent an image");
    if (!answered || poller.FirstImageStalled) {
        // The camera will not do: polling stays off and the start fails with the reason.
        poller.Polling = false;
        throw Exception("The network camera sent no image within " + std::to_string(deadline) + " ms");
    }
    return poller.FirstImageAccepted ? poller.LastImage() : nullptr;
}

bool TCamera::TConfiguration::StartStopIpCamera(bool start)
{
    bool result = false;
    GuardedBy(Utility, "TCamera::TConfiguration::StartStopIpCamera", [&] {
        CheckMainForm(Owner, Utility);
        if (!NetworkMode)
            return;
        TCorvaForm& f = *Utility->MainForm;
        TCorvaForm::TCorva& e = *f.Corva;
        auto* poller = dynamic_cast<TIpCameraThread*>(IpCameraThread);
        if (!poller)
            throw Exception("The network camera's poller is missing");

        // The generator stops and, once the gate has seen it, the engine; false when the gate did
        // not answer in time.
        const auto stopStream = [&] {
            f.VLGenericGen->Stop();
            if (e.Running) {
                if (!WaitForFlag(&e.VideoStopped, true, true, 1000, 50))
                    return false;
                e.Running = false;
            }
            return true;
        };

        if (start) {
            // One image at once, so that the chain and the window have the camera's size before
            // the first frame. The poller fetches it: a request on this thread would freeze the
            // window, and SIGTERM with it, for as long as the camera stalls.
            const int rememberedWidth = VideoWidth, rememberedHeight = VideoHeight;
            std::shared_ptr<const TImage> image;
            try {
                image = FirstNetworkImage(*poller);
            } catch (const Exception&) {
                // The start button sets the running flag before the start: a failed start clears
                // it, or the window would show a watching camera that nobody polls.
                stopStream();
                throw;
            }
            if (image && !image->Empty()) {
                VideoWidth = image->Width();
                VideoHeight = image->Height();
                const bool quarter = VideoRotation == 90 || VideoRotation == 270;
                const int fitWidth = quarter ? VideoHeight.load() : VideoWidth.load();
                const int fitHeight = quarter ? VideoWidth.load() : VideoHeight.load();
                if (VideoWidth != rememberedWidth || VideoHeight != rememberedHeight ||
                    f.VLRotate->Width() != fitWidth || f.VLRotate->Height() != fitHeight) {
                    WriteConfigurationToPanel();
                    ReadConfigurationFromPanel(false);
                    if (e.ThumbnailMode)
                        e.ResizeWindow(f.FormPanel->Width(), f.FormPanel->Height());
                    else
                        e.ResizeWindow(-1, -1);
                }
                f.OnImageReceived(AppMessageEvent(WM_IMAGERECEIVED, poller->ThreadId(), 0, TImage(*image)));
                f.RefreshNetworkFrame();
            }
        }

        poller->Suspend();
        if (start) {
            std::string url = poller->ImageUrl;
            poller->Polling = Utility->IsValidUrl(url);
        } else {
            poller->Polling = false;
            // A start still waiting for the camera's first image (this stop came from a click or
            // the window's close while that wait handled messages) gives up now rather than
            // waiting out the camera's time-out.
            poller->StopFirstImage();
        }

        // While the generator runs, its ticks take the poller's images.
        poller->TakenByTicks = poller->Polling.load();
        if (poller->Polling) {
            f.VLGenericGen->Start();
            if (!e.Running) {
                if (!WaitForFlag(&e.VideoStarted, true, true, 1000, 50)) {
                    while (poller->Suspended())
                        poller->Resume();
                    return;
                }
                e.Running = true;
            }
        } else if (!stopStream()) {
            return;  // the poller stays suspended
        }

        if (start && poller->Polling) {
            while (poller->Suspended())
                poller->Resume();
            result = true;
        } else if (start) {
            poller->Resume();  // it idles without Polling
        } else {
            result = true;
        }
    });
    return result;
}
