// The scheduler with the main window: the real thread on a test clock reporting to the real form,
// the form's handling of its messages, and F11 on the window with the status line and its light.
#include "ui/thread_fixture.h"

#include "gui_actions.h"

#include "alarmio/input_ports.h"
#include "alarmio/schedule.h"
#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "store/recorder.h"
#include "toolkit/label.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace threadtest;

// 16 December 2026 is a Wednesday.
TDateTime At(int hour, int minute = 0, int second = 0)
{
    // The whole day plus a fraction for the time, so At(17, 0, 1) is one second after five in the
    // afternoon of that day.
    return EncodeDate(2026, 12, 16) + EncodeTime(hour, minute, second, 0);
}

// One schedule in whole hours. With the defaults, {"early", 8, 17} is an enabled schedule from
// 08:00 to 17:00 with security on.
struct Plan
{
    const char* name;
    int start;  // hours
    int stop;
    bool security = true;
    bool enabled = true;
};

// The scheduler's thread sends its messages to the form's window; the watch notes them in "seen"
// as they arrive and the form then acts on them, which shows in "camera", the engine's flags, the
// log and the status line. "change n" names the schedule at index n; "state 1" tells of the flags
// and "state 0" of whether a schedule is in force.
class SchedulerWindowTest : public ThreadMessagesTest
{
protected:
    void SetUp() override
    {
        ThreadMessagesTest::SetUp();
        engine->IniFile = folders.data.File("Quorvane.ini");
        qvtest::WriteFile(engine->IniFile, "[General]\r\n");
        // While this is set, the form does not let the schedules switch the system, as the
        // "initialising" row further down shows.
        engine->Starting = false;
        // The camera is a stand-in that starts and stops at once.
        engine->Camera->Configuration->Enabled = true;
        // These note the call and nothing else; they do not touch the engine's Running flag
        // themselves.
        engine->Capture.Start = [this] { camera.push_back("start"); };
        engine->Capture.Stop = [this] { camera.push_back("stop"); };
        engine->Capture.Connected = [] { return true; };
        // The scheduler's thread reads the time while the test moves it, hence the atomic double
        // behind the clock.
        SetClockForTesting([this] { return TDateTime(clock.load()); });
        watch.OnMessage = [this](const AppMessageEvent& m) {
            if (m.Message() == WM_SCHEDULECHANGE || m.Message() == WM_SCHEDULESTATE)
                seen.push_back((m.Message() == WM_SCHEDULECHANGE ? "change " : "state ") + std::to_string(m.LParam()));
        };
        // A Qt event filter sees an event before the widget does and runs on the widget's own
        // thread, so "seen" is written and read on one thread and needs no lock.
        form->Widget()->installEventFilter(&watch);
    }
    void TearDown() override
    {
        form->Widget()->removeEventFilter(&watch);
        FreeEngine();
        // After FreeEngine, because the clock reads a member of this fixture and the engine's
        // scheduler reads the clock.
        SetClockForTesting({});
        ThreadMessagesTest::TearDown();
    }

    TScheduler::TConfiguration& Settings() { return *engine->Scheduler->Configuration; }
    TSchedulerThread& Thread() { return *Settings().SchedulerThread; }

    // Appends to the schedules already there, so a test that loads again clears the list first. A
    // failed ASSERT in here leaves this helper but not the test that called it.
    void Load(const std::vector<Plan>& plans, bool on = true)
    {
        for (const Plan& p : plans) {
            // The index is the list's size before the push, so it equals the schedule's position:
            // 0, then 1.
            auto s = std::make_unique<TSchedule>(hub.get(), &Settings(), static_cast<int>(Settings().Schedules.size()));
            s->Name = p.name;
            s->Enabled = p.enabled;
            s->StartTime = EncodeTime(p.start, 0, 0, 0);
            s->StopTime = EncodeTime(p.stop, 0, 0, 0);
            s->EnableSecurity = p.security;
            Settings().Schedules.push_back(std::move(s));
        }
        Settings().EnableScheduler = on;
        // Gives the thread its own copies of the schedules. A schedule changed after this call
        // needs the call again before the thread knows of it.
        ASSERT_TRUE(Settings().AddModifyDeleteSchedules());
    }

