#include "notify/update_thread.h"

TUpdateThread::TUpdateThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
{
    Kind = tkUpdate;
    Utility = std::make_unique<TUtility>();
}

TUpdateThread::~TUpdateThread()
{
    StopThread();
}

void TUpdateThread::Execute()
{
    // Idle until stopped; the thread's work comes with its feature.
    if (Initialise()) {
        while (Sleep(1000)) {
        }
    }
    Finalise();
    PostThreadDone();
}
