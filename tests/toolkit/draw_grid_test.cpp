/*
 * Drives a string grid inside a shown form with synthetic keys, setter calls and grabs, and checks
 * which events fire, with what arguments and how often. Each test starts from a fresh GridFixture
 * of three 50-pixel columns and six 20-pixel rows without fixed cells, so pixel positions can be
 * worked out by hand. Handlers are attached after the setup and write to locals captured by
 * reference, which the assertions compare with the grid's getters or with the Qt view beneath it.
 */
#include "toolkit/draw_grid.h"
#include "toolkit/form.h"

#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

// The cast is unchecked, so it holds only while the grid's widget is itself a QTableView.
QTableView* View(TDrawGrid& grid)
{
    return static_cast<QTableView*>(grid.Widget());
}

struct GridFixture
{
    // Declared before the grid, whose initializer takes the form's address.
    TForm form{nullptr, "Form"};
    TStringGrid* grid = new TStringGrid(&form, "InputGrid");

    GridFixture()
    {
        form.Widget()->resize(300, 200);
        grid->SetBounds(0, 0, 300, 200);
        grid->SetFixedCols(0);
        grid->SetFixedRows(0);
        grid->SetColCount(3);
        grid->SetRowCount(6);
        grid->SetDefaultColWidth(50);
        grid->SetDefaultRowHeight(20);
        form.Show();
        form.Widget()->activateWindow();
        // Focus comes last, once the form is shown and asked to be active, because keys go to the
        // active window.
        grid->SetFocus();
    }
};

} // namespace

TEST(DrawGrid, TypingGoesThroughOnKeyPressAndOnSetEditText)
{
    GridFixture f;
    f.grid->SetEditing(true);
    f.grid->SetCells(1, 2, "7");
    f.grid->SetCell(1, 2);
    int keys = 0;
    f.grid->OnKeyPress = [&](TObject*, char& key) {
        ++keys;
        // A key set to 0 is dropped: of "a2b" only the 2 reaches the editor.
        if (key >= 'a' && key <= 'z')
            key = 0;  // digits only
    };
    std::vector<std::string> edits;
    f.grid->OnSetEditText = [&](TObject*, int col, int row, const std::string& value) {
        EXPECT_EQ(col, 1);
        EXPECT_EQ(row, 2);
        edits.push_back(value);
    };
    std::vector<std::string> fetched;
    // Records the text the editor is offered and leaves it unchanged. One entry, "7", means the
    // cell was asked once, when the editor opened.
    f.grid->OnGetEditText = [&](TObject*, int, int, std::string& value) { fetched.push_back(value); };

    QTest::keyClick(f.grid->Widget(), Qt::Key_X);  // dropped before any editor opens
    QTest::keyClick(f.grid->Widget(), Qt::Key_4);  // opens the editor with this key
    auto* editor = f.grid->Widget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "a2b");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(20);  // the edit ends from the event loop

    EXPECT_EQ(keys, 6);  // x, 4, a, 2, b and Return, each once
    EXPECT_EQ(fetched, (std::vector<std::string>{"7"}));
    // The opening key replaces the old text, so the first edit is "4" and not "74"; the 2 then
    // makes "42". Return ends the edit without reporting another.
    EXPECT_EQ(edits, (std::vector<std::string>{"4", "42"}));
    EXPECT_EQ(f.grid->Cells(1, 2), "42");
}

TEST(DrawGrid, MouseToCellAndHiddenRows)
{
    GridFixture f;
    f.grid->SetRowHeight(1, 0);
    EXPECT_EQ(f.grid->RowHeights(1), 0);
    struct Case
    {
        int x, y;
        int col, row;
    };
    // With row 1 hidden, x 105 lies in column 2 (100..149) and y 45 in row 3 (40..59). The columns
    // end at 150 and the five shown rows at 100, so x 200 or y 190 gives -1 for both values.
    const Case cases[] = {
        {5, 5, 0, 0},     {55, 5, 1, 0},     {55, 25, 1, 2},  // row 1 takes no room: y 20..39 is row 2
        {105, 45, 2, 3},  {200, 5, -1, -1},  {5, 190, -1, -1},
    };
    for (const Case& c : cases) {
        // No case expects 9, so an output left unwritten would show.
        int col = 9, row = 9;
        f.grid->MouseToCell(c.x, c.y, col, row);
        EXPECT_EQ(col, c.col) << c.x << "," << c.y;
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
    }
    EXPECT_EQ(f.grid->CellRect(1, 1), TRect{});
    EXPECT_EQ(f.grid->CellRect(1, 2), (TRect{50, 20, 99, 39}));  // the grid line is not the cell's
    f.grid->SetRowHeight(1, 20);
    EXPECT_EQ(f.grid->RowHeights(1), 20);
}

