#include "store/player_thread.h"

TPlayerThread::TPlayerThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
{
    Kind = tkPlayer;
    Utility = std::make_unique<TUtility>();
}

TPlayerThread::~TPlayerThread()
{
    StopThread();
}

void TPlayerThread::Execute()
{
    // Idle until stopped; the thread's work comes with its feature.
    if (Initialise()) {
        while (Sleep(1000)) {
        }
    }
    Finalise();
    PostThreadDone();
}
