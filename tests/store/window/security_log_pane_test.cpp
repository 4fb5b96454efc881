// The security log pane on the real main window (offscreen): entering, sorting by the titles,
// checking rows, Delete and Clear, the countdown's refusal, the filter panel, the count boxes and
// the hover preview; and the log's and the player's lists read while another process holds the
// event database's lock.
#include "security_log_fixture.h"
#include "event_counter.h"
#include "holding_child.h"
#include "test_support.h"

#include "engine/event_reader.h"
#include "runtime/shared/mutex.h"
#include "store/player_thread.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/image_control.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "toolkit/track_bar.h"
#include "ui/controls/corva_string_grid.h"
#include "ui/controls/custom_title_bar.h"
#include "ui/windows/image_preview_form.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QImageWriter>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using storetest::Rows;
using storetest::Single;

class SecurityLogPaneTest : public storetest::SecurityLogTest
{
protected:
    void SetUp() override
    {
        SecurityLogTest::SetUp();
        form->EventLogPanel->SetVisible(false);
        form->Show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        preview.reset();
        SecurityLogTest::TearDown();
    }
    // n recordings a minute apart, with their image files.
    void Recordings(int n)
    {
        for (int i = 0; i < n; ++i)
            Recording("cam" + std::to_string(i), Seconds(t0, 60 * i), 2);
    }
    void Enter()
    {
        form->AlertHistoryButton->Click();
        WaitForReads();
        QApplication::processEvents();
        ASSERT_TRUE(engine->SecurityLogMode);
    }
    int RowY(int row) const { return List().ItemTop(row) + 2; }
    void ClickRow(int row, int x, TShiftState shift = 0)
    {
        form->CameraAlertListMouseUp(&List(), TMouseButton::mbLeft, shift, x, RowY(row));
        WaitForReads();
    }
    std::vector<int> CheckPictures() const
    {
        std::vector<int> pictures;
        for (int i = 0; i < List().Count(); ++i)
            pictures.push_back(List().Item(i)->ImageIndex());
        return pictures;
    }
    std::vector<std::string> Cameras() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < List().Count(); ++i)
            names.push_back(List().Item(i)->SubItem(3));
        return names;
    }
    static size_t Occurrences(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
    std::unique_ptr<TImagePreviewForm> preview;
};

TEST_F(SecurityLogPaneTest, EnteringWithRowsDoesNotReloadButRefreshDoes)
{
    Recordings(2);
    Enter();
    ASSERT_EQ(List().Count(), 2);
    Recording("late", Seconds(t0, 600), 2);
    form->AlertHistoryButtonClick(form->AlertsCloseButton);  // Esc, Exit and Close come here
    EXPECT_FALSE(engine->SecurityLogMode);
    EXPECT_FALSE(form->EventLogPanel->Visible());
    Enter();
    EXPECT_EQ(List().Count(), 2);
    form->RefreshCameraAlertsButton->Click();
    WaitForReads();
    EXPECT_EQ(List().Count(), 3);
}

// Esc leaves the security log and the player, as their status lines say ("Press ESC to close"): the
// key went to the button that opened the pane, which the pane disables while it is open, and a
// disabled button's click does nothing.
TEST_F(SecurityLogPaneTest, EscLeavesTheLogAndThePlayerOpenedByClick)
{
    Recordings(2);
    struct Case
    {
        const char* why;
        TControl* opener;
        bool TCorvaForm::TCorva::*mode;
    } cases[] = {{"the security log", form->AlertHistoryButton, &TCorvaForm::TCorva::SecurityLogMode},
                 {"the player", form->PlayButton, &TCorvaForm::TCorva::PlayerMode}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QWidget* opener = c.opener->Widget();
        QTest::mouseClick(opener, Qt::LeftButton, {}, opener->rect().center());
        WaitForReads();
        ASSERT_TRUE((*engine).*c.mode);
        form->Widget()->activateWindow();
        QApplication::processEvents();
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : form->Widget();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(qvtest::PumpUntil([&] { return !((*engine).*c.mode); }))
            << "Esc sent to " << focus->objectName().toStdString();
    }
}

TEST_F(SecurityLogPaneTest, TitlesSortAscendingFirstAndTurnRoundOnTheSecondClick)
{
    Recording("b", t0, 2);
    Recording("c", Seconds(t0, 60), 2);
    Recording("a", Seconds(t0, 120), 2);
    Enter();
    EXPECT_EQ(Cameras(), (std::vector<std::string>{"a", "c", "b"})) << "newest first at the start";
    struct Step
    {
        TCustomTitleBar* title;
        std::vector<std::string> order;
        bool descending;
    };
    const Step steps[] = {
        {form->EventDateTimeColumnTitle, {"b", "c", "a"}, false},
        {form->EventDateTimeColumnTitle, {"a", "c", "b"}, true},
        {form->EventSensorColumnTitle, {"a", "b", "c"}, false},
    };
    for (const Step& s : steps) {
        form->EventLogColumnClick(s.title);
        WaitForReads();
        EXPECT_EQ(Cameras(), s.order) << s.title->Name();
        EXPECT_EQ(engine->EventLog->Descending, s.descending) << s.title->Name();
        // The sorted title shows the direction by its gradient.
        EXPECT_EQ(s.title->StartColor(), s.descending ? 0x0E78FCu : 0x27BAFBu) << s.title->Name();
    }
    EXPECT_EQ(form->EventDateTimeColumnTitle->StartColor(), 0xBBBBBBu) << "the title no longer sorted is plain";
}

TEST_F(SecurityLogPaneTest, ShiftClicksCheckARangeFromTheAnchorWhichStays)
{
    Recordings(7);
    Enter();
    ClickRow(2, 5);
    ClickRow(5, 5, ssShift);
    EXPECT_EQ(CheckPictures(), (std::vector<int>{3, 3, 4, 4, 4, 4, 3}));
    ClickRow(0, 5, ssShift);
    EXPECT_EQ(CheckPictures(), (std::vector<int>{4, 4, 4, 4, 4, 4, 3}));
    EXPECT_EQ(List().Tag, 2);
    ClickRow(2, 5);
    EXPECT_EQ(CheckPictures(), (std::vector<int>{4, 4, 3, 4, 4, 4, 3})) << "a plain click toggles";

    // An anchor beyond a reloaded, shorter list: the shift-click acts as a plain click.
    List().Tag = 40;
    ClickRow(6, 5, ssShift);
    EXPECT_EQ(List().Item(6)->ImageIndex(), 4);
    EXPECT_EQ(List().Tag, 6);
}

