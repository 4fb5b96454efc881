// TMutex: one named lock shared by every running copy and thread of the program (the state file,
// the log, start-up and stop, the kiosk lock, serial ports, the engine's folders). It opens the
// lock lazily, waits in short slices so that a closing application is never held up for long,
// and counts a lock whose holder died as acquired.
//
// An object belongs to one thread: a second acquire through the same object returns at once and
// the first release frees the lock. Threads open the same name through objects of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class NamedLock;
class TUtility;

class TMutex
{
public:
    TMutex();
    TMutex(TUtility* hub, std::string name);
    ~TMutex();
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    bool Open();
    bool Close();
    // Waits up to timeoutMs in slices of Slice() ms (always at least one slice). False after a
    // reported time-out or failure, or without a report when the application is terminating.
    // On a thread that may not wait (NamedLockWaits) it makes one attempt, and a lock held
    // elsewhere gives false without a report. A lock that this process has found held for
    // LockWait(), counted from its first failed attempt since it last had the lock (tries once
    // included), is logged once with the process that holds it; a wait of LockWait() that runs
    // out is logged at once. Nothing more is logged until this process has had the lock again.
    bool Acquire(int timeoutMs);
    // Always true; a failed release is recorded in LastError and reported unless quiet.
    bool Release(bool quiet = false);

    bool IsAcquired() const { return acquired_; }
    bool IsOpen() const { return handle_ != nullptr; }

    // The time every caller waits for a lock (32000 ms) and the length of one wait slice
    // (100 ms). Tests shorten them; 0 or less restores the default.
    static int LockWait();
    static int Slice();
    static void SetTimingForTesting(int lockWaitMs, int sliceMs);

    TUtility* Hub = nullptr;  // error sink; null: failures are only recorded
    // Where the note of a lock held past its wait goes when not to the hub's log: a thread that
    // does not own the log hands its line to the one that does.
    std::function<void(const std::string& note)> HeldNote;
    std::string Name;         // may be set before the first acquire
    std::uint32_t LastError = 0;  // errno value of the last failure or wait, 0 after success

private:
    // Notes the holder once the lock has been held past its wait (see Acquire): triedSince is
    // when the failed attempt began, waitedWhole whether it waited the whole wait itself.
    void NoteHolder(std::chrono::steady_clock::time_point triedSince, bool waitedWhole);
    void ForgetHolder();

    std::unique_ptr<NamedLock> handle_;
    bool acquired_ = false;
};

// Releases the mutex when the scope ends, so that every path out of a locked step lets go.
class TMutexRelease
{
public:
    explicit TMutexRelease(TMutex& mutex) : mutex_(mutex) {}
    ~TMutexRelease() { mutex_.Release(); }
    TMutexRelease(const TMutexRelease&) = delete;
    TMutexRelease& operator=(const TMutexRelease&) = delete;

private:
    TMutex& mutex_;
};
