/*
 * Builds a cell grid on Qt's table view in which the model knows only the dimensions and the cell
 * flags, never the contents. Painting and editing go through the delegate back to the grid, which
 * gets its text from CellText and lets event handlers draw over a cell, change the edited text or
 * refuse a selection. quietSelect_ is shared by the selection handler and Resize, so that moves
 * made by the code are not reported as the user's. The string grid at the end keeps its texts in a
 * store of its own, apart from the model's size.
 */
#include "toolkit/draw_grid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

class TGridModel : public QAbstractTableModel
{
public:
    int rows = 5;
    int cols = 5;
    // Takes column, then row, the reverse of Qt's index order. It has to be set before the model
    // is attached to a view, because flags() calls it without a check.
    std::function<Qt::ItemFlags(int, int)> flagsOf;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : cols; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    Qt::ItemFlags flags(const QModelIndex& index) const override { return flagsOf(index.column(), index.row()); }
    // The reset makes attached views drop their current cell and selection, which is why
    // TDrawGrid::Resize remembers the cell and sets it again.
    void Resize(int r, int c)
    {
        beginResetModel();
        rows = r;
        cols = c;
        endResetModel();
    }
};

// Passes Qt's painting and editing calls on to the grid. An edited text never reaches the model:
// setEditorData fetches it with EditText and setModelData hands the result to EditDone.
class TGridDelegate : public QStyledItemDelegate
{
public:
    explicit TGridDelegate(TDrawGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        grid_->PaintCell(painter, option, index);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        grid_->WatchChild(editor);
        const int col = index.column();
        const int row = index.row();
        // textEdited reports only the user's changes, so the setText in setEditorData does not
        // fire OnSetEditText.
        QObject::connect(editor, &QLineEdit::textEdited, grid_, [this, col, row](const QString& text) {
            grid_->Fire("OnSetEditText", grid_->OnSetEditText, col, row, text.toStdString());
        });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<QLineEdit*>(editor)->setText(QString::fromStdString(grid_->EditText(index.column(), index.row())));
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        grid_->EditDone(index.column(), index.row(), static_cast<QLineEdit*>(editor)->text().toStdString());
    }

private:
    TDrawGrid* grid_;
};

TDrawGrid::TDrawGrid(TParentWidget parent, const std::string& name)
    : QTableView(parent.Widget()), TControl(this, name), model_(std::make_unique<TGridModel>()), delegate_(new TGridDelegate(this))
{
    // Fixed cells are enabled but can be neither selected nor edited. editing_ is read at each
    // call, so SetEditing takes effect without touching the model.
    model_->flagsOf = [this](int col, int row) {
        if (IsFixed(col, row))
            return Qt::ItemFlags(Qt::ItemIsEnabled);
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (editing_ ? Qt::ItemIsEditable : Qt::NoItemFlags);
    };
    setModel(model_.get());
    setItemDelegate(delegate_);
    // Tab and Shift+Tab leave the grid for the next control, as the arrows move between cells; Qt's
    // table walks its cells with them and held a keyboard user there.
    setTabKeyNavigation(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Without a minimum of 0 the style's own minimum would limit how narrow a column or how low a
    // row can get.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SetDefaultColWidth(64);
    SetDefaultRowHeight(24);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // With scrolling per item the scroll bars count rows and columns, not pixels; SetLeftCol
    // relies on this.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    WatchChild(viewport());
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Fire("OnTopLeftChanged", OnTopLeftChanged); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Fire("OnTopLeftChanged", OnTopLeftChanged); });
    // Has to follow setModel, which gives the view a new selection model; a connection made
    // earlier would watch the old one.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
                if (quietSelect_ || !now.isValid())
                    return;
                bool canSelect = true;
                Fire("OnSelectCell", OnSelectCell, now.column(), now.row(), canSelect);
                // A refused cell is undone by going back to the previous one, with quietSelect_
                // raised so that this move does not ask OnSelectCell again. With no previous cell
                // the new one stays current.
                if (!canSelect && before.isValid()) {
                    quietSelect_ = true;
                    setCurrentIndex(before);
                    quietSelect_ = false;
                }
            });
}

