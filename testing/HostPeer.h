#pragma once
// Test support: a peer program running on the Linux side (python servers,
// proxies, DNS servers) started from a Windows test under Wine.
//
// Wine starts Linux programs but hands back no usable process handle, so the
// peer runs under testing/peers/launch.py, which reports readiness and the
// port through a file in /tmp and stops the peer when the file is deleted
// (or when its lifetime runs out, should the test die first).
#include <string>
#include <vector>

namespace testing_support {

class HostPeer
{
public:
    struct Options
    {
        int port = 0; // port to report; with waitTcp, ready once it accepts
        // Reserve a free port for the peer (kept apart from every other peer's)
        // and put it into the arguments where they say "{port}".
        bool autoPort = false;
        bool udp = false; // with autoPort: a UDP port
        bool waitTcp = false;
        bool portFromStdout = false; // peer prints "PORT <n>" when listening
        unsigned timeoutMs = 15000;
        unsigned lifetimeSeconds = 600;
    };

    HostPeer() = default;
    HostPeer(const HostPeer&) = delete;
    HostPeer& operator=(const HostPeer&) = delete;
    ~HostPeer() { Stop(); }

    // argv[0] is a Linux path ("/usr/bin/python3"); arguments are quoted as needed.
    bool Start(const std::vector<std::string>& argv, const Options& options);
    bool Start(const std::vector<std::string>& argv) { return Start(argv, Options{}); }
    void Stop();

    bool Running() const { return m_running; }
    int Port() const { return m_port; }
    unsigned long Pid() const { return m_pid; }
    // The peer's stdout/stderr, for failure messages.
    std::string Log() const;

private:
    std::string m_ready; // Linux path of the ready file
    std::string m_log;
    bool m_running = false;
    int m_port = 0;
    unsigned long m_pid = 0;
};

// Linux path of a file in the source tree, e.g. SourcePath("testing/peers/launch.py").
std::string SourcePath(const std::string& relative);
// The Windows view of a Linux path (Wine maps / to drive Z:).
std::string WindowsPath(const std::string& linuxPath);
// A free TCP (or UDP) port on 127.0.0.1 at the moment of asking.
int FreePort(bool udp = false);

} // namespace testing_support
