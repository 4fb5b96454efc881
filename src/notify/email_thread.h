// TEmailThread: sends one e-mail per receiver over SMTP on a worker thread of its own, so that the
// user-interface thread never waits on the network. The engine's SendEmail fills it while it is
// suspended (server, receivers, body, attachments) and resumes it once; success is WM_SENDEMAIL
// with the addresses, each failure a WM_ACTIONERROR text, progress WM_PROCESSMESSAGES.
//
// Each receiver gets its own connection, made by libcurl: TLS from the first byte when asked,
// checked against the system's authorities and CAFile; LOGIN authentication when asked.
#pragma once

#include "notify/email_receiver.h"
#include "runtime/threads/action_thread.h"
#include "runtime/threads/thread_reports.h"

#include <memory>
#include <string>
#include <vector>

class TEmailThread : public TActionThread
{
public:
    TEmailThread(bool createSuspended, AppReceiverId windowHandle);
    ~TEmailThread() override;

    // ---- Set by the starter while the thread is suspended ----
    std::string Host;
    // "smtp" for the service's own port (25), else the port in decimal.
    std::string Port = "smtp";
    std::string Username;
    std::string Password;
    bool AuthLogin = false;  // LOGIN authentication with Username and Password
    bool SslConnection = false;  // TLS from the first byte
    std::string CAFile;  // extra authorities for a private server's certificate
    // The starter gave the text in Body; otherwise each receiver's message is the body.
    bool UseBodyText = false;
    int MessageKind = 1;  // 1 test message, 2 general notice, 3 security alert
    int RequestTimeout = 60000;  // ms: connecting and each answer of the server
    int SendTimeout = 600000;  // ms: the message with its attachments
    std::vector<std::unique_ptr<TEmailReceiver>> Receivers;  // the thread's own copies
    std::string Body;
    // The moment "$Time" names: the alert's, kept with its e-mail however long it waits to be
    // sent; 0 the moment of sending.
    TDateTime NoticeTime = 0;
    // The attachment files, in TempFolder; deleted after the last receiver.
    std::vector<std::string> EmailFiles;

    // The receiver being served.
    int CurrentReceiver = -1;

    void Execute() override;
    void Finalise() override;
    // The message for Receivers[CurrentReceiver]; false when it was not sent (reported).
    bool SendEmail();

private:
    // What one SMTP session came to.
    enum class TSession { Sent, NotConnected, NoAuthentication, Failed, Stopped };
    TSession Deliver(const TEmailReceiver& receiver);

    TEmailSentReport sent_;
    std::string failure_;  // why the last delivery failed, as the log says it
};
