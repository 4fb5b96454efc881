/*
 * Checks the event store against real SQLite files: sequences and images are written through db,
 * then read back with Rows and Single from the file at path, so the stored rows decide and not the
 * object's own answers. Work runs in brackets: OpenDatabase takes the "Data" mutex and readies the
 * connection, CloseDatabase gives the mutex back, and operations such as AddImage open a bracket
 * of their own. Failures come back as false or -1, with source and message collected in reports;
 * RecordedFileNames raises instead. Later tests replace the file, change its schema or overrun a
 * statement, and check that the mutex ends up free.
 */
#include "store_fixture.h"

#include "platform/exception.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

using storetest::Rows;
using storetest::Single;
using storetest::Stamp;
using Reports = std::vector<std::pair<std::string, std::string>>;

// Adds the file swap to the shared fixture, which supplies db, its file's path, the hub and the
// collected reports.
class EventDatabaseTest : public storetest::StoreTest
{
protected:
    // The database replaced as a whole by an empty one: the old file's write-ahead log and index
    // go with it.
    void ReplaceWithEmptyFile()
    {
        // The new database is built under another name in the same folder, so the final rename
        // puts a finished file at path in one step. A connection opened earlier still refers to
        // the old file after that.
        const std::string fresh = folders.data.File("fresh.dat");
        storetest::MakeEventDatabase(fresh);
        // SQLite finds the log and its index by the database's name, so leftovers of the old file
        // would be taken for the new file's own.
        for (const char* part : {"-wal", "-shm"})
            std::filesystem::remove(path + part);
        std::filesystem::rename(fresh, path);
    }
};

