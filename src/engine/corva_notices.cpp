// The notices an alert sends besides SMS and MMS: e-mail, the upload of its images and the user's
// programs.
#include "engine/corva.h"

#include "engine/job_folder.h"

#include "notify/email.h"
#include "notify/email_receiver.h"
#include "notify/email_thread.h"
#include "notify/ftp.h"
#include "notify/ics_ftp_thread.h"
#include "notify/run.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/thread_base.h"
#include "runtime/shared/log.h"
#include "runtime/system/started_programs.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/settings/page_fields.h"

#include <algorithm>
#include <utility>

namespace {

// Splits a program line into the program and its arguments' text. The program is the longest
// front part, ended at a blank, that names an existing file, so a path with blanks needs no
// quotes (the page accepts any existing file); failing that, the first word. The path helpers
// (ExtractFileParams) see arguments only after " -" or " /" and refuse a line holding ";" or a
// quote: they would drop the arguments of "light.sh on" and every line that quotes one.
void SplitProgramLine(const std::string& line, std::string& program, std::string& arguments)
{
    const std::string text = TrimText(line);
    for (std::size_t end = text.size(); end != std::string::npos && end > 0; end = text.rfind(' ', end - 1)) {
        if (IsRegularFile(text.substr(0, end))) {
            program = text.substr(0, end);
            arguments = TrimText(text.substr(end));
            return;
        }
    }
    const std::size_t blank = text.find_first_of(" \t");
    program = text.substr(0, blank);
    arguments = blank == std::string::npos ? std::string() : TrimText(text.substr(blank));
}

constexpr int AlertNotice = 3;  // the kind of an alert's e-mail

}  // namespace

void TCorvaForm::TCorva::DiscardUnstartedThread(TActionThread* thread)
{
    if (!thread)
        return;
    if (const std::string folder = JobFolder(thread->TempFolder); Utility && InsideTemp(folder, Utility->DataFolder + "Temp/"))
        Utility->DeleteFolder(folder, true);
    // The requests of an MMS picture that will not be uploaded go with it.
    if (thread->Kind == tkFTP)
        DropMMSRequests(thread->ThreadId(), nullptr);
    delete thread;
}

void TCorvaForm::TCorva::HoldNotice(TActionThread* thread, const std::string& sending, const std::string& what)
{
    std::deque<TWaitingNotice>& outbox = thread->Kind == tkEmail ? EmailOutbox : FTPOutbox;
    if (outbox.size() >= OutboxSize) {
        if (Log)
            Log->WriteRecord("Outbox full: the waiting " + outbox.front().What + " of the alert of " +
                             outbox.front().Made + " is dropped");
        DiscardUnstartedThread(outbox.front().Thread);
        outbox.pop_front();
    }
    const std::string made =
        Utility->FormatDateTimeEx(NoticeMoment(), '/', USDateFormat ? "mm/dd/yyyy" : "dd/mm/yyyy", ':', "");
    outbox.push_back({thread, sending, made, what});
    if (Log)
        Log->WriteRecord(what + " waits for the one still being sent (" + std::to_string(outbox.size()) + " waiting)");
}

void TCorvaForm::TCorva::SendWaitingNotice(int kind)
{
    const bool email = kind == tkEmail;
    if (!email && kind != tkFTP)
        return;
    std::deque<TWaitingNotice>& outbox = email ? EmailOutbox : FTPOutbox;
    int& count = email ? EmailThreadCount : FTPThreadCount;
    if (count > 0 || outbox.empty())
        return;
    const TWaitingNotice next = outbox.front();
    outbox.pop_front();
    (email ? CurrentEmailThread : CurrentFTPThread) = next.Thread;
    ++count;
    if (Log)
        Log->WriteRecord(next.Sending + " (alert of " + next.Made + ")");
    next.Thread->Resume();
}

