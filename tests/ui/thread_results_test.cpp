// The handlers of the worker threads' results and errors, and of the network camera, with real
// worker threads: what the engine keeps, what the user is told and which thread is answered.
#include "ui/thread_fixture.h"

#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"
#include "notify/update_thread.h"
#include "remote/remote_thread.h"
#include "store/player_thread.h"
#include "platform/ini_file.h"
#include "remote/ipc_thread.h"
#include "ui/controls/corva_string_grid.h"
#include "video/image_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace threadtest;

// Runs scripted workers against the live form and checks what the engine, status line, log and
// dialogs hold afterwards. A worker's Send posts a message and polls for an answer, while the test
// handles messages on the form's thread through PumpUntil, so a worker gets no further until the
// test pumps or the poll limit runs out. Seen collects the answers, starting with the one for the
// thread's own announcement, so a body with one Send gives two entries. Workers of the e-mail,
// upload and SMS kinds are freed by the form; the others stay with the test unless they are put in
// the engine's place.
class ThreadResultsTest : public ThreadMessagesTest
{
protected:
    // A worker the test keeps (the form frees only the engine's own threads of these kinds).
    std::unique_ptr<Script> Own(std::int32_t kind, Seen& seen, ScriptBody::Body body, int pollLimit = 2000)
    {
        // The worker is already running when this returns, so whatever the body captures by
        // reference, and seen itself, must be ready before the call and outlive the worker.
        auto thread = std::make_unique<Script>(form->Handle(), kind, seen, std::move(body), pollLimit);
        thread->Resume();
        return thread;
    }
    // Searches the whole log, so a line left by an earlier row of the same test matches too. Rows
    // that expect the same text, or its absence, need the log file removed between them.
    bool LogHas(const std::string& text) const { return LogText().find(text) != std::string::npos; }
    // The camera settings make their own poller, held; the script takes its place.
    void ReplaceCameraPoller(TQVThread* camera)
    {
        // The place is a plain pointer, so the old poller is deleted before the pointer is
        // overwritten. From here the form frees the new thread when its done message arrives; a
        // test that deletes the thread itself must clear the place first.
        delete engine->Camera->Configuration->IpCameraThread;
        engine->Camera->Configuration->IpCameraThread = camera;
    }
    // The tail is the text the worker sent, so this matches only errors sent as "boom".
    static constexpr const char* Reported = "TCorvaForm::OnActionError Thread Error = : boom";
};

// ---- Errors ----

struct ErrorRow
{
    const char* why;
    std::int32_t kind;
    // TestsRunning is a set of bits, one for each kind of test, so several tests can be pending at
    // once.
    int testsBefore;
    const char* status;  // null: the status line is left alone
    const char* infoCaption;  // the information box's caption, null: none
    int errorBoxes;  // the reporter's own boxes, shown while any test runs
    // An error clears no more than the bit of its own kind: 8 | 2 before an SMS error leaves 2,
    // and an update error leaves the e-mail test's 2 as it was.
    int testsAfter;
    bool reported;
};

// E-mail, upload, SMS and remote control each appear with and without their own test bit, because
// the bit selects both the status text and the information box. The network camera is the one kind
// whose own message becomes the status and which is not reported to the log.
const ErrorRow ErrorRows[] = {
    {"e-mail test", tkEmail, 2, "Email Test failed", "Email Test Completed", 1, 0, true},
    {"e-mail", tkEmail, 0, "Email failed", nullptr, 0, 0, true},
    {"upload test", tkFTP, 4, "Image Upload Test failed", "Upload Test Completed", 1, 0, true},
    {"upload", tkFTP, 0, "Files Upload failed", nullptr, 0, 0, true},
    {"SMS test, e-mail test pending", tkSMS, 8 | 2, "SMS Test failed", "SMS Test Completed", 1, 2, true},
    {"SMS", tkSMS, 0, "SMS failed", nullptr, 0, 0, true},
    {"update while an e-mail test runs", tkUpdate, 2, nullptr, nullptr, 1, 2, true},
    {"player", tkPlayer, 0, nullptr, nullptr, 0, 0, true},
    {"scheduler", tkScheduler, 0, nullptr, nullptr, 0, 0, true},
    {"remote-control test", tkRemote, 0x80, "Remote Update Test failed", "Remote Update Test Completed", 0, 0, true},
    {"remote control", tkRemote, 0, nullptr, nullptr, 0, 0, true},
    {"status exchange", tkIPC, 0, nullptr, nullptr, 0, 0, true},
    {"network camera", tkIpCamera, 0, "boom", nullptr, 0, 0, false},
};

