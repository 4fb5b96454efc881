// A copy's slot and records over its life, with the real program: a termination signal at any
// moment of start-up or while it runs ends it the orderly way and gives its slot back once, and
// copies started together each take a slot of their own until none is left.
#include "holding_child.h"
#include "platform/ini_file.h"
#include "running_program.h"
#include "test_support.h"
#include "x_session.h"

#include "runtime/shared/mutex.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qvtest::TRunningProgram;

// Generous: the programs run under the sanitizers on a busy machine.
constexpr auto Deadline = 120s;

// The settings of a user past the first start (no update question at the first tick).
void WriteSettings(const std::string& dataFolder)
{
    std::filesystem::create_directories(dataFolder);
    qvtest::WriteFile(dataFolder + "Quorvane.ini", "[General]\r\nFirst Run=0\r\n");
}

IniFile State(const std::string& dataFolder)
{
    return IniFile(dataFolder + "QuorvaneData.ini");
}

// The process records of the state file (sections named by a process id).
std::vector<std::string> ProcessRecords(const std::string& dataFolder)
{
    std::vector<std::string> sections;
    State(dataFolder).ReadSections(sections);
    std::vector<std::string> records;
    for (const std::string& section : sections)
        if (!section.empty() && section.find_first_not_of("0123456789") == std::string::npos)
            records.push_back(section);
    return records;
}

TEST(InstanceLifetime, ATerminationSignalAtAnyMomentEndsTheProgramAndGivesItsSlotBackOnce)
{
    struct TCase
    {
        const char* when;
        std::chrono::milliseconds after;  // from the start; 0: once it runs
        std::unique_ptr<TRunningProgram> program;
        pid_t pid = 0;
        std::string folder;
    };
    std::vector<TCase> cases;
    cases.push_back({"at 0.1 s (loading, claiming the slot)", 100ms, nullptr, 0, {}});
    cases.push_back({"at 1 s (the splash)", 1000ms, nullptr, 0, {}});
    cases.push_back({"at 3 s (the splash)", 3000ms, nullptr, 0, {}});
    cases.push_back({"at 6 s (building the window)", 6000ms, nullptr, 0, {}});
    cases.push_back({"while it runs", 0ms, nullptr, 0, {}});
    // Each alone in its data folder and under a name of its own, as a lone copy starts; all at once.
    qvtest::TempDir dir;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TCase& c = cases[i];
        c.folder = dir.File("run" + std::to_string(i) + "/data/");
        WriteSettings(c.folder);
        c.program = std::make_unique<TRunningProgram>(c.folder, "qv-" + std::to_string(::getpid()) + "-" + std::to_string(i));
    }
    const auto start = std::chrono::steady_clock::now();
    for (TCase& c : cases) {
        ASSERT_TRUE(c.program->Start());
        c.pid = c.program->Pid();
    }
    std::vector<TCase*> timed;
    for (TCase& c : cases)
        if (c.after.count() > 0)
            timed.push_back(&c);
    for (TCase* c : timed) {
        std::this_thread::sleep_until(start + c->after);
        c->program->Signal(SIGTERM);
    }
    TCase& running = cases.back();
    ASSERT_TRUE(qvtest::WaitUntil([&] { return running.program->LogLines("successfully Initialised") > 0; }, Deadline))
        << running.program->Log() << running.program->Output();
    running.program->Signal(SIGTERM);

    for (TCase& c : cases) {
        SCOPED_TRACE(c.when);
        const int status = c.program->WaitForEnd(Deadline);
        ASSERT_NE(status, -1) << "did not end\n" << c.program->Output();
        ASSERT_TRUE(WIFEXITED(status)) << status << c.program->Output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.program->Output();
        EXPECT_EQ(State(c.folder).ReadInteger("Application", "StartupInstance", -1), 0);
        EXPECT_FALSE(State(c.folder).SectionExists(std::to_string(c.pid)));
        EXPECT_EQ(c.program->LogLines("Instance slot 1 released"), 1) << c.program->Log();
    }
}

