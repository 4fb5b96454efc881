// The coordination tick of one copy against a process table of the test's and a state file in a
// private data folder: the records' upkeep, the requests other copies leave, the tiling's places,
// the shutdown, and both sides of the tiled-window swap when the other side never answers.
#include "engine/engine_fixture.h"

#include "engine/instance_slots.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/process_list.h"
#include "remote/corva_web_server.h"
#include "holding_child.h"
#include "lock_waits.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/shared/reg_data_access.h"
#include "runtime/system/system_control.h"
#include "runtime/utility.h"
#include "toolkit/glyph_button.h"
#include "toolkit/timer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QRect>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace {

const int Self = static_cast<int>(::getpid());
// Process ids of other copies; the test's process table says which run.
constexpr int Other = 1111;
constexpr int Third = 2222;
const TDateTime Today = EncodeDate(2026, 3, 4) + EncodeTime(12, 0, 0, 0);

double Seconds(double s)
{
    return s / 86400.0;
}

class FakePower : public TPowerBackEnd
{
public:
    explicit FakePower(bool accept, std::vector<std::string>& calls) : accept_(accept), calls_(calls) {}
    bool RequestShutdown(bool reboot, bool force, const std::string&, int timeoutSeconds) override
    {
        calls_.push_back(std::string(reboot ? "reboot" : "power-off") + (force ? " forced " : " ") +
                         std::to_string(timeoutSeconds) + " s");
        return accept_;
    }

private:
    bool accept_;
    std::vector<std::string>& calls_;
};

class CoordinationTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        SetClockForTesting([] { return Today; });
        SetRunningCopiesForTesting([this](std::vector<int>& ids) {
            ids = running;
            return true;
        });
        bool first = false;
        std::string refusal;
        ASSERT_TRUE(InitialiseInstances(*hub, first, refusal));
        Build();
        ASSERT_FALSE(engine->Failed());
        engine->Running = false;
    }
    void TearDown() override
    {
        SetPowerBackEnd(nullptr);
        EngineTest::TearDown();
        SetRunningCopiesForTesting({});
        SetClockForTesting({});
    }

    // Another copy's records as it writes them itself.
    void AddCopy(int pid, int slot, TDateTime stamp, int scale = 1, bool minimised = false)
    {
        TProcRegData process(hub.get(), slot);
        process.RegData->ProcessId = pid;
        process.RegData->InstanceId = slot;
        process.RegData->Handle = 77;
        process.RegData->Minimised = minimised;
        process.RegData->TimeStamp = stamp;
        ASSERT_TRUE(process.WriteToRegistry());
        TInstRegData instance(hub.get(), pid);
        instance.RegData->InstanceId = slot;
        instance.RegData->WindowSize = scale;
        ASSERT_TRUE(instance.WriteToRegistry());
    }
    TProcRegData& Own() { return *engine->GetProcRegData(); }
    // Changes this copy's record in the file, as another copy's request does.
    void Request(const std::function<void(TProcRegData::TRegData&)>& change)
    {
        TProcRegData& own = Own();
        change(*own.RegData);
        ASSERT_TRUE(own.WriteToRegistry());
    }
    // Changes this copy's record in the file as another copy does: read, change, write.
    void Rewrite(const std::function<void(TProcRegData::TRegData&)>& change)
    {
        TProcRegData other(hub.get(), 0);
        other.RegData->ProcessId = Self;
        ASSERT_TRUE(other.ReadFromRegistry());
        change(*other.RegData);
        ASSERT_TRUE(other.WriteToRegistry());
    }
    std::string Key(int pid, const std::string& key) const
    {
        return IniFile(hub->DataFolder + "QuorvaneData.ini").ReadString(std::to_string(pid), key, "(none)");
    }
    bool Section(const std::string& name) const
    {
        return IniFile(hub->DataFolder + "QuorvaneData.ini").SectionExists(name);
    }
    void Tick() { form->IPCTimerTimer(form->IPCTimer); }
    // A swap this copy (slot 1, scale 1) answered for Other (slot 2, scale 3) and gave back: both
    // slots' records are as their holders left them and the swap's key is gone.
    void ExpectSlotGivenBack()
    {
        EXPECT_EQ(hub->InstanceId, 1);
        EXPECT_EQ(Key(Self, "InstanceId"), "1");
        const IniFile state(hub->DataFolder + "QuorvaneData.ini");
        EXPECT_EQ(state.ReadString("Quorvane1", "WindowSize", ""), "1");
        EXPECT_EQ(state.ReadString("Quorvane1", "ProcessId", ""), std::to_string(Self));
        EXPECT_EQ(state.ReadString("Quorvane2", "ProcessId", ""), std::to_string(Other));
        EXPECT_EQ(state.ReadString("Quorvane2", "WindowSize", ""), "3");
        int value = 0;
        EXPECT_FALSE(hub->ReadStateInteger("Application", "Instance 1", value, false)) << "the key is gone";
    }

    std::vector<int> running{Self};
};

