// The scheduler page's exchange: the schedules' list and the selected schedule's boxes
// (ui/main/pages/scheduler.inc).
#include "alarmio/schedule.h"
#include "alarmio/scheduler.h"
#include "platform/date_time.h"
#include "runtime/corva_module.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"
#include "ui/settings/list_editor.h"

#include <cmath>
#include <utility>

namespace {

const char* const NamePlaceholder = "Schedule Name...";

// The day boxes of the page with their bits.
std::pair<TCheckBox*, int> DayBoxes(TCorvaForm& f, int day)
{
    TCheckBox* const boxes[] = {f.MondayCheckBox,   f.TuesdayCheckBox, f.WednesdayCheckBox, f.ThursdayCheckBox,
                                f.FridayCheckBox,   f.SaturdayCheckBox, f.SundayCheckBox};
    return {boxes[day], 1 << day};
}

}  // namespace

bool TScheduler::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TScheduler::TConfiguration::WriteConfigurationToPanel()
{
    SaveSchedules();
    return WriteSchedulesToPanel();
}

bool TScheduler::TConfiguration::WriteSchedulesToPanel()
{
    return OnPage(Utility, Owner, "TScheduler::TConfiguration::WriteSchedulesToPanel", [&](TCorvaForm& f) {
        WriteRecordListToPanel(f.ScheduleListView, f.ScheduleGroupBox, Schedules, ScheduleIndex,
                               [&] { return std::make_unique<TSchedule>(Utility, this, 0); });
    });
}

bool TSchedule::ReadConfigurationFromPanel()
{
    bool named = false;
    OnPage(Utility, Owner, "TSchedule::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        f.ScheduleNameEdit->SetText(TrimText(f.ScheduleNameEdit->Text()));
        if (TListItem* row = f.ScheduleListView->Item(Index)) {
            Enabled = row->Checked();
            Name = TrimText(row->Caption());
        } else {
            Enabled = false;
            Name = f.ScheduleNameEdit->Text();
        }
        if (Name == NamePlaceholder)
            Name.clear();
        DaysOfWeek = 0;
        for (int day = 0; day < 7; ++day) {
            const auto [box, bit] = DayBoxes(f, day);
            if (box->Checked())
                DaysOfWeek |= bit;
        }
        Recurring = f.ScheduleRecurringCheckBox->Checked();
        EnableStartDate = f.EnableScheduleStartDateCheckBox->Checked();
        EnableStopDate = f.EnableScheduleStopDateCheckBox->Checked();
        StartDate = static_cast<int>(std::floor(f.ScheduleStartDate->Date()));
        StopDate = std::max(StartDate, static_cast<int>(std::floor(f.ScheduleStopDate->Date())));
        StartTime = f.ScheduleStartTime->Time();
        StopTime = f.ScheduleStopTime->Time();
        NotifyOnStart = f.ScheduleNotifyOnStartCheckBox->Checked();
        NotifyOnStop = f.ScheduleNotifyOnStopCheckBox->Checked();
        NotifyBySMS = f.ScheduleNotifyBySMSCheckBox->Checked();
        NotifyByEmail = f.ScheduleNotifyByEmailCheckBox->Checked();
        EnableRecorder = f.ScheduleEnableRecorderCheckBox->Checked();
        EnableSecurity = f.ScheduleEnableSecurityCheckBox->Checked();
        named = !Name.empty();
    });
    return named;
}

bool TSchedule::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TSchedule::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        if (Name == NamePlaceholder)
            Name.clear();
        if (Name.empty())
            Enabled = false;
        TListItem* row = f.ScheduleListView->Item(Index);
        if (!row)
            row = f.ScheduleListView->Add("");
        row->SetCaption(Name.empty() ? NamePlaceholder : Name);
        row->SetChecked(Enabled);
        if (Index != Owner->ScheduleIndex && !Owner->Schedules.empty())
            return;
        // Filling the page is no user's click.
        TEventGuard<TNotifyEvent> quietStart(f.EnableScheduleStartDateCheckBox->OnClick);
        TEventGuard<TNotifyEvent> quietStop(f.EnableScheduleStopDateCheckBox->OnClick);
        TEventGuard<TNotifyEvent> quietRecurring(f.ScheduleRecurringCheckBox->OnClick);
        f.ScheduleNameEdit->SetText(Name.empty() ? NamePlaceholder : Name);
        f.ScheduleGroupBox->SetCaption(Name.empty() ? "Schedule " : Name + " ");
        for (int day = 0; day < 7; ++day) {
            const auto [box, bit] = DayBoxes(f, day);
            box->SetChecked((DaysOfWeek & bit) != 0);
        }
        f.ScheduleRecurringCheckBox->SetChecked(Recurring);
        f.EnableScheduleStartDateCheckBox->SetChecked(EnableStartDate);
        f.EnableScheduleStopDateCheckBox->SetChecked(EnableStopDate);
        const int today = static_cast<int>(std::floor(static_cast<double>(Now())));
        const int start = StartDate == 0 ? today : StartDate;
        const int stop = std::max(start, StopDate == 0 ? today : StopDate);
        f.ScheduleStartDate->SetDateTime(start);
        f.ScheduleStopDate->SetDateTime(stop);
        f.ScheduleStartTime->SetDateTime(StartTime);
        f.ScheduleStopTime->SetDateTime(StopTime);
        f.ScheduleNotifyOnStartCheckBox->SetChecked(NotifyOnStart);
        f.ScheduleNotifyOnStopCheckBox->SetChecked(NotifyOnStop);
        f.ScheduleNotifyBySMSCheckBox->SetChecked(NotifyBySMS);
        f.ScheduleNotifyByEmailCheckBox->SetChecked(NotifyByEmail);
        f.ScheduleEnableRecorderCheckBox->SetChecked(EnableRecorder);
        f.ScheduleEnableSecurityCheckBox->SetChecked(EnableSecurity);
    });
}