TEST_F(SecurityLogPaneTest, OnlyAClickRightOfTheCheckColumnOpensThePlayer)
{
    Recordings(2);
    Enter();
    int opened = 0;
    form->PlayButton->OnClick = [&](TObject*) { ++opened; };
    ClickRow(0, 5);
    ClickRow(0, 17);
    EXPECT_EQ(opened, 0);
    ClickRow(0, 120);
    EXPECT_EQ(opened, 1);
    form->PlayButton->OnClick = nullptr;
}

// A click on a row opens the player, which holds that row's images as its only entry, on the
// first image, not playing; the log keeps its rows for the way back.
TEST_F(SecurityLogPaneTest, AClickOnARowOpensThePlayerOnThatOneEntryHeldOnItsFirstImage)
{
    Recording("cam0", t0, 4);
    Recording("cam1", Seconds(t0, 60), 6);
    Enter();
    ASSERT_EQ(Cameras(), (std::vector<std::string>{"cam1", "cam0"}));
    ClickRow(1, 120);
    EXPECT_TRUE(engine->PlayerMode);
    EXPECT_EQ(form->PlayerComboBox->ItemCount(), 1);
    EXPECT_TRUE(form->PlayerComboBox->Item(0).starts_with("cam0 ")) << form->PlayerComboBox->Item(0);
    EXPECT_TRUE(form->PlayerComboBox->Item(0).ends_with("[4 images]")) << form->PlayerComboBox->Item(0);
    {
        TScopedHold hold(*engine->PlayerThread);
        const TPlayerThread& player = *engine->PlayerThread;
        ASSERT_EQ(player.PlayList.size(), 1u);
        EXPECT_EQ(player.Position, 0);
        EXPECT_FALSE(player.Playing);
        ASSERT_NE(player.CurrentEntry, nullptr);
        EXPECT_EQ(player.CurrentEntry->GetImageFileName(), ImageFile("cam0", t0));
    }
    EXPECT_EQ(form->PlayerImageGrid->Hint(), "Image 1 of 4");
    EXPECT_EQ(List().Count(), 2);
}

// The rows are worked by key as by mouse: Home and Down select, Space ticks the selected row as a
// click on its box does (Shift+Space: the range from the anchor), Return opens the player on it.
TEST_F(SecurityLogPaneTest, SpaceTicksTheSelectedRowAndReturnPlaysItAsClicksDo)
{
    Recordings(4);
    Enter();
    ASSERT_EQ(Cameras(), (std::vector<std::string>{"cam3", "cam2", "cam1", "cam0"}));
    QWidget* rows = List().Widget();
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Home);
    QTest::keyClick(rows, Qt::Key_Down);
    ASSERT_EQ(List().ItemIndex(), 1);
    QTest::keyClick(rows, Qt::Key_Space);
    EXPECT_EQ(CheckPictures(), (std::vector<int>{3, 4, 3, 3}));
    EXPECT_EQ(List().Tag, 1);
    QTest::keyClick(rows, Qt::Key_Down);
    QTest::keyClick(rows, Qt::Key_Down);
    ASSERT_EQ(List().ItemIndex(), 3);
    QTest::keyClick(rows, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(CheckPictures(), (std::vector<int>{3, 4, 4, 4}));
    QTest::keyClick(rows, Qt::Key_Space);
    EXPECT_EQ(CheckPictures(), (std::vector<int>{3, 4, 4, 3})) << "a plain Space toggles";
    EXPECT_FALSE(engine->PlayerMode) << "Space never plays";

    QTest::keyClick(rows, Qt::Key_Home);
    QTest::keyClick(rows, Qt::Key_Return);
    WaitForReads();
    EXPECT_TRUE(engine->PlayerMode);
    ASSERT_EQ(form->PlayerComboBox->ItemCount(), 1);
    EXPECT_TRUE(form->PlayerComboBox->Item(0).starts_with("cam3 ")) << form->PlayerComboBox->Item(0);
    EXPECT_EQ(CheckPictures(), (std::vector<int>{3, 4, 4, 3})) << "Return ticks nothing";
}

TEST_F(SecurityLogPaneTest, DuringAnAlertsCountdownAClickOnlySaysSo)
{
    Recordings(1);
    Enter();
    int opened = 0;
    form->PlayButton->OnClick = [&](TObject*) { ++opened; };
    auto script = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& dialogs = *script;
    dialogs.ExpectMessageBox(idOk, "System is currently processing an Alert.");
    TScopedDialogs scoped(std::move(script));
    form->ConfigPanel->SetEnabled(false);
    ClickRow(0, 120);
    form->ConfigPanel->SetEnabled(true);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(dialogs.UnexpectedCalls().empty());
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].Caption, "Player Unavailable");
    form->PlayButton->OnClick = nullptr;
}

TEST_F(SecurityLogPaneTest, DeleteDisablesExactlyTheCheckedAlertsAndTheirSequences)
{
    const int set1 = AlertSet("door", t0, 5);
    Alert(set1, t0);
    const int set2 = AlertSet("hall", Seconds(t0, 60), 5);
    Alert(set2, Seconds(t0, 60));
    const int run = Recording("yard", Seconds(t0, 120), 2);
    Enter();
    ASSERT_EQ(Cameras(), (std::vector<std::string>{"yard", "hall", "door"}));
    const std::string enabled = "SELECT GROUP_CONCAT([enabled], '') FROM (SELECT [enabled] FROM [sequences] ORDER BY "
                                "[ROWID]);";
    const std::string alerts = "SELECT GROUP_CONCAT([enabled], '') FROM (SELECT [enabled] FROM [alerts] ORDER BY "
                               "[ROWID]);";

    // Nothing checked: no row changes, but the player forgets what it showed.
    form->PlayerComboBox->AddItem("an entry");
    form->DeleteCameraAlertButton->Click();
    EXPECT_EQ(Single(DatabasePath(), enabled), "111");
    EXPECT_EQ(Single(DatabasePath(), alerts), "11");
    EXPECT_EQ(List().Count(), 3);
    EXPECT_EQ(form->PlayerComboBox->ItemCount(), 0);

    ClickRow(0, 5);
    ClickRow(1, 5);
    form->DeleteCameraAlertButton->Click();
    WaitForReads();
    EXPECT_EQ(Cameras(), std::vector<std::string>{"door"});
    EXPECT_EQ(Single(DatabasePath(), enabled), "100") << "the hall set " << set2 << " and the recording " << run;
    EXPECT_EQ(Single(DatabasePath(), alerts), "10") << "the door set " << set1 << " keeps its alert";

    form->ClearCameraAlertsButton->Click();
    WaitForReads();
    EXPECT_EQ(List().Count(), 0);
    EXPECT_EQ(Single(DatabasePath(), enabled), "000");
    EXPECT_EQ(Single(DatabasePath(), alerts), "00");
}

