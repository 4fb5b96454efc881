/*
 * Turns stored events into security-log rows. ReadAlerts runs the query for a filter, walks the
 * result with ReadStoredRows, fills one record per row through LoadEventRecord and notes whether
 * its first image exists. AddSecurityLogRow later hands such a record to a list item, which holds
 * it until FreeSecurityLogRecords deletes it. The loaders address fields by position, so their
 * numbers must change together with EventColumns and SequenceColumns.
 */
#include "store/event_log.h"

#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "runtime/cpp_sqlite3.h"
#include "runtime/utility.h"
#include "store/alert.h"
#include "store/event_database.h"
#include "store/event_log_query.h"
#include "store/sequence.h"
#include "toolkit/draw_grid.h"
#include "toolkit/list_view.h"

#include <limits>

namespace {

// Sub-items 0 to 5 hold the playback picture, kind, count, camera, day and date, so the
// notification pictures take 6 to 11.
constexpr int FirstNotifySubItem = 6;
constexpr int NotifyBits = 6;

// NULL counts as 0 because the left join leaves the alert columns NULL for a sequence without an
// alert. A value that does not read as a number raises, and ReadStoredRows then counts the row as
// unreadable.
int FieldInt(const CppSQLite3Table& row, int field)
{
    return row.FieldIsNull(field) ? 0 : StoredInt(row.FieldValue(field));
}

std::string FieldText(const CppSQLite3Table& row, int field)
{
    return row.FieldIsNull(field) ? std::string() : std::string(row.FieldValue(field));
}

}  // namespace

TCorvaDateTime FieldTime(const CppSQLite3Table& row, int field)
{
    TCorvaDateTime time;
    // A failed parse is replaced by a fresh value so that nothing half-read remains. Unlike a bad
    // number, a bad stamp does not raise, so its row stays listed.
    if (!row.FieldIsNull(field) && !time.FromSqlStamp(row.FieldValue(field)))
        time = TCorvaDateTime();
    return time;
}

// ---------------------------------------------------------------------------------------------
// Security-log rows

void LoadEventRecord(TAlert& alert, const CppSQLite3Table& row)
{
    alert.FilePath = FieldText(row, 16);
    alert.FilePrefix = FieldText(row, 17);
    alert.FileExt = FieldText(row, 18);
    alert.StartTime = FieldTime(row, 13);
    alert.RowId = FieldInt(row, 1);
    alert.Type = FieldInt(row, 19);
    alert.SequenceRowId = FieldInt(row, 2);
    // A recorder run without a joined alert has NULL in [sequence], read as 0. Its own ROWID is
    // taken instead: run 42 ends with RowId 0 and SequenceRowId 42.
    if (alert.Type == 2 && alert.SequenceRowId == 0)
        alert.SequenceRowId = FieldInt(row, 0);
    alert.TriggerIndex = FieldInt(row, 3);
    alert.Source = FieldInt(row, 4);
    alert.Notify = FieldInt(row, 5);
    alert.Row = FieldInt(row, 6);
    alert.Col = FieldInt(row, 7);
    alert.NumRows = FieldInt(row, 8);
    alert.NumCols = FieldInt(row, 9);
    alert.Width = FieldInt(row, 10);
    alert.Height = FieldInt(row, 11);
    alert.Count = FieldInt(row, 12);
    alert.AlertTime = FieldTime(row, 14);
    alert.FinishTime = FieldTime(row, 15);
}

void LoadSequenceRecord(TSequence& sequence, const CppSQLite3Table& row)
{
    sequence.RowId = FieldInt(row, 0);
    sequence.Type = FieldInt(row, 1);
    sequence.Count = FieldInt(row, 2);
    sequence.StartTime = FieldTime(row, 3);
    sequence.FinishTime = FieldTime(row, 4);
    sequence.FilePath = FieldText(row, 5);
    sequence.FilePrefix = FieldText(row, 6);
    sequence.FileExt = FieldText(row, 7);
}

// Since a raise leaves whatever read had already done, a callback should append its result as its
// last step, as ReadAlerts does.
int ReadStoredRows(CppSQLite3Table& rows, const std::function<bool()>& read)
{
    int unreadable = 0;
    for (int r = 0; r < rows.RowCount(); ++r) {
        rows.SetRow(r);
        try {
            if (!read())
                break;
        } catch (...) {
            ++unreadable;
        }
    }
    return unreadable;
}

std::string UnreadableRowsMessage(int count, const std::string& what)
{
    return std::to_string(count) + " stored " + what + " could not be read and are not listed";
}

std::string ImageFileAt(TAlert& alert, const TCorvaDateTime& time)
{
    const TCorvaDateTime current = alert.CurrentTime;
    // GetImageFileName works from CurrentTime, so the wanted time is lent to the record for the
    // call and the old one put back.
    alert.CurrentTime = time;
    std::string file = alert.GetImageFileName();
    alert.CurrentTime = current;
    return file;
}

TListItem* AddSecurityLogRow(TListView& list, std::unique_ptr<TAlert> alert, bool atTop)
{
    // The name is worked out while the record is still held here; the call below moves it away. An
    // empty name counts as no file without asking the disk.
    const std::string firstImage = ImageFileAt(*alert, alert->StartTime);
    const bool exists = !firstImage.empty() && IsRegularFile(firstImage);
    return AddSecurityLogRow(list, std::move(alert), atTop, exists);
}

