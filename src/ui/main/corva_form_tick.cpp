// The supervisor's steps after the start-up: the network monitor, the housekeeping, the daily
// log trimming, the update check's requests, the input lines, the delayed siren, the motion
// window, Always On and the clock. Each runs once a second from TickTimerTimer, in this file's
// order.
#include "ui/main/corva_form.h"

#include "alarmio/input_ports.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "engine/corva.h"
#include "notify/update_thread.h"
#include "remote/remote.h"
#include "platform/date_time.h"
#include "runtime/shared/log.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "toolkit/glyph_button.h"
#include "toolkit/label.h"
#include "ui/controls/corva_string_grid.h"
#include "ui/settings/page_fields.h"
#include "video/camera.h"
#include "video/vl_rotate.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using TCorva = TCorvaForm::TCorva;

bool AnyModeOpen(const TCorva& e)
{
    return e.Configuring || e.GridMode || e.PlayerMode || e.SecurityLogMode;
}

bool AlwaysOn(const TCorva& e)
{
    return e.Scheduler && e.Scheduler->Configuration && e.Scheduler->Configuration->AlwaysOn;
}

double TimeOfDay(TDateTime value)
{
    return value - std::floor(value);
}

// Sets the update thread's fields while it is held, so it never reads them half set.
template <class Change>
void WithUpdateThreadHeld(TCorva& e, Change&& change)
{
    if (!e.UpdateThread)
        return;
    TUpdateHold hold(*e.UpdateThread);
    change(*e.UpdateThread);
}

// How far apart an automatic update request is repeated while no answer is written down (a
// mode open when it came, or the update server failing).
constexpr double UpdateAskSeconds = 3600;
// "Last Update Check" older than this (days) asks for a check.
constexpr double UpdateCheckAge = 168.0;

} // namespace

void TCorvaForm::PromptConfiguration()
{
    TCorva& e = *Corva;
    if (e.Configured || e.Configuring)
        return;
    Dialogs().MessageBox("The Quorvane Security System requires further configuration.\r\n"
                         "The Configuration page will now be opened.",
                         "Configuration Required", TMsgIcon::Information, TMsgButtons::Ok);
    ConfigButtonClick(ConfigButton);
}

void TCorvaForm::MonitorNetwork()
{
    TCorva& e = *Corva;
    TSupervisorState& s = Supervisor;
    if (AnyModeOpen(e) || e.ConnectionCheckType <= 0)
        return;
    // Counted in seconds, wide enough for any period (the file and the page keep it to a day).
    if (++s.NetworkTicks < static_cast<long long>(e.ConnectionCheckPeriod) * 60)
        return;
    s.NetworkTicks = 0;
    const int limit = e.ConnectionCheckFails;
    // The field's placeholder, the default of the file, names no server.
    if (!Utility->IsConnected(e.ConnectionCheckType, PlaceholderValue(e.InternetCheckAddress, "Server Address..."))) {
        // The outage began with its first failed test, whatever the limit.
        if (s.NetworkFails < limit && ++s.NetworkFails == 1)
            s.NetworkDownTime = Now();
        return;
    }
    // A limit of 0 would announce an outage after every successful test, one that never happened.
    const bool announce = limit > 0 && s.NetworkFails >= limit && e.NotifyOnConnect;
    // Ended before the notice goes: a notice that fails is not sent again at every test.
    s.NetworkFails = 0;
    if (announce) {
        const char* const stamp = "yyyy-mm-dd hh:nn:ss";
        const std::string notice = "Quorvane Security System: Network Down: " +
                                   FormatDateTime(stamp, s.NetworkDownTime) + " Network up: " + FormatDateTime(stamp, Now());
        if (e.NotifyBySMS && Steps.SendSMSNotice)
            Steps.SendSMSNotice(notice);
        if (e.NotifyByEmail && Steps.SendEmailNotice)
            Steps.SendEmailNotice(notice);
    }
}

