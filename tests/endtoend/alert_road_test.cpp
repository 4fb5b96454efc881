// The program as its user runs it: the real executable, offscreen, watching a network camera on
// 127.0.0.1 that films a room into which an object comes and from which it goes, with the alert's
// images archived and made into a movie. What it must do is read back from what it leaves behind:
// its event database, the image and movie files and its log.
#include "camera_scene.h"
#include "dialog_script.h"
#include "ftp_server.h"
#include "holding_child.h"
#include "loopback_http_server.h"
#include "running_program.h"
#include "smtp_server.h"
#include "test_support.h"
#include "x_window_tools.h"

#include "engine/corva.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "toolkit/button.h"
#include "video/image_files.h"

#include <QApplication>
#include <QUrl>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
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
class TAlertsDatabase
{
public:
    explicit TAlertsDatabase(const std::string& file)
    {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, 10000);
    }
    ~TAlertsDatabase() { sqlite3_close(db_); }
    TAlertsDatabase(const TAlertsDatabase&) = delete;
    TAlertsDatabase& operator=(const TAlertsDatabase&) = delete;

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

// "2026-12-14 15:48:57.333" is the file stamp "_2026-12-14_15-48-57-333".
std::string FileStamp(const std::string& stamp)
{
    std::string name = stamp;
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), ':', '-');
    std::replace(name.begin(), name.end(), '.', '-');
    return "_" + name;
}

// An image is stored as the file "<prefix>_2026-12-14_15-48-57-333.<ext>".
std::string ImageFile(const TAlertRow& alert, const std::string& stamp)
{
    return alert.Folder + alert.Prefix + FileStamp(stamp) + "." + alert.Extension;
}

// The movie of a whole set: named by its first image's stamp and its last image's time of day.
std::string MovieFile(const TAlertRow& alert)
{
    const std::string last = FileStamp(alert.Stamps.back());
    return alert.Folder + alert.Prefix + FileStamp(alert.Stamps.front()) + last.substr(last.size() - 13) + ".avi";
}

// What a command prints, with its exit status added when it is not 0: "" for a quiet success.
std::string Said(const std::string& command)
{
    std::string said;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return command + " did not start";
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        said += buffer;
    const int status = ::pclose(pipe);
    return status == 0 ? said : said + " (exit " + std::to_string(status) + ")";
}

// What ffmpeg says decoding the movie whole, with every error fatal: "" for a sound movie.
std::string MovieErrors(const std::string& file)
{
    return Said("ffmpeg -nostdin -v error -xerror -i '" + file + "' -f null -");
}

