// The scheduler page on the built main window over a real scheduler: Add and Modify with the
// schedule's rules and their boxes, the quiet flag, selection, the recurring box, the date ticks
// and the day panels. "Today" comes from a test clock.
#include "alarmio/schedule.h"
#include "alarmio/scheduler.h"
#include "dialog_script.h"
#include "platform/date_time.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/pages/scheduler_page.h"
#include "ui/settings/page_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// 16 December 2026, noon.
const TDateTime Noon = EncodeDate(2026, 12, 16) + EncodeTime(12, 0, 0, 0);
// TDateTime counts whole days with the time as a fraction, so the floor of noon (a day number plus
// 0.5) is the bare day number that the page's dates are compared with.
const int Today = static_cast<int>(std::floor(static_cast<double>(Noon)));

// Members are destroyed in reverse order, so the editor and the scheduler go before the hub and
// the form they were given. Keep the form and the hub declared first.
class SchedulerPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock comes first, so that whatever reads the date while the scheduler and the page
        // are being built already gets 16 December.
        SetClockForTesting([] { return Noon; });
        hub_.MainForm = &f_;
        scheduler_ = std::make_unique<TScheduler>(&hub_);
        editor_ = MakeScheduleEditor(f_, [this] { return &Settings(); });
        // The editor asks through this callback, so a test can turn quiet_ over between two
        // actions without building the editor anew.
        editor_->GetTraits().IsQuiet = [this] { return quiet_; };
        editor_->Install(f_.AddScheduleButton, f_.ModifyScheduleButton, f_.DeleteScheduleButton);
        InstallSchedulerPage(f_);
        dialogs_ = qvtest::InstallDialogScript(scope_);
        // Fills the page from a configuration that has no schedules yet. A fatal failure in SetUp
        // makes gtest skip the test body.
        ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    }
    void TearDown() override
    {
        qvtest::ExpectAllAnswered(*dialogs_);
        // The clock is shared by the whole process, so it has to be taken away again or the next
        // test would inherit it.
        SetClockForTesting({});
    }

    TScheduler::TConfiguration& Settings() { return *scheduler_->Configuration; }
    // The cast turns an index of -1 into a huge number, which at() answers with an exception
    // instead of a read outside the list.
    TSchedule& Schedule(int i) { return *Settings().Schedules.at(static_cast<size_t>(i)); }
    // Sets the name alone and leaves the rest of the page as it is. The editor is called directly,
    // with no sender, so the button itself takes no part.
    void Add(const std::string& name)
    {
        f_.ScheduleNameEdit->SetText(name);
        editor_->Add(nullptr);
    }
    void Modify() { editor_->Modify(nullptr); }
    std::vector<TCheckBox*> Days()
    {
        return {f_.MondayCheckBox, f_.TuesdayCheckBox, f_.WednesdayCheckBox, f_.ThursdayCheckBox,
                f_.FridayCheckBox, f_.SaturdayCheckBox, f_.SundayCheckBox};
    }
    void TickNoDay()
    {
        for (TCheckBox* day : Days())
            day->SetChecked(false);
    }
    // A one-off schedule on the page.
    void OneOff(int startDate, double startTime, int stopDate, double stopTime)
    {
        // Dates are whole day numbers and times are fractions of a day: 10:00 is 10/24, about
        // 0.417. The box is cleared because the dates count as a one-off's start and stop just
        // when the schedule is not recurring.
        f_.ScheduleRecurringCheckBox->SetChecked(false);
        f_.ScheduleStartDate->SetDateTime(startDate);
        f_.ScheduleStopDate->SetDateTime(stopDate);
        f_.ScheduleStartTime->SetDateTime(startTime);
        f_.ScheduleStopTime->SetDateTime(stopTime);
    }
    // Needs at least one box to have been shown before, as it reads the last recorded call.
    std::string LastCaption() { return dialogs_->Calls().back().Caption; }

    TCorvaForm f_;
    TUtility hub_;
    std::unique_ptr<TScheduler> scheduler_;
    std::unique_ptr<TScheduleEditor> editor_;
    bool quiet_ = false;
    TScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<TScopedDialogs> scope_;
};

TEST_F(SchedulerPageTest, WithoutSchedulesThePageShowsOneDefaultScheduleGreyedAndAnEmptyList)
{
    EXPECT_EQ(f_.ScheduleListView->Count(), 0);
    EXPECT_EQ(f_.ScheduleNameEdit->Text(), "Schedule Name...");
    EXPECT_EQ(f_.ScheduleGroupBox->Caption(), "Schedule ");
    EXPECT_EQ(f_.ScheduleGroupBox->CaptionColor(), 12632256);
    EXPECT_FALSE(f_.ScheduleGroupBox->Enabled());
    EXPECT_TRUE(f_.ScheduleRecurringCheckBox->Checked());
    for (TCheckBox* day : Days())
        EXPECT_TRUE(day->Checked());
    EXPECT_EQ(f_.ScheduleStartDate->Date(), Today);
}

