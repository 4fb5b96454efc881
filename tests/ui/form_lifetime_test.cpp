// The main window's life: the engine's start-up in FormCreate, the start-up completion of the first
// supervisor tick, the orderly close, and this copy's slot given back.
#include "ui/thread_fixture.h"

#include "engine/instance_slots.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "runtime/shared/mutex.h"
#include "store/images.h"
#include "store/recorder.h"
#include "gui_actions.h"
#include "toolkit/glyph_button.h"
#include "toolkit/menu.h"
#include "toolkit/virtual_keys.h"
#include "ui/windows/about_form.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <stdexcept>

namespace {

using namespace threadtest;

// Most of the steps that would touch the machine or send something are replaced by recorders that
// append a word to calls. A test sets the engine's settings, runs FormCreate, a tick, an exit or a
// close by calling the handler directly, and then compares the words and their order.
class FormLifetimeTest : public ThreadMessagesTest
{
protected:
    void SetUp() override
    {
        // The base class builds the form, the engine and the temporary folders, which the lines
        // below already use.
        ThreadMessagesTest::SetUp();
        engine->Configured = true;  // no configuration prompt
        engine->IniFile = folders.data.File("Quorvane.ini");
        // The file starts with an empty section, so a key found later was written by the code
        // under test.
        qvtest::WriteFile(engine->IniFile, "[General]\r\n");
        TCorvaForm::TLifetimeSteps& s = form->Steps;
        // The member is read at the time of the call, so a test can change the number of copies
        // after SetUp.
        s.CountCopies = [this] { return copies; };
        // The comma expression records the call and then returns true, which stands for a heap
        // size that was set.
        s.SetHeapSize = [this] { return Call("heap"), true; };
        s.SendSMSNotice = [this](const std::string& text) { Call("sms:" + text); };
        s.SendEmailNotice = [this](const std::string& text) { Call("email:" + text); };
        s.Minimize = [this] { Call("minimize"); };
        s.LockWorkstation = [this] { Call("lock"); };
        // This recorder also sets the flag that a real start would set, so the rest of the tick
        // sees a running system. The strip recorder below flips its flag for the same reason.
        s.StartStop = [this] { Call("start"); engine->Running = true; };
        s.StripWindow = [this] { Call("strip"); engine->Stripped = !engine->Stripped; };
        s.ResizeWindow = [this] { Call("resize"); };
        s.StartWebServerAtStartup = [this] { Call("web"); };
        s.HideSplash = [this] { Call("splash hidden"); };
    }

    void Call(const std::string& what) { calls.push_back(what); }
    // The file is opened anew for each question, so the answer is what has been written to disk.
    // "(none)" tells a missing key from an empty value.
    std::string General(const std::string& key) const
    {
        return IniFile(engine->IniFile).ReadString("General", key, "(none)");
    }

