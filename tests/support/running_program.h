// The real program, started as its user starts it: its own executable beside the calling test or
// benchmark, on the offscreen platform, with a data folder, a runtime folder and a configuration
// home of the caller's, so that it shares nothing with other copies on the machine: copies know
// each other by the process records of their data folder's state file. It runs under a name of its
// own (a hard link, with the files it loads from its folder linked beside it), so the programs of
// other suites running at the same time are told apart in a process listing. The caller stops it
// with SIGTERM (the orderly way) or SIGKILL, and can read its CPU time while it runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvtest {

// Polls until the condition holds or the deadline passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
                      std::chrono::milliseconds step = std::chrono::milliseconds(20))
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(step);
    }
}

class TRunningProgram
{
public:
    // folder: the data folder (ending in "/"); the runtime folder and configuration home are made
    // beside it. The program's output goes to folder + "program.out".
    // name: the program's file name, "qv-<the caller's pid>" when empty; copies started in one
    // data folder count each other whatever their names.
    explicit TRunningProgram(std::string folder, std::string name = std::string())
        : folder_(std::move(folder)), name_(std::move(name))
    {
    }
    ~TRunningProgram() { Kill(); }
    TRunningProgram(const TRunningProgram&) = delete;
    TRunningProgram& operator=(const TRunningProgram&) = delete;

    // The program built beside the calling executable.
    static std::string ProgramPath()
    {
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        return (error ? std::filesystem::path(".") : self.parent_path()).string() + "/quorvane";
    }

    // Further variables of the program's environment, set after the ones above.
    std::vector<std::pair<std::string, std::string>> Environment;
    // The program's command line after its name.
    std::vector<std::string> Arguments;
    // A command the program is started through ("unshare", "--user", ...), found on the PATH;
    // empty: the program is started itself.
    std::vector<std::string> Wrapper;

    const std::string& DataFolder() const { return folder_; }
    std::string LogFile() const { return folder_ + "Quorvane.log"; }
    std::string OutputFile() const { return folder_ + "program.out"; }

    bool Start()
    {
        const std::string program = OwnProgram();
        if (program.empty())
            return false;
        const std::string runtime = folder_ + "../runtime";
        const std::string config = folder_ + "../config";
        std::filesystem::create_directories(folder_);
        std::filesystem::create_directories(config);
        const std::string output = OutputFile();
        pid_ = ::fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("QUORVANE_DATA_DIR", folder_.c_str(), 1);
            ::setenv("QUORVANE_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::unsetenv("DISPLAY");
            for (const auto& [name, value] : Environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            // The ending signals wait until the program's handlers take them, so that one sent at
            // any moment after the start finds the program, never a process still loading it.
            sigset_t ending;
            sigemptyset(&ending);
            for (const int signal : {SIGTERM, SIGINT, SIGHUP})
                sigaddset(&ending, signal);
            ::sigprocmask(SIG_BLOCK, &ending, nullptr);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            std::vector<char*> argv;
            for (std::string& part : Wrapper)
                argv.push_back(part.data());
            argv.push_back(const_cast<char*>(program.c_str()));
            for (std::string& argument : Arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return true;
    }

    // The program under a name of this caller's, in a folder beside the data folder.
    std::string OwnProgram() const
    {
        namespace fs = std::filesystem;
        const fs::path built = ProgramPath();
        const fs::path folder = fs::path(folder_).parent_path().parent_path() / "program";
        const fs::path own = folder / (name_.empty() ? "qv-" + std::to_string(::getpid()) : name_);
        std::error_code error;
        if (fs::exists(own, error))
            return own.string();
        fs::create_directories(folder, error);
        fs::create_hard_link(built, own, error);
        if (error && !fs::copy_file(built, own, error))
            return std::string();
        for (const char* name : {"libRalvik.so", "Quorvane.dat", "WWW", "alarm.wav", "klaxon.wav", "help", "ruzado"}) {
            const fs::path shipped = built.parent_path() / name;
            if (fs::exists(shipped, error))
                fs::create_symlink(shipped, folder / name, error);
        }
        return own.string();
    }

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const
    {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }
    // Waits up to timeout for the end; the wait status, or -1 when the program did not end.
    int WaitForEnd(std::chrono::milliseconds timeout)
    {
        int status = status_;
        if (pid_ > 0 && !WaitUntil([&] { return Ended(status); }, timeout))
            return -1;
        return status;
    }
    bool Started() const { return pid_ > 0; }

    // Whether the program has ended; its wait status in status.
    bool Ended(int& status)
    {
        if (pid_ <= 0)
            return true;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            status_ = status;
            return true;
        }
        return false;
    }

    // SIGTERM, then a wait of up to timeout for the end; the wait status, or -1 when the program
    // did not end (it is then killed).
    int Terminate(std::chrono::milliseconds timeout)
    {
        if (pid_ <= 0)
            return status_;
        ::kill(pid_, SIGTERM);
        int status = 0;
        if (WaitUntil([&] { return Ended(status); }, timeout))
            return status;
        Kill();
        return -1;
    }

    void Kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = status;
    }

    // User and system CPU time of the running program so far, in seconds; -1 when unknown.
    double CpuSeconds() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name may hold spaces; the fields after it are counted from its ")".
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            return -1;
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> values;
        for (std::string value; fields >> value;)
            values.push_back(value);
        // Fields 14 and 15 of the file (utime, stime) are the 12th and 13th after the name.
        if (values.size() < 13)
            return -1;
        const double ticks = static_cast<double>(std::stoull(values[11]) + std::stoull(values[12]));
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    // The program's log, whole.
    std::string Log() const { return ReadText(LogFile()); }
    std::string Output() const { return ReadText(OutputFile()); }

    // The number of log lines that hold the text.
    int LogLines(const std::string& text) const
    {
        std::istringstream lines(Log());
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find(text) != std::string::npos)
                ++count;
        return count;
    }

private:
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string folder_;
    std::string name_;
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace qvtest
