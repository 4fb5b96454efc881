#include "remote/corva_web_server.h"

#include "runtime/engine_link.h"
#include "runtime/settings_file.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/utility.h"
#include "toolkit/message_pump.h"

#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/named_lock.h"
#include "platform/regex.h"
#include "runtime/shared/live_copies.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const Section = "WebServer";

bool IsMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// The status page answers these two paths, in any case.
bool IsStatusPath(const std::string& path)
{
    return path == "/" || strcasecmp(path.c_str(), "/index.html") == 0;
}

bool IsImagePath(const std::string& path)
{
    return strcasecmp(path.c_str(), "/image.jpg") == 0;
}

// The names a browser on the network may know this machine by: its host name, alone and in the
// local multicast domain.
std::vector<std::string> MachineNames()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return {};
    return {name, std::string(name) + ".local"};
}

} // namespace

TCorvaWebServer::TCorvaWebServer(TUtility* utility)
    : Utility(utility)
    , CameraMutex(std::make_unique<TMutex>(utility, TUtility::MutexName("Camera")))
    , TemplateMutex(std::make_unique<TMutex>(utility, TUtility::MutexName("Template")))
    , mainThread_(std::make_unique<QObject>())
{
    GuardedBy(Utility, "TCorvaWebServer::TCorvaWebServer", [&] {
        TemplateFile = ProgramFolder() + "template.html";
        HttpServer = std::make_unique<THttpListener>();
        // Only the status page takes a posted form.
        HttpServer->PostPath = [](const std::string& path) { return IsStatusPath(path); };
        HttpServer->OnPost = [this](const THttpListener::TRequest& request, THttpListener::TAnswer& answer) {
            return ProcessPostedData(request, answer);
        };
        // A HEAD is answered as its GET; the listener leaves the body out.
        HttpServer->OnGet = [this](const THttpListener::TRequest& request, THttpListener::TAnswer& answer) {
            if (IsStatusPath(request.Path))
                return AnswerStatusPage(answer);
            if (IsImagePath(request.Path))
                return AnswerCameraImage(request.Query, answer);
            return false;
        };
        // Both ask the copies, unless what they would say is kept.
        HttpServer->Slow = [](const THttpListener::TRequest& request) {
            return IsStatusPath(request.Path) || IsImagePath(request.Path);
        };
        HttpServer->OnReady = [this](const THttpListener::TRequest& request, THttpListener::TAnswer& answer) {
            if (IsStatusPath(request.Path))
                return KeptStatusPage(answer);
            return IsImagePath(request.Path) && KeptCameraImage(request.Query, answer);
        };
        HttpServer->HostNames = MachineNames();
        // The count shown is the one when the call runs: calls queued before a stop show 0.
        HttpServer->OnClientCount = [this](int) {
            OnMainThread([this] {
                if (Utility->Engine)
                    Utility->Engine->ShowWebServerState(Listening(), HttpServer->ClientCount());
            });
        };
        ListCopies = [](std::vector<int>& ids) {
            ids = ::ListCopies();
            return true;
        };
        // The listener's thread reads the records with its own reader, which reports nothing:
        // the hub's error callback belongs to the main thread.
        slotReader_ = std::make_unique<TProcRegData>(Utility, 0);
        slotReader_->Utility = nullptr;
        if (slotReader_->Mutex)
            slotReader_->Mutex->Hub = nullptr;
        Initialise();
        if (Utility && Utility->Log)
            Utility->Log->WriteRecord("Web Server Initialised");
    });
}

TCorvaWebServer::~TCorvaWebServer()
{
    // Without the stopped handler: the engine that shows it is going too, and so is this
    // process's record. A request waiting for a copy ends its wait.
    stopping_ = true;
    if (HttpServer)
        HttpServer->Stop();
    // The requests on threads of their own end at their next slice.
    std::unique_lock guard(keptLock_);
    askingDone_.wait(guard, [this] { return askingCount_ == 0; });
}

