// The recorder: [Recorder] and its bounds, frames stored at the interval into the recorder's own
// sequence, the cases where nothing is stored, and the cleaning of old files. Frame times are
// passed in and the clock of the cleaning is set by the tests. The frames and cleans are stored by
// the alert store's worker: each step here waits for it and for what it sends back to the window.
#include "store_engine_fixture.h"

#include "alarmio/scheduler.h"
#include "engine/alert_store.h"
#include "holding_child.h"
#include "message_wait.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/named_lock.h"
#include "runtime/corva_date_time.h"
#include "runtime/shared/mutex.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/virtual_keys.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image.h"
#include "video/image_files.h"

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace {

using storetest::At;
using storetest::Rows;
using storetest::Single;

namespace fs = std::filesystem;

class RecorderTest : public storetest::StoreEngineTest
{
protected:
    void SetUp() override
    {
        StoreEngineTest::SetUp();
        Settings().RecorderFolder = Folder();
        Settings().FileNamePrefix = "cam";
        Settings().RecordImages = true;
        Settings().NewSequence = true;
        engine->Camera->Configuration->CompressImages = false;
    }
    TRecorder& Recorder() { return *engine->Recorder; }
    TRecorder::TConfiguration& Settings() { return *engine->Recorder->Configuration; }
    std::string Folder() const { return Data("Recorder/"); }
    bool Read(const std::string& text)
    {
        qvtest::WriteFile(Data("recorder.ini"), text);
        IniFile ini(Data("recorder.ini"));
        return Settings().ReadFromIniFile(&ini);
    }
    // Waits until the store's worker has done what was handed over and the window has taken
    // what it sent back (the sequence, reports, the next clean).
    void Stored()
    {
        engine->AlertStore->Finish();
        QCoreApplication::sendPostedEvents();
    }
    void Record(const TImage& image, TDateTime when)
    {
        Recorder().RecordImage(image, when);
        Stored();
    }
    bool Clean()
    {
        const bool handed = Recorder().CleanFiles();
        Stored();
        return handed;
    }
    // Frames every second from start, recorded at their own times.
    void Frames(TDateTime start, int count)
    {
        for (int i = 0; i < count; ++i)
            Record(frame, start.Val + i / 86400.0);
    }
    std::string FileOf(TDateTime when, const std::string& prefix = "cam", const char* extension = ".bmp") const
    {
        return Folder() + prefix + TCorvaDateTime(when).ToFileStamp() + extension;
    }
    std::set<std::string> FilesIn(const std::string& folder) const
    {
        std::set<std::string> names;
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                names.insert(entry.path().filename().string());
        return names;
    }
    std::string Count(int sequence)
    {
        return Single(DatabasePath(), "SELECT [count] FROM [sequences] WHERE [ROWID] = " + std::to_string(sequence) + ";");
    }
    std::string ImageRows() { return Single(DatabasePath(), "SELECT COUNT(*) FROM [images];"); }

    TImage frame{8, 6};
    const TDateTime t0 = At(2026, 12, 14, 10, 0, 0);
};

TEST_F(RecorderTest, SettingsAreBroughtIntoTheirBoundsAsTheyAreRead)
{
    struct Case
    {
        const char* line;
        double interval;
        int frequency;
        int images;
        int age;
    };
    const Case cases[] = {
        {"Frame Interval=0.05", 0.1, 3, 1000, 30},
        {"Frame Interval=2000000000", 1000000000.0, 3, 1000, 30},
        {"Frame Interval=2.5", 2.5, 3, 1000, 30},
        {"Frame Interval=soon", 15.0, 3, 1000, 30},
        {"Clean Frequency=7", 15.0, 3, 1000, 30},
        {"Clean Frequency=-2", 15.0, 1, 1000, 30},
        {"Clean Frequency=2", 15.0, 2, 1000, 30},
        {"Maximum Images=5000000", 15.0, 3, 1000000, 30},
        {"Maximum Images=-1", 15.0, 3, 0, 30},
        {"Maximum Image Age=-3", 15.0, 3, 1000, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Read(std::string("[Recorder]\r\n") + c.line + "\r\n")) << c.line;
        EXPECT_DOUBLE_EQ(Settings().FrameInterval, c.interval) << c.line;
        EXPECT_EQ(Settings().CleanFrequency, c.frequency) << c.line;
        EXPECT_EQ(Settings().MaximumImages, c.images) << c.line;
        EXPECT_EQ(Settings().MaximumImageAge, c.age) << c.line;
        EXPECT_FALSE(Settings().RecordImages) << c.line;
        EXPECT_FALSE(Settings().NewSequence) << c.line;
        EXPECT_EQ(Settings().SequenceRowId, -1) << c.line;
        EXPECT_EQ(Settings().RecorderFolder, hub->DataFolder + "Recorder/") << c.line;
    }
    // A file that says recording is on opens a new sequence with the next recorded frame.
    ASSERT_TRUE(Read("[Recorder]\r\nRecord Images=1\r\nRecorder Folder= C:\\rec \r\nClean Time=02:30:00\r\n"));
    EXPECT_TRUE(Settings().RecordImages);
    EXPECT_TRUE(Settings().NewSequence);
    EXPECT_EQ(Settings().RecorderFolder, "C:/rec/");
    EXPECT_NEAR(Settings().CleanTime.Val, EncodeTime(2, 30, 0, 0).Val, 1e-9);
}

TEST_F(RecorderTest, WhatIsWrittenReadsBackTheSame)
{
    Settings().FrameInterval = 0.5;
    Settings().CleanTime = EncodeTime(23, 15, 0, 0);
    Settings().CleanFrequency = 2;
    Settings().MaximumImages = 77;
    Settings().MaximumImageAge = 3;
    IniFile ini(Data("recorder.ini"));
    ASSERT_TRUE(Settings().WriteToIniFile(&ini));
    EXPECT_EQ(ini.ReadString("Recorder", "Frame Interval", ""), "0.5");
    Settings().Initialise();
    ASSERT_TRUE(Settings().ReadFromIniFile(&ini));
    EXPECT_TRUE(Settings().RecordImages);
    EXPECT_DOUBLE_EQ(Settings().FrameInterval, 0.5);
    EXPECT_NEAR(Settings().CleanTime.Val, EncodeTime(23, 15, 0, 0).Val, 1e-9);
    EXPECT_EQ(Settings().CleanFrequency, 2);
    EXPECT_EQ(Settings().MaximumImages, 77);
    EXPECT_EQ(Settings().MaximumImageAge, 3);
    EXPECT_EQ(Settings().RecorderFolder, Folder());
    EXPECT_EQ(Settings().FileNamePrefix, "cam");
}

TEST_F(RecorderTest, OneFrameInFifteenIsStoredAtFifteenSecondsAndOneFramePerSecond)
{
    Frames(t0, 45);
    EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{
                                     fs::path(FileOf(t0)).filename().string(),
                                     fs::path(FileOf(t0.Val + 15 / 86400.0)).filename().string(),
                                     fs::path(FileOf(t0.Val + 30 / 86400.0)).filename().string(),
                                 }));
    EXPECT_EQ(ImageRows(), "3");
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(RecorderTest, AFramePassingTheIntervalWhileOffRestartsItAllTheSame)
{
    Settings().RecordImages = false;
    Record(frame, t0);
    Settings().RecordImages = true;
    Frames(t0.Val + 1 / 86400.0, 14);
    EXPECT_EQ(ImageRows(), "0");
    Record(frame, t0.Val + 15 / 86400.0);
    EXPECT_EQ(ImageRows(), "1");
}

