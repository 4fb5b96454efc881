// The alert decision: which detections become alerts (arming, schedule, hit count and window, the
// guard time after a start, readiness, the cap per period), the cancel countdown, the choice
// between firing at once and waiting for the images after the trigger, and the last-motion
// picture of the web pages.
#include "engine/alert_fixture.h"

#include "alarmio/schedule.h"
#include "alarmio/scheduler_thread.h"
#include "engine/alert_store.h"
#include "message_wait.h"

#include "notify/sms_gateway.h"
#include "runtime/utility.h"
#include "video/image_files.h"

#include <filesystem>


namespace {

using alerttest::AlertTest;
using alerttest::Start;
using alerttest::Steady;

// ---- Which detections become alerts ----

struct TEvent
{
    double at;  // seconds after Start
    // 1 is a motion and 2 an input trigger. The hit count, its window and the guard time bind
    // motions only; arming, schedule and cap hold back an input trigger too.
    int type;
    double wallDays = 0;  // the wall clock set off by this many days (an NTP correction)
};

// One row of the decision table. Its events run in order on the same engine, so counts and periods
// build up from one event to the next, and alerting must list the zero-based index of every event
// that raises an alert.
struct TDecisionCase
{
    const char* name;
    std::vector<TEvent> events;
    std::vector<int> alerting;  // indexes of the events that raise an alert
    // Optional. It runs after the shared defaults are set, so it can override them, for example
    // with a StartTime that puts the events inside the guard time.
    std::function<void(TCorvaForm::TCorva&)> prepare = {};
};

// In the second row, the motions at 0 to 3 count four and the one at 6 comes too late. That late
// motion does not count towards the next group: 7, 7.5, 8, 8.5 and 9 make five, so index 9 alerts.
// Had it counted, 8.5 would have been the fifth. In the cap row with three alerts an hour, 0, 10
// and 20 pass, 30 and 40 are refused, and 3601 opens a period in which 3602 passes as well.
const std::vector<TDecisionCase> DecisionCases = {
    {"four quick motions only count, the fifth within the window alerts",
     {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, {4}},
    {"a fifth motion six seconds after the first raises nothing and the count starts again",
     {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {6, 1}, {7, 1}, {7.5, 1}, {8, 1}, {8.5, 1}, {9, 1}}, {9}},
    {"motion within the guard time after a start raises nothing",
     {{0, 1}, {0.5, 1}, {1, 1}, {1.5, 1}, {2, 1}, {5, 1}, {5.5, 1}, {6, 1}, {6.5, 1}, {7, 1}}, {9},
     [](TCorvaForm::TCorva& e) { e.StartTime = Steady(0); }},
    {"an input trigger needs neither the count, the window nor the guard time",
     {{0, 2}}, {0},
     [](TCorvaForm::TCorva& e) { e.StartTime = Steady(0); }},
    {"an input trigger still needs arming", {{0, 2}}, {}, [](TCorvaForm::TCorva& e) { e.Armed = false; }},
    {"an input trigger still needs a schedule with security",
     {{0, 2}}, {},
     [](TCorvaForm::TCorva& e) { e.Scheduler->Configuration->SchedulerThread->PublishState({true, true, false}); }},
    {"an active schedule with security lets it through",
     {{0, 2}}, {0},
     [](TCorvaForm::TCorva& e) {
         // Only the third value differs from the row above, so that is the one that grants or
         // denies security. The loop's default has it false too, but with the first value false it
         // blocks nothing.
         e.Scheduler->Configuration->SchedulerThread->PublishState({true, true, true});
     }},
    {"an input trigger still needs the cap: the fourth within the hour is refused, the first after it "
     "opens a new period",
     {{0, 2}, {10, 2}, {20, 2}, {30, 2}, {40, 2}, {3601, 2}, {3602, 2}}, {0, 1, 2, 5, 6},
     [](TCorvaForm::TCorva& e) { e.MaxAlerts = 3; e.MaxAlertsPeriod = 1; }},
    {"a period of 0 hours is read as one hour",
     {{0, 2}, {3000, 2}, {3601, 2}}, {0, 2},
     [](TCorvaForm::TCorva& e) { e.MaxAlerts = 1; e.MaxAlertsPeriod = 0; }},
    {"Max Alerts 0 never caps",
     {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}, {0, 1, 2, 3, 4, 5},
     [](TCorvaForm::TCorva& e) { e.MaxAlerts = 0; }},
    {"a trigger of another type only reaches the status", {{0, 3}}, {}},
    {"with Number of Motions 1 every motion may alert", {{0, 1}, {1, 1}}, {0, 1},
     [](TCorvaForm::TCorva& e) { e.Camera->Configuration->NumberOfMotions = 1; }},
    // The windows are measured on the steady clock: setting the wall clock changes none of them.
    {"a wall clock set back a day after the start does not stretch the guard time",
     {{5, 1, -1}, {5.5, 1, -1}, {6, 1, -1}, {6.5, 1, -1}, {7, 1, -1}}, {4},
     [](TCorvaForm::TCorva& e) { e.StartTime = Steady(0); }},
    {"a wall clock set back a day within the window does not let a late fifth motion through",
     {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {6, 1, -1}}, {}},
    {"a wall clock set forward a day within the window does not refuse a timely fifth motion",
     {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1, 1}}, {4}},
    {"a wall clock set back a day within a period still opens the next period an hour on",
     {{0, 2}, {10, 2, -1}, {3601, 2, -1}}, {0, 2},
     [](TCorvaForm::TCorva& e) { e.MaxAlerts = 1; e.MaxAlertsPeriod = 1; }},
};

// Runs every row through ProcessAlert and detects an alert by a new "record" step, the last step
// of an alert that fires.
TEST_F(AlertTest, DetectionsBecomeAlertsByArmingScheduleCountWindowAndCap)
{
    for (const TDecisionCase& c : DecisionCases) {
        SCOPED_TRACE(c.name);
        TCorvaForm::TCorva& e = *engine;
        // All rows share one engine, and the clock jumps back for each of them, so a count or
        // period start left by the previous row would change the outcome.
        e.MotionCount = 0;
        e.AlertCount = 0;
        e.AlertPeriodStart = 0;
        e.MaxAlerts = 0;
        e.MaxAlertsPeriod = 1;
        e.Armed = e.Ready = true;
        // A start one day back puts the guard time far behind; rows that test it move StartTime to
        // Steady(0).
        e.StartTime = Steady(-86400);
        e.Scheduler->Configuration->SchedulerThread->PublishState({false, true, false});
        Camera().NumberOfMotions = 5;
        if (c.prepare)
            c.prepare(e);
        std::vector<int> alerting;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            At(c.events[i].at);
            wallShift = c.events[i].wallDays;
            // Steps pile up over the whole table, so an alert shows as a rise in the count, not as
            // a count above zero.
            const int recorded = Count("record");
            e.ProcessAlert(c.events[i].type, 2, 1);
            if (Count("record") > recorded)
                alerting.push_back(static_cast<int>(i));
            e.Ready = true;  // as the notification delay would, so that only the rules decide
        }
        EXPECT_EQ(alerting, c.alerting);
    }
}

