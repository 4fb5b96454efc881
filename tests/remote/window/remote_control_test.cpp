// The remote control on the real main window and engine: pages fetched from a web host on
// loopback and applied, a named configuration installed, the settings page read, and the page
// published to a real pyftpdlib server.
#include "ui/thread_fixture.h"

#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "ftp_server.h"
#include "holding_child.h"
#include "loopback_http_server.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "remote/remote.h"
#include "runtime/shared/inst_reg_data.h"
#include "platform/process_list.h"
#include "runtime/shared/proc_reg_data.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"

#include <QEvent>
#include <QWidget>

#include "runtime/shared/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace threadtest;
namespace fs = std::filesystem;

// Fixture for tests that serve a page, hand it to the window and look at the result. A test places
// bodies with Serve and runs one through Apply, which fetches off the main thread and applies on
// it. The outcome is then read from the live settings, the log and the configuration file.
class RemoteControlTest : public ThreadMessagesTest
{
protected:
    void SetUp() override
    {
        ThreadMessagesTest::SetUp();
        // The configuration file must exist before a page is applied, because tests compare its
        // bytes from before and after.
        engine->Configured = true;
        engine->IniFile = folders.data.File("Quorvane.ini");
        ASSERT_TRUE(engine->WriteToIniFile()) << LogText();
        engine->Running = false;
        engine->Capture.Start = [] {};
        engine->Capture.Stop = [] {};
        engine->Capture.Connected = [] { return true; };
        // Thread() dereferences this pointer, so a missing thread ends the set-up here instead of
        // crashing a test.
        ASSERT_NE(Remote().Owner->RemoteThread, nullptr);
    }

    TRemote::TConfiguration& Remote() { return *engine->Remote->Configuration; }
    TRemoteThread& Thread() { return *engine->Remote->RemoteThread; }

    // Serves path with body (status 200); any other path is 404.
    void Serve(const std::string& path, const std::string& body)
    {
        // The server's handler reads the map under the same lock, so a test can change a page
        // while the server is answering.
        std::lock_guard guard(lock);
        // Assigning replaces an earlier body, which lets one test serve several pages in turn at
        // the same path.
        bodies[path] = body;
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
    }
    // The page as the poller fetches it from the host, handed to the window as the thread hands it.
    // The fetches run off the main thread, as the poller's do: there the client waits without
    // handling the window's messages meanwhile.
    void Apply(const std::string& path = "/Remote.html")
    {
        // Set on the thread object itself, so the poller's own loop need not run: the two fetch
        // steps are called by hand below.
        Thread().URL = Url(path);
        std::string page;
        bool read = false;
        TRemotePage fetched;
        // The lambda writes to three locals by reference. The join keeps them alive until it ends
        // and makes its writes visible to the checks that follow.
        std::thread([&] {
            read = Thread().ReadRemotePage(page);
            if (read)
                fetched = Thread().FetchPage(page);
        }).join();
        // A failed ASSERT in a helper leaves only the helper, so the calling test would go on
        // without a page having been applied.
        ASSERT_TRUE(read);
        // Cleared so that an Ack found below comes from this page and not from the one before.
        Thread().Reply = 0;
        form->OnRemote(AppMessageEvent(WM_REMOTE, Thread().ThreadId(), 0, fetched));
        EXPECT_EQ(Thread().Reply, Ack);
    }
    // Counts over the whole log so far. A test that applies several pages must therefore compare
    // with an earlier count, not with 1.
    int Completed() const
    {
        const std::string log = LogText();
        int count = 0;
        for (std::size_t at = log.find("Remote Update Completed"); at != std::string::npos;
             at = log.find("Remote Update Completed", at + 1))
            ++count;
        return count;
    }

    // The lock and the map are declared before the server because members are destroyed in reverse
    // order: the server, whose handler uses both, goes first.
    std::mutex lock;
    std::map<std::string, std::string> bodies;
    qvtest::TLoopbackServer server{[this](const qvtest::TSeenRequest& request) {
        std::lock_guard guard(lock);
        qvtest::TReply reply;
        // The request target must match a served path exactly. One that was never served gets 404,
        // while one served with an empty string is found and answered with an empty body.
        const auto found = bodies.find(request.Target);
        if (found == bodies.end())
            reply.Status = 404;
        else
            reply.Body = found->second;
        return reply;
    }};
};

// ---- The switches ----

