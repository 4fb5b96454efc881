// A private PulseAudio daemon with one null sink, for tests that need a real sound path on a
// machine without a sound card. The daemon runs in a temporary folder of its own (runtime folder,
// home, socket) so parallel suites never meet, and ALSA's "default" PCM and mixer reach it
// through the pulse plug-in. Also small helpers to run child processes and to judge a recording
// of the sink's monitor.
#pragma once

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace qvtest {

// A child process started without a shell; killed (by its own id) if still running at the end.
class TChild
{
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait(std::chrono::milliseconds(2000));
        }
    }

    // Starts the program with the arguments; the environment is this process's with the given
    // entries set (an empty value removes the entry). Standard output goes to stdoutFile when given.
    // The signals in `blocked` start blocked in the child.
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& stdoutFile = {}, const std::string& stderrFile = {},
               const sigset_t* blocked = nullptr)
    {
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            if (!env.count(name))
                envText.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (!value.empty())
                envText.push_back(name + "=" + value);
        std::vector<char*> args, envp;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : envText)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!stdoutFile.empty())
            posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!stderrFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (blocked) {
            posix_spawnattr_setsigmask(&attributes, blocked);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        }
        int rc = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }

    bool Running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            status_ = status;
            return false;
        }
        return r == 0;
    }

    void Signal(int signal)
    {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }

    // The wait status once the child ended within the time; nothing when it still runs.
    std::optional<int> Wait(std::chrono::milliseconds timeout)
    {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (Running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pid_ > 0)
            return std::nullopt;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

inline bool ProgramOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

class TPulseServer
{
public:
    static constexpr const char* kSink = "qvnull";

    TPulseServer()
    {
        if (!ProgramOnPath("pulseaudio")) {
            reason_ = "pulseaudio is not installed (scripts/install-deps installs it)";
            return;
        }
        std::filesystem::create_directories(dir_.File("run"));
        std::filesystem::create_directories(dir_.File("home"));
        ::chmod(dir_.File("run").c_str(), 0700);
        socket_ = dir_.File("run/native");
        std::vector<std::string> argv = {
            "pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "-n",
            "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-target=stderr",
            std::string("--load=module-null-sink sink_name=") + kSink,
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
        if (!daemon_.Start(argv, ServerEnvironment(), {}, dir_.File("pulseaudio.log"))) {
            reason_ = "pulseaudio could not be started";
            return;
        }
        // The daemon is ready once its socket accepts connections.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (!daemon_.Running())
                break;
            if (SocketAccepts()) {
                running_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        reason_ = "pulseaudio did not come up: " + ReadFile(dir_.File("pulseaudio.log"));
    }

    ~TPulseServer()
    {
        LeaveThisProcess();
        daemon_.Signal(SIGTERM);
        daemon_.Wait(std::chrono::milliseconds(3000));
    }

    bool Running() const { return running_; }
    const std::string& Reason() const { return reason_; }
    // Why what plays cannot be recorded from the null sink's monitor here; empty when it can.
    std::string RecordingUnavailable() const
    {
        if (!running_)
            return "no sound server: " + reason_;
        if (!ProgramOnPath("parec"))
            return "parec is not installed (scripts/install-deps installs it)";
        return "";
    }
    std::string Server() const { return "unix:" + socket_; }
    const TempDir& Folder() const { return dir_; }

    // The environment a client process needs to reach this daemon (and nothing else).
    std::map<std::string, std::string> ClientEnvironment() const
    {
        auto env = ServerEnvironment();
        env["PULSE_SERVER"] = Server();
        return env;
    }

    // Points this process's ALSA at the daemon. ALSA decides at configuration load whether a
    // sound server runs, so the loaded configuration is dropped to be read again.
    void UseInThisProcess()
    {
        ::setenv("PULSE_SERVER", Server().c_str(), 1);
        snd_config_update_free_global();
        inProcess_ = true;
    }

    void LeaveThisProcess()
    {
        if (!inProcess_)
            return;
        ::unsetenv("PULSE_SERVER");
        snd_config_update_free_global();
        inProcess_ = false;
    }

    // Starts recording the sink's monitor as 8 kHz mono 16-bit samples into the file.
    bool StartRecording(TChild& recorder, const std::string& rawFile) const
    {
        return recorder.Start({"parec", "-s", Server(), "-d", std::string(kSink) + ".monitor",
                               "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                               "--latency-msec=20"},
                              ClientEnvironment(), rawFile);
    }

    // Returns once samples arrive. An idle null sink renders in blocks of up to two seconds and
    // only takes up the recorder's short latency at its next block; suspending and resuming the
    // sink starts that block at once.
    bool WaitForRecording(const std::string& rawFile) const
    {
        auto arrived = [&] {
            std::error_code ec;
            auto size = std::filesystem::file_size(rawFile, ec);
            return !ec && size > 0;
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!arrived()) {
            for (const char* state : {"1", "0"}) {
                TChild pactl;
                pactl.Start({"pactl", "-s", Server(), "suspend-sink", kSink, state}, ClientEnvironment());
                pactl.Wait(std::chrono::seconds(3));
            }
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (arrived())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    bool Record(TChild& recorder, const std::string& rawFile) const
    {
        return StartRecording(recorder, rawFile) && WaitForRecording(rawFile);
    }

private:
    std::map<std::string, std::string> ServerEnvironment() const
    {
        return {{"HOME", dir_.File("home")},
                {"XDG_RUNTIME_DIR", dir_.File("run")},
                {"PULSE_RUNTIME_PATH", dir_.File("run")},
                {"XDG_CONFIG_HOME", dir_.File("home/.config")},
                {"PULSE_SERVER", ""},
                {"DBUS_SESSION_BUS_ADDRESS", ""},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}};
    }

    bool SocketAccepts() const
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket_.c_str(), sizeof(addr.sun_path) - 1);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        return ok;
    }

    TempDir dir_;
    TChild daemon_;
    std::string socket_;
    std::string reason_;
    bool running_ = false;
    bool inProcess_ = false;
};

// A recording of 8 kHz mono 16-bit samples cut into 100 ms windows: the RMS level of each.
inline std::vector<double> WindowLevels(const std::string& rawFile)
{
    std::string bytes = ReadFile(rawFile);
    std::vector<double> levels;
    constexpr std::size_t kWindow = 800;
    std::size_t samples = bytes.size() / 2;
    for (std::size_t start = 0; start + kWindow <= samples; start += kWindow) {
        double sum = 0;
        for (std::size_t i = start; i < start + kWindow; ++i) {
            std::int16_t s;
            std::memcpy(&s, bytes.data() + 2 * i, 2);
            sum += double(s) * double(s);
        }
        levels.push_back(std::sqrt(sum / kWindow));
    }
    return levels;
}

// The same windows: true where a window holds sound.
inline std::vector<bool> LoudWindows(const std::string& rawFile)
{
    std::vector<bool> loud;
    for (double level : WindowLevels(rawFile))
        loud.push_back(level > 300.0);
    return loud;
}

inline std::size_t RecordedWindows(const std::string& rawFile)
{
    std::error_code ec;
    auto size = std::filesystem::file_size(rawFile, ec);
    return ec ? 0 : std::size_t(size) / 1600;
}

// Waits until the recording holds a loud window at or after window `from`.
inline bool WaitForLoud(const std::string& rawFile, std::size_t from, std::chrono::milliseconds within)
{
    auto until = std::chrono::steady_clock::now() + within;
    do {
        auto loud = LoudWindows(rawFile);
        for (std::size_t i = from; i < loud.size(); ++i)
            if (loud[i])
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Waits until the recording has grown by at least `count` windows past window `from`.
inline bool WaitForWindows(const std::string& rawFile, std::size_t from, std::size_t count,
                           std::chrono::milliseconds within)
{
    auto until = std::chrono::steady_clock::now() + within;
    while (RecordedWindows(rawFile) < from + count) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits until the last `count` windows of the recording are all quiet.
inline bool WaitForQuiet(const std::string& rawFile, std::size_t count, std::chrono::milliseconds within)
{
    auto until = std::chrono::steady_clock::now() + within;
    do {
        auto loud = LoudWindows(rawFile);
        if (loud.size() >= count && std::none_of(loud.end() - long(count), loud.end(), [](bool l) { return l; }))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// A sine tone as a 16-bit mono WAV file.
inline void WriteToneWav(const std::string& path, double seconds, int rate = 16000, double hz = 660)
{
    auto samples = static_cast<std::uint32_t>(seconds * rate);
    std::string data;
    auto put16 = [&](std::uint16_t v) { data.push_back(char(v & 0xff)); data.push_back(char(v >> 8)); };
    auto put32 = [&](std::uint32_t v) { put16(std::uint16_t(v & 0xffff)); put16(std::uint16_t(v >> 16)); };
    data += "RIFF";
    put32(36 + samples * 2);
    data += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(std::uint32_t(rate));
    put32(std::uint32_t(rate) * 2);
    put16(2);
    put16(16);
    data += "data";
    put32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i)
        put16(std::uint16_t(std::int16_t(12000 * std::sin(2 * M_PI * hz * i / rate))));
    WriteFile(path, data);
}

} // namespace qvtest
