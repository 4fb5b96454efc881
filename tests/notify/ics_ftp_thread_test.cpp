// The FTP thread's operations and its job against a real pyftpdlib server on loopback, with a
// test clock. The job runs on the test's thread (the thread object is never started), its reports
// captured from the thread's own hub.
#include "notify/ics_ftp_thread.h"

#include "ftp_server.h"
#include "platform/date_time.h"
#include "platform/thread_base.h"
#include "recording_window.h"
#include "runtime/hub_fixture.h"
#include "test_support.h"
#include "toolkit/message_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

std::vector<std::string> Messages(hubtest::Reports& reports)
{
    std::vector<std::string> texts;
    for (const auto& [where, message] : reports.Items())
        texts.push_back(message.substr(message.find(" - TICSFTPThread::")));
    return texts;
}

class FtpThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_GT(server.Port(), 0) << "pyftpdlib did not start"; }
    void TearDown() override { SetClockForTesting({}); }

    // A thread for user, not started, its reports captured.
    std::unique_ptr<TThread<TICSFTPThread>> Thread(const std::string& user = "user", AppReceiverId window = 0)
    {
        auto thread = std::make_unique<TThread<TICSFTPThread>>(true, window);
        thread->Utility->ErrorCallback = &hubtest::Reports::Capture;
        thread->Utility->ErrorData = &reports;
        TFtpSettings& s = thread->FtpClient->Settings;
        s.Host = "127.0.0.1";
        s.Port = server.Port();
        s.UserName = user;
        s.Password = "secret";
        thread->TempFolder = temp.Path() + "FTP/0000ABCD/";
        std::filesystem::create_directories(thread->TempFolder);
        return thread;
    }
    std::string LocalFile(const std::string& folder, const std::string& name, std::size_t bytes)
    {
        std::ofstream(folder + name, std::ios::binary) << std::string(bytes, 'q');
        return folder + name;
    }
    // The commands of the log naming one level, in order ("CWD b", "MKD b", ...).
    std::vector<std::string> LevelCommands(const std::string& level)
    {
        std::vector<std::string> out;
        for (const std::string& c : server.Commands())
            if (c == "CWD " + level || c == "MKD " + level)
                out.push_back(c);
        return out;
    }

    qvtest::FtpServer server;
    qvtest::TempDir temp;
    hubtest::Reports reports;
};