TEST_F(RemoteControlTest, APageValueSwitchesOnOffOrLeavesAsItIs)
{
    // A reference to the live setting: writing it sets the state the page meets, and reading it
    // after Apply gives the result.
    bool& save = engine->Images->Configuration->SaveImages;
    // 1 and 2 switch on and 0 switches off. A -1, a word, an empty value or no line at all leaves
    // the setting alone, tried from both states for -1.
    const struct
    {
        const char* line;  // the page's line for "Save Images"; null: none
        bool before;
        bool after;
    } rows[] = {
        {"Save Images=1", false, true},  {"Save Images=2", false, true}, {"Save Images=0", true, false},
        {"Save Images=-1", true, true},  {"Save Images=-1", false, false}, {"Save Images=x", true, true},
        {"Save Images=", false, false},  {nullptr, true, true},            {"Save Images=1", true, true},
    };
    for (const auto& row : rows) {
        const std::string line = row.line ? row.line : "(none)";
        save = row.before;
        // The file is left read-only between writes, so it has to be made writable before the
        // row's starting value can go in.
        ASSERT_TRUE(SetFileNormal(engine->IniFile));
        // File and memory start out equal. Otherwise a page that does nothing would leave a stale
        // value in the file and fail the last check of the row.
        IniFile(engine->IniFile).WriteBool("Images", "Save Images", row.before);
        // Read after the line above has written, so a later difference can only come from the
        // page.
        const std::string file = qvtest::ReadFile(engine->IniFile);
        Serve("/Remote.html", std::string("[Control]\r\n") + (row.line ? row.line : "") + "\r\n");
        // The log grows from row to row, hence one more than before. Completion is expected even
        // for a page that changes nothing.
        const int completed = Completed();
        Apply();
        EXPECT_EQ(save, row.after) << line;
        EXPECT_EQ(Completed(), completed + 1) << line;
        // "Save Images=2" on a setting that is off acts, so the file must change. "Save Images=1"
        // on one already on does not, so the file must keep its bytes.
        const bool acted = row.before != row.after;
        // Only a switch that acted rewrites the configuration.
        EXPECT_EQ(qvtest::ReadFile(engine->IniFile) != file, acted) << line;
        // The default is the opposite of the expected value, so a missing key fails the check
        // instead of passing by luck.
        EXPECT_EQ(IniFile(engine->IniFile).ReadBool("Images", "Save Images", !row.after), row.after) << line;
    }
}

// Every text the status line shows, in order.
class StatusWatch : public QObject
{
public:
    // Watches from construction to destruction through an event filter on the label's widget, so
    // the label has to outlive the watch.
    explicit StatusWatch(TControl* label) : label_(label) { label_->Widget()->installEventFilter(this); }
    ~StatusWatch() override { label_->Widget()->removeEventFilter(this); }
    std::vector<std::string> Seen;

protected:
    // A tooltip change is taken as the sign of a new status text, which is then read from the
    // label's hint. Returning false lets the widget handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTipChange)
            Seen.push_back(label_->Hint());
        return false;
    }

private:
    TControl* label_;
};

