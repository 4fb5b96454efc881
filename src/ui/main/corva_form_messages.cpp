// The main form's message map and the handlers of the worker threads' messages. A worker posts a
// message naming itself by its serial id and polls its Reply until the handler writes
// WM_THREADACK; the handler holds the worker around every access to it. The thread is always
// looked up again by its id after anything that may process messages (a box, a report, a stop),
// because a nested handler may have freed it meanwhile.
#include "ui/main/corva_form.h"

#include "alarmio/input_ports.h"
#include "alarmio/key_pad.h"
#include "alarmio/output_ports.h"
#include "alarmio/schedule.h"
#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"
#include "alarmio/swipe_card.h"
#include "engine/corva.h"
#include "engine/job_folder.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "notify/update_thread.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "remote/corva_data.h"
#include "remote/ipc_thread.h"
#include "remote/status_files.h"
#include "remote/remote.h"
#include "remote/remote_thread.h"
#include "runtime/threads/action_thread.h"
#include "runtime/shared/log.h"
#include "runtime/threads/thread_reports.h"
#include "runtime/utility.h"
#include "store/images.h"
#include "store/player_thread.h"
#include "store/recorder.h"
#include "toolkit/dialog_service.h"
#include "toolkit/message_pump.h"
#include "ui/main/remote_apply.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image_files.h"
#include "video/image.h"
#include "video/ip_camera_thread.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

constexpr std::int32_t Ack = static_cast<std::int32_t>(WM_THREADACK);

constexpr int EmailTestBit = TCorvaForm::TCorva::EmailTestBit;
constexpr int FTPTestBit = TCorvaForm::TCorva::FTPTestBit;
constexpr int SMSTestBit = TCorvaForm::TCorva::SMSTestBit;
constexpr int RemoteTestBit = TCorvaForm::TCorva::RemoteTestBit;

// The status-bar LED's pictures.
constexpr int LedIdle = 0;
constexpr int LedReceived = 1;
constexpr int LedError = 3;

// The keyboard hook's keystroke flags: bit 31 marks a release.
constexpr std::uint32_t KeyReleased = 0x80000000u;

constexpr const char* UpdateCheckForm = "yyyy-mm-dd hh:nn:ss.zzz";

// Holds a worker for a scope. The holds are lifted through the thread's id, so a thread freed
// meanwhile is not touched; only this scope's own holds are lifted, never one the engine placed.
class TThreadHold
{
public:
    explicit TThreadHold(TQVThread& thread) : id_(thread.ThreadId()) { Hold(thread); }
    ~TThreadHold() { Release(); }
    TThreadHold(const TThreadHold&) = delete;
    TThreadHold& operator=(const TThreadHold&) = delete;

    void Hold(TQVThread& thread)
    {
        thread.Suspend();
        ++holds_;
    }
    void Release()
    {
        TQVThread* thread = TQVThread::FromWParam(id_);
        for (; holds_ > 0; --holds_)
            if (thread)
                thread->Resume();
        holds_ = 0;
    }

private:
    std::uintptr_t id_;
    int holds_ = 0;
};

// Status messages of the handlers: white, gone after 5 seconds unless told otherwise.
void ShowStatus(TCorvaForm::TCorva& engine, const std::string& text, int seconds = 5)
{
    engine.SetStatusMessage(true, text, seconds, false, false, clWhite);
}

void ClearStatus(TCorvaForm::TCorva& engine)
{
    engine.SetStatusMessage(false, "", 0, false, false, clWhite);
}

void InformationBox(const std::string& text, const std::string& caption)
{
    Dialogs().MessageBox(text, caption, TMsgIcon::Information, TMsgButtons::Ok);
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The end of an update check on screen: the button's hint and the status line return.
void EndUpdateCheck(TCorvaForm& form, TCorvaForm::TCorva& e)
{
    form.SysUpdateButton->SetHint("Check for Updates...");
    form.SysUpdateButton->Widget()->update();
    if (e.Configuring)
        ShowStatus(e, "Press ESC to cancel", 0);
    else
        ClearStatus(e);
}

// The folder may be deleted: it lies strictly inside root (both resolved, links included).
bool StrictlyInside(const std::string& folder, const std::string& root)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path inner = fs::weakly_canonical(fs::path(folder), error);
    if (error)
        return false;
    const fs::path outer = fs::weakly_canonical(fs::path(root), error);
    if (error)
        return false;
    const fs::path relative = inner.lexically_relative(outer);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

} // namespace

void TCorvaForm::ConnectThreadMessages()
{
    // The platform's registry, shared with the keyboard-hook plug-in: the same name, the same number.
    KeyHookMessage = RegisterAppMessage("HKMQuorvaneKeyboard");
    ActivityDelayTimer->OnTimer = [this](TObject* sender) { ActivityDelayTimerTimer(sender); };
    activityDelayMs_ = ActivityDelayTimer->Interval();
}

bool TCorvaForm::event(QEvent* event)
{
    if (const AppMessageEvent* message = AppMessageEvent::From(event))
        if (Dispatch(*message) != TRoute::Framework)
            return true;
    return TForm::event(event);
}

