// The update check against an update page served in the test on 127.0.0.1, its messages handled by
// the main window's message map. Passes are let through one at a time by the test, so no test
// waits for the one-second passes.
#include "engine/engine_fixture.h"

#include "loopback_http_server.h"
#include "notify/update_thread.h"
#include "platform/exception.h"
#include "platform/ini_file.h"
#include "runtime/net/http_client.h"
#include "toolkit/message_pump.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Most tests put a thread of their own in the engine's place, whose passes they let through, and
// serve the update page on loopback. Allow grants passes, NextPass takes them on the worker and
// Idle tells when they are done; Run ties these together while pumping the window, which handles
// the thread's messages only then. Thread fields are changed before the start or under a hold, as
// the worker uses them too. A filter on the form counts the messages by number. This wait gives up
// after 20 seconds and returns false, so a stuck worker fails its test instead of hanging it.
bool PumpUntil(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        PumpMessages(5);
    }
    return true;
}

// The update thread with its passes let through by the test, and a check that can be replaced.
class TGatedUpdate : public TUpdateThread
{
public:
    using TUpdateThread::TUpdateThread;

    std::function<bool()> Check;  // replaces the check when set (before the thread starts)

    // The grant is added to what is left and to the running total, so it may come before the
    // worker reaches its wait.
    void Allow(int passes)
    {
        std::lock_guard guard(lock_);
        allowed_ += passes;
        target_ += passes;
        changed_.notify_all();
    }
    // All allowed passes have run and the worker waits for the next.
    bool Idle()
    {
        std::lock_guard guard(lock_);
        // Both parts are needed. After Allow(3) the worker takes the third pass and used_ equals
        // target_, but that pass still has its work to do; waiting_ turns true when the worker
        // comes back for a fourth.
        return used_ == target_ && waiting_;
    }
    // An empty function tests false, so the real check runs unless a test has set Check.
    bool CheckForUpdates() override { return Check ? Check() : TUpdateThread::CheckForUpdates(); }

protected:
    // Stands in for the timed wait between passes: the worker stays here until a pass is granted
    // or the thread is terminated.
    bool NextPass() override
    {
        // The tests take their holds while the worker waits here, so the wait is made within a
        // safe point.
        AtSafePoint([this] {
            std::unique_lock guard(lock_);
            waiting_ = true;
            // Termination does not signal changed_, so the wait wakes every 5 ms to look for it.
            while (allowed_ == 0 && !Terminated())
                changed_.wait_for(guard, std::chrono::milliseconds(5));
            waiting_ = false;
            // After a termination there may be no pass to take, and allowed_ must not fall below
            // zero.
            if (allowed_ > 0) {
                --allowed_;
                ++used_;
            }
        });
        // Reached with lock_ released, so a worker held here does not block Allow or Idle.
        return HoldPoint();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    // Passes granted and not yet taken. Whenever lock_ is free, allowed_ + used_ equals target_.
    int allowed_ = 0;
    // Passes granted since the thread was made; it never goes down.
    int target_ = 0;
    int used_ = 0;
    // True while the worker is in the wait of NextPass, false while it does a pass.
    bool waiting_ = false;
};
using TGated = TThread<TGatedUpdate>;

// Counts the thread messages the window receives, by message number.
class TMessageCount : public QObject
{
public:
    int Of(unsigned number) const
    {
        // Looks up without adding an entry, so a number never received reads as 0.
        const auto it = counts_.find(number);
        return it == counts_.end() ? 0 : it->second;
    }
    std::vector<std::string> Texts;  // the texts of WM_ACTIONERROR

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (const AppMessageEvent* m = AppMessageEvent::From(event)) {
            ++counts_[m->Message()];
            if (m->Message() == WM_ACTIONERROR)
                Texts.push_back(m->Text());
        }
        // The form must still get the message; the filter just counts it.
        return false;
    }

private:
    // Totals since the filter was installed, never reset, so tests with several rounds compare
    // running sums.
    std::map<unsigned, int> counts_;
};

using THeld = TUpdateHold;