    int copies = 1;
    std::vector<std::string> calls;
};

// ---- Construction ----

TEST_F(FormLifetimeTest, TheProgramsWindowOwnsItsHubBuildsTheEngineAndReportsThroughIt)
{
    auto utility = std::make_unique<TUtility>();
    // Ownership moves into the window on the next line. The plain pointer is kept to show that the
    // window uses this very hub, and it is valid for as long as the window lives.
    TUtility* raw = utility.get();
    TCorvaForm window(std::move(utility), nullptr);
    ASSERT_NE(window.Corva, nullptr);
    EXPECT_FALSE(window.Corva->Failed());
    EXPECT_EQ(window.Utility, raw);
    EXPECT_EQ(raw->MainForm, &window);
    // The callback is a plain function, so the engine it reports to travels beside it as the data
    // pointer. The two have to belong together.
    EXPECT_EQ(raw->ErrorCallback, static_cast<TErrorCallback>(&TCorvaForm::TCorva::ReportError));
    EXPECT_EQ(raw->ErrorData, window.Corva.get());
    EXPECT_EQ(window.AlignDelayTimer->Tag, 1);
    EXPECT_FALSE(ApplicationTerminated());
}

// A window whose engine could not be built is only waiting for the program to end: keys and
// clicks that still reach it (a box is up, the event loop runs) must not reach the half-built engine.
TEST_F(FormLifetimeTest, KeysAndClicksOnAWindowWhoseEngineFailedDoNothing)
{
    // The path is a setting shared by all windows, so it is saved here and put back as soon as
    // each window has been built. Otherwise the second case would also fail at the library and
    // never get as far as the database.
    const std::string hookLibrary = TCorvaForm::TCorva::HookLibraryFile();
    const struct
    {
        const char* why;
        bool noHookLibrary;  // fails early, before the status line's timer is made
    } cases[] = {{"no keyboard hook library", true}, {"no event database", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.noHookLibrary)
            TCorvaForm::TCorva::SetHookLibraryFileForTesting(folders.data.File("missing/libRalvik.so"));
        else
            std::filesystem::remove(folders.data.File("Quorvane.dat"));
        // The box comes up inside the constructor, so its answer must be queued before the window
        // is made.
        dialogs->ExpectMessageBox(idOk, "Unable to Initialise Quorvane Security System.\r\nThe application will now terminate.");
        TCorvaForm window(std::make_unique<TUtility>(), nullptr);
        TCorvaForm::TCorva::SetHookLibraryFileForTesting(hookLibrary);
        ASSERT_NE(window.Corva, nullptr);
        ASSERT_TRUE(window.Corva->Failed());
        EXPECT_TRUE(ApplicationTerminated());

        // Both forms of F1 are tried, with and without Shift, since they take different paths to
        // the help. The key is passed by reference and a handler may change it, so each call gets
        // a fresh variable.
        for (const TShiftState shift : {TShiftState(ssShift), TShiftState(0)}) {
            unsigned short key = vk::F1;
            window.FormKeyDown(&window, key, shift);
        }
        unsigned short escape = vk::Escape;
        window.FormKeyDown(&window, escape, 0);
        window.SysHelpButtonClick(nullptr);
        window.HelpButtonClick(nullptr);
        // Getting this far without a crash is half of the check. The other half is that none of
        // the help requests switched the mode on in the failed engine.
        EXPECT_FALSE(window.Corva->ContextHelp);
        // The flag belongs to the whole program, so it is cleared for the next case, whose own
        // check would otherwise pass without the failure, and for the tests that follow.
        SetApplicationTerminated(false);
    }
}

// The program's own window, built as the program builds it, with the splash up.
class ProgramWindowTest : public FormLifetimeTest
{
protected:
    // The order follows the program's start: the platform check is replaced, the splash is put up,
    // and then the window is built while it shows. The window has a TUtility of its own, separate
    // from the fixture's hub that the splash was made with.
    void SetUp() override
    {
        FormLifetimeTest::SetUp();
        TAboutForm::SetPlatformCheckForTesting([](std::string&) { return true; });
        splash = std::make_unique<TAboutForm>(hub.get());
        splash->Show();
        window = std::make_unique<TCorvaForm>(std::make_unique<TUtility>(), nullptr);
        ASSERT_NE(window->Corva, nullptr);
        window->Corva->Configured = true;
        // With one copy reported, the first tick has nothing to tile with, whatever else runs on
        // the machine.
        window->Steps.CountCopies = [] { return 1; };
    }
    // The splash was built on the fixture's hub, so it and the window go before the base class
    // takes its objects down.
    void TearDown() override
    {
        splash.reset();
        window.reset();
        TAboutForm::SetPlatformCheckForTesting(nullptr);
        FormLifetimeTest::TearDown();
    }

    std::unique_ptr<TAboutForm> splash;
    std::unique_ptr<TCorvaForm> window;
};

// The close button stays hidden while the box serves as a splash and appears once the first tick
// has turned it into the About window.
TEST_F(ProgramWindowTest, TheSplashSaysTheProgramIsStartingUntilTheFirstTickMakesItTheAboutWindow)
{
    EXPECT_EQ(splash->StatusPanel->Caption(), "Starting Quorvane Security System...");
    EXPECT_EQ(splash->StatusPanel->FontColor(), static_cast<TColor>(0x8CFF8C));
    EXPECT_TRUE(splash->Widget()->isVisible());
    EXPECT_FALSE(splash->SysCloseButton->Visible());

    // The handler is called directly, so the test does not wait for the timer. This is the
    // window's first tick and so runs the completion of the start-up, which also turns the I/O
    // timer on.
    window->TickTimerTimer(window->TickTimer);

    EXPECT_FALSE(splash->Widget()->isVisible());
    EXPECT_TRUE(splash->SysCloseButton->Visible());
    EXPECT_TRUE(window->IOTimer->Enabled());
}

// Opened once the program runs, from the tray menu or the status bar's button, the About window
// says nothing of a start: it still read "Starting Quorvane Security System..." from the splash.
TEST_F(ProgramWindowTest, TheAboutWindowOpenedOnceTheProgramRunsDoesNotSayItIsStarting)
{
    window->Show();
    // The first tick has to come before the box is opened, as it is what hides the splash and ends
    // its starting state.
    window->TickTimerTimer(window->TickTimer);
    ASSERT_FALSE(splash->Widget()->isVisible());
    struct Way
    {
        const char* why;
        std::function<void()> open;
    };
    const std::vector<Way> ways = {
#if QV_HAVE_TRAY
        {"the tray menu's About...",
         [&] { EXPECT_TRUE(qvtest::ClickMenuAction(window->TrayPopupMenu->Menu(), "About1")); }},
#endif
        {"the status bar's About button", [&] {
             QWidget* button = window->HelpAboutButton->Widget();
             QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.why);
        // Read and closed by its close button while it shows modally.
        bool shown = false;
        std::string status;
        QTimer watch;
        // The box is modal, so open() does not return until it is closed. This timer fires inside
        // the box's own event loop, reads the text there and clicks the close button, which lets
        // open() return.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Until the box is the active modal widget there is nothing to read, and after the
            // first reading further ticks must not click again.
            if (shown || QApplication::activeModalWidget() != splash->Widget())
                return;
            shown = true;
            status = splash->StatusPanel->Caption();
            QWidget* close = splash->SysCloseButton->Widget();
            QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
        });
        watch.start(20);
        way.open();
        watch.stop();
        // Checked before the text, because a box that never showed would leave status empty, and
        // an empty text passes the next check.
        EXPECT_TRUE(shown);
        EXPECT_EQ(status.find("Starting"), std::string::npos) << status;
        EXPECT_FALSE(splash->Widget()->isVisible());
    }
}

