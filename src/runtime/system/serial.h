// The machine's serial ports as the COM map lists them (serial_port_map.h), taken once when the
// engine is built: one TSerialPort per port, each with the lock that guards the port between
// running copies ("MTXPelmarCom<n>", the name TUtility::IsValidSerialPort acquires).
#pragma once

#include <memory>
#include <vector>

class TMutex;
class TSerial;
class TUtility;

class TSerialPort
{
public:
    TSerialPort(TSerial* owner, TUtility* hub, int portNumber);
    ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    std::unique_ptr<TMutex> Mutex;  // only names the lock until someone acquires it
    TUtility* Utility = nullptr;
    TSerial* Owner = nullptr;
    int PortNumber = 0;
};

class TSerial
{
public:
    explicit TSerial(TUtility* hub);
    ~TSerial();
    TSerial(const TSerial&) = delete;
    TSerial& operator=(const TSerial&) = delete;

    // Rebuilds the list from TUtility::ListSerialPorts (ports not probed), in ascending order.
    void Initialise();
    bool CleanUp();

    TUtility* Utility = nullptr;
    std::vector<std::unique_ptr<TSerialPort>> Ports;
};
