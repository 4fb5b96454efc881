/*
 * Runs the motion grid dialog without a person at the screen and checks what it shows, accepts and
 * hands back. A subclass swaps the modal run for a callback: Execute fills the widgets from a
 * grid, the callback edits them, and the code it returns decides whether the grid is overwritten.
 * Tests that need no grid work on the widgets directly and skip Execute. Table calls take the row
 * first, while CellText, SetCellText and SetItem take the column first.
 */
#include "toolkit/dialog_service.h"
#include "video/vl_motion_grid.h"
#include "video/vl_motion_grid_dialog.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The dialog with its modal run replaced by a script of what the user does.
class TScriptedGridDialog : public TVLMotionGridDialog
{
public:
    // Called once Execute has filled the widgets; its return value becomes the result of the run.
    // Left empty, the run counts as cancelled.
    std::function<int(TScriptedGridDialog&)> User;

protected:
    int RunModal() override { return User ? User(*this) : QDialog::Rejected; }
};

TVLMotionGrid SmallGrid()
{
    // Numbered row by row: i = 5 lands at column 2, row 1, so Cells() reads 0 to 5 and a misplaced
    // write shows up as a wrong index.
    TVLMotionGrid grid;
    grid.SetCols(3);
    grid.SetRows(2);
    for (std::uint32_t i = 0; i < 6; ++i)
        grid.SetItem(i % 3, i / 3, static_cast<std::uint8_t>(i));
    return grid;
}

} // namespace

