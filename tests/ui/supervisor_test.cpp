// The supervisor's once-a-second steps, the tick called directly on a test clock against the real
// engine: the network monitor, the reboot schedule, the daily log trimming, the update check's
// requests, the remote poller and the configuration prompt.
#include "ui/thread_fixture.h"

#include "alarmio/input_ports.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "video/camera.h"
#include "loopback_http_server.h"
#include "notify/update_thread.h"
#include "remote/corva_web_server.h"
#include "remote/http_listener.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "runtime/shared/log.h"
#include "runtime/system/cpu_usage.h"
#include "toolkit/label.h"
#include "toolkit/virtual_keys.h"
#include "ui/controls/corva_string_grid.h"
#include "video/image_files.h"
#include "video/vl_rotate.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace threadtest;

// Calls the form's tick handler directly and lets the program read its wall clock from now, so a
// test decides how much time has passed at each tick. Outgoing notices end in a list instead of at
// a gateway. The engine, the form and the scripted dialogs come from the base class.
class SupervisorTest : public ThreadMessagesTest
{
protected:
    void SetUp() override
    {
        // The base comes first, because the lines below already use the engine, the form and the
        // data folder.
        ThreadMessagesTest::SetUp();
        // An engine left unconfigured would open the configuration prompt on the tick; the last
        // test of the suite switches this back to see that.
        engine->Configured = true;
        engine->IniFile = folders.data.File("Quorvane.ini");
        qvtest::WriteFile(engine->IniFile, "[General]\r\n");
        // Both hooks write to one list with a prefix, so a test checks the channel, the text and
        // the order of the notices together.
        form->Steps.SendSMSNotice = [this](const std::string& text) { notices.push_back("sms:" + text); };
        form->Steps.SendEmailNotice = [this](const std::string& text) { notices.push_back("email:" + text); };
        form->FirstTickPending = false;  // the start-up is another suite's
        // A skipped tick leaves the labels and the remote poller alone, so tests that need the
        // skip set it themselves.
        form->SkipDisplayOnce = false;
        // The lambda reads now through the fixture at each call, so moving the member is enough
        // and the clock need not be installed again.
        SetClockForTesting([this] { return now; });
    }
    void TearDown() override
    {
        // The clock function holds a pointer to this fixture, so it is taken out before the
        // fixture goes away.
        SetClockForTesting({});
        ThreadMessagesTest::TearDown();
    }

    // Ticks, each seconds later than the one before.
    void Tick(int count = 1, int seconds = 1)
    {
        // The time is worked out afresh from start and a whole number of seconds, so rounding does
        // not pile up over hundreds of ticks. A TDateTime counts days: after three ticks elapsed
        // is 3 and now is start + 3 / 86400. The clock moves before the handler runs, so the first
        // tick already sees start plus one step.
        for (int i = 0; i < count; ++i) {
            elapsed += seconds;
            now = start + elapsed / 86400.0;
            form->TickTimerTimer(form->TickTimer);
        }
    }

    // The test clock: start plus the seconds elapsed.
    void SetClock(TDateTime at)
    {
        // The three values change together: with an old elapsed left in place, the next tick would
        // jump ahead by all the seconds counted before.
        start = now = at;
        elapsed = 0;
    }

    // A Wednesday, 08:05:08, which makes the first one-second tick 08:05:09; several expected
    // texts below depend on it. The declaration order matters too, as now is initialised from
    // start.
    TDateTime start = EncodeDate(2024, 1, 31) + EncodeTime(8, 5, 8, 0);
    TDateTime now = start;
    long elapsed = 0;
    std::vector<std::string> notices;
};

// ---- Input lines and the delayed siren ----