TEST_F(RecorderTest, SwitchingOnOpensASequenceThatEachStoredFrameExtends)
{
    Settings().RecordImages = false;
    Settings().NewSequence = false;
    Settings().FrameInterval = 1;
    unsigned short f9 = vk::F1 + 8;
    ASSERT_TRUE(Recorder().ParseHotKeys(f9, {}));
    EXPECT_EQ(Status(), "Record ON");
    EXPECT_EQ(form->StartStopRecorderButton->Caption(), "  End Record");
    EXPECT_EQ(form->StartStopRecorderButtonTile->Hint(), "Stop the Recorder");
    EXPECT_TRUE(form->RecordImagesCheckBox->Checked());

    Record(frame, t0);
    const int first = Settings().SequenceRowId;
    ASSERT_GT(first, 0);
    EXPECT_EQ(Single(DatabasePath(), "SELECT [type] FROM [sequences] WHERE [ROWID] = " + std::to_string(first) + ";"), "2");
    EXPECT_EQ(Count(first), "1");
    // Another copy starts a sequence meanwhile: our frames still go to ours.
    {
        TEventDatabase other(nullptr, DatabasePath());
        ASSERT_TRUE(other.StartImageSequence(2, TCorvaDateTime(t0), "/elsewhere/", "door", "jpg"));
    }
    for (int i = 1; i <= 3; ++i) {
        Record(frame, t0.Val + i / 86400.0);
        EXPECT_EQ(Count(first), std::to_string(i + 1));
    }
    EXPECT_EQ(Single(DatabasePath(), "SELECT MAX([index]) FROM [images] WHERE [sequence] = " + std::to_string(first) + ";"), "4");

    // Off and on again: the next stored frame opens a new sequence.
    ASSERT_TRUE(Recorder().ParseHotKeys(f9, {}));
    EXPECT_EQ(Status(), "Record OFF");
    EXPECT_EQ(form->StartStopRecorderButton->Caption(), "  Record");
    EXPECT_EQ(form->StartStopRecorderButton->Hint(), "Start the Recorder");
    Record(frame, t0.Val + 10 / 86400.0);
    EXPECT_EQ(Count(first), "4");
    ASSERT_TRUE(Recorder().ParseHotKeys(f9, {}));
    Record(frame, t0.Val + 20 / 86400.0);
    EXPECT_NE(Settings().SequenceRowId, first);
    EXPECT_EQ(Count(Settings().SequenceRowId), "1");
    EXPECT_EQ(Single(DatabasePath(), "SELECT COUNT(*) FROM [sequences] WHERE [type] = 2;"), "3");
}

