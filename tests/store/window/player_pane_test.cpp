// The player pane on the main form and engine over a real event database written by the store's
// own writers, with real image files, a scripted folder picker and scripted boxes.
#include "store_engine_fixture.h"

#include "folder_picker_script.h"
#include "message_wait.h"
#include "movie_probe.h"
#include "platform/exception.h"
#include "store/alert.h"
#include "store/player_thread.h"
#include "store/sequence.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "toolkit/track_bar.h"
#include "toolkit/up_down.h"
#include "ui/controls/corva_string_grid.h"
#include "video/image_files.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using storetest::At;

// Runs the player pane through its own handlers and, in some tests, real mouse clicks, then checks
// the controls, the player thread's fields, the log and the database file. Data enters through
// Write, which stores sequence rows and, unless told not to, their JPEG files. ListFolder then
// scripts the folder picker and has the form list what was stored. WaitForReads must follow a
// click that starts a read, before its results are looked at. The thread's fields are read under a
// hold. A scripted picker answer has to be used up, since TearDown checks what is left over.
class PlayerPaneTest : public storetest::StoreEngineTest
{
protected:
    void SetUp() override
    {
        StoreEngineTest::SetUp();
        // Ownership passes to the scope here. The raw pointer is kept only so that tests can
        // script boxes and read the calls made, and is good as long as the scope lives.
        scope = std::make_unique<TScopedDialogs>(std::unique_ptr<TDialogService>(dialogs));
    }
    void TearDown() override
    {
        // The streamed front() is evaluated only when the check fails, which is when the list has
        // an entry, so an empty list is not touched. The checks stand before scope.reset() because
        // that gives up the object they read.
        EXPECT_TRUE(dialogs->UnexpectedCalls().empty()) << dialogs->UnexpectedCalls().front();
        // Holds for each test of the class: a test that calls picker.Expect must also do the click
        // that uses the answer, and a picker opened without a script fails the test here even if
        // nothing else did.
        EXPECT_EQ(picker.Pending(), 0u);
        EXPECT_EQ(picker.Unexpected, 0);
        scope.reset();
        StoreEngineTest::TearDown();
    }

    // A sequence written by the store's writer: count images gapMs apart from start, each also a
    // JPEG file of the given size in folder (unless files is false). Type 1 is closed as an alert
    // set closes.
    int Write(int type, const std::string& folder, const std::string& prefix, TDateTime start, int count,
              int gapMs, bool files = true, int width = 64, int height = 48)
    {
        // The folder is made even when files is false, so a test without image files still has a
        // real folder to list. File names are put together by plain concatenation, so folder must
        // end in a slash.
        fs::create_directories(folder);
        TCorvaDateTime first(start);
        int id = -1;
        // Write returns a value, so its checks are EXPECT: an ASSERT leaves the function with a
        // bare return and would not compile here. A failed start therefore goes on, with id still
        // at -1 if the call left it alone.
        EXPECT_TRUE(engine->EventDatabase->StartImageSequence(type, first, folder, prefix, "jpg", &id));
        TCorvaDateTime last = first;
        for (int i = 0; i < count; ++i) {
            // A TDateTime counts days, hence the division by the 86400000 ms of one day. Each time
            // is worked out from start, not from the image before, so rounding does not add up:
            // with a gap of 100, image 9 lies 900 ms after start. The product i * gapMs is an int
            // and has to stay in its range.
            last = TCorvaDateTime(start + i * gapMs / 86400000.0);
            EXPECT_TRUE(engine->EventDatabase->AddImage(type, last, id));
            // The stamp comes from the same value that went into the image row, so the file's name
            // and the row's time agree. Tests that later overwrite, cut or remove a file rely on
            // this: the rows keep pointing at the name.
            if (files)
                WriteJpegFile(folder + prefix + last.ToFileStamp() + ".jpg", TImage(width, height));
        }
        // Only alert sets are closed with their last time and count. A recording, type 2, is left
        // as AddImage last put it.
        if (type == 1) {
            EXPECT_TRUE(engine->EventDatabase->EndImageSequence(first, last, id, count));
        }
        return id;
    }

    // The folder list built through the picker: folder typed, OK, with the step field and the
    // date ticks as given.
    void ListFolder(const std::string& folder, const std::string& step = "1",
                    std::function<void(TSelectFolderForm&)> more = {})
    {
        // The answer has to be scripted before the click that opens the picker. The extra step
        // runs after the step field is filled, so it can set dates or replace the step.
        picker.Expect(mrOk, folder, [step, more](TSelectFolderForm& p) {
            p.PlayerStepEdit->SetText(step);
            if (more)
                more(p);
        });
        // The handler is called directly, so the listing works in tests that do not show the form.
        // Tests that care about the button itself click it with the mouse instead.
        form->PlayerFolderButtonClick(form->PlayerFolderButton);
        WaitForReads();
    }

    // The engine's reports go to the log: the lines naming where.
    size_t Logged(const std::string& where) const { return LoggedText(where + ": "); }

    // The log lines that hold the text.
    size_t LoggedText(const std::string& text) const
    {
        // The log is opened anew and counted from its start, so the result covers the whole test
        // so far. A test with several rounds takes the count before and after and compares the
        // difference. A line holding the text twice counts once, and a log that cannot be opened
        // counts as 0.
        std::ifstream in(Data("Quorvane.log"));
        size_t count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find(text) != std::string::npos;
        return count;
    }

    std::vector<std::string> Lines() const { return form->PlayerComboBox->Items(); }
    TPlayerThread& Player() { return *engine->PlayerThread; }
    // Runs f with the player thread held and hands back its result. The plain auto return type
    // drops references, so the caller gets a copy made while the hold was in force and compares it
    // after the thread has been let go.
    template <class F>
    auto Held(F f)
    {
        TScopedHold hold(Player());
        return f(Player());
    }

    TScriptedDialogs* dialogs = new TScriptedDialogs;
    std::unique_ptr<TScopedDialogs> scope;
    qvtest::TPickerScript picker;
};

// ---- Play lists ----

TEST_F(PlayerPaneTest, AFolderListShowsEachSequenceWithItsStepAndMean)
{
    // An apostrophe ends a string literal in SQL, so the folder finds its sequence only if the
    // name reaches the query intact.
    const std::string folder = Data("Bob's Cams/");
    Write(2, folder, "Cam", At(2011, 5, 3, 10, 0), 10, 100);
    Write(2, Data("Other/"), "Cam", At(2011, 5, 3, 11, 0), 10, 100);
    // The stored rows stay the same in both rounds and only the format flag changes. 3 May 2011
    // tells the two orders apart: 5/3/11 against 3/5/11.
    for (bool us : {false, true}) {
        engine->USDateFormat = us;
        // Step 3 over 10 images leaves 10 / 3 = 3 whole steps, which is the count the line shows.
        // The last image lies 900 ms after the first, so start and finish read as the same second.
        ListFolder(folder, "3");
        ASSERT_EQ(Lines().size(), 1u) << "only the folder's own sequence";
        EXPECT_EQ(Lines()[0], us ? "Cam [Tue 5/3/11 10:00:00 - 5/3/11 10:00:00] [3 images]"
                                 : "Cam [Tue 3/5/11 10:00:00 - 3/5/11 10:00:00] [3 images]");
    }
    Held([](TPlayerThread& p) {
        EXPECT_EQ(p.Step, 3);
        EXPECT_EQ(p.CurrentEntry->Steps, 3);
        // The mean over all images is 100 ms; three steps of three cover 9 of the 10 images.
        EXPECT_EQ(p.CurrentEntry->MeanInterval, 90);
        return 0;
    });
    EXPECT_EQ(form->AvFrameLabel->Caption(), "(90 ms)");
    EXPECT_TRUE(form->PlayerComboBox->Enabled());
    EXPECT_TRUE(form->PlayerImageGrid->Visible());
    EXPECT_EQ(form->PlayerImageGrid->Hint(), "Image 1 of 3");
    EXPECT_TRUE(reports.Items().empty());
}