void TCorvaForm::KeepHousekeeping()
{
    // About once a minute. The ticks go on counting while a mode is open; that run is left out.
    constexpr int HousekeepingPeriod = 60;
    TSupervisorState& s = Supervisor;
    if (++s.HousekeepingTicks < HousekeepingPeriod)
        return;
    s.HousekeepingTicks = 0;
    TCorva& e = *Corva;
    if (AnyModeOpen(e))
        return;
    // Sets the low-space flags that the archive, the recorder and the temporary files obey.
    e.CheckDiskSpace();
    // Set again at every run while due; the instance timer carries the reboot out.
    const TDateTime now = Now();
    if (e.RebootEnabled && std::floor(e.LastRebootTime) < std::floor(now) &&
        TimeOfDay(now) >= TimeOfDay(e.RebootTime)) {
        const int weekday = (DayOfWeek(now) + 5) % 7;  // Monday 0 .. Sunday 6
        if (e.RebootDaysOfWeek & (1 << weekday))
            e.RebootDue = true;
    }
}

void TCorvaForm::UnlockWhenQuiet()
{
    TCorva& e = *Corva;
    const bool panic = e.InputPorts && e.InputPorts->Configuration && e.InputPorts->Configuration->PanicActive;
    // The close button stays disabled for as long as the controls are locked.
    if (!SysCloseButton->Enabled() && !e.AlertInProgress && !panic)
        e.UnlockControls();
}

void TCorvaForm::TrimLogAfterMidnight()
{
    const TDateTime time = Time();
    // An earlier time of day than at the last tick: the day has changed.
    if (time < LogTrimMarker && Utility->Log)
        Utility->Log->DeleteOldEntries();
    LogTrimMarker = time;
}

void TCorvaForm::RequestUpdateChecks()
{
    TCorva& e = *Corva;
    // Only the switch: the thread's count goes on, or the periodic check would never come.
    WithUpdateThreadHeld(e, [&](TUpdateThread& thread) { thread.PeriodicCheck = e.CheckForUpdates; });

    const TDateTime now = Now();
    if (e.LastUpdateCheck == 0 || now - e.LastUpdateCheck <= UpdateCheckAge)
        return;
    if (e.LockOnStartup || e.RunAtStartup || AlwaysOn(e))
        return;
    TSupervisorState& s = Supervisor;
    if (s.UpdateAsked != 0 && Utility->SecondsBetween(s.UpdateAsked, now) < UpdateAskSeconds)
        return;
    if (!e.UpdateThread)
        return;
    s.UpdateAsked = now;
    WithUpdateThreadHeld(e, [](TUpdateThread& thread) {
        thread.CheckNow = true;
        thread.UserStarted = false;
    });
}

void TCorvaForm::PollInputs()
{
    TCorva& e = *Corva;
    if (e.InputPorts && e.InputPorts->Configuration)
        e.InputPorts->Configuration->Update();
}