TEST_F(EventDatabaseTest, EmptyTablesAnswerNoneAndWriteNothing)
{
    // -1 means there is no sequence, while the count of the newest sequence, when there is none,
    // is 0. GetCount keeps -1 for a database it could not read.
    EXPECT_EQ(db->GetSequence(), -1);
    EXPECT_EQ(db->GetCount(-1), 0);
    // Sequence -1 stands for the newest one. With none to find, the image is refused instead of
    // being stored under -1, and that refusal counts as an answer, not as an error to report.
    EXPECT_FALSE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), -1));
    EXPECT_FALSE(db->EndImageSequence(Stamp("2011-05-03 14:05:09.042"), Stamp("2011-05-03 14:05:10.042"), -1, 0));
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [images];"), "0");
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, StartImageSequenceRefusesIncompleteSequences)
{
    const TCorvaDateTime start = Stamp("2011-05-03 14:05:09.042");
    // Each case spoils one argument and keeps the others valid, so a refusal can only come from
    // the spoilt one.
    struct Case
    {
        const char* name;
        int type;
        TCorvaDateTime start;
        std::string prefix;
    } cases[] = {
        {"type 0", 0, start, "Quorvane"},
        {"negative type", -1, start, "Quorvane"},
        {"zero start", 1, TCorvaDateTime(), "Quorvane"},
        {"empty prefix", 2, start, ""},
    };
    for (const auto& c : cases) {
        // Starts at a value that is neither -1 nor a likely id, so the -1 checked below proves
        // that a refused call overwrites the caller's variable.
        int id = 7;
        EXPECT_FALSE(db->StartImageSequence(c.type, c.start, "/rec/", c.prefix, "jpg", &id)) << c.name;
        EXPECT_EQ(id, -1) << c.name;
    }
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [sequences];"), "0");

    // An alert whose images were not archived has neither folder nor extension.
    int id = -1;
    ASSERT_TRUE(db->StartImageSequence(1, start, "", "Quorvane", "", &id));
    EXPECT_EQ(id, db->GetSequence());
    // A sequence just started has no trigger, finish or count yet: these are NULL, whereas the
    // missing folder and extension are stored as empty texts. Rows shows the two differently.
    EXPECT_EQ(Rows(path, "SELECT [type], [start], [trigger], [finish], [count], [filepath], [fileprefix], [fileext], "
                         "[enabled] FROM [sequences];"),
              (std::vector<std::vector<std::string>>{
                  {"1", "2011-05-03 14:05:09.042", "NULL", "NULL", "NULL", "", "Quorvane", "", "1"}}));
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, RecorderImagesMoveTheSequenceAlertImagesDoNot)
{
    // The times are compared as text, so the milliseconds .000 and .999 must come back exactly;
    // rounding the last one would move it into the next second.
    const char* stamps[] = {"2011-05-03 14:05:09.042", "2011-05-03 14:05:10.000", "2011-05-03 14:05:11.999"};
    for (int type : {1, 2}) {
        int id = -1;
        ASSERT_TRUE(db->StartImageSequence(type, Stamp(stamps[0]), "/rec/", "Cam" + std::to_string(type), "jpg", &id));
        for (const char* s : stamps)
            ASSERT_TRUE(db->AddImage(type, Stamp(s), id)) << type;
        const std::string where = " WHERE [ROWID] = " + std::to_string(id) + ";";
        // For type 2, AddImage itself keeps the running count and finish time, so a recording is
        // complete after each image. For type 1 both stay NULL until EndImageSequence fills them.
        EXPECT_EQ(Rows(path, "SELECT [count], [finish] FROM [sequences]" + where),
                  (std::vector<std::vector<std::string>>{
                      type == 2 ? std::vector<std::string>{"3", stamps[2]} : std::vector<std::string>{"NULL", "NULL"}}))
            << type;
        // The index counts from 1 within its sequence: the second round starts at 1 again although
        // the table already holds the three images of the first.
        EXPECT_EQ(Rows(path, "SELECT [index], [type], [timestamp] FROM [images] WHERE [sequence] = " +
                                 std::to_string(id) + " ORDER BY [ROWID];"),
                  (std::vector<std::vector<std::string>>{{"1", std::to_string(type), stamps[0]},
                                                         {"2", std::to_string(type), stamps[1]},
                                                         {"3", std::to_string(type), stamps[2]}}))
            << type;
        // Type 1 must give 3 as well, while its stored [count] is still NULL, so the answer cannot
        // rest on that column alone.
        EXPECT_EQ(db->GetCount(id), 3);
    }
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, EndImageSequenceStoresCountAndTimes)
{
    const TCorvaDateTime t0 = Stamp("2011-05-03 14:05:09.042"), t1 = Stamp("2011-05-03 14:05:10.000"),
                         t2 = Stamp("2011-05-03 14:05:12.500");
    // A negative count asks for the images to be counted, here the two added below. Zero and above
    // are stored as given: 0 stays 0 and 5 stays 5, though two rows exist.
    struct Case
    {
        int count;
        const char* stored;
    } cases[] = {{-1, "2"}, {0, "0"}, {5, "5"}};
    for (const auto& c : cases) {
        int id = -1;
        ASSERT_TRUE(db->StartImageSequence(1, t0, "/rec/", "Quorvane", "jpg", &id));
        ASSERT_TRUE(db->AddImage(1, t0, id));
        ASSERT_TRUE(db->AddImage(1, t2, id));
        // A negative sequence means the newest, which is the one just started.
        EXPECT_TRUE(db->EndImageSequence(t1, t2, -1, c.count)) << c.count;
        EXPECT_EQ(Rows(path, "SELECT [count], [trigger], [finish] FROM [sequences] WHERE [ROWID] = " +
                                 std::to_string(id) + ";"),
                  (std::vector<std::vector<std::string>>{
                      {c.stored, "2011-05-03 14:05:10.000", "2011-05-03 14:05:12.500"}}))
            << c.count;
    }
    EXPECT_FALSE(db->EndImageSequence(t1, TCorvaDateTime(), -1, 1));  // no finish time
    EXPECT_FALSE(db->EndImageSequence(t1, t2, 999, 1));               // no such sequence
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, TextsAreStoredByteForByteAndChangeNothingElse)
{
    // Pasted into a statement, the quote in "o'neil" would end the text early, and the prefix
    // would go on to drop [images]. The rows match only if the values never become part of the
    // SQL.
    const std::string folder = "/home/o'neil/Rec/";
    const std::string prefix = "'; DROP TABLE images; --";
    const std::string ext = "jp'g\"";
    // The id is not asked for here, so the image below reaches this sequence through -1, the
    // newest.
    ASSERT_TRUE(db->StartImageSequence(2, Stamp("2011-05-03 14:05:09.000"), folder, prefix, ext));
    ASSERT_TRUE(db->AddImage(2, Stamp("2011-05-03 14:05:09.000"), -1));
    EXPECT_EQ(Rows(path, "SELECT [filepath], [fileprefix], [fileext], [start] FROM [sequences];"),
              (std::vector<std::vector<std::string>>{{folder, prefix, ext, "2011-05-03 14:05:09.000"}}));
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [images];"), "1");
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM sqlite_master;"), "8");  // three tables, five indexes
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, KeepOpenHoldsTheConnectionAcrossBracketsButNotTheMutex)
{
    // True also sets KeepDatabaseOpen. The close with false then gives back the mutex but leaves
    // both the flag and the connection as they are.
    ASSERT_TRUE(db->OpenDatabase(true));
    EXPECT_FALSE(DataMutexFree());
    EXPECT_TRUE(db->CloseDatabase(false));
    EXPECT_TRUE(db->KeepDatabaseOpen);
    EXPECT_NO_THROW(db->Database.GetTable("SELECT 1;"));  // still open
    EXPECT_TRUE(DataMutexFree());                         // other copies get their turn between brackets

    // Inner brackets leave it open too; the forced close ends the state and closes.
    ASSERT_TRUE(db->OpenDatabase(false));
    EXPECT_TRUE(db->CloseDatabase(false));
    EXPECT_NO_THROW(db->Database.GetTable("SELECT 1;"));
    // No bracket is open any more, so the forced close works on the kept connection alone. The
    // query after it has to throw, which shows that the connection is really gone.
    EXPECT_TRUE(db->CloseDatabase(true));
    EXPECT_FALSE(db->KeepDatabaseOpen);
    EXPECT_ANY_THROW(db->Database.GetTable("SELECT 1;"));
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, NestedBracketsShareOneConnectionAndOneMutexHold)
{
    ASSERT_TRUE(db->OpenDatabase(false));
    // This thread already holds the mutex, so the second open must nest instead of waiting for
    // itself. Opens and closes pair up: after two opens, the first close changes nothing for other
    // threads and the second frees the mutex.
    ASSERT_TRUE(db->OpenDatabase(false));
    EXPECT_TRUE(db->CloseDatabase(false));
    // The inner close leaves the outer bracket's connection and mutex in place.
    EXPECT_NO_THROW(db->Database.GetTable("SELECT 1;"));
    EXPECT_FALSE(DataMutexFree());
    EXPECT_TRUE(db->CloseDatabase(false));
    // The connection outlives the bracket (it holds nothing of the file between brackets); the
    // mutex does not.
    EXPECT_NO_THROW(db->Database.GetTable("SELECT 1;"));
    EXPECT_TRUE(DataMutexFree());
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, ClosingWhenNothingIsOpenIsSilentAndTrue)
{
    // A close without an open succeeds, with or without force, so cleaning up needs no check of
    // whether a bracket was opened.
    EXPECT_TRUE(db->CloseDatabase(false));
    EXPECT_TRUE(db->CloseDatabase(true));
    EXPECT_TRUE(DataMutexFree());
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, MissingFileIsReportedAndEveryOperationFails)
{
    // Making the object does not touch the missing file in a way that fails; the error appears at
    // each attempt to open a bracket.
    TEventDatabase missing(&hub, folders.data.File("gone.dat"));
    EXPECT_FALSE(missing.OpenDatabase(false));
    EXPECT_FALSE(missing.StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Quorvane", "jpg"));
    EXPECT_EQ(missing.GetSequence(), -1);
    // -1 tells an unreadable database from a sequence without images, which gives 0.
    EXPECT_EQ(missing.GetCount(3), -1);
    EXPECT_FALSE(missing.AddImage(2, Stamp("2011-05-03 14:05:09.042"), 3));
    const auto items = reports.Items();
    // Five calls, five reports: the operations add none of their own when their bracket does not
    // open.
    ASSERT_EQ(items.size(), 5u);
    for (const auto& item : items)
        EXPECT_EQ(item, std::make_pair(std::string("TCorvaForm::TCorva::OpenDatabase"),
                                       std::string("Unable to access database")));
    // The failed opens left no bracket behind, so this close has nothing to undo and still returns
    // true.
    EXPECT_TRUE(missing.CloseDatabase(false));
    EXPECT_TRUE(DataMutexFree());
}

// The archive's clean-up says why it could not read the recording order: a bare "Unable to open
// the event database" left the user guessing.
TEST_F(EventDatabaseTest, RecordedFileNamesRaisesWhyTheDatabaseDidNotOpen)
{
    TEventDatabase missing(&hub, folders.data.File("gone.dat"));
    try {
        // The call raises because an empty list would look the same as an archive with nothing
        // recorded.
        missing.RecordedFileNames(1, "/archive/", "Quorvane", "jpg");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // The message joins the clean-up's own text with the reason that OpenDatabase gave.
        EXPECT_EQ(e.Message(), "Unable to open the event database: Unable to access database");
    }
    EXPECT_TRUE(DataMutexFree());
}

TEST_F(EventDatabaseTest, MutexHeldByAnotherCopyTimesOutAndLeavesNoBracket)
{
    TMutex::SetTimingForTesting(200, 20);
    {
        // Holds the mutex until the end of the inner block, so the call below can only end by
        // timing out. Leaving the block releases it for the thread that follows.
        hubtest::Holder holder(TUtility::MutexName("Data"));
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(db->GetSequence(), -1);
        const auto items = reports.Items();
        ASSERT_EQ(items.size(), 2u);  // the mutex's own report, then the database's
        EXPECT_EQ(items[0].first, "TMutex::Acquire");
        EXPECT_EQ(items[1], std::make_pair(std::string("TCorvaForm::TCorva::OpenDatabase"),
                                           std::string("Unable to Acquire Database Mutex - Timer expired")));
    }
    // Nothing of the failed attempt is left: another thread opens at once.
    bool opened = false;
    // It has to be another thread: brackets nest within one thread, so a mutex left held by the
    // failed attempt would not stop this one. The join comes before opened is read, so a plain
    // bool is enough.
    std::thread([&] {
        opened = db->OpenDatabase(false);
        db->CloseDatabase(false);
    }).join();
    EXPECT_TRUE(opened);
}

TEST_F(EventDatabaseTest, AFailedStatementIsReportedAndReleasesEverything)
{
    ASSERT_TRUE(db->StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Quorvane", "jpg"));
    EXPECT_EQ(db->GetCount(1), 0);
    // Another program holds the file's write lock past the connection's patience, so SQLite
    // refuses the write.
    CppSQLite3DB holder;
    holder.Open(path);
    // Takes the write lock at once without changing anything. With a write-ahead log others can
    // still read, so the bracket opens and the failure falls on the write, which is why the report
    // names AddImage and not OpenDatabase.
    holder.Execute("BEGIN IMMEDIATE;");
    // Cuts the wait for the lock to 50 ms, so the refusal comes quickly.
    db->Database.SetBusyTimeout(50);
    EXPECT_FALSE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), 1));
    // The lock has to go before the checks below, and the rollback leaves the file as it was.
    holder.Execute("ROLLBACK;");
    const auto items = reports.Items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], std::make_pair(std::string("TCorvaForm::TCorva::AddImage"), std::string("Unknown Exception")));
    EXPECT_TRUE(DataMutexFree());
    // The failed write took nothing with it and changed nothing.
    EXPECT_EQ(Single(path, "SELECT [count] FROM [sequences];"), "NULL");
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [images];"), "0");
}

