#include "remote/ipc_thread.h"

#include "platform/date_time.h"
#include "platform/guard.h"
#include "platform/process_list.h"

#include <cstring>
#include <unistd.h>

namespace {

const char* const Where = "TIPCThread::Execute";

} // namespace

TIPCThread::TIPCThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
    , Utility(std::make_unique<TUtility>())
    , SlotsMutex(std::make_unique<TMutex>(Utility.get(), TUtility::UserMutexName(corva_data::SlotsPurpose)))
{
    Kind = tkIPC;
    // Without the block this copy never answers; requests to it fail after the requester's wait.
    SharedData.OpenSharedMemory(corva_data::SharedDataName);
    Initialise();
}

TIPCThread::~TIPCThread()
{
    StopThread();
}

bool TIPCThread::Initialise()
{
    if (TQVThread::Initialise())
        ProcessId = static_cast<std::int32_t>(getpid());
    return Initialised;
}

void TIPCThread::Execute()
{
    if (Initialise()) {
        // Any failure ends the loop: this copy answers no more requests until it is restarted.
        const TReportFn report = [this](const std::string& where, const std::string& message) {
            SendAppMessage(WM_ACTIONERROR, FormatDateTime("", Now()) + " - " + where + " - " + message);
        };
        Guarded(Where, report, [&] {
            while (!Terminated()) {
                if (!HoldSlot()) {
                    if (!Sleep(PauseMs))
                        break;
                    continue;
                }
                // No request: straight to the next wait.
                if (!AtSafePoint([&] { return Channel->Request.WaitFor(RequestWaitMs); }))
                    continue;
                if (Terminated())
                    break;
                bool answered = false;
                if (Channel->Lock.Acquire(TMutex::LockWait())) {
                    TMutexRelease release(Channel->Lock);
                    answered = AnswerRequest();
                }
                // A request event left set without a request for this copy (the block written
                // over): the pause keeps this copy from spinning on it.
                if (!answered && !Sleep(PauseMs))
                    break;
            }
        });
        GiveSlotBack();
    }
    Finalise();
    PostThreadDone();
}

namespace {

bool CopyRuns(std::int32_t pid, std::uint64_t start)
{
    return RecordedProcessRuns({pid, static_cast<unsigned long long>(start)});
}

} // namespace

_CorvaData* TIPCThread::Record() const
{
    TCopySlots* block = SharedData.GetData();
    const int slot = Slot.load();
    return block && slot >= 0 ? &block->Slots[slot].Record : nullptr;
}

bool TIPCThread::HoldSlot()
{
    TCopySlots* block = SharedData.GetData();
    if (!block)
        return false;
    const int held = Slot.load();
    if (held >= 0 && corva_data::FindSlot(*block, ProcessId) == held)
        return true;
    if (!SlotsMutex->Acquire(TMutex::LockWait()))
        return false;
    TMutexRelease release(*SlotsMutex);
    const int slot = corva_data::ClaimSlot(*block, ProcessId, ProcessStartTime(ProcessId), &CopyRuns);
    if (slot != held)
        Channel = slot >= 0 ? std::make_unique<corva_data::TSlotChannel>(Utility.get(), slot) : nullptr;
    Slot = slot;
    return slot >= 0;
}

void TIPCThread::GiveSlotBack()
{
    TCopySlots* block = SharedData.GetData();
    const int held = Slot.exchange(-1);
    if (!block || held < 0 || !SlotsMutex->Acquire(TMutex::LockWait()))
        return;
    TMutexRelease release(*SlotsMutex);
    corva_data::ReleaseSlot(*block, held, ProcessId);
}

bool TIPCThread::AnswerRequest()
{
    _CorvaData* record = Record();
    if (!record)
        return false;
    // Each field read once: another process may write the record at any time.
    std::int32_t target = 0;
    std::memcpy(&target, &record->TargetProcessId, sizeof target);
    const char request = record->Request;
    if (target != ProcessId)
        return false;
    unsigned message = 0;
    if (request == corva_data::StatusRequest)
        message = WM_STATUS;
    else if (request == corva_data::DataRequest)
        message = WM_DATA;
    else
        return false;  // not a request this program makes
    Channel->Request.Reset();
    if (Terminated())
        return true;
    SendAppMessage(message, 0);
    // The handler marks the record answered; a handler that failed leaves the request unanswered.
    if (record->Request == 0)
        Channel->Ready.Set();
    return true;
}
