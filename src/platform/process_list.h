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
