// The engine facade: the output-device registration follows Init, Start,
// ChangeDevice and Stop (and is never touched with the switch off); a facade
// answers for a missing engine; the version; the speaker's running switch in
// the order a call sets it.
#include "voice/CodecKind.h"
#include "voice/VoiceEngine.h"

#include "VoiceDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace voice_doubles;
using namespace std::chrono_literals;

void NoFrames(void*, const uint8_t*, int) {}

class VoiceEngine : public ::testing::Test
{
protected:
    bool Init(CVoiceEngine& e, int speaker, bool registration)
    {
        return e.Init(nullptr, &lock, nullptr, nullptr, 12, 20, 0, speaker, this, nullptr, &NoFrames,
                      registration);
    }
    // Receives frames of a tone (linear 8 kHz) for the time given, paced as
    // they come on a call; what the newest speaker played by then.
    std::vector<int16_t> Receive(CVoiceEngine& e, double hz, int frames)
    {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i, ++m_sequence) {
            next += 20ms;
            std::this_thread::sleep_until(next);
            const auto frame = Tone(hz, 8000, 160, size_t(m_sequence) * 160);
            std::scoped_lock owner(lock);
            e.WriteFrame(reinterpret_cast<const uint8_t*>(frame.data()), 320, m_sequence);
        }
        std::scoped_lock l(factory.m);
        return factory.recordings.back().Samples();
    }

    CDoubleFactory factory;
    CEngineLock lock;
    uint16_t m_sequence = 0;
};

TEST_F(VoiceEngine, RegistrationFollowsTheEnginesLife)
{
    CVoiceEngine e(&factory);
    ASSERT_TRUE(Init(e, 0, true));
    EXPECT_EQ(factory.Registered(0), 1);

    // A failed Start drops the registration; a second Start may follow.
    factory.failMicrophone = true;
    EXPECT_FALSE(e.Start(kCodecG711ALaw, this));
    EXPECT_EQ(factory.Registered(0), 0);
    EXPECT_FALSE(e.IsStarted());
    factory.failMicrophone = false;
    EXPECT_TRUE(e.Start(kCodecG711ALaw, this));
    EXPECT_EQ(factory.Registered(0), 1);

    // A failed change (unknown speaker) registers the old id again; a
    // successful one moves the registration.
    EXPECT_FALSE(e.ChangeDevice(0, 5));
    EXPECT_EQ(factory.Registered(0), 1);
    EXPECT_EQ(factory.Registered(5), 0);
    EXPECT_TRUE(e.ChangeDevice(0, 1));
    EXPECT_EQ(factory.Registered(0), 0);
    EXPECT_EQ(factory.Registered(1), 1);
    EXPECT_TRUE(e.IsStarted()) << "only the speaker changed: the call goes on";

    e.Stop();
    EXPECT_EQ(factory.Registered(1), 0);
    e.Stop();
    EXPECT_EQ(factory.Registered(1), 0) << "counted once per engine";
    EXPECT_FALSE(e.IsInitialized());
}

TEST_F(VoiceEngine, SwitchOffNeverTouchesTheTable)
{
    {
        CVoiceEngine e(&factory);
        ASSERT_TRUE(Init(e, 0, false));
        EXPECT_TRUE(e.Start(kCodecG711MuLaw, this));
        EXPECT_TRUE(e.ChangeDevice(1, 1));
        e.Stop();
        e.Stop();
    }
    EXPECT_TRUE(factory.registered.empty());
}

TEST_F(VoiceEngine, AnswersWithoutDevicesAndVersion)
{
    // No factory: nothing is found, nothing starts, the records are zeroed.
    SetVoiceDeviceFactory(nullptr);
    CVoiceEngine none;
    EXPECT_FALSE(Init(none, 0, true));
    EXPECT_FALSE(none.Start(kCodecG711ALaw, this));
    EXPECT_FALSE(none.IsStarted());
    TVoiceStatistics stats;
    std::memset(&stats, 0xAB, sizeof stats);
    none.GetStatistics(stats);
    EXPECT_EQ(stats.packetsReceived, 0u);
    EXPECT_EQ(stats.qualityLevel, 0);
    TConferenceStreamStatistics party;
    std::memset(&party, 0xAB, sizeof party);
    none.ConferenceGetStatistics(3, party);
    EXPECT_EQ(party.words[0], 0u);
    int major = 0, minor = 0;
    CVoiceEngine::GetVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 10);
}

