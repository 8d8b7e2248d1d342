// The jitter buffer's sequencer driven step by step on a clock of the test's
// own: priming, lost, late and reordered packets, jumps, the 16-bit wrap,
// bursts, a long silence, refusals, statistics and restart; and once on its
// own thread, stopped while the owner holds its lock.
#include "voice/EngineLock.h"
#include "voice/EngineLog.h"
#include "voice/tests/JitterSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace jitter_sim;

namespace {

constexpr int kRate = 8000;
constexpr int kP = 160; // samples of a 20 ms packet

class Sequencer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        jb.SetManualStepping(true);
        jb.SetObserver(&log);
        ASSERT_TRUE(jb.Init(nullptr, nullptr, &speaker, 0, kRate, 16, 2 * kP, 65, 12));
        limit = jb.BeginWait();
    }
    void TearDown() override { jb.Stop(); }

    // Frame k of a steady tone under the number seq, put now; runs the sequencer.
    int Arrive(unsigned seq, int samples = kP)
    {
        const std::vector<int16_t> tone = Tone(kRate, 200, 6000, samples + kP * 64);
        std::vector<int16_t> frame(tone.begin() + (seq % 64) * kP, tone.begin() + (seq % 64) * kP + samples);
        const int r = jb.Put(reinterpret_cast<const uint8_t*>(frame.data()), 2 * samples, uint16_t(seq), 33);
        if (r == CJitterBuffer::PutQueued)
            Step();
        return r;
    }
    void Step()
    {
        jb.RunOnce(0);
        limit = jb.BeginWait();
        waitStart = clock.ReadMs();
    }
    // Moves time forward ms; a wait that runs out on the way ends in a time-out step.
    void Pass(uint32_t ms)
    {
        const uint32_t until = clock.ReadMs() + ms;
        while (limit >= 0 && waitStart + CJitterBuffer::WaitMsFor(limit) <= until) {
            clock.Set(waitStart + CJitterBuffer::WaitMsFor(limit));
            Step();
        }
        clock.Set(until);
    }
    // The decisions since the last call, as "seq:valid/lost:action".
    std::vector<std::string> Decisions()
    {
        std::vector<std::string> out;
        for (size_t i = seen; i < log.events.size(); ++i) {
            const TJitterEvent& e = log.events[i];
            std::string kind;
            switch (e.kind) {
            case TJitterEvent::Decision:
                kind = std::string(e.valid ? "valid:" : "lost:") + PlayActionName(e.action);
                break;
            case TJitterEvent::DroppedLate:
                kind = "late";
                break;
            case TJitterEvent::DroppedSize:
                kind = "size";
                break;
            case TJitterEvent::DroppedWindow:
                kind = "window";
                break;
            case TJitterEvent::DroppedBurst:
                kind = "burst";
                break;
            }
            out.push_back(std::to_string(e.sequence) + ":" + kind);
        }
        seen = log.events.size();
        return out;
    }
    using V = std::vector<std::string>;

    CFakeCounter clock{1000};
    CSimSpeaker speaker{clock, kRate};
    CDecisionLog log{clock};
    CJitterBuffer jb{&clock};
    int32_t limit = -1;
    uint32_t waitStart = 1000;
    size_t seen = 0;
};

} // namespace

TEST_F(Sequencer, FirstPacketPrimesThenLookAheadOfOne)
{
    Arrive(10);
    EXPECT_EQ(Decisions(), (V{"10:valid:SmoothStart"}));
    EXPECT_EQ(speaker.WrittenSamples(), uint64_t((75 + 20 + 40) * 8))
        << "Mmin + 20 ms of silence, and 40 ms for how late the next packet may be";
    EXPECT_EQ(jb.Concealment().PendingSamples(), 20 * 8) << "20 ms kept to merge into";
    EXPECT_EQ(limit, 135 - 75 - 5) << "the wait ends as the silence runs down to Mmin";
    Pass(20);
    Arrive(11);
    EXPECT_EQ(Decisions(), (V{"11:valid:ExpandX"})) << "packet 10 plays when 11 arrives";
    EXPECT_GT(limit, 0);
    Pass(20);
    Arrive(12);
    EXPECT_EQ(Decisions().size(), 1u);
    EXPECT_EQ(jb.GetStatistics().packetsReceived, 3);
}