// The player first opened with nothing listed: entries listed later are still readable whole.
TEST_F(PlayerPaneTest, TheListShowsItsEntriesWholeAfterAFirstOpeningWithoutEntries)
{
    form->Show();
    QTest::mouseClick(form->PlayButton->Widget(), Qt::LeftButton, {}, form->PlayButton->Widget()->rect().center());
    ASSERT_TRUE(engine->PlayerMode);
    ASSERT_TRUE(Lines().empty());
    // Lets the pane be laid out while its list is still empty. Without this the entry would
    // already be there at the first layout, and the case under test would not arise.
    QApplication::processEvents();

    Write(2, Data("R/"), "Cam", At(2011, 5, 3, 10, 0), 3, 100);
    ListFolder(Data("R/"));
    ASSERT_EQ(Lines().size(), 1u);
    QWidget* window = form->Widget();
    // Qt puts a layout change off until the event loop runs. Activating it here applies the new
    // sizes before the width is measured.
    window->layout()->activate();
    QApplication::processEvents();
    auto* list = qobject_cast<QComboBox*>(form->PlayerComboBox->Widget());
    ASSERT_NE(list, nullptr);
    // The text alone must be narrower than the box, because the box also needs room for its frame
    // and arrow. A box still sized for no entries would cut the line.
    EXPECT_GT(list->width(), list->fontMetrics().horizontalAdvance(QString::fromStdString(Lines()[0])))
        << "\"" << Lines()[0] << "\"";
}

// A single image has no gap to average, so the mean is 0 and the gap of 100 given to Write plays
// no part.
TEST_F(PlayerPaneTest, OneImageGivesOneStepAndNoMean)
{
    Write(2, Data("One/"), "Cam", At(2011, 5, 3, 10, 0), 1, 100);
    ListFolder(Data("One/"));
    Held([](TPlayerThread& p) {
        EXPECT_EQ(p.CurrentEntry->Steps, 1);
        EXPECT_EQ(p.CurrentEntry->MeanInterval, 0);
        return 0;
    });
}

TEST_F(PlayerPaneTest, TheDateBoundsIncludeBothWholeDays)
{
    const std::string folder = Data("Days/");
    struct Row
    {
        TDateTime finish;
        bool listed;
        const char* why;
    } rows[] = {
        {At(2011, 1, 5, 0, 0, 0, 0), true, "the end day's first instant"},
        {At(2011, 1, 5, 0, 0, 0, 1), true, "later on the end day"},
        {At(2011, 1, 5, 23, 59, 59, 999), true, "the end day's last millisecond"},
        {At(2011, 1, 6, 0, 0, 0, 0), false, "the next day"},
    };
    // One image per sequence makes start and finish the same instant, so each row tests exactly
    // one moment against the bounds.
    for (const Row& r : rows)
        Write(2, folder, "Cam", r.finish, 1, 0);
    Write(2, folder, "Cam", At(2011, 1, 2, 23, 0), 1, 0);  // before the start day
    // Both pickers carry a time of day that must not count. The end is set to 8:00 on 5 January,
    // yet the row at 23:59:59.999 that day is to be listed and the one at midnight on 6 January is
    // not. The row at 23:00 on 2 January falls before the start day.
    ListFolder(folder, "1", [](TSelectFolderForm& p) {
        p.EnablePlayerStartDateCheckBox->SetChecked(true);
        p.PlayerStartDate->SetDateTime(At(2011, 1, 3, 12, 0));
        p.EnablePlayerEndDateCheckBox->SetChecked(true);
        p.PlayerEndDate->SetDateTime(At(2011, 1, 5, 8, 0));
    });
    std::vector<std::string> expected;
    // The rows stand in rising order, so walking from 3 down to 0 gives the list's order. Rows 0
    // and 1 differ by one millisecond and produce the same text, and comparing whole vectors still
    // requires both to be present.
    for (int i = 3; i >= 0; --i)  // newest first
        if (rows[i].listed)
            expected.push_back("Cam [" + FormatDateTime("ddd d/m/yy hh:nn:ss - d/m/yy hh:nn:ss", rows[i].finish) +
                               "] [1 images]");
    EXPECT_EQ(Lines(), expected);
}

TEST_F(PlayerPaneTest, TheAlertAndRecorderButtonsListEveryFolderWithStepOneAndNoDates)
{
    // Two alert sets in different folders and one recording in a third: a button that kept to one
    // folder, or mixed the two types, would show the wrong number of lines.
    Write(1, Data("A/"), "Door", At(2011, 5, 3, 10, 0), 4, 250);
    Write(1, Data("B/"), "Yard", At(2011, 5, 4, 10, 0), 4, 250);
    Write(2, Data("R/"), "Rec", At(2011, 5, 5, 10, 0), 6, 1000);
    // A folder list with step 3 and dates that exclude everything, left in the picker.
    ListFolder(Data("A/"), "3", [](TSelectFolderForm& p) {
        // An end date in 2000 lies before everything stored. The empty list that follows proves
        // the filter was in force before the buttons are tried.
        p.EnablePlayerEndDateCheckBox->SetChecked(true);
        p.PlayerEndDate->SetDateTime(At(2000, 1, 1, 0, 0));
    });
    EXPECT_TRUE(Lines().empty());

    form->ImageFolderButtonClick(form->ImageFolderButton);
    WaitForReads();
    ASSERT_EQ(Lines().size(), 2u);
    // Yard was stored after Door and comes first. The count of 4 on Door's line shows that step 3
    // was dropped, because with it 4 images would give 4 / 3 = 1.
    EXPECT_EQ(Lines()[0].substr(0, 5), "Yard ");
    EXPECT_TRUE(Lines()[1].ends_with("[4 images]")) << Lines()[1];
    EXPECT_EQ(Held([](TPlayerThread& p) { return p.Step; }), 1);

    form->RecorderFolderButtonClick(form->RecorderFolderButton);
    WaitForReads();
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_TRUE(Lines()[0].starts_with("Rec [")) << Lines()[0];
    EXPECT_TRUE(Lines()[0].ends_with("[6 images]"));
    EXPECT_TRUE(form->EnableMotionSearchCheckBox->Enabled()) << "a recording can be searched";
}

