// The engine's SMS and MMS dispatch against a gateway on 127.0.0.1 (which also plays the HTTP
// proxy) and, for MMS, a real FTP server: which receivers get a request, the request itself byte
// for byte, the kind filter, what is refused before a thread exists, the proxy, the picture's
// upload before the request, and gateways that answer with hostile replies or a strange
// certificate. The threads' messages go through the main window's message map.
#include "engine_fixture.h"

#include "ftp_server.h"
#include "loopback_http_server.h"
#include "message_wait.h"
#include "notify/ics_ftp_thread.h"
#include "notify/mms_config.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "platform/date_time.h"
#include "runtime/corva_date_time.h"
#include "video/corva_image_list.h"
#include "toolkit/message_pump.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace {

using enginetest::EngineTest;
using qvtest::TLoopbackServer;
using qvtest::PumpUntil;
using qvtest::TReply;
using qvtest::TSeenRequest;

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The value of a query's parameter (as sent, encoded), "" when missing.
std::string QueryValue(const std::string& target, const std::string& name)
{
    const std::size_t query = target.find('?');
    if (query == std::string::npos)
        return "";
    std::size_t at = query + 1;
    while (at < target.size()) {
        // The last pair has no "&" after it; min turns the npos into the end of the text. In
        // "/send?to=44100&msg=x" the first pair runs from 6 to 14 and is "to=44100".
        const std::size_t end = std::min(target.find('&', at), target.size());
        const std::string pair = target.substr(at, end - at);
        // The "=" belongs to the comparison, so "to" does not match "token=1". When a name occurs
        // twice, the first value is returned.
        if (pair.rfind(name + "=", 0) == 0)
            return pair.substr(name.size() + 1);
        at = end + 1;
    }
    return "";
}

// A value as the request carries it: letters and digits as they are, every other byte %XX.
std::string Encoded(const std::string& value)
{
    std::string encoded;
    for (char ch : value) {
        // Room for "%", two digits and the closing zero. The casts to unsigned char matter for
        // bytes above 127: a negative char would print as eight digits and is not a valid argument
        // for isalnum.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(ch));
        encoded += std::isalnum(static_cast<unsigned char>(ch)) ? std::string(1, ch) : std::string(hex);
    }
    return encoded;
}

// Records every request; answers by the receiver's number.
struct Gateway
{
    // The server's handler looks Answer up at each request, so a test can replace it after
    // construction, before it sends. It is declared ahead of Server so that it exists before the
    // first call and outlives the server. The handler holds this, so a Gateway must stay where it
    // was built.
    std::function<TReply(const TSeenRequest&)> Answer = [](const TSeenRequest&) { return TReply{}; };
    TLoopbackServer Server{[this](const TSeenRequest& r) { return Answer(r); }};

    std::vector<std::string> Targets()
    {
        std::vector<std::string> targets;
        for (const TSeenRequest& r : Server.Requests())
            targets.push_back(r.Target);
        return targets;
    }
};

