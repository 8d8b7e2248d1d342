#include "voice/video/Tfrc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class ManualCounter : public IMsCounter
{
public:
    uint32_t ReadMs() override { return now; }
    uint32_t now = 1000;
};

struct Report
{
    uint16_t packetNr;
    uint32_t delayMs;
    float receiveRate, lossEventRate;
};

void Collect(void* owner, uint16_t packetNr, uint32_t delayMs, float receiveRate, float lossEventRate)
{
    static_cast<std::vector<Report>*>(owner)->push_back({packetNr, delayMs, receiveRate, lossEventRate});
}

struct ReceiverFixture
{
    ManualCounter clock;
    CTFrc_Receiver receiver{&clock};
    std::vector<Report> reports;
    ReceiverFixture() { receiver.Init(nullptr, &reports, &Collect); }
    // packets 20 ms apart; the numbers listed arrive, the others are lost
    void Arrive(std::initializer_list<int> numbers, uint32_t rtt = 100)
    {
        for (int n : numbers) {
            receiver.OnPacket(rtt, uint16_t(n), 1000);
            clock.now += 20;
        }
    }
};

} // namespace

TEST(TfrcSender, WithoutReportsTheRateHalvesDownToTwoPacketsASecond)
{
    ManualCounter clock;
    CTFrc_Sender sender(&clock);
    sender.Start(nullptr);
    EXPECT_EQ(65, sender.GetRttMs());
    EXPECT_FLOAT_EQ(50000, sender.GetRate());
    EXPECT_EQ(2000u, sender.NoFeedbackDelayMs());
    float expected = 50000;
    for (int i = 0; i < 12; ++i) {
        sender.PacketSent(uint16_t(i), 1000);
        clock.now += sender.NoFeedbackDelayMs();
        sender.OnNoFeedbackTimer();
        expected = std::max(expected / 2, 1000 / 0.5f);
        EXPECT_FLOAT_EQ(expected, sender.GetRate()) << i;
    }
    EXPECT_FLOAT_EQ(2000, sender.GetRate());
}

TEST(TfrcSender, RoundTripSamplesAndTheThroughputEquation)
{
    ManualCounter clock;
    CTFrc_Sender sender(&clock);
    sender.Start(nullptr);
    sender.PacketSent(7, 1000);
    clock.now += 130;
    // 130 ms since sending, 30 of them spent at the receiver: r = 0.1 s
    sender.FeedbackReceived(7, 30, 20000, 0.1f);
    EXPECT_EQ(100, sender.GetRttMs());
    // X_calc = s / (R sqrt(2p/3) + 4R 3 sqrt(3p/8) p (1 + 32 p^2)) = 17701 bytes/s
    EXPECT_NEAR(17701, sender.GetRate(), 2);
    // re-armed for max(4R, 2s/X)
    EXPECT_EQ(400u, sender.NoFeedbackDelayMs());

    // a sample of 0 or less counts as 1 ms
    sender.PacketSent(8, 1000);
    clock.now += 5;
    sender.FeedbackReceived(8, 50, 20000, 0.1f);
    EXPECT_EQ(90, sender.GetRttMs()) << "0.9 x 100 ms + 0.1 x 1 ms";

    // a report for a packet no longer remembered changes no rate
    const float rate = sender.GetRate();
    sender.FeedbackReceived(999, 0, 1, 0.5f);
    EXPECT_FLOAT_EQ(rate, sender.GetRate());
}

TEST(TfrcSender, WithoutLossTheRateDoublesOncePerRoundTripUpToTwiceWhatArrives)
{
    ManualCounter clock;
    CTFrc_Sender sender(&clock);
    sender.Start(nullptr);
    sender.PacketSent(1, 1000);
    clock.now += 100;
    sender.FeedbackReceived(1, 0, 40000, 0);
    EXPECT_FLOAT_EQ(80000, sender.GetRate()) << "min(2X, 2 X_recv)";
    sender.PacketSent(2, 1000);
    clock.now += 100;
    sender.FeedbackReceived(2, 0, 100000, 0);
    EXPECT_FLOAT_EQ(160000, sender.GetRate());
}