// Applies a page with all the switches on and then one with all off, each of them twice. The first
// time must show the texts in the order of the rows; the second must do nothing.
TEST_F(RemoteControlTest, EachSwitchActsOnceInItsOrderWithItsStatusText)
{
    const struct
    {
        const char* key;
        bool* setting;
        // Null for the scheduler, which has no matching pair of texts here: switching it off adds
        // "Scheduler OFF" to the expected list, and switching it on adds nothing.
        const char* label;  // the status text without "ON" or "OFF"
    } rows[] = {
        {"Enable Outputs", &engine->OutputPorts->Configuration->EnableOutputs, "Outputs "},
        {"Run Programs", &engine->Run->Configuration->RunPrograms, "Run Programs "},
        {"Notify By SMS", &engine->SMS->Configuration->NotifyBySMS, "SMS "},
        {"Notify By Email", &engine->Email->Configuration->NotifyByEmail, "Email "},
        {"Upload Images", &engine->FTP->Configuration->UploadImages, "Upload "},
        {"Save Images", &engine->Images->Configuration->SaveImages, "Save "},
        {"Record Images", &engine->Recorder->Configuration->RecordImages, "Record "},
        {"Enable Scheduler", &engine->Scheduler->Configuration->EnableScheduler, nullptr},
        {"Enable Camera", &engine->Camera->Configuration->Enabled, "Camera "},
    };
    for (const bool on : {true, false}) {
        std::string page = "[Control]\r\n";
        std::vector<std::string> expected;
        // Each setting starts as the opposite of what the page asks, so every switch has something
        // to do on the first application.
        for (const auto& row : rows) {
            *row.setting = !on;
            page += std::string(row.key) + "=" + (on ? "1" : "0") + "\r\n";
            if (row.label)
                expected.push_back(std::string(row.label) + (on ? "ON" : "OFF"));
            else if (!on)
                expected.push_back("Scheduler OFF");
        }
        expected.push_back("Remote Update Completed");
        // Also starts opposite to the expected result: the page that switches recording on must
        // set it, and the one that switches recording off must clear it.
        engine->Recorder->Configuration->NewSequence = !on;
        Serve("/Remote.html", page);
        for (int time = 1; time <= 2; ++time) {
            // A new watch for each application, so the second one starts with an empty list.
            StatusWatch watch(form->StatusLabel);
            const std::string file = qvtest::ReadFile(engine->IniFile);
            Apply();
            for (const auto& row : rows)
                EXPECT_EQ(*row.setting, on) << row.key;
            // Recording switched on starts a new sequence.
            EXPECT_EQ(engine->Recorder->Configuration->NewSequence, on);
            // Keeps only the texts the test expects, in the order they came. Other status texts in
            // between are ignored and cannot fail the comparison.
            std::vector<std::string> shown;
            for (const std::string& text : watch.Seen)
                if (std::find(expected.begin(), expected.end(), text) != expected.end())
                    shown.push_back(text);
            if (time == 1) {
                EXPECT_EQ(shown, expected);
                EXPECT_NE(qvtest::ReadFile(engine->IniFile), file);
            } else {
                // The same page again: nothing acts and nothing is written.
                EXPECT_TRUE(shown.empty());
                // The completion text is still on the label from the first application. It brings
                // no new entry in the list, so it is checked on the label itself.
                EXPECT_EQ(Status(), "Remote Update Completed");
                EXPECT_EQ(qvtest::ReadFile(engine->IniFile), file);
            }
        }
    }
}

TEST_F(RemoteControlTest, OnePageEnablesTheCameraAndStartsAStoppedCopy)
{
    engine->Camera->Configuration->Enabled = false;
    // The copy must be stopped at this point, or the later check that the page started it would
    // prove nothing.
    ASSERT_FALSE(engine->Running);
    // Start alone does nothing while the camera is disabled.
    Serve("/Remote.html", "[Control]\r\nStart Camera=1\r\n");
    Apply();
    EXPECT_FALSE(engine->Running);
    // The start line stands before the enable line, yet the copy must start: the result may not
    // depend on the camera's state when the start line is read.
    Serve("/Remote.html", "[Control]\r\nStart Camera=1\r\nEnable Camera=1\r\n");
    Apply();
    EXPECT_TRUE(engine->Camera->Configuration->Enabled);
    EXPECT_TRUE(engine->Running);
    EXPECT_NE(LogText().find("Quorvane Started"), std::string::npos);
}

TEST_F(RemoteControlTest, APageWhileAModeIsOpenIsAcknowledgedAndLeftAlone)
{
    // Pointers to members let one loop set each of the four mode flags on the engine in turn.
    bool TCorvaForm::TCorva::*modes[] = {&TCorvaForm::TCorva::Configuring, &TCorvaForm::TCorva::GridMode,
                                         &TCorvaForm::TCorva::PlayerMode, &TCorvaForm::TCorva::SecurityLogMode};
    Serve("/Remote.html", "[Control]\r\nSave Images=1\r\n");
    for (bool TCorvaForm::TCorva::*mode : modes) {
        // Off again for each mode, so a page that was wrongly applied would show as a change.
        engine->Images->Configuration->SaveImages = false;
        engine->*mode = true;
        Apply();  // acknowledged, as Apply checks
        // Cleared before the next mode, so that each flag has to hold the page back by itself.
        engine->*mode = false;
        EXPECT_FALSE(engine->Images->Configuration->SaveImages);
    }
    EXPECT_EQ(Completed(), 0);
    // An applied page is kept in the data folder under this name, so its absence shows that the
    // held-back page was not even stored.
    EXPECT_FALSE(fs::exists(folders.data.File("RemoteControl.ini")));
}

