// TIPCThread, the instance status: answers the requests of the copy that runs the web server
// through the shared record (_CorvaData). It waits for the request event, and when the record names
// this process it hands the request to the main window (WM_STATUS for 'S', WM_DATA for 'D'),
// whose handler fills or applies the record while the thread keeps the record's lock; once the
// handler has marked the record answered, the thread sets the answer event.
#pragma once

#include "platform/shared_event.h"
#include "remote/corva_data.h"
#include "runtime/lifetime_record.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/shared_struct.h"
#include "runtime/threads/qv_thread.h"
#include "runtime/utility.h"

#include <cstdint>
#include <memory>

class TIPCThread : public TQVThread
{
    TLifetimeNote note_{"TIPCThread"};

public:
    TIPCThread(bool createSuspended, AppReceiverId windowHandle);
    ~TIPCThread() override;

    // The base set-up, then this process's id.
    bool Initialise() override;

    // The record as the main window's handler sees it while it holds the thread; null when the
    // block could not be mapped.
    _CorvaData* Record() const { return SharedData.GetData(); }

    std::int32_t ProcessId = 0;
    TSharedStruct<_CorvaData> SharedData;
    std::unique_ptr<TUtility> Utility;  // the thread's own hub: its lock's errors are logged
    std::unique_ptr<SharedEvent> DataReqEvent;
    std::unique_ptr<SharedEvent> DataRdyEvent;
    std::unique_ptr<TMutex> SharedDataMutex;

    // The wait for a request and the pause after each look at the record (250 ms each).
    int RequestWaitMs = 250;
    int PauseMs = 250;

protected:
    void Execute() override;

private:
    // One look at the record, with its lock held.
    void AnswerRequest();
};
