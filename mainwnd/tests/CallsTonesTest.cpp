// The window's tones beside the ring, heard on the session's loop sink: the
// dial keys' tones, read back by multimon-ng as the keys pressed, and the
// call-waiting sound that a second incoming call gives beside a connected
// one, with its repetitions and its hand-over to the ring when the connected
// call ends.
#include <gtest/gtest.h>

#include "audio/OutputMixer.h"
#include "audio/tests/PulseTap.h"
#include "calls/CallStates.h"
#include "mainwnd/KeyTones.h"
#include "mainwnd/TalvaneDlg.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using pulse_tap::DecodeDtmf;

class MainTones : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Tones" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    struct TPlayed
    {
        int sound;
        std::string device;
        int loops;
    };
    std::vector<TPlayed> m_played;
    std::vector<std::pair<UINT_PTR, UINT>> m_armed;
    // what the kernel would say of the calls
    int m_connectedSlot = -1, m_connectedOrHeld = 0, m_ringing = 0;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }

    void Prepare(CTalvaneDlg& window, bool realTimers)
    {
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        window.Settings().output = pulse_tap::kLoopOutput;
        window.Settings().outputSpeakerphone = "no such speaker";
        window.Settings().ring = pulse_tap::kLoopOutput;
        window.Commands().Hooks().changeAudioDevices = [](const char*, const char*) {};
        // no pop-up and no jump to the front: the tones are what is looked at
        window.Settings().callMe = 0;
        window.Settings().showOnIncomingCall = false;
        auto& h = window.CallSounds().Hooks();
        h.connectedCall = [this] { return m_connectedSlot; };
        h.connectedOrHeldCalls = [this] { return m_connectedOrHeld; };
        h.ringingCalls = [this](int32_t) { return m_ringing; };
        h.played = [this](int sound, const CString& device, int loops) {
            m_played.push_back({sound, device.GetString(), loops});
        };
        if (!realTimers)
            h.armTimer = [this](UINT_PTR id, UINT ms) { m_armed.emplace_back(id, ms); };
    }
    std::vector<int> PlayedSounds() const
    {
        std::vector<int> sounds;
        for (const auto& p : m_played)
            sounds.push_back(p.sound);
        return sounds;
    }
};

// The twelve buffers as the standard's pad describes them: each decodes as
// its own key, and no sample comes near the range's end.
TEST_F(MainTones, EveryKeyToneDecodesAsItsKeyInAnOutsideDecoder)
{
    std::vector<int16_t> all;
    const std::string keys = "0123456789*#";
    for (char key : keys) {
        const int16_t* samples = key_tones::Samples(key);
        ASSERT_NE(samples, nullptr) << key;
        int peak = 0;
        for (size_t i = 0; i < key_tones::kSamples; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        EXPECT_LT(peak, 16384) << key;
        EXPECT_GT(peak, 12000) << key;
        EXPECT_EQ(samples[0], 0) << key << ": it starts without a click";
        all.insert(all.end(), samples, samples + key_tones::kSamples);
        all.insert(all.end(), 800, int16_t(0));
    }
    for (char other : {'A', '-', ' ', '\0'})
        EXPECT_EQ(key_tones::Samples(other), nullptr) << int(other);

    std::string log;
    const std::string heard = DecodeDtmf(all, log);
    EXPECT_EQ(heard, keys) << log;
}

// Keys typed on the window play their tone on the output device; what
// reaches the loop sink is read back as the keys.
TEST_F(MainTones, DialKeysPlayTheirTonesOnTheOutputDevice)
{
    CTalvaneDlg window(m_profile);
    Prepare(window, false);
    pulse_tap::CRecorder recorder;
    ASSERT_TRUE(recorder.Start(pulse_tap::kLoopSink, 8000)) << recorder.Log();
    for (UINT key : {UINT('1'), UINT('5'), UINT(VK_NUMPAD9), UINT(VK_MULTIPLY)}) {
        MSG msg{};
        msg.hwnd = window.m_hWnd;
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        window.Commands().HandleDialKeyDown(msg);
        Sleep(350);
    }
    const std::vector<int16_t> recorded = recorder.Stop();
    ASSERT_EQ(m_played.size(), 4u);
    for (const auto& p : m_played) {
        EXPECT_EQ(p.device, pulse_tap::kLoopOutput);
        EXPECT_EQ(p.loops, 1);
    }
    EXPECT_EQ(PlayedSounds(), (std::vector<int>{'1', '5', '9', '*'}));
    EXPECT_EQ(window.Commands().GetInfoComboText(), "159*");

    std::string log;
    std::string heard = DecodeDtmf(recorded, log);
    // A gap in the recording (the sound server under load) splits one tone in
    // two detections; the keys differ from each other, so a repeat is a split.
    heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
    EXPECT_EQ(heard, "159*") << recorded.size() << " samples recorded " << log;

    // the tones over, the program holds no sound stream open
    std::string streams;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            return pulse_tap::RunOnHost("pactl -s '" + pulse_tap::Server() + "' list short sink-inputs",
                                        streams) &&
                   streams.find_first_not_of(" \r\n") == std::string::npos;
        },
        8000))
        << "still open: " << streams;
    window.DestroyWindow();
}