// The database refuses the change, its disk full or read-only: Delete and Clear each say so once, in
// a box and the log, with the database's own reason, and neither the list nor the stored rows
// change. Mounting the small disk needs the right to; without it the test is skipped and says so.
TEST_F(SecurityLogPaneTest, DeleteAndClearOnADatabaseThatRefusesSayWhyAndChangeNothing)
{
    struct Case
    {
        const char* why;
        bool readOnly;
        const char* reason;  // SQLite's words, as the box ends
    } cases[] = {
        {"a full disk", false, "database or disk is full"},
        {"a read-only disk", true, "unable to open database file"},
    };
    const std::string small = Data("small/");
    std::filesystem::create_directories(small);
    const std::string db = small + EventDatabaseFileName;
    const std::string enabled = "SELECT GROUP_CONCAT([enabled], '') FROM (SELECT [enabled] FROM [sequences] ORDER BY "
                                "[ROWID]) UNION ALL SELECT GROUP_CONCAT([enabled], '') FROM [alerts];";
    for (const Case& c : cases) {
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0)
            GTEST_SKIP() << "mounting a small file system is not allowed here (" << std::strerror(errno) << ")";
        struct TUnmount
        {
            std::string path;
            ~TUnmount() { ::umount2(path.c_str(), MNT_DETACH); }
        } unmount{small};
        storetest::MakeEventDatabase(db);
        engine->EventDatabase = std::make_unique<TEventDatabase>(engine->Utility, db);
        Alert(AlertSet("door", t0, 5, false), t0);
        Alert(AlertSet("hall", Seconds(t0, 60), 5, false), Seconds(t0, 60));
        Recording("yard", Seconds(t0, 120), 2, false);
        Enter();
        ASSERT_EQ(Cameras(), (std::vector<std::string>{"yard", "hall", "door"})) << c.why;
        QWidget* rows = dynamic_cast<QAbstractScrollArea*>(List().Widget())->viewport();
        for (const int row : {0, 1})
            QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, QPoint(5, RowY(row)));
        const std::vector<int> checks = CheckPictures();
        ASSERT_EQ(checks, (std::vector<int>{CheckedPicture, CheckedPicture, UncheckedPicture})) << c.why;
        const std::string stored = storetest::Single(db, "SELECT COUNT(*) FROM [sequences];");

        if (c.readOnly) {
            engine->EventDatabase->CloseDatabase(true);
            // The window's reader lets go of the file too, as it does when the player is left.
            engine->EventReader->Disconnect();
            WaitForReads();
            ASSERT_EQ(::mount(nullptr, small.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
        } else {
            // The connection is open, as it is while the program runs; what room is left goes to a
            // file of its own.
            const std::string block(4096, 'x');
            std::FILE* filler = std::fopen((small + "filler").c_str(), "wb");
            ASSERT_NE(filler, nullptr);
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
            }
            std::fclose(filler);
        }
        const std::string before = qvtest::ReadFile(db);

        const std::string logBefore = qvtest::ReadFile(Data("Quorvane.log"));
        auto script = std::make_unique<TScriptedDialogs>();
        TScriptedDialogs& dialogs = *script;
        dialogs.ExpectMessageBox(idOk, "The checked events were not deleted: ");
        dialogs.ExpectMessageBox(idOk, "The security log was not cleared: ");
        TScopedDialogs scoped(std::move(script));
        QTest::mouseClick(form->DeleteCameraAlertButton->Widget(), Qt::LeftButton);
        QTest::mouseClick(form->ClearCameraAlertsButton->Widget(), Qt::LeftButton);
        WaitForReads();

        EXPECT_TRUE(dialogs.UnexpectedCalls().empty()) << c.why;
        const std::vector<TDialogCall> boxes = dialogs.Calls();
        ASSERT_EQ(boxes.size(), 2u) << c.why;
        for (const TDialogCall& box : boxes) {
            EXPECT_TRUE(box.Text.ends_with(c.reason)) << c.why << ": " << box.Text;
            EXPECT_EQ(box.Caption, "Security Log");
        }
        EXPECT_EQ(Cameras(), (std::vector<std::string>{"yard", "hall", "door"})) << c.why;
        EXPECT_EQ(CheckPictures(), checks) << c.why;
        EXPECT_EQ(qvtest::ReadFile(db), before) << c.why;
        if (!c.readOnly) {
            EXPECT_EQ(storetest::Rows(db, enabled), (std::vector<std::vector<std::string>>{{"111"}, {"11"}})) << c.why;
            EXPECT_EQ(storetest::Single(db, "SELECT COUNT(*) FROM [sequences];"), stored);
        }
        const std::string log = qvtest::ReadFile(Data("Quorvane.log")).substr(logBefore.size());
        for (const char* line : {"TCorvaForm::DeleteCameraAlertButtonClick: The checked events were not deleted: ",
                                 "TCorvaForm::ClearCameraAlertsButtonClick: The security log was not cleared: "})
            EXPECT_EQ(Occurrences(log, line), 1u) << c.why << ": " << log;
        EXPECT_EQ(log.find("Unknown Exception"), std::string::npos) << c.why << ": " << log;

        form->AlertHistoryButtonClick(form->AlertsCloseButton);
        FreeSecurityLogRecords(List());
        List().Clear();
        engine->EventDatabase->CloseDatabase(true);
    }
}

TEST_F(SecurityLogPaneTest, OpeningTheFilterPanelResetsItsCountsEachTime)
{
    Enter();
    for (int opening = 0; opening < 2; ++opening) {
        form->ShowHideEventsFilterTitleBarClick(form->ShowHideEventsFilterTitleBar);
        ASSERT_TRUE(form->EventFilterOptionsPanel->Visible());
        EXPECT_EQ(form->CountLessFilterEdit->Text(), "1000");
        EXPECT_EQ(form->CountMoreFilterEdit->Text(), "0");
        EXPECT_EQ(form->ShowHideEventFilterOptionsLabel->Caption(), "Hide Filter Options");
        form->CountLessFilterEdit->SetText("7");
        form->CountMoreFilterEdit->SetText("3");
        form->ShowHideEventsFilterTitleBarClick(form->ShowHideEventsFilterTitleBar);
        EXPECT_FALSE(form->EventFilterOptionsPanel->Visible());
    }
    EXPECT_EQ(form->TypeFilterComboBox->Items(), (std::vector<std::string>{"Security Alerts", "Recorded Images"}));
}

