/*
 * Ties a worker thread to a TUtility of its own, whose callbacks point back at the thread object.
 * Report stamps a line in the hub's formats and hands it to the hub, while UtilityErrorHandler
 * passes a hub error's message to the window through SendAppMessage. Both need the hub alive for
 * as long as the body runs.
 */
#include "runtime/threads/action_thread.h"

#include "platform/date_time.h"
#include "runtime/net/http_client.h"
#include "runtime/utility.h"

TActionThread::TActionThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
    , Utility(std::make_unique<TUtility>())
{
    Utility->ErrorCallback = &TActionThread::UtilityErrorHandler;
    Utility->ErrorData = this;
    // Terminate must end a request that waits on a silent server, not only the waits between.
    if (Utility->HttpClient)
        Utility->HttpClient->CancelRequested = [this] { return Terminated(); };
    Running = true;
}

// The base destructor stops the thread as well, but it runs only after Utility has been destroyed.
TActionThread::~TActionThread()
{
    // The body may still report through the hub: stop it before the hub goes.
    StopThread();
}

bool TActionThread::Initialise()
{
    try {
        if (TQVThread::Initialise())
            SendAppMessage(WM_THREADINIT, 0);
    } catch (...) {
    }
    return Initialised;
}

bool TActionThread::UtilityErrorHandler(void* data, const std::string&, const std::string& message, bool, bool)
{
    try {
        static_cast<TActionThread*>(data)->SendAppMessage(WM_ACTIONERROR, message);
        return true;
    } catch (...) {
        return false;
    }
}

std::string TActionThread::MissingFileNames() const
{
    std::string names;
    for (const std::string& name : MissingFiles)
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

void TActionThread::PrepareFiles()
{
    // Emptied before the call, so a preparation that throws is not run again. The local copy keeps
    // the callable alive while it runs.
    const std::function<void(TActionThread&)> prepare = std::move(Prepare);
    Prepare = nullptr;
    if (prepare)
        prepare(*this);
}

std::string TActionThread::TimeStamp() const
{
    return TimeStamp(Now());
}

std::string TActionThread::TimeStamp(TDateTime when) const
{
    TFormatSettings settings;
    settings.ShortDateFormat = Utility->DateFormat;
    settings.LongTimeFormat = Utility->TimeFormat;
    settings.DateSeparator = Utility->DateSeparator;
    settings.TimeSeparator = Utility->TimeSeparator;
    return FormatDateTime("", when, settings);
}

void TActionThread::Report(const char* where, const std::string& text)
{
    // The place is written into the text too, because UtilityErrorHandler ignores its where
    // argument and forwards the message alone.
    Utility->ReportError(where, TimeStamp() + " - " + where + " - " + text);
}
