/*
 * Wraps an SQLite connection, its prepared statements and fully copied query results, and turns
 * SQLite failures into exceptions. SQL text goes either straight through the connection or through
 * a statement that is prepared, bound and then run. Both ways of querying gather rows in
 * CollectRows, so a table no longer depends on the statement or connection it came from. A
 * statement does: it holds bare pointers to its database object, which must stay in place while
 * the statement is run. SQLite also calls back into that object while it waits for locks or
 * executes, and this is how the busy time-out and the statement deadline take effect.
 */
#include "runtime/cpp_sqlite3.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

[[noreturn]] void RaiseOwn(const char* text)
{
    throw CppSQLite3Exception(CPPSQLITE_ERROR, text);
}

// The connection's error text must be taken before anything else touches the connection.
[[noreturn]] void RaiseFromConnection(sqlite3* db, int rc)
{
    throw CppSQLite3Exception(rc, sqlite3_errmsg(db));
}

// Finalizes a statement on every way out of a scope.
struct StatementHolder
{
    // May stay null, when the text held no statement or preparing failed; sqlite3_finalize ignores
    // null.
    sqlite3_stmt* Stmt = nullptr;
    ~StatementHolder() { sqlite3_finalize(Stmt); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// CppSQLite3Exception

CppSQLite3Exception::CppSQLite3Exception(int errorCode, const char* errorMessage, bool freeMessage)
    : code_(errorCode),
      message_(sqlite3_mprintf("%s[%d]: %s", ErrorCodeName(errorCode), errorCode,
                               errorMessage ? errorMessage : ""))
{
    // The initialisers have already formatted the text into message_, so the original can go. Code
    // 5 with "database is locked" reads "SQLITE_BUSY[5]: database is locked". Pass freeMessage
    // only for memory that SQLite allocated.
    if (freeMessage && errorMessage)
        sqlite3_free(const_cast<char*>(errorMessage));
}

CppSQLite3Exception::CppSQLite3Exception(const CppSQLite3Exception& other)
    : code_(other.code_), message_(other.message_ ? sqlite3_mprintf("%s", other.message_) : nullptr)
{
}

CppSQLite3Exception& CppSQLite3Exception::operator=(const CppSQLite3Exception& other)
{
    if (this != &other) {
        // Copied before the old text is freed. The copy comes from SQLite's allocator because the
        // destructor releases it with sqlite3_free; it is null when memory runs out.
        char* copy = other.message_ ? sqlite3_mprintf("%s", other.message_) : nullptr;
        sqlite3_free(message_);
        message_ = copy;
        code_ = other.code_;
    }
    return *this;
}

CppSQLite3Exception::~CppSQLite3Exception()
{
    sqlite3_free(message_);
}

const char* CppSQLite3Exception::ErrorCodeName(int errorCode)
{
    // Knows primary codes only: an extended code such as 2067, a unique constraint, would give
    // UNKNOWN_ERROR.
    switch (errorCode) {
    case SQLITE_OK: return "SQLITE_OK";
    case SQLITE_ERROR: return "SQLITE_ERROR";
    case SQLITE_INTERNAL: return "SQLITE_INTERNAL";
    case SQLITE_PERM: return "SQLITE_PERM";
    case SQLITE_ABORT: return "SQLITE_ABORT";
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_NOMEM: return "SQLITE_NOMEM";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND: return "SQLITE_NOTFOUND";
    case SQLITE_FULL: return "SQLITE_FULL";
    case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL: return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY: return "SQLITE_EMPTY";
    case SQLITE_SCHEMA: return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG: return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH: return "SQLITE_MISMATCH";
    case SQLITE_MISUSE: return "SQLITE_MISUSE";
    case SQLITE_NOLFS: return "SQLITE_NOLFS";
    case SQLITE_AUTH: return "SQLITE_AUTH";
    case SQLITE_FORMAT: return "SQLITE_FORMAT";
    case SQLITE_RANGE: return "SQLITE_RANGE";
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    case CPPSQLITE_ERROR: return "CPPSQLITE_ERROR";
    default: return "UNKNOWN_ERROR";
    }
}

// ---------------------------------------------------------------------------------------------
// CppSQLite3Table

namespace {

// Appends every row of a statement to a result. The first statement that has columns fixes the
// column count, even when it gives no rows; a later one with another count is an error.
void CollectRows(sqlite3* db, sqlite3_stmt* stmt, int& columns, bool& columnsKnown,
                 std::vector<std::string>& cells, std::vector<bool>& nulls, int& rows)
{
    // 0 for a statement that returns no data, such as INSERT. It still has to be stepped to its
    // end below to take effect, but leaves the table's shape alone.
    const int count = sqlite3_column_count(stmt);
    if (count > 0) {
        if (!columnsKnown) {
            columns = count;
            columnsKnown = true;
        } else if (count != columns) {
            throw CppSQLite3Exception(SQLITE_ERROR, "queries of different column counts in one table");
        }
    }
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            RaiseFromConnection(db, rc);
        if (count == 0)
            continue;
        for (int i = 0; i < count; ++i) {
            // The type is asked before the text is fetched, because fetching may convert the value
            // and its type is undefined afterwards. The empty cell keeps Cells and Nulls at the
            // same length, which FieldValue's index relies on.
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                cells.emplace_back();
                nulls.push_back(true);
                continue;
            }
            // A zero-length blob reads as a null pointer; it is still a value.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            // Must follow sqlite3_column_text, so that it counts the bytes of the UTF-8 form. With
            // the length given, a NUL inside the value does not cut the stored cell short.
            const int bytes = sqlite3_column_bytes(stmt, i);
            if (!text && sqlite3_errcode(db) == SQLITE_NOMEM)
                RaiseFromConnection(db, SQLITE_NOMEM);
            cells.emplace_back(text ? std::string(text, static_cast<size_t>(bytes)) : std::string());
            nulls.push_back(false);
        }
        ++rows;
    }
}

} // namespace

