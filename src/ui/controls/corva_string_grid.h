// The program's own grid: it lies over a picture (the camera's, the player's) and draws, per cell,
// a short text with a drop shadow and thin inner grid lines, and it outlines chosen cells: the edges
// of motion, the cells of a selection, or one highlighted cell. Rows and columns fill the control
// exactly. An in-cell editor takes each cell's sensitivity digit, and the control tells clicks from
// double clicks itself, by its own 500 ms window.
#pragma once

#include "toolkit/canvas.h"
#include "toolkit/control.h"
#include "video/image.h"
#include "video/image_files.h"

#include <QImage>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class TEdit;

// One cell of the grid, column then row; -1, -1 for none.
struct TGridCell
{
    int Column = -1;
    int Row = -1;
    bool operator==(const TGridCell&) const = default;
};

// The sizes of count bands that fill total pixels exactly: each is total / count rounded half up,
// the first e of every s-th band (e the rounding error in pixels, s = count div e, counted from 1)
// one pixel nearer the exact size, and the last takes what remains.
std::vector<int> ExactFillSizes(int total, int count);

// The editor's character filter: digits, the blank and backspace pass.
bool CellEditAccepts(char key);

class TCorvaStringGrid : protected QWidget, public TControl
{
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds DoubleClickWindow{500};

    TCorvaStringGrid(TParentWidget parent, const std::string& name);
    ~TCorvaStringGrid() override;

    int RowCount() const { return rowCount_; }
    int ColCount() const { return colCount_; }
    // 0 is refused: the layout divides by the count.
    void SetRowCount(int count);
    void SetColCount(int count);
    int RowHeights(int row) const;
    int ColWidths(int col) const;
    TRect CellRect(int col, int row) const;
    // The cell under a point of the control; -1, -1 outside.
    void MouseToCell(int x, int y, int& col, int& row) const;

    std::string Cells(int col, int row) const;
    // Out-of-range cells are ignored; does not repaint.
    void SetCells(int col, int row, const std::string& text);
    bool Clear();
    void ClearCells() { Clear(); }
    // Takes a motion grid's size when either count differs (a grid of the same rows but other
    // columns would outline the wrong cells), then empties every cell.
    void FitAndClear(int cols, int rows);