TEST_F(SupervisorTest, EachTickPollsTheInputLines)
{
    // A reference to the engine's own configuration, so the expectations below see the state that
    // the poll itself changes.
    TInputPorts::TConfiguration& inputs = *engine->InputPorts->Configuration;
    inputs.EnableInputs = true;
    inputs.SendPanicSMS = true;  // no gateway: the panic only switches and locks
    // The hold time counts polls, and each tick polls once: the first tick after the press makes
    // one, the second makes two and fires.
    inputs.PushButtonHoldTime = 2;
    inputs.PushButtonKey = vk::Scroll;
    inputs.SetButtonLine(TInputPorts::TConfiguration::Panic, 0);
    // sendEvent delivers the key before it returns, so the form knows the new key state by the
    // next tick without any message pumping.
    const auto key = [&](QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_ScrollLock, Qt::NoModifier);
        QCoreApplication::sendEvent(form->Widget(), &event);
    };
    // Pressed once and let go only at the end, so the three ticks in between see one unbroken
    // hold.
    key(QEvent::KeyPress);
    Tick();
    EXPECT_FALSE(inputs.PanicActive) << "held for one poll of two";
    Tick();
    EXPECT_TRUE(inputs.PanicActive);
    EXPECT_FALSE(form->SysCloseButton->Enabled()) << "the panic locks the window";
    Tick();
    EXPECT_TRUE(inputs.PanicActive) << "a held button fires once";
    EXPECT_FALSE(form->SysCloseButton->Enabled()) << "no unlock while the panic is on";
    key(QEvent::KeyRelease);
}