    // The real thread, its passes a little apart so that a test does not wait for seconds.
    void StartThread()
    {
        // Set while the thread is not yet running, so that its first wait is already the short
        // one.
        Thread().PassIntervalMs = 20;
        Thread().Resume();
        ASSERT_TRUE(WaitForPasses(1));
    }
    // Waits until a whole pass has run after this call (every message of it handled).
    bool WaitForPasses(std::uint64_t count)
    {
        // With 7 passes done, a count of 2 waits for 9. Pass 8 may have begun before the call and
        // read the old clock, but pass 9 begins after it. This is why the tests wait for two
        // passes once they have moved the clock.
        const std::uint64_t target = Thread().Passes.load() + count;
        // Events are handled while waiting, since the thread's messages need the window to take
        // them.
        return PumpUntil([&] { return Thread().Passes.load() >= target; });
    }
    // Searches the whole log. Where an older entry could match, the tests remember the log's
    // length and search from there.
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

    std::atomic<double> clock{At(9)};
    HeartbeatWatch watch;
    std::vector<std::string> seen;
    std::vector<std::string> camera;
};

// ---- The thread and the form ----

TEST_F(SchedulerWindowTest, TheFirstPassAnnouncesEachScheduleInForceAndTheState)
{
    Load({{"early", 8, 17}, {"late", 18, 20}});
    StartThread();
    // At 09:00 just "early" (08:00 to 17:00) is in force, so there is one change, for index 0,
    // then the flags and then the any-active state. "late" begins at 18:00 and is not mentioned.
    EXPECT_EQ(seen, (std::vector<std::string>{"change 0", "state 1", "state 0"}));
    EXPECT_TRUE(Logged("\"early\" Started"));
    EXPECT_FALSE(Logged("\"late\""));
    EXPECT_TRUE(Settings().ScheduleActive());
    EXPECT_TRUE(engine->Running);
    EXPECT_TRUE(engine->Recorder->Configuration->RecordImages);
    EXPECT_TRUE(engine->Recorder->Configuration->NewSequence);
    EXPECT_EQ(form->StartStopRecorderButton->Caption(), "  End Record");

    // Nothing changes: nothing more is said.
    seen.clear();
    ASSERT_TRUE(WaitForPasses(2));
    EXPECT_TRUE(seen.empty());
}

TEST_F(SchedulerWindowTest, SavingTheSettingsDoesNotAnnounceASchedulesStartAgain)
{
    Load({{"early", 8, 17}});
    StartThread();
    // Fills the pages from the settings first, because accepting them reads the pages back; the
    // file name on the page points the save at the test's own file.
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    form->ConfigFileNameEdit->SetText(engine->IniFile);
    seen.clear();
    // Each reload raises this count. Without the check below, a save that reloaded nothing would
    // pass the test for the wrong reason.
    const std::uint64_t reloads = Thread().Reloads;
    form->AcceptConfigButtonClick(nullptr);
    ASSERT_GT(Thread().Reloads, reloads);  // the settings were saved and the copies reloaded
    ASSERT_TRUE(WaitForPasses(2));

    EXPECT_TRUE(seen.empty());
    const std::string log = LogText();
    // The first and the last place found are the same, so the start was not logged a second time.
    EXPECT_EQ(log.find("\"early\" Started"), log.rfind("\"early\" Started"));
    EXPECT_TRUE(Settings().EnableScheduler);
    // The reload made a new copy of the schedule, and the copy has taken over that it is in force.
    EXPECT_TRUE(Thread().Schedules.at(0)->Active);
}

