/*
 * Checks the wizard's logic without windows: how a device is chosen, which engine codes end a
 * test, how the check page counts a recording and its play-back, and how the flow moves between
 * pages. The fakes for the engine test and for the pages append their calls to a text log, so
 * comparing the log checks the calls, their arguments and their order together. The check page is
 * driven by its toggle methods and by events passed straight to OnEvent, and its public fields are
 * then compared with the expected state.
 */
#include "dialogs/account/AudioWizardFlow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace audio_wizard;

namespace {

// ChooseDevice returns the index of the choice and writes the chosen name back into stored. An
// exact match wins, then the first name containing headset in any case, then entry 0. An empty
// list gives -1 and leaves the stored name alone, so Kept survives until devices are there again.
TEST(AudioWizardDeviceChoice, FollowsStoredNameThenHeadsetThenFirst)
{
    struct Case
    {
        std::vector<std::string> names;
        std::string stored;
        int index;
        std::string storedAfter;
    } cases[] = {
        {{"Speakers", "USB HeadSet", "Line"}, "Line", 2, "Line"},
        {{"Speakers", "USB HeadSet", "Line"}, "Gone", 1, "USB HeadSet"},
        {{"Speakers", "Headset A", "headset B"}, "", 1, "Headset A"},
        {{"Speakers", "Line"}, "Gone", 0, "Speakers"},
        // names compare exactly: a case variant is not the stored device
        {{"headset", "Line"}, "LINE", 0, "headset"},
        {{}, "Kept", -1, "Kept"},
    };
    for (auto& c : cases) {
        // A copy, because the call changes the name it is given.
        std::string stored = c.stored;
        EXPECT_EQ(ChooseDevice(c.names, stored), c.index) << c.stored;
        EXPECT_EQ(stored, c.storedAfter) << c.stored;
    }
}

// The loop runs past both ends of the range: codes up to 1 and from 18 on do not end a test, and
// neither do the level codes 11 and 12 in the middle.
TEST(AudioWizardCodes, EndOfTestIsEveryKnownCodeButTheLevels)
{
    for (int code = -1; code <= 20; ++code) {
        bool ends = code >= 2 && code <= 17 && code != 11 && code != 12;
        EXPECT_EQ(EndsTest(code), ends) << code;
    }
}

// Logs the calls made to the engine test. Stop writes to the log when there is a live test to end,
// so a stop entry proves that one was left over. Renew counts a test as live even when works is
// false, so a failed one is also stopped before the next start.
struct FakeTest : IPageTest
{
    bool Renew() override
    {
        log += "renew ";
        ++live;
        return works;
    }
    void Stop() override
    {
        if (live > 0) {
            log += "stop ";
            --live;
        }
    }
    void StartRecording(const std::string& in, const std::string& out, int seconds, const char* file) override
    {
        log += "record(" + in + "," + out + "," + std::to_string(seconds) + "," + file + ") ";
    }
    void StopRecording() override { log += "stop-recording "; }
    void StartPlayback(const std::string& in, const std::string& out, const char* file) override
    {
        log += "play(" + in + "," + out + "," + file + ") ";
    }
    void StopPlayback() override { log += "stop-playback "; }
    void StartMicrophone(const std::string&, const std::string&) override { log += "microphone "; }
    void StartSound(const std::string&, const std::string&) override { log += "sound "; }
    void ChangeDevices(const std::string&, const std::string&) override { log += "move "; }