TEST(InstanceLifetime, ACopyAskingForALiveCopysSlotIsRefusedAndATerminationSignalEndsItsBox)
{
    qvtest::TempDir dir;
    const std::string folder = dir.File("data/");
    WriteSettings(folder);
    const std::string name = "qv-" + std::to_string(::getpid()) + "-asks";
    TRunningProgram first(folder, name);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(qvtest::WaitUntil([&] { return first.LogLines("successfully Initialised") > 0; }, Deadline))
        << first.Log() << first.Output();

    TRunningProgram second(folder, name);
    second.Arguments = {"-i", "1"};
    ASSERT_TRUE(second.Start());
    // The refusal is logged, then its box waits for an answer that never comes.
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return first.LogLines("Exceeded Maximum number of Quorvane Instances") > 0; }, Deadline))
        << first.Log() << second.Output();
    second.Signal(SIGTERM);
    const int refused = second.WaitForEnd(Deadline);
    ASSERT_NE(refused, -1) << "the refused copy did not end\n" << second.Output();
    EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 0) << refused << second.Output();

    // The first copy keeps its slot and its record, and gives the slot back once at its own end.
    EXPECT_EQ(ProcessRecords(folder), std::vector<std::string>{std::to_string(first.Pid())});
    EXPECT_EQ(State(folder).ReadInteger("Application", "StartupInstance", 0), 1);
    EXPECT_EQ(State(folder).ReadInteger("Quorvane1", "ProcessId", 0), first.Pid());
    first.Signal(SIGTERM);
    const int status = first.WaitForEnd(Deadline);
    ASSERT_NE(status, -1) << first.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << first.Output();
    EXPECT_EQ(State(folder).ReadInteger("Application", "StartupInstance", -1), 0);
    EXPECT_TRUE(ProcessRecords(folder).empty());
    EXPECT_EQ(first.LogLines(" released"), 1) << first.Log();
}

// True once the process has a file open whose name holds part (a lock file it is about to wait on).
bool HasOpen(pid_t pid, const std::string& part)
{
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const auto target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && target.string().find(part) != std::string::npos)
            return true;
    }
    return false;
}

// A service stop while another process holds the data folder's start-up lock (a copy waiting in
// its start-up box, a copy stopped by Ctrl+Z): the copy that waits for the lock ends at the signal,
// not once the lock's wait has run out.
TEST(InstanceLifetime, ATerminationSignalEndsACopyWaitingForTheStartUpLockAnotherProcessHolds)
{
    qvtest::TempDir dir;
    const std::string folder = dir.File("data/");
    WriteSettings(folder);
    // The runtime folder TRunningProgram gives the program: beside the data folder.
    const std::string runtime = dir.File("runtime");
    const std::string name = TUtility::MutexNameIn(folder, "StartStop");
    qvtest::THoldingChild holder([&] {
        ::setenv("QUORVANE_RUNTIME_DIR", runtime.c_str(), 1);
        return (new TMutex(nullptr, name))->Acquire(60000);
    });
    ASSERT_TRUE(holder.Held());

    TRunningProgram copy(folder, "qv-" + std::to_string(::getpid()) + "-waits");
    ASSERT_TRUE(copy.Start());
    ASSERT_TRUE(qvtest::WaitUntil([&] { return HasOpen(copy.Pid(), "MTXQuorvaneStartStop"); }, Deadline))
        << copy.Output();
    copy.Signal(SIGTERM);
    int status = -1;
    EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { status = copy.WaitForEnd(Deadline); }))
        << "the copy ended only once the lock was let go\n" << copy.Log();
    ASSERT_NE(status, -1) << "the copy did not end\n" << copy.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << copy.Output();
    EXPECT_EQ(copy.LogLines("Timer expired"), 0) << copy.Log();
    EXPECT_EQ(State(folder).ReadInteger("Application", "StartupInstance", 0), 0);
}