// A second call ringing beside a connected one knocks with the call-waiting
// sound instead of the ring, again after 5, 7.5, 7.5 and then every 10
// seconds; once the connected call is over the waiting call rings aloud, and
// when it stops ringing everything is quiet.
TEST_F(MainTones, ASecondCallKnocksBesideAConnectedOneAndRingsOnceThatEnds)
{
    CTalvaneDlg window(m_profile);
    Prepare(window, false);
    m_connectedSlot = 2;
    m_connectedOrHeld = 1;
    m_ringing = 1;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRinging), 5);
    EXPECT_EQ(PlayedSounds(), std::vector<int>{CCallSoundsArea::kCallWaitingSound});
    EXPECT_FALSE(window.CallSounds().RingPlaying());
    EXPECT_TRUE(window.CallSounds().CallWaitingToneOn());
    ASSERT_EQ(m_armed, (std::vector<std::pair<UINT_PTR, UINT>>{{32, 5000}}));
    m_armed.clear();
    std::vector<UINT> periods;
    for (int tick = 0; tick < 5; ++tick) {
        window.SendMessage(WM_TIMER, 32, 0);
        periods.push_back(m_armed.empty() ? 0 : m_armed.back().second);
        m_armed.clear();
    }
    // 0: the period armed before goes on
    EXPECT_EQ(periods, (std::vector<UINT>{7500, 0, 10000, 0, 0}));
    EXPECT_EQ(m_played.size(), 6u);
    for (const auto& p : m_played)
        EXPECT_EQ(p.device, pulse_tap::kLoopOutput);

    // the connected call ends: the waiting call rings on the ring device
    m_played.clear();
    m_connectedSlot = -1;
    m_connectedOrHeld = 0;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Final), 2);
    EXPECT_FALSE(window.CallSounds().CallWaitingToneOn());
    ASSERT_EQ(PlayedSounds(), std::vector<int>{CCallSoundsArea::kRingSound});
    EXPECT_EQ(m_played[0].loops, 10000);
    EXPECT_TRUE(window.CallSounds().RingPlaying());
    m_ringing = 0;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRingingOver), 5);
    EXPECT_FALSE(window.CallSounds().RingPlaying());
    EXPECT_FALSE(window.CallSounds().CallWaitingToneOn());
    window.DestroyWindow();
}

