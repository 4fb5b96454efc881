// The scheduler page's exchange: the schedules' list and the selected schedule's boxes
// (ui/main/pages/scheduler.inc), and the page's own handlers.
#include "ui/pages/scheduler_page.h"

#include "alarmio/schedule.h"
#include "alarmio/scheduler.h"
#include "platform/date_time.h"
#include "runtime/corva_module.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "engine/corva.h"
#include "toolkit/control.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"
#include "ui/pages/record_page.h"
#include "ui/settings/list_editor.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The height of a day's box, docked at the bottom of its panel in the page's layout.
constexpr int DayBoxHeight = 20;

const char* const NamePlaceholder = "Schedule Name...";

// The day boxes of the page with their bits.
std::pair<TCheckBox*, int> DayBoxes(TCorvaForm& f, int day)
{
    // The array's order fixes the meaning of the saved bits, so it must stay Monday to Sunday. The
    // day must be 0 to 6; it is not checked here.
    TCheckBox* const boxes[] = {f.MondayCheckBox,   f.TuesdayCheckBox, f.WednesdayCheckBox, f.ThursdayCheckBox,
                                f.FridayCheckBox,   f.SaturdayCheckBox, f.SundayCheckBox};
    // Monday is day 0 with bit 1 and Sunday day 6 with bit 64, so Monday to Friday together make 1
    // + 2 + 4 + 8 + 16 = 31.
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

// The whole part of a date-time counts days and the fraction is the time of day. Rounding down
// gives a plain day number that compares directly with StartDate and StopDate.
int Today()
{
    return static_cast<int>(std::floor(static_cast<double>(Now())));
}

// Days and the date ticks belong to a recurring schedule; a one-off one has both dates.
void ScheduleRecurringCheckBoxClick(TCorvaForm& f)
{
    // Everything below follows from ticks already on the page, so a caller that fills the page
    // must set the recurring tick and both date ticks first.
    const bool recurring = f.ScheduleRecurringCheckBox->Checked();
    f.DaysOfWeekPanel->SetEnabled(recurring);
    for (int day = 0; day < 7; ++day)
        DayBoxes(f, day).first->SetEnabled(recurring);
    // The day's caption is drawn by its panel, not by its check box, so it has to be greyed
    // separately.
    for (TPanel* panel : {f.MondayEnablePanel, f.TuesdayEnablePanel, f.WednesdayEnablePanel, f.ThursdayEnablePanel,
                          f.FridayEnablePanel, f.SaturdayEnablePanel, f.SundayEnablePanel})
        panel->SetFontColor(recurring ? clBlack : ListEmptyColor);
    f.ScheduleStartDate->SetShowCheckbox(recurring);
    f.ScheduleStopDate->SetShowCheckbox(recurring);
    f.EnableScheduleStartDateCheckBox->SetVisible(recurring);
    f.EnableScheduleStopDateCheckBox->SetVisible(recurring);
    // A one-off schedule has both pickers enabled whatever the hidden ticks say. A recurring one
    // has each picker enabled only while its own tick is on.
    f.ScheduleStartDate->SetEnabled(!recurring || f.EnableScheduleStartDateCheckBox->Checked());
    f.ScheduleStopDate->SetEnabled(!recurring || f.EnableScheduleStopDateCheckBox->Checked());
}

// A date picker is used exactly while its tick is on; one that never held a date shows today.
void DateEnableClick(TCheckBox* box, TDateTimePicker* picker)
{
    // The picker is enabled first because the test below reads its new state: switching a date off
    // never changes the date it holds.
    picker->SetEnabled(box->Checked());
    if (picker->Enabled() && picker->Date() == 0)
        picker->SetDateTime(Today());
}

}  // namespace

void DayEnablePanelClick(TObject* sender)
{
    // Any sender that is not a panel, null included, is ignored.
    TPanel* panel = dynamic_cast<TPanel*>(sender);
    if (!panel)
        return;
    for (QObject* child : panel->Widget()->children()) {
        // A Qt object's children can include layouts and other objects that are not widgets, so
        // these are passed over in the search for the first real control.
        if (!child->isWidgetType())
            continue;
        if (TCheckBox* box = dynamic_cast<TCheckBox*>(TControl::FromWidget(child)))
            box->SetChecked(!box->Checked());
        // The search ends at the first widget, whether or not it was a check box, so the box must
        // stay the panel's first widget child.
        return;
    }
}

