// Many copies side by side on one X display (Xvfb with openbox): 32 copies started at once, all
// asking for the tiling as they come up, must end with every window on a cell of its own (no two
// windows overlapping, each where the grid puts its slot); then 8 of them are left idle for 60 s
// and their CPU time is read from /proc, as ps shows it. The baseline is one core: the line
// printed is the busiest idle copy's share of it (the coordination tick is part of that share,
// so the whole copy's idle cost bounds the tick's). While the copies start and tile, the kernel's
// table of file locks is sampled: "TileMutex" must never have two holders.
#include "running_program.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qvtest::TRunningProgram;

constexpr int Copies = 32;
constexpr int IdleCopies = 8;

std::string Which(const std::string& name)
{
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(path, folder, ':'))
        if (::access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return {};
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// In a forked child: becomes the program (the first argument, a full path).
[[noreturn]] void Exec(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// A program run to its end with its output in a file; its output, or "" when it failed.
std::string Run(const std::vector<std::string>& args, const std::string& display, const std::string& out)
{
    // The child's freopen would write this process's pending output a second time.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        std::FILE* file = std::freopen(out.c_str(), "w", stdout);
        (void)file;
        Exec(args);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ReadAll(out) : std::string();
}

// A background program, ended with SIGTERM when the object goes.
struct TBackground
{
    pid_t pid = -1;
    TBackground(const std::vector<std::string>& args, const std::string& display, int keepFd = -1)
    {
        pid = ::fork();
        if (pid == 0) {
            if (!display.empty())
                ::setenv("DISPLAY", display.c_str(), 1);
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != keepFd)
                    ::close(fd);
            Exec(args);
        }
    }
    ~TBackground()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

struct TRect
{
    int left = -1, top = -1, width = -1, height = -1;
    bool Overlaps(const TRect& o) const
    {
        return left < o.left + o.width && o.left < left + width && top < o.top + o.height && o.top < top + height;
    }
};

TRect WindowRect(int handle, const std::string& display, const std::string& scratch)
{
    const std::string text = Run({Which("xwininfo"), "-id", std::to_string(handle)}, display, scratch);
    const auto number = [&](const char* label) {
        const std::string mark = std::string(label) + ":";  // "  Width: 640"
        const auto at = text.find(mark);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + mark.size());
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

int StateInteger(const std::string& state, const std::string& section, const std::string& key)
{
    const std::string text = ReadAll(state);
    const auto start = text.find("[" + section + "]");
    if (start == std::string::npos)
        return 0;
    const auto end = text.find("\n[", start + 1);
    const std::string body = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string mark = "\n" + key + "=";
    const auto at = body.find(mark);
    return at == std::string::npos ? 0 : std::atoi(body.c_str() + at + mark.size());
}

// Samples /proc/locks until stopped: the most holders the tile lock's file ever had at once.
class TTileLockWatch
{
public:
    explicit TTileLockWatch(std::string runtime) : runtime_(std::move(runtime))
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~TTileLockWatch() { Stop(); }
    int Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return most_;
    }
    int Samples() const { return samples_; }

private:
    // The lock file is made by the first copy that tiles; found by its name under the folder.
    unsigned long Inode()
    {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(runtime_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->path().filename() == "MTXQuorvaneTile.lock") {
                struct stat st {};
                if (::stat(it->path().c_str(), &st) == 0)
                    return st.st_ino;
            }
        return 0;
    }
    void Run()
    {
        unsigned long inode = 0;
        while (!stop_) {
            if (inode == 0)
                inode = Inode();
            if (inode != 0) {
                // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:56789 0 EOF"; a waiter's line has "->".
                const std::string mark = ":" + std::to_string(inode) + " ";
                std::stringstream table(ReadAll("/proc/locks"));
                int holders = 0;
                for (std::string line; std::getline(table, line);)
                    holders += line.find(mark) != std::string::npos && line.find("->") == std::string::npos;
                most_ = std::max(most_.load(), holders);
                ++samples_;
            }
            std::this_thread::sleep_for(2ms);
        }
    }
    std::string runtime_;
    std::atomic<bool> stop_{false};
    std::atomic<int> most_{0};
    std::atomic<int> samples_{0};
    std::thread thread_;
};

// The screen is the case's two arguments: on 1280 x 1024 a cell of the 6 x 6 grid (213 x 170) is
// smaller than a thumbnail's least size, which a tiled window takes all the same. With
// QV_COPIES_SCREENSHOT naming a PNG file, the tiled screen is saved there (by the screen grabber
// of the test helpers, built beside this program).
void BM_CopiesTileAndIdle(benchmark::State& state)
{
    const int ScreenWidth = static_cast<int>(state.range(0)), ScreenHeight = static_cast<int>(state.range(1));
    const std::string xvfb = Which("Xvfb"), openbox = Which("openbox"), xdotool = Which("xdotool");
    if (xvfb.empty() || openbox.empty() || xdotool.empty() || Which("xwininfo").empty()) {
        state.SkipWithError("Xvfb, openbox, xdotool or xwininfo is not installed (scripts/install-deps)");
        return;
    }
    for (auto _ : state) {
        char pattern[] = "/tmp/qv-copies-XXXXXX";
        const std::string work = std::string(::mkdtemp(pattern)) + "/";
        const std::string folder = work + "data/";
        std::filesystem::create_directories(folder);
        std::string stateText = "[Application]\r\nFirstInstance=1\r\nKiosk Mode=0\r\nStartupInstance=0\r\n";
        for (int slot = 1; slot <= Copies; ++slot) {
            const std::string ini = folder + (slot == 1 ? "Quorvane.ini" : "Quorvane." + std::to_string(slot) + ".ini");
            std::ofstream(ini) << "[General]\r\nFirst Run=0\r\nTile On Startup=1\r\n";
            stateText += "[Quorvane" + std::to_string(slot) + "]\r\nProcessId=0\r\nInstanceId=" + std::to_string(slot) +
                         "\r\nWindowSize=1\r\nIniFileName=" + ini + "\r\n";
        }
        const std::string stateFile = folder + "QuorvaneData.ini";
        std::ofstream(stateFile) << stateText;

        int ready[2];
        if (::pipe(ready) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        TBackground server({xvfb, "-displayfd", std::to_string(ready[1]), "-screen", "0",
                            std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24", "-nolisten",
                            "tcp", "-noreset"},
                           "", ready[1]);
        ::close(ready[1]);
        std::string number;
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        const std::string display = ":" + number;
        TBackground manager({openbox, "--sm-disable"}, display);
        std::this_thread::sleep_for(2s);

        TTileLockWatch tileLock(work + "runtime");
        std::vector<std::unique_ptr<TRunningProgram>> copies;
        for (int i = 0; i < Copies; ++i) {
            auto copy = std::make_unique<TRunningProgram>(folder, "qv-bench-" + std::to_string(::getpid()));
            copy->Environment = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"HOME", work}};
            copy->Start();
            copies.push_back(std::move(copy));
        }
        const auto handle = [&](const TRunningProgram& copy) {
            return StateInteger(stateFile, std::to_string(copy.Pid()), "Handle");
        };
        // Up: every copy's window is on the screen (mapped), so the last tiling reaches them all.
        const auto shown = [&](const TRunningProgram& copy) {
            const int id = handle(copy);
            return id != 0 && Run({Which("xwininfo"), "-id", std::to_string(id)}, display, work + "xwininfo.out")
                                      .find("IsViewable") != std::string::npos;
        };
        const bool allUp = qvtest::WaitUntil(
            [&] { return std::all_of(copies.begin(), copies.end(), [&](const auto& copy) { return shown(*copy); }); },
            600s, 500ms);
        if (!allUp) {
            state.SkipWithError("not every copy came up");
            return;
        }
        // A double click on one display asks for one more tiling, once all are up.
        const TRect any = WindowRect(handle(*copies.front()), display, work + "xwininfo.out");
        Run({xdotool, "mousemove", "--sync", std::to_string(any.left + any.width / 2),
             std::to_string(any.top + any.height / 2), "click", "--repeat", "2", "--delay", "80", "1"},
            display, work + "xdotool.out");

        // Every slot's place on the 6 x 6 grid of 32 windows, filled row by row.
        const int cellWidth = ScreenWidth / 6, cellHeight = ScreenHeight / 6;
        int misplaced = 0, overlaps = 0;
        qvtest::WaitUntil(
            [&] {
                std::vector<TRect> rects;
                misplaced = 0;
                for (const auto& copy : copies) {
                    const int slot = StateInteger(stateFile, std::to_string(copy->Pid()), "InstanceId");
                    const TRect rect = WindowRect(handle(*copy), display, work + "xwininfo.out");
                    if (rect.left != ((slot - 1) % 6) * cellWidth || rect.top != ((slot - 1) / 6) * cellHeight)
                        ++misplaced;
                    rects.push_back(rect);
                }
                overlaps = 0;
                for (std::size_t i = 0; i < rects.size(); ++i)
                    for (std::size_t j = i + 1; j < rects.size(); ++j)
                        overlaps += rects[i].Overlaps(rects[j]) ? 1 : 0;
                return misplaced == 0 && overlaps == 0;
            },
            300s, 1s);
        const int holders = tileLock.Stop();
        state.counters["misplaced"] = misplaced;
        state.counters["overlapping_pairs"] = overlaps;
        state.counters["tile_lock_most_holders"] = holders;
        std::printf("copies %d on %dx%d: misplaced windows %d, overlapping pairs %d\n", Copies, ScreenWidth, ScreenHeight,
                    misplaced, overlaps);
        for (const auto& copy : copies) {
            const int slot = StateInteger(stateFile, std::to_string(copy->Pid()), "InstanceId");
            const TRect rect = WindowRect(handle(*copy), display, work + "xwininfo.out");
            if (rect.left != ((slot - 1) % 6) * cellWidth || rect.top != ((slot - 1) / 6) * cellHeight)
                std::printf("  misplaced: slot %d at %d,%d %dx%d, its cell at %d,%d\n", slot, rect.left, rect.top,
                            rect.width, rect.height, ((slot - 1) % 6) * cellWidth, ((slot - 1) / 6) * cellHeight);
        }
        std::printf("copies %d: most holders of TileMutex at once %d (%d samples)\n", Copies, holders,
                    tileLock.Samples());
        if (const char* shot = std::getenv("QV_COPIES_SCREENSHOT")) {
            const std::string grabber =
                std::filesystem::path(TRunningProgram::ProgramPath()).parent_path() / "qvhelper_screen_grab";
            if (::access(grabber.c_str(), X_OK) == 0)
                Run({grabber, std::string(shot) + "-" + std::to_string(ScreenWidth) + "x" +
                                  std::to_string(ScreenHeight) + ".png"},
                    display, work + "grab.out");
        }

        // The idle cost: 8 copies left, measured over 60 s once the others have gone.
        for (std::size_t i = IdleCopies; i < copies.size(); ++i)
            copies[i]->Terminate(60s);
        copies.resize(IdleCopies);
        std::this_thread::sleep_for(5s);
        std::vector<double> before;
        for (const auto& copy : copies)
            before.push_back(copy->CpuSeconds());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(60s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double busiest = 0, sum = 0;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            const double share = (copies[i]->CpuSeconds() - before[i]) / wall;
            busiest = std::max(busiest, share);
            sum += share;
        }
        std::printf("ratio idle-copy-cpu/core %d copies busiest: %.4f\n", IdleCopies, busiest);
        std::printf("ratio idle-copy-cpu/core %d copies mean: %.4f\n", IdleCopies, sum / IdleCopies);
        state.counters["busiest_core_share"] = busiest;
        for (const auto& copy : copies)
            copy->Terminate(60s);
        std::filesystem::remove_all(work);
    }
}
BENCHMARK(BM_CopiesTileAndIdle)->Args({1280, 1024})->Args({2048, 1700})->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
