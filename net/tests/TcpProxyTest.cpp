/*
 * Checks connections made through SOCKS and HTTP proxies, first with real proxy programs and then
 * with a scripted peer that plays the proxy. Each test sets the proxy and the event callback with
 * SetProxy before it calls ConnectThroughProxy, and none calls Init itself. The handshake stays
 * hidden from the owner, who sees eConnected and framed data, or one eConnectError with a readable
 * text. The real proxies and the direct connection lead to a target that checks keep-alives before
 * it says "ready".
 */
#include "net/QuvAsyncSocks.h"
#include "net/tests/TcpTestSupport.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

using namespace tcp_test;
using testing_support::HostPeer;
using E = CQuvAsyncSocket;

namespace {

// Together with the process id this makes each config name unique, within one run and between runs
// side by side.
std::atomic<int> g_config{0};

// A config file under /tmp, written through the Windows view of it.
std::string WriteConfig(const std::string& name, const std::string& text)
{
    char path[128];
    std::snprintf(path, sizeof path, "/tmp/brivora-tcp-%lu-%d-%s", GetCurrentProcessId(), ++g_config,
                  name.c_str());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a proxy reads it. The path returned is the host's own, since the proxies run there.
    std::ofstream(testing_support::WindowsPath(path), std::ios::binary) << text;
    return path;
}

sockaddr_in Loopback(int port, const char* address = "127.0.0.1")
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    // inet_addr already returns network byte order, so the port alone needs htons.
    a.sin_addr.s_addr = inet_addr(address);
    return a;
}

// A loopback address of its own for the target on port 443, so that test runs
// side by side never share it.
std::string TargetAddress()
{
    std::random_device random;
    char text[32];
    // The port is fixed at 443, so the address has to make the difference. The longest text, 15
    // characters and the terminator, fits easily.
    std::snprintf(text, sizeof text, "127.%u.%u.%u", 1 + random() % 250, random() % 250, 1 + random() % 250);
    return text;
}

// The target: checks the keep-alive both ways through the tunnel, says
// "ready", then echoes.
const std::string kTargetScript = "x0000000001;w0000000001;x0000000002;w" + Hex(Mode1("ready")) + ";echo";

bool StartTarget(HostPeer& peer, const std::string& address)
{
    return StartPeer(peer, kTargetScript, {"--host", address, "--port", "443"});
}

struct Proxy
{
    // Chooses the program in StartProxy and labels the test trace. Both danted entries share the
    // prefix that is tested there.
    const char* name;
    int kind;
    const char* user;
    const char* password;
};

bool StartProxy(HostPeer& peer, const Proxy& proxy, int& port)
{
    // Picked beforehand because the port has to go into the command line or the config file.
    port = testing_support::FreePort();
    HostPeer::Options options;
    options.port = port;
    options.waitTcp = true;
    const std::string name = proxy.name;
    if (name == "microsocks")
        return peer.Start({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u",
                           proxy.user, "-P", proxy.password},
                          options);
    // A prefix test: one danted set-up serves both SOCKS versions, and the engine's handshake
    // decides which is spoken.
    if (name.rfind("danted", 0) == 0) {
        const std::string config =
            WriteConfig("danted.conf", "logoutput: stderr\n"
                                       "internal: 127.0.0.1 port = " +
                                           std::to_string(port) +
                                           "\nexternal: 127.0.0.1\n"
                                           "socksmethod: none\nclientmethod: none\n"
                                           "user.privileged: root\nuser.unprivileged: root\n"
                                           "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                           "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 "
                                           "command: connect }\n");
        return peer.Start({"/usr/sbin/danted", "-f", config}, options);
    }
    // Whatever name is left gets tinyproxy. Its ConnectPort line has to list 443, the target's
    // port, for CONNECT to be allowed there.
    const std::string config = WriteConfig(
        "tinyproxy.conf", "Port " + std::to_string(port) +
                              "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                              "BasicAuth " +
                              proxy.user + " " + proxy.password + "\nConnectPort 443\nAllow 127.0.0.1\n");
    return peer.Start({"/usr/bin/tinyproxy", "-d", "-c", config}, options);
}

} // namespace

