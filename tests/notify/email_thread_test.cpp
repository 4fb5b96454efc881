// The e-mail sender thread against a real SMTP server on loopback (aiosmtpd): one message per
// qualifying receiver, the failures of each kind, the body's "$Time", headers that stay headers,
// attachments, LOGIN authentication, implicit TLS with a test authority, and a stop.
#include "notify/email_thread.h"

#include "platform/date_time.h"
#include "runtime/hub_fixture.h"
#include "loopback_http_server.h"
#include "message_wait.h"
#include "recording_window.h"
#include "smtp_server.h"
#include "toolkit/message_pump.h"


#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <cstring>
#include <memory>

namespace {

using qvtest::Field;
using qvtest::PumpUntil;
using qvtest::TSmtpServer;

// The main window: after WM_SENDEMAIL it keeps the report and stops the thread, as the window's
// handler does.
class FakeWindow : public qvtest::TRecordingWindow
{
public:
    // The handler runs as the test pumps messages. A later report overwrites an earlier one, and a
    // run that reports no success leaves Sent as it was constructed, so a test should check that
    // WM_SENDEMAIL arrived before it reads Sent.
    FakeWindow()
    {
        OnMessage = [this](TQVThread& thread, const AppMessageEvent& m) {
            if (m.Message() != WM_SENDEMAIL)
                return;
            if (const auto* report = m.Payload<TEmailSentReport>())
                Sent = *report;
            // Only a success report leads here. The failing runs get no Terminate from this
            // window, yet Run waits for them to finish too, so the thread must also come to its
            // end by itself.
            thread.Terminate();
        };
    }
    TEmailSentReport Sent;
};

// A test starts its SMTP server, makes a thread with MakeThread, gives it receivers and changes
// its fields, and only then calls Run. Afterwards it compares two records: what the server
// received, and what the thread posted to the window. Both are needed, since an e-mail can arrive
// and the run still count as failed.
class EmailThreadTest : public ::testing::Test
{
protected:
    // The time test installs a clock that refers to one of its local variables. It has to be
    // dropped here, or a later look at the time would use a variable that no longer exists.
    void TearDown() override { SetClockForTesting({}); }

    // A thread for the server on 127.0.0.1, with receivers made by AddReceiver.
    std::unique_ptr<TEmailThread> MakeThread(const TSmtpServer& server, int kind = 3)
    {
        // The thread does not run until Resume, so the tests can go on setting fields and adding
        // receivers after this returns. It holds the Id of the fixture's window, which outlives
        // it: a test's locals are destroyed before the fixture's members.
        auto thread = std::make_unique<TThread<TEmailThread>>(true, window.Id);
        thread->ReplyPollMs = 10;
        thread->ReplyPollLimit = 3000;
        thread->Host = "127.0.0.1";
        thread->Port = std::to_string(server.Port());
        thread->MessageKind = kind;
        // Both time-outs are in milliseconds. Twenty seconds leaves a slow machine enough time;
        // the tests about waiting set their own values before they start the thread.
        thread->RequestTimeout = 20000;
        thread->SendTimeout = 20000;
        return thread;
    }
    static TEmailReceiver& AddReceiver(TEmailThread& thread, const std::string& address, bool enabled = true)
    {
        // The last argument is the number of receivers already in the list, so the first gets 0
        // and the second 1. It has to be taken before the push_back below.
        auto r = std::make_unique<TEmailReceiver>(thread.Utility.get(), nullptr, static_cast<int>(thread.Receivers.size()));
        r->Name = "Receiver " + address;
        r->Address = address;
        r->Enabled = enabled;
        // The receiver is marked for security messages only. That is why kind 3 reaches it, while
        // a thread of kind 2 reports the same receiver as disabled.
        r->UseForSecurity = true;
        r->Sender = "camera@example.org";
        r->SenderName = "Front Door";
        r->Subject = "Alert";
        r->Message = "Motion at $Time";
        thread.Receivers.push_back(std::move(r));
        // The reference is to the object the unique_ptr owns, not to the vector's slot, so it
        // stays valid when more receivers are added and lasts as long as the thread keeps the
        // receiver.
        return *thread.Receivers.back();
    }
    // Runs the thread to its end.
    void Run(TEmailThread& thread)
    {
        thread.Resume();
        // The wait has to pump messages, because the window's handler, which stops the thread
        // after a success, runs from there. A failed assertion leaves only Run, and the calling
        // test goes on to its own checks. The pumping afterwards delivers what was still queued
        // when the thread finished, such as WM_THREADDONE.
        ASSERT_TRUE(PumpUntil([&] { return thread.Finished(); })) << Dump();
        PumpMessages(20);
    }
    std::string Dump() const
    {
        std::string text;
        // Messages are shown as their offset from WM_USER, which is how application messages are
        // usually defined, so a number here can be looked up directly.
        for (const auto& g : window.Messages)
            text += std::to_string(g.message - WM_USER) + ":" + g.text + "\n";
        return text;
    }
    std::vector<std::string> Errors() const { return window.Texts(WM_ACTIONERROR); }
    // The error texts without their time stamp.
    std::vector<std::string> ErrorTails() const
    {
        std::vector<std::string> tails;
        for (const std::string& e : Errors()) {
            // The search takes in the separator before the class name, so a text of the form
            // "stamp - TEmailThread::Execute - reason" becomes " - TEmailThread::Execute -
            // reason". An error without that mark is kept whole, so an unexpected one still shows
            // up in the comparison instead of vanishing.
            const std::size_t at = e.find(" - TEmailThread::");
            tails.push_back(at == std::string::npos ? e : e.substr(at));
        }
        return tails;
    }