TCorvaForm::TRoute TCorvaForm::Dispatch(const AppMessageEvent& message)
{
    switch (message.Message()) {
    case WM_THREADINIT: OnThreadInit(message); return TRoute::ThreadHandler;
    case WM_THREADDONE: OnThreadDone(message); return TRoute::ThreadHandler;
    case WM_PROCESSMESSAGES: OnProcessMessages(message); return TRoute::ThreadHandler;
    case WM_ACTIONERROR: OnActionError(message); return TRoute::ThreadHandler;
    case WM_SENDEMAIL: OnSendEmail(message); return TRoute::ThreadHandler;
    case WM_SENDFILES: OnSendFiles(message); return TRoute::ThreadHandler;
    case WM_SENDSMS: OnSendSMS(message); return TRoute::ThreadHandler;
    case WM_VERSION: OnVersion(message); return TRoute::ThreadHandler;
    case WM_PLAYERIMAGE: OnPlayerImage(message); return TRoute::ThreadHandler;
    case WM_SCHEDULECHANGE: OnScheduleChange(message); return TRoute::ThreadHandler;
    case WM_SCHEDULESTATE: OnScheduleState(message); return TRoute::ThreadHandler;
    case WM_REMOTE: OnRemote(message); return TRoute::ThreadHandler;
    case WM_STATUS: OnStatus(message); return TRoute::ThreadHandler;
    case WM_DATA: OnData(message); return TRoute::ThreadHandler;
    case WM_IPCAMERAUPDATE: OnIpCameraUpdate(message); return TRoute::ThreadHandler;
    case WM_CAMERAMOVE: OnCameraMove(message); return TRoute::ThreadHandler;
    case WM_IMAGERECEIVED: OnImageReceived(message); return TRoute::ThreadHandler;
    case WM_LOGNOTE: OnLogNote(message); return TRoute::ThreadHandler;
    default: break;
    }
    // Compared only after the table: a registered number is never a thread message.
    if (KeyHookMessage != 0 && message.Message() == KeyHookMessage) {
        OnKeyHook(message);
        return TRoute::KeyHook;
    }
    return TRoute::Framework;
}

bool TCorvaForm::Handler(const char* where, const std::function<void()>& body)
{
    // An engine whose construction failed is half built and the program is ending: nothing
    // reaches it any more.
    if (!Corva || Corva->Failed())
        return false;
    TCorva* engine = Corva.get();
    return Guarded(where, [engine](const std::string& w, const std::string& m) { engine->ReportError(w, m); },
                   body);
}

void TCorvaForm::Acknowledge(std::uintptr_t threadId)
{
    if (TQVThread* thread = TQVThread::FromWParam(threadId)) {
        TThreadHold hold(*thread);
        thread->Reply = Ack;
    }
}

bool TCorvaForm::ThreadHandler(const char* where, const AppMessageEvent& message, std::int32_t currentKind,
                               bool reportEmpty, const std::function<void(const TPosted&)>& body)
{
    return Handler(where, [&] {
        const std::uintptr_t id = message.WParam();
        if (id == 0 && reportEmpty)
            throw Exception("Invalid Thread Message");
        TQVThread* thread = TQVThread::FromWParam(id);
        if (!thread || (currentKind != 0 && !IsCurrentThread(currentKind, thread)))
            return;
        body(TPosted{id, *thread, *Corva});
    });
}

bool TCorvaForm::IsCurrentThread(std::int32_t kind, const TQVThread* thread) const
{
    const TCorva& e = *Corva;
    switch (kind) {
    case tkEmail: return thread == e.CurrentEmailThread;
    case tkFTP: return thread == e.CurrentFTPThread;
    case tkSMS: return thread == e.CurrentSMSThread;
    case tkUpdate: return thread == e.UpdateThread.get();
    case tkPlayer: return thread == e.PlayerThread.get();
    case tkScheduler:
        return e.Scheduler && e.Scheduler->Configuration &&
               thread == e.Scheduler->Configuration->SchedulerThread.get();
    case tkRemote: return e.Remote && thread == e.Remote->RemoteThread.get();
    case tkIPC: return thread == e.IPCThread.get();
    case tkIpCamera:
        return e.Camera && e.Camera->Configuration && thread == e.Camera->Configuration->IpCameraThread;
    default: return false;
    }
}

// ---- Thread lifetime ----

void TCorvaForm::OnThreadInit(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnThreadInit", message, 0, false, [&](const TPosted& p) {
        TQVThread* thread = &p.Thread;
        TThreadHold hold(*thread);
        TCorva& e = p.Engine;
        switch (thread->Kind) {
        case tkEmail: e.CurrentEmailThread = thread; e.EmailThreadActive = true; break;
        case tkFTP: e.CurrentFTPThread = thread; e.FTPThreadActive = true; break;
        case tkSMS: e.CurrentSMSThread = thread; e.SMSThreadActive = true; break;
        default: break;
        }
        // A thread of an unknown kind waits out its poll limit.
        if (thread->Kind >= tkEmail && thread->Kind <= tkIpCamera)
            thread->Reply = Ack;
    });
}