// Tests build the settings with AddGateway, AddParameter and AddReceiver (or Simple and
// MMSGateway), call SendSMS, and then pump messages through Settled. Without the pumping the
// threads' ends are not handled and the counts do not come down.
class SMSDispatchTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
        engine->TempFolder = folders.data.File("Temp/");
        // Local 12 Dec 2026 21:05:07.
        SetClockForTesting([] { return EncodeDate(2026, 12, 12) + EncodeTime(21, 5, 7, 0); });
    }
    void TearDown() override
    {
        // Threads report their end by messages, so these are pumped until both counts are zero.
        // Only then do the test clock and the engine go, which a thread still under way may need.
        PumpUntil([&] { return engine->SMSThreadCount == 0 && engine->FTPThreadCount == 0; });
        SetClockForTesting({});
        EngineTest::TearDown();
    }

    TSMS::TConfiguration& Settings() { return *engine->SMS->Configuration; }
    TSMSGateway& AddGateway(const std::string& url)
    {
        // The index is the list's size before the push, so it equals the gateway's place in the
        // list; that same number is passed to SendSMS.
        auto g = std::make_unique<TSMSGateway>(hub.get(), &Settings(), static_cast<int>(Settings().Gateways.size()));
        g->Name = "Gateway";
        g->URL = url;
        g->Sender = "Hall";
        g->Message = "Alert at $Time";
        // All three uses are on, so no kind of message is held back unless a test clears a flag.
        g->UseForSecurity = g->UseForGeneral = g->UseForPanic = true;
        Settings().Gateways.push_back(std::move(g));
        // The list holds pointers, so this reference stays good while more gateways are added.
        // Clearing Gateways ends it.
        return *Settings().Gateways.back();
    }
    static void AddParameter(TSMSGateway& g, const std::string& name, const std::string& value, bool enabled = true)
    {
        auto p = std::make_unique<TSMSParameter>(g.Utility, &g, g.Index, static_cast<int>(g.Parameters.size()));
        p->Name = name;
        p->Value = value;
        p->Enabled = enabled;
        g.Parameters.push_back(std::move(p));
    }
    // Code and number are sent joined: "44" and "100" reach the gateway as 44100 wherever "$TO"
    // stands.
    static void AddReceiver(TSMSGateway& g, const std::string& code, const std::string& number, bool enabled = true)
    {
        auto r = std::make_unique<TSMSReceiver>(g.Utility, &g, g.Index, static_cast<int>(g.Receivers.size()));
        r->Name = "Receiver " + number;
        r->CountryCode = code;
        r->Receiver = number;
        r->Enabled = enabled;
        g.Receivers.push_back(std::move(r));
    }
    // A gateway sending "to=$TO" and "msg=$message" to the given numbers (country code 44).
    TSMSGateway& Simple(Gateway& gateway, std::initializer_list<const char*> numbers)
    {
        // The tests spell placeholders in differing case, such as "$TO", "$message", "$Time" and
        // "$TIME", and expect each of these to be replaced.
        TSMSGateway& g = AddGateway(gateway.Server.Base() + "/send");
        AddParameter(g, "to", "$TO");
        AddParameter(g, "msg", "$message");
        for (const char* number : numbers)
            AddReceiver(g, "44", number);
        return g;
    }
    // Every request went: an MMS gateway's after its picture's upload.
    bool Settled()
    {
        // An MMS request waits in MMSRequests for its picture, so thread counts of zero alone do
        // not show that everything went out.
        return PumpUntil([&] {
            return engine->SMSThreadCount == 0 && engine->FTPThreadCount == 0 && engine->MMSRequests.empty();
        });
    }
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

    // Frames one second apart from 21:05:00 plus firstSecond.
    void FillBuffer(int count, int firstSecond = 0)
    {
        // Emptying the buffer first makes the indexes start at 0 again, which the check on Add
        // below relies on.
        engine->ImageBuffer->Clear();
        for (int i = 0; i < count; ++i) {
            TImage image(32, 24);
            std::uint8_t* bits = image.MutableBits();
            for (std::size_t b = 0; b < image.ByteSize(); ++b)
                bits[b] = static_cast<std::uint8_t>(i * 9 + b % 5);
            // A TDateTime counts days, so one second is 1/86400. Seconds past 59 carry over by
            // themselves: firstSecond 90 gives a first frame at 21:06:30.
            const TDateTime at = EncodeDate(2026, 12, 12) + EncodeTime(21, 5, 0, 0) + (firstSecond + i) / 86400.0;
            ASSERT_EQ(engine->ImageBuffer->Add(image, TCorvaDateTime(at).ToFileStamp()), i);
        }
    }
    // An MMS gateway whose picture goes to the FTP server's folder "mms".
    TSMSGateway& MMSGateway(Gateway& gateway, const qvtest::FtpServer& ftp)
    {
        TSMSGateway& g = Simple(gateway, {"7700900123"});
        g.NotifyByMMS = true;
        TMMSConfig& m = *g.MMSConfig;
        m.FTPServer = "127.0.0.1";
        m.FTPPort = ftp.Port();
        m.FTPUsername = "user";
        m.FTPPassword = "secret";
        m.FTPFolder = "mms";
        m.FTPFileNamePrefix = "door";
        // The link in the request is built from this name and not from the FTP server's address,
        // so the two differ here to tell them apart.
        m.DomainName = "pics.example.org/cam";
        m.FTPMaximumImageAge = 0;
        return g;
    }
};

