#include "notify/sms_thread.h"

#include "platform/exception.h"
#include "runtime/net/http_client.h"
#include "runtime/utility.h"

#include <exception>

namespace {

// How often a sent message's thread looks for its stop.
constexpr int PollMs = 50;

}  // namespace

std::string QuotedGatewayReply(const std::string& reply)
{
    std::string quoted = reply.substr(0, TSMSThread::MaxQuotedReply);
    for (char& c : quoted) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    return quoted;
}

TSMSThread::TSMSThread(bool createSuspended, bool isMMS, AppReceiverId windowHandle)
    : TActionThread(createSuspended, windowHandle)
    , IsMMS(isMMS)
{
    Kind = tkSMS;
    // A gateway's answer is a line or two; a larger one is refused before it is read.
    if (Utility->HttpClient)
        Utility->HttpClient->MaxBodySize = MaxReplySize;
    StatusText = std::string("Sending ") + What() + "...";
}

TSMSThread::~TSMSThread()
{
    StopThread();
}

void TSMSThread::Execute()
{
    constexpr const char* Where = "TSMSThread::Execute";
    if (Initialise()) {
        try {
            if (!Terminated())
                SendAppMessage(WM_PROCESSMESSAGES, StatusText);
            const bool sent = SendSMS();
            if (!Terminated()) {
                if (!sent)
                    throw Exception(std::string("Unable to Send ") + What());
                SendAppMessage(WM_SENDSMS, 0);
                // The main window's handler acknowledges and stops the thread.
                while (Sleep(PollMs)) {
                }
            }
        } catch (const Exception& e) {
            Report(Where, e.Message());
        } catch (const std::exception& e) {
            Report(Where, e.what());
        } catch (...) {
            Report(Where, "Unknown Exception");
        }
    }
    Finalise();
    PostThreadDone();
}

void TSMSThread::Finalise()
{
    Parameters.clear();
    TActionThread::Finalise();
}

bool TSMSThread::SendSMS()
{
    // Told to end before the request: nothing goes out.
    if (Terminated())
        return false;
    try {
        // A URL the check refuses is never sent; its failure leaves no status, so it is refused
        // below like a request that reached no server.
        const std::string reply = Utility->HttpGet(URL, &Parameters, false, false, -1);
        const THttpClient& client = *Utility->HttpClient;
        if (client.StatusCode() == 200 && reply.empty())
            return true;
        // The URL and the values carry account passwords: only the gateway's reply is quoted,
        // or, when none came, why (the client's reason never holds the query).
        Report("TSMSThread::SendSMS", QuotedGatewayReply(client.StatusCode() == 0 ? client.ReasonPhrase() : reply));
    } catch (...) {
        Report("TSMSThread::Execute", "Unknown SendSMS");
    }
    return false;
}
