// The local conference mixer: who hears whom (never oneself), the saturating
// arithmetic as a table, join / leave / hold rules, the table read by the mix
// paths while parties come and go, and received frames through a party's
// input stream to its conference speaker.
#include "voice/CodecKind.h"
#include "voice/Conferencer.h"
#include "voice/EngineLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr int kSamples = 320;
constexpr int kHeadRoom = 12;

using Frame = std::vector<int16_t>;
Frame Constant(int16_t v)
{
    return Frame(kSamples, v);
}

struct Sent
{
    std::mutex m;
    std::map<int, std::vector<Frame>> byParty; // linear 16 kHz: the bytes are the samples
    CConferencer* conferencer = nullptr;
    bool removeFromCallback = false;
    bool removeRefused = false;

    static void Routine(void* transport, void*, int partyId, const uint8_t* buffer, int length)
    {
        auto* self = static_cast<Sent*>(transport);
        Frame f(size_t(length - kHeadRoom) / 2);
        std::memcpy(f.data(), buffer + kHeadRoom, f.size() * 2);
        if (self->removeFromCallback) {
            void* owner = nullptr;
            self->removeRefused = !self->conferencer->Remove(partyId, owner);
        }
        std::scoped_lock lock(self->m);
        self->byParty[partyId].push_back(std::move(f));
    }
};

class Conferencer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sent.conferencer = &conf;
        ASSERT_TRUE(conf.Init(nullptr, &lock, &sent, &Sent::Routine, 3000, kRate, kSamples, kHeadRoom));
    }

    int Add(int kind, bool expectLocal, CSpeaker_conference** speakerOut = nullptr)
    {
        int id = 0;
        CSpeaker_conference* speaker = nullptr;
        bool local = false;
        EXPECT_TRUE(conf.Add(kind, &owners[nextOwner++], id, speaker, local));
        EXPECT_EQ(local, expectLocal);
        EXPECT_EQ(speaker == nullptr, expectLocal);
        if (speakerOut)
            *speakerOut = speaker;
        return id;
    }

    // Puts one frame of each remote party into its speaker and runs the
    // speaker write path over the local party's frame.
    Frame PlayOut(std::vector<std::pair<CSpeaker_conference*, int16_t>> remotes, int16_t local)
    {
        for (auto& [speaker, v] : remotes) {
            Frame f = Constant(v);
            speaker->Write(reinterpret_cast<const uint8_t*>(f.data()), kSamples * 2);
        }
        Frame out = Constant(local);
        conf.MixSpeakerWrite(out.data(), kSamples * 2, 0, 0);
        return out;
    }

    Frame LastSent(int id)
    {
        std::scoped_lock l(sent.m);
        auto& v = sent.byParty[id];
        return v.empty() ? Frame{} : v.back();
    }

    CEngineLock lock;
    Sent sent;
    CConferencer conf;
    int owners[8] = {};
    int nextOwner = 0;
};

TEST_F(Conferencer, FirstPartyIsLocalAndLaterOnesGetStreams)
{
    const int local = Add(kCodecG711ALaw, true);
    EXPECT_EQ(conf.LocalPartyId(), local);
    CSpeaker_conference* speaker = nullptr;
    const int remote = Add(kCodecG711MuLaw, false, &speaker);
    EXPECT_NE(speaker, nullptr);
    EXPECT_EQ(remote, local + 1);
    void* owner = nullptr;
    int kind = 0;
    bool isLocal = true;
    ASSERT_TRUE(conf.Lookup(remote, owner, kind, isLocal));
    EXPECT_EQ(owner, &owners[1]);
    EXPECT_EQ(kind, kCodecG711MuLaw);
    EXPECT_FALSE(isLocal);
    // A kind the conference cannot bring to its rate (22050 Hz) is refused
    // and consumes only its id.
    int id = 0;
    bool l = false;
    EXPECT_FALSE(conf.Add(kCodecLinear22k, nullptr, id, speaker, l));
    EXPECT_EQ(conf.PartyCount(), 2);
    EXPECT_EQ(Add(kCodecLinear16k, false), remote + 2);
}