TEST_F(CoordinationTest, StaleRecordsAreClearedJudgedOnTheWholeDateAndEndedCopiesSectionsErased)
{
    running = {Self, Other, Third, 3333};
    AddCopy(Other, 2, Today - Seconds(179));  // fresh: within three minutes
    AddCopy(Third, 3, Today - 1 - Seconds(5));  // a day and five seconds old: stale
    AddCopy(3333, 4, Today - Seconds(181));
    AddCopy(4444, 5, Today);  // not in the process table: the copy has ended
    running = {Self, Other, Third, 3333};

    Tick();

    EXPECT_FALSE(Section("4444"));
    EXPECT_EQ(Key(Other, "Running"), "1");
    EXPECT_EQ(Key(Other, "Handle"), "77");
    for (int stale : {Third, 3333}) {
        EXPECT_EQ(Key(stale, "Running"), "0") << stale;
        EXPECT_EQ(Key(stale, "Handle"), "0") << stale;
        EXPECT_EQ(Key(stale, "StartStop"), "-1") << stale;
        EXPECT_EQ(Key(stale, "TimeStamp"), "1899-12-30") << stale;
    }
    EXPECT_EQ(Key(Self, "Running"), "1");
    // Instance records outlive their copies.
    EXPECT_TRUE(Section("Quorvane5"));
}

TEST_F(CoordinationTest, TheOwnRecordIsRefreshedOnceItIsMoreThan165SecondsOld)
{
    struct Row
    {
        const char* why;
        TDateTime stamp;
        bool refreshed;
    };
    for (const Row& row : {Row{"164 s old", Today - Seconds(164), false}, Row{"166 s old", Today - Seconds(166), true},
                           Row{"a day and ten seconds old", Today - 1 - Seconds(10), true}}) {
        Request([&](TProcRegData::TRegData& data) { data.TimeStamp = row.stamp; });
        Tick();
        EXPECT_EQ(Key(Self, "TimeStamp"), RecordTimeStampText(row.refreshed ? Today : row.stamp)) << row.why;
    }
}

TEST_F(CoordinationTest, AStartOrStopRequestTogglesOnlyWhenTheStateDiffersAndIsReset)
{
    struct Row
    {
        bool running;
        int request;
        bool toggles;
    };
    // Every toggle logs "Quorvane Started" or "Quorvane Stopped" (without a camera the start
    // does not stay armed, so the log is what tells).
    const auto toggles = [this] {
        const std::string log = LogText();
        int count = 0;
        for (const char* line : {"Quorvane Started", "Quorvane Stopped"})
            for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
                ++count;
        return count;
    };
    for (const Row& row : {Row{true, 1, false}, Row{false, 1, true}, Row{true, 0, true}, Row{false, 0, false},
                           Row{true, -1, false}}) {
        engine->Running = row.running;
        const int before = toggles();
        Request([&](TProcRegData::TRegData& data) { data.StartStop = row.request; });
        Tick();
        EXPECT_EQ(toggles() - before, row.toggles ? 1 : 0) << row.running << " asked " << row.request;
        EXPECT_EQ(Key(Self, "StartStop"), "-1") << row.running << " asked " << row.request;
    }
}

