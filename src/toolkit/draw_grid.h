// An owner-drawn grid: OnDrawCell paints each cell on Canvas(). Cells may be edited in place
// (Editing); the editor's keys go through OnKeyPress, OnGetEditText gives its first text and
// OnSetEditText follows every change. A row of height 0 is hidden. Fixed rows and columns are
// drawn as such and cannot be chosen (they scroll with the others).
#pragma once

#include "toolkit/canvas.h"
#include "toolkit/control.h"

#include <QTableView>

#include <memory>

enum TGridDrawFlag : unsigned { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = unsigned;

using TDrawCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, const TRect& Rect, TGridDrawState State)>;
using TGetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, std::string& Value)>;
using TSetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, const std::string& Value)>;
using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;

class TGridModel;
class TGridDelegate;

class TDrawGrid : protected QTableView, public TControl
{
public:
    TDrawGrid(TParentWidget parent, const std::string& name);
    ~TDrawGrid() override;

    int ColCount() const;
    int RowCount() const;
    void SetColCount(int count);
    void SetRowCount(int count);
    int FixedCols() const { return fixedCols_; }
    int FixedRows() const { return fixedRows_; }
    void SetFixedCols(int count);
    void SetFixedRows(int count);
    void SetDefaultColWidth(int width);
    void SetDefaultRowHeight(int height);
    int ColWidths(int col) const { return columnWidth(col); }
    // Sets the width only when it differs: a width set while painting would paint again forever.
    void SetColWidth(int col, int width);
    int RowHeights(int row) const { return isRowHidden(row) ? 0 : rowHeight(row); }
    // 0 hides the row.
    void SetRowHeight(int row, int height);
    void SetGridLineWidth(int width) { setShowGrid(width > 0); }
    int GridLineWidth() const { return showGrid() ? 1 : 0; }
    bool Editing() const { return editing_; }
    void SetEditing(bool on);
    bool RowSelect() const { return selectionBehavior() == QAbstractItemView::SelectRows; }
    void SetRowSelect(bool on);
    bool DefaultDrawing = true;

    int Col() const;
    int Row() const;
    void SetCell(int col, int row);  // makes (col, row) the current cell
    int TopRow() const;
    int LeftCol() const;
    void SetTopRow(int row);
    // Scrolls sideways until col is the first column shown (the grid scrolls by whole columns).
    void SetLeftCol(int col);
    int VisibleRowCount() const;
    // The cell under a point of the grid's client area; -1, -1 outside the cells.
    void MouseToCell(int x, int y, int& col, int& row) const;
    TRect CellRect(int col, int row) const;
    void Repaint() { viewport()->update(); }

    // The drawing surface, valid inside OnDrawCell.
    TCanvas& Canvas() { return *canvas_; }

    TDrawCellEvent OnDrawCell;
    TGetEditEvent OnGetEditText;
    TSetEditEvent OnSetEditText;
    TSelectCellEvent OnSelectCell;
    TNotifyEvent OnTopLeftChanged;

protected:
    // The text a cell shows and its editor starts with (a string grid's cell).
    virtual std::string CellText(int col, int row) const;
    // The editor's text when the edit ends.
    virtual void EditDone(int col, int row, const std::string& text);
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TGridDelegate;
    void PaintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index);
    std::string EditText(int col, int row);
    void Resize(int rows, int cols);
    bool IsFixed(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }

    std::unique_ptr<TGridModel> model_;
    TGridDelegate* delegate_;
    TCanvas* canvas_ = nullptr;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    bool editing_ = false;
    bool quietSelect_ = false;
};

// A grid of texts.
class TStringGrid : public TDrawGrid
{
public:
    TStringGrid(TParentWidget parent, const std::string& name) : TDrawGrid(parent, name) {}

    std::string Cells(int col, int row) const;
    void SetCells(int col, int row, const std::string& text);
    void ClearCells();

protected:
    std::string CellText(int col, int row) const override { return Cells(col, row); }
    void EditDone(int col, int row, const std::string& text) override { SetCells(col, row, text); }

private:
    std::vector<std::vector<std::string>> cells_;  // [row][col], grown on demand
};
