// The alert decision and the dispatch of the alert actions.
#include "engine/corva.h"

#include "alarmio/input_ports.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "engine/alert_store.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "platform/application_state.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/named_lock.h"
#include "remote/status_files.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "store/event_log.h"
#include "store/images.h"
#include "toolkit/glyph_button.h"
#include "toolkit/image_control.h"
#include "toolkit/image_list.h"
#include "toolkit/timer.h"
#include "toolkit/tray_icon.h"
#include "ui/main/corva_form_look.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/vl_motion_detect.h"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int CountdownSliceMs = 100;
constexpr int AlertKind = 3;  // the notices of an alert
constexpr TColor MotionOrange = 0x019CFF;  // RGB 255, 156, 1
constexpr const char* ExitHint = "Exit Quorvane Security System";
constexpr const char* CancelHint = "Cancel Trigger";
constexpr const char* StartStopHint = "Start/Stop the Quorvane Security System";

std::mutex observerLock;
std::function<void(const std::string&)> actionObserver;

// Seconds on the steady clock since a moment of it; from one that never was (0), forever.
double SecondsSince(double moment, double now)
{
    return moment == 0 ? std::numeric_limits<double>::infinity() : now - moment;
}

void PaintStatus(TCorvaForm& form, TColor colour, TColor fontColour, const std::string& caption)
{
    for (TPanel* panel : {form.StatusPanel, form.StatusPanelTop})
        PaintStatusPanel(panel, colour, fontColour, caption);
}

// Restores the detector and the trigger gate whatever ends the decision.
class TDetectorRestore
{
public:
    explicit TDetectorRestore(TCorvaForm::TCorva& engine) : engine_(engine) {}
    ~TDetectorRestore()
    {
        if (engine_.VLMotionDetect)
            engine_.VLMotionDetect->SetEnabled(true);
        engine_.DetectorAccepted = true;
    }
    TDetectorRestore(const TDetectorRestore&) = delete;
    TDetectorRestore& operator=(const TDetectorRestore&) = delete;

private:
    TCorvaForm::TCorva& engine_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------------------

void TCorvaForm::TCorva::SetActionObserverForTesting(std::function<void(const std::string& step)> observer)
{
    std::lock_guard guard(observerLock);
    actionObserver = std::move(observer);
}

void TCorvaForm::TCorva::ObserveAction(const std::string& step)
{
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard guard(observerLock);
        observer = actionObserver;
    }
    if (observer)
        observer(step);
}

bool TCorvaForm::TCorva::OutputsOn() const
{
    const TOutputPorts::TConfiguration& outputs = *OutputPorts->Configuration;
    return outputs.EnableOutputs && (outputs.EnableKlaxon || outputs.EnableKlaxonWav);
}

bool TCorvaForm::TCorva::AnyActionEnabled() const
{
    return SMS->Configuration->NotifyBySMS || Images->Configuration->SaveImages || FTP->Configuration->UploadImages ||
           Email->Configuration->NotifyByEmail || Run->Configuration->RunPrograms || OutputsOn();
}

bool TCorvaForm::TCorva::AnyPending() const
{
    return PendingSMS || PendingArchive || PendingEmail || PendingFTP || PendingRun || PendingOutputs;
}

void TCorvaForm::TCorva::ClearPending()
{
    PendingSMS = PendingArchive = PendingEmail = PendingFTP = PendingRun = PendingOutputs = false;
}

void TCorvaForm::TCorva::RecordAlert()
{
    if (!AnyActionEnabled())
        return;
    ObserveAction("record");
    // Stored by the alert store after the alert's archive, off the window's thread: a copy
    // holding the event database's lock holds no frame of this one.
    HandOverRecord(AlertStoring ? AlertStoring : std::make_shared<TAlertStoring>());
    // Recorded or not, this alert's handling is over; the camera timer re-arms after it.
    AlertRecorded = true;
    // The movie only once the alert's row is written, whichever road recorded it (at once, or
    // after the notices): a kill while it is made must not cost the alert.
    MakeArchiveMovie();
}