bool TCorvaWebServer::Initialise()
{
    return GuardedBy(Utility, "TCorvaWebServer::Initialise", [&] {
        SharedData.OpenSharedMemory(corva_data::SharedDataName);
        StartWebAtStartup = false;
        TargetPid = 0;
        Username.clear();
        Password.clear();
        HttpServer->SetCredentials(Username, Password);
        MarkStarted(false);
        CameraFolder.clear();
        if (!ClearCameraFolder())
            throw Exception("Unable to clear camera folder");
        if (!InitialisePage())
            throw Exception("Unable to initialise web page");
    });
}

bool TCorvaWebServer::AllowStart()
{
    bool allowed = false;
    GuardedBy(Utility, "TCorvaWebServer::AllowStart", [&] {
        TProcRegDataList* list = Utility->ProcRegData;
        // The flags are read from the file as it is; only the clean-up of ended copies' sections
        // needs the state file's lock, and that is left to a later read while another process
        // holds it (the window's thread waits for none).
        NamedLockWaits tryOnly(false);
        if (!list || !list->ReadFromRegistry())
            return;
        const int own = static_cast<int>(getpid());
        for (const auto& record : list->Records)
            if (record && record->RegData && record->RegData->ProcessId != own && record->RegData->WebServerStarted)
                return;
        allowed = true;
    });
    return allowed;
}

bool TCorvaWebServer::ClearCameraFolder()
{
    return GuardedBy(Utility, "TCorvaWebServer::ClearCameraFolder", [&] {
        namespace fs = std::filesystem;
        // On the window's thread: a lock another process holds is not waited for. That process
        // uses the folder, and making a folder that is there or being made is harmless.
        NamedLockWaits tryOnly(false);
        const bool locked = CameraMutex->Acquire(TMutex::LockWait());
        if (!locked && CameraMutex->LastError != ETIME)
            throw Exception("Unable to access camera folder");
        std::optional<TMutexRelease> release;
        if (locked)
            release.emplace(*CameraMutex);
        if (CameraFolder.empty())
            CameraFolder = Utility->DataFolder + "WWW/images/camera/";
        std::error_code error;
        fs::create_directories(CameraFolder, error);
        if (error || !fs::is_directory(CameraFolder, error))
            throw Exception("Unable to create camera folder");
        // The images of copies that have ended are removed by the engine's own clean-up of this
        // folder at start-up, under the same lock and with the same rule for running copies.
    });
}

bool TCorvaWebServer::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TCorvaWebServer::ReadFromIniFile", [&] {
        TSettingsFile file(this, Utility, ini, false);
        const IniFile::Snapshot s = file->Read();
        StartWebAtStartup = s.ReadBool(Section, "Start Web At Startup", false);
        Port = s.ReadString(Section, "Port", "80");
        const std::string username = s.ReadString(Section, "Username", "");
        const std::string password = s.ReadString(Section, "Password", "");
        Username = username.empty() ? username : Utility->DecryptString(username);
        Password = password.empty() ? password : Utility->DecryptString(password);
        HttpServer->SetCredentials(Username, Password);
    });
}

bool TCorvaWebServer::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TCorvaWebServer::WriteToIniFile", [&] {
        TSettingsFile file(this, Utility, ini, true);
        file->Edit([&](IniFile::Snapshot& s) {
            s.WriteBool(Section, "Start Web At Startup", StartWebAtStartup);
            s.WriteString(Section, "Port", Port.empty() ? std::string("80") : Port);
            s.WriteString(Section, "Username", Username.empty() ? Username : Utility->EncryptString(Username));
            s.WriteString(Section, "Password", Password.empty() ? Password : Utility->EncryptString(Password));
        });
    });
}

// ---- Listening ----

bool TCorvaWebServer::StartServer()
{
    bool started = false;
    GuardedBy(Utility, "TCorvaWebServer::StartServer", [&] {
        StartError.clear();
        THttpListener& server = *HttpServer;
        server.DocDir = Utility->DataFolder + "WWW/";
        server.BindAddress = BindAddress;
        char* end = nullptr;
        const long port = std::strtol(Port.c_str(), &end, 10);
        server.Port = (end && *end == '\0' && !Port.empty()) ? static_cast<int>(port) : -1;
        server.SetCredentials(Username, Password);
        stopping_ = false;
        if (!server.Start(StartError)) {
            const std::string text = "Unable to start Web Server on port " + Port + " - " + StartError;
            if (Utility->Log)
                Utility->Log->WriteRecord(text);
            if (Utility->Engine)
                Utility->Engine->SetStatusMessage(true, text, 10);
            return;
        }
        started = true;
        listeningPort_ = Port;
        if (Utility->Log && Username.empty() && Password.empty())
            Utility->Log->WriteRecord("Web Server started without Username or Password: open to everyone on the network");
        HttpServerServerStarted();
    });
    return started;
}

