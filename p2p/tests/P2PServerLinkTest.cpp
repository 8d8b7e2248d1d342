// The connection-server link against the connection-server double: UDP with
// the reliable layer, TCP to port 443 direct and through a real tinyproxy
// found by proxy detection, and the link cipher agreed with the double.
#include "foundation/CryptSession.h"
#include "foundation/EventThread.h"
#include "p2p/P2PItf.h"
#include "kernel/Session.h"
#include "p2p/tests/KernelDouble.h"
#include "p2p/tests/P2PTestSupport.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

class ServerLink : public ::testing::Test
{
protected:
    void StartDouble(const std::vector<std::string>& extra = {})
    {
        address = FreshLoopbackAddress();
        std::vector<std::string> args{"--address", address, "--echo"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.Start("connection_server.py", args)) << server.Log();
        udpPort = int(JsonNumber(server.Command(R"({"cmd": "info"})"), "udp_port"));
        ASSERT_GT(udpPort, 0);
    }
    bool Connect(int transportMode)
    {
        QuietDetection(itf, address);
        if (!kernel.Init(itf, "example.test", transportMode))
            return false;
        CSingleLock hold(&kernel.lock, TRUE);
        return itf.ConnectToServer(SocketAddress(address, udpPort), "alice", nullptr, nullptr);
    }
    // The double wraps a fresh link key for this user's exchange key.
    void AgreeKey()
    {
        ASSERT_TRUE(cipher.Init("Brivora P2P link test", 1));
        uint8_t key[256];
        uint32_t length = 0;
        ASSERT_TRUE(cipher.ExportPublicKey(key, sizeof key, length));
        const std::string blob =
            JsonText(server.Command(R"({"cmd": "key", "public": ")" + Hex(key, length) + "\"}"), "blob");
        ASSERT_FALSE(blob.empty());
        const std::vector<uint8_t> bytes = Unhex(blob);
        ASSERT_TRUE(cipher.ImportSessionKey(bytes.data(), uint32_t(bytes.size())));
        CSingleLock hold(&kernel.lock, TRUE);
        itf.SetServerCipher(&cipher);
    }
    bool SendToServer(const std::string& body, bool encipher)
    {
        std::vector<uint8_t> buffer(12, 0);
        buffer.push_back(encipher ? 1 : 0);
        buffer.insert(buffer.end(), body.begin(), body.end());
        CSingleLock hold(&kernel.lock, TRUE);
        int channel = 2;
        return itf.SendSignalingBuffer(buffer.data(), int(buffer.size()), encipher, channel, -1);
    }
    bool ServerReceived(const std::string& body)
    {
        const std::string hex = Hex(body.data(), body.size());
        for (int i = 0; i < 200; ++i) {
            for (const std::string& b : JsonTexts(server.Command(R"({"cmd": "received"})"), "body"))
                if (b.compare(0, hex.size(), hex) == 0) // a short V2 packet arrives padded
                    return true;
            Sleep(50);
        }
        return false;
    }
    bool ClientReceived(uint8_t flags, const std::string& body)
    {
        return kernel.WaitFor([&] {
            for (const TKernelData& d : kernel.data)
                if (d.kind == 0 && d.slot == -1 && !d.data.empty() && d.data[0] == flags &&
                    d.Text(1).compare(0, body.size(), body) == 0)
                    return true;
            return false;
        });
    }
    bool ServerUp()
    {
        return kernel.WaitFor([&] {
            for (const TKernelEvent& e : kernel.events)
                if (e.kind == 0 && e.code == 0 && e.c == 1 && e.d == -1)
                    return true;
            return false;
        });
    }

    void TearDown() override { itf.Stop(); }

    ServiceDouble server;
    std::string address;
    int udpPort = 0;
    CKernelDouble kernel;
    P2PItf itf;
    CCryptSession cipher;
};

