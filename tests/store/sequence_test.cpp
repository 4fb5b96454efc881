/*
 * Tests how a TSequence finds the times, positions and file names of its images. The fixture
 * stores four images through the event database and fills a record that describes them; the tests
 * then bend either the record or the rows, so that an answer shows which of the two it came from.
 * CurrentTime is the record's place in the sequence: the walking calls start from it and move it
 * only when asked to. Failed database access is told apart from a plain "no such image" by the
 * collected reports. Further tests cover copying a TAlert, two threads on one database, and files
 * changed or replaced while a connection is open.
 */
#include "store/alert.h"
#include "store/sequence.h"
#include "store_fixture.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace {

using storetest::Stamp;

// A recorder sequence of four images with uneven gaps.
class SequenceTest : public storetest::StoreTest
{
protected:
    // Throws on failure because GoogleTest's fatal assertions cannot be used in a constructor, and
    // a test must not go on with an id of -1.
    SequenceTest()
    {
        int id = -1;
        if (!db->StartImageSequence(2, Stamp(stamps[0]), "/rec", "Cam", "jpg", &id))
            throw std::runtime_error("no sequence");
        // Images get [index] 1 to 4 in the order they are added, while positions in the record
        // count from 0: position 2 is the row with [index] 3.
        for (const char* s : stamps)
            db->AddImage(2, Stamp(s), id);
        Fill(seq, id, 4, stamps[0], stamps[3]);
    }

    // Sets the record alone and writes nothing to the database, so a test can give it a count or
    // ends that differ from the stored rows.
    static void Fill(TSequence& s, int id, int count, const char* start, const char* finish)
    {
        s.RowId = id;
        s.Type = 2;
        s.Count = count;
        s.FilePath = "/rec";
        s.FilePrefix = "Cam";
        s.FileExt = "jpg";
        s.StartTime = Stamp(start);
        s.FinishTime = Stamp(finish);
    }

    // The gaps are 2 s, 1.5 s and 6.5 s. Being uneven, they expose a look-up that estimates a
    // position from the elapsed time instead of reading the rows.
    const char* stamps[4] = {"2011-05-03 10:00:00.000", "2011-05-03 10:00:02.000", "2011-05-03 10:00:03.500",
                             "2011-05-03 10:00:10.000"};
    // Built from the fixture's database, which the base class has ready before this member is
    // initialised. The record borrows the pointer.
    TSequence seq{db.get()};
};

