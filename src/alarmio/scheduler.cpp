/*
 * Keeps the schedule list, its selection and the thread's copies in step, and answers whether the
 * schedules want security and recording. Reading, editing and writing suspend the thread while
 * they change the list or hand it over. Reading and editing both end in Reload, which sorts,
 * renumbers and copies the list across. The answers come from the state the thread last published,
 * not from the list itself.
 */
#include "alarmio/scheduler.h"

#include "alarmio/schedule.h"
#include "runtime/engine_link.h"
#include "runtime/list_snapshot.h"
#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

#include <algorithm>

namespace {

const char* const Section = "Scheduler";

// The thread is held while its copies or its state change, and let go whatever happens.
class TSchedulerHold
{
public:
    explicit TSchedulerHold(TSchedulerThread* thread) : thread_(thread)
    {
        if (thread_)
            thread_->Suspend();
    }
    ~TSchedulerHold()
    {
        if (thread_)
            thread_->Resume();
    }
    // A copy would resume the thread a second time for a single suspend.
    TSchedulerHold(const TSchedulerHold&) = delete;
    TSchedulerHold& operator=(const TSchedulerHold&) = delete;

private:
    TSchedulerThread* thread_;
};

}  // namespace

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

// Clears this side only; the thread keeps its copies and its state until they are reset, as
// ReadFromIniFile does next. The saved snapshot goes as well, so SaveSchedules must run before the
// next restore.
void TScheduler::TConfiguration::Initialise()
{
    EnableScheduler = false;
    AlwaysOn = false;
    Schedules.clear();
    SavedSchedules.clear();
    ScheduleIndex = SavedScheduleIndex = -1;
}

void TScheduler::TConfiguration::ApplyEnabled()
{
    if (SchedulerThread)
        SchedulerThread->WaitMode = EnableScheduler;
    if (!EnableScheduler && SchedulerThread) {
        SchedulerThread->ResetSchedules(false);
        // The queries read the last published state, so without this a scheduler just switched off
        // would go on answering with the old one.
        SchedulerThread->PublishState({false, true, true});
    }
}

bool TScheduler::TConfiguration::ScheduleActive() const
{
    return SchedulerThread && SchedulerThread->State().AnyActive;
}

bool TScheduler::TConfiguration::ScheduleSecurity() const
{
    // Without a thread this and ScheduleRecorder answer true, while ScheduleActive answers false.
    return !SchedulerThread || SchedulerThread->State().Security;
}

bool TScheduler::TConfiguration::ScheduleRecorder() const
{
    return !SchedulerThread || SchedulerThread->State().Recorder;
}

bool TScheduler::TConfiguration::Recording(bool recordImages) const
{
    // The schedule decides only while one is active and no panic is held; otherwise recordImages
    // passes through. With recordImages false and an active schedule that records, the result is
    // true, but false during a panic.
    return !PanicHeld && ScheduleActive() ? ScheduleRecorder() : recordImages;
}

// Takes no hold itself, so the caller must already have the thread suspended.
void TScheduler::TConfiguration::CopyToThread()
{
    if (!SchedulerThread)
        return;
    SchedulerThread->ResetSchedules(true);
    for (const auto& schedule : Schedules)
        SchedulerThread->AddSchedule(*schedule);
}

void TScheduler::TConfiguration::Reload()
{
    // Stable, so schedules with equal names keep their order.
    std::stable_sort(Schedules.begin(), Schedules.end(),
                     [](const auto& a, const auto& b) { return CompareNames(a->Name, b->Name) < 0; });
    int selected = -1;
    for (int i = 0; i < static_cast<int>(Schedules.size()); ++i) {
        TSchedule& schedule = *Schedules[static_cast<size_t>(i)];
        // The old index must be compared before it is overwritten below. With C, A, B at 0, 1, 2
        // and B selected, sorting gives A, B, C and the selection becomes 1.
        if (selected < 0 && schedule.Index == ScheduleIndex)
            selected = i;
        // Indexes must run from 0 without gaps, because they number the keys and reading stops at
        // the first missing number.
        schedule.Index = i;
    }
    // A selection that matches no schedule falls to the first row; an empty list has -1.
    ScheduleIndex = Schedules.empty() ? -1 : std::max(selected, 0);
    CopyToThread();
}