TEST_F(ThreadResultsTest, AnErrorIsShownByKindAndTestBitAndAcknowledged)
{
    // The rows share one form and engine, so everything a row checks is set afresh at its start or
    // measured against a count taken there.
    for (const ErrorRow& row : ErrorRows) {
        SCOPED_TRACE(row.why);
        dialogs->Calls();  // earlier rows' boxes are counted apart
        const size_t infoBefore = Boxes(TMsgIcon::Information).size();
        const size_t errorBefore = Boxes(TMsgIcon::Error).size();
        // Prepares one answer for each box the row will show: the e-mail test needs 1 + 1 = 2, the
        // update error 1 + 0 = 1.
        for (int i = 0; i < row.errorBoxes + (row.infoCaption ? 1 : 0); ++i)
            dialogs->ExpectMessageBox(idOk);
        engine->TestsRunning = row.testsBefore;
        // Set to the opposite of what a failed action must leave, so a handler that does nothing
        // is caught. For the other kinds the same values must survive untouched.
        engine->EmailSucceeded = engine->FTPSucceeded = engine->SMSSucceeded = true;
        engine->EmailFinished = engine->FTPFinished = engine->SMSFinished = false;
        // A known text on the status line lets the rows with a null status prove that the handler
        // left it alone.
        engine->SetStatusMessage(true, "before", 0, false, false, clWhite);
        const bool action = row.kind == tkEmail || row.kind == tkFTP || row.kind == tkSMS;
        // The script does not go through the engine's own start, so the count is raised by hand;
        // the done message will lower it again.
        if (action) {
            engine->EmailThreadCount = engine->FTPThreadCount = engine->SMSThreadCount = 1;
        }
        // Without this the report of an earlier row would still be found, and the network camera's
        // row, which expects none, would fail.
        std::remove(folders.data.File("Quorvane.log").c_str());

        Seen seen;
        std::unique_ptr<Script> owned;
        std::uintptr_t id = 0;
        auto body = [](ScriptBody& self) { self.Send(WM_ACTIONERROR, std::string("boom")); };
        // The form frees a finished action thread, so only its id is kept and the pointer is never
        // used. For the other kinds the form leaves a thread that is not the engine's own, so the
        // test has to hold it.
        if (action) {
            id = Start(row.kind, seen, body);
        } else {
            owned = Own(row.kind, seen, body);
            id = owned->ThreadId();
        }
        // An action thread must also have vanished from the id lookup, which shows that its done
        // message was handled. An owned worker stays registered until the test frees it, so
        // waiting for that here would never end.
        ASSERT_TRUE(PumpUntil([&] { return seen.Finished() && (!action || !TQVThread::FromWParam(id)); }));
        PumpMessages(5);

        EXPECT_EQ(seen.Replies(), (std::vector<std::int32_t>{Ack, Ack}));
        EXPECT_EQ(Status(), row.status ? row.status : "before");
        EXPECT_EQ(engine->TestsRunning, row.testsAfter);
        EXPECT_EQ(LogHas(Reported), row.reported);
        const auto info = Boxes(TMsgIcon::Information);
        ASSERT_EQ(info.size() - infoBefore, row.infoCaption ? 1u : 0u);
        if (row.infoCaption) {
            EXPECT_EQ(info.back().Text, row.status);
            EXPECT_EQ(info.back().Caption, row.infoCaption);
        }
        EXPECT_EQ(Boxes(TMsgIcon::Error).size() - errorBefore, static_cast<size_t>(row.errorBoxes));
        // Kinds other than e-mail and upload fall through to the SMS flags. For the non-action
        // rows these serve as a sample that must still hold the starting values, succeeded true
        // and finished false.
        const bool succeeded = row.kind == tkEmail ? engine->EmailSucceeded
                               : row.kind == tkFTP ? engine->FTPSucceeded
                                                   : engine->SMSSucceeded;
        const bool finished = row.kind == tkEmail ? engine->EmailFinished
                              : row.kind == tkFTP ? engine->FTPFinished
                                                  : engine->SMSFinished;
        EXPECT_EQ(succeeded, !action);
        EXPECT_EQ(finished, action);
        if (owned)
            owned.reset();
        // Lets messages of the freed worker that are still queued be handled now, when its id no
        // longer leads to a thread, instead of in the middle of the next row.
        PumpMessages(5);
    }
}

TEST_F(ThreadResultsTest, ATestFailureIsShownInABoxOnceAndALaterFailureOnlyOnTheStatusLine)
{
    // Two boxes for two errors: the first error uses both and clears the test bit, so "boom again"
    // finds no test running and shows neither.
    dialogs->ExpectMessageBox(idOk).ExpectMessageBox(idOk);  // the reporter's box and the test's box
    engine->TestsRunning = 2;
    engine->EmailThreadCount = 1;
    Seen seen;
    std::string statusBetween;
    const std::uintptr_t id = Start(tkEmail, seen, [](ScriptBody& self) {
        self.Send(WM_ACTIONERROR, std::string("boom"));
        self.Send(WM_ACTIONERROR, std::string("boom again"));
    });
    ASSERT_TRUE(PumpUntil([&] { return seen.Finished() && !TQVThread::FromWParam(id); }));
    EXPECT_EQ(Boxes(TMsgIcon::Information).size(), 1u);
    // The wording without "Test" shows that the second error took the ordinary path; the first one
    // alone would have left "Email Test failed".
    EXPECT_EQ(Status(), "Email failed");
    EXPECT_EQ(engine->EmailThreadCount, 0);
}

