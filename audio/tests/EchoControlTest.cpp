// The echo control: the residual suppressor's fades, the rule that lets the
// filter adapt, the noise tracking and the option switches.
#include "audio/EchoControl.h"
#include "audio/EchoSuppressor.h"
#include "audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace audio_test;

namespace {

// Without a comfort-noise model the noise is silence, so the fades are plain
// ramps: out[j] = 1 - j / L going out, in[i] = i / L coming back.
TEST(EchoSuppressor, FadesOutAndInAcrossFrames)
{
    const int n = 80; // 8000 Hz, 10 ms frames; 20 ms fades are two frames
    CEchoSuppressor s;
    ASSERT_TRUE(s.Init(nullptr, n, 8000, 20, 20));
    ASSERT_EQ(s.FadeOutLength(), 160);
    ASSERT_EQ(s.FadeInLength(), 160);
    struct Step
    {
        float level;
        int stateAfter;
        int ramp; // 0 unchanged, 1 fading out (first half), 2 second half, 3 silence, 4 in (first), 5 in
                  // (second)
    };
    // pass = threshold (-100) below the level
    const Step steps[] = {{-50.0f, CEchoSuppressor::ePassing, 0},   {-100.0f, CEchoSuppressor::eFadingOut, 1},
                          {-50.0f, CEchoSuppressor::eNoise, 2},     {-100.0f, CEchoSuppressor::eNoise, 3},
                          {-50.0f, CEchoSuppressor::eFadingIn, 4},  {-100.0f, CEchoSuppressor::ePassing, 5},
                          {-100.5f, CEchoSuppressor::eFadingOut, 1}};
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        std::vector<float> y(n, 0.5f);
        s.Process(y.data(), steps[k].level, -100.0f);
        EXPECT_EQ(s.State(), steps[k].stateAfter) << "frame " << k;
        for (int t = 0; t < n; ++t) {
            float expected = 0.5f;
            switch (steps[k].ramp) {
            case 1:
                expected = 0.5f * (1.0f - float(t) / 160.0f);
                break;
            case 2:
                expected = 0.5f * (1.0f - float(t + n) / 160.0f);
                break;
            case 3:
                expected = 0.0f;
                break;
            case 4:
                expected = 0.5f * (float(t) / 160.0f);
                break;
            case 5:
                expected = 0.5f * (float(t + n) / 160.0f);
                break;
            default:
                break;
            }
            ASSERT_FLOAT_EQ(y[t], expected) << "frame " << k << " sample " << t;
        }
    }
}

TEST(EchoSuppressor, FadesAreAtLeastTwoMilliseconds)
{
    CEchoSuppressor s;
    ASSERT_TRUE(s.Init(nullptr, 160, 16000, 0, 1));
    EXPECT_EQ(s.FadeOutLength(), 32);
    EXPECT_EQ(s.FadeInLength(), 32);
}

// Frames of N samples at one level (dB of the mean square) from white noise.
std::vector<float> NoiseAt(double levelDb, int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) {
        v = g(rng);
    }
    CSpectralVad measure;
    measure.Init(8000, n);
    const float level = measure.GetLevel(x.data());
    const float scale = float(std::pow(10.0, (levelDb - level) / 20.0));
    for (float& v : x) {
        v *= scale;
    }
    // The detector's own sum decides "at" or "above": nudge until it agrees.
    while (measure.GetLevel(x.data()) > float(levelDb)) {
        for (float& v : x) {
            v *= 0.9999999f;
        }
    }
    return x;
}

struct EchoRig
{
    CEchoControl ec;
    int n = 160;
    std::vector<float> zeros = std::vector<float>(160, 0.0f);
    std::vector<float> mic = std::vector<float>(160, 0.0f);
    std::vector<float> err = std::vector<float>(160, 0.0f);
    double drift = 1.0;

    TEchoFrameResult Frame(const std::vector<float>& speaker, const std::vector<float>& microphone)
    {
        mic = microphone;
        return ec.Process(speaker.data(), mic.data(), err.data(), drift);
    }
    // Silence until both detectors hold a noise model.
    void Settle()
    {
        for (int i = 0; i < 20; ++i) {
            Frame(zeros, zeros);
        }
    }
};

