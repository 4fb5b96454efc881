// The hub's ICMP echo: one echo request to a host, answered or timed out.
#pragma once

#include <string>

class TPing
{
public:
    // Host name or address to send the echo to.
    std::string Address;
    // Time to wait for the reply, in ms.
    int Timeout = 15000;
    // Length in ms of one wait slice on the main thread between two rounds of message processing.
    int WaitInterval = 25;

    // Sends one echo request and waits for its reply: 1 when answered, 0 otherwise (LastError
    // then says why).
    int Ping();

    const std::string& LastError() const { return lastError_; }
    // True when the system refused this user an ICMP socket.
    bool SocketRefused() const { return socketRefused_; }

private:
    std::string lastError_;
    bool socketRefused_ = false;
};
