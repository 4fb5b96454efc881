// TSMSThread: sends one SMS or MMS to one receiver through an HTTP gateway, on a worker thread of
// its own. The engine's SendSMS builds the request (URL and name=value lines, placeholders
// replaced) while the thread is suspended and resumes it once; the gateway accepts the message
// with status 200 and an empty body. Success is WM_SENDSMS, after which the thread waits to be
// stopped; a failure is two WM_ACTIONERROR texts and the end at once.
#pragma once

#include "runtime/threads/action_thread.h"

#include <cstddef>
#include <string>
#include <vector>

class TSMSThread : public TActionThread
{
public:
    TSMSThread(bool createSuspended, bool isMMS, AppReceiverId windowHandle);
    ~TSMSThread() override;

    // ---- Set by the starter while the thread is suspended ----
    bool IsMMS;  // only the texts differ
    std::string URL;  // the gateway's, without the query
    // The query's name=value lines, in the order they are sent; the values are encoded on sending.
    std::vector<std::string> Parameters;

    void Execute() override;
    void Finalise() override;
    // The one request; true when the gateway accepted the message (the refusal is reported).
    bool SendSMS();

    // The largest reply read from a gateway.
    static constexpr std::size_t MaxReplySize = 1024 * 1024;
    // The most of a gateway's reply that a report quotes.
    static constexpr std::size_t MaxQuotedReply = 1024;

private:
    const char* What() const { return IsMMS ? "MMS" : "SMS"; }
};

// A gateway's reply as a report may quote it: cut to TSMSThread::MaxQuotedReply bytes, every line
// break and control byte replaced by a blank, so that a gateway cannot forge lines of the log.
std::string QuotedGatewayReply(const std::string& reply);
