/*
 * Tests the serial port map and the hub's port checks on pseudo-terminals and temporary folders,
 * so no serial hardware is needed. The SerialPortMap tests point a map at folders laid out like
 * the system's tty class and device folders, and compare what it leaves in a RegistryStore. The
 * SerialPorts tests map pseudo-terminals in the hub's own store and ask the hub which numbers are
 * listed and valid. Such a map shares its entries with the hub through that store, so a mapping
 * made in mid-test counts for the next hub call. Locks that must belong to somebody else are held
 * by another process.
 */
#include "runtime/system/serial.h"

#include "hub_fixture.h"
#include "platform/registry_store.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/registry.h"
#include "runtime/system/serial_port_map.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A pseudo-terminal standing in for a serial device; its slave side is the "port".
struct Pty
{
    // -1 marks an end that is not open, and the destructor closes only the others. A test that
    // closes the ends itself must set both back to -1.
    int master = -1;
    int slave = -1;
    std::string name;
    Pty()
    {
        // openpty is given no length for this buffer, so it has to be large enough for any slave
        // path. When openpty fails, name stays empty, and that is what the tests assert on.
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

// Reads the map back in the order ValueNames gives, so comparing the result checks the order of
// the entries as well as their content.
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

// Only a tty with a device entry counts, which leaves out tty0. Type "0" rules out ttyS1, while a
// missing type file does not rule out ttyUSB0. The free numbers then go out in name order: 1
// belongs to ttyS2, so ttyS0 gets 2, ttyS10 gets 3 and ttyUSB0 gets 4.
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
    // Both folders have to be set before Seed, or it would not look at the trees built above.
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
    // ttyS0 and ttyUSB0 stay in the map but have no node, so PresentPorts leaves them out. A plain
    // file is enough here, since being present means only that the name exists.
    qvtest::WriteFile(dev.File("ttyS2"), "");
    EXPECT_EQ(map.PresentPorts(), (std::vector<std::pair<std::string, std::string>>{{dev.File("ttyS2"), "COM1"},
                                                                                     {dev.File("ttyS10"), "COM3"}}));
    EXPECT_EQ(map.DeviceOf(3), dev.File("ttyS10"));
    EXPECT_EQ(map.DeviceOf(9), "");
}

TEST(SerialPortMap, ADeviceIsMappedOnceAndByItsStableName)
{
    qvtest::TempDir sys;
    qvtest::TempDir dev;
    namespace fs = std::filesystem;
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0"}) {
        fs::create_directories(sys.File(std::string(name) + "/device"));
        qvtest::WriteFile(dev.File(name), "");
    }
    fs::create_directories(dev.File("serial/by-id"));
    fs::create_directories(dev.File("serial/by-path"));
    const std::string adapter = dev.File("serial/by-id/usb-FTDI_FT232R-if00-port0");
    const std::string board = dev.File("serial/by-id/usb-Board_1234-if00");
    const std::string boardPath = dev.File("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0");
    // Link targets are relative to the link's own folder, two levels below the device folder.
    // ttyUSB1 gets one link and ttyACM0 gets two, while ttyUSB0 has none and can only go by its
    // kernel name.
    fs::create_symlink("../../ttyUSB1", adapter);
    fs::create_symlink("../../ttyACM0", board);
    fs::create_symlink("../../ttyACM0", boardPath);

    RegistryStore store(dev.File("registry.reg"));
    TSerialPortMap map(store);
    map.SysClassTty = sys.Path();
    map.DeviceFolder = dev.Path();
    // An older map named ttyACM0 by its kernel name (spelt with a detour) and the adapter by its link.
    ASSERT_TRUE(map.Map(dev.File("./ttyACM0"), 7));
    ASSERT_TRUE(map.Map(adapter, 3));
    // Seed has to see that two of the three devices are already mapped under other spellings. It
    // leaves those entries as they are and adds only ttyUSB0, with the lowest free number, 1.
    ASSERT_TRUE(map.Seed());
    EXPECT_EQ(Map(store), (std::vector<std::pair<std::string, std::string>>{
                              {dev.File("./ttyACM0"), "COM7"}, {adapter, "COM3"}, {dev.File("ttyUSB0"), "COM1"}}));

    // The kernel name of the adapter mapped by hand as well: still one port, under the link.
    ASSERT_TRUE(map.Map(dev.File("ttyUSB1"), 5));
    // Both linked devices are now mapped twice: ttyACM0 as 7 and, by its link, as 8; ttyUSB1 as 5
    // and, by its link, as 3. PresentPorts keeps the link each time, whether its number is the
    // higher or the lower one.
    ASSERT_TRUE(map.Map(board, 8));
    EXPECT_EQ(map.PresentPorts(), (std::vector<std::pair<std::string, std::string>>{
                                      {board, "COM8"}, {adapter, "COM3"}, {dev.File("ttyUSB0"), "COM1"}}));

    // A fresh map takes the stable names.
    RegistryStore fresh(dev.File("fresh.reg"));
    TSerialPortMap again(fresh);
    again.SysClassTty = sys.Path();
    again.DeviceFolder = dev.Path();
    ASSERT_TRUE(again.Seed());
    // The numbers follow the kernel names ttyACM0, ttyUSB0, ttyUSB1, although two of the devices
    // are stored under links. For ttyACM0 the by-id link wins over the by-path one.
    EXPECT_EQ(Map(fresh), (std::vector<std::pair<std::string, std::string>>{
                              {board, "COM1"}, {dev.File("ttyUSB0"), "COM2"}, {adapter, "COM3"}}));
}

