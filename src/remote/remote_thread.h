// TRemoteThread, the remote control: polls the remote-control page and hands it to the main form.
#pragma once

#include "runtime/lifetime_record.h"
#include "runtime/threads/qv_thread.h"

#include <memory>

class TRemoteThread : public TQVThread
{
    TLifetimeNote note_{"TRemoteThread"};

public:
    TRemoteThread(bool createSuspended, AppReceiverId windowHandle);
    ~TRemoteThread() override;


protected:
    void Execute() override;
};
