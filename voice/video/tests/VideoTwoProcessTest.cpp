// Video between two clients in two Wine processes, each engine on the slot of
// a P2P session on a real P2PItf: the session's offer and answer go through
// the "server" (the test carries them), the pictures and the rate reports go
// as media frames over the direct UDP link, enciphered with the session key.
#include "p2p/tests/EngineSessionHost.h"
#include "p2p/tests/PeerProcess.h"
#include "testing/ServiceDouble.h"
#include "voice/video/tests/SyntheticCapture.h"
#include "voice/video/tests/VideoScenes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using testing_support::Hex;
using testing_support::Unhex;

namespace {

class TwoProcessVideo : public ::testing::Test
{
protected:
    TwoProcessVideo()
        : alice(
              "alice",
              [this](const std::vector<uint8_t>& m) {
                  std::lock_guard<std::mutex> hold(m_mutex);
                  m_toBob.push_back(m);
              },
              [](const std::string&) {})
    {
        alice.onMedia = [this](int slot, const uint8_t* data, int length) {
            if (m_running && slot == m_slot)
                engine.OnNetworkData(data, length);
        };
    }
    ~TwoProcessVideo() override
    {
        alice.Stop();
        m_running = false;
        engine.Stop();
    }

    // Plays the server: Alice's relayed messages to Bob, Bob's to Alice.
    bool Pump(const std::function<bool()>& done, unsigned timeoutMs = 30000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<std::vector<uint8_t>> out;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                out.swap(m_toBob);
            }
            for (const auto& m : out)
                if (bob.Ask("relay " + Hex(m.data(), m.size())) != "OK")
                    return false;
            const std::vector<std::string> lines = bob.Lines();
            for (; m_bobSeen < lines.size(); ++m_bobSeen)
                if (lines[m_bobSeen].rfind("RELAY ", 0) == 0)
                    alice.ReceiveRelayed(Unhex(lines[m_bobSeen].substr(6)));
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static void Transmit(void* owner, const uint8_t* buffer, int length)
    {
        auto* self = static_cast<TwoProcessVideo*>(owner);
        std::vector<uint8_t> copy(buffer, buffer + length);
        self->alice.SendMediaFrame(self->m_slot, self->m_counter++, copy.data(), length);
    }

    CPeerProcess bob;
    CEngineSessionHost alice;
    SyntheticCapture capture;
    CVideoEngineItf engine{&capture};
    std::atomic<bool> m_running{false};
    int m_slot = -1;
    std::atomic<uint16_t> m_counter{0};
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_toBob;
    size_t m_bobSeen = 0;
};

} // namespace

TEST_F(TwoProcessVideo, PicturesAndRateReportsCrossTheDirectLinkBothWays)
{
    ASSERT_TRUE(bob.Start("video_peer.exe"));
    ASSERT_TRUE(alice.Start());
    auto* session = new CP2PSession(alice, reinterpret_cast<HWND>(uintptr_t(1)), 0x8007);
    int32_t slot = -1;
    ASSERT_TRUE(session->Start(CP2PSession::kTypeChat, "bob", "Bob", &slot, 2000));
    std::string offered;
    ASSERT_TRUE(Pump([&] {
        for (const std::string& line : bob.Lines())
            if (line.rfind("NOTICE 1 ", 0) == 0)
                offered = line.substr(9);
        return !offered.empty();
    }));
    ASSERT_EQ("OK", bob.Ask("accept " + offered));
    ASSERT_TRUE(Pump([&] {
        int32_t state = -1;
        alice.Lock();
        session->IsConnected(&state);
        alice.Unlock();
        return state == CP2PSession::kConnected;
    }));

    m_slot = slot;
    std::string error;
    ASSERT_TRUE(engine.Init(nullptr, error, 0, CP2PPacketLayer::kHeadRoom, this, &Transmit, nullptr, nullptr,
                            0, 0, 160, 120))
        << error;
    m_running = true;
    ASSERT_EQ("OK", bob.Ask("video " + offered));
    for (int n = 0; n < 30; ++n) {
        capture.Deliver(video_test::Scene(n < 20 ? n : 20));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }

    // Alice shows Bob's last picture; Bob shows Alice's; both have measured a round trip.
    const std::vector<uint8_t> bobsLast = video_test::Scene(20, 60);
    std::vector<uint8_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(Pump(
        [&] {
            return engine.Display().CopyPicture(shown, width, height) &&
                   video_test::Psnr(bobsLast, shown) > 28 && engine.GetRoundTripTime() != 65;
        },
        10000))
        << "PSNR " << video_test::Psnr(bobsLast, shown) << ", RTT " << engine.GetRoundTripTime();
    double psnr = 0;
    int rtt = 0;
    ASSERT_TRUE(Pump(
        [&] {
            const std::string answer = bob.Ask("picture", {"PICTURE"});
            return std::sscanf(answer.c_str(), "PICTURE %lf %d", &psnr, &rtt) == 2 && psnr > 28 && rtt != 65;
        },
        10000))
        << "Bob's PSNR " << psnr << ", RTT " << rtt;
    EXPECT_GT(engine.GetReceiveRate(), 0);

    alice.Lock();
    session->End(1);
    alice.Unlock();
}