// The names in a folder: hidden ones or the others, with the extension if given. The program's
// temporaries are the hidden ".part" files.
std::vector<std::string> FilesIn(const std::string& folder, bool hidden, const std::string& extension = "")
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if ((name[0] == '.') == hidden && (extension.empty() || it->path().extension() == extension))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TImage ReadPicture(const std::string& file)
{
    if (std::filesystem::path(file).extension() == ".bmp") {
        try {
            return ReadBmpFile(file);
        } catch (...) {
            return TImage();
        }
    }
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
    AlertRoad() = default;
    explicit AlertRoad(TImage room) : scene(std::move(room)) {}

    std::string DataFolder() const { return dir.File("data/"); }
    std::string DatabaseFile() const { return DataFolder() + "Quorvane.dat"; }
    std::string ImagesFolder() const { return DataFolder() + "Images/"; }

    struct TSetting
    {
        std::string section;
        std::string key;
        std::string value;
    };

    // The watching user's settings, with these set too (each put first in its section, where it
    // wins over a later line of the same key).
    void Configure(int imagesAfter, int notificationDelay = 2, const std::vector<TSetting>& more = {},
                   int imagesBefore = ImagesBefore)
    {
        std::filesystem::create_directories(DataFolder());
        const std::string file = DataFolder() + "Quorvane.ini";
        qvtest::WriteWatchingSettings(file, scene.Url(), imagesBefore, imagesAfter, notificationDelay);
        std::string text = qvtest::ReadFile(file);
        for (const TSetting& setting : more) {
            const std::string header = "[" + setting.section + "]\n";
            const std::size_t at = text.find(header);
            if (at == std::string::npos)
                text += header + setting.key + "=" + setting.value + "\n";
            else
                text.insert(at + header.size(), setting.key + "=" + setting.value + "\n");
        }
        qvtest::WriteFile(file, text);
    }

    // Far more images after the trigger than a test waits for: a close comes while they arrive.
    static constexpr int ManyAfter = 3000;

    // Starts the program with these settings too, raises an alert and ends the program the
    // orderly way (SIGTERM, as from the session or the service manager) while the alert collects
    // its images after the trigger.
    void CloseWhileAnAlertCollects(TRunningProgram& program, const std::vector<TSetting>& more)
    {
        Configure(ManyAfter, 2, more);
        ASSERT_NO_FATAL_FAILURE(StartWatching(program));
        scene.Show(ObjectX);
        ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines(": Motion Trigger") > 0; }, Deadline))
            << program.Log();
        ASSERT_NO_FATAL_FAILURE(WaitForPictures(5));
        const int status = program.Terminate(Deadline);
        ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();
    }

    // An alert's e-mail to one security receiver, Ann, through the server on port: with its
    // single image, or with all its images.
    static std::vector<TSetting> MailToAnn(int port, bool singleImage)
    {
        return {{"Email", "Notify By Email", "1"},
                {"Email", "Email Server", "127.0.0.1"},
                {"Email", "Email Port", std::to_string(port)},
                {"Email", "Attach Single Image", singleImage ? "1" : "0"},
                {"Email", "Attach All Images", singleImage ? "0" : "1"},
                {"Email", "Email Receiver Enabled 1", "1"},
                {"Email", "Use For Security 1", "1"},
                {"Email", "Email Receiver Name 1", "Ann"},
                {"Email", "Email Receiver 1", "Ann@example.org"},
                {"Email", "Email Sender 1", "hall@example.org"},
                {"Email", "Email Subject 1", "Motion in the hall"},
                {"Email", "Email Message 1", "Motion at $Time"}};
    }

    // An MMS to Ann through the gateway at url, its picture put on the FTP host at port into folder
    // first, named door... and given to the gateway as the id.
    static std::vector<TSetting> MmsToAnn(const std::string& url, int port, const std::string& folder)
    {
        return {{"SMS", "Notify By SMS", "1"},
                {"SMS", "SMS1 Enabled", "1"},
                {"SMS", "SMS1 Name", "Gateway"},
                {"SMS", "SMS1 Notify By MMS", "1"},
                {"SMS", "SMS1 Use For Security", "1"},
                {"SMS", "SMS1 URL", url},
                {"SMS", "SMS1 Sender", "Hall"},
                {"SMS", "SMS1 Message", "Motion at $Time"},
                {"SMS", "SMS1 Parameter Enabled 1", "1"},
                {"SMS", "SMS1 Parameter Name 1", "id"},
                {"SMS", "SMS1 Parameter Value 1", "$id"},
                {"SMS", "SMS1 Receiver Enabled 1", "1"},
                {"SMS", "SMS1 Receiver Name 1", "Ann"},
                {"SMS", "SMS1 Receiver 1", "7700900123"},
                {"SMS", "SMS1 Country Code 1", "44"},
                {"SMS", "SMS1 MMS FTP Server", "127.0.0.1"},
                {"SMS", "SMS1 MMS FTP Port", std::to_string(port)},
                {"SMS", "SMS1 MMS FTP Username", "anonymous"},
                {"SMS", "SMS1 MMS FTP Folder", folder},
                {"SMS", "SMS1 MMS Domain Name", "pics.example.org"},
                {"SMS", "SMS1 MMS FTP File Name Prefix", "door"}};
    }
    // The picture an MMS request names by its id.
    static std::string MmsPicture(const std::string& target)
    {
        const std::size_t at = target.find("id=");
        if (at == std::string::npos)
            return "";
        return QUrl::fromPercentEncoding(QByteArray::fromStdString(target.substr(at + 3))).toStdString() + ".jpg";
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

    void WaitForAlerts(const TAlertsDatabase& db, std::size_t count)
    {
        ASSERT_TRUE(qvtest::WaitUntil([&] { return db.AlertCount() >= count; }, Deadline)) << db.AlertCount();
    }

    // Moves the object in or out until the program has raised one more alert: a change that comes
    // before the system re-armed raises nothing, and the next one does.
    void RaiseAlert(const TAlertsDatabase& db, bool& objectIn)
    {
        const std::size_t count = db.AlertCount() + 1;
        const auto until = std::chrono::steady_clock::now() + Deadline;
        while (db.AlertCount() < count) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "no alert raised";
            objectIn = !objectIn;
            scene.Show(objectIn ? ObjectX : -1);
            const long served = scene.Served() + 40;
            qvtest::WaitUntil([&] { return db.AlertCount() >= count || scene.Served() >= served; }, Deadline);
        }
    }

    // Starts the program, raises count alerts, lets the last one's movie be made (it comes after
    // the alert's row) and stops the program the orderly way.
    void RunAlerts(TRunningProgram& program, std::size_t count)
    {
        ASSERT_NO_FATAL_FAILURE(StartWatching(program));
        TAlertsDatabase db(DatabaseFile());
        ASSERT_TRUE(db.Open());
        bool objectIn = false;
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_NO_FATAL_FAILURE(RaiseAlert(db, objectIn)) << "alert " << i + 1;
        ASSERT_NO_FATAL_FAILURE(WaitForPictures(30));
        const int status = program.Terminate(Deadline);
        ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();
    }

    // Every file under a final name in the archive is whole: its pictures decode, its movies
    // decode to the end.
    void ExpectNoTruncatedFile()
    {
        for (const std::string& name : FilesIn(ImagesFolder(), false, ".jpg"))
            EXPECT_FALSE(ReadPicture(ImagesFolder() + name).Empty()) << name;
        for (const std::string& name : FilesIn(ImagesFolder(), false, ".avi"))
            EXPECT_EQ(MovieErrors(ImagesFolder() + name), "") << name;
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

    // The alerts as committed whole: no image set without its alert, each set holding every
    // frame of its alert (frames images) with its trigger index on its trigger image, and no
    // image file in the archive that no row names.
    void ExpectCommittedWhole(const TAlertsDatabase& db, long long frames, long long trigger)
    {
        EXPECT_EQ(db.Query("SELECT [id], [count] FROM [sequences] WHERE [type] = 1 AND [id] NOT IN (SELECT "
                           "[sequence] FROM [alerts]);"),
                  (std::vector<std::vector<std::string>>{}))
            << "image sets without their alert";
        std::vector<std::string> named;
        for (const TAlertRow& alert : db.Alerts()) {
            SCOPED_TRACE("alert " + std::to_string(alert.Id));
            EXPECT_EQ(alert.Count, frames);
            EXPECT_EQ(static_cast<long long>(alert.Stamps.size()), alert.Count);
            EXPECT_EQ(alert.Trigger, trigger);
            const auto times = db.Query("SELECT [start], [trigger], [finish] FROM [sequences] WHERE [id] = " +
                                        std::to_string(alert.Sequence) + ";");
            if (times.size() == 1 && !alert.Stamps.empty() && alert.Trigger >= 0 &&
                alert.Trigger < static_cast<long long>(alert.Stamps.size())) {
                EXPECT_EQ(times[0], (std::vector<std::string>{alert.Stamps.front(),
                                                              alert.Stamps[static_cast<std::size_t>(alert.Trigger)],
                                                              alert.Stamps.back()}));
            }
            for (const std::string& stamp : alert.Stamps)
                named.push_back(std::filesystem::path(ImageFile(alert, stamp)).filename().string());
        }
        std::sort(named.begin(), named.end());
        for (const std::string& name : FilesIn(ImagesFolder(), false, ".jpg"))
            EXPECT_TRUE(std::binary_search(named.begin(), named.end(), name)) << name << " has no row";
    }

    // Every image of an alert goes to the server's "cam1/alerts": the program watches, with 10
    // images before the change and 20 after, until the first alert's set is uploaded, then ends.
    void UploadOneAlert(const qvtest::FtpServer& server)
    {
        Configure(20, 2,
                  {{"FTP", "FTP Folder", "cam1/alerts"}, {"FTP", "FTP Username", "anonymous"},
                   {"FTP", "FTP Port", std::to_string(server.Port())}, {"FTP", "FTP Server", "127.0.0.1"},
                   {"FTP", "Upload All Images", "1"}, {"FTP", "Upload Images", "1"}},
                  10);
        TRunningProgram running(DataFolder());
        ASSERT_NO_FATAL_FAILURE(StartWatching(running));
        TAlertsDatabase db(DatabaseFile());
        ASSERT_TRUE(db.Open());
        scene.Show(ObjectX);
        ASSERT_NO_FATAL_FAILURE(WaitForAlerts(db, 1));
        ASSERT_TRUE(qvtest::WaitUntil([&] { return running.LogLines("successfully uploaded") > 0; }, Deadline))
            << running.Log();
        const int status = running.Terminate(Deadline);
        ASSERT_TRUE(WIFEXITED(status)) << status << running.Output();
    }

    qvtest::TempDir dir;
    TCameraScene scene;
};

