// TCorvaWebServer: the built-in web server: the status page of every running copy, their images
// and the switches a browser may change.
#pragma once

#include "platform/shared_event.h"
#include "remote/corva_data.h"
#include "remote/http_listener.h"
#include "runtime/lifetime_record.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/shared_struct.h"

#include <cstdint>
#include <memory>
#include <string>

class IniFile;
class TUtility;

class TCorvaWebServer
{
    TLifetimeNote note_{"TCorvaWebServer"};

public:
    explicit TCorvaWebServer(TUtility* utility);
    // Stops the server when it runs.
    ~TCorvaWebServer();
    TCorvaWebServer(const TCorvaWebServer&) = delete;
    TCorvaWebServer& operator=(const TCorvaWebServer&) = delete;

    // Section "WebServer"; null: the engine's configuration file. There is no separate
    // Initialise: reading starts from the defaults itself.
    bool ReadFromIniFile(IniFile* ini);
    bool WriteToIniFile(IniFile* ini);
    bool ReadConfigurationFromPanel();
    bool WriteConfigurationToPanel();

    // ---- Listening ----

    // Listens on Port with the credentials and the data folder's "WWW" as document folder. A
    // refused bind (a port under 1024 needs privileges) is logged with its reason and kept in
    // StartError; with neither a user name nor a password the log says once that the server is
    // open to everyone on the network.
    bool StartServer();
    void StopServer();
    bool Listening() const { return HttpServer->Listening(); }

    bool StartWebAtStartup = false;  // "Start Web At Startup"
    std::string Port = "80";         // "Port"
    std::string Username;            // "Username", stored enciphered
    std::string Password;            // "Password", stored enciphered
    std::string BindAddress = "0.0.0.0";
    std::string StartError;          // why the last start failed, "" after a start
    std::unique_ptr<THttpListener> HttpServer;

    // ---- The posted status form ----

    // The value of one field of a posted multipart form: the part named key followed by any
    // digits (the copy's process id), letters in either case; false when there is none.
    static bool ExtractData(const std::string& body, const std::string& key, std::string& value);
    // TargetPid and Switches from a posted form (a box counts as ticked only with the value
    // "on"); false, changing nothing, when the form names no process.
    bool DecodePostedForm(const std::string& body);
    // Decodes the form and sends its switches to its copy. A form without "pid" is answered 400
    // and changes nothing; a copy that does not answer gets "Status Unavailable" (503).
    bool ProcessPostedData(const THttpListener::TRequest& request, THttpListener::TAnswer& answer);

    // ---- Requests to the running copies through the shared record ----

    // 'S' to TargetPid: true when the copy answered, with Switches, InstanceNumber, Status,
    // Title, LiveImageTime and LastMotionTime all taken from its answer. False leaves them as
    // they were: TargetPid 0, the lock not had, no answer within the wait (the request is then
    // withdrawn), an answer that is not for this request, or a request already waiting.
    bool GetCorvaData();
    // 'D' with Switches (MakePermanent included) to TargetPid: true when the copy answered, with
    // Switches[0] and [1] (camera enabled, running) refreshed from its answer.
    bool SendCorvaData();

    TUtility* Utility;  // not owned

    std::int32_t TargetPid = 0;
    corva_data::TSwitches Switches{};
    std::int32_t InstanceNumber = 0;
    std::int32_t Status = -1;
    std::string Title;
    std::string LiveImageTime;
    std::string LastMotionTime;

    std::unique_ptr<TMutex> SharedDataMutex;
    std::unique_ptr<SharedEvent> DataReqEvent;
    std::unique_ptr<SharedEvent> DataRdyEvent;
    TSharedStruct<_CorvaData> SharedData;

    // The waits of a request: the answer of another copy (1000 ms), and the slices in which a
    // request to this very copy handles window messages (100 ms, up to 1000 ms of them).
    int AnswerWaitMs = 1000;
    int OwnSliceMs = 100;
    int OwnWaitMs = 1000;

private:
    bool Request(const char* where, char request);
    bool requesting_ = false;  // a request waits for its answer
};
