#include "notify/email_thread.h"

#include "platform/date_time.h"
#include "platform/exception.h"
#include "runtime/net/http_client.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>

namespace {

// How often the worker looks for a stop while libcurl waits on the server.
constexpr int PollMs = 50;
// How often a long wait shows the thread is alive.
constexpr double HeartbeatSeconds = 1.0;

// The session's time-outs run on the clock libcurl's own run on, not on the program's clock (which
// a test may set).
double SessionSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Header texts come from the settings file, which a hand may have edited: a line break in one
// would start a header of its own.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (char c : text)
        if (c != '\r' && c != '\n')
            line += c;
    return TrimText(line);
}

bool IsAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A header text as it may stand in a header: as it is when ASCII, else an encoded word.
std::string HeaderText(TUtility& hub, const std::string& text)
{
    if (IsAscii(text))
        return text;
    return "=?UTF-8?B?" + hub.Base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) + "?=";
}

// "name <address>", the name quoted when ASCII and encoded otherwise; the address alone without
// a name.
std::string Mailbox(TUtility& hub, const std::string& name, const std::string& address)
{
    const std::string shown = OneLine(name);
    if (shown.empty())
        return "<" + address + ">";
    if (!IsAscii(shown))
        return HeaderText(hub, shown) + " <" + address + ">";
    std::string quoted = "\"";
    for (char c : shown) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\" <" + address + ">";
}

// The moment as a message's Date header wants it.
std::string MessageDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local);
    return text;
}

// What the session saw of the server, filled by libcurl's debug callback. Of the dialogue only
// the server's refusal is kept, for the log: what the program sends carries the password.
struct TDialogue
{
    bool Answered = false;  // the server said something: the connection stands
    bool SentAuth = false;  // an AUTH command went out
    bool AuthRequired = false;
    bool OffersStartTls = false;  // its EHLO answer named STARTTLS
    std::string Refusal;  // the server's last 4xx or 5xx line, in its own words
    // The bounds of one answer, in seconds: a command's, and the message's (from DATA to the answer
    // to its end). libcurl waits for the answer to the message's end without returning, so its
    // bound is switched to the message's for that answer and back for the QUIT after it.
    long RequestSeconds = 60;
    long SendSeconds = 600;
    double MessageSince = 0;  // when DATA went; 0: the message is not being sent
};

// A reply of 4xx or 5xx: the server refused.
bool IsRefusal(const std::string& reply)
{
    return reply.size() >= 3 && (reply[0] == '4' || reply[0] == '5') && std::isdigit(static_cast<unsigned char>(reply[1])) &&
           std::isdigit(static_cast<unsigned char>(reply[2]));
}

int WatchDialogue(CURL* easy, curl_infotype type, char* data, size_t size, void* user)
{
    auto* d = static_cast<TDialogue*>(user);
    if (type == CURLINFO_HEADER_IN) {
        d->Answered = true;
        // Server lines carry no secret of ours; a long one is cut for the log.
        std::string line(data, std::min<std::size_t>(size, 200));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';  // the server's text goes into one log line
        if (line.size() >= 12 && line.compare(0, 3, "250") == 0 && line.find("STARTTLS") != std::string::npos)
            d->OffersStartTls = true;
        // The answer to the closing QUIT comes last: the refusal before it is the one to tell.
        if (IsRefusal(line))
            d->Refusal = line;
        // The answer to the message's end (354 only opens it): the next answer is a command's.
        if (d->MessageSince > 0 && line.compare(0, 3, "354") != 0 && (line.size() < 4 || line[3] != '-')) {
            d->MessageSince = 0;
            curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, d->RequestSeconds);
        }
    } else if (type == CURLINFO_HEADER_OUT) {
        if (size >= 5 && std::strncmp(data, "AUTH ", 5) == 0)
            d->SentAuth = true;
        if (size >= 4 && std::strncmp(data, "DATA", 4) == 0) {
            d->MessageSince = SessionSeconds();
            curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, d->SendSeconds);
        }
    }
    return 0;
}

