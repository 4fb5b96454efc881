/*
 * Keeps one atomic termination flag and ties the waiting to it: setting the flag wakes the event
 * dispatcher of the application's thread, which ends a WaitPumped blocked there.
 */
#include "platform/application_state.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<bool> terminated{false};
}

bool ApplicationTerminated()
{
    return terminated.load(std::memory_order_acquire);
}

void SetApplicationTerminated(bool value)
{
    // Stored before the wake-up, so that the woken thread already finds the flag set.
    terminated.store(value, std::memory_order_release);
    if (!value)
        return;
    if (const QCoreApplication* app = QCoreApplication::instance())
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            dispatcher->wakeUp();
}

bool IsGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void WaitPumped(int timeoutMs)
{
    if (!IsGuiThread()) {
        if (timeoutMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Tested after the pending events, since one of their handlers may have set the flag.
    if (timeoutMs <= 0 || ApplicationTerminated())
        return;
    // The timed processEvents never sleeps; a timer of our own ends the blocking wait instead.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // The timer is local and stops on return: with timeoutMs 500 and an event after 20 ms, no late
    // time-out cuts the next wait short.
    wake.start(timeoutMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