// Writes the siren requests of twelve ticks into one string and compares it with the row's, so a
// request at the wrong second fails as surely as a missing one.
TEST_F(SupervisorTest, ADelayedSirenWarnsEveryThirdSecondThenSounds)
{
    TOutputPorts::TConfiguration& outputs = *engine->OutputPorts->Configuration;
    TInputPorts::TConfiguration& inputs = *engine->InputPorts->Configuration;
    struct Row
    {
        const char* Why;
        bool Warning;
        int SMSThreads;
        bool Latched;
        const char* Requests;  // per tick: the siren's switches ("+1" on as an alert), then "|"
    };
    // With a warning of 9 the pair +2-2 falls in ticks 3, 6 and 9, and +1 follows in tick 10.
    // Without a warning +1 comes in tick 1. The latched button keeps all twelve ticks empty. Each
    // string holds twelve bars, one for each tick.
    const Row rows[] = {
        {"warning of 9", true, 0, false, "||+2-2|||+2-2|||+2-2|+1|||"},
        {"no warning", false, 0, false, "+1||||||||||||"},
        // A notice peer that hangs must not hold the siren back (the re-arm would clear it).
        {"an SMS still going", true, 1, false, "||+2-2|||+2-2|||+2-2|+1|||"},
        {"a button held", true, 0, true, "||||||||||||"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        outputs.SirenWarningEnabled = row.Warning;
        outputs.SirenWarningInterval = 9;
        // A row before this one has used up the delay and the warning count, so both are set again
        // to start the sequence from its first second.
        outputs.SirenWarningCount = 0;
        outputs.SirenDelayed = true;
        // Only the number is set; no thread runs behind it, which is why the test also has to put
        // it back to 0 at the end.
        engine->SMSThreadCount = row.SMSThreads;
        inputs.Buttons[1].ButtonLatched = row.Latched;
        std::string seen;
        for (int tick = 0; tick < 12; ++tick) {
            // Emptied before the tick, so that what is read afterwards was requested by this tick
            // alone.
            outputs.SirenRequests.clear();
            Tick();
            for (const auto& request : outputs.SirenRequests)
                seen += (request.On ? "+" : "-") + std::to_string(request.Type);
            seen += "|";
        }
        EXPECT_EQ(seen, row.Requests);
    }
    engine->SMSThreadCount = 0;
    inputs.Buttons = {};
}

// ---- Network monitor ----

TEST_F(SupervisorTest, TheNetworkNoticeComesOnceWhenTheNetworkReturnsAfterTheLimit)
{
    // Atomic because the test changes it while the server's handler, on the server's own thread,
    // reads it.
    std::atomic<bool> up{true};
    qvtest::TLoopbackServer server([&](const qvtest::TSeenRequest&) {
        qvtest::TReply reply;
        if (up) {
            reply.Body = "<html>here</html>";
        } else {
            // A 503 is an answer, yet it has to count as a failed test just as a refused
            // connection does.
            reply.Status = 503;
            reply.Reason = "Service Unavailable";
        }
        return reply;
    });
    // Each letter of tests stands for sixty ticks. In "uddudd" with a limit of 3 the network
    // returns after two failures, one too few, and the later pair starts a new count. With a limit
    // of 0 there is no notice, however often a test fails.
    struct Row
    {
        const char* why;
        int limit;
        std::string tests;  // one test a period: u up, d down
        int notices;  // each naming the first failed test
    };
    const Row rows[] = {
        {"limit 3, back after three failures", 3, "udddduu", 1},
        {"limit 3, back too early", 3, "uddudd", 0},
        {"limit 3, still down at the end", 3, "udddddd", 0},
        {"limit 1", 1, "uddu", 1},
        {"limit 0", 0, "duu", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        notices.clear();
        // Clears the tick and failure counters, so each row begins a full period with no failures
        // carried over from the row before.
        form->Supervisor = {};
        engine->ConnectionCheckType = 3;
        engine->ConnectionCheckPeriod = 1;
        engine->ConnectionCheckFails = row.limit;
        engine->InternetCheckAddress = server.Base() + "/";
        engine->NotifyOnConnect = engine->NotifyBySMS = engine->NotifyByEmail = true;
        // One server answers for all the rows, so the requests of earlier rows are subtracted from
        // its total.
        const std::size_t before = server.Requests().size();
        TDateTime firstDown = 0;
        std::string expected;
        for (std::size_t test = 0; test < row.tests.size(); ++test) {
            up = row.tests[test] == 'u';
            // After 59 ticks only the earlier tests have reached the server; the 60th tick makes
            // the next request. That pins the period of 1 to sixty ticks, whatever the clock says.
            Tick(59);
            EXPECT_EQ(server.Requests().size() - before, test) << "the period is counted in ticks";
            Tick();
            // Zero means that no outage is open, so only the first failure of a run sets the time;
            // later failures leave it alone.
            if (!up && firstDown == 0)
                firstDown = now;
            // The text is built at every return of the network, also after too few failures. It is
            // compared only in the rows that expect a notice.
            if (up && firstDown != 0) {
                expected = "Quorvane Security System: Network Down: " + FormatDateTime("yyyy-mm-dd hh:nn:ss", firstDown) +
                           " Network up: " + FormatDateTime("yyyy-mm-dd hh:nn:ss", now);
                firstDown = 0;
            }
        }
        // Each notice goes out twice, by SMS and then by e-mail, hence the factor of two. ASSERT
        // stops before the list is indexed when the count is wrong.
        ASSERT_EQ(notices.size(), 2u * row.notices);
        if (row.notices) {
            EXPECT_EQ(notices[0], "sms:" + expected);
            EXPECT_EQ(notices[1], "email:" + expected);
        }
    }
}

TEST_F(SupervisorTest, TheNoticeWritesItsTimesAsDateAndTime)
{
    // The default reply has no body, which the monitor has to treat as a failure although the
    // server did answer.
    qvtest::TLoopbackServer server([](const qvtest::TSeenRequest&) { return qvtest::TReply{}; });
    engine->ConnectionCheckType = 3;
    engine->ConnectionCheckPeriod = 0;  // a test every tick
    engine->ConnectionCheckFails = 1;
    engine->NotifyOnConnect = engine->NotifyBySMS = true;
    // A port that refuses connections gives the first failure at once, at 08:05:09, and this is
    // the time the notice must name.
    engine->InternetCheckAddress = "http://127.0.0.1:" + std::to_string(qvtest::TLoopbackServer::RefusedPort()) + "/";
    Tick();  // 08:05:09, refused
    // The empty page at 08:05:10 is a second failure, so the outage goes on and its start does not
    // move.
    engine->InternetCheckAddress = server.Base() + "/";
    Tick();
    EXPECT_TRUE(notices.empty()) << "an empty page is no connection";
    qvtest::TLoopbackServer page([](const qvtest::TSeenRequest&) {
        qvtest::TReply reply;
        reply.Body = "up";
        return reply;
    });
    engine->InternetCheckAddress = page.Base() + "/";
    // The first of the two ticks ends the outage and sends the notice; the second finds the
    // network still up and must add nothing.
    Tick(2);  // 08:05:11 back, 08:05:12 still up
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "sms:Quorvane Security System: Network Down: 2024-01-31 08:05:09 Network up: 2024-01-31 08:05:11"}));
}

// ---- Housekeeping ----