TEST_F(AlertRoad, AnObjectComingAndGoingRaisesTwoAlertsWithTheirImagesAndTheSystemReArmsBetween)
{
    Configure(ImagesAfter);
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));
    TAlertsDatabase db(DatabaseFile());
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

TEST_F(AlertRoad, AnAlertLeavesItsUploadSetOnTheUsersFtpServer)
{
    qvtest::FtpServer server;
    ASSERT_GT(server.Port(), 0);
    server.Put("notes.txt", 10);
    ASSERT_NO_FATAL_FAILURE(UploadOneAlert(server));
    const std::vector<std::string> uploaded = server.Files("cam1/alerts");
    ASSERT_FALSE(uploaded.empty());
    for (const std::string& name : uploaded)
        EXPECT_NE(name.find("_"), std::string::npos) << name;
    EXPECT_EQ(server.Files(), (std::vector<std::string>{"cam1", "notes.txt"}));
}

// The new user's trial of Clear Now: an alert's upload set lies on the server beside files of
// the user's own, and the upload page's button, confirmed, takes away the uploads and nothing
// else. The real program makes the uploads; the main window with its engine, built on the same
// data folder once the program has ended, is where the button is pressed.
TEST_F(AlertRoad, ClearNowTakesAnAlertsUploadSetOffTheServerAndLeavesTheUsersOwnFiles)
{
    qvtest::FtpServer server;
    ASSERT_GT(server.Port(), 0);
    std::filesystem::create_directories(server.Home() + "cam1/alerts");
    const std::vector<std::string> own = {"clip.avi", "front door_2026-01-02_10-20-30-400.zip", "index.html",
                                          "notes.txt"};
    for (const std::string& name : own)
        server.Put("cam1/alerts/" + name, 10);
    server.Put("notes.txt", 10);
    ASSERT_NO_FATAL_FAILURE(UploadOneAlert(server));
    std::vector<std::string> uploads = server.Files("cam1/alerts");
    std::erase_if(uploads, [&](const std::string& name) { return std::count(own.begin(), own.end(), name) > 0; });
    ASSERT_FALSE(uploads.empty()) << "no upload set on the server";

    // The window as the program builds it, with the settings the program left.
    int argc = 1;
    char name[] = "quorvane";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    setenv("QUORVANE_DATA_DIR", DataFolder().c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", dir.File("runtime").c_str(), 1);
    std::unique_ptr<TScopedDialogs> scope;
    TScriptedDialogs* dialogs = qvtest::InstallDialogScript(scope);
    dialogs->ExpectMessageBox(idYes, "This will delete all saved images on your FTP server.");
    {
        TCorvaForm form(std::make_unique<TUtility>(), nullptr);
        ASSERT_TRUE(form.Corva);
        form.Corva->IniFile = form.Corva->DefaultIniFile();
        ASSERT_TRUE(form.Corva->ReadFromIniFile()) << qvtest::ReadFile(DataFolder() + "Quorvane.log");
        form.ClearUploadedFilesButton->Click();
        const auto deleted = [&] {
            return qvtest::ReadFile(DataFolder() + "Quorvane.log").find("Files successfully deleted") != std::string::npos;
        };
        ASSERT_TRUE(qvtest::SettleUntil(deleted)) << qvtest::ReadFile(DataFolder() + "Quorvane.log");
        qvtest::SettleUntil([&] { return form.Corva->FTPThreadCount == 0; });
        form.Corva.reset();
    }
    qvtest::ExpectAllAnswered(*dialogs);
    EXPECT_EQ(server.Files("cam1/alerts"), own);
    EXPECT_EQ(server.Files(), (std::vector<std::string>{"cam1", "notes.txt"}));
}

TEST_F(AlertRoad, WithCompressionOffEveryUploadedImageIsAZipThatTestsWhole)
{
    // Uncompressed images travel as one BMP in a ZIP each: the archives the user's server keeps
    // must open, whatever moment of the alert they were packed at.
    constexpr std::size_t Alerts = 2;
    qvtest::FtpServer server;
    ASSERT_GT(server.Port(), 0);
    Configure(ImagesAfter, 1,
              {{"Camera", "Compress Images", "0"}, {"FTP", "FTP Username", "anonymous"},
               {"FTP", "FTP Port", std::to_string(server.Port())}, {"FTP", "FTP Server", "127.0.0.1"},
               {"FTP", "Upload All Images", "1"}, {"FTP", "Upload Images", "1"}});
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));
    TAlertsDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());
    bool objectIn = false;
    for (std::size_t i = 0; i < Alerts; ++i)
        ASSERT_NO_FATAL_FAILURE(RaiseAlert(db, objectIn)) << "alert " << i + 1;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("successfully uploaded") >= static_cast<int>(Alerts); },
                                  Deadline))
        << program.Log();
    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();

    // Every image of every set is on the server, each frame once under its own stamp: a trigger
    // soon after a set closes shares the frames before it with the set before (a busy machine
    // pauses the camera while a set is packed), and those files are sent again under their names.
    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_EQ(alerts.size(), Alerts);
    std::set<std::string> stamps;
    for (const TAlertRow& alert : alerts) {
        ASSERT_EQ(static_cast<int>(alert.Stamps.size()), ImagesBefore + ImagesAfter) << "alert " << alert.Id;
        stamps.insert(alert.Stamps.begin(), alert.Stamps.end());
    }
    const std::vector<std::string> uploaded = server.Files();
    EXPECT_EQ(uploaded.size(), stamps.size());
    for (const std::string& stamp : stamps)
        EXPECT_EQ(std::count_if(uploaded.begin(), uploaded.end(),
                                [&](const std::string& name) { return name.ends_with(FileStamp(stamp) + ".zip"); }),
                  1)
            << stamp;
    for (const std::string& name : uploaded) {
        ASSERT_EQ(std::filesystem::path(name).extension(), ".zip") << name;
        const std::string archive = server.Home() + name;
        EXPECT_EQ(Said("unzip -tqq '" + archive + "'"), "") << name;
        EXPECT_EQ(Said("unzip -Z1 '" + archive + "'"), std::filesystem::path(name).stem().string() + ".bmp\n") << name;
    }
    ExpectWhole(alerts);
}

