// Camera start and stop, and the stop of a worker thread.
#include "engine/corva.h"
#include "engine/job_folder.h"

#include "alarmio/input_ports.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"
#include "notify/update_thread.h"
#include "platform/application_state.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "remote/ipc_thread.h"
#include "remote/remote.h"
#include "remote/remote_thread.h"
#include "runtime/threads/action_thread.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/utility.h"
#include "store/player_thread.h"
#include "store/recorder.h"
#include "toolkit/dialog_service.h"
#include "toolkit/glyph_button.h"
#include "toolkit/image_list.h"
#include "toolkit/message_pump.h"
#include "toolkit/timer.h"
#include "video/camera.h"

#include <filesystem>
#include <mutex>

namespace {

// The thread stop waits this many slices of StopWaitSliceMs for a worker to end: 60 s.
constexpr int StopWaitSliceMs = 100;
constexpr int StopWaitLimitMs = 60000;
// The frame gate reports a start or stop within this time.
constexpr int GateWaitMs = 1000;
constexpr int GatePollMs = 50;

constexpr TColor HandleRunning = 0x00FF00;   // RGB 0, 255, 0
constexpr TColor HandleStopped = 0x0E78FC;   // RGB 252, 120, 14
constexpr TColor HandleInactive = 0xB2B2B2;  // RGB 178, 178, 178
constexpr TColor HandleFailed = 0x0000FF;    // RGB 255, 0, 0

std::mutex nestedWaitLock;
TCorvaForm::TCorva::TNestedWait nestedWait;

// Workers that did not end in time. A running thread cannot be freed, so they wait here until
// their body returns. Never destroyed: at the program's end a worker still running is left to the
// process exit rather than joined for ever.
std::mutex parkedLock;
std::vector<std::unique_ptr<TQVThread>>& Parked()
{
    static auto* parked = new std::vector<std::unique_ptr<TQVThread>>;
    return *parked;
}

void Park(TQVThread* thread)
{
    std::lock_guard guard(parkedLock);
    Parked().emplace_back(thread);
}

bool IsParkedThread(const TQVThread* thread)
{
    std::lock_guard guard(parkedLock);
    for (const auto& parked : Parked())
        if (parked.get() == thread)
            return true;
    return false;
}

int ReapParked()
{
    std::vector<std::unique_ptr<TQVThread>> finished;
    int running = 0;
    {
        std::lock_guard guard(parkedLock);
        auto& parked = Parked();
        for (auto it = parked.begin(); it != parked.end();) {
            if ((*it)->Finished()) {
                finished.push_back(std::move(*it));
                it = parked.erase(it);
            } else {
                ++it;
                ++running;
            }
        }
    }
    return running;  // the finished ones are freed here, outside the lock
}

void ShowGlyphs(TGlyphButton* button, const TImageList& pictures, int active, int inactive)
{
    button->SetGlyph(TGlyphState::Active, pictures.Picture(active).toImage());
    button->SetGlyph(TGlyphState::Inactive, pictures.Picture(inactive).toImage());
    button->Widget()->update();
}

} // namespace

std::string JobFolder(const std::string& tempFolder)
{
    return !tempFolder.empty() && tempFolder.back() == '/' ? tempFolder : ExtractFilePathEx(tempFolder);
}

