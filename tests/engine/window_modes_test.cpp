// The window's modes on the real window and engine (offscreen): thumbnail, pin, strip, the
// configuration pane's swap, maximise and minimise, the title drag, keeping the window on the
// screen, the tile scale and the session lock.
#include "config_fixture.h"
#include "counting_session_lock.h"
#include "gui_actions.h"
#include "holding_child.h"
#include "lock_waits.h"
#include "recorded_copy.h"

#include "engine/window_fit.h"
#include "platform/atomic_file.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/process_list.h"
#include "runtime/shared/mutex.h"
#include "renamed_process.h"
#include "runtime/system/system_control.h"
#include "toolkit/menu.h"
#include "ui/controls/custom_canvas_frame.h"
#include "video/camera.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <functional>

namespace {

using enginetest::ConfigTest;

class WindowModesTest : public ConfigTest
{
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        BuildInstance(1);
        engine->IniFile = Data("Quorvane.ini");
        engine->ReadFromIniFile();
        ASSERT_TRUE(engine->WriteToIniFile());
        form->Steps.CountCopies = [] { return 1; };
        window()->move(100, 60);
        form->Show();
        QApplication::processEvents();
    }
    QWidget* window() const { return form->Widget(); }
    QPoint Centre() const { return window()->geometry().center(); }
    std::string IniValue(const std::string& key) const
    {
        SetFileNormal(engine->IniFile);
        const std::string value = IniFile(engine->IniFile).ReadString("General", key, "");
        SetFileHiddenReadOnly(engine->IniFile);
        return value;
    }
};

TEST_F(WindowModesTest, ThumbnailKeepsTheCentreAndTheSamePlaceChangesNothing)
{
    engine->ResizeWindow(-1, -1);
    const QPoint centre = Centre();
    const QSize normal = window()->size();

    ASSERT_TRUE(engine->Thumbnail(-1, -1, -1, -1));
    EXPECT_TRUE(engine->ThumbnailMode);
    // The smallest thumbnail: 320 x 240 inside a frame of 4 under a title of 20 and its line.
    EXPECT_EQ(window()->size(), QSize(2 * 4 + 320, 2 * 4 + 20 + 1 + 240));
    EXPECT_LE((Centre() - centre).manhattanLength(), 2);
    EXPECT_FALSE(form->ControlPanel->Visible());
    EXPECT_FALSE(form->StatusBarPanel->Visible());
    EXPECT_TRUE(form->SysZoomInButton->Visible());
    EXPECT_FALSE(form->TitleLabel->Visible());
    EXPECT_EQ(form->SysButtonPanel->Width(), 238);
    EXPECT_EQ(engine->ThumbnailLeft, window()->x());
    EXPECT_EQ(engine->ThumbnailWidth, -1);

    // The same position and size: nothing changes (the stored rectangle stays as it was).
    engine->ThumbnailWidth = 12345;
    EXPECT_TRUE(engine->Thumbnail(window()->y(), window()->x(), form->FormPanel->Width(), form->FormPanel->Height()));
    EXPECT_EQ(engine->ThumbnailWidth, 12345);
    EXPECT_TRUE(engine->ThumbnailMode);

    ASSERT_TRUE(engine->Thumbnail(-1, -1, -1, -1));
    EXPECT_FALSE(engine->ThumbnailMode);
    EXPECT_EQ(window()->size(), normal);
    EXPECT_LE((Centre() - centre).manhattanLength(), 2);
    EXPECT_TRUE(form->ControlPanel->Visible());
    EXPECT_EQ(form->SysButtonPanel->Width(), 212);
    EXPECT_EQ(engine->ThumbnailLeft, -1);
}

