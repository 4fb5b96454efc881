// The detector's grid of cell sensitivities: Rows x Cols cells in row-major order (cell (column c,
// row r) is c + r * Cols), each 0 (off) to 9 (most sensitive). The grid shares its owner's
// read/write lock and calls its change callback after every change, outside the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <shared_mutex>
#include <vector>

class QWidget;

class TVLMotionGrid
{
public:
    static constexpr std::uint32_t DefaultSize = 20;
    static constexpr std::uint8_t DefaultCell = 9;

    explicit TVLMotionGrid(std::shared_ptr<std::shared_mutex> lock = nullptr,
                           std::function<void()> onChange = {});

    std::uint32_t Rows() const;
    std::uint32_t Cols() const;
    void SetRows(std::uint32_t rows);
    void SetCols(std::uint32_t cols);

    // A cell outside the grid reads 0; writing one does nothing.
    std::uint8_t GetItem(std::uint32_t column, std::uint32_t row) const;
    void SetItem(std::uint32_t column, std::uint32_t row, std::uint8_t value);
    // All cells, row-major, with the size they were taken at (one consistent reading).
    std::vector<std::uint8_t> Cells(std::uint32_t* cols = nullptr, std::uint32_t* rows = nullptr) const;

    // Re-sizes to newCols x newRows keeping the value of every cell that stays; new cells are 9.
    void RecalcArray(std::uint32_t newCols, std::uint32_t newRows);
    // Takes the other grid's size and cells.
    void Assign(const TVLMotionGrid& other);

    // The "Matrix" stream: the cell count (32-bit little-endian) and one byte per cell.
    void WriteData(std::ostream& out) const;
    // Reads a "Matrix" stream into the current Rows x Cols: a stream of fewer cells leaves the rest
    // at 9, extra cells are skipped. A truncated stream is refused and changes nothing.
    bool ReadData(std::istream& in);

    // Runs the grid editor on this grid; true when the user pressed OK.
    bool ShowDialog(QWidget* parent = nullptr);

    void SetOnChange(std::function<void()> onChange);
    std::shared_mutex& Lock() const { return *lock_; }

private:
    void Resize(std::uint32_t newCols, std::uint32_t newRows);  // under the write lock
    void Changed() const;

    std::shared_ptr<std::shared_mutex> lock_;
    std::function<void()> onChange_;
    std::uint32_t rows_ = DefaultSize;
    std::uint32_t cols_ = DefaultSize;
    std::vector<std::uint8_t> cells_;
};
