// The program as its user runs it: the real executable, offscreen, watching a network camera on
// 127.0.0.1 that films a room into which an object comes and from which it goes. What it must do
// is read back from what it leaves behind: its event database, the image files and its log.
#include "camera_scene.h"
#include "running_program.h"
#include "test_support.h"
#include "video/image_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qvtest::TCameraScene;
using qvtest::TRunningProgram;

constexpr int ObjectX = 240;  // the object's left edge, in the middle of the picture
constexpr int ImagesBefore = 5;
constexpr int ImagesAfter = 5;
// Generous: the program runs under the sanitizers on a busy machine.
constexpr auto Deadline = 90s;

struct TAlertRow
{
    long long Id = 0;
    long long Sequence = 0;
    long long Trigger = 0;
    long long Count = -1;  // the sequence's, -1 when the sequence is missing
    std::string Folder;
    std::string Prefix;
    std::string Extension;
    std::vector<std::string> Stamps;  // of its images, in index order
};

// The event database as another program reads it while the program writes it.
class TEventDatabase
{
public:
    explicit TEventDatabase(const std::string& file)
    {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, 10000);
    }
    ~TEventDatabase() { sqlite3_close(db_); }
    TEventDatabase(const TEventDatabase&) = delete;
    TEventDatabase& operator=(const TEventDatabase&) = delete;

    bool Open() const { return db_ != nullptr; }

    // Rows of the query, each as its columns' texts ("" for NULL).
    std::vector<std::vector<std::string>> Query(const std::string& sql) const
    {
        std::vector<std::vector<std::string>> rows;
        if (!db_)
            return rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return rows;
    }

    std::vector<TAlertRow> Alerts() const
    {
        std::vector<TAlertRow> alerts;
        for (const auto& row : Query("SELECT [alerts].[id], [alerts].[sequence], [alerts].[trigger], "
                                     "COALESCE([sequences].[count], -1), [sequences].[filepath], "
                                     "[sequences].[fileprefix], [sequences].[fileext] FROM [alerts] LEFT JOIN "
                                     "[sequences] ON [sequences].[id] = [alerts].[sequence] ORDER BY [alerts].[id];")) {
            TAlertRow alert;
            alert.Id = std::stoll(row[0]);
            alert.Sequence = std::stoll(row[1]);
            alert.Trigger = std::stoll(row[2]);
            alert.Count = std::stoll(row[3]);
            alert.Folder = row[4];
            alert.Prefix = row[5];
            alert.Extension = row[6];
            for (const auto& image : Query("SELECT [timestamp] FROM [images] WHERE [sequence] = " +
                                           std::to_string(alert.Sequence) + " ORDER BY [index];"))
                alert.Stamps.push_back(image[0]);
            alerts.push_back(std::move(alert));
        }
        return alerts;
    }

    std::size_t AlertCount() const
    {
        const auto rows = Query("SELECT COUNT(*) FROM [alerts];");
        return rows.empty() ? 0 : static_cast<std::size_t>(std::stoul(rows[0][0]));
    }

private:
    sqlite3* db_ = nullptr;
};

// "2026-12-14 15:48:57.333" is stored as the file "<prefix>_2026-12-14_15-48-57-333.<ext>".
std::string ImageFile(const TAlertRow& alert, const std::string& stamp)
{
    std::string name = stamp;
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), ':', '-');
    std::replace(name.begin(), name.end(), '.', '-');
    return alert.Folder + alert.Prefix + "_" + name + "." + alert.Extension;
}

TImage ReadPicture(const std::string& file)
{
    const std::string bytes = qvtest::ReadFile(file);
    if (bytes.empty())
        return TImage();
    try {
        return DecodeJpeg(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (...) {
        return TImage();
    }
}

class AlertRoad : public ::testing::Test
{
protected:
    std::string DataFolder() const { return dir.File("data/"); }
    std::string DatabaseFile() const { return DataFolder() + "Quorvane.dat"; }

    void Configure(int imagesAfter)
    {
        std::filesystem::create_directories(DataFolder());
        qvtest::WriteWatchingSettings(DataFolder() + "Quorvane.ini", scene.Url(), ImagesBefore, imagesAfter);
    }

    // Starts the program and waits until it watches: started, and past the first second in which
    // no alert may come, with its ring of images before full.
    void StartWatching(TRunningProgram& program)
    {
        const int started = program.LogLines("Quorvane Started");
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("Quorvane Started") > started; }, Deadline))
            << program.Log() << program.Output();
        WaitForPictures(30);
    }

    // Waits until the camera has served that many more pictures: at least a tenth of a second
    // each, at the configured rate.
    void WaitForPictures(long count)
    {
        const long until = scene.Served() + count;
        ASSERT_TRUE(qvtest::WaitUntil([&] { return scene.Served() >= until; }, Deadline));
    }

    void WaitForAlerts(const TEventDatabase& db, std::size_t count)
    {
        ASSERT_TRUE(qvtest::WaitUntil([&] { return db.AlertCount() >= count; }, Deadline)) << db.AlertCount();
    }

    // Every recorded alert has its image set, and every image of the set its file.
    void ExpectWhole(const std::vector<TAlertRow>& alerts)
    {
        for (const TAlertRow& alert : alerts) {
            SCOPED_TRACE("alert " + std::to_string(alert.Id));
            ASSERT_GT(alert.Count, 0) << "no image set";
            ASSERT_EQ(static_cast<long long>(alert.Stamps.size()), alert.Count);
            for (const std::string& stamp : alert.Stamps)
                EXPECT_FALSE(ReadPicture(ImageFile(alert, stamp)).Empty()) << ImageFile(alert, stamp);
        }
    }

    qvtest::TempDir dir;
    TCameraScene scene;
};