void TCorvaForm::ReleaseActionThread(TQVThread* thread, bool stopped)
{
    TCorva& e = *Corva;
    const std::int32_t kind = thread->Kind;
    const std::uintptr_t id = thread->ThreadId();
    const bool wasStopped = thread->Terminated();
    std::string tempFolder;
    if (const auto* action = dynamic_cast<const TActionThread*>(thread))
        tempFolder = action->TempFolder;
    // An MMS picture's upload that ends with its requests still held did not put the picture up
    // (a success has sent them): they are not sent.
    const bool mmsTestFailed = kind == tkFTP && e.DropMMSRequests(id, "Unable to Upload MMS Image");

    // A stopped thread is freed, uncounted and taken out of its place by the stop itself, which
    // processes messages while it waits: its done message may do all that first, in there.
    if (stopped) {
        e.StopThread(thread);
        e.EmailThreadActive = e.CurrentEmailThread != nullptr;
        e.FTPThreadActive = e.CurrentFTPThread != nullptr;
        e.SMSThreadActive = e.CurrentSMSThread != nullptr;
    } else {
        // The place names the newest thread of its kind (several SMS threads run at once): an
        // older one that ends leaves it, and its active flag, to the newer one.
        const auto vacate = [thread](TQVThread*& place, bool& active, int& count) {
            if (place == thread) {
                place = nullptr;
                active = false;
            }
            --count;
        };
        switch (kind) {
        case tkEmail: vacate(e.CurrentEmailThread, e.EmailThreadActive, e.EmailThreadCount); break;
        case tkFTP: vacate(e.CurrentFTPThread, e.FTPThreadActive, e.FTPThreadCount); break;
        case tkSMS: vacate(e.CurrentSMSThread, e.SMSThreadActive, e.SMSThreadCount); break;
        default: break;
        }
        delete thread;
    }

    // A thread of the running test that ends without reporting leaves the test waiting for
    // nothing; a thread stopped (after its success, or given up) had its say or was not heard.
    const int testBit = stopped || wasStopped ? 0 : kind == tkEmail ? EmailTestBit : kind == tkFTP ? FTPTestBit : SMSTestBit;
    if (e.AnswersTest(id, testBit))
        e.EndTest(testBit);

    if ((kind == tkEmail || kind == tkFTP) && !tempFolder.empty() && Utility) {
        const std::string folder = JobFolder(tempFolder);
        // The folder name came from the thread: only a folder of our own temporary area goes.
        if (StrictlyInside(folder, Utility->DataFolder + "Temp/"))
            Utility->DeleteFolder(folder, true);
        else
            e.ReportError("TCorvaForm::OnThreadDone",
                          "Temporary folder not deleted, it is not inside the data folder's Temp: " + folder);
    }
    if (mmsTestFailed) {
        e.EndTest(SMSTestBit);
        if (e.Log)
            e.Log->WriteRecord("SMS Test failed");
        ShowStatus(e, "SMS Test failed");
        InformationBox("SMS Test failed", "SMS Test Completed");
    }
    // The next alert's notice of the kind, if one waits.
    if (kind == tkEmail || kind == tkFTP)
        e.SendWaitingNotice(kind);
}

void TCorvaForm::OnThreadDone(const AppMessageEvent& message)
{
    // The thread has left its run: nothing to hold or acknowledge. One that is gone was freed by
    // whoever stopped it; one that did not end in time was parked, and is freed there.
    ThreadHandler("TCorvaForm::OnThreadDone", message, 0, false, [&](const TPosted& p) {
        TQVThread* thread = &p.Thread;
        TCorva& e = p.Engine;
        if (TCorva::IsParked(thread))
            return;
        const std::int32_t kind = thread->Kind;
        if (kind == tkEmail || kind == tkFTP || kind == tkSMS) {
            ReleaseActionThread(thread, false);
            return;
        }
        if (kind == tkRemote)
            e.EndTest(RemoteTestBit);
        if (!IsCurrentThread(kind, thread))
            return;
        switch (kind) {
        case tkUpdate: e.UpdateThread.reset(); break;
        case tkPlayer: e.PlayerThread.reset(); break;
        case tkScheduler: e.Scheduler->Configuration->SchedulerThread.reset(); break;
        case tkRemote: e.Remote->RemoteThread.reset(); break;
        case tkIPC: e.IPCThread.reset(); break;
        case tkIpCamera:
            delete e.Camera->Configuration->IpCameraThread;
            e.Camera->Configuration->IpCameraThread = nullptr;
            break;
        default: break;
        }
    });
}

void TCorvaForm::OnProcessMessages(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnProcessMessages", message, 0, false, [&](const TPosted& p) {
        // The text travels in the message, so the thread need not be held to read it.
        const std::string text = message.Text();
        if (!text.empty())
            ShowStatus(p.Engine, text, 0);
        ProcessMessages();
        Acknowledge(p.Id);
    });
}

void TCorvaForm::OnLogNote(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnLogNote", message, 0, false, [&](const TPosted& p) {
        if (const std::string text = message.Text(); !text.empty() && p.Engine.Log)
            p.Engine.Log->WriteRecord(text);
        Acknowledge(p.Id);
    });
}

// ---- Results and errors ----

