#include "runtime/cpp_sqlite3.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// Runs the call and returns the exception it raised; fails the test when none came.
CppSQLite3Exception Raised(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CppSQLite3Exception& e) {
        return e;
    }
    ADD_FAILURE() << "no CppSQLite3Exception raised";
    return CppSQLite3Exception(0, "none");
}

class CppSQLite3Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qvtest::WriteFile(path, ""); // an empty file is an empty database
        db.Open(path);
        db.Execute("CREATE TABLE t (id INTEGER, name TEXT);"
                   "INSERT INTO t VALUES (1, 'one');"
                   "INSERT INTO t VALUES (2, 'two');");
    }

    qvtest::TempDir dir;
    std::string path = dir.File("events.dat");
    CppSQLite3DB db;
};

TEST_F(CppSQLite3Test, ExecuteReturnsRowsChangedByLastStatement)
{
    struct Case { const char* sql; int changed; };
    const Case cases[] = {
        {"UPDATE t SET name = 'x' WHERE id = 99;", 0},
        {"INSERT INTO t VALUES (3, 'three');", 1},
        {"UPDATE t SET name = 'y' WHERE id < 3;", 2},
        {"UPDATE t SET name = 'z' WHERE id = 1; DELETE FROM t WHERE id > 1;", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db.Execute(c.sql), c.changed) << c.sql;
}

TEST_F(CppSQLite3Test, TableWalksRowsAndColumns)
{
    CppSQLite3Table table = db.GetTable("SELECT id, name FROM t ORDER BY id;");
    ASSERT_EQ(table.RowCount(), 2);
    ASSERT_EQ(table.FieldCount(), 2);
    EXPECT_STREQ(table.FieldValue(0), "1");
    EXPECT_STREQ(table.FieldValue(1), "one");
    table.SetRow(1);
    EXPECT_STREQ(table.FieldValue(0), "2");
    EXPECT_STREQ(table.FieldValue(1), "two");
}

TEST_F(CppSQLite3Test, EmptyResultKeepsItsColumnCount)
{
    CppSQLite3Table table = db.GetTable("SELECT id, name FROM t WHERE id = 99;");
    EXPECT_EQ(table.RowCount(), 0);
    EXPECT_EQ(table.FieldCount(), 2);
    EXPECT_STREQ(Raised([&] { table.SetRow(0); }).ErrorMessage(),
                 "CPPSQLITE_ERROR[1000]: Invalid row index requested");
    // No row to read: refused rather than read past the result.
    EXPECT_EQ(Raised([&] { table.FieldValue(0); }).ErrorCode(), CPPSQLITE_ERROR);
}

TEST_F(CppSQLite3Test, NullIsToldApartFromEmptyText)
{
    CppSQLite3Table table = db.GetTable("SELECT NULL, '', MAX(id) FROM t WHERE id = 99;");
    table.SetRow(0);
    EXPECT_TRUE(table.FieldIsNull(0));
    EXPECT_EQ(table.FieldValue(0), nullptr);
    EXPECT_FALSE(table.FieldIsNull(1));
    EXPECT_STREQ(table.FieldValue(1), "");
    EXPECT_TRUE(table.FieldIsNull(2)); // an aggregate over no rows
}

TEST_F(CppSQLite3Test, AssignmentHandsTheResultOver)
{
    CppSQLite3Table source = db.GetTable("SELECT name FROM t ORDER BY id;");
    source.SetRow(1);
    CppSQLite3Table target = db.GetTable("SELECT 1, 2, 3;");
    target = std::move(source);
    EXPECT_EQ(target.RowCount(), 2);
    EXPECT_EQ(target.FieldCount(), 1);
    EXPECT_STREQ(target.FieldValue(0), "two"); // the current row travels too
    EXPECT_STREQ(Raised([&] { (void)source.RowCount(); }).ErrorMessage(),
                 "CPPSQLITE_ERROR[1000]: Null Results pointer");
}

TEST_F(CppSQLite3Test, WrapperChecksRaiseCode1000WithFixedTexts)
{
    CppSQLite3DB closed;
    CppSQLite3Table empty;
    CppSQLite3Table table = db.GetTable("SELECT id, name FROM t;");
    struct Case { const char* what; std::function<void()> call; const char* message; };
    const Case cases[] = {
        {"execute closed", [&] { closed.Execute("SELECT 1;"); }, "Database not open"},
        {"query closed", [&] { closed.GetTable("SELECT 1;"); }, "Database not open"},
        {"prepare closed", [&] { closed.Prepare("SELECT 1;"); }, "Database not open"},
        {"count without result", [&] { (void)empty.FieldCount(); }, "Null Results pointer"},
        {"row without result", [&] { empty.SetRow(0); }, "Null Results pointer"},
        {"null test without result", [&] { (void)empty.FieldIsNull(0); }, "Null Results pointer"},
        {"column below", [&] { table.FieldValue(-1); }, "Invalid field index requested"},
        {"column above", [&] { (void)table.FieldIsNull(2); }, "Invalid field index requested"},
        {"row above", [&] { table.SetRow(2); }, "Invalid row index requested"},
        {"row below", [&] { table.SetRow(-1); }, "Invalid row index requested"},
    };
    for (const Case& c : cases) {
        const CppSQLite3Exception e = Raised(c.call);
        EXPECT_EQ(e.ErrorCode(), 1000) << c.what;
        EXPECT_EQ(std::string(e.ErrorMessage()), std::string("CPPSQLITE_ERROR[1000]: ") + c.message) << c.what;
    }
}

TEST_F(CppSQLite3Test, SqlWithANulIsRefusedAndNothingOfItRuns)
{
    using namespace std::string_literals;
    const std::string cut = "UPDATE t SET name = 'x' WHERE id = 1;\0DELETE FROM t;"s;
    struct Case { const char* what; std::function<void()> call; };
    const Case cases[] = {
        {"execute", [&] { db.Execute(cut); }},
        {"query", [&] { db.GetTable(cut); }},
        {"prepare", [&] { db.Prepare(cut); }},
        {"execute, NUL at the end", [&] { db.Execute("DELETE FROM t;\0"s); }},
    };
    for (const Case& c : cases) {
        const CppSQLite3Exception e = Raised(c.call);
        EXPECT_EQ(e.ErrorCode(), 1000) << c.what;
        EXPECT_EQ(std::string(e.ErrorMessage()), "CPPSQLITE_ERROR[1000]: SQL text holds a NUL character") << c.what;
    }
    CppSQLite3Table table = db.GetTable("SELECT name FROM t ORDER BY id;");
    ASSERT_EQ(table.RowCount(), 2);
    EXPECT_EQ(std::string(table.FieldValue(0)), "one");
}

TEST_F(CppSQLite3Test, LibraryFailuresCarryTheLibraryCodeAndText)
{
    const std::string junk = dir.File("junk.dat");
    qvtest::WriteFile(junk, std::string(4096, 'x'));
    CppSQLite3DB other;
    other.Open(junk); // the header is only read by the first statement

    struct Case { const char* what; std::function<void()> call; int code; const char* prefix; const char* text; };
    const Case cases[] = {
        {"syntax", [&] { db.Execute("SELEKT 1;"); }, 1, "SQLITE_ERROR[1]: ", "syntax error"},
        {"query syntax", [&] { db.GetTable("SELECT FROM;"); }, 1, "SQLITE_ERROR[1]: ", "syntax error"},
        {"missing table", [&] { db.GetTable("SELECT * FROM nowhere;"); }, 1, "SQLITE_ERROR[1]: ", "no such table"},
        {"not a database", [&] { other.Execute("SELECT * FROM sqlite_master;"); }, 26, "UNKNOWN_ERROR[26]: ",
         "not a database"},
    };
    for (const Case& c : cases) {
        const CppSQLite3Exception e = Raised(c.call);
        const std::string message = e.ErrorMessage();
        EXPECT_EQ(e.ErrorCode(), c.code) << c.what;
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << c.what << ": " << message;
        EXPECT_NE(message.find(c.text), std::string::npos) << c.what << ": " << message;
    }
}

TEST(CppSQLite3ExceptionTest, NamesCodesAndSurvivesCopies)
{
    struct Case { int code; const char* name; };
    const Case cases[] = {
        {0, "SQLITE_OK"}, {1, "SQLITE_ERROR"}, {5, "SQLITE_BUSY"}, {14, "SQLITE_CANTOPEN"},
        {19, "SQLITE_CONSTRAINT"}, {25, "SQLITE_RANGE"}, {100, "SQLITE_ROW"}, {101, "SQLITE_DONE"},
        {1000, "CPPSQLITE_ERROR"}, {26, "UNKNOWN_ERROR"}, {-1, "UNKNOWN_ERROR"}, {102, "UNKNOWN_ERROR"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CppSQLite3Exception::ErrorCodeName(c.code), c.name) << c.code;

    CppSQLite3Exception* original = new CppSQLite3Exception(5, nullptr);
    const CppSQLite3Exception copy(*original);
    delete original;
    EXPECT_EQ(copy.ErrorCode(), 5);
    EXPECT_STREQ(copy.ErrorMessage(), "SQLITE_BUSY[5]: ");
}

TEST_F(CppSQLite3Test, CloseIsHarmlessWhenClosedAndOpenWorksAgain)
{
    CppSQLite3DB never;
    never.Close();
    db.Close();
    db.Close();
    EXPECT_EQ(Raised([&] { db.Execute("SELECT 1;"); }).ErrorCode(), CPPSQLITE_ERROR);
    db.Open(path);
    EXPECT_EQ(db.GetTable("SELECT COUNT(*) FROM t;").FieldValue(0), std::string("2"));
}

TEST_F(CppSQLite3Test, LockedDatabaseWaitsForTheBusyTimeoutThenReportsBusy)
{
    CppSQLite3DB holder;
    holder.Open(path);
    holder.Execute("BEGIN IMMEDIATE; INSERT INTO t VALUES (5, 'held');");

    // Set while closed: the time-out must still reach the connection when it opens.
    db.Close();
    db.SetBusyTimeout(150);
    db.Open(path);
    const auto start = std::chrono::steady_clock::now();
    const CppSQLite3Exception e = Raised([&] { db.Execute("INSERT INTO t VALUES (6, 'waits');"); });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_EQ(std::string(e.ErrorMessage()).rfind("SQLITE_BUSY[5]: ", 0), 0u) << e.ErrorMessage();
    EXPECT_GE(waited, std::chrono::milliseconds(140));
    EXPECT_LT(waited, std::chrono::seconds(20));

    holder.Execute("COMMIT;");
    EXPECT_EQ(db.Execute("INSERT INTO t VALUES (6, 'waits');"), 1);
}

TEST(CppSQLite3OpenTest, MissingFileOrFolderIsCantOpenAndNothingIsCreated)
{
    qvtest::TempDir dir;
    const std::string paths[] = {dir.File("missing.dat"), dir.File("no-folder/events.dat")};
    for (const std::string& path : paths) {
        CppSQLite3DB db;
        const CppSQLite3Exception e = Raised([&] { db.Open(path); });
        EXPECT_EQ(e.ErrorCode(), 14) << path;
        EXPECT_EQ(std::string(e.ErrorMessage()).rfind("SQLITE_CANTOPEN[14]: ", 0), 0u) << e.ErrorMessage();
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(Raised([&] { db.Execute("SELECT 1;"); }).ErrorCode(), CPPSQLITE_ERROR) << path;
        db.Close();
    }
}

TEST_F(CppSQLite3Test, BoundTextIsStoredByteForByte)
{
    const std::string values[] = {
        "O'Brien; DROP TABLE t; --",
        "%Q %s %d '' \"quoted\" \\ é ✓",
        "",
    };
    CppSQLite3Statement insert = db.Prepare("INSERT INTO t (id, name) VALUES (?, ?);");
    CppSQLite3Statement select = db.Prepare("SELECT id FROM t WHERE name = ?;");
    for (long long i = 0; i < 3; ++i) {
        insert.BindInt64(1, 10 + i);
        insert.BindText(2, values[i]);
        EXPECT_EQ(insert.Execute(), 1);

        select.BindText(1, values[i]);
        CppSQLite3Table found = select.GetTable();
        ASSERT_EQ(found.RowCount(), 1) << values[i];
        EXPECT_EQ(std::string(found.FieldValue(0)), std::to_string(10 + i));
    }
    CppSQLite3Table all = db.GetTable("SELECT name FROM t WHERE id >= 10 ORDER BY id;");
    ASSERT_EQ(all.RowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        all.SetRow(i);
        EXPECT_EQ(std::string(all.FieldValue(0)), values[i]);
    }
}

TEST_F(CppSQLite3Test, StatementFailuresAreRaisedAndLeaveItUsable)
{
    db.Execute("CREATE TABLE u (name TEXT NOT NULL UNIQUE);");
    CppSQLite3Statement insert = db.Prepare("INSERT INTO u VALUES (?);");
    insert.BindText(1, "a");
    EXPECT_EQ(insert.Execute(), 1);
    EXPECT_EQ(Raised([&] { insert.Execute(); }).ErrorCode(), 19); // the same value again
    insert.BindNull(1);
    EXPECT_EQ(Raised([&] { insert.Execute(); }).ErrorCode(), 19);
    EXPECT_EQ(Raised([&] { insert.BindText(2, "b"); }).ErrorCode(), 25);
    insert.BindText(1, "b");
    EXPECT_EQ(insert.Execute(), 1);

    CppSQLite3Statement none;
    struct Case { const char* what; std::function<void()> call; int code; const char* message; };
    const Case cases[] = {
        {"two statements", [&] { db.Prepare("SELECT 1; DELETE FROM u;"); }, 1000,
         "CPPSQLITE_ERROR[1000]: Only one statement can be prepared"},
        {"no statement", [&] { db.Prepare("  -- nothing\n"); }, 1000,
         "CPPSQLITE_ERROR[1000]: No statement to prepare"},
        {"not prepared", [&] { none.Execute(); }, 1000, "CPPSQLITE_ERROR[1000]: Statement not prepared"},
        {"syntax", [&] { db.Prepare("INSERT INTO u VALUE (?);"); }, 1, nullptr},
    };
    for (const Case& c : cases) {
        const CppSQLite3Exception e = Raised(c.call);
        EXPECT_EQ(e.ErrorCode(), c.code) << c.what;
        if (c.message) {
            EXPECT_STREQ(e.ErrorMessage(), c.message) << c.what;
        }
    }
    EXPECT_EQ(db.GetTable("SELECT COUNT(*) FROM u;").FieldValue(0), std::string("2"));
}

} // namespace

namespace {

TEST_F(CppSQLite3Test, AStatementPastItsDeadlineIsInterruptedAndTheConnectionStaysUsable)
{
    const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                "SELECT COUNT(*) FROM c;";
    db.SetStatementDeadline(100);
    EXPECT_EQ(Raised([&] { db.GetTable(endless); }).ErrorCode(), 9);  // SQLITE_INTERRUPT
    EXPECT_EQ(Raised([&] { db.Execute(endless); }).ErrorCode(), 9);
    auto statement = db.Prepare(endless);
    EXPECT_EQ(Raised([&] { statement.GetTable(); }).ErrorCode(), 9);
    // Each statement has a deadline of its own: the next one runs in full.
    EXPECT_EQ(db.GetTable("SELECT COUNT(*) FROM t;").FieldValue(0), std::string("2"));
}

// One built-in call is not stopped by the deadline: the length limit is what keeps it short.
TEST_F(CppSQLite3Test, NoValueGrowsPastTheLengthLimit)
{
    const int limit = CppSQLite3DB::MaxValueLength;
    EXPECT_EQ(db.GetTable("SELECT length(zeroblob(" + std::to_string(limit) + "));").FieldValue(0),
              std::to_string(limit));
    for (const std::string& sql : {"SELECT length(zeroblob(" + std::to_string(limit + 1) + "));",
                                   std::string("INSERT INTO t VALUES (3, zeroblob(900000000));"),
                                   "SELECT length(x'00' || zeroblob(" + std::to_string(limit) + "));"})
        EXPECT_EQ(Raised([&] { db.Execute(sql); }).ErrorCode(), 18) << sql;  // SQLITE_TOOBIG
    EXPECT_EQ(db.GetTable("SELECT COUNT(*) FROM t;").FieldValue(0), std::string("2"));
}

TEST_F(CppSQLite3Test, TheSchemaCannotBeEditedByHand)
{
    db.Execute("PRAGMA writable_schema = ON;");
    EXPECT_EQ(Raised([&] { db.Execute("UPDATE sqlite_master SET sql = 'x' WHERE name = 't';"); }).ErrorCode(), 1);
    EXPECT_EQ(db.GetTable("SELECT COUNT(*) FROM t;").FieldValue(0), std::string("2"));
}

} // namespace

TEST_F(CppSQLite3Test, AKeptStatementComesBackResetWithNothingBound)
{
    CppSQLite3Statement& byId = db.PrepareKept("SELECT name FROM t WHERE id = ?;");
    byId.BindInt64(1, 2);
    EXPECT_EQ(byId.GetTable().FieldValue(0), std::string("two"));
    // Bound to nothing the next time: no row, not the last caller's.
    EXPECT_EQ(db.PrepareKept("SELECT name FROM t WHERE id = ?;").GetTable().RowCount(), 0);
    CppSQLite3Statement& again = db.PrepareKept("SELECT name FROM t WHERE id = ?;");
    again.BindInt64(1, 1);
    EXPECT_EQ(again.GetTable().FieldValue(0), std::string("one"));
    // Each run sees what was written since, by this connection or another.
    CppSQLite3DB other;
    other.Open(path);
    other.Execute("UPDATE t SET name = 'uno' WHERE id = 1;");
    CppSQLite3Statement& changed = db.PrepareKept("SELECT name FROM t WHERE id = ?;");
    changed.BindInt64(1, 1);
    EXPECT_EQ(changed.GetTable().FieldValue(0), std::string("uno"));
    // And between runs it holds no lock: another connection writes without waiting.
    other.SetBusyTimeout(0);
    EXPECT_NO_THROW(other.Execute("BEGIN EXCLUSIVE; DELETE FROM t WHERE id = 2; COMMIT;"));
    EXPECT_EQ(db.PrepareKept("SELECT COUNT(*) FROM t;").GetTable().FieldValue(0), std::string("1"));
}

TEST_F(CppSQLite3Test, TheDataVersionMovesWithEveryChangeOfTheFileAReadSees)
{
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        db.GetTable(std::string("PRAGMA journal_mode = ") + mode + ";");
        CppSQLite3DB other;
        other.Open(path);
        const auto read = [&] { db.GetTable("SELECT COUNT(*) FROM t;"); };
        read();
        unsigned version = db.DataVersion();
        const long long changes = db.TotalChanges();
        read();
        EXPECT_EQ(db.DataVersion(), version) << "a read without a change";
        EXPECT_EQ(db.TotalChanges(), changes);

        db.Execute("UPDATE t SET name = 'uno' WHERE id = 1;");
        EXPECT_NE(db.DataVersion(), version) << "this connection's write";
        EXPECT_EQ(db.TotalChanges(), changes + 1);

        version = db.DataVersion();
        other.Execute("UPDATE t SET name = 'one' WHERE id = 1;");
        read();
        EXPECT_NE(db.DataVersion(), version) << "another connection's commit";
        EXPECT_EQ(db.TotalChanges(), changes + 1);
    }
    db.Close();
    EXPECT_EQ(db.DataVersion(), 0u);
    EXPECT_EQ(db.TotalChanges(), 0);
}

