#include "runtime/http_client.h"

#include "loopback_http_server.h"
#include "platform/application_state.h"
#include "platform/exception.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace {

using qvtest::TLoopbackServer;
using qvtest::TReply;
using qvtest::TSeenRequest;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TReply Route(const TSeenRequest& request)
{
    if (request.Target == "/ok")
        return {200, "OK", "hello body", {}, 0};
    if (request.Target == "/slow")
        return {200, "OK", "late", {}, 3000};
    if (request.Target == "/moved")
        return {302, "Found", "see there", {"Location: /ok"}, 0};
    if (request.Target == "/to-file")
        return {302, "Found", "", {"Location: file:///etc/passwd"}, 0};
    return {404, "Not Found", "no such page", {}, 0};
}

struct TOutcome
{
    bool failed = false;
    int status = 0;
    std::string reason;
    std::string body;
    long long ms = 0;
};

TOutcome Fetch(THttpClient& client, const std::string& url)
{
    TOutcome out;
    client.URL = url;
    const auto start = Clock::now();
    try {
        client.Get();
    } catch (const Exception&) {
        out.failed = true;
    }
    out.ms = MsSince(start);
    out.status = client.StatusCode();
    out.reason = client.ReasonPhrase();
    out.body = client.RcvdStream();
    return out;
}

enum class TMode { Worker, MainThread };

class HttpClientAnswers : public ::testing::TestWithParam<TMode>
{
protected:
    // Worker: a plain thread, the blocking path. Main thread: the pumped path under a Qt app.
    TOutcome Run(THttpClient& client, const std::string& url)
    {
        if (GetParam() == TMode::MainThread) {
            qvtest::EnsureQtApp();
            return Fetch(client, url);
        }
        return std::async(std::launch::async, [&] { return Fetch(client, url); }).get();
    }
};

TEST_P(HttpClientAnswers, StatusReasonAndBodyPerAnswer)
{
    TLoopbackServer server(Route);
    const int refused = TLoopbackServer::RefusedPort();
    struct Case
    {
        std::string url;
        bool failed;
        int status;
        std::string reason;
        std::string body;
    };
    const Case cases[] = {
        {server.Base() + "/ok", false, 200, "OK", "hello body"},
        {server.Base() + "/missing", false, 404, "Not Found", "no such page"},
        {server.Base() + "/moved", false, 200, "OK", "hello body"},
        {server.Base() + "/to-file", true, 0, "", ""},
        {"http://127.0.0.1:" + std::to_string(refused) + "/", true, 0, "", ""},
    };
    THttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const TOutcome out = Run(client, c.url);
        EXPECT_EQ(out.failed, c.failed);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.body, c.body);
        if (c.failed)
            EXPECT_FALSE(out.reason.empty());  // a failure says why
        else
            EXPECT_EQ(out.reason, c.reason);
    }
}

TEST_P(HttpClientAnswers, SlowServerFailsWithinTheTimeout)
{
    TLoopbackServer server(Route);
    THttpClient client;
    client.Timeout = 200;
    const TOutcome out = Run(client, server.Base() + "/slow");
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.reason, "Request timed out");
    EXPECT_GE(out.ms, 150);
    EXPECT_LT(out.ms, 1500);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HttpClientAnswers,
                         ::testing::Values(TMode::Worker, TMode::MainThread),
                         [](const auto& info) { return info.param == TMode::Worker ? "Worker" : "MainThread"; });

