// Two clients, each in a Wine process of its own (the session table is one
// per process), find each other on loopback with the NAT probes and exchange
// enciphered signalling and media over the direct link; a stranger's plain
// sockets beside them are heard by neither, keep neither from following the
// other to a new port, and get no more back than they send.
#include "foundation/CryptSession.h"
#include "p2p/P2PItf.h"
#include "p2p/tests/KernelDouble.h"
#include "p2p/tests/P2PTestSupport.h"
#include "p2p/tests/PeerProcess.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/ServiceDouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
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

// A stranger's UDP sockets on loopback: it sends a packet to one place at a
// steady rate, taking its sockets in turn, and counts what comes back.
class CStranger
{
public:
    explicit CStranger(int count)
    {
        for (int i = 0; i < count; ++i) {
            const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
            sockaddr_in own = SocketAddress("127.0.0.1", 0);
            u_long nonBlocking = 1;
            if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
                ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
                ADD_FAILURE() << "a stranger's socket";
                break;
            }
            m_sockets.push_back(s);
        }
    }
    ~CStranger()
    {
        Stop();
        for (const SOCKET s : m_sockets)
            closesocket(s);
    }

    void Send(const sockaddr_in& to, const std::vector<uint8_t>& bytes, size_t socket = 0)
    {
        sendto(m_sockets[socket % m_sockets.size()], reinterpret_cast<const char*>(bytes.data()),
               int(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ++packetsSent;
        bytesSent += bytes.size();
    }
    // What came back since the last look; the last datagram in last.
    void Drain(std::vector<uint8_t>* last = nullptr)
    {
        for (const SOCKET s : m_sockets) {
            uint8_t buffer[2048];
            for (int got; (got = recv(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0)) > 0;) {
                ++packetsHeard;
                bytesHeard += uint64_t(got);
                if (last != nullptr)
                    last->assign(buffer, buffer + got);
            }
        }
    }
    // perSecond copies of packet a second to one place from now on, until Stop.
    void Flood(const sockaddr_in& to, const std::vector<uint8_t>& packet, int perSecond)
    {
        m_thread = std::thread([this, to, packet, perSecond] {
            const auto start = std::chrono::steady_clock::now();
            uint64_t sent = 0;
            for (int turn = 0; !m_stop; ++turn) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                for (const uint64_t due = uint64_t(elapsed.count()) * uint64_t(perSecond) / 1000; sent < due;)
                    Send(to, packet, size_t(sent++));
                if (turn % 50 == 0)
                    Drain(); // now and then: each look at a socket costs the receiver time under Wine
                Sleep(1);
            }
            Drain();
        });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<uint64_t> packetsSent{0}, bytesSent{0}, packetsHeard{0}, bytesHeard{0};

private:
    std::vector<SOCKET> m_sockets;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// One keyed slot in A (this process) and one in B (a program of its own),
// linked: A offers, B answers with its own record, and both probe until each
// knows the other.
class TwoPeers : public ::testing::Test
{
protected:
    void TearDown() override { a.Stop(); }

    // crossed: each names an address to the other that is not the one its
    // packets leave from toward it (A names loopback, and B's record as A
    // gets it names this host's own address): the probes settle each side on
    // an address the other does not send from, and the keyed probes must draw
    // both onto the one it does. rtp: A offers the RTP form only, whose
    // packets each carry their place in the key stream.
    void Link(bool crossed, bool rtp)
    {
        ASSERT_TRUE(b.Start());
        QuietDetection(a, "127.0.0.1");
        ASSERT_TRUE(kernel.Init(a, "example.test", 0));
        {
            CSingleLock hold(&kernel.lock, TRUE);
            ASSERT_TRUE(a.ConnectToServer(SocketAddress("127.0.0.1", 9), "alice", nullptr, nullptr));
            ASSERT_TRUE(a.GetLocalUdpPort(portA));
        }

        // The session key: made by B for A's exchange key, known to both. The
        // user's key pair reaches the other process once a context that made
        // it has been released.
        {
            CCryptSession maker;
            uint8_t pair[256];
            uint32_t length = 0;
            ASSERT_TRUE(maker.Init("Brivora P2P peer test", 1));
            ASSERT_TRUE(maker.ExportPublicKey(pair, sizeof pair, length));
        }
        ASSERT_TRUE(cipher.Init("Brivora P2P peer test", 1));
        uint8_t key[256];
        uint32_t keyLength = 0;
        ASSERT_TRUE(cipher.ExportPublicKey(key, sizeof key, keyLength));
        const std::string blob = b.Ask("key-create " + Hex(key, keyLength), {"BLOB", "FAILED"});
        ASSERT_EQ(blob.rfind("BLOB ", 0), 0u) << blob;
        const std::vector<uint8_t> wrapped = Unhex(blob.substr(5));
        ASSERT_TRUE(cipher.ImportSessionKey(wrapped.data(), uint32_t(wrapped.size())));

        // A offers, B takes the first form it offers and answers.
        TMediaRecord mediaA{};
        {
            CSingleLock hold(&kernel.lock, TRUE);
            ASSERT_EQ(a.StartOutboundP2PSession(nullptr, slotA, mediaA, 0, -1), 0);
        }
        mediaA.PrivateAddress = mediaA.PublicAddress = inet_addr("127.0.0.1");
        mediaA.PrivatePort = mediaA.PublicPort = uint32_t(portA);
        mediaA.PunchMethod = 1;
        if (rtp) {
            mediaA.FormCompact = 0;
            mediaA.FormRtp = 1;
            mediaA.Codec = 1; // A-law, payload type 8
        }
        std::istringstream slotLine(b.Ask("inbound " + Hex(&mediaA, sizeof mediaA), {"SLOT"}));
        std::string word, mediaBHex;
        int result = -1;
        slotLine >> word >> result >> slotB >> mediaBHex;
        ASSERT_EQ(result, 0);
        TMediaRecord mediaB = FromHex(mediaBHex);
        EXPECT_EQ(mediaB.ChannelByte, uint32_t(0x40 | slotB));
        if (crossed) {
            uint32_t own = 0;
            ASSERT_TRUE(P2PItf::GetLocalAddress(own));
            mediaB.PrivateAddress = mediaB.PublicAddress = own;
        }
        ASSERT_EQ(mediaB.FormCompact, rtp ? 0 : 1);
        ASSERT_EQ(mediaB.FormRtp, rtp ? 1 : 0);
        EXPECT_EQ(mediaB.FormCodec, 0);
        if (rtp)
            mediaB.Codec = 1;
        codec = rtp ? 1 : 0;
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
        ExpectPaths();
    }

    // Each side's path leads to the other's port.
    void ExpectPaths()
    {
        CSingleLock hold(&kernel.lock, TRUE);
        sockaddr_in learnt{};
        ASSERT_TRUE(a.GetPeerAddress(slotA, learnt));
        EXPECT_EQ(ntohs(learnt.sin_port), b.Port());
        EXPECT_EQ(b.Ask("peer " + std::to_string(slotB), {"PEER"}), "PEER " + std::to_string(portA));
    }

    // Signalling both ways, enciphered, through the reliable layer (whole
    // messages, as a keyed link takes nothing that does not decipher to
    // one), then a media frame each way with its counter. round tells the
    // messages of one call apart from an earlier one's.
    void Exchange(int round, int counterA, int counterB)
    {
        const std::string suffix = std::to_string(round);
        const std::vector<uint8_t> hello = Elements(310, ("alice" + suffix).c_str());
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
        std::vector<uint8_t> answer = Elements(310, ("bob" + suffix).c_str());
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

        const std::vector<uint8_t> frame = {0x10, 0x20, 0x30, 0x40, uint8_t(round)};
        ASSERT_TRUE(SendFrame(counterA, frame));
        const std::string media = "DATA 64 " + std::to_string(slotB) + " 1 " + std::to_string(codec) + " " +
                                  std::to_string(counterA) + " " + Hex(frame.data(), frame.size());
        EXPECT_TRUE(b.WaitFor([&](const std::string& l) { return l == media; }));
        const std::vector<uint8_t> back = {0xA1, 0xB2, 0xC3, 0xD4, uint8_t(round)};
        EXPECT_EQ(b.Ask("media " + std::to_string(slotB) + " " + std::to_string(counterB) + " " +
                            Hex(back.data(), back.size()),
                        {"SENT", "FAILED"}),
                  "SENT");
        EXPECT_TRUE(kernel.WaitFor([&] {
            for (const TKernelData& d : kernel.data)
                if (d.kind == 0x40 && d.slot == slotA && d.sequence == counterB && d.data == back)
                    return true;
            return false;
        }));
    }

    // B logs on again, as after a lost link: its packets leave from a new
    // port from now on. That port, 0 when it failed.
    int Relogon()
    {
        const std::string answer = b.Ask("relogon", {"PORT", "FAILED"});
        return answer.rfind("PORT ", 0) == 0 ? std::stoi(answer.substr(5)) : 0;
    }
    // The port of A's path to B (0 none).
    int PathPortOfA()
    {
        CSingleLock hold(&kernel.lock, TRUE);
        sockaddr_in path{};
        return a.GetPeerAddress(slotA, path) ? ntohs(path.sin_port) : 0;
    }
    // A frame of a Speex frame's length from B.
    bool FrameFromB(int counter)
    {
        const std::vector<uint8_t> frame(38, uint8_t(counter));
        return b.Ask("media " + std::to_string(slotB) + " " + std::to_string(counter) + " " +
                         Hex(frame.data(), frame.size()),
                     {"SENT", "FAILED"}) == "SENT";
    }
    // What A's kernel got on A's slot of that kind.
    size_t ReportsOfA(int kind)
    {
        return kernel.Read([&] {
            return size_t(std::count_if(kernel.data.begin(), kernel.data.end(), [&](const TKernelData& d) {
                return d.kind == kind && d.slot == slotA;
            }));
        });
    }
    // B sends a frame every 20 ms until A's path is at B's new port and a
    // frame from there reached A's kernel: the ms from the first, -1 when
    // that took more than ten seconds. counter: B's next frame.
    int FollowB(int newPort, int& counter)
    {
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count());
        };
        int followed = -1;
        const int firstThere = counter;
        while (elapsed() < 10000) {
            EXPECT_TRUE(FrameFromB(counter++));
            if (followed < 0 && PathPortOfA() == newPort)
                followed = elapsed();
            const bool heard = kernel.Read([&] {
                for (const TKernelData& d : kernel.data)
                    if (d.kind == 0x40 && d.slot == slotA && d.sequence >= firstThere)
                        return true;
                return false;
            });
            if (followed >= 0 && heard)
                return followed;
            Sleep(20);
        }
        return -1;
    }

    bool SendFrame(int counter, const std::vector<uint8_t>& frame)
    {
        std::vector<uint8_t> buffer(12, 0);
        buffer.insert(buffer.end(), frame.begin(), frame.end());
        CSingleLock hold(&kernel.lock, TRUE);
        return a.SendMediaFrame(slotA, uint32_t(counter), buffer.data(), int(buffer.size()));
    }

    CPeerProcess b;
    CKernelDouble kernel;
    P2PItf a;
    CCryptSession cipher;
    int portA = 0;
    int slotA = -1;
    int slotB = -1;
    int codec = 0; // as the receiver reports it
};