// A copy stopped while it holds the state file's lock (in a debugger, by Ctrl+Z; here a process of
// the test's that holds it) costs this copy its coordination, not its window: the tick waits for
// nothing and reports nothing, the log names the holder once the lock has been held past its wait
// and once only, and the tick after the holder let go does the work that was asked meanwhile.
TEST_F(CoordinationTest, WhileAnotherProcessHoldsTheStateLockTheTickLeavesItsWorkToALaterOne)
{
    // Short waits, so that a tick that still waited would be seen reporting rather than hang.
    const auto wait = std::chrono::milliseconds(200);
    TMutex::SetTimingForTesting(static_cast<int>(wait.count()), 20);
    struct TTiming
    {
        ~TTiming() { TMutex::SetTimingForTesting(0, 0); }
    } restore;
    engine->Running = false;
    Request([](TProcRegData::TRegData& data) { data.StartStop = 1; });
    const std::string name = TUtility::MutexName("State");
    const std::size_t logBefore = LogText().size();
    {
        qvtest::THoldingChild holder([name] { return (new TMutex(nullptr, name))->Acquire(1000); });
        ASSERT_TRUE(holder.Held());
        // Ticks until one begins the whole wait after the first ended, and three more.
        Tick();
        const auto afterFirst = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - afterFirst < wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Tick();
        }
        for (int i = 0; i < 4; ++i)
            Tick();
        const std::string logged = LogText().substr(logBefore);
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << "one line, no more:\n" << logged;
        EXPECT_NE(logged.find("The lock " + name + " is held by process " + std::to_string(holder.Pid())),
                  std::string::npos)
            << logged;
        EXPECT_EQ(Key(Self, "StartStop"), "1") << "nothing is done without the lock";
        EXPECT_TRUE(form->IPCTimer->Enabled());
    }
    Tick();
    EXPECT_EQ(Key(Self, "StartStop"), "-1");
    EXPECT_NE(LogText().find("Quorvane Started", logBefore), std::string::npos);
}

// Kiosk keys saved (Ok, Apply) while a copy stopped holding the state file's lock: the save waits
// for nothing and says on the status line that the keys wait, no tick reads the file's old keys
// back over them, and the first tick after the holder let go stores them.
TEST_F(CoordinationTest, KioskKeysSavedWhileAnotherProcessHoldsTheStateLockAreStoredByTheFirstTickThatHasIt)
{
    engine->IniFile = folders.data.File("Quorvane.ini");
    engine->RunAtStartup = false;  // no start with the session written from a test
    ASSERT_TRUE(engine->WriteToIniFile());
    const auto stateKey = [&](const char* key) {
        return IniFile(hub->DataFolder + "QuorvaneData.ini").ReadString("Application", key, "(none)");
    };
    ASSERT_EQ(stateKey("Kiosk Mode"), "0");
    qvtest::LongLockWaits longWaits;
    {
        const std::string name = TUtility::MutexName("State");
        qvtest::THoldingChild holder([name] { return (new TMutex(nullptr, name))->Acquire(1000); });
        ASSERT_TRUE(holder.Held());
        engine->KioskMode = engine->KioskOnStartup = true;
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { EXPECT_TRUE(engine->WriteToIniFile()); }));
        EXPECT_EQ(form->StatusLabel->Hint(), "Kiosk settings are stored once another copy releases the state file");
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { Tick(); }));
        EXPECT_TRUE(engine->KioskMode) << "the file's old key is not read back over the saved one";
        EXPECT_EQ(stateKey("Kiosk Mode"), "0");
    }
    Tick();
    EXPECT_EQ(stateKey("Kiosk Mode"), "1");
    EXPECT_EQ(stateKey("Kiosk On Startup"), "1");
    EXPECT_TRUE(engine->KioskMode);
    EXPECT_FALSE(engine->KioskKeysPending);
}

// "AutoRestartShell" saved with Ok while a copy stopped in the middle of a change holds the
// registry file waits for nothing; the first tick after the holder let go writes it.
TEST_F(CoordinationTest, TheShellKeySavedWhileAnotherProcessHoldsTheRegistryFileIsWrittenByTheFirstTickThatHasIt)
{
    engine->IniFile = folders.data.File("Quorvane.ini");
    engine->RunAtStartup = false;  // no start with the session written from a test
    ASSERT_TRUE(engine->WriteToIniFile());
    const std::string registry = ::DataFolder() + "QuorvaneRegistry.reg";
    const auto shellRestarts = [&](bool restarts) {
        return qvtest::ReadFile(registry).find(std::string("\"AutoRestartShell\"=dword:0000000") +
                                               (restarts ? "1" : "0")) != std::string::npos;
    };
    ASSERT_TRUE(shellRestarts(true)) << qvtest::ReadFile(registry);
    {
        qvtest::THoldingChild holder([registry] {
            const int fd = open((registry + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            return fd >= 0 && flock(fd, LOCK_EX) == 0;
        });
        ASSERT_TRUE(holder.Held());
        engine->KioskOnStartup = true;
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { EXPECT_TRUE(engine->WriteToIniFile()); }));
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { Tick(); }));
        EXPECT_TRUE(shellRestarts(true));
    }
    Tick();
    EXPECT_TRUE(shellRestarts(false)) << qvtest::ReadFile(registry);
    EXPECT_FALSE(engine->KioskShellPending);
}