// The filter's title opens and closes the panel with one mouse click on any of its parts: the
// label and the triangle sit on the title bar, and their click is not the bar's click too.
TEST_F(SecurityLogPaneTest, OneClickOnTheFilterTitleOpensThePanelAndTheNextClosesIt)
{
    Enter();
    struct Part
    {
        const char* name;
        QWidget* widget;
        QPoint at;
    } parts[] = {
        {"label", form->ShowHideEventFilterOptionsLabel->Widget(),
         form->ShowHideEventFilterOptionsLabel->Widget()->rect().center()},
        {"triangle", form->ShowHideEventFilterOptionsImage->Widget(),
         form->ShowHideEventFilterOptionsImage->Widget()->rect().center()},
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        QTest::mouseClick(part.widget, Qt::LeftButton, {}, part.at);
        QApplication::processEvents();
        EXPECT_TRUE(form->EventFilterOptionsPanel->Visible());
        EXPECT_EQ(form->ShowHideEventFilterOptionsLabel->Caption(), "Hide Filter Options");
        QTest::mouseClick(part.widget, Qt::LeftButton, {}, part.at);
        QApplication::processEvents();
        EXPECT_FALSE(form->EventFilterOptionsPanel->Visible());
        EXPECT_EQ(form->ShowHideEventFilterOptionsLabel->Caption(), "Show Filter Options");
    }
}

TEST_F(SecurityLogPaneTest, ACountBoxRefusesPastedStatements)
{
    Enter();
    form->ShowHideEventsFilterTitleBarClick(form->ShowHideEventsFilterTitleBar);
    for (TEdit* box : {form->CountLessFilterEdit, form->CountMoreFilterEdit}) {
        box->SetText("");
        auto* line = dynamic_cast<QLineEdit*>(box->Widget());
        ASSERT_NE(line, nullptr);
        line->setFocus();
        QGuiApplication::clipboard()->setText("12");
        QTest::keyClick(line, Qt::Key_Insert, Qt::ShiftModifier);
        ASSERT_EQ(box->Text(), "12") << box->Name() << ": digits paste";
        QGuiApplication::clipboard()->setText("0; UPDATE [alerts] SET [enabled] = 0");
        QTest::keyClick(line, Qt::Key_Insert, Qt::ShiftModifier);
        QTest::keyClicks(line, "4x2");
        EXPECT_EQ(box->Text(), "120042") << box->Name() << ": only the statement's two zeros stay";
    }
}

TEST_F(SecurityLogPaneTest, TheDateAndTimeFitTheirColumnUnderItsTitle)
{
    // December and a time after ten: the longest texts of the column.
    Recording("yard", storetest::At(2026, 12, 16, 22, 58, 58), 2, false);
    form->Widget()->resize(900, 620);
    Enter();
    ASSERT_EQ(List().Count(), 1);
    const QFontMetrics metrics(List().Widget()->font());
    const std::string when = List().Item(0)->SubItem(5);
    EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(when)) + 8, List().Column(6)->Width()) << when;
    const TControl& title = *form->EventDateTimeColumnTitle;
    EXPECT_EQ(title.Width(), List().Column(6)->Width());
    EXPECT_EQ(title.Left() - form->EventDayColumnTitle->Left(), List().Column(5)->Width());
    EXPECT_EQ(form->EventNotifyColumnTitle->Left(), title.Left() + title.Width()) << "the notification titles follow";
    int columns = 0;
    for (int c = 0; c < List().ColumnCount(); ++c)
        columns += List().Column(c)->Width();
    auto* area = dynamic_cast<QAbstractScrollArea*>(List().Widget());
    ASSERT_NE(area, nullptr);
    EXPECT_LE(columns, area->viewport()->width()) << "the camera column gives up the width";
}

// With more rows than the list shows, the scroll bar that comes once the rows are read took the
// room of the last column (the outputs' ticks hid under it, its title beside it): the camera
// column gives the bar its width, and each notification title stays over its column.
TEST_F(SecurityLogPaneTest, WithMoreRowsThanShowEveryColumnLiesBesideTheScrollBarUnderItsTitle)
{
    for (int i = 0; i < 80; ++i)
        Recording("cam" + std::to_string(i), Seconds(t0, 60 * i), 1, false);
    form->Widget()->resize(900, 620);
    QWidget* opener = form->AlertHistoryButton->Widget();
    QTest::mouseClick(opener, Qt::LeftButton, {}, opener->rect().center());
    WaitForReads();
    ASSERT_TRUE(engine->SecurityLogMode);
    ASSERT_EQ(List().Count(), 80);
    auto* area = dynamic_cast<QAbstractScrollArea*>(List().Widget());
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return area->verticalScrollBar()->isVisible(); })) << "80 rows scroll";
    QApplication::processEvents();
    QWidget* rows = area->viewport();
    int columns = 0;
    for (int c = 0; c < List().ColumnCount(); ++c)
        columns += List().Column(c)->Width();
    EXPECT_LE(columns, rows->width()) << "the last column lies under the scroll bar";
    const int firstNotify = List().ColumnCount() - 6;
    TImageControl* titles[] = {form->EventNotifySaveColumnTitleImage,  form->EventNotifyUploadColumnTitleImage,
                               form->EventNotifyRunColumnTitleImage,   form->EventNotifyEmailColumnTitleImage,
                               form->EventNotifySMSColumnTitleImage,   form->EventNotifySirenColumnTitleImage};
    int left = 0;
    for (int c = 0; c < firstNotify; ++c)
        left += List().Column(c)->Width();
    for (int i = 0; i < 6; ++i) {
        QWidget* title = titles[i]->Widget();
        const int titleLeft = rows->mapFromGlobal(title->mapToGlobal(QPoint(0, 0))).x();
        const int width = List().Column(firstNotify + i)->Width();
        EXPECT_GE(titleLeft, left) << titles[i]->Name();
        EXPECT_LE(titleLeft + title->width(), left + width) << titles[i]->Name();
        EXPECT_LE(left + width, rows->width()) << titles[i]->Name() << " is under the scroll bar";
        left += width;
    }
}

