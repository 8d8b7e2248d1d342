// Video between two clients in two Wine processes, each engine on the slot of
// a P2P session on a real P2PItf: the session's offer and answer go through
// the "server" (the test carries them), the pictures and the rate reports go
// as media frames over the direct UDP link, enciphered with the session key.
#include "p2p/tests/TwoProcessSession.h"
#include "voice/video/tests/SyntheticCapture.h"
#include "voice/video/tests/VideoScenes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

class TwoProcessVideo : public TwoProcessSession
{
protected:
    TwoProcessVideo()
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

    static void Transmit(void* owner, const uint8_t* buffer, int length)
    {
        auto* self = static_cast<TwoProcessVideo*>(owner);
        std::vector<uint8_t> copy(buffer, buffer + length);
        self->alice.SendMediaFrame(self->m_slot, self->m_counter++, copy.data(), length);
    }

    SyntheticCapture capture;
    CVideoEngineItf engine{&capture};
    std::atomic<bool> m_running{false};
    int m_slot = -1;
    std::atomic<uint16_t> m_counter{0};
};

} // namespace

TEST_F(TwoProcessVideo, PicturesAndRateReportsCrossTheDirectLinkBothWays)
{
    ASSERT_TRUE(bob.Start("video_peer.exe"));
    ASSERT_TRUE(alice.Start());
    TChat chat;
    ASSERT_NO_FATAL_FAILURE(OpenChat("Bob", chat));
    ASSERT_TRUE(Pump([&] { return State(chat.session) == CP2PSession::kConnected; }));

    m_slot = chat.callId;
    std::string error;
    ASSERT_TRUE(engine.Init(nullptr, error, 0, CP2PPacketLayer::kHeadRoom, this, &Transmit, nullptr, nullptr,
                            0, 0, 160, 120))
        << error;
    m_running = true;
    ASSERT_EQ("OK", bob.Ask("video " + chat.offered));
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
    chat.session->End(1);
    alice.Unlock();
}