// The window's own steps that mark this copy's record, while a copy stopped holding the state
// file's lock: a minimise, a restore and the web server's start and stop wait for nothing (the
// start's check of the other copies' servers among them, with an ended copy's section that only
// the lock's holder may erase), and the first tick after the holder let go writes the record as
// the window is.
TEST_F(CoordinationTest, TheWindowsOwnStepsWhileAnotherProcessHoldsTheStateLockAreRecordedByALaterTick)
{
    TCorvaWebServer& server = *engine->WebServer;
    server.BindAddress = "127.0.0.1";
    server.Port = "0";
    QWidget* webButton = form->StartWebServerButton->Widget();
    struct Row
    {
        const char* what;
        std::function<void()> act;
        const char* key;
        const char* before;
        const char* after;
    };
    const Row rows[] = {
        {"Start Server", [&] {
             QTest::mouseClick(webButton, Qt::LeftButton, {}, webButton->rect().center());
             EXPECT_TRUE(server.Listening());
         }, "WebServerStarted", "0", "1"},
        {"Stop Server", [&] {
             QTest::mouseClick(webButton, Qt::LeftButton, {}, webButton->rect().center());
             EXPECT_FALSE(server.Listening());
         }, "WebServerStarted", "1", "0"},
        {"minimise", [&] { form->AppMinimize(nullptr); }, "Minimised", "0", "1"},
        {"restore", [&] { form->AppRestore(nullptr); }, "Minimised", "1", "0"},
    };
    AddCopy(Other, 2, Today);  // ended: not in the process table
    qvtest::LongLockWaits longWaits;
    const std::string name = TUtility::MutexName("State");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(Key(Self, row.key), row.before);
        {
            qvtest::THoldingChild holder([name] { return (new TMutex(nullptr, name))->Acquire(1000); });
            ASSERT_TRUE(holder.Held());
            EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, row.act));
            EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { Tick(); }));
            EXPECT_EQ(Key(Self, row.key), row.before);
        }
        Tick();
        EXPECT_EQ(Key(Self, row.key), row.after);
    }
    EXPECT_FALSE(Section(std::to_string(Other))) << "the ended copy's section goes once the lock is free";
}

// The first tick after the start while a copy stopped holding the state file's lock: it reads this
// copy's records and takes the recorder's and the system's state the slot kept through a reboot
// without waiting for the lock, and the first coordination tick that has it writes them cleared, so
// that the next start does not take them again.
TEST_F(CoordinationTest, TheFirstTicksRecordsWhileAnotherProcessHoldsTheStateLockAreClearedByALaterTick)
{
    TCorvaForm::TCorva& e = *engine;
    e.Configured = true;
    e.FirstRun = false;
    e.HeapAdjusted = true;
    e.NotifyOnStart = e.KioskOnStartup = e.MinimizeAtStartup = e.LockOnStartup = e.StartAtStartup = false;
    e.TileOnStartup = false;
    e.PreserveStatusAfterReboot = true;
    TInstRegData& instance = *e.GetInstRegData();
    instance.RegData->RecorderRebootStatus = instance.RegData->SecurityRebootStatus = true;
    ASSERT_TRUE(instance.WriteToRegistry());
    std::vector<std::string> calls;
    form->Steps.SetRecording = [&](bool on) { calls.push_back(on ? "recording" : "not recording"); };
    form->Steps.StartStop = [&] { calls.push_back("start"); };
    const auto kept = [&](const char* key) {
        return IniFile(hub->DataFolder + "QuorvaneData.ini").ReadString("Quorvane1", key, "(none)");
    };
    qvtest::LongLockWaits longWaits;
    {
        const std::string name = TUtility::MutexName("State");
        qvtest::THoldingChild holder([name] { return (new TMutex(nullptr, name))->Acquire(1000); });
        ASSERT_TRUE(holder.Held());
        form->FirstTickPending = true;
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { form->TickTimerTimer(form->TickTimer); }));
        EXPECT_FALSE(form->FirstTickPending);
        EXPECT_EQ(calls, (std::vector<std::string>{"recording", "start"}));
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { Tick(); }));
        EXPECT_EQ(kept("RecorderRebootStatus"), "1");
        EXPECT_EQ(kept("SecurityRebootStatus"), "1");
    }
    Tick();
    EXPECT_EQ(kept("RecorderRebootStatus"), "0");
    EXPECT_EQ(kept("SecurityRebootStatus"), "0");
    EXPECT_EQ(calls.size(), 2u) << "the status is taken once";
}