// A copy waiting in a box of its start-up ends at a termination signal as at the refusal box:
// the box goes, and the slot and the record with it, once. On a virtual X server, where the test
// finds each box by its title and answers the ones on the way to it with the Return key.
class StartUpBoxes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string why = x.Start();
        if (!why.empty())
            GTEST_SKIP() << why;
    }

    // Runs xdotool on the display; true when it succeeded, with its output in *output.
    bool Xdotool(const std::vector<std::string>& args, std::string* output = nullptr)
    {
        std::vector<std::string> command{qvtest::FindProgram("xdotool")};
        command.insert(command.end(), args.begin(), args.end());
        const std::string out = x.Folder().File("xdotool.out");
        std::filesystem::remove(out);
        qvtest::TXChild tool(command, {"DISPLAY=" + x.Display()}, out);
        const bool done = tool.Wait(60s) && WIFEXITED(tool.Status()) && WEXITSTATUS(tool.Status()) == 0;
        if (output)
            *output = qvtest::ReadFile(out);
        return done;
    }

    // The id of a shown window whose whole title is title; "" when there is none.
    std::string Window(const std::string& title)
    {
        std::string found;
        if (!Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, &found))
            return {};
        return found.substr(0, found.find('\n'));
    }

    // The same once there is one; "" when none came.
    std::string AwaitWindow(const std::string& title)
    {
        std::string id;
        qvtest::WaitUntil([&] { return !(id = Window(title)).empty(); }, Deadline, 200ms);
        return id;
    }

    qvtest::TXSession x;
};

TEST_F(StartUpBoxes, ATerminationSignalEndsACopyWaitingInAnyOfThem)
{
    // A box on the way, and the keys that answer it.
    struct TAnswer
    {
        const char* title;
        std::vector<std::string> keys;
    };
    const TAnswer ok{"Select Configuration", {"key", "Return"}};
    struct TCase
    {
        const char* box;
        std::vector<TAnswer> answered;  // the boxes before it
        const char* title;
        bool rebootDue;  // a reboot marked for this boot is still due
    };
    const TCase cases[] = {
        {"the reboot box", {}, "Reboot Required", true},
        {"the configuration box", {}, "Select Configuration", false},
        {"its file dialog", {ok}, "Select Configuration File", false},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.box);
        const std::string folder = x.Folder().File("case" + std::to_string(++n) + "/data/");
        WriteSettings(folder);
        if (c.rebootDue)
            qvtest::WriteFile(folder + "Quorvane_Security_Reboot", qvtest::ReadFile("/proc/sys/kernel/random/boot_id"));
        // Slot 2 has no configuration file of its own yet: its start-up asks for one.
        TRunningProgram copy(folder, "qv-" + std::to_string(::getpid()) + "-box");
        copy.Arguments = {"-i", "2"};
        copy.Environment = {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}, {"HOME", x.Folder().Path()},
                            {"ASAN_OPTIONS", "detect_leaks=0"}};
        ASSERT_TRUE(copy.Start());
        for (const TAnswer& before : c.answered) {
            const std::string id = AwaitWindow(before.title);
            ASSERT_FALSE(id.empty()) << before.title << " did not come\n" << copy.Output();
            std::vector<std::string> command{"windowfocus", "--sync", id};
            command.insert(command.end(), before.keys.begin(), before.keys.end());
            ASSERT_TRUE(Xdotool(command));
            // Answered once it has gone.
            ASSERT_TRUE(qvtest::WaitUntil([&] { return Window(before.title) != id; }, Deadline, 200ms))
                << before.title << " stayed";
        }
        ASSERT_FALSE(AwaitWindow(c.title).empty()) << c.title << " did not come\n" << copy.Output();

        copy.Signal(SIGTERM);
        const int status = copy.WaitForEnd(Deadline);
        ASSERT_NE(status, -1) << "the copy did not end\n" << copy.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << copy.Output();
        EXPECT_EQ(State(folder).ReadInteger("Application", "StartupInstance", -1), 0);
        EXPECT_TRUE(ProcessRecords(folder).empty());
        EXPECT_EQ(copy.LogLines("Instance slot 2 released"), 1) << copy.Log();
    }
}

