// The remote-control module without a window: section "Remote" with its clamps, the control page's
// text, the names a page may give its configuration file, and the poller's fetch against a web
// host on loopback, its size cap included.
#include "loopback_http_server.h"
#include "module_settings_fixture.h"
#include "remote/remote.h"
#include "remote/remote_thread.h"
#include "runtime/net/http_client.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using RemoteSettingsTest = qvtest::ModuleSettingsTest<TRemote>;

// Tests the settings through a real configuration file, the page and name rules on plain strings,
// and the fetch over loopback sockets. The settings tests put text into the file, or write it from
// the fields, read it back and compare the fields. The name and fetch tests are tables whose rows
// pair an input with its expected result, so a new case is a new row. For the fetch, two web hosts
// run inside the test process, and the test calls the poller's ReadRemotePage itself with one
// address after the other.
TEST_F(RemoteSettingsTest, TheIntervalAndTimeOutAreKeptInRangeWhenRead)
{
    // Each row sets both keys, yet they are judged apart. In the first, 5 is raised to the floor
    // of 10, while 0 becomes the default of 60 and not a lower bound.
    const struct
    {
        const char* interval;
        int intervalRead;
        const char* timeout;
        int timeoutRead;
    } rows[] = {
        {"5", 10, "0", 60},          // below the floor; no time-out is the default
        {"100000", 86400, "-3", 60}, // above a day
        {"", 180, "", 60},           // empty or not a number: the defaults
        {"x", 180, "x", 60},
        {"600", 600, "30", 30},      // in range stays
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(Read(std::string("[Remote]\r\nRemote Interval=") + row.interval + "\r\nFTP Timeout=" +
                         row.timeout + "\r\n"));
        EXPECT_EQ(Settings().RemoteInterval, row.intervalRead) << "interval " << row.interval;
        EXPECT_EQ(Settings().FTPTimeout, row.timeoutRead) << "time-out " << row.timeout;
    }
}

TEST_F(RemoteSettingsTest, TheSectionSurvivesAWriteAndAReadWithThePasswordEnciphered)
{
    Settings().EnableRemoteControl = true;
    Settings().EnableURL = true;
    Settings().RemoteInterval = 600;
    Settings().RemoteURL = "http://example.org/cam/Remote.html";
    Settings().SwitchValues[static_cast<std::size_t>(TRemoteSwitch::SaveImages)] = true;
    Settings().FTPServer = "ftp.example.org";
    Settings().FTPPassword = "hunter2";
    Settings().FTPFolder = "cam";
    {
        // The block ends the writing object before the raw text is looked at and a second object
        // opens the same file.
        IniFile ini(link.File);
        ASSERT_TRUE(Settings().WriteToIniFile(&ini));
    }
    const std::string text = qvtest::ReadFile(link.File);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    // The file's key order.
    EXPECT_LT(text.find("Remote URL="), text.find("Enable Camera="));
    EXPECT_LT(text.find("Enable Outputs="), text.find("Ini File Name="));
    EXPECT_LT(text.find("FTP Passive Mode="), text.find("FTP Timeout="));

    // Resets the fields, so that what is checked below can only come from the file.
    Settings().Initialise();
    IniFile ini(link.File);
    ASSERT_TRUE(Settings().ReadFromIniFile(&ini));
    EXPECT_TRUE(Settings().EnableURL);
    EXPECT_EQ(Settings().RemoteInterval, 600);
    EXPECT_EQ(Settings().RemoteURL, "http://example.org/cam/Remote.html");
    EXPECT_TRUE(Settings().SwitchValues[static_cast<std::size_t>(TRemoteSwitch::SaveImages)]);
    // Only one switch was set; a neighbour that came back set would mean that keys and entries had
    // slipped.
    EXPECT_FALSE(Settings().SwitchValues[static_cast<std::size_t>(TRemoteSwitch::EnableCamera)]);
    EXPECT_EQ(Settings().FTPPassword, "hunter2");
}

TEST_F(RemoteSettingsTest, AFolderFromTheFileTakesForwardSlashesWithoutATrailingOne)
{
    ASSERT_TRUE(Read("[Remote]\r\nFTP Folder= \\cam\\remote\\ \r\n"));
    // The outer blanks go, the backslashes turn and the last separator is dropped, but the leading
    // one stays.
    EXPECT_EQ(Settings().FTPFolder, "/cam/remote");
}

TEST(RemotePage, ThePageListsTheTenSwitchesThenTheConfigurationFile)
{
    // The pattern 1, 0, -1 repeats, so neighbours always differ and two lines with swapped values
    // would show.
    const std::array<int, RemoteSwitchCount> values{1, 0, -1, 1, 0, -1, 1, 0, -1, 1};
    EXPECT_EQ(TRemote::PageText(values, ""),
              "[Control]\r\nEnable Camera=1\r\nStart Camera=0\r\nRecord Images=-1\r\nEnable Scheduler=1\r\n"
              "Save Images=0\r\nUpload Images=-1\r\nNotify By SMS=1\r\nNotify By Email=0\r\nRun Programs=-1\r\n"
              "Enable Outputs=1\r\n");
    EXPECT_EQ(TRemote::PageText(values, "/home/u/Cam.ini"),
              TRemote::PageText(values, "") + "Configuration File=/home/u/Cam.ini\r\n");
    EXPECT_EQ(TRemote::PageFileName(""), "Remote.html");
    // The page takes the configuration file's name without its folder, with the ending exchanged
    // and the blank kept.
    EXPECT_EQ(TRemote::PageFileName("/home/u/Front Door.ini"), "Front Door.html");
}

