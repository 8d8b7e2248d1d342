// A local conference on device doubles through the engine: the microphone and
// three calls (the local party A, the remote parties B and C) each carry a
// tone of their own; what the engine sends each party holds every other tone
// and never the party's own, and the speaker plays every party. A telephone
// party that takes over from a wideband local party is heard and hears.
#include "voice/CodecKind.h"
#include "voice/Vocoder.h"
#include "voice/VoipTransport.h"

#include "dsp/Goertzel.h"

#include "VoiceDoubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace voice_doubles;
using namespace std::chrono_literals;

constexpr int kRate = 16000;
constexpr int kSamples = 320;
constexpr float kMic = 500, kA = 900, kB = 1300, kC = 1700;

struct Parties
{
    std::mutex m;
    std::map<void*, std::vector<int16_t>> sent;                // by the party's owner, read as linear PCM
    std::map<void*, std::vector<std::vector<uint8_t>>> frames; // the same, frame by frame

    static void Frame(void* owner, int, const uint8_t* buffer, int length)
    {
        auto* self = static_cast<Parties*>(g_self);
        std::scoped_lock l(self->m);
        auto& v = self->sent[owner];
        const auto* pcm = reinterpret_cast<const int16_t*>(buffer + 12);
        v.insert(v.end(), pcm, pcm + (length - 12) / 2);
        self->frames[owner].emplace_back(buffer + 12, buffer + length);
    }
    static inline Parties* g_self = nullptr;
};

// The share of the signal's power at each frequency (over its last second).
std::map<float, double> Shares(const std::vector<int16_t>& s, int rate = kRate)
{
    std::map<float, double> out;
    if (s.size() < size_t(rate))
        return out;
    std::vector<float> x(s.end() - rate, s.end());
    double total = 0;
    for (float v : x)
        total += double(v) * v;
    for (float f : {kMic, kA, kB, kC}) {
        float p1 = 0, p2 = 0;
        GoertzelPower2(x.data(), int(x.size()), f / float(rate), f / float(rate), p1, p2);
        // A tone holding all of the power gives 1.
        out[f] = total > 0 ? 2.0 * p1 / (double(x.size()) * total) : 0.0;
    }
    return out;
}

TEST(ConferenceCall, EachPartyHearsTheOthersNeverItself)
{
    CDoubleFactory devices;
    devices.input = Tone(kMic, kRate, size_t(kRate) * 6);
    CEngineLock lock;
    Parties parties;
    Parties::g_self = &parties;
    CVoipTransport t(&devices);
    int ownerA = 0, ownerB = 0, ownerC = 0;
    int a = 0, b = 0, c = 0;
    {
        std::scoped_lock owner(lock);
        ASSERT_TRUE(t.InitConference(nullptr, &lock, 12, 20, 0, 0, nullptr, nullptr, &Parties::Frame));
        ASSERT_TRUE(t.ConferenceAdd(&ownerA, kCodecLinear16k, a));
        ASSERT_TRUE(t.ConferenceAdd(&ownerB, kCodecLinear16k, b));
        ASSERT_TRUE(t.ConferenceAdd(&ownerC, kCodecLinear16k, c));
        for (int id : {a, b, c})
            t.ConferenceActivate(id);
        ASSERT_TRUE(t.IsStarted());
        ASSERT_EQ(t.LocalPartyId(), a);
    }
    // The three calls' frames arrive every 20 ms.
    auto next = std::chrono::steady_clock::now();
    for (uint16_t seq = 0; seq < 125; ++seq) {
        next += 20ms;
        std::this_thread::sleep_until(next);
        std::scoped_lock owner(lock);
        const size_t offset = size_t(seq) * kSamples;
        for (auto [id, hz] : {std::pair{a, kA}, std::pair{b, kB}, std::pair{c, kC}}) {
            const auto frame = Tone(hz, kRate, kSamples, offset);
            t.ConferenceWriteFrame(id, reinterpret_cast<const uint8_t*>(frame.data()), kSamples * 2, seq);
        }
    }
    {
        std::scoped_lock owner(lock);
        t.Stop();
    }
    std::vector<int16_t> speaker;
    {
        std::scoped_lock l(devices.m);
        ASSERT_FALSE(devices.recordings.empty());
        speaker = devices.recordings.back().Samples();
    }
    struct Row
    {
        const char* who;
        std::vector<int16_t> signal;
        float own; // 0: hears everyone
    };
    const Row rows[] = {
        {"A", parties.sent[&ownerA], kA},
        {"B", parties.sent[&ownerB], kB},
        {"C", parties.sent[&ownerC], kC},
        {"speaker", speaker, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.who);
        const auto shares = Shares(row.signal);
        ASSERT_FALSE(shares.empty()) << "a second of audio";
        std::printf("%s: mic %.3f A %.3f B %.3f C %.3f\n", row.who, shares.at(kMic), shares.at(kA),
                    shares.at(kB), shares.at(kC));
        for (float f : {kMic, kA, kB, kC}) {
            if (row.own == 0 && f == kMic) {
                EXPECT_LT(shares.at(f), 0.01) << "the speaker does not play the microphone";
            } else if (f == row.own) {
                EXPECT_LT(shares.at(f), 0.01) << "never itself";
            } else {
                EXPECT_GT(shares.at(f), 0.1) << f << " Hz is heard";
            }
        }
    }
}