TEST_F(SMSDispatchTest, EveryEnabledReceiverGetsItsOwnRequestAndThreadAndTheCountReturnsToZero)
{
    Gateway gateway;
    TSMSGateway& g = Simple(gateway, {"100", "200", "300"});
    g.Receivers[1]->Enabled = false;
    engine->PendingSMS = true;
    // The arguments are the gateway's index, the text and the kind. An empty text means the
    // gateway's own message; the kinds used here are 1 for a test, 2 for a notice, 3 for an alert
    // and 4 for panic.
    ASSERT_TRUE(engine->SendSMS(0, "", 3));
    EXPECT_FALSE(engine->PendingSMS);
    // Exactly 2 however fast the threads are, since their ends are handled only when Settled pumps
    // the messages.
    EXPECT_EQ(engine->SMSThreadCount, 2);
    ASSERT_TRUE(Settled()) << LogText();
    std::vector<std::string> numbers;
    for (const std::string& target : gateway.Targets())
        numbers.push_back(QueryValue(target, "to"));
    // Each receiver has its own thread, so the requests arrive in no fixed order.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"44100", "44300"}));
    EXPECT_EQ(Count(LogText(), "SMS Message successfully sent"), 2u);
    EXPECT_TRUE(Logged("Sending SMS Message To \"44100\" From \"Hall\""));
}

TEST_F(SMSDispatchTest, TheRequestCarriesEveryLineInOrderWithThePlaceholdersReplacedAndEncoded)
{
    struct Case
    {
        const char* why;
        std::string text;
        std::string msg;
    };
    const Case cases[] = {
        {"no text: the gateway's message, its time as the clock's",
         "", "Alert%20at%202026%2D12%2D12%2009%3A05%3A07%20PM"},
        {"a text replaces it", "Quorvane Security System: Started",
         "Quorvane%20Security%20System%3A%20Started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // SendSMS is called with index 0 below, so the gateway of the case before has to go first.
        Settings().Gateways.clear();
        // A new server for each case, so its list holds this case's request alone and can be
        // compared whole.
        Gateway gateway;
        TSMSGateway& g = AddGateway(gateway.Server.Base() + "/send");
        g.Message = "Alert at $TIME";
        // The blanks round the placeholder are dropped: the request has "to=447700900123" with no
        // %20.
        AddParameter(g, "to", " $TO ");
        AddParameter(g, "msg", "$message");
        AddParameter(g, "text", "a b&c", false);  // a disabled line still goes
        AddParameter(g, "pic", "$url");           // no MMS: sent as it stands
        AddParameter(g, "from", "$From");
        AddParameter(g, "x", "1");
        AddParameter(g, "x", "2");  // each line its own value
        // Names are encoded like values, so the "&" cannot split the pair. An unknown placeholder
        // is sent as text, with its "$" encoded.
        AddParameter(g, "a&b", "$nothing");
        AddReceiver(g, "44", "7700900123");
        ASSERT_TRUE(engine->SendSMS(0, c.text, 1));
        ASSERT_TRUE(Settled());
        // Comparing the whole target also fixes the order of the lines and that there was exactly
        // one request.
        EXPECT_EQ(gateway.Targets(),
                  std::vector<std::string>{"/send?to=447700900123&msg=" + c.msg +
                                           "&text=a%20b%26c&pic=%24url&from=Hall&x=1&x=2&a%26b=%24nothing"});
    }
}

TEST_F(SMSDispatchTest, AKindNeedsItsUseFlagAndAGatewayNotUsedSendsNothingAndSaysNothing)
{
    struct Case
    {
        const char* why;
        int kind;
        bool general, security, panic;
        bool sent;
    };
    const Case cases[] = {
        {"alert without Use For Security", 3, true, false, true, false},
        {"alert with it", 3, false, true, false, true},
        {"panic without Use For Panic", 4, true, true, false, false},
        {"panic with it", 4, false, false, true, true},
        {"notice without Use For General", 2, false, true, true, false},
        {"notice with it", 2, true, false, false, true},
        {"a test always goes", 1, false, false, false, true},
    };
    Gateway gateway;
    TSMSGateway& g = Simple(gateway, {"100"});
    g.Enabled = false;  // not read: every caller goes through the whole list
    // One gateway serves all the cases and keeps its requests, so the expected number is a running
    // total.
    std::size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        g.UseForGeneral = c.general;
        g.UseForSecurity = c.security;
        g.UseForPanic = c.panic;
        // The log grows from case to case, so the lines are counted before the call and only the
        // difference is judged.
        const std::size_t lines = Count(LogText(), "Sending SMS Message To");
        // True even when the kind's flag is off: a gateway not meant for this kind is skipped,
        // which is not a failure.
        EXPECT_TRUE(engine->SendSMS(0, "", c.kind));
        ASSERT_TRUE(Settled());
        requests += c.sent ? 1 : 0;
        EXPECT_EQ(gateway.Server.Requests().size(), requests);
        EXPECT_EQ(Count(LogText(), "Sending SMS Message To"), lines + (c.sent ? 1 : 0));
    }
}