void InstallSchedulerPage(TCorvaForm& form)
{
    TCorvaForm* f = &form;
    // Wraps a body that needs no sender into a click handler. The label is kept as a bare pointer,
    // so it must be a string literal or something else that outlives the handler.
    auto guarded = [f](const char* where, std::function<void()> body) {
        return [f, where, body = std::move(body)](TObject*) { Guarded(where, EventErrorReporter(), body); };
    };
    form.ScheduleRecurringCheckBox->OnClick =
        guarded("TCorvaForm::ScheduleRecurringCheckBoxClick", [f] { ScheduleRecurringCheckBoxClick(*f); });
    form.EnableScheduleStartDateCheckBox->OnClick =
        guarded("TCorvaForm::EnableScheduleStartDateCheckBoxClick",
                [f] { DateEnableClick(f->EnableScheduleStartDateCheckBox, f->ScheduleStartDate); });
    form.EnableScheduleStopDateCheckBox->OnClick =
        guarded("TCorvaForm::EnableScheduleStopDateCheckBoxClick",
                [f] { DateEnableClick(f->EnableScheduleStopDateCheckBox, f->ScheduleStopDate); });
    for (TPanel* panel : {form.MondayEnablePanel, form.TuesdayEnablePanel, form.WednesdayEnablePanel,
                          form.ThursdayEnablePanel, form.FridayEnablePanel, form.SaturdayEnablePanel,
                          form.SundayEnablePanel}) {
        // One handler serves all seven panels and tells them apart by the sender, which is why it
        // does not go through the wrapper above.
        panel->OnClick = [](TObject* sender) {
            Guarded("TCorvaForm::DayEnablePanelClick", EventErrorReporter(), [&] { DayEnablePanelClick(sender); });
        };
        // The day's caption stands above its box, which is docked at the bottom: a line of text,
        // the box and the bevel.
        QWidget* widget = panel->Widget();
        // With a font 16 pixels high this gives 16 + 4 + 20 + 2 = 42, and a larger font raises it
        // by the same amount.
        widget->setMinimumHeight(widget->fontMetrics().height() + 4 + DayBoxHeight + 2);
    }
    form.ScheduleStartTime->SetFormat("h:mm:ss tt");
    form.ScheduleStopTime->SetFormat("h:mm:ss tt");
    // This is only the starting state: ScheduleRecurringCheckBoxClick sets both again from the
    // recurring tick.
    form.ScheduleStartDate->SetShowCheckbox(true);
    form.ScheduleStopDate->SetShowCheckbox(true);
}

std::string ValidateSchedule(TSchedule& schedule)
{
    // Kept from before the check, because IsValid can move StartDate and the comparison below
    // needs the old value.
    const int start = schedule.StartDate;
    const std::string result = schedule.IsValid(nullptr);
    // A start in the past has become today: the picker shows the date that is kept.
    if (schedule.StartDate != start && schedule.Utility && schedule.Utility->MainForm)
        schedule.Utility->MainForm->ScheduleStartDate->SetDateTime(schedule.StartDate);
    return result;
}

bool TScheduler::TConfiguration::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TScheduler::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        EnableScheduler = f.EnableSchedulerCheckBox->Checked();
        AlwaysOn = f.AlwaysOnCheckBox->Checked();
        // Only the current schedule is on the page. An index outside the list, such as -1, leaves
        // every schedule's values alone, and the result that tells whether it has a name is not
        // used here.
        if (ScheduleIndex >= 0 && ScheduleIndex < static_cast<int>(Schedules.size()))
            Schedules[static_cast<size_t>(ScheduleIndex)]->ReadConfigurationFromPanel();
        AddModifyDeleteSchedules();
    });
}

bool TScheduler::TConfiguration::WriteConfigurationToPanel()
{
    return WriteSchedulesToPanel();
}