TEST_F(PlayerPaneTest, AnEmptyFolderShowsNoImagesWithoutAReport)
{
    fs::create_directories(Data("Empty"));
    ListFolder(Data("Empty"));
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(form->PlayerComboBox->Enabled());
    EXPECT_FALSE(form->DeleteImageSequenceButton->Enabled());
    // One of the two being disabled is enough here; the test does not say which one the form turns
    // off.
    EXPECT_FALSE(form->PlayerSetupPanel->Enabled() && form->PlayerPlayButton->Enabled());
    EXPECT_EQ(form->PlayerImageGrid->Hint(), "No Images");
    EXPECT_EQ(form->PlayerTrackBar->Hint(), "No Images");
    EXPECT_FALSE(form->AvFrameLabel->Visible());
    EXPECT_TRUE(reports.Items().empty());
    // An empty folder is an ordinary result, so the listing step must leave no line in the log,
    // put up no box and raise no report.
    EXPECT_EQ(Logged("TCorvaForm::TCorva::PlayerFolderSelected"), 0u);
    EXPECT_TRUE(dialogs->Calls().empty());
}

TEST_F(PlayerPaneTest, DeletingAnEntryHidesItsRowsAndSelectsTheNeighbour)
{
    const std::string folder = Data("Three/");
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(Write(2, folder, "C" + std::to_string(i), At(2011, 5, 3, 10 + i, 0), 3, 100));
    ListFolder(folder);
    ASSERT_EQ(Lines().size(), 3u);  // newest first: C2, C1, C0

    // Setting the index is followed by the change handler and a wait, so that the entry is loaded
    // and current before the delete button acts on it. Index 2 is C0, whose row id is ids[0]
    // because it was written first.
    form->PlayerComboBox->SetItemIndex(2);
    form->PlayerComboBoxChange(form->PlayerComboBox);
    WaitForReads();
    form->DeleteImageSequenceButtonClick(form->DeleteImageSequenceButton);  // the last
    WaitForReads();
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(form->PlayerComboBox->ItemIndex(), 1) << "the new last";
    // Deleting clears the row's enabled flag and keeps the row, so the query still finds it and
    // reads 0.
    EXPECT_EQ(storetest::Single(DatabasePath(), "SELECT [enabled] FROM [sequences] WHERE [ROWID] = " +
                                                    std::to_string(ids[0])),
              "0");
    EXPECT_TRUE(fs::exists(folder)) << "the files stay";

    // Removing C2 at index 0 moves C1 up into its place. The thread's current entry has to follow,
    // which the check of the file prefix shows.
    form->PlayerComboBox->SetItemIndex(0);
    form->PlayerComboBoxChange(form->PlayerComboBox);
    WaitForReads();
    form->DeleteImageSequenceButtonClick(form->DeleteImageSequenceButton);  // the first
    WaitForReads();
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_TRUE(Lines()[0].starts_with("C1 ")) << "the former second";
    EXPECT_EQ(Held([](TPlayerThread& p) { return p.CurrentEntry ? p.CurrentEntry->Sequence->FilePrefix : ""; }), "C1");

    form->DeleteImageSequenceButtonClick(form->DeleteImageSequenceButton);  // the only one
    WaitForReads();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(form->PlayerImageGrid->Hint(), "No Images");
    EXPECT_FALSE(form->PlayerImageGrid->Visible());
    // Counted over the whole table: after three deletions no row is left enabled, though the last
    // one was removed without choosing it first.
    EXPECT_EQ(storetest::Single(DatabasePath(), "SELECT COUNT(*) FROM [sequences] WHERE [enabled] = 1"), "0");
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(PlayerPaneTest, AnAlertOpensOnlyWithItsImageSetAndTwoImages)
{
    // Five images 200 ms apart end 800 ms after the start, which is the finish time given to the
    // alert below.
    const int id = Write(1, Data("A/"), "Door", At(2011, 5, 3, 10, 0), 5, 200);
    TAlert alert;
    // The alert's own row id, 7, and the id of its image set are kept apart, so a load that took
    // the wrong one would show in the check of the entry's RowId.
    alert.SequenceRowId = id;
    alert.RowId = 7;
    alert.Type = 1;
    alert.Count = 1;
    alert.FilePath = Data("A/");
    alert.FilePrefix = "Door";
    alert.FileExt = "jpg";
    alert.StartTime = TCorvaDateTime(At(2011, 5, 3, 10, 0));
    alert.FinishTime = TCorvaDateTime(At(2011, 5, 3, 10, 0, 0, 800));
    // The stored set has five images, but the alert claims one. The alert's own count decides, and
    // nothing is listed.
    EXPECT_FALSE(engine->LoadAlertImages(&alert)) << "one image";
    WaitForReads();
    EXPECT_TRUE(Lines().empty());

    alert.Count = 5;
    ASSERT_TRUE(engine->LoadAlertImages(&alert));
    WaitForReads();
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_TRUE(form->PlayerImageGrid->Visible());
    Held([&](TPlayerThread& p) {
        EXPECT_EQ(p.CurrentEntry->Sequence->RowId, id) << "the image set, not the alert row";
        EXPECT_EQ(p.CurrentEntry->MeanInterval, 200);
        EXPECT_TRUE(p.Paused);
        return 0;
    });

    // An alert without an image set, its sequence id being -1. Reading it is refused, and the
    // entry loaded before stays current with its mean of 200 ms.
    TAlert orphan;
    orphan.IsAlert = 1;
    orphan.RowId = 3;
    orphan.SequenceRowId = -1;
    EXPECT_FALSE(engine->ReadSequence(&orphan, 5));
    EXPECT_EQ(Held([](TPlayerThread& p) { return p.CurrentEntry->MeanInterval; }), 200) << "untouched";
}

// ---- The pane ----

TEST_F(PlayerPaneTest, TheImageAreaDoublesSmallPicturesAndKeepsTheRest)
{
    // The table pins each kind of outcome: 320 x 240 and 240 x 320 are doubled, 800 x 600 and 500
    // x 500 are kept, and 639 x 638 gets 640 x 480, not the 1278 x 1276 that doubling would give.
    struct Case
    {
        int w, h, areaW, areaH;
    } cases[] = {{320, 240, 640, 480}, {240, 320, 480, 640}, {800, 600, 800, 600}, {500, 500, 500, 500},
                 {639, 638, 640, 480}};
    for (const Case& c : cases) {
        // Both outputs start at 0, so a call that left them unset would fail the comparison.
        int w = 0, h = 0;
        TCorvaForm::TCorva::PlayerImageArea(c.w, c.h, w, h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.areaW, c.areaH)) << c.w << "x" << c.h;
    }
    // On the window: the grid gets the area once the pane is laid out, on a screen that holds the
    // window (on a smaller one the picture gives up what the work area lacks).
    if (!qvtest::OnChildScreen()) {
        qvtest::PassesOnScreen({1920, 1200});
        return;
    }
    form->Show();
    form->PlayButtonClick(form->PlayButton);
    Write(2, Data("Small/"), "Cam", At(2011, 5, 3, 10, 0), 2, 100, true, 320, 240);
    ListFolder(Data("Small/"));
    QWidget* window = form->Widget();
    window->layout()->activate();
    // The condition does not come true, so the pump ends by its limit of 0 and not by success. Its
    // result says nothing and is dropped.
    qvtest::PumpUntil([] { return false; }, 0);
    EXPECT_EQ(form->PlayerImageGrid->Width(), 640);
    EXPECT_EQ(form->PlayerImageGrid->Height(), 480);
}

