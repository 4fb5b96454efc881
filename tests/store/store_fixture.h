// An event database built from the shipped schema in a private data folder, with a hub whose
// reports are captured.
#pragma once

#include "runtime/cpp_sqlite3.h"
#include "runtime/hub_fixture.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace storetest {

inline std::string SchemaSql()
{
    const std::string sql = qvtest::ReadFile(qvtest::SourceDir() + "/data/event_database.sql");
    if (sql.empty())
        throw std::runtime_error("schema not found");
    return sql;
}

// Runs SQL on a new or existing file; throws with SQLite's text on failure.
inline void RunSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* error = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : (rc == SQLITE_OK ? "" : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(message);
}

inline void MakeEventDatabase(const std::string& path)
{
    RunSql(path, SchemaSql());
}

// The rows of a query on a connection of the test's own; SQL NULL reads "NULL".
inline std::vector<std::vector<std::string>> Rows(const std::string& path, const std::string& sql)
{
    CppSQLite3DB db;
    db.Open(path);
    auto table = db.GetTable(sql);
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < table.RowCount(); ++r) {
        table.SetRow(r);
        std::vector<std::string> row;
        for (int f = 0; f < table.FieldCount(); ++f)
            row.push_back(table.FieldIsNull(f) ? "NULL" : table.FieldValue(f));
        rows.push_back(row);
    }
    return rows;
}

inline std::string Single(const std::string& path, const std::string& sql)
{
    const auto rows = Rows(path, sql);
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "<no single value>";
}

inline TCorvaDateTime Stamp(const std::string& text)
{
    TCorvaDateTime time;
    time.FromSqlStamp(text);
    return time;
}

class StoreTest : public ::testing::Test
{
protected:
    StoreTest()
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        MakeEventDatabase(path);
        db = std::make_unique<TEventDatabase>(&hub, path);
    }
    ~StoreTest() override
    {
        TMutex::SetTimingForTesting(0, 0);
        TEventDatabase::SetStatementDeadlineForTesting(0);
    }

    // Whether a fresh process can take the database's cross-process mutex at once.
    static bool DataMutexFree()
    {
        return hubtest::Reap(hubtest::Spawn([] {
                   TMutex mutex(nullptr, TUtility::MutexName("Data"));
                   return mutex.Acquire(0) ? 0 : 1;
               })) == 0;
    }

    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    std::string path = folders.data.File(EventDatabaseFileName);
    std::unique_ptr<TEventDatabase> db;
};

} // namespace storetest
