// The per-frame computation over a simulated device pair (a microphone fed
// from memory, a speaker that records): set-up and its failures, positions,
// mute, levels, recordings, device change and drift records, the echo path
// moves, underruns, and the echo cancelled end to end.
#include "audio/AudioComputation.h"
#include "dsp/DcFilter.h"
#include "dsp/SampleConvert.h"
#include "dsp/WaveRecordSink.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tool/DevicePairSim.h"
#include "dsp/DspArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace audio_test;

namespace {

// A simulated device pair that also notes what the computation asks of it. Position reads and
// level changes are counted or stored and then passed on to the simulation; encoded and jitter
// frames are only stored.
class Transport : public CDevicePairSim
{
public:
    using CDevicePairSim::CDevicePairSim;
    int positionReads = 0;
    std::vector<int> levels;
    std::vector<std::vector<int16_t>> encoded;
    std::vector<uint16_t> jitterSequences;
    std::vector<int16_t> jitterSamples;

    uint32_t GetPlayoutPosition(uint64_t t) override
    {
        ++positionReads;
        return CDevicePairSim::GetPlayoutPosition(t);
    }
    void SetMicLevel(int level) override
    {
        levels.push_back(level);
        CDevicePairSim::SetMicLevel(level);
    }
    // Keeps one entry per call, so the size of encoded is the number of frames sent. The length
    // arrives in bytes, two per sample.
    void EncodeFrame(const int16_t* frame, int bytes) override
    {
        encoded.emplace_back(frame, frame + bytes / 2);
    }
    void WriteJitterFrame(const int16_t* frame, int bytes, uint16_t sequence) override
    {
        jitterSequences.push_back(sequence);
        jitterSamples.insert(jitterSamples.end(), frame, frame + bytes / 2);
    }
};

// A record sink in memory. Samples of successive recordings run on in the same vectors, channels
// and rate are those of the last Open, and opening and writing succeed unconditionally.
class Recorder : public IWaveRecordSink
{
public:
    std::vector<std::string> opened;
    int channels = 0, rate = 0, closes = 0;
    std::vector<int16_t> left, right, mono;
    bool Open(const char* name, int ch, int r) override
    {
        opened.push_back(name);
        channels = ch;
        rate = r;
        return true;
    }
    bool WriteInterleaved(const int16_t* l, const int16_t* r, int n) override
    {
        left.insert(left.end(), l, l + n);
        right.insert(right.end(), r, r + n);
        return true;
    }
    bool WriteMono(const int16_t* s, int n) override
    {
        mono.insert(mono.end(), s, s + n);
        return true;
    }
    void Close() override { ++closes; }
};

TDevicePairConfig Config(int rate = 8000)
{
    TDevicePairConfig c;
    c.rate = rate;
    c.latencyMs = 40; // the play position runs ahead of the sound
    return c;
}

// Speech-like far end: noise bursts through a resonance, with pauses.
std::vector<int16_t> FarEnd(int rate, double seconds, uint32_t seed)
{
    // Each test passes a fixed seed, so two runs that are compared hear the same far end.
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    const int n = int(rate * seconds);
    std::vector<int16_t> x(n);
    double y1 = 0, y2 = 0;
    for (int t = 0; t < n; ++t) {
        // Time is cut into quarter seconds and each fifth is silent: at 8000 Hz samples 8000 to
        // 9999 are the first pause. Elsewhere a slow sine moves the loudness between 0 and 1.
        const double envelope = (t / (rate / 4)) % 5 == 4 ? 0.0 : 0.5 + 0.5 * std::sin(t * 12.0 / rate);
        // Two-pole resonance; the poles have radius sqrt(0.8), about 0.89, so it rings but stays
        // stable. The clamp below keeps rare peaks within 16 bits.
        const double y = g(rng) + 1.6 * y1 - 0.8 * y2;
        y2 = y1;
        y1 = y;
        x[t] = int16_t(std::lround(std::clamp(y * envelope * 1500.0, -32000.0, 32000.0)));
    }
    return x;
}

// Walks a simulated allocation failure through the set-up: each pass builds a new transport and
// lets a later allocation fail, until a pass succeeds because the failure lies beyond the last
// allocation. The limit of 400 only ends the loop if that never happens.
TEST(AudioComputation, InitFailuresAreTracedAndReleased)
{
    LogCapture log;
    std::set<std::string> texts;
    for (int skip = 0; skip < 400; ++skip) {
        Transport t(Config());
        t.Computation().SetEchoControl(true);
        std::vector<int16_t> far(1600);
        DspFailAllocation(skip);
        const bool ok = t.Start(far.data(), far.size()) && true;
        // The failure is switched off again before anything else runs, so that it cannot hit the
        // log handling or the next pass.
        DspFailAllocation(-1);
        if (ok) {
            break;
        }
        for (const LogLine& l : log.lines()) {
            // rfind with position 0 tests for a prefix, so only error lines of Init are collected.
            // The set merges repeats, since several allocations may end in the same message.
            if (l.severity == 3 && l.text.rfind("CVoipTransport::CAudioComputation::Init", 0) == 0) {
                texts.insert(l.text);
            }
        }
        log.Clear();
    }
    const char* expected[] = {
        "CVoipTransport::CAudioComputation::Init - Not enough memory for m_fsTracebuffer",
        "CVoipTransport::CAudioComputation::Init - Not enough memory for m_fMicSignal",
        "CVoipTransport::CAudioComputation::Init - Not enough memory for m_fSpeakerSignal",
        "CVoipTransport::CAudioComputation::Init - Not enough memory for m_fErrorSignal",
        "CVoipTransport::CAudioComputation::Init - Not enough memory for m_phsConfMixBuffer",
        // (The DC filter takes no memory: its failure is a bad rate or frame only.)
        "CVoipTransport::CAudioComputation::Init - Can not init the Resampler, probably not enough memory",
        "CVoipTransport::CAudioComputation::Init - Can not init the MixResampler, probably not enough memory",
        "CVoipTransport::CAudioComputation::Init - Can not init the EchoCanceler, probably not enough memory",
    };
    for (const char* text : expected) {
        EXPECT_EQ(texts.count(text), 1u) << text;
    }
}

// A tone whose peak lies at -5 dB of full scale overloads only a Santa Cruz
// microphone (-6 dB); the gain control then lowers the mixer level.
TEST(AudioComputation, SantaCruzMicrophonesOverloadAtMinusSix)
{
    struct Row
    {
        const char* name;
        bool lowered;
    };
    const Row rows[] = {{"Santa Cruz(TM) Audio", true},
                        {"SANTA CRUZ(tm)", true},
                        {"santa cruz(TM)x", true},
                        {"Santa Cruz", false},
                        {"My Santa Cruz(tm)", false}};
    for (const Row& row : rows) {
        TDevicePairConfig c = Config();
        c.echoControl = false;
        Transport t(c);
        std::vector<int16_t> far(8000);
        ASSERT_TRUE(t.Start(far.data(), far.size()));
        // Init again with the microphone's name and the gain control.
        ASSERT_TRUE(t.Computation().Init(&t, 8000, 320, row.name, "Speakers-Mic[8000]", true));
        // -5 dB is an amplitude of 0.562, between the -6 dB limit at 0.501 and full scale, so only
        // the lower limit is exceeded.
        const std::vector<int16_t> tone = Tone(8000, 400, std::pow(10.0, -5.0 / 20.0), 160 * 5);
        for (int f = 0; f < 5; ++f) {
            std::vector<int16_t> frame(tone.begin() + 160 * f, tone.begin() + 160 * (f + 1));
            t.Frame(frame.data());
        }
        ASSERT_FALSE(t.levels.empty()) << "the restart pushes the level";
        const int pushed = t.levels.front();
        // The first entry is the level pushed at the restart; the gain control has acted only if
        // another level followed and the last one is lower.
        const bool lowered = t.levels.size() > 1 && t.levels.back() < pushed;
        EXPECT_EQ(lowered, row.lowered) << row.name;
    }
}

// Uses the number of position reads per frame to see which stages asked the device, since the
// readings themselves do not show it.
TEST(AudioComputation, YoungRunsTakeTheDevicesPosition)
{
    Transport t(Config());
    t.Computation().SetEchoControl(true);
    std::vector<int16_t> far = FarEnd(8000, 2, 1);
    ASSERT_TRUE(t.Start(far.data(), far.size()));
    std::vector<int> reads;
    for (int f = 0; f < 14; ++f) {
        std::vector<int16_t> frame(160);
        const int before = t.positionReads;
        t.Frame(frame.data());
        reads.push_back(t.positionReads - before);
    }
    // Frame 1: the restart and the young run; frames 2 to 9: the young run;
    // and every frame the drift control's own reading.
    const std::vector<int> expected = {3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1};
    EXPECT_EQ(reads, expected);
    // A device change restarts the count.
    t.Computation().ChangeDevice("Other-Mic[8000]");
    std::vector<int16_t> frame(160);
    const int before = t.positionReads;
    t.Frame(frame.data());
    EXPECT_EQ(t.positionReads - before, 3);
}

// An inserted frame leaves as the chain without echo control makes it: the
// same DC filter and limiter, nothing cancelled or suppressed, no talk state.
TEST(AudioComputation, InsertedFramesBypassTheEchoCanceller)
{
    TDevicePairConfig on = Config();
    TDevicePairConfig off = Config();
    off.echoControl = false;
    Transport t(on), plain(off);
    const std::vector<float> room = {0, 0, 0, 0, 0.4f, 0.2f};
    t.SetRoom(room);
    plain.SetRoom(room);
    Recorder states;
    TAudioRecorders r;
    r.ecStates = &states;
    t.Computation().SetRecorders(r);
    // Switched on before Start, when the rate is not yet known; the check after Start wants
    // exactly one Open, made at 8000 Hz.
    t.Computation().SetDiagnosticRecording(CAudioComputation::eEcStates, true, "VE_ECstates.wav");
    std::vector<int16_t> far = FarEnd(8000, 4, 2);
    ASSERT_TRUE(t.Start(far.data(), far.size()));
    ASSERT_TRUE(plain.Start(far.data(), far.size()));
    EXPECT_EQ(states.opened, std::vector<std::string>{"VE_ECstates.wav"}) << "Init reopens at the rate";
    EXPECT_EQ(states.rate, 8000);
    // 160 samples hold exactly 20 periods of 1000 Hz, so repeating the frame gives a tone without
    // jumps.
    const std::vector<int16_t> sound = Tone(8000, 1000, 0.3, 160);
    std::vector<int16_t> a, b;
    bool differed = false;
    for (int f = 0; f < 110; ++f) {
        a = b = sound;
        const bool inserted = f >= 100;
        // Both counts are taken before the frame so that an inserted one can be shown to leave the
        // filter's adaptation and the state recording where they were.
        const unsigned events = t.Computation().EchoControl().Filter().AdaptationEvents();
        const std::size_t recorded = states.left.size();
        t.Frame(a.data(), inserted);
        plain.Frame(b.data(), inserted);
        if (inserted) {
            EXPECT_EQ(a, b) << "frame " << f;
            EXPECT_EQ(states.left.size(), recorded) << "no talk state for an inserted frame";
            EXPECT_EQ(t.Computation().EchoControl().Filter().AdaptationEvents(), events);
        } else {
            // Guards the comparison above: if the echo control never changed a frame, equal
            // outputs would prove nothing.
            differed = differed || a != b;
        }
    }
    EXPECT_TRUE(differed) << "the echo control changes the frames it treats";
    EXPECT_EQ(states.left.size(), 100u * 160);
}

// Muting moves frames from the encoder to the jitter buffer as zeros, with a sequence number of
// their own. The first frame, sent before muting, shows that the encoder path works and must
// remain its only entry.
TEST(AudioComputation, MutedFramesGoToTheJitterBufferNumbered)
{
    Transport t(Config());
    t.Computation().SetEchoControl(true);
    std::vector<int16_t> far = FarEnd(8000, 2, 3);
    ASSERT_TRUE(t.Start(far.data(), far.size()));
    std::vector<int16_t> frame(160, 1000);
    t.Frame(frame.data());
    EXPECT_EQ(t.encoded.size(), 1u);
    t.Computation().SetMute(true);
    for (int f = 0; f < 3; ++f) {
        // Filled anew each time because Frame works in place. A non-zero input is needed, or the
        // zeros found in the jitter buffer would say nothing about muting.
        frame.assign(160, 1000);
        t.Frame(frame.data());
    }
    EXPECT_EQ(t.encoded.size(), 1u) << "nothing is sent while muted";
    EXPECT_EQ(t.jitterSequences, (std::vector<uint16_t>{0, 1, 2}));
    for (int16_t v : t.jitterSamples) {
        ASSERT_EQ(v, 0);
    }
    // No frame passes between the two calls; switching alone has to restart the numbering.
    t.Computation().SetMute(false);
    t.Computation().SetMute(true);
    t.Frame(frame.data());
    EXPECT_EQ(t.jitterSequences.back(), 0) << "muting again numbers from 0";
}

// Five loud frames are followed by three quiet ones, so a meter that showed the latest frame
// instead of the held maximum would fail.
TEST(AudioComputation, LevelsArePeakHeldAndResetWhenRead)
{
    Transport t(Config());
    t.Computation().SetEchoControl(true);
    std::vector<int16_t> far = FarEnd(8000, 2, 4);
    ASSERT_TRUE(t.Start(far.data(), far.size()));
    const std::vector<int16_t> loud = Tone(8000, 500, 0.5, 160);
    const std::vector<int16_t> quiet = Tone(8000, 500, 0.05, 160);
    std::vector<int16_t> frame;
    for (int f = 0; f < 8; ++f) {
        frame = f < 5 ? loud : quiet;
        t.Frame(frame.data());
    }
    // The levels are those of the DC-filtered microphone: its start overshoots.
    CDcFilter dc;
    ASSERT_TRUE(dc.Init(8000, 160));
    // The expected values come from running the same input through a separate DC filter. The peak
    // is the largest single sample, the level the largest mean power of any one frame, and -100 is
    // the floor to which reading resets them.
    float peak = 0, level = -100;
    for (int f = 0; f < 8; ++f) {
        std::vector<float> x(160);
        Int16ToFloat((f < 5 ? loud : quiet).data(), x.data(), 160);
        dc.Process(x.data(), 160);
        double ms = 0;
        for (float v : x) {
            peak = std::max(peak, std::fabs(v));
            ms += double(v) * v / 160;
        }
        level = std::max(level, float(10 * std::log10(ms)));
    }
    float levels[4];
    t.Computation().GetLevels(levels);
    EXPECT_NEAR(levels[0], 20 * std::log10(peak), 0.01) << "the microphone peak of the loud frames";
    EXPECT_NEAR(levels[1], level, 0.01) << "their level";
    EXPECT_GT(levels[2], -60.0f) << "the far end played";
    t.Computation().GetLevels(levels);
    for (float l : levels) {
        EXPECT_EQ(l, -100.0f) << "read twice without a frame between";
    }
}

// The recording holds speaker plus microphone in one channel, so two loud signals must be limited
// rather than wrap around.
TEST(AudioComputation, CallRecordingClipsTheSumAt32000)
{
    TDevicePairConfig c = Config();
    c.echoControl = false;
    Transport t(c);
    Recorder call;
    TAudioRecorders r;
    r.call = &call;
    t.Computation().SetRecorders(r);
    std::vector<int16_t> far(8000, 30000); // a speaker at 30000 throughout
    ASSERT_TRUE(t.Start(far.data(), far.size()));
    EXPECT_TRUE(t.Computation().StartCallRecording("call.wav"));
    EXPECT_EQ(call.channels, 1);
    // An amplitude of 0.6 is about 19660, so the sum swings between roughly 10340 and 49660.
    const std::vector<int16_t> tone = Tone(8000, 1000, 0.6, 160 * 20);
    for (int f = 0; f < 20; ++f) {
        std::vector<int16_t> frame(tone.begin() + 160 * f, tone.begin() + 160 * (f + 1));
        t.Frame(frame.data());
    }
    ASSERT_EQ(call.mono.size(), 20u * 160);
    // Speaker plus microphone reaches 50000 at the tone's peaks.
    EXPECT_EQ(*std::max_element(call.mono.begin() + 160 * 10, call.mono.end()), 32000);
    // A sum that wrapped in 16 bits would turn negative, 49660 becoming -15876, so a minimum above
    // 0 rules that out. The first 10 frames are left out of both checks.
    EXPECT_GT(*std::min_element(call.mono.begin() + 160 * 10, call.mono.end()), 0);
    t.Computation().StopCallRecording();
    EXPECT_EQ(call.closes, 1);
    // A computation that was never initialised has to refuse instead of opening a file.
    EXPECT_FALSE(CAudioComputation().StartCallRecording("x.wav")) << "no recorder, no rate";
}

// Four recordings run side by side. Their second channel carries markers, which are compared with
// the talk state that the simulation reports for the same frame.
TEST(AudioComputation, DiagnosticRecordingsCarryTheTalkState)
{
    Transport t(Config());
    t.Computation().SetEchoControl(true);
    Recorder micSpeaker, dtd, states, perform;
    TAudioRecorders r;
    r.micSpeaker = &micSpeaker;
    r.ecDtd = &dtd;
    r.ecStates = &states;
    r.ecPerform = &perform;
    t.Computation().SetRecorders(r);
    std::vector<int16_t> far = FarEnd(8000, 3, 5);
    ASSERT_TRUE(t.Start(far.data(), far.size()));
    const char* names[] = {"VE_MicSpeaker.wav", "VE_ECdtd.wav", "VE_ECstates.wav", "VE_ECperform.wav"};
    // The loop number selects the recording, so the order of names must follow that of the
    // selectors. A second switch-on must neither reopen nor rename a running one.
    for (int i = 0; i < 4; ++i) {
        t.Computation().SetDiagnosticRecording(i, true, names[i]);
        t.Computation().SetDiagnosticRecording(i, true, "again.wav"); // no change: nothing happens
    }
    EXPECT_EQ(states.opened, std::vector<std::string>{"VE_ECstates.wav"});
    EXPECT_EQ(states.channels, 2);
    std::vector<int16_t> frame;
    for (int f = 0; f < 50; ++f) {
        // The sample value is the frame number, so a recording that lags by a frame or takes the
        // processed signal shows up at once.
        frame.assign(160, int16_t(f));
        t.Frame(frame.data());
        // Indexed by the talk state, 0 to 4; each state has its own level on the second channel.
        const int16_t expected[] = {0, -20000, -10000, 10000, 20000};
        const int state = t.Last().talkState;
        ASSERT_EQ(states.right.back(), expected[state]);
        ASSERT_EQ(states.left.back(), int16_t(f)) << "channel 1: the microphone as captured";
        ASSERT_EQ(perform.right.back(), expected[state]);
        ASSERT_EQ(perform.left.back(), frame.back()) << "channel 1: the processed frame";
        ASSERT_EQ(dtd.right.back(), -32000);
    }
    EXPECT_EQ(micSpeaker.left.size(), 50u * 160);
    t.Computation().SetDiagnosticRecording(CAudioComputation::eEcStates, false, nullptr);
    EXPECT_EQ(states.closes, 1);
}

// Changing the device must store the record of the pair in use and load that of the new one. Both
// directions are checked, along with the fields that belong to the gain control and must pass
// through unchanged.
TEST(AudioComputation, DriftRecordsAreKeptPerDevicePair)
{
    TDevicePairConfig c = Config();
    Transport t(c);
    t.Computation().SetEchoControl(true);
    // The other pair's record: its gain control values stay.
    TSpeakerMicCorrection other;
    other.fCorrection = 1.0004;
    other.iFrames = 2000;
    other.MicGain = 12345;
    other.bBoostEnabled = 1;
    t.DeviceTable()->Insert(CString("Other-Mic[8000]"), other);
    std::vector<int16_t> far = FarEnd(8000, 3, 6);
    ASSERT_TRUE(t.Start(far.data(), far.size()));
    for (int f = 0; f < 30; ++f) {
        std::vector<int16_t> frame(160);
        t.Frame(frame.data());
    }
    // Stores what 30 frames have gathered for the first pair, factor 1.0 and a frame count of 30,
    // and takes up the prepared record.
    t.Computation().ChangeDevice("Other-Mic[8000]");
    TSpeakerMicCorrection saved;
    ASSERT_TRUE(t.DeviceTable()->Lookup(CString("Speakers-Microphone[16000]"), saved));
    EXPECT_EQ(saved.fCorrection, 1.0);
    EXPECT_EQ(saved.iFrames, 30);
    EXPECT_EQ(saved.MicGain, 0) << "a new record is zero-filled";
    EXPECT_EQ(t.Computation().Drift().State(), EDriftState::StartResampling);
    EXPECT_EQ(t.Computation().GetFactor(), 1.0004);
    // The loaded factor scales the nominal rate: 8000 * 1.0004 = 8003.2.
    EXPECT_NEAR(t.Computation().GetClockRatio(), 8000 * 1.0004, 1e-9);
    // Release writes the current pair's record back too. The gain 12345 survives only if the
    // stored record is updated and not replaced by a new one.
    t.Computation().Release();
    TSpeakerMicCorrection after;
    ASSERT_TRUE(t.DeviceTable()->Lookup(CString("Other-Mic[8000]"), after));
    EXPECT_EQ(after.MicGain, 12345) << "the drift control keeps the gain control's values";
    EXPECT_EQ(after.bBoostEnabled, 1);
    EXPECT_EQ(after.fCorrection, 1.0004);
}

// A jump of the play position is in bytes; the response moves by samples.
class MovingComputation : public CAudioComputation
{
public:
    using CAudioComputation::MoveEchoPath;
};

TEST(AudioComputation, EchoPathMovesBySamplesNotBytes)
{
    TDevicePairConfig c = Config();
    // Declared before the transport that is given its address, so it is destroyed after it.
    MovingComputation chain;
    Transport t(c, &chain);
    // A single reflection at sample 10 gives the learned response one clear peak to follow.
    t.SetRoom({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f});
    t.Computation().SetEchoControl(true);
    std::vector<int16_t> far = FarEnd(8000, 8, 7);
    ASSERT_TRUE(t.Start(far.data(), far.size()));
    for (int f = 0; f < 300; ++f) {
        std::vector<int16_t> frame(160);
        t.Frame(frame.data());
    }
    std::vector<float> before(1024), after(1024);
    t.Computation().GetImpulseResponse(before.data(), 1024);
    int peak = 0;
    // Finds the coefficient of largest magnitude. The check after it demands more than 0.3 of the
    // true 0.5, so the move is tested on a filter that has learned the room.
    for (int i = 0; i < 1024; ++i) {
        peak = std::fabs(before[i]) > std::fabs(before[peak]) ? i : peak;
    }
    ASSERT_GT(std::fabs(before[peak]), 0.3f);
    // 80 bytes are 40 samples of 16 bits, so the peak is expected 40 places later, not 80.
    chain.MoveEchoPath(80, false);
    t.Computation().GetImpulseResponse(after.data(), 1024);
    // Within what a few adapting blocks change: the filter publishes each
    // partition as last constrained, the shift moves the weights as they are
    // (a move by bytes would leave 0 there).
    EXPECT_NEAR(after[peak + 40], before[peak], 1e-3f);
}

// First lets the filter adapt for 100 frames, then stalls the device. The count of adaptation
// events starts again when the filter is cleared, so a small count afterwards shows that the
// clearing took place.
TEST(AudioComputation, AnUnderrunClearsTheFilter)
{
    LogCapture log;
    TDevicePairConfig c = Config();
    c.latencyMs = 0;
    Transport t(c);
    t.SetRoom({0, 0, 0, 0, 0.4f, 0.1f});
    t.Computation().SetEchoControl(true);
    std::vector<int16_t> far = FarEnd(8000, 6, 8);
    ASSERT_TRUE(t.Start(far.data(), far.size()));
    for (int f = 0; f < 100; ++f) {
        std::vector<int16_t> frame(160);
        t.Frame(frame.data());
    }
    // Without adaptation beforehand the low count at the end would be met by a filter that had
    // never run.
    ASSERT_GT(t.Computation().EchoControl().Filter().AdaptationEvents(), 0u);
    t.Stall(10);
    for (int f = 0; f < 14; ++f) {
        std::vector<int16_t> frame(160);
        t.Frame(frame.data());
    }
    EXPECT_TRUE(log.Has("Underrun end discovered (cleared filter)"));
    EXPECT_LT(t.Computation().EchoControl().Filter().AdaptationEvents(), 5u) << "reset a few frames ago";
}

// The speaker runs dry without saying so (a sink that plays silence of its
// own while the driver still holds data): its position stands still, and so
// does the read position while it finds nothing written there. The drift
// control must not take the standing clock for a drift, or the read position
// walks off the sound and the echo comes back.
TEST(AudioComputation, AnUnreportedDrySpellLeavesTheAlignment)
{
    // 240 taps are 30 ms at 8000 Hz. The sound arrives after 32 samples, 4 ms, and decays with a
    // constant of 48 samples, 6 ms.
    std::vector<float> room(240, 0.0f);
    std::mt19937 rng(7);
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (std::size_t i = 32; i < room.size(); ++i) {
        room[i] = 0.2f * g(rng) * std::exp(-float(i) / 48.0f);
    }
    const std::vector<int16_t> far = FarEnd(8000, 16, 11);
    constexpr int kDryAt = 300, kFrames = 700;
    // One millisecond is 8 samples or 16 bytes, so 20 ms are 320 bytes. This constant part is
    // subtracted from the position error, leaving the distance from the sound itself.
    constexpr int64_t kLatency = 16 * 20; // bytes: the position runs 20 ms ahead of the sound
    // Runs the same scene with or without echo control and returns the energy of the last 100
    // frames. The microphone has no near-end sound, so that energy is echo, and the run without
    // control is the reference.
    auto run = [&](bool echoControl, std::vector<int64_t>* errors) {
        TDevicePairConfig c = Config();
        c.latencyMs = 20;
        c.echoControl = echoControl;
        Transport t(c);
        t.SetRoom(room);
        t.Computation().SetEchoControl(echoControl);
        EXPECT_TRUE(t.Start(far.data(), far.size()));
        double late = 0.0;
        for (int f = 0; f < kFrames; ++f) {
            if (f == kDryAt) {
                // The second argument makes this stall the unreported kind; everything after it
                // depends on the chain noticing nothing from the device.
                t.Stall(10, false);
            }
            std::vector<int16_t> frame(160);
            t.Frame(frame.data());
            if (errors) {
                errors->push_back(t.Last().positionError - kLatency);
            }
            if (f >= kFrames - 100) {
                for (int16_t v : frame) {
                    late += double(v) * v;
                }
            }
        }
        return late;
    };
    std::vector<int64_t> errors;
    const double out = run(true, &errors);
    const double echo = run(false, nullptr);
    int64_t worst = 0;
    // Starts 50 frames before the dry spell, which leaves 250 frames for the alignment to settle
    // and covers the spell and all that follows.
    for (int f = kDryAt - 50; f < kFrames; ++f) {
        worst = std::max<int64_t>(worst, std::llabs(errors[size_t(f)]));
    }
    // The bound is 80 bytes, 5 ms at this rate.
    EXPECT_LT(worst, 16 * 5) << "bytes off the sound at worst";
    // 20 dB means at most a hundredth of the echo's power is left. The added 1.0 keeps the
    // division valid if the output is entirely zero.
    EXPECT_GT(10.0 * std::log10(echo / (out + 1.0)), 20.0) << "the echo stays cancelled";
}

// Frames allocate nothing, with every stage on (the recorders aside), the
// speaker's history behind the simulated device included.
TEST(AudioComputation, FramesAllocateNothing)
{
    for (int rate : {8000, 16000}) {
        TDevicePairConfig c = Config(rate);
        c.agc = true;
        Transport t(c);
        t.SetRoom({0, 0, 0, 0.3f});
        t.Computation().SetEchoControl(true);
        std::vector<int16_t> far = FarEnd(rate, 4, 9);
        ASSERT_TRUE(t.Start(far.data(), far.size()));
        // A fiftieth of a second: 160 samples at 8000 Hz and 320 at 16000 Hz. Refilling the vector
        // at the same size needs no new memory.
        const int n = rate / 50;
        std::vector<int16_t> frame(n);
        const long before = DspAllocationCount();
        for (int f = 0; f < 150; ++f) {
            frame.assign(n, int16_t(f % 7));
            t.Frame(frame.data());
        }
        EXPECT_EQ(DspAllocationCount(), before) << rate;
    }
}

// End to end: a room of the simulation's own, the far end speech-like, the
// echo cancelled after a few seconds, at both rates.
TEST(AudioComputation, CancelsTheEchoOfASimulatedRoom)
{
    for (int rate : {8000, 16000}) {
        TDevicePairConfig c = Config(rate);
        c.latencyMs = 20;
        Transport t(c);
        // The room is given in milliseconds so that both rates simulate the same one: 30 ms long,
        // silent for the first 4 ms, decaying with 6 ms. At 8000 Hz that is 240 taps with the
        // onset at 32, at 16000 Hz 480 and 64.
        std::vector<float> room(std::size_t(rate / 1000 * 30), 0.0f);
        std::mt19937 rng(5);
        std::normal_distribution<float> g(0.0f, 1.0f);
        for (std::size_t i = std::size_t(rate / 1000 * 4); i < room.size(); ++i) {
            room[i] = 0.2f * g(rng) * std::exp(-float(i) / (rate * 0.006f));
        }
        t.SetRoom(room);
        t.Computation().SetEchoControl(true);
        std::vector<int16_t> far = FarEnd(rate, 8, 10);
        ASSERT_TRUE(t.Start(far.data(), far.size()));
        const int n = rate / 50;
        double mic = 0, out = 0;
        for (int f = 0; f < 400; ++f) {
            std::vector<int16_t> frame(n);
            // the echo is added inside; measure it from the speaker's own sum
            t.Frame(frame.data());
            // The first 250 frames, 5 s, are left for the filter to converge; the remaining 150
            // frames, 3 s, are measured.
            if (f >= 250) {
                for (int16_t v : frame) {
                    out += double(v) * v;
                }
            }
        }
        (void)mic;
        // The echo's power over the same frames, from an echo-only run without control.
        TDevicePairConfig off = c;
        off.echoControl = false;
        Transport reference(off);
        reference.SetRoom(room);
        ASSERT_TRUE(reference.Start(far.data(), far.size()));
        for (int f = 0; f < 400; ++f) {
            std::vector<int16_t> frame(n);
            reference.Frame(frame.data());
            // Must cover the same frames as the first run, as the far end has pauses and the two
            // sums are divided by each other.
            if (f >= 250) {
                for (int16_t v : frame) {
                    mic += double(v) * v;
                }
            }
        }
        // More than 25 dB means that the echo's power has dropped to less than about 1/316.
        const double erle = 10 * std::log10(mic / (out + 1.0));
        EXPECT_GT(erle, 25.0) << rate;
    }
}

} // namespace
