// TScheduler: The scheduler module: the schedules that switch the system and the recorder on and off.
#pragma once

#include "runtime/corva_module.h"
#include "alarmio/scheduler_thread.h"
#include "runtime/lifetime_record.h"

#include <memory>
#include <string>
#include <vector>

class IniFile;
class TSchedule;
class TUtility;

class TScheduler : public TCorvaModule
{
    TLifetimeNote note_{"TScheduler"};

public:
    // Settings of section "Scheduler".
    class TConfiguration
    {
    public:
        TConfiguration(TScheduler* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TScheduler* Owner;
        TUtility* Utility;
        // Created suspended with the main form's window handle; start-up resumes it. Holds are
        // counted, so the engine's hold around its configuration read and the reader's own nest.
        std::unique_ptr<TSchedulerThread> SchedulerThread;
        bool EnableScheduler = false;  // "Enable Scheduler": the schedules switch the system and the recorder
        bool AlwaysOn = false;  // "Always On": an armed system is not disarmed without a sender
        // The schedules, sorted by name ignoring case, each holding its position; the current
        // one's index, -1 when there are none.
        std::vector<std::unique_ptr<TSchedule>> Schedules;
        int ScheduleIndex = -1;
        // The copies that Cancel returns to: taken when the page is filled and after each write.
        std::vector<std::unique_ptr<TSchedule>> SavedSchedules;
        int SavedScheduleIndex = -1;
        void SaveSchedules();
        void RestoreSchedules();
        // The scheduler thread's state as its last pass left it: some schedule is active, that
        // schedule has security on, and it turns the recorder on.
        bool ScheduleActive() const;
        bool ScheduleSecurity() const;
        bool ScheduleRecorder() const;
        // A panic holds the camera and the recorder: meanwhile the schedules neither stop the
        // system nor keep the recorder off, and a schedule's start or stop waits for its end.
        bool PanicHeld = false;
        // Whether the recorder stores frames, its own switch being recordImages: the schedule in
        // force decides, unless a panic holds the recorder.
        bool Recording(bool recordImages) const;

        void Initialise();
        // Sorts and renumbers the schedules (the selection following its schedule) and gives the
        // thread fresh copies of them and the scheduler's on/off state.
        bool AddModifyDeleteSchedules();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // The schedule list of the page: every schedule's row and the current one's fields, or
        // the empty state.
        bool WriteSchedulesToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);

    private:
        // The reload, with the thread held: sorted, renumbered, copied into the thread.
        void Reload();
        // The thread's copies of the schedules as they stand, without sorting.
        void CopyToThread();
        // The thread follows "Enable Scheduler". Switched off, nothing is in force any more: a
        // disabled thread sends nothing, and a schedule without security would go on blocking
        // every alert.
        void ApplyEnabled();
    };

    explicit TScheduler(TUtility* utility);
    ~TScheduler();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
