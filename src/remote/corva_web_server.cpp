#include "remote/corva_web_server.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/message_pump.h"

#include "platform/ini_file.h"
#include "platform/regex.h"
#include "runtime/shared/log.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const Section = "WebServer";

} // namespace

TCorvaWebServer::TCorvaWebServer(TUtility* utility)
    : Utility(utility)
    , SharedDataMutex(std::make_unique<TMutex>(utility, TUtility::MutexName(corva_data::MutexPurpose)))
    , DataReqEvent(std::make_unique<SharedEvent>(corva_data::DataReqName))
    , DataRdyEvent(std::make_unique<SharedEvent>(corva_data::DataRdyName))
{
    HttpServer = std::make_unique<THttpListener>();
    // Only the status page takes a posted form.
    HttpServer->PostPath = [](const std::string& path) {
        return path == "/" || strcasecmp(path.c_str(), "/index.html") == 0;
    };
    HttpServer->OnPost = [this](const THttpListener::TRequest& request, THttpListener::TAnswer& answer) {
        return ProcessPostedData(request, answer);
    };
    SharedData.OpenSharedMemory(corva_data::SharedDataName);
}

TCorvaWebServer::~TCorvaWebServer()
{
    StopServer();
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

bool TCorvaWebServer::ReadConfigurationFromPanel()
{
    return true;
}

bool TCorvaWebServer::WriteConfigurationToPanel()
{
    return true;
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
        if (!server.Start(StartError)) {
            if (Utility->Log)
                Utility->Log->WriteRecord("Unable to start Web Server on port " + Port + " - " + StartError);
            return;
        }
        started = true;
        if (Utility->Log && Username.empty() && Password.empty())
            Utility->Log->WriteRecord("Web Server started without Username or Password: open to everyone on the network");
    });
    return started;
}

void TCorvaWebServer::StopServer()
{
    HttpServer->Stop();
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
    if (!DecodePostedForm(body)) {
        answer.Status = 400;
        answer.Body = "<html><body><h1>400 Bad Request</h1><p>The form names no camera.</p></body></html>";
        return true;
    }
    if (!SendCorvaData()) {
        answer.Status = 503;
        answer.Body = "<html><body><h1>Status Unavailable</h1></body></html>";
        return true;
    }
    answer.Body = "<html><body><h1>Switches sent</h1></body></html>";
    return true;
}

// ---- Requests to the running copies ----

bool TCorvaWebServer::GetCorvaData()
{
    return Request("TCorvaWebServer::GetCorvaData", corva_data::StatusRequest);
}

bool TCorvaWebServer::SendCorvaData()
{
    return Request("TCorvaWebServer::SendCorvaData", corva_data::DataRequest);
}

bool TCorvaWebServer::Request(const char* where, char request)
{
    // The record holds one request; a second one started from the messages handled while the
    // first waits (another browser request) is refused rather than overwriting it.
    if (TargetPid == 0 || requesting_)
        return false;
    bool result = false;
    GuardedBy(Utility, where, [&] {
        _CorvaData* record = SharedData.GetData();
        if (!record)
            throw Exception("Shared data unavailable");
        requesting_ = true;
        struct Done { bool& flag; ~Done() { flag = false; } } done{requesting_};

        if (!SharedDataMutex->Acquire(TMutex::LockWait()))
            return;
        {
            TMutexRelease release(*SharedDataMutex);
            record->TargetProcessId = TargetPid;
            if (request == corva_data::DataRequest)
                corva_data::WriteSwitches(*record, Switches, true);
            record->Request = request;
        }

        // Reset before the request goes out: a late answer to a withdrawn request is not this one's.
        DataRdyEvent->Reset();
        DataReqEvent->Set();

        bool answered = false;
        int waited = 0;
        if (TargetPid == static_cast<std::int32_t>(getpid())) {
            // This copy's own window answers, on this very thread: handle its messages meanwhile.
            while (!(answered = DataRdyEvent->WaitFor(0)) && waited <= OwnWaitMs) {
                PumpMessages(OwnSliceMs);
                waited += OwnSliceMs;
            }
        }
        if (!answered && !DataRdyEvent->WaitFor(AnswerWaitMs)) {
            DataReqEvent->Reset();  // withdrawn
            return;
        }
        DataRdyEvent->Reset();

        if (!SharedDataMutex->Acquire(TMutex::LockWait()))
            return;
        TMutexRelease release(*SharedDataMutex);
        // A copy of the record: other processes may write it even now.
        _CorvaData answer;
        std::memcpy(&answer, record, sizeof answer);
        if (answer.Request != 0)
            return;
        if (request == corva_data::StatusRequest) {
            const corva_data::TStatusAnswer status = corva_data::ReadStatusAnswer(answer);
            InstanceNumber = status.InstanceNumber;
            LiveImageTime = status.LiveImageTime;
            LastMotionTime = status.LastMotionTime;
            Title = status.Title;
            Switches = status.Switches;
            Status = status.Status;
        } else {
            const corva_data::TSwitches returned = corva_data::ReadSwitches(answer);
            Switches[0] = returned[0];
            Switches[1] = returned[1];
        }
        result = true;
    });
    return result;
}
