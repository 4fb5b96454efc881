// The Test buttons of the notification pages on the real main window and engine: the test the
// visible page chooses, the guard against a second test, the frame the e-mail and upload tests
// need (taken by the camera from a loopback scene), and real sends against loopback peers (an
// HTTP gateway in this process, aiosmtpd and pyftpdlib), each ending on its own result while the
// pane is disabled and the window goes on handling its timers.
#include "engine/engine_fixture.h"

#include "camera_scene.h"
#include "ftp_server.h"
#include "loopback_http_server.h"
#include "message_wait.h"
#include "smtp_server.h"

#include "notify/email.h"
#include "notify/email_receiver.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "platform/application_state.h"
#include "platform/date_time.h"
#include "remote/remote.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/group_box.h"
#include "toolkit/label.h"
#include "toolkit/list_view.h"
#include "toolkit/memo.h"
#include "toolkit/message_pump.h"
#include "toolkit/panel.h"
#include "toolkit/timer.h"
#include "video/camera.h"
#include "video/corva_image_list.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using enginetest::EngineTest;
using qvtest::PumpUntil;
using TCorva = TCorvaForm::TCorva;

// The caption colours of the group boxes: Silver while a test runs, Orange before and after it.
constexpr TColor Silver = 12632256;
constexpr TColor Orange = 1414638;

// The scripted boxes, with a look at the window as each one opens.
class TWatchedDialogs : public TScriptedDialogs
{
public:
    // Called before the scripted answer is given, so it sees the window as the user would with the
    // box still open.
    std::function<void()> OnBox;
    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon, TMsgButtons buttons,
                   bool onTop) override
    {
        // Calling an empty std::function throws, and most tests set no hook.
        if (OnBox)
            OnBox();
        return TScriptedDialogs::MessageBox(text, caption, icon, buttons, onTop);
    }
};

// Counts the times a widget is disabled or enabled.
class TEnableCounter : public QObject
{
public:
    // The counter does not own the widget, which therefore has to outlive it: the destructor takes
    // the filter out again.
    explicit TEnableCounter(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~TEnableCounter() override { widget_->removeEventFilter(this); }
    int Changes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt sends this event after a real change in either direction. A pane disabled and enabled
        // again gives 2, and setting the state it already has adds nothing.
        if (event->type() == QEvent::EnabledChange)
            ++Changes;
        // Returning false passes the event on, so watching does not alter how the widget behaves.
        return false;
    }

private:
    QWidget* widget_;
};

// A gateway's answers held back until the test lets them go: answer n waits until Open(gate(n)).
class THeldAnswers
{
public:
    // The function turns an answer's number, counted from 1, into the gate it waits for. Gate 0
    // holds nothing back, since open_ starts at 0.
    explicit THeldAnswers(std::function<int(int answer)> gate) : gate_(std::move(gate)) {}
    // Runs on the server's thread and blocks it until the gate is open. The empty reply it then
    // gives is what the SMS code takes for a sent message.
    qvtest::TReply Answer()
    {
        std::unique_lock lock(mutex_);
        // Numbered under the lock, so each request gets its own number in the order of arrival.
        const int gate = gate_(++answers_);
        // The condition is checked before sleeping, so a gate opened earlier is not missed.
        // Opening gate 2 also lets through whatever waits at gate 1.
        opened_.wait(lock, [&] { return open_ >= gate; });
        return {};
    }
    void Open(int gate)
    {
        {
            std::lock_guard lock(mutex_);
            // The maximum keeps an opened gate open: a later call with a smaller number changes
            // nothing.
            open_ = std::max(open_, gate);
        }
        // All waiters are woken, as they may stand at different gates; each checks its own
        // condition and sleeps again if it is not met.
        opened_.notify_all();
    }

private:
    std::function<int(int)> gate_;
    std::mutex mutex_;
    std::condition_variable opened_;
    int answers_ = 0;
    int open_ = 0;
};

// A gateway whose answers are held: the answers still held are let go before the server stops, so
// a test that fails half-way ends rather than waiting for its server's thread for ever.
struct THeldGateway
{
    // The handler reaches Held through this object, so a gateway must stay where it was made.
    explicit THeldGateway(std::function<int(int answer)> gate)
        : Held(std::move(gate)), Server([this](const qvtest::TSeenRequest&) { return Held.Answer(); })
    {
    }
    // The body runs before the members are destroyed, so every held answer is released by the time
    // the server is taken down. 1 << 20 is far above the gates used here.
    ~THeldGateway() { Held.Open(1 << 20); }
    // Declared before the server on purpose: it exists before the first request and is destroyed
    // only after the server.
    THeldAnswers Held;
    qvtest::TLoopbackServer Server;
};

