// TActionThread: the base of the alert-action threads (e-mail, FTP upload, SMS, scheduler). It owns
// a hub of its own whose errors travel to the main form as WM_ACTIONERROR (the message text only),
// and it announces every run with the WM_THREADINIT handshake. Terminate also cancels a request of
// the hub's HTTP client.
#pragma once

#include "platform/date_time.h"
#include "runtime/threads/qv_thread.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TUtility;

class TActionThread : public TQVThread
{
public:
    TActionThread(bool createSuspended, AppReceiverId windowHandle);
    ~TActionThread() override;

    // The action's files inside the temporary folder; set by the engine before the run.
    std::string TempFolder;
    // The alert's files that could not be written (a full disk): the rest is sent, and the job
    // is then reported as failed, naming these.
    std::vector<std::string> MissingFiles;
    // Their names for the log, separated by ", ".
    std::string MissingFileNames() const;
    // Writes the alert's files for the job, on this thread before the job: the frames were
    // handed over with it, and the folder locks the files need are waited for here, never by
    // the window. Raises why the job cannot go; set by the engine before the run.
    std::function<void(TActionThread& thread)> Prepare;
    // The thread's own hub; its error callback is UtilityErrorHandler with this thread as data.
    std::unique_ptr<TUtility> Utility;

    // The base set-up, then WM_THREADINIT and its acknowledgement. Gives Initialised.
    bool Initialise() override;

    // The hub's error callback: sends WM_ACTIONERROR with the message text and waits for the
    // acknowledgement. False when that send fails.
    static bool UtilityErrorHandler(void* data, const std::string& where, const std::string& message, bool offer,
                                    bool silent);

protected:
    // Runs Prepare, if the engine set one (once); raises its failure.
    void PrepareFiles();
    // Now, or the moment given, in the hub's date and time formats.
    std::string TimeStamp() const;
    std::string TimeStamp(TDateTime when) const;
    // The time stamp, " - where - " and the text, as one WM_ACTIONERROR.
    void Report(const char* where, const std::string& text);
};
