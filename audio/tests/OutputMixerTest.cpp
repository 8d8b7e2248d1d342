/*
 * Checks the wave-out mixer and the registry that shares it among users, on scripted cards whose
 * levels can be read before, during and after use. The mixer tests compare the whole set of
 * levels: Open makes playback audible and silences the microphone's playback, and Close puts back
 * what the user had. The registry tests register and unregister users while the device list
 * changes under them, which shows that a registration follows its device and not the number it was
 * made with.
 */
#include <gtest/gtest.h>

#include "audio/OutputMixer.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/ScriptedMixer.h"

namespace {

using audio_test::ScriptedCard;
using audio_test::ScriptedMixer;

// Control ids: speakers 10 (volume) 11 (mute), wave 20 21, microphone 30 31.
struct Levels
{
    // The order matters: the tables and Read() fill this struct by position, as volume and mute
    // pairs for speakers, wave and microphone.
    uint32_t main, mainMute, wave, waveMute, mic, micMute;
};

// The CD line stands before the wave line, so the mixer cannot simply take the first source.
// waveName lets a test offer a wave line the mixer does not accept.
ScriptedCard Card(const Levels& l, const char* waveName = "Wave")
{
    return {
        "Card",
        {{{1,
           kLineDstSpeakers,
           "Speakers",
           {{10, kControlVolume, "Volume", {l.main}}, {11, kControlMute, "Mute", {l.mainMute}}}},
          {{4, kLineSrcCompactDisc, "CD", {{40, kControlVolume, "CD Volume", {100}}}},
           {2,
            kLineSrcWaveOut,
            waveName,
            {{20, kControlVolume, "Wave Volume", {l.wave}}, {21, kControlMute, "Wave Mute", {l.waveMute}}}},
           {3,
            kLineSrcMicrophone,
            "Mic",
            {{30, kControlVolume, "Mic Volume", {l.mic}}, {31, kControlMute, "Mic Mute", {l.micMute}}}}}}}};
}

Levels Read(ScriptedMixer& m)
{
    return {m.Value(10), m.Value(11), m.Value(20), m.Value(21), m.Value(30), m.Value(31)};
}

// Compares field by field, so that a failure names the level that is wrong.
void ExpectLevels(const Levels& want, const Levels& got)
{
    EXPECT_EQ(want.main, got.main);
    EXPECT_EQ(want.mainMute, got.mainMute);
    EXPECT_EQ(want.wave, got.wave);
    EXPECT_EQ(want.waveMute, got.waveMute);
    EXPECT_EQ(want.mic, got.mic);
    EXPECT_EQ(want.micMute, got.micMute);
}

TEST(OutputMixer, OpenMakesTheDeviceAudibleAndCloseGivesEverythingBack)
{
    const struct
    {
        const char* what;
        Levels before, open;
    } cases[] = {
        {"almost silent and muted", {3, 1, 5, 1, 20000, 0}, {40000, 0, 65535, 0, 0, 1}},
        {"audible, microphone played back", {30000, 0, 50000, 0, 20000, 0}, {30000, 0, 50000, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedMixer api;
        api.cards[0] = Card(c.before);
        CWaveOutMixer mixer(api, false);
        ASSERT_TRUE(mixer.Open(nullptr, 0));
        // In the first row main goes from 3 to 40000 and wave from 5 to 65535, both unmuted. In
        // the second, 30000 and 50000 are loud enough and stay; only the microphone changes.
        ExpectLevels(c.open, Read(api));
        EXPECT_EQ(c.open.wave, mixer.GetWaveVolume());
        EXPECT_TRUE(mixer.IsMicMuted());
        mixer.Close();
        ExpectLevels(c.before, Read(api));
        EXPECT_EQ(1, api.closes);
    }

    // A volume the user sets while the device is in use stays his.
    ScriptedMixer api;
    api.cards[0] = Card({30000, 0, 50000, 0, 20000, 0});
    CWaveOutMixer mixer(api, false);
    ASSERT_TRUE(mixer.Open(nullptr, 0));
    // Close would otherwise bring back 30000; a level set through the mixer counts as the user's
    // choice.
    mixer.SetMainVolume(12345);
    mixer.Close();
    EXPECT_EQ(12345u, api.Value(10));
}

TEST(OutputMixer, CardsWithoutAWaveLineOrWithFailingControls)
{
    ScriptedMixer api;
    // The line has the wave-out type, yet under this name it is not taken as the wave line: its
    // volume reads as 0 and writes do not reach the card.
    api.cards[0] = Card({30000, 0, 7, 1, 20000, 0}, "PCM");
    CWaveOutMixer mixer(api, false);
    ASSERT_TRUE(mixer.Open(nullptr, 0));
    EXPECT_EQ(0u, mixer.GetWaveVolume());
    mixer.SetWaveVolume(100);
    EXPECT_EQ(7u, api.Value(20)); // untouched
    mixer.Close();

    // Errors are logged, with the mixer's error number, only for a given log object.
    audio_test::LogCapture log;
    static char owner;
    CQuvBase* logObject = reinterpret_cast<CQuvBase*>(&owner);
    // Makes writes to the microphone volume fail. Open still succeeds, so one failing control does
    // not cost the whole mixer.
    api.Control(30)->failSet = true;
    ASSERT_TRUE(mixer.Open(logObject, 0));
    EXPECT_TRUE(log.Has("CVoiceEngine::CWaveOutMixer::SetMicVolume - Error 1025 setting volume"));
    mixer.Close();
    log.Clear();
    // The control still fails here; the log stays empty because no log object is given.
    ASSERT_TRUE(mixer.Open(nullptr, 0));
    EXPECT_TRUE(log.lines().empty());
    mixer.Close();

    // No speakers line: no mixer to hold.
    ScriptedMixer bare;
    bare.cards[0] = {"Bare", {}};
    CWaveOutMixer none(bare, false);
    EXPECT_FALSE(none.Open(nullptr, 0));
    EXPECT_FALSE(none.IsOpen());
    // The handle opened to look for the line is closed again on refusal.
    EXPECT_EQ(1, bare.closes);
}

TEST(OutputDeviceRegistry, CountsUsersAndFollowsDevicesByName)
{
    ScriptedMixer api;
    api.cards[1] = Card({30000, 0, 50000, 0, 20000, 0});
    api.cards[2] = Card({30000, 0, 50000, 0, 20000, 0});
    COutputDeviceRegistry registry(api, false);
    EXPECT_FALSE(registry.Register(2, nullptr)); // not enumerated yet
    registry.Enumerate({{"Speakers A", 1}, {"Headset B", 2}});

    const TOutputRegistration first = registry.Register(2, nullptr);
    const TOutputRegistration second = registry.Register(2, nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(2, registry.Users(2));
    // The second user shares the mixer that the first one opened.
    EXPECT_EQ(1, api.opens);
    EXPECT_EQ(0u, api.Value(30)); // microphone taken down once
    registry.Unregister(first);
    EXPECT_EQ(1, registry.Users(2));
    EXPECT_EQ(0u, api.Value(30)); // still in use
    registry.Unregister(second);
    EXPECT_EQ(0, registry.Users(2));
    EXPECT_EQ(nullptr, registry.Mixer(2));
    EXPECT_EQ(20000u, api.Value(30));

    // Headset B becomes device 1 (A unplugged): its users and mixer move with it.
    const TOutputRegistration headset = registry.Register(2, nullptr);
    // Kept to show that the same mixer object moves to the new number and is not reopened.
    CWaveOutMixer* open = registry.Mixer(2);
    registry.Enumerate({{"Headset B", 1}});
    EXPECT_EQ(1, registry.Users(1));
    EXPECT_EQ(open, registry.Mixer(1));
    // -1 marks a number with no device, unlike 0 for a known device without users.
    EXPECT_EQ(-1, registry.Users(2));

    // A new device takes number 2; the headset's user leaving by its old number counts on the headset.
    registry.Enumerate({{"Headset B", 1}, {"Speakers C", 2}});
    const TOutputRegistration speakers = registry.Register(2, nullptr);
    // Made under number 2, which now belongs to Speakers C. The headset's count falls from 1 to 0
    // and that of Speakers C stays at 1.
    registry.Unregister(headset);
    EXPECT_EQ(0, registry.Users(1));
    EXPECT_EQ(1, registry.Users(2));

    // Speakers C unplugged while in use: its mixer goes, and the late
    // unregistration touches the device that now carries number 2.
    registry.Enumerate({{"Headset B", 1}, {"Speakers D", 2}});
    const TOutputRegistration other = registry.Register(2, nullptr);
    EXPECT_EQ(1, registry.Users(2));
    // The device behind this registration is gone, so the count and mixer of Speakers D stay as
    // they were.
    registry.Unregister(speakers);
    EXPECT_EQ(1, registry.Users(2));
    EXPECT_NE(nullptr, registry.Mixer(2));
    registry.Unregister(other);
    EXPECT_EQ(0, registry.Users(2));
}

TEST(OutputDeviceRegistry, InertOnNewerWindowsAndIdleWhenTheMixerFails)
{
    ScriptedMixer api;
    api.cards[0] = Card({3, 1, 5, 1, 20000, 0});
    COutputDeviceRegistry inert(api, true);
    inert.Enumerate({{"Speakers", 0}});
    const TOutputRegistration a = inert.Register(0, nullptr);
    const TOutputRegistration b = inert.Register(0, nullptr);
    EXPECT_EQ(2, inert.Users(0));
    inert.Unregister(a);
    inert.Unregister(b);
    EXPECT_EQ(0, inert.Users(0));
    // The inert registry counts users without a single mixer call. This must be checked before the
    // next registry uses the same api.
    EXPECT_EQ(0, api.calls);

    COutputDeviceRegistry real(api, false);
    real.Enumerate({{"Speakers", 0}, {"No mixer", 5}});
    EXPECT_FALSE(real.Register(5, nullptr));
    // Device 5 has no card, so the mixer cannot open, and the failed registration leaves no user
    // counted.
    EXPECT_EQ(0, real.Users(5));
}

} // namespace