    bool works = true;
    int live = 0;
    std::string log;
};

// Gives each test a page with its devices set and prepared. Preparing leaves a live test behind,
// which is why the first start in a test logs a stop. The log is cleared afterwards, so it holds
// just what the test itself causes. The page keeps using test, which is therefore declared before
// it and destroyed after it.
struct AudioWizardVerify : ::testing::Test
{
    FakeTest test;
    CVerifyPage page{test};
    void SetUp() override
    {
        page.SetDevices("Mic", "Spk");
        page.Prepare();
        test.log.clear();
    }
    void Levels(int code, int count)
    {
        for (int i = 0; i < count; ++i)
            page.OnEvent(code, -12.5f);
    }
};

TEST_F(AudioWizardVerify, RecordingCountsTenthsAndPlaybackCountsDownFromThere)
{
    // Progress is the percentage of the set length, tenths * 10 / seconds in whole numbers: 17
    // tenths of 5 seconds give 34, and 7 tenths of 20 seconds give 70 / 20 = 3. A length of 0 must
    // not be divided by and gives 0.
    struct Case
    {
        int seconds, events, progress;
    } cases[] = {{10, 34, 34}, {10, 100, 100}, {5, 17, 34}, {20, 7, 3}, {3, 10, 33}, {0, 5, 0}};
    for (auto& c : cases) {
        page.SetRecordingLength(c.seconds);
        page.Prepare();
        page.ToggleRecording(true);
        Levels(11, c.events);
        EXPECT_EQ(page.m_recordedTenths, c.events);
        EXPECT_EQ(page.m_progress, c.progress) << c.seconds << "s " << c.events;
        EXPECT_DOUBLE_EQ(page.ShownSeconds(), c.events / 10.0);
        EXPECT_FALSE(page.m_playEnabled);
        page.ToggleRecording(true); // the user stops
        EXPECT_TRUE(page.m_playEnabled);

        page.TogglePlayback(true);
        EXPECT_EQ(page.m_progress, c.progress) << "play-back starts where the recording ended";
        EXPECT_FALSE(page.m_recordEnabled);
        Levels(12, 4);
        // Play-back counts down from the recorded tenths. After 4 reports a recording of 17 tenths
        // has 13 left, and its progress is 13 * 10 / 5 = 26.
        int left = c.events > 4 ? c.events - 4 : 0;
        EXPECT_EQ(page.m_playingTenths, left);
        EXPECT_EQ(page.m_progress, c.seconds > 0 ? left * 10 / c.seconds : 0);
        // Ends the play-back, as the next case starts with a recording and the record button is
        // disabled while one plays.
        page.TogglePlayback(true);
    }
}

// Follows a full round of record, stop, play and stop. Both buttons carry label 832 while their
// action runs and go back to their own, 833 for recording and 834 for play-back.
TEST_F(AudioWizardVerify, EngineCallsAndLabelsOverARecordAndPlayRound)
{
    page.ToggleRecording(true);
    EXPECT_EQ(test.log, "stop renew record(Mic,Spk,10,AT_Recording.wav) ");
    EXPECT_EQ(page.m_recordLabel, 832u);
    EXPECT_EQ(page.m_status, 822u);
    Levels(11, 3);
    EXPECT_FLOAT_EQ(page.m_meter, -12.5f);
    test.log.clear();

    page.ToggleRecording(true);
    EXPECT_EQ(test.log, "stop-recording ") << "stopping keeps the test until the next start";
    EXPECT_EQ(page.m_recordLabel, 833u);
    EXPECT_EQ(page.m_status, 832u);
    test.log.clear();

    page.TogglePlayback(true);
    // The stop at the front ends the test that the recording left alive. Play-back gets a new one
    // and reads the same file.
    EXPECT_EQ(test.log, "stop renew play(Mic,Spk,AT_Recording.wav) ");
    EXPECT_EQ(page.m_playLabel, 832u);
    EXPECT_EQ(page.m_status, 823u);
    test.log.clear();
    page.TogglePlayback(true);
    EXPECT_EQ(test.log, "stop-playback ");
    EXPECT_TRUE(page.m_recordEnabled);

    page.Stop();
    EXPECT_EQ(test.live, 0) << "leaving the page ends its test";
}

// Codes 5 to 7 end a recording and 13 to 15 a play-back. The page goes back to idle without
// calling the engine test, so the log stays empty.
TEST_F(AudioWizardVerify, EndCodesReturnTheButtonsToIdle)
{
    for (int code : {5, 6, 7}) {
        page.ToggleRecording(true);
        Levels(11, 2);
        test.log.clear();
        page.OnEvent(code, 0.0f);
        EXPECT_FALSE(page.m_recording) << code;
        EXPECT_EQ(page.m_recordLabel, 833u) << code;
        EXPECT_TRUE(page.m_playEnabled) << code;
        EXPECT_FLOAT_EQ(page.m_meter, kMeterFloor) << code;
        EXPECT_EQ(test.log, "") << "the engine ended the recording itself";
    }
    for (int code : {13, 14, 15}) {
        page.TogglePlayback(true);
        Levels(12, 1);
        test.log.clear();
        page.OnEvent(code, 0.0f);
        EXPECT_FALSE(page.m_playing) << code;
        EXPECT_EQ(page.m_playLabel, 834u) << code;
        EXPECT_TRUE(page.m_recordEnabled) << code;
        EXPECT_EQ(page.m_progress, 0) << code;
        EXPECT_DOUBLE_EQ(page.ShownSeconds(), 0.0) << code;
        EXPECT_EQ(test.log, "") << code;
    }
    // other codes only reset the meter; unknown ones change nothing
    page.ToggleRecording(true);
    Levels(11, 1);
    page.OnEvent(99, 0.0f);
    EXPECT_FLOAT_EQ(page.m_meter, -12.5f);
    // EndsTest holds for these codes too, yet the page keeps m_recording set and resets just the
    // meter. A level is sent before each code, since otherwise the meter would already be at its
    // floor and the reset could not be seen.
    for (int code : {2, 3, 4, 8, 9, 10, 16, 17}) {
        Levels(11, 1);
        page.OnEvent(code, 0.0f);
        EXPECT_FLOAT_EQ(page.m_meter, kMeterFloor) << code;
        EXPECT_TRUE(page.m_recording) << code;
    }
}

// When Renew fails, neither a start nor a stop call may reach the engine test. The log thus shows
// one stop and renew pair for each of the two starts and nothing for the two toggles that end
// them.
TEST_F(AudioWizardVerify, TestThatCannotStartIsNeverStartedButLabelsStillChange)
{
    test.works = false;
    page.ToggleRecording(true);
    page.ToggleRecording(true);
    page.TogglePlayback(true);
    page.TogglePlayback(true);
    EXPECT_EQ(test.log, "stop renew stop renew ");
    EXPECT_EQ(page.m_playLabel, 834u);
    EXPECT_EQ(page.m_recordLabel, 833u);
}

// Level reports can still arrive after the user has stopped, and they must not lengthen the
// recording. Counting down is held at zero as well: 9 reports on a recording of 5 tenths leave 0,
// not -4.
TEST_F(AudioWizardVerify, LevelsAfterStopDoNotCount)
{
    page.ToggleRecording(true);
    Levels(11, 5);
    page.ToggleRecording(true);
    Levels(11, 5); // late reports of the stopped test
    EXPECT_EQ(page.m_recordedTenths, 5);
    page.TogglePlayback(true);
    Levels(12, 9); // a play-back running past its recording
    EXPECT_EQ(page.m_playingTenths, 0);
    EXPECT_EQ(page.m_progress, 0);
}

// Stands in for the wizard's pages. The names chosen on the pages (NewMic, NewSpk, NewRing) differ
// from those the tests give the flow, so the log shows which of the two a page was handed.
// ShowPage is kept out of the log and just remembers its last values.
struct FakePages : IAudioPages
{
    void StopSpeakerPage() override { log += "stop-spk "; }
    void StopMicrophonePage() override { log += "stop-mic "; }
    void StopVerifyPage() override { log += "stop-ver "; }
    void SetSpeakerDevices(const std::string& in, const std::string& out, const std::string& ring) override
    {
        log += "spk(" + in + "," + out + "," + ring + ") ";
    }
    void SetMicrophoneDevices(const std::string& in, const std::string& out) override
    {
        log += "mic(" + in + "," + out + ") ";
    }
    void SetVerifyDevices(const std::string& mic, const std::string& spk) override
    {
        log += "ver(" + mic + "," + spk + ") ";
    }
    void ActivateSpeakerPage() override { log += "go-spk "; }
    void ActivateMicrophonePage() override { log += "go-mic "; }
    void ActivateVerifyPage() override { log += "go-ver "; }
    void SetFinishHint(unsigned id) override { log += "hint" + std::to_string(id) + " "; }
    std::string ChosenMicrophone() override { return mic; }
    std::string ChosenSpeaker() override { return spk; }
    std::string ChosenRing() override { return ring; }
    void ShowPage(int, int to, bool back, unsigned next) override
    {
        shown = to;
        backEnabled = back;
        nextText = next;
    }

