// Loading the security log from a database written by the store's own writers: which events are
// listed, the camera filter's choices, the image-file filter, the rows as the user sees them, and
// damaged databases that list what still reads.
#include "security_log_fixture.h"

#include "store/event_log_query.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"

#include <filesystem>
#include <functional>
#include <random>

namespace {

using storetest::Rows;
using storetest::Single;

class EventLogLoadTest : public storetest::SecurityLogTest
{
};

// The log has one row per enabled alert, not per set: two alerts on one set share the
// SequenceRowId but differ in RowId. A recording has no alert and depends on its sequence's own
// [enabled].
TEST_F(EventLogLoadTest, EnabledAlertsAndRecordingsAreListedOncePerAlert)
{
    const int set = AlertSet("door", t0, 5);
    Alert(set, t0);
    // A second alert row on the same set, as a database written by an earlier version may hold:
    // the engine now commits one alert with its set.
    storetest::RunSql(DatabasePath(),
                      "INSERT INTO [alerts] ([sequence], [trigger], [source], [enabled], [notify], [row], [col], "
                      "[numrows], [numcols], [width], [height]) SELECT [sequence], [trigger], [source], [enabled], "
                      "[notify], [row], [col], [numrows], [numcols], [width], [height] FROM [alerts] WHERE [sequence] = " +
                          std::to_string(set) + ";");
    // Switched off directly in the table, as the load must go by the stored [enabled] value.
    const int hidden = Recording("yard", Seconds(t0, 60), 3);
    storetest::RunSql(DatabasePath(), "UPDATE [sequences] SET [enabled] = 0 WHERE [ROWID] = " + std::to_string(hidden));

    ASSERT_TRUE(Load());
    ASSERT_EQ(List().Count(), 2) << "two alerts on one enabled set, the disabled recording left out";
    EXPECT_EQ(Record(0).SequenceRowId, set);
    EXPECT_EQ(Record(1).SequenceRowId, set);
    EXPECT_NE(Record(0).RowId, Record(1).RowId);

    // The sequence itself stays enabled here, so this shows that an alert set is not listed as if
    // it were a recording once its alerts are off.
    storetest::RunSql(DatabasePath(), "UPDATE [alerts] SET [enabled] = 0;");
    ASSERT_TRUE(Load());
    EXPECT_EQ(List().Count(), 0) << "an enabled set without enabled alerts lists nothing";
}

// A camera is a file prefix, and repeated prefixes give one entry: two recordings of "door" offer
// "All" and "door", which would select the same rows, so the box is disabled.
TEST_F(EventLogLoadTest, TheCameraFilterOffersAChoiceOnlyWithTwoCameras)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> prefixes;
        std::vector<std::string> items;
        bool enabled;
    };
    const Case cases[] = {
        {"one camera", {"door", "door"}, {"All", "door"}, false},
        {"two cameras, in name order", {"yard", "door"}, {"All", "door", "yard"}, true},
    };
    for (const Case& c : cases) {
        // The cases share one database, so the recordings of the case before must go or their
        // prefixes would still be offered.
        storetest::RunSql(DatabasePath(), "DELETE FROM [sequences];");
        // Spaces the recordings a minute apart: the first starts at t0, the second at t0 plus 60
        // seconds.
        double minute = 0;
        for (const std::string& prefix : c.prefixes)
            Recording(prefix, Seconds(t0, 60 * minute++), 2, false);
        ASSERT_TRUE(Load()) << c.what;
        EXPECT_EQ(form->SensorsFilterComboBox->Items(), c.items) << c.what;
        EXPECT_EQ(form->SensorsFilterComboBox->Enabled(), c.enabled) << c.what;
    }
}

