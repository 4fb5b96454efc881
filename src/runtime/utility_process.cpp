// The hub's system, process, network and URL helpers.
#include "runtime/utility.h"

#include "platform/exception.h"
#include "platform/named_lock.h"
#include "platform/process_list.h"
#include "platform/regex.h"
#include "platform/registry_store.h"
#include "runtime/system/command_line.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/registry.h"
#include "runtime/system/serial_port_map.h"
#include "runtime/system/started_programs.h"
#include "runtime/system/system_control.h"
#include "runtime/text_helpers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The policy values the kiosk lock sets while the shell is stopped, in the order they are written.
struct KioskPolicy
{
    const char* key;
    const char* name;
};
constexpr KioskPolicy KioskPolicies[] = {
    {"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\", "DisableTaskMgr"},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\", "DisableChangePassword"},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\", "NoLogoff"},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\", "NoClose"},
};

// The kiosk lock polls the shell this often and this many times.
constexpr int KioskPollMs = 100;
constexpr int KioskPolls = 100;

// The name a searched program is known by: the trimmed text after its last "/".
std::string SearchedName(const std::string& programName)
{
    const std::string trimmed = TrimText(programName);
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool NameMatches(const std::string& processName, const std::string& wanted)
{
    if (wanted.empty() || ProcessNameMatches(processName, wanted))
        return true;
    // Settings carried over from Windows name programs with ".exe", which Linux programs do not
    // have. Any other extension is part of the name: "worker.bin" is not "worker".
    const std::size_t bare = wanted.size() - 4;
    return wanted.size() > 4 && StrPos(wanted.substr(bare), ".exe", false) == 0 &&
           ProcessNameMatches(processName, wanted.substr(0, bare));
}

bool StartsWithNoCase(const std::string& text, const std::string& head)
{
    return text.size() >= head.size() && StrPos(text.substr(0, head.size()), head, false) == 0;
}

// The policies go before the shell's stop or start: when one cannot be written (another copy in
// the middle of a registry change, its lock tried once on the window's thread) the shell is left as
// it is, and the caller's next tick tries both again.
bool SetKioskPolicies(TUtility& hub, int value)
{
    bool written = true;
    for (const KioskPolicy& policy : KioskPolicies)
        written = hub.WriteRegInteger(policy.key, policy.name, value, true, TRootKey::LocalMachine) && written;
    return written;
}

// Owns the pieces of one posix_spawn call.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts program with the words of argumentsText in folder, stdout and stderr on outputFd when it
// is 0 or more, and notes it among the started programs until it is reaped. The child's id;
// throws Exception when it cannot be started.
pid_t StartProgram(const std::string& program, const std::string& argumentsText, const std::string& folder,
                   int outputFd)
{
    const std::vector<std::string> arguments = SplitArguments(argumentsText);
    SpawnSetup setup;
    if (!folder.empty() && posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str()) != 0)
        throw Exception("Unable to start " + program);
    if (outputFd >= 0 && (posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDOUT_FILENO) != 0 ||
                          posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDERR_FILENO) != 0))
        throw Exception("Unable to start " + program);
    // The child gets its three standard streams and nothing else of ours: no database file, serial
    // port or camera connection that a library opened without close-on-exec.
    if (posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1) != 0)
        throw Exception("Unable to start " + program);
    // The child starts as from a terminal: no blocked signals, default handlers for those a
    // program expects to find default.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    int rc = ETXTBSY;
    // A program written a moment ago may still be open for writing in a child forked meanwhile.
    for (int attempt = 0; attempt < 20 && rc == ETXTBSY; ++attempt) {
        rc = posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
        if (rc == ETXTBSY)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (rc != 0)
        throw Exception("Unable to start " + program + " - " + SysErrorMessage(rc));
    // Nobody else waits for the programs the hub starts; without this they would stay behind as
    // zombies. The note goes once the child is reaped.
    const unsigned long long serial = NoteStartedProgram(program, argumentsText, static_cast<int>(child));
    std::thread([child, serial] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        ForgetStartedProgram(serial);
    }).detach();
    return child;
}

} // namespace

int TUtility::CountProcesses(const std::string& programName)
{
    try {
        std::string wanted = programName;
        if (!IsValidFileName(TrimText(programName), false))
            wanted = OwnExecutableName();
        if (TrimText(wanted).empty())
            return 0;
        std::vector<int> ids;
        return ListProcesses(wanted, ids) ? static_cast<int>(ids.size()) : 0;
    } catch (...) {
        return 0;
    }
}