// Microphone m, local party's frame r, remote parties A, B, C with constant
// frames: each remote is sent m + r + the other remotes, the local party m +
// A + B + C, the speaker plays r + A + B + C; sums saturate at 16 bits.
TEST_F(Conferencer, EveryoneHearsTheOthersNeverThemselves)
{
    struct Case
    {
        int16_t m, r, a, b, c;
        int16_t sentA, sentB, sentC, sentLocal, speaker;
    };
    const Case cases[] = {
        {1, 7, 100, 1000, 10000, 11008, 10108, 1108, 11101, 11107},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-5, 3, -100, 50, 0, 48, -102, -52, -55, -47},
        // Saturation high and low, per sum.
        {20000, 10000, 5000, 30000, 1, 32767, 32767, 32767, 32767, 32767},
        // Each addition saturates on its own, in party order: -32768 + 0 + 1.
        {-20000, -20000, -1, 0, 1, -32767, -32767, -32768, -20000, -20000},
        {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767},
        {-32768, 0, -32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768},
    };
    Add(kCodecLinear16k, true);
    CSpeaker_conference *sa = nullptr, *sb = nullptr, *sc = nullptr;
    const int a = Add(kCodecLinear16k, false, &sa);
    const int b = Add(kCodecLinear16k, false, &sb);
    const int c = Add(kCodecLinear16k, false, &sc);
    for (int id : {a, b, c})
        ASSERT_TRUE(conf.MarkActive(id));
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "m=" << k.m << " r=" << k.r << " a=" << k.a << " b=" << k.b << " c=" << k.c);
        const Frame speaker = PlayOut({{sa, k.a}, {sb, k.b}, {sc, k.c}}, k.r);
        EXPECT_EQ(speaker, Constant(k.speaker));
        Frame echoRef = Constant(k.r);
        conf.MixSpeaker(0, echoRef.data());
        EXPECT_EQ(echoRef, Constant(k.speaker)) << "the speaker frame at the position";

        Frame mic = Constant(k.m);
        const Frame r = Constant(k.r);
        conf.MixMicrophone(mic.data(), r.data());
        EXPECT_EQ(mic, Constant(k.sentLocal));
        EXPECT_EQ(LastSent(a), Constant(k.sentA));
        EXPECT_EQ(LastSent(b), Constant(k.sentB));
        EXPECT_EQ(LastSent(c), Constant(k.sentC));
    }
}

TEST_F(Conferencer, HeldPartyIsHeardButSentNothingAndLeavingPromotesTheFirstActive)
{
    const int local = Add(kCodecLinear16k, true);
    CSpeaker_conference *sb = nullptr, *sc = nullptr;
    const int b = Add(kCodecLinear16k, false, &sb);
    const int c = Add(kCodecLinear16k, false, &sc);
    ASSERT_TRUE(conf.MarkActive(b)); // c stays on hold (not active)

    const Frame speaker = PlayOut({{sb, 10}, {sc, 200}}, 0);
    EXPECT_EQ(speaker, Constant(210)) << "both heard";
    Frame mic = Constant(1);
    conf.MixMicrophone(mic.data(), nullptr);
    EXPECT_EQ(LastSent(b), Constant(201)) << "b gets the microphone and c";
    EXPECT_TRUE(LastSent(c).empty()) << "c is sent nothing";
    EXPECT_EQ(mic, Constant(211));

    // The local party leaves: b (active) is the first active remote, not c.
    void* owner = nullptr;
    ASSERT_TRUE(conf.Remove(local, owner));
    EXPECT_EQ(owner, &owners[0]);
    EXPECT_EQ(conf.LocalPartyId(), -1);
    int next = 0;
    ASSERT_TRUE(conf.FindActiveRemote(next));
    EXPECT_EQ(next, b);
    conf.MakeLocal(b);
    EXPECT_EQ(conf.LocalPartyId(), b);
    TConferenceStreamStatistics stats;
    bool isLocal = false;
    ASSERT_TRUE(conf.GetStatistics(b, stats, isLocal));
    EXPECT_TRUE(isLocal);

    // A remote party leaves: its owner comes back and it is no longer mixed.
    ASSERT_TRUE(conf.Remove(c, owner));
    EXPECT_EQ(owner, &owners[2]);
    EXPECT_FALSE(conf.Remove(c, owner));
    Frame alone = Constant(5);
    conf.MixSpeakerWrite(alone.data(), kSamples * 2, 0, 0);
    EXPECT_EQ(alone, Constant(5));
    EXPECT_FALSE(conf.SetCodec(b, kCodecLinear16k)) << "the local party's codec is the transport's";
}