// A copy left waiting in its start-up box (a user away from the screen) keeps no other copy of the
// data folder from starting: the second copy takes the first free slot while the box still waits.
TEST_F(StartUpBoxes, ACopyWaitingInItsBoxLetsAnotherCopyStart)
{
    const std::string folder = x.Folder().File("data/");
    WriteSettings(folder);
    TRunningProgram asking(folder, "qv-" + std::to_string(::getpid()) + "-asks");
    asking.Arguments = {"-i", "2"};
    asking.Environment = {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}, {"HOME", x.Folder().Path()},
                          {"ASAN_OPTIONS", "detect_leaks=0"}};
    ASSERT_TRUE(asking.Start());
    ASSERT_FALSE(AwaitWindow("Select Configuration").empty()) << asking.Output();

    TRunningProgram second(folder, "qv-" + std::to_string(::getpid()) + "-second");
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(qvtest::WaitUntil([&] {
        return second.LogLines("successfully Initialised") > 0 || second.LogLines("Unable to Initialise Instances") > 0;
    }, Deadline)) << second.Output();
    EXPECT_EQ(second.LogLines("successfully Initialised"), 1) << second.Log();
    EXPECT_EQ(second.LogLines("Unable to Initialise Instances"), 0) << second.Log();
    EXPECT_FALSE(Window("Select Configuration").empty()) << "the box went";

    for (TRunningProgram* copy : {&second, &asking}) {
        copy->Signal(SIGTERM);
        const int status = copy->WaitForEnd(Deadline);
        ASSERT_NE(status, -1) << "a copy did not end\n" << copy->Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << copy->Output();
    }
}

// 33 copies started at once in one data folder, under a name of the test's: 32 take slots of their
// own and the 33rd is refused with its box, which a termination signal takes away. (The engine
// suite runs 33 copies of the start-up under the program's own name.) Every slot past the first
// was given a configuration file of its own earlier, as a user running 32 copies has done: a slot
// without one asks for it at start-up.
class ManyCopies : public ::testing::Test
{
protected:
    static void WriteConfiguredSlots(const std::string& folder, int slots)
    {
        WriteSettings(folder);
        std::string state;
        for (int slot = 2; slot <= slots; ++slot) {
            const std::string ini = folder + "Quorvane" + std::to_string(slot) + ".ini";
            qvtest::WriteFile(ini, "[General]\r\nFirst Run=0\r\n");
            state += "[Quorvane" + std::to_string(slot) + "]\r\nInstanceId=" + std::to_string(slot) +
                     "\r\nIniFileName=" + ini + "\r\n";
        }
        qvtest::WriteFile(folder + "QuorvaneData.ini", state);
    }
};

// Copies ended at the same moment (a log-out, a shutdown) queue for the same locks as they give
// their slots back; closing down must not make them give up, or their bits and records stay set.
TEST_F(ManyCopies, CopiesEndedTogetherEachGiveTheirSlotBack)
{
    constexpr int Copies = 6;
    qvtest::TempDir dir;
    const std::string folder = dir.File("data/");
    WriteConfiguredSlots(folder, Copies);
    const std::string name = "qv-" + std::to_string(::getpid()) + "-together";
    std::vector<std::unique_ptr<TRunningProgram>> copies;
    for (int i = 0; i < Copies; ++i) {
        copies.push_back(std::make_unique<TRunningProgram>(folder, name));
        ASSERT_TRUE(copies.back()->Start());
    }
    const TRunningProgram& any = *copies.front();
    ASSERT_TRUE(qvtest::WaitUntil([&] { return any.LogLines("successfully Initialised") == Copies; }, Deadline))
        << any.Log();

    for (auto& copy : copies)
        copy->Signal(SIGTERM);
    for (auto& copy : copies) {
        const int status = copy->WaitForEnd(Deadline);
        ASSERT_NE(status, -1) << "a copy did not end\n" << copy->Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << copy->Output();
    }
    EXPECT_EQ(State(folder).ReadInteger("Application", "StartupInstance", -1), 0);
    EXPECT_TRUE(ProcessRecords(folder).empty());
    EXPECT_EQ(any.LogLines(" released"), Copies) << any.Log();
}

