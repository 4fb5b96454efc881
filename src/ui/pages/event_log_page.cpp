// The event log's exchange with the window: the recording of an alert, which reads the alert's state
// from the engine and lists it at the top of the security log, and the loading of the log through
// the filter panel by the event reader.
#include "store/event_log.h"

#include "alarmio/output_ports.h"
#include "engine/corva.h"
#include "engine/event_reader.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "platform/atomic_file.h"
#include "runtime/cpp_sqlite3.h"
#include "runtime/utility.h"
#include "store/alert.h"
#include "store/event_database.h"
#include "store/event_log_query.h"
#include "store/images.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/edit.h"
#include "toolkit/panel.h"
#include "ui/controls/corva_string_grid.h"
#include "toolkit/draw_grid.h"
#include "toolkit/list_view.h"
#include "video/camera.h"
#include "video/corva_image_list.h"

#include <algorithm>
#include <limits>

namespace {

// The capture time a frame-buffer image carries in its name; zero when the name holds no stamp.
TCorvaDateTime CaptureTime(const TCorvaImageList& buffer, int index)
{
    TCorvaDateTime time;
    // at() throws when the index lies outside the names. AddAlert relies on that for an empty
    // buffer, and an index of -1 becomes a huge unsigned number and throws too.
    if (!time.FromFileStamp(buffer.Names().at(static_cast<std::size_t>(index))))
        time = TCorvaDateTime();
    return time;
}

// [notify]: the actions enabled for the alert.
int NotifyBitsOf(const TCorvaForm::TCorva& engine)
{
    // One bit for each action, in the order of the filter panel's notify boxes: saving images and
    // sending e-mail together give 1 + 8 = 9.
    int bits = 0;
    if (engine.Images->Configuration->SaveImages)
        bits |= 1;
    if (engine.FTP->Configuration->UploadImages)
        bits |= 2;
    if (engine.Run->Configuration->RunPrograms)
        bits |= 4;
    if (engine.Email->Configuration->NotifyByEmail)
        bits |= 8;
    if (engine.SMS->Configuration->NotifyBySMS)
        bits |= 16;
    // The siren's bit needs both switches, the outputs as a whole and the klaxon.
    if (engine.OutputPorts->Configuration->EnableOutputs && engine.OutputPorts->Configuration->EnableKlaxon)
        bits |= 32;
    return bits;
}

// The filter panel's conditions as they stand; camera is the prefix chosen before the reload.
TEventFilter ReadEventFilter(const TCorvaForm& f, const std::string& camera)
{
    TEventFilter filter;
    filter.Camera = camera;
    const TCorvaStringGrid& grid = *f.StringGrid;
    filter.CellsOn = f.CellsFilterCheckBox->Checked();
    for (const TGridCell& cell : grid.SelectedCells)
        filter.Cells.push_back({cell.Column, cell.Row});
    // The number of cells in the whole grid: 12 rows of 16 columns give 192.
    filter.GridCells = grid.RowCount() * grid.ColCount();
    // Types count from 1 and the box's items from 0: "Security Alerts" is item 0 and type 1,
    // "Recorded Images" is item 1 and type 2. With no item chosen the type condition stays off.
    if (f.TypeFilterCheckBox->Checked() && f.TypeFilterComboBox->ItemIndex() >= 0)
        filter.Type = f.TypeFilterComboBox->ItemIndex() + 1;
    if (f.CountLessFilterCheckBox->Checked())
        filter.CountAtMost = ParseCount(f.CountLessFilterEdit->Text());
    if (f.CountMoreFilterCheckBox->Checked())
        filter.CountAtLeast = ParseCount(f.CountMoreFilterEdit->Text());
    // An empty result means that the condition is off, which keeps an unticked box apart from any
    // date the picker happens to hold.
    const auto picked = [](const TCheckBox* box, const TDateTimePicker* picker) -> std::optional<TDateTime> {
        if (!box->Checked())
            return std::nullopt;
        return TDateTime(picker->DateTime());
    };
    filter.TimeBefore = picked(f.BeforeTimeFilterCheckBox, f.BeforeTimeFilterDateTimePicker);
    filter.TimeAfter = picked(f.AfterTimeFilterCheckBox, f.AfterTimeFilterDateTimePicker);
    filter.DateBefore = picked(f.BeforeDateFilterCheckBox, f.BeforeDateFilterDateTimePicker);
    filter.DateAfter = picked(f.AfterDateFilterCheckBox, f.AfterDateFilterDateTimePicker);
    filter.DaysOn = f.DaysOfWeekFilterCheckBox->Checked();
    // Monday comes first, so Days[0] is Monday and Days[6] is Sunday.
    const TCheckBox* days[] = {f.MondayFilterCheckBox,   f.TuesdayFilterCheckBox, f.WednesdayFilterCheckBox,
                               f.ThursdayFilterCheckBox, f.FridayFilterCheckBox,  f.SaturdayFilterCheckBox,
                               f.SundayFilterCheckBox};
    for (std::size_t i = 0; i < 7; ++i)
        filter.Days[i] = days[i]->Checked();
    filter.NotifyOn = f.NotificationFilterCheckBox->Checked();
    // The same order as the bits of NotifyBitsOf: entry 0 is bit 1 (save), entry 5 is bit 32
    // (siren).
    const TCheckBox* notify[] = {f.NotifySaveFilterCheckBox,  f.NotifyUploadFilterCheckBox, f.NotifyRunFilterCheckBox,
                                 f.NotifyEmailFilterCheckBox, f.NotifySMSFilterCheckBox,    f.NotifySirenFilterCheckBox};
    for (std::size_t i = 0; i < 6; ++i)
        filter.Notify[i] = notify[i]->Checked();
    return filter;
}

}  // namespace

