/*
 * Builds the SQL text that lists the security log's events and cameras. EventQuery starts from a
 * WHERE clause choosing enabled entries and appends one piece per active filter. Each piece is
 * either empty or begins with " AND ", so pieces can be left out freely, while the ORDER BY text
 * ends the statement and must come last. Camera text passes through SqlLiteral; the other values
 * are numbers or formatted times.
 */
#include "store/event_log_query.h"

#include "runtime/corva_date_time.h"
#include "store/event_log.h"

namespace {

// The left join keeps sequences that have no alert, such as recorder runs, and repeats a sequence
// once for each of its alerts.
constexpr const char* EventJoin = " FROM [sequences] LEFT JOIN [alerts] ON [sequences].[ROWID] = [alerts].[sequence]";
// Recorder runs stand for themselves; alert image sets show once per enabled alert.
constexpr const char* Listed =
    "(([type] == 2 AND [sequences].[enabled] = 1) OR ([type] == 1 AND [alerts].[enabled] = 1))";

// " AND (" terms joined by " OR " ")", or nothing when there are none.
std::string AnyOf(const std::vector<std::string>& terms)
{
    // With no terms the filter does not restrict at all; an empty pair of parentheses would be a
    // syntax error. Otherwise the parentheses hold the ORs together against the surrounding ANDs:
    // a and b give " AND (a OR b)".
    if (terms.empty())
        return {};
    std::string text = " AND (";
    for (std::size_t i = 0; i < terms.size(); ++i)
        text += (i ? " OR " : "") + terms[i];
    return text + ")";
}

std::string CellTerms(const TEventFilter& f)
{
    // Choosing all the grid's cells, or none, means no restriction.
    if (!f.CellsOn || f.Cells.empty() || static_cast<int>(f.Cells.size()) >= f.GridCells)
        return {};
    // Stored alerts count rows and columns from 1.
    std::vector<std::string> terms;
    // The filter's cells count from 0, so row 0, column 2 becomes [row] = 1 AND [col] = 3.
    for (const TEventFilter::TCell& cell : f.Cells)
        terms.push_back("([row] = " + std::to_string(cell.Row + 1) + " AND [col] = " + std::to_string(cell.Col + 1) +
                        ")");
    return AnyOf(terms);
}

std::string DayTerms(const TEventFilter& f)
{
    if (!f.DaysOn)
        return {};
    std::vector<std::string> terms;
    // Monday, box 0, gives '1' and Sunday, box 6, gives 7 % 7 = '0'. The digit is quoted because
    // strftime returns text, which SQLite does not find equal to a number.
    for (int day = 0; day < 7; ++day)
        if (f.Days[static_cast<std::size_t>(day)])
            // strftime's %w counts from Sunday = 0; the boxes run Monday to Sunday.
            terms.push_back("strftime('%w', [start]) = '" + std::to_string((day + 1) % 7) + "'");
    return AnyOf(terms);
}

std::string NotifyTerms(const TEventFilter& f)
{
    if (!f.NotifyOn)
        return {};
    std::vector<std::string> terms;
    // Box n tests bit n of the mask, so box 3 asks for [notify] & 8. A sequence without an alert
    // has NULL there and fails the test, so this filter drops it.
    for (int bit = 0; bit < 6; ++bit)
        if (f.Notify[static_cast<std::size_t>(bit)])
            terms.push_back("([alerts].[notify] & " + std::to_string(1 << bit) + ") > 0");
    return AnyOf(terms);
}

std::string OrderText(int key, bool descending)
{
    const std::string dir = descending ? "DESC" : "ASC";
    // Keys 2 to 5 list equal values newest sequence first, whatever the direction.
    constexpr const char* newestFirst = ", [sequences].[ROWID] DESC;";
    switch (key) {
    // The weekday is a single digit, so its text order is also its number order, with Sunday first
    // when ascending. Rows of the same weekday get no further order.
    case 1: return " ORDER BY strftime('%w', [start]) " + dir + ";";
    case 2: return " ORDER BY [fileprefix] " + dir + newestFirst;
    case 3: return " ORDER BY [type] " + dir + newestFirst;
    case 4: return " ORDER BY [count] " + dir + newestFirst;
    case 5: return " ORDER BY [notify] " + dir + newestFirst;
    default: return " ORDER BY [sequences].[ROWID] " + dir + ";";
    }
}

// 24-hour clock, as TIME() gives it.
std::string TimeOfDay(TDateTime value)
{
    return FormatDateTime("hh:nn:ss", value);
}

}  // namespace

// Quotes are doubled so that they stay inside the literal: Gate'2 becomes 'Gate''2'.
std::string SqlLiteral(const std::string& text)
{
    std::string literal = "'";
    for (const char c : text) {
        // SQLite ends a statement at a zero character, which would cut off the closing quote and
        // all that follows.
        if (c == '\0')
            break;
        literal += c;
        if (c == '\'')
            literal += '\'';
    }
    return literal + "'";
}

std::optional<long long> ParseCount(const std::string& text)
{
    // Eighteen digits always fit a long long, so the sum below cannot overflow. Signs and spaces
    // are refused, while leading zeros pass: "007" gives 7.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Uses the same conditions as Listed, so the cameras offered are those with events to list.
// ReadAlerts expects exactly one column and skips a NULL prefix.
std::string CameraListQuery()
{
    return std::string("SELECT DISTINCT [fileprefix]") + EventJoin + " WHERE " +
           "([type] == 2 AND [sequences].[enabled] = 1) OR ([type] == 1 AND [alerts].[enabled] = 1)" +
           " ORDER BY [fileprefix];";
}

std::string EventQuery(const TEventFilter& f)
{
    // Listed brings its own outer parentheses, without which the terms added below would bind to
    // its second half alone.
    std::string sql = std::string("SELECT ") + EventColumns + EventJoin + " WHERE " + Listed;
    if (!f.Camera.empty())
        sql += " AND [fileprefix] = " + SqlLiteral(f.Camera);
    sql += CellTerms(f);
    if (f.Type > 0)
        sql += " AND [type] = " + std::to_string(f.Type);
    if (f.CountAtMost)
        sql += " AND [count] <= " + std::to_string(*f.CountAtMost);
    if (f.CountAtLeast)
        sql += " AND [count] >= " + std::to_string(*f.CountAtLeast);
    // TIME() gives fixed-width hh:mm:ss text, so comparing as text orders by time; both bounds are
    // inclusive.
    if (f.TimeBefore)
        sql += " AND TIME([start]) <= '" + TimeOfDay(*f.TimeBefore) + "'";
    if (f.TimeAfter)
        sql += " AND TIME([start]) >= '" + TimeOfDay(*f.TimeAfter) + "'";
    if (f.DateBefore)
        sql += " AND [start] <= '" + TCorvaDateTime(*f.DateBefore).ToSqlStamp() + "'";
    if (f.DateAfter)
        sql += " AND [start] >= '" + TCorvaDateTime(*f.DateAfter).ToSqlStamp() + "'";
    sql += DayTerms(f);
    sql += NotifyTerms(f);
    return sql + OrderText(f.SortKey, f.Descending);
}
