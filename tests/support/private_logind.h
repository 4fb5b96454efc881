// python3-dbusmock's logind on a private D-Bus daemon, so that power requests of a test reach a
// stand-in and never the machine's own logind.
#pragma once

#include "test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qvtest {

inline const char* const Logind = "org.freedesktop.login1";
inline const char* const LogindPath = "/org/freedesktop/login1";
inline const char* const LogindManager = "org.freedesktop.login1.Manager";

// A private D-Bus daemon with python-dbusmock's logind on it. Each request that reaches the
// stand-in's PowerOff or Reboot is written as a line to a file.
class PrivateLogind
{
public:
    PrivateLogind()
    {
        qvtest::EnsureQtApp();
        FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!out)
            return;
        char line[512] = {};
        if (std::fgets(line, sizeof line, out))
            address_ = std::string(line, std::strcspn(line, "\n"));
        if (std::fgets(line, sizeof line, out))
            daemonPid_ = std::atoi(line);
        ::pclose(out);
        if (address_.empty())
            return;

        const std::string busVariable = "DBUS_SYSTEM_BUS_ADDRESS=" + address_;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) != 0)
                env.push_back(*e);
        env.push_back(const_cast<char*>(busVariable.c_str()));
        env.push_back(nullptr);
        const char* argv[] = {"/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind", nullptr};
        if (::posix_spawn(&mockPid_, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), env.data()) != 0)
            mockPid_ = -1;

        bus_ = QDBusConnection::connectToBus(QString::fromStdString(address_), "test-logind-control");
        for (int i = 0; i < 600 && mockPid_ > 0; ++i) {  // up to a minute on a loaded machine
            if (bus_.isConnected() && bus_.interface()->isServiceRegistered(Logind)) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    ~PrivateLogind()
    {
        QDBusConnection::disconnectFromBus("test-logind-control");
        if (mockPid_ > 0) {
            ::kill(mockPid_, SIGTERM);
            ::waitpid(mockPid_, nullptr, 0);
        }
        if (daemonPid_ > 0)
            ::kill(daemonPid_, SIGTERM);
    }

    bool Ready() const { return ready_; }
    const std::string& Address() const { return address_; }

    // Makes CanPowerOff and CanReboot answer the text, and PowerOff and Reboot either succeed or
    // fail as polkit's refusal does, after writing "<method> <interactive>" to the log file.
    bool Behave(const std::string& can, bool refuse, const std::string& logFile)
    {
        bool ok = true;
        for (const char* question : {"CanPowerOff", "CanReboot"})
            ok = AddMethod(question, "", "s", "ret = '" + can + "'") && ok;
        for (const char* request : {"PowerOff", "Reboot"}) {
            std::string code = "open('" + logFile + "', 'a').write('" + request + " %d\\n' % args[0])";
            if (refuse)
                code += "\nraise dbus.exceptions.DBusException('Interactive authentication required.', "
                        "name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')";
            ok = AddMethod(request, "b", "", code) && ok;
        }
        return ok;
    }

private:
    bool AddMethod(const QString& name, const QString& in, const QString& out, const std::string& code)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(Logind, LogindPath, "org.freedesktop.DBus.Mock", "AddMethod");
        call << QString(LogindManager) << name << in << out << QString::fromStdString(code);
        return bus_.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }

    std::string address_;
    pid_t daemonPid_ = -1;
    pid_t mockPid_ = -1;
    QDBusConnection bus_{QString()};
    bool ready_ = false;
};

} // namespace qvtest