    std::string mic = "NewMic", spk = "NewSpk", ring = "NewRing";
    std::string log;
    int shown = -1;
    bool backEnabled = false;
    unsigned nextText = 0;
};

// Entering a page stops the tests of its neighbours, as it can be reached from either side, and
// then starts its own. The speaker and microphone pages get the flow's names, while the check gets
// the names now chosen on those pages. The last page has no test to start and changes the text of
// the Next button from 844 to 843.
TEST(AudioWizardFlow, EachPageStopsAndStartsTheRightTestsInOrder)
{
    struct Case
    {
        int page;
        const char* log;
        bool back;
        unsigned next;
    } cases[] = {
        {kWelcome, "stop-spk ", false, 844},
        {kSpeaker, "spk(In,Out,Ring) stop-mic go-spk ", true, 844},
        {kMicrophone, "stop-spk stop-ver mic(In,Out) go-mic ", true, 844},
        {kVerify, "stop-mic ver(NewMic,NewSpk) go-ver ", true, 844},
        {kFinish, "hint825 stop-ver ", true, 843},
    };
    for (auto& c : cases) {
        FakePages pages;
        CAudioWizardFlow flow(pages);
        flow.SetDevices("In", "Out", "Ring");
        flow.Select(c.page);
        EXPECT_EQ(pages.log, c.log) << c.page;
        EXPECT_EQ(pages.shown, c.page);
        EXPECT_EQ(pages.backEnabled, c.back) << c.page;
        EXPECT_EQ(pages.nextText, c.next) << c.page;
    }
}

// Next returns true when the wizard is to close, which happens on the last page. The three calls
// in the loop lead to the speaker, microphone and check pages and leave the names alone; the
// fourth enters the last page and takes them over.
TEST(AudioWizardFlow, NamesChangeOnlyOnTheLastPageAndFollowLaterChoices)
{
    FakePages pages;
    CAudioWizardFlow flow(pages);
    flow.SetDevices("In", "Out", "Ring");
    flow.Select(kWelcome);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(flow.Next());
        EXPECT_EQ(flow.m_input + flow.m_output + flow.m_ring, "InOutRing") << flow.Current();
    }
    EXPECT_FALSE(flow.Next());
    EXPECT_EQ(flow.Current(), kFinish);
    EXPECT_EQ(flow.m_input, "NewMic");
    EXPECT_EQ(flow.m_output, "NewSpk");
    EXPECT_EQ(flow.m_ring, "NewRing");

    // back to the check and forward again takes the new choices
    pages.log.clear();
    flow.Back();
    EXPECT_EQ(pages.log, "stop-mic ver(NewMic,NewSpk) go-ver ");
    // Changes the choice while the check is shown. The names are read again on entering the last
    // page, so the earlier NewSpk is replaced.
    pages.spk = "Headset";
    EXPECT_FALSE(flow.Next());
    EXPECT_EQ(flow.m_output, "Headset");
    EXPECT_TRUE(flow.Next()) << "Finish ends the wizard";

    // Back on the welcome page goes nowhere
    FakePages other;
    CAudioWizardFlow first(other);
    first.Select(kWelcome);
    first.Back();
    EXPECT_EQ(first.Current(), kWelcome);
}

} // namespace
