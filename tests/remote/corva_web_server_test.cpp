// The web server's settings and its start: credentials kept enciphered, a refused bind told with
// its reason, and an open server said so in the log.
#include "remote/corva_web_server.h"

#include "platform/ini_file.h"
#include "runtime/hub_fixture.h"
#include "recording_engine_link.h"
#include "runtime/shared/log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/wait.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Drives a web server object through saving and loading its settings, starting and stopping,
// decoding posted forms and preparing its camera folder. Each test gets its own data folder, hub,
// recording engine link and server, so nothing set in one test reaches the next. The server works
// on the hub it is given, the hub points at the recording link, and tests read the outcome from
// the server's fields, the link's list of calls and the log file. The order of the members
// matters: the server is declared after the hub whose address it takes.
class CorvaWebServerTest : public ::testing::Test
{
protected:
    std::string Log() const { return qvtest::ReadFile(folders.data.File("Quorvane.log")); }

    void SetUp() override { hub.Engine = &engine; }
    // The engine is declared after the hub and so destroyed before it; clearing the pointer here
    // keeps the hub from holding a dead one meanwhile.
    void TearDown() override { hub.Engine = nullptr; }

    hubtest::Folders folders;
    TUtility hub;
    qvtest::RecordingEngineLink engine;
    TCorvaWebServer server{&hub};
};

TEST_F(CorvaWebServerTest, SettingsRoundTripWithTheCredentialsEnciphered)
{
    IniFile ini(folders.data.File("settings.ini"));
    server.StartWebAtStartup = true;
    server.Port = "";
    server.Username = "admin";
    server.Password = "s3cret";
    ASSERT_TRUE(server.WriteToIniFile(&ini));
    const std::string text = qvtest::ReadFile(folders.data.File("settings.ini"));
    EXPECT_NE(text.find("[WebServer]"), std::string::npos);
    EXPECT_NE(text.find("Port=80"), std::string::npos) << "an empty port is saved as 80";
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("=admin"), std::string::npos) << text;

    // A second server object, so the values checked below can only have come from the file. The
    // first one still holds an empty port, while this one must read 80.
    TCorvaWebServer other(&hub);
    IniFile again(folders.data.File("settings.ini"));
    ASSERT_TRUE(other.ReadFromIniFile(&again));
    EXPECT_TRUE(other.StartWebAtStartup);
    EXPECT_EQ(other.Port, "80");
    EXPECT_EQ(other.Username, "admin");
    EXPECT_EQ(other.Password, "s3cret");
}

TEST_F(CorvaWebServerTest, ARefusedBindIsLoggedWithItsReasonAndAnOpenServerIsSaidToBeOpen)
{
    // The address leaves the port at 0, so the system picks a free one and getsockname tells
    // which. The socket stays open until the refused start has been checked; closed sooner, the
    // port would be free again.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    server.BindAddress = "127.0.0.1";
    server.Port = port;
    EXPECT_FALSE(server.StartServer());
    EXPECT_EQ(server.StartError, "Address already in use");
    EXPECT_NE(Log().find("Unable to start Web Server on port " + port + " - Address already in use"), std::string::npos)
        << Log();
    EXPECT_FALSE(server.Listening());
    // The whole list is compared, so a failed start makes this one call and no "web on".
    EXPECT_EQ(engine.Calls, std::vector<std::string>{"status Unable to start Web Server on port " + port +
                                                     " - Address already in use 10"})
        << "and on the status line";
    close(taken);

    // Port 0 again lets the system choose. No user name or password is set in this test, which is
    // the case the log line below tells of.
    server.Port = "0";
    ASSERT_TRUE(server.StartServer());
    EXPECT_TRUE(server.Listening());
    EXPECT_NE(Log().find("open to everyone on the network"), std::string::npos);
    server.StopServer();
    EXPECT_FALSE(server.Listening());
    // Counted from the end, since the status call of the refused start is still at the front of
    // the list.
    EXPECT_EQ(engine.Calls.back(), "web off 0");
    EXPECT_EQ(engine.Calls[engine.Calls.size() - 2], "web on 0");

    server.Port = "eighty";
    EXPECT_FALSE(server.StartServer());
    EXPECT_FALSE(server.StartError.empty());
}

} // namespace

