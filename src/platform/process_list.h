// The running processes of the machine, read from /proc.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct TProcessEntry
{
    int Pid = 0;
    std::string Name; // executable base name
};

// Every live process (zombies left out), in no particular order. The name is the base name of
// /proc/<pid>/exe, or /proc/<pid>/comm when the link cannot be read (another user's process, a
// kernel thread); comm is cut to 15 characters by the kernel. Processes that end while the list
// is read are skipped.
std::vector<TProcessEntry> ListProcessEntries();

// The fields of /proc/<pid>/stat that follow the command name, from the state letter on (so the
// kernel's field n is entry n - 3); pid may be "self". Empty when the process is gone.
std::vector<std::string> ProcessStatFields(const std::string& pid);

// The base name of this process's own executable; empty when it cannot be read.
std::string OwnExecutableName();

// Whether a process name equals the wanted name as a whole, letter case ignored (ASCII).
bool ProcessNameMatches(const std::string& processName, const std::string& wanted);

// The running copies of this program: the processes whose executable has this process's own
// base name, this process always among them (whatever its file is called now). The one rule by
// which the slot choice, the record clean-up and the copy counts find each other; false with
// only this process when the processes cannot be listed.
bool RunningCopies(std::vector<int>& processIds);

// Tests stand a process table of their own in for the running copies (an empty function restores
// /proc).
void SetRunningCopiesForTesting(std::function<bool(std::vector<int>&)> query);

// Which of the process ids a caller already knows are running copies of this program, by the
// same rule as RunningCopies, looked up one process at a time instead of listing every process:
// a timer that asks several times a second reads only /proc/<pid>/stat of the ids it names. A
// process's executable is read once; its start time tells a reused id from the process first
// seen. Zombies do not count; this process does whenever it is named. The test table of
// SetRunningCopiesForTesting is honoured.
class CopyProcessCheck
{
public:
    // running becomes those of candidates that are copies, in their order (its memory is kept
    // for the next call); false, running untouched, when the processes cannot be looked at.
    bool Select(const std::vector<int>& candidates, std::vector<int>& running);

private:
    struct Known
    {
        int Pid = 0;
        unsigned long long Start = 0;  // clock ticks after boot, the kernel's field 22
        bool Copy = false;
    };
    bool IsCopy(int pid);
    std::vector<Known> known_;
    std::vector<int> table_;  // the test table's answer
    std::string own_;
};