namespace {

// Where the engine keeps the outcome of each kind of notification thread.
struct TOutcomePlace
{
    std::int32_t kind;
    TQVThread* TCorvaForm::TCorva::*current;
    bool TCorvaForm::TCorva::*succeeded;
    bool TCorvaForm::TCorva::*finished;
};

constexpr TOutcomePlace OutcomePlaces[] = {
    {tkEmail, &TCorvaForm::TCorva::CurrentEmailThread, &TCorvaForm::TCorva::EmailSucceeded,
     &TCorvaForm::TCorva::EmailFinished},
    {tkFTP, &TCorvaForm::TCorva::CurrentFTPThread, &TCorvaForm::TCorva::FTPSucceeded,
     &TCorvaForm::TCorva::FTPFinished},
    {tkSMS, &TCorvaForm::TCorva::CurrentSMSThread, &TCorvaForm::TCorva::SMSSucceeded,
     &TCorvaForm::TCorva::SMSFinished},
};

// What every result of an e-mail, FTP or SMS thread starts with: the job of its kind is finished,
// with or without success; a success also names its thread as the current one of its kind.
void RecordOutcome(TCorvaForm::TCorva& e, std::int32_t kind, TQVThread* succeeded)
{
    for (const TOutcomePlace& place : OutcomePlaces) {
        if (place.kind != kind)
            continue;
        if (succeeded)
            e.*place.current = succeeded;
        e.*place.succeeded = succeeded != nullptr;
        e.*place.finished = true;
    }
}

// How a result is told: when it answers the settings test of testBit (the result of one of the
// test's threads), the test ends and its text is logged, shown and put in a box; otherwise the
// ordinary text is logged and shown. An empty text is left out.
struct TAnnouncement
{
    int testBit;
    std::string testLogged;
    std::string testStatus;
    std::string testBox;
    const char* testCaption;
    std::string logged;
    std::string status;
};

void Announce(TCorvaForm::TCorva& e, std::uintptr_t threadId, const TAnnouncement& a)
{
    const bool test = e.AnswersTest(threadId, a.testBit);
    if (test)
        e.EndTest(a.testBit);
    const std::string& logged = test ? a.testLogged : a.logged;
    const std::string& status = test ? a.testStatus : a.status;
    if (!logged.empty() && e.Log)
        e.Log->WriteRecord(logged);
    if (!status.empty())
        ShowStatus(e, status);
    if (test)
        InformationBox(a.testBox, a.testCaption);
}

// What an error of an action thread does to the engine and on screen while a settings test of
// its kind is pending, and otherwise.
struct TFailureRow
{
    std::int32_t kind;
    int testBit;
    const char* testText;  // logged, shown as status and in a box
    const char* testCaption;
    const char* status;  // without a pending test; null: none
};

constexpr TFailureRow FailureRows[] = {
    {tkEmail, EmailTestBit, "Email Test failed", "Email Test Completed", "Email failed"},
    {tkFTP, FTPTestBit, "Image Upload Test failed", "Upload Test Completed", "Files Upload failed"},
    {tkSMS, SMSTestBit, "SMS Test failed", "SMS Test Completed", "SMS failed"},
    {tkRemote, RemoteTestBit, "Remote Update Test failed", "Remote Update Test Completed", nullptr},
};

const TFailureRow* FailureRowOf(std::int32_t kind)
{
    for (const TFailureRow& row : FailureRows)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

} // namespace

void TCorvaForm::OnActionError(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnActionError", message, 0, true, [&](const TPosted& p) {
        const std::uintptr_t id = p.Id;
        TQVThread* thread = &p.Thread;
        TCorva& e = p.Engine;
        TThreadHold hold(*thread);
        const std::int32_t kind = thread->Kind;
        const std::string text = message.Text();
        auto report = [&] { e.ReportError("TCorvaForm::OnActionError Thread Error = ", text); };
        auto showFailure = [&](const TFailureRow& row) {
            Announce(e, id, {row.testBit, row.testText, row.testText, row.testText, row.testCaption, "",
                             row.status ? row.status : ""});
        };

        switch (kind) {
        case tkEmail:
        case tkFTP:
        case tkSMS: {
            RecordOutcome(e, kind, nullptr);
            report();
            showFailure(*FailureRowOf(kind));
            hold.Release();
            Acknowledge(id);
            break;
        }
        case tkUpdate: {
            // A check the user asked for always ends with a word to the user.
            const bool userStarted = e.UpdateThread && thread == e.UpdateThread.get() && e.UpdateThread->UserStarted;
            thread->Reply = Ack;
            hold.Release();
            report();
            if (userStarted) {
                EndUpdateCheck(*this, e);
                Dialogs().MessageBox("Unable to check for updates.", "Update Error", TMsgIcon::Error, TMsgButtons::Ok);
            }
            break;
        }
        case tkIPC:
            thread->Reply = Ack;
            report();
            break;
        case tkPlayer:
        case tkScheduler:
            report();
            Acknowledge(id);
            break;
        case tkRemote:
            showFailure(*FailureRowOf(kind));
            Acknowledge(id);
            report();
            break;
        case tkIpCamera:
            ShowActivityLed(LedError, text);
            ShowStatus(e, text);
            FormPanel->SetFrameColor(clRed);
            RestartActivityDelay();
            thread->Reply = Ack;
            break;
        default: break;
        }
    });
}

