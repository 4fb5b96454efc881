/*
 * Carries out the requests that leave the program: shutdown, reboot and session lock go to logind
 * over D-Bus, while the desktop shell is listed, started and ended as a process. Callers reach
 * these through three process-wide back ends, each made on first use under one lock and
 * replaceable by a Set function. Listing and starting the shell depend on the path from ShellPath,
 * which is kept until the settings file changes. TerminateApplication stands apart and ends only
 * this program.
 */
#include "runtime/system/system_control.h"

#include "platform/application_state.h"
#include "platform/file_identity.h"
#include "platform/registry_store.h"
#include "runtime/shared/registry.h"
#include "runtime/utility.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const LogindService = "org.freedesktop.login1";
const char* const LogindPath = "/org/freedesktop/login1";
const char* const LogindManager = "org.freedesktop.login1.Manager";
// How long the question whether this user may power off, and the request itself, may take.
constexpr int LogindQueryTimeoutMs = 5000;
constexpr int LogindRequestTimeoutMs = 25000;

const char* const WinlogonKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\";

// Guards the three pointers, not the use of the objects behind them. A reference handed out
// earlier dangles once the matching Set function replaces the object, so a replacement has to wait
// until no caller still uses it.
std::mutex backEndLock;
std::unique_ptr<TPowerBackEnd> powerBackEnd;
std::unique_ptr<TShellBackEnd> shellBackEnd;
std::unique_ptr<TSessionLockBackEnd> sessionLockBackEnd;

} // namespace

TLogindPowerBackEnd::TLogindPowerBackEnd(std::string busAddress) : busAddress_(std::move(busAddress)) {}

bool TLogindPowerBackEnd::RequestShutdown(bool reboot, bool /*force*/, const std::string& /*message*/,
                                          int /*timeoutSeconds*/)
{
    // logind closes the sessions itself and announces the shutdown in its own words; it has no
    // per-request notice or delay for an unprivileged caller.
    static std::atomic<int> serial{0};
    // Qt hands back the existing connection when a name is already in use, so each call takes a
    // new number: the first gets 1, the next 2.
    const QString connectionName = QString("quorvane-logind-%1").arg(++serial);
    QDBusConnection bus = busAddress_.empty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(QString::fromStdString(busAddress_), connectionName);
    // Qt keeps a named connection until it is disconnected, so every return path has to drop the
    // private one. The shared system bus connection is left alone.
    struct Disconnect
    {
        bool own;
        QString name;
        ~Disconnect()
        {
            if (own)
                QDBusConnection::disconnectFromBus(name);
        }
    } disconnect{!busAddress_.empty(), connectionName};
    if (!bus.isConnected())
        return false;
    QDBusMessage query = QDBusMessage::createMethodCall(LogindService, LogindPath, LogindManager,
                                                        reboot ? "CanReboot" : "CanPowerOff");
    // Both calls block the calling thread while they wait for a reply: up to 5 s here and 25 s for
    // the request, 30 s together.
    const QDBusMessage answer = bus.call(query, QDBus::Block, LogindQueryTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return false;
    if (answer.arguments().constFirst().toString() != "yes")
        return false;
    QDBusMessage request =
        QDBusMessage::createMethodCall(LogindService, LogindPath, LogindManager, reboot ? "Reboot" : "PowerOff");
    request << false;  // not interactive: nobody may be at the machine to answer a password prompt
    const QDBusMessage reply = bus.call(request, QDBus::Block, LogindRequestTimeoutMs);
    // A timeout also arrives as an error message, so false does not prove that the shutdown was
    // never begun.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool TLogindSessionLock::LockSession()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage request = QDBusMessage::createMethodCall(
        LogindService, QString(LogindPath) + "/session/auto", "org.freedesktop.login1.Session", "Lock");
    // True says that logind took the call, not that the screen is locked yet.
    return bus.call(request, QDBus::Block, LogindQueryTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

std::string TProcessShellBackEnd::ShellPath(TUtility& hub)
{
    const std::string file = hub.Registry ? hub.Registry->Store.FileName() : std::string();
    // Taken before the read: a change made while reading shows as a new identity next time.
    const std::string identity = FileIdentity(file);
    // Held through the registry read, so a second thread waits for the result instead of reading
    // as well.
    std::lock_guard guard(readLock_);
    if (read_ && file == readFile_ && identity == readIdentity_)
        return readPath_;
    std::string path;
    // A failed read is kept as an empty path and not tried again until the file name or its
    // identity changes.
    if (!hub.ReadRegString(WinlogonKey, "Shell", path, false, TRootKey::LocalMachine))
        path.clear();
    read_ = true;
    readFile_ = file;
    readIdentity_ = identity;
    readPath_ = path;
    return path;
}

bool TProcessShellBackEnd::ListShell(TUtility& hub, std::vector<int>& processIds)
{
    const std::string path = ShellPath(hub);
    // No configured shell is a successful answer with no processes, not a failure.
    if (path.empty()) {
        processIds.clear();
        return true;
    }
    if (!hub.ListProcesses(path, processIds))
        return false;
    // Only the user's own: the kiosk lock never ends another user's program of the same name.
    const uid_t self = ::geteuid();
    // A process that ended since the listing fails the stat and is dropped too.
    std::erase_if(processIds, [self](int id) {
        struct stat st {};
        return ::stat(("/proc/" + std::to_string(id)).c_str(), &st) != 0 || st.st_uid != self;
    });
    return true;
}

bool TProcessShellBackEnd::StartShell(TUtility& hub)
{
    const std::string path = ShellPath(hub);
    int output = -1;
    // Started only when the user's own shell is not running: another user's copy of the program
    // must not pass for it.
    return !path.empty() && hub.SpawnProcess(path, output, "", "", false, "", false, true) != 0;
}

bool TProcessShellBackEnd::TerminateShell(TUtility& /*hub*/, int processId)
{
    // kill takes 0 and negative numbers as process groups, or -1 as every process it may signal,
    // so these are refused. True means the signal was sent; the shell may still be running.
    return processId > 0 && ::kill(processId, SIGTERM) == 0;
}

TPowerBackEnd& PowerBackEnd()
{
    std::lock_guard guard(backEndLock);
    if (!powerBackEnd)
        powerBackEnd = std::make_unique<TLogindPowerBackEnd>();
    return *powerBackEnd;
}

void SetPowerBackEnd(std::unique_ptr<TPowerBackEnd> backEnd)
{
    std::lock_guard guard(backEndLock);
    powerBackEnd = std::move(backEnd);
}

TShellBackEnd& ShellBackEnd()
{
    std::lock_guard guard(backEndLock);
    if (!shellBackEnd)
        shellBackEnd = std::make_unique<TProcessShellBackEnd>();
    return *shellBackEnd;
}

void SetShellBackEnd(std::unique_ptr<TShellBackEnd> backEnd)
{
    std::lock_guard guard(backEndLock);
    shellBackEnd = std::move(backEnd);
}

TSessionLockBackEnd& SessionLockBackEnd()
{
    std::lock_guard guard(backEndLock);
    if (!sessionLockBackEnd)
        sessionLockBackEnd = std::make_unique<TLogindSessionLock>();
    return *sessionLockBackEnd;
}

void SetSessionLockBackEnd(std::unique_ptr<TSessionLockBackEnd> backEnd)
{
    std::lock_guard guard(backEndLock);
    sessionLockBackEnd = std::move(backEnd);
}

void TerminateApplication()
{
    // Set before the quit, so code that runs while the loop ends already finds the mark.
    SetApplicationTerminated(true);
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}
