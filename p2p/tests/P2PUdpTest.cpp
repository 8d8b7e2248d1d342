// The UDP layer on its own: the server socket's port, the refusal to send to
// the client's own endpoint, and a reliable link whose close event closes its
// socket.
#include "framework/Sync.h"
#include "p2p/P2PUdp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TUdpOwner
{
    CMutex lock;
    std::vector<std::pair<int, int>> sarEvents; // (link, reason)
    static void OnData(void*, CP2PUdp*, uintptr_t, uint32_t, const sockaddr_in&, const uint8_t*, int, bool,
                       int)
    {
    }
    static void OnError(void*, CP2PUdp*, uintptr_t, const char*) {}
    static void OnSarEvent(void* owner, CP2PUdp*, uintptr_t, const sockaddr_in&, int link, int reason)
    {
        static_cast<TUdpOwner*>(owner)->sarEvents.push_back({link, reason});
    }
};

class P2PUdpLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        timers.Start([](uintptr_t) {}, 0);
        ASSERT_TRUE(udp.Init(timers, &owner.lock, &owner, &TUdpOwner::OnData, &TUdpOwner::OnError,
                             &TUdpOwner::OnSarEvent, nullptr, false, 534, 4000, 4, 100));
    }
    void TearDown() override { udp.Stop(); }

    CTimerService timers;
    TUdpOwner owner;
    CP2PUdp udp;
};

TEST_F(P2PUdpLayer, ServerSocketTakesTheConfiguredPortOrOneTheEnginePicks)
{
    CSingleLock hold(&owner.lock, TRUE);
    CString error;
    ASSERT_TRUE(udp.OpenServerSocket(error)) << error.GetString();
    const int picked = udp.GetBoundPort();
    EXPECT_GE(picked, 10000);
    // A fixed port; a port outside 0-65535 goes back to picking.
    SOCKET probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    int length = sizeof any;
    bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any);
    getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length);
    const int fixed = ntohs(any.sin_port);
    closesocket(probe);
    udp.SetPort(fixed);
    ASSERT_TRUE(udp.OpenServerSocket(error)) << error.GetString();
    EXPECT_EQ(udp.GetBoundPort(), fixed);
    udp.SetPort(70000);
    ASSERT_TRUE(udp.OpenServerSocket(error));
    EXPECT_NE(udp.GetBoundPort(), fixed);

    // Nothing goes to the client's own address and port.
    const MIB_IPADDRTABLE* table = udp.GetLocalAddressTable();
    ASSERT_TRUE(table != nullptr && table->dwNumEntries > 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = table->table[0].dwAddr;
    own.sin_port = htons(static_cast<u_short>(udp.GetBoundPort()));
    const uint8_t byte = 0x80;
    EXPECT_FALSE(udp.Send(udp.GetServerSocket(), own, &byte, 1, nullptr, false, -1, -1));
    own.sin_port = htons(static_cast<u_short>(udp.GetBoundPort() + 1));
    EXPECT_TRUE(udp.Send(udp.GetServerSocket(), own, &byte, 1, nullptr, false, -1, -1));
}

TEST_F(P2PUdpLayer, ClosingASocketWithAReliableLinkGoesThroughTheLinksCloseEvent)
{
    CSingleLock hold(&owner.lock, TRUE);
    SOCKET sockets[2] = {};
    int port = 0;
    CString error;
    sockaddr_in nowhere{};
    nowhere.sin_family = AF_INET;
    nowhere.sin_addr.s_addr = inet_addr("127.0.0.1");
    nowhere.sin_port = htons(9);
    const uint8_t message[20] = {7, 1};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(udp.OpenSlotSocket(sockets[i], port, error));
        ASSERT_TRUE(udp.Send(sockets[i], nowhere, message, sizeof message, nullptr, true, 5 + i, 3));
        ASSERT_EQ(udp.GetLink(5 + i)->Socket, sockets[i]);
        EXPECT_EQ(udp.GetLink(5 + i)->Channel, 3);
    }
    // A normal close with the message unanswered waits for it: no event, the
    // socket stays with its link.
    EXPECT_TRUE(udp.CloseSocket(sockets[0], false));
    EXPECT_TRUE(owner.sarEvents.empty());
    EXPECT_EQ(udp.GetLink(5)->Socket, sockets[0]);
    // A terminating close ends the link at once: its event closes the socket
    // and the record is reset.
    EXPECT_TRUE(udp.CloseSocket(sockets[1], true));
    ASSERT_EQ(owner.sarEvents.size(), 1u);
    EXPECT_EQ(owner.sarEvents[0], std::make_pair(6, int(CSarLayer::eEnforcedClose)));
    EXPECT_EQ(udp.GetLink(6)->Socket, 0u);
    EXPECT_EQ(udp.GetLink(6)->Channel, -1);
    EXPECT_FALSE(udp.Send(sockets[1], nowhere, message, 2, nullptr, false, -1, -1)); // the socket is gone
    EXPECT_TRUE(udp.Send(sockets[0], nowhere, message, 2, nullptr, false, -1, -1));
}

