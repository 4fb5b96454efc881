// TEventDatabase: the connection to the event database "Quorvane.dat" and the operations that
// write its image sequences. The engine owns one and its methods of the same names forward here.
//
// Every use of the file is a bracket OpenDatabase(false) ... CloseDatabase(false). Brackets nest;
// the outermost bracket of a thread holds an in-process lock (so the user-interface thread and the
// player thread never share the connection at once) and the cross-process "Data" mutex (so the
// running copies take turns). Readers of other classes run their own statements on Database
// inside such a bracket.
//
// The connection stays open between brackets (opening it costs more than a recorder image); only
// CloseDatabase(true) closes it. Between brackets it holds no lock of the file and no read
// snapshot, so other copies write freely and the next bracket sees what they wrote. A file that
// was replaced meanwhile is opened afresh.
//
// The file is shared by every copy and a configuration may point elsewhere, so it is not trusted:
// a file whose schema holds anything but the shipped template's own definitions is refused,
// checked again whenever the schema changes, a statement that runs past StatementDeadlineMs is
// ended, and no value grows past CppSQLite3DB::MaxValueLength.
#pragma once

#include "runtime/corva_date_time.h"
#include "runtime/cpp_sqlite3.h"
#include "runtime/shared/mutex.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class TAlert;
class TUtility;

// The file name of the event database, in the data folder and (as the template) beside the program.
inline constexpr const char* EventDatabaseFileName = "Quorvane.dat";

// A time whose every field is 0 means "none" throughout the store.
bool IsZeroTime(const TCorvaDateTime& time);

// A stored integer as an int. Stored values come from a file that any copy or tool may have
// written, so a text that is no integer or does not fit raises our exception rather than giving 0.
int StoredInt(const char* text);

// Copies the template programFolder + "Quorvane.dat" to dataFolder + "Quorvane.dat" (owner-only)
// when the data folder has none. An existing database is never touched, and two copies starting at
// once never leave a half-written file. True when the data folder holds the database as a regular
// file afterwards (a folder or a dangling link of that name is no database); otherwise error says
// why.
bool InstallEventDatabase(const std::string& dataFolder, const std::string& programFolder, std::string& error);

// How the refusal of a file whose schema is not ours begins: "The database is not an event
// database: unexpected trigger [images]".
inline constexpr const char* NotAnEventDatabase = "The database is not an event database: ";

// Sets a refused database aside: dataFolder + "Quorvane.dat" (with its write-ahead log) is kept
// under a name of its own beside it, taken from the time, and the template from programFolder
// takes its place, so that alerts are stored again. The name it was kept under; "" when it could
// not be moved, error then says why and the file stays where it was.
std::string SetRefusedDatabaseAside(const std::string& dataFolder, const std::string& programFolder,
                                    const TCorvaDateTime& now, std::string& error);

class TEventDatabase
{
public:
    // hub receives the reports (null: failures are dropped).
    TEventDatabase(TUtility* hub, std::string databasePath);
    ~TEventDatabase();
    TEventDatabase(const TEventDatabase&) = delete;
    TEventDatabase& operator=(const TEventDatabase&) = delete;

    // The longest a statement may run: far beyond any query of ours on the largest database, and
    // well inside the time other copies wait for the "Data" mutex.
    static constexpr int StatementDeadlineMs = 10000;
    // Tests shorten the deadline of connections opened afterwards; 0 restores it.
    static void SetStatementDeadlineForTesting(int milliseconds);

    // Begins a bracket; true when the connection is open. keepOpen makes unforced closes leave the
    // connection open until CloseDatabase(true). A failed open leaves no bracket behind and holds
    // neither lock, so the caller must not close it.
    bool OpenDatabase(bool keepOpen);
    // OpenDatabase(false) whose failure is not reported: for a bracket around look-ups that open
    // brackets of their own, and report, when this one could not be opened.
    bool OpenDatabaseQuietly();
    // The same for a caller that says the failure itself: why is SQLite's own reason ("unable to
    // open database file"), or ours for a file that is missing, busy or refused.
    bool OpenDatabaseQuietly(std::string& why);
    // One attempt at OpenDatabaseQuietly that waits for no lock: false with busy set when another
    // thread of this process or another process holds the database, so the caller may try again
    // later; false with busy unset for any other failure.
    bool TryOpenDatabase(bool& busy);
    // Ends this thread's innermost bracket. The connection closes when the outermost bracket ends,
    // unless it is kept open; force ends the keep-open state. Called outside any bracket it closes
    // a connection that is not kept open (or any, with force). True unless closing failed.
    bool CloseDatabase(bool force);

