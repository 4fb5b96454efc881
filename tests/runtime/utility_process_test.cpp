#include "runtime/utility.h"

#include "hub_fixture.h"
#include "platform/application_state.h"
#include "platform/named_lock.h"
#include "platform/registry_store.h"
#include "renamed_process.h"
#include "running_program.h"
#include "runtime/system/command_line.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/registry.h"
#include "runtime/system/system_control.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

bool Contains(const std::vector<int>& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// True once the process is gone from the process table, reaped included. A checked child starts
// and ends slowly on a loaded machine: the minute only bounds a failure.
bool WaitUntilGone(int pid)
{
    for (int i = 0; i < 6000; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct ProcessHelpers : ::testing::Test
{
    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    qvtest::TempDir bin;

    void SetUp() override
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
    }
};

TEST_F(ProcessHelpers, ProcessesMatchByTheWholeBaseNameInAnyLetterCase)
{
    qvtest::RenamedProcess copy(bin.File("quorvane"));
    struct Case
    {
        std::string name;
        bool found;
    } cases[] = {
        {"quorvane", true},          {"QUORVANE", true},   {"/opt/elsewhere/quorvane", true},
        {"quorvane.exe", true},      {"quorv", false},     {"uorvane", false},
        {"quorvane2", false},        {"quorvane.sh/x", false},
        {"quorvane.EXE", true},      {"quorvane.bin", false}, {"quorvane.sh", false},
        {"quorvane.", false},        {".exe", false},
    };
    for (const Case& c : cases) {
        std::vector<int> ids{-1};
        ASSERT_TRUE(hub.ListProcesses(c.name, ids)) << c.name;
        EXPECT_EQ(Contains(ids, copy.Pid()), c.found) << c.name;
        EXPECT_FALSE(Contains(ids, -1)) << "the list is emptied first";
        int found = -1;
        EXPECT_EQ(hub.FindProcess(c.name, found), c.found) << c.name;
        EXPECT_EQ(found != 0, c.found) << c.name;
    }
}

TEST_F(ProcessHelpers, CountsCopiesUntilTheyAreReaped)
{
    // A name no other test uses, so the counts are exact.
    const std::string name = "qvcount" + std::to_string(::getpid());
    auto first = std::make_unique<qvtest::RenamedProcess>(bin.File(name));
    qvtest::TempDir elsewhere;
    qvtest::RenamedProcess second(elsewhere.File(name));
    EXPECT_EQ(hub.CountProcesses(name), 2);
    EXPECT_EQ(hub.CountProcesses("/somewhere/" + name), 2);
    first.reset();  // killed and reaped
    EXPECT_EQ(hub.CountProcesses(name), 1);
    int id = 0;
    EXPECT_TRUE(hub.FindProcess(name, id));
    EXPECT_EQ(id, second.Pid());

    EXPECT_EQ(hub.CountProcesses("no-such-program-" + name), 0);
    // An empty name counts the copies of the running program itself.
    EXPECT_GE(hub.CountProcesses(""), 1);
}

TEST_F(ProcessHelpers, SpawnPassesArgumentsLiterallyAndRedirectsBothStreams)
{
    const std::string program = qvtest::HelperPath("print_args");
    const std::string output = bin.File("out.txt");
    struct Case
    {
        std::string arguments;
        std::string folder;
        std::string printed;  // after the cwd line
    } cases[] = {
        {"\"a b\" c", "", "a b\nc\n"},
        {"; rm x", "", ";\nrm\nx\n"},
        {"$HOME * `id` 'q r'|s", bin.Path(), "$HOME\n*\n`id`\nq r|s\n"},
    };
    for (const Case& c : cases) {
        int fd = -1;
        const int pid = hub.SpawnProcess(program, fd, c.folder, c.arguments, false, output, true, false);
        ASSERT_GT(pid, 0) << c.arguments;
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_TRUE(WaitUntilGone(pid)) << "the child must be reaped";
        const std::string folder = c.folder.empty() ? program.substr(0, program.rfind('/') + 1) : c.folder;
        EXPECT_EQ(qvtest::ReadFile(output),
                  "cwd=" + folder.substr(0, folder.size() - 1) + "\n" + c.printed + "to stderr\n")
            << c.arguments;
    }
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(ProcessHelpers, ASpawnedProgramInheritsOnlyTheStandardStreams)
{
    // A descriptor opened without close-on-exec, as libraries open their sockets.
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int kept = ::fcntl(pair[0], F_DUPFD, 100);
    ASSERT_GE(kept, 100);
    const std::string output = bin.File("fds.txt");
    int fd = -1;
    const int pid = hub.SpawnProcess("/bin/ls", fd, "", "/proc/self/fd", false, output, true, false);
    ASSERT_GT(pid, 0);
    ::close(fd);
    ASSERT_TRUE(WaitUntilGone(pid));
    // 0 to 2, and the listing's own descriptor of the folder it reads.
    EXPECT_EQ(qvtest::ReadFile(output), "0\n1\n2\n3\n");
    for (const int open : {pair[0], pair[1], kept})
        ::close(open);
}

TEST_F(ProcessHelpers, SpawnRefusesOrReuses)
{
    const std::string name = "qvreuse" + std::to_string(::getpid());
    qvtest::RenamedProcess running(bin.File(name));
    int fd = 7;
    // A process of the same name that this program did not start is no run of this line: it starts.
    const int own = hub.SpawnProcess(bin.File(name), fd, "", "60", true, "", false, true);
    EXPECT_GT(own, 0);
    EXPECT_NE(own, running.Pid());
    EXPECT_EQ(fd, -1);
    // Reuse: the run this program started for the line still lives, so nothing is started.
    EXPECT_EQ(hub.SpawnProcess(bin.File(name), fd, "", "60", true, "", false, true), own);
    ::kill(own, SIGKILL);
    ASSERT_TRUE(WaitUntilGone(own));
    // A program whose name only begins with the running one's is another program: it starts.
    ASSERT_TRUE(std::filesystem::copy_file(qvtest::HelperPath("print_args"), bin.File(name + ".bin")));
    const int started = hub.SpawnProcess(bin.File(name + ".bin"), fd, "", "", true, "", false, true);
    EXPECT_GT(started, 0);
    EXPECT_NE(started, running.Pid());
    // Redirection without an output file, an empty path and a missing program start nothing.
    EXPECT_EQ(hub.SpawnProcess(qvtest::HelperPath("print_args"), fd, "", "", false, " ", true, true), 0);
    EXPECT_EQ(hub.SpawnProcess("  ", fd, "", "", false, "", false, true), 0);
    EXPECT_TRUE(reports.Items().empty());
    EXPECT_EQ(hub.SpawnProcess(bin.File("missing"), fd, "", "", false, bin.File("o"), true, true), 0);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(reports.Items(), (std::vector<std::pair<std::string, std::string>>{
                                   {"TUtility::SpawnProcess",
                                    "Unable to start " + bin.File("missing") + " - No such file or directory"}}));
}

TEST(CommandLine, SwitchesAndValues)
{
    using List = std::vector<std::string>;
    struct Case
    {
        List arguments;
        List switches;
    } cases[] = {
        {{"-i", "5"}, {"-i=5"}},
        {{"-i5"}, {"-i=5"}},
        {{" -i ", " 7 "}, {"-i=7"}},
        {{"-f", "C:/x/y"}, {"-f=C:/x/y"}},
        {{"-f", "x\\y\\z"}, {"-f=x/y/z"}},
        {{"-a", "-i", "3"}, {"-a=-i"}},
        {{"-i"}, {"-i="}},
        {{"-", "word", "-i", "2"}, {"-i=2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCommandLineArguments(c.arguments), c.switches) << testing::PrintToString(c.arguments);
}

TEST(CommandLine, ArgumentTextSplitsWithoutAShell)
{
    using List = std::vector<std::string>;
    struct Case
    {
        std::string text;
        List words;
    } cases[] = {
        {"\"a b\" c", {"a b", "c"}},
        {"; rm x", {";", "rm", "x"}},
        {"  x\t y  ", {"x", "y"}},
        {"'x y'z \"\"", {"x yz", ""}},
        {"\"say \\\"hi\\\"\" a\\b", {"say \"hi\"", "a\\b"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitArguments(c.text), c.words) << c.text;
}

TEST_F(ProcessHelpers, UrlsAreNormalisedAndChecked)
{
    struct Normal
    {
        std::string url;
        bool secure;
        std::string result;
    } normal[] = {
        {"camera/x", true, "https://camera/x"},
        {"HTTP://camera", false, "http://camera"},
        {" https://camera ", false, "http://camera"},
        {"   ", true, ""},
    };
    for (const Normal& c : normal) {
        std::string url = c.url;
        EXPECT_TRUE(hub.NormaliseUrl(url, c.secure));
        EXPECT_EQ(url, c.result) << c.url;
    }

    struct Check
    {
        std::string url;
        bool valid;
        std::string result;
    } checks[] = {
        {"camera/img.jpg", true, "http://camera/img.jpg"},
        {"http://admin:secret@cam-1.local:8080/a.cgi?x=1", true, "http://admin:secret@cam-1.local:8080/a.cgi?x=1"},
        {" HTTPS://cam/a b.jpg ", true, "HTTPS://cam/a b.jpg"},
        {"http://cam\tera/x", false, "http://cam\tera/x"},
        {"http://:80/x", false, "http://:80/x"},
        {"http://cam/\xc3\xa9", false, "http://cam/\xc3\xa9"},
        {"", false, ""},
    };
    // Each twice in a row: the second answer comes from the kept verdict and must not differ.
    for (const Check& c : checks)
        for (int time = 0; time < 2; ++time) {
            std::string url = c.url;
            EXPECT_EQ(hub.IsValidUrl(url), c.valid) << c.url;
            EXPECT_EQ(url, c.result) << c.url;
        }
}

TEST_F(ProcessHelpers, DirectXVersionPassesTheStartUpCheck)
{
    int major = 0, minor = 0, release = -1, build = 0;
    ASSERT_TRUE(hub.DirectXVersion(major, minor, release, build));
    EXPECT_EQ(std::vector<int>({major, minor, release, build}), std::vector<int>({4, 9, 0, 904}));
}

// ---------------------------------------------------------------------------------------------
// Shutdown and the kiosk lock, through recording back ends
// ---------------------------------------------------------------------------------------------

struct RecordingPower : TPowerBackEnd
{
    bool accept = true;
    std::vector<std::string>* calls;
    explicit RecordingPower(std::vector<std::string>* log) : calls(log) {}
    bool RequestShutdown(bool reboot, bool force, const std::string&, int timeoutSeconds) override
    {
        calls->push_back(std::string(reboot ? "reboot" : "poweroff") + (force ? " force " : " ") +
                         std::to_string(timeoutSeconds));
        return accept;
    }
};

struct RecordingShell : TShellBackEnd
{
    std::vector<int>* running;
    std::vector<std::string>* calls;
    bool dies = true;
    RecordingShell(std::vector<int>* shells, std::vector<std::string>* log) : running(shells), calls(log) {}
    std::string ShellPath(TUtility&) override { return "/usr/bin/desktop-shell"; }
    bool ListShell(TUtility&, std::vector<int>& ids) override
    {
        ids = *running;
        return true;
    }
    bool StartShell(TUtility&) override
    {
        calls->push_back("start");
        running->push_back(500);
        return true;
    }
    bool TerminateShell(TUtility&, int id) override
    {
        calls->push_back("end " + std::to_string(id));
        if (dies)
            running->erase(std::remove(running->begin(), running->end(), id), running->end());
        return true;
    }
};

struct SystemControl : ProcessHelpers
{
    std::vector<std::string> calls;
    std::vector<int> shells;

    void TearDown() override
    {
        SetPowerBackEnd(nullptr);
        SetShellBackEnd(nullptr);
        SetApplicationTerminated(false);
        TMutex::SetTimingForTesting(0, 0);
    }
    // The four policy values in their order; -1 for a missing one.
    std::vector<int> Policies()
    {
        const std::string system = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\";
        const std::string explorer = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\";
        std::vector<int> values;
        for (auto [key, name] : {std::pair{system, "DisableTaskMgr"}, {system, "DisableChangePassword"},
                                 {explorer, "NoLogoff"}, {explorer, "NoClose"}}) {
            int value = -1;
            hub.Registry->Store.ReadInteger(TRootKey::LocalMachine, key, name, value);
            values.push_back(value);
        }
        return values;
    }
};

TEST_F(SystemControl, ShutdownGoesThroughThePowerBackEnd)
{
    auto power = std::make_unique<RecordingPower>(&calls);
    RecordingPower* recorder = power.get();
    SetPowerBackEnd(std::move(power));

    EXPECT_TRUE(hub.ShutdownWindows("", "Quorvane Security System Shutting Down in 15 secs", true, false, false, 15));
    EXPECT_FALSE(ApplicationTerminated());
    EXPECT_FALSE(hub.ShutdownWindows("other-host", "", false, true, false, 0));
    recorder->accept = false;
    EXPECT_FALSE(hub.ShutdownWindows("", "", false, true, true, 0));
    EXPECT_FALSE(ApplicationTerminated()) << "a refused request ends nothing";
    recorder->accept = true;
    EXPECT_TRUE(hub.ShutdownWindows("", "", false, true, true, 0));
    EXPECT_TRUE(ApplicationTerminated());
    EXPECT_EQ(calls, (std::vector<std::string>{"poweroff force 15", "reboot 0", "reboot 0"}));
}

TEST_F(SystemControl, WithoutAConfiguredShellTheKioskLockDoesNothingAndSucceeds)
{
    EXPECT_FALSE(hub.IsShellRunning());
    EXPECT_TRUE(hub.SetShellRunning(false));
    EXPECT_TRUE(hub.SetShellRunning(true));
    EXPECT_EQ(Policies(), (std::vector<int>{-1, -1, -1, -1}));
}

TEST_F(SystemControl, KioskLockStopsAndRestartsTheShell)
{
    SetShellBackEnd(std::make_unique<RecordingShell>(&shells, &calls));
    shells = {41, 42};
    EXPECT_TRUE(hub.IsShellRunning());
    EXPECT_TRUE(hub.SetShellRunning(false));
    EXPECT_TRUE(shells.empty());
    EXPECT_EQ(Policies(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_FALSE(hub.IsShellRunning());

    EXPECT_TRUE(hub.SetShellRunning(true));
    EXPECT_EQ(Policies(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(hub.SetShellRunning(true)) << "already running";
    EXPECT_EQ(calls, (std::vector<std::string>{"end 41", "end 42", "start"}));
}

TEST_F(SystemControl, KioskLockLeavesAStoppedShellAndItsPoliciesAlone)
{
    SetShellBackEnd(std::make_unique<RecordingShell>(&shells, &calls));
    EXPECT_TRUE(hub.SetShellRunning(false));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Policies(), (std::vector<int>{-1, -1, -1, -1}));
}

TEST_F(SystemControl, TheRealShellBackEndStopsAndStartsTheConfiguredProgram)
{
    // The shell is a copy of an idle helper under a name of its own, so only it can match.
    const std::string shell = bin.File("qv-test-shell");
    std::filesystem::copy_file(qvtest::HelperPath("idle"), shell);
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    ASSERT_TRUE(hub.Registry->Store.WriteString(TRootKey::LocalMachine,
                                                "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                                                "Shell", shell));
    TProcessShellBackEnd real;
    std::vector<int> ids;
    ASSERT_TRUE(real.ListShell(hub, ids));
    EXPECT_TRUE(ids.empty());

    EXPECT_TRUE(hub.SetShellRunning(true));
    ASSERT_TRUE(real.ListShell(hub, ids));
    ASSERT_EQ(ids.size(), 1u);
    const int started = ids.front();
    EXPECT_TRUE(hub.IsShellRunning());
    EXPECT_TRUE(hub.SetShellRunning(true)) << "already running: nothing more is started";
    ASSERT_TRUE(real.ListShell(hub, ids));
    EXPECT_EQ(ids, std::vector<int>{started});

    EXPECT_TRUE(hub.SetShellRunning(false));
    EXPECT_TRUE(WaitUntilGone(started));
    EXPECT_FALSE(hub.IsShellRunning());
    EXPECT_EQ(Policies(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_FALSE(real.TerminateShell(hub, started)) << "a process that is gone cannot be ended";
}

TEST_F(SystemControl, TheShellPathFollowsEveryChangeOfTheSettingsFileAndIsNotReadAgainWhileItStands)
{
    const std::string key = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
    const std::string file = hub.Registry->Store.FileName();
    // Another copy of the program writes the same file through a store of its own.
    RegistryStore elsewhere(file);
    qvtest::TempDir other;
    TProcessShellBackEnd shell;
    struct Step
    {
        const char* change;
        std::function<void()> make;
        std::string expected;
    } steps[] = {
        {"nothing configured", [] {}, ""},
        {"set here", [&] { ASSERT_TRUE(hub.Registry->Store.WriteString(TRootKey::LocalMachine, key, "Shell", "/opt/a")); },
         "/opt/a"},
        {"read again unchanged", [] {}, "/opt/a"},
        {"set by another copy", [&] { ASSERT_TRUE(elsewhere.WriteString(TRootKey::LocalMachine, key, "Shell", "/opt/b")); },
         "/opt/b"},
        {"another value beside it", [&] { ASSERT_TRUE(elsewhere.WriteInteger(TRootKey::LocalMachine, key, "X", 1)); },
         "/opt/b"},
        {"removed", [&] { ASSERT_TRUE(elsewhere.DeleteValue(TRootKey::LocalMachine, key, "Shell")); }, ""},
        {"set again", [&] { ASSERT_TRUE(elsewhere.WriteString(TRootKey::LocalMachine, key, "Shell", "/opt/c")); },
         "/opt/c"},
        {"the file gone", [&] { std::filesystem::remove(file); }, ""},
        {"the file back", [&] { ASSERT_TRUE(elsewhere.WriteString(TRootKey::LocalMachine, key, "Shell", "/opt/d")); },
         "/opt/d"},
    };
    for (const Step& step : steps) {
        step.make();
        EXPECT_EQ(shell.ShellPath(hub), step.expected) << step.change;
    }

    // Another hub with a settings file of its own.
    auto own = std::move(hub.Registry);
    hub.Registry = std::make_unique<TRegistry>(other.File("other.reg"));
    ASSERT_TRUE(hub.Registry->Store.WriteString(TRootKey::LocalMachine, key, "Shell", "/opt/e"));
    EXPECT_EQ(shell.ShellPath(hub), "/opt/e");
    hub.Registry = std::move(own);
    EXPECT_EQ(shell.ShellPath(hub), "/opt/d");

    // While the file keeps its identity it is not read: the same bytes' length written in place
    // with the time of change put back still give the value read before.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string text = qvtest::ReadFile(file);
    const auto at = text.find("/opt/d");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 6, "/opt/z");
    {
        std::ofstream rewrite(file, std::ios::binary | std::ios::in | std::ios::out);
        rewrite << text;
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(shell.ShellPath(hub), "/opt/d");
    EXPECT_TRUE(elsewhere.WriteString(TRootKey::LocalMachine, key, "Shell", "/opt/f"));
    EXPECT_EQ(shell.ShellPath(hub), "/opt/f");
}

TEST_F(SystemControl, TheKioskLockEndsOnlyTheUsersOwnShell)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process of another user needs root to start";
    // The configured program, run once by this user and once by another (nobody).
    qvtest::TempDir shared;
    ASSERT_EQ(::chmod(shared.Path().c_str(), 0755), 0);
    const std::string shell = shared.File("qv-test-shell-" + std::to_string(::getpid()));
    std::filesystem::copy_file(qvtest::HelperPath("idle"), shell);
    ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
    ASSERT_TRUE(hub.Registry->Store.WriteString(TRootKey::LocalMachine,
                                                "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                                                "Shell", shell));
    const pid_t foreign = ::fork();
    if (foreign == 0) {
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            ::execl(shell.c_str(), shell.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(foreign, 0);
    struct TReap
    {
        pid_t pid;
        ~TReap()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{foreign};
    TProcessShellBackEnd real;
    std::vector<int> all;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return hub.ListProcesses(shell, all) && all.size() == 1; },
                                  std::chrono::seconds(30)));
    std::vector<int> ids;
    ASSERT_TRUE(real.ListShell(hub, ids));
    EXPECT_TRUE(ids.empty()) << "another user's program of that name is not this user's shell";

    EXPECT_TRUE(hub.SetShellRunning(true));
    ASSERT_TRUE(real.ListShell(hub, ids));
    ASSERT_EQ(ids.size(), 1u);
    const int own = ids.front();
    EXPECT_TRUE(hub.SetShellRunning(false));
    EXPECT_TRUE(WaitUntilGone(own));
    EXPECT_EQ(::kill(foreign, 0), 0) << "the other user's program still runs";
}

// The coordination tick stops the shell with its lock waits off. Another copy in the middle of a
// registry change must neither hold the tick up nor make it stop the shell without the kiosk
// policies: the shell is left running and a later tick writes the policies and stops it.
TEST_F(SystemControl, TheTicksKioskLockLeavesTheShellUntilItCanWriteThePolicies)
{
    SetShellBackEnd(std::make_unique<RecordingShell>(&shells, &calls));
    shells = {41};
    const std::string lockFile = hub.Registry->Store.FileName() + ".lock";
    std::atomic<int> held{-1};
    std::atomic<bool> tried{false};
    std::thread changer([&] {
        const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        held = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
        // Held until the tick has come back: a tick that waited for the file would never return.
        for (int i = 0; i < 60000 && !tried; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd >= 0)
            close(fd);
    });
    while (held < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(held, 1);
    NamedLockWaits tryOnly(false);
    const bool stoppedWhileHeld = hub.SetShellRunning(false);
    tried = true;
    changer.join();
    EXPECT_FALSE(stoppedWhileHeld);
    EXPECT_EQ(shells, (std::vector<int>{41})) << "the shell runs on until its policies are written";
    EXPECT_EQ(Policies(), (std::vector<int>{-1, -1, -1, -1}));

    EXPECT_TRUE(hub.SetShellRunning(false));
    EXPECT_TRUE(shells.empty());
    EXPECT_EQ(Policies(), (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(SystemControl, KioskLockHeldElsewhereGivesFalse)
{
    SetShellBackEnd(std::make_unique<RecordingShell>(&shells, &calls));
    shells = {41};
    TMutex::SetTimingForTesting(200, 50);
    hubtest::Holder holder(TUtility::UserMutexName("Kiosk"));
    ASSERT_TRUE(holder.Held());
    EXPECT_FALSE(hub.IsShellRunning());
    EXPECT_FALSE(hub.SetShellRunning(false));
    EXPECT_TRUE(calls.empty());
}

} // namespace