// Builds the real engine and window, fills a notification page and presses its Test button. A
// click returns only when the test is over, so whatever has to happen during the wait runs from a
// window timer, a dialog hook or the nested-wait hook. Teardown waits for the sending threads and
// checks that each announced box was shown and no other.
class TestButtonsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        // Without a working engine nothing below can run, so SetUp stops here and the log tells
        // why.
        ASSERT_FALSE(engine->Failed()) << LogText();
        engine->TempFolder = folders.data.File("Temp/");
        engine->EmailConnectTimeout = engine->EmailSendTimeout = 20000;
    }
    void TearDown() override
    {
        // Both hooks may hold references to a finished test's local variables, for instance after
        // a failed assertion, so they go before anything is pumped.
        TCorva::SetNestedWaitForTesting({});
        SetSteadyClockForTesting({});
        // Sending threads may outlast the test that started them. They are given the chance to
        // finish while the engine they report to still exists.
        PumpUntil([&] { return engine->SMSThreadCount + engine->EmailThreadCount + engine->FTPThreadCount == 0; });
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(watched->UnexpectedCalls().empty()) << watched->UnexpectedCalls().front();
        EXPECT_EQ(watched->Pending(), 0u);
        EngineTest::TearDown();
    }

    // Passing null hides the page, which leaves the Test buttons with no page to choose from.
    void Show(TGroupBox* page) { engine->ShowHideConfigGroupBox(page, page != nullptr); }
    // Calls the handler directly, so the whole test, its waiting included, takes place inside this
    // call.
    static void Click(TControl* button) { button->OnClick(button); }
    // The status text is read from the label's hint rather than its caption.
    std::string Status() const { return form->StatusLabel->Hint(); }
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }
    // The boxes shown since the count was taken.
    std::vector<TDialogCall> BoxesSince(std::size_t count) const
    {
        // Kept in a local variable, since both iterators below must come from the same vector. The
        // count is limited to its size, so a larger one gives an empty list.
        const std::vector<TDialogCall> calls = watched->Calls();
        return {calls.begin() + static_cast<std::ptrdiff_t>(std::min(count, calls.size())), calls.end()};
    }

    // The SMS page with one gateway at url sending "to=$TO" to the receivers, selected.
    void SMSPage(const std::string& url, std::initializer_list<const char*> numbers)
    {
        // Fills the configuration and then writes it to the controls, because the Test button
        // reads the page and not the stored settings.
        TSMS::TConfiguration& s = *engine->SMS->Configuration;
        auto g = std::make_unique<TSMSGateway>(hub.get(), &s, static_cast<int>(s.Gateways.size()));
        g->Name = "Gateway";
        g->URL = url;
        g->Sender = "Hall";
        g->Message = "Test at $Time";
        auto p = std::make_unique<TSMSParameter>(hub.get(), g.get(), g->Index, 0);
        p->Name = "to";
        p->Value = "$TO";
        p->Enabled = true;
        g->Parameters.push_back(std::move(p));
        for (const char* number : numbers) {
            // The index is the number of receivers so far, so the position in the list and the
            // stored index agree.
            const int index = static_cast<int>(g->Receivers.size());
            auto r = std::make_unique<TSMSReceiver>(hub.get(), g.get(), g->Index, index);
            r->Name = number;
            r->CountryCode = "44";
            r->Receiver = number;
            r->Enabled = true;
            g->Receivers.push_back(std::move(r));
        }
        s.Gateways.push_back(std::move(g));
        // Selects the first gateway, which is the new one only if the list was empty; tests that
        // call this more than once clear the list first.
        s.GatewayIndex = 0;
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // page not shown.
        ASSERT_TRUE(s.WriteConfigurationToPanel());
        Show(form->ConfigSMSGroupBox);
    }

    // The e-mail page for a server on 127.0.0.1 and one receiver.
    void EmailPage(int port, bool enabled = true, const std::string& password = "")
    {
        TEmail::TConfiguration& c = *engine->Email->Configuration;
        c.EmailServer = "127.0.0.1";
        c.EmailPort = port;
        // A password switches authentication on; without one the server is used with no login.
        c.RequireAuthentication = !password.empty();
        c.EmailUsername = "watcher";
        c.EmailPassword = password;
        // With an image to attach, the e-mail test needs a stored frame; see StoreCameraFrames.
        c.AttachSingleImage = true;
        auto r = std::make_unique<TEmailReceiver>(hub.get(), &c, 0);
        r->Name = "Ann";
        r->Enabled = enabled;
        r->Address = "ann@example.org";
        r->Sender = "hall@example.org";
        r->Subject = "Hall";
        r->Message = "From the hall";
        // The old receivers go first, so index 0 is the one made here, however often the page is
        // filled.
        c.EmailReceivers.clear();
        c.EmailReceivers.push_back(std::move(r));
        c.EmailReceiverIndex = 0;
        ASSERT_TRUE(c.WriteConfigurationToPanel());
        Show(form->ConfigEmailGroupBox);
    }

    // The upload page for an FTP server on 127.0.0.1 (host empty: none).
    void UploadPage(const std::string& host, int port)
    {
        TFTP::TConfiguration& c = *engine->FTP->Configuration;
        c.FTPServer = host;
        c.FTPPort = port;
        c.FTPUsername = "user";
        c.FTPPassword = "secret";
        c.FTPFolder = "hall";
        c.UploadSingleImage = true;
        ASSERT_TRUE(c.WriteConfigurationToPanel());
        Show(form->ConfigUploadGroupBox);
    }

    // The camera watches the loopback scene until the buffer holds frames, then stops, as before
    // the user opens the pane. The scene's settings become the configuration file.
    void StoreCameraFrames()
    {
        // The settings are written and read before the camera starts, so that it watches the local
        // scene.
        engine->IniFile = folders.data.File("Quorvane.ini");
        qvtest::WriteWatchingSettings(engine->IniFile, scene.Url(), 2, 0);
        ASSERT_TRUE(engine->ReadFromIniFile()) << LogText();
        engine->StartStopCamera(true, true, true);
        // Pumps messages until a frame has arrived. The frames stay in the buffer when the camera
        // stops, and the e-mail and upload tests take theirs from there.
        ASSERT_TRUE(PumpUntil([&] { return engine->ImageBuffer->Count() > 0; })) << LogText();
        engine->StartStopCamera(false, true, true);
    }

    // A window timer that notes, each time it fires, whether the pane is enabled and the colour
    // of a caption.
    struct TDuringWait
    {
        std::atomic<int> Fired{0};  // read by a loopback server's thread too
        // Once true it stays true, so even a single moment with the pane enabled during the wait
        // is caught.
        bool PaneEverEnabled = false;
        std::vector<TColor> Captions;
    };
    // Borrows a timer of the real window. That it fires at all shows that the wait still handles
    // messages. The handler keeps a reference to seen, so StopWatching must come before seen goes
    // away.
    void WatchDuringWait(TDuringWait& seen, TGroupBox* caption)
    {
        form->ActivityDelayTimer->OnTimer = [this, &seen, caption](TObject*) {
            ++seen.Fired;
            seen.PaneEverEnabled = seen.PaneEverEnabled || form->ConfigPanel->Enabled();
            // Without a caption to watch, Silver is recorded in its place.
            seen.Captions.push_back(caption ? caption->CaptionColor() : Silver);
        };
        form->ActivityDelayTimer->SetInterval(10);
        form->ActivityDelayTimer->SetEnabled(true);
    }
    void StopWatching() { form->ActivityDelayTimer->SetEnabled(false); }

    // The scope object below owns the dialogs; this pointer only gives access to them. It is
    // declared first because the scope is initialised from it.
    TWatchedDialogs* watched = new TWatchedDialogs;
    TScopedDialogs watchedScope{std::unique_ptr<TDialogService>(watched)};
    qvtest::TCameraScene scene;
};

