// TSchedule: one schedule of the scheduler page's list: when the system and the recorder are
// switched on and off, on which days, and whom it tells.
#pragma once

#include "alarmio/scheduler.h"

#include <string>

class TUtility;

class TSchedule
{
public:
    TSchedule(TUtility* utility, TScheduler::TConfiguration* owner, int index);
    TSchedule(const TSchedule& other) = default;
    TSchedule& operator=(const TSchedule& other) = default;
    bool operator==(const TSchedule& other) const;
    bool operator!=(const TSchedule& other) const { return !(*this == other); }

    // Not enabled, recurring, every day, both dates today, both times now, no notifications,
    // recorder and security on, no date limits, no name.
    void Initialise();

    // The scheduler page into the schedule; name and "Enabled" from the schedule's own row (the
    // name field and off when there is none). True when the schedule has a name.
    bool ReadConfigurationFromPanel();
    // The schedule into its row (added beyond the last) and, when current or alone, the page.
    bool WriteConfigurationToPanel();

    // Day bits of DaysOfWeek, Monday first.
    enum : int { Monday = 1, Tuesday = 2, Wednesday = 4, Thursday = 8, Friday = 16, Saturday = 32, Sunday = 64 };

    TUtility* Utility;
    TScheduler::TConfiguration* Owner;  // not owned
    int Index;
    std::string Name;
    bool Enabled = false;
    bool Recurring = true;
    bool NotifyOnStart = false;
    bool NotifyOnStop = false;
    bool NotifyBySMS = false;
    bool NotifyByEmail = false;
    bool EnableRecorder = true;
    bool EnableSecurity = true;
    bool EnableStartDate = false;
    bool EnableStopDate = false;
    int DaysOfWeek = 127;
    int StartDate = 0;  // whole days
    int StopDate = 0;
    double StartTime = 0;  // fraction of a day
    double StopTime = 0;
};
