// The upload page on the real main window, F7 delivered as the desktop delivers it, and the
// engine's upload and "Clear Now" against a real pyftpdlib server on loopback.
#include "engine_fixture.h"

#include "ftp_server.h"
#include "notify/ftp.h"
#include "notify/ics_ftp_thread.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/timer.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <chrono>
#include <thread>

namespace {

using enginetest::EngineTest;

// Drives the upload settings page and the engine's FTP jobs through a fully built engine on a
// form. A test either moves values between the page's controls and the live configuration, or
// points that configuration at a loopback server and starts a job. The job works on its own
// thread, but its end is handled by the Qt event loop, so a test that started one has to pump
// events until the thread count is zero before it judges the outcome.
class FtpPageTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base goes first because it creates the form and the hub that Build attaches the
        // engine to.
        EngineTest::SetUp();
        Build();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test here goes on
        // with an engine that failed to build.
        ASSERT_FALSE(engine->Failed());
    }
    // Hands out the live object, so a value assigned through it reaches the next job without the
    // page being read.
    TFTP::TConfiguration& Settings() { return *engine->FTP->Configuration; }
    // Handles events until the engine's FTP thread is gone (its messages go through the form).
    bool WaitForNoFTPThread()
    {
        // Pumping is essential, since sleeping alone would leave the end message unhandled and the
        // count unchanged. With at least 5 ms a round, the loop gives up after 30 seconds or more.
        for (int i = 0; i < 6000 && engine->FTPThreadCount > 0; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return engine->FTPThreadCount == 0;
    }
    // Fills the configuration directly and leaves the page's controls alone. The server is not
    // kept here, so the caller's object has to live until the job has ended.
    void UseServer(const qvtest::FtpServer& server)
    {
        Settings().FTPServer = "127.0.0.1";
        Settings().FTPPort = server.Port();
        Settings().FTPUsername = "user";
        Settings().FTPPassword = "secret";
        Settings().FTPFolder = "cam";
    }
};

TEST_F(FtpPageTest, ThePageIsReadWithItsClampsAndRules)
{
    const struct
    {
        // 0, an empty text and letters all read as 21, while a number that is too large is cut to
        // 65535.
        const char* port;
        int portRead;
        // The range is 1 to 999 with both ends forced: 0 reads as 1 and 5000 as 999.
        const char* timeout;
        int timeoutRead;
        // Outer blanks and the trailing separator go and backslashes become slashes, yet a leading
        // slash is neither added nor removed: "a/b" stays relative. Slashes alone, or the prompt
        // text, mean no folder.
        const char* folder;
        const char* folderRead;
        // Blanks inside the prefix are dropped too, and a prefix with nothing left falls back to
        // "Quorvane".
        const char* prefix;
        const char* prefixRead;
    } rows[] = {
        {"0", 21, "0", 1, " \\cam1\\alerts\\ ", "/cam1/alerts", "front door", "frontdoor"},
        {"", 21, "5000", 999, "//", "", "", "Quorvane"},
        {"letters", 21, "60", 60, "Remote Folder...", "", "  ", "Quorvane"},
        // Set past the field's digit filter, as pasted text might be.
        {"70000", 65535, "1", 1, "a/b", "a/b", "cam", "cam"},
    };
    // Each pass rewrites all four fields, so no row depends on the one before it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        form->FTPPortEdit->SetText(row.port);
        form->FTPTimeoutEdit->SetText(row.timeout);
        form->FTPFolderEdit->SetText(row.folder);
        form->FTPFileNamePrefixEdit->SetText(row.prefix);
        ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
        EXPECT_EQ(Settings().FTPPort, row.portRead);
        EXPECT_EQ(Settings().FTPTimeout, row.timeoutRead);
        EXPECT_EQ(Settings().FTPFolder, row.folderRead);
        EXPECT_EQ(Settings().FTPFileNamePrefix, row.prefixRead);
    }
}