// The ring of a lone incoming call turns into the knock when another call
// connects while it still rings (the first answered of two ringing calls);
// with the speaker on the knock goes to the hands-free device.
TEST_F(MainTones, ARingingCallBesideAnAnsweredOneKnocksOnTheChosenDevice)
{
    CTalvaneDlg window(m_profile);
    Prepare(window, false);
    m_ringing = 2;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRinging), 4);
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRinging), 6);
    EXPECT_EQ(PlayedSounds(), std::vector<int>{CCallSoundsArea::kRingSound}) << "one ring for both";
    EXPECT_TRUE(window.CallSounds().RingPlaying());
    // slot 4 answered: it no longer rings, slot 6 still does
    m_played.clear();
    m_ringing = 1;
    m_connectedSlot = 4;
    m_connectedOrHeld = 1;
    window.Commands().OnSpeakerButton();
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRingingOver), 4);
    EXPECT_FALSE(window.CallSounds().RingPlaying());
    ASSERT_EQ(PlayedSounds(), std::vector<int>{CCallSoundsArea::kCallWaitingSound});
    EXPECT_EQ(m_played[0].device, "no such speaker");
    EXPECT_TRUE(window.CallSounds().CallWaitingToneOn());
    // the other caller gives up: the knocking ends
    m_ringing = 0;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRingingOver), 6);
    EXPECT_FALSE(window.CallSounds().CallWaitingToneOn());
    window.DestroyWindow();
}

// While the ring or the ring-back plays, its device counts among the output
// devices in use (before Vista its mixer is made audible then), and no
// longer once it stops.
TEST_F(MainTones, TheRingDeviceCountsAsInUseWhileItRings)
{
    CTalvaneDlg window(m_profile);
    Prepare(window, false);
    const int ring = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(ring, 0);
    m_ringing = 1;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRinging), 4);
    ASSERT_TRUE(window.CallSounds().RingPlaying());
    EXPECT_EQ(VoiceEngineOutputs().Users(uint32_t(ring)), 1);
    m_ringing = 0;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRingingOver), 4);
    EXPECT_FALSE(window.CallSounds().RingPlaying());
    EXPECT_EQ(VoiceEngineOutputs().Users(uint32_t(ring)), 0);

    // the ring-back plays on the output device, the same loop device here
    window.CallSounds().PlayRingBack(true);
    EXPECT_EQ(VoiceEngineOutputs().Users(uint32_t(ring)), 1);
    window.CallSounds().PlayRingBack(true);
    EXPECT_EQ(VoiceEngineOutputs().Users(uint32_t(ring)), 1) << "counted once however often it is asked";
    window.CallSounds().PlayRingBack(false);
    EXPECT_EQ(VoiceEngineOutputs().Users(uint32_t(ring)), 0);
    window.DestroyWindow();
}

// The sound devices change while a call's ring-back and another call's ring
// play. An output name no longer listed closes the tones' players, and the
// ring-back starts again on the device the name stands for now; a ring whose
// device is gone stops and keeps its name. Devices still listed leave both
// as they are.
TEST_F(MainTones, ChangedDevicesMoveTheRingBackAndStopALostRing)
{
    CTalvaneDlg window(m_profile);
    Prepare(window, false);
    const int loop = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(loop, 0);
    std::vector<std::string> outputs{pulse_tap::kLoopOutput, "no such speaker"};
    window.Commands().Hooks().listDevices = [&outputs](CStringArray&, CStringArray& present) {
        for (const std::string& name : outputs)
            present.Add(name.c_str());
    };
    // a name cut short, as an older wave device list gave it
    window.Settings().output = "Brivora";
    window.CallSounds().PlayRingBack(true);
    m_ringing = 1;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRinging), 4);
    ASSERT_TRUE(window.CallSounds().RingPlaying());

    m_played.clear();
    window.Commands().OnAudioDevicesChanged();
    EXPECT_EQ(std::string(window.Settings().output.GetString()), pulse_tap::kLoopOutput);
    ASSERT_EQ(PlayedSounds(), std::vector<int>{CCallSoundsArea::kRingBackSound});
    EXPECT_EQ(m_played[0].device, pulse_tap::kLoopOutput);
    EXPECT_TRUE(window.CallSounds().RingPlaying());
    EXPECT_EQ(VoiceEngineOutputs().Users(uint32_t(loop)), 2) << "the ring and the ring-back";

    m_played.clear();
    window.Commands().OnAudioDevicesChanged();
    EXPECT_TRUE(m_played.empty()) << "nothing went away";
    EXPECT_TRUE(window.CallSounds().RingPlaying());

    outputs = {"no such speaker"};
    window.Commands().OnAudioDevicesChanged();
    EXPECT_FALSE(window.CallSounds().RingPlaying());
    EXPECT_EQ(std::string(window.Settings().ring.GetString()), pulse_tap::kLoopOutput);
    EXPECT_EQ(PlayedSounds(), std::vector<int>{CCallSoundsArea::kRingBackSound});
    EXPECT_EQ(VoiceEngineOutputs().Users(uint32_t(loop)), 1) << "the ring-back alone";

    m_ringing = 0;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRingingOver), 4);
    window.CallSounds().PlayRingBack(false);
    EXPECT_EQ(VoiceEngineOutputs().Users(uint32_t(loop)), 0);
    window.DestroyWindow();
}