void TCorvaForm::TCorva::FireActions(TDispatch dispatch, bool pendingOnly)
{
    // Taken before the steps: each one clears its own pending flag whatever its outcome, so after
    // them nothing would show that the alert waited for its notices.
    const bool waited = AnyPending();
    const bool sms = SMS->Configuration->NotifyBySMS && (!pendingOnly || PendingSMS);
    const bool archive = Images->Configuration->SaveImages && (!pendingOnly || PendingArchive);
    const bool upload = FTP->Configuration->UploadImages && (!pendingOnly || PendingFTP);
    const bool email = Email->Configuration->NotifyByEmail && (!pendingOnly || PendingEmail);
    const bool programs = Run->Configuration->RunPrograms && (!pendingOnly || PendingRun);
    const bool outputs = OutputsOn() && (!pendingOnly || PendingOutputs);
    TOutputPorts::TConfiguration& ports = *OutputPorts->Configuration;

    // The deferred siren is only for an alert whose actions include the output lines.
    const auto siren = [&](const char* step) {
        if (!outputs)
            return;
        ObserveAction(step);
        if (dispatch != TDispatch::Forced && ports.DelaySiren)
            ports.SirenDelayed = true;
        else
            ports.StartStopSiren(true, 1);
    };

    // Every notice made below names the alert's own moment, however long it waits to be sent.
    struct TNoticeTime
    {
        TDateTime& Time;
        ~TNoticeTime() { Time = 0; }
    } noticeTime{NoticeTime};
    NoticeTime = LastAlertTime > 0 ? LastAlertTime : Now();

    AlertStoring = std::make_shared<TAlertStoring>();
    if (dispatch == TDispatch::Immediate)
        siren("siren");
    if (sms)
        for (int gateway = 0; gateway < static_cast<int>(SMS->Configuration->Gateways.size()); ++gateway) {
            ObserveAction("sms " + std::to_string(gateway));
            SendSMS(gateway, "", AlertKind);
        }
    if (archive) {
        ObserveAction("archive");
        HandOverArchive(AlertStoring);
    }
    if (upload) {
        ObserveAction("upload");
        SendFiles(true);
    }
    if (email) {
        ObserveAction("email");
        SendEmail("", true, AlertKind);
    }
    if (programs) {
        ObserveAction("programs");
        RunPrograms();
    }
    if (dispatch != TDispatch::Immediate)
        siren("outputs");
    if (dispatch == TDispatch::Immediate || (dispatch == TDispatch::ImageStore && waited))
        RecordAlert();
}

// ---------------------------------------------------------------------------------------------
// Alert display and the cancel controls
// ---------------------------------------------------------------------------------------------

void TCorvaForm::TCorva::ShowAlertStatus(const std::string& caption)
{
    PaintStatus(*Form, clRed, clWhite, caption);
    if (ThumbnailMode)
        Form->FormPanel->SetFrameColor(clRed);
    Form->ShowAlertIcons(ThumbnailMode, 2);
}

void TCorvaForm::TCorva::ShowCancelControls()
{
    TCorvaForm& f = *Form;
    f.ExitButton->SetHint(CancelHint);
    f.ExitButton->SetCaption("  Cancel");
    f.ExitButtonTile->SetHint(CancelHint);
    f.Exit1->SetCaption("Cancel");
    const QImage cancel = f.ToolButtonImages->Picture(2).toImage();
    f.SysStartStopButton->SetGlyph(TGlyphState::Active, cancel);
    f.SysStartStopButton->SetGlyph(TGlyphState::Inactive, cancel);
    f.SysStartStopButton->Widget()->update();
    f.SysStartStopButton->SetHint(CancelHint);
    f.SysStartStopButton->OnClick = [form = &f](TObject* sender) { form->ExitButtonClick(sender); };
    if (ThumbnailMode)
        f.SysStartStopButton->SetFocus();
    else if (Stripped)
        f.ExitButtonTile->SetFocus();
    else
        f.ExitButton->SetFocus();
}

void TCorvaForm::TCorva::RestoreExitControls()
{
    TCorvaForm& f = *Form;
    f.ExitButtonTile->SetHint(ExitHint);
    f.ExitButton->SetHint(ExitHint);
    f.ExitButton->SetCaption("  Exit");
    f.Exit1->SetCaption("Exit");
    const QImage state = f.ToolButtonImages->Picture(Running ? 1 : 0).toImage();
    f.SysStartStopButton->SetGlyph(TGlyphState::Active, state);
    f.SysStartStopButton->SetGlyph(TGlyphState::Inactive, state);
    f.SysStartStopButton->Widget()->update();
    f.SysStartStopButton->SetHint(StartStopHint);
    f.SysStartStopButton->OnClick = [form = &f](TObject* sender) { form->StartStopButtonClick(sender); };
}

// ---------------------------------------------------------------------------------------------
// The alert decision
// ---------------------------------------------------------------------------------------------

namespace {

// One detection on its way through the decision; the steps are the decision's, in order.
class TAlertDecision
{
public:
    TAlertDecision(TCorvaForm::TCorva& engine, int type, int column, int row)
        : e_(engine), camera_(*engine.Camera->Configuration), type_(type), column_(column), row_(row), now_(Now()),
          steadyNow_(SteadySeconds())
    {
    }

