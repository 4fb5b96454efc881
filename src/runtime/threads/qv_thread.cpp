#include "runtime/threads/qv_thread.h"

#include "platform/application_state.h"
#include "platform/date_time.h"
#include "platform/waitable_event.h"
#include "toolkit/dialog_service.h"
#include "toolkit/message_pump.h"

#include <mutex>
#include <unordered_map>

namespace {

struct LiveThreads
{
    std::mutex lock;
    std::unordered_map<std::uintptr_t, TQVThread*> threads;
    std::uintptr_t lastId = 0;
};

LiveThreads& Live()
{
    static LiveThreads live;
    return live;
}

std::uintptr_t NextThreadId()
{
    LiveThreads& live = Live();
    std::lock_guard guard(live.lock);
    return ++live.lastId;
}

} // namespace

TQVThread::TQVThread(bool createSuspended, AppReceiverId windowHandle)
    : ThreadBase(createSuspended)
    , WindowHandle(windowHandle)
    , threadId_(NextThreadId())
{
    SetLowestPriority(true);
    LiveThreads& live = Live();
    std::lock_guard guard(live.lock);
    live.threads.emplace(threadId_, this);
}

TQVThread::~TQVThread()
{
    {
        LiveThreads& live = Live();
        std::lock_guard guard(live.lock);
        live.threads.erase(threadId_);
    }
    StopThread();
}

TQVThread* TQVThread::FromWParam(std::uintptr_t wparam)
{
    LiveThreads& live = Live();
    std::lock_guard guard(live.lock);
    const auto it = live.threads.find(wparam);
    return it == live.threads.end() ? nullptr : it->second;
}

bool TQVThread::Initialise()
{
    Running = false;
    Initialised = false;
    Initialised = true;
    return true;
}

void TQVThread::Finalise()
{
}

bool TQVThread::WaitForEvent(WaitableEvent* event, int totalMs, bool postStatus, int sliceMs)
{
    if (Terminated() || !event)
        return false;
    const bool cancellable = Running;
    if (postStatus)
        SendAppMessage(WM_PROCESSMESSAGES, StatusText);
    int elapsed = sliceMs;
    for (;;) {
        // A terminated thread must not sit out a long wait: the set event ends the slice at once.
        if (Terminated())
            event->Set();
        if (AtSafePoint([&] { return event->WaitFor(sliceMs); }))
            return true;
        if (postStatus)
            SendAppMessage(WM_PROCESSMESSAGES, StatusText);
        elapsed += sliceMs;
        if (elapsed >= totalMs)
            return false;
        if (cancellable && (!Running || Terminated()))
            return false;
    }
}

void TQVThread::SendAppMessage(unsigned message, const std::string& text)
{
    SendAppMessage(message, 0, std::any(text));
}

void TQVThread::SendActionError(const std::string& where, const std::string& message)
{
    SendAppMessage(WM_ACTIONERROR, FormatDateTime("", Now()) + " - " + where + " - " + message);
}

void TQVThread::SendAppMessage(unsigned message, std::intptr_t lparam, std::any payload)
{
    if (Terminated())
        return;
    if (OnWorkerThread()) {
        // A hold asked for meanwhile is honoured here, before the message goes out.
        if (!HoldPoint())
            return;
    } else if (Suspended()) {
        return;
    }
    try {
        Reply = 0;
        // The post is a safe point: the handler's hold, taken as soon as the message arrives,
        // then finds the worker parked instead of sleeping until it reaches the reply wait.
        // Nobody can answer a message to a receiver that is gone, so there is nothing to wait for.
        if (!AtSafePoint([&] { return PostAppMessage(WindowHandle, message, threadId_, lparam, std::move(payload)); }))
            return;
        WaitForReply();
    } catch (...) {
        // One error message only: a failure while sending it ends here.
        if (reportingSendError_.exchange(true))
            return;
        try {
            SendAppMessage(WM_APPMESSAGEERROR, FormatDateTime("", Now()) +
                                                   " - TQVThread::SendAppMessage - Unable to Send Message No: " +
                                                   std::to_string(message));
        } catch (...) {
        }
        reportingSendError_ = false;
    }
}

bool TQVThread::PostUnanswered(unsigned message, std::intptr_t lparam, std::any payload, std::function<void()> done)
{
    if (Terminated())
        return false;
    if (OnWorkerThread() ? !HoldPoint() : Suspended())
        return false;
    return PostAppMessage(WindowHandle, message, threadId_, lparam, std::move(payload), std::move(done));
}

bool TQVThread::WaitForReply()
{
    for (int polls = 0; Reply != static_cast<std::int32_t>(WM_THREADACK) && polls < ReplyPollLimit; ++polls) {
        if (IsGuiThread()) {
            // Sent from the user-interface thread: the handler can only run if we pump.
            PumpMessages(ReplyPollMs);
            if (Terminated() || ApplicationTerminated())
                break;
        } else if (!SleepUntil(ReplyPollMs, [this] { return Reply == static_cast<std::int32_t>(WM_THREADACK); })) {
            break;
        }
    }
    return Reply == static_cast<std::int32_t>(WM_THREADACK);
}

void TQVThread::PostThreadDone()
{
    PostAppMessage(WindowHandle, WM_THREADDONE, threadId_, 0);
}
