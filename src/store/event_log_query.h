// The security log's two queries as text: the distinct cameras it holds, and its events restricted
// by the filter panel and ordered by the chosen column. Pure functions of a filter record, so the
// text can be checked without a window or a database.
#pragma once

#include "platform/date_time.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

struct TEventFilter
{
    struct TCell
    {
        int Col = 0;  // counted from 0, as the camera grid counts
        int Row = 0;
    };

    std::string Camera;  // "" for every camera
    // The cell filter: the grid's selected cells, and how many cells the grid has (every cell
    // selected means no condition).
    bool CellsOn = false;
    std::vector<TCell> Cells;
    int GridCells = 0;
    int Type = 0;  // 0 any, 1 security alerts, 2 recorded images
    std::optional<long long> CountAtMost;
    std::optional<long long> CountAtLeast;
    std::optional<TDateTime> TimeBefore;  // only the time of day counts
    std::optional<TDateTime> TimeAfter;
    std::optional<TDateTime> DateBefore;  // the full value counts
    std::optional<TDateTime> DateAfter;
    bool DaysOn = false;
    std::array<bool, 7> Days{};  // Monday first
    bool NotifyOn = false;
    std::array<bool, 6> Notify{};  // save, upload, run, e-mail, SMS, siren: the [notify] bits in order
    int SortKey = 0;  // 0 event, 1 weekday, 2 camera, 3 type, 4 count, 5 notifications
    bool Descending = true;
};

// The distinct camera prefixes of every listed event, in name order.
std::string CameraListQuery();
// The event query: the columns of EventColumns for every enabled recorder run and enabled alert
// that pass the filter, in the filter's order.
std::string EventQuery(const TEventFilter& filter);
// text as an SQL string literal; a NUL ends it, as it would end the statement.
std::string SqlLiteral(const std::string& text);
// A count box's text as a number: digits only, at most 18 of them; none for anything else.
std::optional<long long> ParseCount(const std::string& text);
