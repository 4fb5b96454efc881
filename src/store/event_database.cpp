#include "store/event_database.h"

#include "store/alert.h"

#include "platform/exception.h"
#include "platform/named_lock.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include "platform/atomic_file.h"

#include "event_database_schema.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr const char* StampFormat = "strftime('%Y-%m-%d %H:%M:%f', ?)";

std::atomic<int> deadlineForTesting{0};

} // namespace

int StoredInt(const char* text)
{
    long long value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        throw Exception(std::string("Stored number out of range: ") + text);
    return static_cast<int>(value);
}

namespace {

// The single value of a one-row, one-column result as an int; fallback for any other shape or a
// NULL.
int SingleInt(CppSQLite3Table& table, int fallback)
{
    if (table.RowCount() != 1 || table.FieldCount() != 1)
        return fallback;
    table.SetRow(0);
    if (table.FieldIsNull(0))
        return fallback;
    return StoredInt(table.FieldValue(0));
}

// One definition of the schema: a table, index or trigger with its table and its CREATE text.
struct TSchemaEntry
{
    std::string type;
    std::string table;
    std::string sql;
};

// The shipped template's definitions by name, made once from the schema it is built from.
const std::map<std::string, TSchemaEntry>& TemplateSchema()
{
    static const std::map<std::string, TSchemaEntry> schema = [] {
        CppSQLite3DB db;
        db.Open(":memory:");
        db.Execute(EventDatabaseSchemaSql);
        std::map<std::string, TSchemaEntry> entries;
        auto rows = db.GetTable("SELECT type, name, tbl_name, sql FROM sqlite_master;");
        for (int r = 0; r < rows.RowCount(); ++r) {
            rows.SetRow(r);
            entries[rows.FieldValue(1)] = {rows.FieldValue(0), rows.FieldValue(2), rows.FieldValue(3)};
        }
        return entries;
    }();
    return schema;
}

// The statistics tables ANALYZE makes, in the one form SQLite writes them.
bool IsStatisticsTable(const std::string& name, const std::string& sql)
{
    return (name == "sqlite_stat1" && sql == "CREATE TABLE sqlite_stat1(tbl,idx,stat)") ||
           (name == "sqlite_stat4" && sql == "CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)");
}


// SQLite's own words for a refusal ("database or disk is full"), without our code prefix.
std::string SQLiteReason(const CppSQLite3Exception& e)
{
    const std::string message = e.ErrorMessage() ? e.ErrorMessage() : "";
    const std::size_t colon = message.find("]: ");
    const std::string reason = colon == std::string::npos ? message : message.substr(colon + 3);
    return reason.empty() ? CppSQLite3Exception::ErrorCodeName(e.ErrorCode()) : reason;
}

[[noreturn]] void RefuseSchema(const std::string& what)
{
    throw Exception(NotAnEventDatabase + what);
}

// Rolls back unless committed, so a failed write leaves nothing half done.
class TTransaction
{
public:
    explicit TTransaction(CppSQLite3DB& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE;"); }
    ~TTransaction()
    {
        if (!done_) {
            try {
                db_.Execute("ROLLBACK;");
            } catch (...) {
            }
        }
    }
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit()
    {
        db_.Execute("COMMIT;");
        done_ = true;
    }

private:
    CppSQLite3DB& db_;
    bool done_ = false;
};

} // namespace

bool IsZeroTime(const TCorvaDateTime& time)
{
    return time.Days == 0 && time.Hours == 0 && time.Minutes == 0 && time.Seconds == 0 && time.Milliseconds == 0;
}

bool InstallEventDatabase(const std::string& dataFolder, const std::string& programFolder, std::string& error)
{
    const std::string target = dataFolder + EventDatabaseFileName;
    if (IsRegularFile(target))
        return true;
    struct stat entry {};
    if (::lstat(target.c_str(), &entry) == 0) {
        // Something else holds the name (a folder, a dangling link, a device): copying beside it
        // would change nothing and report a database that is not there.
        error = target + " is not a regular file";
        return false;
    }
    const std::string source = programFolder + EventDatabaseFileName;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "Unable to read " + source + ": " + SysErrorMessage(errno);
        return false;
    }
    // Written under a private name and linked into place, so a reader never finds half a file and
    // a copy that starts at the same moment cannot overwrite a database that is already in use.
    std::string temp = dataFolder + ".Quorvane.dat.XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        error = "Unable to create " + target + ": " + SysErrorMessage(errno);
        ::close(in);
        return false;
    }
    bool ok = ::fchmod(out, 0600) == 0;
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t put = 0; ok && put < got;) {
            const ssize_t n = ::write(out, buffer + put, static_cast<size_t>(got - put));
            if (n > 0)
                put += n;
            else if (n < 0 && errno != EINTR)
                ok = false;
        }
    }
    if (ok)
        ok = ::fsync(out) == 0;
    int savedErrno = ok ? 0 : errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::link(temp.c_str(), target.c_str()) != 0 && errno != EEXIST) {
        ok = false;
        savedErrno = errno;
    }
    ::unlink(temp.c_str());
    if (!ok) {
        error = "Unable to create " + target + ": " + SysErrorMessage(savedErrno);
        return false;
    }
    // Another copy may have put something else in place first.
    if (!IsRegularFile(target)) {
        error = target + " is not a regular file";
        return false;
    }
    return true;
}

