// A private X server (Xvfb) for tests that run the main window on a real display, with an
// optional window manager, and the helper programs run on it. Every wait here bounds only a hang.
#pragma once

#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

inline std::string FindProgram(const std::string& name)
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
class TXChild
{
public:
    TXChild(const std::vector<std::string>& args, const std::vector<std::string>& environment,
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
    ~TXChild()
    {
        if (pid_ <= 0 || exited_)
            return;
        ::kill(pid_, SIGTERM);
        if (!Wait(std::chrono::seconds(10))) {
            ::kill(pid_, SIGKILL);
            Wait(std::chrono::seconds(10));
        }
    }
    TXChild(const TXChild&) = delete;
    TXChild& operator=(const TXChild&) = delete;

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
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    int Status() const { return status_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

class TXSession
{
public:
    // Starts the server with one screen of that size ("1920x1080x24"); "" when it runs, else why not.
    std::string Start(const std::string& screen = "1280x1024x24")
    {
        const std::string xvfb = FindProgram("Xvfb");
        const std::string xmodmap = FindProgram("xmodmap");
        if (xvfb.empty() || FindProgram("xdotool").empty() || xmodmap.empty())
            return "no X server here: Xvfb, xdotool or xmodmap is not installed (scripts/install-deps)";
        // The server names its display once it is ready to take clients.
        int ready[2];
        if (::pipe(ready) != 0)
            return "no pipe";
        server_ = std::make_unique<TXChild>(
            // No reset when the last client leaves: the key map set below must outlast xmodmap.
            std::vector<std::string>{xvfb, "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset"},
            std::vector<std::string>{}, folder_.File("xvfb.log"), ready[1]);
        ::close(ready[1]);
        std::string number;
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (number.empty())
            return "no X server could be started here: " + ReadFile(folder_.File("xvfb.log"));
        display_ = ":" + number;
        // The dead key and Compose get keys of their own before any window reads the key map.
        // Left to xdotool, each would be mapped to a spare key for the moment of its press, and
        // the window could read the map before or after that moment.
        TXChild keys({xmodmap, "-display", display_, "-e", "keycode 191 = dead_acute", "-e", "keycode 192 = Multi_key"},
                     {}, folder_.File("xmodmap.log"));
        if (!keys.Wait(std::chrono::seconds(60)) || keys.Status() != 0)
            return "xmodmap could not set the keys: " + ReadFile(folder_.File("xmodmap.log"));
        return {};
    }

    // Starts openbox or jwm on the display and waits until it has run its start-up command (jwm
    // also shows its tray then); "" when it runs, else why not.
    std::string StartWindowManager(const std::string& name)
    {
        const std::string program = FindProgram(name);
        if (program.empty())
            return name + " is not installed (scripts/install-deps)";
        const std::string mark = folder_.File(name + "-ready");
        std::vector<std::string> args{program};
        if (name == "openbox") {
            args.insert(args.end(), {"--sm-disable", "--startup", "/usr/bin/touch " + mark});
        } else {
            // A panel with the notification area along the bottom, and the mark once it runs.
            const std::string rc = folder_.File("jwmrc");
            WriteFile(rc, "<?xml version=\"1.0\"?>\n<JWM>\n<Tray x=\"0\" y=\"-1\" height=\"32\"><Dock/></Tray>\n"
                          "<StartupCommand>touch " +
                              mark + "</StartupCommand>\n</JWM>\n");
            args.insert(args.end(), {"-f", rc});
        }
        manager_ = std::make_unique<TXChild>(args, std::vector<std::string>{"DISPLAY=" + display_, "HOME=" + folder_.Path()},
                                             folder_.File(name + ".log"));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(mark)) {
            if (std::chrono::steady_clock::now() >= until)
                return name + " did not start: " + ReadFile(folder_.File(name + ".log"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // Runs a helper program on the display with a private data folder; its report. The test
    // fails when the helper hangs or ends with a status other than 0.
    std::string RunHelper(const std::string& name, const std::vector<std::string>& args = {})
    {
        const std::string data = folder_.File("data/");
        std::filesystem::create_directories(data);
        const std::string report = folder_.File(name + ".out");
        std::vector<std::string> command{HelperPath(name)};
        command.insert(command.end(), args.begin(), args.end());
        TXChild helper(command,
                       {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "LC_ALL=C.UTF-8", "QUORVANE_DATA_DIR=" + data,
                        "QUORVANE_RUNTIME_DIR=" + folder_.File("runtime"), "XDG_CONFIG_HOME=" + folder_.File("config"),
                        "HOME=" + folder_.Path(),
                        // The X libraries keep a few allocations to the end, which are not ours.
                        "ASAN_OPTIONS=detect_leaks=0"},
                       report);
        const bool ended = helper.Wait(std::chrono::seconds(240));
        EXPECT_TRUE(ended) << "the helper hung";
        if (ended) {
            EXPECT_TRUE(WIFEXITED(helper.Status()) && WEXITSTATUS(helper.Status()) == 0)
                << "status " << helper.Status() << "\n"
                << ReadFile(report);
        }
        return ReadFile(report);
    }

    TempDir& Folder() { return folder_; }
    // The display's name (":n") once the server runs.
    const std::string& Display() const { return display_; }

private:
    TempDir folder_;
    std::string display_;
    std::unique_ptr<TXChild> server_;
    std::unique_ptr<TXChild> manager_;
};

}  // namespace qvtest
