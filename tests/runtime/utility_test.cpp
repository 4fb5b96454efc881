#include "runtime/utility.h"

#include "hub_fixture.h"
#include "lock_waits.h"
#include "platform/application_state.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/regex.h"
#include "runtime/shared/log.h"
#include "toolkit/dialog_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The data folder is a folder below the temporary one, so the hub has to create it.
struct NestedData
{
    qvtest::TempDir base;
    qvtest::TempDir runtime;
    std::string folder = base.Path() + "share/Quorvane 3.0/";
    plattest::ScopedEnv dataEnv{"QUORVANE_DATA_DIR", folder.c_str()};
    plattest::ScopedEnv runtimeEnv{"QUORVANE_RUNTIME_DIR", runtime.Path().c_str()};
    std::string stateFile = folder + "QuorvaneData.ini";
};

TEST(UtilityHub, FirstStartCreatesTheDataFolderAndAReadOnlyStateFile)
{
    NestedData data;
    TUtility hub;
    EXPECT_TRUE(hub.Initialised()) << hub.LastError;
    EXPECT_EQ(hub.DataFolder, data.folder);
    EXPECT_EQ(ModeOf(data.folder.substr(0, data.folder.size() - 1)), 0700u);
    EXPECT_EQ(ModeOf(data.stateFile), 0400u);
    EXPECT_EQ(qvtest::ReadFile(data.stateFile),
              "[Application]\r\nFirstInstance=1\r\nKiosk Mode=0\r\nKiosk On Startup=0\r\nStartupInstance=0\r\n");
}

// The hub's file version is the project's version the build was made with, the same text the
// programs print.
TEST(UtilityHub, FileVersionIsTheBuildsProjectVersion)
{
    hubtest::Folders folders;
    TUtility hub;
    EXPECT_EQ(hub.FileVersion.Text(), QV_PROJECT_VERSION);
    EXPECT_EQ(hub.FileVersion.GetCount(), 4);
}

// The hub's Regex hands its parts to the hub's match lists: a search replaces them, a grep adds
// n + 3 entries per match, and ClearMatches empties the positions and, when asked, the texts.
TEST(UtilityHub, RegexMatchesReachTheHubsLists)
{
    hubtest::Folders folders;
    TUtility hub;
    hub.Matches = {"stale"};
    hub.MatchPositions = {9};
    hub.Regex->Expression = "COM([0-9]+)";
    hub.Regex->Subject = "port com12 and COM3";
    ASSERT_TRUE(hub.Regex->Search());
    EXPECT_EQ(hub.Matches, (std::vector<std::string>{"com12", "12", "port ", " and COM3"}));
    EXPECT_EQ(hub.MatchPositions, (std::vector<int>{6, 9, 1, 11}));

    hub.ClearMatches(true);
    EXPECT_EQ(hub.Regex->Grep(), 2);
    EXPECT_EQ(hub.Matches, (std::vector<std::string>{"com12", "12", "port ", " and COM3", "COM3", "3", " and ", ""}));
    EXPECT_EQ(hub.MatchPositions, (std::vector<int>{6, 9, 1, 11, 16, 19, 11, 20}));

    hub.ClearMatches(false);
    EXPECT_TRUE(hub.MatchPositions.empty());
    EXPECT_EQ(hub.Matches.size(), 8u);
    hub.ClearMatches(true);
    EXPECT_TRUE(hub.Matches.empty());
}

TEST(UtilityHub, ExistingStateFileKeepsItsValues)
{
    NestedData data;
    { TUtility first; }
    IniFile ini(data.stateFile);
    ASSERT_TRUE(SetFileNormal(data.stateFile));
    ini.WriteInteger("Application", "StartupInstance", 5);
    ini.WriteBool("Application", "FirstInstance", false);
    ini.WriteString("4120", "Running", "1");
    const std::string before = qvtest::ReadFile(data.stateFile);

    TUtility hub;
    EXPECT_TRUE(hub.Initialised());
    EXPECT_EQ(qvtest::ReadFile(data.stateFile), before);
    EXPECT_EQ(ModeOf(data.stateFile), 0400u);
}