// A version as a query value: its dots encoded.
std::string DotsEncoded(const std::string& version)
{
    // "3.0.2" becomes "3%2E0%2E2"; characters other than the dot are copied as they are.
    std::string encoded;
    for (const char c : version)
        encoded += c == '.' ? std::string("%2E") : std::string(1, c);
    return encoded;
}

class UpdateThreadTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed()) << LogText();
        hub->HelpVersion.Parse("3.0.2");
        // The program's version is taken from the hub, so the tests need no change when it moves
        // on. An empty one would make a check fail for want of data.
        installedProgram = hub->FileVersion.Text();
        ASSERT_FALSE(installedProgram.empty());
        engine->IniFile = folders.data.File("Quorvane.ini");
        qvtest::WriteFile(engine->IniFile, "[General]\r\nFirst Run=0\r\n");
        form->Widget()->installEventFilter(&messages);
    }

    void TearDown() override
    {
        // Messages of the engine's own shutdown are not counted.
        form->Widget()->removeEventFilter(&messages);
        EngineTest::TearDown();
    }

    // A gated thread in the engine's place, set up as the engine sets it, not yet started.
    TGatedUpdate& Gated(const std::string& server)
    {
        auto thread = std::make_unique<TGated>(true, form->Handle());
        // Taken before the pointer moves into the engine: the object stays where it is, so the
        // reference holds until the engine frees or replaces the thread.
        TGatedUpdate& gated = *thread;
        gated.ReplyPollMs = 5;
        gated.ReplyPollLimit = 4000;
        gated.UpdateServer = server;
        // ProgramData is the text sent with the request, while ProgramVersion is what a check
        // overwrites with the answer. The help has the same pair.
        gated.ProgramData = installedProgram;
        gated.HelpData = "3.0.2";
        gated.ProgramVersion.Parse(installedProgram);
        gated.HelpVersion.Parse("3.0.2");
        // The assignment frees the thread the engine held until now.
        engine->UpdateThread = std::move(thread);
        return gated;
    }

    // Lets passes through and waits until they have run and their messages are handled.
    void Run(TGatedUpdate& thread, int passes)
    {
        thread.Allow(passes);
        // A time-out here marks the test as failed but returns from Run alone; the test body goes
        // on.
        ASSERT_TRUE(PumpUntil([&] { return thread.Idle(); }));
        // The worker can be idle with its last messages still queued; this handles them before the
        // caller counts.
        PumpMessages(0);
    }

    std::string installedProgram;
    TMessageCount messages;
};

// ---- Requests and replies ----

TEST_F(UpdateThreadTest, ACheckNowAsksForBothVersionsInOrderAndReportsOnce)
{
    qvtest::TLoopbackServer server([](const qvtest::TSeenRequest& request) {
        qvtest::TReply reply;
        reply.Body = request.Target.find("type=1") != std::string::npos ? "9.2.0.1\r\n" : "4.5";
        return reply;
    });
    TGatedUpdate& thread = Gated(server.Base() + "/quorvane/");
    thread.ProgramData = "3.0.0.7";
    thread.HelpData = "3.0 beta&x=1";  // encoded, so it cannot add a parameter
    thread.CheckNow = true;
    thread.UserStarted = true;
    // The answer is queued before the run, since the box comes up while Run pumps the messages.
    dialogs->ExpectMessageBox(idNo, "version [9.2.0.1]");
    thread.Resume();
    Run(thread, 1);

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Method, "GET");
    // The server was given with a closing slash, and the path still has a single one before "php".
    EXPECT_EQ(seen[0].Target, "/quorvane/php/update.php?type=1&data=3%2E0%2E0%2E7");
    // Dots, the blank, the ampersand and the equals sign are all percent-encoded, so the whole
    // text stays the value of data.
    EXPECT_EQ(seen[1].Target, "/quorvane/php/update.php?type=2&data=3%2E0%20beta%26x%3D1");
    // Two requests make one check, which is reported once.
    EXPECT_EQ(messages.Of(WM_VERSION), 1);
    EXPECT_EQ(messages.Of(WM_ACTIONERROR), 0);
    EXPECT_EQ(dialogs->Pending(), 0u);
    // The worker writes these fields, so it is held until the test has read them.
    THeld held(thread);
    EXPECT_EQ(thread.ProgramVersion.Text(), "9.2.0.1");
    EXPECT_EQ(thread.HelpVersion.Text(), "4.5");
    // The thread clears both flags itself; a request left standing would start another check at
    // the next pass.
    EXPECT_FALSE(thread.CheckNow);
    EXPECT_FALSE(thread.UserStarted);
    EXPECT_NE(engine->LastUpdateCheck, 0.0);
}