CppSQLite3Table::CppSQLite3Table() = default;

// hasResults_ tells a query that found no rows, which is a valid table with RowCount 0, from a
// table that was never filled, was freed or was moved from.
CppSQLite3Table::CppSQLite3Table(Result&& result) : hasResults_(true), result_(std::move(result))
{
}

// The source is left without results, so using it afterwards raises "Null Results pointer" and
// does not pass for an empty table.
CppSQLite3Table::CppSQLite3Table(CppSQLite3Table&& other) noexcept
    : hasResults_(std::exchange(other.hasResults_, false)),
      result_(std::exchange(other.result_, Result{})),
      currentRow_(std::exchange(other.currentRow_, 0))
{
}

CppSQLite3Table& CppSQLite3Table::operator=(CppSQLite3Table&& other) noexcept
{
    if (this != &other) {
        Free();
        hasResults_ = std::exchange(other.hasResults_, false);
        result_ = std::exchange(other.result_, Result{});
        currentRow_ = std::exchange(other.currentRow_, 0);
    }
    return *this;
}

CppSQLite3Table::~CppSQLite3Table() = default;

void CppSQLite3Table::Free()
{
    hasResults_ = false;
    result_ = Result{};
}

void CppSQLite3Table::CheckResults() const
{
    if (!hasResults_)
        RaiseOwn("Null Results pointer");
}

int CppSQLite3Table::FieldCount() const
{
    CheckResults();
    return result_.Columns;
}

int CppSQLite3Table::RowCount() const
{
    CheckResults();
    return result_.Rows;
}

const char* CppSQLite3Table::FieldValue(int field) const
{
    CheckResults();
    if (field < 0 || field >= result_.Columns)
        RaiseOwn("Invalid field index requested");
    // An empty result has no current row to read from.
    if (currentRow_ >= result_.Rows)
        RaiseOwn("Invalid row index requested");
    // Cells lie row after row: with 3 columns, field 1 of row 2 is cell 2 * 3 + 1 = 7. The pointer
    // returned belongs to the table and ends with its result; null means SQL NULL, while an empty
    // text gives "".
    const size_t at = static_cast<size_t>(currentRow_) * static_cast<size_t>(result_.Columns) +
                      static_cast<size_t>(field);
    return result_.Nulls[at] ? nullptr : result_.Cells[at].c_str();
}

