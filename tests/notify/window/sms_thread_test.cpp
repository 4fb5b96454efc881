// The SMS sender thread against a gateway on 127.0.0.1, its messages handled by the main window's
// message map: what each answer of the gateway gives, a URL the check refuses, a stop before the
// request and while the gateway keeps silent, and a gateway that never answers.
#include "engine/engine_fixture.h"

#include "loopback_http_server.h"
#include "message_wait.h"
#include "notify/sms_thread.h"
#include "platform/thread_base.h"
#include "runtime/net/http_client.h"
#include "runtime/threads/qv_thread.h"
#include "toolkit/message_pump.h"
#include "ui/main/corva_form.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <functional>

namespace {

using qvtest::TLoopbackServer;
using qvtest::PumpUntil;
using qvtest::TReply;

// Each test serves a gateway on a loopback port, makes a sender thread that has not started, and
// pumps the window's messages while it runs. An event filter on the application records the thread
// messages before the main form handles them. Make raises the engine's thread count and RunToEnd
// pumps until it is back at zero, so results are compared once the thread is gone. What the
// gateway received is then set against what the window was told.
struct Seen
{
    unsigned message;
    std::string text;
};

// Watches the messages on their way to the main window's map, and may act on one first.
class MessageWatch : public QObject
{
public:
    std::vector<Seen> Messages;
    // Called from the filter after the message is recorded and before the form handles it, so a
    // test can act at an exact point of the thread's life.
    std::function<void(const AppMessageEvent&)> Before;

    std::vector<std::string> Texts(unsigned message) const
    {
        std::vector<std::string> texts;
        for (const Seen& s : Messages)
            if (s.message == message)
                texts.push_back(s.text);
        return texts;
    }
    std::vector<unsigned> Numbers() const
    {
        std::vector<unsigned> numbers;
        for (const Seen& s : Messages)
            numbers.push_back(s.message);
        return numbers;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (const AppMessageEvent* m = AppMessageEvent::From(event)) {
            Messages.push_back({m->Message(), m->Text()});
            if (Before)
                Before(*m);
        }
        // False lets the event go on to the form, whose handling brings down the count that
        // RunToEnd waits for.
        return false;
    }
};

// The texts without their time stamp.
std::vector<std::string> Tails(const std::vector<std::string>& texts)
{
    std::vector<std::string> tails;
    for (const std::string& t : texts) {
        // The mark itself stays in the tail. A text without it comes back whole, so a mismatch
        // shows everything.
        const std::size_t at = t.find(" - TSMSThread::");
        tails.push_back(at == std::string::npos ? t : t.substr(at));
    }
    return tails;
}

class SMSThreadTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
        // Only the main form receives thread messages here.
        QCoreApplication::instance()->installEventFilter(&watch);
    }
    void TearDown() override
    {
        // Removed before the engine goes down: Before may hold references to locals of a test body
        // that has already returned.
        QCoreApplication::instance()->removeEventFilter(&watch);
        EngineTest::TearDown();
    }

    // A thread as the dispatcher leaves it, counted; the main window frees it.
    TSMSThread* Make(const std::string& url, bool mms = false)
    {
        // Made suspended, so the fields below are set before the worker can read them.
        auto* thread = new TThread<TSMSThread>(true, mms, form->Handle());
        thread->ReplyPollMs = 10;
        thread->ReplyPollLimit = 3000;
        thread->URL = url;
        thread->Parameters = {"to=447700900123", "text=Motion"};
        engine->CurrentSMSThread = thread;
        // No dispatcher runs here to count the thread. With the count at zero, RunToEnd would be
        // satisfied before anything was sent.
        ++engine->SMSThreadCount;
        return thread;
    }
    // After a true result the window has freed the thread, so the caller must not touch the
    // pointer again.
    bool RunToEnd(TSMSThread* thread)
    {
        thread->Resume();
        return PumpUntil([&] { return engine->SMSThreadCount == 0; });
    }

    MessageWatch watch;
};