// Every notice's thread makes its hub on the window's thread, an alert's e-mail among them: where
// the state file is there already, a new hub waits for no other copy that holds its lock (stopped
// in a debugger, here a process of the test's), and once the lock has been held past its wait the
// log names the holder, once.
TEST(UtilityHub, AHubOfAnExistingStateFileWaitsForNoCopyHoldingItsLock)
{
    hubtest::Folders folders;
    { TUtility first; }
    qvtest::LongLockWaits longWaits;
    const std::string name = TUtility::MutexName("State");
    hubtest::Holder holder(name);
    ASSERT_TRUE(holder.Held());
    const int holderPid = holder.Pid();
    const std::string note = "The lock " + name + " is held by process " + std::to_string(holderPid);
    std::unique_ptr<TUtility> hub;
    EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { hub = std::make_unique<TUtility>(); }));
    const auto made = std::chrono::steady_clock::now();
    EXPECT_TRUE(hub->Initialised()) << hub->LastError;
    EXPECT_EQ(CountOf(qvtest::ReadFile(hub->Log->FileName()), "is held by"), 0) << "held for a moment only";

    // The next notice's hub, the whole wait after: the holder still holds the lock.
    const auto wait = std::chrono::milliseconds(300);
    TMutex::SetTimingForTesting(static_cast<int>(wait.count()), 20);
    while (std::chrono::steady_clock::now() - made < wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::unique_ptr<TUtility> next;
    EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { next = std::make_unique<TUtility>(); }));
    EXPECT_TRUE(next->Initialised()) << next->LastError;
    for (int i = 0; i < 3; ++i)
        TUtility again;
    EXPECT_EQ(CountOf(qvtest::ReadFile(hub->Log->FileName()), note), 1);
    EXPECT_EQ(CountOf(qvtest::ReadFile(hub->Log->FileName()), "is held by"), 1);
}

TEST(UtilityHub, CopiesStartingTogetherCreateTheStateFileOnce)
{
    NestedData data;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> copies;
    for (int i = 0; i < 4; ++i) {
        copies.push_back(hubtest::Spawn([&] {
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1);  // all start when the pipe closes
            TUtility hub;
            return hub.Initialised() ? 0 : 1;
        }));
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : copies)
        EXPECT_EQ(hubtest::Reap(pid), 0);
    const std::string text = qvtest::ReadFile(data.stateFile);
    EXPECT_EQ(CountOf(text, "FirstInstance=1"), 1) << text;
    EXPECT_EQ(CountOf(text, "StartupInstance=0"), 1) << text;
    EXPECT_EQ(ModeOf(data.stateFile), 0400u);
}

TEST(UtilityHub, StateFileFailuresLeaveAWholeHubAndSayWhy)
{
    struct Case
    {
        const char* what;
        // Prepares the temporary folder and gives the data folder to use.
        std::function<std::string(const std::string& temp)> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"data folder is a file",
         [](const std::string& temp) {
             qvtest::WriteFile(temp + "plain", "");
             return temp + "plain/";
         },
         "Unable to create Data File"},
        {"mode cannot be set",
         [](const std::string& temp) {
             SetFileModeFaultHook([](const std::string& path) {
                 return path.find("QuorvaneData.ini") != std::string::npos;
             });
             return temp;
         },
         "Unable to access Data File."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir temp;
        qvtest::TempDir runtime;
        const std::string dataFolder = c.arrange(temp.Path());
        plattest::ScopedEnv dataEnv("QUORVANE_DATA_DIR", dataFolder.c_str());
        plattest::ScopedEnv runtimeEnv("QUORVANE_RUNTIME_DIR", runtime.Path().c_str());
        TUtility hub;
        SetFileModeFaultHook({});
        EXPECT_FALSE(hub.Initialised());
        EXPECT_EQ(hub.LastError, c.error);
        EXPECT_TRUE(hub.StateIni && hub.StateMutex && hub.StartStopMutex && hub.RegMutex && hub.KioskMutex &&
                    hub.Log && hub.Regex && hub.Zip && hub.Cipher && hub.Ping && hub.HttpClient && hub.Registry);
    }
    // Where the log can be written, the failure is in it.
    qvtest::TempDir temp;
    qvtest::TempDir runtime;
    plattest::ScopedEnv dataEnv("QUORVANE_DATA_DIR", temp.Path().c_str());
    plattest::ScopedEnv runtimeEnv("QUORVANE_RUNTIME_DIR", runtime.Path().c_str());
    SetFileModeFaultHook([](const std::string& path) { return path.find("QuorvaneData.ini") != std::string::npos; });
    TUtility hub;
    SetFileModeFaultHook({});
    EXPECT_NE(qvtest::ReadFile(hub.Log->FileName()).find("TUtility::Initialise: Unable to access Data File.\r\n"),
              std::string::npos);
}

