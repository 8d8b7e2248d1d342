/*
 * Builds socket addresses, redirects an engine's lookups, and starts a proxy from a temporary
 * configuration file, which is deleted whether or not the start succeeds.
 */
#include "p2p/tests/P2PTestSupport.h"

#include <fstream>

// dotted must be numeric, as inet_addr resolves no names; port is in host order, so 9 is stored as
// bytes 00 09.
sockaddr_in SocketAddress(const std::string& dotted, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = inet_addr(dotted.c_str());
    return a;
}

void QuietDetection(P2PItf& itf, const std::string& natHost, int natPort)
{
    CP2PEngine& engine = itf.GetEngine();
    engine.SetServer(natHost.c_str(), natPort);
    engine.GetResolver().SetNameServer("127.0.0.1");
    engine.GetResolver().SetHttpDnsPage("127.0.0.1:9/dnsserver.aspx");
}

bool StartTinyproxy(testing_support::HostPeer& peer)
{
    const int port = testing_support::FreePort();
    const std::string config = "/tmp/brivora-p2p-tinyproxy-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(port) + ".conf";
    {
        // Leaving this block flushes and closes the file before the proxy reads it; binary mode
        // keeps each \n a single byte.
        std::ofstream out(testing_support::WindowsPath(config), std::ios::binary);
        out << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nConnectPort 443\n"
            << "Allow 127.0.0.1\n";
    }
    testing_support::HostPeer::Options options;
    options.port = port;
    options.waitTcp = true;
    // The proxy takes the Unix path as it is; only the Windows file calls need it converted.
    const bool started = peer.Start({"/usr/bin/tinyproxy", "-d", "-c", config}, options);
    DeleteFileA(testing_support::WindowsPath(config).c_str()); // read once at the start
    return started;
}
