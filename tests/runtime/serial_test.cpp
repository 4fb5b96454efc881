#include "runtime/serial.h"

#include "hub_fixture.h"
#include "platform/registry_store.h"
#include "runtime/mutex.h"
#include "runtime/registry.h"
#include "runtime/serial_port_map.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

// A pseudo-terminal standing in for a serial device; its slave side is the "port".
struct Pty
{
    int master = -1;
    int slave = -1;
    std::string name;
    Pty()
    {
        char path[256] = {};
        if (openpty(&master, &slave, path, nullptr, nullptr) == 0)
            name = path;
    }
    ~Pty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

std::vector<std::pair<std::string, std::string>> Map(const RegistryStore& store)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& device : store.ValueNames(TRootKey::LocalMachine, TSerialPortMap::Key)) {
        std::string com;
        store.ReadString(TRootKey::LocalMachine, TSerialPortMap::Key, device, com);
        entries.emplace_back(device, com);
    }
    return entries;
}

TEST(SerialPortMap, SeedsHardwareDevicesInAStableOrderAndKeepsEdits)
{
    qvtest::TempDir sys;
    qvtest::TempDir dev;
    namespace fs = std::filesystem;
    struct Tty
    {
        const char* name;
        bool device;
        const char* type;  // null: no type file
    } ttys[] = {
        {"ttyS10", true, "4"}, {"ttyS1", true, "0"},  {"ttyS0", true, "4"},
        {"ttyUSB0", true, nullptr}, {"tty0", false, nullptr}, {"ttyS2", true, "4"},
    };
    for (const Tty& t : ttys) {
        fs::create_directories(sys.File(t.name));
        if (t.device)
            fs::create_directories(sys.File(std::string(t.name) + "/device"));
        if (t.type)
            qvtest::WriteFile(sys.File(std::string(t.name) + "/type"), std::string(t.type) + "\n");
    }
    RegistryStore store(dev.File("registry.reg"));
    TSerialPortMap map(store);
    map.SysClassTty = sys.Path();
    map.DeviceFolder = dev.Path();
    // The user gave ttyS2 the number 1 before.
    ASSERT_TRUE(map.Map(dev.File("ttyS2"), 1));

    ASSERT_TRUE(map.Seed());
    const auto seeded = Map(store);
    EXPECT_EQ(seeded, (std::vector<std::pair<std::string, std::string>>{{dev.File("ttyS2"), "COM1"},
                                                                         {dev.File("ttyS0"), "COM2"},
                                                                         {dev.File("ttyS10"), "COM3"},
                                                                         {dev.File("ttyUSB0"), "COM4"}}));
    ASSERT_TRUE(map.Seed());
    EXPECT_EQ(Map(store), seeded) << "seeding again changes nothing";

    // Only devices whose node exists are present.
    qvtest::WriteFile(dev.File("ttyS10"), "");
    qvtest::WriteFile(dev.File("ttyS2"), "");
    EXPECT_EQ(map.PresentPorts(), (std::vector<std::pair<std::string, std::string>>{{dev.File("ttyS2"), "COM1"},
                                                                                     {dev.File("ttyS10"), "COM3"}}));
    EXPECT_EQ(map.DeviceOf(3), dev.File("ttyS10"));
    EXPECT_EQ(map.DeviceOf(9), "");
}

struct SerialPorts : ::testing::Test
{
    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    Pty first;
    Pty second;

    void SetUp() override
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        ASSERT_FALSE(first.name.empty());
        ASSERT_FALSE(second.name.empty());
        TSerialPortMap map(hub.Registry->Store);
        ASSERT_TRUE(map.Map(first.name, 10));
        ASSERT_TRUE(map.Map(second.name, 2));
    }
    void TearDown() override { TMutex::SetTimingForTesting(0, 0); }
};

std::ptrdiff_t IndexOf(const std::vector<std::string>& list, const std::string& entry)
{
    const auto at = std::find(list.begin(), list.end(), entry);
    return at == list.end() ? -1 : at - list.begin();
}

TEST_F(SerialPorts, MappedPseudoTerminalsAreListedInNumberOrder)
{
    std::vector<std::string> ports;
    ASSERT_TRUE(hub.ListSerialPorts(ports, true));
    ASSERT_GE(IndexOf(ports, "2"), 0);
    ASSERT_GE(IndexOf(ports, "10"), 0);
    EXPECT_LT(IndexOf(ports, "2"), IndexOf(ports, "10"));
    EXPECT_TRUE(hub.IsValidSerialPort("10"));
    EXPECT_FALSE(hub.IsValidSerialPort("99")) << "not mapped";
    EXPECT_TRUE(reports.Items().empty());

    // The machine's own ports are made with the same numbers the list shows.
    TSerial serial(&hub);
    std::vector<std::string> names;
    for (const auto& port : serial.Ports) {
        ASSERT_TRUE(port->Mutex);
        EXPECT_EQ(port->Owner, &serial);
        names.push_back(port->Mutex->Name);
    }
    EXPECT_GE(IndexOf(names, "MTXPelmarCom2"), 0);
    EXPECT_LT(IndexOf(names, "MTXPelmarCom2"), IndexOf(names, "MTXPelmarCom10"));
    EXPECT_TRUE(serial.CleanUp());
    EXPECT_TRUE(serial.Ports.empty());
}

TEST_F(SerialPorts, AClosedPseudoTerminalIsNoLongerListed)
{
    const std::string gone = second.name;
    ::close(second.slave);
    ::close(second.master);
    second.slave = second.master = -1;
    std::vector<std::string> ports;
    hub.ListSerialPorts(ports, false);
    EXPECT_EQ(IndexOf(ports, "2"), -1);
    EXPECT_FALSE(hub.IsValidSerialPort("2"));
}

TEST_F(SerialPorts, APortLockedByAnotherProcessIsNotValid)
{
    TMutex::SetTimingForTesting(200, 50);
    hubtest::Holder holder("MTXPelmarCom10");
    ASSERT_TRUE(holder.Held());
    EXPECT_FALSE(hub.IsValidSerialPort("10"));
    const auto items = reports.Items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().first, "TUtility::IsValidSerialPort");
    EXPECT_EQ(items.back().second.rfind("Unable to Acquire Com Port Mutex - ", 0), 0u) << items.back().second;
}

} // namespace