TEST_F(AlertRoad, AnAlertStartsTheTickedProgramOnceWithItsArguments)
{
    // The user's program, under a name of this run's own: a running copy is found by its name.
    const std::string program = dir.File("programs/lamp" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir.File("programs"));
    std::filesystem::copy_file(qvtest::HelperPath("record_start"), program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // Each start leaves "<program>.<pid>" holding its folder and arguments.
    const auto starts = [&] {
        std::vector<std::string> found;
        for (const std::string& name : FilesIn(dir.File("programs"), false))
            if (name.rfind(std::filesystem::path(program).filename().string() + ".", 0) == 0 &&
                name.find(".part") == std::string::npos)
                found.push_back(dir.File("programs/" + name));
        return found;
    };
    struct TStarted
    {
        std::function<std::vector<std::string>()> starts;
        ~TStarted()
        {
            for (const std::string& file : starts())
                ::kill(std::stoi(file.substr(file.rfind('.') + 1)), SIGKILL);
        }
    } started{starts};
    // Each setting goes first in its section: the last given is the first line.
    Configure(ImagesAfter, 2,
              {{"Run", "Run1 Enabled", "1"}, {"Run", "Run1 Program", program + " alert front-door"},
               {"Run", "Run Index", "0"}, {"Run", "Run Programs", "1"}});
    TRunningProgram running(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(running));
    TAlertsDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());
    EXPECT_TRUE(starts().empty()) << "started without an alert";

    scene.Show(ObjectX);
    ASSERT_NO_FATAL_FAILURE(WaitForAlerts(db, 1));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !starts().empty(); }, Deadline)) << running.Log();
    // Well past the alert's images and its notification delay: still one start.
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(60));
    const int status = running.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << running.Output();
    EXPECT_EQ(db.AlertCount(), 1u);
    const std::vector<std::string> found = starts();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(qvtest::ReadFile(found[0]), "cwd=" + dir.File("programs") + "\nalert\nfront-door\n");
}

// Kills at random moments of alerts, in series of ten: each series is a data folder of its own, and
// the series run beside each other (each start of the checked program takes seconds).
class AlertRoadKills : public AlertRoad, public ::testing::WithParamInterface<int>
{
};

TEST_P(AlertRoadKills, KillsAtRandomMomentsOfAlertsLeaveOnlyWholeAlertsAndFilesAndTheNextStartSweepsTheRest)
{
    // Two seconds of images after each trigger, then their files and the movie: a kill anywhere in
    // the first three and a half seconds after the change finds the alert on its way, collecting,
    // writing its files or its movie. The moments are random; the seed replays them.
    constexpr int LongAfter = 20;
    constexpr int Kills = 10;
    // The archive keeps every image: its clean-up by count would otherwise take the oldest.
    Configure(LongAfter, 2, {{"Images", "Maximum Images", "0"}});
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 3500);

    bool objectIn = false;
    for (int kill = 0; kill < Kills; ++kill) {
        TRunningProgram program(DataFolder());
        ASSERT_NO_FATAL_FAILURE(StartWatching(program));
        objectIn = !objectIn;
        scene.Show(objectIn ? ObjectX : -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        program.Kill();
    }

    // The next start sweeps every temporary the kills left, before anything else is written.
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));
    EXPECT_EQ(FilesIn(ImagesFolder(), true, ".part"), std::vector<std::string>{});
    EXPECT_EQ(FilesIn(DataFolder() + "WWW/images/camera/", true, ".part"), std::vector<std::string>{});
    // And it records an alert whole.
    TAlertsDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());
    ASSERT_NO_FATAL_FAILURE(RaiseAlert(db, objectIn));
    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();

    EXPECT_EQ(db.Query("PRAGMA integrity_check;"), (std::vector<std::vector<std::string>>{{"ok"}}));
    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_GE(alerts.size(), 1u);
    ExpectWhole(alerts);
    EXPECT_EQ(alerts.back().Count, ImagesBefore + LongAfter);
    // No image row of any set, an alert's or one a kill cut short, names a missing file.
    for (const auto& row : db.Query("SELECT [sequences].[filepath] || [sequences].[fileprefix] || '|' || "
                                    "[images].[timestamp] || '|' || [sequences].[fileext] FROM [images] JOIN "
                                    "[sequences] ON [sequences].[id] = [images].[sequence];")) {
        const std::string& text = row[0];
        const std::size_t first = text.find('|');
        const std::size_t second = text.rfind('|');
        const std::string file =
            text.substr(0, first) + FileStamp(text.substr(first + 1, second - first - 1)) + "." + text.substr(second + 1);
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }
    ExpectNoTruncatedFile();
    ExpectCommittedWhole(db, ImagesBefore + LongAfter, ImagesBefore);
}

INSTANTIATE_TEST_SUITE_P(Series, AlertRoadKills, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param); });

// A close while an alert collects its images after the trigger (a SIGTERM from the session or the
// service manager) keeps the alert with the images it has.
TEST_F(AlertRoad, ACloseWhileAnAlertCollectsItsImagesKeepsTheAlertWithWhatItHas)
{
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(CloseWhileAnAlertCollects(program, {{"Images", "Maximum Images", "0"}}));

    TAlertsDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());
    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_EQ(alerts.size(), 1u) << program.Log();
    ExpectWhole(alerts);
    EXPECT_GT(alerts[0].Count, ImagesBefore);
    EXPECT_LT(alerts[0].Count, ImagesBefore + ManyAfter);
    EXPECT_EQ(alerts[0].Trigger, ImagesBefore);
    ExpectNoTruncatedFile();
}