// Checks the path from a saved schedule edit, through the scheduler thread's published state, to
// the next decision in ProcessAlert.
TEST_F(AlertTest, AScheduleEditedWhileItRunsGovernsTheNextDecision)
{
    // The real scheduler thread, on the test's wall clock: "shop", 08:00 to 17:00, in force.
    TCorvaForm::TCorva& e = *engine;
    TScheduler::TConfiguration& s = *e.Scheduler->Configuration;
    TSchedulerThread& thread = *s.SchedulerThread;
    auto shop = std::make_unique<TSchedule>(e.Utility, &s, 0);
    shop->Name = "shop";
    shop->Enabled = true;
    shop->StartTime = EncodeTime(8, 0, 0, 0);
    shop->StopTime = EncodeTime(17, 0, 0, 0);
    s.Schedules.push_back(std::move(shop));
    s.EnableScheduler = true;
    // The schedule is handed over before Resume, so the thread's first pass already has it to work
    // on.
    ASSERT_TRUE(s.AddModifyDeleteSchedules());
    thread.PassIntervalMs = 20;
    thread.Resume();
    // Whole passes, every message of them handled by the form.
    const auto passes = [&](std::uint64_t count) {
        // The target is relative to the current count, so the helper can be used again and again:
        // called with 2 at pass 7, it returns once the count reaches 9.
        const std::uint64_t target = thread.Passes.load() + count;
        return qvtest::PumpUntil([&] { return thread.Passes.load() >= target; });
    };
    ASSERT_TRUE(passes(2));

    struct Row
    {
        const char* why;
        bool security;  // "Enable Security" as Ok saves it
        int alerts;  // of one input trigger
    };
    // The order on, off, on tests the change in both directions; the last row shows that a block
    // does not outlive the setting that caused it.
    const Row rows[] = {
        {"ticked: the alert passes", true, 1},
        {"unticked and saved: the next alert is blocked", false, 0},
        {"ticked again and saved: the next alert passes", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // As Ok saves the page: the thread held, its copies reloaded, then one silent pass.
        thread.Suspend();
        s.Schedules[0]->EnableSecurity = row.security;
        ASSERT_TRUE(s.AddModifyDeleteSchedules());
        // This pass runs on the test's own thread while the scheduler is held, so the new state is
        // in force before Resume and the "at once" check need not wait for a pass.
        ASSERT_TRUE(thread.ProcessSchedules(false));
        thread.Resume();
        // The second round repeats the trigger after further passes, which must neither lift the
        // block nor bring one back.
        for (const char* when : {"at once", "after the passes that see no change"}) {
            SCOPED_TRACE(when);
            // An alert that fires clears Ready, which would refuse the next trigger whatever the
            // schedule says.
            e.Armed = e.Ready = true;
            const int before = Count("record");
            e.ProcessAlert(2, 0, 0);
            EXPECT_EQ(Count("record") - before, row.alerts);
            ASSERT_TRUE(passes(2));
        }
    }
}

TEST_F(AlertTest, AnAlertShowsTheWallClockTimeEvenWhenTheClockWasSetBack)
{
    wallShift = -1;
    engine->ProcessAlert(2, 0, 0);
    ASSERT_EQ(Count("record"), 1);
    // The shown time follows the wall clock, here one day back, although the windows for counting
    // and capping run on the steady clock.
    EXPECT_EQ(engine->LastAlertTime, Start - 1);
}

TEST_F(AlertTest, AMotionThatRaisesNothingNamesItsCellWhenArmedAndReady)
{
    engine->ProcessAlert(1, 3, 2);
    // The caption swaps the arguments: the call passes 3 and then 2, and the text reads [2:3].
    EXPECT_EQ(form->StatusPanel->Caption(), "Motion at [2:3]");
    EXPECT_EQ(form->StatusPanelTop->Caption(), "Motion at [2:3]");
    // TColor holds blue, green and red from the high byte down, so 0x019CFF has full red, some
    // green and hardly any blue: the orange of a motion without an alert, against clRed for an
    // alert.
    EXPECT_EQ(form->StatusPanel->Color(), TColor(0x019CFF));
    EXPECT_TRUE(form->StatusTimer->Enabled());
    EXPECT_TRUE(steps.empty());

    // While the status timer runs, a further motion leaves the line alone.
    form->StatusPanel->SetCaption("an alert on show");
    engine->ProcessAlert(1, 4, 4);
    EXPECT_EQ(form->StatusPanel->Caption(), "an alert on show");
}

TEST_F(AlertTest, NotArmedAMotionOnlyColoursTheLineOrange)
{
    engine->Armed = false;
    form->StatusPanel->SetCaption("Active in 20 secs");
    // Six motions are one more than an armed engine needs, so if they were counted while disarmed,
    // an alert or a count above 0 would show.
    for (int i = 0; i < 6; ++i)
        engine->ProcessAlert(1, 0, 0);
    EXPECT_EQ(form->StatusPanel->Caption(), "Active in 20 secs");
    EXPECT_EQ(form->StatusPanel->Color(), TColor(0x019CFF));
    EXPECT_EQ(engine->MotionCount, 0);
    EXPECT_TRUE(steps.empty());
}

TEST_F(AlertTest, NothingHappensWhileTriggersAreRefusedOrAModeIsOpen)
{
    const std::vector<std::pair<const char*, std::function<void(TCorvaForm::TCorva&)>>> gates = {
        {"triggers not accepted", [](TCorvaForm::TCorva& e) { e.DetectorAccepted = false; }},
        {"configuring", [](TCorvaForm::TCorva& e) { e.Configuring = true; }},
        {"grid editing", [](TCorvaForm::TCorva& e) { e.GridMode = true; }},
    };
    for (const auto& [name, close] : gates) {
        SCOPED_TRACE(name);
        TCorvaForm::TCorva& e = *engine;
        // Every gate is opened again before one is closed, so each row tests a single gate by
        // itself.
        e.DetectorAccepted = true;
        e.Configuring = e.GridMode = false;
        close(e);
        form->StatusPanel->SetCaption("unchanged");
        // An input trigger needs no hit count, so with the gate open this one call would raise an
        // alert.
        e.ProcessAlert(2, -1, -1);
        EXPECT_EQ(form->StatusPanel->Caption(), "unchanged");
        EXPECT_FALSE(form->StatusTimer->Enabled());
        // Still zero, so the trigger was refused before the alert was even noted.
        EXPECT_EQ(e.LastAlertTime, 0);
    }
}

// ---- The raised alert ----

TEST_F(AlertTest, PanicOrNoActionShowsTheAlertButRunsNoCountdownAndStaysReady)
{
    const std::vector<std::pair<const char*, std::function<void(TCorvaForm::TCorva&)>>> cases = {
        {"panic", [](TCorvaForm::TCorva& e) { e.InputPorts->Configuration->PanicActive = true; }},
        {"no action", [](TCorvaForm::TCorva& e) { e.Run->Configuration->RunPrograms = false; }},
    };
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        TCorvaForm::TCorva& e = *engine;
        // Undoes the previous row's preparation, so panic and no action are tested apart.
        e.InputPorts->Configuration->PanicActive = false;
        e.Run->Configuration->RunPrograms = true;
        // A delay of 10 would show up in sliced if a countdown ran, which gives the zero below its
        // meaning.
        Camera().TriggerDelay = 10;
        // Switched off so that the check at the end of the row proves this alert started the timer
        // again.
        form->StatusTimer->SetEnabled(false);
        prepare(e);
        e.ProcessAlert(2, -1, -1);
        EXPECT_EQ(form->StatusPanel->Caption(), "Switch Closed");
        EXPECT_EQ(form->StatusPanel->Color(), clRed);
        EXPECT_EQ(form->StatusPanelTop->Caption(), "Switch Closed");
        EXPECT_EQ(e.LastAlertTime, now);
        EXPECT_EQ(sliced, 0);  // no countdown
        // As nothing was fired, the alert must not use up readiness; a later trigger can still
        // act.
        EXPECT_TRUE(e.Ready);
        EXPECT_TRUE(steps.empty());
        EXPECT_TRUE(form->StatusTimer->Enabled());
    }
}