void TCorvaForm::TCorva::DropWaitingNotices(const std::string& why)
{
    for (auto* outbox : {&EmailOutbox, &FTPOutbox}) {
        while (!outbox->empty()) {
            const TWaitingNotice notice = outbox->front();
            outbox->pop_front();
            if (Log)
                Log->WriteRecord(notice.What + " of the alert of " + notice.Made + " not sent: " + why);
            DiscardUnstartedThread(notice.Thread);
        }
    }
}

bool TCorvaForm::TCorva::SendEmail(const std::string& text, bool attachImages, int kind)
{
    TEmailThread* thread = nullptr;
    // An alert's e-mail never waits on an earlier one: it is made now, with this alert's images,
    // and waits in the outbox until the thread that works has ended.
    const bool waiting = EmailThreadCount > 0 && kind == AlertNotice;
    const bool started = GuardedReport("TCorvaForm::TCorva::SendEmail", [&] {
        if (EmailThreadCount > 0 && !waiting)
            throw Exception("Maximum number of Email Threads exceeded");
        if (!Email || !Email->Configuration)
            throw Exception("Pointer to Email settings is NULL");
        const TEmail::TConfiguration& settings = *Email->Configuration;
        if (std::none_of(settings.EmailReceivers.begin(), settings.EmailReceivers.end(),
                         [](const auto& receiver) { return receiver->Enabled; }))
            throw Exception("No Email Receivers Enabled");

        thread = new TThread<TEmailThread>(true, Form->Handle());
        if (!waiting) {
            CurrentEmailThread = thread;
            ++EmailThreadCount;
            NoteTestThread(thread->ThreadId(), EmailTestBit);
            SetStatusMessage(true, "Preparing to Send Email...");
        }

        const std::string server = EmailSettingText(settings.EmailServer, TEmail::ServerPlaceholder);
        if (!text.empty()) {
            thread->UseBodyText = true;
            thread->Body = text;
        }
        thread->MessageKind = kind;
        thread->NoticeTime = NoticeMoment();
        if (server.empty())
            throw Exception("Email Server not defined");

        thread->Utility->DateFormat = USDateFormat ? "mm/dd/yyyy" : "dd/mm/yyyy";
        thread->RequestTimeout = EmailConnectTimeout;
        thread->SendTimeout = EmailSendTimeout;
        thread->AuthLogin = settings.RequireAuthentication;
        thread->SslConnection = settings.RequireSSL;
        thread->CAFile = TrimText(settings.EmailCAFile);
        thread->Username = EmailSettingText(settings.EmailUsername, TEmail::UsernamePlaceholder);
        thread->Password = EmailSettingText(settings.EmailPassword, TEmail::PasswordPlaceholder);
        thread->Host = server;
        thread->Port = settings.EmailPort < 1 || settings.EmailPort == TEmail::DefaultPort
                           ? std::string("smtp")
                           : std::to_string(settings.EmailPort);

        thread->TempFolder = TempFolder + "Email/" + ThreadFolderName(*thread) + "/";
        const TFileSetChoice choice{settings.AttachSingleImage, settings.AttachAllImages, settings.AttachAVIMovie,
                                    settings.EmailFileNamePrefix};
        // With no attachment chosen the alert still goes, as text alone.
        // The attachments are written by the e-mail's thread before it sends.
        if (attachImages && (choice.SingleImage || choice.AllImages || choice.Movie)) {
            if (!HandFileSetOver(thread, &thread->EmailFiles, choice, "Unable to Create Email Attachment Image File(s)"))
                throw Exception("Unable to Create Email Attachment Image File(s)");
        }
        // Every receiver goes, enabled or not: the thread decides by the message's kind.
        for (const auto& receiver : settings.EmailReceivers)
            thread->Receivers.push_back(std::make_unique<TEmailReceiver>(*receiver));

        if (waiting) {
            HoldNotice(thread, "Sending Email Message", "Email");
            thread = nullptr;  // the outbox's now
            return;
        }
        Log->WriteRecord("Sending Email Message");
        thread->Resume();
    });
    if (!started) {
        if (thread && waiting)
            DiscardUnstartedThread(thread);
        else if (thread)
            StopThread(thread);
        if (!waiting) {
            SetStatusMessage(false);
            EmailFinished = true;
        }
    }
    PendingEmail = false;
    return started;
}

