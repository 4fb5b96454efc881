// Second process for the instance-slot tests: a copy of the program's start-up without windows.
// Builds its hub (which counts the running copies), writes the ready file, waits for the go file,
// claims a slot and writes "<slot> <pid>" to the out file ("0 refused" when the start is refused);
// then holds the slot until the stop file exists and gives it back as the orderly close does.
// Usage: qvhelper_instance_slot <ready file> <go file> <out file> <stop file>
#include "engine/instance_slots.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/utility.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Waits as long as the test asks: a copy that holds its slot through a long test must not end
// on a time of its own (it would leave its bit to be taken). The test ends the copies it leaves
// behind, and a copy ends with the test process that started it.
bool WaitForFile(const char* path)
{
    while (access(path, F_OK) != 0) {
        if (getppid() == 1)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void WriteText(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".part";
    std::ofstream(temp) << text;
    std::rename(temp.c_str(), path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    // Dozens of copies may queue for the lock on a busy machine: the test, not the lock, says
    // how long is too long.
    TMutex::SetTimingForTesting(600000, 100);
    TUtility hub;
    WriteText(argv[1], "ready\n");
    if (!WaitForFile(argv[2]))
        return 3;
    bool first = false;
    std::string refusal;
    TInstanceSlot slot(hub);
    if (!slot.Claim(first, refusal)) {
        WriteText(argv[3], refusal.empty() ? "0\n" : "0 refused\n");
        return 4;
    }
    WriteText(argv[3], std::to_string(hub.InstanceId) + " " + std::to_string(getpid()) + (first ? " first" : "") + "\n");
    if (!WaitForFile(argv[4]))
        return 5;
    const bool released = slot.Release();
    delete hub.ProcRegData;
    delete hub.InstRegData;
    return released ? 0 : 6;
}