// A copy of the same data folder stopped while it holds the state file's lock (in a debugger, by
// Ctrl+Z; here a process of the test's that takes the lock and keeps it) costs this copy no alert
// and no image of one: the alerts raised meanwhile are stored whole, and the log names the holder
// once. A copy of another data folder of the same user does not meet the lock at all.
TEST_F(AlertRoad, AnotherProcessHoldingTheStateLockCostsNoAlertAndNoImage)
{
    constexpr std::size_t Alerts = 3;
    Configure(ImagesAfter);
    TRunningProgram program(DataFolder());
    // Beside the data folder: the runtime folder, where the lock files are, is the same.
    const std::string otherFolder = dir.File("other/");
    std::filesystem::create_directories(otherFolder);
    qvtest::WriteFile(otherFolder + "Quorvane.ini", "[General]\r\nFirst Run=0\r\n");
    TRunningProgram other(otherFolder, "qv-" + std::to_string(::getpid()) + "-other");
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));
    ASSERT_TRUE(other.Start());
    ASSERT_TRUE(qvtest::WaitUntil([&] { return other.LogLines("successfully Initialised") > 0; }, Deadline))
        << other.Log() << other.Output();

    const std::string runtime = dir.File("runtime");
    const std::string name = TUtility::MutexNameIn(DataFolder(), "State");
    qvtest::THoldingChild holder([&] {
        ::setenv("QUORVANE_RUNTIME_DIR", runtime.c_str(), 1);
        return (new TMutex(nullptr, name))->Acquire(60000);
    });
    ASSERT_TRUE(holder.Held());
    const std::string note = "The lock " + name + " is held by process " + std::to_string(holder.Pid());
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines(note) > 0; }, Deadline)) << program.Log();

    TAlertsDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());
    bool objectIn = false;
    for (std::size_t i = 0; i < Alerts; ++i)
        ASSERT_NO_FATAL_FAILURE(RaiseAlert(db, objectIn)) << "alert " << i + 1 << "\n" << program.Log();
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(30));
    EXPECT_EQ(program.LogLines(note), 1) << program.Log();
    EXPECT_EQ(other.LogLines("is held by"), 0) << other.Log();
    holder.Kill();

    for (TRunningProgram* copy : {&program, &other}) {
        const int status = copy->Terminate(Deadline);
        ASSERT_TRUE(WIFEXITED(status)) << status << copy->Output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << copy->Output();
    }
    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_EQ(alerts.size(), Alerts) << program.Log();
    ExpectWhole(alerts);
    for (const TAlertRow& alert : alerts) {
        EXPECT_EQ(alert.Count, ImagesBefore + ImagesAfter);
        EXPECT_EQ(alert.Trigger, ImagesBefore);
    }
    for (const char* failure : {"Unable to acquire", "Unable to Acquire", "Unable to access Data File",
                                "Unable to Write Application Registry Data"})
        EXPECT_EQ(program.LogLines(failure), 0) << program.Log();
}

// A process holding the event database's lock (another copy stopped in the middle of a write; here
// a process of the test's that takes the lock and keeps it) holds no frame of this copy: the
// window's thread goes on deciding alerts, each with all its images, while their storing waits;
// once the lock is free every alert is stored whole, in the order raised, and the log names the
// holder once and no failure.
TEST_F(AlertRoad, AnotherProcessHoldingTheEventDatabasesLockCostsNoAlertAndNoImage)
{
    constexpr int Alerts = 3;
    Configure(ImagesAfter);
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));

    const std::string runtime = dir.File("runtime");
    const std::string name = TUtility::MutexNameIn(DataFolder(), "Data");
    qvtest::THoldingChild holder([&] {
        ::setenv("QUORVANE_RUNTIME_DIR", runtime.c_str(), 1);
        return (new TMutex(nullptr, name))->Acquire(60000);
    });
    ASSERT_TRUE(holder.Held());

    // Each trigger is the window's thread deciding an alert from the frames it was shown; one that
    // waited for the lock (32 seconds a try) would decide none until long after the deadline.
    TAlertsDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());
    constexpr const char* Trigger = ": Motion Trigger";
    bool objectIn = false;
    for (int i = 0; i < Alerts; ++i) {
        const int triggers = program.LogLines(Trigger) + 1;
        const auto until = std::chrono::steady_clock::now() + Deadline;
        while (program.LogLines(Trigger) < triggers) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "trigger " << i + 1 << "\n" << program.Log();
            objectIn = !objectIn;
            scene.Show(objectIn ? ObjectX : -1);
            const long served = scene.Served() + 40;
            qvtest::WaitUntil([&] { return program.LogLines(Trigger) >= triggers || scene.Served() >= served; },
                              Deadline);
        }
    }
    // Well past the last alert's images after its trigger: still nothing could be stored.
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(2 * ImagesAfter + 10));
    EXPECT_EQ(db.AlertCount(), 0u);
    const std::string note = "The lock " + name + " is held by process " + std::to_string(holder.Pid());
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines(note) > 0; }, Deadline)) << program.Log();

    holder.Kill();
    ASSERT_NO_FATAL_FAILURE(WaitForAlerts(db, Alerts));
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(30));
    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();

    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_EQ(alerts.size(), static_cast<std::size_t>(Alerts)) << program.Log();
    ExpectWhole(alerts);
    for (const TAlertRow& alert : alerts) {
        EXPECT_EQ(alert.Count, ImagesBefore + ImagesAfter);
        EXPECT_EQ(alert.Trigger, ImagesBefore);
    }
    // In the order raised.
    for (std::size_t i = 1; i < alerts.size(); ++i)
        EXPECT_LT(alerts[i - 1].Stamps.front(), alerts[i].Stamps.front());
    EXPECT_EQ(program.LogLines(note), 1) << program.Log();
    for (const char* failure : {"Unable to acquire", "Unable to Acquire", "Unable to record", "could not be stored"})
        EXPECT_EQ(program.LogLines(failure), 0) << program.Log();
}

// The camera's picture at the sizes whose frames fill whole pages of memory.
class AlertRoadSizes : public AlertRoad, public ::testing::WithParamInterface<std::pair<int, int>>
{
protected:
    AlertRoadSizes() : AlertRoad(TCameraScene::TexturedRoom(GetParam().first, GetParam().second)) {}
};

