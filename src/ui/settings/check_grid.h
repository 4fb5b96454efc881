// The settings pages' grids of board lines (input and output lines): one row per line, a number
// column, some tick columns and a name column that takes the keyboard. The page says what a tick
// means; the grid paints, points, ticks and edits names, and only a named line takes ticks.
#pragma once

#include "toolkit/control.h"

#include <functional>
#include <string>
#include <vector>

class TStringGrid;

struct TCheckGridRules
{
    std::string Prefix;  // handlers report as Prefix + "DrawCell", "MouseUp", ...
    int Lines = 0;
    int TickColumns = 0;  // columns 1..TickColumns; the name column follows
    // Hints by column (number, ticks, name), then the hint off the cells.
    std::vector<std::string> Hints;
    std::function<bool(int line, int column)> Ticked;
    // The tick was clicked on a named line: the page inverts it, with whatever follows.
    std::function<void(int line, int column)> Tick;
    std::function<std::string(int line)> Name;
    // The name as typed, trimmed; an empty name must clear the line's ticks.
    std::function<void(int line, const std::string& name)> SetName;
};

class TCheckGrid : public TObject
{
public:
    static constexpr int TickWidth = 19;

    TCheckGrid(TStringGrid* grid, TCheckGridRules rules);

    // The ticks' and the number's widths; the name column takes the rest.
    void LayoutColumns();
    // What a release of the mouse at (x, y) of the grid does.
    void MouseUp(int x, int y);
    void MouseMove(int x, int y);
    TStringGrid* Grid() const { return grid_; }

private:
    void Draw(int column, int row, int left, int top, int right, int bottom, unsigned state);
    int NameColumn() const { return rules_.TickColumns + 1; }

    TStringGrid* grid_;
    TCheckGridRules rules_;
};
