#include "runtime/system/serial_port_map.h"

#include "platform/registry_store.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>
#include <dirent.h>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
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
    if (::stat((ttyFolder + "/device").c_str(), &st) != 0)
        return false;
    std::ifstream type(ttyFolder + "/type");
    int portType = -1;
    if (type >> portType)
        return portType != 0;
    return true;
}

// The device a name stands for, links followed; the name itself when it does not resolve.
std::string Resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer))
        return buffer;
    return path;
}

bool IsStableName(const std::string& device, const std::string& deviceFolder)
{
    return device.rfind(deviceFolder + "serial/", 0) == 0;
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

    // Kernel names follow the order of detection; a link under serial/by-id (or by-path) names the
    // same adapter on every boot, so a device is mapped by that name when it has one.
    std::map<std::string, std::string> stableNames;  // resolved device -> stable link
    for (const char* folder : {"serial/by-path/", "serial/by-id/"}) {
        if (DIR* links = ::opendir((DeviceFolder + folder).c_str())) {
            while (const dirent* item = ::readdir(links)) {
                const std::string name = item->d_name;
                if (name != "." && name != "..")
                    stableNames[Resolved(DeviceFolder + folder + name)] = DeviceFolder + folder + name;
            }
            ::closedir(links);
        }
    }

    // A device counts as mapped under any name that leads to it.
    std::set<std::string> mapped;
    std::set<int> taken;
    for (const std::string& device : store_.ValueNames(Root, Key)) {
        mapped.insert(Resolved(device));
        std::string com;
        if (store_.ReadString(Root, Key, device, com) && ComNumber(com) > 0)
            taken.insert(ComNumber(com));
    }
    int next = 1;
    bool written = true;
    for (const std::string& name : names) {
        const std::string node = Resolved(DeviceFolder + name);
        if (mapped.count(node))
            continue;
        const auto stable = stableNames.find(node);
        const std::string device = stable != stableNames.end() ? stable->second : DeviceFolder + name;
        mapped.insert(node);
        while (taken.count(next))
            ++next;
        written = store_.WriteString(Root, Key, device, "COM" + std::to_string(next)) && written;
        taken.insert(next);
    }
    return written;
}

std::vector<std::pair<std::string, std::string>> TSerialPortMap::PresentPorts() const
{
    // One device mapped under two names (a stable link and its kernel name) is listed once, under
    // the stable name: two lock names for one device would let two copies open it together.
    std::vector<std::pair<std::string, std::string>> ports;
    std::map<std::string, std::size_t> listed;  // resolved device -> index in ports
    for (const std::string& device : store_.ValueNames(Root, Key)) {
        std::string com;
        if (!store_.ReadString(Root, Key, device, com) || ::access(device.c_str(), F_OK) != 0)
            continue;
        const std::string node = Resolved(device);
        const auto seen = listed.find(node);
        if (seen == listed.end()) {
            listed.emplace(node, ports.size());
            ports.emplace_back(device, com);
        } else if (IsStableName(device, DeviceFolder) && !IsStableName(ports[seen->second].first, DeviceFolder)) {
            ports[seen->second] = {device, com};
        }
    }
    return ports;
}

std::string TSerialPortMap::DeviceOf(int number) const
{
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
    return store_.WriteString(Root, Key, device, "COM" + std::to_string(number));
}
