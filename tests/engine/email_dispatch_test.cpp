// The engine's e-mail dispatch: what it refuses before a thread exists, what it gives the thread,
// and a notice delivered to a real SMTP server on loopback through the main window's messages.
#include "engine/alert_fixture.h"

#include "notify/email.h"
#include "notify/email_receiver.h"
#include "notify/email_thread.h"
#include "smtp_server.h"
#include "toolkit/message_pump.h"

#include <chrono>

namespace {

using enginetest::EngineTest;

// Each test starts from a built engine whose mail settings point at this machine. Tests add
// receivers with Add, call SendEmail, and then either inspect the thread it made or pump messages
// until the thread count is zero.
class EmailDispatchTest : public EngineTest
{
protected:
    // Build has to come before the settings are touched, because Settings() reaches through the
    // engine's Email module.
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
        engine->EmailConnectTimeout = 20000;
        engine->EmailSendTimeout = 20000;
        Settings().EmailServer = "127.0.0.1";
    }
    // A test that leaves at a failed assertion can still have a sending thread. It is stopped here
    // while the engine exists, before the base fixture's own teardown; the engine pointer is
    // checked first because construction may not have got that far.
    void TearDown() override
    {
        if (engine && engine->CurrentEmailThread)
            engine->StopThread(engine->CurrentEmailThread);
        EngineTest::TearDown();
    }
    TEmail::TConfiguration& Settings() { return *engine->Email->Configuration; }
    // The list owns the receiver, so the returned reference is good until the list is cleared. The
    // index is the list's size before the push: the first receiver gets 0, the second 1.
    TEmailReceiver& Add(const std::string& name, bool enabled)
    {
        auto r = std::make_unique<TEmailReceiver>(hub.get(), &Settings(), static_cast<int>(Settings().EmailReceivers.size()));
        r->Name = name;
        r->Enabled = enabled;
        r->UseForGeneral = true;
        r->Address = name + "@example.org";
        r->Sender = "hall@example.org";
        r->Subject = "Notice";
        r->Message = "The receiver's own message";
        Settings().EmailReceivers.push_back(std::move(r));
        return *Settings().EmailReceivers.back();
    }
    // Gives null when no thread is current, and also when the current one is of another type.
    TEmailThread* Thread() const { return dynamic_cast<TEmailThread*>(engine->CurrentEmailThread); }
    // Searches the whole log of the test so far, not just what the last call added, so a negative
    // check covers every earlier step too.
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }
};