    // Tests that run several threads share this one window, so they clear its Messages before each
    // run; otherwise the errors of one case would be compared with those of the next.
    FakeWindow window;
    hubtest::Folders folders;
};

// Reported once for each receiver passed over, whether it is switched off or does not take this
// kind of message.
const char* const Disabled = " - TEmailThread::SendEmail - Receiver disabled or invalid message type";
// Execute closes a run with this when at least one receiver was served and another failed, and
// with NoneSent when none was served. Either comes after the errors of the single receivers.
const char* const NotAll = " - TEmailThread::Execute - Unable to Send Emails to all Receivers";
const char* const NoneSent = " - TEmailThread::Execute - Unable to Send Email";

TEST_F(EmailThreadTest, AnAlertGoesToEachEnabledReceiverAndADisabledOneCountsAsAFailure)
{
    TSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    auto thread = MakeThread(server, 3);
    AddReceiver(*thread, "ann@example.org");
    AddReceiver(*thread, "bob@example.org", false);
    AddReceiver(*thread, "cid@example.org");
    Run(*thread);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].value("rcpt_tos").toArray().at(0).toString(), "ann@example.org");
    EXPECT_EQ(messages[1].value("rcpt_tos").toArray().at(0).toString(), "cid@example.org");
    EXPECT_EQ(Field(messages[0], "from"), "Front Door <camera@example.org>");
    // The name is in quotes here but not in the sender above, because it contains an @, which a
    // display name may carry only inside a quoted string.
    EXPECT_EQ(Field(messages[0], "to"), "\"Receiver ann@example.org\" <ann@example.org>");
    EXPECT_EQ(Field(messages[0], "mail_from"), "camera@example.org");
    EXPECT_EQ(Field(messages[0], "priority"), "1 (Highest)");
    // One of three receivers failed, so the summary is NotAll. That single failure also withholds
    // WM_SENDEMAIL, although two e-mails were delivered.
    EXPECT_EQ(ErrorTails(), (std::vector<std::string>{Disabled, NotAll}));
    EXPECT_FALSE(window.Has(WM_SENDEMAIL));
    EXPECT_TRUE(window.Has(WM_THREADDONE));
}

