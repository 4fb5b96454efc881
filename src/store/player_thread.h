// TPlayerThread, the player: announces the stored images of a sequence to the main form one by one.
#pragma once

#include "runtime/lifetime_record.h"
#include "runtime/threads/qv_thread.h"
#include "runtime/utility.h"

#include <memory>

class TPlayerThread : public TQVThread
{
    TLifetimeNote note_{"TPlayerThread"};

public:
    TPlayerThread(bool createSuspended, AppReceiverId windowHandle);
    ~TPlayerThread() override;

    std::unique_ptr<TUtility> Utility;  // the thread's own hub

protected:
    void Execute() override;
};