void TCorvaWebServer::StopServer()
{
    if (!HttpServer || !HttpServer->Listening())
        return;
    // A request waiting for this copy's own window would hold the stop until its wait ends.
    stopping_ = true;
    HttpServer->Stop();
    stopping_ = false;
    HttpServerServerStopped();
}

void TCorvaWebServer::HttpServerServerStarted()
{
    GuardedBy(Utility, "TCorvaWebServer::HttpServerServerStarted", [&] {
        MarkStarted(true);
        if (Utility->Engine)
            Utility->Engine->ShowWebServerState(true, HttpServer->ClientCount());
    });
}

void TCorvaWebServer::HttpServerServerStopped()
{
    GuardedBy(Utility, "TCorvaWebServer::HttpServerServerStopped", [&] {
        MarkStarted(false);
        if (Utility->Engine)
            Utility->Engine->ShowWebServerState(false, 0);
    });
}

void TCorvaWebServer::MarkStarted(bool started)
{
    // Tried once: a copy stopped while it holds the state file's lock must not stand the window
    // still. The coordination tick writes the flag as the server is once it has the lock.
    NamedLockWaits tryOnly(false);
    if (TProcRegData* own = Utility->GetProcRegData())
        own->SetWebServerStarted(started);
}

void TCorvaWebServer::OnMainThread(std::function<void()> call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    // Queued to an object of this server: a call still waiting when the server is deleted is
    // dropped with it.
    QMetaObject::invokeMethod(mainThread_.get(), std::move(call), Qt::QueuedConnection);
}

void TCorvaWebServer::Report(const std::string& where, const std::string& message)
{
    OnMainThread([this, where, message] {
        if (Utility)
            Utility->ReportError(where, message);
    });
}

// ---- The posted status form ----

namespace {

// The form's check boxes in the order of the switch bytes they set.
const char* const SwitchFields[corva_data::SwitchCount] = {
    "enablecam",  "startcam",  "enablerec",        "enablesched",  "enableftp",  "enablesms",   "enableemail",
    "enablesave", "enablerun", "enablepushbutton", "enableoutput", "permanent",  "sirenstarted",
};

} // namespace

bool TCorvaWebServer::ExtractData(const std::string& body, const std::string& key, std::string& value)
{
    value.clear();
    if (body.empty() || key.empty())
        return false;
    // The keys are the program's own letters; anything else could change the pattern.
    for (const char c : key)
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    TRegex regex;
    regex.Expression = "name=\"" + key + "[0-9]*\"[\\s]+([^\\s]+)[\\s]";
    regex.Subject = body;
    if (!regex.Search() || regex.Matches.size() < 2)
        return false;
    value = regex.Matches[1];
    return true;
}

bool TCorvaWebServer::DecodePostedForm(const std::string& body)
{
    std::string value;
    if (!ExtractData(body, "pid", value))
        return false;
    char* end = nullptr;
    const long pid = std::strtol(value.c_str(), &end, 10);
    TargetPid = (end && *end == '\0' && pid > 0 && pid <= INT32_MAX) ? static_cast<std::int32_t>(pid) : 0;
    for (int i = 0; i < corva_data::SwitchCount; ++i)
        Switches[static_cast<std::size_t>(i)] = ExtractData(body, SwitchFields[i], value) && value == "on";
    return true;
}