// A conference begun by a call between two clients on Speex wideband, which
// a telephone call (G.711, 8 kHz) joined: when the first call leaves, the
// telephone party becomes the local party and its frames pass the rate
// converters both ways. Its tone reaches the speaker, the microphone's
// reaches it.
TEST(ConferenceCall, ATelephonePartyTakesOverFromAWidebandOne)
{
    CDoubleFactory devices;
    devices.input = Tone(kMic, kRate, size_t(kRate) * 6);
    CEngineLock lock;
    Parties parties;
    Parties::g_self = &parties;
    CVoipTransport t(&devices);
    int ownerA = 0, ownerB = 0;
    int a = 0, b = 0;
    {
        std::scoped_lock owner(lock);
        ASSERT_TRUE(t.InitConference(nullptr, &lock, 12, 20, 0, 0, nullptr, nullptr, &Parties::Frame));
        ASSERT_TRUE(t.ConferenceAdd(&ownerA, kCodecSpeexWide, a));
        ASSERT_TRUE(t.ConferenceAdd(&ownerB, kCodecG711ALaw, b));
        t.ConferenceActivate(a);
        t.ConferenceActivate(b);
        ASSERT_TRUE(t.IsStarted());
        ASSERT_FALSE(t.NarrowbandInConference());
        void* left = nullptr;
        t.ConferenceRemove(a, left);
        ASSERT_EQ(t.LocalPartyId(), b);
        ASSERT_TRUE(t.NarrowbandInConference());
    }
    size_t firstFrame = 0;
    {
        std::scoped_lock l(parties.m);
        firstFrame = parties.frames[&ownerB].size();
    }
    CVocoder phone;
    ASSERT_TRUE(phone.Init(kCodecG711ALaw, CodecFrameBytes(kCodecG711ALaw)));
    auto next = std::chrono::steady_clock::now();
    for (uint16_t seq = 0; seq < 100; ++seq) {
        next += 20ms;
        std::this_thread::sleep_until(next);
        const auto pcm = Tone(kB, 8000, 160, size_t(seq) * 160);
        uint8_t encoded[160];
        int length = 0;
        phone.Encode(pcm.data(), 320, encoded, length);
        std::scoped_lock owner(lock);
        t.ConferenceWriteFrame(b, encoded, length, seq);
    }
    {
        std::scoped_lock owner(lock);
        t.Stop();
    }
    std::vector<int16_t> speaker;
    {
        std::scoped_lock l(devices.m);
        speaker = devices.recordings.back().Samples();
    }
    std::vector<int16_t> heard; // by the telephone party
    for (size_t i = firstFrame; i < parties.frames[&ownerB].size(); ++i) {
        const auto& frame = parties.frames[&ownerB][i];
        int16_t pcm[160];
        int bytes = 0;
        if (phone.Decode(frame.data(), int(frame.size()), pcm, sizeof pcm, bytes))
            heard.insert(heard.end(), pcm, pcm + bytes / 2);
    }
    const auto played = Shares(speaker);
    ASSERT_FALSE(played.empty()) << "a second played";
    EXPECT_GT(played.at(kB), 0.5) << "the speaker plays the telephone party";
    const auto sent = Shares(heard, 8000);
    ASSERT_FALSE(sent.empty()) << "a second sent";
    std::printf("speaker: telephone %.3f; telephone party: mic %.3f\n", played.at(kB), sent.at(kMic));
    EXPECT_GT(sent.at(kMic), 0.5) << "the telephone party hears the microphone";
}

} // namespace