// The picture itself is written when a web server asks for this copy's status (the window's
// status exchange tests it); a trigger alone writes nothing into the shared folder.
TEST_F(AlertTest, TheLastMotionTimeIsUnavailableWhileTheBufferIsEmptyElseTheNewestFramesAndNoFileIsWritten)
{
    engine->ProcessAlert(2, -1, -1);
    EXPECT_EQ(qvtest::ReadFile(OwnTriggerImage()), enginetest::PlaceholderBytes);
    EXPECT_EQ(engine->TriggerImageCaption, "Image Unavailable");

    // The alert above cleared Ready; without this the next trigger would not get through to update
    // the caption.
    engine->Ready = true;
    engine->USDateFormat = false;
    // 4 March gives different text in each order: 04/03/2026 with the day first, 03/04/2026 in the
    // US form.
    const TDateTime taken = EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 8);
    // The older frame is from the day before, so picking it by mistake would give 03/03/2026 in
    // both date forms.
    engine->ImageBuffer->Add(Frame(16, 8, 10), hub->FileTimeStamp(taken - 1));
    engine->ImageBuffer->Add(Frame(16, 8, 200), hub->FileTimeStamp(taken));
    engine->ProcessAlert(2, -1, -1);
    EXPECT_EQ(engine->TriggerImageCaption.substr(0, 10), "04/03/2026");
    // No web server asked: the placeholder written at construction is the only file.
    EXPECT_EQ(qvtest::ReadFile(OwnTriggerImage()), enginetest::PlaceholderBytes);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folders.data.File("WWW/images/camera")))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);

    engine->Ready = true;
    engine->USDateFormat = true;
    engine->ProcessAlert(2, -1, -1);
    EXPECT_EQ(engine->TriggerImageCaption.substr(0, 10), "03/04/2026");
}