TEST(FtpThread, ExtractDirNeverClimbsAboveTheLoginFolder)
{
    const struct
    {
        const char* path;
        const char* expected;
    } cases[] = {
        {"//", "\\"},              // only separators: the login folder, no loop
        {"/a/b/", "\\a\\b"},      // a separator in front stays as one
        {"a/b/c", "a\\b\\c"},
        {".hidden/x", "hidden\\x"},  // leading dots go
        {"../x", "\\x"},          // so ".." never leads upwards
        {"  ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TICSFTPThread::ExtractDir(c.path), c.expected) << c.path;
}

TEST(FtpThread, TheFilterKeepsOnlyTheProgramsUploads)
{
    const struct
    {
        const char* name;
        bool kept;
    } cases[] = {
        {"prefix_2024-01-02_10-20-30-400.zip", true},
        {"prefix_2024-01-02_10-20-30-400.jpg", true},
        {"notes.txt", false},
        {"front door_2024-01-02_10-20-30-400.zip", false},  // a name with a blank
        {"prefix_2024-01-02_10-20-30-400.avi", false},
        {"index.html", false},
        {"Cam_2024-01-02_10-20-30-400.JPG", true},
        {"cam\t_2024-01-02_10-20-30-400.zip", false},  // a tab is a blank too
        {" cam_1_2.jpg ", true},  // blanks only around the name, a date and a time of any length
        {"cam_1|2_3-4.zip", true},
        {"cam__3.zip", false},
        {"_2024-01-02_10-20-30-400.zip", false},  // no prefix
        {"../cam_2024-01-02_10-20-30-400.zip", false},  // a path names a file of another folder
        {"sub/cam_2024-01-02_10-20-30-400.jpg", false},
        {"/cam_2024-01-02_10-20-30-400.zip", false},
        {" ../cam_1_2.jpg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TICSFTPThread::IsUploadName(c.name), c.kept) << c.name;
}

TEST(FtpThread, OnlyArchivesWithAnExactStampHaveOne)
{
    const struct
    {
        const char* name;
        const char* stamp;
    } cases[] = {
        {"cam_2024-01-02_10-20-30-400.zip", "_2024-01-02_10-20-30-400"},
        {"Front_Door_2024-01-02_10-20-30-400.ZIP", "_2024-01-02_10-20-30-400"},
        {"a_1_2024-01-02_10-20-30-400.Zip", "_2024-01-02_10-20-30-400"},
        {"c_2024-01-02_10-20-30-400.jpg", ""},  // pictures are no archives
        {"c_2024-01-02_10-20-30-40.zip", ""},
        {"c_2024-01-02_10-20-30-4000.zip", ""},
        {"c_2024-01-02_10-2a-30-400.zip", ""},
        {"c_2024-01-02-10-20-30-400.zip", ""},
        {"_2024-01-02_10-20-30-400.zip", ""},  // no prefix
        {"my cam_2024-01-02_10-20-30-400.zip", ""},
        {"c_2024-01-02_10-20-30-400.zip\n", ""},
        {"c_2024-01-02_10-20-30-400.zipx", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TICSFTPThread::ArchiveStamp(c.name), c.stamp) << c.name;
}

TEST_F(FtpThreadTest, ThreeLevelsAreCreatedLevelByLevel)
{
    auto thread = Thread();
    ASSERT_TRUE(thread->FTPConnect());
    ASSERT_TRUE(thread->FTPChangeDirPath("one/two/three", true));
    EXPECT_TRUE(std::filesystem::is_directory(server.Home() + "one/two/three"));
    for (const char* level : {"one", "two", "three"}) {
        const std::vector<std::string> commands = LevelCommands(level);
        ASSERT_GE(commands.size(), 3u) << level;
        // The first refused CWD, then MKD, then CWD again.
        EXPECT_EQ(commands[0], std::string("CWD ") + level);
        EXPECT_EQ(commands[1], std::string("MKD ") + level);
        EXPECT_EQ(commands[2], std::string("CWD ") + level);
    }
    EXPECT_EQ(thread->CurrentFolder, "three");
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(FtpThreadTest, RefusedCwdAndMkdReportTheServersText)
{
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "MKD refused" : "CWD refused");
        reports.Clear();
        auto thread = Thread("nomkd");
        ASSERT_TRUE(thread->FTPConnect());
        EXPECT_FALSE(thread->FTPChangeDir("missing", create));
        const std::vector<std::string> texts = Messages(reports);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(texts[0].starts_with(" - TICSFTPThread::FTPChangeDir - 550")) << texts[0];
    }
}

TEST_F(FtpThreadTest, AFailedOrTimedOutUploadRemovesItsPartialFile)
{
    auto thread = Thread("slow");
    thread->SendTimeout = 1500;  // 2 KB/s cannot carry 200 KB in that
    ASSERT_TRUE(thread->FTPConnect());
    ASSERT_TRUE(thread->FTPChangeDirPath("slow", true));
    EXPECT_FALSE(thread->FTPUpload(LocalFile(temp.Path(), "s_2024-01-02_10-20-30-400.zip", 200000)));
    const std::vector<std::string> commands = server.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "STOR s_2024-01-02_10-20-30-400.zip.part"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "DELE s_2024-01-02_10-20-30-400.zip.part"), commands.end());
    EXPECT_TRUE(server.Files("slow").empty());
}

// A server that goes away in the middle of a transfer cannot be asked to delete what it kept:
// what it kept is never under the upload's own name, which a whole file takes only once sent.
TEST_F(FtpThreadTest, AnUploadCutOffByTheServerLeavesNoFileUnderItsOwnName)
{
    auto thread = Thread("slow");
    ASSERT_TRUE(thread->FTPConnect());
    ASSERT_TRUE(thread->FTPChangeDirPath("slow", true));
    const std::string name = "s_2024-01-02_10-20-30-400.zip";
    // The server is killed as soon as the file it receives (at 2 KB/s) is on its disk.
    std::thread killer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code error;
        while (std::chrono::steady_clock::now() < deadline &&
               (!std::filesystem::exists(server.Home() + "slow", error) || std::filesystem::is_empty(server.Home() + "slow", error)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.Stop();
    });
    const bool uploaded = thread->FTPUpload(LocalFile(temp.Path(), name, 200000));
    killer.join();
    EXPECT_FALSE(uploaded);
    EXPECT_FALSE(std::filesystem::exists(server.Home() + "slow/" + name));
    EXPECT_EQ(server.Files("slow"), std::vector<std::string>{name + ".part"});
}

// Every refused STOR is reported with the server's reply, and a whole file takes its name.
TEST_F(FtpThreadTest, ARefusedStorIsReportedWithTheServersReply)
{
    auto thread = Thread();
    thread->RemoteFolder = "full";
    thread->UploadFiles = {LocalFile(thread->TempFolder, "a_2024-01-01_00-00-00-000.zip", 10),
                           LocalFile(thread->TempFolder, "b_2024-01-01_00-00-00-000.zip", 10)};
    EXPECT_FALSE(thread->SendDeleteFiles());
    EXPECT_EQ(Messages(reports),
              (std::vector<std::string>{" - TICSFTPThread::SendDeleteFiles - Failed to upload file: "
                                        "[a_2024-01-01_00-00-00-000.zip] to FTP directory [127.0.0.1/full] - "
                                        "452 Insufficient storage space.",
                                        " - TICSFTPThread::SendDeleteFiles - Failed to upload file: "
                                        "[b_2024-01-01_00-00-00-000.zip] to FTP directory [127.0.0.1/full] - "
                                        "452 Insufficient storage space."}));
    EXPECT_TRUE(server.Files("full").empty());

    reports.Clear();
    auto whole = Thread();
    whole->RemoteFolder = "room";
    whole->UploadFiles = {LocalFile(whole->TempFolder, "c_2024-01-01_00-00-00-000.zip", 10)};
    EXPECT_TRUE(whole->SendDeleteFiles());
    EXPECT_TRUE(Messages(reports).empty());
    EXPECT_EQ(server.Files("room"), std::vector<std::string>{"c_2024-01-01_00-00-00-000.zip"});
    EXPECT_EQ(qvtest::ReadFile(server.Home() + "room/c_2024-01-01_00-00-00-000.zip"), std::string(10, 'q'));
}

TEST_F(FtpThreadTest, AStopMidUploadReportsNothingSendsNoResultLeavesThePartialFileAndEndsWithItsDoneMessage)
{
    qvtest::TRecordingWindow window;
    auto thread = Thread("slow", window.Id);
    thread->RemoteFolder = "slow";
    const std::string first = "s_2024-01-02_10-20-30-400.zip";
    thread->UploadFiles = {LocalFile(thread->TempFolder, first, 200000),
                           LocalFile(thread->TempFolder, "t_2024-01-02_10-20-31-400.zip", 10)};
    thread->Resume();
    // The first upload is on its way at 2 KB/s, which needs a hundred seconds.
    const auto sending = [&] {
        const std::vector<std::string> commands = server.Commands();
        return std::find(commands.begin(), commands.end(), "STOR " + first + ".part") != commands.end();
    };
    for (int i = 0; i < 6000 && !sending(); ++i)
        PumpMessages(10);
    ASSERT_TRUE(sending());
    thread->Terminate();
    for (int i = 0; i < 6000 && !thread->Finished(); ++i)
        PumpMessages(10);
    ASSERT_TRUE(thread->Finished());
    PumpMessages(50);
    // No failure and no result, and the done message last of all.
    EXPECT_TRUE(Messages(reports).empty()) << Messages(reports).front();
    EXPECT_FALSE(window.Has(WM_SENDFILES));
    ASSERT_FALSE(window.Messages.empty());
    EXPECT_EQ(window.Messages.back().message, WM_THREADDONE);
    // The part already sent stays, under its temporary name, and the next file was never started.
    EXPECT_EQ(server.Files("slow"), std::vector<std::string>{first + ".part"});
    const std::vector<std::string> commands = server.Commands();
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "DELE " + first + ".part"), commands.end());
}