    void Run()
    {
        if (Passes())
            Raise();
        ShowMotion();
    }

private:
    // Arming and schedule, counting, the hit window and guard time, readiness and the cap.
    bool Passes()
    {
        const TScheduler::TConfiguration& schedule = *e_.Scheduler->Configuration;
        if (!e_.Armed || (schedule.ScheduleActive() && !schedule.ScheduleSecurity()))
            return false;
        e_.MotionColumn = column_;
        e_.MotionRow = row_;
        if (e_.MotionCount == 0)
            e_.FirstMotionTime = steadyNow_;
        ++e_.MotionCount;
        if (type_ == 1 && e_.MotionCount < camera_.NumberOfMotions)
            return false;
        if (type_ != 1 && type_ != 2)
            return false;
        e_.MotionCount = 0;  // the count restarts whether or not the windows pass
        if (type_ == 1 && (SecondsSince(e_.FirstMotionTime, steadyNow_) > camera_.NumberOfSeconds ||
                           SecondsSince(e_.StartTime, steadyNow_) < camera_.NumberOfSeconds))
            return false;
        if (!e_.Ready)
            return false;

        const int max = e_.MaxAlerts;
        const int periodHours = e_.MaxAlertsPeriod > 0 ? e_.MaxAlertsPeriod : 1;
        if (max != 0) {
            if (SecondsSince(e_.AlertPeriodStart, steadyNow_) > periodHours * 3600.0)
                e_.AlertCount = 0;
        } else {
            e_.AlertCount = 0;
        }
        if (max > 0) {
            if (e_.AlertCount == 0)
                e_.AlertPeriodStart = steadyNow_;
            ++e_.AlertCount;
        }
        return e_.AlertCount <= max;
    }

    void Raise()
    {
        e_.LastAlertTime = now_;
        e_.ShowAlertStatus(type_ == 1 ? "Motion Alert" : "Switch Closed");
        RefreshTriggerPicture();
        const bool panic = e_.InputPorts->Configuration->PanicActive;
        // With no action or during a panic the alert only shows.
        if (!panic && e_.Armed && e_.AnyActionEnabled())
            CountDownAndDecide();
        e_.Form->StatusTimer->SetEnabled(true);
    }

    // The web server's last-motion picture: the newest frame, noted for the next status request
    // of a web server (see PublishTriggerPicture); a frame noted already is not noted again.
    void RefreshTriggerPicture()
    {
        TCorvaImageList& buffer = *e_.ImageBuffer;
        TCorvaForm::TCorva::TTriggerPicture& noted = e_.TriggerPicture;
        if (buffer.Count() == 0) {
            e_.TriggerImageCaption = "Image Unavailable";
            if (!noted.Name.empty())
                noted = {TImage(), std::string(), false};
            return;
        }
        const int newest = buffer.Count() - 1;
        const std::string& name = buffer.Names()[static_cast<std::size_t>(newest)];
        if (name != noted.Name)
            noted = {*buffer.GetGraphic(newest), name, false};
        const double taken = e_.Utility->FileStampToDateTime(name.substr(0, 24));
        e_.TriggerImageCaption =
            e_.Utility->FormatDateTimeEx(taken, '/', e_.USDateFormat ? "mm/dd/yyyy" : "dd/mm/yyyy", ':', "");
    }

    void CountDownAndDecide()
    {
        e_.DetectorAccepted = false;
        if (e_.VLMotionDetect)
            e_.VLMotionDetect->SetEnabled(false);
        TDetectorRestore restore(e_);
        e_.AlertInProgress = true;
        if (e_.LockOnTrigger && e_.Form->Steps.LockWorkstation)
            e_.Form->Steps.LockWorkstation();

        if (camera_.TriggerDelay > 0)
            CountDown();
        if (!e_.AlertInProgress) {
            e_.ClearPending();  // cancelled: nothing logged, fired or recorded; still ready
            return;
        }
        Decide();
    }

    void CountDown()
    {
        e_.LockControls(e_.Form->ExitButton, true);
        e_.ShowCancelControls();
        e_.CancelCountdown = camera_.TriggerDelay;
        e_.InCountdown = true;
        struct TUnwind
        {
            TCorvaForm::TCorva& e;
            ~TUnwind()
            {
                e.InCountdown = false;
                e.UnlockControls();
                e.RestoreExitControls();
            }
        } unwind{e_};
        // The camera timer counts down, Exit cancels, a stop of the camera cancels at its next
        // tick; the end of the program cancels here.
        while (e_.CancelCountdown > 0) {
            if (ApplicationTerminated()) {
                e_.AlertInProgress = false;
                e_.CancelCountdown = 0;
                break;
            }
            TCorvaForm::TCorva::NestedWait(CountdownSliceMs);
        }
    }