TEST_F(EmailThreadTest, TheKindChoosesTheReceiversAndAnEmptyBodyGoesNowhere)
{
    struct Case
    {
        const char* why;
        int kind;
        std::string message;
        bool enabled;
        std::vector<std::string> errors;
    };
    // The second case has receivers that are both disabled and without text, so the error it
    // expects shows which check comes first. Its body is three blanks, which must count as empty.
    const Case cases[] = {
        {"a notice to receivers none of which takes general notices", 2, "Hello", true,
         {Disabled, Disabled, NoneSent}},
        {"an empty body is refused first, even for a disabled receiver", 3, "   ", false,
         {" - TEmailThread::SendEmail - Empty Message", " - TEmailThread::SendEmail - Empty Message", NoneSent}},
    };
    TSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        window.Messages.clear();
        auto thread = MakeThread(server, c.kind);
        AddReceiver(*thread, "ann@example.org", c.enabled).Message = c.message;
        AddReceiver(*thread, "bob@example.org", c.enabled).Message = c.message;
        Run(*thread);
        EXPECT_EQ(ErrorTails(), c.errors);
    }
    // One server serves both cases, so zero covers them together: a receiver turned down for its
    // kind or its body is dropped before a connection is made.
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(EmailThreadTest, TimeIsReplacedInAnyCaseWithOneStampForEveryReceiverOfAGivenText)
{
    TSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    TDateTime clock = EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0);
    // A TDateTime counts days, so 1/24 is one hour. The first look gives 05:06:07 and the second
    // 06:06:07, so a placeholder or a receiver that read the clock again would show a different
    // hour.
    SetClockForTesting([&] {
        const TDateTime now = clock;
        clock.Val += 1.0 / 24;  // each look an hour later
        return now;
    });
    auto thread = MakeThread(server, 3);
    // With this set, the thread's own Body goes out in place of each receiver's Message, here
    // "Motion at $Time".
    thread->UseBodyText = true;
    thread->Body = "  At $TIME and $tIme.  ";
    AddReceiver(*thread, "ann@example.org");
    AddReceiver(*thread, "bob@example.org");
    Run(*thread);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The day comes first: 04/03/2026 is the 4th of March set above. The blanks around the body
    // are gone, and both spellings of the placeholder are replaced.
    EXPECT_EQ(Field(messages[0], "text"), "At 04/03/2026 05:06:07 AM and 04/03/2026 05:06:07 AM.");
    EXPECT_EQ(Field(messages[1], "text"), Field(messages[0], "text"));
    EXPECT_EQ(Field(messages[0], "charset"), "utf-8");
    EXPECT_TRUE(window.Has(WM_SENDEMAIL));
    EXPECT_EQ(window.Sent.Recipient, "bob@example.org");
    EXPECT_EQ(window.Sent.Sender, "camera@example.org");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EmailThreadTest, AReceiverTheServerRefusesFailsAloneAndTheNextIsServed)
{
    // The first connection has its EHLO and HELO refused; the second is served.
    TSmtpServer refusing({"--refuse-hello", "1"});
    ASSERT_GT(refusing.Port(), 0);
    auto thread = MakeThread(refusing, 3);
    AddReceiver(*thread, "ann@example.org");
    AddReceiver(*thread, "bob@example.org");
    Run(*thread);
    // Each receiver gets a connection of its own, so the refusal used up on ann leaves bob's
    // connection to be served.
    ASSERT_EQ(refusing.Messages().size(), 1u);
    EXPECT_EQ(refusing.Messages()[0].value("rcpt_tos").toArray().at(0).toString(), "bob@example.org");
    // The refused receiver's failure says it in the server's words.
    EXPECT_EQ(ErrorTails(), (std::vector<std::string>{
                                " - TEmailThread::SendEmail - Email server refused: [127.0.0.1] - 502 5.5.1 HELO refused",
                                NotAll}));

    // A refused recipient and a close during DATA each fail their own receiver, with the server's
    // refusal or what became of the connection.
    window.Messages.clear();
    TSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    auto second = MakeThread(server, 3);
    // The server acts on the recipient's address: "refuse" is turned down with a 550, and "close"
    // has its connection dropped during DATA. Each stands before a good receiver, to show that the
    // next one is still served.
    AddReceiver(*second, "refuse@example.org");
    AddReceiver(*second, "ann@example.org");
    AddReceiver(*second, "close@example.org");
    AddReceiver(*second, "bob@example.org");
    Run(*second);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].value("rcpt_tos").toArray().at(0).toString(), "ann@example.org");
    EXPECT_EQ(messages[1].value("rcpt_tos").toArray().at(0).toString(), "bob@example.org");
    const std::vector<std::string> tails = ErrorTails();
    ASSERT_EQ(tails.size(), 3u);
    EXPECT_EQ(tails[0], " - TEmailThread::SendEmail - Email server refused: [127.0.0.1] - 550 5.1.1 No such mailbox");
    // Only the start is compared. The rest describes how the connection ended, and that wording
    // does not come from the server.
    EXPECT_EQ(tails[1].rfind(" - TEmailThread::SendEmail - Failed to send Email: [127.0.0.1] - ", 0), 0u) << tails[1];
    EXPECT_EQ(tails[2], NotAll);
    // Four receivers make four connections, the failed ones included, so none was tried twice and
    // none shared a connection with another.
    EXPECT_EQ(server.Connections(), 4);
}