bool TUtility::FindProcess(const std::string& programName, int& processId)
{
    processId = 0;
    try {
        const std::string wanted = SearchedName(programName);
        for (const TProcessEntry& entry : ListProcessEntries()) {
            if (NameMatches(entry.Name, wanted)) {
                processId = entry.Pid;
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

bool TUtility::ListProcesses(const std::string& programName, std::vector<int>& processIds)
{
    try {
        processIds.clear();
        const std::string wanted = SearchedName(programName);
        const std::vector<TProcessEntry> entries = ListProcessEntries();
        // This process is always there, so an empty table means /proc could not be read.
        if (entries.empty())
            return false;
        for (const TProcessEntry& entry : entries) {
            if (NameMatches(entry.Name, wanted))
                processIds.push_back(entry.Pid);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool TUtility::DirectXVersion(int& major, int& minor, int& release, int& build)
{
    major = 4;
    minor = 9;
    release = 0;
    build = 904;
    return true;
}

int TUtility::SpawnProcess(const std::string& path, int& outputFile, const std::string& workingFolder,
                           const std::string& arguments, bool reuseRunning, const std::string& outputFileName,
                           bool redirect, bool /*show*/)
{
    outputFile = -1;
    int result = 0;
    Guard("TUtility::SpawnProcess", [&] {
        std::string program = TrimText(path);
        if (program.empty())
            return;
        // Only the process this copy started for the same program line counts as running.
        if (reuseRunning) {
            if (const int running = StartedProgramRunning(program, arguments)) {
                result = running;
                return;
            }
        }
        // The working folder changes before the program is looked up.
        if (program[0] != '/')
            program = std::filesystem::absolute(program).string();
        std::string folder = TrimText(workingFolder);
        if (folder.empty())
            folder = program.substr(0, program.rfind('/') + 1);
        const std::string output = TrimText(outputFileName);
        if (redirect && output.empty())
            return;

        int fd = -1;
        if (redirect) {
            fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                throw Exception("Unable to create " + output + " - " + SysErrorMessage(errno));
        }
        pid_t child = 0;
        try {
            child = StartProgram(program, arguments, folder, fd);
        } catch (...) {
            if (fd >= 0)
                ::close(fd);
            throw;
        }
        outputFile = fd;
        result = static_cast<int>(child);
    });
    return result;
}

bool TUtility::ShutdownWindows(const std::string& machineName, const std::string& /*message*/, bool force,
                               bool reboot, bool terminate, int timeoutSeconds)
{
    try {
        // Only this machine can be asked.
        if (!TrimText(machineName).empty())
            return false;
        if (!PowerBackEnd().RequestShutdown(reboot, force, "", timeoutSeconds))
            return false;
        if (terminate)
            TerminateApplication();
        return true;
    } catch (...) {
        return false;
    }
}

bool TUtility::IsShellRunning()
{
    try {
        TShellBackEnd& shell = ShellBackEnd();
        if (shell.ShellPath(*this).empty() || !KioskMutex || !KioskMutex->Acquire(TMutex::LockWait()))
            return false;
        TMutexRelease release(*KioskMutex);
        std::vector<int> ids;
        return shell.ListShell(*this, ids) && !ids.empty();
    } catch (...) {
        return false;
    }
}

bool TUtility::SetShellRunning(bool run)
{
    try {
        TShellBackEnd& shell = ShellBackEnd();
        if (shell.ShellPath(*this).empty())
            return true;  // no shell to stop or start: the kiosk state is kept by the state file alone
        if (!KioskMutex || !KioskMutex->Acquire(TMutex::LockWait()))
            return false;
        TMutexRelease release(*KioskMutex);
        std::vector<int> ids;
        if (!shell.ListShell(*this, ids))
            return false;
        const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(KioskPollMs)); };
        if (run) {
            if (!ids.empty())
                return true;
            if (!SetKioskPolicies(*this, 0) || !shell.StartShell(*this))
                return false;
            for (int poll = 0; poll < KioskPolls; ++poll) {
                pause();
                if (!shell.ListShell(*this, ids))
                    return false;
                if (!ids.empty())
                    return true;
            }
            return false;
        }
        if (ids.empty())
            return true;
        if (!SetKioskPolicies(*this, 1))
            return false;
        for (int round = 0; round < KioskPolls; ++round) {
            for (int id : ids)
                shell.TerminateShell(*this, id);
            pause();
            if (!shell.ListShell(*this, ids))
                return false;
            if (ids.empty())
                return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool TUtility::ParseCommandLine(std::vector<std::string>& switches)
{
    return Guard("TUtility::ParseCommandLine", [&] {
        switches.clear();
        switches = ParseCommandLineArguments(OwnCommandLineArguments());
    });
}

bool TUtility::ListSerialPorts(std::vector<std::string>& ports, bool check)
{
    bool result = false;
    Guard("TUtility::ListSerialPorts", [&] {
        if (!Registry)
            return;
        TSerialPortMap map(Registry->Store);
        map.Seed();
        const auto present = map.PresentPorts();
        if (present.empty())
            return;
        for (const auto& [device, com] : present) {
            if (!StartsWithNoCase(com, "COM"))
                continue;
            const std::string number = GetDigitsOf(com.substr(3), false);
            if (check && !IsValidSerialPort(number))
                continue;
            ports.push_back(number);
        }
        std::stable_sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
            return CompareSerialPortNames({a, b}, 0, 1) < 0;
        });
        result = true;
    });
    return result;
}

namespace {

// Whether the device is a terminal that this process could have to itself: a character device
// (a map entry naming a file, a pipe or /dev/null is no port) that opens for reading and writing,
// that nobody has made exclusive (TIOCEXCL) and that no other process holds under flock, the lock
// serial programs take on a port they use.
bool SerialDeviceFree(const std::string& device)
{
    struct stat before {};
    if (::stat(device.c_str(), &before) != 0 || !S_ISCHR(before.st_mode))
        return false;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    int exclusive = 0;
    const bool free = ::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == before.st_rdev &&
                      ::isatty(fd) == 1 && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0 &&
                      ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);  // also lets go of the flock
    return free;
}

} // namespace

bool TUtility::IsValidSerialPort(const std::string& port)
{
    bool result = false;
    Guard("TUtility::IsValidSerialPort", [&] {
        TMutex mutex(this, "MTXPelmarCom" + TrimText(port));
        if (!mutex.Acquire(TMutex::LockWait()))
            throw Exception("Unable to Acquire Com Port Mutex - " +
                            SysErrorMessage(static_cast<int>(mutex.LastError)));
        TMutexRelease release(mutex);
        if (!Registry)
            return;
        const std::string device = TSerialPortMap(Registry->Store).DeviceOf(StrToIntSafe(TrimText(port)));
        if (device.empty())
            return;
        result = SerialDeviceFree(device);
    });
    return result;
}

bool TUtility::IsAdministrator()
{
    try {
        if (::geteuid() == 0)
            return true;
        const int count = ::getgroups(0, nullptr);
        if (count <= 0)
            return false;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i) {
            const group* entry = ::getgrgid(groups[static_cast<std::size_t>(i)]);
            if (!entry || !entry->gr_name)
                continue;
            const std::string name = entry->gr_name;
            if (name == "sudo" || name == "wheel" || name == "admin")
                return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool TUtility::NormaliseUrl(std::string& url, bool secure)
{
    try {
        std::string text = TrimText(url);
        if (text.empty()) {
            url.clear();
            return true;
        }
        // A URL that already has either scheme loses it, so "https://camera" never becomes
        // "http://https://camera".
        if (StartsWithNoCase(text, "http://") && text.size() > 7)
            text.erase(0, 7);
        else if (StartsWithNoCase(text, "https://") && text.size() > 8)
            text.erase(0, 8);
        url = (secure ? "https://" : "http://") + text;
        return true;
    } catch (...) {
        return false;
    }
}

bool TUtility::IsValidUrl(std::string& url)
{
    // A camera's poller checks the same address ten times a second: the last verdict on this
    // thread is kept (the check depends on the text alone).
    struct TVerdict
    {
        std::string Url;
        std::string Checked;
        bool Valid = false;
    };
    thread_local TVerdict last;
    if (!last.Url.empty() && url == last.Url) {
        if (last.Valid)
            url = last.Checked;
        return last.Valid;
    }
    const std::string given = url;
    const bool valid = CheckUrl(url);
    last = TVerdict{given, url, valid};
    return valid;
}

bool TUtility::CheckUrl(std::string& url)
{
    try {
        std::string candidate = TrimText(url);
        if (candidate.empty())
            return false;
        TRegex regex;
        regex.CaseInsensitive = true;
        regex.SingleLine = true;
        const auto matches = [&](const std::string& expression) {
            regex.Subject = candidate;
            regex.Expression = expression;
            return regex.Search();
        };
        std::string head = "^http[s]*://";
        if (!matches(head + "[[:print:]]+$"))
            candidate = "http://" + candidate;
        if (matches(head + "[[:print:]]+:[[:print:]]+@.+$"))
            head += "[[:print:]]+:[[:print:]]+@";
        head += "[\\w|\\-|\\.]+";
        if (!matches(head + "[[:print:]]*$"))
            return false;
        url = candidate;
        return true;
    } catch (...) {
        return false;
    }
}