// A second packet later than the primed silence lasts finds the first one
// played as a concealment, and the speaker never runs dry.
TEST_F(Sequencer, LateSecondPacketFindsTheFirstPlayed)
{
    Arrive(10);
    Decisions();
    Pass(90);
    const V d = Decisions();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0], "11:lost:ConcealHalfX") << "half of 10 played, the rest kept";
    Arrive(11);
    EXPECT_EQ(Decisions().size(), 1u);
    EXPECT_EQ(speaker.GapSamples(), 0u);
    EXPECT_EQ(jb.GetStatistics().lostPackets, 0) << "a time-out is no loss";
}

TEST_F(Sequencer, GapIsConcealedAtItsPlayoutTime)
{
    for (unsigned seq : {10u, 11u}) {
        Arrive(seq);
        Pass(20);
    }
    Decisions();
    Arrive(13);
    EXPECT_EQ(Decisions(), V{}) << "13 waits: 12 may still come while the speaker has audio";
    Pass(uint32_t(CJitterBuffer::WaitMsFor(limit)));
    const V d = Decisions();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].substr(0, 8), "12:lost:") << "one concealment for 12";
    EXPECT_EQ(d[1], "13:valid:RepeatY") << "13 arrived, 12 missing: 11 again";
    Arrive(14); // its time has come: 13 was held past its own
    EXPECT_EQ(Decisions(), (V{"14:valid:ExpandX"}));
    const TJitterStatistics s = jb.GetStatistics();
    EXPECT_EQ(s.lostPackets, 1);
    EXPECT_EQ(s.latePackets, 0);
}

// Packets that overtake each other within what the speaker still holds all
// play, in their order: the numbers decided after 10 and 11 came in order and
// then the given ones, with whether each arrived.
class Reordered : public Sequencer
{
protected:
    V Play(std::initializer_list<unsigned> order)
    {
        for (unsigned seq : {10u, 11u}) {
            Arrive(seq);
            Pass(20);
        }
        Decisions();
        for (unsigned seq : order) {
            Arrive(seq);
            Pass(5);
        }
        V d = Decisions();
        for (std::string& e : d)
            e = e.substr(0, e.rfind(':'));
        EXPECT_EQ(jb.GetStatistics().latePackets, 0);
        EXPECT_EQ(jb.GetStatistics().lostPackets, 0);
        return d;
    }
};

TEST_F(Reordered, PairSwapped)
{
    EXPECT_EQ(Play({13, 12, 14}), (V{"12:valid", "13:valid", "14:valid"}));
}

TEST_F(Reordered, TwoOvertakeOne)
{
    EXPECT_EQ(Play({13, 14, 12, 15}), (V{"12:valid", "13:valid", "14:valid", "15:valid"}));
}

// Where nothing has overtaken for a while, a gap is a loss and is concealed
// when the next packet comes, not at the last moment.
TEST_F(Sequencer, WithoutReorderingAGapIsConcealedAtOnce)
{
    const unsigned last = 10 + CJitterBuffer::kReorderMemory;
    for (unsigned seq = 10; seq <= last; ++seq) {
        Arrive(seq);
        Pass(20);
    }
    Decisions();
    Arrive(last + 2);
    const V d = Decisions();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].substr(0, d[0].find(':') + 5), std::to_string(last + 1) + ":lost");
    EXPECT_EQ(d[1].substr(0, d[1].rfind(':')), std::to_string(last + 2) + ":valid");
}

TEST_F(Sequencer, LatePacketIsDroppedAndTheWaitGoesOn)
{
    for (unsigned seq : {7u, 8u}) {
        Arrive(seq);
        Pass(20);
    }
    Decisions();
    Arrive(10);
    Pass(uint32_t(CJitterBuffer::WaitMsFor(limit))); // 9's turn: concealed, 10 played, expected is 11
    ASSERT_EQ(Decisions().size(), 2u);
    ASSERT_GT(limit, 7);
    const int32_t before = limit;
    Pass(7);
    Arrive(9);
    EXPECT_EQ(Decisions(), (V{"9:late"}));
    EXPECT_EQ(limit, before - 7) << "the wait continues with the time left";
    EXPECT_EQ(jb.GetStatistics().latePackets, 1);
}

TEST_F(Sequencer, JumpRestartsTheSequencer)
{
    Arrive(10);
    Pass(20);
    Arrive(11);
    Pass(20);
    Decisions();
    Arrive(31); // 20 ahead
    EXPECT_EQ(Decisions(), (V{"31:window"}));
    EXPECT_EQ(limit, -1);
    Pass(20);
    Arrive(32);
    EXPECT_EQ(Decisions(), (V{"32:valid:RepeatLast"})) << "taken as a start; nothing before it at hand";
    Pass(20);
    Arrive(33);
    EXPECT_EQ(Decisions(), (V{"33:valid:ExpandX"})) << "play-out goes on from 32";
}

