// The listening socket with a real client (libcurl) on loopback: credentials on every path,
// paths confined to the document folder, bounded bodies and headers, and hostile clients that
// keep nobody else waiting.
#include "remote/http_listener.h"

#include "ftp_server.h"
#include "http_reply.h"
#include "test_support.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <thread>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Reply = qvtest::THttpReply;

size_t CollectHeader(char* data, size_t size, size_t count, void* out)
{
    auto& reply = *static_cast<Reply*>(out);
    const std::string line(data, size * count);
    reply.headers += line;
    if (line.rfind("WWW-Authenticate:", 0) == 0)
        reply.authenticate = line;
    return size * count;
}

long RssKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class HttpListenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(www + "images/camera");
        fs::create_directories(www + "log");
        qvtest::WriteFile(www + "index.html", "<html>index</html>");
        qvtest::WriteFile(www + "images/ledok.gif", "GIF89a");
        qvtest::WriteFile(www + "images/camera/123.jpg", "jpeg bytes");
        qvtest::WriteFile(www + "log/Quorvane.log", "log text");
        qvtest::WriteFile(dir.File("secret.txt"), "outside");
        fs::create_symlink(dir.File("secret.txt"), www + "images/out.txt");
        fs::create_directory_symlink(dir.Path(), www + "up");
        listener.DocDir = www;
        listener.BindAddress = "127.0.0.1";
        listener.Port = 0;
        listener.OnGet = [](const THttpListener::TRequest& r, THttpListener::TAnswer& a) {
            if (r.Path != "/image.jpg")
                return false;
            a.ContentType = "image/jpeg";
            a.Body = "live image";
            return true;
        };
        listener.PostPath = [](const std::string& path) { return path == "/" || path == "/index.html"; };
        listener.OnPost = [](const THttpListener::TRequest& r, THttpListener::TAnswer& a) {
            a.Body = "posted " + std::to_string(r.Body.size());
            return true;
        };
        std::string error;
        ASSERT_TRUE(listener.Start(error)) << error;
    }

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(listener.BoundPort()) + path;
    }

    Reply Request(const std::string& method, const std::string& path, const char* user = nullptr,
                  const char* password = nullptr, const std::string* body = nullptr,
                  const std::vector<std::string>& headers = {})
    {
        Reply reply;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, Url(path).c_str());
        curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, qvtest::AppendBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutS);
        if (!from.empty())
            curl_easy_setopt(curl, CURLOPT_INTERFACE, from.c_str());
        if (method == "HEAD")
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        else if (method != "GET" && method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body->data() : "");
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        }
        if (user) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(curl, CURLOPT_USERNAME, user);
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password);
        }
        curl_slist* list = nullptr;
        for (const std::string& h : headers)
            list = curl_slist_append(list, h.c_str());
        if (list)
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        if (curl_easy_perform(curl) == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        return reply;
    }

    // A raw connection to the listener; -1 on failure.
    int Connect() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(listener.BoundPort()));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    qvtest::TempDir dir;
    std::string www = dir.File("WWW/");
    THttpListener listener;
    // The loopback address Request comes from; "" for the system's choice (127.0.0.1).
    std::string from;
    long timeoutS = 60;  // Request's wait for its whole answer
};

struct AuthRow
{
    const char* method;
    const char* path;
};