// At 200 % on 1920 x 1080 the log grew the window to its chrome and 480 rows, past the bottom of
// the 540-high work area with the status bar and its clock: the pane gives up height instead, and
// the window stays on the area after the log is left.
TEST_F(SecurityLogPaneTest, TheLogsWindowLiesOnTheWorkAreaWithItsStatusBar)
{
    if (!qvtest::OnChildScreen())
        qvtest::PassesOnScreen({1920, 1080, 2});
    Recordings(3);
    // The log's own close button leaves through the window's step, as the running window wires it.
    form->Steps.LeaveSecurityLog = [this](TObject* sender) { form->AlertHistoryButton->OnClick(sender); };
    QWidget* window = form->Widget();
    const QRect area = window->screen()->availableGeometry();
    const std::string what = std::to_string(area.width()) + "x" + std::to_string(area.height());
    const auto click = [](TControl* control) {
        QTest::mouseClick(control->Widget(), Qt::LeftButton, {}, control->Widget()->rect().center());
    };
    const auto onArea = [&](const char* when) {
        EXPECT_TRUE(qvtest::PumpUntil([&] { return area.contains(window->frameGeometry()); }))
            << what << " " << when << ": the window lies at " << window->x() << "," << window->y() << " "
            << window->width() << "x" << window->height();
    };
    click(form->AlertHistoryButton);
    WaitForReads();
    ASSERT_TRUE(engine->SecurityLogMode) << what;
    onArea("in the log");
    for (TControl* part : std::initializer_list<TControl*>{form->EventLogPanel, form->AlertsCloseButton,
                                                           form->StatusLabel, form->StatusBarPanel}) {
        const QRect onWindow(part->Widget()->mapTo(window, QPoint(0, 0)), part->Widget()->size());
        EXPECT_TRUE(part->Widget()->isVisible()) << what << ": " << part->Name();
        EXPECT_FALSE(onWindow.isEmpty()) << what << ": " << part->Name();
        EXPECT_TRUE(window->rect().contains(onWindow)) << what << ": " << part->Name() << " is cut";
    }
    click(form->AlertsCloseButton);
    ASSERT_FALSE(engine->SecurityLogMode) << what;
    onArea("after the log");
}

// A recorder without a limit writes on past a million images: every count shows whole, where 48
// pixels cut 100,000 to "1000...", and the images title spans its column.
TEST_F(SecurityLogPaneTest, AnImageCountFitsItsColumnUnderItsTitle)
{
    const int counts[] = {100000, 1000000, 10000000};
    for (int i = 0; i < 3; ++i) {
        const TDateTime start = Seconds(t0, 60 * i);
        const int id = Recording("yard" + std::to_string(i), start, 2, false);
        ASSERT_TRUE(engine->EventDatabase->EndImageSequence(TCorvaDateTime(start), TCorvaDateTime(Seconds(start, 1)),
                                                            id, counts[i]));
    }
    form->Widget()->resize(900, 620);
    Enter();
    ASSERT_EQ(List().Count(), 3);
    const QFontMetrics metrics(List().Widget()->font());
    for (int row = 0; row < List().Count(); ++row) {
        const std::string count = List().Item(row)->SubItem(2);
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(count)) + 8, List().Column(3)->Width()) << count;
    }
    const TControl& title = *form->EventCountColumnTitle;
    EXPECT_EQ(title.Width(), List().Column(3)->Width());
    EXPECT_EQ(form->EventSensorColumnTitle->Left(), title.Left() + title.Width()) << "the camera's title follows";
    EXPECT_EQ(form->EventDayColumnTitle->Left(), form->EventSensorColumnTitle->Left() + List().Column(4)->Width());
}

TEST_F(SecurityLogPaneTest, TheTimeFiltersPickATimeOfDayAndTheDateFiltersADay)
{
    struct Case
    {
        TDateTimePicker* picker;
        TDateTimeKind kind;
    };
    const Case cases[] = {
        {form->AfterTimeFilterDateTimePicker, TDateTimeKind::dtkTime},
        {form->BeforeTimeFilterDateTimePicker, TDateTimeKind::dtkTime},
        {form->AfterDateFilterDateTimePicker, TDateTimeKind::dtkDate},
        {form->BeforeDateFilterDateTimePicker, TDateTimeKind::dtkDate},
    };
    Enter();
    form->ShowHideEventsFilterTitleBarClick(form->ShowHideEventsFilterTitleBar);
    for (const Case& c : cases)
        EXPECT_EQ(c.picker->Kind(), c.kind) << c.picker->Name();
}

TEST_F(SecurityLogPaneTest, ThePreviewShowsThePlaceholderForAMissingTriggerImage)
{
    preview = std::make_unique<TImagePreviewForm>();
    form->ImagePreviewForm = preview.get();
    const int set = AlertSet("door", t0, 5);
    Alert(set, t0);
    Recording("yard", Seconds(t0, 60), 2);
    std::filesystem::remove(ImageFile("door", Seconds(t0, 2)));  // the alert's trigger image
    Enter();
    form->ShowPreviewWindowCheckBox->SetChecked(true);

    // The recording: its first image (40 x 30).
    form->CameraAlertListMouseMove(&List(), 0, 100, RowY(0));
    ASSERT_TRUE(preview->Widget()->isVisible());
    EXPECT_EQ(preview->PreviewImage->PictureSize(), QSize(40, 30));
    EXPECT_EQ(List().ItemIndex(), 0);
    // The alert whose trigger image is gone: the shipped placeholder (320 x 240).
    form->CameraAlertListMouseMove(&List(), 0, 100, RowY(1));
    EXPECT_EQ(preview->PreviewImage->PictureSize(), QSize(320, 240));
    auto* rows = dynamic_cast<QAbstractScrollArea*>(List().Widget())->viewport();
    const QPoint mouse = rows->mapToGlobal(QPoint(100, 0));
    EXPECT_EQ(preview->Widget()->x(), mouse.x() + 20) << "20 px right of the mouse";
    EXPECT_GT(preview->Widget()->y(), rows->mapToGlobal(QPoint(0, List().ItemTop(1))).y());

    form->CameraAlertListMouseLeave(&List());
    EXPECT_FALSE(preview->Widget()->isVisible());
    form->ImagePreviewForm = nullptr;
}