// The item list alone cannot tell a kept list from one read again with the same result, so the
// engine's CameraListReads counter is compared as well.
TEST_F(EventLogLoadTest, TheCameraListIsReadAgainExactlyWhenTheFileChanged)
{
    struct Step
    {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> items;
        // Whether the load after this step must read the camera list: the counter then rises by
        // exactly 1, otherwise by 0.
        bool read;
    };
    // The steps run in this order on one database and build on each other: "yard" comes with the
    // fourth step and goes when it is disabled. In the last step "hall" goes because its only
    // alert is off, while "door" stays because it is a recording.
    const Step steps[] = {
        {"the first load", [] {}, {"All", "door"}, true},
        {"nothing changed", [] {}, {"All", "door"}, false},
        {"only the filter changed", [&] { form->TypeFilterCheckBox->SetChecked(true); }, {"All", "door"}, false},
        {"a recording written through this connection",
         [&] {
             // Undoes the filter of the step before, so that the new recording is the only thing
             // this step tests.
             form->TypeFilterCheckBox->SetChecked(false);
             Recording("yard", Seconds(t0, 60), 2, false);
         },
         {"All", "door", "yard"},
         true},
        {"an alert recorded by the engine", [&] { Alert(AlertSet("hall", Seconds(t0, 120), 3, false), Seconds(t0, 120)); },
         {"All", "door", "hall", "yard"}, true},
        {"a recording disabled by another program",
         [&] { storetest::RunSql(DatabasePath(), "UPDATE [sequences] SET [enabled] = 0 WHERE [fileprefix] = 'yard';"); },
         {"All", "door", "hall"},
         true},
        {"the connection opened afresh on a copy put in the file's place",
         [&] {
             // VACUUM INTO writes the same content to a new file, so the items stay as they were
             // and only the counter shows that the list was read again. The -wal and -shm files
             // belong to the old database and must go before the rename, or SQLite could pair them
             // with the new file.
             const std::string copy = Data("copy.dat");
             storetest::RunSql(DatabasePath(), "VACUUM INTO " + SqlLiteral(copy) + ";");
             for (const char* part : {"-wal", "-shm"})
                 std::filesystem::remove(DatabasePath() + part);
             std::filesystem::rename(copy, DatabasePath());
         },
         {"All", "door", "hall"},
         true},
        {"an alert disabled by another program",
         [&] { storetest::RunSql(DatabasePath(), "UPDATE [alerts] SET [enabled] = 0;"); },
         {"All", "door"},
         true},
    };
    Recording("door", t0, 2, false);
    for (const Step& step : steps) {
        step.change();
        // Taken after the change and right before the load, so reads caused by the change itself
        // are not counted.
        const int reads = engine->EventLog->CameraListReads;
        ASSERT_TRUE(Load()) << step.what;
        EXPECT_EQ(form->SensorsFilterComboBox->Items(), step.items) << step.what;
        EXPECT_EQ(engine->EventLog->CameraListReads - reads, step.read ? 1 : 0) << step.what;
    }
}

TEST_F(EventLogLoadTest, TheChosenCameraFiltersAndStaysChosen)
{
    Recording("door", t0, 2, false);
    Recording("yard", Seconds(t0, 60), 2, false);
    ASSERT_TRUE(Load());
    // The choices are "All", "door", "yard", so index 2 is "yard".
    form->SensorsFilterComboBox->SetItemIndex(2);
    ASSERT_TRUE(Load());
    ASSERT_EQ(List().Count(), 1);
    EXPECT_EQ(List().Item(0)->SubItem(3), "yard");
    // The load fills the choices as well, and must not fall back to "All" while doing so.
    EXPECT_EQ(form->SensorsFilterComboBox->ItemIndex(), 2);
}

TEST_F(EventLogLoadTest, TheImageFileFilterDropsARowWhoseFirstImageWasDeleted)
{
    Recording("door", t0, 3);
    Recording("yard", Seconds(t0, 60), 3);
    // Only the first of the three images is removed; the other two stay on disk and still do not
    // save the row.
    std::filesystem::remove(ImageFile("door", t0));

    ASSERT_TRUE(Load());
    ASSERT_EQ(List().Count(), 2);
    // "door" was stored first and is therefore the lower row, because newer sequences come first.
    EXPECT_EQ(List().Item(1)->SubItem(3), "door");
    EXPECT_EQ(List().Item(1)->SubItemImage(0), -1) << "listed, without the playback picture";
    // Picture 2 in the first column marks a row that can be played back, -1 means no picture.
    EXPECT_EQ(List().Item(0)->SubItemImage(0), 2);

    form->ImageFilesFilterCheckBox->SetChecked(true);
    ASSERT_TRUE(Load());
    ASSERT_EQ(List().Count(), 1);
    EXPECT_EQ(List().Item(0)->SubItem(3), "yard");
}

