#include "alarmio/schedule.h"

#include "platform/date_time.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <cmath>
#include <utility>

TSchedule::TSchedule(TUtility* utility, TScheduler::TConfiguration* owner, int index)
    : Utility(utility), Owner(owner), Index(index)
{
    Initialise();
}

void TSchedule::Initialise()
{
    const double now = Now();
    Enabled = false;
    Recurring = true;
    DaysOfWeek = 127;
    StartDate = StopDate = static_cast<int>(std::floor(now));
    StartTime = StopTime = now - std::floor(now);
    NotifyOnStart = NotifyOnStop = NotifyBySMS = NotifyByEmail = false;
    EnableRecorder = EnableSecurity = true;
    EnableStartDate = EnableStopDate = false;
    Name.clear();
}

bool TSchedule::operator==(const TSchedule& o) const
{
    return Index == o.Index && Name == o.Name && Enabled == o.Enabled && Recurring == o.Recurring &&
           NotifyOnStart == o.NotifyOnStart && NotifyOnStop == o.NotifyOnStop && NotifyBySMS == o.NotifyBySMS &&
           NotifyByEmail == o.NotifyByEmail && EnableRecorder == o.EnableRecorder &&
           EnableSecurity == o.EnableSecurity && EnableStartDate == o.EnableStartDate &&
           EnableStopDate == o.EnableStopDate && DaysOfWeek == o.DaysOfWeek && StartDate == o.StartDate &&
           StopDate == o.StopDate && StartTime == o.StartTime && StopTime == o.StopTime;
}
