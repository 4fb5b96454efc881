#include "alarmio/scheduler_thread.h"

#include "alarmio/schedule.h"
#include "platform/guard.h"
#include "runtime/utility.h"

#include <algorithm>
#include <cmath>

namespace {

// Monday 0 ... Sunday 6. Day 0 of TDateTime, 30 December 1899, was a Saturday.
int WeekdayIndex(TDateTime when)
{
    const long long day = static_cast<long long>(std::floor(static_cast<double>(when)));
    return static_cast<int>(((day - 2) % 7 + 7) % 7);
}

bool DaySelected(int days, int index)
{
    return (days & (1 << (index % 7))) != 0;
}

}  // namespace

TSchedulerThread::TSchedulerThread(bool createSuspended, AppReceiverId windowHandle)
    : TActionThread(createSuspended, windowHandle)
{
    Kind = tkScheduler;
    ResetSchedules(false);
}

TSchedulerThread::~TSchedulerThread()
{
    StopThread();
    Schedules.clear();
    Records.clear();
}

bool TSchedulerThread::ResetSchedules(bool drop)
{
    NextStart = ActiveStop = 0;
    NextSchedule = ActiveSchedule = nullptr;
    if (drop) {
        Schedules.clear();
        Records.clear();
        ++Reloads;
    } else {
        ClearInForce();
    }
    return true;
}

void TSchedulerThread::ClearInForce()
{
    AnyActive = false;
    RecorderFlag = SecurityFlag = true;
    inForce_.clear();
    for (const auto& copy : Schedules)
        copy->Active = false;
    for (TScheduleData& r : Records)
        r.Active = false;
}

void TSchedulerThread::SetInForce(const std::string& name, bool active)
{
    const auto at = std::find(inForce_.begin(), inForce_.end(), name);
    if (active && at == inForce_.end())
        inForce_.push_back(name);
    else if (!active && at != inForce_.end())
        inForce_.erase(at);
}

bool TSchedulerThread::Initialise()
{
    ResetSchedules(false);
    return TActionThread::Initialise();
}

void TSchedulerThread::Finalise()
{
    NextSchedule = ActiveSchedule = nullptr;
    Schedules.clear();
    Records.clear();
    ++Reloads;
    TActionThread::Finalise();
}

void TSchedulerThread::AddSchedule(const TSchedule& schedule)
{
    auto copy = std::make_unique<TSchedule>(schedule);
    copy->Active = std::find(inForce_.begin(), inForce_.end(), schedule.Name) != inForce_.end();
    TScheduleData data;
    data.Enabled = schedule.Enabled;
    data.Active = copy->Active;
    Schedules.push_back(std::move(copy));
    data.Index = schedule.Index;
    Records.push_back(data);
}

TScheduleStateNote TSchedulerThread::State() const
{
    const unsigned bits = published_.load();
    return {(bits & ActiveBit) != 0, (bits & RecorderBit) != 0, (bits & SecurityBit) != 0};
}

void TSchedulerThread::PublishState(const TScheduleStateNote& state)
{
    published_ = (state.AnyActive ? ActiveBit : 0u) | (state.Recorder ? RecorderBit : 0u) |
                 (state.Security ? SecurityBit : 0u);
}

TSchedule* TSchedulerThread::ChangedSchedule(std::intptr_t position, const TScheduleChangeNote* note) const
{
    if (!note || note->Reload != Reloads || position < 0 || position >= static_cast<std::intptr_t>(Schedules.size()))
        return nullptr;
    return Schedules[static_cast<size_t>(position)].get();
}

bool TSchedulerThread::ComputeScheduleTimes(TDateTime now)
{
    const double today = std::floor(static_cast<double>(now));
    const int todayIndex = WeekdayIndex(now);
    for (size_t i = 0; i < Schedules.size() && i < Records.size(); ++i) {
        const TSchedule& s = *Schedules[i];
        TScheduleData& r = Records[i];
        r.Enabled = r.Active = s.Enabled;
        r.Start = (!s.Recurring || s.EnableStartDate ? static_cast<double>(s.StartDate) : today) + s.StartTime;
        r.Stop = (!s.Recurring || s.EnableStopDate ? static_cast<double>(s.StopDate) : today) + s.StopTime;
        if (!s.Recurring) {
            if (r.Enabled)
                r.Active = now >= r.Start && now < r.Stop;
            continue;
        }
        // A stop at or before the start ends the next day: 22:00 to 06:00 runs overnight, and
        // equal times make a whole day. Before tonight's start, last night's window may still run.
        if (s.StopTime <= s.StartTime) {
            if (!s.EnableStartDate && r.Start > now)
                r.Start -= 1;
            else
                r.Stop += 1;
        }
        // The start moves to the first selected day ahead, the stop to the farthest within a week.
        if (const int day = WeekdayIndex(r.Start); !DaySelected(s.DaysOfWeek, day)) {
            int k = 1;
            while (k < 7 && !DaySelected(s.DaysOfWeek, day + k))
                ++k;
            r.Start = k < 7 ? r.Start + k : 0;
        }
        if (const int day = WeekdayIndex(r.Stop); !DaySelected(s.DaysOfWeek, day)) {
            int k = 6;
            while (k > 0 && !DaySelected(s.DaysOfWeek, day + k))
                --k;
            r.Stop = k > 0 ? r.Stop + k : 0;
        }
        // A window counts only on its own days: an overnight one ends at midnight when the next
        // day is not selected.
        if (r.Enabled)
            r.Active = DaySelected(s.DaysOfWeek, todayIndex) && now >= r.Start && now < r.Stop;
    }
    return true;
}

