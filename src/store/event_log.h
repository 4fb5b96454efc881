// TEventLog: the event-store module: records alerts and their image sequences in the event
// database and lists them in the security log.
#pragma once

#include "runtime/lifetime_record.h"
#include "runtime/corva_date_time.h"
#include "store/event_database.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CppSQLite3Table;
class TCorvaDateTime;
struct TEventFilter;
class TAlert;
class TSequence;
class TListItem;
class TListView;
class TUtility;

// The columns of one security-log event, in the order LoadEventRecord reads them: a [sequences]
// row left-joined with [alerts] on [alerts].[sequence].
inline constexpr const char* EventColumns =
    "[sequences].[ROWID], [alerts].[ROWID], [sequence], [alerts].[trigger], [source], [notify], [row], [col], "
    "[numrows], [numcols], [width], [height], [count], [start], [sequences].[trigger], [finish], [filepath], "
    "[fileprefix], [fileext], [type]";
inline constexpr int EventColumnCount = 20;

// A row's day and its date with the time, one formatter pass split at the bar (which neither
// holds); the date and time alone.
inline constexpr const char* LogDayAndDateFormat = "ddd|dd mmm yyyy - hh:nn:ss AMPM";
inline constexpr const char* LogDateFormat = LogDayAndDateFormat + 4;

// The security log's status line while its list is read, and once it is shown.
inline constexpr const char* ReadingLogStatus = "Loading Security Log from Database... Please wait.";
inline constexpr const char* LogStatus = "Press ESC to close Security Log";

// The security log's small pictures: a notification sent, the images to play, the check box
// unticked and ticked, an alert, a recording.
inline constexpr int NotifiedPicture = 1;
inline constexpr int PlaybackPicture = 2;
inline constexpr int UncheckedPicture = 3;
inline constexpr int CheckedPicture = 4;
inline constexpr int AlertPicture = 5;
inline constexpr int RecordingPicture = 6;

// Fills the record from the current row of a result of EventColumns: RowId the alert's row (0 for
// a recorder run), SequenceRowId its sequence's.
void LoadEventRecord(TAlert& alert, const CppSQLite3Table& row);
// A time field of such a row; zero for NULL or an unreadable stamp.
TCorvaDateTime FieldTime(const CppSQLite3Table& row, int field);

// The columns of one player entry, in the order LoadSequenceRecord reads them: a [sequences] row.
inline constexpr const char* SequenceColumns =
    "[ROWID], [type], [count], [start], [finish], [filepath], [fileprefix], [fileext]";
inline constexpr int SequenceColumnCount = 8;
// Fills the record from the current row of a result of SequenceColumns. Raises when a number does
// not read as one (a text, a value past an int).
void LoadSequenceRecord(TSequence& sequence, const CppSQLite3Table& row);

// Walks the rows of a stored result in order: each becomes current and read takes it, returning
// false to end the walk. Stored rows come from a file any copy or tool may have written, so a row
// whose values do not read (read raises) is skipped and counted, and the walk goes on: one damaged
// row hides only itself. The number of rows skipped, which the caller says once
// (UnreadableRowsMessage).
int ReadStoredRows(CppSQLite3Table& rows, const std::function<bool()>& read);
// The one line for them: "<count> stored <what> could not be read and are not listed".
std::string UnreadableRowsMessage(int count, const std::string& what);

// One security-log row for the record, which the row then owns (its Data): check box, playback
// picture when the first image's file exists, the kind, count, camera, day and time, and one
// picture per notification. atTop puts it first, otherwise it goes last.
TListItem* AddSecurityLogRow(TListView& list, std::unique_ptr<TAlert> alert, bool atTop);
// The same when the caller has already tested whether the first image's file exists.
TListItem* AddSecurityLogRow(TListView& list, std::unique_ptr<TAlert> alert, bool atTop, bool firstImageExists);
// The file of a record's image taken at that time (the start: its first image), as the player
// opens it; "" when the record names none. The record's current time is left as it was.
std::string ImageFileAt(TAlert& alert, const TCorvaDateTime& time);
// Frees the records the rows own; the rows stay. Whoever removes rows calls it first.
void FreeSecurityLogRecords(TListView& list);

