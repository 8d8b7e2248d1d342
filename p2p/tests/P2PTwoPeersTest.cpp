// Two clients, each in a Wine process of its own (the session table is one
// per process), find each other on loopback with the NAT probes and exchange
// enciphered signalling and media over the direct link.
#include "foundation/CryptSession.h"
#include "p2p/P2PItf.h"
#include "p2p/tests/KernelDouble.h"
#include "p2p/tests/P2PTestSupport.h"
#include "p2p/tests/PeerProcess.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/ServiceDouble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using testing_support::Hex;
using testing_support::Unhex;

namespace {

TMediaRecord FromHex(const std::string& hex)
{
    TMediaRecord m{};
    const std::vector<uint8_t> bytes = Unhex(hex);
    std::memcpy(&m, bytes.data(), std::min(bytes.size(), sizeof m));
    return m;
}

// The elements of a message of that type from that user (what follows the
// flags byte).
std::vector<uint8_t> Elements(int type, const char* user)
{
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = type;
    message.m_Header.userName = user;
    message.m_Header.p2p = true;
    EXPECT_TRUE(message.Encode(kSigModeNone, 0, true));
    return std::vector<uint8_t>(message.GetBuffer() + 1, message.GetBuffer() + message.GetBufferLength());
}

// crossed: each names an address to the other that is not the one its
// packets leave from toward it (A names loopback, and B's record as A gets
// it names this host's own address): the probes settle each side on an
// address the other does not send from, and the keyed probes must draw both
// onto the one it does.
void ProbeAndExchange(bool crossed)
{
    CPeerProcess b;
    ASSERT_TRUE(b.Start());
    CKernelDouble kernel;
    P2PItf a;
    QuietDetection(a, "127.0.0.1");
    ASSERT_TRUE(kernel.Init(a, "example.test", 0));
    int portA = 0;
    {
        CSingleLock hold(&kernel.lock, TRUE);
        ASSERT_TRUE(a.ConnectToServer(SocketAddress("127.0.0.1", 9), "alice", nullptr, nullptr));
        ASSERT_TRUE(a.GetLocalUdpPort(portA));
    }

    // The session key: made by B for A's exchange key, known to both. The
    // user's key pair reaches the other process once a context that made it
    // has been released.
    {
        CCryptSession maker;
        uint8_t pair[256];
        uint32_t length = 0;
        ASSERT_TRUE(maker.Init("Brivora P2P peer test", 1));
        ASSERT_TRUE(maker.ExportPublicKey(pair, sizeof pair, length));
    }
    CCryptSession cipher;
    ASSERT_TRUE(cipher.Init("Brivora P2P peer test", 1));
    uint8_t key[256];
    uint32_t keyLength = 0;
    ASSERT_TRUE(cipher.ExportPublicKey(key, sizeof key, keyLength));
    const std::string blob = b.Ask("key-create " + Hex(key, keyLength), {"BLOB", "FAILED"});
    ASSERT_EQ(blob.rfind("BLOB ", 0), 0u) << blob;
    const std::vector<uint8_t> wrapped = Unhex(blob.substr(5));
    ASSERT_TRUE(cipher.ImportSessionKey(wrapped.data(), uint32_t(wrapped.size())));

    // A offers, B takes the first form it offers (compact) and answers.
    int slotA = -1;
    TMediaRecord mediaA{};
    {
        CSingleLock hold(&kernel.lock, TRUE);
        ASSERT_EQ(a.StartOutboundP2PSession(nullptr, slotA, mediaA, 0, -1), 0);
    }
    mediaA.PrivateAddress = mediaA.PublicAddress = inet_addr("127.0.0.1");
    mediaA.PrivatePort = mediaA.PublicPort = uint32_t(portA);
    mediaA.PunchMethod = 1;
    std::istringstream slotLine(b.Ask("inbound " + Hex(&mediaA, sizeof mediaA), {"SLOT"}));
    std::string word, mediaBHex;
    int result = -1, slotB = -1;
    slotLine >> word >> result >> slotB >> mediaBHex;
    ASSERT_EQ(result, 0);
    TMediaRecord mediaB = FromHex(mediaBHex);
    EXPECT_EQ(mediaB.ChannelByte, uint32_t(0x40 | slotB));
    if (crossed) {
        uint32_t own = 0;
        ASSERT_TRUE(P2PItf::GetLocalAddress(own));
        mediaB.PrivateAddress = mediaB.PublicAddress = own;
    }
    EXPECT_EQ(mediaB.FormCompact, 1);
    EXPECT_EQ(mediaB.FormCodec, 0);
    {
        CSingleLock hold(&kernel.lock, TRUE);
        ASSERT_TRUE(a.ConnectP2PSession(slotA, mediaB, &cipher, 0, nullptr));
    }
    ASSERT_EQ(b.Ask("cipher " + std::to_string(slotB)), "OK");

    // Both learn the other's address from the probes and report the link.
    ASSERT_TRUE(kernel.WaitFor([&] {
        for (const TKernelData& d : kernel.data)
            if (d.kind == 0x80 && d.slot == slotA && d.direct == 1)
                return true;
        return false;
    }));
    const std::string probed = "DATA 128 " + std::to_string(slotB) + " 1 ";
    ASSERT_TRUE(b.WaitFor([&](const std::string& l) { return l.rfind(probed, 0) == 0; }));
    {
        CSingleLock hold(&kernel.lock, TRUE);
        sockaddr_in learnt{};
        ASSERT_TRUE(a.GetPeerAddress(slotA, learnt));
        EXPECT_EQ(ntohs(learnt.sin_port), b.Port());
    }

    // Signalling both ways, enciphered, through the reliable layer: whole
    // messages, as a keyed link takes nothing that does not decipher to one.
    const std::vector<uint8_t> hello = Elements(310, "alice");
    {
        std::vector<uint8_t> buffer(12, 0);
        buffer.push_back(1);
        buffer.insert(buffer.end(), hello.begin(), hello.end());
        CSingleLock hold(&kernel.lock, TRUE);
        int channel = 1;
        ASSERT_TRUE(a.SendSignalingBuffer(buffer.data(), int(buffer.size()), true, channel, slotA));
        EXPECT_EQ(channel, 3);
    }
    const std::string signalled =
        "DATA 0 " + std::to_string(slotB) + " 1 0 0 01" + Hex(hello.data(), hello.size());
    EXPECT_TRUE(b.WaitFor([&](const std::string& l) { return l == signalled; }));
    std::vector<uint8_t> answer = Elements(310, "bob");
    EXPECT_EQ(b.Ask("signal " + std::to_string(slotB) + " " + Hex(answer.data(), answer.size()),
                    {"SENT", "FAILED"}),
              "SENT 3");
    answer.insert(answer.begin(), 0x01); // with its flags byte
    EXPECT_TRUE(kernel.WaitFor([&] {
        for (const TKernelData& d : kernel.data)
            if (d.kind == 0 && d.slot == slotA && d.direct == 1 && d.data == answer)
                return true;
        return false;
    }));

    // Media frames both ways, in the compact form, enciphered per packet.
    const std::vector<uint8_t> frame = {0x10, 0x20, 0x30, 0x40, 0x50};
    {
        std::vector<uint8_t> buffer(12, 0);
        buffer.insert(buffer.end(), frame.begin(), frame.end());
        CSingleLock hold(&kernel.lock, TRUE);
        ASSERT_TRUE(a.SendMediaFrame(slotA, 7, buffer.data(), int(buffer.size())));
    }
    const std::string media =
        "DATA 64 " + std::to_string(slotB) + " 1 0 7 " + Hex(frame.data(), frame.size());
    EXPECT_TRUE(b.WaitFor([&](const std::string& l) { return l == media; }));
    EXPECT_EQ(b.Ask("media " + std::to_string(slotB) + " 9 a1b2c3", {"SENT", "FAILED"}), "SENT");
    EXPECT_TRUE(kernel.WaitFor([&] {
        for (const TKernelData& d : kernel.data)
            if (d.kind == 0x40 && d.slot == slotA && d.sequence == 9 &&
                d.data == std::vector<uint8_t>{0xA1, 0xB2, 0xC3})
                return true;
        return false;
    }));
    a.Stop();
}

TEST(TwoPeers, ProbeEachOtherAndExchangeEncipheredSignallingAndMedia)
{
    ProbeAndExchange(false);
}

// Two programs on one host, the end-to-end tests' setting, whichever address
// the handshake first settles on.
TEST(TwoPeers, SettleOnTheAddressTheOtherSendsFrom)
{
    uint32_t own = 0;
    if (!P2PItf::GetLocalAddress(own) || (own & 0xFF) == 127)
        GTEST_SKIP() << "this host has no address but loopback";
    ProbeAndExchange(true);
}

} // namespace
