#include "alarmio/scheduler_thread.h"

TSchedulerThread::TSchedulerThread(bool createSuspended, AppReceiverId windowHandle)
    : TActionThread(createSuspended, windowHandle)
{
    Kind = tkScheduler;
}

TSchedulerThread::~TSchedulerThread()
{
    StopThread();
}

void TSchedulerThread::Execute()
{
    // Idle until stopped; the thread's work comes with its feature.
    if (Initialise()) {
        while (Sleep(1000)) {
        }
    }
    Finalise();
    PostThreadDone();
}