TEST_F(CoordinationTest, ACloseRequestClosesTheWindowUnlessKioskModeHoldsItAndIsThenCleared)
{
    ASSERT_TRUE(hub->WriteStateBool("Application", "Kiosk Mode", true, true));
    Request([](TProcRegData::TRegData& data) { data.CloseWindow = true; });
    Tick();
    EXPECT_TRUE(engine->KioskMode);
    EXPECT_EQ(Key(Self, "CloseWindow"), "0") << "a request kiosk mode declines must not stand";
    EXPECT_TRUE(form->IPCTimer->Enabled());
    EXPECT_EQ(LogText().find("closing down"), std::string::npos);
    Tick();  // the cleared request no longer ends the tick early
    EXPECT_FALSE(form->SysCloseButton->Enabled()) << "kiosk mode's controls are off";

    ASSERT_TRUE(hub->WriteStateBool("Application", "Kiosk Mode", false, false));
    Request([](TProcRegData::TRegData& data) { data.CloseWindow = true; });
    Tick();
    EXPECT_FALSE(engine->KioskMode);
    EXPECT_NE(LogText().find("Quorvane Security System closing down"), std::string::npos);
    EXPECT_FALSE(form->IPCTimer->Enabled()) << "the close switches the coordination off";
}

TEST_F(CoordinationTest, BringToFrontRequestsReachEveryLiveCopyAndTheOwnIsCleared)
{
    running = {Self, Other, Third};
    AddCopy(Other, 2, Today);
    AddCopy(Third, 3, Today - Seconds(200));  // stale: cleared first, so not asked
    engine->ShowAllRequested = true;
    Tick();
    EXPECT_FALSE(engine->ShowAllRequested);
    EXPECT_EQ(Key(Other, "BringToFront"), "1");
    EXPECT_EQ(Key(Third, "BringToFront"), "0");
    EXPECT_EQ(Key(Self, "BringToFront"), "0") << "this copy's own request is served in the same tick";
}

TEST_F(CoordinationTest, AShutdownClosesTheOtherCopiesAsksThePowerBackEndOnceAndLogsTheOutcome)
{
    struct Row
    {
        bool accept;
        const char* logged;
        bool closes;
    };
    for (const Row& row : {Row{false, "Quorvane Shutdown Failed", false}, Row{true, "Quorvane Shutdown Successful", true}}) {
        running = {Self, Other};
        AddCopy(Other, 2, Today);
        std::vector<std::string> calls;
        SetPowerBackEnd(std::make_unique<FakePower>(row.accept, calls));
        engine->ShutdownRequested = true;
        Tick();
        EXPECT_EQ(calls, std::vector<std::string>{"power-off forced 15 s"});
        EXPECT_FALSE(engine->ShutdownRequested);
        EXPECT_EQ(Key(Other, "CloseWindow"), "1");
        EXPECT_EQ(Key(Self, "CloseWindow"), "1");
        const std::string log = LogText();
        const auto outcome = log.find(row.logged);
        ASSERT_NE(outcome, std::string::npos) << log;
        const auto closing = log.find("Quorvane Security System closing down");
        EXPECT_EQ(closing != std::string::npos, row.closes) << log;
        if (row.closes) {
            EXPECT_LT(outcome, closing) << "the shutdown is asked before this copy closes";
        }
        SetPowerBackEnd(nullptr);
    }
}