TEST_F(SMSThreadTest, TheGatewaysAnswerDecidesAndAFailureSaysWhatTheGatewaySaid)
{
    struct Case
    {
        const char* why;
        int status;
        std::string body;
        bool mms;
        bool sent;
        // Tails of the WM_ACTIONERROR texts in the order they came; empty for a row that is sent.
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"accepted: 200 and nothing else", 200, "", false, true, {}},
        {"200 with a text is a refusal", 200, "ERR: no credit", false, false,
         {" - TSMSThread::SendSMS - ERR: no credit", " - TSMSThread::Execute - Unable to Send SMS"}},
        {"an error status quotes nothing", 404, "Not here", false, false,
         {" - TSMSThread::SendSMS - ", " - TSMSThread::Execute - Unable to Send SMS"}},
        {"an MMS says so", 500, "", true, false,
         {" - TSMSThread::SendSMS - ", " - TSMSThread::Execute - Unable to Send MMS"}},
        {"an MMS that goes", 200, "", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The watch lives through all the rows, and texts of an earlier row would be compared with
        // this one's.
        watch.Messages.clear();
        TLoopbackServer gateway([&](const qvtest::TSeenRequest&) { return TReply{c.status, "Status", c.body, {}}; });
        TSMSThread* thread = Make(gateway.Base() + "/send", c.mms);
        // Read before the run, while the thread still exists; the text is already set when the
        // thread is made.
        EXPECT_EQ(thread->StatusText, c.mms ? "Sending MMS..." : "Sending SMS...");
        ASSERT_TRUE(RunToEnd(thread));
        ASSERT_EQ(gateway.Requests().size(), 1u);
        // The parameters follow the URL after a question mark, joined by an ampersand in the order
        // of the list.
        EXPECT_EQ(gateway.Requests()[0].Target, "/send?to=447700900123&text=Motion");
        EXPECT_EQ(Tails(watch.Texts(WM_ACTIONERROR)), c.errors);
        EXPECT_EQ(watch.Texts(WM_SENDSMS).size(), c.sent ? 1u : 0u);
        EXPECT_EQ(watch.Texts(WM_PROCESSMESSAGES).front(), c.mms ? "Sending MMS..." : "Sending SMS...");
        // The flag is the engine's and outlives the thread. The rows go from sent to refused and
        // back to sent, so a value left from an earlier row would show.
        EXPECT_EQ(engine->SMSSucceeded, c.sent);
    }
}

TEST_F(SMSThreadTest, AURLTheCheckRefusesSendsNothingAndFails)
{
    TLoopbackServer gateway([](const qvtest::TSeenRequest&) { return TReply{}; });
    // The hex escape ends at the n, which is no hex digit, so the path holds one control byte
    // between "/se" and "nd".
    TSMSThread* thread = Make(gateway.Base() + "/se\x01nd");
    ASSERT_TRUE(RunToEnd(thread));
    // Connections are counted, not requests: the refusal must come before the gateway is even
    // contacted.
    EXPECT_EQ(gateway.Connections(), 0);
    EXPECT_EQ(Tails(watch.Texts(WM_ACTIONERROR)).back(), " - TSMSThread::Execute - Unable to Send SMS");
    EXPECT_TRUE(watch.Texts(WM_SENDSMS).empty());
}

TEST_F(SMSThreadTest, AThreadStoppedBeforeItsRequestSendsNothingAndPostsOnlyItsDoneMessage)
{
    TLoopbackServer gateway([](const qvtest::TSeenRequest&) { return TReply{}; });
    TSMSThread* thread = Make(gateway.Base() + "/send");
    // Stopped while the window takes its announcement; the stop frees it.
    bool stopped = false;
    watch.Before = [&](const AppMessageEvent& m) {
        // The stop runs inside the pump, on the test's own thread. Testing stopped keeps a second
        // announcement from stopping a thread already freed.
        if (m.Message() == WM_THREADINIT && !stopped)
            stopped = engine->StopThread(thread);
    };
    ASSERT_TRUE(RunToEnd(thread));
    EXPECT_TRUE(stopped);
    // Gives a late message time to arrive before the exact list is compared.
    PumpMessages(50);
    EXPECT_EQ(watch.Numbers(), (std::vector<unsigned>{WM_THREADINIT, WM_THREADDONE}));
    EXPECT_EQ(gateway.Connections(), 0);
}

TEST_F(SMSThreadTest, ASilentGatewayFailsAtTheTimeOutAndAStopEndsTheWaitAtOnce)
{
    // The last value holds the answer back far beyond the first thread's time-out of 300.
    TLoopbackServer gateway([](const qvtest::TSeenRequest&) { return TReply{200, "OK", "", {}, 600000}; });

    // A short time-out: the failure names what happened.
    TSMSThread* timed = Make(gateway.Base() + "/send");
    timed->Utility->HttpClient->Timeout = 300;
    ASSERT_TRUE(RunToEnd(timed));
    EXPECT_EQ(Tails(watch.Texts(WM_ACTIONERROR)),
              (std::vector<std::string>{" - TSMSThread::SendSMS - Request timed out",
                                        " - TSMSThread::Execute - Unable to Send SMS"}));

    // A time-out far beyond the stop's own limit of 60 s: only the cancel can end this wait.
    watch.Messages.clear();
    TSMSThread* waiting = Make(gateway.Base() + "/send");
    waiting->Utility->HttpClient->Timeout = 3600000;
    waiting->Resume();
    // The first request was the timed thread's, so the second shows that this one is in flight and
    // the stop meets a real wait.
    ASSERT_TRUE(PumpUntil([&] { return gateway.Requests().size() == 2; }));
    EXPECT_TRUE(engine->StopThread(waiting));
    EXPECT_EQ(engine->SMSThreadCount, 0);
    // A stopped send counts neither as failed nor as sent.
    EXPECT_TRUE(watch.Texts(WM_ACTIONERROR).empty());
    EXPECT_TRUE(watch.Texts(WM_SENDSMS).empty());
}

}  // namespace
