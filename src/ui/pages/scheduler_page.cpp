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
#include "ui/pages/record_page.h"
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

// The schedule's boxes but for its days and dates, in the order they are filled.
const TPageField<TSchedule> PageFields[] = {
    TickField(&TSchedule::Recurring, &TCorvaForm::ScheduleRecurringCheckBox),
    TickField(&TSchedule::EnableStartDate, &TCorvaForm::EnableScheduleStartDateCheckBox),
    TickField(&TSchedule::EnableStopDate, &TCorvaForm::EnableScheduleStopDateCheckBox),
    TimeField(&TSchedule::StartTime, &TCorvaForm::ScheduleStartTime),
    TimeField(&TSchedule::StopTime, &TCorvaForm::ScheduleStopTime),
    TickField(&TSchedule::NotifyOnStart, &TCorvaForm::ScheduleNotifyOnStartCheckBox),
    TickField(&TSchedule::NotifyOnStop, &TCorvaForm::ScheduleNotifyOnStopCheckBox),
    TickField(&TSchedule::NotifyBySMS, &TCorvaForm::ScheduleNotifyBySMSCheckBox),
    TickField(&TSchedule::NotifyByEmail, &TCorvaForm::ScheduleNotifyByEmailCheckBox),
    TickField(&TSchedule::EnableRecorder, &TCorvaForm::ScheduleEnableRecorderCheckBox),
    TickField(&TSchedule::EnableSecurity, &TCorvaForm::ScheduleEnableSecurityCheckBox),
};

}  // namespace

bool TScheduler::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TScheduler::TConfiguration::WriteConfigurationToPanel()
{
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
        ReadListEntry(*this, f.ScheduleListView, f.ScheduleNameEdit, NamePlaceholder);
        DaysOfWeek = 0;
        for (int day = 0; day < 7; ++day) {
            const auto [box, bit] = DayBoxes(f, day);
            if (box->Checked())
                DaysOfWeek |= bit;
        }
        StartDate = static_cast<int>(std::floor(f.ScheduleStartDate->Date()));
        StopDate = std::max(StartDate, static_cast<int>(std::floor(f.ScheduleStopDate->Date())));
        ReadPageFields<TSchedule>(*this, f, PageFields);
        named = !Name.empty();
    });
    return named;
}

bool TSchedule::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TSchedule::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        if (Name == NamePlaceholder)
            Name.clear();
        WriteListEntry(*this, f.ScheduleListView, NamePlaceholder);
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
        const int today = static_cast<int>(std::floor(static_cast<double>(Now())));
        const int start = StartDate == 0 ? today : StartDate;
        const int stop = std::max(start, StopDate == 0 ? today : StopDate);
        f.ScheduleStartDate->SetDateTime(start);
        f.ScheduleStopDate->SetDateTime(stop);
        WritePageFields<TSchedule>(*this, f, PageFields);
    });
}