TEST_F(SupervisorTest, ARebootIsDueOnItsWeekdayAfterItsTimeOnceADay)
{
    // Each row changes one condition of the reboot, with the first row as the case where all of
    // them hold.
    struct Row
    {
        const char* why;
        bool enabled;
        int days;  // bit 0 Monday .. bit 6 Sunday
        TDateTime lastReboot;
        TDateTime rebootTime;
        bool due;
    };
    // The 60th tick comes at 08:06:08 on Wednesday, 31 January 2024.
    const TDateTime yesterday = EncodeDate(2024, 1, 30) + EncodeTime(3, 0, 0, 0);
    const TDateTime today = EncodeDate(2024, 1, 31) + EncodeTime(3, 0, 0, 0);
    // Wednesday is bit 2, so 1 << 2 is 4, and the third row has every day but that one. In
    // "rebooted today" the last reboot was at 03:00, before the reboot time of 08:00, and still
    // blocks another on the same date. The last row is due because 08:06:07 is a second before the
    // deciding tick.
    const Row rows[] = {
        {"due", true, 1 << 2, yesterday, EncodeTime(8, 0, 0, 0), true},
        {"off", false, 1 << 2, yesterday, EncodeTime(8, 0, 0, 0), false},
        {"not on Wednesdays", true, 0x7F & ~(1 << 2), yesterday, EncodeTime(8, 0, 0, 0), false},
        {"rebooted today", true, 1 << 2, today, EncodeTime(8, 0, 0, 0), false},
        {"before its time", true, 1 << 2, yesterday, EncodeTime(9, 0, 0, 0), false},
        {"a second after its time", true, 1 << 2, yesterday, EncodeTime(8, 6, 7, 0), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The sixty ticks of the row before moved the clock by a minute, so it goes back for the
        // 60th tick to be 08:06:08 again.
        SetClock(EncodeDate(2024, 1, 31) + EncodeTime(8, 5, 8, 0));
        form->Supervisor = {};
        engine->RebootDue = false;
        engine->RebootEnabled = row.enabled;
        engine->RebootDaysOfWeek = row.days;
        engine->LastRebootTime = row.lastReboot;
        engine->RebootTime = row.rebootTime;
        // The flag stays down for 59 ticks even in the rows where the reboot is already due,
        // because the schedule is looked at only in the sixtieth.
        Tick(59);
        EXPECT_FALSE(engine->RebootDue) << "only at the housekeeping run";
        Tick();
        EXPECT_EQ(engine->RebootDue, row.due);
    }
}

// Crosses midnight with more lines in the log than it may keep, then fills it again within the new
// day to show that the trimming does not repeat.
TEST_F(SupervisorTest, TheLogIsTrimmedOnTheFirstTickAfterMidnightOnly)
{
    TLog& log = *hub->Log;
    log.MaxLines = 3;
    // Counts line ends in the log file itself, read anew at each call.
    const auto lines = [&] {
        const std::string text = LogText();
        return std::count(text.begin(), text.end(), '\n');
    };
    SetClock(EncodeDate(2024, 1, 31) + EncodeTime(23, 59, 57, 0));
    // Taken after the clock was moved, so that the marker belongs to 23:59:57 and not to the
    // fixture's morning.
    form->LogTrimMarker = Time();
    for (int i = 0; i < 6; ++i)
        log.WriteRecord("line " + std::to_string(i));
    const auto written = lines();
    // The log must be longer than MaxLines here, or the trimming at midnight could not be told
    // from doing nothing.
    ASSERT_GT(written, 3);
    Tick(2);  // 23:59:59
    EXPECT_EQ(lines(), written);
    Tick();  // 00:00:00
    EXPECT_EQ(lines(), 3);
    // Brings the log over its limit once more. The five ticks that follow stay within the same day
    // and must leave it alone.
    for (int i = 0; i < 6; ++i)
        log.WriteRecord("more " + std::to_string(i));
    Tick(5);
    EXPECT_GT(lines(), 3) << "once a day";
}

// ---- Update check ----

TEST_F(SupervisorTest, TheUpdateSwitchIsPassedOnWithoutRestartingTheCount)
{
    TUpdateThread& thread = *engine->UpdateThread;  // held since it was made
    // Any restart of the count would show as a value other than 5. The switch goes on and then
    // off, so both directions are covered.
    thread.TickCount = 5;
    for (const bool on : {true, false}) {
        engine->CheckForUpdates = on;
        Tick();
        EXPECT_EQ(thread.PeriodicCheck, on);
        EXPECT_EQ(thread.TickCount, 5);
    }
}

// First checks one condition a row over a single tick, then runs for two hours to see how often
// the request is repeated.
TEST_F(SupervisorTest, AnOldUpdateCheckAsksForANewOneOnceAnHourUntilAnswered)
{
    struct Row
    {
        const char* why;
        double age;  // days since "Last Update Check"; < 0 for none recorded
        bool lockOnStartup, runAtStartup, alwaysOn;
        bool asked;
    };
    const Row rows[] = {
        {"older than 168 days", 168.5, false, false, false, true},
        {"not yet 168 days", 167.99, false, false, false, false},
        {"never checked", -1, false, false, false, false},
        {"lock on start-up", 200, true, false, false, false},
        {"run at start-up", 200, false, true, false, false},
        {"always on", 200, false, false, true, false},
    };
    TUpdateThread& thread = *engine->UpdateThread;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // A request made in one row would hold back the next for an hour, so the supervisor's
        // state is cleared each time.
        form->Supervisor = {};
        // Both flags start opposite to what a request sets: asking raises CheckNow and lowers
        // UserStarted. A row that does not ask must leave both as they are.
        thread.CheckNow = false;
        thread.UserStarted = true;
        // The date 0 stands for no recorded check and must not count as a very old one. The tick
        // adds a second to the age, which leaves 167.99 days well short of 168.
        engine->LastUpdateCheck = row.age < 0 ? 0 : now - row.age;
        engine->LockOnStartup = row.lockOnStartup;
        engine->RunAtStartup = row.runAtStartup;
        engine->Scheduler->Configuration->AlwaysOn = row.alwaysOn;
        engine->Running = true;  // Always On has nothing to start
        Tick();
        EXPECT_EQ(thread.CheckNow, row.asked);
        EXPECT_EQ(thread.UserStarted, !row.asked);
    }

    // No answer is written down: asked again an hour later, not at every tick.
    form->Supervisor = {};
    engine->LockOnStartup = engine->RunAtStartup = engine->Scheduler->Configuration->AlwaysOn = false;
    engine->LastUpdateCheck = now - 200;
    std::vector<int> askedAt;  // in ticks of ten seconds
    // 360 ticks of ten seconds make 3600 seconds, so requests are expected in ticks 1, 361 and
    // 721. The loop ends at 721, just far enough to see the third.
    for (int tick = 1; tick <= 2 * 360 + 1; ++tick) {
        // Lowered by hand before each tick, so the flag found afterwards was raised by that tick.
        thread.CheckNow = false;
        Tick(1, 10);
        if (thread.CheckNow)
            askedAt.push_back(tick);
    }
    EXPECT_EQ(askedAt, (std::vector<int>{1, 361, 721}));
}