namespace {

// A multipart body as a browser sends the status form.
std::string Form(const std::vector<std::pair<std::string, std::string>>& fields)
{
    // The boundary is "----b": each part opens with two more dashes before it, and the last line
    // also ends in two. An empty list gives just that closing line.
    std::string body;
    for (const auto& [name, value] : fields)
        body += "------b\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    return body + "------b--\r\n";
}

TEST_F(CorvaWebServerTest, PostedFormsDecodeAsTheBoxesTheBrowserTicked)
{
    using S = corva_data::TSwitches;
    const struct
    {
        const char* why;
        std::string body;
        bool decoded;
        std::int32_t pid;
        S switches;
    } rows[] = {
        {"all unticked", Form({{"pid", "4242"}}), true, 4242, S{}},
        {"ticked boxes", Form({{"pid", "4242"}, {"enablecam4242", "on"}, {"permanent4242", "on"}, {"sirenstarted4242", "on"}}),
         true, 4242, S{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"upper-case names", Form({{"PID", "17"}, {"ENABLECAM17", "on"}, {"EnableOutput17", "on"}}), true, 17,
         S{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"a value in capitals is not on", Form({{"pid", "17"}, {"enablecam17", "ON"}, {"startcam17", "yes"}}), true, 17,
         S{}},
        {"a pid that is no number", Form({{"pid", "12ab"}, {"enablerec", "on"}}), true, 0,
         S{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no pid field", Form({{"enablecam17", "on"}}), false, 99, S{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"empty body", "", false, 99, S{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // A browser leaves unticked boxes out of the form, so starting with every switch on shows
        // that decoding turns the missing ones off. A form that fails to decode must leave both
        // the 99 and the switches as they were.
        server.TargetPid = 99;
        server.Switches.fill(true);
        EXPECT_EQ(server.DecodePostedForm(row.body), row.decoded);
        EXPECT_EQ(server.TargetPid, row.pid);
        EXPECT_EQ(server.Switches, row.switches);
    }
    std::string value;
    // Read as a pattern, "p.d" would match the field "pid"; it must find nothing.
    EXPECT_FALSE(TCorvaWebServer::ExtractData(Form({{"pid", "1"}}), "p.d", value)) << "keys are plain letters";
}

TEST_F(CorvaWebServerTest, AFormWithoutPidIsRefusedAndOneForNoCopyIsAnsweredUnavailable)
{
    THttpListener::TRequest request{"POST", "/", "", Form({{"enablecam1", "on"}})};
    THttpListener::TAnswer answer;
    server.TargetPid = 1234;
    // True even for a refused form: the refusal is in the answer's status.
    ASSERT_TRUE(server.ProcessPostedData(request, answer));
    EXPECT_EQ(answer.Status, 400);
    EXPECT_EQ(server.TargetPid, 1234) << "nothing changed";

    qvtest::THoldingChild notACopy([] { return true; });
    request.Body = Form({{"pid", std::to_string(notACopy.Pid())}});
    // Emptied so that the status and body checked next cannot be left over from the first form.
    answer = {};
    ASSERT_TRUE(server.ProcessPostedData(request, answer));
    EXPECT_EQ(answer.Status, 503);
    EXPECT_NE(answer.Body.find("Status Unavailable"), std::string::npos);
}

} // namespace

namespace {

// The web server makes its camera folder; the images in it are the engine's to clear at start-up
// (it knows which copies still run), so a second clearing leaves every one of them.
TEST_F(CorvaWebServerTest, ClearingTheCameraFolderMakesItAndLeavesTheCopiesImages)
{
    namespace fs = std::filesystem;
    const std::string folder = hub.DataFolder + "WWW/images/camera/";
    // The parent folders go too, so the call has to make the whole path, and with CameraFolder
    // emptied it must also work out the name again.
    fs::remove_all(hub.DataFolder + "WWW");
    server.CameraFolder.clear();
    ASSERT_TRUE(server.ClearCameraFolder());
    EXPECT_EQ(server.CameraFolder, folder);
    ASSERT_TRUE(fs::is_directory(folder)) << "made when missing";

    qvtest::WriteFile(folder + "1234T.jpg", "image");
    ASSERT_TRUE(server.ClearCameraFolder());
    EXPECT_EQ(qvtest::ReadFile(folder + "1234T.jpg"), "image");
}

} // namespace
