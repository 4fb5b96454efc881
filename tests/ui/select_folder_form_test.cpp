// The folder picker on its own: the step arrows write the player's step under a hold, a new
// folder takes the next free name, and the path field moves the tree only to a real folder.
#include "ui/windows/select_folder_form.h"

#include "runtime/hub_fixture.h"
#include "runtime/utility.h"
#include "store/player_thread.h"
#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "toolkit/up_down.h"
#include "gui_actions.h"
#include "test_support.h"
#include "ui/controls/custom_title_bar.h"

#include <QKeySequence>
#include <QPoint>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Builds the folder picker on a hub and a resumed player thread, then drives it mostly by calling
// its event handlers directly with the control as sender. The step arrows write through to the
// player, so their test reads the player's value as well as the field. Two tests go through Pick,
// one with the modal run replaced and one with keys sent into it. After each test the destructor
// turns the errors collected from the hub into failures.
class SelectFolderFormTest : public ::testing::Test
{
protected:
    SelectFolderFormTest()
    {
        // The callback and its data are set before Resume, so errors the player thread reports
        // from its start are collected too.
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        player->Resume();
    }
    ~SelectFolderFormTest() override
    {
        // Runs while the members still exist. ADD_FAILURE does not stop at the first report;
        // errors raised later, as the members are torn down, are not counted.
        for (const auto& [where, message] : reports.Items())
            ADD_FAILURE() << where << ": " << message;
    }

    int Step()
    {
        // The player's thread has been resumed, so Step is read under the hold, which lasts until
        // the return value is copied.
        TScopedHold hold(*player);
        return player->Step;
    }

    // Members die in reverse order: the picker goes before the player and hub it points to, and
    // reports outlives the hub that holds its address.
    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    std::unique_ptr<TPlayerThread> player = std::make_unique<TThread<TPlayerThread>>(true, 0);
    TSelectFolderForm picker{&hub, player.get()};
};

TEST_F(SelectFolderFormTest, TheArrowsMoveTheStepByItsLeadingDigit)
{
    // The leading digit moves by one and the rest becomes zeros: 37 goes to 40 or 20, and 250 to
    // 300. At a power of ten the way down uses the smaller unit, so 100 gives 90 and 10 gives 9.
    // The step stays within 1 and 10000: 15000 with the up arrow sets 10000 but leaves the field
    // alone, and an empty field gives 1 and stays empty.
    struct Case
    {
        const char* typed;
        TUDBtnType button;
        int step;
        const char* field;
    } cases[] = {
        {"37", TUDBtnType::btNext, 40, "40"},       {"37", TUDBtnType::btPrev, 20, "20"},
        {"", TUDBtnType::btPrev, 1, ""},            {"1", TUDBtnType::btPrev, 1, "1"},
        {"15000", TUDBtnType::btNext, 10000, "15000"}, {"9", TUDBtnType::btNext, 10, "10"},
        {"100", TUDBtnType::btPrev, 90, "90"},      {"10", TUDBtnType::btPrev, 9, "9"},
        {"250", TUDBtnType::btNext, 300, "300"},
    };
    for (const Case& c : cases) {
        picker.PlayerStepEdit->SetText(c.typed);
        picker.PlayerStepUpDownClick(picker.PlayerStepUpDown, c.button);
        EXPECT_EQ(Step(), c.step) << c.typed;
        EXPECT_EQ(picker.PlayerStepEdit->Text(), c.field) << c.typed;
    }
}

TEST_F(SelectFolderFormTest, TheStepFieldTakesOnlyDigitsAndBackspace)
{
    for (char key : {'0', '5', '9', '\b'}) {
        // The handler takes the key by reference and refuses it by setting it to 0, so it is given
        // a copy.
        char k = key;
        picker.PlayerStepEditKeyPress(picker.PlayerStepEdit, k);
        EXPECT_EQ(k, key);
    }
    for (char key : {'a', '-', ' ', '.'}) {
        char k = key;
        picker.PlayerStepEditKeyPress(picker.PlayerStepEdit, k);
        EXPECT_EQ(k, 0) << key;
    }
}

TEST_F(SelectFolderFormTest, ANewFolderTakesTheNextFreeName)
{
    const std::string base = folders.data.File("Pictures");
    // The plain name and number 1 are both taken, so the first click must pick 2. The second must
    // make 3 beside it in base, not inside the new folder.
    fs::create_directories(base + "/New Folder");
    fs::create_directories(base + "/New Folder 1");
    picker.SetPath(base);
    ASSERT_EQ(picker.Path(), base);
    picker.CreateButtonClick(picker.CreateButton);
    EXPECT_TRUE(fs::is_directory(base + "/New Folder 2"));
    picker.CreateButtonClick(picker.CreateButton);
    EXPECT_TRUE(fs::is_directory(base + "/New Folder 3"));
}