TICSFTPThread* TCorvaForm::TCorva::PrepareFTPThread(const TFtpSettings& settings, const std::string& remoteFolder,
                                                    int maxImageAge, int maxTotalMB, TICSFTPThread** made,
                                                    bool waiting)
{
    *made = nullptr;
    if (FTPThreadCount > 0 && !waiting)
        throw Exception("Exceeded Maximum number of FTP Threads");
    TICSFTPThread* thread = nullptr;
    try {
        thread = new TThread<TICSFTPThread>(true, Form ? Form->Handle() : 0);
    } catch (...) {
        throw Exception("Unable to Create FTP Thread");
    }
    *made = thread;
    if (!waiting) {
        CurrentFTPThread = thread;
        ++FTPThreadCount;
    }
    if (settings.Host.empty() || settings.Port < 2 || settings.Port > 65535)
        throw Exception("FTP Server and/or Port is undefined");
    thread->Utility->DateFormat = USDateFormat ? "mm/dd/yyyy" : "dd/mm/yyyy";
    // The [General] time-outs; one not read yet (0) keeps the thread's own default.
    for (const auto& [field, value] : {std::pair{&thread->ConnectTimeout, FtpConnectTimeout},
                                       {&thread->DeleteTimeout, FtpDeleteTimeout},
                                       {&thread->PwdTimeout, FtpPwdTimeout},
                                       {&thread->ChdirTimeout, FtpChdirTimeout},
                                       {&thread->ListTimeout, FtpListTimeout},
                                       {&thread->SizeTimeout, FtpSizeTimeout},
                                       {&thread->SendTimeout, FtpSendTimeout},
                                       {&thread->ReceiveTimeout, FtpReceiveTimeout}})
        if (value > 0)
            *field = static_cast<unsigned>(value);
    TFtpSettings& s = thread->FtpClient->Settings;
    s = settings;
    // The fields' placeholders, the defaults of the file, name no host, user or password.
    const std::string proxyHost = PlaceholderValue(FtpProxyServer, "FTP Proxy Server...");
    if (UseFtpProxy && !proxyHost.empty()) {
        s.UseProxy = true;
        s.ProxyHost = proxyHost;
        s.ProxyPort = FtpProxyPort;
        s.ProxyUsername = PlaceholderValue(FtpProxyUsername, "Username...");
        s.ProxyPassword = FtpProxyPassword == "Password..." ? std::string() : FtpProxyPassword;
    }
    thread->RemoteFolder = remoteFolder;
    thread->MaxImageAge = maxImageAge;
    thread->MaxTotalMB = maxTotalMB;
    thread->TempFolder = TempFolder + "FTP/" + ThreadFolderName(*thread) + "/";
    return thread;
}

namespace {

// The [FTP] account as the thread takes it.
TFtpSettings UploadAccount(const TFTP::TConfiguration& c)
{
    TFtpSettings s;
    s.Host = c.FTPServer;
    s.Port = c.FTPPort;
    s.UserName = c.FTPUsername;
    s.Password = c.FTPPassword;
    s.Folder = c.FTPFolder;
    s.Passive = c.FTPPassiveMode;
    s.Timeout = c.FTPTimeout;
    return s;
}

} // namespace

