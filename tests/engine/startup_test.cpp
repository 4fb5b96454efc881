/*
 * Runs the engine's start-up in the fixture's data folder and checks what it leaves behind: flags,
 * threads, captions, files, log lines and message boxes. SetUp puts an event database in place,
 * lets a derived fixture prepare state in BeforeSlot, claims an instance slot and only then builds
 * the form and engine, so a test begins with an engine that is built but not started. The tests
 * script dialogs, files, the power back end or a configuration hook first and call Startup after
 * that. The hook and the power back end outlive a single engine, so TearDown takes both away.
 */
#include "engine_fixture.h"

#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"
#include "engine/instance_slots.h"
#include "notify/update_thread.h"
#include "platform/ini_file.h"
#include "remote/ipc_thread.h"
#include "remote/remote.h"
#include "remote/remote_thread.h"
#include "runtime/system/system_control.h"
#include "store/player_thread.h"
#include "store/store_fixture.h"
#include "dialog_script.h"
#include "holding_child.h"
#include "lock_waits.h"
#include "recorded_copy.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/mutex.h"

#include <filesystem>
#include <stdexcept>

namespace {

using enginetest::EngineTest;

// Records what start-up asks of the power back end and answers as told.
class FakePower : public TPowerBackEnd
{
public:
    explicit FakePower(bool accept, int* requests) : accept_(accept), requests_(requests) {}
    // Only reboot requests are counted; a plain shutdown would get the same answer but leave the
    // counter as it is.
    bool RequestShutdown(bool reboot, bool, const std::string&, int) override
    {
        if (reboot)
            ++*requests_;
        return accept_;
    }

private:
    bool accept_;
    // Points at the test's own counter, because the object itself is handed over to
    // SetPowerBackEnd. The counter has to be alive whenever a request is made.
    int* requests_;
};

class StartupTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The database is made under a second name and then renamed, which replaces a Quorvane.dat
        // already there in one step.
        storetest::MakeEventDatabase(std::filesystem::path(folders.data.File("Quorvane.dat")).string() + ".new");
        std::filesystem::rename(folders.data.File("Quorvane.dat.new"), folders.data.File("Quorvane.dat"));
        BeforeSlot();
        bool first = false;
        std::string refusal;
        // A fatal failure here ends SetUp, and the framework then skips the test body but still
        // runs TearDown. The result in first is kept in a local because the engine that takes it
        // is built only afterwards.
        ASSERT_TRUE(InitialiseInstances(*hub, first, refusal));
        Build();
        engine->FirstInstance = first;
        ASSERT_FALSE(engine->Failed());
    }
    // What runs before this copy claims its slot.
    virtual void BeforeSlot() {}
    void TearDown() override
    {
        // Done here and not only at the end of a test, because a failing ASSERT leaves the test
        // body at once. A hook left behind could refer to variables of a test that is over.
        TCorvaForm::TCorva::SetConfigurationStepHookForTesting(nullptr);
        SetPowerBackEnd(nullptr);
        EngineTest::TearDown();
    }

    std::vector<TQVThread*> Threads() const
    {
        return {engine->Scheduler->Configuration->SchedulerThread.get(), engine->UpdateThread.get(),
                engine->Remote->RemoteThread.get(), engine->PlayerThread.get(), engine->IPCThread.get()};
    }
    // A missing thread counts as not suspended. A result of 5 therefore proves that all five
    // threads exist and are held, while 0 proves only that none is held.
    int SuspendedThreads() const
    {
        int held = 0;
        for (TQVThread* thread : Threads())
            held += thread && thread->Suspended() ? 1 : 0;
        return held;
    }
    // Writes the mark directly, so a test can name a boot other than the running one, which
    // MarkRebootPending cannot do. The form is the same: the id and a line end.
    void MarkReboot(const std::string& bootId) const
    {
        qvtest::WriteFile(TCorvaForm::TCorva::RebootMarkFile(hub->DataFolder), bootId + "\n");
    }

    // Must stay declared before configEnv, whose initialiser reads this path: members are
    // initialised in order of declaration. Both are set before SetUp runs, so the engine is built
    // with the user's configuration folder pointing here.
    qvtest::TempDir config;
    plattest::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.Path().c_str()};
};