// The sanitizers make 33 start-ups on a loaded machine queue longer than the 32 s the start-up lock
// waits; CI runs this on the optimised build (--gtest_also_run_disabled_tests).
TEST_F(ManyCopies, DISABLED_ThirtyTwoRunInSlotsOfTheirOwnAndTheThirtyThirdIsRefused)
{
    constexpr int Slots = 32;
    qvtest::TempDir dir;
    const std::string folder = dir.File("data/");
    WriteConfiguredSlots(folder, Slots);
    const std::string name = "qv-" + std::to_string(::getpid()) + "-many";
    std::vector<std::unique_ptr<TRunningProgram>> copies;
    for (int i = 0; i <= Slots; ++i)
        copies.push_back(std::make_unique<TRunningProgram>(folder, name));
    for (auto& copy : copies)
        ASSERT_TRUE(copy->Start());
    const TRunningProgram& any = *copies.front();
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            return any.LogLines("Exceeded Maximum number of Quorvane Instances") == 1 &&
                   static_cast<int>(ProcessRecords(folder).size()) == Slots;
        },
        Deadline))
        << any.Log();

    // Every record names a slot of its own, and its slot's record names it back.
    const IniFile state = State(folder);
    EXPECT_EQ(state.ReadInteger("Application", "StartupInstance", 0), -1);  // all 32 bits
    std::set<int> slots;
    TRunningProgram* refused = nullptr;
    for (auto& copy : copies) {
        const std::string pid = std::to_string(copy->Pid());
        if (!state.SectionExists(pid)) {
            EXPECT_EQ(refused, nullptr) << "two copies without a record";
            refused = copy.get();
            continue;
        }
        const int slot = state.ReadInteger(pid, "InstanceId", 0);
        EXPECT_TRUE(slots.insert(slot).second) << "slot " << slot << " twice";
        EXPECT_EQ(state.ReadInteger("Quorvane" + std::to_string(slot), "ProcessId", 0), copy->Pid());
    }
    EXPECT_EQ(slots.size(), static_cast<std::size_t>(Slots));
    ASSERT_NE(refused, nullptr);

    // The refused copy waits on its box; a termination signal ends it.
    refused->Signal(SIGTERM);
    const int refusedStatus = refused->WaitForEnd(Deadline);
    ASSERT_NE(refusedStatus, -1) << "the refused copy did not end";
    EXPECT_TRUE(WIFEXITED(refusedStatus) && WEXITSTATUS(refusedStatus) == 0) << refusedStatus;

    for (auto& copy : copies)
        copy->Signal(SIGTERM);
    for (auto& copy : copies) {
        const int status = copy->WaitForEnd(Deadline);
        ASSERT_NE(status, -1) << "a copy did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(State(folder).ReadInteger("Application", "StartupInstance", -1), 0);
    EXPECT_TRUE(ProcessRecords(folder).empty());
    EXPECT_EQ(any.LogLines(" released"), Slots);
}

