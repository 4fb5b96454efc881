// TSchedulerThread, the scheduler: evaluates the schedules every second and reports their changes.
#pragma once

#include "runtime/lifetime_record.h"
#include "runtime/threads/action_thread.h"

#include <memory>

class TSchedulerThread : public TActionThread
{
    TLifetimeNote note_{"TSchedulerThread"};

public:
    TSchedulerThread(bool createSuspended, AppReceiverId windowHandle);
    ~TSchedulerThread() override;


protected:
    void Execute() override;
};
