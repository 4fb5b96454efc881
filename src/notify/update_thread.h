// TUpdateThread, the update check: asks the maker's update page for the newest program and help versions.
#pragma once

#include "runtime/lifetime_record.h"
#include "runtime/threads/qv_thread.h"
#include "runtime/version.h"
#include "runtime/utility.h"

#include <memory>

class TUpdateThread : public TQVThread
{
    TLifetimeNote note_{"TUpdateThread"};

public:
    TUpdateThread(bool createSuspended, AppReceiverId windowHandle);
    ~TUpdateThread() override;

    std::unique_ptr<TUtility> Utility;  // the thread's own hub
    TVersion ProgramVersion;  // fetched from the update page
    TVersion HelpVersion;
    bool UserStarted = false;  // a check-for-updates button asked, not the periodic check
    bool CheckNow = false;  // check at the next tick instead of waiting for the period
    bool PeriodicCheck = false;  // a check every 10800 one-second ticks
    int TickCount = 0;

protected:
    void Execute() override;
};