TEST_F(ThreadResultsTest, ANetworkCameraErrorTurnsTheLedAndTheGripRedUntilTheDelayReturnsTheLed)
{
    Seen seen;
    // This camera is not the one in the engine's place, yet its error is shown. Results are
    // stricter: a move, a connection or an image from such a camera is ignored.
    auto camera = Own(tkIpCamera, seen, [](ScriptBody& self) { self.Send(WM_ACTIONERROR, std::string("Camera offline")); });
    ASSERT_TRUE(PumpUntil([&] { return seen.Finished(); }));
    // The LED has to be checked before the next pump, because handling messages lets the delay
    // timer run out and switch it off.
    EXPECT_TRUE(form->ActivityLed->Active());
    EXPECT_EQ(form->ActivityLed->Color(), clRed);
    EXPECT_EQ(form->ActivityLed->Hint(), "Camera offline");
    EXPECT_EQ(Status(), "Camera offline");
    EXPECT_EQ(form->FormPanel->FrameColor(), clRed);
    EXPECT_TRUE(form->ActivityDelayTimer->Enabled());
    ASSERT_TRUE(PumpUntil([&] { return !form->ActivityLed->Active(); }));
    EXPECT_FALSE(form->ActivityDelayTimer->Enabled());
    EXPECT_FALSE(LogHas("Camera offline"));  // not reported: the LED and the status say it
}

// ---- Successes ----

TEST_F(ThreadResultsTest, ASentEmailNamesBothAddressesInQuotesAndStopsItsThread)
{
    struct Row
    {
        int tests;
        const char* logged;
        const char* status;
    };
    const Row rows[] = {
        {2, "Email Test Message successfully sent To \"ops@example.com\" From \"cam 1 <cam@example.com>\"",
         "Email Test Message successfully sent"},
        {0, "Email Message successfully sent To \"ops@example.com\" From \"cam 1 <cam@example.com>\"",
         "Email successfully sent"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tests);
        if (row.tests)
            dialogs->ExpectMessageBox(idOk, row.logged);
        engine->TestsRunning = row.tests;
        engine->EmailThreadCount = 1;
        // Cleared in each row, so that the true values checked below come from this row's message
        // and not from the row before.
        engine->EmailSucceeded = engine->EmailFinished = false;
        Seen seen;
        const std::uintptr_t id = Start(tkEmail, seen, [](ScriptBody& self) {
            self.Send(WM_SENDEMAIL, 0, TEmailSentReport{"ops@example.com", "cam 1 <cam@example.com>"});
            // Stopped after the acknowledgement: nothing more goes out.
            self.Send(WM_PROCESSMESSAGES, std::string("never shown"));
        });
        ASSERT_TRUE(PumpUntil([&] { return seen.Finished() && !TQVThread::FromWParam(id); }));
        // Entry 0 answers the announcement and entry 1 the sent report. What follows belongs to
        // the Send made after the stop and is left unchecked.
        EXPECT_EQ(seen.Replies().at(1), Ack);
        // The log is not emptied between the rows, but the second row's text, "Email Message",
        // does not occur in the first row's "Email Test Message", so it cannot match the older
        // line.
        EXPECT_TRUE(LogHas(row.logged)) << LogText();
        // Also proves that the heartbeat after the report never reached the form, since it would
        // have replaced this text with "never shown".
        EXPECT_EQ(Status(), row.status);
        EXPECT_TRUE(engine->EmailSucceeded);
        EXPECT_TRUE(engine->EmailFinished);
        EXPECT_EQ(engine->TestsRunning, 0);
        EXPECT_EQ(engine->EmailThreadCount, 0);
        EXPECT_EQ(engine->CurrentEmailThread, nullptr);
        if (row.tests) {
            ASSERT_EQ(Boxes(TMsgIcon::Information).size(), 1u);
            EXPECT_EQ(Boxes(TMsgIcon::Information).back().Caption, "Email Test Completed");
        }
    }
}

