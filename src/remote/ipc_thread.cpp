#include "remote/ipc_thread.h"

TIPCThread::TIPCThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
{
    Kind = tkIPC;
}

TIPCThread::~TIPCThread()
{
    StopThread();
}

void TIPCThread::Execute()
{
    // Idle until stopped; the thread's work comes with its feature.
    if (Initialise()) {
        while (Sleep(1000)) {
        }
    }
    Finalise();
    PostThreadDone();
}
