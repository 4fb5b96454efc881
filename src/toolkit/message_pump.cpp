/*
 * Waits on the user-interface thread while events keep being handled, with WaitPumped doing each
 * step and precise deadlines bounding the total. Both WaitForFlag overloads wrap their flag in a
 * predicate for the one shared loop, Wait.
 */
#include "toolkit/message_pump.h"

#include "platform/application_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <functional>
#include <thread>

void ProcessMessages()
{
    WaitPumped(0);
}

void PumpMessages(int sliceMs)
{
    if (!IsGuiThread()) {
        WaitPumped(sliceMs);
        return;
    }
    WaitPumped(0);
    // Negative slices become 0, since Qt takes -1 as a deadline that never expires.
    const QDeadlineTimer deadline(sliceMs > 0 ? sliceMs : 0, Qt::PreciseTimer);
    while (!deadline.hasExpired() && !ApplicationTerminated())
        WaitPumped(static_cast<int>(deadline.remainingTime()));
}

namespace {

bool Wait(const std::function<bool()>& holds, bool processMessages, int timeoutMs, int pollMs)
{
    if (timeoutMs <= 0)
        return holds();
    const int step = pollMs > 0 ? pollMs : 1;
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    while (!ApplicationTerminated() && !deadline.hasExpired() && !holds()) {
        // The last step is cut to the time left: a time-out of 120 with steps of 50 waits 50, 50
        // and 20.
        const int slice = static_cast<int>(std::min<qint64>(step, deadline.remainingTime()));
        if (processMessages)
            WaitPumped(slice);  // returns early for an event, which may have set the flag
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
    // Tested once more, as the flag may have changed during the last step.
    return holds();
}

} // namespace

bool WaitForFlag(const std::atomic<bool>* flag, bool value, bool processMessages, int timeoutMs, int pollMs)
{
    if (!flag)
        return false;
    return Wait([&] { return flag->load() == value; }, processMessages, timeoutMs, pollMs);
}

bool WaitForFlag(const bool* flag, bool value, bool processMessages, int timeoutMs, int pollMs)
{
    if (!flag)
        return false;
    return Wait([&] { return *flag == value; }, processMessages, timeoutMs, pollMs);
}
