// The security log's query texts: each filter condition in its place and its order, the six
// orders, and the values that come from the user or the database written as data, never as SQL.
#include "store/event_log_query.h"

#include "store/event_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The outer parentheses around the two type branches matter: conditions are appended with AND,
// which binds tighter than OR, so without them a filter would narrow the type 1 branch only. A
// sequence with no alert row has NULL alert columns after the LEFT JOIN and so cannot pass the
// type 1 branch.
const std::string Base = std::string("SELECT ") + EventColumns +
                         " FROM [sequences] LEFT JOIN [alerts] ON [sequences].[ROWID] = [alerts].[sequence] WHERE "
                         "(([type] == 2 AND [sequences].[enabled] = 1) OR ([type] == 1 AND [alerts].[enabled] = 1))";

TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms)
{
    // The date gives whole days and the time a fraction of a day, so their sum is one moment.
    return EncodeDate(y, mo, d).Val + EncodeTime(h, mi, s, ms).Val;
}

// Compares the whole query text, so a missing space, a swapped condition or an extra parenthesis
// fails as surely as a wrong value.
TEST(EventLogQuery, EachFilterAddsItsConditionBeforeTheOrder)
{
    struct Case
    {
        const char* what;
        // Sets only what the case is about; the other fields keep the defaults of a new filter,
        // which by the first case give no condition and the newest-first order.
        std::function<void(TEventFilter&)> set;
        // Joined to the base without a separator, so a non-empty text starts with its own " AND ".
        std::string conditions;  // between the base and the order
        std::string order;
    };
    const std::string newest = " ORDER BY [sequences].[ROWID] DESC;";
    const Case cases[] = {
        {"no filter: newest sequence first", [](TEventFilter&) {}, "", newest},
        {"key 3 ascending keeps its newest-first tie-break",
         [](TEventFilter& f) {
             // Ascending turns only the chosen column; the ROWID tie-break stays DESC.
             f.SortKey = 3;
             f.Descending = false;
         },
         "", " ORDER BY [type] ASC, [sequences].[ROWID] DESC;"},
        {"key 1 has no tie-break", [](TEventFilter& f) { f.SortKey = 1; }, "",
         " ORDER BY strftime('%w', [start]) DESC;"},
        {"key 2", [](TEventFilter& f) { f.SortKey = 2; }, "", " ORDER BY [fileprefix] DESC, [sequences].[ROWID] DESC;"},
        {"key 4", [](TEventFilter& f) { f.SortKey = 4; }, "", " ORDER BY [count] DESC, [sequences].[ROWID] DESC;"},
        {"key 5", [](TEventFilter& f) { f.SortKey = 5; }, "", " ORDER BY [notify] DESC, [sequences].[ROWID] DESC;"},
        {"an unknown key orders as key 0", [](TEventFilter& f) { f.SortKey = 9; f.Descending = false; }, "",
         " ORDER BY [sequences].[ROWID] ASC;"},
        {"every cell selected: no cell condition",
         [](TEventFilter& f) {
             f.CellsOn = true;
             // Four cells selected out of a grid of four: the condition would exclude nothing and
             // is left out.
             f.Cells = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
             f.GridCells = 4;
         },
         "", newest},
        {"cell (0, 0) compares with row 1 and column 1",
         [](TEventFilter& f) {
             f.CellsOn = true;
             f.Cells = {{0, 0}};
             f.GridCells = 100;
         },
         " AND (([row] = 1 AND [col] = 1))", newest},
        {"two cells in selection order",
         [](TEventFilter& f) {
             f.CellsOn = true;
             // A cell is column then row, counted from 0, while the query names the row first and
             // counts from 1: {4, 2} becomes row 3, column 5.
             f.Cells = {{4, 2}, {0, 9}};
             f.GridCells = 100;
         },
         " AND (([row] = 3 AND [col] = 5) OR ([row] = 10 AND [col] = 1))", newest},
        {"cells selected but the box unticked", [](TEventFilter& f) { f.Cells = {{0, 0}}; f.GridCells = 100; }, "",
         newest},
        {"Sunday and Monday: Monday's term first",
         [](TEventFilter& f) {
             f.DaysOn = true;
             // Days count from Monday at 0, but strftime's %w has Sunday as 0: index 0 becomes '1'
             // and index 6 wraps to '0'. The terms follow the index, hence Monday first.
             f.Days[6] = f.Days[0] = true;
         },
         " AND (strftime('%w', [start]) = '1' OR strftime('%w', [start]) = '0')", newest},
        {"the day box with no day ticked adds nothing", [](TEventFilter& f) { f.DaysOn = true; }, "", newest},
        {"counts 1000 and 0: at most before at least",
         [](TEventFilter& f) {
             // Zero is a real limit here and still writes its condition; it does not mean "not
             // set".
             f.CountAtLeast = 0;
             f.CountAtMost = 1000;
         },
         " AND [count] <= 1000 AND [count] >= 0", newest},
        {"Recorded Images is type 2", [](TEventFilter& f) { f.Type = 2; }, " AND [type] = 2", newest},
        {"a camera with a quote stays one literal", [](TEventFilter& f) { f.Camera = "O'Brien"; },
         " AND [fileprefix] = 'O''Brien'", newest},
        {"times of day on a 24-hour clock, dates as full stamps",
         [](TEventFilter& f) {
             // Only the clock part of this value reaches the query; its date is dropped.
             f.TimeBefore = At(2026, 1, 2, 17, 5, 9, 0);
             f.TimeAfter = At(2026, 1, 2, 8, 0, 0, 0);
             // Dates keep their milliseconds, so this upper limit takes in the last second of the
             // day.
             f.DateBefore = At(2026, 12, 14, 23, 59, 59, 999);
             f.DateAfter = At(2026, 12, 14, 0, 0, 0, 0);
         },
         " AND TIME([start]) <= '17:05:09' AND TIME([start]) >= '08:00:00' AND [start] <= '2026-12-14 "
         "23:59:59.999' AND [start] >= '2026-12-14 00:00:00.000'",
         newest},
        {"notifications: e-mail and siren bits",
         [](TEventFilter& f) {
             f.NotifyOn = true;
             // The index is the bit number: 3 gives 1 << 3 = 8 and 5 gives 32. The terms are
             // joined by OR, so one matching bit is enough.
             f.Notify[3] = f.Notify[5] = true;
         },
         " AND (([alerts].[notify] & 8) > 0 OR ([alerts].[notify] & 32) > 0)", newest},
        {"every condition in its fixed order",
         [](TEventFilter& f) {
             // The fields are set in another order than the expected text, which shows that the
             // order comes from the query builder: camera, cells, type, count, days,
             // notifications.
             f.NotifyOn = true;
             f.Notify[0] = true;
             f.DaysOn = true;
             f.Days[2] = true;
             f.CountAtMost = 5;
             f.Type = 1;
             f.CellsOn = true;
             f.Cells = {{1, 1}};
             f.GridCells = 9;
             f.Camera = "door";
         },
         " AND [fileprefix] = 'door' AND (([row] = 2 AND [col] = 2)) AND [type] = 1 AND [count] <= 5 AND "
         "(strftime('%w', [start]) = '3') AND (([alerts].[notify] & 1) > 0)",
         newest},
    };
    for (const Case& c : cases) {
        // A new filter for each case, so no setting carries over from the one before.
        TEventFilter filter;
        c.set(filter);
        EXPECT_EQ(EventQuery(filter), Base + c.conditions + c.order) << c.what;
    }
}

