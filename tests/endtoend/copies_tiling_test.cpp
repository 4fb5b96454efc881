// Three real copies on one X display with a window manager, sharing one data folder: they tile
// their windows on the grid when asked, swap two tiled windows when one is dropped on the other,
// and a handshake whose other side is gone ends on both sides with the key removed.
#include "platform/ini_file.h"
#include "platform/test_util.h"
#include "runtime/utility.h"
#include "running_program.h"
#include "test_support.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qvtest::TRunningProgram;

// Bounds a hang only: the copies run under the sanitizers on a busy machine.
constexpr auto Deadline = 180s;

struct TRect
{
    int left = -1, top = -1, width = -1, height = -1;
    bool operator==(const TRect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRect& r)
{
    return out << r.width << "x" << r.height << "+" << r.left << "+" << r.top;
}

class CopiesUnderX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string why = x.Start();
        if (!why.empty())
            GTEST_SKIP() << why;
        const std::string manager = x.StartWindowManager("openbox");
        ASSERT_TRUE(manager.empty()) << manager;
        folder = x.Folder().File("copies/data/");
        std::filesystem::create_directories(folder);
        // Each slot has its configuration file, so that no copy asks for one; slot 2 tiles twice
        // as large as the others.
        std::string state = "[Application]\r\nFirstInstance=1\r\nKiosk Mode=0\r\nStartupInstance=0\r\n";
        for (int slot = 1; slot <= 3; ++slot) {
            const std::string ini = folder + (slot == 1 ? "Quorvane.ini" : "Quorvane." + std::to_string(slot) + ".ini");
            qvtest::WriteFile(ini, "[General]\r\nFirst Run=0\r\nTile On Startup=1\r\n");
            state += "[Quorvane" + std::to_string(slot) + "]\r\nProcessId=0\r\nInstanceId=" + std::to_string(slot) +
                     "\r\nWindowSize=" + (slot == 2 ? "2" : "1") + "\r\nIniFileName=" + ini + "\r\n";
        }
        qvtest::WriteFile(folder + "QuorvaneData.ini", state);
    }

    IniFile State() const { return IniFile(folder + "QuorvaneData.ini"); }
    int Slot(const TRunningProgram& copy) const
    {
        return State().ReadInteger(std::to_string(copy.Pid()), "InstanceId", 0);
    }
    int Handle(const TRunningProgram& copy) const
    {
        return State().ReadInteger(std::to_string(copy.Pid()), "Handle", 0);
    }
    // Where the window of the copy is, as the X server says; all -1 when it cannot say.
    TRect WindowRect(const TRunningProgram& copy)
    {
        const int handle = Handle(copy);
        if (handle == 0)
            return {};
        const std::string out = x.Folder().File("xwininfo.out");
        std::filesystem::remove(out);
        qvtest::TXChild info({qvtest::FindProgram("xwininfo"), "-id", std::to_string(handle)}, {"DISPLAY=" + x.Display()},
                             out);
        if (!info.Wait(60s))
            return {};
        const std::string text = qvtest::ReadFile(out);
        const auto number = [&](const char* label) {
            const std::string mark = std::string(label) + ":";  // "  Width: 640"
            const auto at = text.find(mark);
            return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + mark.size());
        };
        return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
    }
    std::unique_ptr<TRunningProgram> StartCopy()
    {
        auto copy = std::make_unique<TRunningProgram>(folder, "qv-" + std::to_string(::getpid()) + "-tile");
        copy->Environment = {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}, {"HOME", x.Folder().Path()},
                             {"ASAN_OPTIONS", "detect_leaks=0"}};
        EXPECT_TRUE(copy->Start());
        return copy;
    }
    bool Xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> command{qvtest::FindProgram("xdotool")};
        command.insert(command.end(), args.begin(), args.end());
        qvtest::TXChild tool(command, {"DISPLAY=" + x.Display()}, x.Folder().File("xdotool.out"));
        const bool done = tool.Wait(60s) && WIFEXITED(tool.Status()) && WEXITSTATUS(tool.Status()) == 0;
        EXPECT_TRUE(done) << qvtest::ReadFile(x.Folder().File("xdotool.out"));
        return done;
    }
    // Drags from the middle of one window's camera display and drops on the middle of another.
    bool Drag(const TRect& from, const TRect& to, const std::function<void()>& beforeDrop = {})
    {
        const auto middle = [](const TRect& r) {
            return std::vector<std::string>{std::to_string(r.left + r.width / 2), std::to_string(r.top + r.height / 2)};
        };
        const auto a = middle(from), b = middle(to);
        if (!Xdotool({"mousemove", a[0], a[1], "sleep", "0.2", "mousedown", "1"}))
            return false;
        // In steps, as a hand drags: the window follows the pointer.
        const int steps = 5;
        for (int i = 1; i <= steps; ++i) {
            const int px = std::stoi(a[0]) + (std::stoi(b[0]) - std::stoi(a[0])) * i / steps;
            const int py = std::stoi(a[1]) + (std::stoi(b[1]) - std::stoi(a[1])) * i / steps;
            if (!Xdotool({"mousemove", std::to_string(px), std::to_string(py), "sleep", "0.1"}))
                return false;
        }
        if (beforeDrop)
            beforeDrop();
        return Xdotool({"mouseup", "1"});
    }
    // Where each slot's window must be on the 1280 x 1024 screen: slot 2 (scale 2) in the first
    // two columns of a 2 x 3 grid, slots 1 and 3 in the last column. A window ends at least a row
    // above the work area's bottom, so the full-height slot is one row short.
    static std::map<int, TRect> Expected()
    {
        const int cellWidth = 1280 / 3, cellHeight = 1024 / 2;
        return {{2, {0, 0, 2 * cellWidth, 2 * cellHeight - 1}},
                {1, {2 * cellWidth, 0, cellWidth, cellHeight}},
                {3, {2 * cellWidth, cellHeight, cellWidth, cellHeight}}};
    }
    // Waits until every copy's window stands where its slot's place is.
    ::testing::AssertionResult Tiled(const std::vector<std::unique_ptr<TRunningProgram>>& copies)
    {
        std::string last;
        const std::map<int, TRect> places = Expected();
        const bool placed = qvtest::WaitUntil(
            [&] {
                last.clear();
                bool all = true;
                for (const auto& copy : copies) {
                    const TRect rect = WindowRect(*copy);
                    const int slot = Slot(*copy);
                    const auto expected = places.find(slot);
                    std::ostringstream line;
                    line << "slot " << slot << " at " << rect << "; ";
                    last += line.str();
                    all = all && expected != places.end() && rect == expected->second;
                }
                return all;
            },
            Deadline, 250ms);
        if (placed)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << last;
    }
    std::string LogText() const { return qvtest::ReadFile(folder + "Quorvane.log"); }

    qvtest::TXSession x;
    std::string folder;
};