TEST_F(AlertTest, TheArchiveMovieIsMadeOnlyOnceTheAlertIsRecorded)
{
    // A kill while the movie is made must not cost the alert: its row comes first.
    TCorvaForm::TCorva& e = *engine;
    TImages::TConfiguration& archive = *e.Images->Configuration;
    archive.SaveImages = true;
    archive.SaveAVIMovie = true;
    archive.ImageFolder = folders.data.File("Archive/");
    // One second before Start. The divisor must be a double, as 1 / 86400 in whole numbers is 0
    // and both frames would get the same time.
    e.ImageBuffer->Add(Frame(16, 8, 10), hub->FileTimeStamp(Start - 1 / 86400.0));
    e.ImageBuffer->Add(Frame(16, 8, 200), hub->FileTimeStamp(Start));
    e.ProcessAlert(2, -1, -1);
    // "movie" has to follow "record": should the program die while the movie is made, the alert's
    // row is already there.
    EXPECT_EQ(steps, (std::vector<std::string>{"archive", "programs", "record", "movie"})) << LogText();
    // The store makes the movie after the alert's record, off the window's thread.
    e.AlertStore->Finish();
    int movies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(archive.ImageFolder))
        movies += entry.path().extension() == ".avi";
    EXPECT_EQ(movies, 1);
    EXPECT_FALSE(e.ArchiveMovie);
}