TEST_F(RecorderTest, AnActiveScheduleDecidesInsteadOfTheSwitch)
{
    Settings().FrameInterval = 1;
    TScheduler::TConfiguration& schedule = *engine->Scheduler->Configuration;
    schedule.SchedulerThread->PublishState({true, false, true});
    Record(frame, t0);
    EXPECT_EQ(ImageRows(), "0");
    Settings().RecordImages = false;
    schedule.SchedulerThread->PublishState({true, true, true});
    Record(frame, t0.Val + 2 / 86400.0);
    EXPECT_EQ(ImageRows(), "1");
}

TEST_F(RecorderTest, AnEmptyPrefixNamesTheFilesQuorvaneAndJpegFollowsTheCamera)
{
    Settings().FileNamePrefix = "";
    engine->Camera->Configuration->CompressImages = true;
    Record(frame, t0);
    EXPECT_TRUE(IsRegularFile(FileOf(t0, "Quorvane", ".jpg")));
    EXPECT_EQ(Rows(DatabasePath(), "SELECT [fileprefix], [fileext], [filepath] FROM [sequences];"),
              (std::vector<std::vector<std::string>>{{"Quorvane", "jpg", Folder()}}));
}

TEST_F(RecorderTest, AClockSetBackIsDueAndAnExistingFileIsNeverWrittenOver)
{
    Settings().FrameInterval = 60;
    Record(frame, t0);
    // An hour back: the frame is due at once.
    const TDateTime back = t0.Val - 1 / 24.0;
    Record(frame, back);
    EXPECT_TRUE(IsRegularFile(FileOf(back)));
    EXPECT_EQ(ImageRows(), "2");

    // The next two frames' names are taken already (another copy recording into this folder with
    // this prefix, a clock set back twice): those files stay, and each frame takes the next free
    // millisecond's name, which its row carries.
    const TDateTime later1 = back.Val + 60 / 86400.0, later2 = back.Val + 120 / 86400.0;
    qvtest::WriteFile(FileOf(later1), "mine");
    qvtest::WriteFile(FileOf(later2), "mine too");
    Record(frame, later1);
    Record(frame, later2);
    EXPECT_EQ(qvtest::ReadFile(FileOf(later1)), "mine");
    EXPECT_EQ(qvtest::ReadFile(FileOf(later2)), "mine too");
    const double ms = 1 / 86400000.0;
    EXPECT_EQ(Rows(DatabasePath(), "SELECT [timestamp] FROM [images] ORDER BY [ROWID] DESC LIMIT 2;"),
              (std::vector<std::vector<std::string>>{{TCorvaDateTime(TDateTime(later2.Val + ms)).ToSqlStamp()},
                                                     {TCorvaDateTime(TDateTime(later1.Val + ms)).ToSqlStamp()}}));
    for (const TDateTime later : {later1, later2})
        EXPECT_EQ(ReadBmpFile(FileOf(later.Val + ms)).Width(), frame.Width());
    EXPECT_EQ(ImageRows(), "4");
    EXPECT_TRUE(ReportsOf("TRecorder::RecordImage").empty());
}