TEST_F(Sequencer, WrapsWithoutLossAndCountsAGapAcrossTheWrap)
{
    for (unsigned seq : {65533u, 65534u, 65535u, 0u, 1u}) {
        Arrive(seq);
        Pass(20);
    }
    V d = Decisions();
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[3].substr(0, 8), "0:valid:");
    EXPECT_EQ(jb.GetStatistics().lostPackets, 0);
    EXPECT_EQ(jb.GetStatistics().latePackets, 0);

    // Expected is 2; 65535 was played long ago, and 5 comes next: it waits
    // for 2, 3 and 4 until their turn, which finds them lost.
    Arrive(5);
    EXPECT_EQ(Decisions(), V{});
    Pass(uint32_t(CJitterBuffer::WaitMsFor(limit)));
    d = Decisions();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[3], "5:valid:RepeatLast") << "neither 4 nor 3 at hand";
    EXPECT_EQ(d[0].substr(0, 7), "2:lost:");
    EXPECT_EQ(d[2].substr(0, 7), "4:lost:");
    EXPECT_EQ(jb.GetStatistics().lostPackets, 3);

    // The same across the wrap itself: 65535, 0 and 1 missing. (65532 is
    // out of the window and restarts the sequencer; 65533 primes.)
    jb.Restart();
    for (unsigned seq : {65532u, 65533u, 65534u}) {
        Arrive(seq);
        Pass(20);
    }
    Decisions();
    Arrive(2);
    Pass(uint32_t(CJitterBuffer::WaitMsFor(limit)));
    d = Decisions();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].substr(0, 11), "65535:lost:");
    EXPECT_EQ(d[1].substr(0, 7), "0:lost:");
    EXPECT_EQ(d[2].substr(0, 7), "1:lost:");
    EXPECT_EQ(jb.GetStatistics().lostPackets, 3) << "the real number lost, not the unwrapped difference";
}

TEST_F(Sequencer, FourthOfABurstIsDropped)
{
    const std::vector<int16_t> frame(kP, 100);
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    EXPECT_EQ(jb.Put(bytes, 2 * kP, 1, 33), CJitterBuffer::PutQueued);
    EXPECT_EQ(jb.Put(bytes, 2 * kP, 2, 33), CJitterBuffer::PutQueued);
    EXPECT_EQ(jb.Put(bytes, 2 * kP, 3, 33), CJitterBuffer::PutQueued);
    EXPECT_EQ(jb.Put(bytes, 2 * kP, 4, 33), CJitterBuffer::PutDroppedBurst) << "three already wait";
    EXPECT_EQ(Decisions(), (V{"4:burst"}));
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(Decisions().size(), 3u);
    EXPECT_EQ(jb.Put(bytes, 2 * kP, 5, 33), CJitterBuffer::PutQueued) << "taken again once read";
}

TEST_F(Sequencer, LongSilenceFallsSilentInsteadOfRepeating)
{
    for (unsigned seq = 100; seq < 110; ++seq) {
        Arrive(seq);
        Pass(20);
    }
    Decisions();
    const size_t heard = speaker.Played().size();
    Pass(3000); // the sender is gone
    const V d = Decisions();
    ASSERT_GE(d.size(), 6u);
    EXPECT_EQ(d[0].substr(0, 9), "110:lost:") << "the expected packet is concealed first";
    EXPECT_EQ(d[1], "111:lost:RepeatY");
    EXPECT_EQ(d[2], "112:lost:RepeatLast");
    EXPECT_EQ(d[3], "113:lost:RepeatLast");
    EXPECT_EQ(d[4], "114:lost:RepeatLast");
    for (size_t i = 5; i < d.size(); ++i)
        EXPECT_NE(d[i].find(":lost:Silence"), std::string::npos) << d[i];
    // Within half a second the output is silent, and stays so.
    const std::vector<int16_t>& played = speaker.Played();
    ASSERT_GT(played.size(), heard + 2500 * 8);
    for (size_t i = heard + 500 * 8; i < played.size(); ++i)
        ASSERT_EQ(played[i], 0) << "sample " << i - heard << " after the last arrival";
    EXPECT_EQ(speaker.GapSamples(), 0u) << "the speaker never ran dry";
    EXPECT_EQ(jb.GetStatistics().quality, -1) << "more than 2500 ms without packets";

    // The expected packet still plays when it comes, on a timing of its own:
    // three seconds behind the old one is no delay to work off.
    Arrive(110);
    const V back = Decisions();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].substr(0, 10), "110:valid:");
    EXPECT_TRUE(back[0] == "110:valid:PlayX" || back[0] == "110:valid:StretchX") << back[0];
    EXPECT_EQ(jb.GetStatistics().lostPackets, 0) << "time-outs are no losses";
    for (unsigned seq = 111; seq < 140; ++seq) {
        Pass(20);
        Arrive(seq);
    }
    const V settled = Decisions();
    EXPECT_EQ(std::count(settled.begin(), settled.end(), std::to_string(139) + ":valid:PlayX"), 1)
        << "back in the band within half a second, not draining three seconds that are not there";
    EXPECT_EQ(speaker.GapSamples(), 0u);
}

