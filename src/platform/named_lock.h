// A lock that several processes and threads share by name: flock on a per-user lock file in
// RuntimeFolder(). Ownership follows the semantics the program was designed around:
// - it is held by a thread, not by a file: the thread that holds a name may acquire it again
//   through any other object of the same name at once (each acquire then needs one release);
// - another thread, in this process or another, waits until every acquire has been released;
// - a holder that dies (a killed process, a thread that ends holding it) frees it; the next
//   acquire reports Abandoned, which callers treat as acquired.
// Every object opens its own file, so objects may be opened and closed independently.
#pragma once

#include <memory>
#include <string>

class NamedLock
{
public:
    enum class WaitResult { Acquired, Abandoned, TimedOut, Failed };

    // Opens (creating when missing) the lock file of the name. An empty name gives a lock that
    // only this object can reach. Null with error set to an errno value on failure.
    static std::unique_ptr<NamedLock> Open(const std::string& name, int& error);

    // Closes the file. What the calling thread holds through this name stays held until it is
    // released (from the same thread) or the thread ends.
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Waits at most timeoutMs for the name. Failed leaves error set to an errno value.
    WaitResult Wait(int timeoutMs, int& error);

    // Gives back one acquire of the calling thread: 0, or EPERM when the calling thread does not
    // hold the name.
    int Release();

    const std::string& Name() const { return name_; }

    // The process that holds the name's file lock, as the system's lock table says (also a holder
    // that is no copy of the program, such as flock(1) in a shell); 0 when none does or the table
    // does not say.
    int HolderPid() const;

    // The lock file used for a name (the name is escaped so that any text is one file name).
    static std::string LockFilePath(const std::string& name);

private:
    NamedLock(std::string name, std::string key, int fd);

    std::string name_;
    std::string key_;  // the name in the process's table; unique per object for unnamed locks
    int fd_ = -1;
};

// Whether the calling thread may wait for a name that another thread or process holds. While a
// NamedLockWaits(false) lives on a thread, every Wait there makes one attempt and returns at once:
// the window's thread does its regular work that way, so that a copy stopped while it holds a lock
// (in a debugger, by Ctrl+Z) stands no other window still. Scopes nest; the innermost rules.
class NamedLockWaits
{
public:
    explicit NamedLockWaits(bool allowed);
    ~NamedLockWaits();
    NamedLockWaits(const NamedLockWaits&) = delete;
    NamedLockWaits& operator=(const NamedLockWaits&) = delete;

    static bool Allowed();

private:
    bool previous_;
};

// The system's message text for an errno value ("Timer expired" for ETIME, the code a timed-out
// wait reports).
std::string SysErrorMessage(int code);