TEST_F(ThreadResultsTest, AFinishedFtpJobIsReportedByTheFirstMatchingCase)
{
    struct Row
    {
        const char* why;
        bool deletion;
        int tests;
        int jobType;
        const char* logged;
        const char* status;
        bool box;
        int testsAfter;
    };
    // Each row drops the condition that won in the row before, which pins the order of the cases.
    // The first has deletion, test bit and job type 1 together and deletion wins; without deletion
    // the test wins; without the test bit the job type decides; with none of them the plain image
    // text remains.
    const Row rows[] = {
        {"a deletion leaves a pending test alone", true, 4, 1,
         "Files successfully deleted from FTP Server \"ftp.example.com\"", "Files successfully deleted", false, 4},
        {"a pending test comes before the remote configuration", false, 4, 1,
         "Test Images successfully uploaded to FTP Server \"ftp.example.com\"", "Test Images successfully uploaded",
         true, 0},
        {"the remote configuration", false, 0, 1,
         "Remote Configuration successfully uploaded to FTP Server \"ftp.example.com\"",
         "Remote Configuration successfully uploaded", false, 0},
        {"images", false, 0, 0, "Images successfully uploaded to FTP Server \"ftp.example.com\"",
         "Images successfully uploaded", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const size_t boxesBefore = Boxes(TMsgIcon::Information).size();
        if (row.box)
            dialogs->ExpectMessageBox(idOk, row.logged);
        engine->TestsRunning = row.tests;
        engine->FTPThreadCount = 1;
        Seen seen;
        TFilesSentReport job;
        job.Server = "ftp.example.com";
        job.Deletion = row.deletion;
        job.JobType = row.jobType;
        // The report is captured by value, so the worker has its own copy and shares nothing with
        // the loop while it sends.
        const std::uintptr_t id = Start(tkFTP, seen, [job](ScriptBody& self) { self.Send(WM_SENDFILES, 0, job); });
        ASSERT_TRUE(PumpUntil([&] { return seen.Finished() && !TQVThread::FromWParam(id); }));
        EXPECT_TRUE(LogHas(row.logged)) << LogText();
        // Compared as a whole, so "Images" and "Test Images" are told apart here, which a search
        // for a part of the text would not do.
        EXPECT_EQ(Status(), row.status);
        EXPECT_EQ(engine->TestsRunning, row.testsAfter);
        EXPECT_EQ(Boxes(TMsgIcon::Information).size() - boxesBefore, row.box ? 1u : 0u);
        EXPECT_TRUE(engine->FTPSucceeded && engine->FTPFinished);
        EXPECT_EQ(engine->FTPThreadCount, 0);
    }
}

TEST_F(ThreadResultsTest, ASentSmsIsLoggedAndItsThreadStopped)
{
    dialogs->ExpectMessageBox(idOk, "SMS Test Message successfully sent");
    engine->TestsRunning = 8;
    engine->SMSThreadCount = 1;
    Seen seen;
    const std::uintptr_t id = Start(tkSMS, seen, [](ScriptBody& self) { self.Send(WM_SENDSMS, 0); });
    ASSERT_TRUE(PumpUntil([&] { return seen.Finished() && !TQVThread::FromWParam(id); }));
    EXPECT_TRUE(LogHas("SMS Test Message successfully sent"));
    EXPECT_EQ(Status(), "SMS Test Message successfully sent");
    EXPECT_EQ(Boxes(TMsgIcon::Information).back().Caption, "SMS Test Completed");
    EXPECT_EQ(engine->SMSThreadCount, 0);
    EXPECT_EQ(engine->TestsRunning, 0);
}

TEST_F(ThreadResultsTest, AResultOfAThreadTheRunningTestDidNotStartNeitherEndsNorAnswersIt)
{
    struct Row
    {
        const char* why;
        unsigned message;
        const char* status;
    };
    const Row rows[] = {
        {"a sent message", WM_SENDSMS, "SMS successfully sent"},
        {"an error", WM_ACTIONERROR, "SMS failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        engine->SMSThreadCount = 1;
        // The reporter looks at whether any test is running and not at whose thread failed, so
        // this box appears although the error leaves the test pending.
        if (row.message == WM_ACTIONERROR)
            dialogs->ExpectMessageBox(idOk, "boom");  // the reporter's box, shown while any test runs
        Seen seen;
        // Started before the test, as the second receiver's thread of an earlier one.
        const std::uintptr_t id = Start(tkSMS, seen, [&row](ScriptBody& self) {
            if (row.message == WM_SENDSMS)
                self.Send(WM_SENDSMS, 0);
            else
                self.Send(WM_ACTIONERROR, std::string("boom"));
        });
        // Set after Start and before the wait, so the result is handled while a test runs that
        // this thread does not belong to. With the bit set before Start, as in the SMS test above,
        // the same result would count as the test's own and clear it.
        engine->TestsRunning = TCorvaForm::TCorva::SMSTestBit;
        ASSERT_TRUE(PumpUntil([&] { return seen.Finished() && !TQVThread::FromWParam(id); }));
        // The ordinary wording, without "Test", shows that the result was treated as that of a
        // normal message.
        EXPECT_EQ(Status(), row.status);
        EXPECT_TRUE(Boxes(TMsgIcon::Information).empty());
        EXPECT_EQ(engine->TestsRunning, TCorvaForm::TCorva::SMSTestBit);
        // The next row's thread must again be created while no test runs.
        engine->TestsRunning = 0;
    }
}

TEST_F(ThreadResultsTest, AnEmptyThreadInASuccessMessageChangesNothing)
{
    engine->EmailSucceeded = engine->EmailFinished = false;
    // Dispatch calls the handler directly on the test's own thread, so the outcome can be checked
    // at once without pumping. A thread id of 0 names no thread: the handler logs this and leaves
    // the success and finished flags alone.
    for (unsigned number : {WM_SENDEMAIL, WM_SENDSMS})
        form->Dispatch(Message(number, 0));
    EXPECT_FALSE(engine->EmailSucceeded || engine->EmailFinished || engine->SMSSucceeded || engine->SMSFinished);
    EXPECT_TRUE(LogHas("TCorvaForm::OnSendEmail: Invalid Thread Message"));
    EXPECT_TRUE(LogHas("TCorvaForm::OnSendSMS: Invalid Thread Message"));
}

// ---- Update check and player ----

TEST_F(ThreadResultsTest, AVersionFromAnotherThreadIsNeitherTakenNorAnswered)
{
    form->SysUpdateButton->SetHint("Checking...");
    Seen seen;
    // The stranger has the right kind but is not the engine's update thread, and that decides. Its
    // message goes unanswered, so Send gives up after three polls and records 0 after the
    // announcement's Ack.
    auto stranger = Own(tkUpdate, seen, [](ScriptBody& self) {
        self.ReplyPollLimit = 3;  // never answered
        self.Send(WM_VERSION, 0);
    });
    ASSERT_TRUE(PumpUntil([&] { return seen.Finished(); }));
    EXPECT_EQ(seen.Replies(), (std::vector<std::int32_t>{Ack, 0}));
    EXPECT_EQ(form->SysUpdateButton->Hint(), "Checking...");
    EXPECT_EQ(engine->LastUpdateCheck, 0.0);
}

TEST_F(ThreadResultsTest, AVersionIsWrittenDownOnlyWhenNoPaneIsOpen)
{
    struct Row
    {
        const char* why;
        bool player;
        bool configuring;
        bool written;
        const char* status;
    };
    // An open player holds back the writing, while configuration mode alone does not. In all three
    // rows the message is still answered and the button gets its normal hint back.
    const Row rows[] = {
        {"player open", true, false, false, "No Alerts"},
        {"configuration mode", false, true, true, "Press ESC to cancel"},
        {"nothing open", false, false, true, "No Alerts"},
    };
    // Every version current: an automatic check then shows no box.
    engine->Utility->HelpVersion = engine->Utility->FileVersion;
    engine->UpdateThread->ProgramVersion = engine->Utility->FileVersion;
    engine->UpdateThread->HelpVersion = engine->Utility->FileVersion;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        engine->IniFile = folders.data.File("Quorvane.ini");
        qvtest::WriteFile(engine->IniFile, "[General]\r\nFirst Run=0\r\n");
        // Zero stands for no check yet, so any other value afterwards was set by this row's
        // message.
        engine->LastUpdateCheck = 0;
        engine->PlayerMode = row.player;
        engine->Configuring = row.configuring;
        form->SysUpdateButton->SetHint("Checking...");
        // The handler is called directly, with no worker polling for the answer. The field is
        // cleared by hand, or the Ack of the row before would satisfy the check.
        engine->UpdateThread->Reply = 0;
        form->Dispatch(Message(WM_VERSION, engine->UpdateThread->ThreadId()));
        EXPECT_EQ(engine->UpdateThread->Reply.load(), Ack);
        EXPECT_EQ(form->SysUpdateButton->Hint(), "Check for Updates...");
        // The time in memory and the key in the ini file must agree: with the player open, neither
        // is set.
        EXPECT_EQ(engine->LastUpdateCheck != 0, row.written);
        EXPECT_EQ(IniFile(engine->IniFile).ValueExists("General", "Last Update Check"), row.written);
        EXPECT_EQ(Status(), row.status);
        if (row.written) {
            struct stat info {};
            ASSERT_EQ(stat(engine->IniFile.c_str(), &info), 0);
            // After the write the file is left readable by its owner and writable by nobody. The
            // mask removes the file type bits that stat returns in the same field.
            EXPECT_EQ(info.st_mode & 0777, 0400u);
        }
    }
    EXPECT_TRUE(dialogs->Calls().empty());
}

TEST_F(ThreadResultsTest, APlayerImageIsAcknowledgedEvenWhenItCannotBeShown)
{
    const std::string good = folders.data.File("frame.jpg");
    WriteJpegFile(good, TImage(8, 6));
    Seen seen;
    // This player is not the engine's own either, yet its images are taken. The missing file comes
    // first, so the good one also shows that a failed load neither holds up the worker nor spoils
    // the next image.
    auto player = Own(tkPlayer, seen, [&](ScriptBody& self) {
        self.Send(WM_PLAYERIMAGE, folders.data.File("missing.jpg"));
        self.Send(WM_PLAYERIMAGE, good);
    });
    ASSERT_TRUE(PumpUntil([&] { return seen.Finished(); }));
    EXPECT_EQ(seen.Replies(), (std::vector<std::int32_t>{Ack, Ack, Ack}));
    // The good image is 8 by 6, so a width of 8 means it reached the grid after the failed one.
    EXPECT_EQ(form->PlayerImageGrid->BackgroundBitmap().Width(), 8);
}

// ---- Network camera ----

TEST_F(ThreadResultsTest, OnlyTheCurrentNetworkCameraIsHeard)
{
    // Both flags start opposite to what the messages would make of them: a camera move of 1 would
    // clear the first and a camera update of 1 would set the second.
    engine->DetectorAccepted = true;
    engine->IpCameraConnected = false;
    Seen old;
    auto stranger = Own(tkIpCamera, old, [](ScriptBody& self) {
        self.ReplyPollLimit = 3;  // none of these is answered
        self.Send(WM_CAMERAMOVE, 1);
        self.Send(WM_IPCAMERAUPDATE, 1);
        self.Send(WM_IMAGERECEIVED, 0, TImage(4, 4));
    });
    ASSERT_TRUE(PumpUntil([&] { return old.Finished(); }));
    EXPECT_EQ(old.Replies(), (std::vector<std::int32_t>{Ack, 0, 0, 0}));
    EXPECT_TRUE(engine->DetectorAccepted);
    EXPECT_FALSE(engine->IpCameraConnected);
    EXPECT_TRUE(engine->Camera->Configuration->LastNetworkImage.Empty());
    EXPECT_FALSE(form->ActivityLed->Active());
}

TEST_F(ThreadResultsTest, TheCurrentNetworkCameraMovesConnectsAndDeliversImages)
{
    Seen seen;
    std::atomic<bool> go{false};
    std::vector<std::pair<bool, bool>> states;  // detector accepted, connected; read while held
    // Allocated without an owner because the form deletes it once the done message arrives. The
    // pointer must not be used after the wait below.
    auto* camera = new Script(form->Handle(), tkIpCamera, seen, [&](ScriptBody& self) {
        // Keeps the worker busy with acknowledged heartbeats until the test lets it go, so the
        // camera messages follow a working exchange with the form.
        while (!go)
            self.Send(WM_PROCESSMESSAGES, std::string(""));
        self.Send(WM_CAMERAMOVE, 1);
        self.Send(WM_IPCAMERAUPDATE, 1);
        self.Send(WM_IMAGERECEIVED, 0, TImage(4, 3));
        self.Send(WM_IMAGERECEIVED, 0);  // an empty image keeps the last one
        self.Send(WM_CAMERAMOVE, 0);
    });
    ReplaceCameraPoller(camera);
    engine->DetectorAccepted = true;
    camera->Resume();
    go = true;
    // The camera thread ends with its done message, and the form frees it.
    ASSERT_TRUE(PumpUntil([&] { return seen.Finished() && !engine->Camera->Configuration->IpCameraThread; }));
    for (std::int32_t reply : seen.Replies())
        EXPECT_EQ(reply, Ack);
    EXPECT_TRUE(engine->DetectorAccepted);  // the move ended
    EXPECT_TRUE(engine->IpCameraConnected);
    // The empty image came after the 4 by 3 one, so a width of 4 shows that it did not replace the
    // last good image.
    EXPECT_EQ(engine->Camera->Configuration->LastNetworkImage.Width(), 4);
    EXPECT_EQ(form->ActivityLed->Hint(), "Camera Image Received Successfully");
    ASSERT_TRUE(PumpUntil([&] { return !form->ActivityLed->Active(); }));
}

TEST_F(ThreadResultsTest, AnImageTheFormTakesIsTheGeneratorsNextFrameWithNoRequestBetween)
{
    // The generator's tick takes the image the form took last, without waiting for the form to
    // run a refresh of its own first: one wake of the form a frame, not two.
    engine->Camera->Configuration->NetworkMode = true;
    Seen seen;
    // Hands control back and forth: 1 means the first image has been answered, 2 that the test has
    // read it, 3 that the second has been answered. The worker waits for 2, so the second image
    // cannot overwrite the first before the tick has taken it.
    std::atomic<int> step{0};
    auto* camera = new Script(form->Handle(), tkIpCamera, seen, [&](ScriptBody& self) {
        self.Send(WM_IMAGERECEIVED, 0, TImage(6, 4));
        step = 1;
        while (step != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        self.Send(WM_IMAGERECEIVED, 0, TImage(10, 8));
        step = 3;
    });
    ReplaceCameraPoller(camera);
    camera->Resume();
    const struct
    {
        int Step;
        int Width;
    } frames[] = {{1, 6}, {3, 10}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.Width);
        ASSERT_TRUE(PumpUntil([&] { return step == frame.Step; }));
        // The tick runs on the generator's own thread, as it does in the program.
        TVideoFrame out;
        bool populated = false, finished = false;
        // The join blocks the form's thread for the whole tick, so the form can handle nothing
        // meanwhile. A tick that had to wait for the form would not get its frame here.
        std::thread([&] { form->VLGenericGenGenerate(form->VLGenericGen, out, populated, finished); }).join();
        ASSERT_TRUE(populated);
        EXPECT_EQ(out.Width(), frame.Width);
        // After the first frame 1 + 1 = 2 releases the worker. After the second the value becomes
        // 4, which nobody waits for.
        step = frame.Step + 1;
    }
    ASSERT_TRUE(PumpUntil([&] { return seen.Finished() && !engine->Camera->Configuration->IpCameraThread; }));
}

TEST_F(ThreadResultsTest, WhileTheCameraMovesItsMotionIsNotTaken)
{
    Seen seen;
    // Never resumed: only its id and its Reply field are needed, because the messages are
    // dispatched by hand.
    auto* camera = new Script(form->Handle(), tkIpCamera, seen, {});
    ReplaceCameraPoller(camera);
    engine->DetectorAccepted = true;
    form->Dispatch(Message(WM_CAMERAMOVE, camera->ThreadId(), 1));
    EXPECT_FALSE(engine->DetectorAccepted);
    EXPECT_EQ(camera->Reply.load(), Ack);
    form->Dispatch(Message(WM_CAMERAMOVE, camera->ThreadId(), 0));
    EXPECT_TRUE(engine->DetectorAccepted);
    // Cleared before the delete, so the engine is not left with a pointer to a freed thread that
    // it might use or free again.
    engine->Camera->Configuration->IpCameraThread = nullptr;
    delete camera;
}

// ---- Thread lifetime ----

TEST_F(ThreadResultsTest, ADoneMessageFreesOnlyTheEnginesOwnThreadOfItsKind)
{
    struct Row
    {
        std::int32_t kind;
        // A function and not a stored pointer, because the place has to be read again after each
        // message to see whether it was emptied.
        std::function<TQVThread*()> place;
    };
    Seen cameraSeen;
    auto* camera = new Script(form->Handle(), tkIpCamera, cameraSeen, {});
    ReplaceCameraPoller(camera);
    const std::vector<Row> rows = {
        {tkUpdate, [&] { return static_cast<TQVThread*>(engine->UpdateThread.get()); }},
        {tkPlayer, [&] { return static_cast<TQVThread*>(engine->PlayerThread.get()); }},
        {tkScheduler, [&] { return static_cast<TQVThread*>(engine->Scheduler->Configuration->SchedulerThread.get()); }},
        {tkRemote, [&] { return static_cast<TQVThread*>(engine->Remote->RemoteThread.get()); }},
        {tkIPC, [&] { return static_cast<TQVThread*>(engine->IPCThread.get()); }},
        {tkIpCamera, [&] { return engine->Camera->Configuration->IpCameraThread; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        TQVThread* own = row.place();
        ASSERT_NE(own, nullptr);
        // Kept apart because the done message frees the thread, after which own may no longer be
        // used to ask for its id.
        const std::uintptr_t ownId = own->ThreadId();
        Seen seen;
        // Lives on the stack and is never started, so the form must not free it. It matches the
        // engine's thread in kind but not in identity.
        Script stranger(form->Handle(), row.kind, seen, {});
        engine->TestsRunning = 0x80 | 2;
        form->Dispatch(Message(WM_THREADDONE, stranger.ThreadId()));
        EXPECT_EQ(row.place(), own);
        EXPECT_NE(TQVThread::FromWParam(stranger.ThreadId()), nullptr);
        // The remote control's test ends with any remote-control thread.
        EXPECT_EQ(engine->TestsRunning, row.kind == tkRemote ? 2 : 0x82);

        form->Dispatch(Message(WM_THREADDONE, ownId));
        EXPECT_EQ(row.place(), nullptr);
        EXPECT_EQ(TQVThread::FromWParam(ownId), nullptr);
    }
}

TEST_F(ThreadResultsTest, TwoSmsThreadsThatFinishEachLowerTheCount)
{
    // Stands for two starts by the engine. Each done message takes one off, whichever thread ends
    // first, so the count goes 2, 1, 0.
    engine->SMSThreadCount = 2;
    Seen first;
    Seen second;
    const std::uintptr_t a = Start(tkSMS, first, [](ScriptBody&) {});
    const std::uintptr_t b = Start(tkSMS, second, [](ScriptBody&) {});
    ASSERT_TRUE(PumpUntil([&] { return !TQVThread::FromWParam(a) && !TQVThread::FromWParam(b); }));
    EXPECT_EQ(engine->SMSThreadCount, 0);
    EXPECT_EQ(engine->CurrentSMSThread, nullptr);
    EXPECT_FALSE(engine->SMSThreadActive);
}

// Several SMS threads run at once and the place names the newest: an older one that ends
// leaves the newer one where it is, to be found by the stop of the alarm.
TEST_F(ThreadResultsTest, AnOlderSmsThreadThatEndsLeavesTheNewerOneInThePlace)
{
    engine->SMSThreadCount = 2;
    std::atomic<bool> releaseOlder{false};
    std::atomic<bool> releaseNewer{false};
    // Builds a body that holds its thread until the given flag is set. The flag is captured by
    // reference and so must outlive the thread.
    const auto waitFor = [](std::atomic<bool>& release) {
        return [&release](ScriptBody&) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    };
    Seen olderSeen;
    Seen newerSeen;
    const std::uintptr_t older = Start(tkSMS, olderSeen, waitFor(releaseOlder));
    // The older thread must be in the place before the newer one starts, or the order of the two
    // announcements would be left to chance.
    ASSERT_TRUE(PumpUntil([&] { return engine->CurrentSMSThread == TQVThread::FromWParam(older); }));
    const std::uintptr_t newer = Start(tkSMS, newerSeen, waitFor(releaseNewer));
    ASSERT_TRUE(PumpUntil([&] { return engine->CurrentSMSThread == TQVThread::FromWParam(newer); }));

    releaseOlder = true;
    ASSERT_TRUE(PumpUntil([&] { return !TQVThread::FromWParam(older); }));
    // The count falls from 2 to 1 while the place and the active flag stay, because they now speak
    // for the newer thread.
    EXPECT_EQ(engine->SMSThreadCount, 1);
    EXPECT_EQ(engine->CurrentSMSThread, TQVThread::FromWParam(newer));
    EXPECT_TRUE(engine->SMSThreadActive);

    releaseNewer = true;
    ASSERT_TRUE(PumpUntil([&] { return !TQVThread::FromWParam(newer); }));
    EXPECT_EQ(engine->SMSThreadCount, 0);
    EXPECT_EQ(engine->CurrentSMSThread, nullptr);
    EXPECT_FALSE(engine->SMSThreadActive);
}

// A stopped thread still ends with its done message. When the stop has freed the thread first,
// the message finds nothing: the count, the place (now another thread's) and that thread's
// folder stay as they are.
TEST_F(ThreadResultsTest, TheDoneMessageOfAThreadItsStopFreedChangesNothing)
{
    namespace fs = std::filesystem;
    // The stop waits without handling messages, so the done message comes after the stop freed
    // the thread.
    TCorvaForm::TCorva::SetNestedWaitForTesting(
        [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    // Records the thread id of each done message as it reaches the form's widget, whether or not
    // that thread still exists. This is how the test knows that the late message really came.
    std::vector<std::uintptr_t> delivered;
    HeartbeatWatch watch;
    watch.OnMessage = [&](const AppMessageEvent& m) {
        if (m.Message() == WM_THREADDONE)
            delivered.push_back(m.WParam());
    };
    form->Widget()->installEventFilter(&watch);
    for (const enginetest::TActionPlace& row : enginetest::ActionPlaces) {
        SCOPED_TRACE(row.kind);
        TCorvaForm::TCorva& e = *engine;
        // One for the thread to be stopped and one for the other. The stop lowers it to 1, and a
        // late done message that counted again would show as 0.
        e.*row.count = 2;
        Seen seen;
        const std::uintptr_t id = Start(row.kind, seen, [](ScriptBody& self) {
            while (!self.Terminated())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        ASSERT_TRUE(PumpUntil([&] { return e.*row.place && e.*row.place == TQVThread::FromWParam(id); }));
        TQVThread* stopped = e.*row.place;
        // Another thread of the kind has taken the place meanwhile, with a folder of its own.
        Seen otherSeen;
        auto* other = new Script(form->Handle(), row.kind, otherSeen, {});
        // Inside the temporary area, where a finished thread's folder is deleted. If the late
        // message were taken for the thread now in the place, this folder would disappear.
        const std::string otherFolder = folders.data.File("Temp/other-" + std::to_string(row.kind) + "/");
        fs::create_directories(otherFolder);
        other->TempFolder = otherFolder + "image.jpg";
        e.*row.place = other;
        // Forgets the messages of earlier rows, so that the count of exactly one below concerns
        // this row's stop.
        delivered.clear();

        // The stop ends the worker, frees it and lowers the count, so stopped must not be used
        // afterwards.
        EXPECT_TRUE(e.StopThread(stopped));
        ASSERT_EQ(TQVThread::FromWParam(id), nullptr);
        EXPECT_EQ(e.*row.count, 1);
        ASSERT_TRUE(PumpUntil([&] { return std::count(delivered.begin(), delivered.end(), id) == 1; }));
        // An event filter sees a message before the widget handles it, so the form is given
        // further turns before the state is checked.
        PumpMessages(5);
        EXPECT_EQ(e.*row.count, 1);
        EXPECT_EQ(e.*row.place, other);
        EXPECT_TRUE(fs::exists(otherFolder));

        // Emptied before the delete, so neither the next row nor the engine's end meets a pointer
        // to the freed script.
        e.*row.place = nullptr;
        e.*row.count = 0;
        delete other;
    }
    form->Widget()->removeEventFilter(&watch);
    // The wait function belongs to the class and not to this engine, so it would otherwise stay in
    // force for later tests.
    TCorvaForm::TCorva::SetNestedWaitForTesting({});
}

TEST_F(ThreadResultsTest, ADoneActionThreadRemovesOnlyATemporaryFolderOfItsOwn)
{
    namespace fs = std::filesystem;
    const std::string inside = folders.data.File("Temp/email-1/");
    const std::string outside = folders.data.File("Keep/");
    fs::create_directories(inside);
    fs::create_directories(outside);
    qvtest::WriteFile(inside + "image.jpg", "x");
    qvtest::WriteFile(outside + "precious.txt", "x");
    struct Row
    {
        std::string folder;
        bool removed;
    };
    // The last path begins with the temporary area but leads out of it to Keep, so comparing only
    // the beginning of the path would delete the wrong folder.
    const Row rows[] = {
        {inside, true},
        {outside, false},
        {folders.data.File("Temp/"), false},  // the temporary area itself stays
        {folders.data.File("Temp/../Keep/"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        engine->EmailThreadCount = 1;
        Seen seen;
        auto* thread = new Script(form->Handle(), tkEmail, seen, [](ScriptBody&) {});
        // Here the field holds the path of a file, which need not exist; the folder that contains
        // it is the one considered for removal.
        thread->TempFolder = row.folder + "message.eml";
        const std::uintptr_t id = thread->ThreadId();
        thread->Resume();
        ASSERT_TRUE(PumpUntil([&] { return !TQVThread::FromWParam(id); }));
        EXPECT_EQ(!fs::exists(row.folder), row.removed);
        EXPECT_EQ(engine->EmailThreadCount, 0);
    }
    // Two rows point at this folder, once directly and once through "Temp/..", and its contents
    // must survive both.
    EXPECT_TRUE(fs::exists(outside + "precious.txt"));
}

// The senders name a job's temporary folder itself ("Temp/FTP/<job>/"): when the job's thread
// ends, that folder goes, with nothing reported.
TEST_F(ThreadResultsTest, AJobsTemporaryFolderAsTheSendersNameItGoesWhenItsThreadEnds)
{
    namespace fs = std::filesystem;
    for (const auto& [kind, folder] : {std::pair{tkEmail, std::string("Temp/Email/0000ABCD/")},
                                       std::pair{tkFTP, std::string("Temp/FTP/0000ABCE/")}}) {
        SCOPED_TRACE(kind);
        const std::string job = folders.data.File(folder);
        fs::create_directories(job);
        qvtest::WriteFile(job + "image.jpg", "x");
        engine->EmailThreadCount = engine->FTPThreadCount = 1;
        Seen seen;
        auto* thread = new Script(form->Handle(), kind, seen, [](ScriptBody&) {});
        // The path ends in a slash with no file name after it. The job's own folder must go in
        // this form too, and not the folder above it.
        thread->TempFolder = job;
        const std::uintptr_t id = thread->ThreadId();
        thread->Resume();
        ASSERT_TRUE(PumpUntil([&] { return !TQVThread::FromWParam(id); }));
        EXPECT_FALSE(fs::exists(job));
        // Only the job's folder is removed; the temporary area stays for the jobs that follow.
        EXPECT_TRUE(fs::exists(folders.data.File("Temp")));
    }
    EXPECT_FALSE(LogHas("Temporary folder not deleted")) << LogText();
}

} // namespace