TEST_F(FtpThreadTest, ADroppedControlConnectionIsReopenedAndTheFolderEnteredAgain)
{
    auto thread = Thread("dropper");
    ASSERT_TRUE(thread->FTPConnect());
    ASSERT_TRUE(thread->FTPChangeDirPath("d1/d2", true));
    ASSERT_TRUE(thread->FTPUpload(LocalFile(temp.Path(), "a_2024-01-02_10-20-30-400.zip", 100)));
    // The server dropped the connection after that file; the next upload finds it gone.
    bool second = thread->FTPUpload(LocalFile(temp.Path(), "b_2024-01-02_10-20-30-400.zip", 100));
    if (!second)  // the loss is seen by the command that meets it; the one after reconnects
        second = thread->FTPUpload(temp.Path() + "b_2024-01-02_10-20-30-400.zip");
    EXPECT_TRUE(second);
    EXPECT_EQ(server.Files("d1/d2"),
              (std::vector<std::string>{"a_2024-01-02_10-20-30-400.zip", "b_2024-01-02_10-20-30-400.zip"}));
    const std::vector<std::string> commands = server.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER dropper"), 2);
}

// ---- The job ----

TEST_F(FtpThreadTest, AgePruningDeletesArchivesUpToTheLimitMidnight)
{
    SetClockForTesting([] { return EncodeDate(2024, 3, 31) + EncodeTime(15, 0, 0, 0); });
    server.Put("cam_2024-03-01_00-00-00-000.zip", 10);
    server.Put("cam_2024-03-01_00-00-00-001.zip", 10);
    server.Put("cam_2024-01-01_00-00-00-000.jpg", 10);  // pictures go by size only
    auto thread = Thread();
    thread->MaxImageAge = 30;
    EXPECT_TRUE(thread->SendDeleteFiles());
    EXPECT_EQ(server.Files(), (std::vector<std::string>{"cam_2024-01-01_00-00-00-000.jpg",
                                                        "cam_2024-03-01_00-00-00-001.zip"}));
}

