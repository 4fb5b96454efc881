/*
 * Checks the event database's schema from three sides. The sample statements run in list order on
 * a database fresh from MakeEventDatabase, so a missing column or an ambiguous name shows up as a
 * statement that throws. SQLite's own query plan then tells which indexes CameraListQuery reads.
 * Last, the template file made by the build is compared with a freshly made database, so that the
 * two cannot drift apart. The databases the tests make live in a temporary folder per test; the
 * template is only queried where it lies.
 */
#include "store_fixture.h"

#include "store/event_log_query.h"

#include <filesystem>

namespace {

// Every statement the program runs on the event database, with sample values in place of the
// bound ones. Preparing one checks its tables and columns and that no unqualified name of the
// security log's join is ambiguous.
const char* const Statements[] = {
    "INSERT INTO [sequences] ([type], [start], [filepath], [fileprefix], [fileext], [enabled]) VALUES (1, "
    "strftime('%Y-%m-%d %H:%M:%f', '2011-05-03 14:05:09.042'), '', 'Quorvane', '', 1);",
    "UPDATE [sequences] SET [count] = 3, [trigger] = strftime('%Y-%m-%d %H:%M:%f', '2011-05-03 14:05:09.042'), "
    "[finish] = strftime('%Y-%m-%d %H:%M:%f', '2011-05-03 14:05:09.042') WHERE [ROWID] = 1;",
    "SELECT MAX([ROWID]) FROM [sequences] ORDER BY [ROWID];",
    "SELECT COUNT(*) FROM [images] WHERE [sequence] = 1;",
    "INSERT INTO [images] ([index], [sequence], [type], [timestamp]) VALUES (1, 1, 2, "
    "strftime('%Y-%m-%d %H:%M:%f', '2011-05-03 14:05:09.042'));",
    "SELECT [timestamp] FROM [images] WHERE [sequence] = 1 AND [index] = 2;",
    "SELECT [timestamp] FROM [images] WHERE [sequence] = 1 AND [timestamp] < '2011-05-03 14:05:09.042' "
    "ORDER BY [index] DESC LIMIT 1;",
    "SELECT [timestamp] FROM [images] WHERE [type] = 2 AND [sequence] = 1 AND [timestamp] > "
    "'2011-05-03 14:05:09.042' ORDER BY [index] ASC LIMIT 1;",
    "INSERT INTO [alerts] ([sequence], [trigger], [source], [enabled], [notify], [row], [col], [numrows], "
    "[numcols], [width], [height]) VALUES (1, 10, 1, 1, 48, 1, 4, 8, 8, 640, 480);",
    "SELECT [sequences].[trigger] FROM [sequences] LEFT JOIN [alerts] ON [sequences].[ROWID] = "
    "[alerts].[sequence] WHERE [alerts].[enabled] = 1 ORDER BY [alerts].[ROWID] DESC LIMIT 1;",
    "SELECT MAX([ROWID]) FROM [alerts] ORDER BY [ROWID];",
    "SELECT DISTINCT [fileprefix] FROM [sequences] LEFT JOIN [alerts] ON [sequences].[ROWID] = "
    "[alerts].[sequence] WHERE ([type] == 2 AND [sequences].[enabled] = 1) OR ([type] == 1 AND "
    "[alerts].[enabled] = 1) ORDER BY [fileprefix];",
    "SELECT [sequences].[ROWID], [alerts].[ROWID], [sequence], [alerts].[trigger], [source], [notify], [row], "
    "[col], [numrows], [numcols], [width], [height], [count], [start], [sequences].[trigger], [finish], "
    "[filepath], [fileprefix], [fileext], [type] FROM [sequences] LEFT JOIN [alerts] ON [sequences].[ROWID] = "
    "[alerts].[sequence] WHERE (([type] == 2 AND [sequences].[enabled] = 1) OR ([type] == 1 AND "
    "[alerts].[enabled] = 1)) AND [fileprefix] = 'Quorvane' AND (([row] = 1 AND [col] = 1)) AND [type] = 1 "
    "AND [count] <= 10 AND [count] >= 1 AND TIME([start]) <= '23:00:00' AND TIME([start]) >= '01:00:00' "
    "AND [start] <= '2011-05-03 14:05:09.042' AND [start] >= '2011-05-03 14:05:09.042' AND "
    "(strftime('%w', [start]) = '1') AND (([alerts].[notify] & 1) > 0 OR ([alerts].[notify] & 32) > 0) "
    "ORDER BY [notify] DESC, [sequences].[ROWID] DESC;",
    "SELECT [ROWID], [type], [count], [start], [finish], [filepath], [fileprefix], [fileext] FROM [sequences] "
    "WHERE [enabled] = 1 AND [filepath] = '/rec/' AND [start] >= strftime('%Y-%m-%d %H:%M:%f', "
    "'2011-05-03 00:00:00.000') AND [finish] <= strftime('%Y-%m-%d %H:%M:%f', '2011-05-04 00:00:00.000') "
    "ORDER BY [ROWID] DESC;",
    "UPDATE [alerts] SET [enabled] = 0 WHERE [ROWID] = 1;",
    "UPDATE [sequences] SET [enabled] = 0 WHERE [ROWID] = 1;",
    "UPDATE [alerts] SET [enabled] = 0 WHERE [sequence] = 1;",
};

// The order of the list matters: the first INSERT makes the sequence with ROWID 1, the UPDATE
// after it sets its count to 3, and later statements work on that row instead of on an empty
// table.
TEST(SchemaTest, EveryStatementOfTheProgramRunsOnAFreshDatabase)
{
    qvtest::TempDir dir;
    const std::string path = dir.File("Quorvane.dat");
    storetest::MakeEventDatabase(path);
    // EXPECT lets the loop go on after a failure, so one run names every statement that does not
    // fit the schema.
    for (const char* sql : Statements)
        EXPECT_NO_THROW(storetest::RunSql(path, sql)) << sql;
    // Numbers compare as numbers (the security log's count filter), stamps as texts.
    EXPECT_EQ(storetest::Single(path, "SELECT COUNT(*) FROM [sequences] WHERE [count] >= 10;"), "0");
    // The list inserts a single sequence, so a single value comes back. Its count of 3 has to be
    // stored as an integer for the check above to give 0: compared as texts, '3' is greater than
    // '10' and the row would be counted.
    EXPECT_EQ(storetest::Single(path, "SELECT typeof([count]) || typeof([start]) FROM [sequences];"),
              "integertext");
}

// The camera list joins every alert: it must read two small indexes, not both tables' rows.
TEST(SchemaTest, TheSecurityLogsCameraListReadsIndexesAlone)
{
    qvtest::TempDir dir;
    const std::string path = dir.File("Quorvane.dat");
    storetest::MakeEventDatabase(path);
    std::string plan;
    // The last column of an EXPLAIN QUERY PLAN row is the readable step. The steps are joined into
    // one text, which is printed whole when an expectation fails.
    for (const auto& row : storetest::Rows(path, "EXPLAIN QUERY PLAN " + CameraListQuery()))
        plan += row.back() + "\n";
    // COVERING means the index holds every column the query needs from that table, so the table's
    // rows stay unread. Dropping a column from the index, or adding one to the query, loses the
    // word. The match is on SQLite's exact wording, which can differ between its releases.
    EXPECT_NE(plan.find("SCAN sequences USING COVERING INDEX sequences_by_camera"), std::string::npos) << plan;
    EXPECT_NE(plan.find("SEARCH alerts USING COVERING INDEX alerts_by_sequence_enabled"), std::string::npos) << plan;
}

TEST(SchemaTest, TheBuiltTemplateHoldsTheSchemaInWalMode)
{
    // The build puts the template beside the programs, this suite included.
    const std::string built = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Quorvane.dat").string();
    qvtest::TempDir dir;
    storetest::MakeEventDatabase(dir.File("fresh.dat"));
    // The sql column keeps the CREATE text nearly as it was written, so a difference in spacing
    // alone can fail the comparison. Ordering by name makes the order of creation irrelevant.
    const char* schema = "SELECT type, name, sql FROM sqlite_master ORDER BY name;";
    EXPECT_EQ(storetest::Rows(built, schema), storetest::Rows(dir.File("fresh.dat"), schema));
    // WAL mode is recorded in the database file, so a new connection reports it without having set
    // it.
    EXPECT_EQ(storetest::Single(built, "PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(storetest::Single(built, "SELECT COUNT(*) FROM [sequences];"), "0");
}

} // namespace
