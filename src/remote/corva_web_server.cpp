#include "remote/corva_web_server.h"

#include "runtime/engine_link.h"
#include "runtime/settings_file.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/utility.h"
#include "toolkit/message_pump.h"

#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/regex.h"
#include "runtime/shared/live_copies.h"
#include "runtime/shared/log.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    , SharedDataMutex(std::make_unique<TMutex>(utility, TUtility::UserMutexName(corva_data::MutexPurpose)))
    , TemplateMutex(std::make_unique<TMutex>(utility, TUtility::MutexName("Template")))
    , DataReqEvent(std::make_unique<SharedEvent>(corva_data::DataReqName))
    , DataRdyEvent(std::make_unique<SharedEvent>(corva_data::DataRdyName))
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
        // Likewise the record's lock, which only the requests take: Request reports its failures.
        SharedDataMutex->Hub = nullptr;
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
        if (TProcRegData* own = Utility->GetProcRegData())
            own->SetWebServerStarted(false);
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
        if (!CameraMutex->Acquire(TMutex::LockWait()))
            throw Exception("Unable to access camera folder");
        TMutexRelease release(*CameraMutex);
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
        if (TProcRegData* own = Utility->GetProcRegData())
            own->SetWebServerStarted(true);
        if (Utility->Engine)
            Utility->Engine->ShowWebServerState(true, HttpServer->ClientCount());
    });
}

void TCorvaWebServer::HttpServerServerStopped()
{
    GuardedBy(Utility, "TCorvaWebServer::HttpServerServerStopped", [&] {
        if (TProcRegData* own = Utility->GetProcRegData())
            own->SetWebServerStarted(false);
        if (Utility->Engine)
            Utility->Engine->ShowWebServerState(false, 0);
    });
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
    const auto now = std::chrono::steady_clock::now();
    if (until)
        *until = now;
    if (TakeKeptAnswer(pid, status, until))
        return true;
    if (heedSilence) {
        std::lock_guard guard(keptLock_);
        std::erase_if(silent_, [&](const TSilentCopy& s) { return s.Until <= now; });
        for (const TSilentCopy& s : silent_)
            if (s.Pid == pid) {
                if (until)
                    *until = s.Until;
                return false;
            }
    }
    corva_data::TSwitches switches{};
    if (!Ask("TCorvaWebServer::GetCorvaData", pid, corva_data::StatusRequest, switches, &status)) {
        if (heedSilence && pid != 0 && SilentMs > 0) {
            std::lock_guard guard(keptLock_);
            silent_.push_back({pid, std::chrono::steady_clock::now() + std::chrono::milliseconds(SilentMs)});
            if (until)
                *until = silent_.back().Until;
        }
        return false;
    }
    KeepAnswer(pid, status, until);
    return true;
}

bool TCorvaWebServer::TakeKeptAnswer(std::int32_t pid, corva_data::TStatusAnswer& status, TTime* until)
{
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds fresh(AnswerFreshMs);
    std::lock_guard guard(keptLock_);
    for (const TKeptAnswer& kept : keptAnswers_) {
        if (kept.Pid != pid || now - kept.When >= fresh)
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
    auto kept = std::find_if(keptAnswers_.begin(), keptAnswers_.end(),
                             [pid](const TKeptAnswer& k) { return k.Pid == pid; });
    if (kept == keptAnswers_.end())
        kept = keptAnswers_.insert(keptAnswers_.end(), TKeptAnswer{pid, {}, {}});
    const auto now = std::chrono::steady_clock::now();
    kept->When = now;
    kept->Answer = status;
    if (until)
        *until = now + std::chrono::milliseconds(AnswerFreshMs);
    // Copies come and go: answers too old to serve are not kept.
    std::erase_if(keptAnswers_, [&](const TKeptAnswer& k) {
        return now - k.When >= std::chrono::milliseconds(AnswerFreshMs);
    });
}

void TCorvaWebServer::DropKeptAnswer(std::int32_t pid)
{
    std::lock_guard guard(keptLock_);
    ++keptGeneration_;
    keptPage_ = TKeptPage();
    std::erase_if(keptAnswers_, [pid](const TKeptAnswer& k) { return k.Pid == pid; });
    std::erase_if(silent_, [pid](const TSilentCopy& s) { return s.Pid == pid; });
}

bool TCorvaWebServer::Ask(const char* where, std::int32_t pid, char request, corva_data::TSwitches& switches,
                          corva_data::TStatusAnswer* status)
{
    // The record holds one request; a second one started from the messages this thread handles
    // while its first waits is refused rather than overwriting it.
    if (pid == 0 || asker_.load() == std::this_thread::get_id())
        return false;
    // This copy's own window answers on the main thread, which may take a while more.
    const bool own = pid == static_cast<std::int32_t>(getpid());
    const int limit = (own ? OwnWaitMs : 0) + AnswerWaitMs;
    // Another request waits for its answer: this one waits no longer than it would for its own.
    std::unique_lock record(askLock_, std::defer_lock);
    if (!record.try_lock_for(std::chrono::milliseconds(limit)))
        return false;
    bool result = false;
    RequestGuard(where, [&] {
        _CorvaData* data = SharedData.GetData();
        if (!data)
            throw Exception("Shared data unavailable");
        asker_ = std::this_thread::get_id();
        struct Done { std::atomic<std::thread::id>& asker; ~Done() { asker = std::thread::id(); } } done{asker_};

        if (stopping_)
            return;
        // The lock is held by a copy only while it answers; a copy that hangs with it holds this
        // request no longer than its wait for the answer.
        if (!SharedDataMutex->Acquire(limit))
            throw Exception("Unable to acquire shared data mutex");
        {
            TMutexRelease release(*SharedDataMutex);
            data->TargetProcessId = pid;
            if (request == corva_data::DataRequest)
                corva_data::WriteSwitches(*data, switches, true);
            data->Request = request;
        }

        // Reset before the request goes out: a late answer to a withdrawn request is not this one's.
        DataRdyEvent->Reset();
        DataReqEvent->Set();

        // Asked from the main thread, the request handles its messages meanwhile (this copy's
        // own window answers there); asked from a worker, it waits in slices, so that a stop of
        // the server ends the wait.
        const bool pump = own && IsMainThread();
        bool answered = false;
        for (int waited = 0; !answered && waited <= limit && !stopping_; waited += OwnSliceMs) {
            if (pump) {
                answered = DataRdyEvent->WaitFor(0);
                if (!answered)
                    PumpMessages(OwnSliceMs);
            } else {
                answered = DataRdyEvent->WaitFor(OwnSliceMs);
            }
        }
        if (!answered) {
            DataReqEvent->Reset();  // withdrawn
            return;
        }
        DataRdyEvent->Reset();

        if (!SharedDataMutex->Acquire(limit))
            throw Exception("Unable to acquire shared data mutex");
        TMutexRelease release(*SharedDataMutex);
        // A copy of the record: other processes may write it even now.
        _CorvaData answer;
        data = SharedData.GetData();
        if (!data)
            throw Exception("Shared data unavailable");
        std::memcpy(&answer, data, sizeof answer);
        if (answer.Request != 0)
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