// Sized for a 640 x 480 picture area with its panels (777 x 781), the window ran past the bottom
// of a work area of 960 x 540 (200 % on 1920 x 1080), and of the 800 x 600 offscreen screen, with
// the pane's controls and the status bar: the picture gives up height instead.
TEST_F(PlayerPaneTest, ThePlayersWindowLiesOnTheWorkAreaWithItsControlsAndStatusBar)
{
    // Unlike the test before, there is no return here: the checks below also run on the present
    // screen.
    if (!qvtest::OnChildScreen())
        qvtest::PassesOnScreen({1920, 1080, 2});
    QWidget* window = form->Widget();
    // The available geometry leaves out what the desktop keeps for itself, such as a task bar, so
    // it is a stricter bound than the whole screen.
    const QRect area = window->screen()->availableGeometry();
    const std::string what = std::to_string(area.width()) + "x" + std::to_string(area.height());
    form->Show();
    // A click delivered through Qt's event handling at the middle of the widget. Unlike a direct
    // call of the handler, it has no effect on a disabled button.
    const auto click = [](TControl* control) {
        QTest::mouseClick(control->Widget(), Qt::LeftButton, {}, control->Widget()->rect().center());
    };
    click(form->PlayButton);
    ASSERT_TRUE(engine->PlayerMode) << what;
    Write(2, Data("Small/"), "Cam", At(2011, 5, 3, 10, 0), 2, 100, true, 320, 240);
    // Scripted here and not through ListFolder, because ListFolder calls the handler itself and
    // would bypass the button being tested.
    picker.Expect(mrOk, Data("Small/"), [](TSelectFolderForm& p) { p.PlayerStepEdit->SetText("1"); });
    click(form->PlayerFolderButton);
    WaitForReads();
    ASSERT_TRUE(form->PlayerImageGrid->Visible()) << what;
    // The window is moved back onto the area by its timer once it has its size.
    EXPECT_TRUE(qvtest::PumpUntil([&] { return area.contains(window->frameGeometry()); }))
        << what << ": the window lies at " << window->x() << "," << window->y() << " " << window->width() << "x"
        << window->height();
    for (TControl* part : std::initializer_list<TControl*>{
             form->PlaybackTitleBar, form->PlayerImageGrid, form->PlayerSelectPanel, form->PlayerFolderButton,
             form->PlayerSetupPanel, form->PlayerPlayButton, form->PlayerTrackBar, form->StatusLabel,
             form->StatusBarPanel}) {
        // The parts may be nested at different depths, so each origin is mapped into the window's
        // coordinates before it is compared with the window's own rectangle. The check for an
        // empty rectangle catches a part squeezed to nothing, which Qt can still call visible.
        const QRect onWindow(part->Widget()->mapTo(window, QPoint(0, 0)), part->Widget()->size());
        EXPECT_TRUE(part->Widget()->isVisible()) << what << ": " << part->Name();
        EXPECT_FALSE(onWindow.isEmpty()) << what << ": " << part->Name();
        EXPECT_TRUE(window->rect().contains(onWindow)) << what << ": " << part->Name() << " is cut";
    }
}

TEST_F(PlayerPaneTest, TheTrackBarTicksAndTheIntervalCaptionFollowTheEntry)
{
    // Positions count from 0, so the maximum is steps - 1. The pairs sit at the edges of the tick
    // spacing: 3 and 20 steps still tick at each position, 21 steps at every tenth, 201 at every
    // hundredth, while 2 steps give a frequency of 0.
    for (auto [steps, frequency] : {std::pair{2, 0}, {3, 1}, {20, 1}, {21, 10}, {201, 100}, {1, 1}}) {
        engine->SetPlayerTrackBar(steps);
        EXPECT_EQ(form->PlayerTrackBar->Frequency(), frequency) << steps;
        EXPECT_EQ(form->PlayerTrackBar->Max(), std::max(steps - 1, 0)) << steps;
    }
    // The unit changes just past its limit: 1000 stays in milliseconds and 1001 becomes 1 s. One
    // decimal is kept and a zero is dropped, so 1600 reads 1.6 s, 61000 is 1.017 minutes and reads
    // 1 m, and 90000000 is 1.04 days and reads 1 d.
    struct Case
    {
        int ms;
        const char* caption;
    } cases[] = {{250, "(250 ms)"}, {1000, "(1000 ms)"}, {1001, "(1 s)"},   {1600, "(1.6 s)"},
                 {2000, "(2 s)"},   {61000, "(1 m)"},    {5400000, "(1.5 h)"}, {90000000, "(1 d)"}};
    for (const Case& c : cases)
        EXPECT_EQ(TCorvaForm::TCorva::IntervalCaption(c.ms), c.caption) << c.ms;
}

TEST_F(PlayerPaneTest, TheSpeedArrowsMoveByTheLeadingDigit)
{
    // The arrow goes to the next round value of the leading digit: 37 up gives 40, 9 up gives 10.
    // At a power of ten the way down uses the smaller unit, so 100 gives 90 and not 0. The ends
    // hold at 0 and 10000.
    struct Case
    {
        const char* typed;
        TUDBtnType button;
        const char* shown;
    } cases[] = {
        {"37", TUDBtnType::btNext, "40"},     {"0", TUDBtnType::btPrev, "0"},    {"100", TUDBtnType::btPrev, "90"},
        {"10000", TUDBtnType::btNext, "10000"}, {"9", TUDBtnType::btNext, "10"}, {"2", TUDBtnType::btPrev, "1"},
    };
    for (const Case& c : cases) {
        form->PlayerSpeedEdit->SetText(c.typed);
        form->PlayerUpDownClick(form->PlayerUpDown, c.button);
        EXPECT_EQ(form->PlayerSpeedEdit->Text(), c.shown) << c.typed;
    }
    // The handler takes the key by reference and sets it to 0 to swallow it. It works on the copy
    // k, so key still names the character if the check fails.
    for (char key : {'a', '-', '.'}) {
        char k = key;
        form->PlayerSpeedEditKeyPress(form->PlayerSpeedEdit, k);
        EXPECT_EQ(k, 0) << key;
    }
    char digit = '7';
    form->PlayerSpeedEditKeyPress(form->PlayerSpeedEdit, digit);
    EXPECT_EQ(digit, '7');
}