// ---- The cancel countdown ----

TEST_F(AlertTest, ACountdownOfFiveShowsFiveToOneThenTheAlertFires)
{
    Camera().TriggerDelay = 5;
    std::vector<std::string> shown;
    // The countdown calls the script as it waits, with the milliseconds so far, so the test can
    // look at the form while ProcessAlert is still running. One sample at each full second
    // collects the five captions.
    script = [&](int ms) {
        if (ms % 1000 == 0)
            shown.push_back(form->StatusPanel->Caption());
        // Halfway through the first second the exit controls have to offer the cancel, while the
        // detector gate and the start/stop button are closed.
        if (ms == 500) {
            EXPECT_EQ(form->ExitButton->Caption(), "  Cancel");
            EXPECT_EQ(form->ExitButton->Hint(), "Cancel Trigger");
            EXPECT_EQ(form->Exit1->Caption(), "Cancel");
            EXPECT_FALSE(engine->DetectorAccepted);
            EXPECT_TRUE(engine->AlertInProgress);
            EXPECT_FALSE(form->StartStopButton->Enabled());
            EXPECT_TRUE(form->ExitButton->Enabled());
        }
    };
    engine->ProcessAlert(1, 0, 0);  // Number of Motions 5: four only count
    engine->ProcessAlert(1, 0, 0);
    engine->ProcessAlert(1, 0, 0);
    engine->ProcessAlert(1, 0, 0);
    EXPECT_TRUE(steps.empty());
    // The fifth motion starts the countdown, and the call returns only when it is over and the
    // alert has fired, so shown is complete on the next line.
    engine->ProcessAlert(1, 0, 0);

    const std::vector<std::string> expected = {"Cancel in 5 secs", "Cancel in 4 secs", "Cancel in 3 secs",
                                               "Cancel in 2 secs", "Cancel in 1 secs"};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(steps, (std::vector<std::string>{"programs", "record"}));
    EXPECT_NE(LogText().find("Front Door: Motion Trigger"), std::string::npos);
    EXPECT_FALSE(engine->Ready);
    // Firing loads the notification delay; Ready stays false meanwhile, which keeps further alerts
    // back.
    EXPECT_EQ(engine->NotificationCountdown, 300);
    EXPECT_FALSE(engine->AlertInProgress);
    EXPECT_TRUE(engine->DetectorAccepted);
    EXPECT_TRUE(engine->AlertRecorded);
    EXPECT_EQ(form->ExitButton->Caption(), "  Exit");
    EXPECT_EQ(form->ExitButton->Hint(), "Exit Quorvane Security System");
    EXPECT_EQ(form->Exit1->Caption(), "Exit");
    EXPECT_TRUE(form->StartStopButton->Enabled());
}