// Collects the filter and the sort order on the window's side and hands the reading to the event
// reader. True means that the read was asked for, not that it is done: the rows arrive later
// through ShowAlerts.
bool TEventLog::LoadAlerts()
{
    TCorvaForm* form = Utility ? Utility->MainForm : nullptr;
    if (!form || !form->Corva || !form->Corva->EventReader)
        return false;
    TCorvaForm& f = *form;
    TCorvaForm::TCorva& engine = *f.Corva;
    // The prefix chosen now filters; the choice is put back by position once the rows are shown.
    const TComboBox& cameras = *f.SensorsFilterComboBox;
    // No selection (-1) is taken as position 0, "All", which filters by no camera.
    CameraFilterIndex = std::max(0, cameras.ItemIndex());
    const std::string camera =
        CameraFilterIndex > 0 && CameraFilterIndex < cameras.ItemCount() ? cameras.Item(CameraFilterIndex) : "";
    TEventFilter filter = ReadEventFilter(f, camera);
    filter.SortKey = SortKey;
    filter.Descending = Descending;
    const bool existingOnly = f.ImageFilesFilterCheckBox->Checked();
    if (engine.SecurityLogMode)
        engine.SetStatusMessage(true, ReadingLogStatus, 0, false, false, clWhite);
    // The filter is captured by value: the callback runs after this method may have returned, and
    // must not look at the controls. The first callback reads, the one it returns shows the rows.
    engine.EventReader->Read(TEventReader::TList::SecurityLog, engine.EventDatabase->DatabasePath,
                             [this, filter, existingOnly](TEventDatabase* db, const std::string& why) {
                                 // The rows own their alerts and cannot be copied. The shared
                                 // pointer lets the returned callback be copied while the rows
                                 // stay in one place.
                                 auto read = std::make_shared<TAlertRows>(ReadAlerts(db, why, filter, existingOnly));
                                 return [this, read] { ShowAlerts(*read); };
                             });
    return true;
}

