// The running copies of the program in this data folder: the process records of the state file
// whose process still runs with the start time the record gives, whatever the executable is
// called. The one answer to "who else is running?" for the window, the alarm inputs, the camera
// folder and the web server; never a process found by its name, which would take other users'
// programs, other data folders' copies and unrelated programs of the same name for copies.
#pragma once

#include <vector>

struct TLiveCopy
{
    int Pid = 0;
    unsigned long long Start = 0;  // the process's start time (ProcessStartTime)
    int InstanceId = 0;            // the slot its record names
};

// Replaces the copies as the process list found them at its last read (the coordination timer
// reads it four times a second).
void PublishLiveCopies(std::vector<TLiveCopy> copies);

// Of the published copies, those whose process still runs (RecordedProcessRuns), in the
// records' order; this process is always among them. Any thread may ask.
std::vector<TLiveCopy> LiveCopies();

// The process ids of LiveCopies (never empty: this process counts), and their number.
std::vector<int> ListCopies();
int CountCopies();