TEST_F(HttpListenerTest, WithCredentialsSetEveryPathAndMethodAsksForBoth)
{
    const AuthRow paths[] = {
        {"GET", "/"}, {"GET", "/index.html"}, {"GET", "/image.jpg"}, {"GET", "/images/ledok.gif"},
        {"GET", "/images/camera/123.jpg"}, {"GET", "/log/Quorvane.log"}, {"HEAD", "/"}, {"HEAD", "/images/ledok.gif"},
        {"POST", "/"}, {"POST", "/index.html"},
    };
    const struct
    {
        const char* why;
        const char* setUser;
        const char* setPassword;
        const char* user;  // null: no credentials sent
        const char* password;
        bool passes;
    } rows[] = {
        {"none set, none sent", "", "", nullptr, nullptr, true},
        {"none set, some sent", "", "", "any", "thing", true},
        {"set, none sent", "admin", "s3cret", nullptr, nullptr, false},
        {"set, right", "admin", "s3cret", "admin", "s3cret", true},
        {"set, wrong user", "admin", "s3cret", "guest", "s3cret", false},
        {"set, user in other case", "admin", "s3cret", "Admin", "s3cret", false},
        {"set, wrong password", "admin", "s3cret", "admin", "s3cre", false},
        {"only a user set, empty password sent", "admin", "", "admin", "", true},
        {"only a user set, a password sent", "admin", "", "admin", "x", false},
        {"only a password set, wrong", "", "s3cret", "", "nope", false},
    };
    for (const auto& row : rows) {
        listener.SetCredentials(row.setUser, row.setPassword);
        for (const AuthRow& p : paths) {
            SCOPED_TRACE(std::string(row.why) + ": " + p.method + " " + p.path);
            const Reply reply = Request(p.method, p.path, row.user, row.password);
            if (row.passes) {
                EXPECT_EQ(reply.status, 200);
            } else {
                EXPECT_EQ(reply.status, 401);
                EXPECT_NE(reply.authenticate.find("realm=\"Quorvane Security System\""), std::string::npos)
                    << reply.authenticate;
            }
        }
    }
}

TEST_F(HttpListenerTest, FilesAreServedWithTheirTypeAndHeadSendsNoBody)
{
    Reply reply = Request("GET", "/");
    EXPECT_EQ(reply.body, "<html>index</html>") << "the default document";
    reply = Request("GET", "/images/ledok.gif");
    EXPECT_EQ(reply.body, "GIF89a");
    EXPECT_EQ(Request("HEAD", "/index.html").body, "");
    EXPECT_EQ(Request("GET", "/missing.html").status, 404);
    EXPECT_EQ(Request("DELETE", "/index.html").status, 501);
    EXPECT_EQ(Request("POST", "/images/ledok.gif").status, 404) << "only the page takes a form";
    EXPECT_EQ(THttpListener::ContentTypeOf("a/b.JPG"), "image/jpeg");
    EXPECT_EQ(THttpListener::ContentTypeOf("Quorvane.log"), "text/plain");
    EXPECT_EQ(THttpListener::ContentTypeOf("noextension"), "application/octet-stream");
}

TEST_F(HttpListenerTest, AClientKeepsItsConnectionForItsNextRequests)
{
    // A browser asks for a page and then for each of its pictures: one connection serves them
    // all, however each is answered.
    listener.Stop();
    listener.Slow = [](const THttpListener::TRequest& r) { return r.Query == "worker=1"; };
    std::string error;
    ASSERT_TRUE(listener.Start(error)) << error;
    const struct
    {
        const char* method;
        const char* path;
        long status;
        const char* body;
    } rows[] = {
        {"GET", "/index.html", 200, "<html>index</html>"},  // a file
        {"GET", "/images/ledok.gif", 200, "GIF89a"},
        {"HEAD", "/index.html", 200, ""},
        {"GET", "/image.jpg", 200, "live image"},           // a route on the listener's thread
        {"GET", "/image.jpg?worker=1", 200, "live image"},  // a route on a worker
        {"POST", "/", 200, "posted 4"},                     // a form
        {"GET", "/missing.html", 404, "<html><body><h1>404 Not Found</h1></body></html>"},
        {"GET", "/images/ledok.gif", 200, "GIF89a"},
    };
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, qvtest::AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    long connections = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path);
        body.clear();
        const std::string url = Url(row.path);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        if (std::string(row.method) == "POST") {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "form");
        } else {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(curl, CURLOPT_NOBODY, std::string(row.method) == "HEAD" ? 1L : 0L);
        }
        ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
        long made = 0;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &made);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        connections += made;
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(body, row.body);
    }
    curl_easy_cleanup(curl);
    EXPECT_EQ(connections, 1);
}