TEST_P(AlertRoadSizes, TenAlertsAreRecordedWholeWithMoviesThatDecodeToTheEnd)
{
    constexpr std::size_t Alerts = 10;
    Configure(ImagesAfter, 1);
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(RunAlerts(program, Alerts));
    TAlertsDatabase db(DatabaseFile());
    EXPECT_EQ(program.LogLines("SaveImagesToFolder:"), 0) << program.Log();
    EXPECT_EQ(program.LogLines("CreateAVIMovie:"), 0) << program.Log();

    EXPECT_EQ(db.Query("PRAGMA integrity_check;"), (std::vector<std::vector<std::string>>{{"ok"}}));
    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_GE(alerts.size(), Alerts);
    ExpectWhole(alerts);
    for (const TAlertRow& alert : alerts) {
        ASSERT_FALSE(alert.Stamps.empty());
        EXPECT_EQ(MovieErrors(MovieFile(alert)), "") << MovieFile(alert);
        EXPECT_EQ(ReadPicture(ImageFile(alert, alert.Stamps.front())).Width(), GetParam().first);
    }
    EXPECT_EQ(FilesIn(ImagesFolder(), true, ".part"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Camera, AlertRoadSizes, ::testing::Values(std::pair{640, 480}, std::pair{1280, 720}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// A folder the archive and the recorder cannot write to: a small file system mounted by the test,
// read-only or full. Mounting needs the right to; without it the test is skipped and says so.
class AlertRoadRefusingDisk : public AlertRoad, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(Mounted());
        const bool readOnly = std::string(GetParam()) == "read-only";
        // A full disk: room for a few of an alert's images, not all of them.
        if (::mount("tmpfs", Mounted().c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, "size=96k,mode=0700") != 0)
            GTEST_SKIP() << "mounting a small file system is not allowed here (" << std::strerror(errno)
                         << "): the read-only and full disk run is left out";
        mounted_ = true;
    }
    void TearDown() override
    {
        if (mounted_)
            ::umount2(Mounted().c_str(), MNT_DETACH);
    }
    std::string Mounted() const { return dir.File("small/"); }

    bool mounted_ = false;
};

TEST_P(AlertRoadRefusingDisk, AlertsAreStillRecordedWithTheirTimesAndReportedOnceEach)
{
    constexpr std::size_t Alerts = 3;
    // The recorder, which would fail every frame, writes to the read-only one; on the full one it
    // would only take turns with the archive at what room is left.
    const bool readOnly = std::string(GetParam()) == "read-only";
    std::vector<TSetting> more{{"Images", "Image Folder", Mounted() + "Images/"}};
    if (readOnly)
        more.insert(more.end(), {{"Recorder", "Record Images", "1"},
                                 {"Recorder", "Recorder Folder", Mounted() + "Recorder/"},
                                 {"Recorder", "Frame Interval", "0.1"}});
    Configure(ImagesAfter, 1, more);
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(RunAlerts(program, Alerts));
    TAlertsDatabase db(DatabaseFile());

    EXPECT_EQ(db.Query("PRAGMA integrity_check;"), (std::vector<std::vector<std::string>>{{"ok"}}));
    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_GE(alerts.size(), Alerts);
    for (const TAlertRow& alert : alerts) {
        SCOPED_TRACE("alert " + std::to_string(alert.Id));
        // The set holds what was stored, each image with its file, and the alert's times.
        ASSERT_GE(alert.Count, 0) << "no image set";
        ASSERT_EQ(static_cast<long long>(alert.Stamps.size()), alert.Count);
        for (const std::string& stamp : alert.Stamps)
            EXPECT_FALSE(ReadPicture(ImageFile(alert, stamp)).Empty()) << ImageFile(alert, stamp);
        const auto times = db.Query("SELECT [start], [trigger], [finish] FROM [sequences] WHERE [id] = " +
                                    std::to_string(alert.Sequence) + ";");
        ASSERT_EQ(times.size(), 1u);
        for (const std::string& time : times[0])
            EXPECT_FALSE(time.empty());
    }
    // One report of the archive per alert at most, and at least one in all; the recorder, which
    // fails every frame, reports once.
    const int archiveReports = program.LogLines("SaveImagesToFolder:") + program.LogLines("CreateAVIMovie:");
    EXPECT_GE(archiveReports, 1) << program.Log();
    EXPECT_LE(archiveReports, static_cast<int>(alerts.size())) << program.Log();
    EXPECT_EQ(program.LogLines("TRecorder::RecordImage:"), readOnly ? 1 : 0) << program.Log();
}

INSTANTIATE_TEST_SUITE_P(Disk, AlertRoadRefusingDisk, ::testing::Values("read-only", "full"),
                         [](const auto& info) { return std::string(info.param) == "full" ? "Full" : "ReadOnly"; });

} // namespace

// ---- The alert's e-mail ----

TEST_F(AlertRoad, AnAlertMailsEveryEnabledSecurityReceiverItsSingleImage)
{
    qvtest::TSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    std::vector<TSetting> email = {
        {"Email", "Notify By Email", "1"},
        {"Email", "Email Server", "127.0.0.1"},
        {"Email", "Email Port", std::to_string(server.Port())},
        {"Email", "Attach Single Image", "1"},
    };
    struct TReceiver
    {
        const char* name;
        bool enabled;
        bool security;
    };
    const TReceiver receivers[] = {{"Ann", true, true}, {"Bob", true, false}, {"Cid", false, true}, {"Dee", true, true}};
    for (int i = 0; i < 4; ++i) {
        const std::string n = " " + std::to_string(i + 1);
        const TReceiver& r = receivers[i];
        for (const TSetting& s : std::vector<TSetting>{
                 {"Email", "Email Receiver Enabled" + n, r.enabled ? "1" : "0"},
                 {"Email", "Use For Security" + n, r.security ? "1" : "0"},
                 {"Email", "Email Receiver Name" + n, r.name},
                 {"Email", "Email Receiver" + n, std::string(r.name) + "@example.org"},
                 {"Email", "Email Sender" + n, "hall@example.org"},
                 {"Email", "Email Subject" + n, "Motion in the hall"},
                 {"Email", "Email Message" + n, "Motion at $Time"}})
            email.push_back(s);
    }
    Configure(ImagesAfter, 2, email);
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));
    TAlertsDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());

    scene.Show(ObjectX);
    ASSERT_NO_FATAL_FAILURE(WaitForAlerts(db, 1));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return server.Messages().size() >= 2; }, Deadline)) << program.Log();
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(30));
    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    const std::vector<TAlertRow> alerts = db.Alerts();
    const char* const expected[] = {"Ann@example.org", "Dee@example.org"};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(messages[i].value("rcpt_tos").toArray().at(0).toString().toStdString(), expected[i]);
        EXPECT_EQ(qvtest::Field(messages[i], "subject"), "Motion in the hall");
        const QJsonArray files = messages[i].value("attachments").toArray();
        ASSERT_EQ(files.size(), 1);
        const QByteArray jpeg = QByteArray::fromHex(files.at(0).toObject().value("hex").toString().toLatin1());
        const TImage picture = DecodeJpeg(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                          static_cast<std::size_t>(jpeg.size()));
        // The buffer's last image before those after the trigger, as the archive keeps it.
        EXPECT_EQ(picture.Width(), TCameraScene::Width);
        ASSERT_EQ(alerts.size(), 1u);
        ASSERT_GE(alerts[0].Stamps.size(), static_cast<std::size_t>(ImagesBefore));
        const std::string stamp = alerts[0].Stamps[ImagesBefore - 1];
        EXPECT_EQ(files.at(0).toObject().value("name").toString().toStdString(), "Quorvane" + FileStamp(stamp) + ".jpg");
        EXPECT_EQ(TCameraScene::ShowsObjectAt(picture, ObjectX),
                  TCameraScene::ShowsObjectAt(ReadPicture(ImageFile(alerts[0], stamp)), ObjectX));
    }
}