TEST(TfrcReceiver, TheFirstPacketIsReportedAtOnceWithNoDelayAndNoLoss)
{
    ReceiverFixture f;
    f.Arrive({40});
    ASSERT_EQ(1u, f.reports.size());
    EXPECT_EQ(40, f.reports[0].packetNr);
    EXPECT_EQ(0u, f.reports[0].delayMs);
    EXPECT_FLOAT_EQ(0, f.reports[0].lossEventRate);
    EXPECT_EQ(100u, f.receiver.ReportDelayMs()) << "min(RTT, 500)";
    f.receiver.OnPacket(900, 41, 1000);
    f.receiver.OnReportTimer();
    EXPECT_EQ(500u, f.receiver.ReportDelayMs());
}

TEST(TfrcReceiver, AMissingPacketIsLostWhenTheThirdAfterItArrives)
{
    ReceiverFixture f;
    // (a loss within the first round trip would start no event: the RTT here is short)
    f.Arrive({0, 1, 3, 4}, 10);
    EXPECT_EQ(0, f.receiver.GetLossEventCount()) << "two after the gap: may still come";
    EXPECT_EQ(1u, f.reports.size());
    f.Arrive({5}, 10);
    EXPECT_EQ(1, f.receiver.GetLossEventCount());
    ASSERT_EQ(2u, f.reports.size()) << "a loss is reported at once";
    EXPECT_EQ(5, f.reports[1].packetNr);
    EXPECT_GT(f.reports[1].lossEventRate, 0);

    // A late packet changes nothing.
    f.Arrive({2}, 10);
    EXPECT_EQ(1, f.receiver.GetLossEventCount());
}

TEST(TfrcReceiver, LossesWithinOneRoundTripAreOneEvent)
{
    struct Case
    {
        uint32_t rtt;
        int events;
    };
    // losses of 10 and 14 are 80 ms apart (packets every 20 ms)
    for (const Case c : {Case{200, 1}, Case{50, 2}}) {
        ReceiverFixture f;
        std::initializer_list<int> numbers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 18, 19};
        for (int n : numbers) {
            // every packet before the first loss spaced so a loss event may start
            f.receiver.OnPacket(c.rtt, uint16_t(n), 1000);
            f.clock.now += n < 9 ? 100 : 20;
        }
        EXPECT_EQ(c.events, f.receiver.GetLossEventCount()) << "rtt " << c.rtt;
    }
}

TEST(TfrcReceiver, ReceiveRateIsMeasuredOverMoreThanASecondAndNumbersWrap)
{
    ReceiverFixture f;
    // 50 packets a second of 1000 bytes (+42 of headers) from number 65500 on
    for (int i = 0; i < 100; ++i) {
        f.receiver.OnPacket(100, uint16_t(65500 + i), 1000);
        f.clock.now += 20;
        if (i % 5 == 4)
            f.receiver.OnReportTimer();
    }
    EXPECT_NEAR(52100, f.receiver.GetReceiveRate(), 2500);
    EXPECT_EQ(0, f.receiver.GetLossEventCount()) << "the wrap is no gap";
    EXPECT_EQ(uint16_t(65500 + 99), f.reports.back().packetNr);
}

TEST(TfrcReceiver, OneLossASecondIsALossEventRateOfOne)
{
    ReceiverFixture f;
    for (int n = 0; n < 600; ++n) {
        if (n % 50 != 25)
            f.receiver.OnPacket(100, uint16_t(n), 1000);
        f.clock.now += 20;
    }
    EXPECT_GE(f.receiver.GetLossEventCount(), 11);
    EXPECT_NEAR(1.0, f.receiver.GetLossEventRate(), 0.1) << "loss events per second";
}