    // 1 draws the inner grid lines, 0 none (the player's grid).
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int width);

    // The picture under the cells, stretched to the control; an empty image shows the colour.
    const TImage& BackgroundBitmap() const;
    void SetBackgroundBitmap(const TImage& image);
    // The picture as a stored JPEG, decoded when it is first needed: a paint that draws it pixel
    // for pixel into a 32-bit window image decodes it straight there, one pass over the pixels.
    // A JPEG that turns out not to decode is dropped, the picture before it staying. One whose
    // pixels come with it (Pixels32) decodes.
    void SetBackgroundJpeg(TStoredJpeg jpeg);
    // Decodes the JPEG last given if nothing has yet: empty when it decoded (or none was given
    // since the last call), else the decoder's complaint, once.
    std::string SettleBackground();
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    TColor GridColor() const { return gridColor_; }
    void SetGridColor(TColor color) { SetColour(gridColor_, color); }
    TColor SelectedGridColor() const { return selectedGridColor_; }
    void SetSelectedGridColor(TColor color) { SetColour(selectedGridColor_, color); }
    TColor SelectedCellGridColor() const { return selectedCellGridColor_; }
    void SetSelectedCellGridColor(TColor color) { SetColour(selectedCellGridColor_, color); }
    TColor HighlightedCellGridColor() const { return highlightedCellGridColor_; }
    void SetHighlightedCellGridColor(TColor color) { SetColour(highlightedCellGridColor_, color); }
    TColor ShadowColor() const { return shadowColor_; }
    void SetShadowColor(TColor color) { SetColour(shadowColor_, color); }
    TColor EditorColor() const { return editorColor_; }
    void SetEditorColor(TColor color);
    const TFont& EditorFont() const;
    void SetEditorFont(const TFont& font);

    bool AllowEdit() const;
    void SetAllowEdit(bool allow);
    TEdit* CellEdit() const { return cellEdit_; }

    // Outlines (outside editing) the cell or, with the editor shown, moves the editor there.
    // False for a cell outside the grid.
    bool SelectCell(int col, int row);

    // Repaints the cells whose texts or outlines differ from those last asked to show (the display
    // modes, the selected cells and the edge lists below are set by the window without a paint of
    // their own); nothing when none does.
    void Repaint();
    // Paints at once, when shown and not held.
    void PaintNow() { repaint(); }
    void Invalidate() { update(); }

    // The display modes, set by the window; the first that holds draws (selection, motion, cell).
    bool SelectionMode = false;
    bool HighlightCell = false;
    bool MotionOutline = false;
    int SelectedCol = -1;
    int SelectedRow = -1;
    std::vector<TGridCell> SelectedCells;
    std::vector<TGridCell> TopEdges;
    std::vector<TGridCell> BottomEdges;
    std::vector<TGridCell> LeftEdges;
    std::vector<TGridCell> RightEdges;
    // Kept for the window's shift-drag selection; never read here.
    TGridCell DragStart{-1, -1};
    TGridCell DragEnd{-1, -1};

    // Lists in the four edge lists the ends of every run of cells for which hot(col, row) holds,
    // walking each column from the top and each row from the left.
    void OutlineCells(const std::function<bool(int col, int row)>& hot);
    void ClearOutline();

    // The double-click window's clock; empty: the steady clock. Tests set it.
    TClock Clock;
    // Presses counted within the window (0, 1 or 2).
    int MouseDownCount() const { return mouseDownCount_; }

    TNotifyEvent OnPaint;

    // Draws the whole control (background, cells, outlines) as a paint does.
    void PaintOn(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What decides the cells' outlines and texts, as the window set it.
    struct TCellsState
    {
        bool SelectionMode = false, HighlightCell = false, MotionOutline = false;
        int SelectedCol = -1, SelectedRow = -1;
        std::vector<TGridCell> SelectedCells, TopEdges, BottomEdges, LeftEdges, RightEdges;
        std::vector<std::vector<std::string>> Texts;
    };
    // How one cell is outlined: its motion edges (top, bottom, left, right as bits 0 to 3) and the
    // colour of its two-pixel box, if it has one.
    struct TCellOutline
    {
        unsigned Edges = 0;
        bool Boxed = false;
        TColor Box = 0;
        bool operator==(const TCellOutline&) const = default;
    };
    TCellsState CellsState() const;
    TCellOutline OutlineOf(const TCellsState& state, int col, int row) const;
    // Where the inner grid lines run when they are part of the shown background.
    struct TBakedLines
    {
        std::vector<int> Columns, Rows;
        std::uint32_t Colour = 0;
        bool operator==(const TBakedLines&) const = default;
    };
    // The background picture as it is drawn (see the source), with the given lines in it.
    const QImage& ShownBackground(const TBakedLines& lines);
    // Writes the picture's pixels of area (in the control's coordinates) with the lines as 32-bit
    // pixels, the area's first at to, its rows stride bytes apart.
    void ConvertBackground(const TBakedLines& lines, const QRect& area, std::uint8_t* to, qsizetype stride) const;
    bool ConvertIntoDevice(QPainter& painter, const TBakedLines& lines);
    bool DecodeIntoDevice(QPainter& painter);
    // The JPEG given last, decoded into background_ (or dropped when it does not decode).
    void DecodePendingJpeg() const;
    void DropJpeg(const std::string& fault) const;
    bool HasPicture() const { return !background_.Empty() || !jpeg_.Empty(); }
    int PictureWidth() const { return jpeg_.Empty() ? background_.Width() : jpeg_.Width; }
    int PictureHeight() const { return jpeg_.Empty() ? background_.Height() : jpeg_.Height; }
    bool LinesGoIntoTheBackground(const QPainter& painter) const;
    TBakedLines InnerLines() const;
    void Layout();
    void EnsureLayout() const;
    void SetColour(TColor& field, TColor value);
    void DrawCell(QPainter& painter, int col, int row, const TRect& rect);
    void Outline(QPainter& painter, int col, int row);
    bool MoveEditor(int col, int row);
    void StorePending();
    void CellEditKeyDown(unsigned short& key);
    void CellEditChange();
    bool WindowOpen() const;
    void Press(TMouseButton button, TShiftState shift, int x, int y);
    void Release(TMouseButton button, TShiftState shift, int x, int y);

    int rowCount_ = 10;
    int colCount_ = 10;
    std::vector<std::vector<std::string>> rows_;
    std::vector<int> rowHeights_;
    std::vector<int> colWidths_;
    QSize laidOut_{-1, -1};  // the size the row and column sizes were made for
    int gridLineWidth_ = 1;
    // The picture, or the one before it while a JPEG given waits in jpeg_ to be decoded into it.
    mutable TImage background_;
    mutable TStoredJpeg jpeg_;
    mutable bool jpegDecodes_ = false;  // jpeg_ has decoded once: it is the picture
    // The picture before jpeg_ when that was a JPEG that decodes, not yet in background_.
    mutable TStoredJpeg previousJpeg_;
    mutable std::string jpegFault_;  // why the last JPEG given did not decode, until settled
    // The background in the screen's pixel format, converted once per frame at its first paint and
    // kept in one buffer from frame to frame.
    QImage shownBackground_;
    mutable bool backgroundConverted_ = false;
    TBakedLines bakedLines_;  // the lines shownBackground_ holds
    TColor color_ = clWhite;
    TColor gridColor_ = clSilver;
    TColor selectedGridColor_ = clRed;
    TColor selectedCellGridColor_ = clBlue;
    TColor highlightedCellGridColor_ = clRed;
    TColor shadowColor_ = clBlack;
    TColor editorColor_ = 15315098;
    TEdit* cellEdit_ = nullptr;
    TCellsState shownCells_;  // the state the last Repaint asked to show
    QPainter* painter_ = nullptr;  // set while a paint runs: outlines go onto it
    const TCellsState* paintedCells_ = nullptr;  // set while a paint runs: the outlines drawn
    std::chrono::steady_clock::time_point windowStart_{};
    bool windowStarted_ = false;
    int mouseDownCount_ = 0;
};