    // Inserts a [sequences] row (type 1 alert image set, 2 recorder run). Nothing is written for a
    // type below 1, a zero start time or an empty prefix. The new row's id goes to *sequenceRowId:
    // writers use it rather than GetSequence, which another copy may have overtaken meanwhile.
    bool StartImageSequence(int type, const TCorvaDateTime& start, const std::string& folder,
                            const std::string& prefix, const std::string& extension, int* sequenceRowId = nullptr);
    // The same for a writer that says its failures itself: raises our exception with the reason
    // (SQLite's own text when SQLite refused) instead of reporting; false only for the values above.
    bool StartImageSequenceOrRaise(int type, const TCorvaDateTime& start, const std::string& folder,
                                   const std::string& prefix, const std::string& extension, int* sequenceRowId);
    // Stores count, trigger and finish of an alert's image set. A negative sequence means the
    // newest, a negative count the number of its [images] rows.
    bool EndImageSequence(const TCorvaDateTime& trigger, const TCorvaDateTime& finish, int sequence, int count);
    // Commits an alert whole: its image set (type 1, from alert's folder, prefix, extension and
    // its start, trigger and finish times, [count] the number of images), one [images] row per
    // time in images, in order, and its [alerts] row (alert's trigger index, source, notify, cell,
    // grid and size), in one transaction: all of it or, after any failure or a kill, nothing.
    // Sets alert.SequenceRowId and returns the alert's row id. Raises our exception with the
    // reason, SQLite's own text when SQLite refused ("database or disk is full"); reports nothing.
    long long StoreAlert(TAlert& alert, const std::vector<TCorvaDateTime>& images);
    // The alert's [alerts] row alone, for the image set sequence that is already stored; its row
    // id. Raises as StoreAlert does.
    long long StoreAlertOf(const TAlert& alert, int sequence);
    // The row id of the alert whose image set is sequence; -1 when it has none. Raises when the
    // database cannot be read.
    long long AlertOfSequence(int sequence);

    // Soft-deletes events, each an alert's row id with its image set's (a recording's alert id is
    // 0, matching no alert): all of them, or after any failure none. Raises our exception with the
    // reason, SQLite's own text when SQLite refused; reports nothing.
    void DisableEvents(const std::vector<std::pair<long long, long long>>& events);
    // Soft-deletes every alert and every sequence, recordings included: all or none. Raises as
    // DisableEvents does.
    void DisableAllEvents();
    // Soft-deletes the sequence and every alert of it: both or neither. Raises as DisableEvents
    // does.
    void DisableSequence(long long sequence);

    // The newest [sequences] row id; -1 when there is none or on failure.
    int GetSequence();
    // The number of [images] rows of the sequence (negative: the newest); 0 when there is no
    // sequence at all, -1 on failure.
    int GetCount(int sequence);
    // Appends an image to the sequence (negative: the newest) with the next [index] (one past the
    // sequence's largest, found through the index, so the cost does not grow with the sequence);
    // a recorder image (type 2) also moves the sequence's [count] and [finish], in the same
    // transaction. False, writing nothing, when the sequence does not exist.
    bool AddImage(int type, const TCorvaDateTime& time, int sequence);
    // The same for a writer that says its failures itself: raises our exception with the reason
    // instead of reporting; false when the sequence does not exist.
    bool AddImageOrRaise(int type, const TCorvaDateTime& time, int sequence);
    // The file names (prefix + file stamp + "." + extension) of the images of that type (1 alert
    // image sets, 2 recorder runs) stored in folder with that prefix and extension, in the order
    // they were recorded: set by set, each in its own order. Unlike the stamps, that order holds
    // when the clock was set back. Raises when the database cannot be read.
    std::vector<std::string> RecordedFileNames(int type, const std::string& folder, const std::string& prefix,
                                               const std::string& extension);