// The About window is put over the main window when the splash goes, and wholly on the work area
// wherever the window lies: at 200 % the window's place at its first tick put the box's title bar
// and its only close button above the screen, and the box is modal.
TEST_F(ProgramWindowTest, TheAboutWindowLiesOnTheWorkAreaWhereverTheWindowIs)
{
    QWidget* main = window->Widget();
    QWidget* about = splash->Widget();
    // The available geometry leaves out the space that the desktop keeps for panels and task bars.
    const QRect area = main->screen()->availableGeometry();
    struct Case
    {
        const char* why;
        QPoint mainAt;
    } cases[] = {{"the window on the area", area.topLeft() + QPoint(40, 30)},
                 {"the window above and left of the area", area.topLeft() - QPoint(900, 700)},
                 {"the window past the area's far corner", area.bottomRight() + QPoint(200, 200)}};
    window->Show();
    for (const Case& c : cases) {
        main->move(c.mainAt);
        // Shown again for each case, since the step below hides it and sets its place at the same
        // time.
        splash->Show();
        window->Steps.HideSplash();
        // The size is taken with the frame, so the title bar has to lie on the area too.
        const QRect box(about->pos(), about->frameGeometry().size());
        EXPECT_TRUE(area.contains(box)) << c.why << ": the box lies at " << box.x() << "," << box.y() << " "
                                        << box.width() << "x" << box.height();
        // The box can be centred on the window only where the window itself lies on the area. In
        // the other cases the box has to be moved away from the window's centre to stay on the
        // screen.
        if (area.contains(main->frameGeometry())) {
            // The centres are whole pixels, so halving odd sizes can put them off by one in each
            // direction, which adds up to 2.
            EXPECT_LE((box.center() - main->frameGeometry().center()).manhattanLength(), 2)
                << c.why << ": centred on the window";
        }
    }
}

TEST_F(ProgramWindowTest, LeavingAModeRunsTheHandlerOfTheModesOwnControl)
{
    struct Row
    {
        const char* why;
        bool TCorvaForm::TCorva::*mode;
        // Picks the control whose handler is expected to run for the mode.
        std::function<TControl*(TCorvaForm&)> own;
        std::string left;  // the control whose handler ran and the sender it got
    };
    const std::vector<Row> rows = {
        {"player", &TCorvaForm::TCorva::PlayerMode, [](TCorvaForm& f) { return f.PlayButton; }, "PlayButton:PlayButton"},
        {"security log", &TCorvaForm::TCorva::SecurityLogMode, [](TCorvaForm& f) { return f.AlertHistoryButton; },
         "AlertHistoryButton:AlertHistoryButton"},
        {"configuration", &TCorvaForm::TCorva::Configuring, [](TCorvaForm& f) { return f.CancelConfigButton; },
         "CancelConfigButton:CancelConfigButton"},
    };
    TCorvaForm::TCorva& e = *window->Corva;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The modes are cleared together, so exactly one is open when the exit is clicked.
        e.PlayerMode = e.SecurityLogMode = e.GridMode = e.Configuring = false;
        e.*row.mode = true;
        std::string left;
        TControl* own = row.own(*window);
        // The real handler is replaced by one that notes its own control and the sender it was
        // given. A null sender makes the cast give null as well and is noted as "none".
        own->OnClick = [&, own](TObject* sender) {
            const auto* control = dynamic_cast<TControl*>(sender);
            left = own->Name() + ":" + (control ? control->Name() : "none");
            // Leaving a mode clears its flag, and the replacement does the same, so the exit sees
            // the mode as left.
            e.*row.mode = false;
        };
        // The tool bar's exit is a direct sender: the mode's own control is passed on.
        window->ExitButtonTile->Click();
        EXPECT_EQ(left, row.left);
        // The handler refers to locals of this pass, so it is taken off before they go out of
        // scope.
        own->OnClick = nullptr;
    }

    // The grid has no button of its own for leaving. The exit sends a key to the grid's handler
    // instead, which is why this mode is tested apart from the rows.
    e.PlayerMode = e.SecurityLogMode = e.Configuring = false;
    e.GridMode = true;
    unsigned short gridKey = 0;
    window->StringGrid->OnKeyDown = [&](TObject*, unsigned short& key, TShiftState) {
        gridKey = key;
        e.GridMode = false;
    };
    window->ExitButton->Click();
    EXPECT_EQ(gridKey, 27);  // Escape leaves the grid
}

