// The one message pump for nested waits on the user-interface thread.
#pragma once

#include <atomic>

// Handles the pending events once, without waiting.
void ProcessMessages();
// Handles events as they arrive for at most sliceMs, returning early when the application is
// terminating. Off the Qt main thread (or without an application) it only sleeps the slice.
void PumpMessages(int sliceMs);

// Waits until the flag holds the awaited value, the time-out has passed or the application is
// terminating: steps of pollMs, each pumping messages when processMessages is set (else a plain
// sleep). True when the flag holds the value on return. A time-out of 0 never sleeps; a null
// flag gives false.
bool WaitForFlag(const std::atomic<bool>* flag, bool value, bool processMessages, int timeoutMs, int pollMs);
bool WaitForFlag(const bool* flag, bool value, bool processMessages, int timeoutMs, int pollMs);