    // What the file holds, as far as readers need to know: two equal stamps taken inside brackets
    // mean that no connection (this one, another copy's or any other program's) changed the file
    // in between, and the connection was not opened afresh. Use inside a bracket; raises when the
    // database cannot be read.
    struct TContentStamp
    {
        std::uint64_t Connection = 0;  // which opening of the connection
        long long OwnChanges = 0;      // rows this connection changed since it was opened
        long long OthersCommits = 0;   // moves with every commit of any other connection
        long long Schema = 0;
        bool operator==(const TContentStamp&) const = default;
    };
    TContentStamp ContentStamp();
    // The same promise at no cost, taken as this thread's outermost bracket opened: two equal
    // opening stamps mean the content did not change in between. Valid inside the outermost
    // bracket, and inside a nested one while this connection has changed nothing since the
    // outermost opened (the brackets keep every other thread and copy out); false otherwise. Not
    // comparable with ContentStamp's.
    struct TOpeningStamp
    {
        std::uint64_t Connection = 0;
        long long OwnChanges = 0;
        unsigned DataVersion = 0;  // moves with every change of the file, ours and others'
        long long Schema = 0;
        bool operator==(const TOpeningStamp&) const = default;
    };
    bool OpeningStamp(TOpeningStamp& stamp) const;
    // The outermost brackets opened so far, by any thread: each one takes the locks and looks at
    // the file.
    std::uint64_t OutermostBrackets() const;

    const std::string DatabasePath;
    // The one connection; use it only inside a bracket.
    CppSQLite3DB Database;
    TMutex DataMutex;
    std::atomic<bool> KeepDatabaseOpen{false};

private:
    // Which thread is inside a bracket, and how deep.
    class TBracketLock
    {
    public:
        // False when another thread kept it for longer than timeoutMs.
        bool Enter(int timeoutMs);
        // The depth left for this thread; -1 when it held no bracket.
        int Leave();
        int Depth() const;

    private:
        mutable std::mutex lock_;
        std::condition_variable free_;
        std::thread::id owner_;
        int depth_ = 0;
    };

    void CloseConnection(bool& failed);
    // Opens the connection when it is closed or the file was replaced, and checks the schema when
    // it changed since the last check. Raises when the file is refused.
    void PrepareConnection();
    void CheckSchema();
    // Reads the schema version into the opening stamp, with the rest of it.
    void TakeOpeningStamp();
    void AddMissingIndexes();
    // The bodies of StartImageSequence and AddImage, inside a bracket; they raise what SQLite
    // raises.
    bool InsertSequence(int type, const TCorvaDateTime& start, const std::string& folder, const std::string& prefix,
                        const std::string& extension, int* sequenceRowId);
    bool InsertImage(int type, const TCorvaDateTime& time, int sequence);
    // Inserts the alert's row for its image set sequence, inside a bracket; its row id.
    long long InsertAlertRow(const TAlert& alert, int sequence);
    // busy null: waits for the locks; otherwise one attempt, *busy set when they were held.
    bool Open(bool keepOpen, TUtility* reportTo, std::string* why, bool* busy = nullptr);
    // Begins a bracket, or raises our exception saying why it could not be opened.
    void OpenOrRaise();

    TUtility* hub_;
    TBracketLock bracket_;
    // Guarded by bracket_:
    bool connectionOpen_ = false;
    bool mutexHeld_ = false;
    dev_t openDevice_ = 0;               // the file the connection has open
    ino_t openInode_ = 0;
    std::int64_t checkedSchema_ = -1;    // the schema version found sound; -1 none yet
    std::uint64_t opens_ = 0;            // the connection's openings so far
    std::atomic<std::uint64_t> outermost_{0};  // outermost brackets opened so far (any thread reads it)
    TOpeningStamp openingStamp_;         // taken as the outermost bracket opened
};

// Ends a successful OpenDatabase whatever happens inside.
class TDatabaseBracket
{
public:
    explicit TDatabaseBracket(TEventDatabase& db) : db_(db) {}
    ~TDatabaseBracket() { db_.CloseDatabase(false); }
    TDatabaseBracket(const TDatabaseBracket&) = delete;
    TDatabaseBracket& operator=(const TDatabaseBracket&) = delete;

private:
    TEventDatabase& db_;
};

// Puts names in the order they were recorded (recordingOrder, as RecordedFileNames gives it), the
// first recorded first. A name the order does not know counts as older than every known one, and
// among such names the smaller as older; a name recorded twice keeps its first place.
void SortByRecordingOrder(std::vector<std::string>& names, const std::vector<std::string>& recordingOrder);