void TCorvaForm::StopReportedThread(std::uintptr_t threadId)
{
    TQVThread* thread = TQVThread::FromWParam(threadId);
    if (!thread)
        return;
    {
        // Told to end before it runs on. The stop below frees it and keeps the counts, unless its
        // done message, handled while the stop waits, has done so already.
        TThreadHold hold(*thread);
        thread->Reply = Ack;
        thread->Terminate();
    }
    ReleaseActionThread(thread, true);
}

void TCorvaForm::OnSendEmail(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnSendEmail", message, 0, true, [&](const TPosted& p) {
        RecordOutcome(p.Engine, tkEmail, &p.Thread);
        const TEmailSentReport* sent = message.Payload<TEmailSentReport>();
        const std::string recipient = sent ? sent->Recipient : "";
        const std::string sender = sent ? sent->Sender : "";
        const std::string addresses = " To " + Quoted(recipient) + " From " + Quoted(sender);
        const std::string text = "Email Test Message successfully sent" + addresses;
        Announce(p.Engine, p.Id,
                 {EmailTestBit, text, "Email Test Message successfully sent", text, "Email Test Completed",
                  "Email Message successfully sent" + addresses, "Email successfully sent"});
        StopReportedThread(p.Id);
    });
}

void TCorvaForm::OnSendFiles(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnSendFiles", message, 0, false, [&](const TPosted& p) {
        RecordOutcome(p.Engine, tkFTP, &p.Thread);
        const TFilesSentReport* job = message.Payload<TFilesSentReport>();
        const TFilesSentReport none;
        if (!job)
            job = &none;
        const std::string server = Quoted(job->Server);
        const std::string text = "Test Images successfully uploaded to FTP Server " + server;
        // A deletion is never the upload test's.
        const int testBit = job->Deletion ? 0 : FTPTestBit;
        const std::string what = job->Deletion ? "Files successfully deleted"
                                 : job->JobType == 1 ? "Remote Configuration successfully uploaded"
                                                     : "Images successfully uploaded";
        const std::string where = job->Deletion ? " from FTP Server " : " to FTP Server ";
        Announce(p.Engine, p.Id,
                 {testBit, text, "Test Images successfully uploaded", text, "Image Upload Test Completed",
                  what + where + server, what});
        // An MMS picture is on its host: the gateway's requests that waited for it go.
        if (!job->Deletion)
            p.Engine.SendMMSRequests(p.Id);
        StopReportedThread(p.Id);
    });
}

void TCorvaForm::OnSendSMS(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnSendSMS", message, 0, true, [&](const TPosted& p) {
        RecordOutcome(p.Engine, tkSMS, &p.Thread);
        const char* const text = "SMS Test Message successfully sent";
        Announce(p.Engine, p.Id,
                 {SMSTestBit, text, text, text, "SMS Test Completed", "SMS Message successfully sent",
                  "SMS successfully sent"});
        StopReportedThread(p.Id);
    });
}

void TCorvaForm::OnVersion(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnVersion", message, tkUpdate, false, [&](const TPosted& p) {
        TCorva& e = p.Engine;
        if (!e.GridMode && !e.PlayerMode && !e.SecurityLogMode) {
            bool userStarted = false;
            {
                TThreadHold hold(p.Thread);
                userStarted = e.UpdateThread->UserStarted;
            }
            e.CheckVersion(userStarted, true);
            const TDateTime now = Now();
            if (!e.IniFile.empty()) {
                SetFileNormal(e.IniFile);
                ::IniFile(e.IniFile).WriteString("General", "Last Update Check", FormatDateTime(UpdateCheckForm, now));
                SetFileHiddenReadOnly(e.IniFile);
            }
            e.LastUpdateCheck = now;
        }
        Acknowledge(p.Id);
        EndUpdateCheck(*this, e);
    });
}

void TCorvaForm::OnPlayerImage(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnPlayerImage", message, 0, false, [&](const TPosted& p) {
        const std::string fileName = message.Text();
        // The player goes on with its next image even when this one cannot be shown.
        {
            TThreadHold hold(p.Thread);
            p.Engine.ShowPlayerImage(fileName);
        }
        Acknowledge(p.Id);
    });
}

// ---- The scheduler, the remote control and the status exchange ----
// Only the current thread of each kind is heard. The remote control's and the status exchange's
// work belongs to their modules and comes with them; until then no acknowledgement is written, as
// after a failed handler, so that a request never counts as answered when nothing was done.

