#include "remote/remote_thread.h"

TRemoteThread::TRemoteThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
{
    Kind = tkRemote;
}

TRemoteThread::~TRemoteThread()
{
    StopThread();
}

void TRemoteThread::Execute()
{
    // Idle until stopped; the thread's work comes with its feature.
    if (Initialise()) {
        while (Sleep(1000)) {
        }
    }
    Finalise();
    PostThreadDone();
}
