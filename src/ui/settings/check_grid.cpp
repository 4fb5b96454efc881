/*
 * Turns a plain string grid into a painted list of lines with tick boxes and an editable name, by
 * taking over the grid's events. No ticks or names are stored here: painting and editing ask the
 * page's callbacks each time, and changes go back through Tick and SetName, followed by a repaint.
 * Column 0 is the number, the tick columns follow, and the name column is last. Every handler runs
 * in a guard that reports under the page's prefix.
 */
#include "ui/settings/check_grid.h"

#include "platform/guard.h"
#include "runtime/text_helpers.h"
#include "toolkit/draw_grid.h"
#include "toolkit/window_helpers.h"

#include <algorithm>
#include <utility>

namespace {

constexpr TColor SelectedColour = 13995615;
constexpr TColor NumberColour = 155614;
// Stands in for an empty name in the painted cell and in the cell editor. Name still returns the
// empty text, and that is what MouseUp tests.
constexpr const char* NamePlaceholder = "Name...";

} // namespace

// The handlers capture this, so the object must stay at its address for as long as the grid can
// raise events.
TCheckGrid::TCheckGrid(TStringGrid* grid, TCheckGridRules rules)
    : grid_(grid)
    , rules_(std::move(rules))
{
    // The prefix is copied into the guard lambda, and each handler holds its own copy of that
    // lambda, so nothing refers to this constructor's locals after it returns.
    const std::string prefix = rules_.Prefix;
    const auto guarded = [prefix](const char* what, auto&& body) {
        // The joined name needs a variable of its own, because Guarded gets only a pointer into
        // it.
        const std::string where = prefix + what;
        Guarded(where.c_str(), EventErrorReporter(), body);
    };
    // With default drawing off, Draw is what puts content into the cells.
    grid_->DefaultDrawing = false;
    grid_->SetEditing(true);
    grid_->SetRowSelect(true);
    grid_->OnDrawCell = [this, guarded](TObject*, int col, int row, const TRect& r, TGridDrawState state) {
        guarded("DrawCell", [&] { Draw(col, row, r.Left, r.Top, r.Right, r.Bottom, state); });
    };
    grid_->OnMouseUp = [this, guarded](TObject*, TMouseButton, TShiftState, int x, int y) {
        guarded("MouseUp", [&] { MouseUp(x, y); });
    };
    grid_->OnMouseMove = [this, guarded](TObject*, TShiftState, int x, int y) {
        guarded("MouseMove", [&] { MouseMove(x, y); });
    };
    // Inside the grid a single cell is selected so that the name can be edited; on leaving, the
    // whole row is marked again.
    grid_->OnEnter = [this, guarded](TObject*) { guarded("Enter", [&] { grid_->SetRowSelect(false); }); };
    grid_->OnExit = [this, guarded](TObject*) { guarded("Exit", [&] { grid_->SetRowSelect(true); }); };
    grid_->OnGetEditText = [this, guarded](TObject*, int col, int row, std::string& text) {
        guarded("GetEditText", [&] {
            // For other columns or rows past the last line, the text is left as the grid passed
            // it.
            if (col == NameColumn() && row >= 0 && row < rules_.Lines) {
                const std::string name = rules_.Name(row);
                text = name.empty() ? NamePlaceholder : name;
            }
        });
    };
    grid_->OnSetEditText = [this, guarded](TObject*, int col, int row, const std::string& text) {
        guarded("SetEditText", [&] {
            if (col != NameColumn() || row < 0 || row >= rules_.Lines)
                return;
            rules_.SetName(row, TrimText(text));
            grid_->Repaint();
        });
    };
    grid_->OnTopLeftChanged = [this, guarded](TObject*) {
        guarded("TopLeftChanged", [&] {
            // The grid never scrolls sideways.
            if (grid_->LeftCol() != 0) {
                // The handler is detached while the cell moves, since the move can itself change
                // the left column and would call it again. With no current row, Row() below zero
                // is taken as row 0.
                TEventGuard<TNotifyEvent> still(grid_->OnTopLeftChanged);
                grid_->SetCell(NameColumn(), std::max(0, grid_->Row()));
            }
        });
    };
    grid_->OnResize = [this, guarded](TObject*) { guarded("PanelResize", [&] { LayoutColumns(); }); };
}

