// The process-wide "application is terminating" flag. Every wait of the program (cross-process
// locks, nested message loops, worker waits) ends early once it is set.
#pragma once

bool ApplicationTerminated();
void SetApplicationTerminated(bool terminated);
