// Smoke test: two reliable layers over two UDP engines on loopback, wired as
// the peer-to-peer layer does (synchronous receive threads, a one-byte
// carrier prefix, the owner's re-entrant lock around every layer call).
#include "net/AsyncUdp.h"
#include "net/SarLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// One end of the link. The engine hands datagrams to OnDatagram, which feeds the layer under the
// lock; the layer answers through Transmit and Deliver. Each call-back gets the Node's own address
// back as a bare pointer, so a Node must stay in place until its engine is shut down.
struct Node
{
    // Recursive because Deliver takes it again while OnDatagram may already hold it on the same
    // thread; a plain mutex would deadlock there.
    std::recursive_mutex lock;
    CAsyncUdp udp;
    CSarLayer sar;
    SOCKET socket = INVALID_SOCKET;
    sockaddr_in peer{};
    std::vector<Bytes> delivered;
    // Atomic so that the test can poll progress without the lock; the messages themselves are read
    // only after both engines are shut down.
    std::atomic<size_t> count{0};
    std::vector<int> events;

    static void OnDatagram(void* owner, CAsyncUdp*, SOCKET, int, const sockaddr_in&, const char* data,
                           int length)
    {
        auto* node = static_cast<Node*>(owner);
        if (length < 1 || data[0] != 0x01) // the carrier's kind byte: SAR data
            return;
        std::scoped_lock guard(node->lock);
        node->sar.OnTransportRx(5, 0, data, static_cast<uint32_t>(length));
    }
    static void Transmit(void* user, uint64_t, uint8_t* packet, uint32_t length)
    {
        auto* node = static_cast<Node*>(user);
        // Written over the packet's first byte in place, with the length unchanged, so that byte
        // has to be the carrier's and not the layer's.
        packet[0] = 0x01;
        node->udp.SendTo(node->socket, node->peer, packet, static_cast<int>(length));
    }
    static void Deliver(void* user, uint64_t, uintptr_t, const uint8_t* message, uint32_t length, bool)
    {
        auto* node = static_cast<Node*>(user);
        std::scoped_lock guard(node->lock); // taken again, as owners do
        node->delivered.emplace_back(message, message + length);
        ++node->count;
    }
    static void Event(void* user, uint64_t, int reason)
    {
        static_cast<Node*>(user)->events.push_back(reason);
    }

    bool Start()
    {
        // Port 0 lets the system choose a free one. The chosen port comes back through this local
        // and is kept in the member, from which the other node's peer address is built.
        int port = 0;
        if (!udp.Init(CAsyncUdp::eModeSync, &OnDatagram, nullptr, this, 0, THREAD_PRIORITY_TIME_CRITICAL) ||
            !udp.Open(0, &socket, 1 << 20, 0, IPPROTO_UDP, false, nullptr, nullptr, nullptr, &port))
            return false;
        sar.Init(nullptr, this, &Transmit, &Event, &Deliver, 534, 4000, 4, 100, 1);
        this->port = port;
        return true;
    }
    int port = 0;
};

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    return a;
}

TEST(SarOverUdp, CarriesMessagesBetweenTwoEngines)
{
    Node a, b;
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    a.peer = Loopback(b.port);
    b.peer = Loopback(a.port);

    std::atomic<bool> ticking{true};
    // Takes one node's lock at a time and never both, so it cannot deadlock against the receive
    // threads.
    std::thread timer([&] {
        while (ticking) {
            std::this_thread::sleep_for(100ms);
            for (Node* n : {&a, &b}) {
                std::scoped_lock guard(n->lock);
                n->sar.OnTimer();
            }
        }
    });

    std::vector<Bytes> sent;
    uint32_t x = 12345;
    for (int i = 0; i < 300; ++i) {
        x = x * 1664525u + 1013904223u;
        // Sizes run from 20 to 5019 bytes. The fixed seed makes each run the same: the first x is
        // 87628868, which gives 20 + 3868 = 3888 bytes.
        Bytes message(20 + x % 5000);
        for (auto& byte : message) {
            x = x * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            byte = static_cast<uint8_t>(x >> 24);
        }
        for (;;) {
            std::scoped_lock guard(a.lock);
            // Keeps clear of the hold limit: with a limit of 10, a message goes in while 7 are
            // held and waits at 8.
            if (a.sar.GetHeldMessageCount(5) + 2 < a.sar.GetHoldLimit()) {
                ASSERT_TRUE(
                    a.sar.SendMessage(5, message.data(), static_cast<uint32_t>(message.size()), false));
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        sent.push_back(message);
    }
    // Waits 30 s at most. Running out of time is not reported here but by the size check below,
    // which also keeps the indexing in range.
    for (int i = 0; i < 3000 && b.count < sent.size(); ++i)
        std::this_thread::sleep_for(10ms);
    ticking = false;
    timer.join();
    a.udp.Shutdown();
    b.udp.Shutdown();

    ASSERT_EQ(sent.size(), b.delivered.size());
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(sent[i], b.delivered[i]) << "message " << i;
    EXPECT_TRUE(a.events.empty());
    EXPECT_TRUE(b.events.empty());
}

} // namespace