// A mail server that takes the connection and then says nothing holds the alert's e-mail for as
// long as the time-outs allow: the camera goes on raising and recording alerts meanwhile, and the
// e-mails of those alerts, each with its own picture, go once the server answers.
TEST_F(AlertRoad, AlertsRaisedWhileTheMailServerHangsAreRecordedAndMailedOnceItAnswers)
{
    const std::string answer = dir.File("smtp-answers");
    qvtest::TSmtpServer server({"--silent-until", answer});
    ASSERT_GT(server.Port(), 0);
    std::vector<TSetting> settings = MailToAnn(server.Port(), true);
    // The server stays silent until the test lets it answer, however slow the run.
    settings.push_back({"General", "Email Connect Timeout", "3600000"});
    Configure(ImagesAfter, 2, settings);
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));
    TAlertsDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());

    constexpr std::size_t Alerts = 3;  // the first one's e-mail hangs, the others' wait
    bool objectIn = false;
    for (std::size_t i = 0; i < Alerts; ++i)
        ASSERT_NO_FATAL_FAILURE(RaiseAlert(db, objectIn)) << "alert " << i + 1 << "\n" << program.Log();
    EXPECT_TRUE(server.Messages().empty());
    // Every trigger is an alert of the database.
    EXPECT_EQ(static_cast<std::size_t>(program.LogLines("Motion Trigger")), db.AlertCount());

    qvtest::WriteFile(answer, "");
    ASSERT_TRUE(qvtest::WaitUntil([&] { return server.Messages().size() >= db.AlertCount(); }, 2 * Deadline))
        << program.Log();
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(30));
    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();

    const std::vector<TAlertRow> alerts = db.Alerts();
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), alerts.size()) << program.Log();
    // In the order of the alerts, each with the picture of its own trigger.
    for (std::size_t i = 0; i < alerts.size(); ++i) {
        SCOPED_TRACE("alert " + std::to_string(i + 1));
        const QJsonArray files = messages[i].value("attachments").toArray();
        ASSERT_EQ(files.size(), 1);
        ASSERT_GE(alerts[i].Stamps.size(), static_cast<std::size_t>(ImagesBefore));
        EXPECT_EQ(files.at(0).toObject().value("name").toString().toStdString(),
                  "Quorvane" + FileStamp(alerts[i].Stamps[ImagesBefore - 1]) + ".jpg");
    }
}

// ---- Another process holding a lock of the alert's pictures or of the start's clean-ups ----

struct THeldLock
{
    const char* purpose;  // the lock's purpose, as the program names it
    const char* what;  // what waits for it
};

class AlertRoadHeldLock : public AlertRoad, public ::testing::WithParamInterface<THeldLock>
{
};

// A process holding a lock that an alert's e-mail, upload and MMS or the start's clean-ups need
// (another copy stopped in the middle of its own; here a process of the test's that takes the lock
// before the start and keeps it) holds no frame of this copy: the window's thread starts, decides
// the alert and goes on counting frames while the work that needs the lock waits; once the lock is
// free the alert's e-mail and its upload carry every picture of the alert, its MMS goes after its
// picture is on the host, and the log names the holder once and no failure.
TEST_P(AlertRoadHeldLock, TheWindowGoesOnAndTheAlertsNoticesCarryItsPicturesOnceTheLockIsFree)
{
    const THeldLock& held = GetParam();
    SCOPED_TRACE(held.what);
    qvtest::TSmtpServer mail;
    ASSERT_GT(mail.Port(), 0);
    qvtest::FtpServer files;
    ASSERT_GT(files.Port(), 0);
    std::mutex seen;
    std::vector<std::vector<std::string>> picturesAtRequest;  // the MMS host's, as each MMS went
    qvtest::TLoopbackServer gateway([&](const qvtest::TSeenRequest&) {
        std::lock_guard hold(seen);
        picturesAtRequest.push_back(files.Files("mms"));
        return qvtest::TReply{};
    });
    std::vector<TSetting> settings = MailToAnn(mail.Port(), false);
    const std::vector<TSetting> mms = MmsToAnn(gateway.Base() + "/send", files.Port(), "mms");
    settings.insert(settings.end(), mms.begin(), mms.end());
    settings.insert(settings.end(), {{"FTP", "Upload Single Image", "0"},
                                     {"FTP", "FTP Folder", "cam1"},
                                     {"FTP", "FTP Username", "anonymous"},
                                     {"FTP", "FTP Port", std::to_string(files.Port())},
                                     {"FTP", "FTP Server", "127.0.0.1"},
                                     {"FTP", "Upload All Images", "1"},
                                     {"FTP", "Upload Images", "1"}});
    Configure(ImagesAfter, 2, settings);
    // What an ended copy left in the folders the start clears.
    const std::string leftInTemp = DataFolder() + "Temp/left.txt";
    const std::string leftInCamera = DataFolder() + "WWW/images/camera/999999999.jpg";
    for (const std::string& left : {leftInTemp, leftInCamera}) {
        std::filesystem::create_directories(std::filesystem::path(left).parent_path());
        qvtest::WriteFile(left, "left by a copy that ended");
    }
    const std::string runtime = dir.File("runtime");
    const std::string name = TUtility::MutexNameIn(DataFolder(), held.purpose);
    qvtest::THoldingChild holder([&] {
        ::setenv("QUORVANE_RUNTIME_DIR", runtime.c_str(), 1);
        return (new TMutex(nullptr, name))->Acquire(60000);
    });
    ASSERT_TRUE(holder.Held());

    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));
    scene.Show(ObjectX);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines(": Motion Trigger") > 0; }, Deadline))
        << program.Log();
    // Well past the alert's images after its trigger, with the lock still held.
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(2 * ImagesAfter + 10));
    const std::string note = "The lock " + name + " is held by process " + std::to_string(holder.Pid());
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines(note) > 0; }, Deadline)) << program.Log();

    holder.Kill();
    TAlertsDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());
    ASSERT_NO_FATAL_FAILURE(WaitForAlerts(db, 1));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !mail.Messages().empty(); }, Deadline)) << program.Log();
    // The alert's upload and the MMS picture's, each said as an upload.
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("successfully uploaded") >= 2; }, Deadline))
        << program.Log();
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !gateway.Requests().empty(); }, Deadline)) << program.Log();
    // The start's clearings are done, at the latest once the lock is free.
    for (const std::string& left : {leftInTemp, leftInCamera})
        EXPECT_TRUE(qvtest::WaitUntil([&] { return !std::filesystem::exists(left); }, Deadline)) << left;
    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();

    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_GE(alerts.size(), 1u) << program.Log();
    const TAlertRow& alert = alerts[0];
    ASSERT_EQ(alert.Count, ImagesBefore + ImagesAfter);
    // The e-mail holds the alert's own pictures, in order; the upload every one of them.
    const QJsonArray attached = mail.Messages().at(0).value("attachments").toArray();
    ASSERT_EQ(attached.size(), alert.Count) << program.Log();
    const std::vector<std::string> uploaded = files.Files("cam1");
    for (std::size_t i = 0; i < alert.Stamps.size(); ++i) {
        const std::string file = "Quorvane" + FileStamp(alert.Stamps[i]) + ".jpg";
        EXPECT_EQ(attached.at(static_cast<int>(i)).toObject().value("name").toString().toStdString(), file);
        EXPECT_NE(std::find(uploaded.begin(), uploaded.end(), file), uploaded.end()) << file;
    }
    // The MMS names the alert's trigger picture, which was on the host when it went.
    {
        const std::string target = gateway.Requests().at(0).Target;
        std::lock_guard hold(seen);
        const std::vector<std::string>& pictures = picturesAtRequest.at(0);
        EXPECT_EQ(MmsPicture(target), "door" + FileStamp(alert.Stamps[ImagesBefore]) + ".jpg") << target;
        EXPECT_NE(std::find(pictures.begin(), pictures.end(), MmsPicture(target)), pictures.end()) << target;
    }
    EXPECT_EQ(program.LogLines(note), 1) << program.Log();
    for (const char* failure :
         {"Unable to acquire", "Unable to Acquire", "Timer expired", "Unable to Create", "Unable to Save"})
        EXPECT_EQ(program.LogLines(failure), 0) << failure << "\n" << program.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Locks, AlertRoadHeldLock,
    ::testing::Values(THeldLock{"Image", "the e-mail's and the upload's pictures"},
                      THeldLock{"Temp", "the start's clearing of the temporary folder"},
                      THeldLock{"Camera", "the start's clearing of the web server's camera folder"},
                      THeldLock{"Images", "the start's sweep of unfinished archive runs, then the archive"},
                      THeldLock{"MMSImage", "the MMS's picture"}),
    [](const auto& info) { return std::string(info.param.purpose); });

