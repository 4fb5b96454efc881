#include "runtime/net/help_desk_ticket.h"
#include "runtime/net/http_client.h"
#include "runtime/net/network_state.h"
#include "runtime/net/ping.h"
#include "runtime/utility.h"

#include "hub_fixture.h"
#include "loopback_http_server.h"
#include "test_support.h"
#include "toolkit/dialog_service.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using qvtest::TLoopbackServer;
using qvtest::TReply;
using qvtest::TSeenRequest;

TReply Pages(const TSeenRequest& request)
{
    const std::string path = request.Target.substr(0, request.Target.find('?'));
    if (path == "/ok" || path == "/q")
        return {200, "OK", "page body", {}, 0};
    if (path == "/nul")
        return {200, "OK", std::string("before\0after", 12), {}, 0};
    if (path == "/created")
        return {201, "Created", "made", {}, 0};
    if (path == "/slow")
        return {200, "OK", "late", {}, 3000};
    if (path == "/a-little-slow")
        return {200, "OK", "patient", {}, 400};
    return {404, "Not Found", "missing page", {}, 0};
}

class HubHttp : public ::testing::Test
{
protected:
    hubtest::Folders folders;
    TUtility hub;
    TLoopbackServer server{Pages};
};

TEST_F(HubHttp, QueryIsBuiltInOrderAndEncoded)
{
    using Lines = std::vector<std::string>;
    struct Case
    {
        Lines lines;
        std::string query;
    };
    const Case cases[] = {
        {{"a=1", "b=x y"}, "?a=1&b=x%20y"},
        {{" a = 1 ", "c=a:b/c"}, "?a=1&c=a%3Ab%2Fc"},
        {{"na me=v&w=1", "my_na-me.x~=1"}, "?na%20me=v%26w%3D1&my_na-me.x~=1"},  // names cannot add parameters
        {{"msg=line one\r\nline two"}, "?msg=line%20one%0D%0Aline%20two"},  // sent whole
        {{"novalue", "x="}, "?=&x="},
        {{"e=\xC3\xA9"}, "?e=%C3%A9"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hub.HttpGet(server.Base() + "/q", &c.lines, false, false, -1), "page body");
        EXPECT_EQ(server.Requests().back().Target, "/q" + c.query);
    }
    EXPECT_EQ(hub.HttpGet("  " + server.Base() + "/q  ", nullptr, false, false, -1), "page body");
    EXPECT_EQ(server.Requests().back().Target, "/q");
}