TEST_F(EventDatabaseTest, ARecorderImageWhoseSequenceIsGoneLeavesNoRow)
{
    // No sequence was started, so 42 matches nothing. The table is checked besides the result,
    // since a call could insert its row first and fail afterwards.
    EXPECT_FALSE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), 42));
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [images];"), "0");
}

TEST_F(EventDatabaseTest, BracketsOfTwoThreadsNeverOverlap)
{
    // A thread inside a bracket keeps another thread's bracket (and its close) waiting.
    ASSERT_TRUE(db->OpenDatabase(false));
    // Atomic because this thread reads it while the other may be writing it.
    std::atomic<bool> otherInside{false};
    std::thread other([&] {
        if (db->OpenDatabase(false)) {
            otherInside = true;
            db->CloseDatabase(false);
        }
    });
    // Gives the other thread time to reach its open. A slow machine cannot make the next check
    // fail, since the flag stays false until this bracket is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherInside);
    EXPECT_NO_THROW(db->Database.GetTable("SELECT 1;"));
    // The close must come before the join: the other thread waits for this mutex, and joining
    // first would leave each waiting for the other.
    EXPECT_TRUE(db->CloseDatabase(false));
    other.join();
    EXPECT_TRUE(otherInside);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, InstallCopiesTheTemplateOnlyWhenMissing)
{
    qvtest::TempDir program, data;
    std::string error;
    // The program folder is still empty, so there is no template to copy, and the error names the
    // file that was looked for.
    EXPECT_FALSE(InstallEventDatabase(data.Path(), program.Path(), error));
    EXPECT_NE(error.find("Quorvane.dat"), std::string::npos);

    storetest::MakeEventDatabase(program.File("Quorvane.dat"));
    ASSERT_TRUE(InstallEventDatabase(data.Path(), program.Path(), error)) << error;
    const std::string installed = data.File("Quorvane.dat");
    EXPECT_EQ(qvtest::ReadFile(installed), qvtest::ReadFile(program.File("Quorvane.dat")));
    struct stat info {};
    ASSERT_EQ(stat(installed.c_str(), &info), 0);
    // The event database is private to its owner, so the installed copy may be read and written by
    // that user alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A database in use is never replaced.
    TEventDatabase store(nullptr, installed);
    // This row marks the installed file as in use. The second install has to succeed and leave it:
    // a fresh copy of the template would make the count 0.
    ASSERT_TRUE(store.StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Quorvane", "jpg"));
    ASSERT_TRUE(InstallEventDatabase(data.Path(), program.Path(), error));
    EXPECT_EQ(Single(installed, "SELECT COUNT(*) FROM [sequences];"), "1");
}

TEST_F(EventDatabaseTest, BetweenBracketsTheOpenConnectionHoldsNoLockAndHidesNoWrite)
{
    int id = -1;
    ASSERT_TRUE(db->StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Quorvane", "jpg", &id));
    ASSERT_TRUE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), id));
    EXPECT_NO_THROW(db->Database.GetTable("SELECT 1;"));  // kept open: no open and close per image

    // Another copy gets the file's write lock at once, without waiting, and its rows are seen.
    CppSQLite3DB other;
    // Without any patience, a write lock still held by db's connection would make the statement
    // below fail at once instead of being hidden by a wait.
    other.SetBusyTimeout(0);
    other.Open(path);
    other.Execute("BEGIN EXCLUSIVE; INSERT INTO [sequences] ([type], [fileprefix]) VALUES (2, 'Other'); COMMIT;");
    // The connection has been open since before the other insert, so it must not answer from an
    // older view of the file.
    const int otherId = db->GetSequence();
    EXPECT_GT(otherId, id);
    ASSERT_TRUE(db->AddImage(2, Stamp("2011-05-03 14:05:10.042"), otherId));
    EXPECT_EQ(other.GetTable("SELECT COUNT(*) FROM [images];").FieldValue(0), std::string("2"));
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, AFileReplacedBetweenBracketsIsOpenedAfresh)
{
    ASSERT_TRUE(db->StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Old", "jpg"));
    ReplaceWithEmptyFile();
    // Written through the old connection, this row would land in the file that no longer has a
    // name, and path would show no sequence at all.
    ASSERT_TRUE(db->StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "New", "jpg"));
    EXPECT_EQ(Rows(path, "SELECT [fileprefix] FROM [sequences];"), (std::vector<std::vector<std::string>>{{"New"}}));
}

