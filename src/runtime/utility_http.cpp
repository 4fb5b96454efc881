// The hub's HTTP requests, the error report to the help desk and the connectivity test.
#include "runtime/utility.h"

#include "platform/exception.h"
#include "runtime/net/help_desk_ticket.h"
#include "runtime/net/hub_http_client.h"
#include "runtime/net/http_client.h"
#include "runtime/shared/log.h"
#include "runtime/net/network_state.h"
#include "runtime/net/ping.h"
#include "runtime/text_helpers.h"
#include "toolkit/dialog_service.h"

#include <atomic>
#include <cstring>

namespace {

// Keeps ASCII letters and digits (and the bytes of keepAlso); every other byte becomes "%" and
// two upper-case hex digits.
std::string UrlEncode(const std::string& text, const char* keepAlso = "")
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr(keepAlso, c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// "?name=value&name=value" from name=value lines in their order. Names are encoded as well, so a
// name can never add parameters of its own, but keep the unreserved "-._~" that servers expect
// literally in names ("CT_Name"). A line without "=" gives "=".
std::string QueryText(const std::vector<std::string>* parameters)
{
    std::string query;
    if (!parameters)
        return query;
    for (const auto& line : *parameters) {
        query += query.empty() ? '?' : '&';
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            query += '=';
            continue;
        }
        query += UrlEncode(TrimText(line.substr(0, eq)), "-._~");
        query += '=';
        query += UrlEncode(TrimText(line.substr(eq + 1)));
    }
    return query;
}

// Sets a request's time-out (and wait interval) and puts the client's own back afterwards, also
// when the request fails.
class TTimeoutScope
{
public:
    TTimeoutScope(THttpClient& client, bool noTimeout, int timeout, int waitInterval)
        : client_(client), timeout_(client.Timeout), waitInterval_(client.WaitInterval)
    {
        if (noTimeout)
            timeout = 0;
        if (timeout < 0)
            return;  // the client's own settings
        client.Timeout = timeout;
        if (waitInterval >= 0)
            client.WaitInterval = waitInterval;
    }
    ~TTimeoutScope()
    {
        client_.Timeout = timeout_;
        client_.WaitInterval = waitInterval_;
    }
    TTimeoutScope(const TTimeoutScope&) = delete;
    TTimeoutScope& operator=(const TTimeoutScope&) = delete;

private:
    THttpClient& client_;
    int timeout_;
    int waitInterval_;
};

// What a request refused by the URL check fails with; nothing is sent for it.
const char* const RefusedUrl = "Invalid URL";

// Sends the GET. A URL the check refuses fails without being sent, and an error answer (400 and
// above) counts as a failed request, as a camera or gateway that answers one has failed.
void SendGet(TUtility& hub, THttpClient& client, const std::string& url,
             const std::vector<std::string>* parameters, bool noTimeout, int timeout, int waitInterval)
{
    std::string full = TrimText(url) + QueryText(parameters);
    client.ClearRcvdStream();
    if (!hub.IsValidUrl(full)) {
        client.SetFailure(RefusedUrl);
        throw Exception(RefusedUrl);
    }
    client.URL = full;
    TTimeoutScope scope(client, noTimeout, timeout, waitInterval);
    client.Get();
    if (client.StatusCode() >= 400)
        throw Exception(client.ReasonPhrase().empty() ? "HTTP Error " + std::to_string(client.StatusCode())
                                                      : client.ReasonPhrase());
}

// The body of the GET up to its first zero byte, as TUtility::HttpGet gives it.
std::string GetText(TUtility& hub, THttpClient* client, const std::string& url,
                    const std::vector<std::string>* parameters, bool returnErrorText, bool noTimeout, int timeout)
{
    try {
        if (!client)
            throw Exception("No HTTP client");
        SendGet(hub, *client, url, parameters, noTimeout, timeout, -1);
        if (client->StatusCode() != 200 && !returnErrorText)
            return "";
        const std::string& body = client->RcvdStream();
        return body.substr(0, body.find('\0'));
    } catch (const Exception& e) {
        if (e.Message() == RefusedUrl)
            return returnErrorText ? RefusedUrl : "";
        return returnErrorText ? "Unknown Error" : "";
    } catch (...) {
        return returnErrorText ? "Unknown Error" : "";
    }
}

} // namespace