TEST_F(ServerLink, UdpCarriesEncipheredSignallingBothWays)
{
    StartDouble();
    ASSERT_TRUE(Connect(0));
    AgreeKey();
    ASSERT_TRUE(SendToServer("hello over the reliable layer", true));
    // The double deciphers it with the key it handed out and answers enciphered.
    EXPECT_TRUE(ServerReceived("hello over the reliable layer")) << server.Log();
    EXPECT_TRUE(ClientReceived(0x01, "re:hello over the reliable layer"));
    // In clear when the caller asks so. What comes back in clear on a keyed
    // link is not the service's: the echo is dropped, and the enciphered one
    // behind it on the ordered link arrives alone.
    ASSERT_TRUE(SendToServer("a message in clear text.", false));
    EXPECT_TRUE(ServerReceived("a message in clear text."));
    ASSERT_TRUE(SendToServer("and one enciphered behind it", true));
    EXPECT_TRUE(ClientReceived(0x01, "re:and one enciphered behind it"));
    EXPECT_FALSE(kernel.Read([&] {
        for (const TKernelData& d : kernel.data)
            if (!d.data.empty() && d.data[0] == 0x00)
                return true;
        return false;
    }));
    // A message the server starts.
    EXPECT_EQ(
        server.Command(R"({"cmd": "send", "flags": 1, "body": ")" + Hex("pushed by the server", 20) + "\"}"),
        R"({"ok": true})");
    EXPECT_TRUE(ClientReceived(0x01, "pushed by the server"));
    // A long message goes in fragments and comes back whole.
    const std::string longBody(1500, 'x');
    ASSERT_TRUE(SendToServer(longBody, true));
    EXPECT_TRUE(ClientReceived(0x01, "re:" + longBody));
}

TEST_F(ServerLink, UdpLossIsRepairedByRetransmission)
{
    StartDouble();
    ASSERT_TRUE(Connect(0));
    server.Command(R"({"cmd": "script", "drop": 1, "delay": 0.5})");
    ASSERT_TRUE(SendToServer("the first packet is lost once", false));
    // The layer sends again after its retransmission time (4 s); the late
    // answer is taken as it comes.
    EXPECT_TRUE(ClientReceived(0x00, "re:the first packet is lost once"));
}

TEST_F(ServerLink, TcpGoesDirectToPort443)
{
    StartDouble();
    ASSERT_TRUE(Connect(1)); // the given port is not used over TCP
    ASSERT_TRUE(ServerUp()) << server.Log();
    AgreeKey();
    ASSERT_TRUE(SendToServer("over TCP, one frame", true));
    EXPECT_TRUE(ServerReceived("over TCP, one frame"));
    EXPECT_TRUE(ClientReceived(0x01, "re:over TCP, one frame"));

    // The server closes: the kernel hears of it, and a send reports failure.
    server.Command(R"({"cmd": "script", "close": true})");
    EXPECT_TRUE(kernel.WaitFor([&] {
        for (const TKernelEvent& e : kernel.events)
            if (e.kind == 0 && e.code == 8 && e.d == 64)
                return true;
        return false;
    }));
    EXPECT_FALSE(SendToServer("nobody listens", false));
}

// The proxy detection of the TCP tests: what the system would find, played.
struct TDetection
{
    ServiceDouble* server = nullptr;
    sockaddr_in proxy{};
    bool found = false;
    std::atomic<int> runs{0};
};
TDetection g_detection;

void PlayedDetection(CEventThread& thread)
{
    ++g_detection.runs;
    if (g_detection.server != nullptr) // the server comes up while the proxy is found
        g_detection.server->Command(R"({"cmd": "listen_tcp"})");
    thread.OutcomeText() = "no proxy configured";
    thread.Report(g_detection.found, g_detection.found ? &g_detection.proxy : nullptr);
}

