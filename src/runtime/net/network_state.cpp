/*
 * Decides whether the machine is online by joining two kernel views: the route tables name the
 * interfaces with a default route, and each one's sysfs folder tells whether it is up with a link.
 * The first interface that passes settles the answer. A check copies the root folder once at its
 * start, so a change of root meanwhile cannot mix two trees.
 */
#include "runtime/net/network_state.h"

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace {

std::mutex rootMutex;
std::string stateRoot = "/";

std::string Root()
{
    std::lock_guard lock(rootMutex);
    return stateRoot;
}

std::string FirstLine(const std::string& path)
{
    // A file that cannot be opened gives an empty string, which the callers take as not connected.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

constexpr unsigned long RouteUp = 0x1;       // RTF_UP
constexpr unsigned long InterfaceUp = 0x1;   // IFF_UP
constexpr unsigned long Loopback = 0x8;      // IFF_LOOPBACK

// Interfaces that carry a usable default route.
std::set<std::string> DefaultRouteInterfaces(const std::string& root)
{
    std::set<std::string> found;
    std::ifstream v4(root + "proc/net/route");
    std::string line;
    std::getline(v4, line);  // column titles
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refs >> use >> metric >> mask))
            continue;
        // Zero destination alone is not enough; the mask must be zero too. Flags are hex text:
        // "0003" has bit 0x1, so the row counts.
        if (destination == "00000000" && mask == "00000000" && (std::stoul(flags, nullptr, 16) & RouteUp))
            found.insert(iface);
    }
    std::ifstream v6(root + "proc/net/ipv6_route");
    // This table has no title row, so its first line is already a route.
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flags, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >>
              flags >> iface))
            continue;
        if (destination == std::string(32, '0') && prefix == "00" && (std::stoul(flags, nullptr, 16) & RouteUp))
            found.insert(iface);
    }
    return found;
}

bool InterfaceConnected(const std::string& root, const std::string& iface)
{
    // The name becomes part of a path, so one that would lead out of sys/class/net/ is refused.
    if (iface.empty() || iface.find('/') != std::string::npos || iface == "." || iface == "..")
        return false;
    const std::string folder = root + "sys/class/net/" + iface + "/";
    const std::string flagsText = FirstLine(folder + "flags");
    if (flagsText.empty())
        return false;
    // Base 16 accepts the 0x prefix: "0x1003" has 0x1 without 0x8 and passes, "0x9" has both and
    // is refused.
    const unsigned long flags = std::stoul(flagsText, nullptr, 16);
    if (!(flags & InterfaceUp) || (flags & Loopback))
        return false;
    // Drivers without link detection report "unknown"; their carrier file still tells.
    const std::string state = FirstLine(folder + "operstate");
    return state == "up" || (state == "unknown" && FirstLine(folder + "carrier") == "1");
}

} // namespace

bool SystemNetworkConnected()
{
    try {
        const std::string root = Root();
        for (const auto& iface : DefaultRouteInterfaces(root))
            if (iface != "lo" && InterfaceConnected(root, iface))
                return true;
    } catch (...) {
        // An unreadable table (std::stoul on garbage) counts as not connected.
    }
    return false;
}

void SetNetworkStateRootForTesting(const std::string& root)
{
    std::lock_guard lock(rootMutex);
    // Paths are appended directly to the root, so it must end in a slash.
    stateRoot = root.empty() ? "/" : (root.back() == '/' ? root : root + "/");
}