// Which archive is too old, around the limit and for stamps of no real date, whatever the prefix.
TEST_F(FtpThreadTest, AgePruningGoesByTheStampsDateNotItsText)
{
    SetClockForTesting([] { return EncodeDate(2024, 3, 31) + EncodeTime(15, 0, 0, 0); });
    struct Row
    {
        const char* name;
        bool deleted;
    };
    const Row rows[] = {
        {"zz_2023-12-31_23-59-59-999.zip", true},    // long before, a prefix sorting last
        {"A_2024-02-29_23-59-59-999.zip", true},     // a leap day, the last moment before the limit
        {"cam_2024-03-01_00-00-00-000.zip", true},   // the limit itself
        {"cam_2024-02-30_00-00-00-000.zip", false},  // no such day: no date, never pruned by age
        {"cam_2023-13-01_00-00-00-000.zip", false},  // no such month
        {"cam_2024-03-01_24-00-00-000.zip", false},  // no such hour
        {"cam_2024-03-01_00-00-00-001.zip", false},  // a millisecond after the limit
        {"cam_2024-03-31_14-59-59-999.zip", false},  // today
        {"cam_2025-01-01_00-00-00-000.zip", false},  // a clock set ahead once
    };
    std::vector<std::string> kept;
    for (const Row& row : rows) {
        server.Put(row.name, 10);
        if (!row.deleted)
            kept.push_back(row.name);
    }
    std::sort(kept.begin(), kept.end());
    auto thread = Thread();
    thread->MaxImageAge = 30;
    EXPECT_TRUE(thread->SendDeleteFiles());
    EXPECT_EQ(server.Files(), kept);
}