void TCorvaForm::OnScheduleChange(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnScheduleChange", message, tkScheduler, false, [&](const TPosted& p) {
        TCorva& e = p.Engine;
        TScheduler::TConfiguration& c = *e.Scheduler->Configuration;
        std::string text;
        bool notify = false;
        bool bySMS = false;
        bool byEmail = false;
        {
            TThreadHold hold(p.Thread);
            TSchedulerThread& thread = *c.SchedulerThread;
            // The state copies wait for the pass's end (WM_SCHEDULESTATE): here, halfway through,
            // the schedules after this one are not counted yet.
            if (const TSchedule* s = thread.ChangedSchedule(message.LParam(), message.Payload<TScheduleChangeNote>())) {
                text = "\"" + s->Name + "\" " + (s->Active ? "Started" : "Stopped");
                notify = s->Active ? s->NotifyOnStart : s->NotifyOnStop;
                bySMS = s->NotifyBySMS;
                byEmail = s->NotifyByEmail;
            }
        }
        if (!text.empty()) {
            e.Log->WriteRecord(text);
            e.SetStatusMessage(true, text, 5);
            if (notify && bySMS && e.SMS)
                for (const auto& gateway : e.SMS->Configuration->Gateways)
                    if (!gateway->NotifyByMMS)
                        e.SendSMS(gateway->Index, text, 2);
            if (notify && byEmail)
                e.SendEmail(text, false, 2);
        }
        Acknowledge(p.Id);
    });
}

void TCorvaForm::OnScheduleState(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnScheduleState", message, tkScheduler, false, [&](const TPosted& p) {
        TCorva& e = p.Engine;
        TScheduler::TConfiguration& c = *e.Scheduler->Configuration;
        TSchedulerThread& thread = *c.SchedulerThread;
        bool firstCall = false;
        TScheduleStateNote pass;  // the state as the pass left it
        {
            TThreadHold hold(p.Thread);
            const TScheduleStateNote* state = message.Payload<TScheduleStateNote>();
            pass = state ? *state : TScheduleStateNote{thread.AnyActive, thread.RecorderFlag, thread.SecurityFlag};
            thread.PublishState(pass);
            firstCall = thread.FirstStateCall;
        }
        // A changed recorder or security flag is only published (the pass published it too).
        if (message.LParam() == 0 && FollowSchedule(pass, firstCall)) {
            TThreadHold hold(p.Thread);
            thread.FirstStateCall = false;
        }
        Acknowledge(p.Id);
    });
}

bool TCorvaForm::FollowSchedule(const TScheduleStateNote& state, bool firstCall)
{
    TCorva& e = *Corva;
    TScheduler::TConfiguration& c = *e.Scheduler->Configuration;
    // The system follows the schedules only while the main window shows the camera and the
    // scheduler is on. A panic holds the system until its end, which applies the schedule then
    // in force.
    if (e.Starting || e.Configuring || e.GridMode || e.PlayerMode || e.SecurityLogMode || !c.EnableScheduler ||
        c.PanicHeld)
        return false;
    e.Running = state.AnyActive;
    if (e.Camera->Configuration->Enabled && e.Running)
        e.ResizeWindow(-1, -1);
    e.StartStopCamera(e.Running, true, firstCall);
    const bool recording = e.Running && state.Recorder;
    TRecorder::TConfiguration& recorder = *e.Recorder->Configuration;
    recorder.RecordImages = recording;
    if (recording)
        recorder.NewSequence = true;
    recorder.ShowRecordingState();
    return true;
}

void TCorvaForm::OnRemote(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnRemote", message, tkRemote, false, [&](const TPosted& p) {
        {
            // The page travels as a copy; the hold keeps the thread from polling meanwhile. A
            // failure is reported by the handler's guard and leaves the page unacknowledged.
            TThreadHold hold(p.Thread);
            const TRemotePage* page = message.Payload<TRemotePage>();
            const char* const test = "Remote Update Test successful";
            if (page && ApplyRemotePage(*this, *page)) {
                const char* const done = "Remote Update Completed";
                Announce(p.Engine, p.Id, {RemoteTestBit, test, test, test, "Remote Update Test Completed", done, done});
            } else if (page && p.Engine.Configuring && p.Engine.AnswersTest(p.Id, RemoteTestBit)) {
                // The pane's test fetched its page: that is what it tried. Nothing of the page is
                // applied while the pane is open.
                Announce(p.Engine, p.Id, {RemoteTestBit, test, test, test, "Remote Update Test Completed", "", ""});
            }
        }
        Acknowledge(p.Id);
    });
}

// ---- Status requests of the web server (the shared record) ----