// This window keeps its real StartStop step, unlike the fixture's form, so the test shows that the
// step goes through the button's handler and passes the button as the sender.
TEST_F(ProgramWindowTest, TheFirstTickStartsTheSystemThroughItsButtonAndRestoresTheRecording)
{
    TCorvaForm::TCorva& e = *window->Corva;
    int clicks = 0;
    window->StartStopButton->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, window->StartStopButton);
        ++clicks;
        e.Running = true;
    };
    e.StartAtStartup = true;
    // Switching the recording on also asks for a new sequence, while switching it off must leave
    // that request alone.
    window->Steps.SetRecording(true);
    EXPECT_TRUE(e.Recorder->Configuration->RecordImages);
    EXPECT_TRUE(e.Recorder->Configuration->NewSequence);

    window->TickTimerTimer(window->TickTimer);

    EXPECT_EQ(clicks, 1);
    // Cleared by hand, as the earlier call had set it. If SetRecording(false) set it again, the
    // last check would catch it.
    e.Recorder->Configuration->NewSequence = false;
    window->Steps.SetRecording(false);
    EXPECT_FALSE(e.Recorder->Configuration->RecordImages);
    EXPECT_FALSE(e.Recorder->Configuration->NewSequence);
}

// ---- FormCreate ----

TEST_F(FormLifetimeTest, AStartUpThatFailsLeavesNoTimerRunningAndEndsTheProgram)
{
    // Startup is the step whose result decides between running and ending, so replacing it tests
    // FormCreate without a real start.
    form->Steps.Startup = [] { return false; };
    form->FormCreate(form.get());
    // A timer left on would go on calling into an engine that did not start.
    for (TTimer* timer : {form->TickTimer, form->CameraTimer, form->IPCTimer, form->IOTimer})
        EXPECT_FALSE(timer->Enabled()) << timer->Name();
    EXPECT_TRUE(ApplicationTerminated());
    EXPECT_NE(LogText().find("TCorvaForm::FormCreate: Unable to Initialise Quorvane Security System."),
              std::string::npos);
}

TEST_F(FormLifetimeTest, AStartUpThatSucceedsRunsTheSupervisorAndCameraTimers)
{
    form->Steps.Startup = [] { return true; };
    form->FormCreate(form.get());
    EXPECT_TRUE(form->TickTimer->Enabled());
    EXPECT_TRUE(form->CameraTimer->Enabled());
    // The IPC timer stays off at this point; the first supervisor tick turns it on.
    EXPECT_FALSE(form->IPCTimer->Enabled());
    EXPECT_FALSE(ApplicationTerminated());
}

// ---- The first supervisor tick ----

struct TickRow
{
    const char* why;
    // Changes what the row needs on top of the defaults that the loop sets before it.
    std::function<void(TCorvaForm::TCorva&)> settings;
    int copies;
    int answer;  // the update question's answer, 0: not asked
    std::vector<std::string> calls;
};

