// Linux names serial ports after their drivers (ttyS0, ttyUSB1, ttyACM0) and has no COM numbers,
// while the configuration files, the I/O board settings and the port locks speak of COM n. This
// map gives each serial device a COM number that stays the same from run to run. It lives in the
// registry store under HKEY_LOCAL_MACHINE "Hardware\DeviceMap\SerialComm": one value per device,
// named by the device node ("/dev/ttyUSB0", or a stable link like "/dev/serial/by-id/...") and
// holding "COM<n>". The user may change the numbers or map further devices by editing it.
#pragma once

#include <string>
#include <utility>
#include <vector>

class RegistryStore;

class TSerialPortMap
{
public:
    static constexpr const char* Key = "Hardware\\DeviceMap\\SerialComm";

    explicit TSerialPortMap(RegistryStore& store);

    // Where the tty devices are looked for; tests point these at a tree of their own.
    std::string SysClassTty = "/sys/class/tty/";
    std::string DeviceFolder = "/dev/";

    // Adds every tty device with hardware behind it (a "device" link, and for the classic UART
    // driver a port type other than 0, since it lists ports that have no chip) that is not yet
    // mapped under any name that leads to it, with the lowest free numbers from 1, in natural name
    // order (ttyS2 before ttyS10). A device with a link in serial/by-id (or serial/by-path) of the
    // device folder is mapped by that link. False when the store cannot be written.
    bool Seed();

    // (device node, "COM<n>") of every mapped device whose node exists now, in map order; a device
    // mapped under several names is listed once, by its stable link when one of them is.
    std::vector<std::pair<std::string, std::string>> PresentPorts() const;

    // The device node mapped to COM <number>, "" when none is.
    std::string DeviceOf(int number) const;

    // Maps the device node to COM <number>, replacing its earlier number.
    bool Map(const std::string& device, int number);

private:
    RegistryStore& store_;
};
