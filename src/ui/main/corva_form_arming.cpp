// Arming and disarming the system, Start All and Stop All across the running copies, and the
// forced trigger of the tray menu.
#include "ui/main/corva_form.h"

#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "engine/corva.h"
#include "platform/application_state.h"
#include "platform/date_time.h"
#include "platform/process_list.h"
#include "runtime/shared/log.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/utility.h"
#include "store/event_log.h"
#include "toolkit/dialog_service.h"
#include "toolkit/timer.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/vl_motion_detect.h"

namespace {

constexpr int WaitSliceMs = 100;
constexpr unsigned short EnterKey = 0x0D;
// The frame's colours once the forced trigger's countdown is over.
constexpr TColor FrameActive = 9550837;
constexpr TColor FrameActiveThumbnail = 4572654;
constexpr TColor FrameInactive = 14540253;

// Switches the detector on and accepts triggers again, whatever ends the forced trigger.
class TDetectorOn
{
public:
    explicit TDetectorOn(TCorvaForm::TCorva& engine) : engine_(engine) {}
    ~TDetectorOn()
    {
        if (armed_) {
            if (engine_.VLMotionDetect)
                engine_.VLMotionDetect->SetEnabled(true);
            engine_.DetectorAccepted = true;
        }
    }
    TDetectorOn(const TDetectorOn&) = delete;
    TDetectorOn& operator=(const TDetectorOn&) = delete;
    void Arm() { armed_ = true; }

private:
    TCorvaForm::TCorva& engine_;
    bool armed_ = false;
};

} // namespace

void TCorvaForm::StartStopButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::StartStopButtonClick", [&] {
        TCorva& e = *Corva;
        // The cell selection relabels this button "  Save": the click saves the selection. The
        // grid's mode says so; the engine's flag only marks a drag in progress.
        if (StringGrid->SelectionMode && Sender == StartStopButton) {
            unsigned short key = EnterKey;
            if (StringGrid->OnKeyDown)
                StringGrid->OnKeyDown(StringGrid, key, TShiftState());
            return;
        }
        HighlightDelayTimerTimer(nullptr);
        if (e.Scheduler->Configuration->AlwaysOn && e.Running && !Sender)
            return;
        if (e.Running)
            e.UnlockControls();
        e.Running = !e.Running;
        if (e.Log)
            e.Log->WriteRecord(std::string("Quorvane ") + (e.Running ? "Started" : "Stopped"));

        if (!e.Ready) {
            // The actions of an alert still collecting its images are given up. The notices of
            // alerts already stored go on, sent or waiting in their outbox: a stop only stops new
            // alerts.
            e.ClearPending();
            e.Ready = true;
            e.AlertRecorded = true;
            e.NotificationCountdown = 0;
            e.LastAlertTime = 0;
        } else if (e.Camera->Configuration->Enabled && e.Running) {
            if (e.PlayerMode) {
                if (Steps.LeavePlayer)
                    Steps.LeavePlayer(nullptr);
            } else if (e.SecurityLogMode) {
                if (Steps.LeaveSecurityLog)
                    Steps.LeaveSecurityLog(nullptr);
            }
        }
        e.StartStopCamera(e.Running, true, true);
        e.AlertInProgress = false;
        e.CancelCountdown = 0;
    });
}

void TCorvaForm::Start1Click(TObject*)
{
    Handler("TCorvaForm::Start1Click", [&] { StartStopButtonClick(StartStopButton); });
}

namespace {

void RequestAll(TCorvaForm& form, int request)
{
    TCorvaForm::TCorva& e = *form.Corva;
    const int copies = form.CopiesRunning();
    if (copies == 1) {
        form.StartStopButtonClick(form.StartStopButton);
        return;
    }
    // Every copy, this one included, acts on the request at its next coordination tick. The
    // records are written only when the state file's lock is free at once: a copy stopped while it
    // holds it must not stand this window still, and the tick writes them once it has the lock.
    if (e.ProcRegData)
        for (const auto& record : e.ProcRegData->Records)
            if (record && record->RegData)
                e.StartStopRequests[record->RegData->ProcessId] = request;
    if (!e.SendStartStopRequests())
        e.SetStatusMessage(true, std::string(request ? "Start All" : "Stop All") +
                                     " is sent once another copy releases the state file", 10);
}

} // namespace

