#include "runtime/net/http_client.h"

#include "loopback_http_server.h"
#include "platform/application_state.h"
#include "platform/exception.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

namespace {

using qvtest::TLoopbackServer;
using qvtest::TReply;
using qvtest::TSeenRequest;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Answers no well-behaved server sends.
std::optional<std::string> RawRoute(const TSeenRequest& request)
{
    if (request.Target == "/garbled")  // a status line cut short by a non-ASCII byte, a nameless header
        return std::string("HTTP/\xac\n :\n");
    return std::nullopt;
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
    if (request.Target == "/no-reason")
        return {503, "", "busy", {}, 0};
    // "/hop/N" redirects N times before it lands on "/ok".
    if (request.Target.starts_with("/hop/")) {
        const int left = std::stoi(request.Target.substr(5));
        return {302, "Found", "", {left > 1 ? "Location: /hop/" + std::to_string(left - 1) : "Location: /ok"}, 0};
    }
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
    // Against a server that closes every connection and one that keeps them: the garbled answer
    // then comes on the connection of the completed request before it.
    for (const bool keepAlive : {false, true}) {
        SCOPED_TRACE(keepAlive ? "kept connections" : "closed connections");
        TLoopbackServer server(Route);
        server.SetRawAnswers(RawRoute);
        server.SetKeepAlive(keepAlive);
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
            // A completed request, then a garbled answer on the same client, then a good one again.
            {server.Base() + "/ok", false, 200, "OK", "hello body"},
            {server.Base() + "/garbled", true, 0, "", ""},
            {server.Base() + "/ok", false, 200, "OK", "hello body"},
            {server.Base() + "/no-reason", false, 503, "", "busy"},
            {server.Base() + "/hop/" + std::to_string(THttpClient::MaxRedirects), false, 200, "OK", "hello body"},
            {server.Base() + "/hop/" + std::to_string(THttpClient::MaxRedirects + 1), true, 0, "", ""},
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
}

TEST_P(HttpClientAnswers, AnswersOverTheSizeCapAreRefusedAndTheirMemoryReleased)
{
    constexpr std::size_t Cap = 1000;
    auto route = [](const TSeenRequest& request) {
        TReply reply;
        if (request.Target == "/at-cap") {
            reply.Body.assign(Cap, 'a');
        } else if (request.Target == "/over-cap") {
            reply.Body.assign(Cap + 1, 'b');
        } else if (request.Target == "/declares-more") {
            // Refused by its header alone: the short body would otherwise end as a partial file.
            reply.Body = "short";
            reply.Headers = {"Content-Length: 50000000"};
        }
        return reply;
    };
    auto chunked = [](const TSeenRequest& request) -> std::optional<std::string> {
        if (request.Target != "/chunked")
            return std::nullopt;
        // No length declared: the cap is met while the body arrives.
        const std::string chunk(Cap / 2 + 1, 'c');
        char size[16];
        std::snprintf(size, sizeof size, "%zx", chunk.size());
        std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        for (int i = 0; i < 3; ++i)
            raw += std::string(size) + "\r\n" + chunk + "\r\n";
        return raw + "0\r\n\r\n";
    };
    TLoopbackServer server(route);
    server.SetRawAnswers(chunked);
    struct Case
    {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {"/at-cap", true},
        {"/over-cap", false},
        {"/declares-more", false},
        {"/chunked", false},
    };
    THttpClient client;
    client.MaxBodySize = Cap;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const TOutcome out = Run(client, server.Base() + c.path);
        EXPECT_EQ(out.failed, !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(out.body.size(), Cap);
        } else {
            EXPECT_EQ(out.reason, "Answer too large");
            EXPECT_LT(client.RcvdStream().capacity(), Cap / 2);
        }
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
    // The client is whole again for the next request.
    cancel = false;
    const TOutcome next = std::async(std::launch::async, [&] { return Fetch(client, server.Base() + "/ok"); }).get();
    EXPECT_FALSE(next.failed) << next.reason;
    EXPECT_EQ(next.body, "hello body");
}

TEST(HttpClient, AKeptConnectionServesLaterRequestsWithTheSameSettingsOnly)
{
    TLoopbackServer server(Route);
    server.SetKeepAlive(true);
    THttpClient client;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Fetch(client, server.Base() + "/ok").body, "hello body");
    EXPECT_EQ(server.Connections(), 1);

    // Other credentials: a new connection.
    client.Username = "ann";
    client.Password = "s3cret";
    EXPECT_EQ(Fetch(client, server.Base() + "/ok").status, 200);
    EXPECT_EQ(server.Connections(), 2);
    ASSERT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(server.Requests()[3].Headers.count("authorization"), 1u);

    // The server drops the idle connection (another client came): the next request connects again.
    {
        THttpClient other;
        EXPECT_EQ(Fetch(other, server.Base() + "/ok").status, 200);
    }
    EXPECT_EQ(server.Connections(), 3);
    const TOutcome out = Fetch(client, server.Base() + "/ok");
    EXPECT_FALSE(out.failed) << out.reason;
    EXPECT_EQ(out.body, "hello body");
    EXPECT_EQ(server.Connections(), 4);
}

// Bytes after an answer on a kept connection were read as the start of the next answer, which
// then failed ("Received HTTP/0.9"): every second request of a camera that ends its pictures with
// a stray CR LF. Such a connection is closed instead, and each request gets its own answer.
TEST(HttpClient, BytesLeftAfterAnAnswerCloseTheKeptConnection)
{
    const std::pair<const char*, std::string> rows[] = {
        {"a stray CR LF", "\r\n"},
        {"a reply nobody asked for", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nunasked"},
    };
    for (const auto& [why, trailer] : rows) {
        SCOPED_TRACE(why);
        std::atomic<int> served{0};
        TLoopbackServer server([&, trailer = trailer](const TSeenRequest&) {
            TReply reply{200, "OK", "answer " + std::to_string(++served), {}, 0};
            reply.Trailer = trailer;
            return reply;
        });
        server.SetKeepAlive(true);
        THttpClient client;
        for (int i = 1; i <= 3; ++i) {
            const TOutcome out = Fetch(client, server.Base() + "/");
            EXPECT_FALSE(out.failed) << out.reason;
            EXPECT_EQ(out.body, "answer " + std::to_string(i));
            // The leftover bytes are there before the next request goes out.
            ASSERT_TRUE(server.WaitForTrailers(i));
        }
        EXPECT_EQ(server.Connections(), 3);
    }
}

TEST(HttpClient, AConnectionTrustedThroughAnAuthorityFileIsNotKeptWhenTheFileIsDropped)
{
    qvtest::TempDir dir;
    std::string cert, key;
    if (!qvtest::MakeTestCertificate(dir.Path(), cert, key))
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    TLoopbackServer server([](const TSeenRequest&) { return TReply{200, "OK", "secret page", {}, 0}; }, cert, key);
    server.SetKeepAlive(true);
    THttpClient client;
    client.CAFile = cert;
    EXPECT_EQ(Fetch(client, server.Base("https") + "/").body, "secret page");
    EXPECT_EQ(Fetch(client, server.Base("https") + "/").body, "secret page");
    EXPECT_EQ(server.Connections(), 1);
    client.CAFile.clear();
    const TOutcome out = Fetch(client, server.Base("https") + "/");
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.body, "");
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

// One client serves request after request (a camera's poller asks ten times a second): each goes
// out with its own settings, and nothing of the request before it (credentials, a proxy, a
// time-out, a size cap) stays behind.
TEST(HttpClient, EachRequestOfAClientGoesOutWithItsOwnSettingsOnly)
{
    TLoopbackServer server(Route);
    TLoopbackServer proxy([](const TSeenRequest&) { return TReply{200, "OK", "via proxy", {}, 0}; });
    struct TStep
    {
        const char* what;
        std::string user;
        bool viaProxy;
        int timeout;
        std::size_t cap;
        std::string path;
        bool failed;
        std::string body;
        bool credentials;  // the server saw an Authorization header
    } steps[] = {
        {"with credentials", "ann", false, 15000, 1024, "/ok", false, "hello body", true},
        {"without", "", false, 15000, 1024, "/ok", false, "hello body", false},
        {"through a proxy", "", true, 15000, 1024, "/ok", false, "via proxy", false},
        {"direct again", "", false, 15000, 1024, "/ok", false, "hello body", false},
        {"a short time-out", "", false, 200, 1024, "/slow", true, "", false},
        {"no time-out", "", false, 0, 1024, "/ok", false, "hello body", false},
        {"a cap below the body", "", false, 15000, 4, "/ok", true, "", false},
        {"the cap raised", "ann", false, 15000, 1024, "/ok", false, "hello body", true},
    };
    THttpClient client;
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.what);
        client.Username = step.user;
        client.Password = step.user.empty() ? "" : "s3cret";
        client.Proxy = step.viaProxy ? "127.0.0.1" : "";
        client.ProxyPort = std::to_string(proxy.Port());
        client.Timeout = step.timeout;
        client.MaxBodySize = step.cap;
        const std::size_t seenBefore = server.Requests().size();
        const TOutcome out = Fetch(client, server.Base() + step.path);
        EXPECT_EQ(out.failed, step.failed) << out.reason;
        EXPECT_EQ(out.body, step.body);
        if (step.viaProxy || step.failed)
            continue;
        const auto seen = server.Requests();
        ASSERT_EQ(seen.size(), seenBefore + 1);
        EXPECT_EQ(seen.back().Headers.count("authorization"), step.credentials ? 1u : 0u);
    }
    EXPECT_EQ(proxy.Requests().size(), 1u);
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

TEST(HttpClient, HttpsOffersOnlyHttp11AndRedirectsDropCredentialsOnAnotherOrigin)
{
    qvtest::TempDir dir;
    std::string cert, key;
    if (!qvtest::MakeTestCertificate(dir.Path(), cert, key))
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    TLoopbackServer plain([](const TSeenRequest&) { return TReply{200, "OK", "plain page", {}, 0}; });
    const std::string downgrade = "Location: " + plain.Base() + "/landed";
    TLoopbackServer secure(
        [&](const TSeenRequest& request) {
            if (request.Target == "/down")
                return TReply{302, "Found", "", {downgrade}, 0};
            return TReply{200, "OK", "secure page", {}, 0};
        },
        cert, key);
    THttpClient client;
    client.CAFile = cert;
    client.Username = "ann";
    client.Password = "s3cret";

    TOutcome out = Fetch(client, secure.Base("https") + "/page");
    EXPECT_FALSE(out.failed) << out.reason;
    EXPECT_EQ(out.reason, "OK");
    const auto offered = secure.OfferedProtocols();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "h2"), 0);

    // An HTTPS page may send the client on to plain HTTP (cameras do), but the password stays behind.
    out = Fetch(client, secure.Base("https") + "/down");
    EXPECT_FALSE(out.failed) << out.reason;
    EXPECT_EQ(out.body, "plain page");
    ASSERT_EQ(secure.Requests().size(), 2u);
    EXPECT_EQ(secure.Requests()[1].Headers.count("authorization"), 1u);
    ASSERT_EQ(plain.Requests().size(), 1u);
    EXPECT_EQ(plain.Requests()[0].Headers.count("authorization"), 0u);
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
        {"", ""},
        {"http://ann@cam/", "http://***@cam/"},
        // without a scheme
        {"connect ann:pw@cam:81/x.jpg", "connect ***@cam:81/x.jpg"},
        {"ann:pw@cam", "***@cam"},
        {"mail bob@example.com at 10:30", "mail bob@example.com at 10:30"},
        // passwords holding the authority's own delimiters
        {"http://ann:pa/ss@cam/x", "http://***@cam/x"},
        {"http://ann:pa?ss@cam/x", "http://***@cam/x"},
        {"http://ann:pa#ss@cam/x", "http://***@cam/x"},
        {"http://ann:p@ss@cam/x", "http://***@cam/x"},
        {"ann:p/w@cam/x", "***@cam/x"},
        // several URLs in one word
        {"a=http://u:p@h,b=https://v:q@g/x", "a=http://***@h,b=https://***@g/x"},
        {"http://h/x?next=http://v:q@g", "http://h/x?next=http://***@g"},
        {"://://u:p@h", "://://***@h"},
        // blanks of every kind end a URL
        {"a\thttp://u:p@h\r\nhttp://h/x\n", "a\thttp://***@h\r\nhttp://h/x\n"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(HideUrlCredentials(in), want) << in;
}

} // namespace
