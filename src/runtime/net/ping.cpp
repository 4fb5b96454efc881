/*
 * Sends one ICMP echo over a datagram socket, which needs no raw-socket privilege, and waits for
 * the matching reply until a fixed deadline. The wait is cut into slices so that termination is
 * noticed and, on the GUI thread, events are handled between polls. Every failure leaves its
 * reason in lastError_ and returns 0.
 */
#include "runtime/net/ping.h"

#include "platform/application_state.h"


#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

namespace {

// Distinguishes our replies from those of earlier requests on the same host.
std::atomic<unsigned> nextSequence{1};

// Owns the descriptor, so each return path of Ping closes it; a copy would close it twice, hence
// none is allowed.
class TSocket
{
public:
    explicit TSocket(int fd) : fd_(fd) {}
    ~TSocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

int TPing::Ping()
{
    lastError_.clear();
    socketRefused_ = false;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing every address once per type; only the first
    // result is used.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (Address.empty() || getaddrinfo(Address.c_str(), nullptr, &hints, &found) != 0 || !found) {
        lastError_ = "Unknown host";
        return 0;
    }
    sockaddr_storage target{};
    socklen_t targetLength = static_cast<socklen_t>(found->ai_addrlen);
    // The address is copied out because freeaddrinfo releases the memory it lies in.
    std::memcpy(&target, found->ai_addr, found->ai_addrlen);
    const int family = found->ai_family;
    freeaddrinfo(found);

    const bool v6 = family == AF_INET6;
    TSocket sock(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP)));
    if (sock.Fd() < 0) {
        socketRefused_ = true;
        lastError_ = std::string("ICMP sockets are not allowed for this user (net.ipv4.ping_group_range): ") +
                     std::strerror(errno);
        return 0;
    }

    // The kernel fills in the identifier and the checksum of a datagram ICMP socket.
    const unsigned short sequence = static_cast<unsigned short>(nextSequence++ & 0xFFFF);
    unsigned char packet[8 + 32] = {};
    packet[0] = static_cast<unsigned char>(v6 ? int(ICMP6_ECHO_REQUEST) : int(ICMP_ECHO));
    // The sequence goes in high byte first: 258 (0x0102) becomes 1, 2.
    packet[6] = static_cast<unsigned char>(sequence >> 8);
    packet[7] = static_cast<unsigned char>(sequence & 0xFF);
    std::memcpy(packet + 8, "Quorvane connectivity check.....", 32);
    if (sendto(sock.Fd(), packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&target), targetLength) < 0) {
        lastError_ = std::string("Unable to send echo request: ") + std::strerror(errno);
        return 0;
    }

    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the deadline unaffected by changes of the system time. With a Timeout
    // of 0 or less the echo is still sent, but the loop times out without polling.
    const auto deadline = Clock::now() + std::chrono::milliseconds(Timeout > 0 ? Timeout : 0);
    const bool pump = IsGuiThread();
    const int slice = pump ? (WaitInterval > 0 ? WaitInterval : 1) : 100;
    for (;;) {
        if (ApplicationTerminated()) {
            lastError_ = "Cancelled";
            return 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{sock.Fd(), POLLIN, 0};
        // The last slice shrinks to what is left: 40 ms in slices of 25 are waited as 25, then
        // about 15.
        const int ready = poll(&p, 1, static_cast<int>(left < slice ? left : slice));
        if (ready > 0) {
            unsigned char reply[1500];
            const ssize_t n = recv(sock.Fd(), reply, sizeof reply, 0);
            const int expected = v6 ? int(ICMP6_ECHO_REPLY) : int(ICMP_ECHOREPLY);
            // The reply starts at the ICMP header, so type and sequence sit where they were in the
            // request. Anything else received is dropped and the wait goes on.
            if (n >= 8 && reply[0] == expected && reply[6] == packet[6] && reply[7] == packet[7])
                return 1;
        }
        if (pump)
            WaitPumped(0);  // the poll above was the wait; handle what arrived meanwhile
    }
    lastError_ = "Request timed out";
    return 0;
}
