// The web server page under the real main form: its settings, the one start/stop of the server
// by button, LED and the automatic start, the refusal while another copy serves, and the state
// and client count the page shows.
#include "engine/engine_fixture.h"

#include "message_wait.h"
#include "holding_child.h"
#include "http_reply.h"
#include "notify/sms.h"
#include "platform/process_list.h"
#include "remote/corva_web_server.h"
#include "remote/ipc_thread.h"
#include "runtime/shared/proc_reg_data.h"
#include "ui/pages/web_server_page.h"

#include "toolkit/glyph_button.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The start tag of a copy's title on its tab.
const std::string TabTitle =
    " style=\"display: inline-block; width: max-content; max-width: 240px; white-space: normal; "
    "overflow-wrap: anywhere; vertical-align: middle;\"";

// Fixture for the tests below: the built engine and main form, with this copy's web server kept to
// the loopback address. The server's page is driven through the form's controls, and results are
// read from the server, the page, the log and the state file.
class WebServerPageTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        // Build() comes before the rest because the lines after it need the engine and its web
        // server. The record list is made on the same hub that MarkedStarted() reads through.
        EngineTest::SetUp();
        Build();
        engine->ProcRegData = std::make_unique<TProcRegDataList>(hub.get());
        server = engine->WebServer.get();
        server->BindAddress = "127.0.0.1";
        // With port 0 the system picks a free port at bind time, so tests that need the number ask
        // BoundPort() and never read it from Port.
        server->Port = "0";
    }
    void TearDown() override
    {
        // The server belongs to the engine, so it is stopped here while the pointer is still good,
        // before the base fixture takes its turn. It also ends the listener of tests that finish
        // with the server running.
        server->StopServer();
        EngineTest::TearDown();
    }
    // This process's "WebServerStarted" as the other copies read it from the state file.
    bool MarkedStarted()
    {
        // A fresh record is filled from the stored state, so the result shows what was written out
        // and not what the engine holds in memory. Slot 0 is this process; the test with a second
        // copy puts that one in slot 2.
        TProcRegData record(hub.get(), 0);
        record.ReadFromRegistry();
        return record.RegData->WebServerStarted;
    }
    // Opens a plain TCP connection to the port the server is bound to and sends nothing. The
    // caller owns the descriptor and must close it. A failed connect is recorded as a test
    // failure, but the descriptor is still returned.
    int Connect() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server->HttpServer->BoundPort()));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // Borrowed from the engine; set in SetUp() after Build() and not to be deleted here.
    TCorvaWebServer* server = nullptr;
};

// Both directions are checked in turn: server to page, then page to server. The placeholders exist
// on the page only, so reading them back must give empty credentials.
TEST_F(WebServerPageTest, SettingsGoBetweenThePageAndTheServerWithPlaceholdersForEmptyCredentials)
{
    server->StartWebAtStartup = true;
    server->Port = "8080";
    server->Username = "";
    server->Password = "";
    ASSERT_TRUE(server->WriteConfigurationToPanel());
    EXPECT_TRUE(form->StartWebAtStartupCheckBox->Checked());
    EXPECT_EQ(form->WebServerPortEdit->Text(), "8080");
    EXPECT_EQ(form->WebServerUsernameEdit->Text(), "Username...");
    EXPECT_EQ(form->WebServerPasswordEdit->Text(), "Password...");
    EXPECT_EQ(form->WebServerPasswordEdit->PasswordChar(), '\0') << "the placeholder reads in clear";
    EXPECT_TRUE(form->StartWebServerButton->Enabled()) << "no other copy serves";

    // A real password switches the edit to masked input, where the placeholder before it had no
    // mask.
    server->Password = "s3cret";
    ASSERT_TRUE(server->WriteConfigurationToPanel());
    EXPECT_EQ(form->WebServerPasswordEdit->PasswordChar(), '*');

    // The edits hold input that has to be cleaned on reading: a blank port becomes 80, " admin "
    // loses its blanks, and the placeholder text counts as no password.
    form->StartWebAtStartupCheckBox->SetChecked(false);
    form->WebServerPortEdit->SetText("  ");
    form->WebServerUsernameEdit->SetText(" admin ");
    form->WebServerPasswordEdit->SetText("Password...");
    ASSERT_TRUE(server->ReadConfigurationFromPanel());
    EXPECT_FALSE(server->StartWebAtStartup);
    EXPECT_EQ(server->Port, "80");
    EXPECT_EQ(form->WebServerPortEdit->Text(), "80") << "an empty port is put back as 80";
    EXPECT_EQ(server->Username, "admin");
    EXPECT_EQ(server->Password, "");
    // Only the user name is set at this point and the password is empty, yet the server already
    // counts credentials as set.
    EXPECT_TRUE(server->HttpServer->CredentialsSet()) << "either credential asks for both";
}