// The rows share one form and one engine, so the loop puts back each setting, timer and file that
// a row or the tick may have changed before it applies the row.
TEST_F(FormLifetimeTest, TheFirstTickCompletesTheStartUpByTheSettings)
{
    using E = TCorvaForm::TCorva;
    // The expected calls show the order. The heap, the notices, the lock and the start come before
    // the window's size is settled, then the web server is started and the splash goes last. The
    // window step is normally "resize"; minimising or stripping takes its place, and kiosk mode
    // keeps "resize" even when minimising is asked for as well.
    const std::vector<TickRow> rows = {
        {"nothing asked", [](E&) {}, 1, 0, {"resize", "web", "splash hidden"}},
        {"first run, updates wanted", [](E& e) { e.FirstRun = true; }, 1, idYes, {"resize", "web", "splash hidden"}},
        {"heap not adjusted", [](E& e) { e.HeapAdjusted = false; }, 1, 0, {"heap", "resize", "web", "splash hidden"}},
        {"start notices", [](E& e) { e.NotifyOnStart = e.NotifyBySMS = e.NotifyByEmail = true; }, 1, 0,
         {"sms:Quorvane Security System: Started", "email:Quorvane Security System: Started", "resize", "web",
          "splash hidden"}},
        {"notices off", [](E& e) { e.NotifyBySMS = e.NotifyByEmail = true; }, 1, 0, {"resize", "web", "splash hidden"}},
        {"kiosk wins over minimising", [](E& e) { e.KioskOnStartup = e.MinimizeAtStartup = true; }, 1, 0,
         {"resize", "web", "splash hidden"}},
        {"minimised", [](E& e) { e.MinimizeAtStartup = true; }, 1, 0, {"minimize", "web", "splash hidden"}},
        {"locked only when run at log-on", [](E& e) { e.LockOnStartup = true; }, 1, 0, {"resize", "web", "splash hidden"}},
        {"locked", [](E& e) { e.LockOnStartup = e.RunAtStartup = true; }, 1, 0,
         {"lock", "resize", "web", "splash hidden"}},
        {"started", [](E& e) { e.StartAtStartup = true; }, 1, 0, {"start", "resize", "web", "splash hidden"}},
        {"already running", [](E& e) { e.StartAtStartup = e.Running = true; }, 1, 0, {"resize", "web", "splash hidden"}},
        {"stripped, alone", [](E& e) { e.Stripped = true; }, 1, 0, {"strip", "web", "splash hidden"}},
        // Tiling sizes the window later; the stripped layout stays as it is until then.
        {"stripped, tiled with another copy", [](E& e) { e.Stripped = e.TileOnStartup = true; }, 2, 0,
         {"web", "splash hidden"}},
    };
    for (const TickRow& row : rows) {
        SCOPED_TRACE(row.why);
        E& e = *engine;
        e.FirstRun = false;
        e.HeapAdjusted = true;
        e.NotifyOnStart = e.NotifyBySMS = e.NotifyByEmail = false;
        e.KioskOnStartup = e.KioskMode = e.MinimizeAtStartup = e.LockOnStartup = e.RunAtStartup = false;
        e.StartAtStartup = e.Running = e.Stripped = e.TileOnStartup = e.TileRequest = false;
        e.CheckForUpdates = false;
        // Both timers are turned off so that the checks below show this tick turning them on.
        form->IOTimer->SetEnabled(false);
        form->IPCTimer->SetEnabled(false);
        // The file is written anew, because a key left by an earlier row would be taken for one
        // written by this tick.
        qvtest::WriteFile(e.IniFile, "[General]\r\n");
        // Applied after the resets, which would otherwise undo it.
        row.settings(e);
        copies = row.copies;
        calls.clear();
        if (row.answer)
            dialogs->ExpectMessageBox(row.answer, "Would you like to regularly check for new updates?");
        // The tick clears this flag once the start-up is complete, so it is set again to make each
        // row's tick a first one.
        form->FirstTickPending = true;

        form->TickTimerTimer(form->TickTimer);

        EXPECT_EQ(calls, row.calls);
        EXPECT_FALSE(form->FirstTickPending);
        EXPECT_TRUE(form->IOTimer->Enabled());
        EXPECT_TRUE(form->IPCTimer->Enabled());
        EXPECT_TRUE(form->TickTimer->Enabled());
        // The first-run mark is written as "0" when the question has been asked, so the next start
        // does not ask again. In the other rows the key stays absent.
        EXPECT_EQ(General("First Run"), row.answer ? "0" : "(none)");
        EXPECT_EQ(General("Check For Updates"), row.answer == idYes ? "1" : "(none)");
        EXPECT_EQ(e.CheckForUpdates, row.answer == idYes);
        // The mark goes to the file only in the row where the heap step ran and returned true, so
        // the row is recognised by its name.
        EXPECT_EQ(General("Heap Adjusted"), std::string(row.why) == "heap not adjusted" ? "1" : "(none)");
        EXPECT_EQ(e.KioskMode, e.KioskOnStartup);
        // Kiosk mode asks for tiling even with a single copy. The start-up tiling setting needs
        // more than one: 2 copies give a request, 1 copy gives none.
        EXPECT_EQ(e.TileRequest, e.KioskOnStartup || (e.TileOnStartup && row.copies > 1));
    }
}

TEST_F(FormLifetimeTest, TiledStartUpShowsTheWindowScaleInTheZoomHints)
{
    engine->TileOnStartup = true;
    form->TickTimerTimer(form->TickTimer);
    // The hint holds a backslash and an n, which the hint window takes as a line break.
    EXPECT_EQ(form->SysZoomInButton->Hint(), "Increase Window Size\\n[Scaled by 1]");
    EXPECT_EQ(form->SysZoomOutButton->Hint(), "Reduce Window Size\\n[Scaled by 1]");
    EXPECT_FALSE(engine->TileRequest);  // one copy: nothing to tile with
}

TEST_F(FormLifetimeTest, EveryTickShowsTheClockInTheStatusBar)
{
    // A fixed clock at 14:07:09 gives a twelve-hour time. The one-digit hour is padded with a
    // space to " 2:07:09 PM", while the day of the month in the hint is not padded.
    SetClockForTesting([] { return EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0); });
    form->TickTimerTimer(form->TickTimer);
    // The second tick no longer carries the start-up work, so it shows that the clock belongs to
    // the ordinary part of a tick.
    form->TickTimerTimer(form->TickTimer);
    // The clock is shared by the whole program, so the real one is put back before the checks.
    SetClockForTesting({});
    EXPECT_EQ(form->DateTimeLabel->Caption(), " 2:07:09 PM");
    EXPECT_EQ(form->DateTimeLabel->Hint(), "Tuesday, 5 March 2024");
}