TEST(TcpProxy, RealProxiesCarryFramesAndKeepAlives)
{
    const std::string target = TargetAddress();
    HostPeer echo;
    ASSERT_TRUE(StartTarget(echo, target)) << echo.Log();
    const Proxy proxies[] = {
        {"microsocks", CProxyHandshake::eSocks5, "bob", "s3cret"},
        {"danted socks4", CProxyHandshake::eSocks4, "", ""},
        {"danted socks5", CProxyHandshake::eSocks5, "", ""},
        {"tinyproxy", CProxyHandshake::eHttpConnect, "bob", "s3cret"},
    };
    for (const auto& proxy : proxies) {
        SCOPED_TRACE(proxy.name);
        HostPeer server;
        int port = 0;
        ASSERT_TRUE(StartProxy(server, proxy, port)) << server.Log();
        Recorder rec;
        // Declared after the recorder and the proxy, so it is destroyed first and its last events
        // still find the recorder alive.
        CQuvAsyncSocks engine;
        ASSERT_TRUE(
            engine.SetProxy(proxy.kind, Loopback(port), proxy.user, proxy.password, &Recorder::Short, &rec));
        THandle h = 0;
        int result = -1;
        int error = -1;
        ASSERT_TRUE(engine.ConnectThroughProxy(target.c_str(), 443, nullptr, 0, &h, &result, &error))
            << result << " " << error;
        // The target says "ready" once the keep-alives have passed in both directions. Sending
        // earlier could put message bytes where its script expects the keep-alive answer.
        ASSERT_TRUE(rec.WaitEvent(h, E::eData)) << server.Log();
        ASSERT_TRUE(engine.Send(h, "through", 7));
        const auto events = rec.WaitFor(h, 3);
        ASSERT_EQ((std::vector<int>{E::eConnected, E::eData, E::eData}), Codes(events)) << server.Log();
        EXPECT_EQ("ready", events[1].data) << "a MISMATCH names a keep-alive that went wrong";
        EXPECT_EQ("through", events[2].data);
    }
}

TEST(TcpProxy, DirectGoesToPort443InMode1)
{
    const std::string target = TargetAddress();
    HostPeer echo;
    ASSERT_TRUE(StartTarget(echo, target)) << echo.Log();
    Recorder rec;
    CQuvAsyncSocks engine;
    // No proxy address is needed for a direct connection, so an empty one is passed.
    ASSERT_TRUE(
        engine.SetProxy(CProxyHandshake::eDirect, sockaddr_in{}, nullptr, nullptr, &Recorder::Short, &rec));
    THandle h = 0;
    // Asks for 8080 although the target listens on 443 alone. The "ready" below therefore proves
    // that the requested port gave way to 443.
    ASSERT_TRUE(engine.ConnectThroughProxy(target.c_str(), 8080, nullptr, 0, &h));
    ASSERT_TRUE(rec.WaitEvent(h, E::eData));
    ASSERT_TRUE(engine.Send(h, "direct", 6));
    const auto events = rec.WaitFor(h, 3);
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ("ready", events[1].data);
    EXPECT_EQ("direct", events[2].data);
    ASSERT_TRUE(engine.Close(h));
    const auto all = rec.WaitFor(h, 4);
    EXPECT_EQ((std::vector<int>{E::eConnected, E::eData, E::eData, E::eClosed}), Codes(all))
        << all.back().data << " - a direct connection's events pass unchanged";

    int result = -1;
    // Starts non-zero so that the final 0 must come from the failed call.
    THandle none = 7;
    EXPECT_FALSE(engine.ConnectThroughProxy("no-such-host.invalid", 443, nullptr, 0, &none, &result));
    EXPECT_EQ(E::GetHostNameFailed, result);
    EXPECT_EQ(0u, none);
}

