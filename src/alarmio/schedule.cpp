#include "alarmio/schedule.h"

#include "platform/date_time.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <cmath>
#include <utility>

namespace {

const TRecordField<TSchedule> FieldRows[] = {
    {&TSchedule::Name, ""},
    {&TSchedule::Enabled, false},
    {&TSchedule::DaysOfWeek, 127},
    {&TSchedule::Recurring, true},
    {&TSchedule::EnableStartDate, false},
    {&TSchedule::EnableStopDate, false},
    {&TSchedule::StartDate, 0},
    {&TSchedule::StopDate, 0},
    {&TSchedule::StartTime, 0.0},
    {&TSchedule::StopTime, 0.0},
    {&TSchedule::NotifyOnStart, false},
    {&TSchedule::NotifyOnStop, false},
    {&TSchedule::NotifyBySMS, false},
    {&TSchedule::NotifyByEmail, false},
    {&TSchedule::EnableRecorder, true},
    {&TSchedule::EnableSecurity, true},
};

} // namespace

TSchedule::TSchedule(TUtility* utility, TScheduler::TConfiguration* owner, int index)
    : Utility(utility), Owner(owner), Index(index)
{
    Initialise();
}

std::span<const TRecordField<TSchedule>> TSchedule::Fields()
{
    return FieldRows;
}

void TSchedule::Initialise()
{
    InitialiseFields(*this, Fields());
    const double now = Now();
    StartDate = StopDate = static_cast<int>(std::floor(now));
    StartTime = StopTime = now - std::floor(now);
}

bool TSchedule::operator==(const TSchedule& o) const
{
    return Index == o.Index && SameFields(*this, o, Fields());
}