TEST_F(SMSDispatchTest, WhatIsMissingIsRefusedBeforeAnyRequestAndLaterReceiversWait)
{
    // Each case starts from a complete gateway with two receivers and takes one thing away, so the
    // refusal can come from that alone.
    struct Case
    {
        const char* why;
        std::function<void(TSMSGateway&)> spoil;
        const char* reported;  // null: nothing
    };
    const Case cases[] = {
        {"no sender", [](TSMSGateway& g) { g.Sender = ""; }, "Sender, Receiver and/or Message is undefined"},
        {"no message and no text", [](TSMSGateway& g) { g.Message = ""; }, "Sender, Receiver and/or Message is undefined"},
        {"the first receiver has neither code nor number",
         [](TSMSGateway& g) { g.Receivers[0]->CountryCode = g.Receivers[0]->Receiver = ""; },
         "Sender, Receiver and/or Message is undefined"},
        {"no parameters", [](TSMSGateway& g) { g.Parameters.clear(); }, "SMS Parameters or Receivers undefined"},
        {"no receivers", [](TSMSGateway& g) { g.Receivers.clear(); }, "SMS Parameters or Receivers undefined"},
    };
    Gateway gateway;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Settings().Gateways.clear();
        c.spoil(Simple(gateway, {"100", "200"}));
        engine->PendingSMS = true;
        EXPECT_FALSE(engine->SendSMS(0, "", 3));
        EXPECT_FALSE(engine->PendingSMS);
        // Nothing was started, not even for the second receiver, which is complete in the case
        // where only the first one lacks its code and number.
        EXPECT_EQ(engine->SMSThreadCount, 0);
        EXPECT_TRUE(Logged(std::string("TCorvaForm::TCorva::SendSMS: ") + c.reported));
    }
    // A gateway that does not exist is no failure to report.
    const std::string before = LogText();
    // One gateway is left from the last case, so 1 is the first index past the end, and -1 lies
    // below the list.
    for (int index : {-1, 1, 7})
        EXPECT_FALSE(engine->SendSMS(index, "", 1));
    EXPECT_EQ(LogText(), before);
    EXPECT_TRUE(gateway.Server.Requests().empty());
}