TEST_F(PlayerPaneTest, PlayAtTheLastStepRestartsAtTheFirstImage)
{
    Write(2, Data("R/"), "Cam", At(2011, 5, 3, 10, 0), 5, 60000);
    // The player is entered before anything is played, because outside the pane its thread is
    // suspended.
    form->PlayButtonClick(form->PlayButton);
    ListFolder(Data("R/"));
    form->PlayerEndButtonClick(form->PlayerEndButton);
    WaitForReads();
    // Five images have positions 0 to 4, so the end button leaves the player at 4. Playing on from
    // there would have nothing left to show, which is why play starts over at 0.
    EXPECT_EQ(Held([](TPlayerThread& p) { return p.Position; }), 4);
    EXPECT_TRUE(form->PlayerPlayButton->Visible());
    {
        TScopedHold hold(Player());  // kept, so the thread shows nothing meanwhile
        form->PlayerPlayButtonClick(form->PlayerPlayButton);
        WaitForReads();
        // The hold is already taken in this block, so the fields are read straight from the player
        // and not through Held.
        EXPECT_EQ(Player().Position, 0);
        EXPECT_TRUE(Player().Playing);
        EXPECT_FALSE(Player().Paused);
        EXPECT_FALSE(form->PlayerPlayButton->Visible());
        EXPECT_TRUE(form->PlayerStopButton->Visible());
        EXPECT_FALSE(form->PlayerTrackBar->Enabled());
    }
    form->PlayerStopButtonClick(form->PlayerStopButton);
    EXPECT_TRUE(Held([](TPlayerThread& p) { return p.Paused; }));
    EXPECT_TRUE(form->PlayerPlayButton->Visible());
    // Start goes to 0, two steps forward to 2, one step back to 1. The hint counts images from 1
    // and so names image 2.
    form->PlayerStartButtonClick(form->PlayerStartButton);
    form->PlayerForwardButtonClick(form->PlayerForwardButton);
    form->PlayerForwardButtonClick(form->PlayerForwardButton);
    form->PlayerBackButtonClick(form->PlayerBackButton);
    WaitForReads();
    EXPECT_EQ(Held([](TPlayerThread& p) { return p.Position; }), 1);
    EXPECT_EQ(form->PlayerTrackBar->Position(), 1);
    EXPECT_EQ(form->PlayerImageGrid->Hint(), "Image 2 of 5");
}

TEST_F(PlayerPaneTest, TheStatusGivesTheLabelBeforeTheStampAndTheImageTime)
{
    // The label holds an underscore of its own, so cutting the name at the first underscore would
    // give Front. The time 14-05-09-042 comes out as 2:05:09:042 PM.
    const std::string file = Data("Front_Door_2011-05-03_14-05-09-042.jpg");
    WriteJpegFile(file, TImage(64, 48));
    engine->ShowPlayerImage(file);
    EXPECT_EQ(Status(), "[1]  Front_Door Tue, 3 May 2011 [2:05:09:042 PM]");
    // This file does not exist and its name has no stamp. The empty label leaves its separating
    // spaces behind, three in a row before the day, and a TDateTime of zero is 30 December 1899.
    // With no picture to show, the grid is hidden.
    engine->ShowPlayerImage(Data("nostamp.jpg"));
    EXPECT_EQ(Status(), "[1]   Sat, 30 Dec 1899 [12:00:00:000 AM]") << "no stamp: no label, time zero";
    EXPECT_FALSE(form->PlayerImageGrid->Visible());
}

TEST_F(PlayerPaneTest, LeavingThroughAModeSwitchKeepsSizeAndStatus)
{
    Write(2, Data("R/"), "Cam", At(2011, 5, 3, 10, 0), 3, 100);
    form->PlayButtonClick(form->PlayButton);
    EXPECT_TRUE(engine->PlayerMode);
    EXPECT_EQ(form->ExitButton->Caption(), "  Close");
    EXPECT_FALSE(form->PlayButton->Enabled());
    ListFolder(Data("R/"));
    // Both are taken inside the player with a sequence listed, so they are the player's own
    // values, and it is these that must outlast the switch.
    const QSize size = form->Widget()->size();
    const std::string status = Status();
    // The null sender marks a leave that did not come from a button. Size and status stay for
    // whatever takes over, whereas the close buttons put the camera's back.
    form->PlayButtonClick(nullptr);
    EXPECT_FALSE(engine->PlayerMode);
    EXPECT_EQ(form->Widget()->size(), size);
    EXPECT_EQ(Status(), status);
    EXPECT_TRUE(Player().Suspended()) << "held outside the pane";
    EXPECT_EQ(form->ExitButton->Caption(), "  Exit");
    // The list survives: entering again shows it without asking for a folder.
    form->PlayButtonClick(form->PlayButton);
    // No picker answer is scripted for the second entry, so a picker opened here would be found by
    // the checks in TearDown.
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_FALSE(Player().Suspended());
}

// Closing the player with either of its close buttons brings the camera's window size and status
// back; the player's taller window and its image text do not stay.
TEST_F(PlayerPaneTest, ClosingThePlayerPutsTheCameraSizeAndStatusBack)
{
    Write(2, Data("R/"), "Cam", At(2011, 5, 3, 10, 0), 3, 100, true, 320, 240);
    const auto click = [](TControl* button) {
        QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, button->Widget()->rect().center());
    };
    // The exit button leaves the player through this step, as the started program connects it.
    form->Steps.LeavePlayer = [this](TObject* sender) { form->PlayButton->OnClick(sender); };
    form->Show();
    engine->ResizeWindow(-1, -1);
    engine->SetStatusMessage(false, "", 0, false, false, clWhite);  // the camera's own line
    // Size and status are recorded before the player is first entered. Both rounds compare with
    // these same values, so a change left behind by the first close would also show in the second.
    const QSize camera = form->Widget()->size();
    const std::string status = Status();
    bool listed = false;
    for (TGlyphButton* close : {form->ExitButton, form->ClosePlaybackButton}) {
        SCOPED_TRACE(close->Name());
        click(form->PlayButton);
        ASSERT_TRUE(engine->PlayerMode);
        // The folder is listed in the first round only. The list outlives the player being closed,
        // so the second round can step through it at once.
        if (!listed)
            ListFolder(Data("R/"));
        listed = true;
        click(form->PlayerForwardButton);
        // Waits until the player has replaced the camera's status, and the next line requires a
        // different size too. If neither had changed, finding the old values after the close would
        // prove nothing.
        ASSERT_TRUE(qvtest::PumpUntil([&] { return Status() != status; })) << "the player shows its image text";
        ASSERT_NE(form->Widget()->size(), camera);
        click(close);
        EXPECT_FALSE(engine->PlayerMode);
        EXPECT_EQ(form->Widget()->size(), camera);
        EXPECT_EQ(Status(), status);
    }
}

TEST_F(PlayerPaneTest, AMovieOfASequenceReadsBackAndAnOversizedOneFails)
{
    Write(2, Data("M/"), "Cam", At(2011, 5, 3, 10, 0), 30, 100);
    // Only rows are written for the 501 images, no files. This sequence serves for the refusal,
    // which the two boxes expected further down spell out.
    Write(2, Data("Big/"), "Cam", At(2011, 5, 3, 11, 0), 501, 100, false);
    fs::create_directories(Data("Movies"));
    ListFolder(Data("M/"));
    picker.Expect(mrOk, Data("Movies"));
    dialogs->ExpectMessageBox(idOk, "AVI Movie successfully created.");
    form->PlayerCreateAVIButtonClick(form->PlayerCreateAVIButton);
    // An ASSERT, because back() on an empty list is undefined.
    ASSERT_FALSE(dialogs->Calls().empty());
    const std::string text = dialogs->Calls().back().Text;
    // The box names the movie in brackets at the end of its text. The start skips the opening
    // bracket and the length leaves out both: for "ab[x/y]", of 7 characters with the bracket at
    // 2, it takes 7 - 2 - 2 = 3 characters from 3, which is x/y. The closing bracket has to be the
    // last character.
    const std::string movie = text.substr(text.find('[') + 1, text.size() - text.find('[') - 2);
    EXPECT_EQ(qvtest::RunFfprobe(movie).frames, "30");
    EXPECT_EQ(picker.Showings.back().BarHeight, 0) << "no date and step bar for a movie";

    ListFolder(Data("Big/"));
    picker.Expect(mrOk, Data("Movies"));
    // Two boxes in this order: the reason first, then the failure, with nothing between its
    // brackets because no movie was made.
    dialogs->ExpectMessageBox(idOk, "cannot be converted to a movie")
        .ExpectMessageBox(idOk, "Failed to create AVI Movie.\r\n[]");
    form->PlayerCreateAVIButtonClick(form->PlayerCreateAVIButton);
}