TEST(DrawGrid, DrawsEveryVisibleCellWithItsState)
{
    GridFixture f;
    f.grid->SetFixedRows(1);
    f.grid->SetRowSelect(true);
    f.grid->SetCell(1, 3);
    std::map<std::pair<int, int>, TGridDrawState> drawn;
    f.grid->OnDrawCell = [&](TObject*, int col, int row, const TRect& r, TGridDrawState state) {
        drawn[{col, row}] = state;
        EXPECT_EQ(r, f.grid->CellRect(col, row));
        f.grid->Canvas().Brush.Color = clYellow;
        f.grid->Canvas().FillRect(r);
    };
    f.grid->Widget()->grab();
    // Three columns by six rows, the fixed row included. The map is keyed by cell, so one drawn
    // twice still counts once.
    EXPECT_EQ(drawn.size(), 18u);
    // operator[] adds an entry for a cell that was not drawn, so this is used after the size
    // check.
    const auto state = [&](int col, int row) { return drawn[std::make_pair(col, row)]; };
    EXPECT_TRUE(state(0, 0) & gdFixed);
    EXPECT_TRUE(state(0, 3) & gdSelected);  // the whole row
    EXPECT_TRUE(state(2, 3) & gdSelected);
    EXPECT_FALSE(state(0, 2) & gdSelected);
    const QImage image = View(*f.grid)->viewport()->grab().toImage();
    // The pixel lies in the middle of cell 0,1, which spans x 0..49 and y 20..39.
    EXPECT_EQ(QColor(image.pixel(25, 30)), QColor(Qt::yellow));
}

TEST(DrawGrid, TopLeftChangesAndWidthsSetOnlyOnChange)
{
    GridFixture f;
    f.grid->SetRowCount(40);
    int moves = 0;
    f.grid->OnTopLeftChanged = [&](TObject*) { ++moves; };
    f.grid->SetTopRow(10);
    EXPECT_EQ(f.grid->TopRow(), 10);
    EXPECT_EQ(moves, 1);
    // Integer division: a row cut off at the bottom does not count as visible.
    EXPECT_EQ(f.grid->VisibleRowCount(), View(*f.grid)->viewport()->height() / 20);

    // The first paints of the new window must be over before the counting starts.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.form.Widget()));
    QTest::qWait(20);
    int paints = 0;
    f.grid->OnDrawCell = [&](TObject*, int col, int, const TRect&, TGridDrawState) {
        ++paints;
        // If this counted as a change, each paint would ask for another and the count would keep
        // growing during the wait below.
        f.grid->SetColWidth(col, 50);  // the same width: nothing to repaint
    };
    View(*f.grid)->viewport()->repaint();
    const int first = paints;
    EXPECT_GT(first, 0);
    QTest::qWait(100);
    EXPECT_EQ(paints, first);
}

// Rows added or removed keep the current cell; one beyond the new end moves onto the last row.
// None of it is a cell the user chose: OnSelectCell stays silent.
TEST(DrawGrid, CurrentCellStaysWhenTheRowOrColumnCountChanges)
{
    GridFixture f;
    f.grid->SetCell(1, 3);
    int selections = 0;
    f.grid->OnSelectCell = [&](TObject*, int, int, bool&) { ++selections; };
    struct Case
    {
        int rows;
        int cols;
        int col;
        int row;
    };
    // The cases run one after another on the same grid. At 2 rows the current row 3 becomes 1, at
    // 1 column the current column 1 becomes 0, and growing to 6 by 4 does not bring the old cell
    // back.
    const Case cases[] = {{8, 3, 1, 3}, {4, 3, 1, 3}, {2, 3, 1, 1}, {2, 1, 0, 1}, {6, 4, 0, 1}};
    for (const Case& c : cases) {
        f.grid->SetRowCount(c.rows);
        f.grid->SetColCount(c.cols);
        EXPECT_EQ(f.grid->Col(), c.col) << c.rows << "x" << c.cols;
        EXPECT_EQ(f.grid->Row(), c.row) << c.rows << "x" << c.cols;
    }
    EXPECT_EQ(selections, 0);
}