namespace {

// The log copy, the live image and the last-motion picture the web server serves for this copy;
// the live image's time text, "Image Unavailable" for the placeholder.
std::string PublishStatusFiles(TCorvaForm::TCorva& e, bool displayEmpty)
{
    const std::string data = e.Utility->DataFolder;
    status_files::MirrorFile(data + "Quorvane.log", data + "WWW/log/Quorvane.log");
    e.PublishTriggerPicture();

    const std::string images = data + "WWW/images/";
    const std::string pid = std::to_string(getpid());
    const std::string target = images + "camera/" + pid + ".jpg";
    const TCorvaImageList& buffer = *e.ImageBuffer;
    if (!corva_data::UsePlaceholderImage(e.Camera->Configuration->LiveVideo, buffer.Count() == 0, displayEmpty)) {
        const int newest = buffer.Count() - 1;
        const std::string name = buffer.Names()[static_cast<std::size_t>(newest)];
        const std::string written = e.SaveImage(images + "camera/", pid, newest, "jpg");
        const bool placed = !written.empty() &&
                            (e.Running ? status_files::PlaceWritten(written, target)
                                       : status_files::PlaceJpeg(status_files::MarkCameraStopped(ReadJpegFile(written)),
                                                                 target));
        if (!written.empty() && !e.Running) {
            std::error_code error;
            std::filesystem::remove(written, error);
        }
        if (placed) {
            const double taken = e.Utility->FileStampToDateTime(name.substr(0, 24));
            return e.Utility->FormatDateTimeEx(taken, '/', e.USDateFormat ? "mm/dd/yyyy" : "dd/mm/yyyy", ':', "");
        }
    }
    status_files::PlaceCopy(images + "noimage.jpg", target);
    return "Image Unavailable";
}

// The module switches in the record's order; MakePermanent has no module.
corva_data::TSwitches ModuleSwitches(const TCorvaForm::TCorva& e)
{
    corva_data::TSwitches s{};
    s[0] = e.Camera->Configuration->Enabled;
    s[1] = e.Running;
    s[2] = e.Recorder->Configuration->RecordImages;
    s[3] = e.Scheduler->Configuration->EnableScheduler;
    s[4] = e.FTP->Configuration->UploadImages;
    s[5] = e.SMS->Configuration->NotifyBySMS;
    s[6] = e.Email->Configuration->NotifyByEmail;
    s[7] = e.Images->Configuration->SaveImages;
    s[8] = e.Run->Configuration->RunPrograms;
    s[9] = e.InputPorts->Configuration->EnableInputs;
    s[10] = e.OutputPorts->Configuration->EnableOutputs;
    s[12] = e.OutputPorts->Configuration->SirenRunning;
    return s;
}

} // namespace

void TCorvaForm::OnStatus(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnStatus", message, tkIPC, false, [&](const TPosted& p) {
        TThreadHold hold(p.Thread);
        auto* ipc = dynamic_cast<TIPCThread*>(&p.Thread);
        _CorvaData* record = ipc ? ipc->Record() : nullptr;
        if (!record)
            return;
        TCorva& e = p.Engine;
        corva_data::TStatusAnswer answer;
        answer.LiveImageTime = PublishStatusFiles(e, StringGrid->BackgroundBitmap().Empty());
        answer.LastMotionTime = e.TriggerImageCaption;
        answer.Title = e.WindowTitle;
        answer.InstanceNumber = Utility ? Utility->InstanceId : 0;
        answer.Switches = ModuleSwitches(e);
        answer.Status = corva_data::StatusFromPanel(e.Running, StatusPanel->Color());
        corva_data::WriteStatusAnswer(*record, answer);
        p.Thread.Reply = Ack;
    });
}

void TCorvaForm::OnData(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnData", message, tkIPC, false, [&](const TPosted& p) {
        TThreadHold hold(p.Thread);
        auto* ipc = dynamic_cast<TIPCThread*>(&p.Thread);
        _CorvaData* record = ipc ? ipc->Record() : nullptr;
        if (!record)
            return;
        TCorva& e = p.Engine;
        _CorvaData given;
        std::memcpy(&given, record, sizeof given);
        const corva_data::TSwitches wanted = corva_data::ReadSwitches(given);

        bool& cameraEnabled = e.Camera->Configuration->Enabled;
        if (wanted[0] != cameraEnabled && e.CameraAvailable())
            cameraEnabled = wanted[0];
        if (cameraEnabled && wanted[1] != e.Running && !e.Starting && !e.Configuring && !e.GridMode) {
            if (e.CancelCountdown > 0) {
                e.AlertInProgress = false;
                e.CancelCountdown = 0;
            }
            StartStopButtonClick(StartStopButton);
        }
        if (wanted[2] != e.Recorder->Configuration->RecordImages)
            StartStopRecorderButtonClick(StartStopRecorderButton);
        TScheduler::TConfiguration& scheduler = *e.Scheduler->Configuration;
        if (wanted[3] != scheduler.EnableScheduler) {
            scheduler.EnableScheduler = wanted[3];
            scheduler.AddModifyDeleteSchedules();
        }
        const struct
        {
            int index;
            bool* setting;
            TControl* indicator;
        } actions[] = {
            {4, &e.FTP->Configuration->UploadImages, UploadActionIndicator},
            {5, &e.SMS->Configuration->NotifyBySMS, MobileActionIndicator},
            {6, &e.Email->Configuration->NotifyByEmail, EmailActionIndicator},
            {7, &e.Images->Configuration->SaveImages, ArchiveActionIndicator},
            {8, &e.Run->Configuration->RunPrograms, ProgramsActionIndicator},
            {9, &e.InputPorts->Configuration->EnableInputs, nullptr},
            {10, &e.OutputPorts->Configuration->EnableOutputs, OutputActionIndicator},
        };
        for (const auto& a : actions) {
            if (wanted[static_cast<std::size_t>(a.index)] == *a.setting)
                continue;
            *a.setting = wanted[static_cast<std::size_t>(a.index)];
            if (a.indicator)
                e.SetActionIndicator(a.indicator, false);
        }
        if (wanted[12] != e.OutputPorts->Configuration->SirenRunning)
            e.OutputPorts->Configuration->StartStopSiren(wanted[12], 0);
        e.WriteConfigurationToPanel();
        if (wanted[corva_data::MakePermanentIndex])
            e.WriteToIniFile();

        // The requester reads back the camera's two switches.
        record->EnableCamera = cameraEnabled ? 1 : 0;
        record->StartCamera = e.Running ? 1 : 0;
        record->Request = 0;
        p.Thread.Reply = Ack;
    });
}

