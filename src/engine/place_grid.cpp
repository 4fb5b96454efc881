/*
 * Finds room for square windows on a grid of cells. The grid owns its columns, and each column
 * keeps one flag per row, 1 for free and 0 for taken. Placing a window marks its cells taken, and
 * they stay so until a clear or a resize frees them.
 */
#include "engine/place_grid.h"

#include <algorithm>

TPlaceCol::TPlaceCol(int count)
{
    SetCount(count);
}

void TPlaceCol::SetCount(int count)
{
    // A count of zero or less leaves the old cells and their marks; a positive one frees every
    // cell, even at an unchanged size.
    if (count <= 0)
        return;
    cells_.assign(static_cast<std::size_t>(count), 1);
}

bool TPlaceCol::IsFree(int index) const
{
    return index >= 0 && index < Count() && cells_[static_cast<std::size_t>(index)] != 0;
}

bool TPlaceCol::Clear()
{
    std::fill(cells_.begin(), cells_.end(), std::uint8_t{1});
    return true;
}

void TPlaceCol::Take(int index)
{
    if (index >= 0 && index < Count())
        cells_[static_cast<std::size_t>(index)] = 0;
}

TPlaceGrid::TPlaceGrid(int rows, int columns)
{
    for (int c = 0; c < columns; ++c)
        columns_.push_back(std::make_unique<TPlaceCol>(rows));
}

int TPlaceGrid::RowCount() const
{
    return columns_.empty() ? 0 : columns_.front()->Count();
}

void TPlaceGrid::SetRowCount(int rows)
{
    if (rows < 0)
        return;
    for (auto& column : columns_)
        column->SetCount(rows);
}

void TPlaceGrid::SetColCount(int columns)
{
    if (columns < 0)
        return;
    // Read before the resize, because the row count comes from the first column.
    const int rows = RowCount();
    if (columns < ColCount())
        columns_.resize(static_cast<std::size_t>(columns));
    while (ColCount() < columns)
        columns_.push_back(std::make_unique<TPlaceCol>(rows));
    Clear();
}

TPlaceCol* TPlaceGrid::GetCol(int index) const
{
    return index >= 0 && index < ColCount() ? columns_[static_cast<std::size_t>(index)].get() : nullptr;
}

bool TPlaceGrid::Clear()
{
    for (auto& column : columns_)
        column->Clear();
    return true;
}

bool TPlaceGrid::Place(TGridWindow* request)
{
    if (!request || request->Scale <= 0 || ColCount() == 0 || RowCount() == 0)
        return false;
    const int scale = request->Scale;
    // Squares past an edge fail here through the null column or IsFree, so the scan below needs no
    // bounds of its own.
    const auto fits = [&](int c, int r) {
        for (int k = 0; k < scale; ++k) {
            const TPlaceCol* column = GetCol(c + k);
            if (!column)
                return false;
            for (int l = 0; l < scale; ++l)
                if (!column->IsFree(r + l))
                    return false;
        }
        return true;
    };
    // Top row first, then left to right: on 3 columns by 2 rows with only cell 0,0 taken, scale 2
    // lands at column 1, row 0.
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColCount(); ++c) {
            if (!fits(c, r))
                continue;
            for (int k = 0; k < scale; ++k)
                for (int l = 0; l < scale; ++l)
                    GetCol(c + k)->Take(r + l);
            request->Column = c;
            request->Row = r;
            return true;
        }
    return false;
}