// Ok closes the pane whose opening stopped the system: at once, the system is as the schedule in
// force wants it, started with its recorder, without a word that the schedule started again; with
// no schedule in force it stays stopped.
TEST_F(SchedulerWindowTest, OkLeavesTheSystemAsTheScheduleInForceWantsItAtOnce)
{
    struct Row
    {
        const char* why;
        double at;
        bool running;
    };
    const Row rows[] = {
        {"outside the schedule: stopped", At(7), false},
        {"within it: started again", At(9), true},
    };
    form->Show();
    // The pages' device list holds no capture device here: Ok makes the camera the network one.
    engine->Capture.StartStopNetwork = [this](bool on) {
        camera.push_back(on ? "start" : "stop");
        engine->Running = on;
        return true;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        clock = row.at;
        Settings().Schedules.clear();
        Load({{"early", 8, 17}});
        // The thread is started in the first row and kept; later rows feed new schedules to the
        // running thread.
        if (!Thread().Started())
            StartThread();
        ASSERT_TRUE(WaitForPasses(2));
        ASSERT_EQ(engine->Running, row.running);
        // Taken before the pane opens, so that the recorder can be compared with what it was
        // before the system was stopped.
        const bool recording = engine->Recorder->Configuration->RecordImages;
        qvtest::ClickInTheMiddle(form->ConfigButton->Widget());
        ASSERT_TRUE(engine->Configuring);
        ASSERT_FALSE(engine->Running);
        // Cleared after the pane has opened and stopped the system, so that what follows is the
        // work of Ok alone.
        seen.clear();
        camera.clear();
        const std::string log = LogText();

        qvtest::ClickInTheMiddle(form->AcceptConfigButton->Widget());
        ASSERT_FALSE(engine->Configuring);
        EXPECT_EQ(engine->Running, row.running);
        // Within the schedule exactly one start is expected. A second one would mean that Ok and
        // the thread had both switched the system on.
        EXPECT_EQ(camera, row.running ? std::vector<std::string>{"start"} : std::vector<std::string>{});
        EXPECT_EQ(engine->Recorder->Configuration->RecordImages, recording);
        ASSERT_TRUE(WaitForPasses(2));
        EXPECT_EQ(engine->Running, row.running);
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(LogText().find("\"early\" Started", log.size()), std::string::npos);
    }
}