void TCheckGrid::LayoutColumns()
{
    // The number column counts as one more tick width. With 2 tick columns this is 3 * 19 = 57; in
    // a grid 300 wide with grid lines of 1 and no scroll bar, the name gets 300 - 3 - 57 = 240.
    const int fixed = (rules_.TickColumns + 1) * TickWidth;
    for (int col = 0; col < NameColumn(); ++col)
        grid_->SetColWidth(col, TickWidth);
    // The vertical scroll bar, when the rows do not all show, takes its width off the names: the
    // grid never scrolls sideways.
    const int scrollBar = grid_->VisibleRowCount() < grid_->RowCount() ? VerticalScrollBarWidth(grid_) : 0;
    grid_->SetColWidth(NameColumn(),
                       std::max(0, grid_->Width() - NameColumn() * grid_->GridLineWidth() - fixed - scrollBar));
}

void TCheckGrid::Draw(int column, int row, int left, int top, int right, int bottom, unsigned state)
{
    // Rows past the last line are left unpainted, and the callbacks are never asked about them.
    if (row < 0 || row >= rules_.Lines)
        return;
    // Again before painting: the grid may have been laid out since the last resize.
    LayoutColumns();
    TCanvas& canvas = grid_->Canvas();
    const TRect rect{left, top, right, bottom};
    const bool selected = state & gdSelected;
    canvas.Brush.Color = selected ? SelectedColour : clWhite;
    canvas.FillRect(rect);
    // The background is filled before this, so a tick box on a selected row sits on the selection
    // colour.
    if (column >= 1 && column <= rules_.TickColumns) {
        canvas.DrawCheckBox(rect, rules_.Ticked(row, column));
        return;
    }
    std::string text;
    if (column == 0) {
        text = std::to_string(row + 1);
        canvas.Font.Bold = true;
        canvas.Font.Color = selected ? clWhite : NumberColour;
    } else {
        text = TrimText(rules_.Name(row));
        if (text.empty())
            text = NamePlaceholder;
        canvas.Font.Bold = false;
        canvas.Font.Color = selected ? clWhite : clBlack;
    }
    // The text is centred: 40 wide in a cell of 100 starts 30 from the left. Text wider than the
    // cell would give a negative offset, so it starts at the left edge and is cut with an
    // ellipsis.
    const int x = rect.Left + std::max(0, (rect.Width() - canvas.TextWidth(text)) / 2);
    const int y = rect.Top + std::max(0, (rect.Height() - canvas.TextHeight(text)) / 2);
    canvas.TextRectEllipsis(rect, x, y, text);
}

void TCheckGrid::MouseUp(int x, int y)
{
    int col = -1;
    int row = -1;
    // Both start at -1, so a point that sets no cell fails the row test below.
    grid_->MouseToCell(x, y, col, row);
    if (row < 0 || row >= rules_.Lines)
        return;
    // Only a named line takes ticks.
    if (col >= 1 && col <= rules_.TickColumns && !TrimText(rules_.Name(row)).empty())
        rules_.Tick(row, col);
    // The next key typed edits the name.
    grid_->SetCell(NameColumn(), row);
    // The tick just changed shows only through this, as Draw asks Ticked again for each cell.
    grid_->Repaint();
}

void TCheckGrid::MouseMove(int x, int y)
{
    int col = -1;
    int row = -1;
    grid_->MouseToCell(x, y, col, row);
    const bool onCell = col >= 0 && row >= 0 && col <= NameColumn();
    // Off the cells the last hint is used. With 2 tick columns the cells use hints 0 to 3 and the
    // space outside uses 4. With no hints at all, size() - 1 wraps to the largest value, the next
    // test fails and the grid's hint stays as it was.
    const std::size_t hint = onCell ? static_cast<std::size_t>(col) : rules_.Hints.size() - 1;
    if (hint < rules_.Hints.size())
        grid_->SetHint(rules_.Hints[hint]);
    // The row's name is not looked at, so the hand also appears over the tick boxes of an unnamed
    // line.
    grid_->SetCursor(onCell && col >= 1 && col <= rules_.TickColumns ? crHandPoint : crArrow);
}