bool TCorvaWebServer::ProcessPostedData(const THttpListener::TRequest& request, THttpListener::TAnswer& answer)
{
    const std::string body = request.Body.substr(0, request.Body.find('\0'));
    std::int32_t target = 0;
    corva_data::TSwitches switches{};
    {
        std::lock_guard fields(fieldsLock_);
        if (DecodePostedForm(body)) {
            target = TargetPid;
            switches = Switches;
        } else {
            target = -1;
        }
    }
    if (target < 0) {
        answer.Status = 400;
        answer.Body = "<html><body><h1>400 Bad Request</h1><p>The form names no camera.</p></body></html>";
        return true;
    }
    // The refreshed page either way: a copy that did not take the switches is shown unavailable,
    // and the failure is told by the status. The page answered after a command shows the copy as
    // it is now.
    DropKeptAnswer(target);
    const bool sent = Ask("TCorvaWebServer::SendCorvaData", target, corva_data::DataRequest, switches, nullptr);
    AnswerStatusPage(answer, sent ? 0 : target);
    if (!sent)
        answer.Status = 503;
    return true;
}

// ---- Requests to the running copies ----

void TCorvaWebServer::TakeStatus(const corva_data::TStatusAnswer& status)
{
    InstanceNumber = status.InstanceNumber;
    LiveImageTime = status.LiveImageTime;
    LastMotionTime = status.LastMotionTime;
    Title = status.Title;
    Switches = status.Switches;
    Status = status.Status;
}

bool TCorvaWebServer::GetCorvaData()
{
    corva_data::TStatusAnswer status;
    if (!StatusOf(TargetPid, status, false))
        return false;
    TakeStatus(status);
    return true;
}

bool TCorvaWebServer::SendCorvaData()
{
    // The page answered after a command shows the copy as it is now.
    DropKeptAnswer(TargetPid);
    corva_data::TSwitches switches = Switches;
    if (!Ask("TCorvaWebServer::SendCorvaData", TargetPid, corva_data::DataRequest, switches, nullptr))
        return false;
    Switches[0] = switches[0];
    Switches[1] = switches[1];
    return true;
}

bool TCorvaWebServer::StatusOf(std::int32_t pid, corva_data::TStatusAnswer& status, bool heedSilence, TTime* until)
{
    if (heedSilence) {
        std::vector<std::optional<corva_data::TStatusAnswer>> statuses;
        TTime holds = TTime::max();
        StatusesOf({pid}, false, statuses, holds);
        if (until)
            *until = holds;
        if (!statuses[0])
            return false;
        status = std::move(*statuses[0]);
        return true;
    }
    if (until)
        *until = std::chrono::steady_clock::now();
    if (TakeKeptAnswer(pid, status, until))
        return true;
    // Asked on this thread: the main thread handles its own window's answer while it waits.
    corva_data::TSwitches switches{};
    if (!Ask("TCorvaWebServer::GetCorvaData", pid, corva_data::StatusRequest, switches, &status))
        return false;
    KeepAnswer(pid, status, until);
    return true;
}

void TCorvaWebServer::StatusesOf(const std::vector<int>& pids, bool allCopies,
                                 std::vector<std::optional<corva_data::TStatusAnswer>>& statuses, TTime& until)
{
    statuses.assign(pids.size(), std::nullopt);
    std::vector<std::shared_ptr<TAsking>> asked(pids.size());
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds fresh(std::max(AnswerFreshMs, 0));
    std::unique_lock guard(keptLock_);
    // Copies come and go: what ended copies said is not kept. Whether a copy that is not asked
    // here runs, only a list of every copy tells.
    std::erase_if(copyAnswers_, [&](const TCopyAnswer& c) {
        const bool listed = std::find(pids.begin(), pids.end(), c.Pid) != pids.end();
        return !c.Asking && !listed && (!c.Answered || now - c.When >= fresh) && (!c.Silent || allCopies);
    });
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (pids[i] == 0)
            continue;
        TCopyAnswer& copy = CopyAnswerOf(pids[i]);
        if (copy.Answered && now - copy.When < fresh) {
            statuses[i] = copy.Answer;
            until = std::min(until, copy.When + fresh);
        } else if (copy.Silent) {
            // Shown silent at once; asked aside, so that it shows again once it answers.
            StartAsking(pids[i]);
            until = std::min(until, now + fresh);
        } else {
            asked[i] = StartAsking(pids[i]);
        }
    }
    askingDone_.wait(guard, [&] {
        return std::all_of(asked.begin(), asked.end(), [](const auto& a) { return !a || a->Done; });
    });
    const auto answered = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (!asked[i])
            continue;
        if (asked[i]->Answered) {
            statuses[i] = asked[i]->Answer;
            until = std::min(until, answered + fresh);
        } else {
            until = std::min(until, answered + fresh);
        }
    }
}