// A close while an alert collects its images, with an archive folder that cannot be made: the
// archive's failure, found by the store as the program ends, is in the log.
TEST_F(AlertRoad, AnArchiveFailureFoundAtTheCloseIsLogged)
{
    qvtest::WriteFile(dir.File("blocker"), "a file where the archive's folder would be");
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(
        CloseWhileAnAlertCollects(program, {{"Images", "Image Folder", dir.File("blocker/Images/")}}));
    EXPECT_EQ(program.LogLines("SaveImagesToFolder: Unable to create images folder"), 1) << program.Log();
}

// ---- The alert's MMS ----

// An MMS gateway whose picture host takes the connection and then never reads the picture: the
// camera goes on raising and recording alerts meanwhile, each with the frames of its own moment
// (no images after the trigger, so nothing but that moment decides them), and the MMS go out once
// the host answers, each after its own picture.
TEST_F(AlertRoad, AlertsRaisedWhileTheMMSPictureHostStallsKeepTheirOwnFramesAndTheMMSGoOnceItAnswers)
{
    qvtest::FtpServer host;
    ASSERT_GT(host.Port(), 0);
    std::mutex lock;
    std::vector<std::vector<std::string>> picturesAtRequest;
    qvtest::TLoopbackServer gateway([&](const qvtest::TSeenRequest&) {
        std::lock_guard hold(lock);
        picturesAtRequest.push_back(host.Files("stall"));
        return qvtest::TReply{};
    });
    std::vector<TSetting> mms = MmsToAnn(gateway.Base() + "/send", host.Port(), "stall");
    // The host stays silent until the test lets it answer, however slow the run.
    mms.push_back({"SMS", "SMS1 MMS FTP Timeout", "3600"});
    Configure(0, 2, mms);
    TRunningProgram program(DataFolder());
    ASSERT_NO_FATAL_FAILURE(StartWatching(program));
    TAlertsDatabase db(DatabaseFile());
    ASSERT_TRUE(db.Open());

    constexpr std::size_t Alerts = 3;  // the first one's picture hangs, the others' wait
    bool objectIn = false;
    for (std::size_t i = 0; i < Alerts; ++i)
        ASSERT_NO_FATAL_FAILURE(RaiseAlert(db, objectIn)) << "alert " << i + 1 << "\n" << program.Log();
    EXPECT_TRUE(gateway.Requests().empty());
    EXPECT_EQ(static_cast<std::size_t>(program.LogLines("Motion Trigger")), db.AlertCount());

    host.OpenStorGate();
    ASSERT_TRUE(qvtest::WaitUntil([&] { return gateway.Requests().size() >= db.AlertCount(); }, 2 * Deadline))
        << program.Log();
    ASSERT_NO_FATAL_FAILURE(WaitForPictures(30));
    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();

    const std::vector<TAlertRow> alerts = db.Alerts();
    ASSERT_GE(alerts.size(), Alerts);
    ExpectWhole(alerts);
    // Each set is the ring of its own moment: whole, and over before the next alert's begins.
    for (std::size_t i = 0; i < alerts.size(); ++i) {
        SCOPED_TRACE("alert " + std::to_string(i + 1));
        ASSERT_EQ(alerts[i].Count, ImagesBefore);
        EXPECT_TRUE(std::is_sorted(alerts[i].Stamps.begin(), alerts[i].Stamps.end()));
        if (i + 1 < alerts.size() && !alerts[i + 1].Stamps.empty()) {
            EXPECT_LT(alerts[i].Stamps.back(), alerts[i + 1].Stamps.front());
        }
    }
    // One MMS per alert, in the alerts' order, each naming a picture that was on the host, whole,
    // when it went.
    const auto requests = gateway.Requests();
    ASSERT_EQ(requests.size(), alerts.size()) << program.Log();
    std::lock_guard hold(lock);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& target = requests[i].Target;
        ids.push_back(MmsPicture(target));
        ASSERT_NE(ids.back(), "") << target;
        const std::vector<std::string>& pictures = picturesAtRequest[i];
        EXPECT_NE(std::find(pictures.begin(), pictures.end(), ids.back()), pictures.end()) << target;
    }
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}
