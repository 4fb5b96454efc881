// The machine's own idea of being connected, read from the kernel's interface and route tables.
#pragma once

#include <string>

// True when an interface other than loopback is up with its link present and carries a default
// route (IPv4 or IPv6).
bool SystemNetworkConnected();

// Test seam: a folder that stands for "/" when reading proc/net/ and sys/class/net/; empty
// restores the real ones.
void SetNetworkStateRootForTesting(const std::string& root);
