/*
 * Keeps the cell sensitivities in one row-major byte array behind a read/write lock that may be
 * shared with an owner. Readers copy values out under the shared lock. Every change to the size or
 * the cells is made under the exclusive lock, which is released before Changed runs the owner's
 * callback, so the callback may read the grid again. SetRows, SetCols and RecalcArray go through
 * Resize, which replaces size and array together.
 */
#include "video/vl_motion_grid.h"

#include "video/image_primitives.h"
#include "video/vl_motion_grid_dialog.h"

#include <algorithm>
#include <istream>
#include <mutex>
#include <ostream>

// Without a lock from the owner the grid makes its own, so lock_ is never null and the methods use
// it unchecked.
TVLMotionGrid::TVLMotionGrid(std::shared_ptr<std::shared_mutex> lock, std::function<void()> onChange)
    : lock_(lock ? std::move(lock) : std::make_shared<std::shared_mutex>()), onChange_(std::move(onChange)),
      cells_(static_cast<std::size_t>(DefaultSize) * DefaultSize, DefaultCell)
{
}

std::uint32_t TVLMotionGrid::Rows() const
{
    std::shared_lock lock(*lock_);
    return rows_;
}

std::uint32_t TVLMotionGrid::Cols() const
{
    std::shared_lock lock(*lock_);
    return cols_;
}

void TVLMotionGrid::SetRows(std::uint32_t rows)
{
    {
        // The inner block ends the lock before Changed, which locks the same non-recursive mutex
        // and would deadlock otherwise. An unchanged size returns without a callback.
        std::unique_lock lock(*lock_);
        if (rows == rows_)
            return;
        Resize(cols_, rows);
    }
    Changed();
}

void TVLMotionGrid::SetCols(std::uint32_t cols)
{
    {
        std::unique_lock lock(*lock_);
        if (cols == cols_)
            return;
        Resize(cols, rows_);
    }
    Changed();
}

std::uint8_t TVLMotionGrid::GetItem(std::uint32_t column, std::uint32_t row) const
{
    std::shared_lock lock(*lock_);
    // Both sides are checked, not just the index: column 20 of row 0 in a 20-wide grid would
    // otherwise read index 20, the first cell of row 1.
    if (column >= cols_ || row >= rows_)
        return 0;
    return cells_[column + static_cast<std::size_t>(row) * cols_];
}

void TVLMotionGrid::SetItem(std::uint32_t column, std::uint32_t row, std::uint8_t value)
{
    {
        std::unique_lock lock(*lock_);
        if (column >= cols_ || row >= rows_)
            return;
        cells_[column + static_cast<std::size_t>(row) * cols_] = value;
    }
    Changed();
}

std::vector<std::uint8_t> TVLMotionGrid::Cells(std::uint32_t* cols, std::uint32_t* rows) const
{
    std::shared_lock lock(*lock_);
    if (cols)
        *cols = cols_;
    if (rows)
        *rows = rows_;
    return cells_;
}

void TVLMotionGrid::RecalcArray(std::uint32_t newCols, std::uint32_t newRows)
{
    {
        std::unique_lock lock(*lock_);
        Resize(newCols, newRows);
    }
    Changed();
}

// Copies row by row because an index depends on the width: going from 20 to 10 columns, cell (3,
// 2) moves from index 43 to 23.
void TVLMotionGrid::Resize(std::uint32_t newCols, std::uint32_t newRows)
{
    // The size fields move with the array so that the two always agree.
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(newCols) * newRows);
    const std::uint32_t keptCols = std::min(cols_, newCols);
    const std::uint32_t keptRows = std::min(rows_, newRows);
    for (std::uint32_t r = 0; r < newRows; ++r) {
        std::uint8_t* row = cells.data() + static_cast<std::size_t>(r) * newCols;
        // Stays 0 for a row the old grid did not have, so that whole row is filled with the
        // default.
        std::uint32_t kept = 0;
        if (r < keptRows) {
            std::copy_n(cells_.data() + static_cast<std::size_t>(r) * cols_, keptCols, row);
            kept = keptCols;
        }
        FillBytes(row + kept, newCols - kept, DefaultCell);
    }
    cells_ = std::move(cells);
    cols_ = newCols;
    rows_ = newRows;
}

void TVLMotionGrid::Assign(const TVLMotionGrid& other)
{
    if (&other == this)
        return;
    std::uint32_t rows, cols;
    std::vector<std::uint8_t> cells;
    {
        // The two locks are held one after the other, never together, so grids that share a lock,
        // or are assigned to each other on two threads, do not deadlock.
        std::shared_lock lock(*other.lock_);
        rows = other.rows_;
        cols = other.cols_;
        cells = other.cells_;
    }
    {
        std::unique_lock lock(*lock_);
        rows_ = rows;
        cols_ = cols;
        cells_ = std::move(cells);
    }
    Changed();
}

void TVLMotionGrid::WriteData(std::ostream& out) const
{
    std::shared_lock lock(*lock_);
    const auto n = static_cast<std::uint32_t>(cells_.size());
    // Written byte by byte so the order does not depend on the machine: 400 cells give 144, 1, 0,
    // 0.
    const char count[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                           static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
    out.write(count, 4);
    out.write(reinterpret_cast<const char*>(cells_.data()), static_cast<std::streamsize>(cells_.size()));
}

bool TVLMotionGrid::ReadData(std::istream& in)
{
    unsigned char count[4];
    if (!in.read(reinterpret_cast<char*>(count), 4))
        return false;
    // The top byte is widened before the shift; in a 32-bit int a value of 128 or more would run
    // into the sign bit.
    const std::uint64_t n = count[0] | (count[1] << 8) | (count[2] << 16) | (std::uint64_t(count[3]) << 24);
    {
        std::unique_lock lock(*lock_);
        // The count comes from a file: never trust it to size the array.
        const std::size_t size = static_cast<std::size_t>(cols_) * rows_;
        std::vector<std::uint8_t> cells(size, DefaultCell);
        // With a 20 x 20 grid, a count of 300 leaves the last 100 cells at 9, and a count of 500
        // leaves 100 bytes to skip.
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(n, size));
        if (!in.read(reinterpret_cast<char*>(cells.data()), static_cast<std::streamsize>(taken)))
            return false;
        // Reads past the surplus so that the stream stands behind the matrix for whatever follows
        // it.
        for (std::uint64_t rest = n - taken; rest > 0;) {
            char skip[256];
            const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(rest, sizeof skip));
            if (!in.read(skip, chunk))
                return false;
            rest -= static_cast<std::uint64_t>(chunk);
        }
        // Reached only when every announced byte was read, so a failed read leaves the old cells
        // in place.
        cells_ = std::move(cells);
    }
    Changed();
    return true;
}

bool TVLMotionGrid::ShowDialog(QWidget* parent)
{
    TVLMotionGridDialog dialog(parent);
    return dialog.Execute(*this);
}

void TVLMotionGrid::SetOnChange(std::function<void()> onChange)
{
    std::unique_lock lock(*lock_);
    onChange_ = std::move(onChange);
}

void TVLMotionGrid::Changed() const
{
    // Runs a copy, so SetOnChange can replace the callback meanwhile and the callback itself can
    // lock the grid.
    std::function<void()> callback;
    {
        std::shared_lock lock(*lock_);
        callback = onChange_;
    }
    if (callback)
        callback();
}