// Members are destroyed before the QTableView base, so the view must let go of model_ here. The
// handlers are disconnected first, because detaching the model can move the selection and the
// scroll bars and would fire events from a grid half torn down.
TDrawGrid::~TDrawGrid()
{
    disconnect(selectionModel(), nullptr, this, nullptr);
    disconnect(verticalScrollBar(), nullptr, this, nullptr);
    disconnect(horizontalScrollBar(), nullptr, this, nullptr);
    setModel(nullptr);
}

int TDrawGrid::ColCount() const { return model_->cols; }
int TDrawGrid::RowCount() const { return model_->rows; }
void TDrawGrid::SetColCount(int count)
{
    Resize(model_->rows, count);
}

void TDrawGrid::SetRowCount(int count)
{
    Resize(count, model_->cols);
}

void TDrawGrid::Resize(int rows, int cols)
{
    // The current cell stays where it was, or moves onto the last row or column that is left.
    // Neither move is the user's choice of a cell: no OnSelectCell for them.
    const int col = Col();
    const int row = Row();
    const bool wasQuiet = quietSelect_;
    quietSelect_ = true;
    model_->Resize(rows, cols);
    // Going from 5 to 3 rows with column 4, row 4 current gives min(4, 2), so row 2 in column 4.
    // With no rows or columns left, or no current cell before, none is set.
    if (col >= 0 && row >= 0 && rows > 0 && cols > 0)
        setCurrentIndex(model_->index(std::min(row, rows - 1), std::min(col, cols - 1)));
    // Restores the earlier value instead of false, so a call made while the flag is already up
    // does not lower it too soon.
    quietSelect_ = wasQuiet;
}

void TDrawGrid::SetFixedCols(int count)
{
    fixedCols_ = count;
    viewport()->update();
}

void TDrawGrid::SetFixedRows(int count)
{
    fixedRows_ = count;
    viewport()->update();
}

void TDrawGrid::SetDefaultColWidth(int width)
{
    horizontalHeader()->setDefaultSectionSize(width);
}

void TDrawGrid::SetDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
}

void TDrawGrid::SetColWidth(int col, int width)
{
    if (columnWidth(col) != width)
        setColumnWidth(col, width);
}

// A height of zero or less hides the row, and a positive one shows it again. The row is shown
// before the comparison because Qt reports height 0 for a hidden row.
void TDrawGrid::SetRowHeight(int row, int height)
{
    if (height <= 0) {
        setRowHidden(row, true);
        return;
    }
    setRowHidden(row, false);
    if (rowHeight(row) != height)
        QTableView::setRowHeight(row, height);
}