TCorvaWebServer::TCopyAnswer& TCorvaWebServer::CopyAnswerOf(std::int32_t pid)
{
    for (TCopyAnswer& copy : copyAnswers_)
        if (copy.Pid == pid)
            return copy;
    copyAnswers_.push_back(TCopyAnswer{});
    copyAnswers_.back().Pid = pid;
    return copyAnswers_.back();
}

std::shared_ptr<TCorvaWebServer::TAsking> TCorvaWebServer::StartAsking(std::int32_t pid)
{
    TCopyAnswer& copy = CopyAnswerOf(pid);
    if (copy.Asking)
        return copy.Asking;
    auto asking = std::make_shared<TAsking>();
    try {
        std::thread([this, pid, asking] { RunAsking(pid, asking); }).detach();
    } catch (const std::system_error&) {
        asking->Done = true;  // no thread to be had: unanswered, and not silent for it
        return asking;
    }
    copy.Asking = asking;
    ++askingCount_;
    return asking;
}

void TCorvaWebServer::RunAsking(std::int32_t pid, std::shared_ptr<TAsking> asking)
{
    corva_data::TSwitches switches{};
    corva_data::TStatusAnswer status;
    const bool answered = Ask("TCorvaWebServer::GetCorvaData", pid, corva_data::StatusRequest, switches, &status);
    std::lock_guard guard(keptLock_);
    TCopyAnswer& copy = CopyAnswerOf(pid);
    // A page kept while the copy was shown otherwise gives way.
    if (answered == copy.Silent) {
        ++keptGeneration_;
        keptPage_ = TKeptPage();
    }
    if (answered) {
        copy.Answered = AnswerFreshMs > 0;
        copy.When = std::chrono::steady_clock::now();
        copy.Answer = status;
        copy.Silent = false;
    } else if (!stopping_) {
        copy.Silent = true;
    }
    if (copy.Asking == asking)
        copy.Asking.reset();
    asking->Answered = answered;
    asking->Answer = std::move(status);
    asking->Done = true;
    --askingCount_;
    // Under the lock: once it is let go, the server may be gone.
    askingDone_.notify_all();
}

bool TCorvaWebServer::TakeKeptAnswer(std::int32_t pid, corva_data::TStatusAnswer& status, TTime* until)
{
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds fresh(AnswerFreshMs);
    std::lock_guard guard(keptLock_);
    for (const TCopyAnswer& kept : copyAnswers_) {
        if (kept.Pid != pid || !kept.Answered || now - kept.When >= fresh)
            continue;
        status = kept.Answer;
        if (until)
            *until = kept.When + fresh;
        return true;
    }
    return false;
}

void TCorvaWebServer::KeepAnswer(std::int32_t pid, const corva_data::TStatusAnswer& status, TTime* until)
{
    if (AnswerFreshMs <= 0)
        return;
    std::lock_guard guard(keptLock_);
    TCopyAnswer& kept = CopyAnswerOf(pid);
    const auto now = std::chrono::steady_clock::now();
    kept.Answered = true;
    kept.When = now;
    kept.Answer = status;
    kept.Silent = false;
    if (until)
        *until = now + std::chrono::milliseconds(AnswerFreshMs);
}

void TCorvaWebServer::DropKeptAnswer(std::int32_t pid)
{
    std::lock_guard guard(keptLock_);
    ++keptGeneration_;
    keptPage_ = TKeptPage();
    for (TCopyAnswer& copy : copyAnswers_)
        if (copy.Pid == pid) {
            copy.Answered = false;
            copy.Silent = false;
        }
}

corva_data::TSlotChannel& TCorvaWebServer::ChannelOf(int slot)
{
    std::lock_guard guard(channelsLock_);
    auto& channel = channels_[static_cast<std::size_t>(slot)];
    // The slot's lock reports nothing: its failures are the request's, reported by it.
    if (!channel)
        channel = std::make_unique<corva_data::TSlotChannel>(nullptr, slot);
    return *channel;
}