// Compares a whole row, texts and pictures of all twelve columns, so a value that slips into a
// neighbouring column is noticed as well as a wrong one.
TEST_F(EventLogLoadTest, AnAlertsRowAndARecordingsRowShowWhatWasStored)
{
    const int set = AlertSet("door", t0, 5);
    Alert(set, t0, 1);
    // Starts a day before the alert's set but is written after it. It must still be listed first,
    // so the rows follow the order of storing, not the start time.
    const int run = Recording("yard", storetest::At(2026, 12, 13, 15, 4, 5), 4);
    ASSERT_TRUE(Load());
    ASSERT_EQ(List().Count(), 2);

    struct Shown
    {
        int picture;
        std::vector<std::string> texts;
        std::vector<int> pictures;
    };
    auto shown = [&](int row) {
        Shown s{List().Item(row)->ImageIndex(), {}, {}};
        // Column 0 holds the playback picture, 1 the picture for the kind of row, 2 the image
        // count, 3 the camera, 4 the weekday, 5 the start time, and 6 to 11 one picture per notify
        // bit.
        for (int sub = 0; sub < 12; ++sub) {
            s.texts.push_back(List().Item(row)->SubItem(sub));
            s.pictures.push_back(List().Item(row)->SubItemImage(sub));
        }
        return s;
    };
    const Shown alert = shown(1);  // the newer sequence, the recording, comes first
    EXPECT_EQ(alert.picture, 3);
    EXPECT_EQ(alert.texts, (std::vector<std::string>{"", "", "5", "door", "Mon", "14 Dec 2026 - 10:00:00 AM", "", "",
                                                     "", "", "", ""}));
    // The kind is picture 5 for an alert and 6 for a recording. Column 6 belongs to the lowest
    // notify bit, the only one set here.
    EXPECT_EQ(alert.pictures, (std::vector<int>{2, 5, -1, -1, -1, -1, 1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Record(1).Type, 1);
    EXPECT_EQ(std::to_string(Record(1).RowId), Single(DatabasePath(), "SELECT [ROWID] FROM [alerts];"));
    EXPECT_EQ(Record(1).SequenceRowId, set);
    EXPECT_EQ(Record(1).TriggerIndex, 2);
    // Frames are one second apart, so trigger index 2 puts the alert two seconds after the start,
    // at 10:00:02.
    EXPECT_EQ(Record(1).AlertTime.ToSqlStamp(), TCorvaDateTime(Seconds(t0, 2)).ToSqlStamp());

    const Shown recording = shown(0);
    EXPECT_EQ(recording.texts, (std::vector<std::string>{"", "", "4", "yard", "Sun", "13 Dec 2026 - 03:04:05 PM", "",
                                                         "", "", "", "", ""}));
    EXPECT_EQ(recording.pictures, (std::vector<int>{2, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Record(0).Type, 2);
    EXPECT_EQ(Record(0).RowId, 0) << "a recording has no alert";
    EXPECT_EQ(Record(0).SequenceRowId, run);
    // Four images from 15:04:05, one per second, end at 15:04:08: the finish is the time of the
    // last image, not one interval after it.
    EXPECT_EQ(Record(0).FinishTime.ToSqlStamp(), TCorvaDateTime(storetest::At(2026, 12, 13, 15, 4, 8)).ToSqlStamp());
}

// Each case starts from a fresh database, damages it, closes it and takes a copy of its bytes.
// After a load the file must equal that copy, so reading a damaged database may neither repair nor
// replace it.
TEST_F(EventLogLoadTest, ADamagedDatabaseListsWhatReadsAndIsLeftAsItWas)
{
    struct Case
    {
        const char* what;
        std::function<void()> damage;
        int rows;
    };
    const std::string db = DatabasePath();
    const Case cases[] = {
        {"random bytes",
         [&] {
             // The fixed seed gives the same bytes in every run, so a failure can be repeated.
             std::mt19937 random(7);
             std::string bytes(8192, '\0');
             for (char& b : bytes)
                 b = static_cast<char>(random());
             qvtest::WriteFile(db, bytes);
         },
         0},
        {"cut short",
         [&] {
             Recording("door", t0, 2, false);
             // Closed before the cut, so that no open connection is working on the file while it
             // is halved.
             engine->EventDatabase->CloseDatabase(true);
             std::filesystem::resize_file(db, std::filesystem::file_size(db) / 2);
         },
         0},
        {"a schema the store refuses",
         [&] {
             Recording("door", t0, 2, false);
             engine->EventDatabase->CloseDatabase(true);
             storetest::RunSql(db, "CREATE TABLE [extra] ([x]);");
         },
         0},
        {"numbers and stamps that do not read",
         [&] {
             // Three recordings, two of them damaged, and two rows expected: one damaged value
             // still gives a row, the other costs its row and is reported.
             Recording("door", t0, 2, false);
             const int bad = Recording("hall", Seconds(t0, 60), 2, false);
             const int odd = Recording("yard", Seconds(t0, 120), 2, false);
             storetest::RunSql(db, "UPDATE [sequences] SET [count] = 'many' WHERE [ROWID] = " + std::to_string(bad) +
                                       "; UPDATE [sequences] SET [start] = 'soon' WHERE [ROWID] = " +
                                       std::to_string(odd) + ";");
         },
         2},
    };
    for (const Case& c : cases) {
        // The engine must let go of the file before it is removed, or it would keep using the
        // deleted one.
        engine->EventDatabase->CloseDatabase(true);
        std::filesystem::remove(db);
        storetest::MakeEventDatabase(db);
        c.damage();
        engine->EventDatabase->CloseDatabase(true);
        // Read only after the close, so that what the damage step wrote is part of the copy and
        // not taken for a change made by the load.
        const std::string before = qvtest::ReadFile(db);
        reports.Clear();

        // The result is ignored on purpose, as the cases are judged by the rows listed, the
        // reports made and the bytes left in the file.
        Load();
        EXPECT_EQ(List().Count(), c.rows) << c.what;
        // One damaged database may give one report at most, not one for each row or query.
        EXPECT_LE(reports.Items().size(), 1u) << c.what;
        engine->EventDatabase->CloseDatabase(true);
        EXPECT_EQ(qvtest::ReadFile(db), before) << c.what << ": the file was changed";
    }
    // The reports are cleared in each round, so this looks at the last case only.
    EXPECT_EQ(ReportsOf("TEventLog::LoadAlerts").size(), 1u) << "the unreadable row is reported once";
}

}  // namespace