// After the message was handed over, a refusal is reported in the server's words and a server
// that never answers is given up after the send time-out, each once for its receiver; an answer
// that takes longer than the request time-out but not the send time-out is a success.
TEST_F(EmailThreadTest, TheAnswerToTheMessageHasTheSendTimeOutAndARefusalOfItIsReportedInTheServersWords)
{
    struct Case
    {
        const char* why;
        std::vector<std::string> options;
        int requestTimeout;
        int sendTimeout;
        std::vector<std::string> errors;  // empty: sent
    };
    // The delays are in seconds, the time-outs in milliseconds. In the second case the request
    // time-out is ten minutes, so only the send time-out of one second can end the wait. In the
    // third the answer takes 12 s, beyond the 5 s for a request but well within the 600 s for
    // sending.
    const Case cases[] = {
        {"452 at the end of the message", {"--data-reply", "452 4.3.1 Insufficient system storage"}, 20000, 20000,
         {" - TEmailThread::SendEmail - Email server refused: [127.0.0.1] - 452 4.3.1 Insufficient system storage",
          NoneSent}},
        {"no answer within the send time-out", {"--data-delay", "3600"}, 600000, 1000,
         {" - TEmailThread::SendEmail - Email server did not answer in time: [127.0.0.1]", NoneSent}},
        {"an answer after twice the request time-out", {"--data-delay", "12"}, 5000, 600000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        window.Messages.clear();
        TSmtpServer server(c.options);
        ASSERT_GT(server.Port(), 0);
        auto thread = MakeThread(server, 3);
        thread->RequestTimeout = c.requestTimeout;
        thread->SendTimeout = c.sendTimeout;
        AddReceiver(*thread, "ann@example.org");
        Run(*thread);
        EXPECT_EQ(ErrorTails(), c.errors) << Dump();
        // A case that expects no errors is one that expects success, so an empty list also demands
        // the success message.
        EXPECT_EQ(window.Has(WM_SENDEMAIL), c.errors.empty());
    }
}

TEST_F(EmailThreadTest, LoginAuthenticationSendsOnlyWithTheRightPassword)
{
    TSmtpServer server({"--auth", "watcher", "s3cret"});
    ASSERT_GT(server.Port(), 0);
    struct Case
    {
        const char* password;
        std::size_t messages;
    };
    // Both tries go to the same server, so messages is the server's running total. The wrong
    // password has to come first, while the total is still 0.
    for (const Case& c : {Case{"wrong", 0}, Case{"s3cret", 1}}) {
        SCOPED_TRACE(c.password);
        window.Messages.clear();
        auto thread = MakeThread(server, 3);
        thread->AuthLogin = true;
        thread->Username = "watcher";
        thread->Password = c.password;
        AddReceiver(*thread, "ann@example.org");
        Run(*thread);
        EXPECT_EQ(server.Messages().size(), c.messages);
        EXPECT_EQ(window.Has(WM_SENDEMAIL), c.messages == 1);
    }
    // One entry for each try: the wrong password was really offered to the server and refused
    // there.
    EXPECT_EQ(server.AuthMechanisms(), (std::vector<std::string>{"LOGIN", "LOGIN"}));
}

TEST_F(EmailThreadTest, AServerThatOffersNoAuthenticationFailsAReceiverThatRequiresIt)
{
    TSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    auto thread = MakeThread(server, 3);
    thread->AuthLogin = true;
    thread->Username = "watcher";
    thread->Password = "s3cret";
    AddReceiver(*thread, "ann@example.org");
    Run(*thread);
    // The receiver fails rather than being served without the login that was asked for.
    EXPECT_TRUE(server.Messages().empty());
    EXPECT_EQ(ErrorTails(), (std::vector<std::string>{
                                " - TEmailThread::SendEmail - Email server offers no authentication: [127.0.0.1]",
                                NoneSent}));
}

// Where the server refuses before authentication, the log has its own words, never the untrue
// "offers no authentication"; a server that offers AUTH only after STARTTLS is upgraded when SSL
// is asked for, and the password never goes in plain text.
TEST_F(EmailThreadTest, AServerRefusalOrAuthenticationAfterStartTlsIsToldAsItIs)
{
    qvtest::TempDir folder;
    qvtest::TTestAuthority authority;
    ASSERT_TRUE(qvtest::MakeTestAuthority(folder.Path(), authority));
    const std::vector<std::string> starttls{"--starttls", authority.CertFile, authority.KeyFile, "--auth", "watcher",
                                            "s3cret"};
    struct Case
    {
        const char* why;
        std::vector<std::string> options;
        bool ssl;
        std::size_t messages;
        const char* error;  // the first error's tail; "" for none
    };
    // With SSL off the server's 530 is passed on, and only its code is compared. With SSL on, the
    // same server and password succeed, so the upgrade alone makes the difference.
    const Case cases[] = {
        {"EHLO and HELO refused", {"--refuse-hello", "1"}, false, 0,
         " - TEmailThread::SendEmail - Email server refused: [127.0.0.1] - 502 5.5.1 HELO refused"},
        {"AUTH only after STARTTLS, SSL off", starttls, false, 0,
         " - TEmailThread::SendEmail - Email server refused: [127.0.0.1] - 530"},
        {"AUTH only after STARTTLS, SSL on", starttls, true, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        window.Messages.clear();
        TSmtpServer server(c.options);
        ASSERT_GT(server.Port(), 0);
        auto thread = MakeThread(server, 3);
        thread->AuthLogin = true;
        thread->Username = "watcher";
        thread->Password = "s3cret";
        thread->SslConnection = c.ssl;
        // Set in every case, but needed only where STARTTLS is used: the server's certificate is
        // signed by the test's own authority, which no system store knows.
        thread->CAFile = authority.CAFile;
        AddReceiver(*thread, "ann@example.org");
        Run(*thread);
        EXPECT_EQ(server.Messages().size(), c.messages);
        const std::vector<std::string> tails = ErrorTails();
        // The empty string marks the case that succeeds. A failing case has exactly two errors,
        // the receiver's own and then the summary.
        if (*c.error) {
            ASSERT_EQ(tails.size(), 2u) << Dump();
            EXPECT_EQ(tails[0].substr(0, std::strlen(c.error)), c.error) << tails[0];
            EXPECT_EQ(tails[1], NoneSent);
        } else {
            EXPECT_TRUE(tails.empty()) << Dump();
            EXPECT_EQ(server.AuthMechanisms(), std::vector<std::string>{"LOGIN"});
        }
    }
}

// An e-mail that lacks some of the alert's files (they could not be written) still goes with the
// rest, and is reported as failed, naming them.
TEST_F(EmailThreadTest, AnEmailWithoutAllOfTheAlertsFilesGoesAndFailsNamingThem)
{
    TSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    auto thread = MakeThread(server, 3);
    AddReceiver(*thread, "ann@example.org");
    // Only the name is given and no such file exists; the thread needs it just for the report. The
    // one receiver is served, so neither NotAll nor NoneSent is expected, only the error that
    // names the file.
    thread->MissingFiles = {"Quorvane_2026-12-16_21-39-19-000.jpg"};
    Run(*thread);
    EXPECT_EQ(server.Messages().size(), 1u);
    EXPECT_EQ(window.Texts(WM_SENDEMAIL).size(), 0u) << "no success";
    EXPECT_EQ(ErrorTails(), std::vector<std::string>{" - TEmailThread::Execute - Email sent without the files that "
                                                     "could not be written: Quorvane_2026-12-16_21-39-19-000.jpg"});
}

TEST_F(EmailThreadTest, HeaderTextsStayOnTheirLineAndNonAsciiArrivesIntact)
{
    TSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    auto thread = MakeThread(server, 3);
    TEmailReceiver& r = AddReceiver(*thread, "ann@example.org");
    r.Name = "Ann\r\nBcc: eve@example.org";
    r.SenderName = "Door\r\nX-Injected: 1";
    // The literals are split because a hex escape takes in every hex digit that follows: without
    // the break, the b of "ber" would become part of \xBC. The same holds for the e after \x9F
    // below.
    r.Subject = "Bewegung \xC3\xBC" "ber der T\xC3\xBCr\r\nCc: eve@example.org";
    // In the body a line break is legitimate and must survive, unlike in the headers. The line of
    // 300 characters must come back whole, however the transfer encoding folds it.
    r.Message = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\r\n" + std::string(300, 'x');
    Run(*thread);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    for (const QJsonValue name : messages[0].value("header_names").toArray())
        EXPECT_TRUE(name.toString() != "Bcc" && name.toString() != "Cc" && name.toString() != "X-Injected")
            << name.toString().toStdString();
    // The line break is removed with nothing put in its place, so "Cc:" ends up as plain text
    // directly after the last word of the subject.
    EXPECT_EQ(Field(messages[0], "subject"), "Bewegung \xC3\xBC" "ber der T\xC3\xBCrCc: eve@example.org");
    EXPECT_EQ(Field(messages[0], "text"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\r\n" + std::string(300, 'x'));
    // The address hidden in the name and the subject did not become a recipient either.
    EXPECT_EQ(messages[0].value("rcpt_tos").toArray().size(), 1);
}

TEST_F(EmailThreadTest, EveryReceiverGetsTheAttachmentsWhichGoAfterTheLast)
{
    TSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    auto thread = MakeThread(server, 3);
    thread->TempFolder = folders.data.File("Temp/Email/0100002A/");
    std::filesystem::create_directories(thread->TempFolder);
    std::string bytes;
    // Since 7 and 256 have no common factor, every 256 steps go through all byte values, among
    // them zero, CR, LF and those above 127. Any treatment of the file as text would therefore
    // change it.
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>(i * 7 % 256);
    const std::string image = thread->TempFolder + "Quorvane 0001.jpg";
    const std::string movie = thread->TempFolder + "Quorvane.avi";
    qvtest::WriteFile(image, bytes);
    qvtest::WriteFile(movie, bytes.substr(0, 777));
    thread->EmailFiles = {image, movie};
    AddReceiver(*thread, "ann@example.org");
    AddReceiver(*thread, "bob@example.org");
    Run(*thread);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const QJsonObject& m : messages) {
        const QJsonArray files = m.value("attachments").toArray();
        ASSERT_EQ(files.size(), 2);
        EXPECT_EQ(files.at(0).toObject().value("name").toString(), "Quorvane 0001.jpg");
        EXPECT_EQ(QByteArray::fromHex(files.at(0).toObject().value("hex").toString().toLatin1()).toStdString(), bytes);
        EXPECT_EQ(QByteArray::fromHex(files.at(1).toObject().value("hex").toString().toLatin1()).toStdString(),
                  bytes.substr(0, 777));
    }
    // The files can go only after the last receiver, since bob's message above had to contain both
    // in full. The folder itself is left in place.
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_FALSE(std::filesystem::exists(movie));
    EXPECT_TRUE(std::filesystem::exists(thread->TempFolder));
}

TEST_F(EmailThreadTest, AStopWhileTheServerWithholdsItsBannerEndsAtOnce)
{
    TSmtpServer silent({"--silent"});
    ASSERT_GT(silent.Port(), 0);
    auto thread = MakeThread(silent, 3);
    thread->RequestTimeout = 600000;  // only the stop can end the wait
    AddReceiver(*thread, "ann@example.org");
    AddReceiver(*thread, "bob@example.org");
    thread->Resume();
    // The stop must fall while the thread waits for the banner. Without this wait it could come
    // before the connection was made, and the test would prove nothing about interrupting the
    // wait.
    ASSERT_TRUE(PumpUntil([&] { return silent.Connections() == 1; }));
    const std::size_t before = window.Messages.size();
    thread->Terminate();
    ASSERT_TRUE(PumpUntil([&] { return thread->Finished(); }, 20));
    PumpMessages(20);
    // Nothing after the stop but the done message: no failure, no success, no second connection.
    ASSERT_EQ(window.Messages.size(), before + 1);
    EXPECT_EQ(window.Messages.back().message, WM_THREADDONE);
    // Still one connection: the stop ends the whole run, so bob is not tried after ann.
    EXPECT_EQ(silent.Connections(), 1);
}

// ---- Implicit TLS ----

TEST_F(EmailThreadTest, ImplicitTlsTrustsTheTestAuthorityAndRefusesAnyOtherCertificate)
{
    qvtest::TempDir ours, theirs, elsewhere;
    qvtest::TTestAuthority authority, other, misnamed;
    ASSERT_TRUE(qvtest::MakeTestAuthority(ours.Path(), authority));
    ASSERT_TRUE(qvtest::MakeTestAuthority(theirs.Path(), other));
    // This certificate is made out to other.example, while the thread connects to 127.0.0.1.
    ASSERT_TRUE(qvtest::MakeTestAuthority(elsewhere.Path(), misnamed, "DNS:other.example"));
    struct Case
    {
        const char* why;
        const qvtest::TTestAuthority& served;
        const qvtest::TTestAuthority& trusted;
        std::size_t messages;
    };
    // The last case trusts the very authority that signed the certificate, so only the host name
    // can make it fail. In the second case only the signer is wrong.
    const Case cases[] = {
        {"the server's certificate is signed by the trusted authority", authority, authority, 1},
        {"another authority signed it", other, authority, 0},
        {"it names another host", misnamed, misnamed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        window.Messages.clear();
        TSmtpServer server({"--tls", c.served.CertFile, c.served.KeyFile});
        ASSERT_GT(server.Port(), 0);
        auto thread = MakeThread(server, 3);
        thread->SslConnection = true;
        thread->CAFile = c.trusted.CAFile;
        AddReceiver(*thread, "ann@example.org");
        Run(*thread);
        EXPECT_EQ(server.Messages().size(), c.messages);
        if (c.messages == 0) {
            // libcurl's reason stays: a refused certificate is not a server that is down.
            const std::vector<std::string> tails = ErrorTails();
            ASSERT_EQ(tails.size(), 2u);
            // Both refusals share this beginning. What follows is libcurl's wording, which differs
            // with the cause and is left out of the comparison.
            const std::string refused = " - TEmailThread::SendEmail - Failed to connect to Email server: [127.0.0.1] - SSL";
            EXPECT_EQ(tails[0].substr(0, refused.size()), refused) << tails[0];
            EXPECT_EQ(tails[1], NoneSent);
        }
    }
}

}  // namespace