TEST_F(HubHttp, AnswersAndFailures)
{
    const std::string refused = "http://127.0.0.1:" + std::to_string(TLoopbackServer::RefusedPort()) + "/";
    struct Case
    {
        std::string url;
        int timeout;
        std::string text;          // HttpGet
        std::string errorText;     // HttpGet with returnErrorText
        bool streamResult;         // HttpGetToStream
        std::string stream;        // receive buffer after HttpGetToStream
    };
    const Case cases[] = {
        {server.Base() + "/ok", -1, "page body", "page body", true, "page body"},
        {server.Base() + "/nul", -1, "before", "before", true, std::string("before\0after", 12)},
        {server.Base() + "/created", -1, "", "made", true, "made"},
        {server.Base() + "/missing", -1, "", "Unknown Error", false, "missing page"},
        {refused, -1, "", "Unknown Error", false, ""},
        {server.Base() + "/slow", 150, "", "Unknown Error", false, ""},
        // Refused by the URL check: nothing sent, and a failure with its reason.
        {"", -1, "", "Invalid URL", false, ""},
        {"http://\tcam/", -1, "", "Invalid URL", false, ""},
        {"http:///x", -1, "", "Invalid URL", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const size_t before = server.Requests().size();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(hub.HttpGet(c.url, nullptr, false, false, c.timeout), c.text);
        EXPECT_EQ(hub.HttpGet(c.url, nullptr, true, false, c.timeout), c.errorText);
        EXPECT_EQ(hub.HttpGetToStream(c.url, nullptr, false, c.timeout, 30), c.streamResult);
        EXPECT_EQ(hub.HttpClient->RcvdStream(), c.stream);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        if (c.errorText == "Invalid URL") {
            EXPECT_EQ(server.Requests().size(), before);
            EXPECT_EQ(hub.HttpClient->StatusCode(), 0);
            EXPECT_EQ(hub.HttpClient->ReasonPhrase(), "Invalid URL");
        }
    }
}

TEST_F(HubHttp, RequestTimeoutHoldsForOneRequestOnly)
{
    hub.HttpClient->Timeout = 100;
    // No time-out: the slow answer is waited for, whatever time-out is given.
    EXPECT_EQ(hub.HttpGet(server.Base() + "/a-little-slow", nullptr, false, true, 50), "patient");
    EXPECT_TRUE(hub.HttpGetToStream(server.Base() + "/a-little-slow", nullptr, false, 2000, 30));
    EXPECT_EQ(hub.HttpClient->Timeout, 100);
    EXPECT_EQ(hub.HttpClient->WaitInterval, 25);
    // -1 keeps the client's own 100 ms, so the same page now fails; the settings survive that too.
    EXPECT_FALSE(hub.HttpGetToStream(server.Base() + "/a-little-slow", nullptr, false, -1, 30));
    EXPECT_EQ(hub.HttpClient->Timeout, 100);
    EXPECT_EQ(hub.HttpClient->WaitInterval, 25);
}

TEST_F(HubHttp, ErrorReportGoesToTheHelpDeskOverHttps)
{
    qvtest::TempDir certs;
    std::string cert, key;
    if (!qvtest::MakeTestCertificate(certs.Path(), cert, key))
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    TLoopbackServer helpDesk([](const TSeenRequest&) { return TReply{200, "OK", "ticket made", {}, 0}; }, cert, key);
    hub.HelpDeskHost = "127.0.0.1:" + std::to_string(helpDesk.Port());
    hub.HttpClient->CAFile = cert;

    EXPECT_TRUE(hub.SendErrorReport("TMutex::Acquire", "Camera http://ann:pw@cam/x failed\r\nretry"));
    const auto seen = helpDesk.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Target,
              "/help/index.html?CT_Phat=true&CT_Name=Quorvane%20Error&CT_Email=" +
                  std::string("error%2Dreport%40quorvane%2Einvalid") +
                  "&CT_Priority=1&CT_Subject=TMutex%3A%3AAcquire"
                  "&CT_Message=Camera%20http%3A%2F%2F%2A%2A%2A%40cam%2Fx%20failed%0D%0Aretry"
                  "&CT_Department=Error&CT_Notify=off");

    // Without the test CA the same server is not trusted, and nothing counts as sent.
    hub.HttpClient->CAFile.clear();
    EXPECT_FALSE(hub.SendErrorReport("TMutex::Acquire", "again"));
}

TEST(HelpDeskTicket, ThePageIsAlwaysHttpsOnTheHostOrNothing)
{
    const std::pair<const char*, const char*> hosts[] = {
        {"help.example.org", "https://help.example.org/help/index.html"},
        {" 127.0.0.1:8443 ", "https://127.0.0.1:8443/help/index.html"},
        {"http://help.example.org/", "https://help.example.org/help/index.html"},
        {"", ""},
        {"  ", ""},
    };
    for (const auto& [host, page] : hosts) {
        EXPECT_EQ(HelpDeskPage(host), page) << host;
    }
}

TEST_F(HubHttp, ErrorReportWithoutHelpDeskTellsTheUser)
{
    qvtest::EnsureQtApp();  // boxes open on the user-interface thread only
    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs* dialogs = scripted.get();
    dialogs->ExpectMessageBox(idOk, "no help-desk server");
    TScopedDialogs scope(std::move(scripted));
    hub.HelpDeskHost = "  ";
    EXPECT_FALSE(hub.SendErrorReport("TLog::WriteRecord", "disk full"));
    EXPECT_EQ(server.Requests().size(), 0u);
    EXPECT_TRUE(dialogs->UnexpectedCalls().empty());
    EXPECT_EQ(dialogs->Pending(), 0u);
}

