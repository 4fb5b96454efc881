// The alert store: each alert recorded with its own image set, its notify bits, cell and sizes,
// the last alert on the status line and the new first row of the security log.
#include "store_engine_fixture.h"

#include "alarmio/output_ports.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "runtime/corva_date_time.h"
#include "store/alert.h"
#include "store/event_log.h"
#include "store/images.h"
#include "toolkit/draw_grid.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image.h"

namespace {

using storetest::At;
using storetest::Rows;
using storetest::Single;

// The tests fill the image buffer and then call AddAlert, either with the id of a set the archive
// has written or with -1 when nothing was archived. The stored rows are read back through a
// separate connection, so they check what reached the file.
class AlertStoreTest : public storetest::StoreEngineTest
{
protected:
    // n frames one second apart from start, named as the image store names them.
    void FillBuffer(int n, TDateTime start)
    {
        // Tests call this once per case, and frames left from a longer case would change the
        // trigger.
        engine->ImageBuffer->Clear();
        // A TDateTime counts days, so one second is 1 / 86400. The stamp in the name matters: a
        // frame whose name has none cannot be stored as an alert without an archive.
        for (int i = 0; i < n; ++i)
            engine->ImageBuffer->Add(TImage(4, 3), "cam" + TCorvaDateTime(start.Val + i / 86400.0).ToFileStamp());
    }
    static std::string SqlStamp(TDateTime when) { return TCorvaDateTime(when).ToSqlStamp(); }
    // The archive's set, written as the archive writes it.
    int ArchivedSet(int images)
    {
        // Starts as -1, the same value that tells AddAlert there is no archived set.
        int id = -1;
        const TCorvaDateTime start(t0);
        EXPECT_TRUE(engine->EventDatabase->StartImageSequence(1, start, "/archive/", "cam", "jpg", &id));
        for (int i = 0; i < images; ++i)
            EXPECT_TRUE(engine->EventDatabase->AddImage(1, TCorvaDateTime(t0.Val + i / 86400.0), id));
        return id;
    }
    std::vector<std::string> AlertRow(const std::string& columns)
    {
        const auto rows = Rows(DatabasePath(), "SELECT " + columns + " FROM [alerts];");
        // Any number of rows other than one comes back as a text such as "<2 rows>", so a failed
        // comparison shows how many there were.
        return rows.size() == 1 ? rows[0] : std::vector<std::string>{"<" + std::to_string(rows.size()) + " rows>"};
    }
    const TDateTime t0 = At(2026, 12, 14, 10, 0, 0);
};

// The trigger index is the smaller of the images before and the last frame's index. With 10
// before, 30 frames give 10, 5 frames give 4, and 10 frames give 9, as index 10 does not exist
// there. A single frame gives 0.
TEST_F(AlertStoreTest, TheTriggerIsTheFrameAfterThoseBeforeItOrTheLastFrame)
{
    struct Case
    {
        int frames;
        int before;
        const char* trigger;
    };
    const Case cases[] = {{30, 10, "10"}, {5, 10, "4"}, {11, 10, "10"}, {10, 10, "9"}, {1, 0, "0"}};
    for (const Case& c : cases) {
        // AlertRow expects exactly one alert, so the one from the case before must go.
        storetest::RunSql(DatabasePath(), "DELETE FROM [alerts];");
        FillBuffer(c.frames, t0);
        engine->Camera->Configuration->ImagesBefore = c.before;
        const int set = ArchivedSet(c.frames);
        ASSERT_TRUE(engine->EventLog->AddAlert(set)) << c.frames << " frames";
        EXPECT_EQ(AlertRow("[trigger], [sequence], [source], [enabled]"),
                  (std::vector<std::string>{c.trigger, std::to_string(set), "1", "1"}))
            << c.frames << " frames, " << c.before << " before";
    }
}

// The set of the other copy has the newer id, so an alert that simply took the latest sequence
// would link the wrong one.
TEST_F(AlertStoreTest, TheAlertLinksTheArchivedSetItWasGivenNotTheNewestOne)
{
    FillBuffer(30, t0);
    engine->Images->Configuration->SaveImages = true;
    const int archived = ArchivedSet(30);
    // Another copy writes a set after the archive did.
    ASSERT_TRUE(engine->EventDatabase->StartImageSequence(2, TCorvaDateTime(t0), "/rec/", "door", "jpg"));
    ASSERT_TRUE(engine->EventLog->AddAlert(archived));
    EXPECT_EQ(AlertRow("[sequence], [notify]"), (std::vector<std::string>{std::to_string(archived), "1"}));
    // The archive's set and the other copy's: given an id, AddAlert writes no set of its own.
    EXPECT_EQ(Single(DatabasePath(), "SELECT COUNT(*) FROM [sequences];"), "2");
    EXPECT_TRUE(engine->AlertRecorded);
}

// The set written here only gives the alert something to refer to: its count is 0, it has no image
// rows, and its times come from the buffer. With 30 frames and 10 before, the start is frame 0,
// the trigger frame 10 and the finish frame 29.
TEST_F(AlertStoreTest, WithoutAnArchiveAnEmptyTypeOneSetIsWrittenFirst)
{
    FillBuffer(30, t0);
    engine->Camera->Configuration->ImagesBefore = 10;
    engine->Images->Configuration->FileNamePrefix = "";
    ASSERT_TRUE(engine->EventLog->AddAlert(-1));
    const auto sets = Rows(DatabasePath(), "SELECT [ROWID], [type], [filepath], [fileext], [fileprefix], [count], "
                                           "[start], [trigger], [finish], [enabled] FROM [sequences];");
    ASSERT_EQ(sets.size(), 1u);
    // The ROWID is compared with itself because its value does not matter; the alert must link to
    // it below. The empty prefix is stored as "Quorvane".
    EXPECT_EQ(sets[0], (std::vector<std::string>{sets[0][0], "1", "", "", "Quorvane", "0", SqlStamp(t0),
                                                 SqlStamp(t0.Val + 10 / 86400.0), SqlStamp(t0.Val + 29 / 86400.0),
                                                 "1"}));
    EXPECT_EQ(AlertRow("[sequence]"), std::vector<std::string>{sets[0][0]});
    EXPECT_EQ(Single(DatabasePath(), "SELECT COUNT(*) FROM [images];"), "0");
}

// The bits are 1 for the archive, 2 upload, 4 programs, 8 e-mail, 16 SMS and 32 outputs. Upload
// with programs is therefore 2 + 4 = 6, and everything is 63.
TEST_F(AlertStoreTest, NotifyBitsSayWhichActionsWereEnabled)
{
    struct Case
    {
        const char* name;
        // The last of these is the value for EnableKlaxon. It has no bit of its own but decides
        // whether the outputs bit is set.
        bool archive, upload, run, email, sms, outputs, ruzado;
        const char* notify;
    };
    // The first three cases show that bit 32 needs both outputs and alarm sound: 16 + 32 = 48 with
    // both, 16 with outputs and SMS alone, 0 with the sound alone.
    const Case cases[] = {
        {"SMS and outputs with the alarm sound", false, false, false, false, true, true, true, "48"},
        {"SMS and outputs without the alarm sound", false, false, false, false, true, true, false, "16"},
        {"the alarm sound without outputs", false, false, false, false, false, false, true, "0"},
        {"everything", true, true, true, true, true, true, true, "63"},
        {"upload and programs", false, true, true, false, false, false, false, "6"},
        {"e-mail", false, false, false, true, false, false, false, "8"},
    };
    // Filled once for all cases. AddAlert has to leave the frames in the buffer, as it returns
    // false when the buffer is empty.
    FillBuffer(3, t0);
    for (const Case& c : cases) {
        storetest::RunSql(DatabasePath(), "DELETE FROM [alerts];");
        engine->Images->Configuration->SaveImages = c.archive;
        engine->FTP->Configuration->UploadImages = c.upload;
        engine->Run->Configuration->RunPrograms = c.run;
        engine->Email->Configuration->NotifyByEmail = c.email;
        engine->SMS->Configuration->NotifyBySMS = c.sms;
        engine->OutputPorts->Configuration->EnableOutputs = c.outputs;
        engine->OutputPorts->Configuration->EnableKlaxon = c.ruzado;
        ASSERT_TRUE(engine->EventLog->AddAlert(-1)) << c.name;
        EXPECT_EQ(AlertRow("[notify]"), std::vector<std::string>{c.notify}) << c.name;
    }
}

TEST_F(AlertStoreTest, CellGridAndImageSizeAreStoredAsCountedFromOne)
{
    FillBuffer(3, t0);
    // The engine counts cells from 0 and the table from 1, so row 0 and column 3 are stored as 1
    // and 4. Grid counts and image sizes are stored unchanged.
    engine->MotionRow = 0;
    engine->MotionColumn = 3;
    form->StringGrid->SetRowCount(12);
    form->StringGrid->SetColCount(16);
    // Differs from the 4 by 3 frames on purpose: the stored size is the buffer's own, not that of
    // a frame.
    engine->ImageBuffer->Width = 640;
    engine->ImageBuffer->Height = 480;
    ASSERT_TRUE(engine->EventLog->AddAlert(-1));
    EXPECT_EQ(AlertRow("[row], [col], [numrows], [numcols], [width], [height]"),
              (std::vector<std::string>{"1", "4", "12", "16", "640", "480"}));
}

TEST_F(AlertStoreTest, WithTheSecurityLogHiddenNoRowIsAddedButTheStatusShowsTheNewTime)
{
    FillBuffer(30, t0);
    engine->Camera->Configuration->ImagesBefore = 10;
    engine->SecurityLogMode = false;
    ASSERT_TRUE(engine->EventLog->AddAlert(-1));
    EXPECT_EQ(form->CameraAlertList->Count(), 0);
    const TDateTime trigger = t0.Val + 10 / 86400.0;
    // The tolerance is in days and comes to a little under one millisecond, room for the rounding
    // of day fractions.
    EXPECT_NEAR(engine->LastAlert.GetDateTime().Val, trigger.Val, 1e-8);
    EXPECT_EQ(Status(), TCorvaForm::TCorva::LastAlertText(engine->LastAlert.GetDateTime()));
    EXPECT_NE(Status().find("10:00:10"), std::string::npos) << Status();
}

TEST_F(AlertStoreTest, WithTheSecurityLogShowingTheAlertBecomesItsFirstRow)
{
    engine->SecurityLogMode = true;
    // A row the log already shows stays below the new one.
    auto older = std::make_unique<TAlert>();
    older->Type = 2;
    // The row takes over the alert with the move, so it is reached through the row's Data from
    // here on.
    AddSecurityLogRow(*form->CameraAlertList, std::move(older), false);

    FillBuffer(30, t0);
    engine->Camera->Configuration->ImagesBefore = 10;
    engine->Images->Configuration->SaveImages = true;
    engine->SMS->Configuration->NotifyBySMS = true;
    engine->Images->Configuration->ImageFolder = Data("Images/");
    engine->Images->Configuration->FileNamePrefix = "cam";
    engine->MotionRow = 2;
    engine->MotionColumn = 5;
    std::filesystem::create_directories(Data("Images"));
    // Has the name of the first frame in the set's folder, which is what gives the new row its
    // playback picture.
    qvtest::WriteFile(Data("Images/cam" + TCorvaDateTime(t0).ToFileStamp() + ".jpg"), "jpeg");
    int set = -1;
    ASSERT_TRUE(engine->EventDatabase->StartImageSequence(1, TCorvaDateTime(t0), Data("Images/"), "cam", "jpg", &set));
    // Closes the set with the trigger and finish that 30 frames with 10 before lead to. The count
    // of 30 is given here, as no image rows are added.
    ASSERT_TRUE(engine->EventDatabase->EndImageSequence(TCorvaDateTime(t0.Val + 10 / 86400.0),
                                                        TCorvaDateTime(t0.Val + 29 / 86400.0), set, 30));

    ASSERT_TRUE(engine->EventLog->AddAlert(set));
    ASSERT_EQ(form->CameraAlertList->Count(), 2);
    TListItem* row = form->CameraAlertList->Item(0);
    const auto* alert = static_cast<const TAlert*>(row->Data);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(std::to_string(alert->RowId), Single(DatabasePath(), "SELECT [ROWID] FROM [alerts];"));
    EXPECT_EQ(alert->SequenceRowId, set);
    EXPECT_EQ(alert->Type, 1);
    EXPECT_EQ(alert->Count, 30);
    EXPECT_EQ(alert->TriggerIndex, 10);
    // Saving images gives 1 and SMS gives 16; the other actions are off.
    EXPECT_EQ(alert->Notify, 1 | 16);
    // The engine's row 2 and column 5, counted from one.
    EXPECT_EQ(alert->Row, 3);
    EXPECT_EQ(alert->Col, 6);
    EXPECT_EQ(alert->StartTime.ToSqlStamp(), SqlStamp(t0));
    EXPECT_EQ(alert->AlertTime.ToSqlStamp(), SqlStamp(t0.Val + 10 / 86400.0));
    EXPECT_EQ(alert->FinishTime.ToSqlStamp(), SqlStamp(t0.Val + 29 / 86400.0));

    EXPECT_EQ(row->ImageIndex(), 3);
    EXPECT_EQ(row->SubItemImage(0), 2);  // the first image's file is there
    EXPECT_EQ(row->SubItemImage(1), 5);
    EXPECT_EQ(row->SubItem(2), "30");
    EXPECT_EQ(row->SubItem(3), "cam");
    EXPECT_EQ(row->SubItem(4), "Mon");
    EXPECT_EQ(row->SubItem(5), "14 Dec 2026 - 10:00:00 AM");
    // Notify 17 has bits 0 and 4 set, so columns 6 and 10 show picture 1 and the other four none.
    const int notified[] = {1, -1, -1, -1, 1, -1};
    for (int bit = 0; bit < 6; ++bit)
        EXPECT_EQ(row->SubItemImage(6 + bit), notified[bit]) << "bit " << bit;
    // The older row has moved down to index 1 and still carries its own alert.
    EXPECT_EQ(static_cast<const TAlert*>(form->CameraAlertList->Item(1)->Data)->Type, 2);
}

// With no frames there is no time to store, so AddAlert returns false and writes neither a set nor
// an alert. It still sets AlertRecorded and reports nothing, as an empty buffer is not treated as
// an error.
TEST_F(AlertStoreTest, AnEmptyBufferStoresNothingButTheAlertCountsAsRecorded)
{
    engine->ImageBuffer->Clear();
    EXPECT_FALSE(engine->EventLog->AddAlert(-1));
    EXPECT_TRUE(engine->AlertRecorded);
    EXPECT_EQ(Single(DatabasePath(), "SELECT COUNT(*) FROM [sequences];"), "0");
    EXPECT_EQ(Single(DatabasePath(), "SELECT COUNT(*) FROM [alerts];"), "0");
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(AlertStoreTest, AFrameNameWithoutAStampStoresNoAlertWhenNothingWasArchived)
{
    engine->ImageBuffer->Clear();
    // With no archived set the times must come from the frame names, and this name holds none.
    engine->ImageBuffer->Add(TImage(4, 3), "Bitmap1");
    EXPECT_FALSE(engine->EventLog->AddAlert(-1));
    EXPECT_EQ(Single(DatabasePath(), "SELECT COUNT(*) FROM [alerts];"), "0");
}

} // namespace
