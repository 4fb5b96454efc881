// The scheduler without the window: the evaluation of schedules at given times, the settings on
// real files, the schedule's rules and F11 through the engine's interface.
#include "alarmio/schedule.h"
#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"

#include "module_settings_fixture.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "toolkit/virtual_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// 16 December 2026 is a Wednesday.
TDateTime At(int day, int hour, int minute = 0)
{
    // Dates count whole days and times are fractions of a day, so the sum is a single number. The
    // tests compare such sums with a tolerance of 1e-6, which is a little under a tenth of a
    // second.
    return EncodeDate(2026, 12, day) + EncodeTime(hour, minute, 0, 0);
}
int Day(int day)
{
    // Cut to a whole day number because a one-off schedule keeps its dates as integers, apart from
    // its times.
    return static_cast<int>(EncodeDate(2026, 12, day));
}
double Hours(int hour, int minute = 0, int second = 0)
{
    return EncodeTime(hour, minute, second, 0);
}

// One bit for each day: 31 sets the five weekdays, of which Friday is 16, and 127 sets all seven.
constexpr int MondayToFriday = 31;
constexpr int EveryDay = 127;

// The tests fill this by position, usually with the first three values only, so a new field
// belongs at the end with a default, or the existing lists change their meaning.
struct Plan
{
    const char* name;
    double start;  // time of day
    double stop;
    int days = EveryDay;
    bool recurring = true;
    int startDate = 0;  // one-off schedules
    int stopDate = 0;
    bool enabled = true;
};

class SchedulerTest : public qvtest::ModuleSettingsTest<TScheduler>
{
protected:
    void TearDown() override
    {
        // The clock is set through a free function and outlives the fixture, so a time fixed by
        // one test would otherwise still hold in the next.
        SetClockForTesting({});
        ModuleSettingsTest::TearDown();
    }

    TSchedulerThread& Thread() { return *Settings().SchedulerThread; }

    // The plans as the settings' schedules, handed to the thread as a reload does.
    void Load(const std::vector<Plan>& plans)
    {
        Settings().Schedules.clear();
        for (const Plan& p : plans) {
            // The index is the list's size before the push, so the first plan gets 0 and each
            // index equals its position.
            auto s = std::make_unique<TSchedule>(&hub, &Settings(), static_cast<int>(Settings().Schedules.size()));
            s->Name = p.name;
            s->Enabled = p.enabled;
            s->DaysOfWeek = p.days;
            s->Recurring = p.recurring;
            s->StartTime = p.start;
            s->StopTime = p.stop;
            s->StartDate = p.startDate;
            s->StopDate = p.stopDate;
            Settings().Schedules.push_back(std::move(s));
        }
        Settings().EnableScheduler = true;
        // The switch above is set before the hand-over. A failed ASSERT leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(Settings().AddModifyDeleteSchedules());
    }

    // One silent pass at a fixed time.
    void PassAt(TDateTime now)
    {
        // The time is captured by value because the clock function is still called after this
        // helper has returned. It stays in force until the next call or TearDown.
        SetClockForTesting([now] { return now; });
        ASSERT_TRUE(Thread().ProcessSchedules(false));
    }

    TSchedule& Schedule(int i) { return *Settings().Schedules.at(static_cast<size_t>(i)); }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& s : Settings().Schedules)
            names.push_back(s->Name);
        return names;
    }
    std::string Stored(const std::string& key)
    {
        // Reads through a fresh IniFile on the same path, so the test sees what reached the file.
        // The default tells a missing key from one stored empty.
        return IniFile(link.File).ReadString("Scheduler", key, "<none>");
    }
};

// ---- Evaluation ----