TEST_F(FtpThreadTest, SizePruningDeletesTheOldestUntilWithinTheLimit)
{
    server.Put("b_2024-01-03_00-00-00-000.zip", 600000);
    server.Put("a_2024-01-01_00-00-00-000.zip", 600000);
    server.Put("c_2024-01-02_00-00-00-000.zip", 600000);
    auto thread = Thread();
    thread->MaxTotalMB = 1;
    EXPECT_TRUE(thread->SendDeleteFiles());
    EXPECT_EQ(server.Files(), std::vector<std::string>{"b_2024-01-03_00-00-00-000.zip"});
}

// A server that refuses to delete costs the pruning only: the upload goes, and is the job's
// result (an MMS waits on it), with the refusal in the log.
TEST_F(FtpThreadTest, APruningTheServerRefusesIsLoggedAndTheUploadStillSucceeds)
{
    server.Put("a_2024-01-01_00-00-00-000.zip", 1500000);
    auto thread = Thread("nodele");
    thread->MaxTotalMB = 1;
    thread->UploadFiles = {LocalFile(thread->TempFolder, "b_2024-01-02_00-00-00-000.jpg", 10)};
    EXPECT_TRUE(thread->SendDeleteFiles());
    EXPECT_EQ(Messages(reports), std::vector<std::string>{});
    EXPECT_NE(thread->Utility->LastError.find("TICSFTPThread::RemoveExtraFiles - Unable to delete file"),
              std::string::npos)
        << thread->Utility->LastError;
    EXPECT_EQ(server.Files(), (std::vector<std::string>{"a_2024-01-01_00-00-00-000.zip", "b_2024-01-02_00-00-00-000.jpg"}));
}

// Files of the alert that could not be written (a full Temp) make the upload a failure that
// names them; what could be written still goes.
TEST_F(FtpThreadTest, AnUploadWithoutAllOfTheAlertsFilesSendsTheRestAndFailsNamingThem)
{
    auto thread = Thread();
    thread->UploadFiles = {LocalFile(thread->TempFolder, "cam_2024-01-02_00-00-00-000.jpg", 10)};
    thread->MissingFiles = {"cam_2024-01-02_00-00-00-100.jpg", "the movie"};
    EXPECT_FALSE(thread->SendDeleteFiles());
    EXPECT_EQ(server.Files(), std::vector<std::string>{"cam_2024-01-02_00-00-00-000.jpg"});
    EXPECT_EQ(Messages(reports), std::vector<std::string>{" - TICSFTPThread::SendDeleteFiles - Not uploaded, could "
                                                          "not be written: cam_2024-01-02_00-00-00-100.jpg, the movie"});
}

TEST_F(FtpThreadTest, ArchivesSortByStampAcrossPrefixesThenTheRestByName)
{
    auto thread = Thread();
    thread->RemoteFiles = {"Zed_2024-01-01_00-00-00-000.jpg", "b_2024-01-03_00-00-00-000.zip",
                           "a_2024-01-01_00-00-00-000.jpg",   "z_2024-01-02_00-00-00-000.zip",
                           "odd_2024-1-2_3-4-5.zip",          "m_2023-12-31_23-59-59-999.zip"};
    ASSERT_TRUE(thread->SortFileList());
    EXPECT_EQ(thread->RemoteFiles,
              (std::vector<std::string>{"m_2023-12-31_23-59-59-999.zip", "z_2024-01-02_00-00-00-000.zip",
                                        "b_2024-01-03_00-00-00-000.zip", "a_2024-01-01_00-00-00-000.jpg",
                                        "odd_2024-1-2_3-4-5.zip", "Zed_2024-01-01_00-00-00-000.jpg"}));
}