TEST_F(WindowModesTest, AThumbnailPlaceAndSizeAreTakenAsGiven)
{
    struct Row
    {
        const char* why;
        QRect place;
    };
    // The least thumbnail: 320 x 240 inside a frame of 4 under a title of 20 and its line.
    const QSize least(2 * 4 + 320, 2 * 4 + 20 + 1 + 240);
    for (const Row& row : {Row{"larger than the least thumbnail", QRect(30, 40, 400, 300)},
                           Row{"a cell of 32 tiled copies on 1280 x 1024, below the least thumbnail", QRect(213, 170, 213, 170)},
                           Row{"the same place, larger again", QRect(213, 170, 400, 300)},
                           Row{"only narrower than the least thumbnail", QRect(0, 0, 256, 341)}}) {
        ASSERT_TRUE(engine->Thumbnail(row.place.top(), row.place.left(), row.place.width(), row.place.height()))
            << row.why;
        EXPECT_EQ(window()->geometry(), row.place) << row.why;
        EXPECT_EQ(engine->ThumbnailTop, row.place.top()) << row.why;
        EXPECT_EQ(engine->ThumbnailWidth, row.place.width()) << row.why;
        // Given sizes keep thumbnail mode on: only four times -1 leaves it.
        EXPECT_TRUE(engine->ThumbnailMode) << row.why;
        // A drag of the frame still stops at the least thumbnail.
        EXPECT_EQ(QSize(form->FormPanel->MinWidth(), form->FormPanel->MinHeight()), least) << row.why;
    }
    // Leaving the thumbnail: the normal window's least size holds again.
    ASSERT_TRUE(engine->Thumbnail(-1, -1, -1, -1));
    EXPECT_EQ(window()->minimumSize(), QSize(form->FormPanel->MinWidth(), form->FormPanel->MinHeight()));
    EXPECT_GE(window()->width(), form->FormPanel->MinWidth());
}

TEST_F(WindowModesTest, PinningTwiceIsOneChange)
{
    ASSERT_TRUE(engine->PinWindow(true));
    EXPECT_TRUE(engine->Pinned);
    EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form->SysPinButton->Hint(), "Un-pin Window from on top of all other windows");
    form->SysPinButton->SetHint("untouched");
    ASSERT_TRUE(engine->PinWindow(true));
    EXPECT_EQ(form->SysPinButton->Hint(), "untouched");
    EXPECT_TRUE(window()->isVisible());

    form->SysPinButtonClick(form->SysPinButton);
    EXPECT_FALSE(engine->Pinned);
    EXPECT_FALSE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form->SysPinButton->Hint(), "Pin Window on top of all other windows");
}

TEST_F(WindowModesTest, StrippingSwapsTheControlColumnForTheToolBarAndIsRemembered)
{
    const int normalWidth = window()->width();
    form->SysStripButtonClick(form->SysStripButton);
    EXPECT_TRUE(engine->Stripped);
    EXPECT_FALSE(form->ControlPanel->Visible());
    EXPECT_TRUE(form->ToolBarPanel->Visible());
    EXPECT_TRUE(form->StatusBarPanel->Visible());
    EXPECT_EQ(IniValue("Stripped"), "1");
    EXPECT_LT(window()->width(), normalWidth);

    form->SysStripButtonClick(form->SysStripButton);
    EXPECT_FALSE(engine->Stripped);
    EXPECT_TRUE(form->ControlPanel->Visible());
    EXPECT_FALSE(form->ToolBarPanel->Visible());
    EXPECT_EQ(IniValue("Stripped"), "0");
}

TEST_F(WindowModesTest, StrippingInThumbnailModeDoesNothing)
{
    ASSERT_TRUE(engine->Thumbnail(-1, -1, -1, -1));
    const QSize thumbnail = window()->size();
    engine->StripWindow();
    EXPECT_FALSE(engine->Stripped);
    EXPECT_FALSE(form->ToolBarPanel->Visible());
    EXPECT_EQ(window()->size(), thumbnail);
    EXPECT_EQ(IniValue("Stripped"), "0");
}