TEST_F(SchedulerTest, TheEvaluationFindsEachWindowItsStateAndTheActiveOrNextSchedule)
{
    const Plan office{"office", Hours(8), Hours(17), MondayToFriday};
    const Plan night{"night", Hours(22), Hours(6)};
    const Plan fridayNight{"friday", Hours(22), Hours(6), 16};
    // The window and the active flag are those of the first plan, while the active and next
    // columns are the evaluation's choice among all plans. With two in force they differ: a has
    // its own window of 8 to 20 and is active, yet b is the one chosen.
    struct Row
    {
        const char* why;
        std::vector<Plan> plans;
        TDateTime now;
        TDateTime start;  // of the first schedule
        TDateTime stop;
        bool active;
        const char* activeName;  // "" none
        TDateTime activeStop;
        const char* nextName;
        TDateTime nextStart;
    };
    // The start of a window belongs to it and the stop does not: the one-off is active on the 16th
    // at exactly 10:00 and no longer on the 18th at 10:00. The selected days are checked apart
    // from the window: Friday's runs from the 18th at 22:00 to the 25th at 6:00, but on Saturday
    // at 2:00 it is not in force, and the next start is the 25th at 22:00. Where a schedule is
    // active, no next one is expected.
    const Row rows[] = {
        {"office hours on a Wednesday morning", {office}, At(16, 9), At(16, 8), At(16, 17), true, "office",
         At(16, 17), "", 0},
        {"a Saturday: next Monday's start, stop on the farthest weekday ahead", {office}, At(19, 10), At(21, 8),
         At(25, 17), false, "", 0, "office", At(21, 8)},
        {"overnight, before midnight", {night}, At(16, 23), At(16, 22), At(17, 6), true, "night", At(17, 6), "", 0},
        {"overnight, after midnight: last night's window", {night}, At(16, 2), At(15, 22), At(16, 6), true, "night",
         At(16, 6), "", 0},
        {"overnight at noon: ended, and not next until midnight", {night}, At(16, 12), At(15, 22), At(16, 6), false,
         "", 0, "", 0},
        {"equal start and stop make a whole day", {{"day", Hours(10), Hours(10)}}, At(16, 15), At(16, 10),
         At(17, 10), true, "day", At(17, 10), "", 0},
        {"one-off from its start, whatever the days",
         {{"once", Hours(10), Hours(10), 0, false, Day(16), Day(18)}}, At(16, 10), At(16, 10), At(18, 10), true,
         "once", At(18, 10), "", 0},
        {"one-off: its stop is outside", {{"once", Hours(10), Hours(10), 0, false, Day(16), Day(18)}}, At(18, 10),
         At(16, 10), At(18, 10), false, "", 0, "", 0},
        {"one-off ahead is next", {{"once", Hours(10), Hours(10), 0, false, Day(16), Day(18)}}, At(15, 10),
         At(16, 10), At(18, 10), false, "", 0, "once", At(16, 10)},
        {"disabled: never active", {{"off", Hours(8), Hours(17), EveryDay, true, 0, 0, false}}, At(16, 9), At(16, 8),
         At(16, 17), false, "", 0, "", 0},
        {"disabled: never next", {{"off", Hours(20), Hours(21), EveryDay, true, 0, 0, false}}, At(16, 9),
         At(16, 20), At(16, 21), false, "", 0, "", 0},
        {"two in force: the later start counts", {{"a", Hours(8), Hours(20)}, {"b", Hours(9), Hours(18)}},
         At(16, 10), At(16, 8), At(16, 20), true, "b", At(16, 18), "", 0},
        {"two in force with equal starts: the first by name", {{"a", Hours(8), Hours(20)}, {"b", Hours(8), Hours(18)}},
         At(16, 10), At(16, 8), At(16, 20), true, "a", At(16, 20), "", 0},
        {"Friday night: in force on Friday, its stop a week ahead", {fridayNight}, At(18, 23), At(18, 22),
         At(25, 6), true, "friday", At(25, 6), "", 0},
        {"Friday night: over at midnight, Saturday not being selected; next Friday is next", {fridayNight},
         At(19, 2), At(18, 22), At(25, 6), false, "", 0, "friday", At(25, 22)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Load(row.plans);
        PassAt(row.now);
        TSchedulerThread& t = Thread();
        // An ASSERT, since the lines below index the first record and the first schedule.
        ASSERT_EQ(t.Records.size(), row.plans.size());
        EXPECT_NEAR(t.Records[0].Start, row.start, 1e-6);
        EXPECT_NEAR(t.Records[0].Stop, row.stop, 1e-6);
        EXPECT_EQ(t.Schedules[0]->Active, row.active);
        // Made a std::string because comparing two char pointers would compare addresses, not
        // text.
        EXPECT_EQ(t.AnyActive, std::string(row.activeName) != "");
        // The pointer is null when nothing is in force; the row then expects an empty name and a
        // stop of 0.
        EXPECT_EQ(t.ActiveSchedule ? t.ActiveSchedule->Name : "", row.activeName);
        EXPECT_NEAR(t.ActiveStop, row.activeStop, 1e-6);
        EXPECT_EQ(t.NextSchedule ? t.NextSchedule->Name : "", row.nextName);
        EXPECT_NEAR(t.NextStart, row.nextStart, 1e-6);
    }
}

TEST_F(SchedulerTest, TheActiveScheduleGivesItsRecorderAndSecurityFlags)
{
    Load({{"a", Hours(8), Hours(20)}, {"b", Hours(9), Hours(18)}});
    Schedule(1).EnableSecurity = false;
    Schedule(1).EnableRecorder = false;
    // The flags were changed after Load had handed the plans over, so the schedules are handed
    // over again before the pass.
    Settings().AddModifyDeleteSchedules();
    // At 10:00 both are in force, and b counts because it started at 9, after a's 8. Its flags are
    // both off.
    PassAt(At(16, 10));
    EXPECT_FALSE(Thread().SecurityFlag);
    EXPECT_FALSE(Thread().RecorderFlag);
    PassAt(At(16, 19));  // b has stopped: a's flags
    EXPECT_TRUE(Thread().SecurityFlag);
    EXPECT_TRUE(Thread().RecorderFlag);
}

// ---- Settings ----

TEST_F(SchedulerTest, TheSectionReadsSchedulesInNameOrderUpToTheFirstGap)
{
    struct Row
    {
        const char* why;
        const char* lines;
        std::vector<std::string> names;
        int index;
    };
    // Keys in the file count from 1 and the selection from 0. In the second row, selection 0 means
    // b, the file's first schedule; sorting puts A before it, so the selection must become 1 to
    // stay on b.
    const Row rows[] = {
        {"no schedules", "", {}, -1},
        {"b, A, c: stored as A, b, c, the selection following b",
         "Scheduler Index=0\nEnabled 1=1\nName 1=b\nEnabled 2=0\nName 2=A\nEnabled 3=1\nName 3=c\n", {"A", "b", "c"},
         1},
        {"schedule 2 missing: 3 is never reached", "Enabled 1=1\nName 1=one\nEnabled 3=1\nName 3=three\n", {"one"},
         0},
        {"an empty name ends the list", "Enabled 1=1\nName 1=one\nEnabled 2=1\nName 2=\nEnabled 3=1\nName 3=three\n",
         {"one"}, 0},
        {"a name without its Enabled key is no schedule", "Name 1=one\n", {}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(Read(std::string("[Scheduler]\n") + row.lines));
        EXPECT_EQ(Names(), row.names);
        EXPECT_EQ(Settings().ScheduleIndex, row.index);
        // Reading also hands the list to the thread, which must hold the same schedules in the
        // same order. The size is asserted first because the loop indexes the thread's list.
        ASSERT_EQ(Thread().Schedules.size(), row.names.size());
        for (size_t i = 0; i < row.names.size(); ++i) {
            // The index is renumbered after sorting: b is first in the file but ends with index 1.
            EXPECT_EQ(Schedule(static_cast<int>(i)).Index, static_cast<int>(i));
            EXPECT_EQ(Thread().Schedules[i]->Name, row.names[i]);
        }
    }
}

TEST_F(SchedulerTest, ASchedulesKeysSurviveTheFileAndTheTimesKeepTheirHalfOfTheDay)
{
    struct Row
    {
        double time;
        const char* text;
    };
    // The edges of the twelve-hour clock: the hour after midnight is written as 12 AM and noon as
    // 12 PM, so 0:30 read without its half of the day would come back as 12:30.
    const Row rows[] = {{Hours(0, 30), "12:30:00 AM"}, {Hours(12), "12:00:00 PM"}, {Hours(23, 59, 59), "11:59:59 PM"},
                        {0.0, "12:00:00 AM"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // 0x55 sets every other bit of the seven, so a day lost or shifted on the way through the
        // file shows up in the comparison.
        Load({{"night", row.time, Hours(6), 0x55}});
        TSchedule& s = Schedule(0);
        s.StartDate = Day(16);
        s.StopDate = Day(20);
        s.NotifyBySMS = s.NotifyOnStop = true;
        s.EnableSecurity = false;
        // A copy, because reading the file refills the list and the reference s need not outlive
        // that.
        const TSchedule written = s;
        IniFile ini(link.File);
        ASSERT_TRUE(Settings().WriteToIniFile(&ini));
        EXPECT_EQ(Stored("Start Time 1"), row.text);
        EXPECT_EQ(Stored("Start Date 1"), "2026-12-16");
        ASSERT_TRUE(Settings().ReadFromIniFile(&ini));
        ASSERT_EQ(Settings().Schedules.size(), 1u);
        TSchedule read = Schedule(0);
        EXPECT_NEAR(read.StartTime, written.StartTime, 1e-6);
        // A time that went through text can differ in its last bits. The start was compared with a
        // tolerance above, and both times are now set equal so that the exact comparison decides
        // on the other fields.
        read.StartTime = written.StartTime;
        read.StopTime = written.StopTime;
        EXPECT_EQ(read, written);
    }
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(SchedulerTest, AMissingOrUnreadableDateOrTimeKeepsTheNewSchedulesValue)
{
    // The expected values below come from this clock: a new schedule starts and stops on the 16th
    // at 14:30.
    const TDateTime now = At(16, 14, 30);
    SetClockForTesting([now] { return now; });
    struct Row
    {
        const char* why;
        const char* lines;
        bool reported;
    };
    // The unreadable values include a well-formed date with month 13 and day 45, so the shape
    // alone is not enough. A missing key keeps the default silently, while an unreadable one must
    // also be reported.
    const Row rows[] = {
        {"missing", "Enabled 1=1\nName 1=a\n", false},
        {"unreadable", "Enabled 1=1\nName 1=a\nStart Date 1=soon\nStop Date 1=2026-13-45\nStart Time 1=late\n"
                       "Stop Time 1=25:99:00 XM\n",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Reports pile up across rows, so an earlier row's report would count against this one.
        reports.Clear();
        ASSERT_TRUE(Read(std::string("[Scheduler]\n") + row.lines));
        ASSERT_EQ(Settings().Schedules.size(), 1u);
        EXPECT_EQ(Schedule(0).StartDate, Day(16));
        EXPECT_EQ(Schedule(0).StopDate, Day(16));
        EXPECT_NEAR(Schedule(0).StartTime, Hours(14, 30), 1e-6);
        EXPECT_NEAR(Schedule(0).StopTime, Hours(14, 30), 1e-6);
        EXPECT_EQ(!reports.Items().empty(), row.reported);
    }
}

TEST_F(SchedulerTest, AStopDateBeforeTheStartDateIsRaisedToIt)
{
    ASSERT_TRUE(Read("[Scheduler]\nEnabled 1=1\nName 1=a\nStart Date 1=2026-12-20\nStop Date 1=2026-12-10\n"));
    // The stop gives way, not the start: the 10th becomes the 20th.
    EXPECT_EQ(Schedule(0).StopDate, Day(20));
}

TEST_F(SchedulerTest, AlwaysOnIsWrittenWithTheSchedulerOffAndNothingInForce)
{
    Load({{"a", Hours(8), Hours(20)}});
    Settings().AlwaysOn = true;
    // The opposite of what is expected after the write, so the checks below can't pass on values
    // that were there before.
    Thread().PublishState({true, false, false});
    IniFile ini(link.File);
    ASSERT_TRUE(Settings().WriteToIniFile(&ini));
    EXPECT_EQ(Stored("Always On"), "1");
    EXPECT_EQ(Stored("Enable Scheduler"), "0");
    // Writing changes the settings in memory too: Load had switched the scheduler on.
    EXPECT_FALSE(Settings().EnableScheduler);
    EXPECT_FALSE(Thread().WaitMode);
    EXPECT_FALSE(Settings().ScheduleActive());
    EXPECT_TRUE(Settings().ScheduleSecurity());
    EXPECT_TRUE(Settings().ScheduleRecorder());
}

TEST_F(SchedulerTest, ASchedulesThatWentLeavesNoKeysBehind)
{
    Load({{"a", Hours(8), Hours(20)}, {"b", Hours(8), Hours(20)}});
    IniFile ini(link.File);
    ASSERT_TRUE(Settings().WriteToIniFile(&ini));
    Settings().Schedules.pop_back();
    // The second write must remove the keys numbered 2. Reading goes on up to the first gap, so
    // leftovers would bring b back.
    ASSERT_TRUE(Settings().WriteToIniFile(&ini));
    ASSERT_TRUE(Settings().ReadFromIniFile(&ini));
    EXPECT_EQ(Names(), std::vector<std::string>{"a"});
}

TEST_F(SchedulerTest, EachRuleOfAScheduleHasItsMessage)
{
    // Fixes today as the 16th, the day to which a start date in the past is moved.
    const TDateTime now = At(16, 12);
    SetClockForTesting([now] { return now; });
    struct Row
    {
        const char* why;
        std::function<void(TSchedule&)> change;
        const char* message;
        int startDate;  // after the check; 0: unchanged
    };
    // The order inside the check matters for the dates: a start on the 10th is first moved to the
    // 16th, and only then is the stop on the 12th found too early. Against the date as entered it
    // would have passed. One-off schedules compare date and time together, and an equal start and
    // stop is allowed.
    const Row rows[] = {
        {"valid", [](TSchedule&) {}, "", 0},
        {"no name", [](TSchedule& s) { s.Name.clear(); }, "No Schedule Name Entered", 0},
        {"the placeholder", [](TSchedule& s) { s.Name = "Schedule Name..."; }, "No Schedule Name Entered", 0},
        {"no position", [](TSchedule& s) { s.Index = -1; }, "Index Not Set", 0},
        {"recurring without days", [](TSchedule& s) { s.DaysOfWeek = 0; }, "No Days Selected", 0},
        {"one-off without days", [](TSchedule& s) { s.DaysOfWeek = 0; s.Recurring = false; }, "", 0},
        {"stop date before a start date moved to today",
         [](TSchedule& s) { s.EnableStartDate = s.EnableStopDate = true; s.StartDate = Day(10); s.StopDate = Day(12); },
         "Stop Date is less than Start Date", Day(16)},
        {"stop date not enabled: not compared",
         [](TSchedule& s) { s.EnableStartDate = true; s.StartDate = Day(10); s.StopDate = Day(12); }, "", Day(16)},
        {"one-off stopping before it starts",
         [](TSchedule& s) {
             s.Recurring = false;
             s.StartDate = s.StopDate = Day(20);
             s.StartTime = Hours(10);
             s.StopTime = Hours(9);
         },
         "Stop DateTime is less than Start DateTime", Day(20)},
        {"one-off stopping as it starts",
         [](TSchedule& s) {
             s.Recurring = false;
             s.StartDate = s.StopDate = Day(20);
             s.StartTime = s.StopTime = Hours(10);
         },
         "", Day(20)},
        {"one-off starting in the past starts today",
         [](TSchedule& s) { s.Recurring = false; s.StartDate = Day(1); s.StopDate = Day(20); }, "", Day(16)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        TSchedule s(&hub, &Settings(), 0);
        s.Name = "a";
        row.change(s);
        // Taken after the row's change but before the check, because IsValid may itself move the
        // start date.
        const int before = s.StartDate;
        EXPECT_EQ(s.IsValid(nullptr), row.message);
        EXPECT_EQ(s.StartDate, row.startDate ? row.startDate : before);
    }
    TSchedule a(&hub, &Settings(), 0);
    a.Name = "a";
    TSchedule other(&hub, &Settings(), 0);
    other.Name = " b ";
    // Both have index 0 and their names differ, so only the position can clash here.
    EXPECT_EQ(a.IsValid(&other), "Index conflicts with an existing Schedule");
    other.Index = 1;
    EXPECT_EQ(a.IsValid(&other), "");
    // The blanks around a name don't make it a different one.
    other.Name = " a ";
    EXPECT_EQ(a.IsValid(&other), "Name conflicts with an existing Schedule");
}

TEST_F(SchedulerTest, TheEvaluationsActiveFlagCountsInAComparison)
{
    TSchedule a(&hub, &Settings(), 0);
    TSchedule b = a;
    EXPECT_EQ(a, b);
    // Active is a result of the evaluation, not a setting, yet two schedules with equal settings
    // are unequal when only one is in force. Code that looks for edits by comparing must allow for
    // that.
    b.Active = true;
    EXPECT_NE(a, b);
}

// ---- F11 ----

TEST_F(SchedulerTest, F11SwitchesTheSchedulerAndTheStatusLine)
{
    // Equal start and stop make a whole day, and every day is selected, so the plan covers any
    // moment; this test fixes no clock.
    Load({{"a", Hours(0), Hours(0)}});
    Thread().PublishState({true, false, false});
    // The function keys have consecutive codes, so ten past F1 is F11.
    unsigned short key = vk::F1 + 10;
    const unsigned short page = static_cast<unsigned short>(TModulePanel::Scheduler);

    ASSERT_TRUE(module.ParseHotKeys(key, 0));
    EXPECT_FALSE(Settings().EnableScheduler);
    EXPECT_FALSE(Thread().WaitMode);
    // Off, nothing is in force: no schedule blocks an alert any more.
    EXPECT_FALSE(Settings().ScheduleActive());
    EXPECT_TRUE(Settings().ScheduleSecurity());
    EXPECT_TRUE(Settings().ScheduleRecorder());
    // The page is opened before the status line is set, and the comparison holds both calls to
    // that order and allows no others.
    EXPECT_EQ(link.Calls, (std::vector<std::string>{"page " + std::to_string(page), "status Scheduler OFF 5"}));

    // The link keeps adding to its list, so the second press is checked on its own.
    link.Calls.clear();
    ASSERT_TRUE(module.ParseHotKeys(key, 0));
    EXPECT_TRUE(Settings().EnableScheduler);
    EXPECT_TRUE(Thread().WaitMode);
    EXPECT_EQ(link.Calls, (std::vector<std::string>{"page " + std::to_string(page), "status default"}));

    // F10, one key below: the module must leave it unhandled.
    unsigned short other = vk::F1 + 9;
    EXPECT_FALSE(module.ParseHotKeys(other, 0));
}

} // namespace