// Another connection (another copy, the window's reader) writes the new file before this one sees
// the change: what it wrote is in the new file's write-ahead log, which bears the old log's name,
// and stays there when this connection lets go of the old file.
TEST_F(EventDatabaseTest, AConnectionToAReplacedFileLeavesTheNewFilesWritesAlone)
{
    ASSERT_TRUE(db->StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Old", "jpg"));
    ReplaceWithEmptyFile();
    TEventDatabase other(nullptr, path);
    // This store opens path for the first time after the swap, so it writes to the new file while
    // db's connection still belongs to the old one.
    ASSERT_TRUE(other.StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "New", "jpg"));

    EXPECT_EQ(db->GetSequence(), 1) << "the new file's row, seen through the connection opened afresh";
    EXPECT_EQ(Rows(path, "SELECT [fileprefix] FROM [sequences];"), (std::vector<std::vector<std::string>>{{"New"}}));
    // The row is read again after this close, so it has to outlast both db letting go of the old
    // file and the end of the connection that wrote it.
    ASSERT_TRUE(other.CloseDatabase(true));
    EXPECT_EQ(Rows(path, "SELECT [fileprefix] FROM [sequences];"), (std::vector<std::vector<std::string>>{{"New"}}));
}

TEST_F(EventDatabaseTest, TheNextIndexFollowsTheLargestAndNeverRepeatsOne)
{
    int id = -1;
    ASSERT_TRUE(db->StartImageSequence(1, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Quorvane", "jpg", &id));
    for (const char* s : {"2011-05-03 14:05:09.042", "2011-05-03 14:05:10.042", "2011-05-03 14:05:11.042"})
        ASSERT_TRUE(db->AddImage(1, Stamp(s), id));
    storetest::RunSql(path, "DELETE FROM [images] WHERE [index] = 2;");  // a row lost to another tool
    // Two rows are left, so counting them would give 3, which is taken. The largest index plus one
    // gives 4, and the gap at 2 is not filled.
    ASSERT_TRUE(db->AddImage(1, Stamp("2011-05-03 14:05:12.042"), id));
    EXPECT_EQ(Rows(path, "SELECT [index] FROM [images] ORDER BY [ROWID];"),
              (std::vector<std::vector<std::string>>{{"1"}, {"3"}, {"4"}}));
}

TEST_F(EventDatabaseTest, AnImageOfASequenceThatDoesNotExistIsRefused)
{
    // Both types are tried because only type 2 also updates its sequence's row, so a missing
    // sequence has to be noticed without relying on that update.
    for (int type : {1, 2}) {
        EXPECT_FALSE(db->AddImage(type, Stamp("2011-05-03 14:05:09.042"), 999)) << type;
        EXPECT_FALSE(db->AddImage(type, Stamp("2011-05-03 14:05:09.042"), -1)) << type;  // no newest either
    }
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [images];"), "0");
    EXPECT_TRUE(DataMutexFree());
}

TEST_F(EventDatabaseTest, StoredNumbersBeyondTheIntRangeAreRefusedNotWrapped)
{
    // 3000000000 is above 2147483647, the largest int; cut to 32 bits it would turn into
    // -1294967296.
    storetest::RunSql(path, "INSERT INTO [sequences] ([id], [type], [fileprefix]) VALUES (3000000000, 2, 'Far');");
    EXPECT_EQ(db->GetSequence(), -1);
    ASSERT_FALSE(reports.Items().empty());
    // An empty table also gives -1, so the report is what tells the refusal from "no sequence".
    EXPECT_EQ(reports.Items().back(), std::make_pair(std::string("TCorvaForm::TCorva::GetSequence"),
                                                     std::string("Stored number out of range: 3000000000")));

    // A sequence already at the largest index takes no image whose index would wrap.
    storetest::RunSql(path, "INSERT INTO [sequences] ([id], [type], [fileprefix]) VALUES (5, 2, 'Full');"
                            "INSERT INTO [images] ([index], [sequence], [type]) VALUES (2147483647, 5, 2);");
    // The next index would be 2147483647 + 1, which no int holds. The image is refused, and the
    // one row put in above remains the only one.
    EXPECT_FALSE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), 5));
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [images];"), "1");
    EXPECT_TRUE(DataMutexFree());
}

