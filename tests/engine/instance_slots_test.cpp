#include "engine/instance_slots.h"

#include "platform/ini_file.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/system/system_control.h"
#include "runtime/utility.h"
#include "runtime/hub_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

struct SlotCase
{
    const char* why;
    TSlotState state;
    int slot;  // 0: refused
    std::uint32_t mask;
    bool first;
};

TSlotState State(std::uint32_t mask, int processes, int requested = 0, std::uint32_t vacated = 0)
{
    TSlotState state;
    state.Mask = mask;
    state.Vacated = vacated;
    state.ProcessCount = processes;
    state.Requested = requested;
    return state;
}

TSlotState FirstFlag(TSlotState state)
{
    state.FirstInstanceRead = true;
    state.FirstInstance = true;
    return state;
}

TSlotState Live(TSlotState state, std::uint32_t live)
{
    state.Live = live;
    return state;
}

TEST(InstanceSlots, ChoiceFollowsTheResetRules)
{
    TSlotState unreadable = State(0, 3, 7);
    unreadable.MaskRead = false;
    TSlotState unreadableHeld = Live(State(0, 3), 0x1);
    unreadableHeld.MaskRead = false;
    const SlotCase cases[] = {
        {"clean state", State(0, 1), 1, 1, true},
        {"only copy with bits left by copies that died", State(0x3, 1), 1, 1, true},
        {"two others hold slots 1 and 2", State(0x3, 3), 3, 7, false},
        {"five bits, three of copies that died", State(0x1F, 3, 0, 0x1C), 3, 7, false},
        {"as many bits as copies: a gap is taken", State(0x5, 3), 2, 7, false},
        {"all 32 bits held by running copies: refused", State(0xFFFFFFFFu, 33), 0, 0xFFFFFFFFu, false},
        {"all 32 bits, slot 9's copy died", State(0xFFFFFFFFu, 32, 0, 0x100), 9, 0xFFFFFFFFu, false},
        {"\"-i 5\" takes its free slot", State(0x1, 2, 5), 5, 17, false},
        {"\"-i 5\" on a slot a running copy holds: refused", State(0x11, 2, 5), 0, 0x11, false},
        {"\"-i 5\" on the slot of a copy that died", State(0x11, 2, 5, 0x10), 5, 17, false},
        {"\"-i 32\" uses the top bit", State(0x1, 2, 32), 32, 0x80000001u, false},
        {"unreadable mask: slot 1 whatever was asked", unreadable, 1, 1, false},
        {"unreadable mask while slot 1's copy runs", unreadableHeld, 2, 2, false},
        {"a running copy's record whose bit is lost", Live(State(0x4, 3), 0x1), 2, 6, false},
        {"\"FirstInstance\" keeps the bits of running copies", FirstFlag(State(0x3, 3)), 3, 7, true},
        {"\"FirstInstance\" with the bits of copies that died", FirstFlag(State(0x3, 2, 0, 0x3)), 1, 1, true},
    };
    for (const SlotCase& c : cases) {
        const TSlotChoice choice = ChooseInstanceSlot(c.state);
        EXPECT_EQ(choice.Refused, c.slot == 0) << c.why;
        if (c.slot != 0) {
            EXPECT_EQ(choice.Slot, c.slot) << c.why;
        }
        EXPECT_EQ(choice.Mask, c.mask) << c.why;
        EXPECT_EQ(choice.FirstInstance, c.first) << c.why;
    }
}

