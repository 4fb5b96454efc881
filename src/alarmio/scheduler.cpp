#include "alarmio/scheduler.h"

#include "alarmio/schedule.h"
#include "runtime/list_snapshot.h"
#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TScheduler::TConfiguration::TConfiguration(TScheduler* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
    , SchedulerThread(std::make_unique<TThread<TSchedulerThread>>(true, MainWindowHandle(utility)))
{
    Initialise();
}

TScheduler::TConfiguration::~TConfiguration()
{
}

void TScheduler::TConfiguration::Initialise()
{
    EnableScheduler = false;
    Schedules.clear();
    ScheduleIndex = -1;
}

bool TScheduler::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TScheduler::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        // The thread reads the schedules; it waits while they change.
        SchedulerThread->Suspend();
        struct TResume
        {
            TSchedulerThread& thread;
            ~TResume() { thread.Resume(); }
        } resume{*SchedulerThread};
        Initialise();
        EnableScheduler = file->ReadBool("Scheduler", "Enable Scheduler", EnableScheduler);
    });
}

void TScheduler::TConfiguration::SaveSchedules()
{
    TakeListSnapshot(Schedules, ScheduleIndex, SavedSchedules, SavedScheduleIndex);
}

void TScheduler::TConfiguration::RestoreSchedules()
{
    RestoreListSnapshot(Schedules, ScheduleIndex, SavedSchedules, SavedScheduleIndex);
}

bool TScheduler::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TScheduler::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("Scheduler", "Enable Scheduler", EnableScheduler);
        SaveSchedules();
    });
}

TScheduler::TScheduler(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TScheduler::~TScheduler() = default;

bool TScheduler::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F11 switches "Enable Scheduler"; the engine then writes the section.
    if (key != vk::F1 + 10)
        return false;
    Configuration->EnableScheduler = !Configuration->EnableScheduler;
    return true;
}