// The body, handed to libcurl as the message's text part. It refuses to go out when the session
// should have authenticated and did not: libcurl skips AUTH silently when the server offers none.
struct TBodySource
{
    const std::string* Text;
    const TDialogue* Dialogue;
    std::size_t At = 0;
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user)
{
    auto* b = static_cast<TBodySource*>(user);
    if (b->Dialogue->AuthRequired && !b->Dialogue->SentAuth)
        return CURL_READFUNC_ABORT;
    const std::size_t n = std::min(size * count, b->Text->size() - b->At);
    std::memcpy(buffer, b->Text->data() + b->At, n);
    b->At += n;
    return n;
}

int SeekBody(void* user, curl_off_t offset, int origin)
{
    auto* b = static_cast<TBodySource*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > b->Text->size())
        return CURL_SEEKFUNC_CANTSEEK;
    b->At = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// Keeps the session's socket, so that a stop can cut the connection at once: libcurl would
// otherwise send QUIT on a connection it drops and wait for the answer.
int KeepSocket(void* user, curl_socket_t socket, curlsocktype)
{
    *static_cast<curl_socket_t*>(user) = socket;
    return CURL_SOCKOPT_OK;
}

// The easy handle and what it points at, freed together.
struct TSmtpRequest
{
    CURL* Easy = curl_easy_init();
    CURLM* Multi = curl_multi_init();
    curl_mime* Mime = nullptr;
    curl_slist* Headers = nullptr;
    curl_slist* Recipients = nullptr;
    char Error[CURL_ERROR_SIZE] = {};

    ~TSmtpRequest()
    {
        if (Multi && Easy)
            curl_multi_remove_handle(Multi, Easy);
        if (Easy)
            curl_easy_cleanup(Easy);
        if (Multi)
            curl_multi_cleanup(Multi);
        curl_mime_free(Mime);
        curl_slist_free_all(Headers);
        curl_slist_free_all(Recipients);
    }
};

}  // namespace

TEmailThread::TEmailThread(bool createSuspended, AppReceiverId windowHandle)
    : TActionThread(createSuspended, windowHandle)
{
    Kind = tkEmail;
    StatusText = "Sending Email...";
}

TEmailThread::~TEmailThread()
{
    StopThread();
}

void TEmailThread::Execute()
{
    if (Initialise()) {
        try {
            SendAppMessage(WM_PROCESSMESSAGES, StatusText);
            PrepareFiles();
            int failures = 0;
            const int count = static_cast<int>(Receivers.size());
            for (CurrentReceiver = 0; !Terminated() && CurrentReceiver < count; ++CurrentReceiver)
                if (!SendEmail())
                    ++failures;
            if (!Terminated()) {
                if (failures == count)
                    throw Exception("Unable to Send Email");
                if (failures > 0)
                    throw Exception("Unable to Send Emails to all Receivers");
                // What was sent stays sent; without all of the alert's files it is no success.
                if (!MissingFiles.empty())
                    throw Exception("Email sent without the files that could not be written: " + MissingFileNames());
                SendAppMessage(WM_SENDEMAIL, 0, sent_);
                // The main window's handler acknowledges and stops the thread.
                while (Sleep(PollMs)) {
                }
            }
        } catch (const Exception& e) {
            Report("TEmailThread::Execute", e.Message());
        } catch (const std::exception& e) {
            Report("TEmailThread::Execute", e.what());
        } catch (...) {
            Report("TEmailThread::Execute", "Unknown Exception");
        }
    }
    Finalise();
    PostThreadDone();
}

void TEmailThread::Finalise()
{
    Body.clear();
    TActionThread::Finalise();
}

