// The two places where the program reaches past itself into the desktop session: powering the
// machine off and the kiosk lock's desktop shell. Each goes through a back end that tests replace.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TUtility;

// Powers the machine off or reboots it.
class TPowerBackEnd
{
public:
    virtual ~TPowerBackEnd() = default;
    // True when the request was handed to the system; it then completes on its own.
    virtual bool RequestShutdown(bool reboot, bool force, const std::string& message, int timeoutSeconds) = 0;
};

// logind over D-Bus: polkit decides whether this user may power the machine off. Only a plain
// "yes" to CanPowerOff/CanReboot lets the request go out ("challenge" would need a password
// nobody is there to give); the request's own answer is waited for, and a refusal gives false.
class TLogindPowerBackEnd : public TPowerBackEnd
{
public:
    // An empty address means the system bus; tests name a private bus of their own.
    explicit TLogindPowerBackEnd(std::string busAddress = std::string());
    bool RequestShutdown(bool reboot, bool force, const std::string& message, int timeoutSeconds) override;

private:
    std::string busAddress_;
};

// Locks the desktop session (the screen locker takes over until the user logs back in).
class TSessionLockBackEnd
{
public:
    virtual ~TSessionLockBackEnd() = default;
    // True when the lock was handed to the system.
    virtual bool LockSession() = 0;
};

// logind over D-Bus: the caller's own session ("auto") is locked; the desktop's screen locker
// answers logind's Lock signal.
class TLogindSessionLock : public TSessionLockBackEnd
{
public:
    bool LockSession() override;
};

// The desktop shell that the kiosk lock stops and starts again.
class TShellBackEnd
{
public:
    virtual ~TShellBackEnd() = default;
    // The shell's program path; empty when no shell is configured.
    virtual std::string ShellPath(TUtility& hub) = 0;
    // The ids of the running shell processes; false when they cannot be listed.
    virtual bool ListShell(TUtility& hub, std::vector<int>& processIds) = 0;
    // Starts the shell; false when it could not be started.
    virtual bool StartShell(TUtility& hub) = 0;
    // Ends one shell process.
    virtual bool TerminateShell(TUtility& hub, int processId) = 0;
};

// The shell is the program named by the registry value "Shell" of HKEY_LOCAL_MACHINE
// "Software\Microsoft\Windows NT\CurrentVersion\Winlogon" (a full path). Linux desktops have no
// one shell process, so nothing is configured by default. Processes are found by the program's
// base name, started without arguments in their own folder and ended with SIGTERM.
class TProcessShellBackEnd : public TShellBackEnd
{
public:
    // Read again only when the settings file has changed (another file, or the same one
    // rewritten): the coordination tick asks for it four times a second.
    std::string ShellPath(TUtility& hub) override;
    bool ListShell(TUtility& hub, std::vector<int>& processIds) override;
    bool StartShell(TUtility& hub) override;
    bool TerminateShell(TUtility& hub, int processId) override;

private:
    std::mutex readLock_;
    bool read_ = false;
    std::string readFile_;      // the settings file the path was read from
    std::string readIdentity_;  // that file's identity then ("" when it was missing)
    std::string readPath_;
};

// The process-wide back ends; setting null restores the default one.
TPowerBackEnd& PowerBackEnd();
void SetPowerBackEnd(std::unique_ptr<TPowerBackEnd> backEnd);
TShellBackEnd& ShellBackEnd();
void SetShellBackEnd(std::unique_ptr<TShellBackEnd> backEnd);
TSessionLockBackEnd& SessionLockBackEnd();
void SetSessionLockBackEnd(std::unique_ptr<TSessionLockBackEnd> backEnd);

// Marks the application as terminating and ends its event loop, when there is one.
void TerminateApplication();