TEST_F(AlertTest, TriggerDelayZeroDecidesAtOnce)
{
    engine->ProcessAlert(2, -1, -1);
    EXPECT_EQ(sliced, 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"programs", "record"}));
    EXPECT_NE(LogText().find("Front Door: Input Trigger"), std::string::npos);
}


TEST_F(AlertTest, ACancelledCountdownLogsFiresAndRecordsNothingAndStaysReady)
{
    // Three independent ways to end the countdown: the user's button, the camera's state and the
    // end of the program. Each must leave the engine as if no alert had been due.
    const std::vector<std::pair<const char*, std::function<void()>>> cancels = {
        {"Exit", [this] { form->ExitButtonClick(form->ExitButton); }},
        {"the camera stops", [this] { engine->Running = false; }},
        {"the program ends", [] { SetApplicationTerminated(true); }},
    };
    for (const auto& [name, cancel] : cancels) {
        SCOPED_TRACE(name);
        Camera().TriggerDelay = 5;
        // The row in which the camera stops leaves Running false, which would end the next row's
        // countdown for the wrong reason.
        engine->Running = true;
        engine->Ready = true;
        engine->AlertRecorded = false;
        sliced = 0;
        script = [&](int ms) {
            if (ms == 1500)
                cancel();
        };
        engine->ProcessAlert(2, -1, -1);
        // Cleared straight after the call, or the terminated state would carry over into whatever
        // runs next.
        SetApplicationTerminated(false);
        // The cancel comes at 1500 ms of a 5000 ms countdown; ending by 2100 shows that the wait
        // notices it within about half a second.
        EXPECT_LE(sliced, 2100);
        EXPECT_TRUE(steps.empty());
        EXPECT_EQ(LogText().find("Input Trigger"), std::string::npos);
        EXPECT_TRUE(engine->Ready);
        EXPECT_FALSE(engine->AlertInProgress);
        EXPECT_FALSE(engine->AnyPending());
        EXPECT_TRUE(engine->DetectorAccepted);
        EXPECT_EQ(form->ExitButton->Caption(), "  Exit");
    }
    // Still ready: the next trigger alerts at once.
    Camera().TriggerDelay = 0;
    // Drops the callback that cancels at 1500 ms, so nothing interferes with the final alert.
    script = {};
    engine->ProcessAlert(2, -1, -1);
    EXPECT_EQ(Count("record"), 1);
}