bool TEmailThread::SendEmail()
{
    if (CurrentReceiver < 0 || CurrentReceiver >= static_cast<int>(Receivers.size()))
        return false;
    const TEmailReceiver& receiver = *Receivers[static_cast<std::size_t>(CurrentReceiver)];
    constexpr const char* Where = "TEmailThread::SendEmail";
    bool result = true;

    // With a text of the starter's, its first stamp stays for every later receiver.
    const std::string source = UseBodyText ? Body : EmailSettingText(receiver.Message, TEmailReceiver::MessagePlaceholder);
    Body = StrReplace(TSearchFor("$Time"), TReplaceBy(NoticeTime > 0 ? TimeStamp(NoticeTime) : TimeStamp()),
                      TrimText(source), false);

    const bool qualifies = receiver.Enabled && (MessageKind != 2 || receiver.UseForGeneral) &&
                           (MessageKind != 3 || receiver.UseForSecurity);
    if (Body.empty()) {
        Report(Where, "Empty Message");
        result = false;
    } else if (!qualifies) {
        Report(Where, "Receiver disabled or invalid message type");
        result = false;
    } else {
        try {
            switch (Deliver(receiver)) {
            case TSession::Sent:
                sent_ = {EmailSettingText(receiver.Address, TEmailReceiver::AddressPlaceholder),
                         EmailSettingText(receiver.Sender, TEmailReceiver::SenderPlaceholder)};
                break;
            case TSession::NotConnected:
                // libcurl's reason tells a TLS refusal ("SSL certificate problem: ...") from a
                // server that is down.
                Report(Where, "Failed to connect to Email server: [" + Host + "]" +
                                  (failure_.empty() ? std::string() : " - " + failure_));
                result = false;
                break;
            case TSession::NoAuthentication:
            case TSession::Failed:
                Report(Where, failure_);
                result = false;
                break;
            case TSession::Stopped: result = false; break;
            }
        } catch (...) {
            Report(Where, "Failed to send Email");
            result = false;
        }
    }

    if (CurrentReceiver == static_cast<int>(Receivers.size()) - 1 && !EmailFiles.empty() && !TempFolder.empty()) {
        if (!Utility->DeleteFolder(TempFolder, false)) {
            Report(Where, "Failed to delete temporary folder: " + TempFolder);
            result = false;
        }
    }
    return result;
}