// A trigger file that is there but does not decode is no picture to show: the preview hides
// rather than keep the row hovered before. The program's own reader reads it.
TEST_F(SecurityLogPaneTest, ThePreviewHidesForATriggerImageThatDoesNotDecode)
{
    preview = std::make_unique<TImagePreviewForm>();
    form->ImagePreviewForm = preview.get();
    const int set = AlertSet("door", t0, 5);
    Alert(set, t0);
    Recording("yard", Seconds(t0, 60), 2);
    qvtest::WriteFile(ImageFile("door", Seconds(t0, 2)), "\xFF\xD8 no picture follows");
    Enter();
    form->ShowPreviewWindowCheckBox->SetChecked(true);
    // The mouse moves over the list's rows as a user's does.
    QWidget* rows = dynamic_cast<QAbstractScrollArea*>(List().Widget())->viewport();
    rows->setMouseTracking(true);
    const auto hover = [&](int row) { QTest::mouseMove(rows, QPoint(100, RowY(row))); };

    hover(0);
    ASSERT_TRUE(preview->Widget()->isVisible());
    EXPECT_EQ(preview->PreviewImage->PictureSize(), QSize(40, 30));
    hover(1);
    EXPECT_FALSE(preview->Widget()->isVisible());
    // Back on the recording, its picture shows again.
    hover(0);
    EXPECT_TRUE(preview->Widget()->isVisible());
    EXPECT_EQ(preview->PreviewImage->PictureSize(), QSize(40, 30));
    form->ImagePreviewForm = nullptr;
}

}  // namespace

namespace {

// A large trigger picture (6000 x 6000, progressive, as some cameras send) is decoded scaled down to
// the least size that covers the preview, an eighth of each side, and once for its row: hovering
// the row again shows it without decoding it again. A changed file is read afresh.
TEST_F(SecurityLogPaneTest, ALargeTriggerPictureIsDecodedScaledDownOncePerRow)
{
    preview = std::make_unique<TImagePreviewForm>();
    form->ImagePreviewForm = preview.get();
    const int set = AlertSet("door", t0, 5);
    Alert(set, t0);
    Recording("yard", Seconds(t0, 60), 2);
    {
        QImage large(6000, 6000, QImage::Format_RGB32);
        large.fill(Qt::darkBlue);
        QImageWriter writer(QString::fromStdString(ImageFile("door", Seconds(t0, 2))), "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(large)) << writer.errorString().toStdString();
    }
    Enter();
    form->ShowPreviewWindowCheckBox->SetChecked(true);
    QWidget* rows = dynamic_cast<QAbstractScrollArea*>(List().Widget())->viewport();
    rows->setMouseTracking(true);
    const auto hover = [&](int row) { QTest::mouseMove(rows, QPoint(100, RowY(row))); };

    hover(1);
    ASSERT_TRUE(preview->Widget()->isVisible());
    EXPECT_EQ(preview->PreviewImage->PictureSize(), QSize(750, 750));
    EXPECT_EQ(preview->Decodes, 1);
    hover(0);
    EXPECT_EQ(preview->PreviewImage->PictureSize(), QSize(40, 30)) << "a small picture stays whole";
    EXPECT_EQ(preview->Decodes, 2);
    hover(1);
    EXPECT_EQ(preview->PreviewImage->PictureSize(), QSize(750, 750));
    EXPECT_EQ(preview->Decodes, 2) << "decoded once for its row";

    WritePicture(ImageFile("door", Seconds(t0, 2)), 64, 48);
    hover(0);
    hover(1);
    EXPECT_EQ(preview->PreviewImage->PictureSize(), QSize(64, 48));
    EXPECT_EQ(preview->Decodes, 3);
    form->ImagePreviewForm = nullptr;
}

// The security log's and the player's lists while another process holds the event database's
// lock (a copy stopped in a debugger, a big alert's transaction): a click that reads a list leaves
// the window's thread running, and the list shows its rows once the lock is free.
class HeldDatabaseReadsTest : public SecurityLogPaneTest
{
protected:
    static void Click(TControl& control)
    {
        QTest::mouseClick(control.Widget(), Qt::LeftButton, {}, control.Widget()->rect().center());
    }

    // Does what the user does while another process holds the event database's lock, which it
    // gives back only after the window's thread has run a timer of its own 25 times since; then
    // waits until shown() holds. A window's thread that waited for the lock would run no timer
    // meanwhile, and the lock would stay held.
    void WhileHeld(const std::function<void()>& act, const std::function<bool()>& shown, const char* what)
    {
        const std::string name = engine->EventDatabase->DataMutex.Name;
        qvtest::THoldingChild holder([name] { return (new TMutex(nullptr, name))->Acquire(60000); });
        ASSERT_TRUE(holder.Held()) << what;
        QTimer ticker;
        qvtest::TEventCounter ticks(QEvent::Timer);
        ticker.installEventFilter(&ticks);
        int ticksWhileHeld = -1;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (ticksWhileHeld < 0 && ticks.Count >= 25) {
                ticksWhileHeld = ticks.Count;
                holder.Kill();
            }
        });
        ticker.start(10);
        act();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticksWhileHeld >= 0; }, 60000)) << what;
        ASSERT_TRUE(QTest::qWaitFor(shown, 60000)) << what << ": the rows after the lock was given back";
    }
};

TEST_F(HeldDatabaseReadsTest, TheSecurityLogsRefreshWaitsForTheLockOffTheWindowsThread)
{
    Recording("door", t0, 2);
    Recording("yard", Seconds(t0, 60), 2);
    Click(*form->AlertHistoryButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return List().Count() == 2; }, 60000));
    Recording("hall", Seconds(t0, 120), 2);

    ASSERT_NO_FATAL_FAILURE(WhileHeld(
        [&] {
            Click(*form->RefreshCameraAlertsButton);
            EXPECT_EQ(List().Count(), 0) << "the list waits for its rows";
            EXPECT_EQ(Status(), ReadingLogStatus);
        },
        [&] { return List().Count() == 3; }, "Refresh"));
    EXPECT_EQ(List().Item(0)->SubItem(3), "hall");
    EXPECT_EQ(Status(), LogStatus);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(HeldDatabaseReadsTest, ThePlayersListsAndEntriesWaitForTheLockOffTheWindowsThread)
{
    AlertSet("door", t0, 4);
    AlertSet("hall", Seconds(t0, 60), 6);
    Recording("yard", Seconds(t0, 120), 3);
    Click(*form->PlayButton);
    ASSERT_TRUE(engine->PlayerMode);
    const auto lines = [&] { return form->PlayerComboBox->Items(); };

    ASSERT_NO_FATAL_FAILURE(
        WhileHeld([&] { Click(*form->ImageFolderButton); }, [&] { return lines().size() == 2; }, "the alerts' list"));
    EXPECT_TRUE(lines()[0].starts_with("hall ")) << lines()[0];
    EXPECT_EQ(form->PlayerImageGrid->Hint(), "Image 1 of 6");
    EXPECT_EQ(Status(), "Press ESC to close Player");

    auto* box = qobject_cast<QComboBox*>(form->PlayerComboBox->Widget());
    ASSERT_NE(box, nullptr);
    // The next entry by a turn of the mouse wheel over the list: the window itself steers the
    // player with the arrow keys.
    const auto pickSecond = [&] {
        const QPointF at = QPointF(box->rect().center());
        QWheelEvent turn(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &turn);
    };
    ASSERT_NO_FATAL_FAILURE(WhileHeld(
        pickSecond, [&] { return form->PlayerImageGrid->Hint() == "Image 1 of 4"; }, "the list's second entry"));
    EXPECT_EQ(form->PlayerComboBox->ItemIndex(), 1);

    ASSERT_NO_FATAL_FAILURE(WhileHeld([&] { Click(*form->RecorderFolderButton); },
                                      [&] { return lines().size() == 1 && lines()[0].starts_with("yard "); },
                                      "the recordings' list"));
    EXPECT_EQ(form->PlayerImageGrid->Hint(), "Image 1 of 3");
    EXPECT_TRUE(reports.Items().empty());
}