// A refusal has to leave the dispatch at rest: SendEmail returns false, says why in the log, marks
// the e-mail finished, drops the pending mark and makes no thread.
TEST_F(EmailDispatchTest, NothingStartsWithoutAnEnabledReceiverOrAServer)
{
    struct Case
    {
        const char* why;
        bool enabled;
        std::string server;
        const char* logged;
    };
    // Each case breaks one condition and keeps the other valid, so the logged reason can come from
    // that condition alone. The placeholder text of the server box counts as no server.
    const Case cases[] = {
        {"no receiver enabled", false, "127.0.0.1", "TCorvaForm::TCorva::SendEmail: No Email Receivers Enabled"},
        {"the server is its placeholder", true, "Email Server URL...",
         "TCorvaForm::TCorva::SendEmail: Email Server not defined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The engine is shared by the cases, and Add appends, so the receiver of the case before
        // must go first.
        Settings().EmailReceivers.clear();
        Add("ann", c.enabled);
        Settings().EmailServer = c.server;
        // Both flags are set to the opposite of what is expected, so the checks below show that
        // the refused call itself changed them.
        engine->EmailFinished = false;
        engine->PendingEmail = true;
        EXPECT_FALSE(engine->SendEmail("", false, 2));
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_TRUE(engine->EmailFinished);
        EXPECT_FALSE(engine->PendingEmail);
        EXPECT_EQ(engine->EmailThreadCount, 0);
        EXPECT_EQ(engine->CurrentEmailThread, nullptr);
    }
}

// Ports 25 and 0 both reach the thread as the service name "smtp"; another port goes as its
// digits, so 587 becomes "587".
TEST_F(EmailDispatchTest, TheThreadGetsThePortAsTheServiceOrItsNumberAndEveryReceiver)
{
    // A server that never answers keeps each thread waiting at its first receiver.
    qvtest::TSmtpServer silent({"--silent"});
    ASSERT_GT(silent.Port(), 0);
    Add("ann", true);
    Add("bob", false);
    Settings().RequireSSL = true;
    // The user name is still its placeholder and reaches the thread as an empty string, while the
    // real password is passed on unchanged.
    Settings().EmailUsername = "Username...";
    Settings().EmailPassword = "s3cret";
    struct Case
    {
        int port;
        const char* given;
    };
    for (const Case& c : {Case{25, "smtp"}, Case{0, "smtp"}, Case{587, "587"}}) {
        SCOPED_TRACE(c.port);
        Settings().EmailPort = c.port;
        ASSERT_TRUE(engine->SendEmail("", false, 3));
        TEmailThread* thread = Thread();
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(thread->Port, c.given);
        EXPECT_EQ(thread->Host, "127.0.0.1");
        EXPECT_TRUE(thread->SslConnection);
        EXPECT_EQ(thread->Username, "");
        EXPECT_EQ(thread->Password, "s3cret");
        EXPECT_EQ(thread->MessageKind, 3);
        // The first argument of SendEmail was empty, so the receivers' own messages are to be used
        // instead of a common text.
        EXPECT_FALSE(thread->UseBodyText);
        // Bob is handed over although he is disabled: one enabled receiver is enough for SendEmail
        // to start, and the list is not filtered on the way to the thread.
        EXPECT_EQ(thread->Receivers.size(), 2u);
        EXPECT_EQ(engine->EmailThreadCount, 1);

        // A second notice while it runs is refused and leaves it alone.
        EXPECT_FALSE(engine->SendEmail("Quorvane Security System: Stopped", false, 2));
        // A notice of kind 2 with its own text is turned away while a thread runs. The calls of
        // kind 3 with an empty text in the outbox test further down return true and wait instead.
        EXPECT_TRUE(Logged("TCorvaForm::TCorva::SendEmail: Maximum number of Email Threads exceeded"));
        EXPECT_EQ(Thread(), thread);
        EXPECT_EQ(engine->EmailThreadCount, 1);
        EXPECT_FALSE(thread->Finished());
        // The count must be back at zero before the next port is tried, or the next call would
        // meet a running thread and not make one with the new settings.
        ASSERT_TRUE(engine->StopThread(engine->CurrentEmailThread));
        EXPECT_EQ(engine->EmailThreadCount, 0);
    }
}

// The second argument, true, asks for the alert's attachments. With all three attachment settings
// off there is nothing to make, and the mail goes without files; with one on, failing to make the
// files stops the mail.
TEST_F(EmailDispatchTest, AnAlertWithNoAttachmentChosenStillGoesAndOneWhoseImagesFailDoesNot)
{
    Add("ann", true);
    Settings().AttachSingleImage = Settings().AttachAllImages = Settings().AttachAVIMovie = false;
    ASSERT_TRUE(engine->SendEmail("", true, 3));
    EXPECT_TRUE(Thread()->EmailFiles.empty());
    // The first thread is ended here so that the refusal below can only come from the missing
    // images, not from a thread still running.
    ASSERT_TRUE(engine->StopThread(engine->CurrentEmailThread));
    // Images asked for, and none in the buffer.
    Settings().AttachSingleImage = true;
    EXPECT_FALSE(engine->SendEmail("", true, 3));
    EXPECT_TRUE(Logged("TCorvaForm::TCorva::SendEmail: Unable to Create Email Attachment Image File(s)"));
    EXPECT_EQ(engine->EmailThreadCount, 0);
}

// A text given to SendEmail takes the place of the message that Add stores in each receiver. Two
// receivers show that it does so for both, each in a mail of its own.
TEST_F(EmailDispatchTest, ANoticeTextReplacesEveryReceiversMessage)
{
    qvtest::TSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    Settings().EmailPort = server.Port();
    Add("ann", true);
    Add("bob", true);
    ASSERT_TRUE(engine->SendEmail("Quorvane Security System: Started", false, 2));
    // The thread count falls only while messages are pumped, so a plain wait would not do. The
    // deadline keeps a stuck delivery from hanging the run; the assertion after the loop then
    // prints the log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine->EmailThreadCount > 0 && std::chrono::steady_clock::now() < deadline)
        PumpMessages(10);
    ASSERT_EQ(engine->EmailThreadCount, 0) << LogText();
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const QJsonObject& m : messages) {
        EXPECT_EQ(qvtest::Field(m, "text"), "Quorvane Security System: Started");
        EXPECT_TRUE(m.value("attachments").toArray().isEmpty());
    }
    EXPECT_TRUE(engine->EmailSucceeded);
}