TEST_F(TestButtonsTest, AClickWhileATestRunsOnlySaysThatOneIsInProgress)
{
    Show(form->ConfigSMSGroupBox);
    // Only the bit is set, which is all the guard looks at; no sending is under way.
    engine->TestsRunning = TCorva::SMSTestBit;
    engine->SetStatusMessage(true, "before", 0);
    watched->ExpectMessageBox(idOk, "A previous Test has not yet completed");
    // Starts counting just before the click, so a pane that was disabled and quickly enabled again
    // would still be noticed.
    TEnableCounter pane(form->ConfigPanel->Widget());
    Click(form->Office97Button1);
    const auto boxes = BoxesSince(0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Testing in Progress");
    EXPECT_EQ(boxes[0].Icon, TMsgIcon::Information);
    EXPECT_EQ(Status(), "before");
    EXPECT_FALSE(Logged("Testing SMS Notification"));
    EXPECT_EQ(pane.Changes, 0);
    EXPECT_EQ(engine->TestsRunning, TCorva::SMSTestBit);
    // Cleared by hand, since there is no running test whose end would do it.
    engine->TestsRunning = 0;
}

TEST_F(TestButtonsTest, TheVisiblePageChoosesTheTestAndOnTheOutputPageTheButton)
{
    // Nothing to send with: no gateway, no frame, no remote control. Each test shows how far it
    // got: its log line and its box.
    struct Row
    {
        const char* why;
        TGroupBox* page;
        TControl* button;
        const char* logged;  // null: no test line
        const char* box;  // null: none
        const char* caption;
        TGroupBox* greyed;  // a caption greyed while the box shows; null: none
        int paneChanges;
        const char* status;  // after the click
    };
    TCorvaForm& f = *form;
    // On the SMS page even the button of the upload page starts the SMS test, and the MMS page's
    // button starts it too. Only the output page looks at the button: two of them start a test
    // there, a third does nothing. E-mail and upload stop at the missing frame, before they log or
    // disable anything.
    const Row rows[] = {
        {"the SMS page", f.ConfigSMSGroupBox, f.Office97Button1, "Testing SMS Notification", "SMS Test failed",
         "SMS Test Completed", f.SMSGatewayGroupBox, 2, "Press ESC to cancel"},
        {"the MMS page's button runs the SMS test", f.ConfigMMSGroupBox, f.Office97Button3,
         "Testing SMS Notification", "SMS Test failed", "SMS Test Completed", f.SMSGatewayGroupBox, 2,
         "Press ESC to cancel"},
        {"the page, not the button, decides", f.ConfigSMSGroupBox, f.Office97Button5, "Testing SMS Notification",
         "SMS Test failed", "SMS Test Completed", f.SMSGatewayGroupBox, 2, "Press ESC to cancel"},
        {"e-mail before any frame", f.ConfigEmailGroupBox, f.Office97Button4, nullptr,
         "No Images have been stored yet", "No Images", nullptr, 0, "Press ESC to cancel"},
        {"upload before any frame", f.ConfigUploadGroupBox, f.Office97Button5, nullptr,
         "No Images have been stored yet", "No Images", nullptr, 0, "Press ESC to cancel"},
        {"run programs", f.ConfigRunGroupBox, f.Office97Button2, "Testing Program Run Notification", nullptr, "",
         nullptr, 0, "Press ESC to cancel"},
        {"the klaxon line", f.ConfigOutputGroupBox, f.TestKlaxonButton, "Testing Ruzado", nullptr, "", nullptr, 0,
         "Press ESC to cancel"},
        {"the alarm sound file", f.ConfigOutputGroupBox, f.TestKlaxonWavButton, "Testing Ruzado Wav", nullptr, "",
         nullptr, 0, "Press ESC to cancel"},
        {"the output page with another button", f.ConfigOutputGroupBox, f.Office97Button1, nullptr, nullptr, "",
         nullptr, 0, "before"},
        {"the remote control, switched off", f.ConfigRemoteGroupBox, f.Office97Button7, "Testing Remote Control",
         "Remote Update Test failed", "Remote Update Test Completed", f.RemoteFTPGroupBox, 2, "Press ESC to cancel"},
        {"no page", nullptr, f.Office97Button1, nullptr, nullptr, "", nullptr, 0, "before"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The log is removed for each row, so a line found later was written by this row's click.
        std::filesystem::remove(folders.data.File("Quorvane.log"));
        Show(row.page);
        engine->SetStatusMessage(true, "before", 0);
        const std::size_t before = watched->Calls().size();
        if (row.box)
            watched->ExpectMessageBox(idOk, row.box);
        const TColor normal = row.greyed ? row.greyed->CaptionColor() : 0;
        // Starts as true, so a box that never opens fails the check for a disabled pane instead of
        // passing it.
        bool paneAtBox = true;
        TColor captionAtBox = 0;
        // Looks at the window at the moment the box opens, because both the pane and the caption
        // are restored by the time the click returns.
        watched->OnBox = [&] {
            paneAtBox = form->ConfigPanel->Enabled();
            captionAtBox = row.greyed ? row.greyed->CaptionColor() : 0;
        };
        TEnableCounter pane(form->ConfigPanel->Widget());

        Click(row.button);

        // The plain word also catches a test line of another kind in the rows that expect none.
        EXPECT_EQ(Logged("Testing"), row.logged != nullptr) << LogText();
        if (row.logged) {
            EXPECT_TRUE(Logged(row.logged)) << LogText();
        }
        const auto boxes = BoxesSince(before);
        ASSERT_EQ(boxes.size(), row.box ? 1u : 0u);
        if (row.box) {
            EXPECT_EQ(boxes[0].Caption, row.caption);
            // The result of a test is shown as information; the refusal for want of an image,
            // which comes before any test, as a warning.
            EXPECT_EQ(boxes[0].Icon, row.logged ? TMsgIcon::Information : TMsgIcon::Warning);
        }
        if (row.greyed) {
            EXPECT_FALSE(paneAtBox);
            EXPECT_EQ(captionAtBox, Silver);
            EXPECT_EQ(row.greyed->CaptionColor(), normal);
        }
        EXPECT_EQ(pane.Changes, row.paneChanges);
        EXPECT_TRUE(form->ConfigPanel->Enabled());
        EXPECT_EQ(Status(), row.status);
        EXPECT_EQ(engine->TestsRunning, 0);
        // The hook refers to variables of this pass of the loop and must not outlive them.
        watched->OnBox = {};
    }
}

TEST_F(TestButtonsTest, AnSMSTestEndsOnTheGatewaysAnswerWithThePaneDisabledMeanwhile)
{
    struct Row
    {
        const char* why;
        std::string reply;
        const char* box;
    };
    const Row rows[] = {
        {"an empty answer is a sent message", "", "SMS Test Message successfully sent"},
        {"a text is the gateway's refusal", "Invalid number", "SMS Test failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Declared before the gateway, so it is destroyed after it: the server's thread reads the
        // counter while it holds its answer.
        TDuringWait seen;
        qvtest::TLoopbackServer gateway([&](const qvtest::TSeenRequest&) {
            // The answer waits for the window's timer to tick, so a quick gateway cannot end the
            // wait before a busy machine has run a timer; a wait that runs no timers still fails.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The time limit lets the answer go out even when no timer ever fires, so the check on
            // Fired can then report it.
            while (seen.Fired.load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            qvtest::TReply reply;
            reply.Body = row.reply;
            return reply;
        });
        // Removes the gateway of the row before, whose server no longer exists.
        engine->SMS->Configuration->Gateways.clear();
        SMSPage(gateway.Base() + "/send", {"100"});
        const TColor normal = form->SMSGatewayGroupBox->CaptionColor();
        // The check that every caption seen was silver means something only if the caption starts
        // in another colour.
        ASSERT_EQ(normal, Orange);
        const std::size_t before = watched->Calls().size();
        // A refusal opens two boxes: first the reporter's, with the reason, then the test's own
        // result. They are announced in this order.
        if (!row.reply.empty())
            watched->ExpectMessageBox(idOk);  // the reporter's box while a test runs
        watched->ExpectMessageBox(idOk, row.box);
        WatchDuringWait(seen, form->SMSGatewayGroupBox);

        Click(form->Office97Button1);
        StopWatching();

        EXPECT_EQ(gateway.Requests().size(), 1u);
        const auto boxes = BoxesSince(before);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().Caption, "SMS Test Completed");
        EXPECT_GT(seen.Fired.load(), 0) << "the window's timers run during the wait";
        EXPECT_FALSE(seen.PaneEverEnabled);
        // Every caption colour noted must be silver: the number of silver ones equals the number
        // of all.
        EXPECT_EQ(std::count(seen.Captions.begin(), seen.Captions.end(), Silver),
                  static_cast<std::ptrdiff_t>(seen.Captions.size()));
        EXPECT_TRUE(form->ConfigPanel->Enabled());
        EXPECT_EQ(form->SMSGatewayGroupBox->CaptionColor(), normal);
        EXPECT_EQ(form->SMSGatewayGroupBox->HighlightColor(), normal);
        EXPECT_EQ(engine->TestsRunning, 0);
        EXPECT_TRUE(Logged("Testing SMS Notification"));
        EXPECT_EQ(Status(), "Press ESC to cancel");
        // The row's server and its variables end with this pass, so the sending thread has to
        // finish before them.
        ASSERT_TRUE(PumpUntil([&] { return engine->SMSThreadCount == 0; }));
    }
}

TEST_F(TestButtonsTest, TwoSMSTestsInARowEachWaitForTheirOwnResult)
{
    // A gateway of two receivers: the first test ends on its first answer while its second
    // request is held; that late answer comes while the second test waits.
    THeldGateway gateway([](int answer) { return answer == 1 ? 0 : answer == 2 ? 1 : 2; });
    THeldAnswers& held = gateway.Held;
    SMSPage(gateway.Server.Base() + "/send", {"100", "200"});
    watched->ExpectMessageBox(idOk, "SMS Test Message successfully sent");
    Click(form->Office97Button1);
    // The first test is over as far as the window is concerned, although its thread still waits
    // for answer 2.
    ASSERT_EQ(engine->TestsRunning, 0);
    ASSERT_EQ(BoxesSince(0).size(), 1u);
    // The gateway numbers its answers as the requests come: the first test's second request is
    // there, held, before the second test sends its own.
    ASSERT_TRUE(PumpUntil([&] { return gateway.Server.Requests().size() == 2; }));

    bool lateTold = false;
    bool stillWaiting = false;
    // Stands in for one slice of the second test's wait. It first lets the late answer through and
    // opens the gate for the test's own answers only after that one was logged, so the order is
    // fixed on any machine.
    TCorva::SetNestedWaitForTesting([&](int ms) {
        held.Open(1);
        // This wording, without the word Test, is the log line of an ordinary message. The late
        // answer must be reported as one, since the test it belonged to has ended.
        if (!lateTold && Logged("SMS Message successfully sent")) {
            lateTold = true;
            // The bit still being set shows that the late answer did not end the second test.
            stillWaiting = (engine->TestsRunning & TCorva::SMSTestBit) != 0;
            held.Open(2);
        }
        // The hook replaces the normal wait, so it has to pump the messages itself, or no result
        // would reach the window.
        PumpMessages(ms);
    });
    watched->ExpectMessageBox(idOk, "SMS Test Message successfully sent");
    Click(form->Office97Button1);
    TCorva::SetNestedWaitForTesting({});

    EXPECT_TRUE(lateTold) << "the first test's late answer ended the second test: " << LogText();
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(BoxesSince(0).size(), 2u);
    EXPECT_EQ(engine->TestsRunning, 0);
    ASSERT_TRUE(PumpUntil([&] { return engine->SMSThreadCount == 0; }));
    // Two tests with two receivers each; counted only after the threads have ended, when no
    // request can be outstanding.
    EXPECT_EQ(gateway.Server.Requests().size(), 4u);
}

TEST_F(TestButtonsTest, EmailAndUploadSendTheCamerasFrameAndEndOnTheirResult)
{
    // Needed first, or the e-mail and upload tests would stop at the box about missing images.
    StoreCameraFrames();
    qvtest::TSmtpServer smtp;
    // This server demands a login, so the row with a wrong password is refused by the server
    // itself and not by the program.
    qvtest::TSmtpServer guarded({"--auth", "watcher", "s3cret"});
    qvtest::FtpServer ftp;
    ASSERT_GT(smtp.Port(), 0);
    ASSERT_GT(guarded.Port(), 0);
    ASSERT_GT(ftp.Port(), 0);
    struct Row
    {
        const char* why;
        std::function<void()> page;
        TControl* button;
        const char* box;
        const char* caption;
        bool reported;  // the thread's error reported in a box of its own first
        std::function<bool()> arrived;
    };
    // The page and the check of arrival are functions, so each runs at its own row: the page
    // before the click, the check after it. The two upload captions differ: success says "Image
    // Upload Test Completed", failure "Upload Test Completed".
    const Row rows[] = {
        {"a delivered e-mail", [&] { EmailPage(smtp.Port()); }, form->Office97Button4,
         "Email Test Message successfully sent", "Email Test Completed", false,
         [&] { return smtp.Messages().size() == 1; }},
        {"a refused login", [&] { EmailPage(guarded.Port(), true, "wrong"); }, form->Office97Button4,
         "Email Test failed", "Email Test Completed", true, [&] { return guarded.Messages().empty(); }},
        {"an uploaded image", [&] { UploadPage("127.0.0.1", ftp.Port()); }, form->Office97Button5,
         "Test Images successfully uploaded to FTP Server", "Image Upload Test Completed", false,
         [&] {
             // With an error code the iterator does not throw for a folder that was never made; it
             // equals the end iterator, and the row fails as "nothing arrived".
             std::error_code error;
             return std::filesystem::directory_iterator(ftp.Home() + "hall", error) !=
                    std::filesystem::directory_iterator();
         }},
        {"a refused connection", [&] { UploadPage("127.0.0.1", qvtest::FreeLoopbackPort()); }, form->Office97Button5,
         "Image Upload Test failed", "Upload Test Completed", true, [] { return true; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        row.page();
        const std::size_t before = watched->Calls().size();
        // The error found by the sending thread gets a box of its own before the result, so it is
        // announced first.
        if (row.reported)
            watched->ExpectMessageBox(idOk);
        watched->ExpectMessageBox(idOk, row.box);
        TDuringWait seen;
        WatchDuringWait(seen, nullptr);

        Click(row.button);
        StopWatching();

        const auto boxes = BoxesSince(before);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().Caption, row.caption);
        EXPECT_TRUE(row.arrived());
        EXPECT_FALSE(seen.PaneEverEnabled);
        EXPECT_TRUE(form->ConfigPanel->Enabled());
        EXPECT_EQ(engine->TestsRunning, 0);
        EXPECT_EQ(Status(), "Press ESC to cancel");
        // Success or failure ends the wait before the thread itself is gone, so the next row
        // starts only when none is left.
        ASSERT_TRUE(PumpUntil([&] { return engine->EmailThreadCount + engine->FTPThreadCount == 0; }));
    }
}

TEST_F(TestButtonsTest, ASendingThatCannotStartOrAPageThatCannotBeReadEndsTheTestAtOnce)
{
    // With frames in the buffer the e-mail and upload rows get past the image check and fail for
    // the reason they name.
    StoreCameraFrames();
    qvtest::TLoopbackServer gateway([](const qvtest::TSeenRequest&) { return qvtest::TReply{}; });
    // In reported the number of boxes the engine opens on its own is given; the result box of the
    // test comes on top of them.
    struct Row
    {
        const char* why;
        std::function<void()> page;
        TControl* button;
        int reported;  // the engine's own boxes, shown while a test runs
        const char* box;  // null: none
        const char* caption;
    };
    const Row rows[] = {
        {"no e-mail receiver enabled", [&] { EmailPage(25, false); }, form->Office97Button4, 1, "Email Test failed",
         "Email Test Completed"},
        {"no FTP server", [&] { UploadPage("", 21); }, form->Office97Button5, 1, "Image Upload Test failed",
         "Upload Test Completed"},
        {"no SMS receiver enabled",
         [&] {
             SMSPage(gateway.Base() + "/send", {"100"});
             // The receiver is switched off after SMSPage has filled the controls, so the
             // configuration is written to the panel a second time.
             engine->SMS->Configuration->Gateways[0]->Receivers[0]->Enabled = false;
             ASSERT_TRUE(engine->SMS->Configuration->WriteConfigurationToPanel());
         },
         form->Office97Button1, 0, "SMS Test failed", "SMS Test Completed"},
        {"the page cannot be read", [&] { hub->MainForm = nullptr; }, form->Office97Button1, 0, nullptr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        engine->SMS->Configuration->Gateways.clear();
        row.page();
        const std::size_t before = watched->Calls().size();
        for (int i = 0; i < row.reported; ++i)
            watched->ExpectMessageBox(idOk);
        if (row.box)
            watched->ExpectMessageBox(idOk, row.box);
        std::string statusAtBox;
        // Overwritten at every box, so the value left at the end is the status shown with the last
        // one, the test's result.
        watched->OnBox = [&] { statusAtBox = Status(); };

        Click(row.button);
        // Put back straight after the click for every row, because the last row takes the form
        // away and the checks and later steps need it.
        hub->MainForm = form.get();

        const auto boxes = BoxesSince(before);
        ASSERT_EQ(boxes.size(), static_cast<std::size_t>(row.reported) + (row.box ? 1 : 0));
        if (row.box) {
            EXPECT_EQ(boxes.back().Caption, row.caption);
            EXPECT_EQ(statusAtBox, row.box) << "the failure's status shows with its box";
        }
        EXPECT_TRUE(form->ConfigPanel->Enabled());
        EXPECT_EQ(engine->TestsRunning, 0);
        // Checked without pumping: no thread may have been started at all, not merely have
        // finished.
        EXPECT_EQ(engine->SMSThreadCount + engine->EmailThreadCount + engine->FTPThreadCount, 0);
        EXPECT_EQ(Status(), "Press ESC to cancel");
        watched->OnBox = {};
    }
    // One gateway served the whole table, so this covers all rows: the disabled receiver was sent
    // nothing.
    EXPECT_TRUE(gateway.Requests().empty());
}

TEST_F(TestButtonsTest, TheRunTestStartsTheEnabledProgramsWithoutDisablingThePane)
{
    namespace fs = std::filesystem;
    const std::string program = folders.data.File("lights/lamp" + std::to_string(::getpid()));
    fs::create_directories(folders.data.File("lights"));
    // A copy under its own name in its own folder, where the records of its starts can be told
    // from other files.
    fs::copy_file(qvtest::HelperPath("record_start"), program);
    fs::permissions(program, fs::perms::owner_all);
    TRun::TConfiguration& run = *engine->Run->Configuration;
    // Two command lines with only the first enabled, told apart by their arguments on and off.
    run.CommandLines = {program + " on", program + " off"};
    run.ProgramEnabled = {true, false};
    ASSERT_TRUE(run.WriteConfigurationToPanel());
    Show(form->ConfigRunGroupBox);
    TEnableCounter pane(form->ConfigPanel->Widget());

    Click(form->Office97Button2);

    // Collects the contents of the records, leaving out the program itself and files with .part in
    // their names.
    const auto started = [&] {
        std::vector<std::string> records;
        for (const auto& entry : fs::directory_iterator(folders.data.File("lights")))
            if (entry.path().filename().string().find(".part") == std::string::npos &&
                entry.path().string() != program)
                records.push_back(qvtest::ReadFile(entry.path().string()));
        return records;
    };
    ASSERT_TRUE(PumpUntil([&] { return !started().empty(); }));
    EXPECT_EQ(started().size(), 1u);
    // The argument stands on a line of its own in the record, so searching with both line ends
    // does not match a part of another word.
    EXPECT_NE(started()[0].find("\non\n"), std::string::npos) << started()[0];
    EXPECT_EQ(pane.Changes, 0);
    EXPECT_TRUE(Logged("Testing Program Run Notification"));
    EXPECT_EQ(Status(), "Press ESC to cancel");
    // The started program has to be ended by the test. Its process number is what follows the last
    // dot of the record's name: a name ending in ".1234" sends the signal to 1234.
    for (const auto& entry : fs::directory_iterator(folders.data.File("lights"))) {
        const std::string name = entry.path().filename().string();
        const std::size_t dot = name.rfind('.');
        if (entry.path().string() != program && dot != std::string::npos)
            ::kill(std::stoi(name.substr(dot + 1)), SIGKILL);
    }
}

TEST_F(TestButtonsTest, TheRemoteControlTestWaitsForItsBitAndGivesUpAfterAMinute)
{
    struct Row
    {
        const char* why;
        int answeredAtSlice;  // 0: never
        bool failed;
    };
    const Row rows[] = {
        {"the remote control reports", 3, false},
        {"no report within a minute", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The test reads the page: remote control and its page polling on, a page nobody serves.
        Show(form->ConfigRemoteGroupBox);
        form->EnableRemoteControlCheckBox->SetChecked(true);
        form->EnableRemoteURLCheckBox->SetChecked(true);
        form->RemoteURLEdit->SetText("http://127.0.0.1:9/Remote.html");
        int waited = 0;  // ms
        // The steady clock advances only by the waited time, so the minute passes without any real
        // waiting.
        SetSteadyClockForTesting([&] { return 1000 + waited / 1000.0; });
        int slices = 0;
        bool greyedDuring = true;
        bool paneDisabledDuring = true;
        std::string statusDuring;
        // Each call is one slice of the wait. It notes the state of the window and pumps nothing,
        // so in the first row the bit is cleared by the hook alone.
        TCorva::SetNestedWaitForTesting([&](int ms) {
            ++slices;
            waited += ms;
            // Joined with the earlier result, so a single slice with a wrong colour is enough to
            // fail.
            greyedDuring = greyedDuring && form->RemoteEnableGroupBox->CaptionColor() == Silver &&
                           form->RemoteFTPGroupBox->CaptionColor() == Silver;
            paneDisabledDuring = paneDisabledDuring && !form->ConfigPanel->Enabled();
            statusDuring = Status();
            // The count starts at 1, so a row with 0 never matches and the test runs into its time
            // limit.
            if (slices == row.answeredAtSlice)
                engine->TestsRunning &= ~TCorva::RemoteTestBit;  // as the module's report does
        });
        const TColor normal = form->RemoteEnableGroupBox->CaptionColor();
        const std::size_t before = watched->Calls().size();
        if (row.failed)
            watched->ExpectMessageBox(idOk, "Remote Update Test failed");

        Click(form->Office97Button7);
        // Both hooks use variables of this pass and are removed before the checks.
        TCorva::SetNestedWaitForTesting({});
        SetSteadyClockForTesting({});

        engine->Remote->Configuration->EnableURL = false;
        engine->Remote->Update();  // the poller held again
        // Six hundred slices fill the minute, which makes each of them 100 ms. With an answer in
        // slice 3 the wait ends right there.
        EXPECT_EQ(slices, row.failed ? 600 : row.answeredAtSlice);
        EXPECT_TRUE(greyedDuring);
        EXPECT_TRUE(paneDisabledDuring);
        EXPECT_EQ(statusDuring, "Testing Remote Control");
        const auto boxes = BoxesSince(before);
        // Only the failure is followed by a box from the test itself; the first row ends without
        // one here.
        ASSERT_EQ(boxes.size(), row.failed ? 1u : 0u);
        if (row.failed) {
            EXPECT_EQ(boxes[0].Caption, "Remote Update Test Completed");
        }
        EXPECT_EQ(form->RemoteEnableGroupBox->CaptionColor(), normal);
        EXPECT_EQ(form->RemoteFTPGroupBox->CaptionColor(), normal);
        EXPECT_TRUE(form->ConfigPanel->Enabled());
        EXPECT_EQ(engine->TestsRunning, 0);
        EXPECT_TRUE(Logged("Testing Remote Control"));
    }
}

TEST_F(TestButtonsTest, ClosingTheProgramDuringAWaitLeavesTheHandlerWithThePaneEnabled)
{
    // Every answer waits at gate 1, so the test cannot end on a result before the program is told
    // to close.
    THeldGateway gateway([](int) { return 1; });
    THeldAnswers& held = gateway.Held;
    SMSPage(gateway.Server.Base() + "/send", {"100"});
    int slices = 0;
    TCorva::SetNestedWaitForTesting([&](int ms) {
        // The first slice passes as usual, so the closing comes in the middle of the wait and not
        // before it.
        if (++slices == 2)
            SetApplicationTerminated(true);
        PumpMessages(ms);
    });
    engine->SetStatusMessage(true, "before", 0);

    Click(form->Office97Button1);
    TCorva::SetNestedWaitForTesting({});
    // Reset before the checks, as the pumping further down needs an application that counts as
    // running.
    SetApplicationTerminated(false);

    // The wait must stop after the slice in which the closing was announced; a third one would
    // mean that it went on.
    EXPECT_EQ(slices, 2);
    EXPECT_TRUE(form->ConfigPanel->Enabled());
    EXPECT_EQ(form->SMSGatewayGroupBox->CaptionColor(), Orange);
    EXPECT_NE(Status(), "Press ESC to cancel");
    EXPECT_EQ(engine->TestsRunning, 0) << "nobody waits for the result any more";
    // The answer comes after all: an ordinary result, no test's box.
    held.Open(1);
    // With the bit cleared, the late result belongs to no test, so it must not open a box.
    ASSERT_TRUE(PumpUntil([&] { return engine->SMSThreadCount == 0; }));
    EXPECT_TRUE(BoxesSince(0).empty());
}

TEST_F(TestButtonsTest, ANewUsersEmailTestSendsThePageAsTypedAndLeavesTheFileAlone)
{
    StoreCameraFrames();
    qvtest::TSmtpServer smtp;
    ASSERT_GT(smtp.Port(), 0);
    // Goes the user's way through the window instead of filling the configuration, so the controls
    // are the only place that holds these values.
    form->ConfigButtonClick(form->ConfigButton);
    ASSERT_TRUE(engine->Configuring);
    form->ConfigEmailButton->OnClick(form->ConfigEmailButton);
    ASSERT_TRUE(form->ConfigEmailGroupBox->Visible());
    // The name is typed first because the Add button makes the receiver from it; the other fields
    // then belong to the new entry.
    form->EmailReceiverNameEdit->SetText("Ann");
    form->AddEmailReceiverButton->OnClick(form->AddEmailReceiverButton);
    form->EmailServerEdit->SetText("127.0.0.1");
    form->EmailServerPortEdit->SetText(std::to_string(smtp.Port()));
    form->EmailReceiverListView->Item(0)->SetChecked(true);  // its tick in the list
    form->EmailReceiverEdit->SetText("ann@example.org");
    form->EmailSenderEdit->SetText("hall@example.org");
    form->EmailSubjectEdit->SetText("Hall camera");
    form->EmailMessageMemo->SetText("Someone is in the hall");
    // Read after the typing and just before the click, so a difference later can come only from
    // the test.
    const std::string saved = qvtest::ReadFile(engine->IniFile);
    // The expected text names the receiver's address, which was only typed into the page, so it
    // shows whose settings were used.
    watched->ExpectMessageBox(idOk, "Email Test Message successfully sent To \"ann@example.org\"");

    Click(form->Office97Button4);

    const auto messages = smtp.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(qvtest::Field(messages[0], "subject"), "Hall camera");
    EXPECT_FALSE(messages[0].value("attachments").toArray().isEmpty()) << "the camera's frame goes with it";
    // The send used the typed values, yet the settings file must still be the same byte for byte.
    EXPECT_EQ(qvtest::ReadFile(engine->IniFile), saved);
    EXPECT_TRUE(Logged("Testing Email Notification"));
}

} // namespace