// Proxies that answer in pieces, refuse, or do not answer at all.
TEST(TcpProxy, HandshakeAnswersAndFailures)
{
    const std::string http200 = "HTTP/1.1 200 Connection established\r\n";
    struct Case
    {
        const char* name;
        int kind;
        std::string script;
        // What the owner sees up to the outcome; handshake traffic must not appear as eData.
        std::vector<int> events;
        std::string text; // of the last event
    } cases[] = {
        {"http 407 in pieces",
         CProxyHandshake::eHttpConnect,
         "rhttp;d" + Hex("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n") + ";w" +
             Hex("<html>denied</html>"),
         {E::eConnectError},
         "407 Proxy Authentication Required"},
        {"http 200 split, a frame behind it",
         CProxyHandshake::eHttpConnect,
         "rhttp;w" + Hex(http200) + ";s200;w" + Hex("\r\n" + Mode1("early")) + ";echo",
         {E::eConnected, E::eData},
         "early"},
        {"socks4 91",
         CProxyHandshake::eSocks4,
         "r9;w005b000000000000",
         {E::eConnectError},
         "Socks4 request rejected or failed"},
        {"socks5 method FF",
         CProxyHandshake::eSocks5,
         "r4;w05ff;s2000",
         {E::eConnectError},
         "Socks server has a protocol failure, does not allow anonymous authentication or RFC1929 "
         "User/Password "
         "authorisation"},
        {"socks5 reply split, a frame behind it",
         CProxyHandshake::eSocks5,
         "r4;w0500;r10;d050000;w017f00000101bb" + Hex(Mode1("after")) + ";echo",
         {E::eConnected, E::eData},
         "after"},
        {"socks5 refused",
         CProxyHandshake::eSocks5,
         "r4;w0500;r10;w05050001000000000000;s2000",
         {E::eConnectError},
         "Socks5 - Connection refused"},
        {"no answer", CProxyHandshake::eSocks5, "r4;s5000", {E::eConnectError}, "Proxy handshake timed out"},
        {"closed during the handshake",
         CProxyHandshake::eHttpConnect,
         "rhttp;close",
         {E::eConnectError},
         "Proxy closed the connection during the handshake"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostPeer fake;
        ASSERT_TRUE(StartPeer(fake, c.script)) << fake.Log();
        Recorder rec;
        CQuvAsyncSocks engine;
        // Lies between the pauses in the scripts: s200 in the split HTTP answer must be endured,
        // while s5000 outlasts it and leads to the timeout text.
        engine.SetHandshakeTimeout(2500);
        ASSERT_TRUE(engine.SetProxy(c.kind, Loopback(fake.Port()), "", "", &Recorder::Short, &rec));
        THandle h = 0;
        // Nothing has to listen on this address and port, because the scripted peer answers in the
        // target's place.
        ASSERT_TRUE(engine.ConnectThroughProxy("127.0.0.1", 443, nullptr, 0, &h));
        auto events = rec.WaitFor(h, c.events.size());
        ASSERT_EQ(c.events, Codes(events)) << fake.Log();
        EXPECT_EQ(c.text, events.back().data);
        // The owner ends a refused attempt itself; nothing more reaches it.
        // A standing tunnel is an ordinary connection, whose end passes on.
        engine.Close(h);
        ASSERT_TRUE(WaitGone(engine, h)) << "the connection's last event has been handled";
        std::vector<int> all = c.events;
        // A tunnel that stood gets its eClosed; a failed attempt must end with the eConnectError
        // it already had. Reading the events again after the handle has gone also catches a late
        // extra one.
        if (all.front() == E::eConnected)
            all.push_back(E::eClosed);
        EXPECT_EQ(all, Codes(rec.For(h)));
    }
}