// Position 0 is the odd one out: it gives the stored stamp and not the marked StartTime, so it
// does come from the rows. With a count of 4, position 3 is the last and takes FinishTime.
TEST_F(SequenceTest, ImageTimeTakesTheEndsFromTheRecordAndTheRestFromTheDatabase)
{
    // Marked ends that no image has: positions -1, last and beyond must not query.
    seq.StartTime = Stamp("2001-01-01 01:01:01.001");
    seq.FinishTime = Stamp("2002-02-02 02:02:02.002");
    struct Case
    {
        int position;
        const char* expected;
    } cases[] = {
        {-1, "2001-01-01 01:01:01.001"}, {0, stamps[0]}, {1, stamps[1]}, {2, stamps[2]},
        {3, "2002-02-02 02:02:02.002"},  {9, "2002-02-02 02:02:02.002"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seq.GetImageTime(c.position).ToSqlStamp(), c.expected) << c.position;

    seq.RowId = 99;  // a sequence without image rows answers zero
    // The zero time prints as 1899-12-30. A missing row is an ordinary answer, so nothing is
    // reported for it.
    EXPECT_EQ(seq.GetImageTime(1).ToSqlStamp(), "1899-12-30 00:00:00.000");
    EXPECT_TRUE(reports.Items().empty());
}

// For example, 10:00:02.700 lies 700 ms after position 1 and 800 ms before position 2, so it gives
// 1. At 10:00:02.750 both are 750 ms away and the later one wins. Times outside the sequence are
// held to its first or last position.
TEST_F(SequenceTest, NearestImageTakesTheLaterOneWhenExactlyHalfway)
{
    struct Case
    {
        const char* time;
        int position;
    } cases[] = {
        {"2011-05-03 09:59:59.000", 0}, // before the start
        {"2011-05-03 10:00:00.000", 0}, {"2011-05-03 10:00:00.900", 0},
        {"2011-05-03 10:00:02.000", 1}, {"2011-05-03 10:00:03.500", 2}, // exactly an image's time
        {"2011-05-03 10:00:01.000", 1}, // halfway between 0 s and 2 s
        {"2011-05-03 10:00:02.700", 1}, {"2011-05-03 10:00:02.750", 2}, // halfway between 2 s and 3.5 s
        {"2011-05-03 10:00:06.750", 3}, // halfway between 3.5 s and 10 s
        {"2011-05-03 10:00:10.000", 3}, {"2011-05-04 00:00:00.000", 3}, // the finish and after
    };
    for (const auto& c : cases)
        EXPECT_EQ(seq.FindNearestImage(Stamp(c.time)), c.position) << c.time;
}

TEST_F(SequenceTest, WalkingForwardStopsAtTheLastImage)
{
    // Passing true makes the call move CurrentTime as well as return it. The walk needs this
    // start, since each next image is looked up from CurrentTime.
    EXPECT_EQ(seq.GetStartTime(true).ToSqlStamp(), stamps[0]);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(seq.GetNextImageTime(true).ToSqlStamp(), stamps[i]);
        EXPECT_EQ(seq.CurrentTime.ToSqlStamp(), stamps[i]);
    }
    // Running off the end answers zero but leaves CurrentTime on the last image, so a caller can
    // still step back from there.
    EXPECT_TRUE(IsZeroTime(seq.GetNextImageTime(true)));
    EXPECT_EQ(seq.CurrentTime.ToSqlStamp(), stamps[3]);

    // A zero argument means "before CurrentTime", here the last image, which gives position 2. A
    // given time is used instead of CurrentTime, and before the first image there is nothing.
    EXPECT_EQ(seq.GetPreviousImageTime(TCorvaDateTime()).ToSqlStamp(), stamps[2]);
    EXPECT_EQ(seq.GetPreviousImageTime(Stamp(stamps[1])).ToSqlStamp(), stamps[0]);
    EXPECT_TRUE(IsZeroTime(seq.GetPreviousImageTime(Stamp(stamps[0]))));
    EXPECT_EQ(seq.GetNextImageTimeAfter(Stamp("2011-05-03 10:00:02.001")).ToSqlStamp(), stamps[2]);
    EXPECT_EQ(seq.CurrentTime.ToSqlStamp(), stamps[3]);  // "after" never moves
}

TEST_F(SequenceTest, SetCurrentImageAndFileName)
{
    EXPECT_EQ(seq.GetImageFileName(), "");  // nothing current yet
    EXPECT_EQ(seq.SetCurrentImage(1).ToSqlStamp(), stamps[1]);
    // The name is built from CurrentTime down to the millisecond, so it matches a file only if the
    // time is exactly that of the image.
    EXPECT_EQ(seq.GetImageFileName(), "/rec/Cam_2011-05-03_10-00-02-000.jpg");
    // A negative position is ignored here, whereas GetImageTime(-1) answers the start. A position
    // past the end goes to the last image in both.
    seq.SetCurrentImage(-1);
    EXPECT_EQ(seq.CurrentTime.ToSqlStamp(), stamps[1]);
    EXPECT_EQ(seq.SetCurrentImage(3).ToSqlStamp(), stamps[3]);
    // Moves away from the last image first; otherwise the next check would pass even if position 7
    // were ignored.
    seq.SetCurrentImage(1);
    EXPECT_EQ(seq.SetCurrentImage(7).ToSqlStamp(), stamps[3]);
}

// With a count of 1, position 0 is both first and last, and the rule for the last applies: the
// time comes from FinishTime. Four rows are still stored under this id, and stamps[2] would be
// position 2 among them, so the answer 0 follows the record's count.
TEST_F(SequenceTest, OneImageSequence)
{
    TSequence one(db.get());
    Fill(one, seq.RowId, 1, stamps[0], "2011-05-03 10:00:00.000");
    one.FinishTime = Stamp("2030-01-01 00:00:00.000");  // marks that no query ran
    EXPECT_EQ(one.GetImageTime(0).ToSqlStamp(), "2030-01-01 00:00:00.000");
    one.FinishTime = one.StartTime;
    for (const char* t : {"2011-05-03 09:00:00.000", stamps[0], stamps[2], "2012-01-01 00:00:00.000"})
        EXPECT_EQ(one.FindNearestImage(Stamp(t)), 0) << t;
}