TEST_F(HttpListenerTest, NoAnswerMayBeShownInsideAnotherSitesPage)
{
    // A page elsewhere that frames the status page could lead a user's clicks onto its switches:
    // every kind of answer forbids framing, by both the current and the older header.
    listener.Stop();
    listener.Slow = [](const THttpListener::TRequest& r) { return r.Query == "worker=1"; };
    std::string error;
    ASSERT_TRUE(listener.Start(error)) << error;
    const std::string form = "form";
    const std::string over(THttpListener::MaxPostSize + 1, 'a');
    const struct
    {
        const char* why;
        const char* method;
        const char* path;
        const std::string* body;
        const char* user;  // with credentials set when given
        long status;
    } rows[] = {
        {"a file", "GET", "/index.html", nullptr, nullptr, 200},
        {"the default document", "GET", "/", nullptr, nullptr, 200},
        {"a route on the listener's thread", "GET", "/image.jpg", nullptr, nullptr, 200},
        {"a route on a worker", "GET", "/image.jpg?worker=1", nullptr, nullptr, 200},
        {"a HEAD", "HEAD", "/index.html", nullptr, nullptr, 200},
        {"a posted form", "POST", "/", &form, nullptr, 200},
        {"a body over the limit", "POST", "/", &over, nullptr, 413},
        {"a missing file", "GET", "/missing.html", nullptr, nullptr, 404},
        {"a path that leaves the folder", "GET", "/images/out.txt", nullptr, nullptr, 403},
        {"an unknown method", "DELETE", "/index.html", nullptr, nullptr, 501},
        {"no credentials", "GET", "/index.html", nullptr, "admin", 401},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        listener.SetCredentials(row.user ? row.user : "", row.user ? "s3cret" : "");
        const Reply reply = Request(row.method, row.path, nullptr, nullptr, row.body);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_NE(reply.headers.find("\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"), std::string::npos)
            << reply.headers;
        EXPECT_NE(reply.headers.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << reply.headers;
    }
}

TEST_F(HttpListenerTest, PathsNeverLeaveTheDocumentFolder)
{
    const char* paths[] = {
        "/../secret.txt", "/images/../../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
        "/%2e%2e%2fsecret.txt", "/images\\..\\..\\secret.txt", "/images/out.txt", "/up/secret.txt",
        "/index.html%00.gif/../../secret.txt", "/%00../secret.txt",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const Reply reply = Request("GET", path);
        EXPECT_TRUE(reply.status == 403 || reply.status == 404) << reply.status;
        EXPECT_EQ(reply.body.find("outside"), std::string::npos);
    }
    const Reply longPath = Request("GET", "/" + std::string(5000, 'a'));
    EXPECT_TRUE(longPath.status == 403 || longPath.status == 404 || longPath.status == 414 || longPath.status == 431)
        << longPath.status;
}

TEST_F(HttpListenerTest, AFormPostedFromAnotherSitesPageIsRefusedEvenWithTheBrowsersCredentials)
{
    // A page of another site can make the browser post a form here, and the browser then sends
    // the credentials it remembers for this server; its Origin header tells where the form came from.
    listener.SetCredentials("admin", "s3cret");
    const std::string self = "127.0.0.1:" + std::to_string(listener.BoundPort());
    const struct
    {
        std::string origin;  // "": none sent
        long status;
    } rows[] = {
        {"", 200},  // not a browser's cross-site post
        {"http://" + self, 200},
        {"HTTP://" + self, 200},
        {"https://" + self, 200},  // through a proxy that keeps the host
        {"http://evil.example", 403},
        {"http://127.0.0.1", 403},  // another port is another site
        {"http://" + self + ".evil.example", 403},
        {"null", 403},
    };
    const std::string form = "--b\r\nContent-Disposition: form-data; name=\"pid1\"\r\n\r\n1\r\n--b--\r\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.origin);
        std::vector<std::string> headers;
        if (!row.origin.empty())
            headers.push_back("Origin: " + row.origin);
        const Reply reply = Request("POST", "/", "admin", "s3cret", &form, headers);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.body.find("posted"), row.status == 200 ? 0u : std::string::npos) << reply.body;
    }
}