TEST_F(FtpThreadTest, ASizeOf5GBCountsWhole)
{
    {
        std::ofstream big(server.Home() + "big_2024-01-01_00-00-00-000.zip");
    }
    std::filesystem::resize_file(server.Home() + "big_2024-01-01_00-00-00-000.zip", 5'000'000'000ull);
    server.Put("new_2024-01-02_00-00-00-000.zip", 10);
    auto thread = Thread();
    thread->MaxTotalMB = 1000;  // a 32-bit total would read 705 MB and keep it
    EXPECT_TRUE(thread->SendDeleteFiles());
    EXPECT_EQ(server.Files(), std::vector<std::string>{"new_2024-01-02_00-00-00-000.zip"});
}

TEST_F(FtpThreadTest, ADeleteJobSparesWhatIsNotAnUpload)
{
    for (const char* name : {"notes.txt", "cam_2024-01-01_00-00-00-000.avi", "index.html",
                             "cam_2024-01-01_00-00-00-000.zip", "x_2024-01-01_00-00-00-000.jpg"})
        server.Put(name, 10);
    auto thread = Thread();
    thread->DeleteMode = true;
    EXPECT_TRUE(thread->SendDeleteFiles());
    EXPECT_EQ(server.Files(),
              (std::vector<std::string>{"cam_2024-01-01_00-00-00-000.avi", "index.html", "notes.txt"}));
}

TEST_F(FtpThreadTest, ADeleteJobDeletesOnlyInItsOwnFolderWhateverTheListingNames)
{
    // The listing also names uploads of the parent folder, a sub-folder and the login folder.
    std::filesystem::create_directories(server.Home() + "cam/sub");
    server.Put("up_2024-01-02_10-20-30-400.zip", 10);
    server.Put("top_2024-01-02_10-20-30-400.jpg", 10);
    server.Put("cam/own_2024-01-02_10-20-30-400.zip", 10);
    server.Put("cam/sub/down_2024-01-02_10-20-30-400.zip", 10);
    auto thread = Thread("climber");
    thread->RemoteFolder = "cam";
    thread->DeleteMode = true;
    EXPECT_TRUE(thread->SendDeleteFiles());
    EXPECT_EQ(server.Files(), (std::vector<std::string>{"cam", "top_2024-01-02_10-20-30-400.jpg",
                                                        "up_2024-01-02_10-20-30-400.zip"}));
    EXPECT_EQ(server.Files("cam"), std::vector<std::string>{"sub"});
    EXPECT_EQ(server.Files("cam/sub"), std::vector<std::string>{"down_2024-01-02_10-20-30-400.zip"});
}

TEST_F(FtpThreadTest, AnEmptyUploadListStillListsAndPrunesAndLeavesTheFolder)
{
    server.Put("a_2024-01-01_00-00-00-000.zip", 600000);
    server.Put("b_2024-01-02_00-00-00-000.zip", 600000);
    auto thread = Thread();
    LocalFile(thread->TempFolder, "keep.txt", 1);
    thread->MaxTotalMB = 1;
    EXPECT_TRUE(thread->SendDeleteFiles());
    EXPECT_EQ(server.Files(), std::vector<std::string>{"b_2024-01-02_00-00-00-000.zip"});
    EXPECT_TRUE(std::filesystem::is_regular_file(thread->TempFolder + "keep.txt"));
}

TEST_F(FtpThreadTest, UploadsGoAndOneRefusedStorDoesNotStopTheNext)
{
    auto thread = Thread("nostor");
    thread->RemoteFolder = "";
    thread->UploadFiles = {LocalFile(thread->TempFolder, "a_2024-01-01_00-00-00-000.zip", 10),
                           LocalFile(thread->TempFolder, "b_2024-01-01_00-00-00-000.zip", 10)};
    EXPECT_FALSE(thread->SendDeleteFiles());
    const std::vector<std::string> texts = Messages(reports);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], " - TICSFTPThread::SendDeleteFiles - Failed to upload file: [a_2024-01-01_00-00-00-000.zip] "
                        "to FTP directory [127.0.0.1/] - 550 Not enough privileges.");
    EXPECT_TRUE(texts[1].find("[b_2024-01-01_00-00-00-000.zip]") != std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(thread->TempFolder));
}