// A database that refuses the frames (here its schema is refused; a full disk or a read-only file
// do the same) refuses every one of them: the run is said once as it begins and once, with its
// count, when a frame is recorded again. A refused frame leaves no file.
TEST_F(RecorderTest, ADatabaseThatRefusesTheFramesIsSaidOncePerRunWithItsCount)
{
    Settings().FrameInterval = 1;
    Frames(t0, 2);
    ASSERT_EQ(ImageRows(), "2");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        storetest::RunSql(DatabasePath(), "CREATE TRIGGER [images] AFTER INSERT ON [images] BEGIN SELECT 1; END;");
        Frames(t0.Val + run * 100 / 86400.0, 5 * run);
        EXPECT_EQ(FilesIn(Folder()).size(), 1u + run);
        storetest::RunSql(DatabasePath(), "DROP TRIGGER [images];");
        Frames(t0.Val + (run * 100 + 50) / 86400.0, 1);
        EXPECT_EQ(ImageRows(), std::to_string(2 + run));
    }
    EXPECT_EQ(ReportsOf("TRecorder::RecordImage"),
              (std::vector<std::string>{
                  "The event database refuses the recorded frames: Unable to open the event database: The database "
                  "is not an event database: unexpected trigger [images]",
                  "The event database records frames again; 5 frames were not recorded",
                  "The event database refuses the recorded frames: Unable to open the event database: The database "
                  "is not an event database: unexpected trigger [images]",
                  "The event database records frames again; 10 frames were not recorded"}));
    EXPECT_EQ(reports.Items().size(), 4u) << "nothing else, nothing per frame";
}

TEST_F(RecorderTest, NothingIsStoredWhileTheDiskIsLowAndThatIsSaidOnce)
{
    Settings().FrameInterval = 1;
    Settings().LowDiskSpace = true;
    Frames(t0, 5);
    EXPECT_EQ(ImageRows(), "0");
    EXPECT_FALSE(fs::exists(Folder()));
    EXPECT_EQ(ReportsOf("TRecorder::RecordImage"), std::vector<std::string>{"Not enough Disk Space"});
    Settings().LowDiskSpace = false;
    Frames(t0.Val + 10 / 86400.0, 1);
    EXPECT_EQ(ImageRows(), "1");
}

TEST_F(RecorderTest, TheFailuresOfAFrameAreReported)
{
    Record(frame, 0);
    Record(TImage(), t0);
    // A folder that cannot be made: a file stands in its way.
    qvtest::WriteFile(Data("blocked"), "");
    Settings().RecorderFolder = Data("blocked/sub/");
    Record(frame, t0.Val + 20 / 86400.0);
    EXPECT_EQ(ReportsOf("TRecorder::RecordImage"),
              (std::vector<std::string>{"Image Timestamp is zero", "Bitmap Pointer is NULL",
                                        "Unable to create Recorder folder"}));
    EXPECT_EQ(ImageRows(), "0");
}

TEST_F(RecorderTest, AFolderThatTakesNoFramesIsReportedOnceUntilAFrameIsStoredAgain)
{
    Settings().FrameInterval = 1;
    qvtest::WriteFile(Data("blocked"), "");
    Settings().RecorderFolder = Data("blocked/sub/");
    Frames(t0, 5);
    EXPECT_EQ(ReportsOf("TRecorder::RecordImage"), std::vector<std::string>{"Unable to create Recorder folder"});
    Settings().RecorderFolder = Folder();
    Frames(t0.Val + 10 / 86400.0, 1);
    EXPECT_EQ(ImageRows(), "1");
    // Stored again: the next failure is news.
    Settings().RecorderFolder = Data("blocked/sub/");
    Frames(t0.Val + 20 / 86400.0, 3);
    EXPECT_EQ(ReportsOf("TRecorder::RecordImage").size(), 2u);
    // No temporary is left beside the stored frame.
    EXPECT_EQ(FilesIn(Folder()).size(), 1u);
}

TEST_F(RecorderTest, ThePageReadsWithItsBoundsAndSwitchesTheButtons)
{
    Settings().RecordImages = false;
    Settings().NewSequence = false;
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    EXPECT_EQ(form->RecorderFrameIntervalEdit->Text(), "15");
    EXPECT_EQ(form->RecordedImagePrefixEdit->Text(), "cam");

    form->RecordImagesCheckBox->SetChecked(true);
    form->RecorderFolderEdit->SetText("");
    form->RecordedImagePrefixEdit->SetText("File Name Prefix...");
    form->RecorderFrameIntervalEdit->SetText("0.01");
    form->MaxRecordedImagesEdit->SetText("2000000");
    form->CleanFrequency->SetItemIndex(-1);
    form->CleanTime->SetDateTime(EncodeDate(2020, 1, 1).Val + EncodeTime(4, 5, 0, 0).Val);
    ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    EXPECT_TRUE(Settings().RecordImages);
    EXPECT_TRUE(Settings().NewSequence);
    EXPECT_EQ(Settings().RecorderFolder, hub->DataFolder + "Recorder/");
    EXPECT_EQ(Settings().FileNamePrefix, "Quorvane");
    EXPECT_DOUBLE_EQ(Settings().FrameInterval, 0.1);
    EXPECT_EQ(Settings().MaximumImages, 1000000);
    EXPECT_EQ(Settings().CleanFrequency, 1);
    EXPECT_NEAR(Settings().CleanTime.Val, EncodeTime(4, 5, 0, 0).Val, 1e-6);
    EXPECT_EQ(form->StartStopRecorderButton->Caption(), "  End Record");
    EXPECT_EQ(form->StartStopRecorderButton->Hint(), "Stop the Recorder");

    // Already recording: reading the page again asks for no new sequence.
    Settings().NewSequence = false;
    ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    EXPECT_FALSE(Settings().NewSequence);
}