TEST_F(HttpListenerTest, ARequestNamingAnotherHostIsRefusedWhateverItCarries)
{
    // A site can make its own name resolve to this machine (DNS rebinding): its page then reaches
    // the server as "its" site, and its forms pass the Origin check. Only this machine's own
    // names and addresses are served.
    listener.SetCredentials("admin", "s3cret");
    listener.HostNames = {"camera-pc"};
    const std::string port = ":" + std::to_string(listener.BoundPort());
    const struct
    {
        std::string host;
        long status;
    } rows[] = {
        {"127.0.0.1" + port, 200},
        {"127.0.0.2" + port, 200},  // any loopback address
        {"localhost" + port, 200},
        {"LocalHost.", 200},
        {"[::1]" + port, 200},
        {"camera-pc" + port, 200},
        {"CAMERA-PC", 200},
        {"rebind.attacker.example" + port, 421},
        {"camera-pc.attacker.example" + port, 421},
        {"192.0.2.1" + port, 421},  // no address of this machine
        {"[2001:db8::1]" + port, 421},
    };
    const std::string form = "--b\r\nContent-Disposition: form-data; name=\"pid1\"\r\n\r\n1\r\n--b--\r\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        const std::vector<std::string> headers = {"Host: " + row.host, "Origin: http://" + row.host};
        EXPECT_EQ(Request("GET", "/image.jpg", "admin", "s3cret", nullptr, headers).status, row.status);
        EXPECT_EQ(Request("GET", "/index.html", "admin", "s3cret", nullptr, headers).status, row.status);
        const Reply posted = Request("POST", "/", "admin", "s3cret", &form, headers);
        EXPECT_EQ(posted.status, row.status);
        EXPECT_EQ(posted.body.find("posted"), row.status == 200 ? 0u : std::string::npos) << posted.body;
    }
}

TEST_F(HttpListenerTest, ARouteThatWaitsHoldsUpNeitherFilesNorOtherRoutes)
{
    // The page's route waits (as for a copy that never answers) until the test lets it go.
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    int waiting = 0;
    listener.Stop();
    listener.Slow = [](const THttpListener::TRequest& r) { return r.Path == "/slow" || r.Path == "/image.jpg"; };
    listener.OnGet = [&](const THttpListener::TRequest& r, THttpListener::TAnswer& a) {
        if (r.Path == "/image.jpg") {
            a.Body = "live image";
            return true;
        }
        if (r.Path != "/slow")
            return false;
        std::unique_lock guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        a.Body = "slow page";
        return true;
    };
    std::string error;
    ASSERT_TRUE(listener.Start(error)) << error;

    Reply slow;
    std::thread first([&] { slow = Request("GET", "/slow"); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return waiting == 1; }));
    }
    // Another client meanwhile: a file, a route answered on a worker, and HEAD of the same.
    EXPECT_EQ(Request("GET", "/images/ledok.gif").body, "GIF89a");
    EXPECT_EQ(Request("GET", "/image.jpg").body, "live image");
    EXPECT_EQ(Request("HEAD", "/image.jpg").status, 200);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(waiting, 1) << "the slow page is still waiting";
        release = true;
    }
    changed.notify_all();
    first.join();
    EXPECT_EQ(slow.body, "slow page");

    // A stop while a route waits refuses what waits behind it and ends cleanly.
    release = false;
    waiting = 0;
    std::thread again([&] { slow = Request("GET", "/slow"); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return waiting == 1; }));
    }
    std::thread stop([&] { listener.Stop(); });
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    stop.join();
    again.join();
    EXPECT_FALSE(listener.Listening());
}

TEST_F(HttpListenerTest, AnAnswerAtHandComesAtOnceEvenWhileEveryWorkerWaits)
{
    // Every worker waits in a route until the test lets them go.
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    unsigned waiting = 0;
    const auto kept = std::make_shared<const std::string>("kept page");
    listener.Stop();
    listener.Slow = [](const THttpListener::TRequest&) { return true; };
    listener.OnReady = [&](const THttpListener::TRequest& r, THttpListener::TAnswer& a) {
        if (r.Path == "/throws")
            throw std::runtime_error("no answer at hand");
        if (r.Path != "/kept")
            return false;
        a.ContentType = "text/plain";
        a.Shared = kept;
        return true;
    };
    listener.OnGet = [&](const THttpListener::TRequest& r, THttpListener::TAnswer& a) {
        if (r.Path == "/slow") {
            std::unique_lock guard(lock);
            ++waiting;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        }
        a.Body = "made for " + r.Path;
        return true;
    };
    std::string error;
    ASSERT_TRUE(listener.Start(error)) << error;

    std::vector<std::thread> clients;
    std::vector<Reply> slow(THttpListener::Workers);
    for (Reply& reply : slow)
        clients.emplace_back([&] { reply = Request("GET", "/slow"); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return waiting == THttpListener::Workers; }));
    }
    for (int i = 0; i < 2; ++i) {
        const Reply reply = Request("GET", "/kept");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "kept page");
    }
    EXPECT_EQ(Request("HEAD", "/kept").body, "");
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(waiting, THttpListener::Workers) << "every worker still waits";
        release = true;
    }
    changed.notify_all();
    for (std::thread& client : clients)
        client.join();
    for (const Reply& reply : slow)
        EXPECT_EQ(reply.body, "made for /slow");

    // Without an answer at hand, or when looking for one fails, a worker makes it.
    for (const char* path : {"/other", "/throws"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Request("GET", path).body, std::string("made for ") + path);
    }
}