TEST_F(Sequencer, RefusesFramesThatDoNotFit)
{
    std::vector<uint8_t> big(1922, 0);
    EXPECT_EQ(jb.Put(big.data(), 1922, 1, 0), CJitterBuffer::PutRefused) << "longer than a packet record";
    EXPECT_EQ(jb.Put(big.data(), 1920, 1, 0), CJitterBuffer::PutQueued) << "a whole record fits";
    Step(); // it primes (trimmed to the frame size)
    EXPECT_EQ(jb.Put(big.data(), 0, 2, 0), CJitterBuffer::PutRefused);
    EXPECT_EQ(jb.Put(nullptr, 320, 2, 0), CJitterBuffer::PutRefused);
    EXPECT_EQ(jb.Put(big.data(), 1, 2, 0), CJitterBuffer::PutRefused);

    std::vector<std::string> lines;
    static std::vector<std::string>* sink = &lines;
    SetEngineLogSink([](CQuvBase*, int, int, const char* text) { sink->emplace_back(text); });
    Arrive(2, 80); // another size than the stream's
    SetEngineLogSink(nullptr);
    EXPECT_EQ(Decisions().back(), "2:size");
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "CJitterBuffer::HandlePacket - Received a packet with size 80 words expected 160 words"}));
}

TEST_F(Sequencer, StatisticsAndRestart)
{
    for (unsigned seq = 1; seq <= 20; ++seq) {
        Arrive(seq);
        Pass(20);
    }
    Arrive(22);
    Pass(uint32_t(CJitterBuffer::WaitMsFor(limit))); // 21's turn
    TJitterStatistics s = jb.GetStatistics();
    EXPECT_EQ(s.packetsReceived, 21);
    EXPECT_EQ(s.bytesReceived, 21u * (33 + 12 + 34));
    EXPECT_EQ(s.lostPackets, 1);
    EXPECT_EQ(s.delayMs, 0) << "steady 20 ms intervals: no delay beyond one packet";
    EXPECT_GE(s.quality, 0);
    EXPECT_EQ(jb.BytesToMs(3200), 200);

    jb.Restart();
    s = jb.GetStatistics();
    EXPECT_EQ(s.packetsReceived, 0);
    EXPECT_EQ(s.lostPackets, 0);
    EXPECT_EQ(s.quality, -1);
    Decisions();
    Pass(20);
    Arrive(23);
    EXPECT_EQ(Decisions(), (V{"23:valid:SmoothStart"})) << "a restart primes again";

    // What the device needs, however little: no floor of the buffer's own.
    jb.SetMinimumBuffer(10);
    EXPECT_EQ(jb.MinimumBufferMs(), 10);
    jb.SetMinimumBuffer(-5);
    EXPECT_EQ(jb.MinimumBufferMs(), 0);
    jb.SetMinimumBuffer(120);
    EXPECT_EQ(jb.MinimumBufferMs(), 120);
}