TEST_F(AlertTest, TriggersDuringTheCountdownAreIgnored)
{
    Camera().TriggerDelay = 3;
    TDateTime firstAlert = 0;
    script = [&](int ms) {
        // The script runs inside the first ProcessAlert, so these calls are nested in its
        // countdown, as a trigger handled during the wait would be.
        if (ms == 1500) {
            firstAlert = engine->LastAlertTime;
            engine->ProcessAlert(2, -1, -1);
            // Even with the gate open again (an image store dispatch restores it).
            engine->DetectorAccepted = true;
            // With DetectorAccepted true, something other than that gate has to refuse this call.
            engine->ProcessAlert(2, -1, -1);
            engine->DetectorAccepted = false;
        }
    };
    engine->ProcessAlert(2, -1, -1);
    EXPECT_EQ(engine->LastAlertTime, firstAlert);
    EXPECT_EQ(Count("record"), 1);
    // Exactly one countdown of three seconds; a nested one would have added its own time.
    EXPECT_EQ(sliced, 3000);
}

// ---- Firing at once or waiting for the images after the trigger ----

TEST_F(AlertTest, ImagesAfterZeroFiresEveryActionAtOnceInOrder)
{
    TCorvaForm::TCorva& e = *engine;
    e.SMS->Configuration->NotifyBySMS = true;
    // Two gateways, numbered 0 and 1, show that each is sent to, in the order of the list.
    e.SMS->Configuration->Gateways.push_back(std::make_unique<TSMSGateway>(hub.get(), e.SMS->Configuration.get(), 0));
    e.SMS->Configuration->Gateways.push_back(std::make_unique<TSMSGateway>(hub.get(), e.SMS->Configuration.get(), 1));
    // The archive makes an alert wait when images after the trigger are wanted, as the next test
    // shows; with none wanted it has to run within the call.
    e.Images->Configuration->SaveImages = true;
    e.FTP->Configuration->UploadImages = true;
    e.Email->Configuration->NotifyByEmail = true;
    e.Email->Configuration->AttachAllImages = true;
    Outputs().EnableOutputs = Outputs().EnableKlaxon = true;

    e.ProcessAlert(2, -1, -1);
    // The siren comes first and the record last, so an alert is recorded only after its actions
    // have been started.
    const std::vector<std::string> order = {"siren", "sms 0", "sms 1", "archive", "upload", "email", "programs", "record"};
    EXPECT_EQ(steps, order);
    ASSERT_EQ(Outputs().SirenRequests.size(), 1u);
    EXPECT_TRUE(Outputs().SirenRequests[0].On);
    EXPECT_EQ(Outputs().SirenRequests[0].Type, 1);
    EXPECT_FALSE(e.AnyPending());
    EXPECT_FALSE(e.AlertInProgress);
}