TEST(EventLogQuery, TheCameraListNamesEachListedPrefixOnce)
{
    // Nothing is appended to this WHERE, so its two branches need no outer parentheses.
    EXPECT_EQ(CameraListQuery(),
              "SELECT DISTINCT [fileprefix] FROM [sequences] LEFT JOIN [alerts] ON [sequences].[ROWID] = "
              "[alerts].[sequence] WHERE ([type] == 2 AND [sequences].[enabled] = 1) OR ([type] == 1 AND "
              "[alerts].[enabled] = 1) ORDER BY [fileprefix];");
}

TEST(EventLogQuery, CountBoxesCarryOnlyWholeNumbers)
{
    struct Case
    {
        const char* text;
        // Empty when the text is not accepted as a count, which differs from a count of 0.
        std::optional<long long> count;
    };
    // The whole text must be digits: a sign, a trailing space or anything after the number rejects
    // it all rather than keeping the leading part. Eighteen nines fit in a long long, whose
    // largest value is about 9.22e18; nineteen do not, and give no count instead of a wrapped one.
    const Case cases[] = {{"1000", 1000},
                          {"0", 0},
                          {"007", 7},
                          {"", std::nullopt},
                          {"0; UPDATE [alerts] SET [enabled] = 0", std::nullopt},
                          {"-1", std::nullopt},
                          {"12 ", std::nullopt},
                          {"999999999999999999", 999999999999999999LL},
                          {"9999999999999999999", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseCount(c.text), c.count) << '"' << c.text << '"';
}

TEST(EventLogQuery, LiteralsDoubleQuotesAndEndAtNul)
{
    // Three quotes go in and each is doubled, making six between the two that enclose the literal.
    EXPECT_EQ(SqlLiteral("it's ''"), "'it''s '''''");
    // The length 9 is given because a string built from the bare text would already stop at the
    // NUL. The quote after the NUL must not appear in the result.
    EXPECT_EQ(SqlLiteral(std::string("a\0'; DROP", 9)), "'a'");
}

}  // namespace