TEST_F(ServerLink, TcpFallsBackToAProxyFoundByDetection)
{
    StartDouble({"--tcp-later"});
    HostPeer proxy;
    ASSERT_TRUE(StartTinyproxy(proxy)) << proxy.Log();
    g_detection.server = &server;
    g_detection.proxy = SocketAddress("127.0.0.1", proxy.Port());
    g_detection.found = true;
    g_detection.runs = 0;
    itf.GetEngine().SetProxyDetector(&PlayedDetection);
    ASSERT_TRUE(Connect(1));
    // The direct attempt fails without a word to the kernel; the one through
    // the proxy stands.
    ASSERT_TRUE(ServerUp()) << server.Log() << proxy.Log();
    EXPECT_EQ(g_detection.runs, 1);
    EXPECT_TRUE(kernel.Read([&] {
        for (const TKernelEvent& e : kernel.events)
            if (e.code == 3)
                return false;
        return true;
    }));
    sockaddr_in used{};
    {
        CSingleLock hold(&kernel.lock, TRUE);
        ASSERT_TRUE(itf.GetEngine().GetProxyAddress(used));
    }
    EXPECT_EQ(used.sin_port, g_detection.proxy.sin_port);
    AgreeKey();
    ASSERT_TRUE(SendToServer("through the proxy", true));
    EXPECT_TRUE(ClientReceived(0x01, "re:through the proxy"));

    // The next connect starts direct again (the server listens now).
    kernel.Clear();
    {
        CSingleLock hold(&kernel.lock, TRUE);
        ASSERT_TRUE(itf.ConnectToServer(SocketAddress(address, udpPort), "alice", nullptr, nullptr));
        EXPECT_FALSE(itf.GetEngine().GetProxyAddress(used));
    }
    ASSERT_TRUE(ServerUp());
    EXPECT_EQ(g_detection.runs, 1);
    g_detection.server = nullptr;
}

TEST_F(ServerLink, TcpReportsWhenNeitherDirectNorProxyWorks)
{
    StartDouble({"--tcp-later"});
    g_detection.server = nullptr;
    g_detection.found = false;
    itf.GetEngine().SetProxyDetector(&PlayedDetection);
    ASSERT_TRUE(Connect(1));
    ASSERT_TRUE(kernel.WaitFor([&] { return !kernel.events.empty(); }));
    const TKernelEvent e = kernel.Read([&] { return kernel.events.front(); });
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.c, 1u);
    EXPECT_EQ(e.d, -1);
    EXPECT_EQ(e.text, "Https direct method failed and Proxy detection failed [no proxy configured]");
    EXPECT_FALSE(SendToServer("not connected", false));
}

