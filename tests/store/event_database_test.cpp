#include "store_fixture.h"

#include <sys/stat.h>
#include <thread>

namespace {

using storetest::Rows;
using storetest::Single;
using storetest::Stamp;
using Reports = std::vector<std::pair<std::string, std::string>>;

class EventDatabaseTest : public storetest::StoreTest
{
};

TEST_F(EventDatabaseTest, EmptyTablesAnswerNoneAndWriteNothing)
{
    EXPECT_EQ(db->GetSequence(), -1);
    EXPECT_EQ(db->GetCount(-1), 0);
    EXPECT_FALSE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), -1));
    EXPECT_FALSE(db->EndImageSequence(Stamp("2011-05-03 14:05:09.042"), Stamp("2011-05-03 14:05:10.042"), -1, 0));
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [images];"), "0");
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, StartImageSequenceRefusesIncompleteSequences)
{
    const TCorvaDateTime start = Stamp("2011-05-03 14:05:09.042");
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
        int id = 7;
        EXPECT_FALSE(db->StartImageSequence(c.type, c.start, "/rec/", c.prefix, "jpg", &id)) << c.name;
        EXPECT_EQ(id, -1) << c.name;
    }
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [sequences];"), "0");

    // An alert whose images were not archived has neither folder nor extension.
    int id = -1;
    ASSERT_TRUE(db->StartImageSequence(1, start, "", "Quorvane", "", &id));
    EXPECT_EQ(id, db->GetSequence());
    EXPECT_EQ(Rows(path, "SELECT [type], [start], [trigger], [finish], [count], [filepath], [fileprefix], [fileext], "
                         "[enabled] FROM [sequences];"),
              (std::vector<std::vector<std::string>>{
                  {"1", "2011-05-03 14:05:09.042", "NULL", "NULL", "NULL", "", "Quorvane", "", "1"}}));
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, RecorderImagesMoveTheSequenceAlertImagesDoNot)
{
    const char* stamps[] = {"2011-05-03 14:05:09.042", "2011-05-03 14:05:10.000", "2011-05-03 14:05:11.999"};
    for (int type : {1, 2}) {
        int id = -1;
        ASSERT_TRUE(db->StartImageSequence(type, Stamp(stamps[0]), "/rec/", "Cam" + std::to_string(type), "jpg", &id));
        for (const char* s : stamps)
            ASSERT_TRUE(db->AddImage(type, Stamp(s), id)) << type;
        const std::string where = " WHERE [ROWID] = " + std::to_string(id) + ";";
        EXPECT_EQ(Rows(path, "SELECT [count], [finish] FROM [sequences]" + where),
                  (std::vector<std::vector<std::string>>{
                      type == 2 ? std::vector<std::string>{"3", stamps[2]} : std::vector<std::string>{"NULL", "NULL"}}))
            << type;
        EXPECT_EQ(Rows(path, "SELECT [index], [type], [timestamp] FROM [images] WHERE [sequence] = " +
                                 std::to_string(id) + " ORDER BY [ROWID];"),
                  (std::vector<std::vector<std::string>>{{"1", std::to_string(type), stamps[0]},
                                                         {"2", std::to_string(type), stamps[1]},
                                                         {"3", std::to_string(type), stamps[2]}}))
            << type;
        EXPECT_EQ(db->GetCount(id), 3);
    }
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, EndImageSequenceStoresCountAndTimes)
{
    const TCorvaDateTime t0 = Stamp("2011-05-03 14:05:09.042"), t1 = Stamp("2011-05-03 14:05:10.000"),
                         t2 = Stamp("2011-05-03 14:05:12.500");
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
    const std::string folder = "/home/o'neil/Rec/";
    const std::string prefix = "'; DROP TABLE images; --";
    const std::string ext = "jp'g\"";
    ASSERT_TRUE(db->StartImageSequence(2, Stamp("2011-05-03 14:05:09.000"), folder, prefix, ext));
    ASSERT_TRUE(db->AddImage(2, Stamp("2011-05-03 14:05:09.000"), -1));
    EXPECT_EQ(Rows(path, "SELECT [filepath], [fileprefix], [fileext], [start] FROM [sequences];"),
              (std::vector<std::vector<std::string>>{{folder, prefix, ext, "2011-05-03 14:05:09.000"}}));
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [images];"), "1");
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM sqlite_master;"), "6");  // three tables, three indexes
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, KeepOpenHoldsTheConnectionAcrossBracketsButNotTheMutex)
{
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
    EXPECT_TRUE(db->CloseDatabase(true));
    EXPECT_FALSE(db->KeepDatabaseOpen);
    EXPECT_ANY_THROW(db->Database.GetTable("SELECT 1;"));
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, NestedBracketsShareOneConnectionAndOneMutexHold)
{
    ASSERT_TRUE(db->OpenDatabase(false));
    ASSERT_TRUE(db->OpenDatabase(false));
    EXPECT_TRUE(db->CloseDatabase(false));
    // The inner close leaves the outer bracket's connection and mutex in place.
    EXPECT_NO_THROW(db->Database.GetTable("SELECT 1;"));
    EXPECT_FALSE(DataMutexFree());
    EXPECT_TRUE(db->CloseDatabase(false));
    EXPECT_ANY_THROW(db->Database.GetTable("SELECT 1;"));
    EXPECT_TRUE(DataMutexFree());
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, ClosingWhenNothingIsOpenIsSilentAndTrue)
{
    EXPECT_TRUE(db->CloseDatabase(false));
    EXPECT_TRUE(db->CloseDatabase(true));
    EXPECT_TRUE(DataMutexFree());
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, MissingFileIsReportedAndEveryOperationFails)
{
    TEventDatabase missing(&hub, folders.data.File("gone.dat"));
    EXPECT_FALSE(missing.OpenDatabase(false));
    EXPECT_FALSE(missing.StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Quorvane", "jpg"));
    EXPECT_EQ(missing.GetSequence(), -1);
    EXPECT_EQ(missing.GetCount(3), -1);
    EXPECT_FALSE(missing.AddImage(2, Stamp("2011-05-03 14:05:09.042"), 3));
    const auto items = reports.Items();
    ASSERT_EQ(items.size(), 5u);
    for (const auto& item : items)
        EXPECT_EQ(item, std::make_pair(std::string("TCorvaForm::TCorva::OpenDatabase"),
                                       std::string("Unable to access database")));
    EXPECT_TRUE(missing.CloseDatabase(false));
    EXPECT_TRUE(DataMutexFree());
}

TEST_F(EventDatabaseTest, MutexHeldByAnotherCopyTimesOutAndLeavesNoBracket)
{
    TMutex::SetTimingForTesting(200, 20);
    {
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
    std::thread([&] {
        opened = db->OpenDatabase(false);
        db->CloseDatabase(false);
    }).join();
    EXPECT_TRUE(opened);
}

TEST_F(EventDatabaseTest, AFailedStatementIsReportedAndReleasesEverything)
{
    storetest::RunSql(path, "DROP TABLE [images];");
    ASSERT_TRUE(db->StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Quorvane", "jpg"));
    EXPECT_EQ(db->GetCount(1), -1);
    EXPECT_FALSE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), 1));
    const auto items = reports.Items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], std::make_pair(std::string("TCorvaForm::TCorva::GetCount"), std::string("Unknown Exception")));
    EXPECT_TRUE(DataMutexFree());
    // The failed write took nothing with it and changed nothing.
    EXPECT_EQ(Single(path, "SELECT [count] FROM [sequences];"), "NULL");
}