TEST(RemoteThread, OnlyAPlainIniNameThatIsNotTheProgramsOwnIsTakenFromAPage)
{
    // An empty name means refused. The path is cut off before the rules apply:
    // "../../etc/passwd.ini" passes as "passwd.ini", while "Cam..ini" has its dots in the name
    // itself and fails.
    const struct
    {
        const char* value;
        const char* name;
    } rows[] = {
        {"/home/u/.local/share/Quorvane 3.0/Cam.ini", "Cam.ini"},  // the last component
        {"C:\\Quorvane\\Front.ini", "Front.ini"},                   // "\" separates too
        {" Cam.INI ", "Cam.INI"},
        {"../../etc/passwd.ini", "passwd.ini"},  // only the last component is ever used
        {"Cam..ini", ""},                        // ".." anywhere
        {"Cam.txt", ""},
        {".ini", ""},
        {".hidden.ini", ""},
        {"RemoteControl.ini", ""},
        {"quorvanedata.ini", ""},  // the state file, in any case
        {"/x/Quorvane.log", ""},
        {"_Old_Quorvane.ini", ""},  // the configuration writer's kept copy
        {"dir/", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TRemoteThread::ConfigurationFileName(row.value), row.name) << row.value;
    EXPECT_EQ(TRemoteThread::SiblingUrl("http://h:8080/cam/Cam.html", "Cam.ini"), "http://h:8080/cam/Cam.ini");
    // An address with no path has no last component to replace, so a slash and the name are added.
    EXPECT_EQ(TRemoteThread::SiblingUrl("https://h", "Cam.ini"), "https://h/Cam.ini");
}

// A web host that answers every request with a body that never ends.
class EndlessServer
{
public:
    EndlessServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t length = sizeof addr;
        // The address was bound with port 0; this reads back the port the system chose.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        // Listening starts before the thread does, so a client can connect as soon as the
        // constructor returns.
        listen(listener_, 4);
        thread_ = std::thread([this] {
            const int client = accept(listener_, nullptr, nullptr);
            // Reached when the destructor shuts the listener down before a client came.
            if (client < 0)
                return;
            // No length is announced, so the client cannot refuse by the header and has to count
            // what arrives.
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
            const std::string block(64 * 1024, 'x');
            // MSG_NOSIGNAL turns a send to a closed connection into an error; the SIGPIPE raised
            // otherwise would end the test program.
            bool open = send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            // Until the client hangs up.
            while (open && !stop_)
                open = send(client, block.data(), block.size(), MSG_NOSIGNAL) > 0;
            close(client);
        });
    }
    ~EndlessServer()
    {
        stop_ = true;
        // Wakes a thread still waiting in accept, which the join below would otherwise wait for
        // without end.
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    int Port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    // Set by the destructor while the thread reads it, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(RemoteThread, APageIsFetchedWholeAndATooLargeOrEndlessOneIsRefused)
{
    // The server's handler refers to this string, so it is declared first and outlives the server.
    const std::string page = "[Control]\r\nSave Images=1\r\n";
    qvtest::TLoopbackServer server([&](const qvtest::TSeenRequest& request) {
        qvtest::TReply reply;
        if (request.Target == "/Remote.html")
            reply.Body = page;
        else if (request.Target == "/Big.html")
            reply.Body = std::string(10u << 20, 'x');
        else
            reply.Status = 404;
        return reply;
    });
    EndlessServer endless;
    TThread<TRemoteThread> thread(true, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    // "fetched" tells whether a request could be made, not whether the page is usable: a missing
    // or too large page gives true with an empty text, and only the empty address gives false.
    const struct
    {
        std::string url;
        bool fetched;
        std::string text;
    } rows[] = {
        {base + "Remote.html", true, page},
        {base + "Missing.html", true, ""},  // a 404 is an empty page: nothing to apply
        {base + "Big.html", true, ""},
        {"http://127.0.0.1:" + std::to_string(endless.Port()) + "/Remote.html", true, ""},
        {"", false, ""},  // no fetch can be made
    };
    for (const auto& row : rows) {
        thread.URL = row.url;
        // Filled beforehand to show that the text is cleared even when no fetch is made.
        std::string text = "stale";
        EXPECT_EQ(thread.ReadRemotePage(text), row.fetched) << row.url;
        EXPECT_EQ(text, row.text) << row.url;
    }
    // Looks at the client's own buffer: an empty text alone would not show that the download
    // stayed within the cap.
    EXPECT_LE(thread.Utility->HttpClient->RcvdStream().size(), TRemoteThread::MaxPageSize);
}

} // namespace