// Two relayed slots of one client in TCP mode, joined by the double's relay:
// each slot's own TCP connection carries its reliable layer (relay id and the
// peer's index in front) and its media, and the relay takes the id off.
TEST_F(ServerLink, TcpRelayCarriesSlotSignallingAndMedia)
{
    const std::string relay = FreshLoopbackAddress();
    StartDouble({"--relay-address", relay});
    ASSERT_TRUE(Connect(1));
    ASSERT_TRUE(ServerUp());
    const uint32_t relayValue = 0x5A5A0000;
    const uint32_t identity[2] = {7, 8};
    int slots[2] = {-1, -1};
    {
        CSingleLock hold(&kernel.lock, TRUE);
        for (int i = 0; i < 2; ++i) {
            // Slot 0 talks to slot 1 and the other way round.
            TMediaRecord peer{};
            peer.PublicAddress = inet_addr(relay.c_str());
            peer.PublicPort = 443;
            peer.ChannelByte = 0x40u | uint32_t(1 - i);
            peer.FormCompact = 1;
            TMediaRecord local{};
            ASSERT_EQ(itf.StartInboundP2PSession(nullptr, peer, identity, 1 - i, slots[i], local, 3,
                                                 &relayValue, 0, -1),
                      0);
            ASSERT_EQ(slots[i], i);
            ASSERT_TRUE(itf.ConnectP2PSession(slots[i], peer, nullptr, 3, &relayValue));
        }
    }
    // The relay joins the two connections once each has sent its probes.
    ASSERT_TRUE(kernel.WaitFor([&] {
        int probed = 0;
        for (const TKernelData& d : kernel.data)
            if (d.kind == 0x80 && d.direct == 1 && (d.slot == 0 || d.slot == 1))
                probed |= 1 << d.slot;
        return probed == 3;
    })) << server.Log();
    const std::string hello = "relayed signalling";
    {
        std::vector<uint8_t> buffer(12, 0);
        buffer.push_back(0);
        buffer.insert(buffer.end(), hello.begin(), hello.end());
        CSingleLock hold(&kernel.lock, TRUE);
        int channel = 3;
        ASSERT_TRUE(itf.SendSignalingBuffer(buffer.data(), int(buffer.size()), false, channel, 0));
        std::vector<uint8_t> frame(12, 0);
        frame.push_back(0x77);
        ASSERT_TRUE(itf.SendMediaFrame(1, 5, frame.data(), int(frame.size())));
    }
    EXPECT_TRUE(kernel.WaitFor([&] {
        for (const TKernelData& d : kernel.data)
            if (d.kind == 0 && d.slot == 1 && d.Text(1).compare(0, hello.size(), hello) == 0)
                return true;
        return false;
    }));
    EXPECT_TRUE(kernel.WaitFor([&] {
        for (const TKernelData& d : kernel.data)
            if (d.kind == 0x40 && d.slot == 0 && d.sequence == 5 && d.data == std::vector<uint8_t>{0x77})
                return true;
        return false;
    }));
    // What passed the relay carried the relay id in front.
    EXPECT_NE(server.Command(R"({"cmd": "relayed"})").find("\"5a5a"), std::string::npos);
}

std::atomic<uint32_t> g_kernelTicks{5000};
uint32_t KernelTicks(void*)
{
    return g_kernelTicks.load();
}

// The stack's timers on the service the kernel hands over: the engine starts
// none of its own, and a slot's probe time-out comes from that service's
// thread, on its clock.
TEST(EngineTimers, RunOnTheServiceTheKernelHandsOver)
{
    struct CProbeSession : CSession
    {
        CProbeSession() : CSession(SessionKind::Call) {}
    } session;
    CTimerService kernelTimers; // outlives the stack
    kernelTimers.SetTickSource(&KernelTicks, nullptr);
    kernelTimers.Start([](uintptr_t) {}, 0);
    CKernelDouble kernel;
    P2PItf itf;
    itf.UseTimerService(kernelTimers);
    QuietDetection(itf, "127.0.0.1");
    ASSERT_TRUE(kernel.Init(itf, "example.test", 0));
    EXPECT_FALSE(itf.GetEngine().OwnsTimerService());
    EXPECT_EQ(&itf.GetEngine().GetTimerService(), &kernelTimers);
    int slot = -1;
    {
        CSingleLock hold(&kernel.lock, TRUE);
        TMediaRecord local{};
        ASSERT_EQ(0, itf.StartOutboundP2PSession(&session, slot, local, 0, 3000));
        TMediaRecord peer{};
        peer.ChannelByte = 0x41; // no punch method: nothing to send
        ASSERT_TRUE(itf.ConnectP2PSession(slot, peer, nullptr, 0, nullptr));
    }
    g_kernelTicks += 2999;
    Sleep(200);
    EXPECT_TRUE(kernel.Read([&] { return kernel.nat.empty(); }));
    g_kernelTicks += 1;
    EXPECT_TRUE(kernel.WaitFor([&] { return !kernel.nat.empty(); }, 10000));
    EXPECT_EQ(kernel.Read([&] { return kernel.nat; }), (std::vector<std::pair<int, int>>{{10, slot}}));
    itf.Stop();
}

} // namespace