TEST_F(SMSDispatchTest, TheProxyCarriesTheRequestWithBasicOrNTLMCredentials)
{
    struct Case
    {
        const char* why;
        std::string user;
        bool basic;
        std::string authorization;  // the start of Proxy-Authorization, "" none
    };
    const Case cases[] = {
        {"basic", "keeper", true, "Basic a2VlcGVyOnBhc3M="},  // keeper:pass
        {"NTLM", "keeper", false, "NTLM "},
        {"no user: no credentials", "", true, ""},
    };
    Gateway gateway;  // never reached directly: the proxy answers
    TSMSGateway& g = Simple(gateway, {"100"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new proxy for each case, so seen[0] is the first request made with this case's
        // credentials.
        Gateway proxy;
        engine->UseHttpProxy = true;
        engine->HttpProxyServer = "127.0.0.1";
        engine->HttpProxyPort = proxy.Server.Port();
        engine->HttpProxyUsername = c.user;
        engine->HttpProxyPassword = "pass";
        engine->HttpProxyBasicAuth = c.basic;
        ASSERT_TRUE(engine->SendSMS(0, "", 1));
        ASSERT_TRUE(Settled());
        const auto seen = proxy.Server.Requests();
        // Only the first request is examined. NTLM is a handshake and can take several, so their
        // number is not fixed.
        ASSERT_FALSE(seen.empty());
        // A client sends a proxy the full address, while a direct request would have only the path
        // "/send". This shows that the proxy was really used.
        EXPECT_EQ(seen[0].Target.rfind(g.URL + "?to=44100&msg=", 0), 0u) << seen[0].Target;
        const auto given = seen[0].Headers.find("proxy-authorization");
        const std::string authorization = given == seen[0].Headers.end() ? "" : given->second;
        // Only the start is compared, because what follows "NTLM " is not fixed by the test.
        EXPECT_EQ(authorization.substr(0, c.authorization.size()), c.authorization);
        // With "" expected, the comparison above holds for any header, since it cuts the value to
        // no characters. This line is what demands that no credentials were sent.
        EXPECT_EQ(authorization.empty(), c.authorization.empty());
    }
    EXPECT_TRUE(gateway.Server.Requests().empty());
}

TEST_F(SMSDispatchTest, HostileRepliesFailTheirReceiverWithAShortOneLineQuoteAndTheOthersAreServed)
{
    Gateway gateway;
    // Receiver 100 gets a body of 3 MB, and receiver 200 a body with a line break, a made-up log
    // line and control characters. Receiver 400 gets the default reply and is the one success.
    gateway.Answer = [](const TSeenRequest& r) {
        const std::string to = QueryValue(r.Target, "to");
        if (to == "44100")
            return TReply{200, "OK", std::string(3 * 1024 * 1024, 'x'), {}};
        if (to == "44200")
            return TReply{200, "OK", "bad\r\n01/01/2026 - TCorvaForm - forged\x01\x1b[2J", {}};
        return TReply{};
    };
    // The third receiver's connection ends in the middle of the answer.
    gateway.Server.SetRawAnswers([](const TSeenRequest& r) -> std::optional<std::string> {
        // The header promises 500 bytes and only the 7 of "partial" follow. For the other
        // receivers nullopt leaves the reply to Answer.
        if (QueryValue(r.Target, "to") == "44300")
            return std::string("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\npartial");
        return std::nullopt;
    });
    Simple(gateway, {"100", "200", "300", "400"});
    ASSERT_TRUE(engine->SendSMS(0, "", 3));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(gateway.Server.Requests().size(), 4u);
    const std::string log = LogText();
    // Each of the three bad replies is reported by its own thread, and the fourth receiver is
    // still served.
    EXPECT_EQ(Count(log, " - TSMSThread::Execute - Unable to Send SMS"), 3u) << log;
    EXPECT_EQ(Count(log, "SMS Message successfully sent"), 1u);
    // No line of the log is long, and the forged one stays inside its report.
    std::size_t longest = 0;
    std::size_t start = 0;
    // The step moves start past the line break before it searches for the next end, so start and
    // end enclose one line without its break.
    for (std::size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start)) {
        const std::string line = log.substr(start, end - start);
        longest = std::max(longest, line.size());
        if (line.find("forged") != std::string::npos) {
            // Each control character has become one blank: the two after "bad" stand for the
            // carriage return and line feed, and the two after "forged" for the bytes 01 and 1b.
            EXPECT_NE(line.find(" - TSMSThread::SendSMS - bad  01/01/2026 - TCorvaForm - forged  [2J"), std::string::npos)
                << line;
        }
    }
    // Far below the 3 MB body, so a reply quoted in full would fail here.
    EXPECT_LT(longest, 2000u);
    EXPECT_EQ(Count(log, "forged"), 1u);
}

TEST_F(SMSDispatchTest, AnHTTPSGatewayWithACertificateOfAnUnknownAuthorityFailsWithAClearError)
{
    // The authority is made for this test, and the engine is not told of it, so the certificate
    // has no issuer that the engine knows.
    qvtest::TTestAuthority authority;
    ASSERT_TRUE(qvtest::MakeTestAuthority(folders.data.File(""), authority));
    TLoopbackServer gateway([](const TSeenRequest&) { return TReply{}; }, authority.CertFile, authority.KeyFile);
    TSMSGateway& g = AddGateway(gateway.Base("https") + "/send");
    AddParameter(g, "to", "$to");
    AddReceiver(g, "44", "100");
    // True because the thread was started. The certificate is judged later, in the thread, so the
    // failure shows only in the log and in SMSSucceeded.
    ASSERT_TRUE(engine->SendSMS(0, "", 1));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(Logged(" - TSMSThread::Execute - Unable to Send SMS"));
    EXPECT_TRUE(Logged("certificate")) << LogText();
    EXPECT_FALSE(engine->SMSSucceeded);
}