bool TCorvaForm::TCorva::SendFiles(bool alert)
{
    TICSFTPThread* thread = nullptr;
    // As an alert's e-mail: made now, sent when the upload that runs has ended.
    const bool waiting = alert && FTPThreadCount > 0;
    const bool started = GuardedReport("TCorvaForm::TCorva::SendFiles", [&] {
        if (!FTP || !FTP->Configuration)
            throw Exception("Pointer to FTP settings is NULL");
        const TFTP::TConfiguration& c = *FTP->Configuration;
        PrepareFTPThread(UploadAccount(c), c.FTPFolder, c.FTPMaximumImageAge, c.FTPMaximumImages, &thread, waiting);
        if (!waiting) {
            NoteTestThread(thread->ThreadId(), FTPTestBit);
            SetStatusMessage(true, "Preparing File Upload...");
        }
        thread->StatusText = "Uploading Files...";
        const TFileSetChoice choice{c.UploadSingleImage, c.UploadAllImages, c.UploadAVIMovie, c.FTPFileNamePrefix};
        // Written and packed by the upload's thread before it connects.
        const char* const failure = "Unable to Save and/or Compress Image Files for uploading";
        if (!HandFileSetOver(thread, &thread->UploadFiles, choice, failure))
            throw Exception(failure);
        const std::string sending = "Uploading files to FTP Server \"" + c.FTPServer + "\"";
        if (waiting) {
            HoldNotice(thread, sending, "Upload");
            thread = nullptr;
            return;
        }
        if (Log)
            Log->WriteRecord(sending);
        thread->Resume();
    });
    if (!started && thread && waiting) {
        DiscardUnstartedThread(thread);
    } else if (!started && thread) {
        StopThread(thread);
        SetStatusMessage(false);
    }
    PendingFTP = false;
    return started;
}

void TCorvaForm::TCorva::DeleteFiles()
{
    TICSFTPThread* thread = nullptr;
    const bool started = GuardedReport("TCorvaForm::TCorva::DeleteFiles", [&] {
        if (!FTP || !FTP->Configuration)
            throw Exception("Pointer to FTP settings is NULL");
        const TFTP::TConfiguration& c = *FTP->Configuration;
        PrepareFTPThread(UploadAccount(c), c.FTPFolder, c.FTPMaximumImageAge, c.FTPMaximumImages, &thread);
        SetStatusMessage(true, "Preparing to Delete Files...");
        PrepareThreadFolder(*Utility, thread->TempFolder, "Unable to delete files from temporary FTP upload folder",
                            "Unable to create temporary FTP upload folder");
        thread->StatusText = "Deleting Files...";
        thread->DeleteMode = true;
        if (Log)
            Log->WriteRecord("Deleting all files from FTP Server \"" + c.FTPServer + "\"");
        thread->Resume();
    });
    if (!started && thread) {
        StopThread(thread);
        SetStatusMessage(false);
    }
    PendingFTP = false;
}

bool TCorvaForm::TCorva::RunPrograms()
{
    bool result = true;
    const bool finished = GuardedReport("TCorvaForm::TCorva::RunPrograms", [&] {
        if (!Run || !Run->Configuration)
            throw Exception("Pointer to Run Programs settings is NULL");
        const TRun::TConfiguration& settings = *Run->Configuration;
        for (std::size_t i = 0; i < settings.CommandLines.size(); ++i) {
            if (i >= settings.ProgramEnabled.size() || !settings.ProgramEnabled[i])
                continue;
            std::string program, arguments;
            SplitProgramLine(settings.CommandLines[i], program, arguments);
            // No shell: the words of the arguments reach the program as they stand, in the
            // program's own folder. The process started for this line at an earlier alert, while
            // it runs, counts as started; the log says so (the arguments may hold secrets).
            if (const int running = StartedProgramRunning(program, arguments)) {
                if (Log)
                    Log->WriteRecord("Program \"" + program + "\" still running (process " +
                                     std::to_string(running) + "): not started again");
                continue;
            }
            int output = -1;
            if (Utility->SpawnProcess(program, output, "", arguments, true, "", false, true) == 0)
                result = false;
        }
    });
    PendingRun = false;
    return finished && result;
}