TEST(StoredInt, ReadsIntsAndRefusesAnythingElse)
{
    // The whole text must be a decimal number within the int range. Both limits are accepted and
    // one step past either is refused, as are an empty text, a leading space, a fraction and
    // trailing letters.
    struct Case
    {
        const char* text;
        int value;  // 0 with ok false: refused
        bool ok;
    } cases[] = {
        {"0", 0, true},           {"42", 42, true},          {"-2147483648", -2147483648, true},
        {"2147483647", 2147483647, true}, {"2147483648", 0, false}, {"-2147483649", 0, false},
        {"3000000000", 0, false}, {"", 0, false},            {"12abc", 0, false},
        {"1.5", 0, false},        {" 7", 0, false},
    };
    for (const auto& c : cases) {
        if (c.ok)
            EXPECT_EQ(StoredInt(c.text), c.value) << c.text;
        else
            EXPECT_THROW(StoredInt(c.text), Exception) << c.text;
    }
}

// Files that a hostile or careless program could leave in the shared data folder: each is refused
// at the first bracket, quickly, and leaves the mutex free and the file unchanged.
TEST_F(EventDatabaseTest, AFileWhoseSchemaIsNotOursIsRefused)
{
    // The recursion has no end condition, so reading this view would never finish; the check has
    // to judge the schema without running it. The closing semicolon lets a case append further
    // statements.
    const char* endlessView = "CREATE VIEW [endless] AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                              "FROM c) SELECT x FROM c;";
    struct Case
    {
        const char* name;
        std::string sql;
    } cases[] = {
        {"endless trigger", std::string(endlessView) + "CREATE TRIGGER [t] AFTER INSERT ON [images] BEGIN SELECT "
                                                       "COUNT(*) FROM [endless]; END;"},
        {"trigger alone", "CREATE TRIGGER [t] AFTER INSERT ON [images] BEGIN SELECT 1; END;"},
        {"view", endlessView},
        {"other table", "CREATE TABLE [other] ([x]);"},
        {"missing table", "DROP TABLE [alerts];"},
        {"missing column", "DROP INDEX [images_by_time]; ALTER TABLE [images] DROP COLUMN [timestamp];"},
        {"computed column", "ALTER TABLE [sequences] ADD COLUMN [big] AS (length([filepath]));"},
        {"expression index", "CREATE INDEX [odd] ON [images] (abs([index]));"},
        {"partial index", "CREATE INDEX [odd] ON [images] ([type]) WHERE [type] > 1;"},
        // A built-in call in a constraint runs to its end whatever the deadline (instr() over a
        // large text held the "Data" lock for minutes), and a DEFAULT grew the file by 900 MB an image.
        {"check constraint", "DROP TABLE [images]; CREATE TABLE [images] ([index] INTEGER, [sequence] INTEGER, "
                             "[type] INTEGER, [timestamp] TEXT CHECK (instr([timestamp], 'x') = 0));"},
        {"default expression", "DROP TABLE [images]; CREATE TABLE [images] ([index] INTEGER, [sequence] INTEGER, "
                               "[type] INTEGER, [timestamp] TEXT, [pad] BLOB DEFAULT (zeroblob(900000)));"},
        {"plain table written otherwise", "DROP TABLE [images]; CREATE TABLE [images] ([index] INTEGER, "
                                          "[sequence] INTEGER, [type] INTEGER, [timestamp] TEXT);"},
        {"index on other columns", "DROP INDEX [images_by_time]; CREATE INDEX [images_by_time] ON [images] ([type]);"},
        {"virtual table", "DROP TABLE [alerts]; CREATE VIRTUAL TABLE [alerts] USING fts5([sequence], [trigger], "
                          "[source], [enabled], [notify], [row], [col], [numrows], [numcols], [width], [height]);"},
    };
    const std::string refused = "The database is not an event database: ";
    for (const auto& c : cases) {
        const std::string file = folders.data.File(std::string(c.name) + ".dat");
        storetest::MakeEventDatabase(file);
        // The sequence goes in before the schema is changed and gets id 1, the one AddImage names
        // below. The image therefore has a sequence to belong to, and a false result comes from
        // the refused file.
        storetest::RunSql(file, "INSERT INTO [sequences] ([type], [fileprefix]) VALUES (2, 'Cam');" + c.sql);
        // Each case collects its reports through a hub of its own, so the first item belongs to
        // this file and not to an earlier case.
        hubtest::Reports seen;
        TUtility local;
        local.ErrorCallback = &hubtest::Reports::Capture;
        local.ErrorData = &seen;
        TEventDatabase hostile(&local, file);
        EXPECT_FALSE(hostile.AddImage(2, Stamp("2011-05-03 14:05:09.042"), 1)) << c.name;
        const auto items = seen.Items();
        ASSERT_FALSE(items.empty()) << c.name;
        EXPECT_EQ(items[0].first, "TCorvaForm::TCorva::OpenDatabase") << c.name;
        // Searching backwards from position 0 can only match at the very start, so this tests the
        // prefix; the reason after it differs from case to case.
        EXPECT_EQ(items[0].second.rfind(refused, 0), 0u) << c.name << ": " << items[0].second;
        EXPECT_TRUE(DataMutexFree()) << c.name;
        EXPECT_EQ(Single(file, "SELECT COUNT(*) FROM [images];"), "0") << c.name;
    }
}