// The e-mails of alerts raised while the server hangs wait, made with their own texts, and go one
// after the other once it answers; the outbox keeps the newest when it is full.
TEST_F(EmailDispatchTest, AlertEmailsWaitWhileOneHangsAndGoInOrderOnceTheServerAnswers)
{
    // The server stays silent until the file "answer" appears in this folder. The folder is
    // declared first so that it outlives the server.
    qvtest::TempDir gate;
    qvtest::TSmtpServer server({"--silent-until", gate.File("answer")});
    ASSERT_GT(server.Port(), 0);
    Settings().EmailPort = server.Port();
    TEmailReceiver& ann = Add("ann", true);
    ann.UseForSecurity = true;
    // One e-mail hangs in the thread, OutboxSize of them wait, and one more overflows. With a size
    // of 3 that makes five alerts: 0 hangs, 1 to 3 fill the outbox, and 4 pushes out 1.
    const std::size_t alerts = TCorvaForm::TCorva::OutboxSize + 2;
    for (std::size_t i = 0; i < alerts; ++i) {
        // The same receiver's message is changed before each call. The texts can arrive as
        // different alerts only if each e-mail is made when SendEmail is called, not when it is
        // sent.
        ann.Message = "alert " + std::to_string(i);
        ASSERT_TRUE(engine->SendEmail("", false, 3)) << i << LogText();
    }
    // Waiting e-mails are not counted as threads, so the count stays at one however many wait.
    EXPECT_EQ(engine->EmailThreadCount, 1);
    EXPECT_EQ(engine->EmailOutbox.size(), TCorvaForm::TCorva::OutboxSize);
    EXPECT_FALSE(Logged("Maximum number of Email Threads exceeded"));
    // The first waiting one made room for the last.
    EXPECT_TRUE(Logged("Outbox full: the waiting Email of the alert of "));

    qvtest::WriteFile(gate.File("answer"), "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Both conditions are needed: the work is over only when no thread is left and nothing waits
    // to start one.
    while ((engine->EmailThreadCount > 0 || !engine->EmailOutbox.empty()) &&
           std::chrono::steady_clock::now() < deadline)
        PumpMessages(10);
    ASSERT_EQ(engine->EmailThreadCount, 0) << LogText();
    const auto messages = server.Messages();
    std::vector<std::string> texts;
    for (const QJsonObject& m : messages)
        texts.push_back(qvtest::Field(m, "text"));
    // Alert 1 was dropped; every other went, in the order the alerts came.
    std::vector<std::string> expected{"alert 0"};
    for (std::size_t i = 2; i < alerts; ++i)
        expected.push_back("alert " + std::to_string(i));
    // Mail text can arrive with line ends after the last word, so they are cut off before the
    // comparison.
    for (std::string& text : texts)
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
    EXPECT_EQ(texts, expected) << LogText();
}

// The e-mails of alerts raised while the server hangs wait in the outbox; each still names its own
// alert's moment when it goes, long after.
class AlertEmailTest : public alerttest::AlertTest
{
protected:
    void TearDown() override
    {
        DropNotices();
        AlertTest::TearDown();
    }
};

TEST_F(AlertEmailTest, EachWaitingEmailNamesItsOwnAlertsTimeWhenItGoes)
{
    qvtest::TempDir gate;
    qvtest::TSmtpServer server({"--silent-until", gate.File("answer")});
    ASSERT_GT(server.Port(), 0);
    EmailAlerts(server.Port());
    for (int second : {0, 10, 20}) {
        AlertAndReArm(second);
        // The expected count follows from the second: 0, 10 and 20 give 1, 2 and 3 e-mails. The
        // first hangs at the silent server and the other two wait, hence the outbox size of 2
        // after the loop.
        ASSERT_EQ(Count("email"), second / 10 + 1) << LogText();
        ASSERT_TRUE(engine->Ready) << LogText();
    }
    EXPECT_EQ(engine->EmailOutbox.size(), 2u);
    // Sent an hour later.
    At(3600);
    qvtest::WriteFile(gate.File("answer"), "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((engine->EmailThreadCount > 0 || !engine->EmailOutbox.empty()) && std::chrono::steady_clock::now() < deadline)
        PumpMessages(10);
    std::vector<std::string> texts;
    for (const QJsonObject& m : server.Messages()) {
        std::string text = qvtest::Field(m, "text");
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        texts.push_back(text);
    }
    // Had the text been made at sending, the waiting e-mails would show a time about an hour
    // later, near 11:00 AM, instead of 10:00:10 and 10:00:20.
    EXPECT_EQ(texts, (std::vector<std::string>{"Motion at 14/12/2026 10:00:00 AM", "Motion at 14/12/2026 10:00:10 AM",
                                               "Motion at 14/12/2026 10:00:20 AM"}))
        << LogText();
}

}  // namespace