TEST_F(UpdateThreadTest, PeriodicChecksCountPassesAndRestartTheirCount)
{
    int replies = 0;
    qvtest::TLoopbackServer server([&](const qvtest::TSeenRequest&) {
        qvtest::TReply reply;
        // Relies on the order of a check, program first and help second: odd replies carry the
        // program's version, even ones the help's.
        reply.Body = ++replies % 2 ? installedProgram : "3.0.2";  // up to date: no box
        return reply;
    });
    TGatedUpdate& thread = Gated(server.Base());
    thread.PeriodicCheck = true;
    thread.Interval = 3;
    thread.Resume();
    // A finished check makes two requests. The division leaves out a check that has made just one.
    const auto checks = [&] { return server.Requests().size() / 2; };
    // The hold ends with the lambda. Kept any longer, it would stop the worker and the next Run
    // could not finish.
    const auto set = [&](auto change) {
        THeld held(thread);
        change();
    };

    // With an interval of 3, passes one and two check nothing and the third does.
    Run(thread, 2);
    EXPECT_EQ(checks(), 0u) << "before the interval";
    Run(thread, 1);
    EXPECT_EQ(checks(), 1u) << "the interval's last pass";

    Run(thread, 2);
    set([&] { thread.CheckNow = true; });
    // This is also the third pass since the last check, so request and interval fall together and
    // make one check.
    Run(thread, 1);
    EXPECT_EQ(checks(), 2u) << "asked in between";
    // The count is back at zero after the requested check, so these two passes are the first and
    // second of a new interval.
    Run(thread, 2);
    EXPECT_EQ(checks(), 2u) << "the count starts again after a requested check";
    Run(thread, 1);
    EXPECT_EQ(checks(), 3u);

    Run(thread, 2);
    set([&] { thread.PeriodicCheck = false; });
    // Five passes are more than a whole interval, so a count still running would show as a check.
    Run(thread, 5);
    EXPECT_EQ(checks(), 3u) << "off";
    set([&] { thread.PeriodicCheck = true; });
    // Two passes had been counted before the switch-off. Had they been kept, the first pass here
    // would be the third and would check.
    Run(thread, 2);
    EXPECT_EQ(checks(), 3u) << "switching off reset the count";
    Run(thread, 1);
    EXPECT_EQ(checks(), 4u);
    // One message for each of the four checks, though none found a newer version.
    EXPECT_EQ(messages.Of(WM_VERSION), 4);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // server was given without a closing slash here, and the slash is put in.
    EXPECT_EQ(server.Requests()[0].Target.rfind("/php/update.php?type=1&data=", 0), 0u);
}