TEST_F(EventDatabaseTest, SQLitesStatisticsAndAMissingIndexAreNoReasonToRefuse)
{
    int id = -1;
    ASSERT_TRUE(db->StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Quorvane", "jpg", &id));
    storetest::RunSql(path, "ANALYZE; DROP INDEX [images_by_time];");
    // Makes sure ANALYZE really left its table in the schema; without it the test would pass
    // without trying anything.
    ASSERT_EQ(Single(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1';"), "1");
    EXPECT_TRUE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), id));
    EXPECT_TRUE(reports.Items().empty());
}

// A database made before an index was shipped (or one whose index was dropped) gets the template's
// own definition back at the first bracket, so the check of the next bracket still accepts it.
TEST_F(EventDatabaseTest, MissingIndexesAreAddedWhenTheDatabaseIsOpened)
{
    // The definitions are compared along with the names, and sorting by name makes the order in
    // which indexes are created again irrelevant.
    const char* indexes = "SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name;";
    const auto shipped = Rows(path, indexes);
    storetest::RunSql(path, "DROP INDEX [sequences_by_camera]; DROP INDEX [alerts_by_sequence_enabled]; "
                            "DROP INDEX [images_by_time];");
    // Confirms that the three indexes are really gone, so the match below shows that they were put
    // back.
    ASSERT_EQ(Rows(path, indexes).size(), shipped.size() - 3);
    // Called for its bracket, which adds the indexes; -1 is simply the answer of a database
    // without sequences.
    EXPECT_EQ(db->GetSequence(), -1);
    EXPECT_EQ(Rows(path, indexes), shipped);

    // Another program's later change is still refused: the indexes came back through the check.
    storetest::RunSql(path, "CREATE TRIGGER [t] AFTER INSERT ON [images] BEGIN SELECT 1; END;");
    EXPECT_EQ(db->GetSequence(), -1);
    // Both calls returned -1, but only the second was a refusal: a single report shows that adding
    // the indexes raised no complaint.
    ASSERT_EQ(reports.Items().size(), 1u);
    EXPECT_EQ(reports.Items()[0].second, "The database is not an event database: unexpected trigger [t]");
    EXPECT_TRUE(DataMutexFree());
}

