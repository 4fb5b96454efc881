// The process-wide "application is terminating" flag. Every wait of the program (cross-process
// locks, nested message loops, worker waits) ends early once it is set.
#pragma once

bool ApplicationTerminated();
// Setting it also wakes the user-interface thread, so a nested wait there ends at once.
void SetApplicationTerminated(bool terminated);

// True on the thread of the Qt application object (false while there is none).
bool IsGuiThread();

// The one blocking step of every nested wait. On the user-interface thread: handles the pending
// events, then sleeps in the event loop until more arrive or timeoutMs have passed, and handles
// those; it never spins. It returns at once when the application is terminating, and a time-out
// of 0 only handles what is pending. Elsewhere it sleeps timeoutMs.
void WaitPumped(int timeoutMs);