// Replaces the list with the rows read and takes their alerts over, so the result is used up
// afterwards. The camera box is rebuilt from the same read.
void TEventLog::ShowAlerts(TAlertRows& read)
{
    TCorvaForm* form = Utility ? Utility->MainForm : nullptr;
    if (!form || !form->Corva)
        return;
    TCorvaForm& f = *form;
    TListView& list = *f.CameraAlertList;
    Loaded = read.Read;
    {
        TListUpdate update(list);
        // The items hold plain pointers to their alerts, so the records are freed before Clear
        // drops the last way to reach them.
        FreeSecurityLogRecords(list);
        list.Clear();
        for (auto& [alert, exists] : read.Rows)
            AddSecurityLogRow(list, std::move(alert), false, exists);
    }
    if (!read.NotOpened.empty())
        Utility->ReportError("TCorvaForm::TCorva::OpenDatabase", read.NotOpened);
    if (read.Unreadable > 0)
        Utility->ReportError("TEventLog::LoadAlerts", UnreadableRowsMessage(read.Unreadable, "events"));

    TComboBox& cameras = *f.SensorsFilterComboBox;
    std::vector<std::string> items{"All"};
    items.insert(items.end(), read.Cameras.begin(), read.Cameras.end());
    cameras.SetItems(items);
    // The choice is kept by position. With "All" and two cameras there are 3 items, so an old
    // position 3 no longer exists and falls back to "All".
    if (CameraFilterIndex >= cameras.ItemCount())
        CameraFilterIndex = 0;
    cameras.SetItemIndex(CameraFilterIndex);
    // "All" and one camera leave nothing to choose.
    cameras.SetEnabled(cameras.ItemCount() > 2);
    // Replaces the "reading" status set by LoadAlerts; outside the log the status line belongs to
    // others.
    if (f.Corva->SecurityLogMode)
        f.Corva->SetStatusMessage(true, LogStatus, 0, false, false, clWhite);
}

// Fills the alert from the engine's present state without touching the database. False means that
// there is no window or engine; an empty image buffer ends in an exception, which AddAlert
// catches.
bool TEventLog::DescribeAlert(TAlert& alert) const
{
    TCorvaForm* form = Utility ? Utility->MainForm : nullptr;
    if (!form || !form->Corva)
        return false;
    const TCorvaForm::TCorva& engine = *form->Corva;
    const TCorvaImageList& buffer = *engine.ImageBuffer;
    const TCamera::TConfiguration& camera = *engine.Camera->Configuration;
    const TImages::TConfiguration& images = *engine.Images->Configuration;

    const int n = buffer.Count();
    const int before = camera.ImagesBefore;
    // The trigger image follows the images kept from before the motion. With 5 before, a buffer of
    // 12 gives index 5; a buffer of 4 is too short and gives its last image, 3.
    alert.TriggerIndex = n > before ? before : n - 1;
    alert.Source = 1;
    alert.Notify = NotifyBitsOf(engine);
    // The engine counts rows and columns from 0, the stored alert from 1.
    alert.Row = engine.MotionRow + 1;
    alert.Col = engine.MotionColumn + 1;
    alert.NumRows = form->StringGrid->RowCount();
    alert.NumCols = form->StringGrid->ColCount();
    alert.Width = buffer.Width;
    alert.Height = buffer.Height;
    alert.FilePath = images.EffectiveFolder();
    alert.FilePrefix = EffectiveFilePrefix(images.FileNamePrefix);
    alert.FileExt = camera.CompressImages ? "jpg" : "bmp";
    // An empty buffer has no image 0: the alert cannot be recorded.
    alert.StartTime = CaptureTime(buffer, 0);
    alert.AlertTime = CaptureTime(buffer, alert.TriggerIndex);
    alert.FinishTime = CaptureTime(buffer, n - 1);
    return true;
}

// Describes the alert, stores it, then shows it. True when the alert was stored and what the
// window needs could be read back; in the log its row must have been added too.
bool TEventLog::AddAlert(std::int64_t imageSetId)
{
    TCorvaForm* form = Utility ? Utility->MainForm : nullptr;
    if (!form || !form->Corva)
        return false;
    TCorvaForm::TCorva& engine = *form->Corva;
    // Set before anything can fail, so the flag is also up when the recording does not succeed.
    engine.AlertRecorded = true;
    TAlert alert;
    try {
        if (!DescribeAlert(alert))
            return false;
    } catch (...) {
        return false;  // an empty buffer has no image 0: the alert cannot be recorded
    }
    TStoredAlert stored = StoreAlert(*engine.EventDatabase, alert, imageSetId);
    return ShowStoredAlert(stored);
}

