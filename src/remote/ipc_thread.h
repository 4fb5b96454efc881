// TIPCThread, the instance status: answers the requests of the copy that runs the web server
// through this copy's slot of the shared block (_CorvaData in TCopySlots). It claims a slot when
// it starts and gives it back when it ends; it waits for its slot's request event, and when the
// record names this process it hands the request to the main window (WM_STATUS for 'S', WM_DATA
// for 'D'), whose handler fills or applies the record while the thread keeps the slot's lock;
// once the handler has marked the record answered, the thread sets the slot's answer event.
#pragma once

#include "platform/shared_event.h"
#include "remote/corva_data.h"
#include "runtime/lifetime_record.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/shared_struct.h"
#include "runtime/threads/qv_thread.h"
#include "runtime/utility.h"

#include <atomic>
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

    // The record of this copy's slot as the main window's handler sees it while it holds the
    // thread; null when the block could not be mapped or no slot is held.
    _CorvaData* Record() const;

    std::int32_t ProcessId = 0;
    TSharedStruct<TCopySlots> SharedData;
    std::unique_ptr<TUtility> Utility;  // the thread's own hub: its lock's errors are logged
    std::unique_ptr<TMutex> SlotsMutex;  // claiming a slot
    std::unique_ptr<corva_data::TSlotChannel> Channel;  // of the slot held
    std::atomic<int> Slot{-1};                          // held, -1 none

    // The wait for a request and the pause after each look at the record (250 ms each).
    int RequestWaitMs = 250;
    int PauseMs = 250;

protected:
    void Execute() override;

private:
    // The slot still held, or claimed anew (a process of the user may have written over the
    // block); false without one.
    bool HoldSlot();
    void GiveSlotBack();
    // One look at the record, with its lock held; true when it held a request for this copy.
    bool AnswerRequest();
};