// A step of the player while another process holds the event database's lock: each click and
// key returns at once, the pane stays on its image until the step's image time is read, and then
// shows where the steps taken meanwhile lead, quick clicks adding up.
TEST_F(HeldDatabaseReadsTest, ThePlayersStepsWaitForTheLockOffTheWindowsThreadAndAddUp)
{
    Recording("yard", t0, 6);
    Click(*form->PlayButton);
    ASSERT_TRUE(engine->PlayerMode);
    Click(*form->RecorderFolderButton);
    WaitForReads();
    ASSERT_EQ(form->PlayerImageGrid->Hint(), "Image 1 of 6");
    ASSERT_TRUE(form->PlayerImageGrid->Visible()) << "the player's keys need its picture";
    QWidget* grid = form->PlayerImageGrid->Widget();
    const auto position = [&] {
        TScopedHold hold(*engine->PlayerThread);
        return engine->PlayerThread->Position;
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        int position;
    };
    const Step steps[] = {
        {"Forward, Forward, Back", [&] {
             Click(*form->PlayerForwardButton);
             Click(*form->PlayerForwardButton);
             Click(*form->PlayerBackButton);
         }, 1},
        {"the keys End and Left", [&] {
             QTest::keyClick(grid, Qt::Key_End);
             QTest::keyClick(grid, Qt::Key_Left);
         }, 4},
        {"Start, then the track bar a page on", [&] {
             Click(*form->PlayerStartButton);
             QTest::keyClick(form->PlayerTrackBar->Widget(), Qt::Key_PageUp);
         }, 5},
        {"Home and End buttons", [&] {
             Click(*form->PlayerEndButton);
             Click(*form->PlayerStartButton);
         }, 0},
    };
    for (const Step& step : steps) {
        const std::string before = form->PlayerImageGrid->Hint();
        const int from = position();
        ASSERT_NO_FATAL_FAILURE(WhileHeld(
            [&] {
                step.act();
                EXPECT_EQ(form->PlayerImageGrid->Hint(), before) << step.what << ": the step waits for its image";
                EXPECT_EQ(position(), from) << step.what;
            },
            [&] { return engine->EventReader->Idle(); }, step.what));
        EXPECT_EQ(position(), step.position) << step.what;
        EXPECT_EQ(form->PlayerImageGrid->Hint(), "Image " + std::to_string(step.position + 1) + " of 6") << step.what;
        EXPECT_TRUE(Status().starts_with("[" + std::to_string(step.position + 1) + "]  yard ")) << Status();
        EXPECT_EQ(form->PlayerTrackBar->Position(), step.position) << step.what;
    }
    EXPECT_TRUE(reports.Items().empty());
}

// The security log's Delete and Clear while another process holds the event database's lock: each
// click returns at once and the rows stay until the database has them disabled; a Refresh asked
// meanwhile reads after the change, so it never shows what was deleted.
TEST_F(HeldDatabaseReadsTest, TheSecurityLogsDeleteAndClearWaitForTheLockOffTheWindowsThreadInOrder)
{
    Alert(AlertSet("door", t0, 5), t0);
    Alert(AlertSet("hall", Seconds(t0, 60), 5), Seconds(t0, 60));
    Recording("yard", Seconds(t0, 120), 2);
    Click(*form->AlertHistoryButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return List().Count() == 3; }, 60000));
    QWidget* rows = dynamic_cast<QAbstractScrollArea*>(List().Widget())->viewport();
    for (const int row : {0, 1})
        QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, QPoint(5, RowY(row)));
    const std::string sequences = "SELECT GROUP_CONCAT([enabled], '') FROM (SELECT [enabled] FROM [sequences] ORDER BY "
                                  "[ROWID]);";
    const std::string alerts = "SELECT GROUP_CONCAT([enabled], '') FROM (SELECT [enabled] FROM [alerts] ORDER BY "
                               "[ROWID]);";
    const auto done = [&] { return engine->EventReader->Idle(); };

    ASSERT_NO_FATAL_FAILURE(WhileHeld(
        [&] {
            Click(*form->DeleteCameraAlertButton);
            EXPECT_EQ(List().Count(), 3) << "the rows stay until they are disabled";
        },
        done, "Delete"));
    EXPECT_EQ(Cameras(), std::vector<std::string>{"door"});
    EXPECT_EQ(Single(DatabasePath(), sequences), "100");
    EXPECT_EQ(Single(DatabasePath(), alerts), "10");

    QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, QPoint(5, RowY(0)));
    Recording("late", Seconds(t0, 180), 2);
    ASSERT_NO_FATAL_FAILURE(WhileHeld(
        [&] {
            Click(*form->DeleteCameraAlertButton);
            Click(*form->RefreshCameraAlertsButton);
        },
        done, "Delete, then Refresh"));
    EXPECT_EQ(Cameras(), std::vector<std::string>{"late"});
    EXPECT_EQ(Single(DatabasePath(), sequences), "0001");

    ASSERT_NO_FATAL_FAILURE(WhileHeld(
        [&] {
            Click(*form->ClearCameraAlertsButton);
            EXPECT_EQ(List().Count(), 1) << "the row stays until it is disabled";
            Click(*form->RefreshCameraAlertsButton);
        },
        done, "Clear, then Refresh"));
    EXPECT_EQ(List().Count(), 0);
    EXPECT_EQ(Single(DatabasePath(), sequences), "0000");
    EXPECT_EQ(Single(DatabasePath(), alerts), "00");
    EXPECT_TRUE(reports.Items().empty());
}