const TScheduleData* TSchedulerThread::FindActiveSchedule(TDateTime) const
{
    const TScheduleData* best = nullptr;
    TDateTime latest = 0;
    for (const TScheduleData& r : Records) {
        if (r.Enabled && r.Active && r.Start > latest) {
            best = &r;
            latest = r.Start;
        }
    }
    return best;
}

const TScheduleData* TSchedulerThread::FindNextSchedule(TDateTime now) const
{
    const TScheduleData* best = nullptr;
    for (const TScheduleData& r : Records) {
        if (r.Enabled && !r.Active && r.Stop > now && (!best || r.Start < best->Start))
            best = &r;
    }
    return best;
}

void TSchedulerThread::Report(const char* where, const std::string& message)
{
    Utility->ReportError(where, Utility->FormatDateTimeEx(Now(), '\0', "", '\0', "") + " - " + where + " - " + message);
}

bool TSchedulerThread::ProcessSchedules(bool notify)
{
    bool done = false;
    Guarded("TSchedulerThread::ProcessSchedules",
            [this](const std::string& where, const std::string& message) { Report(where.c_str(), message); },
            [&] { done = Pass(notify); });
    return done;
}

bool TSchedulerThread::Pass(bool notify)
{
    if (!WaitMode) {
        // Off, the scheduler keeps nothing in force and blocks no alert.
        PublishState({false, true, true});
        FirstPass = false;
        return true;
    }
    const bool wasActive = AnyActive;
    const TDateTime now = Now();
    AnyActive = false;
    const bool wasRecorder = RecorderFlag;
    const bool wasSecurity = SecurityFlag;
    NextSchedule = ActiveSchedule = nullptr;
    NextStart = ActiveStop = 0;
    if (!ComputeScheduleTimes(now)) {
        FirstPass = false;
        return true;
    }
    // A message waits for the main window at a safe point, where a reload may drop the copies:
    // the pass then ends, and the next one starts from the reset state.
    const std::uint64_t reload = Reloads;
    for (size_t i = 0; i < Schedules.size() && i < Records.size(); ++i) {
        TSchedule& copy = *Schedules[i];
        const bool changed = copy.Active != Records[i].Active;
        copy.Active = Records[i].Active;
        if (changed)
            SetInForce(copy.Name, copy.Active);
        if (copy.Active)
            AnyActive = true;
        if (notify && changed) {
            SendAppMessage(WM_SCHEDULECHANGE, static_cast<std::intptr_t>(i), TScheduleChangeNote{reload});
            if (Reloads != reload)
                return true;
        }
    }
    if (AnyActive) {
        if (const TScheduleData* active = FindActiveSchedule(now)) {
            ActiveSchedule = Schedules[static_cast<size_t>(active - Records.data())].get();
            ActiveStop = active->Stop;
            RecorderFlag = ActiveSchedule->EnableRecorder;
            SecurityFlag = ActiveSchedule->EnableSecurity;
        }
    } else if (const TScheduleData* next = FindNextSchedule(now)) {
        NextSchedule = Schedules[static_cast<size_t>(next - Records.data())].get();
        // A start already past moves a day on; a recurring one further, to a day it runs on
        // (Friday night seen on Saturday starts next Friday, not on Saturday).
        double start = next->Start;
        if (start < now) {
            start += 1;
            const TSchedule& s = *NextSchedule;
            for (int k = 0; k < 6 && s.Recurring && !DaySelected(s.DaysOfWeek, WeekdayIndex(start)); ++k)
                start += 1;
        }
        NextStart = start;
    }
    // Both state messages are sent once the pass is complete, with its final state: a schedule
    // that stops while another stays in force is no moment with nothing in force.
    const TScheduleStateNote state{AnyActive, RecorderFlag, SecurityFlag};
    PublishState(state);
    if (notify && AnyActive && (FirstPass || RecorderFlag != wasRecorder || SecurityFlag != wasSecurity)) {
        SendAppMessage(WM_SCHEDULESTATE, 1, state);
        if (Reloads != reload)
            return true;
    }
    if (notify && (FirstPass || AnyActive != wasActive))
        SendAppMessage(WM_SCHEDULESTATE, 0, state);
    FirstPass = false;
    return true;
}

void TSchedulerThread::Execute()
{
    if (Initialise()) {
        Guarded("TSchedulerThread::Execute",
                [this](const std::string& where, const std::string& message) { Report(where.c_str(), message); },
                [&] {
                    while (!Terminated()) {
                        ProcessSchedules(true);
                        ++Passes;
                        if (!Sleep(PassIntervalMs))
                            break;
                    }
                });
    }
    Finalise();
    PostThreadDone();
}