// The speaker's minimum buffer comes from a device: however large it is, the
// buffer keeps it to what its play-out can hold (the silence fill up to the
// minimum plus 100 ms fits the concealment's output), and priming, the
// silence fill and the waits stay in range.
TEST(JitterMinimumBuffer, IsBoundedByWhatThePlayoutHolds)
{
    struct Case
    {
        int rate;
        int longestMs; // 32768 samples less the 100 ms of the silence fill
    };
    for (const Case c : {Case{8000, 4096 - 100}, Case{16000, 2048 - 100}}) {
        SCOPED_TRACE(c.rate);
        const int p = c.rate / 50;
        CFakeCounter clock;
        CSimSpeaker speaker(clock, c.rate, 10000);
        CJitterBuffer jb(&clock);
        jb.SetManualStepping(true);
        ASSERT_TRUE(jb.Init(nullptr, nullptr, &speaker, 0, c.rate, 16, 2 * p, 65, 12));
        for (int ms : {INT32_MAX, INT32_MAX - 40, c.longestMs + 1, 1 << 26}) {
            jb.SetMinimumBuffer(ms);
            EXPECT_EQ(jb.MinimumBufferMs(), c.longestMs) << ms;
        }
        jb.SetMinimumBuffer(c.longestMs - 1);
        EXPECT_EQ(jb.MinimumBufferMs(), c.longestMs - 1);
        jb.SetMinimumBuffer(INT32_MAX);

        const std::vector<int16_t> tone = Tone(c.rate, 200, 6000, 2 * p);
        int32_t limit = jb.BeginWait();
        for (uint16_t seq : {1, 2}) {
            ASSERT_EQ(jb.Put(reinterpret_cast<const uint8_t*>(tone.data() + (seq - 1) * p), 2 * p, seq, 33),
                      CJitterBuffer::PutQueued);
            jb.RunOnce(0);
            limit = jb.BeginWait();
        }
        ASSERT_GE(limit, 0);
        // Time-outs until the history runs out and the silence fill starts.
        for (int k = 0; k < 8; ++k) {
            clock.Advance(CJitterBuffer::WaitMsFor(limit));
            jb.RunOnce(0);
            limit = jb.BeginWait();
            ASSERT_GE(limit, 0);
            ASSERT_LE(limit, 10000);
        }
        EXPECT_LE(speaker.WrittenSamples(), uint64_t(2 * CConcealment::kOutputSamples));
        jb.Stop();
    }
}

// The buffer's own thread plays what it gets and can be stopped while the
// owner holds its lock. The sender puts each packet only once the thread has
// taken the one before, so no packet waits behind another or comes after its
// turn however the machine schedules the two threads; the thread still waits
// on its own timer between packets.
TEST(JitterBufferThread, PlaysOnItsThreadAndStopsUnderTheOwnersLock)
{
    // Decisions on arrived packets, made on the buffer's thread.
    struct CArrivals final : IJitterObserver
    {
        std::atomic<int> decided{0};
        void OnJitterEvent(const TJitterEvent& e) override
        {
            if (e.kind == TJitterEvent::Decision && e.valid)
                ++decided;
        }
    } arrivals;
    CSimSpeaker speaker(SystemMsCounter(), kRate);
    CEngineLock lock;
    CJitterBuffer jb;
    jb.SetObserver(&arrivals);
    ASSERT_TRUE(jb.Init(nullptr, &lock, &speaker, 0, kRate, 16, 2 * kP, 65, 12));
    const std::vector<int16_t> tone = Tone(kRate, 200, 6000, kP * 30);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto received = [&] {
        std::scoped_lock held(lock);
        return jb.GetStatistics().packetsReceived;
    };
    for (int k = 0; k < 30; ++k) {
        ASSERT_EQ(jb.Put(reinterpret_cast<const uint8_t*>(tone.data() + k * kP), 2 * kP, uint16_t(k), 33),
                  CJitterBuffer::PutQueued)
            << k;
        while (received() < k + 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(received(), k + 1) << "the thread takes every packet";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto written = [&] {
        std::scoped_lock held(lock);
        return speaker.WrittenSamples();
    };
    while (written() < uint64_t(28 * kP) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(written(), uint64_t(28 * kP));
    {
        std::scoped_lock held(lock);
        const TJitterStatistics s = jb.GetStatistics();
        EXPECT_EQ(s.packetsReceived, 30);
        EXPECT_EQ(s.latePackets, 0);
        EXPECT_EQ(s.lostPackets, 0);
        EXPECT_EQ(arrivals.decided, 30) << "the first primes, each later one plays the one before";
        jb.Stop(); // the thread must not need the lock this thread holds
    }
    EXPECT_EQ(jb.Put(reinterpret_cast<const uint8_t*>(tone.data()), 2 * kP, 31, 33),
              CJitterBuffer::PutRefused);
    // A second life after Stop.
    ASSERT_TRUE(jb.Init(nullptr, &lock, &speaker, 0, kRate, 16, 2 * kP, 65, 12));
    EXPECT_EQ(jb.Put(reinterpret_cast<const uint8_t*>(tone.data()), 2 * kP, 1, 33), CJitterBuffer::PutQueued);
}