// ---- Frame rate, load and the frame interval ----

TEST_F(SupervisorTest, TheLabelsAndTheDisplaysHintShowTheRateAndTheLoadButNotOnTheFirstTick)
{
    TCamera::TConfiguration& camera = *engine->Camera->Configuration;
    // 1000 / 303 is 3.30033, shown as 3.3. The zoom of 1.15 comes out just below 115 when
    // multiplied by 100, so cutting off the decimals instead of rounding would show 114%.
    camera.FrameInterval = 303;  // 3.30033 fps
    camera.ZoomFactor = 1.15;  // 114.99999... percent
    camera.AdjustFrameRate = false;
    engine->WindowTitle = "Front Door";
    form->VLRotate->SetWidth(480);
    form->VLRotate->SetHeight(640);
    // Replaces the processor reading with a fixed one; 12.345 must appear as 12.35, with two
    // decimals.
    form->Steps.ReadCpuUsage = [] { return 12.345; };
    // The first tick has to leave the zero texts in both labels, although a rate and a load are
    // already to be had.
    form->SkipDisplayOnce = true;
    Tick();
    EXPECT_EQ(form->CamCPULabelSide->Caption(), "00.0 fps / 00.00 %");
    EXPECT_EQ(form->CamCPULabelTop->Caption(), "00.0 fps / 00.00 %");
    Tick();
    EXPECT_EQ(form->CamCPULabelSide->Caption(), "3.3 fps / 12.35 %");
    EXPECT_EQ(form->CamCPULabelTop->Caption(), "3.3 fps / 12.35 %");
    // The hint holds a backslash and the letter n between its lines, not real line ends. The
    // resolution is the size given to VLRotate above.
    EXPECT_EQ(form->StringGrid->Hint(), "Front Door\\nResolution = 480 x 640\\nZoom Factor = 115%\\n"
                                        "Frame Rate = 3.3 fps\\nCPU Usage = 12.35 %");
    // 250 ms is exactly 4 fps: a whole number is written without ".0", and 7 percent likewise
    // without decimals.
    camera.FrameInterval = 250;
    form->Steps.ReadCpuUsage = [] { return 7.0; };
    Tick();
    EXPECT_EQ(form->CamCPULabelSide->Caption(), "4 fps / 7 %") << "the shortest decimal form";
    // The load label's hint: what it shows, the clock and the date.
    EXPECT_EQ(form->CamCPULabelTop->Hint(),
              "Camera frame rate and CPU usage\\n 8:05:11 AM\\nWednesday, 31 January 2024");
    Tick();
    EXPECT_EQ(form->CamCPULabelTop->Hint(),
              "Camera frame rate and CPU usage\\n 8:05:12 AM\\nWednesday, 31 January 2024");
}