bool CppSQLite3Table::FieldIsNull(int field) const
{
    return FieldValue(field) == nullptr;
}

void CppSQLite3Table::SetRow(int row)
{
    CheckResults();
    // Row 0 is refused too when the result is empty. A refused row leaves the current one as it
    // was.
    if (row < 0 || row >= result_.Rows)
        RaiseOwn("Invalid row index requested");
    currentRow_ = row;
}

// ---------------------------------------------------------------------------------------------
// CppSQLite3Statement

CppSQLite3Statement::CppSQLite3Statement() = default;

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3DB* owner, sqlite3* db, sqlite3_stmt* stmt)
    : owner_(owner), db_(db), stmt_(stmt)
{
}

// Emptying the source leaves a single owner for the statement handle; otherwise both destructors
// would finalize it.
CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr))
{
}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept
{
    if (this != &other) {
        Finalize();
        owner_ = std::exchange(other.owner_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement()
{
    Finalize();
}

void CppSQLite3Statement::Finalize()
{
    // Harmless on an empty or already finalized statement, since SQLite ignores null. Clearing the
    // handle makes later use raise "Statement not prepared".
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    db_ = nullptr;
    owner_ = nullptr;
}

void CppSQLite3Statement::CheckStatement() const
{
    if (!stmt_)
        RaiseOwn("Statement not prepared");
}

void CppSQLite3Statement::Raise(int rc) const
{
    // The exception takes its copy of the message before the reset touches the connection. The
    // reset then leaves the statement ready to be bound and run again after the error.
    CppSQLite3Exception error(rc, sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    throw error;
}

void CppSQLite3Statement::BindText(int param, const std::string& value)
{
    CheckStatement();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so value may go away right after the call.
    // Parameters count from 1, and an index outside the statement's range raises SQLITE_RANGE. An
    // empty string is bound as empty text, not as NULL.
    const int rc = sqlite3_bind_text64(stmt_, param, value.data(), value.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK)
        Raise(rc);
}

void CppSQLite3Statement::BindInt64(int param, long long value)
{
    CheckStatement();
    const int rc = sqlite3_bind_int64(stmt_, param, value);
    if (rc != SQLITE_OK)
        Raise(rc);
}

void CppSQLite3Statement::BindDouble(int param, double value)
{
    CheckStatement();
    const int rc = sqlite3_bind_double(stmt_, param, value);
    if (rc != SQLITE_OK)
        Raise(rc);
}

void CppSQLite3Statement::BindNull(int param)
{
    CheckStatement();
    const int rc = sqlite3_bind_null(stmt_, param);
    if (rc != SQLITE_OK)
        Raise(rc);
}

int CppSQLite3Statement::Execute()
{
    CheckStatement();
    owner_->BeginStatement();
    // Rows the statement returns are stepped over and dropped; the loop has to reach SQLITE_DONE
    // for the whole statement to run.
    for (;;) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            Raise(rc);
    }
    // SQLite updates this count only for INSERT, UPDATE and DELETE, so after another kind of
    // statement it still holds an earlier one's number.
    const int changed = sqlite3_changes(db_);
    // SQLite refuses new bindings on a statement that has been stepped and not reset. The reset
    // keeps the present bindings, so another run repeats them unless they are replaced.
    sqlite3_reset(stmt_);
    return changed;
}

CppSQLite3Table CppSQLite3Statement::GetTable()
{
    CheckStatement();
    owner_->BeginStatement();
    CppSQLite3Table::Result result;
    bool columnsKnown = false;
    try {
        CollectRows(db_, stmt_, result.Columns, columnsKnown, result.Cells, result.Nulls, result.Rows);
    } catch (...) {
        // A failure halfway would otherwise leave the statement active, with its read lock held.
        // The rows gathered so far are discarded with result.
        sqlite3_reset(stmt_);
        throw;
    }
    sqlite3_reset(stmt_);
    return CppSQLite3Table(std::move(result));
}

// ---------------------------------------------------------------------------------------------
// CppSQLite3DB

CppSQLite3DB::CppSQLite3DB() = default;

CppSQLite3DB::~CppSQLite3DB()
{
    Close();
}

void CppSQLite3DB::Open(const std::string& fileName)
{
    Close(); // never leak a connection still held from before
    sqlite3* db = nullptr;
    // Read-write without create: the event database is shipped, and an empty database made up
    // on the spot would silently stand in for a lost one.
    const int rc = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite normally hands out a connection even when opening fails, and it owns the message.
        // The text is therefore copied into the exception before the handle is closed.
        CppSQLite3Exception error(rc, sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        throw error;
    }
    // Untrusted schema and defensive mode: see the class comment.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // These settings apply to the connection and not to the file, so each Open makes them again.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Longer strings, blobs and rows fail with SQLITE_TOOBIG.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, MaxValueLength);
    db_ = db;
    // Both handlers receive this object's address, so it must not move while the connection is
    // open.
    sqlite3_busy_handler(db_, &CppSQLite3DB::OnBusy, this);
    // Checking the clock every 1000 virtual-machine steps costs nothing measurable.
    sqlite3_progress_handler(db_, 1000, &CppSQLite3DB::OnProgress, this);
}

void CppSQLite3DB::Close()
{
    if (!db_)
        return;
    // Kept statements are finalized first; any one left alive would hold the connection, and with
    // it the file, open after the close.
    kept_.clear();
    // A statement still alive keeps the connection until it is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void CppSQLite3DB::LeaveFilesOnClose()
{
    if (!db_)
        return;
    int persist = 1;
    // SQLite normally deletes the write-ahead log and its shared-memory file when the last
    // connection closes; this keeps them. The setting belongs to the open connection, so it has to
    // be made after Open and before Close.
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

void CppSQLite3DB::CheckOpen() const
{
    if (!db_)
        RaiseOwn("Database not open");
}

namespace {

// SQLite reads the text up to its first NUL: whatever follows would be dropped without a word
// while the call reported success.
void CheckSqlText(const std::string& sql)
{
    if (sql.find('\0') != std::string::npos)
        RaiseOwn("SQL text holds a NUL character");
}

} // namespace

int CppSQLite3DB::Execute(const std::string& sql)
{
    CheckOpen();
    CheckSqlText(sql);
    BeginStatement();
    char* error = nullptr;
    // Runs every statement in the text and stops at the first failure. Earlier statements keep
    // their effect unless the text or the caller opened a transaction. The result is the change
    // count of the last INSERT, UPDATE or DELETE.
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The message was allocated by SQLite; the true hands it to the exception, which frees it
        // after copying.
        if (error)
            throw CppSQLite3Exception(rc, error, true);
        RaiseFromConnection(db_, rc);
    }
    return sqlite3_changes(db_);
}

CppSQLite3Table CppSQLite3DB::GetTable(const std::string& sql)
{
    CheckOpen();
    CheckSqlText(sql);
    BeginStatement();
    CppSQLite3Table::Result result;
    bool columnsKnown = false;
    const char* rest = sql.c_str();
    // Each statement is prepared only after the one before has run, so a later one can use a table
    // that an earlier one created. Rows add up in one result: "SELECT 1; SELECT 2" gives one
    // column and two rows, while "SELECT 1; SELECT 2, 3" raises an error.
    while (*rest) {
        StatementHolder holder;
        const char* next = nullptr;
        const int rc = sqlite3_prepare_v2(db_, rest, -1, &holder.Stmt, &next);
        if (rc != SQLITE_OK)
            RaiseFromConnection(db_, rc);
        rest = next;
        if (holder.Stmt) // null for blanks and comments
            CollectRows(db_, holder.Stmt, result.Columns, columnsKnown, result.Cells, result.Nulls,
                        result.Rows);
    }
    return CppSQLite3Table(std::move(result));
}

CppSQLite3Statement CppSQLite3DB::Prepare(const std::string& sql)
{
    CheckOpen();
    CheckSqlText(sql);
    StatementHolder first;
    const char* rest = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &first.Stmt, &rest);
    if (rc != SQLITE_OK)
        RaiseFromConnection(db_, rc);
    // Empty text, or text of blanks and comments alone, prepares without error but gives no
    // statement.
    if (!first.Stmt)
        RaiseOwn("No statement to prepare");
    // A second statement in the text would be silently dropped; refuse it instead.
    StatementHolder second;
    rc = sqlite3_prepare_v2(db_, rest, -1, &second.Stmt, nullptr);
    // "SELECT 1; -- note" passes, because the rest prepares to nothing. An error in the rest
    // counts as a second statement too: it may be valid SQL that needs a table the first statement
    // would create.
    if (rc != SQLITE_OK || second.Stmt)
        RaiseOwn("Only one statement can be prepared");
    // The exchange takes the handle out of the holder, which would otherwise finalize it on
    // return.
    return CppSQLite3Statement(this, db_, std::exchange(first.Stmt, nullptr));
}

CppSQLite3Statement& CppSQLite3DB::PrepareKept(const std::string& sql)
{
    CheckOpen();
    // Found by the exact text, so a difference in spacing makes another entry. Callers using the
    // same text share one statement, and asking for it again ends a run in progress.
    if (const auto found = kept_.find(sql); found != kept_.end()) {
        CppSQLite3Statement& statement = *found->second;
        sqlite3_reset(statement.stmt_);
        // A reset alone keeps old bindings; cleared, a parameter the caller forgets reads as NULL
        // and not as the last caller's value.
        sqlite3_clear_bindings(statement.stmt_);
        return statement;
    }
    auto statement = std::make_unique<CppSQLite3Statement>(Prepare(sql));
    // Prepared before the clearing, so text that fails to prepare costs no kept statement. A full
    // store is emptied at once, which ends every reference handed out earlier; a caller must not
    // hold one across a call with new text.
    if (kept_.size() >= MaxKept)
        kept_.clear();
    return *kept_.emplace(sql, std::move(statement)).first->second;
}

unsigned CppSQLite3DB::DataVersion() const
{
    unsigned version = 0;
    // The number changes when this or another connection changes the database. Compare it only for
    // equality with an earlier value from the same connection; 0 stands for a closed database or a
    // failed query.
    if (db_ && sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        version = 0;
    return version;
}

long long CppSQLite3DB::TotalChanges() const
{
    // Counted since this connection was opened, so it starts again from 0 after Close and Open.
    return db_ ? static_cast<long long>(sqlite3_total_changes64(db_)) : 0;
}

void CppSQLite3DB::SetBusyTimeout(int milliseconds)
{
    // OnBusy reads this at each call, so a change applies to the next wait without reopening. With
    // 0 or less, a locked database fails at once.
    busyTimeoutMs_ = milliseconds;
}

void CppSQLite3DB::SetStatementDeadline(int milliseconds)
{
    // 0 or less switches the deadline off.
    deadlineMs_ = milliseconds;
}

// Waits for another connection's lock with SQLite's own pauses, up to the busy time-out. The
// time waited moves the statement's start, so the deadline counts only the time it runs.
int CppSQLite3DB::OnBusy(void* self, int count)
{
    static constexpr int Pauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    auto* me = static_cast<CppSQLite3DB*>(self);
    const auto now = Clock::now();
    // SQLite counts the calls for one lock from 0, so the first call starts the clock for this
    // wait.
    if (count == 0)
        me->busySince_ = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - me->busySince_).count();
    // 0 tells SQLite to give up, and the caller gets SQLITE_BUSY; 1 makes it try the lock again.
    if (waited >= me->busyTimeoutMs_)
        return 0;
    const int pause = Pauses[std::min<size_t>(static_cast<size_t>(count), std::size(Pauses) - 1)];
    // The last pause is cut to the time left. With a time-out of 100 ms and exact sleeps, the
    // first seven pauses take 78 ms, so the eighth lasts 22 ms instead of 25.
    sqlite3_sleep(static_cast<int>(std::min<long long>(pause, me->busyTimeoutMs_ - waited)));
    me->statementStart_ += Clock::now() - now;
    return 1;
}

int CppSQLite3DB::OnProgress(void* self)
{
    const auto* me = static_cast<const CppSQLite3DB*>(self);
    // A true result makes SQLite abandon the statement with SQLITE_INTERRUPT, which reaches the
    // caller as an exception.
    return me->deadlineMs_ > 0 && Clock::now() - me->statementStart_ > std::chrono::milliseconds(me->deadlineMs_);
}
