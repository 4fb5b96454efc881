// The motion detector's computation for one frame, without locks, pins or priming: the frame and
// the gray of the frame before it in; the gray of this frame, the difference image, the value of
// every cell and the cell with the largest value above its threshold out.
#pragma once

#include "video/image_primitives.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Sizes of `count` consecutive cells over `length` pixels: each is the remaining length divided
// by the remaining cells, rounded to nearest with halves to even, so sizes differ by at most one
// and add up exactly (480 over 7 gives 69, 68, 69, 68, 69, 68, 69).
void CellSpans(int length, int count, std::vector<int>& spans);

// The cell with the largest value above its threshold; Value 0 when there is none.
struct TMotionPeak
{
    std::int32_t Value = 0;
    std::size_t Index = 0;
};

class TMotionCells
{
public:
    // Smallest difference that counts as a changed pixel.
    static constexpr std::uint8_t LowerBound = 50;
    // In cmAbsolute a cell of at least this many pixels is valued by its count, a smaller one by
    // its percentage.
    static constexpr std::uint32_t AbsoluteArea = 200;

    // Lays cols x rows cells over frames of width x height pixels; the tables stay while the
    // sizes do.
    void SetLayout(int width, int height, std::uint32_t cols, std::uint32_t rows);
    std::uint32_t Cols() const { return cols_; }
    std::uint32_t Rows() const { return rows_; }

    // One frame of the layout's size. source holds 1 (gray) or 3 (BGR) bytes a pixel,
    // sourceStride bytes a row; previous, gray and difference (null for none; gray null when the
    // caller keeps a gray source instead) one byte a pixel, rows packed; previous and gray may be
    // the same buffer. values receives Cols x Rows values, row-major: the count of changed pixels of
    // the cell when absolute and the cell is large enough, else its percentage of the cell. A cell
    // is motion when its value, as an unsigned number, is above thresholds[cell]; cells from
    // thresholdCount on never are. The first cell in row-major order wins a tie.
    TMotionPeak Analyse(const std::uint8_t* source, std::size_t sourceStride, int channels,
                        const std::uint8_t* previous, std::uint8_t* gray, std::uint8_t* difference, bool absolute,
                        const std::uint32_t* thresholds, std::size_t thresholdCount, std::int32_t* values);

private:
    int width_ = -1;
    int height_ = -1;
    std::uint32_t cols_ = 0;
    std::uint32_t rows_ = 0;
    std::vector<int> rowSpans_;
    // One past the last column of each cell of a grid row.
    std::vector<std::int32_t> ends_;
    // Per cell, the scale that turns its count into its value (see CellValues), for proportional
    // [0] and absolute [1] counting: 1 / area (0 for a cell without pixels), or 0.01 for a cell
    // valued by its count.
    std::vector<double> scales_[2];
    // Rows summed into the column counters at a time: the byte counters stay below 256 and the
    // 16-bit prefix sums exact for the widest cell.
    int pieceRows_ = 1;
    // Cells of a few columns (fine grids) are summed without the prefix sums.
    bool narrow_ = false;
    TNarrowCells narrowCells_;
    // width + 128 counters from countStore_[countOffset_], a 64-byte boundary (an offset rather
    // than a pointer, so that a copy of the object uses its own store).
    std::vector<std::uint8_t> countStore_;
    std::size_t countOffset_ = 0;
    std::vector<std::uint16_t> prefix_;
    std::vector<std::uint32_t> cellCounts_;
    std::vector<std::uint32_t> paddedThresholds_;
};