TEST_F(FtpThreadTest, AJobThroughTheProxyTunnelListsPrunesAndUploadsOverPassiveData)
{
    qvtest::TinyProxy proxy;
    std::filesystem::create_directories(server.Home() + "tunnel");
    server.Put("tunnel/a_2024-01-01_00-00-00-000.zip", 600000);
    server.Put("tunnel/b_2024-01-02_00-00-00-000.zip", 600000);
    auto thread = Thread();
    TFtpSettings& s = thread->FtpClient->Settings;
    s.UseProxy = true;
    s.ProxyHost = "127.0.0.1";
    s.ProxyPort = proxy.Port();
    s.Passive = false;  // active data cannot pass the tunnel
    thread->RemoteFolder = "tunnel";
    thread->MaxTotalMB = 1;
    thread->UploadFiles = {LocalFile(thread->TempFolder, "c_2024-01-03_00-00-00-000.zip", 10)};
    EXPECT_TRUE(thread->SendDeleteFiles()) << ::testing::PrintToString(Messages(reports));
    EXPECT_EQ(server.Files("tunnel"),
              (std::vector<std::string>{"b_2024-01-02_00-00-00-000.zip", "c_2024-01-03_00-00-00-000.zip"}));
    const std::vector<std::string> commands = server.Commands();
    EXPECT_FALSE(std::any_of(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.starts_with("EPRT") || c.starts_with("PORT"); }));
    EXPECT_NE(proxy.Output().find("CONNECT"), std::string::npos) << proxy.Output();
}

TEST_F(FtpThreadTest, ARefusedConnectionReportsOnceAndEmptiesTheTemporaryFolder)
{
    auto thread = Thread();
    thread->FtpClient->Settings.Port = qvtest::FreeLoopbackPort();
    thread->ConnectTimeout = 5000;
    thread->UploadFiles = {LocalFile(thread->TempFolder, "a_2024-01-01_00-00-00-000.zip", 10)};
    EXPECT_FALSE(thread->SendDeleteFiles());
    EXPECT_EQ(Messages(reports),
              std::vector<std::string>{" - TICSFTPThread::SendDeleteFiles - Failed to connect to FTP server [127.0.0.1]"});
    EXPECT_TRUE(std::filesystem::is_empty(thread->TempFolder));
}

// The thread's lines are dated by its own date format, which the engine sets from "US Date
// Format" as it does the SMS and e-mail threads'.
TEST_F(FtpThreadTest, ReportsAreDatedByTheThreadsDateFormat)
{
    SetClockForTesting([] { return EncodeDate(2026, 12, 16) + EncodeTime(21, 39, 19, 0); });
    for (const char* format : {"mm/dd/yyyy", "dd/mm/yyyy"}) {
        SCOPED_TRACE(format);
        reports.Clear();
        auto thread = Thread();
        thread->Utility->DateFormat = format;
        thread->FtpClient->Settings.Port = qvtest::FreeLoopbackPort();
        EXPECT_FALSE(thread->SendDeleteFiles());
        ASSERT_FALSE(reports.Items().empty());
        const std::string message = reports.Items().front().second;
        EXPECT_EQ(message.substr(0, 10), std::string(format)[0] == 'm' ? "12/16/2026" : "16/12/2026") << message;
    }
}

TEST_F(FtpThreadTest, ListingsThatCannotBeTrustedDeleteNothing)
{
    for (const char* user : {"cutter", "user"}) {
        SCOPED_TRACE(user);
        reports.Clear();
        std::filesystem::remove_all(server.Home());
        std::filesystem::create_directories(server.Home());
        server.Put("b_2024-01-02_10-20-30-400.zip", 10);
        server.Put("evil\nb_2024-01-02_10-20-30-400.zip", 10);
        auto thread = Thread(user);
        thread->DeleteMode = true;
        EXPECT_FALSE(thread->SendDeleteFiles());
        EXPECT_EQ(Messages(reports),
                  std::vector<std::string>{" - TICSFTPThread::SendDeleteFiles - Failed to list FTP directory [127.0.0.1/]"});
        EXPECT_EQ(server.Files().size(), 2u);
    }
}

} // namespace