TEST_F(AlertTest, WithImagesAfterEveryActionWaitsOrNoneDoes)
{
    struct TWaitCase
    {
        const char* name;
        std::function<void(TCorvaForm::TCorva&)> enable;
        bool waits;
    };
    const std::vector<TWaitCase> cases = {
        {"SMS waits for the images, so the siren waits too",
         [](TCorvaForm::TCorva& e) {
             e.SMS->Configuration->NotifyBySMS = true;
             e.OutputPorts->Configuration->EnableOutputs = e.OutputPorts->Configuration->EnableKlaxonWav = true;
         },
         true},
        {"the archive waits", [](TCorvaForm::TCorva& e) { e.Images->Configuration->SaveImages = true; }, true},
        {"an upload of the trigger images only does not wait",
         [](TCorvaForm::TCorva& e) {
             e.FTP->Configuration->UploadImages = true;
             e.FTP->Configuration->UploadAllImages = false;
         },
         false},
        {"programs alone do not wait", [](TCorvaForm::TCorva&) {}, false},
    };
    for (const TWaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        TCorvaForm::TCorva& e = *engine;
        // A waiting row leaves its pending flags and AlertInProgress set and Ready false, any of
        // which could decide the next row in place of its own settings.
        e.Ready = true;
        e.ClearPending();
        e.AlertInProgress = false;
        e.SMS->Configuration->NotifyBySMS = false;
        e.Images->Configuration->SaveImages = false;
        e.FTP->Configuration->UploadImages = false;
        Outputs().EnableOutputs = Outputs().EnableKlaxonWav = false;
        Outputs().SirenRequests.clear();
        steps.clear();
        Camera().ImagesAfter = 20;
        c.enable(e);
        e.ProcessAlert(2, -1, -1);
        // This and the AnyPending check together prove all or nothing: a waiting alert must have
        // all six flags set, one that does not wait must have none. A mixed state fails one of the
        // two.
        EXPECT_EQ(e.PendingSMS && e.PendingArchive && e.PendingFTP && e.PendingEmail && e.PendingRun && e.PendingOutputs,
                  c.waits);
        EXPECT_EQ(e.AnyPending(), c.waits);
        EXPECT_EQ(e.AlertInProgress, c.waits);
        EXPECT_EQ(steps.empty(), c.waits);
        // Forbids a siren request only for a waiting alert; the other rows have no outputs
        // enabled, so they say nothing about the siren.
        EXPECT_TRUE(Outputs().SirenRequests.empty() || !c.waits);
        EXPECT_FALSE(e.Ready);
    }
}

TEST_F(AlertTest, ADelayedSirenIsLeftForLaterOnlyWhenTheOutputsAreAnAction)
{
    // The delay is set while the outputs are off, so the first alert must not leave a siren
    // waiting that nobody enabled.
    Outputs().DelaySiren = true;
    engine->ProcessAlert(2, -1, -1);
    EXPECT_FALSE(Outputs().SirenDelayed);  // the outputs are off

    engine->Ready = true;
    Outputs().EnableOutputs = Outputs().EnableKlaxon = true;
    engine->ProcessAlert(2, -1, -1);
    EXPECT_TRUE(Outputs().SirenDelayed);
    // A delayed siren is only marked for later; no request may be queued by this alert.
    EXPECT_TRUE(Outputs().SirenRequests.empty());
}

TEST_F(AlertTest, AnAlertIsFiredAndRecordedWhileAnEarlierNoticeThreadStillRuns)
{
    // Raises the count alone to pose as a running thread; no mail is sent here.
    engine->EmailThreadCount = 1;
    engine->ProcessAlert(2, -1, -1);
    EXPECT_EQ(steps, (std::vector<std::string>{"programs", "record"}));
    EXPECT_TRUE(engine->AlertRecorded);
}

TEST_F(AlertTest, AFailingActionIsReportedAndTheDetectorComesBack)
{
    // The countdown closes the detector gate and turns Exit into Cancel, so the checks below show
    // that both are put back even when a step fails afterwards.
    Camera().TriggerDelay = 2;
    failingStep = "programs";
    engine->ProcessAlert(2, -1, -1);
    EXPECT_NE(LogText().find("TCorvaForm::TCorva::ProcessAlert: step failed"), std::string::npos);
    EXPECT_TRUE(engine->DetectorAccepted);
    EXPECT_EQ(form->ExitButton->Caption(), "  Exit");
    // "programs" runs before "record", so the failure ends the alert before it is recorded.
    EXPECT_EQ(Count("record"), 0);
}

} // namespace
