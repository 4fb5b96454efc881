// The settings pages under a real X server, typed into by xdotool as a user's keyboard and mouse,
// with and without a window manager: the helper program qvhelper_typing_under_x runs the main
// window there and reports each check. Skipped, with the reason, where no X server can be started.
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string FindProgram(const std::string& name)
{
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(path, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A child process with its output in a file, ended (SIGTERM, then SIGKILL) when the object goes.
class TChild
{
public:
    TChild(const std::vector<std::string>& args, const std::vector<std::string>& environment,
           const std::string& output, int keepFd = -1)
    {
        std::vector<std::string> all = args;
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            for (const std::string& pair : environment)
                putenv(const_cast<char*>(pair.c_str()));
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != keepFd)
                    ::close(fd);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~TChild()
    {
        if (pid_ <= 0 || exited_)
            return;
        ::kill(pid_, SIGTERM);
        if (!Wait(10s)) {
            ::kill(pid_, SIGKILL);
            Wait(10s);
        }
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    bool Started() const { return pid_ > 0; }
    // True once the child has ended within the time; its status in Status().
    bool Wait(std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!exited_) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                exited_ = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    int Status() const { return status_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

class DesktopTypingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        xvfb_ = FindProgram("Xvfb");
        xdotool_ = FindProgram("xdotool");
        const std::string xmodmap = FindProgram("xmodmap");
        if (xvfb_.empty() || xdotool_.empty() || xmodmap.empty())
            GTEST_SKIP() << "no X server here: Xvfb, xdotool or xmodmap is not installed (scripts/install-deps)";
        // The server names its display once it is ready to take clients.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        server_ = std::make_unique<TChild>(
            // No reset when the last client leaves: the key map set below must outlast xmodmap.
            std::vector<std::string>{xvfb_, "-displayfd", std::to_string(ready[1]), "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp", "-noreset"},
            std::vector<std::string>{}, folder_.File("xvfb.log"), ready[1]);
        ::close(ready[1]);
        std::string number;
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (number.empty())
            GTEST_SKIP() << "no X server could be started here: " << qvtest::ReadFile(folder_.File("xvfb.log"));
        display_ = ":" + number;
        // The dead key and Compose get keys of their own before the window reads the key map.
        // Left to xdotool, each would be mapped to a spare key for the moment of its press, and
        // the window could read the map before or after that moment.
        TChild keys({xmodmap, "-display", display_, "-e", "keycode 191 = dead_acute", "-e", "keycode 192 = Multi_key"},
                    {}, folder_.File("xmodmap.log"));
        ASSERT_TRUE(keys.Wait(60s));
        ASSERT_EQ(keys.Status(), 0) << qvtest::ReadFile(folder_.File("xmodmap.log"));
    }

    // Starts openbox on the display and waits until it manages windows.
    bool StartWindowManager(std::string& why)
    {
        const std::string openbox = FindProgram("openbox");
        if (openbox.empty()) {
            why = "openbox is not installed (scripts/install-deps)";
            return false;
        }
        const std::string mark = folder_.File("wm-ready");
        manager_ = std::make_unique<TChild>(
            std::vector<std::string>{openbox, "--sm-disable", "--startup", "/usr/bin/touch " + mark},
            std::vector<std::string>{"DISPLAY=" + display_, "HOME=" + folder_.Path()}, folder_.File("openbox.log"));
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(mark)) {
            if (std::chrono::steady_clock::now() >= until) {
                why = "openbox did not start: " + qvtest::ReadFile(folder_.File("openbox.log"));
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Runs the helper on the display; its report.
    std::string RunHelper()
    {
        const std::string data = folder_.File("data/");
        std::filesystem::create_directories(data);
        const std::string report = folder_.File("helper.out");
        TChild helper({qvtest::HelperPath("typing_under_x")},
                      {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "LC_ALL=C.UTF-8", "QUORVANE_DATA_DIR=" + data,
                       "QUORVANE_RUNTIME_DIR=" + folder_.File("runtime"), "XDG_CONFIG_HOME=" + folder_.File("config"),
                       "HOME=" + folder_.Path(),
                       // The X libraries keep a few allocations to the end, which are not ours.
                       "ASAN_OPTIONS=detect_leaks=0"},
                      report);
        // Bounds only a hang: the helper waits on events, never on time.
        const bool ended = helper.Wait(240s);
        EXPECT_TRUE(ended) << "the helper hung";
        if (ended) {
            EXPECT_TRUE(WIFEXITED(helper.Status()) && WEXITSTATUS(helper.Status()) == 0) << "status "
                                                                                          << helper.Status();
        }
        return qvtest::ReadFile(report);
    }

    void ExpectEveryCheckHeld(const std::string& report)
    {
        for (const char* check :
             {"ok the first key replaces the password placeholder", "ok the password is masked from the first key",
              "ok dead keys, Compose and paste all type into a plain field",
              "ok the port field refuses every accented character", "ok the address survives a page switch",
              "ok the address survives a resize", "ok no accented character reaches the key pad code",
              "is refused as a key pad code", "ok Configure opens the settings pane", "ok Ok closes the settings pane",
              "ok Ok saves the configuration with the typed address", "ok no other box showed"})
            EXPECT_NE(report.find(check), std::string::npos) << check;
        EXPECT_EQ(report.find("FAIL"), std::string::npos);
    }

    qvtest::TempDir folder_;
    std::string xvfb_;
    std::string xdotool_;
    std::string display_;
    std::unique_ptr<TChild> server_;
    std::unique_ptr<TChild> manager_;
};

TEST_F(DesktopTypingTest, WithoutAWindowManager)
{
    const std::string report = RunHelper();
    ExpectEveryCheckHeld(report);
    if (HasFailure())
        std::fprintf(stderr, "%s", report.c_str());
}

TEST_F(DesktopTypingTest, UnderAWindowManager)
{
    std::string why;
    if (!StartWindowManager(why))
        GTEST_SKIP() << why;
    const std::string report = RunHelper();
    ExpectEveryCheckHeld(report);
    if (HasFailure())
        std::fprintf(stderr, "%s", report.c_str());
}

}  // namespace
