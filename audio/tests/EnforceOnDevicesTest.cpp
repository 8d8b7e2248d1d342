// The voice engine's option to enforce the microphone settings, on the real
// devices of both families: with it a call's start unmutes the capture
// session and sets its volume from the gain control (core audio), or opens
// the card's mixer, selects the microphone and sets its level (wave API);
// without it the user's settings stay as they are.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioDeviceFactory.h"
#include "audio/MixerAgc.h"
#include "audio/WmAudioDevice.h"
#include "audio/tests/PulseTap.h"
#include "audio/tests/SessionOnDevice.h"
#include "audio/tests/ScriptedMixer.h"
#include "voice/CodecKind.h"
#include "voice/EngineLock.h"
#include "voice/VoiceEngine.h"

namespace {

struct TFrames
{
    std::atomic<size_t> count{0};
    static void Frame(void* user, const uint8_t*, int) { ++static_cast<TFrames*>(user)->count; }
};

// The program's capture session on the loop's monitor, held as the system's
// volume mixer would hold it.
class CCaptureSession
{
public:
    explicit CCaptureSession(const uint8_t session[16])
        : m_volume(audio_test::OpenSessionVolume(eCapture, L"Monitor of BrivoraLoop", session))
    {
    }
    ~CCaptureSession()
    {
        if (m_volume)
            m_volume->Release();
    }
    bool Found() const { return m_volume != nullptr; }
    void Set(float level, bool mute)
    {
        m_volume->SetMasterVolume(level, nullptr);
        m_volume->SetMute(mute ? TRUE : FALSE, nullptr);
    }
    float Level()
    {
        float level = -1.0f;
        m_volume->GetMasterVolume(&level);
        return level;
    }
    bool Muted()
    {
        BOOL mute = FALSE;
        m_volume->GetMute(&mute);
        return mute != FALSE;
    }

private:
    ISimpleAudioVolume* m_volume = nullptr;
};

// Wine refuses a wave-in handle's mixer: a card with a recording selector
// over line in and microphone is scripted behind the real handle. What the
// engine's threads write is kept under a lock of its own.
struct TCard final : audio_test::ScriptedMixer
{
    static constexpr uint32_t kSelector = 101, kMicVolume = 131;
    std::mutex lock;
    std::map<uint32_t, std::vector<uint32_t>> written;

    TCard()
    {
        const std::vector<TMixerItem> items = {{110, "Line In"}, {130, "Microphone"}};
        cards[0] = {"Card",
                    {{{100, kLineDstWaveIn, "Recording", {{kSelector, kControlMux, "Source", {1, 0}, items}}},
                      {{110, kLineSrcLine, "Line In", {{111, kControlVolume, "Line In", {40000}}}},
                       {130,
                        kLineSrcMicrophone,
                        "Microphone",
                        {{kMicVolume, kControlVolume, "Microphone", {30000}}}}}}}};
    }
    uint32_t OpenWaveIn(uintptr_t, Handle& mixer) override
    {
        std::scoped_lock l(lock);
        return ScriptedMixer::OpenWaveIn(0, mixer);
    }
    uint32_t SetValues(Handle mixer, uint32_t control, uint32_t items,
                       const std::vector<uint32_t>& values) override
    {
        std::scoped_lock l(lock);
        written[control] = values;
        return ScriptedMixer::SetValues(mixer, control, items, values);
    }
    std::vector<uint32_t> Written(uint32_t control)
    {
        std::scoped_lock l(lock);
        const auto it = written.find(control);
        return it == written.end() ? std::vector<uint32_t>{} : it->second;
    }
    int Opens()
    {
        std::scoped_lock l(lock);
        return opens;
    }
};

TEST(EnforceOnDevices, ACallSetsTheMicrophoneOnlyWithTheOption)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TCard card;
    CAudioDeviceFactory factory;
    factory.UseMixerApi(card);
    const int mic = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    const int speaker = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(mic, 0);
    ASSERT_GE(speaker, 0);
    CCaptureSession session(factory.SessionGuid());
    if (factory.CoreAudio()) {
        ASSERT_TRUE(session.Found());
        session.Set(0.25f, true); // the user's choice
    }
    // The gain control starts a pair it has no record of here.
    const double start = CMixerAgc::kLevelAfterBoost;
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option ? "enforce" : "leave alone");
        CEngineLock lock;
        TFrames frames;
        CVoiceEngine engine(&factory);
        ASSERT_TRUE(engine.Init(nullptr, &lock, factory.SessionGuid(), nullptr, 12, 0, mic, speaker, &frames,
                                nullptr, &TFrames::Frame, option));
        ASSERT_TRUE(engine.Start(kCodecG711MuLaw, &frames));
        // The gain control sets its level with the first frame.
        EXPECT_TRUE(pulse_tap::WaitFor([&] { return frames.count.load(); }, 25, 10000));
        if (factory.CoreAudio()) {
            if (option) {
                EXPECT_TRUE(pulse_tap::WaitFor(
                    [&] { return size_t(std::fabs(session.Level() - 0.25f) > 0.01f ? 1 : 0); }, 1, 5000));
                EXPECT_NEAR(session.Level(), start / 65535.0, 0.15) << "the gain control's level";
                EXPECT_FALSE(session.Muted());
            } else {
                EXPECT_FLOAT_EQ(session.Level(), 0.25f);
                EXPECT_TRUE(session.Muted());
            }
        } else if (option) {
            EXPECT_EQ(card.Written(TCard::kSelector), (std::vector<uint32_t>{0, 1})) << "microphone selected";
            EXPECT_TRUE(pulse_tap::WaitFor([&] { return card.Written(TCard::kMicVolume).size(); }, 1, 5000));
            const auto level = card.Written(TCard::kMicVolume);
            ASSERT_EQ(level.size(), 1u);
            EXPECT_NEAR(double(level[0]), start, 0.15 * 65535.0) << "the gain control's level";
        } else {
            EXPECT_EQ(card.Opens(), 0) << "the card's mixer was not touched";
        }
        {
            std::scoped_lock l(lock);
            engine.Stop();
        }
        if (!factory.CoreAudio() && option) {
            // The card is the user's again.
            EXPECT_EQ(card.Written(TCard::kSelector), (std::vector<uint32_t>{1, 0}));
            EXPECT_EQ(card.Written(TCard::kMicVolume), (std::vector<uint32_t>{30000}));
        }
    }
    CoUninitialize();
}

} // namespace