TEST_F(HttpListenerTest, BodiesOverTheLimitAreRefusedAndTheRestArrivesWhole)
{
    const std::string limit(THttpListener::MaxPostSize, 'a');
    Reply reply = Request("POST", "/", nullptr, nullptr, &limit);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "posted 65536");

    const std::string over(THttpListener::MaxPostSize + 1, 'a');
    EXPECT_EQ(Request("POST", "/", nullptr, nullptr, &over).status, 413);
    const std::string huge(10 << 20, 'a');
    EXPECT_EQ(Request("POST", "/index.html", nullptr, nullptr, &huge).status, 413);
    // Without a declared length the body is counted as it comes.
    EXPECT_EQ(Request("POST", "/", nullptr, nullptr, &over, {"Transfer-Encoding: chunked"}).status, 413);
}

TEST_F(HttpListenerTest, ABodyThatComesTooSlowlyOrTooLateLosesItsConnection)
{
    const struct
    {
        const char* why;
        unsigned deadlineMs;
        unsigned graceMs;
        unsigned rate;
    } rows[] = {
        {"under the rate floor once the grace has passed", 0, 500, 256},
        {"past the deadline, whatever the rate", 1500, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        listener.Stop();
        listener.BodyDeadlineMs = row.deadlineMs;
        listener.BodyGraceMs = row.graceMs;
        listener.MinBodyRate = row.rate;
        std::string error;
        ASSERT_TRUE(listener.Start(error)) << error;
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        const timeval slice{0, 200 * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        const std::string headers = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n";
        ASSERT_EQ(send(fd, headers.data(), headers.size(), MSG_NOSIGNAL), static_cast<ssize_t>(headers.size()));
        // A byte at a time, five a second, until the server lets go.
        bool cut = false;
        std::string answered;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int sent = 0; !cut && sent < 900 && std::chrono::steady_clock::now() < deadline; ++sent) {
            char buffer[256];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got > 0)
                answered.append(buffer, static_cast<std::size_t>(got));
            cut = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                  send(fd, "a", 1, MSG_NOSIGNAL) != 1;
        }
        close(fd);
        EXPECT_TRUE(cut) << "the connection stayed open";
        EXPECT_EQ(answered, "") << "the form was not taken";
    }
}

TEST_F(HttpListenerTest, HostileClientsKeepNobodyWaitingAndMemoryStaysBounded)
{
    const long before = RssKb();
    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i) {
        const int fd = Connect();
        if (fd >= 0)
            idle.push_back(fd);
    }
    EXPECT_GE(idle.size(), 990u);
    // The others come from an address of their own: one address gets only so many places.
    from = "127.0.0.2";
    // A slow client: a request begun and never finished.
    const int slow = Connect();
    const std::string begun = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    ASSERT_EQ(send(slow, begun.data(), begun.size(), 0), static_cast<ssize_t>(begun.size()));

    EXPECT_EQ(Request("GET", "/index.html").status, 200) << "answered meanwhile";
    const std::string bigHeader = "X-Big: " + std::string(1 << 20, 'h');
    const Reply big = Request("GET", "/index.html", nullptr, nullptr, nullptr, {bigHeader});
    EXPECT_NE(big.status, 200) << "headers past the connection's memory are refused";
    EXPECT_EQ(Request("GET", "/index.html").status, 200);

    const long grown = RssKb() - before;
    EXPECT_LT(grown, 200 * 1024) << "kB for a thousand idle connections";
    for (const int fd : idle)
        close(fd);
    close(slow);
}