// Reading the page is what applies a new port: the first read brings the same port and must leave
// the listener alone, the second brings another and must move it.
TEST_F(WebServerPageTest, APortChangedOnThePageWhileListeningIsListenedOnAtOnce)
{
    form->StartWebServerButton->Click();
    ASSERT_TRUE(server->Listening());
    const int before = server->HttpServer->BoundPort();
    // The page is filled from the server and read straight back, so nothing has changed between
    // the two calls.
    ASSERT_TRUE(server->WriteConfigurationToPanel());
    ASSERT_TRUE(server->ReadConfigurationFromPanel());
    EXPECT_EQ(server->HttpServer->BoundPort(), before) << "the same port: it listens on as it did";

    // A port free now, of the system's choice.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // sin_port stays 0 from the initialiser, which makes bind() choose a port; getsockname() below
    // then tells which one.
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    // The probe has to give the port up before the server can bind it.
    close(probe);

    form->WebServerPortEdit->SetText(std::to_string(port));
    ASSERT_TRUE(server->ReadConfigurationFromPanel());
    EXPECT_TRUE(server->Listening());
    EXPECT_EQ(server->HttpServer->BoundPort(), port);
    // A 404 is enough here: it takes a working HTTP server to say that the page does not exist. On
    // the old port the status must be 0, as nobody replies.
    EXPECT_EQ(qvtest::HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/none.html").status, 404)
        << "answered on the new port";
    EXPECT_EQ(qvtest::HttpRequest("http://127.0.0.1:" + std::to_string(before) + "/none.html").status, 0)
        << "the old port is let go";
    EXPECT_EQ(form->WebServerStatusLabel1->Caption(), "Web Server Started");
    // Moving to another port must leave the copy marked as serving in the state file.
    EXPECT_TRUE(MarkedStarted());
}

// One start by the button and one stop by the LED, each checked in the label, the button caption,
// the LED, the state file and the log.
TEST_F(WebServerPageTest, ButtonAndLedStartAndStopTheServerAndThePageShowsItsStateAndClients)
{
    form->StartWebServerButton->Click();
    ASSERT_TRUE(server->Listening());
    EXPECT_EQ(form->WebServerStatusLabel1->Caption(), "Web Server Started");
    EXPECT_EQ(form->StartWebServerButton->Caption(), " Stop Server");
    EXPECT_TRUE(form->WebServerStatusLed1->Active());
    EXPECT_TRUE(MarkedStarted());
    EXPECT_NE(LogText().find("Starting Web Server"), std::string::npos);

    const int first = Connect();
    const int second = Connect();
    // connect() can return before the server has accepted the connection, so the label is polled
    // while events are handled. The same holds for the count going back to 0 after the two closes.
    EXPECT_TRUE(qvtest::PumpUntil([&] { return form->WebServerClientCountLabel->Caption() == "2"; }));
    close(first);
    close(second);
    EXPECT_TRUE(qvtest::PumpUntil([&] { return form->WebServerClientCountLabel->Caption() == "0"; }));

    // The handler is called directly with the LED as sender. The sender matters: a null one means
    // the automatic start.
    form->WebServerStatusLed1->OnClick(form->WebServerStatusLed1);
    EXPECT_FALSE(server->Listening());
    EXPECT_EQ(form->WebServerStatusLabel1->Caption(), "Web Server Stopped");
    EXPECT_EQ(form->StartWebServerButton->Caption(), " Start Server");
    EXPECT_FALSE(form->WebServerStatusLed1->Active());
    EXPECT_EQ(form->WebServerStatusLed1->Hint(), "Click to Start Quorvane Web Server");
    EXPECT_FALSE(MarkedStarted());
    EXPECT_NE(LogText().find("Stopping Web Server"), std::string::npos);
}

// The start/stop button shows a picture in each state, a different one: " Stop Server" had none
// (and " Start Server" none of its own), their places in the menu's picture list being empty.
// Before the first start it shows the start picture too, where it showed the pages' gear.
TEST_F(WebServerPageTest, TheButtonShowsAPictureToStartAndAnotherToStop)
{
    QWidget* button = form->StartWebServerButton->Widget();
    ASSERT_FALSE(server->Listening());
    const QImage first = form->StartWebServerButton->Glyph(TGlyphState::Inactive);
    EXPECT_EQ(form->StartWebServerButton->Caption(), " Start Server");
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
        // The first click starts the server and the second stops it, so pictures[0] is the stop
        // picture, taken while listening, and pictures[1] the start picture.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        ASSERT_EQ(server->Listening(), i == 0);
        pictures[i] = form->StartWebServerButton->Glyph(TGlyphState::Inactive);
        EXPECT_FALSE(pictures[i].isNull()) << form->StartWebServerButton->Caption();
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_EQ(first, pictures[1]) << "the start picture before the first start";
}

// The same start is tried three times: by the LED while the other copy lives, automatically while
// it lives, and automatically after it has ended.
TEST_F(WebServerPageTest, WhileAnotherCopyServesAClickIsRefusedWithABoxAndTheAutomaticStartSilently)
{
    // A real child process is needed, since the record below counts only while its process is
    // alive.
    qvtest::THoldingChild other([] { return true; });
    {
        TProcRegData record(hub.get(), 2);
        // Process id and start time both come from the child, so the record describes a process
        // that really runs. WriteToRegistry() then publishes it for the server to find.
        record.RegData->ProcessId = other.Pid();
        record.RegData->StartTime = ProcessStartTime(other.Pid());
        record.RegData->WebServerStarted = true;
        ASSERT_TRUE(record.WriteToRegistry());
    }
    EXPECT_FALSE(server->AllowStart());
    // The button's enabled state is refreshed when the settings are written to the page, so this
    // call has to come before the check.
    ASSERT_TRUE(server->WriteConfigurationToPanel());
    EXPECT_FALSE(form->StartWebServerButton->Enabled());

    // The button is disabled now; the LED still runs the same handler.
    dialogs->ExpectMessageBox(idOk, "Web Server is aready running.\r\nOnly one instance of Quorvane can run a Web Server at any time.");
    form->WebServerStatusLed1->OnClick(form->WebServerStatusLed1);
    EXPECT_FALSE(server->Listening());
    ASSERT_EQ(dialogs->Calls().size(), 1u);
    EXPECT_EQ(dialogs->Calls()[0].Caption, "Web Server Cannot Start");

    // The automatic start calls the handler without a sender.
    StartWebServerButtonClick(*form, nullptr);
    EXPECT_FALSE(server->Listening());
    // The one call counted here is still the box from the LED click above.
    EXPECT_EQ(dialogs->Calls().size(), 1u) << "the automatic start shows nothing";

    // Its record is stale once it has ended, and no longer stands in the way.
    other.Kill();
    EXPECT_TRUE(server->AllowStart());
    // The record was not removed or changed; the end of its process alone lets this start through.
    StartWebServerButtonClick(*form, nullptr);
    EXPECT_TRUE(server->Listening());
}

// A browser's request, made on a thread of its own while the main thread handles its events (this
// copy's window answers the server's requests there).
qvtest::THttpReply Browse(int port, const std::string& path, const std::string* post = nullptr)
{
    qvtest::THttpReply reply;
    std::atomic<bool> done{false};
    // The request blocks until it is answered, and the answer needs the main thread's events. Made
    // on the main thread, it would wait for itself.
    std::thread browser([&] {
        reply = qvtest::HttpRequest("http://127.0.0.1:" + std::to_string(port) + path, post);
        // Set last, after the reply is complete, so the pumping loop cannot end on a half-written
        // reply.
        done = true;
    });
    EXPECT_TRUE(qvtest::PumpUntil([&] { return done.load(); }));
    // The thread writes to locals of this function, so it must be joined before they are returned
    // or destroyed, even if the pumping gave up.
    browser.join();
    return reply;
}

TEST_F(WebServerPageTest, ABrowserSeesThisCopyAsItsWindowAnswersAndSwitchesItsModules)
{
    engine->IPCThread->Resume();
    // The angle brackets show that the title is escaped: the page must hold "Hall &lt;1&gt;".
    engine->WindowTitle = "Hall <1>";
    // The list of copies is replaced by this process alone, so other copies on the machine cannot
    // change the page.
    server->ListCopies = [](std::vector<int>& ids) {
        ids = {static_cast<int>(getpid())};
        return true;
    };
    ASSERT_TRUE(server->StartServer());
    const int port = server->HttpServer->BoundPort();
    const std::string pid = std::to_string(getpid());

    const qvtest::THttpReply page = Browse(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("&nbsp;<b" + TabTitle + ">Hall &lt;1&gt;</b>"), std::string::npos);
    EXPECT_NE(page.body.find("id=\"page" + pid + "\""), std::string::npos);

    const bool sms = engine->SMS->Configuration->NotifyBySMS;
    // A multipart form written by hand, as a browser would post it. A ticked box is sent as "on"
    // and an unticked one is not sent at all. So with SMS off the field is added and must turn it
    // on; with SMS on only the pid goes out, and that must turn it off.
    std::string form = "------b\r\nContent-Disposition: form-data; name=\"pid" + pid + "\"\r\n\r\n" + pid + "\r\n";
    if (!sms)
        form += "------b\r\nContent-Disposition: form-data; name=\"enablesms" + pid + "\"\r\n\r\non\r\n";
    form += "------b--\r\n";
    const qvtest::THttpReply posted = Browse(port, "/index.html?page=" + pid, &form);
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(engine->SMS->Configuration->NotifyBySMS, !sms);
    // Both sides are truth values: the ticked box must be found exactly when the setting was off
    // before the post.
    EXPECT_EQ(posted.body.find("name=\"enablesms" + pid + "\" title=\"Enable SMS Notifications\" style=\"cursor: pointer;\" checked") !=
                  std::string::npos,
              !sms)
        << "the page shows the switch as the copy now has it";
}

} // namespace