// A check that gets no version fails as a whole and never answers with what an earlier check
// fetched (the offer of that newer version would come again after "Couldn't connect").
TEST_F(UpdateThreadTest, ACheckWithoutAVersionFailsAndKeepsNoEarlierVersion)
{
    struct Row
    {
        const char* why;
        int status;
        std::string body;
        bool refused;  // nothing listens
        const char* logged;  // said in the log for each of the two requests; "" for nothing
    };
    const Row rows[] = {
        {"empty reply", 200, "", false, "Empty reply"},
        {"not found", 404, "3.9", false, "HTTP 404"},
        {"refused connection", 200, "", true, "Couldn't connect to server ("},
        {"no version", 200, "<html>4.0</html>", false, "Not a version"},
        {"a version and more", 200, "4.0 beta", false, "Not a version"},
        {"several megabytes", 200, std::string(4 << 20, '7'), false, "Answer too large"},
    };
    // The server's handler answers from this row. It is changed under the lock, since the handler
    // may run on another thread.
    const Row* current = &rows[0];
    std::mutex lock;
    qvtest::TLoopbackServer server([&](const qvtest::TSeenRequest&) {
        std::lock_guard guard(lock);
        qvtest::TReply reply;
        reply.Status = current->status;
        reply.Reason = current->status == 200 ? "OK" : "Not Found";
        reply.Body = current->body;
        return reply;
    });
    TGatedUpdate& thread = Gated(server.Base());
    thread.Resume();
    // Counts how often a text stands in the log. The log grows through all rows, so each row
    // compares the count before with the count after.
    const auto count = [&](const std::string& text) {
        const std::string log = LogText();
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    const std::string where = "TUpdateThread::CheckForUpdates";
    int errors = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        {
            // A newer version fetched by the check before.
            THeld held(thread);
            // Far above any version served here, so a value that survived the failed check would
            // show at the end of the row.
            thread.ProgramVersion.Parse("9.9.9.9");
            thread.HelpVersion.Parse("9.9");
        }
        const std::size_t before = server.Requests().size();
        const int reportsBefore = count(where);
        const int saidBefore = *row.logged ? count(row.logged) : 0;
        {
            std::lock_guard guard(lock);
            current = &row;
        }
        {
            THeld held(thread);
            thread.CheckNow = true;
            // The refused row points at a port where nothing listens, so the failure comes from
            // connecting and the server sees no request.
            thread.UpdateServer = row.refused ? "http://127.0.0.1:" + std::to_string(qvtest::TLoopbackServer::RefusedPort())
                                              : server.Base();
        }
        Run(thread, 1);
        EXPECT_EQ(messages.Of(WM_ACTIONERROR), ++errors);
        // The program's version failed: the help's is not asked for.
        EXPECT_EQ(server.Requests().size() - before, row.refused ? 0u : 1u);
        EXPECT_EQ(count(where) - reportsBefore, 1) << LogText();
        EXPECT_EQ(count(row.logged) - saidBefore, 1) << LogText();
        // Lasts to the end of the row; the next row must take its own hold to change the fields.
        THeld held(thread);
        EXPECT_EQ(thread.ProgramVersion.Text(), "");
        EXPECT_EQ(thread.HelpVersion.Text(), "");
    }
    EXPECT_EQ(messages.Of(WM_VERSION), 0);
    EXPECT_TRUE(dialogs->Calls().empty()) << "periodic checks fail quietly, in the log";
}

TEST_F(UpdateThreadTest, NoCheckIsMadeWithoutDataOrServer)
{
    struct Row
    {
        const char* why;
        const char* programData;
        // Text made of blanks counts as no data, as the second row shows.
        const char* helpData;
        bool server;
    };
    const Row rows[] = {
        {"no program data", "", "3.0.2", true},
        {"no help data", "3.0.0.1", " ", true},
        {"no update server", "3.0.0.1", "3.0.2", false},
    };
    qvtest::TLoopbackServer server([](const qvtest::TSeenRequest&) { return qvtest::TReply{}; });
    TGatedUpdate& thread = Gated(server.Base());
    thread.Resume();
    int errors = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        {
            THeld held(thread);
            thread.CheckNow = true;
            // Marks the check as the user's, and so each failure must also show a box.
            thread.UserStarted = true;
            thread.ProgramData = row.programData;
            thread.HelpData = row.helpData;
            thread.UpdateServer = row.server ? server.Base() : "";
        }
        // Puts the button in its busy state by hand. The failed check has to bring back the usual
        // hint, which is looked at after the last row.
        form->SysUpdateButton->SetHint("Checking for Updates...");
        dialogs->ExpectMessageBox(idOk, "Unable to check for updates.");
        Run(thread, 1);
        EXPECT_EQ(messages.Of(WM_ACTIONERROR), ++errors);
        // Stops the test if no text came, so that back() is not called on an empty list.
        ASSERT_EQ(messages.Texts.size(), static_cast<std::size_t>(errors));
        const std::string& text = messages.Texts.back();
        EXPECT_NE(text.find(" - TUpdateThread::Execute - Unable to check for updates"), std::string::npos) << text;
        THeld held(thread);
        EXPECT_FALSE(thread.CheckNow);
        EXPECT_FALSE(thread.UserStarted);
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(messages.Of(WM_VERSION), 0);
    EXPECT_NE(LogText().find("TUpdateThread::Execute - Unable to check for updates"), std::string::npos);
    // Each of the user's checks ended with a box, not only with the log's line.
    const auto calls = dialogs->Calls();
    ASSERT_EQ(calls.size(), std::size(rows));
    for (const TDialogCall& call : calls) {
        EXPECT_EQ(call.Text, "Unable to check for updates.");
        EXPECT_EQ(call.Caption, "Update Error");
    }
    EXPECT_EQ(form->SysUpdateButton->Hint(), "Check for Updates...");
}

