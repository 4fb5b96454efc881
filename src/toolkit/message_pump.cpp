#include "toolkit/message_pump.h"

#include "platform/application_state.h"
#include "toolkit/dialog_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

void ProcessMessages()
{
    if (IsGuiThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PumpMessages(int sliceMs)
{
    if (!IsGuiThread()) {
        if (sliceMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (sliceMs <= 0)
        return;
    const QDeadlineTimer deadline(sliceMs, Qt::PreciseTimer);
    // A timer of our own ends the last blocking wait at the slice's end.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(sliceMs);
    while (!deadline.hasExpired() && !ApplicationTerminated())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        static_cast<int>(deadline.remainingTime()));
}

namespace {

bool Wait(const std::function<bool()>& holds, bool processMessages, int timeoutMs, int pollMs)
{
    int waited = 0;
    const int step = pollMs > 0 ? pollMs : 1;
    while (!ApplicationTerminated() && waited < timeoutMs && !holds()) {
        if (processMessages)
            PumpMessages(step);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
        waited += step;
    }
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