TEST_F(P2PUdpLayer, AMessageTheReliableLinkRefusesIsNotReportedAsSent)
{
    CSingleLock hold(&owner.lock, TRUE);
    SOCKET socket = 0;
    int port = 0;
    CString error;
    sockaddr_in nowhere{};
    nowhere.sin_family = AF_INET;
    nowhere.sin_addr.s_addr = inet_addr("127.0.0.1");
    nowhere.sin_port = htons(9);
    const uint8_t message[20] = {7, 1};
    ASSERT_TRUE(udp.OpenSlotSocket(socket, port, error));
    ASSERT_TRUE(udp.Send(socket, nowhere, message, sizeof message, nullptr, true, 5, 3));
    // Closing, the link waits for its unanswered message and takes no more.
    EXPECT_TRUE(udp.CloseSocket(socket, false));
    error.Empty();
    EXPECT_FALSE(udp.Send(socket, nowhere, message, sizeof message, &error, true, 5, 3));
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(udp.GetLink(5)->Socket, socket);
    // Nor does any link take an empty message.
    EXPECT_FALSE(udp.Send(socket, nowhere, message, 0, nullptr, true, 7, 3));
}

// A peer link answers where the packet layer settled: a packet handed in
// with another address leaves the link's address as it is (a send through the
// link or a retarget moves it); a link that holds none yet takes it.
TEST_F(P2PUdpLayer, APeerLinkTakesNoAddressFromThePacketsItIsHanded)
{
    CSingleLock hold(&owner.lock, TRUE);
    SOCKET socket = 0;
    int port = 0;
    CString error;
    ASSERT_TRUE(udp.OpenSlotSocket(socket, port, error));
    auto at = [](const char* dotted) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(dotted);
        a.sin_port = htons(9);
        return a;
    };
    auto address = [&](int link) { return udp.GetLink(link)->Address.sin_addr.s_addr; };
    const sockaddr_in path = at("127.0.0.1"), elsewhere = at("127.0.0.2");
    const uint8_t message[20] = {7, 1};
    ASSERT_TRUE(udp.Send(socket, path, message, sizeof message, nullptr, true, 5, 3));
    // A message of the far end's that opens its side of the link.
    const uint8_t opening[] = {5, CSarLayer::eReset | CSarLayer::eCompleteData, 0x00, 0x01, 0x00, 0x34, 0x77};
    ASSERT_TRUE(udp.OnSarData(socket, 0, elsewhere, opening, sizeof opening, 5, 3));
    EXPECT_EQ(address(5), path.sin_addr.s_addr);
    udp.RetargetLink(5, elsewhere);
    EXPECT_EQ(address(5), elsewhere.sin_addr.s_addr);
    ASSERT_TRUE(udp.OnSarData(socket, 0, elsewhere, opening, sizeof opening, 6, 3));
    EXPECT_EQ(address(6), elsewhere.sin_addr.s_addr);
}

TEST_F(P2PUdpLayer, ANewServerSocketStartsANewServerLinkAndTheOldOneEndsQuietly)
{
    CSingleLock hold(&owner.lock, TRUE);
    CString error;
    sockaddr_in silent{};
    silent.sin_family = AF_INET;
    silent.sin_addr.s_addr = inet_addr("127.0.0.1");
    silent.sin_port = htons(9);
    const uint8_t message[20] = {7, 1};
    SOCKET peerSocket = 0;
    int port = 0;

    // The old link has an unanswered message when its owner closes it: a
    // normal close waits for the answer, and would end later, by the
    // reliable layer's event, closing the link's socket.
    ASSERT_TRUE(udp.OpenServerSocket(error));
    const SOCKET first = udp.GetServerSocket();
    ASSERT_TRUE(udp.Send(first, silent, message, sizeof message, nullptr, true, kServerLink, -1));
    ASSERT_TRUE(udp.Send(first, silent, message, sizeof message, nullptr, true, 9, 1)); // a peer on it
    udp.CloseLink(kServerLink, false);
    // The reconnect: a new server socket (the system may give it the old
    // handle's value) and at once a new link on it.
    ASSERT_TRUE(udp.OpenServerSocket(error));
    const SOCKET second = udp.GetServerSocket();
    CSarLayer::TTxConnection state{};
    EXPECT_FALSE(udp.GetServerSar().GetConnectionState(kServerLink, state));
    EXPECT_EQ(udp.GetLink(kServerLink)->Socket, 0u);
    EXPECT_EQ(udp.GetLink(9)->Socket, second); // the shared socket is the new one
    EXPECT_TRUE(udp.Send(second, silent, message, sizeof message, nullptr, true, kServerLink, -1));
    EXPECT_EQ(udp.GetLink(kServerLink)->Socket, second);
    EXPECT_TRUE(owner.sarEvents.empty());

    // A slot socket opened anew is the new one for its link too.
    ASSERT_TRUE(udp.OpenSlotSocket(peerSocket, port, error));
    ASSERT_TRUE(udp.Send(peerSocket, silent, message, sizeof message, nullptr, true, 10, 1));
    ASSERT_TRUE(udp.OpenSlotSocket(peerSocket, port, error));
    EXPECT_EQ(udp.GetLink(10)->Socket, peerSocket);
}

} // namespace