TEST_F(EventDatabaseTest, ASchemaChangedWhileTheConnectionIsOpenIsCheckedAgain)
{
    int id = -1;
    ASSERT_TRUE(db->StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Quorvane", "jpg", &id));
    // The trigger comes from another connection after db's has passed its check, so the check
    // cannot be a one-time step at opening.
    storetest::RunSql(path, "CREATE TRIGGER [t] AFTER INSERT ON [images] BEGIN SELECT 1; END;");
    EXPECT_FALSE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), id));
    ASSERT_FALSE(reports.Items().empty());
    EXPECT_EQ(reports.Items()[0], std::make_pair(std::string("TCorvaForm::TCorva::OpenDatabase"),
                                                 std::string("The database is not an event database: "
                                                             "unexpected trigger [t]")));
    EXPECT_TRUE(DataMutexFree());

    // A refusal does not stick: once the schema is right again, the same object works without
    // being made anew.
    storetest::RunSql(path, "DROP TRIGGER [t];");
    EXPECT_TRUE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), id));
}

TEST_F(EventDatabaseTest, AStatementPastTheDeadlineIsEndedAndTheBracketReleased)
{
    // The deadline is set on the class and not on one store, so it must be put back below or it
    // would reach the stores of later tests.
    TEventDatabase::SetStatementDeadlineForTesting(100);
    TEventDatabase store(&hub, path);
    ASSERT_TRUE(store.OpenDatabase(false));
    // This count never finishes by itself, so an exception can only come from the statement being
    // ended.
    EXPECT_THROW(store.Database.GetTable("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                         "SELECT COUNT(*) FROM c;"),
                 CppSQLite3Exception);
    // The exception ends the statement and not the bracket, which still has to be closed by the
    // one who opened it.
    EXPECT_TRUE(store.CloseDatabase(false));
    TEventDatabase::SetStatementDeadlineForTesting(0);
    EXPECT_TRUE(DataMutexFree());
    EXPECT_EQ(store.GetSequence(), -1);  // still usable
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, InstallAcceptsOnlyARegularFileAsTheDatabase)
{
    qvtest::TempDir program;
    // A good template is in place, so a refusal can only be due to what stands at the target.
    storetest::MakeEventDatabase(program.File("Quorvane.dat"));
    // A link to nowhere looks like a missing file to a test that follows links, and copying the
    // template then could create a file wherever the link points. It is refused as an existing
    // entry of the wrong kind, as a folder is.
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"folder", [](const std::string& at) { std::filesystem::create_directory(at); }},
        {"dangling link", [](const std::string& at) { std::filesystem::create_symlink(at + ".gone", at); }},
    };
    for (const auto& c : cases) {
        // A new folder for each case, since both put their entry under the same name.
        qvtest::TempDir data;
        const std::string target = data.File("Quorvane.dat");
        c.make(target);
        std::string error;
        EXPECT_FALSE(InstallEventDatabase(data.Path(), program.Path(), error)) << c.name;
        EXPECT_EQ(error, target + " is not a regular file") << c.name;
    }
}

} // namespace
