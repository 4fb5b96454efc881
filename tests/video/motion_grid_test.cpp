/*
 * Checks that the motion grid keeps its cell values through resizing and streaming, and that a
 * detector obeys them. Cells lie row by row in one array, so a new column count has to move them.
 * The stream holds a cell count and the cell bytes, without the shape. A callback counts change
 * notifications, and the last test feeds frames to a detector whose grid was loaded from such a
 * stream.
 */
#include "video/vl_motion_detect.h"
#include "video/vl_motion_grid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// A grid whose cell (c, r) holds (c + 10 r) mod 100, so every kept cell is recognisable.
void Number(TVLMotionGrid& grid)
{
    // The values are distinct only up to 10 x 10, where they run from 0 to 99; with 11 columns, 10
    // would already occur twice.
    for (std::uint32_t r = 0; r < grid.Rows(); ++r)
        for (std::uint32_t c = 0; c < grid.Cols(); ++c)
            grid.SetItem(c, r, static_cast<std::uint8_t>((c + 10 * r) % 100));
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

} // namespace

TEST(MotionGrid, Defaults)
{
    TVLMotionGrid grid;
    EXPECT_EQ(grid.Rows(), 20u);
    EXPECT_EQ(grid.Cols(), 20u);
    EXPECT_EQ(grid.Cells(), std::vector<std::uint8_t>(400, 9));
    // Column 20 is one past the end: reading outside gives 0, not the 9 that fills the cells.
    EXPECT_EQ(grid.GetItem(20, 0), 0);
}

TEST(MotionGrid, ResizeKeepsEveryStayingCell)
{
    struct TCase
    {
        std::uint32_t cols, rows;
    };
    for (const TCase& c : {TCase{12, 10}, TCase{10, 8}, TCase{7, 12}, TCase{13, 3}, TCase{0, 5}, TCase{10, 10}}) {
        TVLMotionGrid grid;
        grid.SetCols(10);
        grid.SetRows(10);
        Number(grid);
        int changes = 0;
        grid.SetOnChange([&] { ++changes; });
        // One call sets both dimensions and reports one change, even for 10 x 10, where nothing
        // differs. With 0 x 5 no cells remain, yet the row count is kept.
        grid.RecalcArray(c.cols, c.rows);
        EXPECT_EQ(changes, 1);
        ASSERT_EQ(grid.Cols(), c.cols);
        ASSERT_EQ(grid.Rows(), c.rows);
        ASSERT_EQ(grid.Cells().size(), static_cast<std::size_t>(c.cols) * c.rows);
        // A kept cell follows its column and row, not its index: with 12 columns, cell (3, 2)
        // moves from index 23 to 27 and still reads 23, while the new cell (11, 0) reads 9.
        for (std::uint32_t r = 0; r < c.rows; ++r)
            for (std::uint32_t col = 0; col < c.cols; ++col)
                EXPECT_EQ(grid.GetItem(col, r), col < 10 && r < 10 ? col + 10 * r : 9)
                    << c.cols << "x" << c.rows << " cell " << col << "," << r;
    }
}

TEST(MotionGrid, SizeSettersChangeOnlyOnADifference)
{
    TVLMotionGrid grid;
    int changes = 0;
    grid.SetOnChange([&] { ++changes; });
    grid.SetRows(20);
    grid.SetCols(20);
    EXPECT_EQ(changes, 0);
    grid.SetCols(12);
    grid.SetRows(8);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(grid.Cells().size(), 96u);
}

TEST(MotionGrid, MatrixRoundTrip)
{
    TVLMotionGrid source;
    source.SetCols(10);
    source.SetRows(10);
    Number(source);
    std::ostringstream out;
    source.WriteData(out);
    const std::string stream = out.str();
    ASSERT_EQ(stream.size(), 104u);
    EXPECT_EQ(stream.substr(0, 4), Bytes({100, 0, 0, 0}));
    EXPECT_EQ(stream[4 + 3 + 2 * 10], 23);  // cell (3, 2), row-major

    TVLMotionGrid target;
    // The shape must be set beforehand, since the stream says 100 cells but not 10 x 10.
    target.SetCols(10);
    target.SetRows(10);
    std::istringstream in(stream);
    ASSERT_TRUE(target.ReadData(in));
    EXPECT_EQ(target.Cells(), source.Cells());
}

TEST(MotionGrid, MatrixOfAnotherCountStaysInsideTheGrid)
{
    struct TCase
    {
        const char* name;
        std::string stream;
        bool accepted;
        std::vector<std::uint8_t> cells;  // of a 2 x 2 grid that held 5 everywhere
    };
    const TCase cases[] = {
        {"exact", Bytes({4, 0, 0, 0, 1, 2, 3, 4}), true, {1, 2, 3, 4}},
        {"fewer cells pad with 9", Bytes({2, 0, 0, 0, 1, 2}), true, {1, 2, 9, 9}},
        {"extra cells skipped", Bytes({6, 0, 0, 0, 1, 2, 3, 4, 7, 7}), true, {1, 2, 3, 4}},
        {"truncated", Bytes({4, 0, 0, 0, 1, 2}), false, {5, 5, 5, 5}},
        {"huge count", Bytes({255, 255, 255, 255, 1, 2, 3, 4}), false, {5, 5, 5, 5}},
        {"no count", Bytes({4, 0}), false, {5, 5, 5, 5}},
    };
    for (const TCase& c : cases) {
        TVLMotionGrid grid;
        grid.SetCols(2);
        grid.SetRows(2);
        // 5 differs from the default 9, so an untouched grid can be told from a padded one.
        for (std::uint32_t i = 0; i < 4; ++i)
            grid.SetItem(i % 2, i / 2, 5);
        std::istringstream in(c.stream);
        // Loading is all or nothing: the truncated stream does supply 1 and 2, yet neither may
        // reach the grid.
        EXPECT_EQ(grid.ReadData(in), c.accepted) << c.name;
        EXPECT_EQ(grid.Cells(), c.cells) << c.name;
    }
}

TEST(MotionGrid, DetectorThresholdsFollowTheMatrixAtOnce)
{
    TVLMotionDetect detector;
    detector.NoiseReduction().SetEnabled(false);
    detector.MotionGrid().SetCols(10);
    detector.MotionGrid().SetRows(10);
    int reports = 0;
    detector.OnMotionDetect = [&](TVLMotionDetect*, int, TVLPoint) { ++reports; };
    const auto frame = [](std::uint8_t v) {
        return TImage(20, 20, TPixelFormat::Gray8, std::vector<std::uint8_t>(400, v));
    };
    // A count of 100, low byte first, then 100 zero cells. Zero keeps a cell silent even when the
    // frame jumps from 0 to 255.
    std::string off(4 + 100, '\0');
    off[0] = 100;
    std::istringstream in(off);
    ASSERT_TRUE(detector.MotionGrid().ReadData(in));
    detector.ProcessImage(frame(0));
    detector.ProcessImage(frame(255));
    EXPECT_EQ(reports, 0);
    // One cell above zero is enough for a report on the next frame, with no restart of the
    // detector in between.
    detector.MotionGrid().SetItem(4, 4, 1);
    detector.ProcessImage(frame(0));
    EXPECT_EQ(reports, 1);
}