// ---- Keys ----

void TCorvaForm::FormKeyDown(TObject*, unsigned short& Key, TShiftState Shift)
{
    if (!Corva || Corva->Failed())
        return;
    TCorva& e = *Corva;
    // The key that follows an accepted code in this window is the reader's, not a hot key.
    for (bool* accepted : {e.KeyPad && e.KeyPad->Configuration ? &e.KeyPad->Configuration->Authenticated : nullptr,
                           e.SwipeCard && e.SwipeCard->Configuration ? &e.SwipeCard->Configuration->Authenticated
                                                                      : nullptr}) {
        if (accepted && *accepted) {
            *accepted = false;
            Key = 0;
            return;
        }
    }
    Handler("TCorvaForm::FormKeyDown", [&] { e.ParseHotKeys(Key, Shift); });
}

void TCorvaForm::OnKeyHook(const AppMessageEvent& message)
{
    Handler("TCorvaForm::OnKeyHook", [&] {
        if (static_cast<std::uint32_t>(message.LParam()) & KeyReleased)
            return;
        TCorva& e = *Corva;
        if (e.Configuring || e.PlayerMode || e.GridMode || e.SecurityLogMode)
            return;
        // The card reader sees the key first; the key pad gets the same key after it.
        unsigned short key = static_cast<unsigned short>(message.WParam() & 0xFFFF);
        if (e.SwipeCard)
            e.SwipeCard->ParseHotKeys(key, 0);
        if (e.KeyPad)
            e.KeyPad->ParseHotKeys(key, 0);
    });
}

// ---- Network camera ----

void TCorvaForm::OnIpCameraUpdate(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnIpCameraUpdate", message, tkIpCamera, false, [&](const TPosted& p) {
        TThreadHold hold(p.Thread);
        p.Engine.IpCameraConnected = message.LParam() != 0;
        p.Thread.Reply = Ack;
    });
}

void TCorvaForm::OnCameraMove(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnCameraMove", message, tkIpCamera, false, [&](const TPosted& p) {
        TThreadHold hold(p.Thread);
        // Motion seen while the camera pans, tilts or zooms is the camera's own.
        p.Engine.DetectorAccepted = message.LParam() == 0;
        p.Thread.Reply = Ack;
    });
}

void TCorvaForm::OnImageReceived(const AppMessageEvent& message)
{
    ThreadHandler("TCorvaForm::OnImageReceived", message, tkIpCamera, false, [&](const TPosted& p) {
        // A posted image waits for no answer, so its thread may have accepted a newer one since.
        const bool posted = message.LParam() == TIpCameraThread::ImagePosted;
        const auto* poller = posted ? dynamic_cast<const TIpCameraThread*>(&p.Thread) : nullptr;
        const std::shared_ptr<const TImage> newest = poller ? poller->LastImage() : nullptr;
        TImage image;
        if (newest)
            image = *newest;
        else if (const TImage* sent = message.Payload<TImage>())
            image = *sent;
        TakeNetworkImage(p.Engine, image);
        if (!posted)
            Acknowledge(p.Id);
    });
}

void TCorvaForm::TakeNetworkImage(TCorva& engine, const TImage& image)
{
    if (!image.Empty())
        engine.Camera->Configuration->LastNetworkImage = image;
    // The generator's next tick takes this image without asking the form for it.
    RefreshNetworkFrame();
    networkFrameFresh_ = true;
    ShowActivityLed(LedReceived, "Camera Image Received Successfully");
    ClearStatus(engine);
    RestartActivityDelay();
}

void TCorvaForm::ShowActivityLed(int image, const std::string& hint)
{
    // The LED shows its pictures as colours: dark when idle, lime for an image, red for an error.
    ActivityLed->SetColor(image == LedError ? clRed : clLime);
    ActivityLed->SetActive(image != LedIdle);
    if (!hint.empty())
        ActivityLed->SetHint(hint);
}

void TCorvaForm::RestartActivityDelay()
{
    // Stopping and starting the timer at every frame, ten times a second, cost more than the
    // rest of the frame's window work; the time is noted instead and the timer, should it fire
    // before the delay has run from the newest frame, waits out the rest.
    lastActivity_ = std::chrono::steady_clock::now();
    if (!ActivityDelayTimer->Enabled()) {
        ActivityDelayTimer->SetInterval(activityDelayMs_);
        ActivityDelayTimer->SetEnabled(true);
    }
}

void TCorvaForm::ActivityDelayTimerTimer(TObject*)
{
    using namespace std::chrono;
    const auto since = duration_cast<milliseconds>(steady_clock::now() - lastActivity_).count();
    if (since >= 0 && since < activityDelayMs_) {
        ActivityDelayTimer->SetInterval(static_cast<int>(activityDelayMs_ - since));
        return;
    }
    ActivityDelayTimer->SetEnabled(false);
    ShowActivityLed(LedIdle, "");
}