TEST_F(SelectFolderFormTest, ThePathFieldMovesTheTreeOnlyToAnExistingFolder)
{
    const std::string base = folders.data.File("Pictures");
    fs::create_directories(base + "/Cameras");
    picker.FolderEdit->SetText(base);
    EXPECT_EQ(picker.Path(), base);
    picker.FolderEdit->SetText(base + "/Cam");  // typed half-way
    EXPECT_EQ(picker.Path(), base);
    picker.FolderEdit->SetText(base + "/Cameras/");
    EXPECT_EQ(picker.Path(), base + "/Cameras");
    // The tree's own moves reach the field at the timer's tick, without echoing back.
    picker.SetPath(base);
    picker.ChangeTimerTimer(nullptr);
    EXPECT_EQ(picker.FolderEdit->Text(), base);
    EXPECT_EQ(picker.Path(), base);
}

TEST_F(SelectFolderFormTest, TheTickBoxesEnableTheirDatesAndCancelClosesTheBar)
{
    EXPECT_FALSE(picker.PlayerStartDate->Enabled());
    picker.EnablePlayerStartDateCheckBox->SetChecked(true);
    EXPECT_TRUE(picker.PlayerStartDate->Enabled());
    EXPECT_FALSE(picker.PlayerEndDate->Enabled());
    picker.EnablePlayerEndDateCheckBox->SetChecked(true);
    EXPECT_TRUE(picker.PlayerEndDate->Enabled());
    picker.EnablePlayerEndDateCheckBox->SetChecked(false);
    EXPECT_FALSE(picker.PlayerEndDate->Enabled());

    picker.SetDateStepBarHeight(TSelectFolderForm::DateStepBarHeight);
    EXPECT_EQ(picker.PlayerDateStepPanel->Height(), 27);
    picker.CancelButtonClick(picker.CancelButton);
    EXPECT_FALSE(picker.PlayerDateStepPanel->Visible());
}

} // namespace

namespace {

// The picker opens over the middle of the main window, and its title strip carries one text.
TEST_F(SelectFolderFormTest, ThePickerOpensCentredOnTheMainWindowWithOneTitle)
{
    TForm main(nullptr, "MainForm");
    main.Widget()->setGeometry(250, 130, 500, 400);
    main.Show();
    QPoint centreAtShow;
    // The replacement runs inside Pick, where the picker's place can be measured, and returns
    // mrCancel so that Pick ends without waiting for a user.
    picker.SetModalRunForTesting([&](TSelectFolderForm& shown) {
        centreAtShow = shown.Widget()->frameGeometry().center();
        return mrCancel;
    });
    picker.Pick(&main);
    // The replacement is static and refers to the local centreAtShow, so left in place it could be
    // called by a later picker after that variable is gone.
    TSelectFolderForm::SetModalRunForTesting({});
    EXPECT_LE((centreAtShow - main.Widget()->frameGeometry().center()).manhattanLength(), 2);
    EXPECT_EQ(picker.TitleLabel->Caption(), "Select Folder...");
    EXPECT_EQ(picker.TitlePanel->Caption(), "") << "drawn over the label";
}

} // namespace

namespace {

// Enter takes the folder and Escape cancels, from the path field and from the step field whose
// filter keeps only digits: neither key did anything, and the picker stayed open.
TEST_F(SelectFolderFormTest, EnterTakesTheFolderAndEscapeCancels)
{
    picker.SetDateStepBarHeight(TSelectFolderForm::DateStepBarHeight);
    struct Row
    {
        TEdit* field;
        Qt::Key key;
        int result;
    } rows[] = {
        {picker.FolderEdit, Qt::Key_Return, mrOk},  {picker.FolderEdit, Qt::Key_Enter, mrOk},
        {picker.FolderEdit, Qt::Key_Escape, mrCancel}, {picker.PlayerStepEdit, Qt::Key_Return, mrOk},
        {picker.PlayerStepEdit, Qt::Key_Escape, mrCancel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field->Name() + " " + QKeySequence(row.key).toString().toStdString());
        picker.SetDateStepBarHeight(TSelectFolderForm::DateStepBarHeight);  // Cancel closes the bar
        // Kept for the check after Pick: the key must close the picker without altering the step
        // text.
        const std::string step = picker.PlayerStepEdit->Text();
        // Pick does not return until the picker closes, so it is passed as a function and the key
        // is sent while it runs.
        EXPECT_EQ(qvtest::KeyIntoModal(picker, row.field->Widget(), row.key, [&] { return picker.Pick(nullptr); }),
                  row.result);
        EXPECT_FALSE(picker.Widget()->isVisible());
        EXPECT_EQ(picker.PlayerStepEdit->Text(), step);
    }
}

} // namespace