// The exception ends the remaining start-up steps, so "resize" and "web" are missing from the
// calls. The splash is still hidden, the text of the error goes to the log, and the pending flag
// is cleared, so the failing step is not tried again at each tick.
TEST_F(FormLifetimeTest, AFailingStepStillHidesTheSplash)
{
    engine->HeapAdjusted = false;
    form->Steps.SetHeapSize = []() -> bool { throw std::runtime_error("no heap here"); };
    form->TickTimerTimer(form->TickTimer);
    EXPECT_EQ(calls, (std::vector<std::string>{"splash hidden"}));
    EXPECT_NE(LogText().find("TCorvaForm::TickTimerTimer: no heap here"), std::string::npos);
    EXPECT_FALSE(form->FirstTickPending);
}

TEST_F(FormLifetimeTest, TheSupervisorChecksTheDiskSpaceEverySixtyTicksWithNoModeOpen)
{
    using E = TCorvaForm::TCorva;
    engine->Images->Configuration->ImageFolder = folders.data.File("Images/");
    int tick = 0;
    std::vector<int> checkedAt;
    E::SetFreeSpaceQueryForTesting([&](const std::string&, std::uint64_t& bytes) {
        // One check may ask for the free space more than once. Entries for the same tick are
        // merged, so the list holds ticks and not queries.
        if (checkedAt.empty() || checkedAt.back() != tick)
            checkedAt.push_back(tick);
        // 1024 bytes lie far under the 200 MBytes named in the log text below, so the first check
        // already reports low space.
        bytes = 1024;  // far below the floor
        return true;
    });
    // Each minute after the first one mode is open at its end; the sixth minute none.
    const std::vector<std::function<bool&(E&)>> modes = {
        [](E& e) -> bool& { return e.Configuring; }, [](E& e) -> bool& { return e.GridMode; },
        [](E& e) -> bool& { return e.PlayerMode; }, [](E& e) -> bool& { return e.SecurityLogMode; }};
    // Minutes count from 0: ticks 1 to 60 are minute 0 and ticks 301 to 360 are minute 5. Mode m
    // is open during minute m + 1, so ticks 120, 180, 240 and 300 each fall due with a mode open
    // and are passed over. That leaves the checks at 60 and 360.
    for (tick = 1; tick <= 360; ++tick) {
        const std::size_t minute = static_cast<std::size_t>((tick - 1) / 60);
        // The entries return references to the engine's flags, so assigning through them opens one
        // mode and closes the others.
        for (std::size_t m = 0; m < modes.size(); ++m)
            modes[m](*engine) = minute == m + 1;
        form->TickTimerTimer(form->TickTimer);
    }
    // The query is static and refers to locals of this test, so it is taken out before they end.
    E::SetFreeSpaceQueryForTesting(nullptr);

    EXPECT_EQ(checkedAt, (std::vector<int>{60, 360}));
    EXPECT_TRUE(engine->Images->Configuration->LowDiskSpace);
    EXPECT_NE(LogText().find("TCorvaForm::TCorva::CheckDiskSpace: ["), std::string::npos);
    EXPECT_NE(LogText().find("] < 200 MBytes Free"), std::string::npos);
    EXPECT_TRUE(form->TickTimer->Enabled());
}

// ---- ExitButtonClick ----

