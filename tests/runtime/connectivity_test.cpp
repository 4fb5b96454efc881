/*
 * Checks the two ways the program judges connectivity: an ICMP ping, and a look at the kernel's
 * network files. The ping tests use the loopback address and names that cannot resolve, so they
 * need no outside network. The network state tests write a small fake tree of route tables and
 * interface files, point the code at it, and ask whether it counts as connected.
 */
#include "runtime/net/network_state.h"
#include "runtime/net/ping.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Ping, LoopbackAnswersWhereIcmpSocketsAreAllowed)
{
    TPing ping;
    ping.Address = "127.0.0.1";
    ping.Timeout = 2000;
    const int replies = ping.Ping();
    // Whether a process may open ICMP sockets depends on the system's settings, so a refusal skips
    // the test. It is asked after Ping(), which is what tries the socket.
    if (ping.SocketRefused())
        GTEST_SKIP() << ping.LastError();
    EXPECT_EQ(replies, 1) << ping.LastError();
    EXPECT_EQ(ping.LastError(), "");
}

TEST(Ping, UnknownHostGetsNoReply)
{
    TPing ping;
    // The .invalid domain is reserved and never resolves, so the lookup fails on every network. An
    // empty address gives 0 replies too.
    ping.Address = "no-such-host.invalid";
    EXPECT_EQ(ping.Ping(), 0);
    EXPECT_EQ(ping.LastError(), "Unknown host");
    ping.Address = "";
    EXPECT_EQ(ping.Ping(), 0);
}

// A fake /proc/net and /sys/class/net: one interface with its flags, state and carrier, and
// the route tables.
struct TNetTree
{
    // The cases below fill these fields by position, so their order matters. Fields left out keep
    // the defaults, which describe an interface that is up with a link.
    std::string v4Routes;
    std::string v6Routes;
    std::string iface = "eth0";
    std::string flags = "0x1003";
    std::string operstate = "up";
    std::string carrier = "1";
};

const std::string V4Head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const std::string V4Default = V4Head + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const std::string V4LanOnly = V4Head + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const std::string Zero32(32, '0');
const std::string V6Default = Zero32 + " 00 " + Zero32 + " 00 fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
// The kernel's unreachable default on loopback: not up, and on lo anyway.
const std::string V6LoopbackReject = Zero32 + " 00 " + Zero32 + " 00 " + Zero32 + " ffffffff 00000001 00000000 00200200       lo\n";

// Builds the tree in a temporary folder, asks once and returns the answer.
bool ConnectedWith(const TNetTree& tree)
{
    qvtest::TempDir dir;
    std::filesystem::create_directories(dir.File("proc/net"));
    const std::string sys = dir.File("sys/class/net/" + tree.iface + "/");
    std::filesystem::create_directories(sys);
    qvtest::WriteFile(dir.File("proc/net/route"), tree.v4Routes);
    qvtest::WriteFile(dir.File("proc/net/ipv6_route"), tree.v6Routes);
    qvtest::WriteFile(sys + "flags", tree.flags + "\n");
    qvtest::WriteFile(sys + "operstate", tree.operstate + "\n");
    qvtest::WriteFile(sys + "carrier", tree.carrier + "\n");
    SetNetworkStateRootForTesting(dir.Path());
    const bool connected = SystemNetworkConnected();
    // The root is global to the process and the folder goes away on return, so it is reset before
    // leaving.
    SetNetworkStateRootForTesting("");
    return connected;
}

TEST(NetworkState, UpInterfaceWithDefaultRouteCounts)
{
    struct Case
    {
        const char* name;
        TNetTree tree;
        bool connected;
    };
    // The cases "interface down" and "link lost" keep a good default route, so a route alone is
    // not enough. For the state "unknown" the carrier decides: 1 counts as connected, 0 does not.
    const Case cases[] = {
        {"IPv4 default route", {V4Default, ""}, true},
        {"IPv6 default route only", {V4Head, V6Default}, true},
        {"no default route", {V4LanOnly, V6LoopbackReject}, false},
        {"interface down", {V4Default, "", "eth0", "0x1002"}, false},
        {"link lost", {V4Default, "", "eth0", "0x1003", "down", "0"}, false},
        {"unknown state with carrier", {V4Default, "", "eth0", "0x1003", "unknown", "1"}, true},
        {"unknown state without carrier", {V4Default, "", "eth0", "0x1003", "unknown", "0"}, false},
        {"default route on a loopback-flagged interface", {V4Default, "", "eth0", "0x9"}, false},
        {"garbage in the route table", {V4Head + "eth0 00000000 0 zz 0 0 0 00000000\n", ""}, false},
        {"missing tables", {"", ""}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectedWith(c.tree), c.connected) << c.name;
}

} // namespace