std::string SetRefusedDatabaseAside(const std::string& dataFolder, const std::string& programFolder,
                                    const TCorvaDateTime& now, std::string& error)
{
    const std::string database = dataFolder + EventDatabaseFileName;
    const std::string kept = dataFolder + "Quorvane-refused" + now.ToFileStamp() + ".dat";
    // Linked first, so that nothing of the old file is lost if a step fails; never over a file.
    if (::link(database.c_str(), kept.c_str()) != 0) {
        error = "Unable to keep " + database + " as " + kept + ": " + SysErrorMessage(errno);
        return "";
    }
    // Its write-ahead log goes with it: left behind, it would be read into the new file.
    const std::string log = database + "-wal";
    if (::link(log.c_str(), (kept + "-wal").c_str()) != 0 && errno != ENOENT) {
        error = "Unable to keep " + log + " as " + kept + "-wal: " + SysErrorMessage(errno);
        ::unlink(kept.c_str());
        return "";
    }
    for (const std::string& gone : {log, database + "-shm", database})
        ::unlink(gone.c_str());
    if (!InstallEventDatabase(dataFolder, programFolder, error))
        error = "The refused database was kept as " + kept + ", but " + error;
    return kept;
}

// ---------------------------------------------------------------------------------------------
// TBracketLock

bool TEventDatabase::TBracketLock::Enter(int timeoutMs)
{
    std::unique_lock hold(lock_);
    const auto me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return true;
    }
    if (!free_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return depth_ == 0; }))
        return false;
    owner_ = me;
    depth_ = 1;
    return true;
}

int TEventDatabase::TBracketLock::Leave()
{
    std::unique_lock hold(lock_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
        return -1;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        hold.unlock();
        free_.notify_one();
        return 0;
    }
    return depth_;
}

int TEventDatabase::TBracketLock::Depth() const
{
    std::lock_guard hold(lock_);
    return depth_ > 0 && owner_ == std::this_thread::get_id() ? depth_ : 0;
}

// ---------------------------------------------------------------------------------------------
// TEventDatabase

TEventDatabase::TEventDatabase(TUtility* hub, std::string databasePath)
    : DatabasePath(std::move(databasePath)), DataMutex(hub, TUtility::MutexName("Data")), hub_(hub)
{
}

TEventDatabase::~TEventDatabase()
{
    Database.Close();
}

void TEventDatabase::SetStatementDeadlineForTesting(int milliseconds)
{
    deadlineForTesting = milliseconds;
}

void TEventDatabase::CloseConnection(bool& failed)
{
    if (!connectionOpen_)
        return;
    connectionOpen_ = false;
    checkedSchema_ = -1;
    try {
        Database.Close();
    } catch (...) {
        failed = true;
    }
}

