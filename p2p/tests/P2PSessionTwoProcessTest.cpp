// A P2P session and file transfers between two clients in two Wine processes,
// each on a real P2PItf: the offer and its answer go through the "server" (the
// test carries them between the processes), then the NAT probes find the
// direct link on loopback and everything else goes over real UDP, through the
// reliable layer, enciphered with the exchanged key.
#include "p2p/P2PFileTransfer.h"
#include "p2p/tests/EngineSessionHost.h"
#include "p2p/tests/PeerProcess.h"
#include "p2p/tests/TwoProcessSession.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/ServiceDouble.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace {

std::string TempFolder()
{
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(sizeof folder, folder);
    return folder;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct TSender
{
    std::vector<int> codes;
    CP2PFileTransfer* transfer = nullptr;
    static void OnCode(void* context, int code, const void*)
    {
        auto* self = static_cast<TSender*>(context);
        self->codes.push_back(code);
    }
    bool Ended() const
    {
        return !codes.empty() &&
               (codes.back() == CP2PFileTransfer::kFailed || codes.back() == CP2PFileTransfer::kCompleted);
    }
};

TEST_F(TwoProcessSession, OfferAcceptDataFilesAndEnd)
{
    ASSERT_TRUE(bob.Start("p2p_session_peer.exe"));
    ASSERT_TRUE(alice.Start());

    // Bob's window is offered the session; he accepts.
    TChat chat;
    ASSERT_NO_FATAL_FAILURE(OpenChat("Bob", chat));
    ASSERT_TRUE(Pump([&] {
        return State(chat.session) == CP2PSession::kConnected && BobSaid("NOTICE 4 " + chat.offered);
    })) << "state "
        << State(chat.session);

    // Only the offer and its answer went through the server.
    EXPECT_EQ(m_aliceRelayed, 1u);
    EXPECT_EQ(m_bobRelayed, 1u);

    // Chat over the direct link.
    ASSERT_EQ(bob.Ask("send " + chat.offered + " hello alice"), "OK");
    ASSERT_TRUE(Pump([&] {
        std::lock_guard<std::mutex> hold(m_mutex);
        return std::find(m_aliceLines.begin(), m_aliceLines.end(),
                         "NOTICE 101 " + std::to_string(chat.callId)) != m_aliceLines.end();
    }));

    // Files of the edge sizes and several megabytes, byte for byte.
    const std::string base = TempFolder() + "brivora-2p-" + std::to_string(GetCurrentProcessId());
    const std::string source = base + "-source.bin";
    const std::string target = base + "-target.bin";
    ASSERT_EQ(bob.Ask("receive " + chat.offered + " " + target), "OK");
    size_t completed = 0;
    for (size_t size : {size_t(0), size_t(8192), size_t(8193), size_t(16384), size_t(2 * 1024 * 1024 + 3)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        std::mt19937 generator{uint32_t(size)};
        for (uint8_t& byte : bytes)
            byte = uint8_t(generator());
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        DeleteFileA(target.c_str());
        TSender sender;
        sender.transfer = new CP2PFileTransfer(alice, nullptr, &TSender::OnCode, &sender);
        sender.transfer->Start(chat.callId, source.c_str(), -1);
        ASSERT_TRUE(Pump(
            [&] { return sender.Ended() && BobCount("FILE 3") + BobCount("FILE 2") > completed; }, 120000));
        ++completed;
        EXPECT_EQ(sender.codes.back(), CP2PFileTransfer::kCompleted);
        EXPECT_EQ(BobCount("FILE 3"), completed);
        delete sender.transfer;
        EXPECT_TRUE(ReadAll(target) == bytes);
    }
    DeleteFileA(source.c_str());
    DeleteFileA(target.c_str());

    // Alice ends: Bob's side ends on the 305, both let their slots go.
    alice.Lock();
    chat.session->End(1);
    alice.Unlock();
    ASSERT_TRUE(Pump([&] { return BobSaid("NOTICE 2 " + chat.offered); }));
    ASSERT_TRUE(SessionGone(chat.ref));
    EXPECT_EQ(alice.UsedSlots(), 0);
    ASSERT_TRUE(Pump([&] { return bob.Ask("slots", {"SLOTS"}) == "SLOTS 0"; }));
    // Everything after the answer went directly.
    EXPECT_EQ(m_aliceRelayed, 1u);
    EXPECT_EQ(m_bobRelayed, 1u);
}

TEST_F(TwoProcessSession, ADroppedLinkEndsTheTransferAndTheSession)
{
    ASSERT_TRUE(bob.Start("p2p_session_peer.exe"));
    ASSERT_TRUE(alice.Start());
    TChat chat;
    ASSERT_NO_FATAL_FAILURE(OpenChat("", chat));
    ASSERT_TRUE(Pump([&] { return State(chat.session) == CP2PSession::kConnected; }));

    const std::string base = TempFolder() + "brivora-2p-drop-" + std::to_string(GetCurrentProcessId());
    const std::string source = base + "-source.bin";
    const std::string target = base + "-target.bin";
    std::vector<char> bytes(8 * 1024 * 1024, 'x');
    std::ofstream(source, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_EQ(bob.Ask("receive " + chat.offered + " " + target), "OK");
    TSender sender;
    sender.transfer = new CP2PFileTransfer(alice, nullptr, &TSender::OnCode, &sender);
    sender.transfer->Start(chat.callId, source.c_str(), -1);
    ASSERT_TRUE(Pump([&] { return std::count(sender.codes.begin(), sender.codes.end(), 0) >= 2; }));
    // Bob's engine goes away mid-transfer: no acknowledgement, no link report.
    ASSERT_EQ(bob.Ask("drop"), "OK");
    ASSERT_TRUE(Pump([&] { return sender.Ended(); }, 30000));
    EXPECT_EQ(sender.codes.back(), CP2PFileTransfer::kFailed);
    delete sender.transfer;
    ASSERT_TRUE(SessionGone(chat.ref));
    EXPECT_EQ(alice.UsedSlots(), 0);
    EXPECT_FALSE(ReadAll(target).size() == bytes.size());
    DeleteFileA(source.c_str());
    DeleteFileA(target.c_str());
}

TEST_F(TwoProcessSession, ASessionThatNeverGetsADirectLinkGoesThroughTheServer)
{
    ASSERT_TRUE(bob.Start("p2p_session_peer.exe"));
    ASSERT_EQ(bob.Ask("server-only"), "OK");
    alice.serverOnly = true;
    ASSERT_TRUE(alice.Start());
    TChat chat;
    ASSERT_NO_FATAL_FAILURE(OpenChat("", chat));
    ASSERT_TRUE(Pump([&] {
        return State(chat.session) == CP2PSession::kAccepted && BobSaid("NOTICE 3 " + chat.offered);
    }));

    // Chat and a file of three blocks, all carried by the server.
    ASSERT_EQ(bob.Ask("send " + chat.offered + " through the server"), "OK");
    ASSERT_TRUE(Pump([&] {
        std::lock_guard<std::mutex> hold(m_mutex);
        return std::find(m_aliceLines.begin(), m_aliceLines.end(),
                         "NOTICE 101 " + std::to_string(chat.callId)) != m_aliceLines.end();
    }));
    const std::string base = TempFolder() + "brivora-2p-relay-" + std::to_string(GetCurrentProcessId());
    const std::string source = base + "-source.bin";
    const std::string target = base + "-target.bin";
    std::vector<uint8_t> bytes(20000);
    std::mt19937 generator{20000u};
    for (uint8_t& byte : bytes)
        byte = uint8_t(generator());
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ASSERT_EQ(bob.Ask("receive " + chat.offered + " " + target), "OK");
    TSender sender;
    sender.transfer = new CP2PFileTransfer(alice, nullptr, &TSender::OnCode, &sender);
    sender.transfer->Start(chat.callId, source.c_str(), -1);
    ASSERT_TRUE(Pump([&] { return sender.Ended() && BobSaid("FILE 3"); }));
    EXPECT_EQ(sender.codes.back(), CP2PFileTransfer::kCompleted);
    delete sender.transfer;
    EXPECT_TRUE(ReadAll(target) == bytes);
    // 319, 321 and three 322 from Alice, 320 and three 323 from Bob, beside
    // the offer, the answer and the chat.
    EXPECT_GE(m_aliceRelayed, 5u);
    EXPECT_GE(m_bobRelayed, 6u);
    int32_t state = -1;
    EXPECT_TRUE(chat.session->IsConnected(&state));
    EXPECT_NE(state, CP2PSession::kConnected);

    alice.Lock();
    chat.session->End(1);
    alice.Unlock();
    ASSERT_TRUE(Pump([&] { return BobSaid("NOTICE 2 " + chat.offered); }));
    ASSERT_TRUE(SessionGone(chat.ref));
    ASSERT_TRUE(Pump([&] { return bob.Ask("slots", {"SLOTS"}) == "SLOTS 0"; }));
    DeleteFileA(source.c_str());
    DeleteFileA(target.c_str());
}

} // namespace
