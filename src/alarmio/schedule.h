// TSchedule: one schedule of the scheduler page's list: when the system and the recorder are
// switched on and off, on which days, and whom it tells.
#pragma once

#include "alarmio/scheduler.h"
#include "platform/ini_file.h"
#include "runtime/record_fields.h"

#include <span>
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

    // Empty when the schedule may be saved, else the first broken rule's message. A start date
    // in the past (one-off, or with its start date enabled) becomes today on the way. With
    // another schedule, also a clash of index or name with it.
    std::string IsValid(const TSchedule* other);

    // The schedule's keys under its number (Index + 1) in section "Scheduler"; null: the
    // engine's configuration file. Reading gives false when the schedule is not there (no
    // "Enabled" key or an empty "Name"); a date or time that is missing or unreadable keeps its
    // default (today, now), and an unreadable one is reported.
    bool ReadFromIniFile(IniFile* ini);
    bool WriteToIniFile(IniFile* ini);
    bool ReadKeys(const IniFile::Snapshot& ini);
    void WriteKeys(IniFile::Snapshot& ini) const;

    // The scheduler page into the schedule; name and "Enabled" from the schedule's own row (the
    // name field and off when there is none). True when the schedule has a name.
    bool ReadConfigurationFromPanel();
    // The schedule into its row (added beyond the last) and, when current or alone, the page.
    bool WriteConfigurationToPanel();

    // The settings fields with their defaults, in the order of the page; the dates and times
    // start at 0 there and Initialise puts them at now.
    static std::span<const TRecordField<TSchedule>> Fields();

    // Day bits of DaysOfWeek, Monday first.
    enum : int { Monday = 1, Tuesday = 2, Wednesday = 4, Thursday = 8, Friday = 16, Saturday = 32, Sunday = 64 };

    TUtility* Utility;
    TScheduler::TConfiguration* Owner;  // not owned
    int Index;
    std::string Name;
    bool Enabled;
    int DaysOfWeek;
    bool Recurring;
    bool EnableStartDate;
    bool EnableStopDate;
    int StartDate;  // whole days
    int StopDate;
    double StartTime;  // fraction of a day
    double StopTime;
    bool NotifyOnStart;
    bool NotifyOnStop;
    bool NotifyBySMS;
    bool NotifyByEmail;
    bool EnableRecorder;
    bool EnableSecurity;
    // In force now: set by the scheduler's evaluation alone, and not a setting.
    bool Active = false;
};