TEST_F(TwoPeers, ProbeEachOtherAndExchangeEncipheredSignallingAndMedia)
{
    Link(false, false);
    ASSERT_FALSE(HasFatalFailure());
    Exchange(1, 7, 9);
}

// Two programs on one host, the end-to-end tests' setting, whichever address
// the handshake first settles on.
TEST_F(TwoPeers, SettleOnTheAddressTheOtherSendsFrom)
{
    uint32_t own = 0;
    if (!P2PItf::GetLocalAddress(own) || (own & 0xFF) == 127)
        GTEST_SKIP() << "this host has no address but loopback";
    Link(true, false);
    ASSERT_FALSE(HasFatalFailure());
    Exchange(1, 7, 9);
}

// A third program with a plain UDP socket, on the same host: it names each
// side's slot in a packet of its own, which draws that side's keyed
// challenge, and sends every challenge on to the other side unchanged, the
// way that side's own probe would come, four times a second both ways,
// while the probes run and then with media flowing; among them it sends
// reliable-layer packets, and at the end a run of two RTP packets 1,499 and
// 1,500 frames ahead. It gets nothing but challenges that carry no round of
// the peer's; neither side hands anything of its to the call, both keep
// their paths, and the call's reliable layers and receive positions carry on
// as before: messages and frames still arrive whole both ways.
TEST_F(TwoPeers, AStrangerRelayingTheirChallengesIsHeardByNeither)
{
    Link(false, true);
    ASSERT_FALSE(HasFatalFailure());
    const int payload = 5; // the frames' length

    const SOCKET stranger = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(stranger, INVALID_SOCKET);
    sockaddr_in own = SocketAddress("127.0.0.1", 0);
    ASSERT_EQ(bind(stranger, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
    u_long nonBlocking = 1;
    ioctlsocket(stranger, FIONBIO, &nonBlocking);
    const sockaddr_in toA = SocketAddress("127.0.0.1", portA);
    const sockaddr_in toB = SocketAddress("127.0.0.1", b.Port());
    auto sendTo = [&](const sockaddr_in& to, const std::vector<uint8_t>& bytes) {
        sendto(stranger, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    // The stranger's own packets carry this label, which the peers never reach.
    constexpr uint16_t kStrangerLabel = 0x5A5A;
    auto rtp = [&](int slot, uint32_t frames) {
        std::vector<uint8_t> p = {uint8_t(0x40 | slot), 8, uint8_t(kStrangerLabel >> 8),
                                  uint8_t(kStrangerLabel)};
        const uint32_t timestamp = frames * uint32_t(payload);
        for (int shift = 24; shift >= 0; shift -= 8)
            p.push_back(uint8_t(timestamp >> shift));
        p.insert(p.end(), {0, 0, 0, 1, 0x66, 0x66, 0x66, 0x66, 0x66});
        return p;
    };
    // A reliable-layer message that opens a link of its own.
    auto reliable = [](int slot) {
        return std::vector<uint8_t>{uint8_t(slot), 0x52, 0x00, 0x01, 0x00, 0x34, 0x01, 0x77, 0x77};
    };
    std::vector<std::vector<uint8_t>> heard; // every datagram the stranger got
    auto relay = [&](int rounds, int firstCounter) {
        int counter = firstCounter;
        for (int i = 0; i < rounds; ++i) {
            sendTo(toA, {uint8_t(0x40 | slotA), 0x00, 0x01, 0x55, 0x55});
            sendTo(toB, {uint8_t(0x40 | slotB), 0x00, 0x01, 0x55, 0x55});
            sendTo(toA, reliable(slotA));
            sendTo(toB, reliable(slotB));
            if (counter != 0) {
                const auto frame = std::vector<uint8_t>(size_t(payload), uint8_t(counter));
                EXPECT_TRUE(SendFrame(counter, frame));
                EXPECT_EQ(b.Ask("media " + std::to_string(slotB) + " " + std::to_string(counter) + " " +
                                    Hex(frame.data(), frame.size()),
                                {"SENT", "FAILED"}),
                          "SENT");
                ++counter;
            }
            for (const DWORD until = GetTickCount() + 250; GetTickCount() < until;) {
                uint8_t buffer[2048];
                sockaddr_in from{};
                int fromLength = sizeof from;
                const int got = recvfrom(stranger, reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (got <= 0) {
                    Sleep(5);
                    continue;
                }
                heard.emplace_back(buffer, buffer + got);
                const int port = ntohs(from.sin_port);
                if (port == portA)
                    sendTo(toB, heard.back());
                else if (port == b.Port())
                    sendTo(toA, heard.back());
            }
        }
        return counter;
    };
    relay(8, 0); // while the probes run
    const int next = relay(8, 1);
    // The run that would take a receive stream 1,501 frames on.
    for (const uint32_t ahead : {1499u, 1500u}) {
        sendTo(toA, rtp(slotA, uint32_t(next) + ahead));
        sendTo(toB, rtp(slotB, uint32_t(next) + ahead));
    }
    Sleep(300);
    closesocket(stranger);

    EXPECT_FALSE(heard.empty());
    for (const std::vector<uint8_t>& d : heard) {
        SCOPED_TRACE(Hex(d.data(), d.size()));
        // A keyed probe of state 0 that echoes no round.
        ASSERT_EQ(d.size(), 22u);
        EXPECT_EQ(d[0] & 0xC0, 0x80);
        EXPECT_EQ(d[1], 0);
        EXPECT_EQ(std::vector<uint8_t>(d.begin() + 10, d.begin() + 14), std::vector<uint8_t>(4, 0));
    }
    kernel.Read([&] {
        for (const TKernelData& d : kernel.data)
            EXPECT_FALSE(d.kind == 0x40 && d.sequence == kStrangerLabel) << Hex(d.data.data(), d.data.size());
        return 0;
    });
    const std::string label = " " + std::to_string(kStrangerLabel) + " ";
    for (const std::string& line : b.Lines())
        EXPECT_EQ(line.find(label), std::string::npos) << line;
    ExpectPaths();
    Exchange(2, next, next);
}

// B logs on again in the middle of a call, its frames leaving from a new
// port, while a stranger's sockets send A's slot 2,000 one-byte packets a
// second naming it, from one address or from 64. B's first frames there
// draw A's challenge, and B's answer to it, once A has worked through what
// the flood left in its receive queue, moves A's path there: the call goes
// on both ways, and the stranger gets fewer bytes back than it sends.
class TwoPeersFlooded : public TwoPeers, public ::testing::WithParamInterface<int>
{
};

TEST_P(TwoPeersFlooded, APeerThatMovesIsFollowed)
{
    Link(false, false);
    ASSERT_FALSE(HasFatalFailure());
    Exchange(1, 7, 9);
    const sockaddr_in toA = SocketAddress("127.0.0.1", portA);
    auto probesOfB = [&] {
        const std::string probe = "DATA 128 " + std::to_string(slotB) + " 1 ";
        const std::vector<std::string> lines = b.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(probe, 0) == 0; });
    };
    CStranger stranger(GetParam());
    stranger.Flood(toA, {uint8_t(0x40 | slotA)}, 2000);
    Sleep(1000);
    const auto before = probesOfB();
    const int newPort = Relogon();
    ASSERT_NE(newPort, 0);
    const auto moved = std::chrono::steady_clock::now();
    auto since = [&] {
        return int(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - moved)
                .count());
    };
    int counter = 10;
    int followed = -1;
    auto look = [&] {
        if (followed < 0 && PathPortOfA() == newPort)
            followed = since();
    };
    // B's frames go on from there until A's challenge reaches B: its answer
    // is then on its way to A.
    bool challenged = false;
    while (!challenged && since() < 15000) {
        EXPECT_TRUE(FrameFromB(counter++));
        look();
        challenged = probesOfB() > before;
        Sleep(20);
    }
    const int challengedAfter = since();
    stranger.Stop();
    ASSERT_TRUE(challenged) << "no challenge of A's reached B's new port";
    // B's first frames there draw it, once A reads them behind what the
    // flood put before them (on a busy machine, a few seconds of it).
    EXPECT_LE(challengedAfter, 5000);
    // A packet sent now is read after all that A's queue still holds.
    CStranger marker(1);
    std::vector<uint8_t> frame(41, 0x55);
    frame[0] = uint8_t(0x40 | slotA);
    std::vector<uint8_t> reply;
    for (int wait = 0; wait < 1500 && reply.empty(); ++wait) {
        if (wait % 100 == 0)
            marker.Send(toA, frame);
        Sleep(20);
        marker.Drain(&reply);
        look();
    }
    ASSERT_FALSE(reply.empty()) << "A never read the marker";
    look();
    std::printf("[ figures ] %d stranger address(es), %llu packets of one byte: B challenged after %d ms, "
                "followed after %d ms; %llu bytes back (%.4f per byte)\n",
                GetParam(), static_cast<unsigned long long>(stranger.packetsSent.load()), challengedAfter,
                followed, static_cast<unsigned long long>(stranger.bytesHeard.load()),
                double(stranger.bytesHeard.load()) /
                    double(std::max<uint64_t>(stranger.bytesSent.load(), 1)));
    EXPECT_GE(followed, 0);
    EXPECT_LE(stranger.bytesHeard.load(), stranger.bytesSent.load());
    EXPECT_LE(stranger.packetsHeard.load(), stranger.packetsSent.load());
    EXPECT_GE(FollowB(newPort, counter), 0);
    Exchange(2, counter, counter);
}

INSTANTIATE_TEST_SUITE_P(FromAddresses, TwoPeersFlooded, ::testing::Values(1, 64));

// B logs on again and A follows it; B's old port is closed, and another
// program binds it a moment later and sends A's slot what B's frames look
// like. A hands none of it to the call.
TEST_F(TwoPeers, AProgramOnThePortThePeerLeftIsNotHeard)
{
    Link(false, false);
    ASSERT_FALSE(HasFatalFailure());
    Exchange(1, 7, 9);
    const int oldPort = b.Port();
    const int newPort = Relogon();
    ASSERT_NE(newPort, 0);
    ASSERT_NE(newPort, oldPort);
    int counter = 10;
    ASSERT_GE(FollowB(newPort, counter), 0);

    Sleep(1500); // past what may still be on its way from the old port
    const SOCKET next = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(next, INVALID_SOCKET);
    sockaddr_in own = SocketAddress("127.0.0.1", oldPort);
    ASSERT_EQ(bind(next, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
    const size_t before = ReportsOfA(0x40);
    const sockaddr_in toA = SocketAddress("127.0.0.1", portA);
    for (int i = 0; i < 5; ++i) {
        std::vector<uint8_t> frame(41, uint8_t(0x30 + i));
        frame[0] = uint8_t(0x40 | slotA);
        sendto(next, reinterpret_cast<const char*>(frame.data()), int(frame.size()), 0,
               reinterpret_cast<const sockaddr*>(&toA), sizeof toA);
        Sleep(20);
    }
    Sleep(300);
    closesocket(next);
    EXPECT_EQ(ReportsOfA(0x40), before);
    EXPECT_EQ(PathPortOfA(), newPort);
    Exchange(2, counter, counter);
}

// A stranger draws A's challenge and sends it to B a thousand times: B
// answers none of them, so A hears nothing more of B than before.
TEST_F(TwoPeers, AChallengeSentOnAThousandTimesDrawsNothing)
{
    Link(false, false);
    ASSERT_FALSE(HasFatalFailure());
    Exchange(1, 7, 9); // media flow: neither side probes by itself
    CStranger stranger(1);
    std::vector<uint8_t> frame(41, 0x55);
    frame[0] = uint8_t(0x40 | slotA);
    std::vector<uint8_t> challenge;
    for (int attempt = 0; attempt < 50 && challenge.empty(); ++attempt) {
        stranger.Send(SocketAddress("127.0.0.1", portA), frame);
        Sleep(50);
        stranger.Drain(&challenge);
    }
    ASSERT_EQ(challenge.size(), 22u);
    const size_t before = ReportsOfA(0x80);
    const sockaddr_in toB = SocketAddress("127.0.0.1", b.Port());
    for (int i = 0; i < 1000; ++i) {
        stranger.Send(toB, challenge);
        if (i % 4 == 3)
            Sleep(1);
    }
    Sleep(1000);
    const size_t probes = ReportsOfA(0x80) - before;
    std::printf("[ figures ] a challenge sent on 1000 times: %zu probes of B's reached A\n", probes);
    EXPECT_LE(probes, 8u); // what the two may send on their own schedules
    ExpectPaths();
    Exchange(2, 20, 20);
}
} // namespace
