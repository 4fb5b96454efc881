#include "notify/update_thread.h"

#include "platform/date_time.h"
#include "platform/exception.h"
#include "runtime/net/http_client.h"
#include "runtime/text_helpers.h"

#include <exception>

namespace {

const char* const UpdatePage = "php/update.php";
const char* const Where = "TUpdateThread::Execute";

} // namespace

TUpdateThread::TUpdateThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
    , Utility(std::make_unique<TUtility>())
    , ProgramVersion(Utility.get())
    , HelpVersion(Utility.get())
{
    Kind = tkUpdate;
    if (Utility->HttpClient) {
        Utility->HttpClient->MaxBodySize = MaxReplySize;
        // A stop ends a request that waits on a silent server, not only the passes between.
        Utility->HttpClient->CancelRequested = [this] { return Terminated(); };
    }
}

TUpdateThread::~TUpdateThread()
{
    StopThread();
}

bool TUpdateThread::Initialise()
{
    // The flags, data texts and server are the engine's: it sets them while the thread is held
    // before its first run, and clearing them here would lose them until the next save.
    return TQVThread::Initialise();
}

std::string TUpdateThread::UpdatePageUrl(const std::string& server)
{
    std::string base = TrimText(server);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (base.empty())
        return "";
    if (base.find("://") == std::string::npos)
        base = "https://" + base;
    return base + "/" + UpdatePage;
}

bool TUpdateThread::IsDottedVersion(const std::string& text)
{
    bool digit = false;  // the current part has a digit
    int parts = 1;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && digit) {
            digit = false;
            ++parts;
        } else {
            return false;
        }
    }
    return digit && parts >= 2;
}

std::string TUpdateThread::Fetch(const std::string& url, int type, const std::string& data)
{
    Request = {"type=" + std::to_string(type), "data=" + data};
    THttpClient& client = *Utility->HttpClient;
    const bool answered = Utility->HttpGetToStream(url, &Request, false, -1, -1);
    if (!answered || client.StatusCode() != 200) {
        // The main window only learns that the check failed; the log says why.
        const std::string reason = client.StatusCode() > 0
                                       ? "HTTP " + std::to_string(client.StatusCode()) + " " + client.ReasonPhrase()
                                       : client.ReasonPhrase();
        Utility->ReportError("TUpdateThread::CheckForUpdates", "Update Server [" + url + "] - " + reason);
        return "";
    }
    const std::string& body = client.RcvdStream();
    const std::string reply = TrimText(body.substr(0, body.find('\0')));
    if (reply.empty())
        Utility->ReportError("TUpdateThread::CheckForUpdates", "Update Server [" + url + "] - Empty reply");
    else if (!IsDottedVersion(reply)) {
        Utility->ReportError("TUpdateThread::CheckForUpdates", "Update Server [" + url + "] - Not a version");
        return "";
    }
    return reply;
}

bool TUpdateThread::CheckForUpdates()
{
    // Each check starts empty: a failed one must never answer with what an earlier one fetched.
    // (Clear would keep the text, which the window shows.)
    const auto forget = [this] {
        ProgramVersion.Parse("");
        HelpVersion.Parse("");
    };
    forget();
    try {
        if (TrimText(ProgramData).empty() || TrimText(HelpData).empty())
            return false;
        const std::string url = UpdatePageUrl(UpdateServer);
        if (url.empty() || !Utility->HttpClient)
            return false;
        const std::string program = Fetch(url, 1, ProgramData);
        if (program.empty())
            return false;
        const std::string help = Fetch(url, 2, HelpData);
        if (help.empty())
            return false;
        ProgramVersion.Parse(program);
        HelpVersion.Parse(help);
        return true;
    } catch (...) {
        forget();
        return false;
    }
}

bool TUpdateThread::NextPass()
{
    return Sleep(PassMs);
}

void TUpdateThread::Execute()
{
    if (Initialise()) {
        try {
            while (NextPass()) {
                if (!CheckNow && !PeriodicCheck) {
                    TickCount = 0;
                    continue;
                }
                // At or past the interval: an interval shortened while counting still checks.
                if (!CheckNow && ++TickCount < Interval)
                    continue;
                TickCount = 0;
                if (CheckForUpdates())
                    SendAppMessage(WM_VERSION, 0);
                else
                    SendActionError(Where, "Unable to check for updates");
                // After the message: its handler reads UserStarted while it holds the thread.
                CheckNow = false;
                UserStarted = false;
            }
        } catch (const Exception& e) {
            SendActionError(Where, e.Message());
        } catch (const std::exception& e) {
            SendActionError(Where, e.what());
        } catch (...) {
            SendActionError(Where, "Unknown Exception");
        }
    }
    Finalise();
    PostThreadDone();
}