TEST_F(FtpPageTest, ThePasswordIsMaskedAndTheTwoImageChoicesExcludeEachOther)
{
    Settings().FTPPassword = "";
    Settings().UploadAllImages = true;
    Settings().UploadSingleImage = true;  // shown with single alone
    Settings().UploadAVIMovie = true;
    Settings().FTPFileNamePrefix = "";
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    EXPECT_EQ(form->FTPPasswordEdit->Text(), "Password...");
    // With no password the field shows its prompt, which has to stay readable and is therefore
    // unmasked.
    EXPECT_EQ(form->FTPPasswordEdit->PasswordChar(), '\0');
    EXPECT_EQ(form->FTPFileNamePrefixEdit->Text(), "Quorvane");
    EXPECT_TRUE(form->UploadSingleImageCheckBox->Checked());
    EXPECT_FALSE(form->UploadAllImagesCheckBox->Checked());
    // Ticking one image choice must untick the other, while the movie choice is independent and
    // stays on.
    form->UploadAllImagesCheckBox->SetChecked(true);
    EXPECT_FALSE(form->UploadSingleImageCheckBox->Checked());
    EXPECT_TRUE(form->UploadAVIMovieCheckBox->Checked());

    Settings().FTPPassword = "s3cret";
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    EXPECT_EQ(form->FTPPasswordEdit->PasswordChar(), '*');
    // The mask affects the display only: reading the page returns the real text and not asterisks.
    ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    EXPECT_EQ(Settings().FTPPassword, "s3cret");
}