bool TCorvaWebServer::Ask(const char* where, std::int32_t pid, char request, corva_data::TSwitches& switches,
                          corva_data::TStatusAnswer* status)
{
    // A slot holds one request; a second one started from the messages this thread handles
    // while its first waits is refused rather than overwriting it.
    thread_local const TCorvaWebServer* asking = nullptr;
    if (pid == 0 || asking == this)
        return false;
    // This copy's own window answers on the main thread, which may take a while more.
    const bool own = pid == static_cast<std::int32_t>(getpid());
    const int limit = (own ? OwnWaitMs : 0) + AnswerWaitMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    const auto left = [&] {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count()));
    };
    bool result = false;
    RequestGuard(where, [&] {
        TCopySlots* block = SharedData.GetData();
        if (!block)
            throw Exception("Shared data unavailable");
        // A copy claims its slot as its status thread starts: one that is starting is waited for
        // within the request's time.
        int slot = corva_data::FindSlot(*block, pid);
        while (slot < 0 && !stopping_ && left() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(OwnSliceMs, left())));
            slot = corva_data::FindSlot(*block, pid);
        }
        if (slot < 0 || stopping_)
            return;
        // Another request to this copy waits for its answer: this one waits no longer than it
        // would for its own.
        std::unique_lock asker(slotAsk_[static_cast<std::size_t>(slot)], std::defer_lock);
        if (!asker.try_lock_until(deadline))
            return;
        asking = this;
        struct Done { ~Done() { asking = nullptr; } } done;
        corva_data::TSlotChannel& channel = ChannelOf(slot);
        _CorvaData* data = &block->Slots[slot].Record;

        // The lock is held by the copy only while it answers; a copy that hangs with it holds
        // this request no longer than its wait for the answer.
        if (!channel.Lock.Acquire(std::max(left(), 1)))
            throw Exception("Unable to acquire shared data mutex");
        {
            TMutexRelease release(channel.Lock);
            // Reset under the lock, before the request is written: the copy sets its answer
            // event under this lock, so any answer after this point is this request's. A copy
            // woken by a withdrawn request may answer this one as soon as the lock is free.
            channel.Ready.Reset();
            data->TargetProcessId = pid;
            if (request == corva_data::DataRequest)
                corva_data::WriteSwitches(*data, switches, true);
            data->Request = request;
        }

        channel.Request.Set();

        // Asked from the main thread, the request handles its messages meanwhile (this copy's
        // own window answers there); asked from another thread, it waits in slices, so that a
        // stop of the server ends the wait.
        const bool pump = own && IsMainThread();
        bool answered = false;
        for (bool last = false; !answered && !last && !stopping_;) {
            const int slice = std::min(OwnSliceMs, left());
            last = slice <= 0;
            if (pump) {
                answered = channel.Ready.WaitFor(0);
                if (!answered && !last)
                    PumpMessages(slice);
            } else {
                answered = channel.Ready.WaitFor(std::max(slice, 0));
            }
        }
        // An answer the copy gave just as the server stopped is still its answer.
        if (!answered)
            answered = channel.Ready.WaitFor(0);
        if (!answered) {
            channel.Request.Reset();  // withdrawn
            return;
        }
        channel.Ready.Reset();

        if (!channel.Lock.Acquire(std::max(left(), OwnSliceMs)))
            throw Exception("Unable to acquire shared data mutex");
        TMutexRelease release(channel.Lock);
        // A copy of the record: other processes may write it even now.
        _CorvaData answer;
        std::memcpy(&answer, data, sizeof answer);
        // A record wiped by the copy taking its slot again (another process wrote over the block)
        // has no target: it is no answer.
        if (answer.Request != 0 || answer.TargetProcessId != pid)
            return;
        if (request == corva_data::StatusRequest) {
            if (status)
                *status = corva_data::ReadStatusAnswer(answer);
        } else {
            const corva_data::TSwitches returned = corva_data::ReadSwitches(answer);
            switches[0] = returned[0];
            switches[1] = returned[1];
        }
        result = true;
    });
    return result;
}