class TEventLog
{
    TLifetimeNote note_{"TEventLog"};

public:
    // The file name is not used: alerts live in the event database.
    TEventLog(TUtility* utility, const std::string& fileName);
    ~TEventLog();
    TEventLog(const TEventLog&) = delete;
    TEventLog& operator=(const TEventLog&) = delete;

    // Records the current alert in the event database: the archive's image set imageSetId comes
    // committed with its alert row, which is then only shown; otherwise (-1, or a set without its
    // alert) an empty image set and the alert row are committed together. True when the alert row was
    // written and, while the security log shows, listed at its top. Marks the alert as recorded
    // first and refreshes the last alert on the status line; reports nothing.
    bool AddAlert(std::int64_t imageSetId);
    // What storing an alert found, for the window to show (ShowStoredAlert).
    struct TStoredAlert
    {
        bool Stored = false;  // the alert's row is written
        std::string Failure;  // why it was not; "" when it was
        long long AlertId = -1;
        bool LastAlertRead = false;
        TCorvaDateTime LastAlert;  // the trigger of the newest enabled alert
        std::unique_ptr<TAlert> Row;  // the security log's row of the alert; null when unread
    };
    // AddAlert's writes and reads on the connection db of the calling thread, for the alert
    // described (DescribeAlert, on the window's thread): any thread may store. Reports nothing:
    // the caller says Failure.
    static TStoredAlert StoreAlert(TEventDatabase& db, const TAlert& alert, std::int64_t imageSetId);
    // On the window's thread: the last alert on the status line and, while the security log
    // shows, the alert's row at its top. What AddAlert returns.
    bool ShowStoredAlert(TStoredAlert& stored);
    // The alert record of the engine's frame buffer as it stands: cell, grid, size, notices, the
    // archive's folder, prefix and extension, and the times of the buffer's first, trigger and
    // last image. False without an engine to describe.
    bool DescribeAlert(TAlert& alert) const;
    // Asks the event reader for the security log's rows through the filter panel as it stands;
    // once they are read (off the window's thread), ShowAlerts replaces the list and the camera
    // filter whole, and until then the status line says the log is being read. False without an
    // engine to read through.
    bool LoadAlerts();
    // The rows of one reading of the security log.
    struct TAlertRows
    {
        bool Read = false;  // false when the database did not open or a query failed
        std::vector<std::string> Cameras;  // the cameras the log holds, in name order
        // Each record with whether its first image's file exists.
        std::vector<std::pair<std::unique_ptr<TAlert>, bool>> Rows;
        int Unreadable = 0;  // rows whose values did not read, left out
        std::string NotOpened;  // why the database did not open; "" when it did
    };
    // The reading itself, on the reader's connection db (null: it did not open, for the reason
    // why): the events that
    // pass the filter, only those whose first image exists with existingOnly, and the cameras.
    // Runs on the reader's thread, one reading at a time.
    TAlertRows ReadAlerts(TEventDatabase* db, const std::string& why, const TEventFilter& filter, bool existingOnly);
    // On the window's thread: the list and the camera filter replaced by the rows read (a row
    // whose values did not read is left out and the left-out rows are reported once, as is a
    // database that did not open), the choice of camera put back by position.
    void ShowAlerts(TAlertRows& rows);
    // The last list shown was read whole: false when the database did not open or a query
    // failed; nothing is reported then.
    bool Loaded = false;

    TUtility* Utility;  // not owned
    bool Descending = true;  // the security log's order
    int SortKey = 0;  // 0 event, 1 weekday, 2 camera, 3 type, 4 count, 5 notifications
    int CameraFilterIndex = 0;  // the camera filter's choice across reloads; 0 "All"
    // Times the cameras were read from the database since the log was made (by the reader).
    std::atomic<int> CameraListReads{0};

private:
    // The cameras as last read and the database's content then: their query visits every alert,
    // so a reload over an unchanged file lists the names it read before. The reader's own.
    std::optional<TEventDatabase::TContentStamp> cameraStamp_;
    std::vector<std::string> cameraNames_;
};