TEST_F(RemoteControlTest, ThePollerPostsAServedPageAndNothingForAMissingOrEmptyOne)
{
    Serve("/Empty.html", "");
    Remote().EnableRemoteControl = true;
    Remote().EnableURL = true;
    // The good path comes last because the checks for the other two expect no completed update
    // anywhere in the log.
    for (const char* path : {"/Missing.html", "/Empty.html", "/Remote.html"}) {
        Remote().RemoteURL = Url(path);
        // Changing the configuration alone does not reach the poller: this call passes the new URL
        // on to the thread.
        Remote().TransferToThread();
        {
            // Ten passes of 5 ms from one fetch to the next.
            Thread().Suspend();
            // Changed between Suspend and Resume, so the thread is held while its pass length is
            // replaced.
            Thread().PassMs = 5;
            Thread().Resume();
        }
        if (std::string(path) == "/Remote.html") {
            Serve("/Remote.html", "[Control]\r\nSave Images=1\r\n");
            ASSERT_TRUE(engine->Remote->Update());
            // Here the poller does the fetching and posting itself, so the test has to pump
            // messages until the window has handled the page.
            ASSERT_TRUE(PumpUntil([&] { return Completed() > 0; })) << LogText();
            EXPECT_TRUE(engine->Images->Configuration->SaveImages);
            // The stored page is compared byte for byte, line ends included.
            EXPECT_EQ(qvtest::ReadFile(folders.data.File("RemoteControl.ini")), "[Control]\r\nSave Images=1\r\n");
        } else {
            std::size_t served = 0;
            ASSERT_TRUE(engine->Remote->Update());
            // The first fetch has been handled whole once the second comes: it posted nothing.
            ASSERT_TRUE(PumpUntil([&] {
                // Requests() gives the whole history on each call, so the count starts from zero
                // at every look instead of adding up the same requests again.
                served = 0;
                for (const auto& seen : server.Requests())
                    served += seen.Target == path;
                return served >= 2;
            }));
            EXPECT_EQ(Completed(), 0);
        }
        // Holds the poller before the next path is set, so that the URL and pass length are not
        // changed under a running fetch.
        Remote().EnableURL = false;
        ASSERT_TRUE(engine->Remote->Update());
        EXPECT_TRUE(Thread().Suspended());
        // Only the setting is turned back on; the thread stays held until the next path's Update.
        Remote().EnableURL = true;
    }
}

TEST_F(RemoteControlTest, UpdateHoldsOrReleasesThePollerBySettings)
{
    TRemoteThread& thread = Thread();
    ASSERT_TRUE(thread.Suspended());  // made suspended; the start-up resumes it
    // Off: nothing changes.
    EXPECT_TRUE(engine->Remote->Update());
    EXPECT_TRUE(thread.Suspended());
    Remote().EnableRemoteControl = true;
    Remote().EnableURL = true;
    // No URL: false, and the thread stays as it was.
    EXPECT_FALSE(engine->Remote->Update());
    EXPECT_TRUE(thread.Suspended());
    Remote().RemoteURL = Url("/Remote.html");
    thread.Suspend();  // a nested hold goes too
    EXPECT_TRUE(engine->Remote->Update());
    EXPECT_FALSE(thread.Suspended());
    Remote().EnableURL = false;
    EXPECT_TRUE(engine->Remote->Update());
    EXPECT_TRUE(thread.Suspended());
    // Repeating Update while the thread is held still succeeds, and the single call after the URL
    // is enabled again is enough to release it.
    EXPECT_TRUE(engine->Remote->Update());
    Remote().EnableURL = true;
    EXPECT_TRUE(engine->Remote->Update());
    EXPECT_FALSE(thread.Suspended());
}

// ---- A named configuration ----

class RemoteConfigurationTest : public RemoteControlTest
{
protected:
    void SetUp() override
    {
        // The base set-up goes first because the records below are made from the hub.
        RemoteControlTest::SetUp();
        // The records of the running copies, as start-up makes them.
        engine->ProcRegData = std::make_unique<TProcRegDataList>(hub.get());
        engine->InstRegData = std::make_unique<TInstRegDataList>(hub.get());
    }
    // The current configuration with one value changed.
    std::string Changed(const std::string& section, const std::string& key, const std::string& value)
    {
        // Works on a copy of the text in memory, so the file on disk stays untouched. Settings
        // changed in the engine must be written first, or the result will not contain them.
        IniFile::Snapshot s(qvtest::ReadFile(engine->IniFile));
        s.WriteString(section, key, value);
        return s.Text();
    }
    void ServeConfiguration(const std::string& text)
    {
        // The page names a full Windows path, but the file is served as Front.ini beside the page.
        // The fetch must therefore drop the folders and look in the page's own directory, /cam/.
        Serve("/cam/Front.ini", text);
        Serve("/cam/Front.html", "[Control]\r\nConfiguration File=C:\\Users\\me\\Front.ini\r\n");
    }
};