    // Logs the trigger, decides whether the actions wait for the images after it, and fires them
    // now when none waits.
    void Decide()
    {
        if (e_.Log)
            e_.Log->WriteRecord(e_.WindowTitle + (type_ == 1 ? ": Motion Trigger" : ": Input Trigger"));
        const bool after = camera_.ImagesAfter > 0;
        const bool sms = e_.SMS->Configuration->NotifyBySMS;
        const bool archive = e_.Images->Configuration->SaveImages;
        const bool upload = e_.FTP->Configuration->UploadImages;
        const bool email = e_.Email->Configuration->NotifyByEmail;
        const bool programs = e_.Run->Configuration->RunPrograms;
        const bool outputs = e_.OutputsOn();

        // In this order: the SMS flag still sees the e-mail and upload flags of the alert before.
        e_.PendingSMS = sms && (after || e_.PendingFTP || e_.PendingEmail);
        e_.PendingArchive = archive && after;
        e_.PendingFTP = upload && e_.FTP->Configuration->UploadAllImages && after;
        e_.PendingEmail = email && e_.Email->Configuration->AttachAllImages && after;
        const bool images = e_.PendingArchive || e_.PendingFTP || e_.PendingEmail;
        e_.PendingRun = programs && images;
        e_.PendingOutputs = outputs && images;
        const bool wait = (e_.PendingSMS && sms) || (e_.PendingArchive && archive) || (e_.PendingFTP && upload) ||
                          (e_.PendingEmail && email) || (e_.PendingRun && programs) || (e_.PendingOutputs && outputs);
        // Every action waits for the images after the trigger, or none does.
        e_.PendingSMS = e_.PendingArchive = e_.PendingFTP = e_.PendingEmail = e_.PendingRun = e_.PendingOutputs = wait;
        if (!wait)
            e_.AlertInProgress = false;
        e_.Ready = false;
        // A new notification period: only this alert's record lets the camera timer re-arm (a
        // forced trigger's record must not).
        e_.AlertRecorded = false;
        e_.NotificationCountdown = camera_.NotificationDelay;
        // Fired even while a notice thread of an earlier alert runs: its e-mail and upload wait
        // in the outbox, and the alert is recorded now.
        if (!wait)
            e_.FireActions(TCorvaForm::TCorva::TDispatch::Immediate, false);
    }

    // A detection that raised no alert colours the line orange, unless an alert or a timed
    // status is on show.
    void ShowMotion()
    {
        TCorvaForm& f = *e_.Form;
        if (f.StatusTimer->Enabled())
            return;
        const bool named = e_.Armed && e_.Ready;
        for (TPanel* panel : {f.StatusPanel, f.StatusPanelTop}) {
            panel->SetColor(MotionOrange);
            if (named) {
                TFont font = panel->Font();
                font.Color = clWhite;
                panel->SetFont(font);
                panel->SetCaption("Motion at [" + std::to_string(row_) + ":" + std::to_string(column_) + "]");
            }
        }
        if (e_.ThumbnailMode)
            f.FormPanel->SetFrameColor(MotionOrange);
        f.ShowAlertIcons(e_.ThumbnailMode, 1);
        f.StatusTimer->SetEnabled(true);
    }

    TCorvaForm::TCorva& e_;
    const TCamera::TConfiguration& camera_;
    const int type_;
    const int column_;
    const int row_;
    const TDateTime now_;  // shown: the alert's time
    const double steadyNow_;  // measures the windows
};

} // namespace

void TCorvaForm::TCorva::ProcessAlert(int type, int column, int row)
{
    if (!DetectorAccepted || Configuring || GridMode || InCountdown)
        return;
    GuardedReport("TCorvaForm::TCorva::ProcessAlert", [&] { TAlertDecision(*this, type, column, row).Run(); });
}

// ---------------------------------------------------------------------------------------------
// The last-motion picture of the web server
// ---------------------------------------------------------------------------------------------

void TCorvaForm::TCorva::PublishTriggerPicture()
{
    if (TriggerPicture.Written)
        return;
    GuardedReport("TCorvaForm::TCorva::PublishTriggerPicture", [&] {
        TMutex& mutex = *CameraMutex;
        // Asked on the window's thread: while another process holds the camera folder's lock the
        // picture is left for the next status request.
        NamedLockWaits tryOnly(false);
        if (!mutex.Acquire(TMutex::LockWait())) {
            if (mutex.LastError == ETIME)
                return;
            throw Exception("Unable to Acquire Camera Mutex - " + SysErrorMessage(static_cast<int>(mutex.LastError)));
        }
        TMutexRelease release(mutex);
        const std::string images = Utility->DataFolder + "WWW/images/";
        const std::string target = images + "camera/" + std::to_string(getpid()) + "T.jpg";
        TriggerPicture.Written = true;
        // Nothing is put on a nearly full drive, as no alert file is.
        if (!TriggerPicture.Picture.Empty() && !TempDriveLow && status_files::PlaceJpeg(TriggerPicture.Picture, target))
            return;
        status_files::PlaceCopy(images + "noimage.jpg", target);
        TriggerImageCaption = "Image Unavailable";
    });
}
