/*
 * Plays a caller against an echo tape without any clock or sound device. The tests feed the
 * caller's samples in with Heard and pull the line's samples out with Speak, and it is the count
 * of samples pulled that carries the tape from beep and recording to playback and the end. So the
 * sample counts must match the timings set, at 8 samples a millisecond unless a test sets other
 * rates.
 */
#include <gtest/gtest.h>

#include "testing/echo/EchoTape.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<int16_t> Speak(CEchoTape& tape, size_t count)
{
    // Filled with 123, so a sample the tape leaves unwritten fails the check for silence.
    std::vector<int16_t> out(count, 123);
    tape.Speak(out.data(), out.size());
    return out;
}

std::vector<int16_t> Ramp(size_t count, int16_t from)
{
    std::vector<int16_t> out(count);
    // Starts again after 1000 samples, so the values stay between from and from + 999 and
    // neighbours differ, which shows a shifted or dropped sample.
    for (size_t i = 0; i < count; ++i)
        out[i] = int16_t(from + int(i % 1000));
    return out;
}

bool Silent(const std::vector<int16_t>& samples)
{
    for (int16_t s : samples)
        if (s != 0)
            return false;
    return true;
}

TEST(EchoTape, KeepsNothingBeforeTheAnswerThenBeepsRecordsAndPlaysBackOnce)
{
    TEchoTiming timing;
    timing.beepMs = 100;
    timing.recordMs = 500;
    CEchoTape tape(timing); // 8 kHz both ways
    const std::vector<int16_t> early = Ramp(800, 5000);
    tape.Heard(early.data(), early.size());
    EXPECT_TRUE(Silent(Speak(tape, 160)));
    EXPECT_EQ(tape.Kept(), 0u);
    EXPECT_EQ(tape.GetPhase(), CEchoTape::Phase::Waiting);

    tape.Arm();
    ASSERT_EQ(tape.GetPhase(), CEchoTape::Phase::Recording);
    // the beep fills its 100 ms, then silence while the caller speaks
    const std::vector<int16_t> beep = Speak(tape, 800);
    double power = 0.0;
    for (int16_t s : beep)
        power += double(s) * s;
    EXPECT_GT(std::sqrt(power / 800.0), 3000.0);
    const std::vector<int16_t> said = Ramp(4000, 100);
    // The 4000 samples the tape holds (500 ms at 8 kHz) come in two pieces, with a Speak between
    // them.
    tape.Heard(said.data(), 2500);
    // The beep counts towards the recording time: 800 + 3199 = 3999 samples pulled, one short of
    // the end.
    EXPECT_TRUE(Silent(Speak(tape, 3199)));
    tape.Heard(said.data() + 2500, 1500);
    // more than the recording holds is not kept
    tape.Heard(said.data(), 500);
    EXPECT_EQ(tape.Kept(), 4000u);
    EXPECT_EQ(tape.GetPhase(), CEchoTape::Phase::Recording);
    Speak(tape, 1); // the recording's last sample
    EXPECT_EQ(tape.GetPhase(), CEchoTape::Phase::PlayingBack);

    // nothing heard now is kept; the caller's words come back in order
    tape.Heard(early.data(), early.size());
    EXPECT_EQ(Speak(tape, 4000), said);
    EXPECT_TRUE(Silent(Speak(tape, 400)));
    EXPECT_EQ(tape.GetPhase(), CEchoTape::Phase::Done);
    tape.Arm(); // a second connect notice starts nothing again
    EXPECT_EQ(tape.GetPhase(), CEchoTape::Phase::Done);
}

TEST(EchoTape, PlaysBackAtTheMicrophoneRateWhatTheSpeakerHeardAtItsOwn)
{
    struct Case
    {
        // The counts are 200 ms at the respective rate, such as 3200 at 16 kHz and 1600 at 8 kHz.
        int speakerRate, microphoneRate;
        size_t heard, playedBack;
    } cases[] = {{16000, 8000, 3200, 1600}, {8000, 16000, 1600, 3200}, {16000, 16000, 3200, 3200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speakerRate) + " to " + std::to_string(c.microphoneRate));
        TEchoTiming timing;
        timing.beepMs = 0;
        timing.recordMs = 200;
        CEchoTape tape(timing);
        tape.SetSpeakerRate(c.speakerRate);
        tape.SetMicrophoneRate(c.microphoneRate);
        tape.Arm();
        const std::vector<int16_t> said = Ramp(c.heard, 1);
        tape.Heard(said.data(), said.size());
        // With no beep, a fifth of a second is the whole recording time.
        Speak(tape, size_t(c.microphoneRate) / 5);
        ASSERT_EQ(tape.GetPhase(), CEchoTape::Phase::PlayingBack);
        const std::vector<int16_t> back = Speak(tape, c.playedBack);
        EXPECT_EQ(tape.GetPhase(), CEchoTape::Phase::PlayingBack);
        // At 16 to 8 kHz sample 97 must be said[194]; at 8 to 16 kHz it must be said[48], as
        // samples are doubled.
        for (size_t i = 0; i < back.size(); i += 97)
            EXPECT_EQ(back[i], said[i * size_t(c.speakerRate) / size_t(c.microphoneRate)]) << i;
        // The last played sample leaves the phase as it was; the next pull ends it.
        Speak(tape, 1);
        EXPECT_EQ(tape.GetPhase(), CEchoTape::Phase::Done);
    }
}

TEST(EchoTape, ACallerWhoSaidNothingGetsNoPlaybackAndTheLineIsDone)
{
    TEchoTiming timing;
    timing.beepMs = 0;
    timing.recordMs = 100;
    CEchoTape tape(timing);
    tape.Arm();
    Speak(tape, 800);
    EXPECT_TRUE(Silent(Speak(tape, 160)));
    EXPECT_EQ(tape.GetPhase(), CEchoTape::Phase::Done);
}

} // namespace
