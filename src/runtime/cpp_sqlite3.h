// The thin wrapper through which the program reaches its SQLite event database: a connection,
// the whole result of a query as a table of texts, a prepared statement for bound values, and the
// exception all of them raise.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class CppSQLite3DB;

// The wrapper's own failures carry this code; library failures carry SQLite's result code.
constexpr int CPPSQLITE_ERROR = 1000;

// Deliberately derived from nothing: a guard reports it as "Unknown Exception", so callers that
// want the database's text catch it by name.
class CppSQLite3Exception
{
public:
    // The message becomes "<code name>[<code>]: <message>" (an empty text for null). With
    // freeMessage set, the message was allocated by SQLite for the caller and is released here.
    CppSQLite3Exception(int errorCode, const char* errorMessage, bool freeMessage = false);
    CppSQLite3Exception(const CppSQLite3Exception& other);
    CppSQLite3Exception& operator=(const CppSQLite3Exception& other);
    virtual ~CppSQLite3Exception();

    int ErrorCode() const { return code_; }
    // Null only when SQLite could not allocate the text.
    const char* ErrorMessage() const { return message_; }

    static const char* ErrorCodeName(int errorCode);

private:
    int code_;
    char* message_;
};

// The complete result of one query. Each result has exactly one owner: moving a table hands its
// result over and leaves the source without one.
class CppSQLite3Table
{
public:
    CppSQLite3Table();
    CppSQLite3Table(CppSQLite3Table&& other) noexcept;
    CppSQLite3Table& operator=(CppSQLite3Table&& other) noexcept;
    CppSQLite3Table(const CppSQLite3Table&) = delete;
    CppSQLite3Table& operator=(const CppSQLite3Table&) = delete;
    virtual ~CppSQLite3Table();

    void Free();

    int FieldCount() const;
    int RowCount() const;
    // The text of column n (from 0) of the current row; null for SQL NULL. Valid while the
    // table holds its result.
    const char* FieldValue(int field) const;
    bool FieldIsNull(int field) const;
    void SetRow(int row);

private:
    friend class CppSQLite3DB;
    friend class CppSQLite3Statement;

    // A result being collected: cells row by row, with a flag per cell for SQL NULL.
    struct Result
    {
        int Columns = 0;
        int Rows = 0;
        std::vector<std::string> Cells;
        std::vector<bool> Nulls;
    };

    explicit CppSQLite3Table(Result&& result);
    void CheckResults() const;

    bool hasResults_ = false;
    Result result_;
    int currentRow_ = 0;
};

// One prepared SQL statement with '?' parameters (numbered from 1). Values from settings, users
// or files go in through the Bind calls, never through the SQL text.
class CppSQLite3Statement
{
public:
    CppSQLite3Statement();
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement&) = delete;
    CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
    virtual ~CppSQLite3Statement();

    void BindText(int param, const std::string& value);
    void BindInt64(int param, long long value);
    void BindDouble(int param, double value);
    void BindNull(int param);

    // Runs the statement to its end and returns the rows changed; bound values stay, so it can
    // be run again.
    int Execute();
    // Runs the statement and returns all its rows.
    CppSQLite3Table GetTable();

    void Finalize();

private:
    friend class CppSQLite3DB;
    CppSQLite3Statement(CppSQLite3DB* owner, sqlite3* db, sqlite3_stmt* stmt);
    void CheckStatement() const;
    [[noreturn]] void Raise(int rc) const;

    CppSQLite3DB* owner_ = nullptr; // not owned
    sqlite3* db_ = nullptr; // not owned
    sqlite3_stmt* stmt_ = nullptr;
};

// One connection. It opens an existing database only: a missing file is an error, never a new
// empty database. A file may come from anywhere, so a connection never trusts its schema (no
// functions with side effects in its views or triggers, no writes to the schema tables).
class CppSQLite3DB
{
public:
    CppSQLite3DB();
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    // The longest text or blob a statement may make or read. A built-in call runs to its end
    // whatever the deadline, so the limit is what bounds one zeroblob(), replace() or instr():
    // SQLite's own limit of 1 GB lets one call hold the file's users for minutes.
    static constexpr int MaxValueLength = 64 << 20;

    void Open(const std::string& fileName);
    void Close();
    // Close leaves the write-ahead log and its index where they are: SQLite removes them by name,
    // and a connection to a file that was replaced meanwhile would remove the new file's.
    void LeaveFilesOnClose();

    // Runs every statement of the text; the rows changed by the last one.
    int Execute(const std::string& sql);
    // Runs the text and keeps every row it gives.
    CppSQLite3Table GetTable(const std::string& sql);
    // Prepares exactly one statement for bound values.
    CppSQLite3Statement Prepare(const std::string& sql);
    // The statement of this text, prepared on its first use and kept until the connection
    // closes: a query run again and again is parsed once. It comes back reset with no values
    // bound. The reference holds until the next PrepareKept or Close; the texts are meant to be a
    // fixed few (values go in through the Bind calls), and a connection given more forgets the
    // ones it kept.
    CppSQLite3Statement& PrepareKept(const std::string& sql);

    // Read without a statement, so cheap enough for every use of the file. DataVersion moves with
    // every change of the main database, made through this connection or any other (another
    // program's included), as far as this connection saw it when it last began to read.
    // TotalChanges counts the rows changed through this connection since it opened. Both 0 when
    // the connection is closed.
    unsigned DataVersion() const;
    long long TotalChanges() const;

    void SetBusyTimeout(int milliseconds);
    // A statement that runs longer than this is ended with SQLITE_INTERRUPT, so a hostile or
    // broken file cannot keep a caller (and the locks it holds) for ever. Waiting for another
    // connection's lock does not count. 0: no limit.
    void SetStatementDeadline(int milliseconds);

private:
    friend class CppSQLite3Statement;
    using Clock = std::chrono::steady_clock;

    void CheckOpen() const;
    void BeginStatement() { statementStart_ = Clock::now(); }
    static int OnBusy(void* self, int count);
    static int OnProgress(void* self);

    static constexpr std::size_t MaxKept = 64;

    sqlite3* db_ = nullptr;
    // Finalized before the connection closes.
    std::unordered_map<std::string, std::unique_ptr<CppSQLite3Statement>> kept_;
    int busyTimeoutMs_ = 60000;
    int deadlineMs_ = 0;
    Clock::time_point statementStart_;
    Clock::time_point busySince_;
};
