// The image store: the frames around a trigger and the dispatch of the actions that wait for them.
#include "ui/main/corva_form.h"

#include "engine/corva.h"
#include "platform/date_time.h"
#include "runtime/utility.h"
#include "store/recorder.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/video_pin.h"
#include "video/vl_generic_filter.h"
#include "video/vl_motion_detect.h"

#include <algorithm>

namespace {

// A frame of another size than the buffer's starts the buffer afresh.
void FitBuffer(TCorvaImageList& buffer, const TImage& image)
{
    if (image.Width() != buffer.Width || image.Height() != buffer.Height) {
        buffer.Clear();
        buffer.Width = image.Width();
        buffer.Height = image.Height();
    }
}

// Switches the detector and the store back on and accepts triggers again, also after a failed
// action. The wait flags go too: left set, every later frame would fire the actions again.
class TDispatchScope
{
public:
    explicit TDispatchScope(TCorvaForm& form) : form_(form), engine_(*form.Corva)
    {
        engine_.DetectorAccepted = false;
        if (engine_.VLMotionDetect)
            engine_.VLMotionDetect->SetEnabled(false);
        form_.VLStoreImagesFilter->SetEnabled(false);
    }
    ~TDispatchScope()
    {
        engine_.ClearPending();
        engine_.AlertInProgress = false;
        form_.VLStoreImagesFilter->SetEnabled(true);
        if (engine_.VLMotionDetect)
            engine_.VLMotionDetect->SetEnabled(true);
        engine_.DetectorAccepted = true;
    }
    TDispatchScope(const TDispatchScope&) = delete;
    TDispatchScope& operator=(const TDispatchScope&) = delete;

private:
    TCorvaForm& form_;
    TCorvaForm::TCorva& engine_;
};

} // namespace

void TCorvaForm::VLStoreImagesFilterProcessData(TObject*, const TVideoFrame& InBuffer, TVideoFrame&, bool& SendOutputData)
{
    SendOutputData = false;
    if (!VLStoreImagesFilter->Enabled())
        return;
    Handler("TCorvaForm::VLStoreImagesFilterProcessData", [&] {
        TCorva& e = *Corva;
        const TCamera::TConfiguration& camera = *e.Camera->Configuration;
        const TImage& image = InBuffer.Image();
        if (image.Empty())
            return;
        const int before = std::max(0, camera.ImagesBefore);
        const int after = std::max(0, camera.ImagesAfter);
        const int total = before + after;
        TCorvaImageList& buffer = *e.ImageBuffer;

        const TDateTime now = Now();
        e.Recorder->RecordImage(image, now);
        const std::string name = e.Utility->FileTimeStamp(now);
        const bool pending = e.AnyPending();

        // From the trigger on, every frame is appended until the buffer holds before + after. An
        // alert still being decided counts too: a frame between the countdown's last tick and the
        // decision would otherwise trim the images after the trigger back to the ring.
        const bool collecting = e.CancelCountdown > 0 || e.ForcedTrigger || pending || e.AlertInProgress;
        if (collecting && after > 0) {
            FitBuffer(buffer, image);
            while (buffer.Count() > total)
                buffer.Delete(0);
            if (buffer.Count() < total)
                buffer.Add(image, name);
        }

        if (pending) {
            if (e.CancelCountdown <= 0 && buffer.Count() >= total) {
                TDispatchScope scope(*this);
                CameraTimerTimer(nullptr);
                e.FireActions(TCorva::TDispatch::ImageStore, true);
            }
            return;
        }

        // With every frame shown, the display follows the camera while nothing is collected.
        if (camera.LiveVideo && !e.ForcedTrigger)
            StringGrid->SetBackgroundBitmap(image);

        // Idle: the ring of the images before a trigger, the newest last.
        if (!collecting && before > 0) {
            while (buffer.Count() >= before)
                buffer.Delete(0);
            FitBuffer(buffer, image);
            buffer.Add(image, name);
        }
        // The frames an alert collects after the ring are readied while nothing happens.
        if (!collecting && after > 0)
            buffer.ReserveFrames(image, after);
    });
}