// The default callback, with scripted boxes on the user-interface thread.
class DefaultHandlerTest : public ::testing::Test
{
protected:
    DefaultHandlerTest()
    {
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
    }
    ~DefaultHandlerTest() override { SetApplicationTerminated(false); }

    std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        const std::string text = qvtest::ReadFile(hub.Log->FileName());
        for (std::size_t at = text.find(" - "); at != std::string::npos; at = text.find(" - ", at + 1)) {
            const std::size_t end = text.find("\r\n", at);
            lines.push_back(text.substr(at + 3, end - at - 3));
        }
        return lines;
    }

    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    hubtest::Folders folders;
    TUtility hub;
};

TEST_F(DefaultHandlerTest, ActsAsItsSwitchesSay)
{
    struct Case
    {
        const char* what;
        bool terminating, silent, offerSwitch, offer;
        int answer;  // 0: no box expected
        bool logged;
        bool result;
    };
    const Case cases[] = {
        {"terminating", true, false, true, true, 0, false, true},
        {"silent", false, true, true, true, 0, false, true},
        {"no offer", false, false, false, false, 0, true, true},
        {"switch on, No", false, false, true, false, idNo, true, true},
        {"offered, No", false, false, false, true, idNo, true, true},
        // Yes sends the report; with no help-desk server set it cannot go out, the user is told
        // and the callback gives false.
        {"switch on, Yes", false, false, true, false, idYes, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(hub.Log->Clear());
        auto scripted = std::make_unique<TScriptedDialogs>();
        TScriptedDialogs& dialogs = *scripted;
        if (c.answer)
            dialogs.ExpectMessageBox(c.answer, "boom\r\n\r\nSend Error Information to Support Center?");
        if (c.answer == idYes)
            dialogs.ExpectMessageBox(idOk, "no help-desk server");
        TScopedDialogs scope(std::move(scripted));
        SetApplicationTerminated(c.terminating);
        hub.OfferErrorReports = c.offerSwitch;
        hub.LastError.clear();

        EXPECT_EQ(TUtility::DefaultErrorHandler(&hub, "TMutex::Acquire", "boom", c.offer, c.silent), c.result);
        SetApplicationTerminated(false);

        if (c.answer != idYes) {
            EXPECT_EQ(hub.LastError, "boom");
        }
        EXPECT_EQ(LogLines(), c.logged ? std::vector<std::string>{"TMutex::Acquire: boom"} : std::vector<std::string>{});
        EXPECT_TRUE(dialogs.UnexpectedCalls().empty());
        EXPECT_EQ(dialogs.Pending(), 0u);
        const auto calls = dialogs.Calls();
        ASSERT_EQ(calls.size(), c.answer == idYes ? 2u : (c.answer ? 1u : 0u));
        if (c.answer) {
            EXPECT_EQ(calls[0].Caption, "TMutex::Acquire");
            EXPECT_EQ(calls[0].Icon, TMsgIcon::Error);
            EXPECT_EQ(calls[0].Buttons, TMsgButtons::YesNo);
        }
    }
}

// One error while the log cannot be written: one box, the error's own; the log's failure is
// kept in its status, and the error stays the hub's last.
TEST_F(DefaultHandlerTest, AnUnwritableLogKeepsItsFailureToItselfAndTheErrorGetsOneBox)
{
    hub.OfferErrorReports = true;
    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& dialogs = *scripted;
    dialogs.ExpectMessageBox(idNo, "boom\r\n\r\nSend Error Information to Support Center?");
    TScopedDialogs scope(std::move(scripted));
    SetFileModeFaultHook([](const std::string&) { return true; });

    EXPECT_TRUE(TUtility::DefaultErrorHandler(&hub, "TMutex::Acquire", "boom", false, false));
    SetFileModeFaultHook({});

    EXPECT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_TRUE(dialogs.UnexpectedCalls().empty());
    EXPECT_EQ(hub.LastError, "boom");
    EXPECT_EQ(hub.Log->Status(), "Unable to access Log File.");
    // The next record that goes through clears the status.
    EXPECT_TRUE(hub.Log->WriteRecord("fine"));
    EXPECT_EQ(hub.Log->Status(), "");
}

TEST_F(DefaultHandlerTest, WorkerThreadHubsLogButNeverAsk)
{
    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& dialogs = *scripted;
    TScopedDialogs scope(std::move(scripted));
    std::string logged;
    std::thread([&] {
        TUtility worker;
        worker.OfferErrorReports = true;
        worker.ReportError("TEmailThread::Execute", "no server");
        EXPECT_EQ(worker.LastError, "no server");
        logged = qvtest::ReadFile(worker.Log->FileName());
    }).join();
    EXPECT_NE(logged.find("  0: Quorvane - TEmailThread::Execute: no server\r\n"), std::string::npos);
    EXPECT_TRUE(dialogs.Calls().empty());
}

TEST_F(DefaultHandlerTest, PasswordsInUrlsNeverReachTheLogOrABox)
{
    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& dialogs = *scripted;
    dialogs.ExpectMessageBox(idNo, "http://***@cam.local/snap.jpg");
    TScopedDialogs scope(std::move(scripted));
    ASSERT_TRUE(hub.Log->Clear());
    hub.OfferErrorReports = true;

    TUtility::DefaultErrorHandler(&hub, "TIpCameraThread::Execute",
                                  "Unable to fetch http://admin:hunter2@cam.local/snap.jpg", false, false);

    const std::string log = qvtest::ReadFile(hub.Log->FileName());
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_NE(log.find("cam.local/snap.jpg"), std::string::npos);
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].Text.find("hunter2"), std::string::npos);
}

TEST(SerialPortNames, DigitsAndSortOrder)
{
    struct DigitsCase
    {
        std::string text;
        bool dropZeros;
        std::string digits;
    };
    const DigitsCase digits[] = {
        {" COM007 ", true, "7"}, {" COM007 ", false, "007"}, {"COM0", true, ""}, {"USB", true, ""},
        {"   ", false, ""},      {"a1b2c3", false, "123"},
    };
    for (const DigitsCase& c : digits)
        EXPECT_EQ(GetDigitsOf(c.text, c.dropZeros), c.digits) << "'" << c.text << "'";

    std::vector<std::string> ports = {"COM10", "COM2", "USB", "COM1", "COM0", "COM123456789012345678901"};
    std::vector<int> order = {0, 1, 2, 3, 4, 5};
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return CompareSerialPortNames(ports, a, b) < 0; });
    std::vector<std::string> sorted;
    for (int i : order)
        sorted.push_back(ports[static_cast<std::size_t>(i)]);
    EXPECT_EQ(sorted, (std::vector<std::string>{"USB", "COM0", "COM1", "COM2", "COM10", "COM123456789012345678901"}));
    EXPECT_EQ(CompareSerialPortNames(ports, 0, 99), 0);
}

} // namespace
