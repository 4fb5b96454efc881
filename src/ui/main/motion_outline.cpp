/*
 * Turns a grid of hot and cold cells into four edge lists with two passes, one down the columns
 * and one along the rows. Each Build starts from empty lists, so no earlier outline is mixed in.
 */
#include "ui/main/motion_outline.h"

void TMotionOutline::Clear()
{
    OutlineTops.clear();
    OutlineBottoms.clear();
    OutlineLefts.clear();
    OutlineRights.clear();
}

void TMotionOutline::Build(int cols, int rows, const std::function<bool(int col, int row)>& hot)
{
    Clear();
    for (int c = 0; c < cols; ++c) {
        bool previous = false;
        for (int r = 0; r < rows; ++r) {
            const bool now = hot(c, r);
            if (now && !previous)
                OutlineTops.push_back({c, r});
            else if (!now && previous)
                OutlineBottoms.push_back({c, r - 1});
            previous = now;
        }
        // A run that reaches the last row meets no cold cell to end it, so it is closed here.
        if (previous)
            OutlineBottoms.push_back({c, rows - 1});
    }
    for (int r = 0; r < rows; ++r) {
        bool previous = false;
        for (int c = 0; c < cols; ++c) {
            const bool now = hot(c, r);
            if (now && !previous)
                OutlineLefts.push_back({c, r});
            else if (!now && previous)
                OutlineRights.push_back({c - 1, r});
            previous = now;
        }
        if (previous)
            OutlineRights.push_back({cols - 1, r});
    }
}