// A copy started as root with another user's HOME (as `sudo quorvane` keeps it) must not take that
// user's files over: a data folder owned by another user is refused at start, in a box naming it,
// and nothing in it changes. Once as the machine's root, once as the root of a user namespace (to
// which the folder's owner is no one it knows).
TEST(InstanceLifetime, ADataFolderOfAnotherUserIsRefusedAndLeftAsItIs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    namespace fs = std::filesystem;
    struct TCase
    {
        const char* who;
        std::vector<std::string> wrapper;
    } cases[] = {
        {"root", {}},
        {"the root of a user namespace", {"unshare", "--user", "--map-root-user"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.who);
        if (!c.wrapper.empty() && std::system("unshare --user --map-root-user true") != 0) {
            ADD_FAILURE() << "this machine allows no user namespace; the case is left out";
            continue;
        }
        qvtest::TempDir dir;
        const std::string folder = dir.File("bob/Quorvane 3.0/");
        WriteSettings(folder);
        qvtest::WriteFile(folder + "QuorvaneData.ini", "[Application]\r\nStartupInstance=1\r\nFirstInstance=0\r\n");
        ASSERT_EQ(::chmod((folder + "QuorvaneData.ini").c_str(), 0400), 0);
        constexpr uid_t Bob = 4242;
        for (const std::string& path : {dir.File("bob"), folder, folder + "Quorvane.ini", folder + "QuorvaneData.ini"})
            ASSERT_EQ(::chown(path.c_str(), Bob, Bob), 0) << path;
        // Each file as it stands: its bytes, its mode and its owner.
        const auto snapshot = [&] {
            std::set<std::string> files;
            for (const auto& entry : fs::directory_iterator(folder)) {
                struct stat st {};
                ::lstat(entry.path().c_str(), &st);
                if (entry.path().filename() != "program.out")  // the test's own, beside the program
                    files.insert(entry.path().filename().string() + " " + std::to_string(st.st_mode) + " " +
                                 std::to_string(st.st_uid) + " " + qvtest::ReadFile(entry.path().string()));
            }
            return files;
        };
        const std::set<std::string> before = snapshot();

        TRunningProgram program(folder);
        program.Wrapper = c.wrapper;
        ASSERT_TRUE(program.Start());
        const std::string said = "The data folder " + folder + " belongs to another user";
        // The box waits for an answer that never comes; what it says went to the output too.
        ASSERT_TRUE(qvtest::WaitUntil([&] { return program.Output().find(said) != std::string::npos; }, Deadline))
            << program.Output();
        const int status = program.Terminate(Deadline);
        ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
        EXPECT_EQ(WEXITSTATUS(status), 1) << program.Output();
        EXPECT_EQ(snapshot(), before);
    }
}

// A configuration file that is a FIFO or a link to /dev/zero is not read (the log says why): the
// program starts on the defaults as it does for an unreadable file.
TEST(InstanceLifetime, AConfigurationFileThatIsNoRegularFileLeavesTheDefaults)
{
    struct TCase
    {
        const char* what;
        bool fifo;
    };
    for (const TCase& c : {TCase{"a FIFO", true}, TCase{"a link to /dev/zero", false}}) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir dir;
        const std::string folder = dir.File("data/");
        std::filesystem::create_directories(folder);
        const std::string ini = folder + "Quorvane.ini";
        ASSERT_EQ(c.fifo ? ::mkfifo(ini.c_str(), 0600) : ::symlink("/dev/zero", ini.c_str()), 0);
        TRunningProgram program(folder);
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("successfully Initialised") > 0; }, Deadline))
            << program.Log() << program.Output();
        EXPECT_EQ(program.LogLines("Configuration File is not a regular file: " + ini), 1) << program.Log();
        const int status = program.Terminate(Deadline);
        ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();
    }
}

} // namespace

namespace {

// The cipher key or the state file replaced by a FIFO: opening one for reading waits until some
// process opens its other end, which nobody does. Neither holds the start: the program reads
// neither, says so, and ends on a termination signal (a copy without its state file cannot take
// a slot and says that instead).
TEST(InstanceLifetime, AKeyOrStateFileThatIsAFifoIsNotWaitedFor)
{
    struct TCase
    {
        const char* file;
        const char* logged;
    };
    for (const TCase& c : {TCase{"Quorvane.key", "Unable to read Key File"},
                           TCase{"QuorvaneData.ini", "Unable to Initialise Instances"}}) {
        SCOPED_TRACE(c.file);
        qvtest::TempDir dir;
        const std::string folder = dir.File("data/");
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::mkfifo((folder + c.file).c_str(), 0600), 0);
        TRunningProgram program(folder);
        ASSERT_TRUE(program.Start());
        EXPECT_TRUE(qvtest::WaitUntil([&] { return program.LogLines(c.logged) > 0; }, Deadline))
            << program.Log() << program.Output();
        const int status = program.Terminate(Deadline);
        ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
    }
}

} // namespace