// ---- Hostile input ----

std::string FileBytes(const std::string& path)
{
    // Binary mode keeps line ends as they are, so equal strings mean equal files byte for byte. A
    // file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PlayerPaneTest, ABrokenDatabaseListsNothingWithOneReportAndStaysAsItWas)
{
    struct Case
    {
        const char* why;
        std::function<void(const std::string& path)> spoil;
    } cases[] = {
        {"random bytes",
         [](const std::string& path) {
             // A fixed seed gives the same bytes on each run, so a failure can be repeated.
             std::mt19937 random(7);
             std::string bytes(40000, '\0');
             for (char& c : bytes)
                 c = static_cast<char>(random());
             qvtest::WriteFile(path, bytes);
         }},
        {"cut short", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 3); }},
    };
    for (const Case& c : cases) {
        // The database is closed before its file is replaced, and once more after Write, so that
        // the damage is done to a finished file and the listing has to open that damaged file
        // afresh.
        engine->EventDatabase->CloseDatabase(true);
        fs::remove(DatabasePath());
        storetest::MakeEventDatabase(DatabasePath());
        Write(2, Data("R/"), "Cam", At(2011, 5, 3, 10, 0), 40, 100);
        engine->EventDatabase->CloseDatabase(true);
        c.spoil(DatabasePath());
        // Taken after the damage: what must stay unchanged is the broken file, which a repair or a
        // newly made database would alter.
        const std::string before = FileBytes(DatabasePath());
        // Reports pile up over the cases, so the difference is what counts. Either none or one is
        // accepted.
        const size_t reportsBefore = reports.Items().size();
        ListFolder(Data("R/"));
        EXPECT_TRUE(Lines().empty()) << c.why;
        EXPECT_LE(reports.Items().size() - reportsBefore, 1u) << c.why;
        EXPECT_EQ(FileBytes(DatabasePath()), before) << c.why;
        EXPECT_EQ(form->PlayerImageGrid->Hint(), "No Images") << c.why;
    }
}

TEST_F(PlayerPaneTest, BadRowsAreSkippedOrReportedOnceAndNeverNameAFileOutsideTheirFolder)
{
    Write(2, Data("R/"), "Cam", At(2011, 5, 3, 10, 0), 3, 100);
    const int nulls = Write(2, Data("R/"), "Cam", At(2011, 5, 3, 11, 0), 3, 100);
    const int outside = Write(2, Data("R/"), "Cam", At(2011, 5, 3, 12, 0), 3, 100);
    // One row loses its finish time and another gets a prefix that climbs out of the folder. Only
    // the first is left out of the list; the second is listed but must not bring up a picture.
    storetest::RunSql(DatabasePath(), "UPDATE [sequences] SET [finish] = NULL WHERE [ROWID] = " + std::to_string(nulls) +
                                          "; UPDATE [sequences] SET [fileprefix] = '../../etc/Cam' WHERE [ROWID] = " +
                                          std::to_string(outside) + ";");
    ListFolder(Data("R/"));
    ASSERT_EQ(Lines().size(), 2u) << "the row holding a NULL is skipped";
    // The row with the altered prefix was written last of the three, so it stands at index 0.
    form->PlayerComboBox->SetItemIndex(0);  // the one whose prefix leads out
    form->PlayerComboBoxChange(form->PlayerComboBox);
    WaitForReads();
    EXPECT_FALSE(form->PlayerImageGrid->Visible());
    EXPECT_TRUE(reports.Items().empty());

    const int words = Write(2, Data("W/"), "Cam", At(2011, 5, 3, 13, 0), 3, 100);
    // SQLite keeps text that is not a number as text even in a numeric column, so the word really
    // arrives when the row is read.
    storetest::RunSql(DatabasePath(), "UPDATE [sequences] SET [count] = 'lots' WHERE [ROWID] = " + std::to_string(words));
    const std::string before = FileBytes(DatabasePath());
    ListFolder(Data("W/"));
    // The count covers the whole log, so exactly 1 also says that the earlier listing, with its
    // NULL row, logged nothing from this step.
    EXPECT_EQ(Logged("TCorvaForm::TCorva::PlayerFolderSelected"), 1u);
    EXPECT_TRUE(reports.Items().empty());
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(FileBytes(DatabasePath()), before) << "nothing written";
}

// One damaged row among older and newer ones: each of the three lists (the alert sets', the
// recordings', a folder's) lists every other sequence of its kind, newest first, and says once how
// many it left out. Alert sets A0..A5 and recordings R0..R5 are written in turn into one folder;
// A2 and R2 are damaged.
TEST_F(PlayerPaneTest, OneDamagedRowHidesOnlyItselfFromEachList)
{
    // The type lists ask for rows by type, so a row whose type is a word does not come up there
    // and is not counted as skipped. The folder list asks for no type and meets it. 3000000000 is
    // above 2147483647, the largest 32-bit int.
    struct Case
    {
        const char* why;
        const char* set;  // the damage, for UPDATE [sequences] SET ...
        int typeListSkips;  // rows each type list leaves out for not reading
    } cases[] = {
        {"a count that is a word", "[count] = 'abc'", 1},
        {"a count past an int", "[count] = 3000000000", 1},
        {"a row id past an int", "[ROWID] = [ROWID] + 3000000000", 1},
        {"a type that is a word", "[type] = 'abc'", 0},  // no type list asks for it
    };
    const std::string folder = Data("Mixed/");
    const auto names = [](std::initializer_list<int> numbers, char kind) {
        std::vector<std::string> out;
        for (const int n : numbers)
            out.push_back(kind + std::to_string(n));
        return out;
    };
    // Cuts each line at its first space, so "A5 [Tue ..." becomes A5 and dates and counts stay out
    // of the comparison.
    const auto shown = [&] {
        std::vector<std::string> out;
        for (const std::string& line : Lines())
            out.push_back(line.substr(0, line.find(' ')));
        return out;
    };
    for (const Case& c : cases) {
        engine->EventDatabase->CloseDatabase(true);
        fs::remove(DatabasePath());
        storetest::MakeEventDatabase(DatabasePath());
        std::vector<int> damaged;
        for (int i = 0; i < 6; ++i) {
            const int set = Write(1, folder, "A" + std::to_string(i), At(2011, 5, 3, 10, i), 3, 100);
            const int run = Write(2, folder, "R" + std::to_string(i), At(2011, 5, 3, 11, i), 3, 100);
            if (i == 2)
                damaged = {set, run};
        }
        engine->EventDatabase->CloseDatabase(true);
        for (const int id : damaged)
            storetest::RunSql(DatabasePath(),
                              std::string("UPDATE [sequences] SET ") + c.set + " WHERE [ROWID] = " + std::to_string(id) + ";");
        const std::string before = FileBytes(DatabasePath());
        // The number follows directly after the colon and space, so looking for 1 does not also
        // match a line that says 11.
        const auto said = [&](int count) {
            return LoggedText("TCorvaForm::TCorva::PlayerFolderSelected: " + std::to_string(count) +
                              " stored sequences could not be read and are not listed");
        };

        // The log keeps the lines of earlier cases, so both counts are taken before the first list
        // of this case.
        const size_t saidBefore[] = {said(1), said(2)};
        form->ImageFolderButtonClick(form->ImageFolderButton);
        WaitForReads();
        EXPECT_EQ(shown(), names({5, 4, 3, 1, 0}, 'A')) << c.why;
        form->RecorderFolderButtonClick(form->RecorderFolderButton);
        WaitForReads();
        EXPECT_EQ(shown(), names({5, 4, 3, 1, 0}, 'R')) << c.why;
        // Each button's list meets one damaged row of its own type and logs one line saying 1. Two
        // lists make two lines, or none for the damaged type.
        EXPECT_EQ(said(1) - saidBefore[0], c.typeListSkips * 2u) << c.why << ": once per list";
        ListFolder(folder);
        // The R rows start after 11:00 and the A rows after 10:00, yet the two alternate here: the
        // order in which the rows were written decides, not their start times. Sorting by time
        // would put the five R lines first.
        EXPECT_EQ(shown(), (std::vector<std::string>{"R5", "A5", "R4", "A4", "R3", "A3", "R1", "A1", "R0", "A0"}))
            << c.why;
        // The folder list meets both damaged rows and says so in one line that names 2, not in two
        // lines that name 1.
        EXPECT_EQ(said(2) - saidBefore[1], 1u) << c.why;
        EXPECT_TRUE(form->PlayerImageGrid->Visible()) << c.why << ": the newest plays";
        EXPECT_EQ(FileBytes(DatabasePath()), before) << c.why << ": nothing written";
    }
    EXPECT_TRUE(reports.Items().empty());
}