TEST_F(EventDatabaseTest, ARecorderImageWhoseSequenceIsGoneLeavesNoRow)
{
    EXPECT_FALSE(db->AddImage(2, Stamp("2011-05-03 14:05:09.042"), 42));
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [images];"), "0");
}

TEST_F(EventDatabaseTest, BracketsOfTwoThreadsNeverOverlap)
{
    // A thread inside a bracket keeps another thread's bracket (and its close) waiting.
    ASSERT_TRUE(db->OpenDatabase(false));
    std::atomic<bool> otherInside{false};
    std::thread other([&] {
        if (db->OpenDatabase(false)) {
            otherInside = true;
            db->CloseDatabase(false);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherInside);
    EXPECT_NO_THROW(db->Database.GetTable("SELECT 1;"));
    EXPECT_TRUE(db->CloseDatabase(false));
    other.join();
    EXPECT_TRUE(otherInside);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(EventDatabaseTest, InstallCopiesTheTemplateOnlyWhenMissing)
{
    qvtest::TempDir program, data;
    std::string error;
    EXPECT_FALSE(InstallEventDatabase(data.Path(), program.Path(), error));
    EXPECT_NE(error.find("Quorvane.dat"), std::string::npos);

    storetest::MakeEventDatabase(program.File("Quorvane.dat"));
    ASSERT_TRUE(InstallEventDatabase(data.Path(), program.Path(), error)) << error;
    const std::string installed = data.File("Quorvane.dat");
    EXPECT_EQ(qvtest::ReadFile(installed), qvtest::ReadFile(program.File("Quorvane.dat")));
    struct stat info {};
    ASSERT_EQ(stat(installed.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A database in use is never replaced.
    TEventDatabase store(nullptr, installed);
    ASSERT_TRUE(store.StartImageSequence(2, Stamp("2011-05-03 14:05:09.042"), "/rec/", "Quorvane", "jpg"));
    ASSERT_TRUE(InstallEventDatabase(data.Path(), program.Path(), error));
    EXPECT_EQ(Single(installed, "SELECT COUNT(*) FROM [sequences];"), "1");
}

} // namespace
