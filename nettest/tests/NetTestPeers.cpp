/*
 * Runs the network tests' peers as Python child processes and lets a test wait for their output.
 * Each starter builds a command line from the interpreter, a script under testing/peers and the
 * caller's arguments, asks for the port to be read from stdout, and returns what HostPeer::Start
 * reports. The caller supplies the HostPeer, so the peer's lifetime is the caller's business. Only
 * the name server start picks its own address, and so only it retries.
 */
#include "nettest/tests/NetTestPeers.h"

#include <windows.h>

#include <chrono>
#include <random>
#include <thread>

namespace nettest_support {

using testing_support::HostPeer;
using testing_support::SourcePath;

std::string RandomLoopback(int first)
{
    // One generator serves all calls in the process. The process ID goes into the seed's upper
    // half, so test processes started in the same tick still draw different addresses.
    static std::mt19937 rng(static_cast<unsigned>(GetTickCount() ^ (GetCurrentProcessId() << 16)));
    // 1 + rng() % 254 lies in 1..254, so neither of the last two parts is ever 0 or 255.
    return "127." + std::to_string(first) + "." + std::to_string(1 + rng() % 254) + "." +
           std::to_string(1 + rng() % 254);
}

bool StartNameServer(HostPeer& peer, std::string& address, const std::vector<std::string>& records)
{
    HostPeer::Options options;
    options.portFromStdout = true;
    // Each attempt draws a new address, so one unusable address does not fail the start. After
    // three failures the address out parameter holds the last one tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        address = RandomLoopback(54);
        std::vector<std::string> argv{"/usr/bin/python3", SourcePath("testing/peers/dns_peer.py"), address,
                                      "--"};
        argv.insert(argv.end(), records.begin(), records.end());
        if (peer.Start(argv, options))
            return true;
    }
    return false;
}

bool StartReflectors(HostPeer& peer, const std::vector<std::string>& reflectors)
{
    HostPeer::Options options;
    options.portFromStdout = true;
    std::vector<std::string> argv{"/usr/bin/python3", SourcePath("testing/peers/udp_reflector.py")};
    argv.insert(argv.end(), reflectors.begin(), reflectors.end());
    return peer.Start(argv, options);
}

bool StartBandwidthServer(HostPeer& peer, const std::vector<std::string>& arguments)
{
    HostPeer::Options options;
    options.portFromStdout = true;
    std::vector<std::string> argv{"/usr/bin/python3", SourcePath("testing/peers/bandwidth_server.py")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return peer.Start(argv, options);
}

bool StartHttpDns(HostPeer& peer, const std::vector<std::string>& replies)
{
    HostPeer::Options options;
    options.portFromStdout = true;
    std::vector<std::string> argv{"/usr/bin/python3", SourcePath("testing/peers/http_dns.py")};
    argv.insert(argv.end(), replies.begin(), replies.end());
    return peer.Start(argv, options);
}

bool WaitForLog(const HostPeer& peer, const std::string& text, unsigned milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The log is searched before the clock is read, so text that came during the last sleep still
    // counts, and a limit of 0 still finds text already there.
    while (peer.Log().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace nettest_support