TEST_F(AlertRoad, AnObjectComingAndGoingRaisesTwoAlertsWithTheirImagesAndTheSystemReArmsBetween)
{
    Configure(ImagesAfter);
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));
    TEventDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(db.AlertCount(), 0u) << "an empty room raised an alert";

    // The object comes in: one change of the picture, one alert.
    scene.Show(ObjectX);
    ASSERT_NO_FATAL_FAILURE(WaitForAlerts(db, 1));
    // It stays longer than the notification delay: the system re-arms, and an unchanging picture
    // raises nothing.
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(60));
    EXPECT_EQ(db.AlertCount(), 1u);
    // It goes: the second alert.
    scene.Show(-1);
    ASSERT_NO_FATAL_FAILURE(WaitForAlerts(db, 2));
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(60));

    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();

    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(program.LogLines("Motion Trigger"), 2);
    ExpectWhole(alerts);
    // Each set holds the images before the change and after it: the first shows the room as it
    // was, the last as it became.
    for (std::size_t i = 0; i < alerts.size(); ++i) {
        SCOPED_TRACE("alert " + std::to_string(i + 1));
        const TAlertRow& alert = alerts[i];
        EXPECT_EQ(alert.Count, ImagesBefore + ImagesAfter);
        EXPECT_EQ(alert.Trigger, ImagesBefore);
        const bool came = i == 0;
        ASSERT_FALSE(alert.Stamps.empty());
        EXPECT_EQ(TCameraScene::ShowsObjectAt(ReadPicture(ImageFile(alert, alert.Stamps.front())), ObjectX), !came);
        EXPECT_EQ(TCameraScene::ShowsObjectAt(ReadPicture(ImageFile(alert, alert.Stamps.back())), ObjectX), came);
        EXPECT_TRUE(std::is_sorted(alert.Stamps.begin(), alert.Stamps.end()));
    }
    EXPECT_EQ(db.Query("PRAGMA integrity_check;"), (std::vector<std::vector<std::string>>{{"ok"}}));
}

TEST_F(AlertRoad, AKillInTheMiddleOfAnAlertLeavesAWholeDatabaseAndTheNextRunRecordsAgain)
{
    // Two seconds of images after each trigger, so that a kill finds the alert under way: while
    // its images are collected, and as they are written.
    constexpr int LongAfter = 20;
    Configure(LongAfter);
    const std::string images = DataFolder() + "Images/";
    const auto imageFiles = [&] {
        std::error_code error;
        std::size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(images, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            ++count;
        return count;
    };

    struct TKill
    {
        const char* when;
        bool atFirstFile;  // else on the trigger's log line
    };
    bool objectIn = false;
    for (const TKill& kill : {TKill{"while the images after are collected", false},
                              TKill{"as the images are written", true}}) {
        SCOPED_TRACE(kill.when);
        TRunningProgram program(DataFolder());
        ASSERT_NO_FATAL_FAILURE(StartWatching(program));
        const int triggers = program.LogLines("Motion Trigger");
        const std::size_t files = imageFiles();
        objectIn = !objectIn;
        scene.Show(objectIn ? ObjectX : -1);
        if (kill.atFirstFile)
            ASSERT_TRUE(qvtest::WaitUntil([&] { return imageFiles() > files; }, Deadline, 1ms));
        else
            ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("Motion Trigger") > triggers; }, Deadline));
        program.Kill();
    }

    // The next run starts on what the kills left, and records an alert whole.
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));
    TEventDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());
    const std::size_t before = db.AlertCount();
    objectIn = !objectIn;
    scene.Show(objectIn ? ObjectX : -1);
    ASSERT_NO_FATAL_FAILURE(WaitForAlerts(db, before + 1));
    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();

    EXPECT_EQ(db.Query("PRAGMA integrity_check;"), (std::vector<std::vector<std::string>>{{"ok"}}));
    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_GE(alerts.size(), 1u);
    ExpectWhole(alerts);
    EXPECT_EQ(alerts.back().Count, ImagesBefore + LongAfter);
}

} // namespace
