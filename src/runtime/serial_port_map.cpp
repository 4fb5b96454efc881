/*
 * Keeps a stored map from tty device paths to COM names. Seed scans the system's ttys, drops those
 * without hardware and gives each unmapped one the lowest free number, leaving existing entries
 * alone; the lookups then read the same key afresh on each call, so they see whatever Seed or Map
 * last stored.
 */
#include "runtime/serial_port_map.h"

#include "platform/registry_store.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const TRootKey Root = TRootKey::LocalMachine;

// The COM number of a map value, 0 when it is not "COM" and digits.
int ComNumber(const std::string& text)
{
    if (text.size() < 4 || StrPos(text, "COM", false) != 0)
        return 0;
    const std::string digits = text.substr(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return StrToIntSafe(digits);
}

// "ttyS10" after "ttyS2": runs of digits compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            std::string na = a.substr(i, ei - i);
            std::string nb = b.substr(j, ej - j);
            // Leading zeros go so that length can stand for size; a run of zeros becomes empty.
            // Comparing lengths first puts "2" before "10" and needs no conversion that a long run
            // could overflow.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

bool HasHardware(const std::string& ttyFolder)
{
    struct stat st {};
    // A tty without a device entry, such as a virtual console, has no hardware behind it.
    if (::stat((ttyFolder + "/device").c_str(), &st) != 0)
        return false;
    std::ifstream type(ttyFolder + "/type");
    int portType = -1;
    // Only a type that reads as 0 rules the port out; a driver that offers no type file passes.
    if (type >> portType)
        return portType != 0;
    return true;
}

} // namespace

TSerialPortMap::TSerialPortMap(RegistryStore& store) : store_(store) {}

bool TSerialPortMap::Seed()
{
    std::vector<std::string> names;
    if (DIR* folder = ::opendir(SysClassTty.c_str())) {
        while (const dirent* item = ::readdir(folder)) {
            const std::string name = item->d_name;
            if (name == "." || name == ".." || !HasHardware(SysClassTty + name))
                continue;
            names.push_back(name);
        }
        ::closedir(folder);
    }
    std::sort(names.begin(), names.end(), NaturalLess);

    std::set<std::string> mapped;
    std::set<int> taken;
    for (const std::string& device : store_.ValueNames(Root, Key)) {
        // An entry counts as mapped even when its value is not a COM name, so it is never
        // overwritten here. Numbers of absent devices stay taken too, so a port plugged in again
        // finds its old one.
        mapped.insert(device);
        std::string com;
        if (store_.ReadString(Root, Key, device, com) && ComNumber(com) > 0)
            taken.insert(ComNumber(com));
    }
    int next = 1;
    bool written = true;
    for (const std::string& name : names) {
        const std::string device = DeviceFolder + name;
        if (mapped.count(device))
            continue;
        // With 1 and 3 taken, three new devices get 2, 4 and 5.
        while (taken.count(next))
            ++next;
        // The write stands before the && so that it still runs after an earlier one failed.
        written = store_.WriteString(Root, Key, device, "COM" + std::to_string(next)) && written;
        taken.insert(next);
    }
    return written;
}

std::vector<std::pair<std::string, std::string>> TSerialPortMap::PresentPorts() const
{
    std::vector<std::pair<std::string, std::string>> ports;
    for (const std::string& device : store_.ValueNames(Root, Key)) {
        std::string com;
        // F_OK asks only whether the device node exists, not whether this user may open it.
        if (store_.ReadString(Root, Key, device, com) && ::access(device.c_str(), F_OK) == 0)
            ports.emplace_back(device, com);
    }
    return ports;
}

std::string TSerialPortMap::DeviceOf(int number) const
{
    // ComNumber gives 0 for malformed values, so a search for 0 would otherwise match one of them.
    if (number <= 0)
        return std::string();
    for (const std::string& device : store_.ValueNames(Root, Key)) {
        std::string com;
        if (store_.ReadString(Root, Key, device, com) && ComNumber(com) == number)
            return device;
    }
    return std::string();
}

bool TSerialPortMap::Map(const std::string& device, int number)
{
    // Replaces the device's previous number; a later Seed keeps this choice because the device is
    // then mapped.
    return store_.WriteString(Root, Key, device, "COM" + std::to_string(number));
}