TEST_F(WindowModesTest, TheConfigurationPaneSwapsWithTheDisplayAndBackInTheStrippedLayout)
{
    engine->StripWindow();
    ASSERT_TRUE(engine->Stripped);
    engine->Camera->Configuration->Enabled = true;
    engine->ShowHideConfigPanel();
    EXPECT_TRUE(engine->Configuring);
    EXPECT_TRUE(form->ConfigPanel->Visible());
    EXPECT_FALSE(form->GridPanel->Visible());
    for (TControl* hidden : std::initializer_list<TControl*>{form->ToolBarPanel, form->ControlPanel, form->StatusLabel,
                                                               form->StatusBarPanel})
        EXPECT_FALSE(hidden->Visible()) << hidden->Name();
    EXPECT_FALSE(form->StartStopButton->Enabled());
    EXPECT_FALSE(form->SensitivityButton->Enabled());
    EXPECT_EQ(form->ConfigButton->Hint(), "Close Configuration Pane");
    EXPECT_EQ(form->Configure1->Caption(), "Display");
    // A fixed size that the frame cannot go below.
    EXPECT_EQ(form->FormPanel->MinWidth(), window()->width());
    EXPECT_EQ(form->FormPanel->MinHeight(), window()->height());

    engine->ShowHideConfigPanel();
    EXPECT_FALSE(engine->Configuring);
    EXPECT_TRUE(engine->Stripped);
    EXPECT_TRUE(form->GridPanel->Visible());
    EXPECT_TRUE(form->ToolBarPanel->Visible());
    EXPECT_FALSE(form->ControlPanel->Visible());
    EXPECT_TRUE(form->StatusLabel->Visible());
    EXPECT_TRUE(form->StatusBarPanel->Visible());
    EXPECT_TRUE(form->ConfigButton->Enabled());
    EXPECT_EQ(form->ConfigButton->Caption(), "  Configure");
    EXPECT_EQ(form->Configure1->Caption(), "Configure");
}

TEST_F(WindowModesTest, TheConfigurationPaneOpenedFromAThumbnailReturnsToIt)
{
    ASSERT_TRUE(engine->Thumbnail(30, 20, 400, 320));
    form->ConfigButtonClick(form->ConfigButton);
    ASSERT_TRUE(engine->Configuring);
    EXPECT_FALSE(engine->ThumbnailMode);
    form->CancelConfigButtonClick(form->CancelConfigButton);
    EXPECT_TRUE(engine->ThumbnailMode);
    EXPECT_EQ(window()->geometry(), QRect(20, 30, 400, 320));
}

TEST_F(WindowModesTest, TheResizeTimerBringsTheWindowBackOntoTheScreen)
{
    const QRect area = window()->screen()->availableGeometry();
    struct Case
    {
        const char* why;
        QRect placed;
        QPoint expected;
    };
    const Case cases[] = {
        {"below the bottom: moved up", QRect(100, area.height() - 50, 300, 200), QPoint(100, area.height() - 200)},
        {"past the right edge: moved left", QRect(area.width() - 100, 50, 300, 200), QPoint(area.width() - 300, 50)},
        // The form caps its height a row short of the work area's bottom, so a window asked to be
        // taller than the area ends that row below the top.
        {"larger than the area: at the left edge, its capped height on the area's bottom",
         QRect(50, 50, area.width() + 200, area.height() + 100), QPoint(0, area.y() + area.height() - area.bottom())},
        {"inside: stays", QRect(10, 20, 300, 200), QPoint(10, 20)},
    };
    for (const Case& c : cases) {
        window()->setMinimumSize(1, 1);
        window()->setGeometry(c.placed);
        form->ResizeTimer->SetEnabled(true);
        form->ResizeTimerTimer(form->ResizeTimer);
        EXPECT_EQ(window()->pos(), c.expected) << c.why;
        EXPECT_FALSE(form->ResizeTimer->Enabled()) << c.why;
    }
}

