#pragma once
// Test support: a service double of testing/service/ (connection_server.py,
// the one connection server of both links, key exchange, accounts, presence
// and the relay between clients; nat_server.py, the NAT-probing server)
// running on the Linux side, driven through its control channel: one JSON
// object a line, one answer line each.
//
// Each double listens on a loopback address of its own (127.a.b.c), so that
// the service's fixed ports (443, 5060, 6901...) of parallel tests never meet.
#include "testing/HostPeer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class ServiceDouble
{
public:
    ServiceDouble() = default;
    ServiceDouble(const ServiceDouble&) = delete;
    ServiceDouble& operator=(const ServiceDouble&) = delete;
    ~ServiceDouble();

    // script: a file of testing/service/; arguments follow it.
    bool Start(const std::string& script, const std::vector<std::string>& arguments);
    void Stop();
    // One command; the answer line (empty when the double did not answer).
    std::string Command(const std::string& json);
    std::string Log() const { return m_peer.Log(); }

private:
    HostPeer m_peer;
    uintptr_t m_socket = ~uintptr_t(0);
};

// What a client needs of the service in a test: the connection server and the
// NAT-probing server, each on a loopback address of its own.
class ServiceDoubles
{
public:
    // serverArguments follow the connection server's address ("--account",
    // "alice:secret:Alice", ...). False, the failing double's log in why, when
    // either did not start or the server names no UDP port.
    bool Start(const std::vector<std::string>& serverArguments, std::string& why);
    void Stop();

    ServiceDouble server, nat;
    std::string address, natAddress;
    int udpPort = 0; // the connection server's
};

// A loopback address no other test of this run is likely to use.
std::string FreshLoopbackAddress();
// Values of an answer: the text of "key": "...", the number of "key": n, and
// every text value of the key, in order.
std::string JsonText(const std::string& json, const std::string& key);
long long JsonNumber(const std::string& json, const std::string& key, long long fallback = -1);
std::vector<std::string> JsonTexts(const std::string& json, const std::string& key);
// The texts of the array under the key ("key": ["a", "b\"c"]), unescaped.
std::vector<std::string> JsonList(const std::string& json, const std::string& key);
std::string Hex(const void* data, size_t length);
std::vector<uint8_t> Unhex(const std::string& hex);

} // namespace testing_support