TEST_F(SchedulerPageTest, AddWithoutANameIsRefusedEvenWhileQuiet)
{
    struct Row
    {
        const char* why;
        const char* typed;
        bool quiet;
    };
    // All three names are refused before anything is stored, so the list stays empty from row to
    // row and needs no reset. The last row shows that the quiet flag does not silence this box.
    const Row rows[] = {{"the placeholder", "Schedule Name...", false}, {"blanks", "   ", false},
                        {"blanks while saving", "  ", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        quiet_ = row.quiet;
        // The answer has to be queued before Add, because the box comes up inside that call.
        dialogs_->ExpectMessageBox(idOk, "Schedule Name not defined");
        Add(row.typed);
        EXPECT_EQ(LastCaption(), "Add Schedule Error");
        EXPECT_TRUE(Settings().Schedules.empty());
    }
}

TEST_F(SchedulerPageTest, ANewScheduleIsUntickedRecurringOnEveryDayAndSelected)
{
    Add("night");
    Add("day");
    ASSERT_EQ(Settings().Schedules.size(), 2u);
    // The list is kept in name order: "day" is added second but sorts before "night", so it lands
    // at index 0, and the selection goes there with it.
    EXPECT_EQ(Settings().ScheduleIndex, 0);
    EXPECT_EQ(f_.ScheduleListView->ItemIndex(), 0);
    const TSchedule& made = Schedule(0);
    EXPECT_EQ(made.Name, "day");
    EXPECT_FALSE(made.Enabled);
    EXPECT_FALSE(f_.ScheduleListView->Item(0)->Checked());
    EXPECT_TRUE(made.Recurring);
    // One bit for each of the seven days, all set: 1+2+4+8+16+32+64 = 127.
    EXPECT_EQ(made.DaysOfWeek, 127);
    EXPECT_EQ(made.StartDate, Today);
}

TEST_F(SchedulerPageTest, AddKeepsAnInvalidScheduleAsStoredAndStillAdds)
{
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "shown");
        // Each round starts from an empty list with nothing selected, and the page is redrawn so
        // that no unticked day is left over from the round before.
        Settings().Schedules.clear();
        Settings().ScheduleIndex = -1;
        ASSERT_TRUE(Settings().WriteConfigurationToPanel());
        quiet_ = false;
        Add("first");
        quiet_ = quiet;
        // The page still shows "first", so the unticked days are an edit of that schedule. Adding
        // "second" tries to save it, the days rule refuses, and "first" keeps its stored 127 while
        // "second" is added all the same.
        TickNoDay();
        if (!quiet)
            dialogs_->ExpectMessageBox(idOk, "No Days Selected");
        Add("second");
        if (!quiet) {
            EXPECT_EQ(LastCaption(), "Add Schedule Error");
            EXPECT_EQ(dialogs_->Calls().back().Buttons, TMsgButtons::OkCancel);
        }
        ASSERT_EQ(Settings().Schedules.size(), 2u);
        EXPECT_EQ(Schedule(0).Name, "first");
        EXPECT_EQ(Schedule(0).DaysOfWeek, 127);
        EXPECT_EQ(Schedule(1).Name, "second");
    }
}

