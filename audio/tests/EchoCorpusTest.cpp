// The capture chain on the generated echo corpus (host build): rooms of 50 to
// 250 ms, speech of two voices, clock drift by resampling, an echo path
// change, double talk and background noise. The corpus is made by
// audio/tests/corpus/make_corpus.py before these tests run (a ctest fixture);
// the thresholds are the figures measured on the CI corpus, with margin.
#ifndef _WIN32

#include "audio/tool/EchoScenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr double kSettledErleDb = 35.0; // single talk after 5 s, drift or not (measured 37 to 69 dB)
// A tail beyond the filter's 128 ms leaves echo the filter cannot model
// (250 ms: -27 dB of it lies beyond): measured 26 to 29 dB.
constexpr double kLongTailErleDb = 22.0;
constexpr double kFirstCallErleDb = 30.0; // drift on a first call, after 5 s (measured 43 to 59 dB)
constexpr double kFilterMs = 128.0;
constexpr double kConvergedDb = 20.0;        // single talk reaches this
constexpr double kConvergenceS = 6.0;        // ... within this many seconds (measured 1.5 to 4.5 s)
constexpr double kReconvergenceS = 3.0;      // ... again after the echo path changes (measured 2.5 s)
constexpr double kMovedReconvergenceS = 2.0; // ... after the room moved (measured 1.0 s, 4 to 6 s before)
constexpr double kDriftFactorPpm = 20.0;     // the factor a call stores (measured within 1 ppm)
constexpr double kNearGainDb = 1.0;          // double talk: the near end kept (measured -0.3 dB)
constexpr double kSnrGainDb = 8.0;           // ... and cleaner than in the microphone (measured +12 dB)
constexpr double kAfterDoubleTalkDb = 28.0;  // no divergence (measured 36 dB)
// Nobody talks: the background comes out lowered by the noise suppressor
// (measured 8.9 dB), by no more than this; far end alone: the residual and
// the comfort noise come out at that lowered background's level, within
// these (measured +1.8 dB): the background does not come and go.
constexpr double kBackgroundCutDb = 12.0;
constexpr double kComfortAboveDb = 2.5;
constexpr double kComfortBelowDb = 4.0;
// A room with a -50 dB background: cancelled as far as the references do
// (speexdsp 44.5 dB with its noise suppressor, webrtc 30.1 dB; 30.4 dB before
// the background was taken out).
constexpr double kNoisyRoomErleDb = 35.0;

std::string Corpus()
{
    return BRIVORA_AEC_CORPUS;
}

std::vector<TEchoScenario> Load(const char* prefix)
{
    std::vector<TEchoScenario> out;
    if (!std::filesystem::exists(Corpus() + "/READY")) {
        ADD_FAILURE() << "no corpus in " << Corpus() << ": make_corpus.py runs as the fixture of these tests";
        return out;
    }
    for (const std::string& folder : ListEchoScenarios(Corpus(), prefix)) {
        TEchoScenario s;
        std::string error;
        if (!LoadEchoScenario(folder, s, error)) {
            ADD_FAILURE() << error;
            continue;
        }
        out.push_back(std::move(s));
    }
    EXPECT_FALSE(out.empty()) << "no " << prefix << "* scenario";
    return out;
}

TDevicePairConfig Devices()
{
    TDevicePairConfig c;
    c.latencyMs = 10;
    c.jitterMs = 0.5;
    c.ratioError = 2e-5; // the devices' clock ratios are measured to 20 ppm
    return c;
}

TEST(EchoCorpusSingleTalk, CancelsAfterFiveSeconds)
{
    for (const TEchoScenario& s : Load("st_")) {
        if (s.drift != 0.0) {
            continue; // EchoCorpusDrift
        }
        const std::vector<int16_t> out = RunChainOnScenario(s, Devices());
        const double erle = ErleDb(s, out, 5.0, s.seconds);
        const double converged = ConvergenceSeconds(s, out, kConvergedDb);
        std::printf("%s: ERLE after 5 s %.1f dB, %.0f dB after %.1f s\n", s.name.c_str(), erle, kConvergedDb,
                    converged);
        EXPECT_GE(erle, s.tailMs > kFilterMs + 30 ? kLongTailErleDb : kSettledErleDb) << s.name;
        EXPECT_GE(converged, 0.0) << s.name;
        EXPECT_LE(converged, kConvergenceS) << s.name;
    }
}

// A first call, with no device record, learns the drift from the device's
// positions within a few seconds and cancels from five seconds on; it stores
// the factor, and the next call starts from it.
TEST(EchoCorpusDrift, AFirstCallCancelsUnderDrift)
{
    for (const TEchoScenario& s : Load("st_")) {
        if (s.drift == 0.0) {
            continue;
        }
        TSpeakerMicCorrection record;
        const std::vector<int16_t> first = RunChainOnScenario(s, Devices(), &record);
        const double firstErle = ErleDb(s, first, 5.0, s.seconds);
        const double firstConverged = ConvergenceSeconds(s, first, kConvergedDb);
        const std::vector<int16_t> next = RunChainOnScenario(s, Devices(), &record);
        const double erle = ErleDb(s, next, 5.0, s.seconds);
        std::printf("%s: first call ERLE after 5 s %.1f dB, %.0f dB after %.1f s; next call %.1f dB, factor "
                    "%.7f\n",
                    s.name.c_str(), firstErle, kConvergedDb, firstConverged, erle, record.fCorrection);
        EXPECT_GE(firstErle, kFirstCallErleDb) << s.name;
        EXPECT_GE(firstConverged, 0.0) << s.name;
        EXPECT_LE(firstConverged, kConvergenceS) << s.name;
        EXPECT_NEAR((record.fCorrection - 1.0 - s.drift) * 1e6, 0.0, kDriftFactorPpm) << s.name;
        EXPECT_GE(erle, kSettledErleDb) << s.name;
    }
}