TEST_F(CoordinationTest, ATileRequestWritesEveryLiveWindowsPlaceOnTheGrid)
{
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(form->UsableArea(false, left, top, width, height));
    struct Place
    {
        int pid, left, top, width, height;
    };
    struct Row
    {
        const char* why;
        int otherScale;
        bool thirdMinimised;
        std::vector<Place> places;  // other copies only: this copy takes its own at once
    };
    const int w2 = width / 2, h2 = height / 2, w3 = width / 3;
    const std::vector<Row> rows{
        {"three of scale 1: a 2 x 2 grid, filled row by row", 1, false,
         {{Other, left + w2, top, w2, h2}, {Third, left, top + h2, w2, h2}}},
        {"a minimised window takes no place: two side by side", 1, true,
         {{Other, left + w2, top, w2, height}, {Third, -1, -1, -1, -1}}},
        {"a scale-2 window takes two thirds, the small ones the last column", 2, false,
         {{Other, left, top, 2 * w3, 2 * h2}, {Third, left + 2 * w3, top + h2, w3, h2}}},
        {"a scale no grid can hold counts as 1", 2000000000, false,
         {{Other, left + w2, top, w2, h2}, {Third, left, top + h2, w2, h2}}},
        {"and is logged once", 2000000000, false, {{Other, left + w2, top, w2, h2}, {Third, left, top + h2, w2, h2}}},
    };
    for (const Row& row : rows) {
        running = {Self, Other, Third};
        AddCopy(Other, 2, Today, row.otherScale);
        AddCopy(Third, 3, Today, 1, row.thirdMinimised);
        engine->TileRequest = true;
        Tick();
        EXPECT_FALSE(engine->TileRequest) << row.why;
        for (const Place& place : row.places) {
            EXPECT_EQ(Key(place.pid, "Left"), std::to_string(place.left)) << row.why << ": " << place.pid;
            EXPECT_EQ(Key(place.pid, "Top"), std::to_string(place.top)) << row.why << ": " << place.pid;
            EXPECT_EQ(Key(place.pid, "Width"), std::to_string(place.width)) << row.why << ": " << place.pid;
            EXPECT_EQ(Key(place.pid, "Height"), std::to_string(place.height)) << row.why << ": " << place.pid;
        }
        // This copy moved into its own place and took the request back.
        EXPECT_TRUE(engine->ThumbnailMode) << row.why;
        EXPECT_EQ(Key(Self, "Top"), "-1") << row.why;
    }
    const std::string logged = "Tile scale 2000000000 of instance slot 2 is out of range: tiled at scale 1";
    const std::string log = LogText();
    ASSERT_NE(log.find(logged), std::string::npos) << log;
    EXPECT_EQ(log.find(logged, log.find(logged) + 1), std::string::npos) << log;
}

TEST_F(CoordinationTest, AShownWindowGoesToItsPlaceAndSizeAtOnceNeverWithItsOldSizeOffTheScreen)
{
    // The window manager answers each step late; a step with the old size at the new place hung
    // off the screen, and the check that keeps a window on the screen then pulled it back in.
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(form->UsableArea(false, left, top, width, height));
    const QRect area(left, top, width, height);
    QWidget* window = form->Widget();
    form->Show();
    engine->ResizeWindow(-1, -1);
    window->move(left, top);
    QApplication::processEvents();
    const QRect asked(left + width - width / 6, top + height - height / 6, width / 6, height / 6);
    ASSERT_FALSE(area.contains(QRect(asked.topLeft(), window->size()))) << "the old size at the new place hangs off";

    struct TSteps : QObject
    {
        std::vector<QRect> seen;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
                seen.push_back(static_cast<QWidget*>(watched)->geometry());
            return false;
        }
    } steps;
    window->installEventFilter(&steps);
    Request([&](TProcRegData::TRegData& own) {
        own.Left = asked.left();
        own.Top = asked.top();
        own.Width = asked.width();
        own.Height = asked.height();
    });
    Tick();
    QApplication::processEvents();
    window->removeEventFilter(&steps);

    EXPECT_EQ(window->geometry(), asked);
    for (const QRect& step : steps.seen)
        EXPECT_TRUE(area.contains(step)) << step.x() << "," << step.y() << " " << step.width() << "x" << step.height();
}

// A damaged placement in the record (any number an int holds) brings the window inside the work
// area; it went off the screen with every title-bar button out of reach.
TEST_F(CoordinationTest, ADamagedPlacementKeepsTheWindowInsideTheWorkArea)
{
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(form->UsableArea(false, left, top, width, height));
    const QRect area(left, top, width, height);
    QWidget* window = form->Widget();
    form->Show();
    QApplication::processEvents();
    struct Row
    {
        const char* why;
        int left, top, width, height;
    } rows[] = {
        {"a damaged width", 0, 0, 2147483647, 300},
        {"a damaged place", 2147483647, 2147483647, 400, 300},
        {"everything damaged", 2147483647, 2147483647, 2147483647, 2147483647},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Request([&](TProcRegData::TRegData& own) {
            own.Left = row.left;
            own.Top = row.top;
            own.Width = row.width;
            own.Height = row.height;
        });
        Tick();
        QApplication::processEvents();
        EXPECT_TRUE(area.contains(window->geometry()))
            << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
        EXPECT_EQ(Key(Self, "Width"), "-1") << "the request is done";
    }
}