BOOL WINAPI SilentBeep(DWORD, DWORD ms)
{
    Sleep(ms);
    return TRUE;
}

// The PC speaker rings a lone incoming call only when the options ask for
// it; a call beside a connected one only knocks, and the ring that turns
// into the knock leaves the PC speaker silent.
TEST_F(MainTones, ThePcSpeakerRingsALoneIncomingCallWhenChosen)
{
    CTalvaneDlg window(m_profile);
    Prepare(window, false);
    window.CallSounds().Hooks().pcSpeakerBeep = &SilentBeep;
    m_ringing = 1;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRinging), 3);
    EXPECT_FALSE(window.CallSounds().PcSpeakerRinging()) << "not chosen";
    m_ringing = 0;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRingingOver), 3);

    window.Settings().pcSpeaker = 1;
    m_connectedSlot = 2;
    m_connectedOrHeld = 1;
    m_ringing = 1;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRinging), 5);
    EXPECT_FALSE(window.CallSounds().PcSpeakerRinging()) << "beside a connected call";
    m_connectedSlot = -1;
    m_connectedOrHeld = 0;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Final), 2);
    EXPECT_TRUE(window.CallSounds().PcSpeakerRinging()) << "alone again";
    // a second caller rings while the first one is answered: the knock only
    m_ringing = 2;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRinging), 6);
    EXPECT_TRUE(window.CallSounds().PcSpeakerRinging());
    m_ringing = 1;
    m_connectedSlot = 5;
    m_connectedOrHeld = 1;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRingingOver), 5);
    EXPECT_FALSE(window.CallSounds().PcSpeakerRinging());
    EXPECT_TRUE(window.CallSounds().CallWaitingToneOn());
    m_ringing = 0;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRingingOver), 6);
    window.DestroyWindow();
}

// The knock is a sound of its own on the output device: what the loop sink
// hears while it plays is its 440 Hz tone.
TEST_F(MainTones, TheCallWaitingSoundIsHeardOnTheOutputDevice)
{
    CTalvaneDlg window(m_profile);
    Prepare(window, true);
    pulse_tap::CRecorder recorder;
    ASSERT_TRUE(recorder.Start(pulse_tap::kLoopSink, 8000)) << recorder.Log();
    window.CallSounds().SetCallWaitingTone(true);
    testing_gui::PumpUntil([] { return false; }, 900);
    const std::vector<int16_t> recorded = recorder.Stop();
    window.CallSounds().SetCallWaitingTone(false);
    ASSERT_GT(recorded.size(), 4000u);
    double best = 0.0;
    for (size_t at = 0; at + 2000 <= recorded.size(); at += 500) {
        const std::vector<int16_t> part(recorded.begin() + long(at), recorded.begin() + long(at + 2000));
        best = std::max(best, audio_test::Amplitude(part, 8000, 440.0));
    }
    EXPECT_GT(best, 0.05) << "the knock's tone";
    window.DestroyWindow();
}

} // namespace
