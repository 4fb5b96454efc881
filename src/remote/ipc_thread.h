// TIPCThread, the instance status: answers the other running copies' requests for this copy's status.
#pragma once

#include "runtime/lifetime_record.h"
#include "runtime/threads/qv_thread.h"

#include <memory>

class TIPCThread : public TQVThread
{
    TLifetimeNote note_{"TIPCThread"};

public:
    TIPCThread(bool createSuspended, AppReceiverId windowHandle);
    ~TIPCThread() override;


protected:
    void Execute() override;
};