TEmailThread::TSession TEmailThread::Deliver(const TEmailReceiver& receiver)
{
    const std::string address = OneLine(EmailSettingText(receiver.Address, TEmailReceiver::AddressPlaceholder));
    const std::string sender = OneLine(EmailSettingText(receiver.Sender, TEmailReceiver::SenderPlaceholder));
    const std::string name = EmailSettingText(receiver.Name, TEmailReceiver::NamePlaceholder);
    const std::string senderName = EmailSettingText(receiver.SenderName, TEmailReceiver::SenderNamePlaceholder);
    const std::string subject = OneLine(EmailSettingText(receiver.Subject, TEmailReceiver::SubjectPlaceholder));

    failure_.clear();
    // With SSL asked for, TLS from the first byte; a server that answers that in plain text (the
    // submission port 587) is asked again to upgrade with STARTTLS. Either way TLS is required
    // before anything is sent, the password included.
    for (bool startTls = false;; startTls = true) {
        TSmtpRequest r;
        if (!r.Easy || !r.Multi)
            throw Exception("Unable to create the SMTP session");
        CURL* easy = r.Easy;
        TDialogue dialogue;
        dialogue.AuthRequired = AuthLogin;
        dialogue.RequestSeconds = std::max(1, RequestTimeout / 1000);
        dialogue.SendSeconds = std::max(1, SendTimeout / 1000);

        const int port = Port == "smtp" ? 25 : StrToIntSafe(Port);
        const std::string url = std::string(SslConnection && !startTls ? "smtps://" : "smtp://") + OneLine(Host) + ":" +
                                std::to_string(port > 0 ? port : 25);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r.Error);
        // A session of its own for every receiver, closed with QUIT when the message is through.
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        VerifyPeerWithAuthorities(easy, CAFile);
        curl_easy_setopt(easy, CURLOPT_USE_SSL, SslConnection ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
        // Each answer of the server is bounded by the request time-out, except the message's: from
        // DATA on, its sending and the answer to its end have the send time-out each (a server
        // may take long to accept a large message); see WatchDialogue and the loop below.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(RequestTimeout));
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, dialogue.RequestSeconds);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(2 * RequestTimeout + 2 * SendTimeout));
        if (AuthLogin) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, Username.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, Password.c_str());
            curl_easy_setopt(easy, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
        }
        curl_socket_t socket = CURL_SOCKET_BAD;
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &KeepSocket);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &socket);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &WatchDialogue);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &dialogue);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);

        curl_easy_setopt(easy, CURLOPT_MAIL_FROM, ("<" + sender + ">").c_str());
        r.Recipients = curl_slist_append(r.Recipients, ("<" + address + ">").c_str());
        curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, r.Recipients);

        for (const std::string& header :
             {"Date: " + MessageDate(), "From: " + Mailbox(*Utility, senderName, sender),
              "To: " + Mailbox(*Utility, name, address), "Reply-To: <" + sender + ">",
              "Subject: " + HeaderText(*Utility, subject), std::string("X-Priority: 1 (Highest)"),
              std::string("Importance: High")})
            r.Headers = curl_slist_append(r.Headers, header.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, r.Headers);

        r.Mime = curl_mime_init(easy);
        TBodySource body{&Body, &dialogue};
        curl_mimepart* text = curl_mime_addpart(r.Mime);
        curl_mime_data_cb(text, static_cast<curl_off_t>(Body.size()), &ReadBody, &SeekBody, nullptr, &body);
        curl_mime_type(text, "text/plain; charset=UTF-8");
        curl_mime_encoder(text, "quoted-printable");
        for (const std::string& file : EmailFiles) {
            curl_mimepart* part = curl_mime_addpart(r.Mime);
            if (curl_mime_filedata(part, file.c_str()) != CURLE_OK)
                throw Exception("Unable to attach " + file);
            curl_mime_encoder(part, "base64");
        }
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, r.Mime);

        curl_multi_add_handle(r.Multi, easy);
        double lastBeat = SteadySeconds();
        int running = 1;
        while (running) {
            if (Terminated()) {
                if (socket != CURL_SOCKET_BAD)
                    ::shutdown(socket, SHUT_RDWR);
                return TSession::Stopped;
            }
            curl_multi_perform(r.Multi, &running);
            if (!running)
                break;
            curl_multi_poll(r.Multi, nullptr, 0, PollMs, nullptr);
            // A message still being sent after the send time-out is given up.
            if (dialogue.MessageSince > 0 && SessionSeconds() - dialogue.MessageSince > SendTimeout / 1000.0) {
                if (socket != CURL_SOCKET_BAD)
                    ::shutdown(socket, SHUT_RDWR);
                failure_ = "Email server did not answer in time: [" + Host + "]";
                return TSession::Failed;
            }
            if (SteadySeconds() - lastBeat >= HeartbeatSeconds) {
                SendAppMessage(WM_PROCESSMESSAGES, StatusText);
                lastBeat = SteadySeconds();
            }
        }
        CURLcode code = CURLE_FAILED_INIT;
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(r.Multi, &left))
            if (m->msg == CURLMSG_DONE)
                code = m->data.result;
        if (code == CURLE_OK)
            return TSession::Sent;
        const std::string reason = r.Error[0] ? r.Error : curl_easy_strerror(code);
        if (!dialogue.Answered) {
            if (SslConnection && !startTls && code == CURLE_SSL_CONNECT_ERROR)
                continue;
            failure_ = reason;
            return TSession::NotConnected;
        }
        if (dialogue.AuthRequired && !dialogue.SentAuth) {
            const std::string server = ": [" + Host + "]";
            if (!dialogue.Refusal.empty())
                failure_ = "Email server refused" + server + " - " + dialogue.Refusal;
            else if (dialogue.OffersStartTls && !SslConnection)
                failure_ = "Email server offers authentication only after STARTTLS, which needs SSL on" + server;
            else
                failure_ = "Email server offers no authentication" + server;
            return TSession::NoAuthentication;
        }
        StatusText = "Error: " + reason;
        SendAppMessage(WM_PROCESSMESSAGES, StatusText);
        // The server's own words when it refused; otherwise what became of the session.
        failure_ = !dialogue.Refusal.empty()          ? "Email server refused: [" + Host + "] - " + dialogue.Refusal
                   : code == CURLE_OPERATION_TIMEDOUT ? "Email server did not answer in time: [" + Host + "]"
                                                      : "Failed to send Email: [" + Host + "] - " + reason;
        return TSession::Failed;
    }
}
