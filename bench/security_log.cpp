// The security log over 100,000 stored alerts. LoadAlerts (the event query, a record and a file
// test per row, the rows put into the list, offscreen; the camera list is read again only when the
// file changed, so the best of three loads over an unchanged file does not read it) against reading
// the same event query's rows through the SQLite wrapper alone, which listing them cannot avoid:
// the ratio shows what the records, the file tests and the list add. A load after a change, which
// reads the cameras too, is noted beside it. Cases: every event, and a filter on camera, days and
// notifications. Then the pane's handlers over the full list (sort, a shift range over every row,
// Delete of 10,000 checked rows, Clear), timed once each, with the resident memory. A load is
// timed until the event reader's rows are shown.
//
// Prints after the timings:
//   ratio log-query/sql-read 100000-alerts <case>: <LoadAlerts time / reading time>
//   note security-log <step>: <seconds>; note security-log resident: <MiB>
#include "engine/corva.h"
#include "engine/event_reader.h"
#include "platform/folders.h"
#include "runtime/cpp_sqlite3.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/event_log.h"
#include "store/event_log_query.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/glyph_button.h"
#include "toolkit/list_view.h"
#include "toolkit/panel.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
// Fill divides Alerts by AlertsPerSet in whole numbers, so Alerts must stay a multiple of it:
// 100000 / 50 gives 2,000 sets, and a remainder would be dropped. The ratio line has
// "100000-alerts" written out in its text and does not follow a change made here.
constexpr int Alerts = 100000;
constexpr int AlertsPerSet = 50;

double Time(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of the rounds. The work runs once per round, so it must leave things fit for running
// again; with no rounds the result would be the starting 1e30.
double Best(int rounds, const std::function<void()>& work)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i)
        best = std::min(best, Time(work));
    return best;
}

// The resident memory at this moment, not its peak. The kernel gives VmRSS in kB after some
// blanks; stod skips the blanks and stops at the unit, so a line with 204800 kB gives 200. Without
// such a line the result is 0.
double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Runs work and lets the window take what the event reader read for it.
std::function<void()> Shown(TCorvaForm::TCorva& e, const std::function<void()>& work)
{
    // Nothing runs until the returned function is called, so a timer given it counts the work and
    // the wait together. It holds its own copy of work but only a reference to the engine, which
    // must outlive it. WaitForMoreEvents sleeps until an event comes, so the wait does not spin.
    return [&e, work] {
        work();
        while (!e.EventReader->Idle())
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
}

// Reports go to stderr, which keeps them out of the figures on stdout.
bool PrintReport(void*, const std::string& where, const std::string& message, bool, bool)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), message.c_str());
    return true;
}