TEST_F(SchedulerPageTest, ModifyTakesThePageOnlyWhenItPassesTheRules)
{
    struct Row
    {
        const char* why;
        std::function<void()> edit;
        const char* box;  // "" none
        bool quiet;
        bool taken;
    };
    const double ten = EncodeTime(10, 0, 0, 0);
    const double nine = EncodeTime(9, 0, 0, 0);
    // The 10:00 to 10:00 row marks the limit: a stop equal to the start is taken, and one hour
    // less is refused. The last row needs no OneOff, since a freshly added schedule is recurring
    // and so has to have a day.
    const Row rows[] = {
        {"a one-off stopping before it starts", [&] { OneOff(Today + 2, ten, Today + 2, nine); },
         "Stop DateTime is less than Start DateTime", false, false},
        {"the same while saving: no box", [&] { OneOff(Today + 2, ten, Today + 2, nine); }, "",
         true, false},
        {"a one-off stopping as it starts", [&] { OneOff(Today + 2, ten, Today + 2, ten); }, "",
         false, true},
        {"no day", [&] { TickNoDay(); }, "No Days Selected", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Settings().Schedules.clear();
        Settings().ScheduleIndex = -1;
        ASSERT_TRUE(Settings().WriteConfigurationToPanel());
        quiet_ = false;
        Add("shop");
        // A copy by value, so that it keeps the old state if Modify changes the stored schedule in
        // place.
        const TSchedule before = Schedule(0);
        row.edit();
        quiet_ = row.quiet;
        if (*row.box)
            dialogs_->ExpectMessageBox(idOk, row.box);
        Modify();
        if (*row.box) {
            EXPECT_EQ(LastCaption(), "Schedule Error");
        }
        EXPECT_EQ(Schedule(0) != before, row.taken);
    }
}

TEST_F(SchedulerPageTest, ModifyWithAnEmptyNameIsRefusedAndTheOldNameComesBack)
{
    Add("shop");
    // An empty name gets another message here than in Add, and the list entry keeps its old
    // caption too.
    dialogs_->ExpectMessageBox(idOk, "Unable to read Schedule configuration");
    f_.ScheduleNameEdit->SetText("");
    Modify();
    EXPECT_EQ(LastCaption(), "Schedule Error");
    EXPECT_EQ(Schedule(0).Name, "shop");
    EXPECT_EQ(f_.ScheduleListView->Item(0)->Caption(), "shop");
}

TEST_F(SchedulerPageTest, APastStartBecomesTodayOnThePageAndInTheSchedule)
{
    Add("shop");
    // The stop lies three days ahead, so after the start has moved from five days ago to today the
    // pair still passes the rule that the stop may not come before the start.
    OneOff(Today - 5, EncodeTime(8, 0, 0, 0), Today + 3, EncodeTime(8, 0, 0, 0));
    Modify();
    EXPECT_EQ(Schedule(0).StartDate, Today);
    EXPECT_EQ(f_.ScheduleStartDate->Date(), Today);
}

TEST_F(SchedulerPageTest, SelectingAnotherScheduleSavesTheShownOneWithoutAWord)
{
    Add("a");
    Add("b");
    f_.ScheduleListView->SetItemIndex(0);  // a
    ASSERT_EQ(Settings().ScheduleIndex, 0);
    TickNoDay();
    // Moving the selection stores the page in schedule 0 before schedule 1 is shown. The days rule
    // that makes Modify refuse is not applied on this way, so 0 days are stored and no box is
    // expected.
    f_.ScheduleListView->SetItemIndex(1);
    EXPECT_EQ(Settings().ScheduleIndex, 1);
    EXPECT_EQ(Schedule(0).DaysOfWeek, 0);
}

TEST_F(SchedulerPageTest, RecurringDecidesBetweenDaysAndDatesAndMondaysCaptionTogglesItsBox)
{
    Add("shop");
    f_.ScheduleRecurringCheckBox->SetChecked(false);
    for (TCheckBox* day : Days())
        EXPECT_FALSE(day->Enabled());
    EXPECT_EQ(f_.MondayEnablePanel->FontColor(), 12632256);
    EXPECT_FALSE(f_.EnableScheduleStartDateCheckBox->Visible());
    EXPECT_FALSE(f_.EnableScheduleStopDateCheckBox->Visible());
    EXPECT_FALSE(f_.ScheduleStartDate->ShowCheckbox());
    EXPECT_TRUE(f_.ScheduleStartDate->Enabled());
    EXPECT_TRUE(f_.ScheduleStopDate->Enabled());

    f_.ScheduleRecurringCheckBox->SetChecked(true);
    EXPECT_TRUE(f_.MondayCheckBox->Enabled());
    EXPECT_EQ(f_.MondayEnablePanel->FontColor(), clBlack);
    EXPECT_TRUE(f_.ScheduleStartDate->ShowCheckbox());
    // The new schedule has no dates of its own.
    EXPECT_FALSE(f_.ScheduleStartDate->Enabled());
    f_.EnableScheduleStartDateCheckBox->SetChecked(true);
    EXPECT_TRUE(f_.ScheduleStartDate->Enabled());

    // Read beforehand, so that the check proves a toggle whatever the box held. The click handler
    // is called directly, and Tuesday shows that the other days are left alone.
    const bool monday = f_.MondayCheckBox->Checked();
    f_.MondayEnablePanel->OnClick(f_.MondayEnablePanel);
    EXPECT_EQ(f_.MondayCheckBox->Checked(), !monday);
    EXPECT_EQ(f_.TuesdayCheckBox->Checked(), true);
}

} // namespace