// ---- The engine's settings ----

TEST_F(UpdateThreadTest, SettingsMadeWhileHeldBeforeTheFirstRunHoldThroughItAndGoThroughTheProxy)
{
    // The loopback server plays the proxy. It gets the full URL in the request line, so the host
    // name of the update server need not resolve.
    qvtest::TLoopbackServer proxy([&](const qvtest::TSeenRequest& request) {
        qvtest::TReply reply;
        reply.Body = request.Target.find("type=1") != std::string::npos ? installedProgram : "3.0.2";
        return reply;
    });
    // Written after the proxy has started, because its port is not known before.
    qvtest::WriteFile(engine->IniFile, "[General]\r\nFirst Run=0\r\nCheck For Updates=1\r\n"
                                       "Update Server=http://updates.quorvane.test/\r\n"
                                       "Use HTTP Proxy Server=1\r\nHTTP Proxy Server=127.0.0.1\r\nHTTP Proxy Port=" +
                                           std::to_string(proxy.Port()) + "\r\n");
    TUpdateThread& thread = *engine->UpdateThread;
    ASSERT_TRUE(engine->ReadFromIniFile()) << LogText();
    {
        THeld held(thread);  // the engine's thread, held since it was made
        // Set after the file has been read, so these values stand. Two passes of 1 ms bring the
        // first check almost at once.
        thread.Interval = 2;
        thread.PassMs = 1;
        thread.ReplyPollMs = 5;
        thread.ReplyPollLimit = 4000;
    }
    thread.Resume();  // the start-up's resume
    // The passes are not gated here, and a second check may run before the test looks; hence "at
    // least" here and for the requests.
    ASSERT_TRUE(PumpUntil([&] { return messages.Of(WM_VERSION) >= 1; })) << LogText();
    THeld held(thread);
    EXPECT_TRUE(thread.PeriodicCheck);
    const auto seen = proxy.Requests();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].Target, "http://updates.quorvane.test/php/update.php?type=1&data=" + DotsEncoded(installedProgram));
    EXPECT_EQ(seen[1].Target, "http://updates.quorvane.test/php/update.php?type=2&data=3%2E0%2E2");
    // The hold is released before the proxy is destroyed, as locals go in reverse order. With the
    // periodic check off, the thread does not start another one in between.
    thread.PeriodicCheck = false;
}