TEST_F(WindowModesTest, MaximiseAndRestoreReturnToTheSavedPlaceAtLeastTheMinimumSize)
{
    engine->ResizeWindow(-1, -1);
    window()->move(70, 40);
    form->SysMaxButtonClick(form->SysMaxButton);
    EXPECT_TRUE(window()->isMaximized());
    EXPECT_EQ(form->SysMaxButton->Hint(), "Restore Window");

    window()->resize(100, 100);  // a restore that would come back too small
    form->SysMaxButtonClick(form->SysMaxButton);
    EXPECT_FALSE(window()->isMaximized());
    EXPECT_EQ(window()->pos(), QPoint(70, 40));
    EXPECT_GE(window()->width(), form->FormPanel->MinWidth());
    EXPECT_GE(window()->height(), form->FormPanel->MinHeight());
    EXPECT_EQ(form->SysMaxButton->Hint(), "Maximise Window");
    // The form's own hint for the button keeps its spelling.
    EXPECT_EQ(form->Office97Button15->Hint(), "Maximize Window");
}

TEST_F(WindowModesTest, MinimiseFollowsKioskModeAndTheTray)
{
    engine->KioskMode = true;
    form->SysMinButtonClick(form->SysMinButton);
    EXPECT_FALSE(window()->isMinimized());
    EXPECT_TRUE(window()->isVisible());

    // The offscreen desktop has no notification area: "Minimize To Tray" minimises instead of
    // hiding a window nothing could bring back.
    engine->KioskMode = false;
    engine->MinimizeToTray = true;
    form->SysMinButtonClick(form->SysMinButton);
    EXPECT_TRUE(window()->isMinimized());
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(WindowModesTest, ATitleBarDragMovesTheWindowWithTheLeftButtonOnly)
{
    // The pointer's place on the screen leads the drag (the offscreen screen keeps what is set).
    window()->move(100, 60);
    QCursor::setPos(110, 65);
    form->TitlePanelMouseDown(form->TitlePanel, TMouseButton::mbRight, 0, 10, 5);
    QCursor::setPos(130, 85);
    form->TitlePanelMouseMove(form->TitlePanel, 0, 30, 25);
    EXPECT_EQ(window()->pos(), QPoint(100, 60));

    QCursor::setPos(110, 65);
    form->TitlePanelMouseDown(form->TitlePanel, TMouseButton::mbLeft, 0, 10, 5);
    QCursor::setPos(130, 85);
    form->TitlePanelMouseMove(form->TitlePanel, 0, 30, 25);
    EXPECT_EQ(window()->pos(), QPoint(120, 80));
    form->TitlePanelMouseUp(form->TitlePanel, TMouseButton::mbRight, 0, 30, 25);
    QCursor::setPos(140, 85);
    form->TitlePanelMouseMove(form->TitlePanel, 0, 20, 5);
    EXPECT_EQ(window()->pos(), QPoint(130, 80));

    // Losing the focus ends the drag.
    form->AppDeactivate(nullptr);
    QCursor::setPos(170, 120);
    form->TitlePanelMouseMove(form->TitlePanel, 0, 40, 40);
    EXPECT_EQ(window()->pos(), QPoint(130, 80));

    // Each settings page's header takes the drag too.
    EXPECT_EQ(form->TitleBarCount(), 21);
    TControl* header = nullptr;
    for (QObject* child : form->ConfigGeneralGroupBox->Widget()->children())
        if ((header = TControl::FromWidget(qobject_cast<QWidget*>(child))) && header->OnMouseDown)
            break;
    ASSERT_NE(header, nullptr);
    QCursor::setPos(200, 200);
    header->OnMouseDown(header, TMouseButton::mbLeft, 0, 5, 5);
    QCursor::setPos(210, 200);
    header->OnMouseMove(header, 0, 15, 5);
    EXPECT_EQ(window()->pos(), QPoint(140, 80));
}

TEST_F(WindowModesTest, AMaximisedWindowIsNotDragged)
{
    form->SysMaxButtonClick(form->SysMaxButton);
    ASSERT_TRUE(window()->isMaximized());
    const QPoint place = window()->pos();
    QCursor::setPos(10, 5);
    form->TitlePanelMouseDown(form->TitlePanel, TMouseButton::mbLeft, 0, 10, 5);
    QCursor::setPos(60, 45);
    form->TitlePanelMouseMove(form->TitlePanel, 0, 60, 45);
    EXPECT_EQ(window()->pos(), place);
}

TEST_F(WindowModesTest, TileAloneTogglesTheThumbnailAndWithOthersAsksForTiling)
{
    form->SysTileButtonClick(form->SysTileButton);
    EXPECT_TRUE(engine->ThumbnailMode);
    EXPECT_FALSE(engine->TileRequest);
    form->Steps.CountCopies = [] { return 3; };
    form->SysTileButtonClick(form->SysTileButton);
    EXPECT_TRUE(engine->ThumbnailMode);
    EXPECT_TRUE(engine->TileRequest);
}

// A copy alone is judged by the process records, not by process names: another program of this
// program's own file name, from another folder and with no record here, leaves it alone, and its
// Tile button gives the thumbnail.
TEST_F(WindowModesTest, TileAloneGivesTheThumbnailWhileAnotherProgramOfTheSameNameRuns)
{
    qvtest::TempDir elsewhere;
    qvtest::RenamedProcess stranger(elsewhere.File(OwnExecutableName()));
    form->Steps.CountCopies = nullptr;
    QWidget* button = form->SysTileButton->Widget();
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(engine->ThumbnailMode);
    EXPECT_FALSE(engine->TileRequest);
    EXPECT_EQ(window()->size(), QSize(328, 269));
}

TEST_F(WindowModesTest, TheTileScaleStepsInTheSlotRecord)
{
    TInstRegData* record = engine->GetInstRegData();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->WriteToRegistry());
    struct Step
    {
        void (TCorvaForm::*click)(TObject*);
        int scale;
        bool tiles;
    };
    const Step steps[] = {
        {&TCorvaForm::SysZoomOutButtonClick, 1, false},  // already the smallest
        {&TCorvaForm::SysZoomInButtonClick, 2, true},
        {&TCorvaForm::SysZoomInButtonClick, 3, true},
        {&TCorvaForm::SysZoomOutButtonClick, 2, true},
        {&TCorvaForm::SysZoomRestoreButtonClick, 1, true},
    };
    for (const Step& step : steps) {
        engine->TileRequest = false;
        (form.get()->*step.click)(nullptr);
        record->RegData->WindowSize = -7;
        ASSERT_TRUE(record->ReadFromRegistry());
        EXPECT_EQ(record->RegData->WindowSize, step.scale);
        EXPECT_EQ(engine->TileRequest, step.tiles);
    }
    EXPECT_EQ(form->SysZoomInButton->Hint(), "Increase Window Size\\n[Scaled by 1]");
    EXPECT_EQ(form->SysZoomOutButton->Hint(), "Reduce Window Size\\n[Scaled by 1]");
}

