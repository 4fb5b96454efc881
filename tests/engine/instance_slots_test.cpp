#include "engine/instance_slots.h"

#include "platform/ini_file.h"
#include "runtime/inst_reg_data.h"
#include "runtime/mutex.h"
#include "runtime/proc_reg_data.h"
#include "runtime/system_control.h"
#include "runtime/utility.h"
#include "runtime/hub_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct SlotCase
{
    const char* why;
    TSlotState state;
    int slot;
    std::uint32_t mask;
    bool first;
};

TSlotState State(std::uint32_t mask, int processes, int requested = 0)
{
    TSlotState state;
    state.Mask = mask;
    state.ProcessCount = processes;
    state.Requested = requested;
    return state;
}

TEST(InstanceSlots, ChoiceFollowsTheResetRules)
{
    TSlotState unreadable = State(0, 3, 7);
    unreadable.MaskRead = false;
    TSlotState firstFlag = State(0x3, 3);
    firstFlag.FirstInstanceRead = true;
    firstFlag.FirstInstance = true;
    const SlotCase cases[] = {
        {"clean state", State(0, 1), 1, 1, true},
        {"only copy with bits left by copies that died", State(0x3, 1), 1, 1, true},
        {"two others hold slots 1 and 2", State(0x3, 3), 3, 7, false},
        {"five bits but three copies: stale bits", State(0x1F, 3), 1, 1, false},
        {"as many bits as copies: a gap is taken", State(0x5, 3), 2, 7, false},
        {"all 32 bits with others running", State(0xFFFFFFFFu, 4), 1, 1, false},
        {"\"-i 5\" takes its slot even when marked", State(0x1, 2, 5), 5, 17, false},
        {"\"-i 5\" with slot 5 already marked", State(0x11, 2, 5), 5, 17, false},
        {"\"-i 32\" uses the top bit", State(0x1, 2, 32), 32, 0x80000001u, false},
        {"unreadable mask: slot 1 whatever was asked", unreadable, 1, 1, false},
        {"\"FirstInstance\" set resets the mask", firstFlag, 1, 1, true},
    };
    for (const SlotCase& c : cases) {
        const TSlotChoice choice = ChooseInstanceSlot(c.state);
        EXPECT_EQ(choice.Slot, c.slot) << c.why;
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
            ASSERT_TRUE(InitialiseInstances(hub, first));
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

// ---- Copies of the start-up in processes of their own ----

// The copies find each other by the program's name, so the helper runs as "quorvane": a link to it
// beside it (a copy where links cannot be made), removed at the end.
class ProgramUnderItsName
{
public:
    ProgramUnderItsName()
    {
        const std::string helper = qvtest::HelperPath("instance_slot");
        folder_ = helper.substr(0, helper.rfind('/') + 1) + "slot-copies-" + std::to_string(getpid());
        std::filesystem::create_directories(folder_);
        path_ = folder_ + "/quorvane";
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

} // namespace
