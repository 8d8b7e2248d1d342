/*
 * Drives the wave-in mixer against scripted cards, so that a control's value can be read back from
 * the card after the mixer has acted. One helper builds a recording line with a selector; the
 * tests open a mixer on it, check which item, volume and boost it settled on, enforce the
 * microphone, change the level and close. What Close gives back is then compared with the card's
 * starting values, because the mixer only borrows the user's settings. Cards built without a
 * selector, or without a recording line, are written out in place.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/MicrophoneMixer.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/ScriptedMixer.h"

namespace {

using audio_test::ScriptedCard;
using audio_test::ScriptedControl;
using audio_test::ScriptedLine;
using audio_test::ScriptedMixer;

// Value() and Control() are asked by id alone, so the ids must differ across the lines of one
// card.
constexpr uint32_t kSelector = 101, kMaster = 102, kMasterMute = 103;
constexpr uint32_t kLineVolume = 111, kCdVolume = 121, kMicVolume = 131, kMicMute = 132, kBoost = 133,
                   kAgc = 134;
constexpr uint32_t kMic2Volume = 141;

ScriptedLine Source(uint32_t id, uint32_t type, const char* name, std::vector<ScriptedControl> controls)
{
    return {id, type, name, std::move(controls)};
}

// A recording line with a selector of `selectorType` over line in, CD and one
// or two microphones, `selected` naming the item selected at open (-1 none).
ScriptedCard SelectorCard(uint32_t selectorType, int selected, const char* mic1 = "Microphone",
                          const char* mic2 = nullptr)
{
    // Item ids equal the ids of the source lines below, in the same order. Index 2 is therefore
    // the first microphone, the item the tests expect from MicrophoneItem().
    std::vector<TMixerItem> items = {{110, "Line In"}, {120, "CD Audio"}, {130, mic1}};
    std::vector<ScriptedLine> sources = {
        Source(110, kLineSrcLine, "Line In", {{kLineVolume, kControlVolume, "Line In", {40000}}}),
        Source(120, kLineSrcCompactDisc, "CD Audio", {{kCdVolume, kControlVolume, "CD Audio", {40000}}}),
        Source(130, kLineSrcMicrophone, mic1,
               {{kMicVolume, kControlVolume, mic1, {30000}},
                {kMicMute, kControlMute, "Mute", {0}},
                {kBoost, kControlOnOff, "Mic Boost", {0}},
                {kAgc, kControlOnOff, "Microphone AGC", {1}}}),
    };
    // Items and sources must grow together, or the selector would name a line that the card lacks.
    // This microphone has a volume and nothing else; mute, boost and gain control stay with the
    // first.
    if (mic2) {
        items.push_back({140, mic2});
        sources.push_back(
            Source(140, kLineSrcMicrophone, mic2, {{kMic2Volume, kControlVolume, mic2, {20000}}}));
    }
    // Sized after the optional microphone has been added, to give one value per item. With three
    // items, selected = 1 gives {0, 1, 0} and -1 leaves zeros; `selected` must be below the item
    // count.
    std::vector<uint32_t> values(items.size(), 0);
    if (selected >= 0) {
        values[size_t(selected)] = 1;
    }
    // The master starts low and muted, so both raising it and putting it back show as changes.
    return {"Card",
            {{{100,
               kLineDstWaveIn,
               "Recording",
               {{kSelector, selectorType, "Recording Source", values, items},
                {kMaster, kControlVolume, "Recording Volume", {5000}},
                {kMasterMute, kControlMute, "Recording Mute", {1}}}},
              sources}}};
}

// Returns a copy, which later writes to the card do not alter. The card must have the selector
// control, since the pointer is used unchecked.
std::vector<uint32_t> Selection(ScriptedMixer& api)
{
    return api.Control(kSelector)->values;
}

TEST(MicrophoneMixer, SelectorCardsChooseTheMicrophoneAndGiveTheSelectionBack)
{
    audio_test::LogCapture log;
    // Supplies a distinct non-null address as the log object. No CQuvBase is built there, so the
    // pointer may be passed on or compared but not dereferenced.
    static char owner;
    CQuvBase* logObject = reinterpret_cast<CQuvBase*>(&owner);

    // A multiplexer (no mixer-type control) over line in, CD and microphone, CD selected.
    ScriptedMixer api;
    api.cards[7] = SelectorCard(kControlMux, 1);
    CWaveInMixer mixer(api);
    ASSERT_TRUE(mixer.Open(logObject, 7));
    EXPECT_TRUE(log.Has("Mic mixer is not a real mixer but a mux"));
    EXPECT_FALSE(mixer.NoSelector());
    EXPECT_EQ(2, mixer.MicrophoneItem());
    EXPECT_EQ(int64_t(kMicVolume), mixer.MicrophoneVolumeControl());
    EXPECT_TRUE(mixer.HasBoost());
    EXPECT_EQ(0u, api.Value(kAgc)); // switched off during the search
    // Must run before SetLevel: 30000 is still on the card here, and that is the level expected
    // after Close, not 1234.
    mixer.EnforceMicrophone();
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 1}), Selection(api));
    EXPECT_TRUE(mixer.SetBoost(true));
    EXPECT_TRUE(mixer.IsBoostOn());
    mixer.SetLevel(1234); // the engine's level control during the call
    EXPECT_EQ(1234u, api.Value(kMicVolume));
    mixer.Close();
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 0}), Selection(api));
    EXPECT_EQ(30000u, api.Value(kMicVolume)); // the level saved at enforcement
    EXPECT_EQ(1u, api.Value(kAgc));           // the card's gain control is the user's again
    // The boost found at open is forgotten by Close.
    EXPECT_FALSE(mixer.HasBoost());

    // Nothing selected at open: the undo writes the level and leaves the selector.
    ScriptedMixer none;
    none.cards[7] = SelectorCard(kControlMixer, -1);
    CWaveInMixer second(none);
    ASSERT_TRUE(second.Open(nullptr, 7));
    second.EnforceMicrophone();
    second.SetLevel(999);
    second.Close();
    // With no earlier item to return to, the microphone that enforcement selected stays selected.
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 1}), Selection(none));
    EXPECT_EQ(30000u, none.Value(kMicVolume));
}

TEST(MicrophoneMixer, CardsWithTwoMicrophones)
{
    audio_test::LogCapture log;
    static char owner;
    CQuvBase* logObject = reinterpret_cast<CQuvBase*>(&owner);
    const struct
    {
        const char* what;
        const char* mic1;
        const char* mic2;
        int selected;
        bool noSelector;
        int micItem;
        const char* note;
    } cases[] = {
        {"the first selected stays", "Microphone", "Mic 2", 2, false, 2,
         "We found multiple input mic devices, so we leave the mic selection as is"},
        {"neither selected: the later Mic item", "Mic Front", "Mic Rear", 0, false, 3,
         "Mic mixer found multiple microphone sources but selected [Name=Mic Rear] Index = 3"},
        {"no item text begins with Mic: no selector", "Front Jack", "Rear Jack", 0, true, -1,
         "Mic - Found microphone! [Rear Jack]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a note logged by an earlier row could satisfy Has() for the current one.
        log.Clear();
        ScriptedMixer api;
        // Items 2 and 3 are the microphones. In the second row item 0, Line In, is selected and
        // both names begin with Mic, so the later one, 3, is taken.
        api.cards[7] = SelectorCard(kControlMixer, c.selected, c.mic1, c.mic2);
        CWaveInMixer mixer(api);
        ASSERT_TRUE(mixer.Open(logObject, 7));
        EXPECT_EQ(c.noSelector, mixer.NoSelector());
        EXPECT_TRUE(log.Has(c.note));
        if (!c.noSelector) {
            // The third row's micItem is never compared, as that row takes the path without a
            // selector.
            EXPECT_EQ(c.micItem, mixer.MicrophoneItem());
            continue;
        }
        // Without a selector the last microphone's volume is the level, and the
        // master recording volume, raised to the top and unmuted, comes back at Close.
        EXPECT_EQ(int64_t(kMic2Volume), mixer.MicrophoneVolumeControl());
        EXPECT_EQ(65535u, api.Value(kMaster));
        EXPECT_EQ(0u, api.Value(kMasterMute));
        mixer.Close();
        EXPECT_EQ(5000u, api.Value(kMaster));
        EXPECT_EQ(1u, api.Value(kMasterMute));
    }
}

TEST(MicrophoneMixer, CardsWithoutASelector)
{
    // The microphone is the recording line itself.
    ScriptedMixer single;
    single.cards[3] = {
        "Single",
        {{{100, kLineDstWaveIn, "Recording", {}},
          {Source(130, kLineSrcMicrophone, "Mic",
                  {{kMicVolume, kControlVolume, "Mic", {30000}}, {kMicMute, kControlMute, "Mute", {1}}})}}}};
    // Volume and mute on the recording line, one source.
    ScriptedMixer root;
    // Here the source carries no controls and the recording line has them, the reverse of the card
    // above. The ids are the same on both cards, so one loop can check both.
    root.cards[3] = {"Root",
                     {{{100,
                        kLineDstWaveIn,
                        "Recording",
                        {{kMicVolume, kControlVolume, "Recording", {30000}},
                         {kMicMute, kControlMute, "Mute", {1}},
                         {kAgc, kControlOnOff, "AGC", {1}}}},
                       {Source(130, kLineSrcMicrophone, "Mic", {})}}}};
    for (ScriptedMixer* api : {&single, &root}) {
        SCOPED_TRACE(api->cards[3].product);
        CWaveInMixer mixer(*api);
        ASSERT_TRUE(mixer.Open(nullptr, 3));
        EXPECT_TRUE(mixer.NoSelector());
        // The mute goes from 1 to 0 in Open itself, before enforcement.
        EXPECT_EQ(0u, api->Value(kMicMute)); // unmuted for the call
        mixer.EnforceMicrophone();
        mixer.SetLevel(100);
        mixer.Close();
        EXPECT_EQ(1u, api->Value(kMicMute));
        EXPECT_EQ(30000u, api->Value(kMicVolume));
    }
    // Checked outside the loop because only this card has the gain control, which started at 1.
    EXPECT_EQ(1u, root.Value(kAgc));

    // A card without a recording line is refused and left closed.
    ScriptedMixer bare;
    bare.cards[3] = {"Bare", {}};
    CWaveInMixer mixer(bare);
    EXPECT_FALSE(mixer.Open(nullptr, 3));
    EXPECT_FALSE(mixer.IsOpen());
    // The refusal must not leave a mixer handle open: whatever Open opened to look at the card is
    // closed again.
    EXPECT_EQ(bare.opens, bare.closes);
}

} // namespace