TEST(HttpClient, CancelFlagEndsAWorkerRequest)
{
    TLoopbackServer server(Route);
    THttpClient client;
    client.Timeout = 0;  // no limit: only the flag can end it
    std::atomic<bool> cancel{false};
    client.CancelRequested = [&] { return cancel.load(); };
    auto pending = std::async(std::launch::async, [&] { return Fetch(client, server.Base() + "/slow"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    cancel = true;
    const TOutcome out = pending.get();
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.reason, "Request cancelled");
    EXPECT_LT(MsSince(start), 2000);
}

TEST(HttpClient, ProxyGetsAbsoluteFormAndBasicCredentials)
{
    TLoopbackServer proxy([](const TSeenRequest&) { return TReply{200, "OK", "via proxy", {}, 0}; });
    // A machine's no_proxy must not send loopback requests around the configured proxy.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    THttpClient client;
    client.Proxy = "127.0.0.1";
    client.ProxyPort = std::to_string(proxy.Port());
    client.ProxyUsername = "ann";
    client.ProxyPassword = "s3cret";
    client.ProxyAuth = TProxyAuth::Basic;
    const TOutcome out = Fetch(client, "http://127.0.0.1:9/cam.jpg");
    unsetenv("no_proxy");

    EXPECT_FALSE(out.failed) << out.reason;
    EXPECT_EQ(out.body, "via proxy");
    const auto seen = proxy.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Target, "http://127.0.0.1:9/cam.jpg");
    EXPECT_EQ(seen[0].Headers.at("proxy-authorization"), "Basic YW5uOnMzY3JldA==");  // ann:s3cret
    EXPECT_EQ(seen[0].Headers.at("pragma"), "no-cache");
}

TEST(HttpClient, EnvironmentProxyNeverReroutesADirectRequest)
{
    TLoopbackServer server(Route);
    const std::string dead = "http://127.0.0.1:" + std::to_string(TLoopbackServer::RefusedPort());
    setenv("http_proxy", dead.c_str(), 1);
    setenv("HTTPS_PROXY", dead.c_str(), 1);
    THttpClient client;
    const TOutcome out = Fetch(client, server.Base() + "/ok");
    unsetenv("http_proxy");
    unsetenv("HTTPS_PROXY");
    EXPECT_FALSE(out.failed) << out.reason;
    EXPECT_EQ(out.body, "hello body");
}

TEST(HttpClient, BadProxyPortFailsWithoutSending)
{
    THttpClient client;
    client.Proxy = "127.0.0.1";
    client.ProxyPort = "80x";
    const TOutcome out = Fetch(client, "http://127.0.0.1:9/");
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.reason, "Invalid HTTP Proxy Port");
}

TEST(HttpClient, HttpsTrustsOnlyKnownAuthoritiesAndMatchingHosts)
{
    qvtest::TempDir dir;
    std::string cert, key;
    if (!qvtest::MakeTestCertificate(dir.Path(), cert, key))
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    TLoopbackServer server([](const TSeenRequest&) { return TReply{200, "OK", "secret page", {}, 0}; },
                           cert, key);
    struct Case
    {
        std::string caFile;
        std::string host;
        bool accepted;
    };
    const Case cases[] = {
        {"", "127.0.0.1", false},          // unknown authority
        {cert, "127.0.0.1", true},         // the test CA named by the setting
        {cert, "localhost", false},        // known authority, wrong host name
        {dir.File("none.pem"), "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caFile + " " + c.host);
        THttpClient client;
        client.CAFile = c.caFile;
        const TOutcome out = Fetch(client, server.Base("https", c.host) + "/");
        EXPECT_EQ(!out.failed, c.accepted) << out.reason;
        EXPECT_EQ(out.body, c.accepted ? "secret page" : "");
    }
}

TEST(HttpClient, MainThreadKeepsHandlingEventsAndRefusesReentry)
{
    QCoreApplication& app = qvtest::EnsureQtApp();
    TLoopbackServer server(Route);
    THttpClient client;
    client.Timeout = 600;
    int ticks = 0;
    bool reentryFailed = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        if (++ticks == 2) {
            try {
                client.Get();  // a handler reaching the same client while it waits
            } catch (const Exception& e) {
                reentryFailed = e.Message() == "HTTP client busy";
            }
        }
    });
    timer.start();
    const TOutcome out = Fetch(client, server.Base() + "/slow");
    timer.stop();
    EXPECT_TRUE(out.failed);  // the server answers after the time-out
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(reentryFailed);
}

TEST(HttpClient, ApplicationEndStopsAMainThreadRequest)
{
    QCoreApplication& app = qvtest::EnsureQtApp();
    TLoopbackServer server(Route);
    THttpClient client;
    client.Timeout = 0;
    QTimer::singleShot(50, &app, [] { SetApplicationTerminated(true); });
    const TOutcome out = Fetch(client, server.Base() + "/slow");
    SetApplicationTerminated(false);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.reason, "Request cancelled");
    EXPECT_LT(out.ms, 2000);
}

TEST(HttpClient, CredentialsAreHiddenInTexts)
{
    const std::pair<std::string, std::string> cases[] = {
        {"get http://ann:pw@cam/x.jpg failed", "get http://***@cam/x.jpg failed"},
        {"https://u:p@h:81/a?b=c@d and ftp://v:q@g", "https://***@h:81/a?b=c@d and ftp://***@g"},
        {"http://cam/path@x", "http://cam/path@x"},
        {"no url at all", "no url at all"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(HideUrlCredentials(in), want);
}

} // namespace