TEST_F(CppSQLite3Test, KeptStatementsGoWithTheConnection)
{
    EXPECT_EQ(db.PrepareKept("SELECT name FROM t ORDER BY id;").GetTable().FieldValue(0), std::string("one"));
    // Another file under the same connection object: the statement is made again on it.
    const std::string second = dir.File("second.dat");
    {
        CppSQLite3DB other;
        qvtest::WriteFile(second, "");
        other.Open(second);
        other.Execute("CREATE TABLE t (id INTEGER, name TEXT); INSERT INTO t VALUES (7, 'seven');");
    }
    db.Open(second);
    EXPECT_EQ(db.PrepareKept("SELECT name FROM t ORDER BY id;").GetTable().FieldValue(0), std::string("seven"));
    db.Close();
    EXPECT_EQ(Raised([&] { db.PrepareKept("SELECT name FROM t ORDER BY id;"); }).ErrorCode(), CPPSQLITE_ERROR);
}

TEST_F(CppSQLite3Test, KeptStatementsAnswerRightBeyondHowManyAreKept)
{
    // More texts than the connection keeps, twice over: each run gives its own text's answer.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 150; ++i)
            EXPECT_EQ(db.PrepareKept("SELECT " + std::to_string(i) + ";").GetTable().FieldValue(0), std::to_string(i));
    EXPECT_EQ(Raised([&] { db.PrepareKept("SELECT 1; SELECT 2;"); }).ErrorCode(), CPPSQLITE_ERROR);
}