TEST(InstanceSlots, OnlyAWholeNumberFromOneTo32IsARequest)
{
    const struct
    {
        std::vector<std::string> switches;
        int slot;
    } cases[] = {
        {{"-i=5"}, 5},
        {{"-x=1", "-i=32"}, 32},
        {{"-i=1"}, 1},
        {{"-i=0"}, 0},
        {{"-i="}, 0},
        {{"-i=five"}, 0},
        {{"-i=5x"}, 0},
        {{"-i=33"}, 0},
        {{"-i=-3"}, 0},
        {{"-x=5"}, 0},
        {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequestedSlot(c.switches), c.slot) << (c.switches.empty() ? "none" : c.switches.back());
}

TEST(InstanceSlots, SplashTimeCountsAcrossTheCounterWrap)
{
    EXPECT_EQ(TicksSince(1000, 6000), 5000u);
    EXPECT_EQ(TicksSince(0xFFFFF000u, 0x00000388u), 0x1000u + 0x388u);
    EXPECT_EQ(TicksSince(42, 42), 0u);
}

// ---- Kiosk keys ----

// A desktop shell that runs until it is ended.
class FakeShell : public TShellBackEnd
{
public:
    FakeShell(bool configured, int* stops) : configured_(configured), stops_(stops) {}
    std::string ShellPath(TUtility&) override { return configured_ ? "/usr/bin/fake-shell" : ""; }
    bool ListShell(TUtility&, std::vector<int>& ids) override
    {
        ids.clear();
        if (configured_ && running_)
            ids.push_back(4242);
        return true;
    }
    bool StartShell(TUtility&) override { return running_ = true; }
    bool TerminateShell(TUtility&, int) override
    {
        ++*stops_;
        running_ = false;
        return true;
    }

private:
    bool configured_;
    bool running_ = true;
    int* stops_;
};

TEST(InstanceSlotsKiosk, TheShellIsStoppedOnlyWhenAskedAndThereIsOne)
{
    const struct
    {
        const char* why;
        bool onStartup;
        bool kioskMode;  // already set
        bool shellConfigured;
        const char* autoRestart;
        bool kioskAfter;
        int stops;
    } cases[] = {
        {"not asked", false, false, true, "dword:00000001", false, 0},
        {"asked, no shell to stop", true, false, false, "dword:00000000", false, 0},
        {"asked, the shell runs", true, false, true, "dword:00000000", true, 1},
        {"asked, already stopped", true, true, true, "dword:00000000", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        hubtest::Folders folders;
        TMutex::SetTimingForTesting(2000, 20);
        int stops = 0;
        SetShellBackEnd(std::make_unique<FakeShell>(c.shellConfigured, &stops));
        {
            TUtility hub;
            ASSERT_TRUE(hub.WriteStateBool("Application", "Kiosk On Startup", c.onStartup, true));
            ASSERT_TRUE(hub.WriteStateBool("Application", "Kiosk Mode", c.kioskMode, true));
            bool first = false;
            std::string refusal;
            ASSERT_TRUE(InitialiseInstances(hub, first, refusal));
            EXPECT_EQ(stops, c.stops);
            bool kiosk = !c.kioskAfter;
            EXPECT_TRUE(hub.ReadStateBool("Application", "Kiosk Mode", kiosk, false));
            EXPECT_EQ(kiosk, c.kioskAfter);
            const std::string registry = qvtest::ReadFile(folders.data.File("QuorvaneRegistry.reg"));
            EXPECT_NE(registry.find(std::string("\"AutoRestartShell\"=") + c.autoRestart), std::string::npos)
                << registry;
            delete hub.ProcRegData;
            delete hub.InstRegData;
        }
        SetShellBackEnd(nullptr);
        TMutex::SetTimingForTesting(0, 0);
    }
}

// A data folder the copy cannot write to (here a read-only mount of it) refuses the start: the
// refusal names the folder and the system's reason, since nothing can be logged there.
TEST(InstanceSlots, AReadOnlyDataFolderIsNamedInTheRefusalWithItsReason)
{
    hubtest::Folders folders;
    TMutex::SetTimingForTesting(2000, 20);
    {
        TUtility hub;
        const std::string data = hub.DataFolder;
        if (::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "mounting is not allowed here (" << std::strerror(errno) << ")";
        struct TUnmount
        {
            std::string path;
            ~TUnmount() { ::umount2(path.c_str(), MNT_DETACH); }
        } unmount{data};
        ASSERT_EQ(::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
        bool first = false;
        std::string refusal;
        EXPECT_FALSE(InitialiseInstances(hub, first, refusal));
        EXPECT_EQ(refusal.rfind("Unable to Initialise Instances - ", 0), 0u) << refusal;
        EXPECT_NE(refusal.find("The data folder \"" + data + "\" cannot be written: Read-only file system"),
                  std::string::npos)
            << refusal;
    }
    TMutex::SetTimingForTesting(0, 0);
}

// A copy closing while another process keeps the state file's lock waits for that lock once, not
// once for its record and again for its slot's bits, and says in the log that the slot stayed.
// The wait is long beside the close's own steps, so that only a second wait runs past the patience.
TEST(InstanceSlots, AClosePastAHeldStateLockWaitsOnceAndSaysTheSlotStayed)
{
    hubtest::Folders folders;
    TMutex::SetTimingForTesting(12000, 50);
    {
        TUtility hub;
        TInstanceSlot slot(hub);
        bool first = false;
        std::string refusal;
        ASSERT_TRUE(slot.Claim(first, refusal)) << refusal;
        ASSERT_EQ(hub.InstanceId, 1);
        {
            hubtest::Holder holder(TUtility::MutexName("State"));
            ASSERT_TRUE(holder.Held());
            bool released = true;
            EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] { released = slot.Release(); }, std::chrono::seconds(20)));
            EXPECT_FALSE(released);
        }
        const std::string log = qvtest::ReadFile(folders.data.File("Quorvane.log"));
        int lines = 0;
        const std::string line = "The instance slot 1 was not released: the state file stayed locked";
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++lines;
        EXPECT_EQ(lines, 1) << log;
        EXPECT_EQ(log.find("Instance slot 1 released"), std::string::npos) << log;
        const IniFile state(folders.data.File("QuorvaneData.ini"));
        EXPECT_EQ(state.ReadInteger("Application", "StartupInstance", -1), 1);
        EXPECT_TRUE(state.SectionExists(std::to_string(getpid())));
        delete hub.ProcRegData;
        delete hub.InstRegData;
    }
    TMutex::SetTimingForTesting(0, 0);
}

// ---- Copies of the start-up in processes of their own ----

// The copies find each other by their executable's own name, whatever it is: the helper runs under
// a name of this test's (a link beside it, a copy where links cannot be made), removed at the end,
// so that no other program's copies are taken for its own.
class ProgramUnderItsName
{
public:
    explicit ProgramUnderItsName(const std::string& name = "qv-slot-copy")
    {
        const std::string helper = qvtest::HelperPath("instance_slot");
        folder_ = helper.substr(0, helper.rfind('/') + 1) + "slot-copies-" + std::to_string(getpid()) + "-" + name;
        std::filesystem::create_directories(folder_);
        path_ = folder_ + "/" + name;
        std::error_code error;
        std::filesystem::remove(path_, error);
        std::filesystem::create_hard_link(helper, path_, error);
        if (error)
            std::filesystem::copy_file(helper, path_, error);
    }
    ~ProgramUnderItsName()
    {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

class SlotProcess
{
public:
    SlotProcess(const std::string& program, const qvtest::TempDir& folder, const std::string& name,
                const std::string& go)
        : ready_(folder.File(name + ".ready")), out_(folder.File(name + ".out")), stop_(folder.File(name + ".stop"))
    {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // the copies end with the test, however it ends
            execl(program.c_str(), program.c_str(), ready_.c_str(), go.c_str(), out_.c_str(), stop_.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~SlotProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool WaitReady() const { return WaitFor(ready_); }
    std::string Output() const { return qvtest::ReadFile(out_); }
    // The claimed slot, 0 when the copy did not report one.
    int Slot() const
    {
        if (!WaitFor(out_))
            return 0;
        std::istringstream in(qvtest::ReadFile(out_));
        int slot = 0;
        in >> slot;
        return slot;
    }
    int Stop()
    {
        qvtest::WriteFile(stop_, "");
        const int code = hubtest::Reap(pid_);
        pid_ = -1;
        return code;
    }
    void Kill()
    {
        kill(pid_, SIGKILL);
        hubtest::Reap(pid_);
        pid_ = -1;
    }
    pid_t Pid() const { return pid_; }

private:
    static bool WaitFor(const std::string& path)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (access(path.c_str(), F_OK) != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::string ready_, out_, stop_;
    pid_t pid_ = -1;
};

class InstanceSlotProcessTest : public ::testing::Test
{
protected:
    int Mask() const { return State().ReadInteger("Application", "StartupInstance", -1); }
    IniFile State() const { return IniFile(folders.data.File("QuorvaneData.ini")); }

    hubtest::Folders folders;
    qvtest::TempDir work;
    ProgramUnderItsName program;
};

// One test, so that no other copy of the helper runs meanwhile: the copies count each other.
TEST_F(InstanceSlotProcessTest, CopiesTakeTheirOwnSlotsAndADeadCopysSlotIsTakenBackAtTheNextStart)
{
    const std::string go = work.File("go");
    {
        SlotProcess a(program.Path(), work, "a", go);
        SlotProcess b(program.Path(), work, "b", go);
        ASSERT_TRUE(a.WaitReady());
        ASSERT_TRUE(b.WaitReady());
        qvtest::WriteFile(go, "");
        const int slotA = a.Slot();
        const int slotB = b.Slot();
        EXPECT_EQ(std::min(slotA, slotB), 1);
        EXPECT_EQ(std::max(slotA, slotB), 2);
        EXPECT_EQ(Mask(), 3);
        // Each copy's process record names its slot, and the slot's record names the process.
        const IniFile state = State();
        for (const auto* copy : {&a, &b}) {
            const std::string pid = std::to_string(copy->Pid());
            const int slot = copy == &a ? slotA : slotB;
            EXPECT_EQ(state.ReadInteger(pid, "InstanceId", 0), slot) << pid;
            EXPECT_EQ(state.ReadInteger("Quorvane" + std::to_string(slot), "ProcessId", 0), copy->Pid()) << pid;
        }
        EXPECT_EQ(a.Stop(), 0);
        EXPECT_EQ(b.Stop(), 0);
        EXPECT_EQ(Mask(), 0);
        EXPECT_TRUE(State().ReadBool("Application", "FirstInstance", false));
    }

    // A copy killed while another runs: its slot's record names a process that is gone, so the next
    // copy takes that slot back instead of a new one.
    {
        SlotProcess first(program.Path(), work, "first", go);
        EXPECT_EQ(first.Slot(), 1);
        SlotProcess second(program.Path(), work, "second", go);
        EXPECT_EQ(second.Slot(), 2);
        first.Kill();
        EXPECT_EQ(Mask(), 3);
        SlotProcess again(program.Path(), work, "again", go);
        EXPECT_EQ(again.Slot(), 1);
        EXPECT_EQ(Mask(), 3);
        EXPECT_EQ(second.Stop(), 0);
        EXPECT_EQ(again.Stop(), 0);
        EXPECT_EQ(Mask(), 0);
    }

    // A lone copy killed without its close leaves its bit behind.
    pid_t killed = 0;
    {
        SlotProcess lone(program.Path(), work, "lone", go);
        EXPECT_EQ(lone.Slot(), 1);
        killed = lone.Pid();
        lone.Kill();
        EXPECT_EQ(Mask(), 1);
    }
    {
        SlotProcess next(program.Path(), work, "next", go);
        EXPECT_EQ(next.Slot(), 1);
        EXPECT_EQ(Mask(), 1);
        const IniFile state = State();
        EXPECT_FALSE(state.SectionExists(std::to_string(killed)));
        EXPECT_EQ(state.ReadInteger("Quorvane1", "ProcessId", 0), next.Pid());
        EXPECT_EQ(next.Stop(), 0);
        EXPECT_EQ(Mask(), 0);
    }
}

// A copy gives its slot back while another claims one, fifty times over, beside a third that holds
// its slot all along: the two steps exclude each other, so every running copy holds a bit of its
// own, no two name the same slot, and an ended copy leaves no record.
// The keeper holds its slot for the whole test, however long a busy machine makes it.
TEST_F(InstanceSlotProcessTest, ACopyClosingWhileAnotherStartsNeverSharesASlot)
{
    const std::string go = work.File("go");
    qvtest::WriteFile(go, "");
    SlotProcess keeper(program.Path(), work, "keeper", go);
    ASSERT_EQ(keeper.Slot(), 1);
    auto closing = std::make_unique<SlotProcess>(program.Path(), work, "copy0", go);
    ASSERT_EQ(closing->Slot(), 2);
    for (int round = 1; round <= 50; ++round) {
        SCOPED_TRACE(round);
        const std::string name = "copy" + std::to_string(round);
        const std::string goNow = work.File(name + ".go");
        auto starting = std::make_unique<SlotProcess>(program.Path(), work, name, goNow);
        ASSERT_TRUE(starting->WaitReady());
        qvtest::WriteFile(goNow, "");
        EXPECT_EQ(closing->Stop(), 0);
        const int slot = starting->Slot();
        ASSERT_TRUE(slot == 2 || slot == 3) << starting->Output();

        const IniFile state = State();
        EXPECT_EQ(Mask(), 1 | (1 << (slot - 1)));
        std::vector<std::string> sections;
        state.ReadSections(sections);
        int records = 0;
        for (const std::string& section : sections)
            records += section.find_first_not_of("0123456789") == std::string::npos ? 1 : 0;
        EXPECT_EQ(records, 2);
        EXPECT_EQ(state.ReadInteger(std::to_string(keeper.Pid()), "InstanceId", 0), 1);
        EXPECT_EQ(state.ReadInteger(std::to_string(starting->Pid()), "InstanceId", 0), slot);
        EXPECT_EQ(state.ReadInteger("Quorvane" + std::to_string(slot), "ProcessId", 0), starting->Pid());
        closing = std::move(starting);
        if (HasFailure())
            break;
    }
    EXPECT_EQ(closing->Stop(), 0);
    EXPECT_EQ(keeper.Stop(), 0);
    EXPECT_EQ(Mask(), 0);
}

// 33 copies claim at once under the program's own name: 32 slots of their own, and the 33rd is
// refused while the 32 run, leaving no record behind.
// The copies queue for the start-up lock as long as the test's lock wait allows, so a busy machine
// refuses none of them for time.
TEST_F(InstanceSlotProcessTest, TheThirtyThirdCopyIsRefusedWhileThirtyTwoRun)
{
    ProgramUnderItsName named("quorvane");
    const std::string go = work.File("go");
    std::vector<std::unique_ptr<SlotProcess>> copies;
    for (int i = 0; i <= MaxInstanceSlots; ++i)
        copies.push_back(std::make_unique<SlotProcess>(named.Path(), work, "c" + std::to_string(i), go));
    for (const auto& copy : copies)
        ASSERT_TRUE(copy->WaitReady());
    qvtest::WriteFile(go, "");
    std::set<int> slots;
    SlotProcess* refused = nullptr;
    for (const auto& copy : copies) {
        const int slot = copy->Slot();
        if (slot == 0) {
            EXPECT_EQ(refused, nullptr) << "two copies refused: " << copy->Output();
            refused = copy.get();
        } else {
            EXPECT_TRUE(slots.insert(slot).second) << "slot " << slot << " twice";
        }
    }
    EXPECT_EQ(slots.size(), static_cast<std::size_t>(MaxInstanceSlots));
    ASSERT_NE(refused, nullptr);
    const pid_t refusedPid = refused->Pid();
    EXPECT_EQ(refused->Stop(), 4);
    EXPECT_FALSE(State().SectionExists(std::to_string(refusedPid)));
    EXPECT_EQ(Mask(), -1);
    for (const auto& copy : copies) {
        if (copy.get() != refused) {
            EXPECT_EQ(copy->Stop(), 0);
        }
    }
    EXPECT_EQ(Mask(), 0);
}

} // namespace