TEST_F(CoordinationTest, AResponderWhoseInitiatorVanishedGivesItsSlotBack)
{
    running = {Self, Other};
    AddCopy(Other, 2, Today, 3);
    ASSERT_EQ(hub->InstanceId, 1);
    // The copy in slot 2 asked for the swap and then never took the answer.
    ASSERT_TRUE(hub->WriteStateInteger("Application", "Instance 1", 2, true));
    Tick();
    ExpectSlotGivenBack();
    EXPECT_NE(LogText().find("TCorvaForm::IPCTimerTimer: Tiled Window Swap IPC Handshake Timeout"), std::string::npos)
        << LogText();
}

// A copy stopped right after this one answered a swap, holding the state file's lock while the
// initiator never takes its part: the answering tick waits for nothing, and the first tick that
// has the lock again gives the slot back as it was.
TEST_F(CoordinationTest, AResponderWhoseAnswerMeetsAHeldStateLockWaitsForNothingAndGivesItsSlotBackLater)
{
    running = {Self, Other};
    AddCopy(Other, 2, Today, 3);
    ASSERT_TRUE(hub->WriteStateInteger("Application", "Instance 1", 2, true));
    qvtest::LongLockWaits longWaits;
    const std::string name = TUtility::MutexName("State");
    const std::string state = hub->DataFolder + "QuorvaneData.ini";
    {
        // Its lock is taken by a thread of its own once the answer is written, as a copy's tick
        // stopped in the middle would hold it.
        qvtest::THoldingChild holder([name, state] {
            std::thread([name, state] {
                while (IniFile(state).ReadString("Application", "Instance 1", "") != "-1")
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                (new TMutex(nullptr, name))->Acquire(600000);
                for (;;)
                    pause();
            }).detach();
            return true;
        });
        ASSERT_TRUE(holder.Held());
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { Tick(); }));
        EXPECT_NE(LogText().find("TCorvaForm::IPCTimerTimer: Tiled Window Swap IPC Handshake Timeout"),
                  std::string::npos)
            << LogText();
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { Tick(); }));
    }
    Tick();
    ExpectSlotGivenBack();
}

TEST_F(CoordinationTest, AnInitiatorWithoutAnAnswerTimesOutChangesNothingAndRemovesTheKey)
{
    running = {Self, Other};
    AddCopy(Other, 2, Today, 2);
    try {
        form->SwapTiledWindow(2);
        ADD_FAILURE() << "no answer, yet the swap went through";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Tiled Window Swap IPC Handshake Timeout");
    }
    EXPECT_EQ(hub->InstanceId, 1);
    EXPECT_EQ(Key(Self, "InstanceId"), "1");
    int value = 0;
    EXPECT_FALSE(hub->ReadStateInteger("Application", "Instance 2", value, false));
    EXPECT_FALSE(form->SwapTiledWindow(9)) << "a slot nobody ever held";
}

// A window dropped on another copy's while a third copy, stopped, holds the state file's lock: the
// drop waits for nothing, says on the status line why the windows were not swapped and leaves no
// key; once the holder
// let go a drop begins the swap again.
TEST_F(CoordinationTest, ASwapAskedWhileAnotherProcessHoldsTheStateLockIsRefusedAtOnceAndSaysWhy)
{
    running = {Self, Other};
    AddCopy(Other, 2, Today, 2);
    qvtest::LongLockWaits longWaits;
    const std::string name = TUtility::MutexName("State");
    {
        qvtest::THoldingChild holder([name] { return (new TMutex(nullptr, name))->Acquire(1000); });
        ASSERT_TRUE(holder.Held());
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] {
            try {
                EXPECT_FALSE(form->SwapTiledWindow(2));
            } catch (const Exception& e) {
                ADD_FAILURE() << e.Message();
            }
        }));
        // The whole message (a message wider than the line scrolls through the caption).
        EXPECT_EQ(form->StatusLabel->Hint(), "Windows not swapped: another copy holds the state file, try again");
    }
    EXPECT_EQ(hub->InstanceId, 1);
    int value = 0;
    EXPECT_FALSE(hub->ReadStateInteger("Application", "Instance 2", value, false));
    // The holder gone, the drop asks the other copy (which does not answer here).
    TMutex::SetTimingForTesting(2000, 20);
    try {
        form->SwapTiledWindow(2);
        ADD_FAILURE() << "no answer, yet the swap went through";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Tiled Window Swap IPC Handshake Timeout");
    }
}

