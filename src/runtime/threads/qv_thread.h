// TQVThread: the base of every worker thread of the program. A worker never touches a window: it
// posts messages to the main form (WParam the thread object, the data as the event's payload)
// and waits until the form's handler writes WM_THREADACK into its Reply field. The handler
// suspends the thread, exchanges data with it, writes the acknowledgement and resumes it; the
// resume ends the wait at once.
//
// Every Execute has one shape:
//
//     void Execute() override
//     {
//         if (Initialise()) { ... the work, checking Terminated() at each step ... }
//         Finalise();
//         PostThreadDone();
//     }
//
// Messages name the thread by its serial id (ThreadId), never by its address, which a newer
// thread may have taken over. Handlers take the thread from the message with
// TQVThread::FromWParam, which answers null for a thread object that has been freed since it
// posted. Threads are made as TThread<Class> (thread_base.h).
#pragma once

#include "platform/app_message.h"
#include "platform/thread_base.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class WaitableEvent;

// Message numbers; their values are kept.
constexpr unsigned WM_USER = 1024;
constexpr unsigned WM_THREADINIT = WM_USER + 1;
constexpr unsigned WM_THREADDONE = WM_USER + 2;
// Not a message: the value a handler writes into TQVThread::Reply.
constexpr unsigned WM_THREADACK = WM_USER + 3;
constexpr unsigned WM_PROCESSMESSAGES = WM_USER + 4;
constexpr unsigned WM_APPMESSAGEERROR = WM_USER + 5;
constexpr unsigned WM_ACTIONERROR = WM_USER + 8;
constexpr unsigned WM_SENDEMAIL = WM_USER + 9;
constexpr unsigned WM_SENDFILES = WM_USER + 10;
constexpr unsigned WM_SENDSMS = WM_USER + 11;
constexpr unsigned WM_VERSION = WM_USER + 12;
constexpr unsigned WM_PLAYERIMAGE = WM_USER + 13;
constexpr unsigned WM_SCHEDULECHANGE = WM_USER + 14;
constexpr unsigned WM_SCHEDULESTATE = WM_USER + 15;
constexpr unsigned WM_REMOTE = WM_USER + 16;
constexpr unsigned WM_STATUS = WM_USER + 17;
constexpr unsigned WM_DATA = WM_USER + 18;
constexpr unsigned WM_IPCAMERAUPDATE = WM_USER + 19;
constexpr unsigned WM_CAMERAMOVE = WM_USER + 20;
constexpr unsigned WM_IMAGERECEIVED = WM_USER + 21;
// A line for the log, written by the window's thread (which owns the log and its slot's name).
constexpr unsigned WM_LOGNOTE = WM_USER + 22;

// Thread kinds, the value of TQVThread::Kind.
enum TThreadKind : std::int32_t {
    tkNone = 0,
    tkEmail = 1,
    tkFTP = 2,
    tkSMS = 3,
    tkUpdate = 4,
    tkPlayer = 5,
    tkScheduler = 6,
    tkRemote = 7,
    tkIPC = 8,
    tkIpCamera = 9,
};

class TQVThread : public ThreadBase
{
public:
    // The thread never starts here: a thread created suspended starts on Resume, one created
    // running on Start (its body is the derived class's Execute).
    TQVThread(bool createSuspended, AppReceiverId windowHandle);
    ~TQVThread() override;

    // The thread object behind a message's WParam, or null when it has been freed. Valid on the
    // thread that creates and frees the thread objects (the user-interface thread).
    static TQVThread* FromWParam(std::uintptr_t wparam);
    // The WParam of this thread's messages: a serial number never given to another thread of
    // this process.
    std::uintptr_t ThreadId() const { return threadId_; }

    // Run request of the current run: set from outside, cleared by Initialise.
    std::atomic<bool> Running{false};
    std::int32_t Kind = tkNone;
    // Cleared before each message; the handler writes WM_THREADACK.
    std::atomic<std::int32_t> Reply{0};
    const AppReceiverId WindowHandle;
    std::atomic<bool> Initialised{false};
    // Sent with WM_PROCESSMESSAGES; the worker's own text.
    std::string StatusText;

    // The reply wait: at most ReplyPollLimit sleeps of ReplyPollMs, each ended early by the
    // acknowledgement. Tests shorten them; set them before the thread starts.
    int ReplyPollMs = 100;
    int ReplyPollLimit = 100;

    // Per-run set-up: clears Running and Initialised, prepares the run, sets Initialised.
    virtual bool Initialise();
    // Per-run clean-up, before WM_THREADDONE.
    virtual void Finalise();
    // Waits for the event in slices (safe points), with WM_PROCESSMESSAGES heartbeats when
    // postStatus is set. True when the event was set; false after total ms, when the thread is
    // terminated, and for a wait that began with Running set, when Running is cleared.
    virtual bool WaitForEvent(WaitableEvent* event, int totalMs, bool postStatus, int sliceMs);

    // Posts the message with this thread as WParam and waits for the acknowledgement. Nothing is
    // posted by a terminated thread; a hold that is pending is waited out first on the worker,
    // while from any other thread a held thread posts nothing.
    void SendAppMessage(unsigned message, std::intptr_t lparam = 0, std::any payload = {});
    // The same with a copy of the text as payload (LParam 0).
    void SendAppMessage(unsigned message, const std::string& text);
    // Posts the message with this thread as WParam and goes on without waiting for an answer;
    // done runs once the window is through with it (see PostAppMessage). The hold rules of
    // SendAppMessage apply. False when nothing was posted (done then does not run).
    bool PostUnanswered(unsigned message, std::intptr_t lparam, std::any payload, std::function<void()> done);
    // WM_ACTIONERROR with "<date time> - <where> - <message>".
    void SendActionError(const std::string& where, const std::string& message);

protected:
    // The last step of a run: WM_THREADDONE without waiting, after a stop too. Its handler acts
    // only on a thread it still finds: one that its stopper has freed meanwhile is found by
    // nothing.
    void PostThreadDone();

private:
    bool WaitForReply();
    const std::uintptr_t threadId_;
    std::atomic<bool> reportingSendError_{false};
};