TEST_F(StartupTest, StartsConfiguredWithTheThreadsRunningAndNoAlertsShown)
{
    // Building leaves the five threads suspended; Startup is what lets them run, as the count of 0
    // further down shows.
    ASSERT_EQ(SuspendedThreads(), 5);
    EXPECT_TRUE(engine->Startup());
    EXPECT_TRUE(engine->Configured);
    EXPECT_FALSE(engine->Starting);
    EXPECT_TRUE(engine->Ready);
    EXPECT_EQ(SuspendedThreads(), 0);
    // The empty event database has no last alert.
    EXPECT_EQ(form->StatusLabel->Caption(), "No Alerts");
    EXPECT_EQ(form->ConfigStatusLabel->Caption(), "No Alerts");
    // DataFolder already ends in its separator, so file names are simply appended. No
    // configuration file was written beforehand, so this one comes from start-up.
    EXPECT_TRUE(std::filesystem::is_regular_file(hub->DataFolder + "Quorvane.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(hub->DataFolder + "Temp"));
    EXPECT_NE(LogText().find("Quorvane Security System successfully Initialised"), std::string::npos);
    EXPECT_EQ(form->Caption(), "Quorvane Security System");
    EXPECT_EQ(form->TitleLabel->Caption(), "Quorvane Security System");
    // This process's record carries the window's own id, by which other copies find it on the
    // screen, from the start (not the id of the form's message queue).
    EXPECT_EQ(IniFile(hub->DataFolder + "QuorvaneData.ini").ReadInteger(std::to_string(getpid()), "Handle", 0),
              static_cast<int>(form->Widget()->window()->winId()));
}

// A start while a copy stopped holding the state file's lock (in a debugger, by Ctrl+Z; here a
// process of the test's): the window's id is not waited for in this copy's record, and the first
// coordination tick after the holder let go writes it.
TEST_F(StartupTest, TheWindowsIdWaitsForNoCopyHoldingTheStateFile)
{
    // Opens the file anew at each call, so it gives what is recorded at that moment, and 0 when
    // this process has no record yet.
    const auto recorded = [&] {
        return IniFile(hub->DataFolder + "QuorvaneData.ini").ReadInteger(std::to_string(getpid()), "Handle", 0);
    };
    const int id = static_cast<int>(form->Widget()->window()->winId());
    qvtest::LongLockWaits longWaits;
    const std::string name = TUtility::MutexName("State");
    {
        // The mutex is made with new and left alive on purpose: a local one would be destroyed
        // when the lambda returns, and the lock has to last as long as the holder does.
        qvtest::THoldingChild holder([name] { return (new TMutex(nullptr, name))->Acquire(1000); });
        ASSERT_TRUE(holder.Held());
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { EXPECT_TRUE(engine->Startup()); }));
        // Checked inside the block, while the lock is still held. The end of the block ends the
        // holder, and only then is the tick called by hand.
        EXPECT_NE(recorded(), id);
    }
    form->IPCTimerTimer(form->IPCTimer);
    EXPECT_EQ(recorded(), id);
}

TEST_F(StartupTest, AnEmptyWindowTitleGivesTheVersionedTitle)
{
    ASSERT_TRUE(engine->Startup());
    // Changed after a full start-up; a further Initialise alone is enough to bring the new title
    // to the form.
    engine->WindowTitle = "";
    ASSERT_TRUE(engine->Initialise());
    const std::string versioned = "Quorvane Security System v" + hub->FileVersion.Text();
    EXPECT_EQ(form->Caption(), versioned);
    // One title on the title bar: the label's, the bar's own caption stays empty.
    EXPECT_EQ(form->TitleLabel->Caption(), versioned);
    EXPECT_TRUE(form->TitlePanel->Caption().empty());
    EXPECT_EQ(form->TitlePanel->Hint(), versioned);
}

