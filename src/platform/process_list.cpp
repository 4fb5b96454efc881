/*
 * Reads /proc to tell which processes exist, what they are called and whether a recorded one is
 * still the same process. The full listing splits each stat line into strings, while the repeated
 * checks of recorded processes parse it in a stack buffer. A recorded process is recognised by its
 * id together with its start time, as ids are handed out again. A test can install a query that
 * replaces /proc for those recorded checks, but not for the listing or for ProcessStartTime; one
 * mutex guards that query.
 */
#include "platform/process_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <mutex>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace {

// The base name the link points to. A binary replaced on disk while it runs reads as
// "/path/name (deleted)"; that suffix is not part of the name.
std::string ExecutableBaseName(const std::string& exeLink)
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the text is built from the returned length.
    const ssize_t n = ::readlink(exeLink.c_str(), buffer, sizeof buffer);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    // "/usr/bin/hub (deleted)" is cut to "/usr/bin/hub" and then gives "hub".
    if (path.size() > deleted.size() && path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CommName(const std::string& procDir)
{
    std::ifstream in(procDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool ParsePid(const char* text, int& pid)
{
    // strtol would also take leading blanks and signs; requiring a first digit of 1 to 9 rejects
    // those, along with "self" and a process id of 0.
    if (*text < '1' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // The whole name has to be digits, so "12ab" fails on the leftover "ab"; the range check keeps
    // the cast to int exact.
    if (errno != 0 || *end != '\0' || value > INT_MAX)
        return false;
    pid = static_cast<int>(value);
    return true;
}

} // namespace

std::vector<TProcessEntry> ListProcessEntries()
{
    std::vector<TProcessEntry> entries;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return entries;
    while (const dirent* item = ::readdir(proc)) {
        int pid = 0;
        if (!ParsePid(item->d_name, pid))
            continue;
        // The state is checked before the name because a zombie can still have a readable comm,
        // which would put it in the list through the fallback below.
        const std::vector<std::string> stat = ProcessStatFields(item->d_name);
        if (stat.empty() || stat[0] == "Z" || stat[0] == "X")
            continue; // gone, or a zombie waiting for its parent
        const std::string dir = std::string("/proc/") + item->d_name;
        std::string name = ExecutableBaseName(dir + "/exe");
        if (name.empty())
            name = CommName(dir);
        if (name.empty())
            continue; // ended meanwhile
        entries.push_back({pid, std::move(name)});
    }
    ::closedir(proc);
    return entries;
}

std::vector<std::string> ProcessStatFields(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    std::vector<std::string> fields;
    if (!std::getline(in, line))
        return fields;
    // The command name in brackets may itself hold blanks and brackets.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return fields;
    // Splitting after the last bracket turns "42 (a) b) S 1" into "S" and "1", with the state
    // letter as entry 0.
    std::istringstream rest(line.substr(close + 1));
    for (std::string field; rest >> field;)
        fields.push_back(std::move(field));
    return fields;
}

std::string OwnExecutableName()
{
    return ExecutableBaseName("/proc/self/exe");
}

bool ProcessNameMatches(const std::string& processName, const std::string& wanted)
{
    // Equal sizes also make the index of the loop below valid for both texts.
    if (processName.size() != wanted.size())
        return false;
    for (size_t i = 0; i < wanted.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        if (lower(static_cast<unsigned char>(processName[i])) != lower(static_cast<unsigned char>(wanted[i])))
            return false;
    }
    return true;
}

namespace {
// Held while copiesQuery runs as well as while it is replaced, so a query must not call
// SetRunningCopiesForTesting, RecordedProcessRuns or Select itself: the mutex is not recursive.
std::mutex copiesQueryLock;
std::function<bool(std::vector<int>&)> copiesQuery;
} // namespace

void SetRunningCopiesForTesting(std::function<bool(std::vector<int>&)> query)
{
    std::lock_guard guard(copiesQueryLock);
    copiesQuery = std::move(query);
}

namespace {

// The state letter and start time of /proc/<pid>/stat, read without allocating; false when the
// process is gone or its line cannot be read.
bool ReadStateAndStart(int pid, char& state, unsigned long long& start)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One byte is held back for the terminator that the text functions below need.
    char line[1024];
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    line[n] = '\0';
    // The command name in brackets may itself hold blanks and brackets.
    const char* field = std::strrchr(line, ')');
    if (!field)
        return false;
    // Fields from the state letter (the kernel's field 3) to the start time (field 22).
    for (int number = 3; number <= 22; ++number) {
        // The first round steps over the closing bracket and the blank after it to reach the state
        // letter; later rounds step over the blank between two fields.
        while (*field == ' ' || *field == ')')
            ++field;
        // The line ended before field 22, so there is no start time to report.
        if (*field == '\0')
            return false;
        if (number == 3)
            state = *field;
        if (number == 22)
            start = std::strtoull(field, nullptr, 10);
        while (*field != ' ' && *field != '\0')
            ++field;
    }
    return true;
}

} // namespace

unsigned long long ProcessStartTime(int pid)
{
    char state = 0;
    unsigned long long start = 0;
    if (pid <= 0 || !ReadStateAndStart(pid, state, start) || state == 'Z' || state == 'X')
        return 0;
    return start;
}

namespace {

// The records' rule without the test table.
bool StartedAsRecorded(const TRecordedProcess& process)
{
    // ProcessStartTime gives 0 for a process that is gone, so a record with start 0 has to be
    // refused first or it would match any dead id.
    return process.Pid > 0 && process.Start != 0 && ProcessStartTime(process.Pid) == process.Start;
}

} // namespace

bool RecordedProcessRuns(const TRecordedProcess& process)
{
    // This process needs no start time in its record and no entry in the test table.
    if (process.Pid == static_cast<int>(::getpid()))
        return true;
    {
        std::lock_guard guard(copiesQueryLock);
        if (copiesQuery) {
            std::vector<int> table;
            return copiesQuery(table) && std::find(table.begin(), table.end(), process.Pid) != table.end();
        }
    }
    return StartedAsRecorded(process);
}

bool CopyProcessCheck::Select(const std::vector<TRecordedProcess>& candidates, std::vector<int>& running)
{
    const int self = static_cast<int>(::getpid());
    {
        std::lock_guard guard(copiesQueryLock);
        if (copiesQuery) {
            table_.clear();
            if (!copiesQuery(table_))
                return false;
            running.clear();
            for (const TRecordedProcess& candidate : candidates)
                if (candidate.Pid == self ||
                    std::find(table_.begin(), table_.end(), candidate.Pid) != table_.end())
                    running.push_back(candidate.Pid);
            return true;
        }
    }
    // An unreadable stat file looks the same as an ended process. This probe tells the two apart,
    // so that a missing /proc is reported as a failure instead of as every other candidate having
    // ended.
    if (::access("/proc/self/stat", R_OK) != 0)
        return false;
    running.clear();
    // Each candidate is judged separately, so one that is listed twice appears twice in the
    // result.
    for (const TRecordedProcess& candidate : candidates)
        if (candidate.Pid == self || StartedAsRecorded(candidate))
            running.push_back(candidate.Pid);
    return true;
}