TEST_F(CoordinationTest, AnAnsweredSwapTakesTheTargetsSlotAndScaleAndAsksForTiling)
{
    running = {Self, Other};
    AddCopy(Other, 2, Today, 3);
    // The other side, as its tick answers: the acknowledgement, then the wait for the key to go.
    std::atomic<bool> answered{false};
    std::thread responder([&] {
        TUtility other;
        int value = 0;
        for (int i = 0; i < 2000 && !other.ReadStateInteger("Application", "Instance 2", value, false); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        answered = value == 1 && other.WriteStateInteger("Application", "Instance 2", -1, false);
    });
    const bool swapped = form->SwapTiledWindow(2);
    responder.join();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(hub->InstanceId, 2);
    EXPECT_EQ(Key(Self, "InstanceId"), "2");
    const IniFile state(hub->DataFolder + "QuorvaneData.ini");
    EXPECT_EQ(state.ReadString("Quorvane2", "ProcessId", ""), std::to_string(Self));
    EXPECT_EQ(state.ReadString("Quorvane2", "WindowSize", ""), "3");
    EXPECT_TRUE(engine->TileRequest);
    EXPECT_EQ(form->SysZoomInButton->Hint(), "Increase Window Size\\n[Scaled by 3]");
    int value = 0;
    EXPECT_FALSE(hub->ReadStateInteger("Application", "Instance 2", value, false));
}

// Other copies write this copy's record while its tick runs (the tiling copy its placement, any
// copy a request): a write that lands after the tick has read the records must outlive the tick's
// own writes, and a request taken back must be the one that was carried out.
TEST_F(CoordinationTest, AnotherCopysWriteBetweenTheTicksReadAndItsOwnWritesStands)
{
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(form->UsableArea(false, left, top, width, height));
    // Two places inside the work area, of sizes a thumbnail accepts.
    const int firstPlace[4] = {top, left, width / 2, height / 2};
    const int secondPlace[4] = {top + height / 2, left + width / 2, width / 2, height / 2};
    const auto place = [](const int(&p)[4]) {
        return [&p](TProcRegData::TRegData& data) {
            data.Top = p[0];
            data.Left = p[1];
            data.Width = p[2];
            data.Height = p[3];
        };
    };
    struct Row
    {
        const char* why;
        std::function<void(TProcRegData::TRegData&)> before;  // the record when the tick starts
        std::function<void(TProcRegData::TRegData&)> meanwhile;  // another copy's write
        std::vector<std::pair<const char*, int>> after;  // the record in the file after the tick
        bool placed;  // the next tick moves the window to the place that stood
    };
    const std::vector<Row> rows{
        {"a new placement while the tick carries out the one before", place(firstPlace), place(secondPlace),
         {{"Top", secondPlace[0]}, {"Left", secondPlace[1]}, {"Width", secondPlace[2]}, {"Height", secondPlace[3]}},
         true},
        {"a placement while the tick refreshes the time stamp",
         [](TProcRegData::TRegData& data) { data.TimeStamp = Today - Seconds(170); }, place(secondPlace),
         {{"Top", secondPlace[0]}, {"Left", secondPlace[1]}, {"Width", secondPlace[2]}, {"Height", secondPlace[3]}},
         true},
        {"a second stop request while the tick carries out the first",
         [](TProcRegData::TRegData& data) { data.StartStop = 0; },
         [](TProcRegData::TRegData& data) {
             data.StartStop = 1;
             data.BringToFront = true;
         },
         {{"StartStop", 1}, {"BringToFront", 1}},
         false},
    };
    std::function<void()> between;
    SetRunningCopiesForTesting([&](std::vector<int>& ids) {
        ids = running;
        // The first list read of the tick has taken its copy of the file: now another copy writes.
        if (between)
            std::exchange(between, {})();
        return true;
    });
    for (const Row& row : rows) {
        engine->Running = true;
        Rewrite([](TProcRegData::TRegData& data) {
            data.TimeStamp = Today;
            data.StartStop = data.Top = data.Left = data.Width = data.Height = -1;
            data.BringToFront = false;
        });
        Rewrite(row.before);
        between = [&] { Rewrite(row.meanwhile); };
        Tick();
        EXPECT_FALSE(between) << row.why;
        for (const auto& [key, value] : row.after)
            EXPECT_EQ(Key(Self, key), std::to_string(value)) << row.why << ": " << key;
        if (row.placed) {
            Tick();
            EXPECT_EQ(Key(Self, "Top"), "-1") << row.why;
            EXPECT_EQ(form->Widget()->x(), secondPlace[1]) << row.why;
            EXPECT_EQ(form->Widget()->y(), secondPlace[0]) << row.why;
        }
    }
}

} // namespace