// A reload gives the thread fresh copies of the schedules; what was in force stays so. The reload is
// no change (nothing said again), and the end of the schedule that ran before it stops the system
// as it would have without the reload, even when the next pass is the first one after the end.
TEST_F(SchedulerWindowTest, AReloadIsNoChangeAndTheEndOfTheScheduleThatRanStopsTheSystem)
{
    struct Row
    {
        const char* why;
        bool (*reload)(TScheduler::TConfiguration&);
        double at;  // the clock at the first pass after the reload
        bool running;
        std::vector<std::string> said;
    };
    // Neither lambda captures anything, which is what lets them convert to the plain function
    // pointer in Row.
    const auto fromThePage = [](TScheduler::TConfiguration& c) { return c.AddModifyDeleteSchedules(); };
    const auto fromTheFile = [](TScheduler::TConfiguration& c) {
        return c.WriteToIniFile(nullptr) && c.ReadFromIniFile(nullptr);
    };
    // At 12:00 "early" still runs and nothing may be said. At 17:00:01 it has been over for a
    // second, and the first pass with the new copies has to notice an end that it knows of just
    // from the state carried over.
    const Row rows[] = {
        {"the page's reload, within the schedule", fromThePage, At(12), true, {}},
        {"the page's reload, past its end", fromThePage, At(17, 0, 1), false, {"change 0", "state 0"}},
        {"the file's reload, within the schedule", fromTheFile, At(12), true, {}},
        {"the file's reload, past its end", fromTheFile, At(17, 0, 1), false, {"change 0", "state 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        clock = At(9);
        Settings().Schedules.clear();
        Load({{"early", 8, 17}});
        if (!Thread().Started())
            StartThread();
        ASSERT_TRUE(WaitForPasses(2));
        ASSERT_TRUE(engine->Running);
        seen.clear();
        const std::string log = LogText();

        // Held, so that no pass comes between the reload and the clock's move.
        Thread().Suspend();
        // The result is kept and checked after Resume, so that a failed reload does not leave the
        // test with its thread still suspended.
        const bool reloaded = row.reload(Settings());
        clock = row.at;
        Thread().Resume();
        ASSERT_TRUE(reloaded);
        ASSERT_TRUE(WaitForPasses(2));
        EXPECT_EQ(engine->Running, row.running);
        EXPECT_EQ(Settings().ScheduleActive(), row.running);
        EXPECT_EQ(seen, row.said);
        // The search begins at the old end of the log, past the "Started" written when the row was
        // set up.
        EXPECT_EQ(LogText().find("\"early\" Started", log.size()), std::string::npos);
        EXPECT_EQ(LogText().find("\"early\" Stopped", log.size()) != std::string::npos, !row.running);
    }
}

TEST_F(SchedulerWindowTest, AStopAndAStartInOneSecondAreTwoChangesInNameOrder)
{
    struct Row
    {
        const char* why;
        bool laterSecurity;
        std::vector<std::string> messages;
    };
    // Something is in force both before and after 10:00, so no "state 0" is due in either row. In
    // the second row security goes from on to off, which brings the one "state 1".
    const Row rows[] = {
        {"the same flags: no state", true, {"change 0", "change 1"}},
        {"security differs: the flags' state, never the any-active one", false, {"change 0", "change 1", "state 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Settings().Schedules.clear();
        clock = At(9, 59, 59);
        // "a" ends at the very hour "b" begins. The clock stands at 09:59:59, and the step to
        // 10:00 makes one pass see both the stop and the start.
        Load({{"a", 8, 10}, {"b", 10, 12, row.laterSecurity}});
        if (!Thread().Started())
            StartThread();
        ASSERT_TRUE(WaitForPasses(2));
        seen.clear();
        clock = At(10);
        ASSERT_TRUE(WaitForPasses(2));
        EXPECT_EQ(seen, row.messages);
        EXPECT_TRUE(Logged("\"a\" Stopped"));
        EXPECT_TRUE(Logged("\"b\" Started"));
        EXPECT_EQ(Settings().ScheduleSecurity(), row.laterSecurity);
    }
}

TEST_F(SchedulerWindowTest, AScheduleStoppingWhileALaterNamedOneRunsLeavesItsFlagsInForce)
{
    // Two windows across midnight, neither letting alerts through nor recording: the first by
    // name stops while the other still runs.
    const struct
    {
        const char* name;
        double start, stop;
    } plans[] = {{"A short", EncodeTime(23, 59, 0, 0), EncodeTime(0, 0, 30, 0)},
                 {"Z shop", EncodeTime(23, 58, 0, 0), EncodeTime(0, 5, 0, 0)}};
    for (const auto& p : plans) {
        // Built by hand because Plan holds whole hours and has no recorder setting. A stop earlier
        // than the start means the window runs past midnight.
        auto s = std::make_unique<TSchedule>(hub.get(), &Settings(), static_cast<int>(Settings().Schedules.size()));
        s->Name = p.name;
        s->Enabled = true;
        s->StartTime = p.start;
        s->StopTime = p.stop;
        s->EnableSecurity = s->EnableRecorder = false;
        Settings().Schedules.push_back(std::move(s));
    }
    Settings().EnableScheduler = true;
    ASSERT_TRUE(Settings().AddModifyDeleteSchedules());
    // At 23:58:30 "Z shop" is in force and "A short" is not yet.
    clock = At(23, 58, 30);
    StartThread();
    // The steps are 23:59:30 with both running, then 00:00:31, one second after "A short" ends,
    // then 00:03:30 with "Z shop" still on. The later two are added to the evening's time to reach
    // the 17th; At(0, 0, 31) would be the morning of the 16th.
    const double steps[] = {At(23, 59, 30), At(23, 59, 30) + EncodeTime(0, 1, 1, 0), At(23, 59, 30) + EncodeTime(0, 4, 0, 0)};
    for (double at : steps) {
        clock = at;
        ASSERT_TRUE(WaitForPasses(2));
        SCOPED_TRACE(FormatDateTime("hh:nn:ss", at));
        EXPECT_TRUE(Settings().ScheduleActive()) << "\"Z shop\" is in force throughout";
        // If the stop of "A short" cleared the shared flags, alerts would come through here
        // although "Z shop" still blocks them.
        EXPECT_FALSE(Settings().ScheduleSecurity()) << "alerts stay blocked";
        EXPECT_FALSE(Settings().ScheduleRecorder()) << "the recorder stays off";
    }
    EXPECT_TRUE(Logged("\"A short\" Stopped"));
    EXPECT_FALSE(Logged("\"Z shop\" Stopped"));
}

TEST_F(SchedulerWindowTest, APanicRecordsWhateverTheScheduleSaysAndItsEndReturnsToTheSchedule)
{
    struct Row
    {
        const char* why;
        double endsAt;  // the panic's cancel
        bool running;  // afterwards
    };
    const Row rows[] = {
        {"the schedule ends during the panic: the system stops at its cancel", At(17, 0, 1), false},
        {"the schedule still in force: the system goes on, the recorder off", At(16, 59, 50), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // "shop", 08:00 to 17:00, keeps the recorder off; the panic comes at 16:59:30.
        clock = At(16, 59, 30);
        Settings().Schedules.clear();
        Load({{"shop", 8, 17}});
        // Changes the settings' schedule, not the thread's copy, so the next line has to hand the
        // copies over again.
        Settings().Schedules[0]->EnableRecorder = false;
        ASSERT_TRUE(Settings().AddModifyDeleteSchedules());
        if (!Thread().Started())
            StartThread();
        ASSERT_TRUE(WaitForPasses(2));
        ASSERT_TRUE(engine->Running);
        const TRecorder::TConfiguration& recorder = *engine->Recorder->Configuration;
        EXPECT_FALSE(Settings().Recording(recorder.RecordImages)) << "the schedule keeps the recorder off";

        TInputPorts::TConfiguration& inputs = *engine->InputPorts->Configuration;
        inputs.StartPanicRecorder = true;
        // Stands for both the panic and its cancel. PanicActive is turned over after the call, so
        // the two presses run PanicStartRecorder with opposite values.
        const auto press = [&] {
            inputs.PanicStartRecorder();
            inputs.PanicActive = !inputs.PanicActive;
        };
        press();
        EXPECT_TRUE(Settings().Recording(recorder.RecordImages)) << "the panic records";
        camera.clear();
        // In the first row this moves past 17:00, so the schedule ends while the panic is on. The
        // thread notices it, but the stop is held back until the cancel.
        clock = row.endsAt;
        ASSERT_TRUE(WaitForPasses(2));
        EXPECT_TRUE(engine->Running) << "nothing stops the panic";
        EXPECT_TRUE(camera.empty());
        EXPECT_TRUE(Settings().Recording(recorder.RecordImages));

        press();
        EXPECT_EQ(engine->Running, row.running);
        // The cancel makes up for the held-back stop, once. With the schedule still in force at
        // 16:59:50 the camera is not touched, and just the recorder goes off.
        EXPECT_EQ(camera, row.running ? std::vector<std::string>{} : std::vector<std::string>{"stop"});
        EXPECT_FALSE(Settings().Recording(recorder.RecordImages)) << "as the schedule wants";
        // Back in force for the next row.
        clock = At(16, 59, 30);
        ASSERT_TRUE(WaitForPasses(2));
        ASSERT_TRUE(engine->Running);
    }
}

TEST_F(SchedulerWindowTest, ADisabledSchedulerOrScheduleSendsNothing)
{
    // It is 09:00, within both windows, so nothing but the switches keeps the thread silent: first
    // the scheduler's own, then that of the one schedule loaded.
    Load({{"off", 8, 17, true, false}, {"on", 8, 17}}, false);
    StartThread();
    ASSERT_TRUE(WaitForPasses(2));
    EXPECT_TRUE(seen.empty());
    Settings().Schedules.clear();
    Load({{"off", 8, 17, true, false}});
    ASSERT_TRUE(WaitForPasses(2));
    EXPECT_TRUE(seen.empty());
}

TEST_F(SchedulerWindowTest, TheAnyActiveStateSwitchesTheSystemOnlyOutsideTheModesAndWithTheSchedulerOn)
{
    using E = TCorvaForm::TCorva;
    struct Row
    {
        const char* why;
        // A pointer to a member flag lets one loop set and clear a different mode in each row.
        bool E::*mode;  // set for the row; null: none
        bool schedulerOn;
        bool switched;
    };
    const Row rows[] = {
        {"the main window", nullptr, true, true},
        {"initialising", &E::Starting, true, false},
        {"configuring", &E::Configuring, true, false},
        {"editing the grid", &E::GridMode, true, false},
        {"the player", &E::PlayerMode, true, false},
        {"the security log", &E::SecurityLogMode, true, false},
        {"the scheduler off", nullptr, false, false},
    };
    Thread().PublishState({false, false, true});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        engine->Running = false;
        if (row.mode)
            engine->*row.mode = true;
        Settings().EnableScheduler = row.schedulerOn;
        // The thread is not started in this test. Its state is set by hand and the message is sent
        // with its id, so that the form takes it as coming from the engine's scheduler.
        Thread().AnyActive = true;
        Thread().RecorderFlag = false;
        camera.clear();
        form->Dispatch(Message(WM_SCHEDULESTATE, Thread().ThreadId(), 0));
        EXPECT_EQ(engine->Running, row.switched);
        EXPECT_EQ(camera, row.switched ? std::vector<std::string>{"start"} : std::vector<std::string>{});
        // The copies follow the thread whatever the state.
        EXPECT_TRUE(Settings().ScheduleActive());
        if (row.mode)
            engine->*row.mode = false;
        // Sends the inactive state with the mode already cleared, so that the next row starts from
        // a stopped system and copies that say nothing is in force.
        engine->Running = false;
        Thread().AnyActive = false;
        form->Dispatch(Message(WM_SCHEDULESTATE, Thread().ThreadId(), 0));
    }
}

TEST_F(SchedulerWindowTest, AStartOrStopIsSentOnlyAsTheScheduleAsks)
{
    auto& gateways = engine->SMS->Configuration->Gateways;
    // Gateways 0 and 1; the second is made the picture gateway below, so a notice by SMS reaches
    // one of the two and the expected count is never above 1.
    for (int i = 0; i < 2; ++i)
        gateways.push_back(std::make_unique<TSMSGateway>(hub.get(), engine->SMS->Configuration.get(), i));
    gateways[1]->NotifyByMMS = true;  // the picture gateway gets no status notice
    Load({{"shop", 8, 17}});
    struct Row
    {
        const char* why;
        bool started;
        bool onStart, onStop, bySMS, byEmail;
        int smsCalls;  // the gateways asked: only the one that is no picture gateway
        bool email;
    };
    // The second row has SMS and e-mail both on and still expects neither, because it is a start
    // and just stops are to be notified. The last row is the reverse case.
    const Row rows[] = {
        {"a stop, by e-mail on stop", false, false, true, false, true, 0, true},
        {"a start, only stops notified", true, false, true, true, true, 0, false},
        {"a start by SMS", true, true, false, true, false, 1, false},
        {"a stop, nothing asked", false, true, false, true, true, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The log is deleted for each row, so that the searches and the count below see this row's
        // entries and no older ones.
        std::remove(folders.data.File("Quorvane.log").c_str());
        // The thread's own copy is edited, since that is what the form looks at when a change
        // arrives. The thread is not running, so nothing else touches it.
        TSchedule& copy = *Thread().Schedules.at(0);
        copy.Active = row.started;
        copy.NotifyOnStart = row.onStart;
        copy.NotifyOnStop = row.onStop;
        copy.NotifyBySMS = row.bySMS;
        copy.NotifyByEmail = row.byEmail;
        form->Dispatch(AppMessageEvent(WM_SCHEDULECHANGE, Thread().ThreadId(), 0,
                                       TScheduleChangeNote{Thread().Reloads}));
        EXPECT_TRUE(Logged(row.started ? "\"shop\" Started" : "\"shop\" Stopped"));
        // A failed e-mail or SMS puts the default text back.
        if (!row.email && row.smsCalls == 0) {
            EXPECT_EQ(Status(), row.started ? "\"shop\" Started" : "\"shop\" Stopped");
        }
        // The gateways have no receivers: each SendSMS says so once.
        const std::string text = LogText();
        int calls = 0;
        // Each find starts one character after the last match, which counts every entry once and
        // ends the loop at npos.
        for (std::size_t at = 0; (at = text.find("SendSMS: SMS Parameters or Receivers undefined", at)) != std::string::npos;
             ++at)
            ++calls;
        EXPECT_EQ(calls, row.smsCalls);
        // With no receiver the engine's SendEmail says so: the call is seen there.
        EXPECT_EQ(Logged("TCorvaForm::TCorva::SendEmail: No Email Receivers Enabled"), row.email);
    }
}

TEST_F(SchedulerWindowTest, AChangeFromBeforeAReloadOrFromAnotherThreadIsNotHeard)
{
    Load({{"shop", 8, 17}});
    const std::uint64_t old = Thread().Reloads;
    // Marked as in force before and after the reload, so that a message wrongly heard would have a
    // start to log.
    Thread().Schedules.at(0)->Active = true;
    ASSERT_TRUE(Settings().AddModifyDeleteSchedules());
    Thread().Schedules.at(0)->Active = true;
    // The first message has a valid index but carries the count from before the reload, when the
    // index could have meant another schedule. The second carries the present count, but index 5
    // lies outside a list of one.
    form->Dispatch(AppMessageEvent(WM_SCHEDULECHANGE, Thread().ThreadId(), 0, TScheduleChangeNote{old}));
    form->Dispatch(AppMessageEvent(WM_SCHEDULECHANGE, Thread().ThreadId(), 5, TScheduleChangeNote{Thread().Reloads}));
    EXPECT_FALSE(Logged("\"shop\""));

    // Not the engine's scheduler: the form never frees it, so the test owns it.
    Seen stranger;
    // A second thread of the scheduler's kind sends the same two messages to the same window. It
    // is declared after "stranger", which it writes to, and so is destroyed before it.
    Script other(form->Handle(), tkScheduler, stranger,
                 [](ScriptBody& self) {
                     self.Send(WM_SCHEDULECHANGE, 0, TScheduleChangeNote{0});
                     self.Send(WM_SCHEDULESTATE, 0);
                 },
                 20);
    other.Resume();
    ASSERT_TRUE(PumpUntil([&] { return stranger.Finished(); }));
    const std::vector<std::int32_t> replies = stranger.Replies();
    // One reply to the announcement the thread makes by itself and one to each of the two sends.
    // The window accepts the announcement and then refuses both messages.
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], Ack);  // its announcement
    EXPECT_NE(replies[1], Ack);
    EXPECT_NE(replies[2], Ack);
    EXPECT_FALSE(Logged("\"shop\""));
}

// ---- F11 on the window ----

TEST_F(SchedulerWindowTest, F11SwitchesTheSchedulerWithItsStatusLineAndLight)
{
    IniFile(engine->IniFile).WriteString("Scheduler", "Enable Scheduler", "1");
    IniFile ini(engine->IniFile);
    ini.WriteString("Scheduler", "Enabled 1", "1");
    ini.WriteString("Scheduler", "Name 1", "office");
    ini.WriteString("Scheduler", "Start Time 1", "08:00:00 AM");
    ini.WriteString("Scheduler", "Stop Time 1", "05:00:00 PM");
    ASSERT_TRUE(Settings().ReadFromIniFile(&ini));
    // Evaluates the schedules directly on the test's thread, as the scheduler's own thread is not
    // started here. At 09:00 "office" is in force, so the status line can name its end at five.
    ASSERT_TRUE(Thread().ProcessSchedules(false));
    engine->SetStatusMessage(false);
    engine->SetStatusIndicators();
    EXPECT_EQ(Status(), "\"office\" Stops on Dec 16, 2026 at 5:00:00 PM");
    EXPECT_EQ(engine->IndicatorGlyph(form->SchedulerStatusLabelButton), 12);

    auto pressF11 = [&] {
        // Sent to a button, not to the form, so the key has to work while a control inside the
        // window receives it. sendEvent delivers at once and does not take the event over, so it
        // may live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
        QCoreApplication::sendEvent(form->ExitButton->Widget(), &press);
    };
    pressF11();
    EXPECT_EQ(Status(), "Scheduler OFF");
    EXPECT_EQ(form->StatusLabel->FontColor(), clWhite);
    EXPECT_EQ(engine->IndicatorGlyph(form->SchedulerStatusLabelButton), 13);
    // A fresh IniFile reads what was written. The switch is stored at once, and the schedule's
    // name is still in place.
    EXPECT_EQ(IniFile(engine->IniFile).ReadString("Scheduler", "Enable Scheduler", ""), "0");
    EXPECT_EQ(IniFile(engine->IniFile).ReadString("Scheduler", "Name 1", ""), "office");

    pressF11();
    // The default text again; the schedule shows once the thread has evaluated it anew.
    EXPECT_EQ(Status(), "No Alerts");
    EXPECT_EQ(engine->IndicatorGlyph(form->SchedulerStatusLabelButton), 12);
    EXPECT_EQ(IniFile(engine->IniFile).ReadString("Scheduler", "Enable Scheduler", ""), "1");
    // The text "No Alerts" above holds until a pass has looked at the schedules again; this call
    // stands in for that pass, and then the end of "office" is back.
    ASSERT_TRUE(Thread().ProcessSchedules(false));
    engine->SetStatusMessage(false);
    EXPECT_EQ(Status(), "\"office\" Stops on Dec 16, 2026 at 5:00:00 PM");
}

} // namespace