bool TUtility::HttpGetToStream(const std::string& url, const std::vector<std::string>* parameters,
                               bool noTimeout, int timeout, int waitInterval)
{
    return HttpClient && HubGetToStream(*this, *HttpClient, url, parameters, noTimeout, timeout, waitInterval);
}

bool HubGetToStream(TUtility& hub, THttpClient& client, const std::string& url,
                    const std::vector<std::string>* parameters, bool noTimeout, int timeout, int waitInterval)
{
    try {
        SendGet(hub, client, url, parameters, noTimeout, timeout, waitInterval);
        return true;
    } catch (...) {
        return false;
    }
}

std::unique_ptr<THttpClient> NewHubHttpClient(const TUtility& hub)
{
    auto client = std::make_unique<THttpClient>();
    if (const THttpClient* model = hub.HttpClient.get()) {
        client->Proxy = model->Proxy;
        client->ProxyPort = model->ProxyPort;
        client->ProxyUsername = model->ProxyUsername;
        client->ProxyPassword = model->ProxyPassword;
        client->ProxyAuth = model->ProxyAuth;
        client->CAFile = model->CAFile;
        client->Timeout = model->Timeout;
        client->WaitInterval = model->WaitInterval;
        client->MaxBodySize = model->MaxBodySize;
    }
    return client;
}

std::string TUtility::HttpGet(const std::string& url, const std::vector<std::string>* parameters,
                              bool returnErrorText, bool noTimeout, int timeout)
{
    return GetText(*this, HttpClient.get(), url, parameters, returnErrorText, noTimeout, timeout);
}

bool TUtility::SendErrorReport(const std::string& where, const std::string& message)
{
    try {
        const std::string page = HelpDeskPage(HelpDeskHost);
        if (page.empty()) {
            Dialogs().MessageBox("Error reports are off: no help-desk server is set",
                                 "Error Report", TMsgIcon::Information, TMsgButtons::Ok);
            return false;
        }
        THelpDeskTicket ticket;
        ticket.Name = "Quorvane Error";
        ticket.Email = ErrorReportSender;
        ticket.Priority = "1";
        ticket.Subject = HideUrlCredentials(where);
        ticket.Message = HideUrlCredentials(message);
        ticket.Department = "Error";
        ticket.Notify = "off";
        const std::vector<std::string> pairs = HelpDeskPairs(ticket);
        // Reports always go over TLS: they can carry paths and names of the user's machine.
        // The report waits with the event loop running, so it has a client of its own.
        const std::unique_ptr<THttpClient> client = NewHubHttpClient(*this);
        return HubGetToStream(*this, *client, page, &pairs, false, -1, -1) && client->StatusCode() == 200;
    } catch (...) {
        return false;
    }
}

bool TUtility::IsConnected(int testType, const std::string& target)
{
    try {
        switch (testType) {
        case 0:
            return true;
        case 1:
            return SystemNetworkConnected();
        case 2: {
            if (!Ping)
                return false;
            Ping->Address = TrimText(target);
            if (Ping->Ping() > 0)
                return true;
            // Said once per process: the supervisor repeats the test every few seconds.
            static std::atomic<bool> explained{false};
            if (Ping->SocketRefused() && !explained.exchange(true) && Log)
                Log->WriteRecord("TUtility::IsConnected: " + Ping->LastError());
            return false;
        }
        case 3: {
            // A client of its own: another caller's request in flight is no outage.
            const std::unique_ptr<THttpClient> client = NewHubHttpClient(*this);
            return !GetText(*this, client.get(), target, nullptr, false, false, -1).empty();
        }
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}