// A conference frame call-back that tries to change the parties from inside
// the mix is refused instead of dead-locking on the table.
TEST_F(Conferencer, PartyOperationsFromInsideTheMixAreRefused)
{
    Add(kCodecLinear16k, true);
    const int a = Add(kCodecLinear16k, false);
    conf.MarkActive(a);
    sent.removeFromCallback = true;
    Frame mic = Constant(0);
    conf.MixMicrophone(mic.data(), nullptr);
    EXPECT_TRUE(sent.removeRefused);
    EXPECT_EQ(conf.PartyCount(), 2);
}

// The capture and speaker paths mix without pause while the owner adds and
// removes parties (run under the sanitizers in the host build).
TEST_F(Conferencer, MixingWhilePartiesComeAndGo)
{
    Add(kCodecLinear16k, true);
    std::atomic<bool> stop{false};
    std::thread mixer([&] {
        Frame f(kSamples), mic(kSamples);
        while (!stop) {
            conf.MixSpeakerWrite(f.data(), kSamples * 2, 0, 0);
            conf.MixSpeaker(0, f.data());
            conf.MixMicrophone(mic.data(), f.data());
        }
    });
    for (int round = 0; round < 30; ++round) {
        int id = 0;
        CSpeaker_conference* speaker = nullptr;
        bool local = false;
        ASSERT_TRUE(conf.Add(round % 2 ? kCodecG711ALaw : kCodecLinear16k, nullptr, id, speaker, local));
        conf.MarkActive(id);
        Frame f = Constant(int16_t(round));
        speaker->Write(reinterpret_cast<const uint8_t*>(f.data()), kSamples * 2);
        void* owner = nullptr;
        ASSERT_TRUE(conf.Remove(id, owner));
    }
    stop = true;
    mixer.join();
    conf.Stop();
    EXPECT_EQ(conf.PartyCount(), 0);
}

// Frames received for a narrow-band party go through its codec, up to 16 kHz
// and its jitter buffer into its conference speaker; a wrong size is refused
// and counted.
TEST_F(Conferencer, ReceivedFramesReachThePartysSpeaker)
{
    Add(kCodecG711ALaw, true);
    CSpeaker_conference* speaker = nullptr;
    const int a = Add(kCodecG711ALaw, false, &speaker);
    std::vector<uint8_t> frame(160, 0xD5); // A-law near zero
    const auto start = std::chrono::steady_clock::now();
    for (uint16_t seq = 0; seq < 15; ++seq) {
        EXPECT_TRUE(conf.WriteFrame(a, frame.data(), int(frame.size()), seq));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(conf.WriteFrame(a, frame.data(), 161, 15));
    EXPECT_FALSE(conf.WriteFrame(a, frame.data(), 2000, 16));
    while (speaker->GetBufferedBytes() < kSamples * 2 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(speaker->GetBufferedBytes(), kSamples * 2) << "play-out at 16 kHz reached the speaker";
    TConferenceStreamStatistics stats;
    bool local = true;
    ASSERT_TRUE(conf.GetStatistics(a, stats, local));
    EXPECT_FALSE(local);
    EXPECT_GT(stats.words[7], 0u) << "packets received";
}

} // namespace