// ---------------------------------------------------------------------------------------------
// Another process holding a lock

// A process holding the event database's lock or the recorder's (another copy stopped in a
// debugger or by Ctrl+Z; here a process of the test's that takes the lock and keeps it) holds up
// no frame of this copy: the window's event loop goes on, each due frame is handed over as it
// comes and waits to be stored, and once the lock is free every frame has its file and its row,
// in the order recorded, with the holder named once in the log and nothing reported. A window
// that waited for the lock stood still and lost the frames.
class RecorderLockTest : public RecorderTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(RecorderLockTest, AnotherProcessHoldingTheLockHoldsUpNoFrameAndLosesNone)
{
    constexpr int Due = 5;
    Settings().FrameInterval = 1;
    const std::string name =
        TUtility::MutexName(GetParam());
    qvtest::THoldingChild holder([&] { return (new TMutex(nullptr, name))->Acquire(60000); });
    ASSERT_TRUE(holder.Held());

    // The camera's frames come through the window's event loop, a second apart in frame time; the
    // clock stands for the window's other work.
    int handed = 0;
    int ticks = 0;
    QTimer camera;
    QTimer clock;
    QObject::connect(&camera, &QTimer::timeout, [&] {
        if (handed < Due)
            Recorder().RecordImage(frame, t0.Val + handed++ / 86400.0);
    });
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    camera.start(1);
    clock.start(1);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return handed == Due; }));
    const int later = ticks + 20;
    ASSERT_TRUE(qvtest::PumpUntil([&] { return ticks >= later; }));
    camera.stop();
    EXPECT_EQ(ImageRows(), "0") << "stored while the lock was held";
    EXPECT_TRUE(reports.Items().empty()) << ::testing::PrintToString(reports.Items());
    const std::string note = "The lock " + name + " is held by process " + std::to_string(holder.Pid());
    EXPECT_TRUE(qvtest::PumpUntil([&] { return qvtest::ReadFile(Data("Quorvane.log")).find(note) != std::string::npos; }))
        << qvtest::ReadFile(Data("Quorvane.log"));

    holder.Kill();
    Stored();
    const int sequence = Settings().SequenceRowId;
    ASSERT_GT(sequence, 0);
    EXPECT_EQ(Count(sequence), std::to_string(Due));
    const auto images = Rows(DatabasePath(), "SELECT [index], [timestamp] FROM [images] WHERE [sequence] = " +
                                                 std::to_string(sequence) + " ORDER BY [ROWID];");
    ASSERT_EQ(images.size(), static_cast<std::size_t>(Due));
    std::set<std::string> files;
    for (int i = 0; i < Due; ++i) {
        const TDateTime when = t0.Val + i / 86400.0;
        EXPECT_EQ(images[i], (std::vector<std::string>{std::to_string(i + 1), TCorvaDateTime(when).ToSqlStamp()}));
        EXPECT_EQ(ReadBmpFile(FileOf(when)).Width(), frame.Width()) << i;
        files.insert(fs::path(FileOf(when)).filename().string());
    }
    EXPECT_EQ(FilesIn(Folder()), files);
    EXPECT_TRUE(reports.Items().empty()) << ::testing::PrintToString(reports.Items());
    const std::string log = qvtest::ReadFile(Data("Quorvane.log"));
    std::size_t notes = 0;
    for (auto at = log.find(note); at != std::string::npos; at = log.find(note, at + 1))
        ++notes;
    EXPECT_EQ(notes, 1u) << log;
}