// Having no database is a quiet state, while having one that cannot be read is a failure. Both
// give zero times and leave CurrentTime alone, but the nearest image is 0 without a report in the
// first case and -1 with reports in the second.
TEST_F(SequenceTest, ARecordWithoutADatabaseAnswersNone)
{
    TSequence bare;
    Fill(bare, seq.RowId, 4, stamps[0], stamps[3]);
    bare.CurrentTime = Stamp(stamps[1]);
    EXPECT_TRUE(IsZeroTime(bare.GetImageTime(1)));
    EXPECT_TRUE(IsZeroTime(bare.GetPreviousImageTime(Stamp(stamps[2]))));
    EXPECT_TRUE(IsZeroTime(bare.GetNextImageTime(true)));
    EXPECT_TRUE(IsZeroTime(bare.GetNextImageTimeAfter(TCorvaDateTime())));
    EXPECT_EQ(bare.FindNearestImage(Stamp("2011-05-03 10:00:05.000")), 0);
    EXPECT_EQ(bare.CurrentTime.ToSqlStamp(), stamps[1]);
    EXPECT_TRUE(reports.Items().empty());

    // The same queries on a database whose file is gone do try, and fail with the stated answers.
    TEventDatabase gone(&hub, folders.data.File("gone.dat"));
    TSequence tried(&gone);
    Fill(tried, seq.RowId, 4, stamps[0], stamps[3]);
    tried.CurrentTime = Stamp(stamps[1]);
    EXPECT_TRUE(IsZeroTime(tried.GetImageTime(1)));
    EXPECT_TRUE(IsZeroTime(tried.GetPreviousImageTime(Stamp(stamps[2]))));
    EXPECT_TRUE(IsZeroTime(tried.GetNextImageTime(true)));
    EXPECT_EQ(tried.FindNearestImage(Stamp("2011-05-03 10:00:05.000")), -1);
    EXPECT_EQ(tried.CurrentTime.ToSqlStamp(), stamps[1]);
    EXPECT_FALSE(reports.Items().empty());
}

// The values set before copying differ from the defaults checked above, so a field the copy leaves
// out shows up as its default.
TEST_F(SequenceTest, AlertRecordsInitialiseAndCopy)
{
    TAlert alert;
    EXPECT_EQ(alert.IsAlert, 1);
    EXPECT_EQ(alert.RowId, -1);
    EXPECT_EQ(alert.SequenceRowId, -1);
    EXPECT_EQ(alert.TriggerIndex, -1);
    EXPECT_EQ(alert.Row, -1);
    EXPECT_EQ(alert.Col, -1);
    EXPECT_EQ(alert.Notify, 0);
    EXPECT_EQ(alert.Database, nullptr);

    alert.RowId = 5;
    alert.Type = 1;
    alert.Count = 30;
    alert.SequenceRowId = 9;
    alert.TriggerIndex = 10;
    alert.Notify = 48;
    alert.Height = 480;
    alert.FilePrefix = "Quorvane";
    alert.StartTime = Stamp(stamps[0]);
    alert.AlertTime = Stamp(stamps[1]);
    alert.FinishTime = Stamp(stamps[3]);
    alert.CurrentTime = Stamp(stamps[2]);
    alert.Database = db.get();
    const TAlert copy(alert);
    EXPECT_EQ(copy.IsAlert, 1);
    EXPECT_EQ(copy.RowId, 5);
    EXPECT_EQ(copy.Type, 1);
    EXPECT_EQ(copy.SequenceRowId, 9);
    EXPECT_EQ(copy.TriggerIndex, 10);
    EXPECT_EQ(copy.Notify, 48);
    EXPECT_EQ(copy.Height, 480);
    EXPECT_EQ(copy.FilePrefix, "Quorvane");
    EXPECT_EQ(copy.AlertTime.ToSqlStamp(), stamps[1]);
    EXPECT_EQ(copy.FinishTime.ToSqlStamp(), stamps[3]);
    // Neither the count nor the player's position nor the database travel.
    EXPECT_EQ(copy.Count, 0);
    EXPECT_TRUE(IsZeroTime(copy.CurrentTime));
    EXPECT_EQ(copy.Database, nullptr);
}