TEST_F(HubHttp, ConnectivityByType)
{
    EXPECT_TRUE(hub.IsConnected(0, ""));
    EXPECT_TRUE(hub.IsConnected(3, server.Base() + "/ok"));
    EXPECT_FALSE(hub.IsConnected(3, server.Base() + "/missing"));
    EXPECT_FALSE(hub.IsConnected(3, ""));
    for (const int unknown : {-1, 4, 99})
        EXPECT_FALSE(hub.IsConnected(unknown, server.Base() + "/ok")) << unknown;
}

// On the main thread a request handles events while it waits; the network test and an error
// report made meanwhile go through, and a request in flight is never read as "not connected".
TEST_F(HubHttp, TheNetworkTestAndAnErrorReportGoThroughWhileTheHubsClientWaits)
{
    qvtest::EnsureQtApp();
    qvtest::TempDir certs;
    std::string cert, key;
    if (!qvtest::MakeTestCertificate(certs.Path(), cert, key))
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    TLoopbackServer helpDesk([](const TSeenRequest&) { return TReply{200, "OK", "ticket made", {}, 0}; }, cert, key);
    TLoopbackServer site(Pages);
    hub.HelpDeskHost = "127.0.0.1:" + std::to_string(helpDesk.Port());
    hub.HttpClient->CAFile = cert;
    int ran = 0;
    bool connected = false;
    bool reported = false;
    QTimer::singleShot(200, [&] {
        ++ran;
        connected = hub.IsConnected(3, site.Base() + "/ok");
        reported = hub.SendErrorReport("TLog::WriteRecord", "disk full");
    });
    EXPECT_EQ(hub.HttpGet(server.Base() + "/slow", nullptr, false, false, -1), "late");
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(connected);
    EXPECT_TRUE(reported);
    EXPECT_EQ(helpDesk.Requests().size(), 1u);
}

TEST_F(HubHttp, ConnectivityByPing)
{
    hub.Ping->Timeout = 2000;
    const bool connected = hub.IsConnected(2, "127.0.0.1");
    if (hub.Ping->SocketRefused()) {
        // The system allows no ICMP socket: "not connected", and the log says why once only.
        EXPECT_FALSE(connected);
        EXPECT_FALSE(hub.IsConnected(2, "127.0.0.1"));
        const std::string log = qvtest::ReadFile(hub.DataFolder + "Quorvane.log");
        size_t count = 0;
        for (size_t at = log.find("ping_group_range"); at != std::string::npos; at = log.find("ping_group_range", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << log;
        GTEST_SKIP() << "the echo itself is not tested: " << hub.Ping->LastError();
    }
    EXPECT_TRUE(connected) << hub.Ping->LastError();
}

TEST_F(HubHttp, ConnectivityBySystemStateReadsRoutesAndInterfaces)
{
    qvtest::TempDir root;
    std::filesystem::create_directories(root.File("proc/net"));
    std::filesystem::create_directories(root.File("sys/class/net/wlan0"));
    qvtest::WriteFile(root.File("proc/net/route"),
                      "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                      "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\n");
    qvtest::WriteFile(root.File("sys/class/net/wlan0/flags"), "0x1003\n");
    qvtest::WriteFile(root.File("sys/class/net/wlan0/operstate"), "up\n");
    SetNetworkStateRootForTesting(root.Path());
    EXPECT_TRUE(hub.IsConnected(1, ""));
    qvtest::WriteFile(root.File("sys/class/net/wlan0/operstate"), "dormant\n");
    EXPECT_FALSE(hub.IsConnected(1, ""));
    SetNetworkStateRootForTesting("");
}

} // namespace