bool TScheduler::TConfiguration::WriteSchedulesToPanel()
{
    return OnPage(Utility, Owner, "TScheduler::TConfiguration::WriteSchedulesToPanel", [&](TCorvaForm& f) {
        // Without the engine object the day comes first, as it does when the US format is off.
        const bool us = f.Corva && f.Corva->USDateFormat;
        f.ScheduleStartDate->SetFormat(us ? "M/d/yyyy" : "d/M/yyyy");
        f.ScheduleStopDate->SetFormat(us ? "M/d/yyyy" : "d/M/yyyy");
        // Set before the list is filled, because TSchedule::WriteConfigurationToPanel reads this
        // box rather than the setting.
        f.AlwaysOnCheckBox->SetChecked(AlwaysOn);
        WriteRecordListToPanel(f.ScheduleListView, f.ScheduleGroupBox, Schedules, ScheduleIndex,
                               [&] { return std::make_unique<TSchedule>(Utility, this, 0); });
        // After the list: the box's own handler unticks it while the list is empty.
        f.EnableSchedulerCheckBox->SetChecked(EnableScheduler);
    });
}

// Returns whether the schedule has a name after the read, not whether the exchange itself
// succeeded. If the body does not run to its end the answer stays false.
bool TSchedule::ReadConfigurationFromPanel()
{
    bool named = false;
    OnPage(Utility, Owner, "TSchedule::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        ReadListEntry(*this, f.ScheduleListView, f.ScheduleNameEdit, NamePlaceholder);
        // The bits are rebuilt from nothing, so an unticked day is dropped. Monday and Wednesday
        // give 1 | 4 = 5.
        DaysOfWeek = 0;
        for (int day = 0; day < 7; ++day) {
            const auto [box, bit] = DayBoxes(f, day);
            if (box->Checked())
                DaysOfWeek |= bit;
        }
        StartDate = static_cast<int>(std::floor(f.ScheduleStartDate->Date()));
        // The stop day is never kept before the start day: a start of 45000 with a stop of 44990
        // is stored as 45000 for both.
        StopDate = std::max(StartDate, static_cast<int>(std::floor(f.ScheduleStopDate->Date())));
        ReadPageFields<TSchedule>(*this, f, PageFields);
        named = !Name.empty();
    });
    return named;
}

bool TSchedule::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TSchedule::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        // The placeholder is not a real name, so a schedule carrying it counts as unnamed.
        if (Name == NamePlaceholder)
            Name.clear();
        WriteListEntry(*this, f.ScheduleListView, NamePlaceholder);
        // Each schedule writes its own list entry, but only the current one goes on to fill the
        // boxes. While there are no schedules the index is not compared, so a blank one can fill
        // them.
        if (Index != Owner->ScheduleIndex && !Owner->Schedules.empty())
            return;
        // Filling the page is no user's click.
        TEventGuard<TNotifyEvent> quietStart(f.EnableScheduleStartDateCheckBox->OnClick);
        TEventGuard<TNotifyEvent> quietStop(f.EnableScheduleStopDateCheckBox->OnClick);
        TEventGuard<TNotifyEvent> quietRecurring(f.ScheduleRecurringCheckBox->OnClick);
        const bool alwaysOn = f.AlwaysOnCheckBox->Checked();
        f.ScheduleStartDate->SetEnabled(EnableStartDate && !alwaysOn);
        f.ScheduleStopDate->SetEnabled(EnableStopDate && !alwaysOn);
        f.ScheduleNameEdit->SetText(Name.empty() ? NamePlaceholder : Name);
        f.ScheduleGroupBox->SetCaption(Name.empty() ? "Schedule " : Name + " ");
        for (int day = 0; day < 7; ++day) {
            const auto [box, bit] = DayBoxes(f, day);
            box->SetChecked((DaysOfWeek & bit) != 0);
        }
        // These three ticks are also in PageFields, but the call below reads them, so they cannot
        // wait for WritePageFields. The guards last to the end of the body and cover both writes.
        f.ScheduleRecurringCheckBox->SetChecked(Recurring);
        f.EnableScheduleStartDateCheckBox->SetChecked(EnableStartDate);
        f.EnableScheduleStopDateCheckBox->SetChecked(EnableStopDate);
        ScheduleRecurringCheckBoxClick(f);
        // This corrects the setting itself, whereas the values worked out below are only for the
        // pickers.
        StopDate = std::max(StopDate, StartDate);
        const int today = Today();
        // Day 0 means no date yet and shows as today, while StartDate itself stays 0. With today
        // at 45000, no start and a stop of 44990, both pickers show 45000.
        const int start = StartDate == 0 ? today : StartDate;
        const int stop = std::max(start, StopDate == 0 ? today : StopDate);
        f.ScheduleStartDate->SetDateTime(start);
        f.ScheduleStopDate->SetDateTime(stop);
        WritePageFields<TSchedule>(*this, f, PageFields);
    });
}