// While the lock is held for long (an hour's flock, a stopped copy) the recorder's frames wait in
// the store's queue at most MaxWaitingFrames at a time, the later due frames dropped, where each was
// queued and memory grew without end; the alerts raised meanwhile wait there whatever the bound and
// are all stored once the lock is free, and the log says the dropped frames once, with their count.
TEST_P(RecorderLockTest, TheFramesWaitingStayAtTheirBoundAndNoAlertIsDropped)
{
    constexpr int Bound = TRecorder::MaxWaitingFrames;
    constexpr int Due = 3 * Bound;
    Settings().FrameInterval = 1;
    engine->Images->Configuration->SaveImages = true;  // an action on: the alerts are recorded
    const std::string name =
        TUtility::MutexName(GetParam());
    qvtest::THoldingChild holder([&] { return (new TMutex(nullptr, name))->Acquire(60000); });
    ASSERT_TRUE(holder.Held());

    int alerts = 0;
    for (int i = 0; i < Due; ++i) {
        Recorder().RecordImage(frame, t0.Val + i / 86400.0);
        if (i % Bound == Bound / 2) {
            engine->ImageBuffer->Clear();
            for (int k = 0; k < 3; ++k)
                engine->ImageBuffer->Add(TImage(4, 3), "cam" + TCorvaDateTime(t0.Val + (i + k) / 86400.0).ToFileStamp());
            engine->RecordAlert();
            ++alerts;
        }
        ASSERT_LE(engine->AlertStore->Waiting(), static_cast<std::size_t>(Bound + alerts)) << "frame " << i;
    }
    ASSERT_EQ(alerts, 3);
    EXPECT_EQ(ImageRows(), "0") << "stored while the lock was held";

    holder.Kill();
    Stored();
    EXPECT_EQ(ImageRows(), std::to_string(Bound));
    EXPECT_EQ(Single(DatabasePath(), "SELECT COUNT(*) FROM [alerts];"), std::to_string(alerts));
    EXPECT_TRUE(reports.Items().empty()) << ::testing::PrintToString(reports.Items());
    const std::string log = qvtest::ReadFile(Data("Quorvane.log"));
    const std::string dropped = "recorder frames were dropped";
    EXPECT_NE(log.find(std::to_string(Due - Bound) + " " + dropped + " while the store was held up"), std::string::npos)
        << log;
    EXPECT_EQ(log.find(dropped), log.rfind(dropped)) << "said once\n" << log;

    // The queue has room again: the next due frame is stored, and nothing more is said.
    Record(frame, t0.Val + Due / 86400.0);
    EXPECT_EQ(ImageRows(), std::to_string(Bound + 1));
    EXPECT_EQ(qvtest::ReadFile(Data("Quorvane.log")).rfind(dropped), log.rfind(dropped));
}

INSTANTIATE_TEST_SUITE_P(Lock, RecorderLockTest, ::testing::Values("Data", "Record"),
                         [](const auto& info) { return std::string(info.param) == "Data" ? "EventDatabase" : "Recorder"; });

// A close stores the frames handed over, but a lock another process still holds then is waited for
// once: the frames behind the first whose wait ran out are dropped, where each waited as long again
// (32 seconds a frame) and held the close up.
TEST_F(RecorderTest, AtACloseALockStillHeldIsWaitedForOnceNotOnceAFrame)
{
    Settings().FrameInterval = 1;
    qvtest::THoldingChild holder([] { return (new TMutex(nullptr, TUtility::MutexName("Record")))->Acquire(60000); });
    ASSERT_TRUE(holder.Held());
    // The program closes with three frames handed over.
    SetApplicationTerminated(true);
    for (int i = 0; i < 3; ++i)
        Recorder().RecordImage(frame, t0.Val + i / 86400.0);
    Stored();
    EXPECT_EQ(ReportsOf("TRecorder::RecordImage"),
              std::vector<std::string>{"Unable to Acquire Recorder Mutex - " + SysErrorMessage(ETIME)});
    EXPECT_EQ(ImageRows(), "0");
}

// ---------------------------------------------------------------------------------------------
// Cleaning