TEST_F(SequenceTest, QueriesOnOneThreadWhileAnotherWrites)
{
    int other = -1;
    ASSERT_TRUE(db->StartImageSequence(2, Stamp(stamps[0]), "/rec/", "Other", "jpg", &other));
    // Atomic because the reader thread raises it while the test's own thread owns it; the total is
    // read after the join.
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        // The record belongs to the reader alone, since walking changes its CurrentTime. Only the
        // database object is shared between the threads.
        TSequence mine(db.get());
        Fill(mine, seq.RowId, 4, stamps[0], stamps[3]);
        for (int i = 0; i < 100; ++i) {
            if (mine.GetImageTime(2).ToSqlStamp() != stamps[2] || mine.FindNearestImage(Stamp(stamps[1])) != 1)
                ++wrong;
            // Goes back to the start in each round, so the next image is stamps[1] every time.
            mine.GetStartTime(true);
            if (mine.GetNextImageTime(true).ToSqlStamp() != stamps[1])
                ++wrong;
        }
    });
    TCorvaDateTime t = Stamp("2011-05-03 11:00:00.000");
    for (int i = 0; i < 100; ++i) {
        // Gives the images the milliseconds 0 to 99, so each has a time of its own.
        t.Milliseconds = static_cast<std::uint32_t>(i);
        // Must not become an ASSERT: leaving the test here would destroy a thread that has not
        // been joined, which ends the whole program.
        EXPECT_TRUE(db->AddImage(2, t, other));
    }
    reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(db->GetCount(other), 100);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(SequenceTest, AFileReplacedOrDeletedUnderTheRecordIsNotReadThroughTheOldOne)
{
    // The queries of every image, run once so the connection holds them.
    seq.CurrentTime = Stamp(stamps[0]);
    EXPECT_EQ(seq.GetImageTime(1).ToSqlStamp(), stamps[1]);
    EXPECT_EQ(seq.GetNextImageTime(false).ToSqlStamp(), stamps[1]);
    EXPECT_EQ(seq.FindNearestImage(Stamp("2011-05-03 10:00:03.400")), 2);

    // The new database is made under another name and then renamed over the old path. The open
    // connection still refers to the old file, so only a check of the path can reveal the change.
    const std::string fresh = folders.data.File("fresh.dat");
    storetest::MakeEventDatabase(fresh);
    // The old file's journal and shared memory must go first, or SQLite could take them as
    // belonging to the new file.
    for (const char* part : {"-wal", "-shm"})
        std::filesystem::remove(path + part);
    std::filesystem::rename(fresh, path);
    int id = -1;
    ASSERT_TRUE(db->StartImageSequence(2, Stamp(stamps[0]), "/rec", "Cam", "jpg", &id));
    // The new sequence has to get the same id, so that the very same queries fit both files and
    // only the images tell them apart.
    ASSERT_EQ(id, seq.RowId);
    for (const char* s : {stamps[0], "2011-05-03 10:00:01.000", stamps[3]})
        ASSERT_TRUE(db->AddImage(2, Stamp(s), id));
    EXPECT_EQ(seq.GetImageTime(1).ToSqlStamp(), "2011-05-03 10:00:01.000");
    EXPECT_EQ(seq.GetNextImageTime(false).ToSqlStamp(), "2011-05-03 10:00:01.000");
    // 10:00:03.400 is 2.4 s after the new position 1 and 6.6 s before the last image. The old file
    // would still answer 2.
    EXPECT_EQ(seq.FindNearestImage(Stamp("2011-05-03 10:00:03.400")), 1);
    EXPECT_TRUE(reports.Items().empty());

    // On Linux a deleted file stays readable through an open handle, so the old images could still
    // be served. The record must answer zero and report instead.
    std::filesystem::remove(path);
    EXPECT_TRUE(IsZeroTime(seq.GetImageTime(1)));
    EXPECT_TRUE(IsZeroTime(seq.GetNextImageTime(false)));
    EXPECT_FALSE(reports.Items().empty());
}