TEST(EchoCorpusPathChange, ReconvergesAfterTheEchoPathChanges)
{
    for (const TEchoScenario& s : Load("change_")) {
        const std::vector<int16_t> out = RunChainOnScenario(s, Devices());
        const double before = ErleDb(s, out, 5.0, s.pathChange);
        const double right = ErleDb(s, out, s.pathChange, s.pathChange + 3.0);
        const double back = ConvergenceSeconds(s, out, kConvergedDb, 2.0, s.pathChange) - s.pathChange;
        const double later = ErleDb(s, out, s.pathChange + 5.0, s.seconds);
        std::printf("%s: ERLE before %.1f dB, 0-3 s after the change %.1f dB, %.0f dB again after %.1f s, "
                    "5 s after and on %.1f dB\n",
                    s.name.c_str(), before, right, kConvergedDb, back, later);
        EXPECT_GE(before, kSettledErleDb) << s.name;
        EXPECT_GE(back, 0.0) << s.name;
        const bool movedRoom = s.name.rfind("change_moved_", 0) == 0;
        EXPECT_LE(back, movedRoom ? kMovedReconvergenceS : kReconvergenceS) << s.name;
        EXPECT_GE(later, kSettledErleDb) << s.name;
    }
}

TEST(EchoCorpusDoubleTalk, KeepsTheNearEndAndDoesNotDiverge)
{
    for (const TEchoScenario& s : Load("dt_")) {
        const std::vector<int16_t> out = RunChainOnScenario(s, Devices());
        double gain = 0, snr = 0, micGain = 0, micSnr = 0;
        NearEndFigures(s, out, gain, snr);
        NearEndFigures(s, s.mic, micGain, micSnr);
        const double after = ErleDb(s, out, s.nearEnd + 1.0, s.seconds);
        std::printf("%s: near end %+.2f dB, SNR %.1f dB (microphone %.1f dB); ERLE after %.1f dB\n",
                    s.name.c_str(), gain, snr, micSnr, after);
        EXPECT_LE(std::fabs(gain), kNearGainDb) << s.name;
        EXPECT_GE(snr, micSnr + kSnrGainDb) << s.name;
        EXPECT_GE(after, kAfterDoubleTalkDb) << s.name;
    }
}

// Silence in (nobody talks): the background passes, lowered by the noise
// suppressor. Far end alone: the residual becomes comfort noise at the level
// of that lowered background (the chain's DC filter takes what lies below
// 30 Hz).
TEST(EchoCorpusNoise, ResidualIsComfortNoiseAtTheBackgroundLevel)
{
    for (const TEchoScenario& s : Load("noise_")) {
        const std::vector<int16_t> out = RunChainOnScenario(s, Devices());
        // The background as the chain sees it, behind its DC filter.
        TEchoScenario quiet = s;
        quiet.far.assign(s.far.size(), 0);
        quiet.mic = s.noise;
        TDevicePairConfig plain = Devices();
        plain.echoControl = false;
        const std::vector<int16_t> background = RunChainOnScenario(quiet, plain);
        const double silence = QuietLevelDb(s, out, 5.0, s.seconds);
        const double silenceBackground = QuietLevelDb(s, background, 5.0, s.seconds);
        const double residual = LevelDb(s, out, 5.0, s.seconds);
        const double residualBackground = LevelDb(s, background, 5.0, s.seconds);
        std::printf("%s: nobody talks: output %.1f dB, background %.1f dB; far end talks: output %.1f dB, "
                    "background %.1f dB\n",
                    s.name.c_str(), silence, silenceBackground, residual, residualBackground);
        EXPECT_LE(silence, silenceBackground) << s.name;
        EXPECT_GE(silence, silenceBackground - kBackgroundCutDb) << s.name;
        EXPECT_LE(residual, silence + kComfortAboveDb) << s.name;
        EXPECT_GE(residual, silence - kComfortBelowDb) << s.name;
        (void)residualBackground;
    }
}

// A room whose background is loud (-50 dB, 24 dB below the echo): the
// background is learned though it lies below -40 dB, and taken out with the
// echo.
TEST(EchoCorpusNoise, CancelsInANoisyRoom)
{
    for (const char* prefix : {"noisy_room_", "st_room100_"}) {
        for (const TEchoScenario& s : Load(prefix)) {
            TDevicePairConfig c = Devices();
            c.rate = s.rate;
            CDevicePairSim sim(c);
            ASSERT_TRUE(sim.Start(s.far.data(), s.far.size()));
            std::vector<int16_t> out(s.mic.begin(),
                                     s.mic.begin() + std::size_t(s.Frames()) * s.FrameLength());
            std::vector<int> states(std::size_t(s.Frames()));
            for (int k = 0; k < s.Frames(); ++k) {
                sim.Frame(out.data() + std::size_t(k) * s.FrameLength());
                states[std::size_t(k)] = sim.Last().talkState;
            }
            int both = 0, far = 0;
            for (int k : FarSingleTalkFrames(s, 5.0, s.seconds)) {
                both += states[std::size_t(k)] == 4;
                far += states[std::size_t(k)] == 3;
            }
            const double erle = ErleDb(s, out, 5.0, s.seconds);
            std::printf("%s: ERLE after 5 s %.1f dB; far end alone: %d frames told far, %d both\n",
                        s.name.c_str(), erle, far, both);
            EXPECT_GE(erle, kNoisyRoomErleDb) << s.name;
            // (measured: none of 593 in a quiet room, 109 of 598 at -50 dB; all but one before)
            EXPECT_LT(both, far / 4) << s.name << ": the echo is no near end";
        }
    }
}

} // namespace

#endif