// Feeds one scripted processor reading to each tick and checks the interval reached, together with
// the caption that is written only when the interval changes.
TEST_F(SupervisorTest, TheFrameIntervalFollowsThreeReadingsInARowAboveOrWellBelowTheLimit)
{
    struct Row
    {
        const char* why;
        double start;  // ms
        std::vector<double> readings;  // percent, one a tick
        double end;
        const char* shown;  // "" left as it was
    };
    // Three frames in one second give 333.33 ms, which is both the usual start and the floor that
    // the interval never goes below.
    const double configured = 1000.0 / 3.0;
    // The limit is 70, so 65 lies between 63 (90 % of it) and the limit and resets both counts.
    // Three readings of 80 add 10 ms, of 97 add 100, of 100 add 1000. On the way back 1110 ms of
    // excess loses 1000 after three low readings and 100 after three more, leaving 10.
    const Row rows[] = {
        {"above 99 %", configured, {100, 100, 100}, configured + 1000, "1333.0"},
        {"above 95 %", configured, {97, 97, 97}, configured + 100, "433.0"},
        {"above the limit", configured, {80, 80, 80}, configured + 10, "343.0"},
        {"twice only", configured, {100, 100}, configured, ""},
        {"a reading between resets the count", configured, {80, 80, 65, 80, 80}, configured, ""},
        {"six readings, two steps", configured, {80, 80, 80, 80, 80, 80}, configured + 20, "353.0"},
        {"at or below 90 % of it", configured + 30, {63, 63, 63}, configured + 20, "353.0"},
        {"never below the configured interval", configured + 5, {10, 10, 10}, configured, "333.0"},
        {"at the configured interval", configured, {10, 10, 10, 10, 10, 10}, configured, ""},
        {"a reading below resets the count above", configured, {80, 80, 10, 80, 80}, configured, ""},
        {"back by the step it went", configured + 1000, {10, 10, 10}, configured, "333.0"},
        {"back by the largest step the excess holds", configured + 1110, {10, 10, 10, 10, 10, 10},
         configured + 10, "343.0"},
    };
    TCamera::TConfiguration& camera = *engine->Camera->Configuration;
    camera.FrameNumber = 3;
    camera.FrameSeconds = 1;
    engine->MaxCpuUsage = 70;
    engine->Running = engine->Ready = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        form->Supervisor = {};
        camera.AdjustFrameRate = true;
        camera.FrameInterval = row.start;
        // Emptied first, so an empty caption afterwards proves that nothing was written.
        form->FrameIntervalStaticText->SetCaption("");
        std::size_t next = 0;
        // Hands out the readings in order. The tick must ask exactly once, since a second call in
        // one tick would run past the end of the row's list.
        form->Steps.ReadCpuUsage = [&] { return row.readings[next++]; };
        Tick(static_cast<int>(row.readings.size()));
        EXPECT_NEAR(camera.FrameInterval, row.end, 1e-9);
        EXPECT_EQ(form->FrameIntervalStaticText->Caption(), row.shown);
    }

    // Left alone while stopped, not ready, switched off or in a mode.
    const std::vector<std::function<void(bool)>> holds = {
        [&](bool on) { engine->Running = !on; },
        [&](bool on) { engine->Ready = !on; },
        [&](bool on) { camera.AdjustFrameRate = !on; },
        [&](bool on) { engine->PlayerMode = on; },
        [&](bool on) { engine->Configuring = on; },
    };
    // Each hold is applied to a fresh state and lifted again, so one condition at a time has to
    // stop the adjustment. Three readings of 100 would otherwise add 1000 ms.
    for (std::size_t i = 0; i < holds.size(); ++i) {
        SCOPED_TRACE("hold " + std::to_string(i));
        form->Supervisor = {};
        camera.AdjustFrameRate = true;
        camera.FrameInterval = configured;
        form->Steps.ReadCpuUsage = [] { return 100.0; };
        holds[i](true);
        Tick(3);
        holds[i](false);
        EXPECT_NEAR(camera.FrameInterval, configured, 1e-9);
    }
    engine->Running = engine->Ready = false;
}