void TEventDatabase::PrepareConnection()
{
    struct stat file {};
    if (::stat(DatabasePath.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        throw Exception("Unable to access database");
    bool ignored = false;
    if (connectionOpen_ && (file.st_dev != openDevice_ || file.st_ino != openInode_)) {
        // Replaced since: the old file is no longer the database, and the log and index of that
        // name are the new file's, which another connection may be writing.
        Database.LeaveFilesOnClose();
        CloseConnection(ignored);
    }
    if (!connectionOpen_) {
        Database.Open(DatabasePath);
        connectionOpen_ = true;
        ++opens_;
        openDevice_ = file.st_dev;
        openInode_ = file.st_ino;
        const int deadline = deadlineForTesting;
        Database.SetStatementDeadline(deadline > 0 ? deadline : StatementDeadlineMs);
        // In WAL mode this loses no consistency: only the sync of each commit waits for the
        // next checkpoint.
        Database.Execute("PRAGMA synchronous = NORMAL;");
    }
    // One cheap read per bracket: any change of the schema by another program is seen before our
    // statements run on it.
    TakeOpeningStamp();
    if (openingStamp_.Schema == checkedSchema_)
        return;
    try {
        CheckSchema();
    } catch (...) {
        CloseConnection(ignored);
        throw;
    }
    AddMissingIndexes();
    TakeOpeningStamp();
    checkedSchema_ = openingStamp_.Schema;
}

void TEventDatabase::TakeOpeningStamp()
{
    // The read of the schema version begins a read of the file, which brings the data version up
    // to date.
    auto version = Database.PrepareKept("PRAGMA schema_version;").GetTable();
    version.SetRow(0);
    openingStamp_.Schema = std::strtoll(version.FieldValue(0), nullptr, 10);
    openingStamp_.Connection = opens_;
    openingStamp_.OwnChanges = Database.TotalChanges();
    openingStamp_.DataVersion = Database.DataVersion();
}

// A database made before an index was shipped, or one whose index was dropped, gets it back: a
// missing index costs every reader a scan. All or none, in one transaction; a file we cannot write
// (read-only, or a copy holding the write lock past the deadline) is used as it is.
void TEventDatabase::AddMissingIndexes()
{
    std::set<std::string> present;
    auto indexes = Database.GetTable("SELECT name FROM sqlite_master WHERE type = 'index';");
    for (int r = 0; r < indexes.RowCount(); ++r) {
        indexes.SetRow(r);
        if (!indexes.FieldIsNull(0))
            present.insert(indexes.FieldValue(0));
    }
    std::vector<std::string> missing;
    for (const auto& [name, entry] : TemplateSchema())
        if (entry.type == "index" && !present.count(name))
            missing.push_back(entry.sql);
    if (missing.empty())
        return;
    try {
        TTransaction transaction(Database);
        for (const std::string& sql : missing)
            Database.Execute(sql + ";");  // the template's own text, so the schema check accepts it
        transaction.Commit();
    } catch (...) {
    }
}

// Only the template's own definitions, text for text, and SQLite's own statistics: a CHECK
// constraint, a DEFAULT expression, a computed column, a view or a trigger could run anything,
// for as long as it likes, whenever we read or write. All of the template's tables must be there;
// a missing index only costs speed.
void TEventDatabase::CheckSchema()
{
    const std::map<std::string, TSchemaEntry>& shipped = TemplateSchema();
    auto entries = Database.GetTable("SELECT type, name, tbl_name, sql FROM sqlite_master;");
    std::set<std::string> tables;
    for (int r = 0; r < entries.RowCount(); ++r) {
        entries.SetRow(r);
        const std::string type = entries.FieldValue(0) ? entries.FieldValue(0) : "";
        const std::string name = entries.FieldValue(1) ? entries.FieldValue(1) : "";
        const std::string owner = entries.FieldValue(2) ? entries.FieldValue(2) : "";
        const std::string sql = entries.FieldValue(3) ? entries.FieldValue(3) : "";
        if (type == "table" && IsStatisticsTable(name, sql))
            continue;
        const auto ours = shipped.find(name);
        if (ours == shipped.end() || ours->second.type != type)
            RefuseSchema("unexpected " + type + " [" + name + "]");
        if (ours->second.table != owner || ours->second.sql != sql)
            RefuseSchema("changed " + type + " [" + name + "]");
        if (type == "table")
            tables.insert(name);
    }
    for (const auto& [name, entry] : shipped)
        if (entry.type == "table" && !tables.count(name))
            RefuseSchema("no table [" + name + "]");
}

bool TEventDatabase::OpenDatabase(bool keepOpen)
{
    return Open(keepOpen, hub_, nullptr);
}

bool TEventDatabase::OpenDatabaseQuietly()
{
    return Open(false, nullptr, nullptr);
}

bool TEventDatabase::OpenDatabaseQuietly(std::string& why)
{
    return Open(false, nullptr, &why);
}

bool TEventDatabase::TryOpenDatabase(bool& busy)
{
    busy = false;
    return Open(false, nullptr, nullptr, &busy);
}

bool TEventDatabase::Open(bool keepOpen, TUtility* reportTo, std::string* why, bool* busy)
{
    bool entered = false;
    bool tookMutex = false;
    const TReportFn report = [&](const std::string& where, const std::string& message) {
        if (why)
            *why = message;
        if (reportTo)
            reportTo->ReportError(where, message);
    };
    const bool ok = Guarded("TCorvaForm::TCorva::OpenDatabase", report, [&] {
        // The outermost bracket looks at the file once, when it prepares the connection; the
        // player opens two brackets for every image it shows.
        if (bracket_.Depth() > 0 && !IsRegularFile(DatabasePath))
            throw Exception("Unable to access database");
        if (!bracket_.Enter(busy ? 0 : TMutex::LockWait())) {
            if (busy)
                *busy = true;
            throw Exception("Unable to Acquire Database Mutex - " + SysErrorMessage(ETIME));
        }
        entered = true;
        if (keepOpen)
            KeepDatabaseOpen = true;
        if (bracket_.Depth() == 1) {
            bool acquired = false;
            {
                NamedLockWaits waits(!busy && NamedLockWaits::Allowed());
                acquired = DataMutex.Acquire(TMutex::LockWait());
            }
            if (!acquired) {
                // A lock held elsewhere leaves its wait's code; anything else is no busy lock.
                if (busy && DataMutex.LastError == ETIME)
                    *busy = true;
                throw Exception("Unable to Acquire Database Mutex - " +
                                SysErrorMessage(static_cast<int>(DataMutex.LastError)));
            }
            mutexHeld_ = true;
            tookMutex = true;
            try {
                PrepareConnection();
            } catch (const CppSQLite3Exception& e) {
                // SQLite's words say what a full disk or a read-only file did to the open.
                throw Exception(SQLiteReason(e));
            }
            ++outermost_;
        }
    });
    if (!ok && entered) {
        // Give back what this call took, so other copies and threads are not kept waiting.
        if (tookMutex) {
            DataMutex.Release(true);
            mutexHeld_ = false;
        }
        bracket_.Leave();
    }
    return ok;
}

bool TEventDatabase::CloseDatabase(bool force)
{
    bool failed = false;
    const bool ok = GuardedBy(hub_, "TCorvaForm::TCorva::CloseDatabase", [&] {
        const bool inBracket = bracket_.Depth() > 0;
        // A close without a bracket of its own still waits for the thread that is using the
        // connection, never pulling it from under a statement.
        if (!inBracket && !bracket_.Enter(TMutex::LockWait()))
            throw Exception("Unable to Acquire Database Mutex - " + SysErrorMessage(ETIME));
        if (force)
            KeepDatabaseOpen = false;
        if (bracket_.Depth() == 1) {
            const bool wasOpen = connectionOpen_;
            // The connection outlives the bracket; it holds nothing of the file between brackets.
            if (force)
                CloseConnection(failed);
            if (inBracket && mutexHeld_) {
                mutexHeld_ = false;
                DataMutex.Release(!wasOpen);  // nothing was open: release without a report
            }
        }
        bracket_.Leave();
    });
    return ok && !failed;
}

bool TEventDatabase::StartImageSequence(int type, const TCorvaDateTime& start, const std::string& folder,
                                        const std::string& prefix, const std::string& extension, int* sequenceRowId)
{
    if (sequenceRowId)
        *sequenceRowId = -1;
    if (type <= 0 || IsZeroTime(start) || prefix.empty())
        return false;
    bool result = false;
    GuardedBy(hub_, "TCorvaForm::TCorva::StartImageSequence", [&] {
        if (!OpenDatabase(false))
            return;
        TDatabaseBracket bracket(*this);
        result = InsertSequence(type, start, folder, prefix, extension, sequenceRowId);
    });
    return result;
}

bool TEventDatabase::StartImageSequenceOrRaise(int type, const TCorvaDateTime& start, const std::string& folder,
                                               const std::string& prefix, const std::string& extension,
                                               int* sequenceRowId)
{
    if (sequenceRowId)
        *sequenceRowId = -1;
    if (type <= 0 || IsZeroTime(start) || prefix.empty())
        return false;
    OpenOrRaise();
    TDatabaseBracket bracket(*this);
    try {
        return InsertSequence(type, start, folder, prefix, extension, sequenceRowId);
    } catch (const CppSQLite3Exception& e) {
        throw Exception(SQLiteReason(e));
    }
}

bool TEventDatabase::InsertSequence(int type, const TCorvaDateTime& start, const std::string& folder,
                                    const std::string& prefix, const std::string& extension, int* sequenceRowId)
{
    auto insert = Database.Prepare(std::string("INSERT INTO [sequences] ([type], [start], [filepath], [fileprefix], "
                                               "[fileext], [enabled]) VALUES (?, ") +
                                   StampFormat + ", ?, ?, ?, 1);");
    insert.BindInt64(1, type);
    insert.BindText(2, start.ToSqlStamp());
    insert.BindText(3, folder);
    insert.BindText(4, prefix);
    insert.BindText(5, extension);
    const bool inserted = insert.Execute() == 1;
    if (inserted && sequenceRowId) {
        // Read on the same connection inside the same bracket: the row this call inserted.
        auto table = Database.GetTable("SELECT last_insert_rowid();");
        *sequenceRowId = SingleInt(table, -1);
    }
    return inserted;
}

bool TEventDatabase::EndImageSequence(const TCorvaDateTime& trigger, const TCorvaDateTime& finish, int sequence,
                                      int count)
{
    if (IsZeroTime(finish))
        return false;
    bool result = false;
    GuardedBy(hub_, "TCorvaForm::TCorva::EndImageSequence", [&] {
        if (!OpenDatabase(false))
            return;
        // One bracket around the look-ups and the update, so the count cannot change in between.
        TDatabaseBracket bracket(*this);
        if (sequence < 0 && (sequence = GetSequence()) < 0)
            return;
        if (count < 0 && (count = GetCount(sequence)) < 0)
            return;
        auto update = Database.Prepare(std::string("UPDATE [sequences] SET [count] = ?, [trigger] = ") + StampFormat +
                                       ", [finish] = " + StampFormat + " WHERE [ROWID] = ?;");
        update.BindInt64(1, count);
        update.BindText(2, trigger.ToSqlStamp());
        update.BindText(3, finish.ToSqlStamp());
        update.BindInt64(4, sequence);
        result = update.Execute() == 1;
    });
    return result;
}

void TEventDatabase::OpenOrRaise()
{
    std::string why;
    if (!OpenDatabaseQuietly(why))
        throw Exception("Unable to open the event database: " + why);
}

long long TEventDatabase::InsertAlertRow(const TAlert& alert, int sequence)
{
    auto row = Database.Prepare(
        "INSERT INTO [alerts] ([sequence], [trigger], [source], [enabled], [notify], [row], [col], [numrows], "
        "[numcols], [width], [height]) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?);");
    const int values[] = {sequence,  alert.TriggerIndex, alert.Source,  alert.Notify, alert.Row,
                          alert.Col, alert.NumRows,      alert.NumCols, alert.Width,  alert.Height};
    for (int i = 0; i < 10; ++i)
        row.BindInt64(i + 1, values[i]);
    if (row.Execute() != 1)
        throw Exception("The alert was not stored");
    auto last = Database.GetTable("SELECT last_insert_rowid();");
    return SingleInt(last, -1);
}

long long TEventDatabase::StoreAlertOf(const TAlert& alert, int sequence)
{
    OpenOrRaise();
    TDatabaseBracket bracket(*this);
    try {
        return InsertAlertRow(alert, sequence);
    } catch (const CppSQLite3Exception& e) {
        throw Exception(SQLiteReason(e));
    }
}

long long TEventDatabase::StoreAlert(TAlert& alert, const std::vector<TCorvaDateTime>& images)
{
    if (IsZeroTime(alert.StartTime) || IsZeroTime(alert.FinishTime) || alert.FilePrefix.empty())
        throw Exception("The alert has no capture times");
    for (const TCorvaDateTime& time : images)
        if (IsZeroTime(time))
            throw Exception("An image of the alert has no capture time");
    OpenOrRaise();
    TDatabaseBracket bracket(*this);
    try {
        TTransaction transaction(Database);
        auto set = Database.Prepare(std::string("INSERT INTO [sequences] ([type], [start], [trigger], [finish], "
                                                "[count], [filepath], [fileprefix], [fileext], [enabled]) VALUES "
                                                "(1, ") +
                                    StampFormat + ", " + StampFormat + ", " + StampFormat + ", ?, ?, ?, ?, 1);");
        set.BindText(1, alert.StartTime.ToSqlStamp());
        set.BindText(2, alert.AlertTime.ToSqlStamp());
        set.BindText(3, alert.FinishTime.ToSqlStamp());
        set.BindInt64(4, static_cast<long long>(images.size()));
        set.BindText(5, alert.FilePath);
        set.BindText(6, alert.FilePrefix);
        set.BindText(7, alert.FileExt);
        if (set.Execute() != 1)
            throw Exception("The image set was not stored");
        auto last = Database.GetTable("SELECT last_insert_rowid();");
        const int sequence = SingleInt(last, -1);
        if (sequence <= 0)
            throw Exception("The image set was not stored");

        auto image = Database.Prepare(std::string("INSERT INTO [images] ([index], [sequence], [type], [timestamp]) "
                                                  "VALUES (?, ?, 1, ") +
                                      StampFormat + ");");
        for (std::size_t i = 0; i < images.size(); ++i) {
            image.BindInt64(1, static_cast<long long>(i) + 1);
            image.BindInt64(2, sequence);
            image.BindText(3, images[i].ToSqlStamp());
            if (image.Execute() != 1)
                throw Exception("An image row was not stored");
        }

        const long long alertId = InsertAlertRow(alert, sequence);
        transaction.Commit();
        alert.SequenceRowId = sequence;
        alert.Count = static_cast<int>(images.size());
        return alertId;
    } catch (const CppSQLite3Exception& e) {
        throw Exception(SQLiteReason(e));
    }
}

void TEventDatabase::DisableEvents(const std::vector<std::pair<long long, long long>>& events)
{
    if (events.empty())
        return;
    OpenOrRaise();
    TDatabaseBracket bracket(*this);
    try {
        TTransaction transaction(Database);
        auto alerts = Database.Prepare("UPDATE [alerts] SET [enabled] = 0 WHERE [ROWID] = ?;");
        auto sequences = Database.Prepare("UPDATE [sequences] SET [enabled] = 0 WHERE [ROWID] = ?;");
        for (const auto& [alert, sequence] : events) {
            alerts.BindInt64(1, alert);
            alerts.Execute();
            sequences.BindInt64(1, sequence);
            sequences.Execute();
        }
        transaction.Commit();
    } catch (const CppSQLite3Exception& e) {
        throw Exception(SQLiteReason(e));
    }
}

void TEventDatabase::DisableAllEvents()
{
    OpenOrRaise();
    TDatabaseBracket bracket(*this);
    try {
        TTransaction transaction(Database);
        Database.Execute("UPDATE [alerts] SET [enabled] = 0;");
        Database.Execute("UPDATE [sequences] SET [enabled] = 0;");
        transaction.Commit();
    } catch (const CppSQLite3Exception& e) {
        throw Exception(SQLiteReason(e));
    }
}

void TEventDatabase::DisableSequence(long long sequence)
{
    OpenOrRaise();
    TDatabaseBracket bracket(*this);
    try {
        TTransaction transaction(Database);
        auto sequences = Database.Prepare("UPDATE [sequences] SET [enabled] = 0 WHERE [ROWID] = ?;");
        sequences.BindInt64(1, sequence);
        sequences.Execute();
        auto alerts = Database.Prepare("UPDATE [alerts] SET [enabled] = 0 WHERE [sequence] = ?;");
        alerts.BindInt64(1, sequence);
        alerts.Execute();
        transaction.Commit();
    } catch (const CppSQLite3Exception& e) {
        throw Exception(SQLiteReason(e));
    }
}

long long TEventDatabase::AlertOfSequence(int sequence)
{
    OpenOrRaise();
    TDatabaseBracket bracket(*this);
    auto query = Database.Prepare("SELECT MIN([id]) FROM [alerts] WHERE [sequence] = ?;");
    query.BindInt64(1, sequence);
    auto table = query.GetTable();
    if (table.RowCount() != 1 || table.FieldCount() != 1)
        return -1;
    table.SetRow(0);
    return table.FieldIsNull(0) ? -1 : StoredInt(table.FieldValue(0));
}

std::vector<std::string> TEventDatabase::RecordedFileNames(int type, const std::string& folder,
                                                           const std::string& prefix, const std::string& extension)
{
    OpenOrRaise();
    TDatabaseBracket bracket(*this);
    // A [sequences] row id is never reused or renumbered, and [index] counts up within a run.
    auto query = Database.Prepare("SELECT [images].[timestamp] FROM [sequences] JOIN [images] ON "
                                  "[images].[sequence] = [sequences].[id] WHERE [sequences].[type] = ? AND "
                                  "[sequences].[filepath] = ? AND [sequences].[fileprefix] = ? AND "
                                  "[sequences].[fileext] = ? ORDER BY [sequences].[id], [images].[index];");
    query.BindInt64(1, type);
    query.BindText(2, folder);
    query.BindText(3, prefix);
    query.BindText(4, extension);
    auto table = query.GetTable();
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(table.RowCount()));
    for (int row = 0; row < table.RowCount(); ++row) {
        table.SetRow(row);
        TCorvaDateTime time;
        if (table.FieldIsNull(0) || !time.FromSqlStamp(table.FieldValue(0)))
            continue;
        names.push_back(prefix + time.ToFileStamp() + "." + extension);
    }
    return names;
}

TEventDatabase::TContentStamp TEventDatabase::ContentStamp()
{
    // data_version moves only with other connections' commits, total_changes() only with this
    // connection's rows; together they see every change of the content.
    auto values = Database
                      .PrepareKept("SELECT total_changes(), (SELECT [data_version] FROM pragma_data_version), "
                                   "(SELECT [schema_version] FROM pragma_schema_version);")
                      .GetTable();
    if (values.RowCount() != 1 || values.FieldCount() != 3)
        throw Exception("Unable to read the state of the event database");
    values.SetRow(0);
    TContentStamp stamp;
    stamp.Connection = opens_;
    stamp.OwnChanges = std::strtoll(values.FieldValue(0), nullptr, 10);
    stamp.OthersCommits = std::strtoll(values.FieldValue(1), nullptr, 10);
    stamp.Schema = std::strtoll(values.FieldValue(2), nullptr, 10);
    return stamp;
}

bool TEventDatabase::OpeningStamp(TOpeningStamp& stamp) const
{
    const int depth = bracket_.Depth();
    if (depth < 1 || (depth > 1 && Database.TotalChanges() != openingStamp_.OwnChanges))
        return false;
    stamp = openingStamp_;
    return true;
}

std::uint64_t TEventDatabase::OutermostBrackets() const
{
    return outermost_.load();
}

int TEventDatabase::GetSequence()
{
    int result = -1;
    GuardedBy(hub_, "TCorvaForm::TCorva::GetSequence", [&] {
        if (!OpenDatabase(false))
            return;
        TDatabaseBracket bracket(*this);
        auto table = Database.GetTable("SELECT MAX([ROWID]) FROM [sequences];");
        result = SingleInt(table, -1);
    });
    return result;
}

int TEventDatabase::GetCount(int sequence)
{
    int result = -1;
    GuardedBy(hub_, "TCorvaForm::TCorva::GetCount", [&] {
        if (sequence < 0 && (sequence = GetSequence()) < 0) {
            result = 0;
            return;
        }
        if (!OpenDatabase(false))
            return;
        TDatabaseBracket bracket(*this);
        auto table = Database.GetTable("SELECT COUNT(*) FROM [images] WHERE [sequence] = " +
                                       std::to_string(sequence) + ";");
        result = SingleInt(table, -1);
    });
    return result;
}

bool TEventDatabase::AddImage(int type, const TCorvaDateTime& time, int sequence)
{
    if (type < 1 || IsZeroTime(time))
        return false;
    bool result = false;
    GuardedBy(hub_, "TCorvaForm::TCorva::AddImage", [&] {
        if (!OpenDatabase(false))
            return;
        TDatabaseBracket bracket(*this);
        result = InsertImage(type, time, sequence);
    });
    return result;
}

bool TEventDatabase::AddImageOrRaise(int type, const TCorvaDateTime& time, int sequence)
{
    if (type < 1 || IsZeroTime(time))
        return false;
    OpenOrRaise();
    TDatabaseBracket bracket(*this);
    try {
        return InsertImage(type, time, sequence);
    } catch (const CppSQLite3Exception& e) {
        throw Exception(SQLiteReason(e));
    }
}

bool TEventDatabase::InsertImage(int type, const TCorvaDateTime& time, int sequence)
{
    // The count, the insert and the sequence update form one write: the next [index] cannot
    // be taken twice, and a failed update takes its image row back with it.
    TTransaction transaction(Database);
    if (sequence < 0 && (sequence = GetSequence()) < 0)
        return false;
    // No row for a sequence that does not exist; the largest [index] through the index on
    // ([sequence], [index]), where counting the rows would slow down as the sequence grows.
    auto last = Database.Prepare("SELECT (SELECT MAX([index]) FROM [images] WHERE [sequence] = ?1) "
                                 "FROM [sequences] WHERE [ROWID] = ?1;");
    last.BindInt64(1, sequence);
    auto found = last.GetTable();
    if (found.RowCount() != 1)
        return false;
    found.SetRow(0);
    const int previous = found.FieldIsNull(0) ? 0 : StoredInt(found.FieldValue(0));
    if (previous < 0 || previous == std::numeric_limits<int>::max())
        throw Exception(std::string("Stored number out of range: ") + found.FieldValue(0));
    const int index = previous + 1;
    const std::string stamp = time.ToSqlStamp();
    auto insert = Database.Prepare(std::string("INSERT INTO [images] ([index], [sequence], [type], [timestamp]) "
                                               "VALUES (?, ?, ?, ") +
                                   StampFormat + ");");
    insert.BindInt64(1, index);
    insert.BindInt64(2, sequence);
    insert.BindInt64(3, type);
    insert.BindText(4, stamp);
    if (insert.Execute() != 1)
        return false;
    if (type == 2) {
        auto update = Database.Prepare(std::string("UPDATE [sequences] SET [count] = ?, [finish] = ") +
                                       StampFormat + " WHERE [ROWID] = ?;");
        update.BindInt64(1, index);
        update.BindText(2, stamp);
        update.BindInt64(3, sequence);
        if (update.Execute() != 1)
            return false;
    }
    transaction.Commit();
    return true;
}

void SortByRecordingOrder(std::vector<std::string>& names, const std::vector<std::string>& recordingOrder)
{
    std::unordered_map<std::string, long long> rank;
    long long place = 0;
    for (const std::string& name : recordingOrder)
        rank.emplace(name, place++);
    const auto rankOf = [&](const std::string& name) {
        const auto found = rank.find(name);
        return found == rank.end() ? -1LL : found->second;
    };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const long long ra = rankOf(a), rb = rankOf(b);
        return ra != rb ? ra < rb : a < b;
    });
}