TEST_F(HttpListenerTest, AFloodOfSlowConnectionsLeavesDescriptorsToTheProgramAndRoomToOtherClients)
{
    // The descriptors of a process are few (1024 on a usual desktop); here fewer still, so that a
    // flood of some hundred connections would take them all.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 256);
    ASSERT_LE(low.rlim_cur, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    struct Restore
    {
        rlimit limit;
        ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};

    // From one address, and spread over 70 (each under its own limit, together over the total);
    // trickling their headers, and with their headers whole trickling a form's body. A body's
    // deadline and rate floor are off here: only the room the server makes lets the other in.
    const struct
    {
        const char* what;
        int addresses;
    } rows[] = {{"headers", 1}, {"headers", 70}, {"body", 1}, {"body", 70}};
    for (const auto& row : rows) {
        const int addresses = row.addresses;
        SCOPED_TRACE(std::to_string(addresses) + " addresses trickling their " + row.what);
        // Started anew under the lower limit.
        listener.Stop();
        listener.BodyDeadlineMs = 0;
        listener.MinBodyRate = 0;
        std::string error;
        ASSERT_TRUE(listener.Start(error)) << error;

        // The flood comes from a process of its own, whose descriptors do not count here. It
        // connects without waiting (a listener that takes no more leaves the connections in its
        // queue), begins a request on each and sends one more byte of it every second, so none is
        // ever idle.
        qvtest::TSpawnedChild flood;
        const std::string out = dir.File("flood" + std::to_string(addresses) + row.what + ".out");
        ASSERT_TRUE(flood.Start({"/usr/bin/python3", "-c",
                                 "import resource, socket, sys, time\n"
                                 "hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]\n"
                                 "resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))\n"
                                 "n = int(sys.argv[2])\n"
                                 "s = []\n"
                                 "for i in range(32 * n if n > 1 else 600):\n"
                                 "    c = socket.socket(); c.setblocking(False)\n"
                                 "    c.bind(('127.0.0.1' if n == 1 else '127.0.1.%d' % (10 + i % n), 0))\n"
                                 "    c.connect_ex(('127.0.0.1', int(sys.argv[1]))); s.append(c)\n"
                                 "print('OPEN', len(s), flush=True)\n"
                                 "begin = (b'GET / HTTP/1.1\\r\\nX-Slow: ' if sys.argv[3] == 'headers' else\n"
                                 "         b'POST / HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nContent-Length: 60000\\r\\n\\r\\n')\n"
                                 "for second in range(600):\n"
                                 "    for c in s:\n"
                                 "        try: c.send(begin if second == 0 else b'a')\n"
                                 "        except OSError: pass\n"
                                 "    time.sleep(1)\n",
                                 std::to_string(listener.BoundPort()), std::to_string(addresses), row.what},
                                out));
        const int opened = qvtest::WaitForNumberLine(out, "OPEN ");
        // The listener takes what it takes as the connections come: until it has taken none for a
        // second.
        int taken = -1;
        for (int quiet = 0, i = 0; quiet < 100 && i < 3000; ++i) {
            const int now = listener.ClientCount();
            quiet = now == taken ? quiet + 1 : 0;
            taken = now;
            usleep(10000);
        }
        int refused = 0;
        for (int i = 0; i < 16; ++i) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            refused += fd < 0 ? 1 : 0;
            if (fd >= 0)
                close(fd);
        }
        // Another client is answered meanwhile, well before the flood ends: it is answered in
        // moments once it has a place, and the flood would hold it out for ten minutes.
        from = "127.0.0.2";
        timeoutS = 20;
        const Reply other = Request("GET", "/index.html");
        timeoutS = 60;
        // Told only once the connections are gone: without descriptors even a failure cannot be told.
        flood.Stop();
        listener.Stop();
        EXPECT_EQ(opened, addresses == 1 ? 600 : 32 * addresses);
        EXPECT_GT(taken, 0);
        EXPECT_EQ(refused, 0) << "files the program could not open with " << taken << " connections open";
        EXPECT_EQ(other.status, 200) << "another client with " << taken << " connections open";
    }
}

} // namespace
