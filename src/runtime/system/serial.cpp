/*
 * Builds and holds the list of serial ports, each entry carrying its own named lock. The
 * constructor fills the list through Initialise, which empties it before asking the hub for the
 * ports, and the destructor empties it again. Constructors and destructors swallow exceptions.
 */
#include "runtime/system/serial.h"

#include "runtime/shared/mutex.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <string>

TSerialPort::TSerialPort(TSerial* owner, TUtility* hub, int portNumber)
    : Utility(hub), Owner(owner), PortNumber(portNumber)
{
    try {
        Mutex = std::make_unique<TMutex>(Utility, "MTXPelmarCom" + std::to_string(PortNumber));
    } catch (...) {
        // A port whose lock cannot be built stays listed with a null Mutex.
        Mutex.reset();
    }
}

TSerialPort::~TSerialPort()
{
    try {
        Mutex.reset();
    } catch (...) {
    }
}

TSerial::TSerial(TUtility* hub) : Utility(hub)
{
    try {
        Initialise();
    } catch (...) {
    }
}

TSerial::~TSerial()
{
    try {
        CleanUp();
    } catch (...) {
    }
}

void TSerial::Initialise()
{
    if (!Utility)
        return;
    Utility->Guard("TSerial::Initialise", [&] {
        // If the emptying fails nothing is added, so no port gets listed twice.
        if (!CleanUp())
            return;
        std::vector<std::string> ports;
        if (!Utility->ListSerialPorts(ports, false))
            return;
        for (const std::string& port : ports) {
            const int number = StrToIntSafe(GetDigitsOf(port, false));
            if (number >= 0)
                Ports.push_back(std::make_unique<TSerialPort>(this, Utility, number));
        }
    });
}

bool TSerial::CleanUp()
{
    return GuardedBy(Utility, "TSerial::CleanUp", [&] {
        for (auto& port : Ports)
            port.reset();
        Ports.clear();
    });
}
