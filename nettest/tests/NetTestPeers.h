#pragma once
// The peers of the network tests' tests on the Linux side: name servers
// (dnsmasq on a loopback address of their own), UDP reflectors on port 80 of
// their own loopback addresses, and the bandwidth-test server.
#include "testing/HostPeer.h"

#include <string>
#include <vector>

namespace nettest_support {

// A fresh loopback address, 127.<first>.x.y.
std::string RandomLoopback(int first);

// dnsmasq answering the given options' records; address out.
bool StartNameServer(testing_support::HostPeer& peer, std::string& address,
                     const std::vector<std::string>& records);

// Reflectors, each written "ADDRESS[,delay=..][,drop=..][,swap]" (udp_reflector.py).
bool StartReflectors(testing_support::HostPeer& peer, const std::vector<std::string>& reflectors);

bool StartBandwidthServer(testing_support::HostPeer& peer, const std::vector<std::string>& arguments);

bool StartHttpDns(testing_support::HostPeer& peer, const std::vector<std::string>& replies);

// Waits up to the deadline for the peer's output to hold the text.
bool WaitForLog(const testing_support::HostPeer& peer, const std::string& text, unsigned milliseconds = 5000);

} // namespace nettest_support