TListItem* AddSecurityLogRow(TListView& list, std::unique_ptr<TAlert> alert, bool atTop, bool firstImageExists)
{
    const TDateTime start = alert->StartTime.GetDateTime();

    // The day and the date with its time in one pass of the formatter, which costs more than the
    // rest of a row.
    const std::string when = FormatDateTime(LogDayAndDateFormat, start);
    // For a text starting "Tue|05" the bar is at 3: sub-item 4 gets "Tue" and sub-item 5
    // everything from "05" on.
    const std::size_t bar = when.find('|');

    TListItem* item = list.Add("");
    item->SetImageIndex(UncheckedPicture);
    // The last sub-item first: the row's lists grow once instead of once per column.
    item->SetSubItem(FirstNotifySubItem + NotifyBits - 1, "");
    item->SetSubItem(0, "");
    item->SetSubItemImage(0, firstImageExists ? PlaybackPicture : -1);
    item->SetSubItem(1, "");
    item->SetSubItemImage(1, alert->Type == 1 ? AlertPicture : alert->Type == 2 ? RecordingPicture : -1);
    item->SetSubItem(2, std::to_string(alert->Count));
    item->SetSubItem(3, alert->FilePrefix);
    item->SetSubItem(4, when.substr(0, bar));
    item->SetSubItem(5, when.substr(bar + 1));
    // Notify is a bit mask with bit n shown in sub-item 6 + n: a value of 5 has bits 0 and 2 set
    // and puts pictures in sub-items 6 and 8.
    for (int bit = 0; bit < NotifyBits; ++bit) {
        item->SetSubItem(FirstNotifySubItem + bit, "");
        item->SetSubItemImage(FirstNotifySubItem + bit, (alert->Notify & (1 << bit)) ? NotifiedPicture : -1);
    }
    // Ownership passes to the item after the record's last use; if a step above raises, the
    // unique_ptr still frees the record.
    item->Data = alert.release();
    // The comparison places the new item before the others and calls those equal among themselves,
    // so their order rests on CustomSort leaving equal items in place.
    if (atTop)
        list.CustomSort([item](TListItem* a, TListItem* b) { return a == item ? -1 : b == item ? 1 : 0; });
    return item;
}

void FreeSecurityLogRecords(TListView& list)
{
    for (int i = 0; i < list.Count(); ++i) {
        TListItem* item = list.Item(i);
        delete static_cast<TAlert*>(item->Data);
        // Clearing the pointer makes a second call harmless, as deleting null does nothing.
        item->Data = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// TEventLog

TEventLog::TEventLog(TUtility* utility, const std::string&)
    : Utility(utility)
{
}

TEventLog::~TEventLog() = default;

TEventLog::TAlertRows TEventLog::ReadAlerts(TEventDatabase* db, const std::string& why, const TEventFilter& filter,
                                            bool existingOnly)
{
    TAlertRows read;
    if (!db) {
        read.NotOpened = why;
        return read;
    }
    try {
        // The stamp is taken before the query: a change after it is seen at the next reload.
        const TEventDatabase::TContentStamp stamp = db->ContentStamp();
        // An empty stamp differs from any real one, so the first reading always queries the
        // cameras.
        if (cameraStamp_ != stamp) {
            // The stamp is dropped before the names are touched and set again after the last one.
            // If the query raises in between, the next reading starts over instead of using a
            // partial list.
            cameraStamp_.reset();
            cameraNames_.clear();
            auto names = db->Database.PrepareKept(CameraListQuery()).GetTable();
            if (names.FieldCount() == 1)
                for (int r = 0; r < names.RowCount(); ++r) {
                    names.SetRow(r);
                    if (!names.FieldIsNull(0))
                        cameraNames_.emplace_back(names.FieldValue(0));
                }
            cameraStamp_ = stamp;
            ++CameraListReads;
        }
        // A copy, because the cached names must stay here for the next reading.
        read.Cameras = cameraNames_;

        CppSQLite3Table rows = db->Database.GetTable(EventQuery(filter));
        // LoadEventRecord reads fields 0 to 19, so a result of another width is not walked.
        if (rows.FieldCount() == EventColumnCount)
            read.Unreadable = ReadStoredRows(rows, [&] {
                auto alert = std::make_unique<TAlert>();
                LoadEventRecord(*alert, rows);
                // The file is tested here, on the reader's thread, and the answer travels with the
                // record in the form the four-argument AddSecurityLogRow takes.
                const std::string first = ImageFileAt(*alert, alert->StartTime);
                const bool exists = !first.empty() && IsRegularFile(first);
                if (exists || !existingOnly)
                    read.Rows.emplace_back(std::move(alert), exists);
                // A row left out by existingOnly must not end the walk, so the answer is true for
                // it as well.
                return true;
            });
        read.Read = true;
    } catch (...) {
        // Cameras or rows gathered before the failure may still be in the result, so Read has to
        // be checked before they are used.
        read.Read = false;
    }
    return read;
}