// Qt opens an editor only if the trigger is enabled and the cell's flags allow editing, so both
// are switched here: the flags through editing_, which flagsOf reads.
void TDrawGrid::SetEditing(bool on)
{
    editing_ = on;
    setEditTriggers(on ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

void TDrawGrid::SetRowSelect(bool on)
{
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

int TDrawGrid::Col() const { return currentIndex().isValid() ? currentIndex().column() : -1; }
int TDrawGrid::Row() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void TDrawGrid::SetCell(int col, int row)
{
    setCurrentIndex(model_->index(row, col));
}

// Both give -1 when no cell lies at the viewport's edge, as in an empty grid; SetTopRow and
// VisibleRowCount allow for it.
int TDrawGrid::TopRow() const { return rowAt(0); }
int TDrawGrid::LeftCol() const { return columnAt(0); }

void TDrawGrid::SetTopRow(int row)
{
    executeDelayedItemsLayout();  // a fresh row count has no scroll range yet
    scrollTo(model_->index(row, LeftCol() < 0 ? 0 : LeftCol()), QAbstractItemView::PositionAtTop);
}

void TDrawGrid::SetLeftCol(int col)
{
    executeDelayedItemsLayout();
    horizontalScrollBar()->setValue(col);
}

// Counts the rows that fit completely, from the top one down, passing over hidden ones. In a
// viewport 100 high, rows of 24 end at 24, 48, 72, 96 and 120, so the answer is 4.
int TDrawGrid::VisibleRowCount() const
{
    const int top = TopRow();
    if (top < 0)
        return 0;
    int count = 0;
    for (int row = top; row < RowCount(); ++row) {
        if (isRowHidden(row))
            continue;
        if (rowViewportPosition(row) + rowHeight(row) > viewport()->height())
            break;
        ++count;
    }
    return count;
}

void TDrawGrid::MouseToCell(int x, int y, int& col, int& row) const
{
    col = columnAt(x);
    row = rowAt(y);
    // A point beyond the last column or row belongs to no cell, so both results become -1 even if
    // one of them was found.
    if (col < 0 || row < 0)
        col = row = -1;
}

TRect TDrawGrid::CellRect(int col, int row) const
{
    const QRect r = visualRect(model_->index(row, col));
    if (!r.isValid() || isRowHidden(row))
        return {};
    // QRect's right() and bottom() are the last pixels inside, while TRect's edges lie just past
    // them: left 10 and width 20 give right() 29 and an edge of 30.
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

std::string TDrawGrid::CellText(int, int) const
{
    return {};
}

void TDrawGrid::EditDone(int, int, const std::string&) {}

// The handler gets the stored text before the editor does and can replace it, for instance to edit
// a form other than the one shown.
std::string TDrawGrid::EditText(int col, int row)
{
    std::string value = CellText(col, row);
    Fire("OnGetEditText", OnGetEditText, col, row, value);
    return value;
}

void TDrawGrid::keyPressEvent(QKeyEvent* event)
{
    // The key has been through OnKeyPress already; a cell editor it opens gets it as is.
    forwardingKey_ = true;
    QTableView::keyPressEvent(event);
    forwardingKey_ = false;
}

void TDrawGrid::PaintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const int col = index.column();
    const int row = index.row();
    // Fixed and selected exclude each other, with fixed winning; focused can be added to either.
    TGridDrawState state = 0;
    if (IsFixed(col, row))
        state |= gdFixed;
    else if (option.state & QStyle::State_Selected)
        state |= gdSelected;
    if (index == currentIndex() && hasFocus())
        state |= gdFocused;
    const QRect q = option.rect;
    const TRect rect{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
    painter->save();
    TCanvas canvas(*painter);
    // The canvas lives only for this call, so canvas_ is valid just while the cell is painted and
    // is cleared before the canvas goes.
    canvas_ = &canvas;
    if (DefaultDrawing) {
        const QPalette& p = option.palette;
        // The highlight is taken from the Active group, so a selected cell keeps its colours when
        // the window is inactive.
        canvas.Brush.Color = ColorFromQt(state & gdFixed      ? p.color(QPalette::Button)
                                         : state & gdSelected ? p.color(QPalette::Active, QPalette::Highlight)
                                                              : p.color(QPalette::Base));
        canvas.Font.Color = ColorFromQt((state & gdSelected) ? p.color(QPalette::Active, QPalette::HighlightedText)
                                                             : p.color(QPalette::Text));
        canvas.TextRect(rect, rect.Left + 2, rect.Top + 2, CellText(col, row));
    }
    // Fires after the default drawing, so a handler paints on top of it; with DefaultDrawing off
    // it has to fill the background itself. The save and restore around it keep its painter
    // settings from reaching the next cell.
    Fire("OnDrawCell", OnDrawCell, col, row, rect, state);
    canvas_ = nullptr;
    painter->restore();
}

// Rows are stored only as far as they were written and may differ in length, so a cell outside the
// store reads as empty text, even inside the grid.
std::string TStringGrid::Cells(int col, int row) const
{
    if (row < 0 || col < 0 || row >= static_cast<int>(cells_.size()))
        return {};
    const auto& line = cells_[static_cast<size_t>(row)];
    return col < static_cast<int>(line.size()) ? line[static_cast<size_t>(col)] : std::string();
}

// Grows the store just enough: column 2, row 3 in an empty store makes four rows, the last with
// three texts and the others with none. RowCount and ColCount do not change, and negative
// positions are ignored.
void TStringGrid::SetCells(int col, int row, const std::string& text)
{
    if (row < 0 || col < 0)
        return;
    if (row >= static_cast<int>(cells_.size()))
        cells_.resize(static_cast<size_t>(row) + 1);
    auto& line = cells_[static_cast<size_t>(row)];
    if (col >= static_cast<int>(line.size()))
        line.resize(static_cast<size_t>(col) + 1);
    line[static_cast<size_t>(col)] = text;
    viewport()->update();
}

// Drops the texts only; the grid keeps its size and its current cell.
void TStringGrid::ClearCells()
{
    cells_.clear();
    viewport()->update();
}