TEST_F(SequenceTest, ImageTimesReadAheadFollowEveryChangeOfTheFile)
{
    // Position 0 is looked up first, so the images after it are at hand when the change comes;
    // then the changed image must read as the file holds it.
    const std::string later = "2011-05-03 10:00:05.000";
    const std::string between = "2011-05-03 10:00:02.500";
    const std::string zero = "1899-12-30 00:00:00.000";
    const std::string where = " WHERE [sequence] = " + std::to_string(seq.RowId) + " AND [index] = 3;";
    // The two look-ups can differ after one change: by position the row is found through its
    // [index], while the next image is found by its time.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::string expected;      // position 2
        std::string expectedNext;  // the next image after position 1
    } cases[] = {
        {"another program's update", [&] { storetest::RunSql(path, "UPDATE [images] SET [timestamp] = '" + later + "'" + where); },
         later, later},
        {"another program's NULL", [&] { storetest::RunSql(path, "UPDATE [images] SET [timestamp] = NULL" + where); }, zero,
         stamps[3]},
        {"another program's second row",
         [&] {
             // Two rows now share [index] 3, so position 2 has no single answer and gives zero. By
             // time, the new row at 2.5 s is simply the first one after position 1 at 2 s.
             storetest::RunSql(path, "INSERT INTO [images] ([index], [sequence], [type], [timestamp]) VALUES (3, " +
                                         std::to_string(seq.RowId) + ", 2, '" + between + "');");
         },
         zero, between},
        {"another program's delete", [&] { storetest::RunSql(path, "DELETE FROM [images]" + where); }, zero, stamps[3]},
        {"this connection's update",
         [&] {
             // A failed ASSERT leaves only this lambda, not the test, so the case would go on and
             // fail at the look-ups below.
             ASSERT_TRUE(db->OpenDatabase(false));
             TDatabaseBracket bracket(*db);
             db->Database.Execute("UPDATE [images] SET [timestamp] = '" + later + "'" + where);
         },
         later, later},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the four images back after the previous case. The changes select [index] 3, so
        // numbering has to start again at 1 once the rows are gone.
        storetest::RunSql(path, "DELETE FROM [images] WHERE [sequence] = " + std::to_string(seq.RowId) + ";");
        for (const char* stamp : stamps)
            ASSERT_TRUE(db->AddImage(2, Stamp(stamp), seq.RowId));
        EXPECT_EQ(seq.GetImageTime(0).ToSqlStamp(), stamps[0]);
        EXPECT_EQ(seq.GetImageTime(1).ToSqlStamp(), stamps[1]);
        seq.CurrentTime = Stamp(stamps[0]);
        // Moves CurrentTime to position 1, from where the look-up after the change asks for the
        // next image.
        EXPECT_EQ(seq.GetNextImageTime(true).ToSqlStamp(), stamps[1]);
        c.change();
        EXPECT_EQ(seq.GetImageTime(2).ToSqlStamp(), c.expected);
        EXPECT_EQ(seq.GetImageTime(1).ToSqlStamp(), stamps[1]);
        EXPECT_EQ(seq.GetNextImageTime(false).ToSqlStamp(), c.expectedNext);
    }

    // A change made inside an outer bracket of the same thread, looked up in that bracket.
    EXPECT_EQ(seq.GetImageTime(1).ToSqlStamp(), stamps[1]);
    {
        // The look-up runs while the bracket is still open, so it must work nested inside it and
        // see the change just made. [index] 2 is position 1, which keeps the later stamp for the
        // checks that follow.
        ASSERT_TRUE(db->OpenDatabase(false));
        TDatabaseBracket bracket(*db);
        db->Database.Execute("UPDATE [images] SET [timestamp] = '" + later + "' WHERE [sequence] = " +
                             std::to_string(seq.RowId) + " AND [index] = 2;");
        EXPECT_EQ(seq.GetImageTime(1).ToSqlStamp(), later);
    }
    // Another sequence's images at the same positions are its own.
    int other = -1;
    ASSERT_TRUE(db->StartImageSequence(2, Stamp(stamps[0]), "/rec", "Other", "jpg", &other));
    for (const char* stamp : {"2012-01-01 00:00:00.000", "2012-01-01 00:00:01.000", "2012-01-01 00:00:02.000"})
        ASSERT_TRUE(db->AddImage(2, Stamp(stamp), other));
    EXPECT_EQ(seq.GetImageTime(1).ToSqlStamp(), later);
    // Pointing the same record at another sequence must not bring back images read for the
    // previous one: position 1 was looked up just before under the old id.
    seq.RowId = other;
    EXPECT_EQ(seq.GetImageTime(1).ToSqlStamp(), "2012-01-01 00:00:01.000");
    seq.CurrentTime = Stamp("2012-01-01 00:00:00.000");
    EXPECT_EQ(seq.GetNextImageTime(false).ToSqlStamp(), "2012-01-01 00:00:01.000");
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(SequenceTest, ALongSequenceWalksImageByImageInBothLookUps)
{
    // Far more images than one look-up reads ahead, 7 ms apart.
    constexpr int count = 300;
    int id = -1;
    ASSERT_TRUE(db->StartImageSequence(2, Stamp(stamps[0]), "/rec", "Long", "jpg", &id));
    std::vector<std::string> written;
    for (int i = 0; i < count; ++i) {
        char text[32];
        // The stamp is worked out from the number of milliseconds: image 150 is at 1050 ms and
        // gets 01.050, and the last, image 299, is at 2093 ms and gets 02.093.
        std::snprintf(text, sizeof text, "2013-03-03 03:03:%02d.%03d", i * 7 / 1000, i * 7 % 1000);
        ASSERT_TRUE(db->AddImage(2, Stamp(text), id));
        written.push_back(text);
    }
    TSequence walk(db.get());
    Fill(walk, id, count, written.front().c_str(), written.back().c_str());
    walk.GetStartTime(true);
    for (int i = 1; i < count; ++i) {
        // Both look-ups take turns on one record, so neither may disturb what the other has read
        // ahead. ASSERT stops at the first wrong image instead of listing hundreds.
        ASSERT_EQ(walk.GetNextImageTime(true).ToSqlStamp(), written[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(walk.GetImageTime(i).ToSqlStamp(), written[static_cast<size_t>(i)]) << i;
    }
    EXPECT_TRUE(IsZeroTime(walk.GetNextImageTime(false))) << "nothing after the last image";
    // Backwards as well, each look-up behind what was read last.
    for (int i = count - 2; i >= 0; i -= 5)
        ASSERT_EQ(walk.GetImageTime(i).ToSqlStamp(), written[static_cast<size_t>(i)]) << i;
    EXPECT_TRUE(reports.Items().empty());
}

// A name is given only for an absolute folder without a ".." step, and for a prefix and extension
// that add no folders of their own. Otherwise the answer is empty.
TEST_F(SequenceTest, AFileNameStaysInsideItsFolder)
{
    struct Case
    {
        const char* folder;
        const char* prefix;
        const char* ext;
        const char* name;  // "" refused
    } cases[] = {
        {"/rec", "Cam", "jpg", "/rec/Cam_2011-05-03_10-00-02-000.jpg"},
        {"/rec/", "Cam", "bmp", "/rec/Cam_2011-05-03_10-00-02-000.bmp"},
        {"/a..b/", "..Cam", "jpg", "/a..b/..Cam_2011-05-03_10-00-02-000.jpg"},  // dots inside names are names
        {"", "Cam", "jpg", ""},              // not archived: no file, not one in the current folder
        {"rec/", "Cam", "jpg", ""},          // relative to wherever the program runs
        {"/rec/../etc/", "Cam", "jpg", ""},
        {"/rec/..", "Cam", "jpg", ""},
        {"/rec/", "../../etc/Cam", "jpg", ""},
        {"/rec/", "/etc/Cam", "jpg", ""},
        {"/rec/", "Cam", "jpg/../../x", ""},
    };
    // Needed for the refusals to mean anything: with no current image the name is empty whatever
    // the folder is.
    seq.SetCurrentImage(1);
    for (const auto& c : cases) {
        seq.FilePath = c.folder;
        seq.FilePrefix = c.prefix;
        seq.FileExt = c.ext;
        EXPECT_EQ(seq.GetImageFileName(), c.name) << c.folder << " " << c.prefix << " " << c.ext;
    }
}

// A position is [index] less 1. The smallest int would overflow in that step, 0 would give -1, and
// 3000000000 does not fit a 32-bit int, where cutting it down would leave -1294967296. The answer
// is -1 for all three.
TEST_F(SequenceTest, AnIndexOutsideThePositionsGivesNoPosition)
{
    // The nearest image carries an index that no position has; taking 1 from it must not wrap.
    struct Case
    {
        const char* index;
        int image;         // whose [index] is changed
        const char* time;  // nearest to that image
    } cases[] = {
        {"-2147483648", 2, "2011-05-03 10:00:03.400"},
        {"0", 2, "2011-05-03 10:00:03.400"},
        {"3000000000", 1, "2011-05-03 10:00:02.100"},
    };
    for (const auto& c : cases) {
        const std::string where =
            " WHERE [sequence] = " + std::to_string(seq.RowId) + " AND [timestamp] = '" + stamps[c.image] + "';";
        storetest::RunSql(path, std::string("UPDATE [images] SET [index] = ") + c.index + where);
        EXPECT_EQ(seq.FindNearestImage(Stamp(c.time)), -1) << c.index;
        // Restores the image's own index, position plus 1, so the next case starts from sound
        // rows. The check after it shows that the failure came from the index alone.
        storetest::RunSql(path, "UPDATE [images] SET [index] = " + std::to_string(c.image + 1) + where);
        EXPECT_EQ(seq.FindNearestImage(Stamp(c.time)), c.image) << c.index;
    }
}

} // namespace
