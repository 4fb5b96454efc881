/*
 * Polls the control page at an interval and passes what it fetched to the main window, applying
 * nothing itself. Execute counts passes; when one is due, ReadRemotePage gets the page, and
 * FetchPage looks in it for a configuration file name, checks the name and fetches the file. A
 * page that cannot be read is reported and polling goes on, whereas an exception that reaches
 * Execute ends the loop.
 */
#include "remote/remote_thread.h"

#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/ini_file.h"
#include "runtime/net/http_client.h"
#include "runtime/settings_file.h"
#include "runtime/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace {

const char* const Where = "TRemoteThread::Execute";

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 0x7F have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

TRemoteThread::TRemoteThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
    , Utility(std::make_unique<TUtility>())
{
    Kind = tkRemote;
    if (Utility->HttpClient) {
        Utility->HttpClient->MaxBodySize = MaxPageSize;
        // A stop ends a request that waits on a silent host, not only the passes between.
        Utility->HttpClient->CancelRequested = [this] { return Terminated(); };
    }
}

TRemoteThread::~TRemoteThread()
{
    StopThread();
}

bool TRemoteThread::Initialise()
{
    // The settings are the module's: it sets them while the thread is held before its first run.
    return TQVThread::Initialise();
}

bool TRemoteThread::ReadRemotePage(std::string& text)
{
    text.clear();
    try {
        if (URL.empty() || !Utility->HttpClient)
            return false;
        text = Utility->HttpGet(URL, nullptr, false, false, -1);
        return true;
    } catch (...) {
        // Stopping exceptions here keeps one failed fetch from reaching Execute's handlers, which
        // lie outside its loop.
        return false;
    }
}

std::string TRemoteThread::ConfigurationFileName(const std::string& value)
{
    const std::string text = TrimText(value);
    const std::size_t slash = text.find_last_of("/\\");
    const std::string name = TrimText(slash == std::string::npos ? text : text.substr(slash + 1));
    // ".ini" alone has four characters and is refused. "CAM.INI" passes, since only the compared
    // copy is lowered, and is returned in its own case.
    if (name.size() <= 4 || Lower(name.substr(name.size() - 4)) != ".ini")
        return "";
    if (name.find("..") != std::string::npos || name.front() == '.' || IsProgramFileName(name))
        return "";
    for (const unsigned char c : name)
        if (c < 0x20 || c == ':')
            return "";
    return name;
}

std::string TRemoteThread::SiblingUrl(const std::string& pageUrl, const std::string& name)
{
    const std::size_t scheme = pageUrl.find("://");
    const std::size_t slash = pageUrl.rfind('/');
    // A URL with no path ("http://host") names the host's root.
    if (slash == std::string::npos || (scheme != std::string::npos && slash < scheme + 3))
        return pageUrl + "/" + name;
    return pageUrl.substr(0, slash + 1) + name;
}

TRemotePage TRemoteThread::FetchPage(const std::string& page)
{
    TRemotePage fetched;
    fetched.Page = page;
    const IniFile::Snapshot control(page);
    const std::string value = control.ReadString("Control", "Configuration File", "");
    if (TrimText(value).empty())
        return fetched;
    fetched.ConfigurationName = ConfigurationFileName(value);
    if (fetched.ConfigurationName.empty()) {
        // A refused name does not hold the page back: it still goes to the window, with this text
        // in place of a file.
        fetched.Refused = std::string(Where) + ": Refused Configuration File name [" + TrimText(value) + "]";
        return fetched;
    }
    // The client exists here, because without one ReadRemotePage returns false and Execute does
    // not call this method.
    fetched.Configuration = Utility->HttpGet(SiblingUrl(URL, fetched.ConfigurationName), nullptr, false, false, -1);
    return fetched;
}

void TRemoteThread::Execute()
{
    if (Initialise()) {
        try {
            while (Sleep(PassMs)) {
                if (!Enabled) {
                    // Switching off discards the count, so switching on again waits a full
                    // interval.
                    Counter = 0;
                    continue;
                }
                // At or past the interval: an interval shortened while counting still fetches.
                if (++Counter < Interval)
                    continue;
                // Reset before the fetch, so a failed or skipped one also waits a full interval
                // instead of being retried on the next pass.
                Counter = 0;
                if (!CheckURL)
                    continue;
                std::string page;
                if (!ReadRemotePage(page))
                    SendActionError(Where, "Unable to check remote webpage");
                else if (!page.empty())
                    SendAppMessage(WM_REMOTE, 0, FetchPage(page));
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
