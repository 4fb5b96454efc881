#include "runtime/system/started_programs.h"

#include "platform/process_list.h"
#include "runtime/text_helpers.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

struct TStartedProgram
{
    unsigned long long Serial = 0;
    std::string Line;  // the resolved program, a line break, the trimmed arguments
    int Pid = 0;
    unsigned long long Start = 0;  // 0 when it had ended before it was noted
};

// Children belong to the process, not to a thread's hub: the reapers of every thread report here.
std::mutex startedLock;
std::vector<TStartedProgram> started;
unsigned long long lastSerial = 0;

std::string ProgramLine(const std::string& program, const std::string& arguments)
{
    std::string resolved = TrimText(program);
    if (!resolved.empty() && resolved[0] != '/') {
        std::error_code error;
        resolved = std::filesystem::absolute(resolved, error).string();
    }
    return resolved + "\n" + TrimText(arguments);
}

} // namespace

unsigned long long NoteStartedProgram(const std::string& program, const std::string& arguments, int pid)
{
    const std::string line = ProgramLine(program, arguments);
    const unsigned long long start = ProcessStartTime(pid);
    std::lock_guard guard(startedLock);
    started.push_back({++lastSerial, line, pid, start});
    return lastSerial;
}

void ForgetStartedProgram(unsigned long long serial)
{
    std::lock_guard guard(startedLock);
    std::erase_if(started, [serial](const TStartedProgram& program) { return program.Serial == serial; });
}

int StartedProgramRunning(const std::string& program, const std::string& arguments)
{
    const std::string line = ProgramLine(program, arguments);
    std::lock_guard guard(startedLock);
    for (const TStartedProgram& entry : started)
        // Ended and not reaped yet counts as ended: the start time of a zombie reads as 0.
        if (entry.Line == line && entry.Start != 0 && ProcessStartTime(entry.Pid) == entry.Start)
            return entry.Pid;
    return 0;
}
