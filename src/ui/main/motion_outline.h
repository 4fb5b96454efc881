// The outline of the cells with motion on the camera grid: the edges of each run of hot cells,
// as four lists of cells whose top, bottom, left or right edge is drawn.
#pragma once

#include <functional>
#include <vector>

struct TOutlineCell
{
    int Column = 0;
    int Row = 0;
    bool operator==(const TOutlineCell&) const = default;
};

struct TMotionOutline
{
    // Drawing modes of the camera grid: the outline, or the reported cell alone; neither while
    // the grid is edited.
    bool OutlineMode = true;
    bool CellMode = false;
    bool EditMode = false;
    std::vector<TOutlineCell> OutlineTops;     // first hot cell of each vertical run
    std::vector<TOutlineCell> OutlineBottoms;  // last hot cell of each vertical run
    std::vector<TOutlineCell> OutlineLefts;    // first hot cell of each horizontal run
    std::vector<TOutlineCell> OutlineRights;   // last hot cell of each horizontal run

    void Clear();
    // Walks each column from the top and each row from the left over a cols x rows grid and
    // lists the ends of every run of cells for which hot(col, row) holds.
    void Build(int cols, int rows, const std::function<bool(int col, int row)>& hot);
};