// 2,000 alert sets of 50 alerts each over four cameras and a year of days, in one transaction.
void Fill(const std::string& path)
{
    CppSQLite3DB db;
    db.Open(path);
    // Outside a transaction SQLite would commit each of the 102,000 inserts by itself, and waiting
    // for the disk would take far longer than the inserts.
    db.Execute("BEGIN;");
    // The five open values are bound below in this order: prefix, count, start, trigger, finish.
    // No images are written for these sets; the rows alone are what the log lists.
    auto set = db.Prepare("INSERT INTO [sequences] ([type], [enabled], [filepath], [fileprefix], [fileext], [count], "
                          "[start], [trigger], [finish]) VALUES (1, 1, '/nowhere/', ?, 'jpg', ?, ?, ?, ?);");
    auto alert = db.Prepare("INSERT INTO [alerts] ([sequence], [trigger], [source], [enabled], [notify], [row], [col], "
                            "[numrows], [numcols], [width], [height]) VALUES (?, 2, 1, 1, ?, 3, 4, 10, 10, 640, 480);");
    const char* cameras[] = {"cam0", "cam1", "cam2", "cam3"};
    for (int s = 0; s < Alerts / AlertsPerSet; ++s) {
        // Dates count in days, so sets lie 0.18 days (4 h 19 min 12 s) apart. The last, s = 1999,
        // starts 359.82 days in, on 26 December, so all of them stay within 2026.
        const TDateTime start = EncodeDate(2026, 1, 1).Val + s * 0.18;
        set.BindText(1, cameras[s % 4]);
        set.BindInt64(2, 10 + s % 40);
        set.BindText(3, TCorvaDateTime(start).ToSqlStamp());
        // One second is 1 / 86400 of a day: the trigger comes 2 s after the start and the finish 9
        // s after it.
        set.BindText(4, TCorvaDateTime(start.Val + 2 / 86400.0).ToSqlStamp());
        set.BindText(5, TCorvaDateTime(start.Val + 9 / 86400.0).ToSqlStamp());
        set.Execute();
        // The alerts refer to their set by row number. This holds only while the sequences table
        // starts out empty: SQLite then numbers the rows from 1 in the order they are inserted.
        const long long id = s + 1;
        for (int a = 0; a < AlertsPerSet; ++a) {
            alert.BindInt64(1, id);
            // Spreads the values over 0 to 63, so a notification filter has different rows to tell
            // apart. Set 0 gets 0 to 49, set 1 gets 7 to 56, and set 3 runs from 21 to 63 and on
            // from 0 to 6.
            alert.BindInt64(2, (s * 7 + a) % 64);
            alert.Execute();
        }
    }
    db.Execute("COMMIT;");
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the QApplication is built, so this has to come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string folder = (std::filesystem::temp_directory_path() / "qvbench-log-XXXXXX").string();
    // mkdtemp writes the real name over the six X in place and needs them at the very end, which
    // is why the slash is added only afterwards.
    if (!mkdtemp(folder.data()))
        return 1;
    folder += "/";
    setenv("QUORVANE_DATA_DIR", folder.c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", folder.c_str(), 1);
    std::filesystem::create_directories(folder + "WWW/images");
    std::string error;
    if (!InstallEventDatabase(folder, ProgramFolder(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Filled before the engine is built, so the engine does not have the file open while the rows
    // go in.
    Fill(folder + EventDatabaseFileName);
    QApplication app(argc, argv);
    int result = 0;
    {
        // The hub and the form point at each other. Declared first, the hub is destroyed last and
        // outlives the form; both go before the QApplication outside this block.
        TUtility hub;
        hub.ErrorCallback = &PrintReport;
        TCorvaForm form;
        form.Utility = &hub;
        hub.MainForm = &form;
        form.Corva = std::make_unique<TCorvaForm::TCorva>(&form);
        // Set before the engine is built, to catch reports from its construction, and again here,
        // so that PrintReport is in place whatever the construction did to the callback.
        hub.ErrorCallback = &PrintReport;
        TCorvaForm::TCorva& e = *form.Corva;
        if (e.Failed()) {
            std::fprintf(stderr, "the engine could not be built\n");
            result = 1;
        } else {
            form.EventLogPanel->SetVisible(true);
            TEventDatabase& db = *e.EventDatabase;
            // The baseline of the ratio. It takes the length of every field that is not null, so
            // each value is really touched, and hands the sum to DoNotOptimize to keep the
            // compiler from dropping the loop.
            auto readRows = [&](const TEventFilter& filter) {
                db.OpenDatabase(false);
                TDatabaseBracket bracket(db);
                auto rows = db.Database.GetTable(EventQuery(filter));
                std::size_t bytes = 0;
                for (int r = 0; r < rows.RowCount(); ++r) {
                    rows.SetRow(r);
                    for (int f = 0; f < rows.FieldCount(); ++f)
                        if (!rows.FieldIsNull(f))
                            bytes += std::char_traits<char>::length(rows.FieldValue(f));
                }
                benchmark::DoNotOptimize(bytes);
            };
            // The same filter in two forms: set puts it into the window's controls for LoadAlerts,
            // filter gives it to the plain query. Both must select the same rows, or the ratio
            // compares different work.
            struct Case
            {
                const char* name;
                std::function<void()> set;
                TEventFilter filter;
            };
            TEventFilter filtered;
            filtered.Camera = "cam1";
            filtered.DaysOn = true;
            filtered.Days[0] = filtered.Days[2] = true;
            filtered.NotifyOn = true;
            filtered.Notify[3] = true;
            // The order matters: "all" sets nothing and relies on untouched controls, while
            // "filtered" leaves its settings behind.
            const Case cases[] = {
                {"all", [&] {}, TEventFilter()},
                {"filtered",
                 [&] {
                     form.SensorsFilterComboBox->SetItems({"All", "cam0", "cam1", "cam2", "cam3"});
                     // Item 0 is "All", so index 2 is "cam1", the camera named in filtered.
                     form.SensorsFilterComboBox->SetItemIndex(2);
                     form.DaysOfWeekFilterCheckBox->SetChecked(true);
                     form.MondayFilterCheckBox->SetChecked(true);
                     form.WednesdayFilterCheckBox->SetChecked(true);
                     form.NotificationFilterCheckBox->SetChecked(true);
                     form.NotifyEmailFilterCheckBox->SetChecked(true);
                 },
                 filtered},
            };
            for (const Case& c : cases) {
                const double load = Best(3, Shown(e, [&] {
                                             c.set();
                                             e.EventLog->LoadAlerts();
                                         }));
                const double read = Best(3, [&] { readRows(c.filter); });
                const double cameras = Best(3, [&] {
                    db.OpenDatabase(false);
                    TDatabaseBracket bracket(db);
                    benchmark::DoNotOptimize(db.Database.GetTable(CameraListQuery()).RowCount());
                });
                const double changed = Time(Shown(e, [&] {
                    db.OpenDatabase(false);
                    {
                        // The inner block ends the bracket before LoadAlerts starts.
                        TDatabaseBracket bracket(db);
                        // Writes back the value the row already has: the file counts as changed,
                        // but the rows stay the same for the next case.
                        db.Database.Execute("UPDATE [alerts] SET [notify] = [notify] WHERE [ROWID] = 1;");
                    }
                    e.EventLog->LoadAlerts();
                }));
                std::printf("note security-log %s rows: %d\n", c.name, form.CameraAlertList->Count());
                std::printf("note security-log %s after a change: load and one update %.3f\n", c.name, changed);
                std::printf("note security-log %s seconds: load %.3f, event query %.3f, camera query %.3f\n", c.name,
                            load, read, cameras);
                std::printf("ratio log-query/sql-read 100000-alerts %s: %.3f\n", c.name, load / read);
            }

            // The pane over the whole log, each handler once.
            form.SensorsFilterComboBox->SetItemIndex(0);
            form.DaysOfWeekFilterCheckBox->SetChecked(false);
            form.NotificationFilterCheckBox->SetChecked(false);
            form.Show();
            TListView& list = *form.CameraAlertList;
            const auto step = [](const char* name, double seconds) {
                std::printf("note security-log %s: %.3f s\n", name, seconds);
            };
            step("open", Time(Shown(e, [&] { form.AlertHistoryButtonClick(form.AlertHistoryButton); })));
            // Events are handled once, after all 200 calls, so the figure does not hold 200 trips
            // through the event loop.
            step("scroll", Time([&] {
                     for (int i = 0; i < 200; ++i)
                         list.Scroll(0, 400);
                     QApplication::processEvents();
                 }));
            step("sort", Time(Shown(e, [&] { form.EventLogColumnClick(form.EventSensorColumnTitle); })));
            // Two loads in one figure, one with the type filter and one without. The second brings
            // back the full list that the steps below work on. Shown only returns a function,
            // hence the call at the end of each line.
            step("filter", Time([&] {
                     form.TypeFilterCheckBox->SetChecked(true);
                     form.TypeFilterComboBox->SetItemIndex(0);
                     Shown(e, [&] { form.RefreshCameraAlertsButtonClick(nullptr); })();
                     form.TypeFilterCheckBox->SetChecked(false);
                     Shown(e, [&] { form.RefreshCameraAlertsButtonClick(nullptr); })();
                 }));
            // A shift click on a row, which extends the range from the last plain click. ItemTop
            // is asked after MakeVisible, since scrolling moves the row; the 2 puts the point
            // inside it.
            const auto shiftTo = [&](int row) {
                list.MakeVisible(row);
                form.CameraAlertListMouseUp(&list, TMouseButton::mbLeft, ssShift, 5, list.ItemTop(row) + 2);
            };
            step("check every row", Time([&] {
                     list.MakeVisible(0);
                     form.CameraAlertListMouseUp(&list, TMouseButton::mbLeft, 0, 5, list.ItemTop(0) + 2);
                     shiftTo(list.Count() - 1);
                 }));
            step("uncheck all but 10000", Time([&] {
                     form.CameraAlertListMouseUp(&list, TMouseButton::mbLeft, 0, 5, list.ItemTop(0) + 2);
                     shiftTo(list.Count() - 1);
                     list.MakeVisible(0);
                     form.CameraAlertListMouseUp(&list, TMouseButton::mbLeft, 0, 5, list.ItemTop(0) + 2);
                     // Rows count from 0, so the range from row 0 to row 9999 is 10,000 rows.
                     shiftTo(9999);
                 }));
            const int before = list.Count();
            step("delete 10000", Time(Shown(e, [&] { form.DeleteCameraAlertButtonClick(nullptr); })));
            // Shows by the list's own count how many rows the delete took, to hold against the
            // 10,000 in the step's name.
            std::printf("note security-log deleted rows: %d\n", before - list.Count());
            step("clear", Time(Shown(e, [&] { form.ClearCameraAlertsButtonClick(nullptr); })));
            std::printf("note security-log resident: %.0f MiB\n", ResidentMiB());
        }
        // Reached after a failed start too. The list's records go first, while the engine still
        // exists, and then the engine, while the form it was built on is still there.
        FreeSecurityLogRecords(*form.CameraAlertList);
        form.Corva.reset();
    }
    // Comes after the block, when the engine that used the folder is gone, and also runs when the
    // engine could not be built.
    std::filesystem::remove_all(folder);
    return result;
}
