// The free-cell grid over which the running copies' windows are tiled: each window takes a square
// block of cells (its tile scale per side), blocks never overlap, and the first free block counts,
// scanning rows from the top and, within a row, columns from the left.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One placement request: a copy's slot and the side of its block; column and row once placed.
struct TGridWindow
{
    TGridWindow(int instance, int scale) : Instance(instance), Scale(scale) {}
    int Column = -1;
    int Row = -1;
    int Instance = 0;
    int Scale = 1;  // 0 or less never fits
};

// The requests of one tiling, the list at index s - 1 holding those of scale s.
using TGridRequests = std::vector<std::vector<TGridWindow>>;

// One column of the grid: its cells, 1 free, 0 taken.
class TPlaceCol
{
public:
    explicit TPlaceCol(int count);
    int Count() const { return static_cast<int>(cells_.size()); }
    // Nothing for a count of 0 or less; otherwise the column gets that many cells, all free.
    void SetCount(int count);
    // False for an index outside the column.
    bool IsFree(int index) const;
    bool Clear();
    void Take(int index);

private:
    std::vector<std::uint8_t> cells_;
};

class TPlaceGrid
{
public:
    TPlaceGrid(int rows, int columns);
    // The cells of the first column; 0 without columns.
    int RowCount() const;
    // Nothing for a negative count; 0 leaves the columns as they are (a column never shrinks to
    // nothing). Every cell is free afterwards.
    void SetRowCount(int rows);
    int ColCount() const { return static_cast<int>(columns_.size()); }
    // Nothing for a negative count; columns are dropped or appended with the current row count,
    // then every cell is free.
    void SetColCount(int columns);
    // Null outside the grid.
    TPlaceCol* GetCol(int index) const;
    bool Clear();
    // Takes the first free block of the request's scale and stores its column and row; false
    // (nothing taken) when none fits, the scale is 0 or less or the grid is empty.
    bool Place(TGridWindow* request);

private:
    std::vector<std::unique_ptr<TPlaceCol>> columns_;
};