TEST_F(FormLifetimeTest, TheSenderDecidesHowFarTheExitGoes)
{
    enum Mode { None, Player, SecurityLog, Grid, Configuration };
    struct Row
    {
        const char* why;
        Mode mode;
        std::function<TObject*(TCorvaForm&)> sender;
        std::string left;  // the mode handler called and its sender, "" when none
        // Whether the exit went on to close the program, judged by the closing line in the log.
        bool closes;
    };
    // Controls are looked up by name when the row runs, so the table can be written without a form
    // at hand.
    auto named = [](const char* name) { return [name](TCorvaForm& f) { return f.FindComponent(name); }; };
    auto none = [](TCorvaForm&) -> TObject* { return nullptr; };
    // The sender settles two things. The title bar's close leaves the open mode and then closes
    // the program, while the other senders stop after leaving the mode. It also decides what the
    // mode's handler is given: the mode's own control for a direct sender, or null, noted as
    // "none", for one that is not.
    const std::vector<Row> rows = {
        {"exit, nothing open", None, named("ExitButton"), "", true},
        {"no sender, nothing open", None, none, "", true},
        {"exit (\"Close\" in the player) leaves it as its own close does", Player, named("ExitButton"),
         "player:PlayButton", false},
        {"the tray's Exit (\"Close\" in the player) too", Player, named("Exit1"), "player:PlayButton", false},
        {"close leaves the player and closes", Player, named("SysCloseButton"), "player:none", true},
        {"the player's own close is direct", Player, named("ClosePlaybackButton"), "player:PlayButton", false},
        {"the log's close is not direct", SecurityLog, named("AlertsCloseButton"), "log:none", false},
        {"another pane's close is direct", SecurityLog, named("ExitButtonTile"), "log:AlertHistoryButton", false},
        {"grid", Grid, named("ExitButtonTile"), "grid:StringGrid", false},
        {"grid, no sender", Grid, none, "grid:none", false},
        {"configuration", Configuration, named("ExitButton"), "config:none", false},
        {"configuration, closed", Configuration, named("SysCloseButton"), "config:none", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        TCorvaForm::TCorva& e = *engine;
        e.PlayerMode = row.mode == Player;
        e.SecurityLogMode = row.mode == SecurityLog;
        e.GridMode = row.mode == Grid;
        e.Configuring = row.mode == Configuration;
        std::string left;
        // Builds a replacement for one mode's leave step. It holds a reference to that mode's flag
        // and clears it, as leaving does, so an exit that goes on to close finds the mode ended.
        auto record = [&](const char* mode, bool& flag) {
            return [&left, mode, &flag](TObject* sender) {
                const auto* control = dynamic_cast<TControl*>(sender);
                left = std::string(mode) + ":" + (control ? control->Name() : "none");
                flag = false;
            };
        };
        form->Steps.LeavePlayer = record("player", e.PlayerMode);
        form->Steps.LeaveSecurityLog = record("log", e.SecurityLogMode);
        form->Steps.LeaveGrid = record("grid", e.GridMode);
        form->Steps.LeaveConfiguration = record("config", e.Configuring);
        // The log file is removed for each row, because the closing line from an earlier row would
        // be found again.
        std::remove(folders.data.File("Quorvane.log").c_str());

        form->ExitButtonClick(row.sender(*form));

        EXPECT_EQ(left, row.left);
        EXPECT_EQ(LogText().find("Quorvane Security System closing down") != std::string::npos, row.closes);
    }
}

// The first exit during the countdown is spent on the trigger: the count drops from 3 to 0 and the
// alert ends, but nothing in the log speaks of closing.
TEST_F(FormLifetimeTest, ExitDuringTheTriggerCountdownCancelsTheTriggerOnly)
{
    engine->CancelCountdown = 3;
    engine->AlertInProgress = true;
    form->ExitButtonClick(form->ExitButton);
    EXPECT_EQ(engine->CancelCountdown, 0);
    EXPECT_FALSE(engine->AlertInProgress);
    EXPECT_EQ(LogText().find("closing down"), std::string::npos);
}

// The title bar's close and a call without a sender are tried along with the exit button, since
// outside kiosk mode each of them closes the program.
TEST_F(FormLifetimeTest, InKioskModeNoButtonClosesTheProgram)
{
    engine->KioskMode = true;
    for (TObject* sender : {static_cast<TObject*>(form->ExitButton), static_cast<TObject*>(form->SysCloseButton),
                            static_cast<TObject*>(nullptr)})
        form->ExitButtonClick(sender);
    EXPECT_EQ(LogText().find("closing down"), std::string::npos);
}

// ---- FormClose ----

class FormCloseTest : public FormLifetimeTest
{
protected:
    void SetUp() override
    {
        FormLifetimeTest::SetUp();
        // Instance 3 owns bit 2 of the mask, as numbering starts at 1. Its value is 0b100 in the
        // tests below. The id is set before the slot is made from the hub.
        hub->InstanceId = 3;
        slot = std::make_unique<TInstanceSlot>(*hub);
        form->InstanceSlot = slot.get();
    }
    void TearDown() override
    {
        // The form only borrows the slot. The slot is a member of this class and is destroyed
        // before the base class's members, so the form must let go of it first.
        form->InstanceSlot = nullptr;
        FormLifetimeTest::TearDown();
    }
    int Mask()
    {
        // The start value of -1 cannot be taken for one of the masks the tests expect, so a read
        // that finds nothing fails the comparison.
        int mask = -1;
        hub->ReadStateInteger("Application", "StartupInstance", mask, false);
        return mask;
    }
    bool FirstInstance()
    {
        bool first = false;
        hub->ReadStateBool("Application", "FirstInstance", first, false);
        return first;
    }
    int LogLines(const std::string& text)
    {
        const std::string log = LogText();
        int count = 0;
        // Moves on by one character after each match, so each occurrence is counted, even two on
        // the same line.
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    std::unique_ptr<TInstanceSlot> slot;
};

TEST_F(FormCloseTest, TheStopNoticeWaitsForItsThreadsAndTheSlotIsGivenBack)
{
    // 0b101 means that slots 1 and 3 are taken. Giving back slot 3 clears bit 2 and leaves 0b001;
    // since another copy is still there, FirstInstance must stay false.
    hub->WriteStateInteger("Application", "StartupInstance", 0b101, true);
    hub->WriteStateBool("Application", "FirstInstance", false, true);
    engine->NotifyOnStop = engine->NotifyBySMS = true;
    form->Steps.SendSMSNotice = [this](const std::string& text) {
        Call("sms:" + text);
        // The count goes up inside the step, before the close starts to wait. It comes down
        // through timers, which fire only if the close keeps the event loop running while it
        // waits.
        engine->SMSThreadCount = 2;
        // Each thread's done message lowers the count a little later.
        QTimer::singleShot(20, [this] { --engine->SMSThreadCount; });
        QTimer::singleShot(40, [this] { --engine->SMSThreadCount; });
    };
    // Turned on beforehand so that the check below shows the close turning it off.
    form->IPCTimer->SetEnabled(true);
    form->FormClose(form.get());
    EXPECT_EQ(calls, (std::vector<std::string>{"sms:Quorvane Security System: Stopped"}));
    EXPECT_EQ(engine->SMSThreadCount, 0);
    EXPECT_FALSE(form->IPCTimer->Enabled());
    EXPECT_EQ(Mask(), 0b001);
    EXPECT_FALSE(FirstInstance());
}

TEST_F(FormCloseTest, TheLastCopyMarksTheNextStartAsTheFirst)
{
    // This copy's bit is the only one set, so clearing it leaves 0, and that is when the next
    // start is marked as the first.
    hub->WriteStateInteger("Application", "StartupInstance", 0b100, true);
    hub->WriteStateBool("Application", "FirstInstance", false, true);
    form->FormClose(form.get());
    EXPECT_EQ(Mask(), 0);
    EXPECT_TRUE(FirstInstance());
}

TEST_F(FormCloseTest, AStopNoticeThatNeverEndsIsLeftWhenTheApplicationTerminates)
{
    hub->WriteStateInteger("Application", "StartupInstance", 0b100, true);
    engine->NotifyOnStop = engine->NotifyByEmail = true;
    form->Steps.SendEmailNotice = [this](const std::string&) {
        // Nothing lowers this count, so the wait can end only by the termination flag that the
        // timer sets after 30 ms.
        engine->EmailThreadCount = 1;
        QTimer::singleShot(30, [] { SetApplicationTerminated(true); });
    };
    form->FormClose(form.get());
    EXPECT_EQ(engine->EmailThreadCount, 1);
    EXPECT_EQ(Mask(), 0b100);  // the sequence ended before the records
}

TEST_F(FormCloseTest, AMutexTimeOutLeavesTheSlotTaken)
{
    hub->WriteStateInteger("Application", "StartupInstance", 0b100, true);
    hubtest::Holder other(TUtility::MutexName("StartStop"));  // another copy that never lets go
    ASSERT_TRUE(other.Held());
    // Shortens the wait for the mutex, as the holder will not release it by itself. The setting is
    // static, so it is put back right after the close.
    TMutex::SetTimingForTesting(500, 20);
    form->FormClose(form.get());
    TMutex::SetTimingForTesting(0, 0);
    other.Kill();
    EXPECT_EQ(Mask(), 0b100);
    // The slot's bit can be cleared only under this mutex. When it cannot be had, the record is
    // left as it was and the reason is logged.
    EXPECT_NE(LogText().find("TCorvaForm::FormClose: Unable to Acquire StartStop Mutex - "), std::string::npos)
        << LogText();
}

TEST_F(FormCloseTest, AVideoThatDoesNotStopIsReportedAndTheCloseGoesOn)
{
    hub->WriteStateInteger("Application", "StartupInstance", 0b100, true);
    // The replaced stop step just records its call and never sets this flag, so the close has to
    // give up on the video by itself, report it, and still give the slot back.
    engine->VideoStopped = false;
    form->Steps.StopCapture = [this] { Call("capture stopped"); };
    form->FormClose(form.get());
    EXPECT_NE(LogText().find("Video Error: Unable to stop video stream"), std::string::npos);
    EXPECT_EQ(Mask(), 0);
}

TEST_F(FormCloseTest, TheSlotIsGivenBackOnceWhoeverAsksAgain)
{
    hub->WriteStateInteger("Application", "StartupInstance", 0b100, true);
    form->FormClose(form.get());
    ASSERT_EQ(Mask(), 0);
    // Another copy starts in the slot this one gave back; a late signal or the session's end of
    // this one leaves it alone.
    hub->WriteStateInteger("Application", "StartupInstance", 0b100, true);
    // A second release answers true but changes nothing. The slot remembers that it was given back
    // and does not look at the bit, which is set again here for the new owner.
    EXPECT_TRUE(slot->Release());
    form->FormClose(form.get());
    EXPECT_EQ(Mask(), 0b100);
    // One line for three requests: the first close, the direct release and the second close.
    EXPECT_EQ(LogLines("Instance slot 3 released"), 1);
}

} // namespace