// [count] is only a number in the file: a row that claims 2147483647 images over three image rows
// must not give the track bar billions of ticks, whose drawing would hold the window for good.
// Its steps are the images that exist, and they play to the end.
TEST_F(PlayerPaneTest, AClaimedCountIsBoundedByTheImageRowsThatExist)
{
    // Three rows are written and the count is then changed behind the store's back, so the claim
    // and the rows disagree. The track bar's maximum follows the rows: 3 - 1 = 2.
    const int id = Write(2, Data("H/"), "Cam", At(2011, 5, 3, 10, 0), 3, 100);
    storetest::RunSql(DatabasePath(),
                      "UPDATE [sequences] SET [count] = 2147483647 WHERE [ROWID] = " + std::to_string(id) + ";");
    ListFolder(Data("H/"));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(form->PlayerTrackBar->Max(), 2);
    EXPECT_EQ(form->PlayerTrackBar->Frequency(), 1);
    EXPECT_EQ(Held([](TPlayerThread& p) { return p.CurrentEntry->Steps; }), 3);
    EXPECT_EQ(Held([](TPlayerThread& p) { return p.CurrentEntry->Sequence->Count; }), 3);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(PlayerPaneTest, PlaybackRunsThroughMissingDamagedAndOversizedImages)
{
    const std::string folder = Data("Bad/");
    Write(2, folder, "Cam", At(2011, 5, 3, 10, 0), 8, 10);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().string());
    // A directory is read in no particular order. The names share a prefix and continue with the
    // time stamp, so sorting them makes files[i] the image at position i.
    std::sort(files.begin(), files.end());
    fs::remove(files[2]);                                           // missing in the middle
    fs::resize_file(files[3], fs::file_size(files[3]) / 2);         // cut short
    {
        // 700 bytes declaring 16384 x 16384: refused from its header.
        std::string bytes = FileBytes(files[4]).substr(0, 700);
        // Looks for the JPEG frame header, marker FF C0. After it come two bytes of length and one
        // of precision, then height at i + 5 and i + 6 and width at i + 7 and i + 8, high byte
        // first. 0x40 0x00 is 16384. The loop bound keeps i + 8 inside the 700 bytes.
        for (size_t i = 0; i + 8 < bytes.size(); ++i)
            if (static_cast<unsigned char>(bytes[i]) == 0xFF && static_cast<unsigned char>(bytes[i + 1]) == 0xC0) {
                bytes[i + 5] = bytes[i + 7] = 0x40;
                bytes[i + 6] = bytes[i + 8] = 0x00;
                break;
            }
        qvtest::WriteFile(files[4], bytes);
    }
    const std::string before = FileBytes(DatabasePath());
    form->PlayButtonClick(form->PlayButton);
    ListFolder(folder);
    std::vector<std::string> statuses;
    std::vector<bool> gridShown;
    form->PlayerPlayButtonClick(form->PlayerPlayButton);
    // The condition is asked again while events are handled. It notes a status only when it
    // differs from the last one noted, and ends the wait once the thread has stopped playing.
    ASSERT_TRUE(qvtest::PumpUntil([&] {
        const std::string s = Status();
        if (statuses.empty() || statuses.back() != s) {
            statuses.push_back(s);
            gridShown.push_back(form->PlayerImageGrid->Visible());
        }
        return Held([](TPlayerThread& p) { return !p.Playing; });
    }));
    // Eight images end at position 7. The status counts from 1 and so ends on [8], even though
    // three images on the way could not be shown.
    EXPECT_EQ(Held([](TPlayerThread& p) { return p.Position; }), 7) << "playback reached the end";
    EXPECT_TRUE(statuses.back().starts_with("[8]")) << statuses.back();
    EXPECT_TRUE(reports.Items().empty());
    EXPECT_TRUE(dialogs->Calls().empty()) << "no box per image";
    EXPECT_EQ(Logged("TCorvaForm::TCorva::ShowPlayerImage"), 0u);
    EXPECT_EQ(FileBytes(DatabasePath()), before);
}