// Clients of the web server asking for large pictures, each a new one to scale and encode, are
// no load of the camera's: "Adjust Frame Rate" counted the web server's work as this copy's, and a
// copy serving eight such clients slowed its camera from 10 fps to under 1. The real processor
// readings of the tick drive the adjustment here, while the server works as hard as it can.
TEST_F(SupervisorTest, WebImageClientsDoNotSlowTheCamera)
{
    TCamera::TConfiguration& camera = *engine->Camera->Configuration;
    const double configured = 1000.0 / 3.0;
    camera.FrameNumber = 3;
    camera.FrameSeconds = 1;
    camera.FrameInterval = configured;
    camera.AdjustFrameRate = true;
    engine->MaxCpuUsage = 50;
    engine->Running = engine->Ready = true;
    TCorvaWebServer& web = *engine->WebServer;
    // Port 0 lets the system choose a free one; the address for the clients is put together later
    // from BoundPort.
    web.BindAddress = "127.0.0.1";
    web.Port = "0";
    ASSERT_TRUE(web.StartServer()) << web.StartError;

    // The stock picture answers for a camera nobody runs; it changes as often as a camera's
    // frames, so that nearly every answer is a new picture to scale.
    const std::string picture = engine->Utility->DataFolder + "WWW/images/unavailable.jpg";
    // Two pictures that differ only in their shade, so that each swap changes the file's content.
    std::vector<std::string> frames;
    for (const std::uint8_t shade : {60, 180}) {
        TImage image(640, 480);
        std::fill(image.MutableBits(), image.MutableBits() + image.ByteSize(), shade);
        const std::vector<std::uint8_t> jpeg = EncodeJpeg(image);
        frames.emplace_back(jpeg.begin(), jpeg.end());
    }
    // Put in place before any client starts, so the first request already finds one of the
    // pictures.
    ASSERT_EQ(WriteFileAtomic(picture, frames[0]), TWriteResult::Written);
    std::atomic<bool> stop{false};
    // Begins with frame 1, since frame 0 was just written, and swaps them ten times a second. Each
    // write replaces the file through WriteFileAtomic, as the server may be reading it.
    std::thread camera10fps([&] {
        for (std::size_t i = 1; !stop; ++i) {
            WriteFileAtomic(picture, frames[i % 2]);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(web.HttpServer->BoundPort()) +
                            "/image.jpg?resolution=2048x1536";
    std::vector<std::unique_ptr<QProcess>> clients;
    // The clients are processes of their own, so their work is not done by this program. They go
    // on after any error and stop only when killed.
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<QProcess>());
        clients.back()->start("/usr/bin/python3",
                              {"-c",
                               "import sys, urllib.request\n"
                               "while True:\n"
                               "    try: urllib.request.urlopen(sys.argv[1], timeout=60).read()\n"
                               "    except Exception: pass\n",
                               QString::fromStdString(url)});
    }
    // Has to run before any further assertion that can leave the test: destroying a std::thread
    // that was not joined ends the whole program.
    const auto finish = [&] {
        for (const auto& client : clients) {
            client->kill();
            client->waitForFinished(-1);
        }
        stop = true;
        camera10fps.join();
        web.StopServer();
        engine->Running = engine->Ready = false;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    // Waits until the server is producing pictures, so the readings are taken under load. The
    // deadline keeps a server that never answers from blocking the test.
    while (web.ImagesMade < 2 && Clock::now() < deadline)
        PumpMessages(20);
    const int madeBefore = web.ImagesMade;

    // Six readings of half a second: two rounds of three that would each lengthen the interval.
    // The program's own reading, as the window's start sets it.
    std::string readings;
    // Keeps every reading as text for the failure message, since the real load differs from run to
    // run.
    form->Steps.ReadCpuUsage = [&] {
        const double reading = engine->CpuUsage->GetCpuUsage();
        readings += std::to_string(reading) + " ";
        return reading;
    };
    form->Supervisor = {};
    Tick();
    for (int i = 0; i < 6; ++i) {
        PumpMessages(500);
        Tick();
    }
    const int made = web.ImagesMade - madeBefore;
    finish();
    // Placed after finish, because ASSERT returns from the test at once.
    ASSERT_GE(madeBefore, 2) << "the clients were not served";
    EXPECT_GT(made, 0);
    // The bound is about 366.7 ms. Two steps of 10 would stay below it, while a single step of 100
    // gives 433.3 and fails.
    EXPECT_LE(camera.FrameInterval, configured * 1.1) << "readings " << readings << ", made " << made;
}

// ---- Motion window and failures ----

TEST_F(SupervisorTest, TheMotionCountEndsWithItsWindow)
{
    // The window is 5 seconds: a first motion 6 seconds ago clears the count, one 4 seconds ago
    // keeps it.
    struct Row
    {
        const char* why;
        double since;  // seconds since the first motion
        int count;
        int left;
    };
    const Row rows[] = {
        {"window over", 6, 4, 0},
        {"window open", 4, 4, 4},
        {"nothing counted", 60, 0, 0},
    };
    engine->Camera->Configuration->NumberOfSeconds = 5;
    // The window is measured on the steady clock, which is fixed at 1000 here; the tick moves only
    // the wall clock.
    SetSteadyClockForTesting([] { return 1000.0; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        engine->FirstMotionTime = 1000.0 - row.since;
        engine->MotionCount = row.count;
        Tick();
        EXPECT_EQ(engine->MotionCount, row.left);
    }
    SetSteadyClockForTesting({});
}

TEST_F(SupervisorTest, TheTickHoldsOrReleasesTheRemotePollerButNotOnASkippedTick)
{
    TRemote::TConfiguration& remote = *engine->Remote->Configuration;
    ASSERT_NE(engine->Remote->RemoteThread, nullptr);
    TRemoteThread& thread = *engine->Remote->RemoteThread;
    remote.EnableRemoteControl = true;
    remote.EnableURL = true;
    remote.RemoteURL = "http://127.0.0.1:9/Remote.html";  // never fetched: the thread's copy is off
    ASSERT_TRUE(thread.Suspended());
    // The skipped tick must leave the thread suspended although every setting already asks for it
    // to run; the next tick releases it.
    form->SkipDisplayOnce = true;
    Tick();
    EXPECT_TRUE(thread.Suspended());
    Tick();
    EXPECT_FALSE(thread.Suspended());
    // Switching off the page alone is enough to hold the thread again, with remote control itself
    // still on.
    remote.EnableURL = false;
    Tick();
    EXPECT_TRUE(thread.Suspended());
}

TEST_F(SupervisorTest, AStepThatFailsIsReportedAndTheTimerRunsAgain)
{
    qvtest::TLoopbackServer page([](const qvtest::TSeenRequest&) {
        qvtest::TReply reply;
        reply.Body = "up";
        return reply;
    });
    engine->ConnectionCheckType = 3;
    engine->ConnectionCheckPeriod = 0;
    engine->ConnectionCheckFails = 3;
    engine->InternetCheckAddress = page.Base() + "/";
    engine->NotifyOnConnect = engine->NotifyBySMS = true;
    // Sets the failure count at its limit directly. With the page answering, the very first tick
    // then sends the notice, which throws.
    form->Supervisor.NetworkFails = 3;
    form->Steps.SendSMSNotice = [](const std::string&) { throw std::runtime_error("gateway gone"); };
    // The label is written later in the tick than the network step, so its text shows whether the
    // tick got that far.
    form->DateTimeLabel->SetCaption("before");
    Tick();
    EXPECT_NE(LogText().find("TCorvaForm::TickTimerTimer: gateway gone"), std::string::npos) << LogText();
    EXPECT_EQ(form->DateTimeLabel->Caption(), "before") << "the rest of the tick is left out";
    EXPECT_TRUE(form->TickTimer->Enabled());
    // The page is still up and the hook would still throw, so reaching the label shows that the
    // failed notice is not sent again.
    Tick();
    EXPECT_EQ(form->DateTimeLabel->Caption(), " 8:05:10 AM");
}

// ---- Configuration prompt ----

TEST_F(SupervisorTest, AnUnconfiguredSystemOpensConfigurationModeAfterSayingSo)
{
    // Takes back what SetUp prepared, so that the tick finds an unconfigured system.
    engine->Configured = false;
    // Announced before the tick, because the box opens and is answered inside it.
    dialogs->ExpectMessageBox(idOk, "The Quorvane Security System requires further configuration.\r\n"
                                    "The Configuration page will now be opened.");
    Tick();
    EXPECT_TRUE(engine->Configuring);
    EXPECT_EQ(dialogs->Pending(), 0u);
    Tick();  // configuration mode is open: no second prompt
}

} // namespace
