// The search for a grid in which every copy's window block fits.
#include "engine/corva.h"

#include "engine/place_grid.h"
#include "runtime/utility.h"

#include <cmath>

// Grows a near-square grid until every requested window block has a place. StartingGrid turns a
// copy count into a first size: 5 copies have a root of 2.24, giving 2 rows by 3 columns, while 3
// copies would get 1 by 2, too few, and so take 2 by 2. TileWindows starts from the size the grid
// already has, sets one size after another and lets PlaceWindows try the requests on it; the first
// size that works stays set in the grid.
void TCorvaForm::TCorva::StartingGrid(int count, int& rows, int& columns)
{
    const double root = std::sqrt(static_cast<double>(std::max(count, 0)));
    columns = static_cast<int>(std::ceil(root));
    rows = static_cast<int>(std::floor(root));
    if (rows * columns < count)
        rows = columns;
}

bool TCorvaForm::TCorva::PlaceWindows(TGridRequests& requests, TPlaceGrid& grid)
{
    bool placed = false;
    GuardedBy(Utility, "TCorvaForm::TCorva::PlaceWindows", [&] {
        if (requests.empty() || grid.ColCount() == 0 || grid.RowCount() == 0)
            return;
        // The largest blocks first: small ones fill the gaps they leave.
        for (auto list = requests.rbegin(); list != requests.rend(); ++list)
            for (TGridWindow& request : *list)
                if (!grid.Place(&request))
                    return;
        // Reached only when no request failed to find a place.
        placed = true;
    });
    return placed;
}

bool TCorvaForm::TCorva::TileWindows(TGridRequests& requests, TPlaceGrid& grid)
{
    bool placed = false;
    GuardedBy(Utility, "TCorvaForm::TCorva::TileWindows", [&] {
        if (requests.empty())
            return;
        const int firstRows = grid.RowCount();
        const int firstColumns = grid.ColCount();
        // From 2 rows by 3 columns the tries run 2 by 3, 2 by 4, 3 by 3, 3 by 4, 3 by 5;
        // MaxTileRows itself is not tried.
        for (int rows = firstRows; rows < MaxTileRows; ++rows)
            for (int columns = rows; columns <= rows + 2; ++columns) {
                if (columns < firstColumns)
                    continue;
                grid.SetRowCount(rows);
                grid.SetColCount(columns);
                if (PlaceWindows(requests, grid)) {
                    placed = true;
                    return;
                }
            }
    });
    return placed;
}
