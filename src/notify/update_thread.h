// TUpdateThread, the update check: asks the update page for the newest program and help versions.
// It only fetches and parses; the main window compares the versions with the installed ones and
// tells the user. Nothing is downloaded and nothing is run.
//
// The engine sets the fields while the thread is held (Suspend ... Resume); the worker reads them
// between its safe points. A check is WM_VERSION afterwards, or WM_ACTIONERROR with
// " - TUpdateThread::Execute - Unable to check for updates" when none could be made.
#pragma once

#include "runtime/lifetime_record.h"
#include "runtime/threads/qv_thread.h"
#include "runtime/version.h"
#include "runtime/utility.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class TUpdateThread : public TQVThread
{
    TLifetimeNote note_{"TUpdateThread"};

public:
    TUpdateThread(bool createSuspended, AppReceiverId windowHandle);
    ~TUpdateThread() override;

    bool PeriodicCheck = false;  // a check every Interval passes
    bool CheckNow = false;  // one check at the next pass; cleared after it
    bool UserStarted = false;  // the user asked: the result is shown even when nothing is newer
    int Interval = 10800;  // passes between two periodic checks
    int TickCount = 0;  // passes counted towards Interval
    std::vector<std::string> Request;  // the query lines of the request being made
    // The "data" values of the program and the help request: the installed versions.
    std::string ProgramData;
    std::string HelpData;
    // Base URL of the update server ("https://" when it names no scheme); empty: no check can be made.
    std::string UpdateServer;
    // Length of one pass in ms; tests shorten it.
    int PassMs = 1000;
    std::unique_ptr<TUtility> Utility;  // the thread's own hub: its HTTP client; its errors are logged
    TVersion ProgramVersion;  // fetched from the update page
    TVersion HelpVersion;

    // Longest reply read: a version is a few bytes.
    static constexpr std::size_t MaxReplySize = 1024;

    // The base set-up. What the engine set while the thread was held before this run stays.
    bool Initialise() override;
    // Both requests; false when none could be made (a data text or the server empty, an exception).
    // A reply that is not a version leaves its version as it was and still counts.
    virtual bool CheckForUpdates();

    // The address of the update page on server: "https://" added when it has no scheme; "" for an
    // empty server.
    static std::string UpdatePageUrl(const std::string& server);
    // Only a dotted number ("3.1.0.4") is a version.
    static bool IsDottedVersion(const std::string& text);

protected:
    void Execute() override;
    // One pass: a wait that a stop or a hold ends at once. False when the thread is to end.
    virtual bool NextPass();

private:
    // One GET of the update page; the reply's text when it is a version, else "".
    std::string Fetch(const std::string& url, int type, const std::string& data);
};

// Holds the thread for the life of the object; meanwhile the holder may read and write its fields.
class TUpdateHold
{
public:
    explicit TUpdateHold(TUpdateThread& thread) : thread_(thread) { thread_.Suspend(); }
    ~TUpdateHold() { thread_.Resume(); }
    TUpdateHold(const TUpdateHold&) = delete;
    TUpdateHold& operator=(const TUpdateHold&) = delete;

private:
    TUpdateThread& thread_;
};