TEST(EchoControl, AdaptsOnlyWhileTheFarEndTalksAboveMinus55)
{
    EchoRig r;
    ASSERT_TRUE(r.ec.Init(nullptr, 8000, r.n));
    r.Settle();
    EXPECT_EQ(r.ec.Filter().AdaptationEvents(), 0u) << "nobody talked";
    // The far end starts loud, then keeps talking at the edge.
    TEchoFrameResult t = r.Frame(NoiseAt(-30.0, r.n, 1), r.zeros);
    ASSERT_EQ(t.talkState, eTalkFar);
    EXPECT_EQ(r.ec.Filter().AdaptationEvents(), 1u);
    t = r.Frame(NoiseAt(-55.0, r.n, 2), r.zeros);
    ASSERT_EQ(t.talkState, eTalkFar);
    EXPECT_LE(t.speakerLevelDb, -55.0f);
    EXPECT_GT(t.speakerLevelDb, -55.001f);
    EXPECT_EQ(r.ec.Filter().AdaptationEvents(), 1u) << "-55.0 dB does not adapt";
    t = r.Frame(NoiseAt(-54.9, r.n, 3), r.zeros);
    ASSERT_EQ(t.talkState, eTalkFar);
    EXPECT_EQ(r.ec.Filter().AdaptationEvents(), 2u) << "-54.9 dB adapts";

    // The hold switch stops adaptation whatever the talk state.
    r.ec.SetOption(CEchoControl::eAdaptationHold, true);
    r.Frame(NoiseAt(-30.0, r.n, 4), r.zeros);
    EXPECT_EQ(r.ec.Filter().AdaptationEvents(), 2u);
    r.ec.SetOption(CEchoControl::eAdaptationHold, false);
    r.Frame(NoiseAt(-30.0, r.n, 5), r.zeros);
    EXPECT_EQ(r.ec.Filter().AdaptationEvents(), 3u);
}

TEST(EchoControl, TalkStatesFollowTheTwoDetectors)
{
    EchoRig r;
    ASSERT_TRUE(r.ec.Init(nullptr, 8000, r.n));
    EXPECT_EQ(r.Frame(r.zeros, r.zeros).talkState, eTalkBoth) << "no noise model yet: everything active";
    r.Settle();
    EXPECT_EQ(r.Frame(r.zeros, r.zeros).talkState, eTalkNobody);
    EXPECT_EQ(r.Frame(r.zeros, NoiseAt(-30.0, r.n, 6)).talkState, eTalkNear);
    EXPECT_EQ(r.Frame(NoiseAt(-30.0, r.n, 7), NoiseAt(-30.0, r.n, 8)).talkState, eTalkBoth);
}

// The background is learned in every quiet stretch, at any level above the
// threshold: a threshold raised after the first update (to -40 dB) froze a
// background below it after one frame.
TEST(EchoControl, QuietFramesKeepLearningABackgroundBelowFortyDb)
{
    EchoRig r;
    ASSERT_TRUE(r.ec.Init(nullptr, 8000, r.n));
    int quiet = 0;
    for (int i = 0; i < 200; ++i) {
        if (r.Frame(r.zeros, NoiseAt(-50.0, r.n, 100 + i)).talkState == eTalkNobody) {
            ++quiet;
        }
        EXPECT_EQ(r.ec.NoiseThreshold(), CEchoControl::kNoiseThresholdDb) << i;
    }
    EXPECT_GT(quiet, 100);
    // Learned: a steady -50 dB background leaves the chain well below itself.
    double out = 0;
    for (int i = 0; i < 50; ++i) {
        r.Frame(r.zeros, NoiseAt(-50.0, r.n, 400 + i));
        for (float v : r.err) {
            out += double(v) * v;
        }
    }
    EXPECT_LT(10 * std::log10(out / (50.0 * r.n)), -56.0);
}

TEST(EchoControl, OptionSwitchesStartOffOnOffOn)
{
    CEchoControl ec;
    ec.SetOption(CEchoControl::eOption2, false);
    ec.SetOption(CEchoControl::eOption4, false);
    ASSERT_TRUE(ec.Init(nullptr, 16000, 320));
    const bool expected[] = {false, true, false, true};
    for (int i = 0; i < CEchoControl::eOptionCount; ++i) {
        EXPECT_EQ(ec.GetOption(i), expected[i]) << i;
    }
    ec.SetOption(CEchoControl::eOption3, true);
    EXPECT_TRUE(ec.GetOption(CEchoControl::eOption3));
    EXPECT_FALSE(ec.GetOption(7));
    EXPECT_FALSE(CEchoControl().Init(nullptr, 11025, 220)) << "no filter length at other rates";
}

TEST(EchoControl, DetectorFailuresAreTraced)
{
    LogCapture log;
    CEchoControl ec;
    EXPECT_FALSE(ec.Init(nullptr, 8000, 8)) << "a frame too short for the detectors";
    EXPECT_TRUE(log.Has("MicVad problem CSpectralVad::Init - Invalid frame length"));
}

} // namespace
