// TSchedulerThread, the scheduler: evaluates the schedules every second and reports their changes.
#pragma once

#include "platform/date_time.h"
#include "runtime/lifetime_record.h"
#include "runtime/threads/action_thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSchedule;

// The evaluation of one schedule: entry i of the thread's records belongs to its copy i.
struct TScheduleData
{
    bool Enabled = false;
    bool Active = false;
    int Index = -1;
    // The current or coming occurrence, as the last evaluation found it.
    TDateTime Start = 0;
    TDateTime Stop = 0;
};

// WM_SCHEDULECHANGE carries the copy's position as LParam and this as its payload: the reload
// the position belongs to, so that a message sent before a reload names no schedule.
struct TScheduleChangeNote
{
    std::uint64_t Reload = 0;
};

// WM_SCHEDULESTATE carries the state as the pass ended: the main window's copies are taken from
// this one snapshot, never from the thread's fields halfway through a pass.
struct TScheduleStateNote
{
    bool AnyActive = false;
    bool Recorder = true;
    bool Security = true;
};

class TSchedulerThread : public TActionThread
{
    TLifetimeNote note_{"TSchedulerThread"};

public:
    TSchedulerThread(bool createSuspended, AppReceiverId windowHandle);
    ~TSchedulerThread() override;

    // Without drop: nothing in force, recorder and security on, no next or active schedule. With
    // drop the copies and their records go instead, and what was in force stays so: the pass after
    // a reload compares with it, so a reload is no change, and a schedule in force that ends (or
    // went with the reload) is seen to stop. False only when dropping fails.
    bool ResetSchedules(bool drop);
    bool Initialise() override;
    void Finalise() override;

    // One evaluation at the clock's time. With notify, every schedule that starts or stops and
    // every change of state is sent to the main window; without (on the main thread, the thread
    // held), the state is only brought up to date.
    bool ProcessSchedules(bool notify);
    // The steps of a pass, at a given time.
    bool ComputeScheduleTimes(TDateTime now);
    const TScheduleData* FindActiveSchedule(TDateTime now) const;
    const TScheduleData* FindNextSchedule(TDateTime now) const;

    // The state as the last pass left it, silent passes included: what the alert decision and the
    // recorder read, on the main thread, without holding the thread. Passes publish it at their
    // end; switching the scheduler off publishes nothing in force.
    TScheduleStateNote State() const;
    void PublishState(const TScheduleStateNote& state);

    // Adds a copy of the schedule and its record (after the reload that dropped the others); a
    // schedule of that name that was in force stays in force until a pass says otherwise.
    void AddSchedule(const TSchedule& schedule);
    // The copy a WM_SCHEDULECHANGE names, null when a reload came between.
    TSchedule* ChangedSchedule(std::intptr_t position, const TScheduleChangeNote* note) const;

    // The scheduler is on: passes with it clear change and send nothing.
    std::atomic<bool> WaitMode{false};
    bool AnyActive = false;
    // The enable-recorder and enable-security flags of the last active schedule.
    bool RecorderFlag = true;
    bool SecurityFlag = true;
    // Start of the next schedule (0: none, or one is in force); stop of the active one (0: none).
    TDateTime NextStart = 0;
    TDateTime ActiveStop = 0;
    TSchedule* NextSchedule = nullptr;  // point into Schedules
    TSchedule* ActiveSchedule = nullptr;
    // The thread's own copies of the schedules, in the settings' order, and their records.
    std::vector<std::unique_ptr<TSchedule>> Schedules;
    std::vector<TScheduleData> Records;
    // The first pass announces the state even without a change; the first state message applied
    // clears the status line. Both belong to this scheduler, not to the process.
    bool FirstPass = true;
    bool FirstStateCall = true;
    // Counts the reloads that dropped the copies.
    std::uint64_t Reloads = 0;
    // Counts the thread's passes, so that a test can wait for the next one; the time between
    // passes, which tests may shorten before the thread starts.
    std::atomic<std::uint64_t> Passes{0};
    int PassIntervalMs = 1000;

protected:
    void Execute() override;

private:
    bool Pass(bool notify);

    enum : unsigned { ActiveBit = 1, RecorderBit = 2, SecurityBit = 4 };
    std::atomic<unsigned> published_{RecorderBit | SecurityBit};
    // The names of the schedules in force as the passes left them, kept across reloads.
    std::vector<std::string> inForce_;
    void ClearInForce();
    void SetInForce(const std::string& name, bool active);
    void Report(const char* where, const std::string& message);
};