// ---- MMS ----

class MMSDispatchTest : public SMSDispatchTest
{
protected:
    void SetUp() override
    {
        SMSDispatchTest::SetUp();
        // A zone without summer time, half an hour off: 21:05:07 here is 15:35:07 UTC.
        const char* zone = std::getenv("TZ");
        // Copied into a string, because the setenv below may invalidate the pointer that getenv
        // returned.
        savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
        // In a POSIX zone text the offset is what is added to local time to get UTC, so the minus
        // sign means east of Greenwich. tzset makes the C library take the change over.
        setenv("TZ", "IST-5:30", 1);
        tzset();
        // Five frames, from 21:05:00 to 21:05:04, all shortly before the test clock's 21:05:07.
        FillBuffer(5);
    }
    void TearDown() override
    {
        // A variable that was not set must be removed again; an empty TZ would not mean the same.
        if (savedZone)
            setenv("TZ", savedZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        SMSDispatchTest::TearDown();
    }
    std::optional<std::string> savedZone;
};

TEST_F(MMSDispatchTest, ThePictureIsOnTheServerBeforeTheRequestThatNamesItAndItsTimes)
{
    qvtest::FtpServer ftp;
    ASSERT_GT(ftp.Port(), 0);
    Gateway gateway;
    std::mutex lock;
    std::vector<std::string> filesAtRequest;
    gateway.Answer = [&](const TSeenRequest&) {
        // The answer runs outside the test's own thread, so the list is shared under the lock.
        std::lock_guard hold(lock);
        // Listed while the request is being answered, which proves that the upload came before it.
        // A listing made after Settled could not show the order.
        filesAtRequest = ftp.Files("mms");
        return TReply{};
    };
    TSMSGateway& g = MMSGateway(gateway, ftp);
    // Each parameter is named like its placeholder: "id" carries "$id", and so on.
    for (const char* name : {"id", "url", "created", "expires"})
        AddParameter(g, name, std::string("$") + name);
    ASSERT_TRUE(engine->SendSMS(0, "", 3)) << LogText();
    ASSERT_TRUE(Settled());
    ASSERT_EQ(gateway.Server.Requests().size(), 1u);
    std::lock_guard hold(lock);
    ASSERT_EQ(filesAtRequest.size(), 1u);
    const std::string file = filesAtRequest[0];
    EXPECT_EQ(file.rfind("door", 0), 0u);
    const std::string target = gateway.Server.Requests()[0].Target;
    // The id is the file's name without its extension, while the link carries the whole name. Both
    // are encoded by the same rule, so the expected values are built from the file found on the
    // server.
    const std::string encodedBase = Encoded(file.substr(0, file.rfind('.')));
    EXPECT_EQ(QueryValue(target, "id"), encodedBase);
    EXPECT_EQ(QueryValue(target, "url"), "http%3A%2F%2Fpics%2Eexample%2Eorg%2Fcam%2F" + encodedBase + "%2Ejpg");
    EXPECT_EQ(QueryValue(target, "created"), "2026%2D12%2D12T15%3A35%3A07Z");
    // 30 days from 12 December: 19 lead to the 31st and the other 11 to 11 January, at the same
    // time of day.
    EXPECT_EQ(QueryValue(target, "expires"), "2027%2D01%2D11T15%3A35%3A07Z");  // age 0 counts as 30 days
    EXPECT_TRUE(Logged("Sending MMS Message To \"447700900123\" From \"Hall\""));
    EXPECT_TRUE(Logged("Uploading MMS image to FTP Server \"127.0.0.1\""));
}

TEST_F(MMSDispatchTest, AnUploadThatCannotRunOrFailsSendsNoRequest)
{
    qvtest::FtpServer ftp;
    ASSERT_GT(ftp.Port(), 0);
    Gateway gateway;
    TSMSGateway& g = MMSGateway(gateway, ftp);

    // One upload at a time: while one runs, an MMS that is not an alert's is refused and the
    // running one is left as it is.
    TICSFTPThread* running = nullptr;
    TFtpSettings account;
    account.Host = "127.0.0.1";
    account.Port = ftp.Port();
    // The [General] time-outs reach the thread; one never read (0) leaves the thread's own.
    engine->FtpConnectTimeout = 4321;
    engine->FtpReceiveTimeout = 8765;
    engine->FtpListTimeout = 0;
    // Takes the one upload place directly and hands the thread back through running, so SendSMS
    // meets an engine that is already busy.
    engine->PrepareFTPThread(account, "", 0, 0, &running);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->ConnectTimeout, 4321u);
    EXPECT_EQ(running->ReceiveTimeout, 8765u);
    EXPECT_EQ(running->ListTimeout, 180000u);
    // Kind 4 is panic. Only an alert's MMS, kind 3, may wait in the outbox, so this one is refused
    // at once.
    EXPECT_FALSE(engine->SendSMS(0, "", 4));
    EXPECT_TRUE(Logged("TCorvaForm::TCorva::SendMMSFile: Exceeded Maximum number of FTP Threads"));
    EXPECT_EQ(engine->CurrentFTPThread, running);
    EXPECT_EQ(engine->FTPThreadCount, 1);
    EXPECT_FALSE(running->Finished());
    // Frees the upload place; otherwise the alerts below would be queued behind this thread and
    // not meet their own failures.
    ASSERT_TRUE(engine->StopThread(running));