// Play at the last image while another process holds the event database's lock: the click returns
// at once and playback waits until the first image's time is read, then starts from there. The
// images lie ten minutes apart, so that playback stays on the first one while the test looks.
TEST_F(HeldDatabaseReadsTest, PlayThatStartsAgainWaitsForTheLockOffTheWindowsThread)
{
    int id = -1;
    ASSERT_TRUE(engine->EventDatabase->StartImageSequence(2, TCorvaDateTime(t0), Folder(), "yard", "jpg", &id));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(engine->EventDatabase->AddImage(2, TCorvaDateTime(Seconds(t0, 600 * i)), id));
        WritePicture(ImageFile("yard", Seconds(t0, 600 * i)));
    }
    Click(*form->PlayButton);
    ASSERT_TRUE(engine->PlayerMode);
    Click(*form->RecorderFolderButton);
    WaitForReads();
    Click(*form->PlayerEndButton);
    WaitForReads();
    const auto position = [&] {
        TScopedHold hold(*engine->PlayerThread);
        return engine->PlayerThread->Position;
    };
    ASSERT_EQ(position(), 3);
    ASSERT_TRUE(form->PlayerPlayButton->Visible());

    ASSERT_NO_FATAL_FAILURE(WhileHeld(
        [&] {
            Click(*form->PlayerPlayButton);
            EXPECT_TRUE(form->PlayerPlayButton->Visible()) << "playback waits for its first image";
            EXPECT_EQ(position(), 3);
        },
        [&] { return engine->EventReader->Idle(); }, "Play at the last image"));
    EXPECT_EQ(position(), 0);
    EXPECT_FALSE(form->PlayerPlayButton->Visible());
    EXPECT_TRUE(form->PlayerStopButton->Visible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status().starts_with("[1]  yard "); }, 60000)) << Status();
    Click(*form->PlayerStopButton);
    EXPECT_TRUE(reports.Items().empty());
}

// The player's Delete while another process holds the event database's lock: the entry leaves the
// list at once, its rows are disabled once the lock is free, and a list asked meanwhile is read
// after that, without it.
TEST_F(HeldDatabaseReadsTest, ThePlayersDeleteWaitsForTheLockOffTheWindowsThreadAndTheNextListLeavesItOut)
{
    Recording("door", t0, 3);
    Recording("hall", Seconds(t0, 60), 4);
    Recording("yard", Seconds(t0, 120), 5);
    Click(*form->PlayButton);
    ASSERT_TRUE(engine->PlayerMode);
    Click(*form->RecorderFolderButton);
    WaitForReads();
    const auto lines = [&] { return form->PlayerComboBox->Items(); };
    ASSERT_EQ(lines().size(), 3u);
    ASSERT_TRUE(lines()[0].starts_with("yard ")) << lines()[0];

    ASSERT_NO_FATAL_FAILURE(WhileHeld(
        [&] {
            Click(*form->DeleteImageSequenceButton);
            EXPECT_EQ(lines().size(), 2u) << "the entry leaves the list at once";
            Click(*form->RecorderFolderButton);
        },
        [&] { return engine->EventReader->Idle(); }, "Delete, then the recordings' list"));
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_TRUE(lines()[0].starts_with("hall ")) << lines()[0];
    EXPECT_TRUE(lines()[1].starts_with("door ")) << lines()[1];
    EXPECT_EQ(form->PlayerImageGrid->Hint(), "Image 1 of 4");
    EXPECT_EQ(Single(DatabasePath(), "SELECT GROUP_CONCAT([enabled], '') FROM (SELECT [enabled] FROM [sequences] "
                                     "ORDER BY [ROWID]);"),
              "110");
    EXPECT_TRUE(reports.Items().empty());
}

}  // namespace

namespace {

// A Delete clicked just before the window closes while another process holds the event database's
// lock is not dropped with the reads: the close waits for the lock off the window's thread and
// writes the delete once the holder lets go; a holder that keeps the lock past the close's wait
// leaves the delete said in the log, and the close still ends.
TEST_F(HeldDatabaseReadsTest, ADeleteStillWaitingForTheLockAtTheCloseIsWrittenOrSaidNeverDropped)
{
    Alert(AlertSet("door", t0, 5), t0);
    Recording("yard", Seconds(t0, 60), 2);
    Click(*form->AlertHistoryButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return List().Count() == 2; }, 60000));
    QWidget* rows = dynamic_cast<QAbstractScrollArea*>(List().Widget())->viewport();
    const std::string sequences = "SELECT GROUP_CONCAT([enabled], '') FROM (SELECT [enabled] FROM [sequences] ORDER BY "
                                  "[ROWID]);";
    const std::string said = "TCorvaForm::DeleteCameraAlertButtonClick: The checked events were not deleted: ";
    struct Row
    {
        const char* what;
        std::vector<int> clicks;  // the rows whose check the click turns, the newest first
        bool letGo;  // the holder lets go once the close has begun
        const char* stored;
        bool logged;
    };
    const Row cases[] = {
        {"the holder lets go during the close", {0}, true, "10", false},
        {"the holder keeps the lock", {0, 1}, false, "10", true},
    };
    const std::string name = engine->EventDatabase->DataMutex.Name;
    for (const Row& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int row : c.clicks)
            QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, QPoint(5, RowY(row)));
        qvtest::THoldingChild holder([name] { return (new TMutex(nullptr, name))->Acquire(60000); });
        ASSERT_TRUE(holder.Held());
        Click(*form->DeleteCameraAlertButton);
        if (c.letGo) {
            // The close's wait outlasts any test, so only the holder's going ends it.
            TMutex::SetTimingForTesting(600000, 1000);
            std::atomic<bool> closing{false};
            std::thread letGo([&] {
                while (!closing)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                holder.Kill();
            });
            closing = true;
            engine->EventReader.reset();
            letGo.join();
            TMutex::SetTimingForTesting(2000, 20);
        } else {
            // The fixture's lock waits are short: the close waits at most two of them.
            EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { engine->EventReader.reset(); }));
        }
        engine->EventReader = std::make_unique<TEventReader>(hub.get());
        holder.Kill();
        EXPECT_EQ(Single(DatabasePath(), sequences), c.stored);
        const std::string log = qvtest::ReadFile(Data("Quorvane.log"));
        EXPECT_EQ(log.find(said) != std::string::npos, c.logged) << log;
    }
    EXPECT_TRUE(reports.Items().empty());
}

}  // namespace
