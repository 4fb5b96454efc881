// The web server's settings and its start: credentials kept enciphered, a refused bind told with
// its reason, and an open server said so in the log.
#include "remote/corva_web_server.h"

#include "platform/ini_file.h"
#include "runtime/hub_fixture.h"
#include "recording_engine_link.h"
#include "runtime/shared/log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class CorvaWebServerTest : public ::testing::Test
{
protected:
    std::string Log() const { return qvtest::ReadFile(folders.data.File("Quorvane.log")); }

    void SetUp() override { hub.Engine = &engine; }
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
    close(taken);

    server.Port = "0";
    ASSERT_TRUE(server.StartServer());
    EXPECT_TRUE(server.Listening());
    EXPECT_NE(Log().find("open to everyone on the network"), std::string::npos);
    server.StopServer();
    EXPECT_FALSE(server.Listening());

    server.Port = "eighty";
    EXPECT_FALSE(server.StartServer());
    EXPECT_FALSE(server.StartError.empty());
}

} // namespace