// Works on the database alone and gathers in the result what ShowStoredAlert needs for the window.
// Storing and reading back are marked separately, since the second can fail after the first has
// succeeded.
TEventLog::TStoredAlert TEventLog::StoreAlert(TEventDatabase& db, const TAlert& described, std::int64_t imageSetId)
{
    TStoredAlert stored;
    // Only an error before the alert is stored counts as a failure. One that comes later, while
    // reading back, leaves Failure empty.
    const TReportFn failed = [&stored](const std::string&, const std::string& message) {
        if (!stored.Stored)
            stored.Failure = message;
    };
    Guarded("TEventLog::AddAlert", failed, [&] {
        // The archive commits its set together with the alert's row, which is then only shown. A
        // set without its alert gets its row; without a set, the alert gets an empty one,
        // committed with it.
        TAlert alert(described);
        // A negative id means that there is no image set. The upper bound keeps the cast to int
        // from changing the number.
        if (imageSetId >= 0 && imageSetId <= std::numeric_limits<int>::max()) {
            const int set = static_cast<int>(imageSetId);
            stored.AlertId = db.AlertOfSequence(set);
            if (stored.AlertId < 0)
                stored.AlertId = db.StoreAlertOf(alert, set);
        } else {
            // An alert without a set has no image files, so it carries no folder or extension.
            alert.FilePath.clear();
            alert.FileExt.clear();
            stored.AlertId = db.StoreAlert(alert, {});
        }
        stored.Stored = stored.AlertId >= 0;
        // Leaves through Guarded, which hands the message to the reporter above and so into
        // Failure.
        if (!stored.Stored)
            throw Exception("The alert was not stored");

        if (!db.OpenDatabase(false))
            return;
        TDatabaseBracket bracket(db);
        // The trigger time of the newest alert that is still enabled. This need not be the one
        // just stored; with no such alert LastAlert keeps its initial value.
        auto last = db.Database.GetTable(
            "SELECT [sequences].[trigger] FROM [sequences] LEFT JOIN [alerts] ON [sequences].[ROWID] = "
            "[alerts].[sequence] WHERE [alerts].[enabled] = 1 ORDER BY [alerts].[ROWID] DESC LIMIT 1;");
        if (last.RowCount() == 1 && last.FieldCount() == 1) {
            last.SetRow(0);
            stored.LastAlert = FieldTime(last, 0);
        }
        // Set even when no row was found: it says that the query ran, not that there is a last
        // alert.
        stored.LastAlertRead = true;

        auto query = db.Database.Prepare(std::string("SELECT ") + EventColumns +
                                         " FROM [sequences] LEFT JOIN [alerts] ON [sequences].[ROWID] = "
                                         "[alerts].[sequence] WHERE [alerts].[ROWID] = ?;");
        query.BindInt64(1, stored.AlertId);
        auto row = query.GetTable();
        // Without exactly one complete row there is nothing to list, and Row stays empty.
        if (row.RowCount() != 1 || row.FieldCount() != EventColumnCount)
            return;
        row.SetRow(0);
        auto record = std::make_unique<TAlert>();
        LoadEventRecord(*record, row);
        stored.Row = std::move(record);
    });
    return stored;
}

// Brings the engine's last alert up to date, then adds the row if the log is open. If the last
// alert could not be read back the result is false, even for an alert that was stored.
bool TEventLog::ShowStoredAlert(TStoredAlert& stored)
{
    TCorvaForm* form = Utility ? Utility->MainForm : nullptr;
    if (!form || !form->Corva || !stored.LastAlertRead)
        return false;
    TCorvaForm::TCorva& engine = *form->Corva;
    engine.LastAlert = stored.LastAlert;
    engine.SetStatusMessage(false);
    // Outside the log no row is added, and the result tells only whether the alert was stored.
    if (!engine.SecurityLogMode || !stored.Stored)
        return stored.Stored;
    if (!stored.Row)
        return false;
    // The new alert goes above the rows already listed; ShowAlerts passes false so that its rows
    // keep the order they were read in.
    AddSecurityLogRow(*form->CameraAlertList, std::move(stored.Row), true);
    return true;
}
