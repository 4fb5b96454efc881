// The tiling grid: first-fit blocks, the growth of the grid until every copy's block fits, and the
// grid a tiling starts from.
#include "engine/engine_fixture.h"

#include "engine/place_grid.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using Place = std::tuple<int, int, int>;  // slot, column, row

class PlaceGridTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
    }
};

TEST(PlaceGrid, CellsOutsideTheGridAreNeitherFreeNorColumns)
{
    TPlaceGrid grid(2, 3);
    ASSERT_EQ(grid.RowCount(), 2);
    ASSERT_EQ(grid.ColCount(), 3);
    const TPlaceCol* column = grid.GetCol(2);
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(column->IsFree(0));
    EXPECT_TRUE(column->IsFree(1));
    EXPECT_FALSE(column->IsFree(-1));
    EXPECT_FALSE(column->IsFree(2));
    EXPECT_EQ(grid.GetCol(-1), nullptr);
    EXPECT_EQ(grid.GetCol(3), nullptr);

    // A block reaching past the last row or column never fits, and a failed place takes nothing.
    TGridWindow big(1, 3);
    EXPECT_FALSE(grid.Place(&big));
    EXPECT_EQ(big.Column, -1);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r)
            EXPECT_TRUE(grid.GetCol(c)->IsFree(r)) << c << "," << r;
}

TEST(PlaceGrid, SizeChangesFreeEveryCellAndZeroRowsLeaveTheColumns)
{
    TPlaceGrid grid(2, 2);
    TGridWindow taken(1, 2);
    ASSERT_TRUE(grid.Place(&taken));
    EXPECT_FALSE(grid.GetCol(1)->IsFree(1));

    grid.SetRowCount(0);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.ColCount(), 2);
    grid.SetRowCount(3);
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_TRUE(grid.GetCol(1)->IsFree(1));

    ASSERT_TRUE(grid.Place(&taken));
    grid.SetColCount(4);  // appended columns get the current row count
    EXPECT_EQ(grid.GetCol(3)->Count(), 3);
    EXPECT_TRUE(grid.GetCol(0)->IsFree(0));
    grid.SetColCount(-1);
    EXPECT_EQ(grid.ColCount(), 4);
    grid.SetColCount(0);
    EXPECT_EQ(grid.ColCount(), 0);
    EXPECT_EQ(grid.RowCount(), 0);
    TGridWindow small(2, 1);
    EXPECT_FALSE(grid.Place(&small));
}

TEST(PlaceGrid, BlocksFillRowsFromTheTopAndEachRowFromTheLeft)
{
    TPlaceGrid grid(3, 3);
    TGridWindow a(1, 1), b(2, 2), c(3, 1), d(4, 1);
    ASSERT_TRUE(grid.Place(&a));  // (0,0)
    ASSERT_TRUE(grid.Place(&b));  // the first 2x2 block free of (0,0): columns 1-2, rows 0-1
    ASSERT_TRUE(grid.Place(&c));  // row 1 column 0
    ASSERT_TRUE(grid.Place(&d));  // row 2 column 0
    EXPECT_EQ(std::make_pair(b.Column, b.Row), std::make_pair(1, 0));
    EXPECT_EQ(std::make_pair(c.Column, c.Row), std::make_pair(0, 1));
    EXPECT_EQ(std::make_pair(d.Column, d.Row), std::make_pair(0, 2));
    TGridWindow zero(5, 0);
    EXPECT_FALSE(grid.Place(&zero));
    EXPECT_FALSE(grid.Place(nullptr));
}

TEST(PlaceGrid, TheStartingGridHoldsEveryWindowWithTheFewestRows)
{
    struct Row
    {
        int count, rows, columns;
    };
    for (const Row& row : {Row{1, 1, 1}, Row{2, 1, 2}, Row{3, 2, 2}, Row{4, 2, 2}, Row{5, 2, 3}, Row{6, 2, 3},
                           Row{7, 3, 3}, Row{9, 3, 3}, Row{10, 3, 4}, Row{32, 6, 6}, Row{0, 0, 0}}) {
        int rows = -1, columns = -1;
        TCorvaForm::TCorva::StartingGrid(row.count, rows, columns);
        EXPECT_EQ(std::make_pair(rows, columns), std::make_pair(row.rows, row.columns)) << row.count << " windows";
    }
}

TEST_F(PlaceGridTest, TheGridGrowsUntilEveryBlockFitsTheLargestPlacedFirst)
{
    struct Row
    {
        const char* why;
        std::vector<std::pair<int, int>> requests;  // slot, scale
        bool placed;
        int rows, columns;  // the grid afterwards
        std::vector<Place> places;
    };
    const std::vector<Row> rows{
        {"one window takes the whole 1 x 1 grid", {{4, 1}}, true, 1, 1, {{4, 0, 0}}},
        {"three of scale 1 fill a 2 x 2 grid row by row", {{1, 1}, {2, 1}, {3, 1}}, true, 2, 2,
         {{1, 0, 0}, {2, 1, 0}, {3, 0, 1}}},
        {"a scale-2 block beside two small ones needs a third column", {{1, 1}, {2, 2}, {3, 1}}, true, 2, 3,
         {{2, 0, 0}, {1, 2, 0}, {3, 2, 1}}},
        {"a block of scale 0 never fits: every size below 128 rows is tried", {{1, 1}, {2, 0}}, false, 127, 129, {}},
    };
    for (const Row& row : rows) {
        TGridRequests requests;
        for (const auto& [slot, scale] : row.requests) {
            const std::size_t list = static_cast<std::size_t>(std::max(scale, 1));
            if (requests.size() < list)
                requests.resize(list);
            requests[list - 1].emplace_back(slot, scale);
        }
        int startRows = 0, startColumns = 0;
        TCorvaForm::TCorva::StartingGrid(static_cast<int>(row.requests.size()), startRows, startColumns);
        TPlaceGrid grid(startRows, startColumns);
        EXPECT_EQ(engine->TileWindows(requests, grid), row.placed) << row.why;
        EXPECT_EQ(grid.RowCount(), row.rows) << row.why;
        EXPECT_EQ(grid.ColCount(), row.columns) << row.why;
        for (const auto& [slot, column, rowIndex] : row.places)
            for (const auto& list : requests)
                for (const TGridWindow& request : list)
                    if (request.Instance == slot) {
                        EXPECT_EQ(std::make_pair(request.Column, request.Row), std::make_pair(column, rowIndex))
                            << row.why << ": slot " << slot;
                    }
    }
}

TEST_F(PlaceGridTest, NoRequestsPlaceNothing)
{
    TGridRequests none;
    TPlaceGrid grid(1, 1);
    EXPECT_FALSE(engine->TileWindows(none, grid));
    EXPECT_FALSE(engine->PlaceWindows(none, grid));
}

} // namespace