TEST(MotionGridDialog, ShowsTheGridAndWritesItBackOnOk)
{
    TVLMotionGrid grid = SmallGrid();
    TScriptedGridDialog dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Edit Motion Grid");
    dialog.User = [](TScriptedGridDialog& d) {
        EXPECT_EQ(d.StringGrid->columnCount(), 3);
        EXPECT_EQ(d.StringGrid->rowCount(), 2);
        EXPECT_EQ(d.ColsEdit->text().toStdString(), "3");
        EXPECT_EQ(d.RowsEdit->text().toStdString(), "2");
        EXPECT_EQ(d.CellText(2, 1), "5");
        EXPECT_EQ(d.StatusBar->currentMessage().toStdString(), "0:0");
        // Typing on the selected cell: a digit replaces it, a letter does nothing.
        d.StringGrid->setCurrentCell(1, 2);
        QTest::keyClick(d.StringGrid, Qt::Key_7);
        d.StringGrid->setCurrentCell(0, 0);
        QTest::keyClick(d.StringGrid, Qt::Key_A);
        EXPECT_EQ(d.StatusBar->currentMessage().toStdString(), "0:0");
        d.SetCellText(1, 0, " 4 ");
        d.SetCellText(2, 0, "junk");
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(dialog.Execute(grid));
    // Index 1 took 4 without its blanks, index 2 fell back to 9 because its text is no number, and
    // index 5 (column 2 + row 1 * 3) took the typed 7. Index 0 kept its 0, as the letter was
    // ignored.
    EXPECT_EQ(grid.Cells(), (std::vector<std::uint8_t>{0, 4, 9, 3, 4, 7}));
}

TEST(MotionGridDialog, CancelLeavesTheGridAlone)
{
    TVLMotionGrid grid = SmallGrid();
    TScriptedGridDialog dialog;
    dialog.User = [](TScriptedGridDialog& d) {
        d.StringGridKeyPress('1');
        d.ColsEdit->setText("5");
        d.ResizeGrid();
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(dialog.Execute(grid));
    EXPECT_EQ(grid.Cells(), SmallGrid().Cells());
    EXPECT_EQ(grid.Cols(), 3u);
}

TEST(MotionGridDialog, EditsResizeTheGridWithNewCellsAtNine)
{
    TVLMotionGrid grid = SmallGrid();
    TScriptedGridDialog dialog;
    dialog.User = [](TScriptedGridDialog& d) {
        d.ColsEdit->setText("4");
        EXPECT_TRUE(d.AnyEditExit(d.ColsEdit));
        d.RowsEdit->setText("1");
        // Enter applies the value and keeps the dialog open.
        EXPECT_TRUE(d.AnyEditKeyPress(d.RowsEdit, Qt::Key_Return, "\r"));
        EXPECT_FALSE(d.OKButton->isDefault());
        EXPECT_EQ(d.StringGrid->columnCount(), 4);
        EXPECT_EQ(d.StringGrid->rowCount(), 1);
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(dialog.Execute(grid));
    EXPECT_EQ(grid.Cols(), 4u);
    EXPECT_EQ(grid.Rows(), 1u);
    // Row 1 with 3, 4 and 5 is cut off, and the added column 3 starts at 9.
    EXPECT_EQ(grid.Cells(), (std::vector<std::uint8_t>{0, 1, 2, 9}));
}

TEST(MotionGridDialog, InvalidSizeIsReported)
{
    struct TCase
    {
        const char* text;
        const char* message;
    };
    const TCase cases[] = {
        {"x", "Invalid value : x !"},
        {"", "Invalid value :  !"},
        {"-2", "Invalid value : -2 !"},
        {"100000", "Invalid value : 100000 !"},
    };
    for (const TCase& c : cases) {
        auto scripted = std::make_unique<TScriptedDialogs>();
        scripted->ExpectMessageBox(idOk, c.message);
        // Kept because the script is handed over to scope by the move; the pointer is used only
        // while scope is alive.
        TScriptedDialogs* boxes = scripted.get();
        TScopedDialogs scope(std::move(scripted));
        TScriptedGridDialog dialog;
        dialog.StringGrid->setColumnCount(2);
        // setText does not pass through key handling, which is how a letter or a minus sign gets
        // into the field here.
        dialog.ColsEdit->setText(c.text);
        EXPECT_FALSE(dialog.AnyEditExit(dialog.ColsEdit)) << c.text;
        EXPECT_EQ(dialog.StringGrid->columnCount(), 2);
        EXPECT_TRUE(boxes->UnexpectedCalls().empty()) << c.text;
        EXPECT_EQ(boxes->Pending(), 0u) << c.text;
    }
}

TEST(MotionGridDialog, EditsTakeDigitsOnly)
{
    TScriptedGridDialog dialog;
    dialog.ColsEdit->setText("1");
    dialog.ColsEdit->setCursorPosition(1);
    QTest::keyClicks(dialog.ColsEdit, "2a-3");
    EXPECT_EQ(dialog.ColsEdit->text().toStdString(), "123");
    dialog.AnyEditEnter(dialog.ColsEdit);
    EXPECT_FALSE(dialog.OKButton->isDefault());
}

TEST(MotionGridDialog, CellsAreDrawnInGraysByValue)
{
    struct TCase
    {
        const char* text;
        int level;
    };
    // Levels follow 75 + 20 * value: 5 gives 175 and 7 gives 215. Text that is no number is drawn
    // like 9.
    const TCase cases[] = {{"0", 75}, {"5", 175}, {"9", 255}, {"7", 215}, {"z", 255}};
    TScriptedGridDialog dialog;
    dialog.resize(429, 281);
    dialog.StringGrid->setColumnCount(5);
    dialog.StringGrid->setRowCount(2);
    for (int i = 0; i < 5; ++i) {
        dialog.SetCellText(i, 0, cases[i].text);
        dialog.SetCellText(i, 1, "0");
    }
    // The selected cell is painted in the highlight colour, so it is put in row 1, away from the
    // gray samples in row 0.
    dialog.StringGrid->setCurrentCell(1, 4);
    dialog.show();
    const QImage shot = dialog.StringGrid->viewport()->grab().toImage();
    for (int i = 0; i < 5; ++i) {
        // A corner pixel of the cell is background, away from the centred text.
        const QColor color = shot.pixelColor(i * 18 + 2, 2);
        EXPECT_EQ(color, QColor(cases[i].level, cases[i].level, cases[i].level)) << cases[i].text;
    }
    EXPECT_EQ(shot.pixelColor(4 * 18 + 2, 18 + 2), dialog.palette().color(QPalette::Highlight));
    // By the same rule 12 would come to 315, so the level has to stop at 255.
    EXPECT_EQ(TVLMotionGridDialog::CellColor(12), QColor(255, 255, 255));
}
