// The programs this process started, kept while they run. A program line of the user is
// "running" while the process started for that line runs: never because some process of the
// same name runs (any user's bash, perl or python3 would hold every script back).
#pragma once

#include <string>

// Notes the child started for the program (as SpawnProcess resolves it) with the arguments;
// the serial it returns is handed to ForgetStartedProgram once the child has been reaped.
unsigned long long NoteStartedProgram(const std::string& program, const std::string& arguments, int pid);
void ForgetStartedProgram(unsigned long long serial);

// The id of the process started for the program with these arguments that still runs; 0 when
// there is none. The program is resolved as SpawnProcess does (a relative path from the current
// folder), the arguments compared trimmed.
int StartedProgramRunning(const std::string& program, const std::string& arguments);