class CleaningTest : public RecorderTest
{
protected:
    void SetClock(TDateTime when)
    {
        now = when;
        SetClockForTesting([this] { return now; });
    }
    // Files of the prefix, one a second from start, written at their own time.
    void MakeFiles(const std::string& prefix, TDateTime start, int count, const char* extension = ".jpg")
    {
        fs::create_directories(Folder());
        for (int i = 0; i < count; ++i)
            qvtest::WriteFile(FileOf(start.Val + i / 86400.0, prefix, extension), "x");
    }
    static void Age(const std::string& path, int days)
    {
        timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= static_cast<time_t>(days) * 86400;
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    TDateTime now = 0;
};

TEST_F(CleaningTest, TheFirstCleanIsPlannedFromTheDayTheRecorderStarted)
{
    struct Case
    {
        const char* name;
        int frequency;
        TDateTime cleanTime;
        TDateTime started;
        TDateTime first;
        TDateTime second;
    };
    const Case cases[] = {
        // 16 December 2026 is a Wednesday.
        {"weekly", 1, EncodeTime(2, 0, 0, 0), At(2026, 12, 16, 10, 0), At(2026, 12, 19, 2, 0), At(2026, 12, 26, 2, 0)},
        {"weekly from a Saturday", 1, EncodeTime(2, 0, 0, 0), At(2026, 12, 19, 9, 0), At(2026, 12, 19, 2, 0),
         At(2026, 12, 26, 2, 0)},
        {"daily after the time", 0, EncodeTime(1, 0, 0, 0), At(2026, 12, 14, 13, 0), At(2026, 12, 15, 1, 0),
         At(2026, 12, 16, 1, 0)},
        {"daily before the time", 0, EncodeTime(14, 0, 0, 0), At(2026, 12, 14, 13, 0), At(2026, 12, 14, 14, 0),
         At(2026, 12, 15, 14, 0)},
        {"monthly", 2, EncodeTime(3, 0, 0, 0), At(2026, 11, 14, 8, 0), At(2026, 12, 14, 3, 0), At(2027, 1, 14, 3, 0)},
        // The 31st is kept where a month has it and becomes the last day where it has not.
        {"monthly on the 31st", 2, EncodeTime(3, 0, 0, 0), At(2027, 1, 31, 8, 0), At(2027, 2, 28, 3, 0),
         At(2027, 3, 31, 3, 0)},
        {"monthly in December", 2, 0, At(2026, 12, 31, 8, 0), At(2027, 1, 31, 0, 0), At(2027, 2, 28, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->Recorder = std::make_unique<TRecorder>(hub.get());
        Settings().RecorderFolder = Folder();
        Settings().CleanFrequency = c.frequency;
        Settings().CleanTime = c.cleanTime;
        fs::create_directories(Folder());
        SetClock(c.started);
        ASSERT_TRUE(Clean());
        EXPECT_NEAR(Recorder().NextCleanTime().Val, c.first.Val, 1e-6);
        // Just before: nothing moves. At the time: the clean runs and plans the next.
        SetClock(c.first.Val - 1 / 86400.0);
        ASSERT_TRUE(Clean());
        if (c.first.Val > c.started.Val) {
            EXPECT_NEAR(Recorder().NextCleanTime().Val, c.first.Val, 1e-6);
        }
        SetClock(std::max(c.first.Val, c.started.Val));
        ASSERT_TRUE(Clean());
        EXPECT_NEAR(Recorder().NextCleanTime().Val, c.second.Val, 1e-6);
    }
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(CleaningTest, NeverCleansNothing)
{
    Settings().CleanFrequency = 3;
    Settings().MaximumImages = 1;
    MakeFiles("cam", t0, 3);
    SetClock(t0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Clean());
        SetClock(now.Val + 40);
    }
    EXPECT_EQ(FilesIn(Folder()).size(), 3u);
    EXPECT_EQ(Recorder().NextCleanTime().Val, 0);
}

TEST_F(CleaningTest, KeepingAThousandOfFifteenHundredDeletesTheOldestOfThisPrefixOnly)
{
    Settings().CleanFrequency = 0;
    Settings().CleanTime = EncodeTime(1, 0, 0, 0);
    Settings().MaximumImages = 1000;
    Settings().MaximumImageAge = 0;
    MakeFiles("cam", t0, 1500);
    MakeFiles("cam", t0, 3, ".bmp");
    // Names a pattern "cam*.jpg" would take, and a link into another folder.
    MakeFiles("cam2", t0, 5);
    MakeFiles("camera", t0, 5);
    for (const char* other : {"cam.jpg", "cam_holiday.jpg", "cam_2026-12-14_10-00-00-000.jpg.txt", "notes.jpg"})
        qvtest::WriteFile(Folder() + other, "user's");
    fs::create_directories(Data("elsewhere"));
    MakeFiles("cam", t0.Val - 1, 1);  // the oldest of all, but reached through a link below
    fs::rename(FileOf(t0.Val - 1, "cam", ".jpg"), Data("elsewhere/target.jpg"));
    fs::create_symlink(Data("elsewhere/target.jpg"), FileOf(t0.Val - 1, "cam", ".jpg"));
    const std::set<std::string> before = FilesIn(Folder());

    SetClock(At(2026, 12, 14, 13, 0));
    ASSERT_TRUE(Clean());  // plans 01:00 tomorrow
    EXPECT_EQ(FilesIn(Folder()), before);
    SetClock(At(2026, 12, 15, 1, 0));
    ASSERT_TRUE(Clean());

    std::set<std::string> expected = before;
    for (int i = 0; i < 500; ++i)
        expected.erase(fs::path(FileOf(t0.Val + i / 86400.0, "cam", ".jpg")).filename().string());
    EXPECT_EQ(FilesIn(Folder()), expected);
    EXPECT_TRUE(fs::exists(Data("elsewhere/target.jpg")));
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(CleaningTest, TheCountKeepsTheFramesRecordedLastWhenTheClockWasSetBack)
{
    Settings().FrameInterval = 1;
    Settings().CleanFrequency = 0;
    Settings().CleanTime = EncodeTime(1, 0, 0, 0);
    Settings().MaximumImageAge = 0;
    Settings().MaximumImages = 4;
    SetClock(At(2026, 12, 14, 13, 0));  // the first clean is planned for 01:00 tomorrow
    // A run of five frames, then the clock is set back a day and a second run records three.
    Frames(t0, 5);
    Settings().NewSequence = true;
    const TDateTime back = t0.Val - 1;
    Frames(back, 3);
    // A file of a run this database does not know, with the greatest name of all.
    const TDateTime unknown = t0.Val + 1;
    qvtest::WriteFile(FileOf(unknown), "x");
    ASSERT_EQ(FilesIn(Folder()).size(), 9u) << ::testing::PrintToString(reports.Items());

    SetClock(At(2026, 12, 15, 1, 0));
    ASSERT_TRUE(Clean());

    // The second run whole and the last frame of the first: not the four greatest names.
    std::set<std::string> expected;
    for (const TDateTime kept : {back.Val, back.Val + 1 / 86400.0, back.Val + 2 / 86400.0, t0.Val + 4 / 86400.0})
        expected.insert(fs::path(FileOf(kept)).filename().string());
    EXPECT_EQ(FilesIn(Folder()), expected);
    EXPECT_TRUE(reports.Items().empty()) << ::testing::PrintToString(reports.Items());
}

TEST_F(CleaningTest, FilesOlderThanTheAgeGoAndAMissedDayIsCaughtUpOnePeriodPerCall)
{
    Settings().CleanFrequency = 0;
    Settings().MaximumImages = 0;  // no count limit
    Settings().MaximumImageAge = 30;
    MakeFiles("cam", t0, 4);
    Age(FileOf(t0, "cam", ".jpg"), 45);
    Age(FileOf(t0.Val + 1 / 86400.0, "cam", ".jpg"), 31);
    Age(FileOf(t0.Val + 2 / 86400.0, "cam", ".jpg"), 10);

    // File times are real, so the clock keeps the real date here.
    const double today = std::floor(static_cast<double>(Now()));
    SetClock(today - 3 + 0.5);
    ASSERT_TRUE(Clean());
    EXPECT_NEAR(Recorder().NextCleanTime().Val, today - 2, 1e-6);
    EXPECT_EQ(FilesIn(Folder()).size(), 4u);
    // Days later: the clean runs at once and moves one day on per call.
    SetClock(today + 0.5);
    ASSERT_TRUE(Clean());
    EXPECT_NEAR(Recorder().NextCleanTime().Val, today - 1, 1e-6);
    EXPECT_EQ(FilesIn(Folder()),
              (std::set<std::string>{fs::path(FileOf(t0.Val + 2 / 86400.0, "cam", ".jpg")).filename().string(),
                                     fs::path(FileOf(t0.Val + 3 / 86400.0, "cam", ".jpg")).filename().string()}));
}

TEST_F(CleaningTest, AMissingOrLinkedFolderIsReportedAndNothingIsDeleted)
{
    // A link in the folder's place could lead the clean-up anywhere.
    fs::create_directories(Data("real"));
    qvtest::WriteFile(Data("real/cam" + TCorvaDateTime(t0).ToFileStamp() + ".jpg"), "x");
    fs::create_directory_symlink(Data("real"), Data("link"));
    for (const char* folder : {"gone/", "link/"}) {
        SCOPED_TRACE(folder);
        reports.Clear();
        engine->Recorder = std::make_unique<TRecorder>(hub.get());
        Settings().FileNamePrefix = "cam";
        Settings().MaximumImages = 0;
        Settings().CleanFrequency = 0;
        Settings().RecorderFolder = Data(folder);
        SetClock(At(2026, 12, 14, 13, 0));
        ASSERT_TRUE(Clean());
        SetClock(At(2026, 12, 15, 2, 0));
        ASSERT_TRUE(Clean());
        EXPECT_EQ(ReportsOf("TRecorder::CleanFiles"), std::vector<std::string>{"Folder does not exist"});
    }
    EXPECT_EQ(FilesIn(Data("real")).size(), 1u);
}

} // namespace