// The window's steps that write the records (zoom, Start All, Stop All, a stop) while a copy
// stopped holding the state file's lock (in a debugger, by Ctrl+Z; here a process of the test's):
// each click returns while the lock is held and says what waits, the file is left as it was, and
// the first coordination tick after the holder let go does what was asked, once and in order. Rows
// follow on from each other.
TEST_F(WindowModesTest, TheRecordStepsOfTheWindowWaitForNoCopyHoldingTheStateFile)
{
    qvtest::RecordedCopy other(hub.get(), 2);
    ASSERT_TRUE(other.Written());
    ASSERT_TRUE(hub->ProcRegData->ReadFromRegistry());
    ASSERT_TRUE(engine->GetInstRegData()->WriteToRegistry());
    ASSERT_TRUE(engine->Thumbnail(-1, -1, -1, -1));
    // A camera whose stream stops at once: the start/stop buttons are enabled with it.
    engine->Camera->Configuration->Enabled = true;
    engine->Capture.Stop = [this] { engine->VideoStopped = true; engine->VideoStarted = false; };
    engine->StartStopCamera(false, false, false);
    const auto click = [](TControl* control) {
        QWidget* widget = control->Widget();
        ASSERT_TRUE(widget->isVisible()) << control->Name();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    };
    const auto choose = [&](const char* item) {
        ASSERT_TRUE(qvtest::ClickMenuAction(form->TrayPopupMenu->Menu(), item)) << item;
    };
    const auto state = [&](const std::string& section, const std::string& key) {
        return IniFile(hub->DataFolder + "QuorvaneData.ini").ReadString(section, key, "(none)");
    };
    const std::string self = std::to_string(getpid());
    const std::string others = std::to_string(other.Pid());
    // Starts and stops since the rows began, as the log says them.
    const std::size_t logStart = LogText().size();
    const auto toggles = [&] {
        const std::string log = LogText().substr(logStart);
        const auto count = [&](const std::string& line) {
            int n = 0;
            for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
                ++n;
            return std::to_string(n);
        };
        return " " + count("Quorvane Started") + "/" + count("Quorvane Stopped");
    };
    struct Row
    {
        const char* what;
        std::function<void()> before;  // with the lock free
        std::function<void()> act;
        std::function<std::string()> seen;
        std::string held;   // seen while the lock is held
        std::string after;  // seen after the first tick that has it
        std::string status;  // the status line's after the click; "" not looked at
    };
    const Row rows[] = {
        {"two zoom-ins and a zoom-out: one step up", [] {},
         [&] {
             click(form->SysZoomInButton);
             click(form->SysZoomInButton);
             click(form->SysZoomOutButton);
         },
         [&] { return state("Quorvane1", "WindowSize"); }, "1", "2",
         "The window size changes once another copy releases the state file"},
        {"Start All: the other copy's request, and this copy started",
         [&] {
             form->Steps.CountCopies = [] { return 2; };
             engine->Running = false;
         },
         [&] { choose("StartAll1"); }, [&] { return state(others, "StartStop") + toggles(); }, "-1 0/0", "1 1/0",
         "Start All is sent once another copy releases the state file"},
        {"Stop All", [&] { engine->Running = true; }, [&] { choose("StopAll1"); },
         [&] { return state(others, "StartStop") + toggles(); }, "1 1/0", "0 1/1",
         "Stop All is sent once another copy releases the state file"},
        // Another copy's start request is in this copy's record and read, and the user stops this
        // copy before the tick: the stop takes the request back, and it is not carried out after.
        {"a stop taking back a request not carried out",
         [&] {
             engine->Running = true;
             TProcRegData writer(hub.get(), 0);
             writer.RegData->ProcessId = getpid();
             ASSERT_TRUE(writer.ReadFromRegistry());
             writer.RegData->StartStop = 1;
             ASSERT_TRUE(writer.WriteToRegistry());
             ASSERT_TRUE(hub->ProcRegData->ReadFromRegistry());
         },
         [&] { click(form->SysStartStopButton); }, [&] { return state(self, "StartStop") + toggles(); }, "1 1/2",
         "-1 1/2", ""},
    };
    qvtest::LongLockWaits longWaits;
    const std::string name = TUtility::MutexName("State");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.before();
        {
            qvtest::THoldingChild holder([name] { return (new TMutex(nullptr, name))->Acquire(1000); });
            ASSERT_TRUE(holder.Held());
            EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, row.act));
            if (!row.status.empty()) {
                EXPECT_EQ(form->StatusLabel->Hint(), row.status);
            }
            EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { form->IPCTimerTimer(form->IPCTimer); }));
            EXPECT_EQ(row.seen(), row.held);
        }
        form->IPCTimerTimer(form->IPCTimer);
        EXPECT_EQ(row.seen(), row.after);
    }
    EXPECT_EQ(form->SysZoomInButton->Hint(), "Increase Window Size\\n[Scaled by 2]");
}

TEST_F(WindowModesTest, CloseAllIsIgnoredInKioskModeAndTheLockGoesToTheSession)
{
    engine->KioskMode = true;
    form->SysCloseAllButtonClick(form->SysCloseAllButton);
    EXPECT_FALSE(engine->CloseAllRequested);
    engine->KioskMode = false;
    form->SysCloseAllButtonClick(form->SysCloseAllButton);
    EXPECT_TRUE(engine->CloseAllRequested);

    qvtest::CountingSessionLock lock;
    form->SysLockButtonClick(form->SysLockButton);
    EXPECT_EQ(lock.Locks(), 1);
}

} // namespace