void TCorvaForm::StartAll1Click(TObject*)
{
    Handler("TCorvaForm::StartAll1Click", [&] { RequestAll(*this, 1); });
}

void TCorvaForm::StopAll1Click(TObject*)
{
    Handler("TCorvaForm::StopAll1Click", [&] { RequestAll(*this, 0); });
}

void TCorvaForm::StartStopTimerTimer(TObject*)
{
    Handler("TCorvaForm::StartStopTimerTimer", [&] {
        StartStopTimer->SetEnabled(false);
        Corva->StartStopCamera(Corva->Running, true, true);
    });
}

void TCorvaForm::ForceTrigger1Click(TObject*)
{
    Handler("TCorvaForm::ForceTrigger1Click", [&] {
        TCorva& e = *Corva;
        if (e.ImageBuffer->Count() == 0) {
            Dialogs().MessageBox("No Images have been stored yet", "No Images", TMsgIcon::Warning, TMsgButtons::Ok);
            return;
        }
        if (!e.Ready)
            return;
        e.LastAlertTime = Now();
        e.ShowAlertStatus("Motion Alert");

        if (e.AnyActionEnabled()) {
            const TCamera::TConfiguration& camera = *e.Camera->Configuration;
            TDetectorOn detectorOn(e);
            e.DetectorAccepted = false;
            if (e.VLMotionDetect)
                e.VLMotionDetect->SetEnabled(false);
            detectorOn.Arm();
            e.AlertInProgress = true;

            if (camera.TriggerDelay > 0) {
                e.ShowCancelControls();
                const bool wasRunning = e.Running;
                // The camera tick counts down only while the system runs.
                e.Running = true;
                {
                    struct TRestore
                    {
                        TCorvaForm::TCorva& e;
                        bool running;
                        ~TRestore()
                        {
                            e.Running = running;
                            e.ControlsLocked = true;
                            e.UnlockControls();
                            e.RestoreExitControls();
                        }
                    } restore{e, wasRunning};
                    e.LockControls(ExitButton, true);
                    e.CancelCountdown = camera.TriggerDelay;
                    while (e.CancelCountdown > 0) {
                        if (ApplicationTerminated()) {
                            e.AlertInProgress = false;
                            e.CancelCountdown = 0;
                            break;
                        }
                        TCorva::NestedWait(WaitSliceMs);
                    }
                }
                for (TPanel* panel : {StatusPanel, StatusPanelTop}) {
                    panel->SetColor(clGreen);
                    TFont font = panel->Font();
                    font.Color = clWhite;
                    panel->SetFont(font);
                    panel->SetCaption("Forced Trigger");
                }
                FormPanel->SetFrameColor(Active() ? (e.ThumbnailMode ? FrameActiveThumbnail : FrameActive) : FrameInactive);
            }

            if (e.AlertInProgress) {
                // The image store appends every frame while this is set.
                const int total = camera.ImagesBefore + camera.ImagesAfter;
                {
                    struct TCollecting
                    {
                        bool& flag;
                        ~TCollecting() { flag = false; }
                    } collecting{e.ForcedTrigger};
                    e.ForcedTrigger = true;
                    while (e.ImageBuffer->Count() < total && !ApplicationTerminated())
                        TCorva::NestedWait(WaitSliceMs);
                }
                if (ApplicationTerminated())
                    return;

                if (e.Log)
                    e.Log->WriteRecord(e.WindowTitle + ": Test Motion Trigger");
                e.Ready = false;
                e.FireActions(TCorva::TDispatch::Forced, false);
                e.AlertInProgress = false;
                while ((e.SMSThreadCount > 0 || e.EmailThreadCount > 0 || e.FTPThreadCount > 0) &&
                       !ApplicationTerminated())
                    TCorva::NestedWait(WaitSliceMs);
                if (ApplicationTerminated())
                    return;
                e.Ready = true;
                e.RecordAlert();
            }
        }
        StatusTimer->SetEnabled(true);
    });
}