TEST_F(UpdateThreadTest, AnHttpsServerIsReachedOnlyWhenItsAuthorityIsTrusted)
{
    qvtest::TempDir tls;
    qvtest::TTestAuthority authority;
    // Without a certificate there is nothing to test, so the test is skipped, not failed.
    if (!qvtest::MakeTestAuthority(tls.Path(), authority))
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    qvtest::TLoopbackServer server(
        [](const qvtest::TSeenRequest& request) {
            qvtest::TReply reply;
            reply.Body = request.Target.find("type=1") != std::string::npos ? "9.0" : "9.1";
            return reply;
        },
        authority.CertFile, authority.KeyFile);
    // No scheme: HTTPS is assumed.
    TGatedUpdate& thread = Gated("127.0.0.1:" + std::to_string(server.Port()));
    thread.Resume();
    struct Row
    {
        const char* why;
        bool trusted;
        const char* program;
    };
    // A refused certificate is a failed check: no version at all, not the one installed.
    const Row rows[] = {{"authority unknown", false, ""}, {"authority trusted", true, "9.0"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        {
            THeld held(thread);
            thread.CheckNow = true;
            // The same running thread gets its authority changed under the hold, so the second row
            // also shows that an earlier refusal does not stick.
            thread.Utility->HttpClient->CAFile = row.trusted ? authority.CAFile : "";
        }
        if (row.trusted)
            dialogs->ExpectMessageBox(idNo, "version [9.0]");
        Run(thread, 1);
        THeld held(thread);
        EXPECT_EQ(thread.ProgramVersion.Text(), row.program);
        // A refused certificate ends the connection before any request is sent. The total is
        // therefore 0 after the first row and 2 after the second.
        EXPECT_EQ(server.Requests().size(), row.trusted ? 2u : 0u);
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("TUpdateThread::CheckForUpdates"), std::string::npos) << log;
    EXPECT_NE(log.find("certificate"), std::string::npos) << log;
    EXPECT_EQ(messages.Of(WM_ACTIONERROR), 1);
    EXPECT_EQ(messages.Of(WM_VERSION), 1);
}

// ---- The end of the thread ----

TEST_F(UpdateThreadTest, AStopOrAHoldEndsALongPassAtOnce)
{
    TUpdateThread& thread = *engine->UpdateThread;
    // 600000 ms, ten times the 60 seconds allowed below, so a stop or hold that waited for the
    // pass to end would fail the test.
    thread.PassMs = 10 * 60 * 1000;
    thread.Resume();
    // Bounds only a test gone wrong: the pass itself lasts ten minutes.
    auto hold = std::async(std::launch::async, [&] { thread.Suspend(); });
    ASSERT_EQ(hold.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    thread.Resume();
    // The thread was resumed just before and may already be in its next long pass, which the
    // termination has to cut short.
    thread.Terminate();
    EXPECT_TRUE(thread.WaitFor(60000));
}

TEST_F(UpdateThreadTest, AnExceptionInTheLoopIsReportedAndEndsTheThread)
{
    struct Row
    {
        const char* why;
        std::function<bool()> check;
        const char* text;
    };
    // The lambdas only throw, so without the stated bool they would return void and not fit the
    // function type.
    const Row rows[] = {
        {"our exception", [] () -> bool { throw Exception("Update page exploded"); }, "Update page exploded"},
        {"standard exception", [] () -> bool { throw std::runtime_error("out of luck"); }, "out of luck"},
        {"anything else", [] () -> bool { throw 7; }, "Unknown Exception"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // A counter of its own for each row, so the counts below belong to one thread.
        TMessageCount seen;
        form->Widget()->installEventFilter(&seen);
        int calls = 0;
        // The address is never asked, because Check replaces the real request.
        TGatedUpdate& thread = Gated("http://127.0.0.1:9");
        thread.Check = [&] {
            ++calls;
            return row.check();
        };
        thread.PeriodicCheck = true;
        thread.Interval = 1;
        thread.Resume();
        // Three passes with an interval of 1 would give three checks, so a single call proves that
        // the loop ended at the first exception. Run is no use here: the worker never gets back to
        // its wait, and Idle would be called on a freed thread.
        thread.Allow(3);
        // From here on the reference thread points to a freed object; just the counters and locals
        // are used.
        ASSERT_TRUE(PumpUntil([&] { return !engine->UpdateThread; })) << "freed on WM_THREADDONE";
        form->Widget()->removeEventFilter(&seen);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen.Of(WM_ACTIONERROR), 1);
        EXPECT_EQ(seen.Of(WM_VERSION), 0);
        EXPECT_EQ(seen.Of(WM_THREADDONE), 1);
        ASSERT_EQ(seen.Texts.size(), 1u);
        // The row's text must follow the method's name directly; what comes before it is not
        // compared.
        EXPECT_NE(seen.Texts[0].find(std::string(" - TUpdateThread::Execute - ") + row.text), std::string::npos)
            << seen.Texts[0];
    }
}

} // namespace