// Files whose header reads but whose picture does not decode, stepped onto with the grid shown,
// at a size the grid stretches and at the grid's own: each hides the grid, the sequence logs one
// line for both, the status moves on, and the next good image shows the grid with its picture.
TEST_F(PlayerPaneTest, AnImageThatDoesNotDecodeHidesTheGridAndIsLoggedOncePerSequence)
{
    const auto unreadableLines = [&] {
        std::ifstream in(Data("Quorvane.log"));
        size_t count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find("Player: unreadable image") != std::string::npos;
        return count;
    };
    form->PlayButtonClick(form->PlayButton);
    for (const QSize size : {QSize(64, 48), QSize(640, 480)}) {
        SCOPED_TRACE(size.width());
        const std::string folder = Data("Damaged" + std::to_string(size.width()) + "/");
        // Write makes the rows and the file names. The files are then overwritten below under the
        // same names, so the rows still find them.
        Write(2, folder, "Cam", At(2011, 5, 3, 10, 0), 5, 10, true, size.width(), size.height());
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        std::mt19937 random(3);
        // Noise compresses badly, so picture data fills nearly the whole file. Cutting off the
        // last tenth therefore takes away part of the picture and not just the end of the file.
        TImage noise(size.width(), size.height());
        for (std::size_t i = 0; i < noise.ByteSize(); ++i)
            noise.MutableBits()[i] = static_cast<std::uint8_t>(random());
        const std::vector<std::uint8_t> good = EncodeJpeg(noise);
        std::string bad(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 9 / 10));
        // Adds the JPEG end marker, FF D9, so that the shortened file still closes as a complete
        // one does and the loss shows only on decoding.
        bad += "\xFF\xD9";
        for (size_t i = 0; i < files.size(); ++i)
            qvtest::WriteFile(files[i], i == 2 || i == 3 ? bad : std::string(good.begin(), good.end()));
        // Both lines make sure of the premise: had the header failed too, or the picture decoded
        // after all, the steps below would be testing another case.
        ASSERT_FALSE(ReadStoredJpegFile(files[2]).Empty()) << "its header reads";
        ASSERT_THROW(ReadJpegFile(files[2]), Exception) << "its picture does not";

        const size_t before = unreadableLines();
        ListFolder(folder);
        ASSERT_TRUE(form->PlayerImageGrid->Visible());
        // Listing already shows image 0, so the steps go to images 1 to 4 and entry image - 1
        // belongs to each. Images 2 and 3 are the bad ones.
        const std::vector<bool> shown = {true, false, false, true};
        for (int image = 1; image <= 4; ++image) {
            form->PlayerForwardButtonClick(form->PlayerForwardButton);
            WaitForReads();
            EXPECT_TRUE(Status().starts_with("[" + std::to_string(image + 1) + "]")) << Status();
            EXPECT_EQ(form->PlayerImageGrid->Visible(), shown[static_cast<size_t>(image - 1)]) << "image " << image;
        }
        EXPECT_EQ(unreadableLines() - before, 1u);
        EXPECT_TRUE(form->PlayerImageGrid->BackgroundBitmap().SameSize(noise));
        // Compared with the decoded file and not with the noise, because JPEG does not give back
        // the exact bytes. One byte inside the picture is enough to show that it was really
        // replaced.
        EXPECT_EQ(form->PlayerImageGrid->BackgroundBitmap().Row(7)[9], DecodeJpeg(good).Row(7)[9]);
    }
    EXPECT_TRUE(reports.Items().empty());
    EXPECT_TRUE(dialogs->Calls().empty());
}

// Played at full speed, each picture is read ahead while the one before it is shown. The last
// file is rewritten after it was read ahead and before it is shown: the window shows the file as
// it is then, pixel for pixel; stepping back shows the image before it.
TEST_F(PlayerPaneTest, APictureReadAheadIsShownOnlyWhileItsFileIsUnchanged)
{
    const std::string folder = Data("Ahead/");
    Write(2, folder, "Cam", At(2011, 5, 3, 10, 0), 5, 10, true, 640, 480);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<TImage> pictures;
    for (size_t i = 0; i < files.size(); ++i) {
        // Each file gets its own seed, so the five pictures differ and showing the wrong one is
        // noticed. The mask 0xE0 keeps the top three bits, which leaves eight levels per byte.
        std::mt19937 random(static_cast<unsigned>(i));
        TImage noise(640, 480);
        for (std::size_t b = 0; b < noise.ByteSize(); ++b)
            noise.MutableBits()[b] = static_cast<std::uint8_t>(random() & 0xE0);
        WriteJpegFile(files[i], noise);
        // The reference is what the file decodes to. The noise itself would not match, since JPEG
        // loses detail.
        pictures.push_back(ReadJpegFile(files[i]));
    }
    std::atomic<bool> rewritten{false};
    // The picture of the second file, which is about to be copied over the last one. It is what
    // the window has to show at the end.
    const TImage replaced = ReadJpegFile(files[1]);
    // Acts once, when the last file has been prepared ahead. The flag keeps a second preparation
    // of the same file from writing it again, and it is atomic because the seam may run on another
    // thread than the test.
    Player().ReadAhead.SeamForTesting = [&](const std::string& name, bool prepared) {
        if (prepared && name == files.back() && !rewritten) {
            fs::copy_file(files[1], files.back(), fs::copy_options::overwrite_existing);
            rewritten = true;
        }
    };
    // The window's pixels of the grid, as 24-bit rows.
    const auto onScreen = [&] {
        const QImage shot = form->PlayerImageGrid->Widget()->grab().toImage();
        TImage image(shot.width(), shot.height());
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb from = shot.pixel(x, y);
                // A row holds three bytes per pixel in the order blue, green, red, so pixel x
                // starts at 3 * x.
                std::uint8_t* to = image.MutableRow(y) + 3 * x;
                to[0] = static_cast<std::uint8_t>(qBlue(from));
                to[1] = static_cast<std::uint8_t>(qGreen(from));
                to[2] = static_cast<std::uint8_t>(qRed(from));
            }
        return image;
    };
    const auto same = [](const TImage& a, const TImage& b) {
        // The sizes are compared first, because std::equal is given only the first picture's
        // length and would read past the end of a smaller second one.
        return a.SameSize(b) && std::equal(a.Bits(), a.Bits() + a.ByteSize(), b.Bits());
    };
    form->PlayButtonClick(form->PlayButton);
    ListFolder(folder);
    // Pixel for pixel, so that the paint copies the pictures read ahead into the window's image.
    form->PlayerImageGrid->Widget()->setFixedSize(640, 480);
    {
        TScopedHold hold(Player());
        // 10000 is the highest speed the arrows reach. The thread uses this field, so it is set
        // under a hold.
        Player().Speed = 10000;
    }
    form->PlayerPlayButtonClick(form->PlayerPlayButton);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return Held([](TPlayerThread& p) { return !p.Playing; }); }));
    // Without the rewrite the last picture would simply be the original, and the comparisons below
    // would not be testing a stale picture.
    ASSERT_TRUE(rewritten) << "the last image was read ahead";
    EXPECT_TRUE(Status().starts_with("[5]")) << Status();
    // The window's pixels and the grid's bitmap are checked separately, so that a correct bitmap
    // with an old picture still on the screen does not pass.
    EXPECT_TRUE(same(onScreen(), replaced));
    EXPECT_TRUE(same(form->PlayerImageGrid->BackgroundBitmap(), replaced));
    form->PlayerBackButtonClick(form->PlayerBackButton);
    WaitForReads();
    EXPECT_TRUE(Status().starts_with("[4]")) << Status();
    // The step back reaches position 3, whose file was not touched, so its original picture has to
    // return.
    EXPECT_TRUE(same(onScreen(), pictures[3]));
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(PlayerPaneTest, AllFilesMissingStillPlaysToTheEndWithTheGridHidden)
{
    // Rows without any files. The steps come from the rows, so all four are still played and the
    // status ends on [4], with the grid hidden from the listing on.
    Write(2, Data("Gone/"), "Cam", At(2011, 5, 3, 10, 0), 4, 10, false);
    form->PlayButtonClick(form->PlayButton);
    ListFolder(Data("Gone/"));
    EXPECT_FALSE(form->PlayerImageGrid->Visible());
    form->PlayerPlayButtonClick(form->PlayerPlayButton);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return Held([](TPlayerThread& p) { return !p.Playing; }); }));
    EXPECT_TRUE(Status().starts_with("[4]")) << Status();
    EXPECT_FALSE(form->PlayerImageGrid->Visible());
    EXPECT_TRUE(reports.Items().empty());
}

} // namespace