TEST_F(StartupTest, TheNewestEnabledAlertIsTheDefaultStatus)
{
    // Inserted before Startup, which looks up the last alert. The start and trigger times are
    // equal, so the expected text does not depend on which is used: 14:05:09.042 is shown as
    // 2:05:09 PM, without the milliseconds.
    storetest::RunSql(folders.data.File("Quorvane.dat"),
                      "INSERT INTO [sequences] ([type], [start], [trigger], [filepath], [fileprefix], [fileext], [enabled]) "
                      "VALUES (1, '2011-05-03 14:05:09.042', '2011-05-03 14:05:09.042', '', 'Quorvane', '', 1);"
                      "INSERT INTO [alerts] ([sequence], [trigger], [source], [enabled], [notify], [row], [col], "
                      "[numrows], [numcols], [width], [height]) VALUES (1, 10, 1, 1, 48, 1, 4, 8, 8, 640, 480);");
    ASSERT_TRUE(engine->Startup());
    // The hint holds the whole message; a text wider than the line scrolls through its caption.
    EXPECT_EQ(form->StatusLabel->Hint(), "Last Alert at: [Tue, 3 May 2011 - 2:05:09 PM]");
}

// A database whose schema is not ours (here a trigger named [images]) is never used: start-up keeps
// it aside with what it holds, puts an empty one in its place and says so once, in a box and the
// log, with the reason and the name it was kept under. Alerts are stored again.
TEST_F(StartupTest, ARefusedEventDatabaseIsKeptAsideForAnEmptyOneAndThatIsSaidOnce)
{
    const std::string database = folders.data.File("Quorvane.dat");
    storetest::RunSql(database,
                      "INSERT INTO [sequences] ([type], [start], [trigger], [filepath], [fileprefix], [fileext], [enabled]) "
                      "VALUES (1, '2011-05-03 14:05:09.042', '2011-05-03 14:05:09.042', '', 'Quorvane', '', 1);"
                      "INSERT INTO [alerts] ([sequence], [trigger], [source], [enabled], [notify], [row], [col], "
                      "[numrows], [numcols], [width], [height]) VALUES (1, 10, 1, 1, 48, 1, 4, 8, 8, 640, 480);"
                      "CREATE TRIGGER [images] AFTER INSERT ON [alerts] BEGIN SELECT 1; END;");
    const std::string reason = "The database is not an event database: unexpected trigger [images].";
    // The end of the kept file's name is not known in advance, so the expected text stops at the
    // prefix. The full name is compared below, once the file has been found in the folder.
    dialogs->ExpectMessageBox(idOk, reason + " It was kept as " + folders.data.File("Quorvane-refused_"));
    ASSERT_TRUE(engine->Startup());
    EXPECT_EQ(dialogs->Pending(), 0u) << LogText();

    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folders.data.Path()))
        if (entry.path().filename().string().rfind("Quorvane-refused_", 0) == 0)
            kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_FALSE(dialogs->Calls().empty());
    // The semicolon shows that the box gives the whole name and not just the beginning of it.
    EXPECT_NE(dialogs->Calls().back().Text.find(kept[0] + ";"), std::string::npos) << dialogs->Calls().back().Text;
    // The alert and the trigger must both be in the kept file, and neither in the new one under
    // the old name.
    EXPECT_EQ(storetest::Single(kept[0], "SELECT COUNT(*) FROM [alerts];"), "1");
    EXPECT_EQ(storetest::Single(kept[0], "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger';"), "1");
    EXPECT_EQ(storetest::Single(database, "SELECT COUNT(*) FROM [alerts];"), "0");
    EXPECT_EQ(storetest::Single(database, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger';"), "0");

    const std::string log = LogText();
    size_t lines = 0;
    // Counts every place the reason occurs, going on one character after the last match; a second
    // log line with it would give 2.
    for (size_t at = log.find(reason); at != std::string::npos; at = log.find(reason, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_EQ(form->StatusLabel->Caption(), "No Alerts");
    // Starts at -1, so a positive number can only have come from the call, which shows that the
    // new database accepts writes.
    int set = -1;
    EXPECT_TRUE(engine->EventDatabase->StartImageSequence(2, TCorvaDateTime(Now()), folders.data.Path(), "cam",
                                                          "jpg", &set));
    EXPECT_GT(set, 0);
}

TEST_F(StartupTest, AFailedReadWritesAFreshFileAndConfiguredTakesTheWritesResult)
{
    const struct
    {
        const char* why;
        bool writeFails;
        bool configured;
    } cases[] = {
        {"the fresh file is written", false, true},
        {"the fresh file cannot be written either", true, false},
    };
    // The log is not emptied between the cases, so the configured case has to come first: after
    // the other one, "System not Configured" stays in the text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string ini = hub->DataFolder + "Quorvane.ini";
        // Written again for each case, as the one before changed it. The section Leftover tells
        // the two outcomes apart: a fresh file lacks it, an untouched file still has it.
        qvtest::WriteFile(ini, "[General]\nWindow Title=Gate\n[Leftover]\nKey=1\n");
        // Reading fails in both cases, after the general section was read; writing fails only in
        // the second, at its first section checked here.
        TCorvaForm::TCorva::SetConfigurationStepHookForTesting([&c](const std::string& step) {
            if (step == "read:modules" || (c.writeFails && step == "write:general"))
                throw std::runtime_error("refused by the test");
        });
        // The same engine is started a second time, and the first start left Starting false.
        engine->Starting = true;
        EXPECT_TRUE(engine->Startup());
        EXPECT_EQ(engine->Configured, c.configured);
        const IniFile written(ini);
        // A fresh file holds only the program's own sections, with the values read before the failure.
        EXPECT_EQ(written.SectionExists("Leftover"), c.writeFails);
        // Holds in both cases for different reasons: the fresh file gets the title read before the
        // failure, and the file that could not be rewritten still has the text put there above.
        EXPECT_EQ(written.ReadString("General", "Window Title", ""), "Gate");
        EXPECT_EQ(LogText().find("System not Configured") != std::string::npos, !c.configured);
        EXPECT_EQ(SuspendedThreads(), 0);
        // The hook holds c by reference, so it is removed before c goes out of scope.
        TCorvaForm::TCorva::SetConfigurationStepHookForTesting(nullptr);
    }
}

// This copy starts beside another running copy of the program, whose instance 1 runs on the
// default file: it takes slot 2 and must choose a file of its own.
class SecondCopyStartupTest : public StartupTest
{
protected:
    // All of this has to exist before the slot is claimed, since the claim reads it. A failing
    // ASSERT leaves only this function; SetUp goes on, but the test body is skipped.
    void BeforeSlot() override
    {
        qvtest::WriteFile(folders.data.File("Quorvane.ini"), "[General]\r\nWindow Title=Front door\r\n");
        other = std::make_unique<qvtest::RecordedCopy>(hub.get(), 1);
        ASSERT_TRUE(other->Written());
        // Filed under the other process's id, so the record counts as that copy's and not as this
        // one's.
        TInstRegData record(hub.get(), other->Pid());
        record.RegData->ProcessId = other->Pid();
        record.RegData->InstanceId = 1;
        record.RegData->IniFileName = folders.data.File("Quorvane.ini");
        ASSERT_TRUE(record.WriteToRegistry());
        // StartupInstance is 1 before the claim; this copy then gets slot 2, and the test finds 3
        // stored.
        ASSERT_TRUE(hub->WriteStateInteger("Application", "StartupInstance", 1, true));
        ASSERT_TRUE(hub->WriteStateBool("Application", "FirstInstance", false, true));
    }
    // A member, so that the other copy lasts beyond BeforeSlot and through the test.
    std::unique_ptr<qvtest::RecordedCopy> other;
};

TEST_F(SecondCopyStartupTest, TheProgramsOwnFilesAreRefusedAndTheProposedNewNameStartsFromTheDefaults)
{
    // The expected box text and the proposed file name below both contain this number.
    ASSERT_EQ(hub->InstanceId, 2);
    const std::string database = folders.data.File("Quorvane.dat");
    const std::string databaseBytes = qvtest::ReadFile(database);
    const std::string proposed = folders.data.File("Quorvane.2.ini");
    // Six dialogs in this order: the notice, two picks each followed by a refusal, and the pick
    // that is accepted. A refusal leads back to the file dialog instead of ending start-up.
    dialogs->ExpectMessageBox(idOk, "A configuration file for this instance, [2] has not been specified.");
    for (const char* own : {"Quorvane.dat", "QuorvaneData.ini"})
        dialogs->ExpectOpenFile(true, folders.data.File(own))
            .ExpectMessageBox(idOk, std::string("\"") + own + "\" is one of Quorvane's own files.");
    dialogs->ExpectOpenFile(true, proposed);
    ASSERT_TRUE(engine->Startup());
    qvtest::ExpectAllAnswered(*dialogs);

    EXPECT_EQ(engine->IniFile, proposed);
    EXPECT_TRUE(engine->Configured);
    EXPECT_EQ(engine->GetInstRegData()->RegData->IniFileName, proposed);
    EXPECT_EQ(qvtest::ReadFile(database), databaseBytes);
    const IniFile state(folders.data.File("QuorvaneData.ini"));
    // No configuration was written into the state file, although it was picked.
    EXPECT_FALSE(state.SectionExists("General"));
    EXPECT_EQ(state.ReadInteger("Application", "StartupInstance", 0), 3) << "the other copy's slot is kept";
    // The new file is made and read as the defaults: the copy runs on them.
    EXPECT_TRUE(std::filesystem::is_regular_file(proposed));
    EXPECT_EQ(engine->ConnectionCheckPeriod, 3);
}

TEST_F(StartupTest, APendingRebootShowsOnlyTheRebootBoxesAndStartsNothing)
{
    const struct
    {
        const char* why;
        int answer;
        bool powerAccepts;
        const char* secondBox;  // after the question; "" for none
        // Requests made, not reboots carried out: a refused request counts as 1 too.
        int reboots;
    } cases[] = {
        {"declined", idNo, true, "Quorvane requires a Reboot before it can be started.\r\nThe application will now terminate.", 0},
        {"accepted", idYes, true, "", 1},
        {"accepted but refused", idYes, false,
         "Unable to Reboot Windows.\r\nYou must run Quorvane as an Administrator to Reboot.\r\nThe application will now terminate.", 1},
    };
    // Written once for all cases; declining, accepting or being refused leaves it in force, so
    // each case meets it again.
    MarkReboot(TCorvaForm::TCorva::CurrentBootId());
    ASSERT_FALSE(TCorvaForm::TCorva::CurrentBootId().empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int reboots = 0;
        SetPowerBackEnd(std::make_unique<FakePower>(c.powerAccepts, &reboots));
        // Calls keeps the dialogs of earlier cases, so each case looks at the difference only.
        const size_t before = dialogs->Calls().size();
        dialogs->ExpectMessageBox(c.answer, "Quorvane requires a Reboot  before it can be started.\r\nWould you like to Reboot now?");
        if (*c.secondBox)
            dialogs->ExpectMessageBox(idOk, c.secondBox);
        EXPECT_FALSE(engine->Startup());
        EXPECT_EQ(reboots, c.reboots);
        EXPECT_EQ(dialogs->Calls().size() - before, *c.secondBox ? 2u : 1u);
        EXPECT_EQ(dialogs->Pending(), 0u);
        // Start-up stops before it configures anything: the threads stay held and no configuration
        // file appears.
        EXPECT_EQ(SuspendedThreads(), 5);
        EXPECT_FALSE(std::filesystem::exists(hub->DataFolder + "Quorvane.ini"));
    }
    EXPECT_EQ(dialogs->Calls().front().Caption, "Reboot Required");
}

TEST_F(StartupTest, ARebootMarkFromAnEarlierBootIsIgnored)
{
    MarkReboot("00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(TCorvaForm::TCorva::RebootPending(hub->DataFolder));
    EXPECT_TRUE(engine->Startup());
    EXPECT_TRUE(dialogs->Calls().empty());
}

TEST_F(StartupTest, MarkingARebootHoldsUntilTheMachineRestarts)
{
    EXPECT_FALSE(TCorvaForm::TCorva::RebootPending(hub->DataFolder));
    ASSERT_TRUE(TCorvaForm::TCorva::MarkRebootPending(hub->DataFolder));
    EXPECT_TRUE(TCorvaForm::TCorva::RebootPending(hub->DataFolder));
    // The program's mark has exactly the form that MarkReboot writes, so the tests using that
    // helper speak for real marks.
    EXPECT_EQ(qvtest::ReadFile(TCorvaForm::TCorva::RebootMarkFile(hub->DataFolder)),
              TCorvaForm::TCorva::CurrentBootId() + "\n");
}

TEST_F(StartupTest, TheHeapSizeIsTheTargetWithoutAQuestion)
{
    // Cleared first, so that 8192 can only come from SetHeapSize.
    engine->DesktopHeapSize = 0;
    EXPECT_TRUE(engine->SetHeapSize());
    EXPECT_EQ(engine->DesktopHeapSize, 8192);
    EXPECT_TRUE(dialogs->Calls().empty());
}

} // namespace