    struct Case
    {
        const char* why;
        std::function<void(TMMSConfig&)> spoil;
        bool uploadStarts;  // the failure comes from the upload, after SendSMS returned
        const char* reported;
    };
    const Case cases[] = {
        {"the server refuses the login", [](TMMSConfig& m) { m.FTPPassword = "wrong"; }, true,
         "TCorvaForm::TCorva::SendMMSFile: Unable to Upload MMS Image"},
        {"port 1", [](TMMSConfig& m) { m.FTPPort = 1; }, false,
         "TCorvaForm::TCorva::SendMMSFile: MMS FTP Server or Port not defined"},
        {"the server is its placeholder", [](TMMSConfig& m) { m.FTPServer = "FTP Server..."; }, false,
         "TCorvaForm::TCorva::SendMMSFile: MMS FTP Server or Port not defined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case spoils the shared settings, so they are copied first and put back at the end
        // of the loop.
        TMMSConfig saved = *g.MMSConfig;
        c.spoil(*g.MMSConfig);
        // A bad port or server is seen before any thread exists and gives false. A refused login
        // shows only during the upload, when SendSMS has already returned true.
        EXPECT_EQ(engine->SendSMS(0, "", 3), c.uploadStarts);
        ASSERT_TRUE(PumpUntil([&] { return engine->FTPThreadCount == 0; }));
        EXPECT_TRUE(Logged(c.reported)) << LogText();
        EXPECT_EQ(engine->SMSThreadCount, 0);
        // A failed upload must also drop its waiting request, or it could still go out naming a
        // picture that is not there.
        EXPECT_TRUE(engine->MMSRequests.empty());
        *g.MMSConfig = saved;
    }
    EXPECT_TRUE(gateway.Server.Requests().empty());
    // The folder may not have been made at all, so its existence is asked before its contents.
    EXPECT_FALSE(std::filesystem::exists(ftp.Home() + "mms") && !ftp.Files("mms").empty());
}

// An alert's MMS holds nothing up: its picture is made at once and its request goes only once that
// picture is on the host, however long the host takes. The MMS of an alert raised meanwhile waits
// in the outbox and follows, with its own picture and its own alert's time.
TEST_F(MMSDispatchTest, AnAlertsMMSWaitsForItsPictureWithoutHoldingTheAlertAndTheNextOneWaitsInTheOutbox)
{
    qvtest::FtpServer ftp;
    ASSERT_GT(ftp.Port(), 0);
    Gateway gateway;
    std::mutex lock;
    std::vector<std::vector<std::string>> filesAtRequest;
    gateway.Answer = [&](const TSeenRequest&) {
        std::lock_guard hold(lock);
        // One listing is added for each request, so entry i belongs to request i and shows what
        // was on the host at that moment.
        filesAtRequest.push_back(ftp.Files("stall"));
        return TReply{};
    };
    TSMSGateway& g = MMSGateway(gateway, ftp);
    g.MMSConfig->FTPFolder = "stall";  // the host takes the picture only when the test lets it
    // Long enough that the held upload does not run out of time before the gate is opened.
    g.MMSConfig->FTPTimeout = 3600;
    g.Message = "Alert at $Time";
    for (const char* name : {"id", "created"})
        AddParameter(g, name, std::string("$") + name);
    // Anything that waits on the way lets the host answer, so that an old wait ends too.
    int waits = 0;
    TCorvaForm::TCorva::SetNestedWaitForTesting([&](int) {
        ++waits;
        // Opening the gate lets a wait inside SendSMS come to its end, so the test fails on the
        // count of waits instead of hanging.
        ftp.OpenStorGate();
        PumpMessages(10);
    });
    struct Alert
    {
        int second;  // 21:00:<second>, its frames from 21:05:<second * 10>
        const char* created;
        const char* msg;
    };
    const Alert alerts[] = {{1, "2026%2D12%2D12T15%3A30%3A01Z", "Alert%20at%202026%2D12%2D12%2009%3A00%3A01%20PM"},
                            {9, "2026%2D12%2D12T15%3A30%3A09Z", "Alert%20at%202026%2D12%2D12%2009%3A00%3A09%20PM"}};
    for (const Alert& a : alerts) {
        // Seconds 1 and 9 give frames from 21:05:10 and 21:06:30. The second fill empties the
        // buffer while the first upload is held, so the first picture must have been made already.
        FillBuffer(5, a.second * 10);
        // The message and "created" must carry this time and not the clock's 21:05:07. For the
        // first alert, 21:00:01 less five and a half hours is 15:30:01 UTC.
        engine->NoticeTime = EncodeDate(2026, 12, 12) + EncodeTime(21, 0, static_cast<unsigned short>(a.second), 0);
        EXPECT_TRUE(engine->SendSMS(0, "", 3)) << LogText();
    }
    // Cleared before any request has gone out, so each request has to use the time stored with its
    // own alert.
    engine->NoticeTime = 0;
    TCorvaForm::TCorva::SetNestedWaitForTesting({});
    EXPECT_EQ(waits, 0);
    // The first alert's upload is held at the gate and takes the only place; the second alert is
    // in the outbox and has no thread yet.
    EXPECT_EQ(engine->FTPThreadCount, 1);
    EXPECT_EQ(engine->FTPOutbox.size(), 1u);
    EXPECT_TRUE(Logged("MMS waits for the one still being sent (1 waiting)"));
    EXPECT_FALSE(Logged("Exceeded Maximum number of FTP Threads"));
    EXPECT_TRUE(gateway.Server.Requests().empty());
    EXPECT_EQ(engine->SMSThreadCount, 0);

    ftp.OpenStorGate();
    // The number of requests is part of the condition, because thread counts of zero would not
    // show that both alerts had been served.
    ASSERT_TRUE(PumpUntil([&] {
        return gateway.Server.Requests().size() == 2 && engine->SMSThreadCount == 0 && engine->FTPThreadCount == 0;
    })) << LogText();
    std::lock_guard hold(lock);
    ASSERT_EQ(filesAtRequest.size(), 2u);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string target = gateway.Server.Requests()[i].Target;
        // Request i belongs to alert i, as the second upload starts only after the first has
        // ended.
        EXPECT_EQ(QueryValue(target, "created"), alerts[i].created);
        EXPECT_EQ(QueryValue(target, "msg"), alerts[i].msg);
        ids.push_back(QueryValue(target, "id"));
        // Its own picture was on the host, whole, when its request went.
        const std::vector<std::string>& files = filesAtRequest[i];
        // The second listing may hold both pictures, so it is enough that one of the files carries
        // this request's id.
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) {
            return f.ends_with(".jpg") && Encoded(f.substr(0, f.rfind('.'))) == ids.back();
        })) << ids.back();
    }
    // The two alerts must not share a file name, or the second picture would replace the first on
    // the host.
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(Count(LogText(), "Sending MMS Message To \"447700900123\" From \"Hall\""), 2u);
    EXPECT_TRUE(engine->MMSRequests.empty());
}

}  // namespace
