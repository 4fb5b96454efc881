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

// When the process of the id started, in clock ticks after boot (the kernel's field 22 of
// /proc/<pid>/stat); 0 when it is gone or a zombie. With the id, it names one process for good:
// an id the kernel hands out again belongs to a process that started later.
unsigned long long ProcessStartTime(int pid);

// A process named by a record of the state file: its id and its start time as the record says.
struct TRecordedProcess
{
    int Pid = 0;
    unsigned long long Start = 0;
};

// Whether the recorded process still runs: this process always does; another one when a live
// process of the id started at the recorded time (a record without a start time names none).
// Whatever the executable is called: a copy is known by its record, never by its name.
bool RecordedProcessRuns(const TRecordedProcess& process);

// Tests stand a table of running process ids of their own in for /proc (an empty function
// restores it): a recorded process then runs when its id is in the table.
void SetRunningCopiesForTesting(std::function<bool(std::vector<int>&)> query);

// Which of the recorded processes still run, by the rule of RecordedProcessRuns, looked up one
// process at a time: a timer that asks several times a second reads only /proc/<pid>/stat of the
// ids it names.
class CopyProcessCheck
{
public:
    // running becomes the ids of those candidates that run, in their order (its memory is kept
    // for the next call); false, running untouched, when the processes cannot be looked at.
    bool Select(const std::vector<TRecordedProcess>& candidates, std::vector<int>& running);

private:
    std::vector<int> table_;  // the test table's answer
};