TEST_F(CopiesUnderX, CopiesTileOnTheGridSwapByDragAndEndAHandshakeWhoseOtherSideIsGone)
{
    // One after the other, each once the one before runs: the last sees three copies and asks
    // for the tiling.
    std::vector<std::unique_ptr<TRunningProgram>> copies;
    for (int i = 0; i < 3; ++i) {
        copies.push_back(StartCopy());
        const TRunningProgram& copy = *copies.back();
        ASSERT_TRUE(qvtest::WaitUntil([&] { return Handle(copy) != 0; }, Deadline))
            << "copy " << i + 1 << " did not come up\n" << copy.Output() << LogText();
        EXPECT_EQ(Slot(copy), i + 1);
    }
    ASSERT_TRUE(Tiled(copies));

    const std::string shot = x.Folder().File("tiled.png");
    {
        qvtest::TXChild grab({qvtest::HelperPath("screen_grab"), shot}, {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"},
                             x.Folder().File("grab.out"));
        ASSERT_TRUE(grab.Wait(60s));
    }
    if (const char* keep = std::getenv("QV_KEEP_SCREENSHOTS"))
        std::filesystem::copy_file(shot, std::string(keep) + "/copies-tiled.png",
                                   std::filesystem::copy_options::overwrite_existing);

    // The small window of slot 3 dropped on the large one of slot 2: the two swap slots, and
    // with them places and sizes.
    TRunningProgram& second = *copies[1];
    TRunningProgram& third = *copies[2];
    ASSERT_TRUE(Drag(WindowRect(third), WindowRect(second)));
    // Done once the initiator has removed the key: both copies' records name their new slots.
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            const IniFile state = State();
            return !state.ValueExists("Application", "Instance 2") && Slot(third) == 2 && Slot(second) == 3 &&
                   state.ReadInteger("Quorvane2", "ProcessId", 0) == third.Pid() &&
                   state.ReadInteger("Quorvane3", "ProcessId", 0) == second.Pid();
        },
        Deadline))
        << qvtest::ReadFile(folder + "QuorvaneData.ini") << LogText();
    ASSERT_TRUE(Tiled(copies));
    EXPECT_EQ(LogText().find("Handshake Timeout"), std::string::npos) << LogText();

    // A responder killed while the initiator waits: the initiator gives up and removes the key,
    // and keeps its slot.
    TRunningProgram& first = *copies[0];
    ASSERT_TRUE(Drag(WindowRect(first), WindowRect(third), [&] { third.Kill(); }));
    const std::string timeout = "TCorvaForm::StringGridMouseUp: Tiled Window Swap IPC Handshake Timeout";
    ASSERT_TRUE(qvtest::WaitUntil([&] { return LogText().find(timeout) != std::string::npos; }, Deadline)) << LogText();
    EXPECT_FALSE(State().ValueExists("Application", "Instance 2"));
    EXPECT_EQ(Slot(first), 1);

    // An initiator that asked and vanished: the responder (slot 1) takes the slot for the length
    // of the handshake, then gives it back and removes the key.
    {
        plattest::ScopedEnv data("QUORVANE_DATA_DIR", folder.c_str());
        plattest::ScopedEnv runtime("QUORVANE_RUNTIME_DIR", (folder + "../runtime").c_str());
        TUtility vanished;
        ASSERT_TRUE(vanished.WriteStateInteger("Application", "Instance 1", 3, true));
    }
    const std::string rolledBack = "TCorvaForm::IPCTimerTimer: Tiled Window Swap IPC Handshake Timeout";
    ASSERT_TRUE(qvtest::WaitUntil([&] { return LogText().find(rolledBack) != std::string::npos; }, Deadline))
        << LogText();
    EXPECT_FALSE(State().ValueExists("Application", "Instance 1"));
    EXPECT_EQ(Slot(first), 1);
    EXPECT_EQ(State().ReadInteger("Quorvane1", "ProcessId", 0), first.Pid());
    EXPECT_EQ(State().ReadInteger("Quorvane3", "ProcessId", 0), second.Pid());

    for (const auto& copy : copies)
        copy->Terminate(Deadline);
}

} // namespace