TEST_F(RemoteConfigurationTest, TheSameSettingsAreNotInstalled)
{
    // Laid out otherwise, the same sections, keys and values.
    ServeConfiguration("\r\n" + qvtest::ReadFile(engine->IniFile) + "\r\n");
    const auto before = fs::last_write_time(engine->IniFile);
    const std::string backup = qvtest::ReadFile(engine->BackupIniFileName(1));
    Apply("/cam/Front.html");
    // The write time is compared because installing equal settings again could leave the same
    // bytes in the file.
    EXPECT_EQ(fs::last_write_time(engine->IniFile), before);
    EXPECT_EQ(qvtest::ReadFile(engine->BackupIniFileName(1)), backup);
    // The downloaded copy stays for the user to see.
    EXPECT_TRUE(fs::exists(folders.data.File("Front.ini")));
    EXPECT_EQ(Completed(), 1);
}

TEST_F(RemoteConfigurationTest, ChangedValuesAreBackedUpInstalledAndTheRunningCopyRestarts)
{
    // Enabled in the file as well as in memory: the served text is made from the file, and a copy
    // whose camera is disabled would not start again after the installation.
    engine->Camera->Configuration->Enabled = true;
    ASSERT_TRUE(engine->WriteToIniFile());
    form->StartStopButtonClick(form->StartStopButton);
    ASSERT_TRUE(engine->Running);
    // Read once the copy is running, so that it is the very text the installation has to back up.
    const std::string old = qvtest::ReadFile(engine->IniFile);
    ServeConfiguration(Changed("Email", "Notify By Email", "1"));
    // The setting must be off beforehand, or finding it on after the page would prove nothing.
    ASSERT_FALSE(engine->Email->Configuration->NotifyByEmail);

    Apply("/cam/Front.html");
    EXPECT_TRUE(engine->Email->Configuration->NotifyByEmail);
    EXPECT_EQ(qvtest::ReadFile(engine->BackupIniFileName(1)), old);
    EXPECT_TRUE(IniFile(engine->IniFile).ReadBool("Email", "Notify By Email", false));
    const std::string log = LogText();
    // The search for the start begins at the stop, since the manual start above may have logged
    // the same words earlier.
    const std::size_t stopped = log.find("Quorvane Stopped");
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_NE(log.find("Quorvane Started", stopped), std::string::npos);
    // Read-only again between writes.
    EXPECT_EQ(fs::status(engine->IniFile).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(RemoteConfigurationTest, TheLocalRunSectionIsKept)
{
    // The local file says no programs, while the download below switches them on and names one.
    // Whichever side wins is therefore visible.
    engine->Run->Configuration->RunPrograms = false;
    ASSERT_TRUE(engine->WriteToIniFile());
    std::string downloaded = Changed("Email", "Notify By Email", "1");
    IniFile::Snapshot s(downloaded);
    s.WriteString("Run", "Run Programs", "1");
    s.WriteString("Run", "Program 1", "/bin/sh");
    ServeConfiguration(s.Text());

    Apply("/cam/Front.html");
    // Shows that the download was installed, so the unchanged Run section below is not merely the
    // result of nothing having happened.
    EXPECT_TRUE(engine->Email->Configuration->NotifyByEmail);
    EXPECT_FALSE(engine->Run->Configuration->RunPrograms);
    const std::string installed = qvtest::ReadFile(engine->IniFile);
    EXPECT_EQ(installed.find("/bin/sh"), std::string::npos);
}

TEST_F(RemoteConfigurationTest, TheDownloadedCopyNeverReplacesAnotherCopysConfigurationNorAnUnbackedFile)
{
    IniFile::Snapshot s(Changed("Email", "Notify By Email", "1"));
    s.WriteString("Run", "Run Programs", "1");
    s.WriteString("Run", "Program 1", "/bin/sh");
    ServeConfiguration(s.Text());
    const std::string copy = folders.data.File("Front.ini");
    // Has a program of its own, different from the download's, so that the text left in the file
    // tells which Run section it came from.
    const std::string earlier = "[Camera]\r\nEnabled=1\r\n[Run]\r\nRun Programs=1\r\nProgram 1=/usr/bin/porch-light\r\n";
    const struct
    {
        const char* name;
        bool existing;
        bool usedByAnotherCopy;
        // The last row gives its length, 16, because the text has zero bytes inside: built from a
        // plain literal it would end after four bytes.
        std::string contents;  // of the existing file
        const char* refusal;   // logged when the file is kept; nullptr: it takes the download
    } rows[] = {
        {"another running copy's configuration", true, true, earlier, "it is the configuration of another running copy"},
        {"a file no running copy uses", true, false, earlier, nullptr},
        {"a new file", false, false, "", nullptr},
        {"a file that is no configuration", true, false, std::string("\xFF\xD8\xFF\xE0\0JFIF\0pixels", 16),
         "the file there does not read as a configuration"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both the copy and its backup are removed, so each row sees only what its own page leaves
        // behind.
        fs::remove(copy);
        fs::remove(engine->BackupFileName(copy, 1));
        if (row.existing)
            qvtest::WriteFile(copy, row.contents);
        // Another running copy of the program, whose instance runs on the file.
        std::unique_ptr<qvtest::THoldingChild> other;
        if (row.usedByAnotherCopy) {
            // A real child process stands for the other copy, so the process id and start time
            // recorded below belong to something that is running. It is held until the end of the
            // row.
            other = std::make_unique<qvtest::THoldingChild>([] { return true; });
            TProcRegData process(hub.get(), 2);
            process.RegData->ProcessId = other->Pid();
            process.RegData->StartTime = ProcessStartTime(other->Pid());
            process.RegData->InstanceId = 2;
            ASSERT_TRUE(process.WriteToRegistry());
            TInstRegData instance(hub.get(), other->Pid());
            // The two records belong together through the process id and instance number 2; this
            // one adds the file in use. The test does not remove them, so later rows also show
            // that they no longer protect the file once the child object is gone.
            instance.RegData->ProcessId = other->Pid();
            instance.RegData->InstanceId = 2;
            instance.RegData->IniFileName = copy;
            ASSERT_TRUE(instance.WriteToRegistry());
        }
        Apply("/cam/Front.html");
        // This copy takes the settings all the same.
        EXPECT_TRUE(engine->Email->Configuration->NotifyByEmail);
        // Switched off again and written, so that the next row's download differs from the current
        // settings. Otherwise it would count as the same configuration and not be installed.
        engine->Email->Configuration->NotifyByEmail = false;
        ASSERT_TRUE(engine->WriteToIniFile());

        // For the new-file row a missing copy reads as empty text, which then fails the check for
        // the Email key below.
        const std::string landed = row.existing || fs::exists(copy) ? qvtest::ReadFile(copy) : std::string();
        if (row.refusal) {
            // A refused file keeps its bytes and gets no backup, and the log says why. The two
            // refusals have different texts, so an earlier row's line cannot satisfy a later one.
            EXPECT_EQ(landed, row.contents);
            EXPECT_FALSE(fs::exists(engine->BackupFileName(copy, 1)));
            EXPECT_NE(LogText().find(row.refusal), std::string::npos);
            continue;
        }
        // Looks only for the key being present: an absent one reads as the empty default.
        EXPECT_NE(IniFile::Snapshot(landed).ReadString("Email", "Notify By Email", ""), "") << landed;
        // The programs are never the download's; a replaced file keeps its own.
        EXPECT_EQ(landed.find("/bin/sh"), std::string::npos) << landed;
        // A replaced file must still have its own program, while a newly made one has neither that
        // nor the download's.
        EXPECT_EQ(landed.find("/usr/bin/porch-light") != std::string::npos, row.existing) << landed;
        EXPECT_EQ(fs::exists(engine->BackupFileName(copy, 1)), row.existing);
        if (row.existing) {
            EXPECT_EQ(qvtest::ReadFile(engine->BackupFileName(copy, 1)), earlier);
        }
    }
}

TEST_F(RemoteConfigurationTest, ARefusedNameIsNeitherFetchedNorWritten)
{
    // The refused name and a valid switch share one page, so the test can tell a refused name from
    // a refused page.
    Serve("/cam/Front.html", "[Control]\r\nConfiguration File=../RemoteControl.ini\r\nSave Images=1\r\n");
    engine->Log->LineName = "Porch camera";
    Apply("/cam/Front.html");
    for (const auto& seen : server.Requests())
        EXPECT_EQ(seen.Target.find("RemoteControl.ini"), std::string::npos);
    // Logged under the copy's slot and title, as its other lines are.
    EXPECT_NE(LogText().find("  " + std::to_string(hub->InstanceId) +
                             ": Porch camera - TRemoteThread::Execute: Refused Configuration File name "
                             "[../RemoteControl.ini]"),
              std::string::npos)
        << LogText();
    // The switches still apply.
    EXPECT_TRUE(engine->Images->Configuration->SaveImages);
}

// ---- The settings page ----

TEST_F(RemoteControlTest, ThePageKeepsTheIntervalInRangeAndPublishesOnlyIncludedSwitches)
{
    // The interval is kept within 10 to 86400: 5 rises to 10, 100000 drops to 86400 and 300 stays.
    // Empty text and words give 10.
    const struct
    {
        const char* typed;
        int read;
    } rows[] = {{"5", 10}, {"100000", 86400}, {"", 10}, {"abc", 10}, {"300", 300}};
    for (const auto& row : rows) {
        form->RemoteIntervalEdit->SetText(row.typed);
        ASSERT_TRUE(Remote().ReadConfigurationFromPanel());
        EXPECT_EQ(Remote().RemoteInterval, row.read) << row.typed;
        // Reading the panel also passes the interval to the thread, with no separate transfer.
        EXPECT_EQ(Thread().Interval, row.read) << row.typed;
    }
    // A ticked value box whose include box is not ticked is stored as 0.
    form->RemoteSaveImagesCheckBox->SetChecked(true);
    ASSERT_TRUE(Remote().ReadConfigurationFromPanel());
    EXPECT_FALSE(Remote().SwitchValues[static_cast<std::size_t>(TRemoteSwitch::SaveImages)]);
    // Including the switch enables its value box and keeps the tick set earlier, so the same tick
    // is now stored as on.
    form->SaveImagesRadioButton->SetChecked(true);
    EXPECT_TRUE(form->RemoteSaveImagesCheckBox->Enabled());
    EXPECT_TRUE(form->RemoteSaveImagesCheckBox->Checked());
    ASSERT_TRUE(Remote().ReadConfigurationFromPanel());
    EXPECT_TRUE(Remote().SwitchValues[static_cast<std::size_t>(TRemoteSwitch::SaveImages)]);
    // A URL without a scheme is completed and shown completed; the placeholder is no URL.
    form->RemoteURLEdit->SetText("example.org/cam/Remote.html");
    ASSERT_TRUE(Remote().ReadConfigurationFromPanel());
    EXPECT_EQ(Remote().RemoteURL, "http://example.org/cam/Remote.html");
    EXPECT_EQ(form->RemoteURLEdit->Text(), "http://example.org/cam/Remote.html");
    form->RemoteURLEdit->SetText("Remote Web Page URL...");
    ASSERT_TRUE(Remote().ReadConfigurationFromPanel());
    EXPECT_EQ(Remote().RemoteURL, "");
}

// ---- Publishing by FTP ----

class RemoteUploadTest : public RemoteControlTest
{
protected:
    // Fills in the FTP fields for the local test server and creates the target folder in its home.
    // Nothing is sent until a test clicks the upload button, and a test can pass another user name
    // to have the login refused.
    void UseServer(const qvtest::FtpServer& ftp, const std::string& user = "user")
    {
        // As the start-up sets it: the uploads' folders under this copy's own data folder (not
        // the working folder, which copies of the test program running side by side share).
        engine->TempFolder = engine->Utility->DataFolder + "Temp/";
        form->FTPRemoteServerEdit->SetText("127.0.0.1");
        form->FTPRemotePortEdit->SetText(std::to_string(ftp.Port()));
        form->FTPRemoteUsernameEdit->SetText(user);
        form->FTPRemotePasswordEdit->SetText("secret");
        form->FTPRemoteFolderEdit->SetText("cam");
        fs::create_directories(ftp.Home() + "cam");
    }
    std::string Golden(const std::string& name) const
    {
        return qvtest::ReadFile(qvtest::SourceDir() + "/tests/remote/golden/" + name);
    }
    // Lists whatever uploads left in their temporary folder, subfolders as well as files. A folder
    // that was never created gives an empty list, just like one that was emptied.
    std::vector<std::string> TempLeft() const
    {
        std::vector<std::string> left;
        const std::string temp = folders.data.File("Temp/Remote");
        if (fs::exists(temp))
            for (const auto& entry : fs::recursive_directory_iterator(temp))
                left.push_back(entry.path().string());
        return left;
    }
};

TEST_F(RemoteUploadTest, ThePageAloneArrivesAsRemoteHtml)
{
    qvtest::FtpServer ftp;
    UseServer(ftp);
    // Published: Save Images on, Start Camera off; the rest left as they are.
    form->SaveImagesRadioButton->SetChecked(true);
    form->RemoteSaveImagesCheckBox->SetChecked(true);
    // Included while its value box is left unticked, so the page carries the switch as off instead
    // of leaving it out.
    form->StartStopCameraRadioButton->SetChecked(true);
    // Queued before the click, because the box comes up while the click is being handled.
    dialogs->ExpectMessageBox(idOk, "Remote Configuration file successfully uploaded.");
    form->UploadRemotePageButton->Click();
    // The exact list also shows that no partial file stayed on the server.
    EXPECT_EQ(ftp.Files("cam"), std::vector<std::string>{"Remote.html"});
    EXPECT_EQ(qvtest::ReadFile(ftp.Home() + "cam/Remote.html"), Golden("Remote.html"));
    EXPECT_NE(LogText().find("Uploading Remote Configuration File to FTP Server \"127.0.0.1\""), std::string::npos);
    // Waits until no upload thread is counted any more, so the look at the temporary folder does
    // not come too early.
    EXPECT_TRUE(PumpUntil([&] { return engine->FTPThreadCount == 0; }));
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(TempLeft().empty()) << TempLeft().front();
}

TEST_F(RemoteUploadTest, ANamedConfigurationGoesFirstAndThePageNamesIt)
{
    qvtest::FtpServer ftp;
    UseServer(ftp);
    const std::string named = folders.data.File("Front Door.ini");
    qvtest::WriteFile(named, Golden("Front Door.ini"));
    form->RemoteINIFileEdit->SetText(named);
    dialogs->ExpectMessageBox(idOk, "successfully uploaded");
    form->UploadRemotePageButton->Click();
    EXPECT_EQ(ftp.Files("cam"), (std::vector<std::string>{"Front Door.html", "Front Door.ini"}));
    EXPECT_EQ(qvtest::ReadFile(ftp.Home() + "cam/Front Door.ini"), Golden("Front Door.ini"));
    std::string page = Golden("Front Door.html");
    // The page carries the full local path, which depends on the test's data folder. The expected
    // text therefore holds a seven-character marker that is replaced here; without the marker,
    // replace would throw.
    page.replace(page.find("@NAMED@"), 7, named);
    EXPECT_EQ(qvtest::ReadFile(ftp.Home() + "cam/Front Door.html"), page);
    std::vector<std::string> stored;
    // The folder listing cannot show which file came first, so the order is taken from the
    // server's commands. The configuration must be stored before the page that names it, and both
    // travel under a .part name.
    for (const std::string& command : ftp.Commands())
        if (command.rfind("STOR ", 0) == 0)
            stored.push_back(command);
    EXPECT_EQ(stored, (std::vector<std::string>{"STOR Front Door.ini.part", "STOR Front Door.html.part"}));
}

TEST_F(RemoteUploadTest, AnUploadIsRefusedWithItsBox)
{
    // The placeholder text counts as no server, just like an empty field, and port 0 counts as no
    // port.
    const struct
    {
        const char* server;
        const char* port;
        const char* box;
    } rows[] = {
        {"FTP Server...", "21", "FTP Server not specified."},
        {"", "21", "FTP Server not specified."},
        {"127.0.0.1", "0", "FTP Port not specified."},
    };
    for (const auto& row : rows) {
        form->FTPRemoteServerEdit->SetText(row.server);
        form->FTPRemotePortEdit->SetText(row.port);
        // Each refusal shows two boxes, first the reason and then the general failure, and they
        // are expected in that order.
        dialogs->ExpectMessageBox(idOk, row.box);
        dialogs->ExpectMessageBox(idOk, "Remote Configuration file upload failed!");
        form->UploadRemotePageButton->Click();
        EXPECT_EQ(Status(), "Remote Configuration upload failed");
    }
    // While another upload of this copy runs.
    engine->FTPThreadCount = 1;
    // Server and port are valid here, so only the upload already counted can be the reason for the
    // refusal.
    form->FTPRemoteServerEdit->SetText("127.0.0.1");
    form->FTPRemotePortEdit->SetText("21");
    dialogs->ExpectMessageBox(idOk, "An FTP Upload is currently in progress.");
    dialogs->ExpectMessageBox(idOk, "Remote Configuration file upload failed!");
    form->UploadRemotePageButton->Click();
    // No real thread stands behind the count set above, so nothing else would bring it back to
    // zero.
    engine->FTPThreadCount = 0;
    // None of the expected boxes may be left over, so each one was really shown.
    EXPECT_EQ(dialogs->Pending(), 0u);
}

TEST_F(RemoteUploadTest, ARefusedLoginFailsAndLeavesNothingBehind)
{
    qvtest::FtpServer ftp;
    UseServer(ftp, "stranger");
    // Only the general failure box is expected here; the details of the failed login go to the
    // log, which is checked at the end.
    dialogs->ExpectMessageBox(idOk, "Remote Configuration file upload failed!");
    form->UploadRemotePageButton->Click();
    EXPECT_TRUE(PumpUntil([&] { return engine->FTPThreadCount == 0; }));
    EXPECT_TRUE(ftp.Files("cam").empty());
    EXPECT_TRUE(TempLeft().empty()) << TempLeft().front();
    EXPECT_NE(LogText().find("TICSFTPThread"), std::string::npos) << LogText();
}

} // namespace