void TCorvaForm::SoundDelayedSiren()
{
    TCorva& e = *Corva;
    if (!e.OutputPorts || !e.OutputPorts->Configuration)
        return;
    TOutputPorts::TConfiguration& outputs = *e.OutputPorts->Configuration;
    // Notices still being sent do not hold it: a server that hangs would keep it silent until
    // the re-arm cleared it.
    if (!outputs.SirenDelayed)
        return;
    // The siren sounds as the alert's: its own switches decide the halves.
    if (!outputs.SirenWarningEnabled || outputs.SirenWarningCount >= outputs.SirenWarningInterval) {
        outputs.SirenWarningCount = 0;
        outputs.SirenDelayed = false;
        outputs.StartStopSiren(true, 1);
        return;
    }
    // A held button would drown in the beeps: the warning waits for its release.
    const TInputPorts::TConfiguration* inputs = e.InputPorts ? e.InputPorts->Configuration.get() : nullptr;
    if (inputs && inputs->AnyButtonLatched())
        return;
    constexpr int BeepEvery = 3;  // seconds
    if (++outputs.SirenWarningCount % BeepEvery != 0)
        return;
    outputs.StartStopSiren(true, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    outputs.StartStopSiren(false, 2);
}

void TCorvaForm::ShowFrameRateAndLoad()
{
    TCorva& e = *Corva;
    if (!e.Camera || !e.Camera->Configuration)
        return;
    TCamera::TConfiguration& camera = *e.Camera->Configuration;
    const double cpu = Utility->RoundTo(Steps.ReadCpuUsage ? Steps.ReadCpuUsage() : 0.0, 2);
    const std::string fps = Utility->FloatToStrFixed(Utility->RoundTo(1000.0 / camera.FrameInterval, 1), -1);
    const std::string load = Utility->FloatToStrFixed(cpu, -1);
    CamCPULabelSide->SetCaption(fps + " fps / " + load + " %");
    CamCPULabelTop->SetCaption(CamCPULabelSide->Caption());
    const long zoom = std::lround(std::floor(camera.ZoomFactor * 100 + 0.5));
    StringGrid->SetHint(e.WindowTitle + "\\n" + "Resolution = " + std::to_string(VLRotate->Width()) + " x " +
                        std::to_string(VLRotate->Height()) + "\\n" + "Zoom Factor = " + std::to_string(zoom) +
                        "%\\n" + "Frame Rate = " + fps + " fps\\n" + "CPU Usage = " + load + " %");
    AdaptFrameInterval(cpu);
}

void TCorvaForm::AdaptFrameInterval(double cpu)
{
    TCorva& e = *Corva;
    TCamera::TConfiguration& camera = *e.Camera->Configuration;
    TSupervisorState& s = Supervisor;
    if (!e.Running || !camera.AdjustFrameRate || !e.Ready || AnyModeOpen(e))
        return;
    // Three readings in a row decide, so one busy second does not slow the camera.
    constexpr int ReadingsToAct = 3;
    double interval = camera.FrameInterval;
    if (cpu > e.MaxCpuUsage) {
        s.UnderLoadTicks = 0;
        if (++s.OverLoadTicks < ReadingsToAct)
            return;
        // The heavier the load, the bigger the step back.
        interval += cpu > 99 ? 1000 : cpu > 95 ? 100 : 10;
    } else if (cpu <= 0.9 * e.MaxCpuUsage) {
        s.OverLoadTicks = 0;
        if (++s.UnderLoadTicks < ReadingsToAct)
            return;
        const double configured = camera.FrameSeconds * 1000.0 / camera.FrameNumber;
        // Back as fast as it went: by the step of the slowdown that the interval still holds
        // over the chosen one. Steps of 10 ms took a camera slowed to 0.1 fps ten minutes.
        const double excess = interval - configured;
        interval = std::max(interval - (excess >= 1000 ? 1000 : excess >= 100 ? 100 : 10), configured);
    } else {
        s.OverLoadTicks = s.UnderLoadTicks = 0;
        return;
    }
    s.OverLoadTicks = s.UnderLoadTicks = 0;
    if (interval == camera.FrameInterval)
        return;
    camera.FrameInterval = interval;
    FrameIntervalStaticText->SetCaption(FrameIntervalText(interval));
}

void TCorvaForm::ResetMotionWindow()
{
    TCorva& e = *Corva;
    if (!e.Camera || !e.Camera->Configuration)
        return;
    if (std::fabs(SteadySeconds() - e.FirstMotionTime) > e.Camera->Configuration->NumberOfSeconds && e.MotionCount > 0)
        e.MotionCount = 0;
}

void TCorvaForm::KeepAlwaysOn()
{
    TCorva& e = *Corva;
    if (AlwaysOn(e) && !e.Running)
        StartStopButtonClick(nullptr);
}

void TCorvaForm::ShowClock()
{
    // The status bar's clock: the time of day, and the date in its hint.
    const TDateTime now = Now();
    DateTimeLabel->SetCaption(FormatDateTime(" h:nn:ss AMPM", now));
    DateTimeLabel->SetHint(FormatDateTime("dddd, d mmmm yyyy", now));
    // The load label's hint names what it shows, then the clock and the date. Its design hint
    // writes "usage" in lower case: the first "Usage" is found in any letter case.
    const std::string hint = CamCPULabelTop->Hint();
    const int usage = StrPos(hint, "Usage", false);
    const std::string kept = usage < 0 ? hint : hint.substr(0, static_cast<std::size_t>(usage) + 5);
    CamCPULabelTop->SetHint(kept + "\\n" + DateTimeLabel->Caption() + "\\n" + DateTimeLabel->Hint());
}

void TCorvaForm::PollRemoteControl()
{
    // The remote thread is held or let run by the settings; its answer does not matter here.
    if (Corva->Remote)
        Corva->Remote->Update();
}