TEST_F(FtpPageTest, F7InTheWindowSwitchesTheUploadAndWritesTheSectionEachTime)
{
    engine->IniFile = folders.data.File("Quorvane.ini");
    qvtest::WriteFile(engine->IniFile, "[FTP]\r\nUpload Images=1\r\nFTP Server=ftp.example.org\r\n");
    ASSERT_TRUE(engine->ReadFromIniFile());
    // The file is hidden and read-only before the first key press, so each save has to get past
    // those attributes.
    ASSERT_TRUE(SetFileHiddenReadOnly(engine->IniFile));
    form->StatusLabel->SetBounds(0, 0, 400, 21);
    EXPECT_EQ(engine->IndicatorGlyph(form->UploadActionIndicator), 2);
    const struct
    {
        const char* status;
        int glyph;
        const char* saved;
    } rows[] = {{"Upload OFF", 3, "0"}, {"Upload ON", 2, "1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
        // The key goes to a child button and not to the form, as it would when that button has the
        // focus. sendEvent returns after delivery, so the effects can be checked at once.
        QCoreApplication::sendEvent(form->ExitButton->Widget(), &press);
        EXPECT_EQ(form->StatusLabel->Caption(), row.status);
        EXPECT_EQ(form->StatusLabel->FontColor(), clWhite);
        EXPECT_EQ(engine->IndicatorGlyph(form->UploadActionIndicator), row.glyph);
        EXPECT_EQ(form->UploadImagesCheckBox->Checked(), std::string(row.saved) == "1");
        // A new reader on each pass sees what this key press left on disk.
        IniFile ini(engine->IniFile);
        EXPECT_EQ(ini.ReadString("FTP", "Upload Images", ""), row.saved);
        EXPECT_EQ(ini.ReadString("FTP", "FTP Server", ""), "ftp.example.org");
    }
}

TEST_F(FtpPageTest, APortOutsideTwoTo65535OrNoServerIsRefusedBeforeAnyJob)
{
    // The server name is valid in both passes, so the port alone causes the refusal.
    for (const int port : {1, 0}) {
        SCOPED_TRACE(port);
        Settings().FTPServer = "127.0.0.1";
        Settings().FTPPort = port;
        // Set by hand to show that a refusal also drops the waiting request.
        engine->PendingFTP = true;
        EXPECT_FALSE(engine->SendFiles());
        EXPECT_FALSE(engine->PendingFTP);
        EXPECT_EQ(engine->FTPThreadCount, 0);
        EXPECT_EQ(engine->CurrentFTPThread, nullptr);
    }
    EXPECT_NE(LogText().find("FTP Server and/or Port is undefined"), std::string::npos) << LogText();
}

TEST_F(FtpPageTest, ClearNowAsksFirstThenDeletesEveryUploadOfTheAppliedSettings)
{
    qvtest::FtpServer server;
    // Without a real port the job would be refused for its settings and never reach the server.
    ASSERT_GT(server.Port(), 0);
    UseServer(server);
    std::filesystem::create_directories(server.Home() + "cam");
    // The first two names carry a time stamp like an upload's; notes.txt does not and has to
    // survive.
    for (const char* name : {"cam/a_2024-01-01_00-00-00-000.zip", "cam/b_2024-01-01_00-00-00-000.jpg",
                             "cam/notes.txt"})
        server.Put(name, 10);
    // An unsaved edit of the page is not what the job uses.
    form->FTPServerEdit->SetText("elsewhere.example.org");

    dialogs->ExpectMessageBox(idNo, "This will delete all saved images on your FTP server.\rDo you wish to continue?");
    form->ClearUploadedFilesButton->Click();
    EXPECT_EQ(engine->FTPThreadCount, 0);
    EXPECT_EQ(server.Files("cam").size(), 3u);

    dialogs->ExpectMessageBox(idYes, "Do you wish to continue?");
    form->ClearUploadedFilesButton->Click();
    EXPECT_TRUE(form->ClearUploadedFilesButton->Enabled());
    // The count cannot fall between here and the wait, even if the thread finishes early, because
    // its end is handled only when events are pumped.
    ASSERT_EQ(engine->FTPThreadCount, 1);
    // A second job while this one runs is refused, and the running thread stays the current one.
    TQVThread* running = engine->CurrentFTPThread;
    EXPECT_FALSE(engine->SendFiles());
    EXPECT_EQ(engine->CurrentFTPThread, running);
    EXPECT_EQ(engine->FTPThreadCount, 1);
    EXPECT_NE(LogText().find("Exceeded Maximum number of FTP Threads"), std::string::npos);

    ASSERT_TRUE(WaitForNoFTPThread());
    EXPECT_EQ(server.Files("cam"), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(engine->FTPSucceeded);
}

TEST_F(FtpPageTest, TheJobTakesTheGeneralTimeOutsAndKeepsItsDefaultForOneNotSet)
{
    qvtest::FtpServer server;
    ASSERT_GT(server.Port(), 0);
    UseServer(server);
    std::filesystem::create_directories(server.Home() + "cam");
    // The values all differ, so a time-out copied into the wrong field of the job would show. The
    // list time-out is 0, meaning not set, and the job keeps its own 180000.
    engine->FtpConnectTimeout = 1001;
    engine->FtpDeleteTimeout = 1002;
    engine->FtpPwdTimeout = 1003;
    engine->FtpChdirTimeout = 1004;
    engine->FtpListTimeout = 0;
    engine->FtpSizeTimeout = 1006;
    engine->FtpSendTimeout = 1007;
    engine->FtpReceiveTimeout = 1008;
    // Called directly, this starts the job without the confirmation box that the button shows.
    engine->DeleteFiles();
    ASSERT_EQ(engine->FTPThreadCount, 1);
    // Nothing writes the fields once the job runs; the thread object stays until its end is handled.
    const auto* job = dynamic_cast<const TICSFTPThread*>(engine->CurrentFTPThread);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ((std::vector<unsigned>{job->ConnectTimeout, job->DeleteTimeout, job->PwdTimeout, job->ChdirTimeout,
                                     job->ListTimeout, job->SizeTimeout, job->SendTimeout, job->ReceiveTimeout}),
              (std::vector<unsigned>{1001, 1002, 1003, 1004, 180000, 1006, 1007, 1008}));
    ASSERT_TRUE(WaitForNoFTPThread());
    // The folder is empty, and finding nothing to delete still counts as success.
    EXPECT_TRUE(engine->FTPSucceeded);
}

} // namespace