bool InsideTemp(const std::string& folder, const std::string& temp)
{
    namespace fs = std::filesystem;
    if (folder.empty() || temp.empty())
        return false;
    const fs::path relative = fs::path(folder).lexically_normal().lexically_relative(fs::path(temp).lexically_normal());
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// ---------------------------------------------------------------------------------------------
// Nested waits
// ---------------------------------------------------------------------------------------------

void TCorvaForm::TCorva::NestedWait(int sliceMs)
{
    TNestedWait wait;
    {
        std::lock_guard guard(nestedWaitLock);
        wait = nestedWait;
    }
    if (wait)
        wait(sliceMs);
    else
        WaitPumped(sliceMs);  // returns at the first event, so frames keep flowing
}

void TCorvaForm::TCorva::SetNestedWaitForTesting(TNestedWait wait)
{
    std::lock_guard guard(nestedWaitLock);
    nestedWait = std::move(wait);
}

// ---------------------------------------------------------------------------------------------
// Worker-thread stop
// ---------------------------------------------------------------------------------------------

int TCorvaForm::TCorva::ParkedThreadCount()
{
    return ReapParked();
}

bool TCorvaForm::TCorva::IsParked(const TQVThread* thread)
{
    return IsParkedThread(thread);
}

bool TCorvaForm::TCorva::StopThread(TQVThread* thread)
{
    if (!thread)
        return true;
    ReapParked();
    bool result = true;
    const bool finished = Guarded("TCorvaForm::TCorva::StopThread", TReportFn(), [&] {
        // The status line is left alone: the handlers that stop a thread after its success have
        // just put their "sent" message there.
        const std::int32_t kind = thread->Kind;

        // The place of each kind. The action kinds act on the thread given: several SMS threads
        // run at once and the place names only the newest, so the place is emptied only when it
        // holds this one.
        TQVThread* current = nullptr;
        std::function<void()> emptyPlace;
        int* count = nullptr;
        const auto actionPlace = [&](TQVThread*& place, int& threads) {
            current = thread;
            emptyPlace = [&place, thread] {
                if (place == thread)
                    place = nullptr;
            };
            count = &threads;
        };
        const auto ownedPlace = [&](auto& place) {
            current = place.get();
            emptyPlace = [&place] { place.release(); };
        };
        switch (kind) {
        // The wait flags are left alone: they may be a later alert's, raised while this thread
        // still sent an earlier one's notice.
        case tkEmail: actionPlace(CurrentEmailThread, EmailThreadCount); break;
        case tkFTP: actionPlace(CurrentFTPThread, FTPThreadCount); break;
        case tkSMS: actionPlace(CurrentSMSThread, SMSThreadCount); break;
        case tkUpdate: ownedPlace(UpdateThread); break;
        case tkPlayer: ownedPlace(PlayerThread); break;
        case tkScheduler:
            if (Scheduler && Scheduler->Configuration)
                ownedPlace(Scheduler->Configuration->SchedulerThread);
            break;
        case tkRemote:
            if (Remote)
                ownedPlace(Remote->RemoteThread);
            break;
        case tkIPC: ownedPlace(IPCThread); break;
        case tkIpCamera:
            if (Camera && Camera->Configuration) {
                TQVThread*& place = Camera->Configuration->IpCameraThread;
                current = place;
                emptyPlace = [&place] { place = nullptr; };
            }
            break;
        default: return;
        }
        if (!current)
            return;
        TCursorGuard hourglass;
        const std::uintptr_t id = current->ThreadId();

        // Frees the thread (after its temporary folder), empties its place and uncounts it.
        const auto release = [&](bool park) {
            // An MMS picture's upload stopped before it reported success: its requests stay unsent.
            if (kind == tkFTP)
                DropMMSRequests(id, "Unable to Upload MMS Image");
            if (kind == tkEmail || kind == tkFTP)
                if (const auto* action = dynamic_cast<const TActionThread*>(current); action && Utility)
                    if (const std::string folder = JobFolder(action->TempFolder); InsideTemp(folder, Utility->DataFolder + "Temp/"))
                        Utility->DeleteFolder(folder, true);
            emptyPlace();
            if (park)
                Park(current);
            else
                delete current;
            if (count && *count > 0)
                --*count;
        };

        if (current->Suspended() || !current->Started()) {
            release(false);
        } else {
            current->SetLowestPriority(false);
            current->Terminate();
            TimedOut = false;
            // The worker may be waiting for an answer of the main form, or its done message may
            // free it meanwhile (the place is then empty or holds another thread).
            int waited = 0;
            const auto stillThere = [&] { return TQVThread::FromWParam(id) == current && !current->Finished(); };
            while (stillThere() && waited < StopWaitLimitMs && !ApplicationTerminated()) {
                NestedWait(StopWaitSliceMs);
                waited += StopWaitSliceMs;
            }
            if (TQVThread::FromWParam(id) == current) {
                if (current->Finished()) {
                    release(false);
                } else {
                    // Ran out, or the program ends: a worker in a blocking call cannot be
                    // held at a safe point, so it is parked, not held. Being terminated, it
                    // posts nothing more but its done message, which leaves it here.
                    result = false;
                    release(true);
                }
            }
        }
    });
    return finished && result;
}

// ---------------------------------------------------------------------------------------------
// Camera start and stop
// ---------------------------------------------------------------------------------------------

bool TCorvaForm::TCorva::CameraAvailable()
{
    bool available = false;
    GuardedReport("TCorvaForm::TCorva::CameraAvailable", [&] {
        if (Configuring) {
            available = Form->DeviceList->ItemIndex() > 0;
            return;
        }
        const TCamera::TConfiguration& camera = *Camera->Configuration;
        available = camera.NetworkMode || (camera.DeviceName != "None" && !camera.DeviceName.empty());
    });
    return available;
}

void TCorvaForm::TCorva::TakeBackStartStop()
{
    TProcRegData* own = GetProcRegData();
    if (!own || !own->RegData)
        return;
    StartStopRequests.erase(own->RegData->ProcessId);
    const int request = own->RegData->StartStop;
    if (request < 0)
        return;
    // Tried once: a copy stopped while it holds the state file's lock must not hold this start
    // or stop; the tick takes the request back unless another has been written since.
    if (!UnderStateLockNow([&] { own->SetStartStop(-1); }))
        StartStopTakenBack = request;
}

bool TCorvaForm::TCorva::SendStartStopRequests()
{
    if (StartStopRequests.empty())
        return true;
    return UnderStateLockNow([&] {
        const std::map<int, int> requests = std::move(StartStopRequests);
        StartStopRequests.clear();
        for (const auto& [processId, request] : requests)
            if (TProcRegData* record = ProcRegData ? ProcRegData->Find(processId) : nullptr)
                record->SetStartStop(request);
    });
}

void TCorvaForm::TCorva::StartStopCamera(bool start, bool reset, bool clearStatus)
{
    // Every failure of the body is dropped: the stream's own failures are reported below.
    Guarded("TCorvaForm::TCorva::StartStopCamera", TReportFn(), [&] {
        ProcessMessages();
        TCamera::TConfiguration& camera = *Camera->Configuration;
        if (OutputPorts && OutputPorts->Configuration) {
            OutputPorts->Configuration->SirenDelayed = false;
            OutputPorts->Configuration->SirenWarningCount = 0;
        }
        if (InputPorts && InputPorts->Configuration)
            InputPorts->Configuration->ClearHoldCounts();
        if (reset) {
            StartTime = SteadySeconds();
            LastAlertTime = 0;
            AlertPeriodStart = 0;
            AlertCount = 0;
            Armed = false;
        }

        const bool network = camera.NetworkMode;
        // The network camera's poller, unless a stand-in replaces it.
        const auto StartStopNetwork = [&](bool on) {
            return Capture.StartStopNetwork ? Capture.StartStopNetwork(on) : camera.StartStopIpCamera(on);
        };
        TRecorder::TConfiguration* recorder = Recorder ? Recorder->Configuration.get() : nullptr;
        if (start && camera.Enabled) {
            if (network) {
                StartStopNetwork(true);
            } else {
                if (Capture.Start)
                    Capture.Start();
                if (!Running && WaitForFlag(&VideoStarted, true, true, GateWaitMs, GatePollMs))
                    Running = true;
            }
            if (!Running) {
                ReportError("Video Error", "Unable to start video stream");
                Form->FormPanel->SetHandleColor(HandleFailed);
                return;  // the controls stay as they were
            }
            if (network || (Capture.Connected && Capture.Connected())) {
                if (!Armed) {
                    // No delay arms at once too: the camera tick counts down only from 1.
                    if (NoActionEnabled || camera.ActivationDelay <= 0) {
                        ActivationCountdown = 0;
                        Armed = true;
                        Form->StatusPanel->SetCaption("No Motion");
                        Form->StatusPanelTop->SetCaption("No Motion");
                    } else {
                        ActivationCountdown = camera.ActivationDelay;
                    }
                    // The camera timer's next tick comes at once and puts its second back.
                    Form->CameraTimer->SetInterval(1);
                }
                if (LockOnStartup && Form->Steps.LockWorkstation)
                    Form->Steps.LockWorkstation();
                if (MinimizeAtStartup && Form->Steps.Minimize)
                    Form->Steps.Minimize();
                if (recorder)
                    recorder->NewSequence = recorder->RecordImages;
            } else {
                Running = false;
            }
        } else {
            if (network) {
                if (!StartStopNetwork(false))
                    ReportError("Video Error", "Unable to stop video stream");
            } else {
                if (Capture.Stop)
                    Capture.Stop();
                if (Running) {
                    if (WaitForFlag(&VideoStopped, true, true, GateWaitMs, GatePollMs))
                        Running = false;
                    else
                        ReportError("Video Error", "Unable to stop video stream");
                }
            }
            if (!Running && recorder)
                recorder->NewSequence = false;
            Form->ActivityLed->SetHint("Camera activity indicator");
        }

        TCorvaForm& f = *Form;
        const bool enabled = camera.Enabled;
        f.StartStopButton->SetEnabled(enabled);
        f.StartStopButtonTile->SetEnabled(enabled);
        f.SysStartStopButton->SetEnabled(enabled);
        f.Start1->SetEnabled(enabled);
        TakeBackStartStop();
        f.ShowPTZControlsButton->SetEnabled(false);
        f.ShowPTZControls1->SetEnabled(false);

        f.FormPanel->SetHandleColor(Running ? HandleRunning : f.Active() ? HandleStopped : HandleInactive);
        const int first = Running ? 3 : 0;
        f.StartStopButton->SetGlyph(TGlyphState::Active, f.ControlButtonImages->Picture(first).toImage());
        f.StartStopButton->SetGlyph(TGlyphState::Inactive, f.ControlButtonImages->Picture(first + 1).toImage());
        f.StartStopButton->SetGlyph(TGlyphState::Disabled, f.ControlButtonImages->Picture(first + 2).toImage());
        f.StartStopButton->SetHint(Running ? "Stop Security Camera" : "Start Security Camera");
        f.StartStopButton->SetCaption(Running ? "  Stop" : "  Start");
        f.StartStopButton->Widget()->update();
        const int tool = Running ? 1 : 0;
        for (TGlyphButton* button : {f.StartStopButtonTile, f.SysStartStopButton}) {
            ShowGlyphs(button, *f.ToolButtonImages, tool, tool);
            button->SetHint(f.StartStopButton->Hint());
        }
        f.Start1->SetImageIndex(Running ? 5 : 4);
        f.Start1->SetCaption(Running ? "Stop" : "Start");
        f.CamCPULabelSide->SetVisible(Running);
        f.CamCPULabelTop->SetVisible(Running);

        if (clearStatus)
            SetStatusMessage(false, "", 0, false, false, clWhite);
    });
}
