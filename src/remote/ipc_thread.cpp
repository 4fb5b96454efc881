#include "remote/ipc_thread.h"

#include "platform/date_time.h"
#include "platform/guard.h"

#include <cstring>
#include <unistd.h>

namespace {

const char* const Where = "TIPCThread::Execute";

} // namespace

TIPCThread::TIPCThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
    , Utility(std::make_unique<TUtility>())
    , DataReqEvent(std::make_unique<SharedEvent>(corva_data::DataReqName))
    , DataRdyEvent(std::make_unique<SharedEvent>(corva_data::DataRdyName))
    , SharedDataMutex(std::make_unique<TMutex>(Utility.get(), TUtility::UserMutexName(corva_data::MutexPurpose)))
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
                // No request: straight to the next wait.
                if (!AtSafePoint([&] { return DataReqEvent->WaitFor(RequestWaitMs); }))
                    continue;
                if (Terminated())
                    break;
                if (SharedDataMutex->Acquire(TMutex::LockWait())) {
                    TMutexRelease release(*SharedDataMutex);
                    AnswerRequest();
                }
                // The request event stays set while a request for another copy waits: the pause
                // keeps this copy from spinning on it.
                if (!Sleep(PauseMs))
                    break;
            }
        });
    }
    Finalise();
    PostThreadDone();
}

void TIPCThread::AnswerRequest()
{
    _CorvaData* record = SharedData.GetData();
    if (!record)
        return;
    // Each field read once: another process may write the record at any time.
    std::int32_t target = 0;
    std::memcpy(&target, &record->TargetProcessId, sizeof target);
    const char request = record->Request;
    if (target != ProcessId)
        return;
    unsigned message = 0;
    if (request == corva_data::StatusRequest)
        message = WM_STATUS;
    else if (request == corva_data::DataRequest)
        message = WM_DATA;
    else
        return;  // not a request this program makes
    DataReqEvent->Reset();
    if (Terminated())
        return;
    SendAppMessage(message, 0);
    // The handler marks the record answered; a handler that failed leaves the request unanswered.
    if (record->Request == 0)
        DataRdyEvent->Set();
}
