// TRemoteThread, the remote control: polls the remote-control page and hands it to the main form.
//
// The settings code sets Enabled, CheckURL, Interval, Counter, URL and the client's proxy while
// the thread is held. Every Interval seconds of being enabled it fetches the page and, when the
// page names a configuration file, that file from the page's folder: both fetches run here, so the
// window never waits on the web host. The result goes to the window as WM_REMOTE with a
// TRemotePage as payload.
#pragma once

#include "runtime/lifetime_record.h"
#include "runtime/threads/qv_thread.h"
#include "runtime/utility.h"

#include <cstddef>
#include <memory>
#include <string>

// What one poll fetched.
struct TRemotePage
{
    std::string Page;  // the control page as served
    std::string ConfigurationName;  // the plain file name the page names; empty: none, or refused
    std::string Configuration;  // that file's body; empty when it could not be fetched
    // Why the named file was not fetched, for the copy's log: the thread's own hub knows neither
    // the copy's slot nor its title.
    std::string Refused;
};

class TRemoteThread : public TQVThread
{
    TLifetimeNote note_{"TRemoteThread"};

public:
    TRemoteThread(bool createSuspended, AppReceiverId windowHandle);
    ~TRemoteThread() override;

    bool Enabled = false;  // copy of "Enable Remote Control"
    bool CheckURL = false;  // copy of "Enable URL"
    int Interval = 180;  // seconds between two fetches
    int Counter = 0;  // seconds counted since the last fetch
    std::string URL;  // copy of "Remote URL"
    std::unique_ptr<TUtility> Utility;  // the thread's own hub: its HTTP client makes the fetches
    // Length of one count in ms; tests shorten it.
    int PassMs = 1000;

    // The largest page or configuration file taken; a larger or endless answer is cut off there
    // and refused. Both are a few kilobytes.
    static constexpr std::size_t MaxPageSize = 1u << 20;

    bool Initialise() override;
    // The page's body into text ("" when the request failed or the status was not 200); false
    // when no fetch could be made (no URL, an exception).
    bool ReadRemotePage(std::string& text);
    // The page and the configuration file it names.
    TRemotePage FetchPage(const std::string& page);

    // The plain file name a page's "Configuration File" value may name: its last component
    // ("/" and "\" both separate), ending ".ini", without "..", not hidden and none of the
    // program's own files of the data folder. "" for anything else.
    static std::string ConfigurationFileName(const std::string& value);
    // The URL of a file beside the page: the page URL's folder (up to its last "/") + name.
    static std::string SiblingUrl(const std::string& pageUrl, const std::string& name);

protected:
    void Execute() override;
};