bool TScheduler::TConfiguration::AddModifyDeleteSchedules()
{
    return GuardedBy(Utility, "TScheduler::TConfiguration::AddModifyDeleteSchedules", [&] {
        TSchedulerHold hold(SchedulerThread.get());
        Reload();
        // Comes after Reload, so a scheduler that is off resets the copies just handed over.
        ApplyEnabled();
    });
}

bool TScheduler::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TScheduler::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        // The thread reads the schedules; it waits while they change.
        TSchedulerHold hold(SchedulerThread.get());
        Initialise();
        const IniFile::Snapshot s = file->Read();
        EnableScheduler = s.ReadBool(Section, "Enable Scheduler", EnableScheduler);
        ScheduleIndex = s.ReadInteger(Section, "Scheduler Index", ScheduleIndex);
        AlwaysOn = s.ReadBool(Section, "Always On", AlwaysOn);
        if (SchedulerThread)
            SchedulerThread->ResetSchedules(true);
        ApplyEnabled();
        // The count is not stored: reading ends at the first number without a schedule, so with 1,
        // 2 and 4 in the file, 4 is not read.
        for (int i = 0;; ++i) {
            auto schedule = std::make_unique<TSchedule>(Utility, this, i);
            if (!schedule->ReadKeys(s))
                break;
            Schedules.push_back(std::move(schedule));
        }
        Reload();
    });
}

void TScheduler::TConfiguration::SaveSchedules()
{
    TakeListSnapshot(Schedules, ScheduleIndex, SavedSchedules, SavedScheduleIndex);
}

void TScheduler::TConfiguration::RestoreSchedules()
{
    // Changes the list and selection here only; the thread sees them after the next Reload or
    // CopyToThread.
    RestoreListSnapshot(Schedules, ScheduleIndex, SavedSchedules, SavedScheduleIndex);
}

bool TScheduler::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TScheduler::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        TSchedulerHold hold(SchedulerThread.get());
        // "Always On" keeps the system armed whatever the clock says.
        if (AlwaysOn && EnableScheduler) {
            // Switched off before the edit, so the file gets the same value that the thread is
            // given.
            EnableScheduler = false;
            ApplyEnabled();
        }
        file->Edit([&](IniFile::Snapshot& s) {
            // Keys left by a schedule that went would be read back as one.
            s.EraseSection(Section);
            s.WriteBool(Section, "Always On", AlwaysOn);
            s.WriteBool(Section, "Enable Scheduler", EnableScheduler);
            s.WriteInteger(Section, "Scheduler Index", ScheduleIndex);
            for (const auto& schedule : Schedules)
                schedule->WriteKeys(s);
        });
        CopyToThread();
        // The snapshot now matches what was written, so a later restore returns to this save.
        SaveSchedules();
    });
}

TScheduler::TScheduler(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TScheduler::~TScheduler() = default;

// The shift state is ignored, so F11 works with any modifier.
bool TScheduler::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F11 switches the scheduler; the engine then writes the section.
    if (key != vk::F1 + 10)
        return false;
    TConfiguration& c = *Configuration;
    c.EnableScheduler = !c.EnableScheduler;
    // The thread gets the new switch first; without an engine only the page and the status message
    // are left out.
    c.AddModifyDeleteSchedules();
    if (TEngineLink* engine = Utility ? Utility->Engine : nullptr) {
        engine->WriteModuleToPanel(TModulePanel::Scheduler);
        if (c.EnableScheduler)
            engine->SetStatusMessage(false, "", 0);
        else
            engine->SetStatusMessage(true, "Scheduler OFF", 5);
    }
    return true;
}