// The microphone-mute pair acts on what is received: frames are ignored while
// it is on.
TEST_F(VoiceEngine, MicrophoneMuteIgnoresReceivedFrames)
{
    CVoiceEngine e(&factory);
    ASSERT_TRUE(Init(e, 0, true));
    std::scoped_lock owner(lock);
    ASSERT_TRUE(e.Start(kCodecG711ALaw, this));
    std::vector<uint8_t> wrong(10, 0);
    e.SetMicrophoneMute();
    e.WriteFrame(wrong.data(), 10, 1);
    EXPECT_EQ(e.Transport()->RefusedFrames(), 0u) << "ignored before the size check";
    e.ClearMicrophoneMute();
    e.WriteFrame(wrong.data(), 10, 2);
    EXPECT_EQ(e.Transport()->RefusedFrames(), 1u);
    e.SetSpeakerMute(true);
    EXPECT_TRUE(factory.lastMicrophone->GetSpeakerMute()) << "held by the capture side";
    e.Stop();
}

// The per-frame processing's switches, levels and recordings reach it through
// the facade; DTMF tones go to the microphone's sound insertion.
TEST_F(VoiceEngine, ProcessingForwardsAndDtmfTones)
{
    factory.withProcessing = true;
    CVoiceEngine e(&factory);
    ASSERT_TRUE(Init(e, 0, true));
    std::scoped_lock owner(lock);
    ASSERT_TRUE(e.Start(kCodecG711ALaw, this));
    CProcessingDouble& p = *factory.lastProcessing;
    e.SetProcessingFlag(false);
    EXPECT_FALSE(p.flag);
    e.SetVadOption(2, true);
    EXPECT_TRUE(p.vad[2]);
    EXPECT_FALSE(p.vad[1]);
    float a = 0, b = 0, c = 0, d = 0;
    e.GetLevels(a, b, c, d);
    EXPECT_EQ(d, 4.0f);
    EXPECT_TRUE(e.StartRecordingToFile("call.wav"));
    EXPECT_EQ(p.recordingFile, "call.wav");
    e.SetRecordingOption(3, true, "echo.wav");
    EXPECT_TRUE(p.recordings[2]);
    e.SetMicrophoneMute();
    EXPECT_TRUE(p.muted);
    e.ClearMicrophoneMute();
    EXPECT_FALSE(p.muted);
    EXPECT_TRUE(e.InsertDtmfTone('7', 0));
    EXPECT_TRUE(e.InsertDtmfTone('d', 0));
    EXPECT_FALSE(e.InsertDtmfTone('x', 0));
    e.Stop();
    e.GetLevels(a, b, c, d);
    EXPECT_EQ(a, 0.0f);
}

// A call silences its speaker between Init and Start and lets it play when
// the other side rings or answers: the switch set before the speaker exists
// holds for the speaker Start makes, also when the devices change before it
// (which sets the engine up again), and clearing it lets the sound through.
// A new Init clears it.
TEST_F(VoiceEngine, RunningSwitchSetBeforeStartHoldsForTheSpeaker)
{
    constexpr double kHz = 700;
    struct Row
    {
        const char* name;
        std::vector<bool> beforeStart;
        bool devicesChange;
        bool silent;
    };
    const Row rows[] = {
        {"never set", {}, false, false},
        {"set", {true}, false, true},
        {"set and cleared", {true, false}, false, false},
        {"set, then other devices", {true}, true, true},
        {"never set, then other devices", {}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CVoiceEngine e(&factory);
        ASSERT_TRUE(Init(e, 0, true));
        for (bool on : row.beforeStart)
            e.SetRunning(on);
        if (row.devicesChange) {
            ASSERT_TRUE(e.ChangeDevice(1, 1));
            ASSERT_TRUE(e.IsInitialized());
        }
        {
            std::scoped_lock owner(lock);
            ASSERT_TRUE(e.Start(kCodecLinear8k, this));
        }
        EXPECT_EQ(e.Transport()->GetRunning(), row.silent);
        auto played = Receive(e, kHz, 40);
        ASSERT_GE(played.size(), 1600u) << "the jitter buffer plays";
        if (row.silent) {
            EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](int16_t v) { return v == 0; }));
            e.SetRunning(false);
            played = Receive(e, kHz, 40);
        }
        EXPECT_GT(ToneShare(played, played.size() - 1600, 1600, kHz, 8000), 0.5);
        std::scoped_lock owner(lock);
        e.Stop();
        e.Stop();
        ASSERT_TRUE(Init(e, 0, true));
        EXPECT_FALSE(e.Transport()->GetRunning()) << "Init clears the switch";
        e.Stop();
    }
}

} // namespace