// Another process that holds a device as serial programs do: open, then flock.
class DeviceHolder : public qvtest::THoldingChild
{
public:
    explicit DeviceHolder(const std::string& device)
        : THoldingChild([device] {
              // The descriptor is left open because the flock ends when its last descriptor is
              // closed. O_NONBLOCK keeps the open from waiting for a carrier, and LOCK_NB makes a
              // lock that is already taken fail at once.
              const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
              return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
          })
    {
    }
};

// The terminal mapped first gets 10 and the second gets 2, so number order differs both from the
// order of mapping and from text order, where "10" comes before "2".
struct SerialPorts : ::testing::Test
{
    // Declared before hub, so it is in place when the hub is built and is still there when the hub
    // is destroyed.
    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    Pty first;
    Pty second;

    void SetUp() override
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can rely
        // on both terminals.
        ASSERT_FALSE(first.name.empty());
        ASSERT_FALSE(second.name.empty());
        TSerialPortMap map(hub.Registry->Store);
        ASSERT_TRUE(map.Map(first.name, 10));
        ASSERT_TRUE(map.Map(second.name, 2));
    }
    // The timing is set by a static call, so one test's values would otherwise carry over into the
    // next.
    void TearDown() override { TMutex::SetTimingForTesting(0, 0); }
};

// A missing entry gives -1, which would also pass a less-than check, so the tests first make sure
// that the lower entry is there.
std::ptrdiff_t IndexOf(const std::vector<std::string>& list, const std::string& entry)
{
    const auto at = std::find(list.begin(), list.end(), entry);
    return at == list.end() ? -1 : at - list.begin();
}

TEST_F(SerialPorts, MappedPseudoTerminalsAreListedInNumberOrder)
{
    std::vector<std::string> ports;
    ASSERT_TRUE(hub.ListSerialPorts(ports, true));
    // The machine's own ports may be listed too, so only the relative positions of the two mapped
    // ones are checked.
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

TEST_F(SerialPorts, ADeviceThatIsGoneIsNoLongerListed)
{
    // The port is mapped by a link of our own: the closed terminal's own node may be handed out
    // again at once to whichever process on the machine opens the next terminal.
    Pty own;
    ASSERT_FALSE(own.name.empty());
    qvtest::TempDir dir;
    const std::string link = dir.File("ttyGone");
    std::filesystem::create_symlink(own.name, link);
    TSerialPortMap map(hub.Registry->Store);
    ASSERT_TRUE(map.Map(link, 7));
    std::vector<std::string> ports;
    hub.ListSerialPorts(ports, false);
    ASSERT_GE(IndexOf(ports, "7"), 0);

    ::close(own.slave);
    ::close(own.master);
    // Keeps the destructor from closing these numbers again, when they may already belong to other
    // files.
    own.slave = own.master = -1;
    std::filesystem::remove(link);
    // Emptied so that a "7" left from the first call cannot pass for a new one.
    ports.clear();
    hub.ListSerialPorts(ports, false);
    EXPECT_EQ(IndexOf(ports, "7"), -1);
    EXPECT_FALSE(hub.IsValidSerialPort("7"));
}

TEST_F(SerialPorts, OnlyTerminalsNobodyElseHoldsAreValid)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("plain"), "");
    // Opening a fifo can block until the other end is opened, so a careless check would hang here
    // instead of answering false.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(second.name, dir.File("link-to-pty"));
    Pty held;
    Pty exclusive;
    ASSERT_FALSE(held.name.empty());
    ASSERT_FALSE(exclusive.name.empty());
    // Once exclusive, the terminal refuses further opens by ordinary processes with EBUSY.
    ASSERT_EQ(::ioctl(exclusive.slave, TIOCEXCL), 0);
    DeviceHolder holder(held.name);
    ASSERT_TRUE(holder.Held());

    struct Case
    {
        std::string device;
        bool valid;
    };
    // /dev/null shows that being a character device is not enough, it has to be a terminal. The
    // first two rows reach the same terminal, once directly and once by a link, and both are
    // valid.
    const Case cases[] = {
        {second.name, true},
        {dir.File("link-to-pty"), true},
        {dir.File("plain"), false},
        {dir.File("fifo"), false},
        {dir.Path(), false},
        {"/dev/null", false},
        {held.name, false},
        {exclusive.name, false},
    };
    TSerialPortMap map(hub.Registry->Store);
    // Starts clear of the fixture's 2 and 10, and each case gets a number of its own.
    int number = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_TRUE(map.Map(c.device, number));
        EXPECT_EQ(hub.IsValidSerialPort(std::to_string(number)), c.valid);
        ++number;
    }
    // An unusable device is an ordinary "no" and not an error, so nothing is reported.
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(SerialPorts, APortLockedByAnotherProcessIsNotValid)
{
    TMutex::SetTimingForTesting(200, 50);
    hubtest::Holder holder("MTXPelmarCom10");
    ASSERT_TRUE(holder.Held());
    EXPECT_FALSE(hub.IsValidSerialPort("10"));
    // Unlike an unusable device, a mutex that cannot be acquired is reported. The rfind call at
    // position 0 tests only how the message starts, since its end may vary.
    const auto items = reports.Items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().first, "TUtility::IsValidSerialPort");
    EXPECT_EQ(items.back().second.rfind("Unable to Acquire Com Port Mutex - ", 0), 0u) << items.back().second;
}

} // namespace
