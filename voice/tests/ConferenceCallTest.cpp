// A local conference on device doubles through the engine: the microphone and
// three calls (the local party A, the remote parties B and C) each carry a
// tone of their own; what the engine sends each party holds every other tone
// and never the party's own, and the speaker plays every party.
#include "voice/CodecKind.h"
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
    }
    static inline Parties* g_self = nullptr;
};

// The share of the signal's power at each frequency (over its last second).
std::map<float, double> Shares(const std::vector<int16_t>& s)
{
    std::map<float, double> out;
    if (s.size() < size_t(kRate))
        return out;
    std::vector<float> x(s.end() - kRate, s.end());
    double total = 0;
    for (float v : x)
        total += double(v) * v;
    for (float f : {kMic, kA, kB, kC}) {
        float p1 = 0, p2 = 0;
        GoertzelPower2(x.data(), int(x.size()), f / kRate, f / kRate, p1, p2);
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

} // namespace
