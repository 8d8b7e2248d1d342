/*
 * Checks the noise suppressor first on made-up signals and then, outside Windows, on synthetic
 * speech mixed with noise. Process() rewrites one frame in place, and its second argument says
 * whether that frame may teach the noise estimate; the tests steer that flag by hand to separate
 * learning from filtering. The output runs M samples behind the input, M being the overlap given
 * to Init, so comparisons shift one signal against the other. The speech test sorts frames by
 * their clean level and derives from that both the learning flag and the measured gain.
 */
#include "audio/NoiseSuppressor.h"
#include "audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>

using namespace audio_test;

namespace {

// A given seed repeats the same samples from run to run; another standard library's
// normal_distribution may draw different ones.
std::vector<float> Gaussian(int count, double sigma, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> dist(0.0, sigma);
    std::vector<float> x(count);
    for (float& v : x) {
        v = float(dist(random));
    }
    return x;
}

TEST(NoiseSuppressor, SizesForTwentyMillisecondsAtEightKilohertz)
{
    CNoiseSuppressor ns;
    // 160 samples are 20 ms at 8000 Hz and 16 is the overlap. The 129 bins are 256 / 2 + 1, the
    // distinct bins of a real transform.
    ASSERT_TRUE(ns.Init(nullptr, 160, 16));
    EXPECT_EQ(ns.FftLength(), 256);
    EXPECT_EQ(ns.Bins(), 129);
    // Two overlaps of 81 make 162 samples, more than the frame's 160.
    EXPECT_FALSE(ns.Init(nullptr, 160, 81)) << "the cross-fade must fit the frame";
}

// The gain the bins take, four at a time by polynomial exponentials and
// logarithms, against the estimator's formula in double precision: the
// Bessel form below e^2 (I0 and I1 exactly), the asymptote above; values
// on both sides of the switch, at the extremes, and a count that leaves a
// remainder to the one-by-one form.
TEST(NoiseSuppressor, GainsFollowTheEstimatorsFormula)
{
    // e^2 is about 7.38906, so 7.38 and 7.3891 lie just either side of the switch. Thirteen values
    // make three groups of four and one left over.
    const float v[] = {0.0f, 1e-6f, 0.01f, 0.5f, 1.0f, 3.0f, 7.38f, 7.3891f, 8.0f, 50.0f, 1e3f, 1e6f, 1e8f};
    constexpr int kCount = int(std::size(v));
    float gains[kCount];
    CNoiseSuppressor::Gains(v, gains, kCount);
    for (int k = 0; k < kCount; ++k) {
        const double x = v[k];
        const double exact = x < std::exp(2.0) ? std::exp(-x / 2) * ((1 + x) * std::cyl_bessel_i(0.0, x / 2) +
                                                                     x * std::cyl_bessel_i(1.0, x / 2))
                                               : std::exp(0.50447 * std::log(x) + 0.09379);
        // The tolerance scales with the gain, which runs from 1 at v = 0 to about 12000 at v =
        // 1e8; a fixed one would be too strict at one end or too loose at the other.
        EXPECT_NEAR(gains[k], exact, 1e-5 * exact) << "v " << x;
    }
}

TEST(NoiseSuppressor, NoiseEstimateMovesOnlyWhenAsked)
{
    CNoiseSuppressor ns;
    ASSERT_TRUE(ns.Init(nullptr, 160, 16));
    const std::vector<float> x = Gaussian(160 * 20, 0.1, 1);
    std::vector<float> frame(160);
    for (int f = 0; f < 20; ++f) {
        // Process() overwrites its frame, so it gets a copy and x stays intact for the learning
        // step below.
        std::copy(x.begin() + 160 * f, x.begin() + 160 * (f + 1), frame.begin());
        ns.Process(frame.data(), false);
    }
    for (int k = 0; k < ns.Bins(); ++k) {
        // Exact equality is meant: 1.0e-4 is the starting estimate, and even a slight update over
        // the 20 frames would show.
        ASSERT_EQ(ns.NoisePower()[k], 1.0e-4f) << k;
    }
    std::copy(x.begin(), x.begin() + 160, frame.begin());
    ns.Process(frame.data(), true);
    EXPECT_NE(ns.NoisePower()[10], 1.0e-4f);
}

TEST(NoiseSuppressor, ZerosStayZero)
{
    CNoiseSuppressor ns;
    ASSERT_TRUE(ns.Init(nullptr, 160, 16));
    std::vector<float> frame(160);
    for (int f = 0; f < 10; ++f) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        // Alternating the flag takes silence through both the learning and the plain path. A NaN
        // from dividing by zero power would fail the check too, since it is near nothing.
        ns.Process(frame.data(), f % 2 == 0);
        for (float v : frame) {
            ASSERT_NEAR(v, 0.0f, 1e-6f);
        }
    }
}

TEST(NoiseSuppressor, OutputNeverPassesPointNinetyNine)
{
    CNoiseSuppressor ns;
    ASSERT_TRUE(ns.Init(nullptr, 320, 32));
    std::mt19937 random(2);
    std::uniform_int_distribution<int> sign(0, 1);
    std::vector<float> frame(320);
    for (int f = 0; f < 50; ++f) {
        for (float& v : frame) {
            // Each input sample lies beyond the 0.99 limit, so a frame passed through unchanged
            // would fail.
            v = sign(random) ? 1.0f : -1.0f;
        }
        ns.Process(frame.data(), f < 5);
        for (float v : frame) {
            ASSERT_LE(std::fabs(v), 0.99f);
        }
    }
}

// A loud signal over a tiny noise estimate passes unchanged, M samples late
// (up to the ripple of the cross-fade).
TEST(NoiseSuppressor, CleanSignalPassesDelayedByTheOverlap)
{
    CNoiseSuppressor ns;
    ASSERT_TRUE(ns.Init(nullptr, 160, 16));
    std::vector<float> x(160 * 50);
    for (size_t t = 0; t < x.size(); ++t) {
        x[t] = float(0.3 * std::sin(2 * std::numbers::pi * 440 * t / 8000) +
                     0.2 * std::sin(2 * std::numbers::pi * 1900 * t / 8000));
    }
    std::vector<float> y = x;
    // The flag stays false, so the estimate keeps its tiny starting value and the two tones stand
    // far above it.
    for (int f = 0; f < 50; ++f) {
        ns.Process(y.data() + 160 * f, false);
    }
    double error = 0, power = 0;
    // Skips ten frames of start-up and the delay: the first pair compared is y[1616] with x[1600].
    for (size_t t = 16 + 1600; t < y.size(); ++t) {
        error += std::pow(y[t] - x[t - 16], 2);
        power += x[t - 16] * x[t - 16];
    }
    // -25 dB means the error holds less than about 1/316 of the signal's energy.
    EXPECT_LT(10 * std::log10(error / power), -25.0);
}

#ifndef _WIN32
// Speech (espeak-ng) in stationary noise (sox) at several SNRs: the noise
// estimate learns in the pauses, as the echo control lets it. Measured: how
// much the noise falls in the pauses, how much the speech level falls, and
// the SNR gained.
TEST(NoiseSuppressorWithSpeech, SnrGainWithoutClippingSpeech)
{
    const std::string wav = "/tmp/brivora-ns-speech.wav";
    RunCommand(
        "espeak-ng -v en -s 150 -w " + wav +
        " 'The quick brown fox jumps over the lazy dog. [[_:_:_:_:_:_:]] Please call me back at five.' "
        "2>/dev/null");
    for (int rate : {8000, 16000}) {
        const int n = rate / 50;
        std::vector<int16_t> speech =
            ToSamples(RunCommand("sox -q " + wav + " -t raw -r " + std::to_string(rate) +
                                 " -b 16 -e signed -c 1 - pad 1 1 2>/dev/null"));
        // Drops the tail that does not fill a frame: 16100 samples at n = 160 become 16000, or 100
        // frames.
        speech.resize(speech.size() / n * n);
        const size_t frames = speech.size() / n;
        std::vector<double> cleanDb(frames);
        double loudest = -200;
        for (size_t f = 0; f < frames; ++f) {
            double s = 0;
            for (int i = 0; i < n; ++i) {
                s += double(speech[f * n + i]) * speech[f * n + i];
            }
            // Level relative to full scale. The added 1e-12 keeps digital silence at -120 dB
            // instead of the logarithm of zero.
            cleanDb[f] = 10 * std::log10(s / n / (32768.0 * 32768.0) + 1e-12);
            loudest = std::max(loudest, cleanDb[f]);
        }
        double speechPower = 0;
        int speechFrames = 0;
        for (size_t f = 0; f < frames; ++f) {
            // Averages only frames within 20 dB of the loudest, so pauses do not pull the speech
            // power down. The loudest frame itself qualifies, so the divisor is not zero.
            if (cleanDb[f] > loudest - 20) {
                speechPower += std::pow(10, cleanDb[f] / 10);
                ++speechFrames;
            }
        }
        speechPower /= speechFrames;
        for (const char* color : {"whitenoise", "pinknoise"}) {
            const std::vector<int16_t> noise = ToSamples(
                Sox("-r " + std::to_string(rate) + " -c 1 -b 16 -e signed",
                    "synth " + std::to_string(double(speech.size()) / rate) + " " + color + " vol 0.3"));
            double noisePower = 0;
            for (size_t i = 0; i < speech.size(); ++i) {
                noisePower += double(noise[i]) * noise[i] / (32768.0 * 32768.0);
            }
            noisePower /= speech.size();
            for (double snr : {20.0, 10.0, 5.0}) {
                // Scales the noise to the wanted ratio: with equal powers, 20 dB gives a gain of
                // 0.1 and 10 dB about 0.316.
                const double gain = std::sqrt(speechPower / noisePower / std::pow(10, snr / 10));
                // A new suppressor for each mix, so no noise estimate carries over from the
                // previous one.
                CNoiseSuppressor ns;
                ASSERT_TRUE(ns.Init(nullptr, n, n / 10));
                std::vector<float> in(speech.size()), out(speech.size());
                for (size_t i = 0; i < speech.size(); ++i) {
                    in[i] = float((speech[i] + gain * noise[i]) / 32768.0);
                }
                out = in;
                for (size_t f = 0; f < frames; ++f) {
                    // Pauses (no speech within 5 frames) teach the noise estimate.
                    bool pause = true;
                    // Looks from f - 5 to f + 5, clipped at both ends. The test on f comes first
                    // because f - 5 would wrap around in an unsigned type.
                    for (size_t g = f >= 5 ? f - 5 : 0; g < std::min(frames, f + 6); ++g) {
                        pause &= cleanDb[g] <= loudest - 40;
                    }
                    ns.Process(out.data() + f * n, pause);
                }
                // Levels per frame class, the output taken M samples later.
                const int m = n / 10;
                double inSpeech = 0, outSpeech = 0, inPause = 0, outPause = 0;
                int ns_ = 0, np = 0;
                // Leaves out the first 50 frames, the second of padding in which the estimate
                // settles. The last frame is left out as well, because the output is read m
                // samples further on and would run past the end.
                for (size_t f = 50; f + 1 < frames; ++f) {
                    double pi = 0, po = 0;
                    for (int i = 0; i < n; ++i) {
                        pi += double(in[f * n + i]) * in[f * n + i];
                        po += double(out[f * n + i + m]) * out[f * n + i + m];
                    }
                    // Frames between 20 and 40 dB below the loudest count for neither class, as
                    // they mix speech with noise.
                    if (cleanDb[f] > loudest - 20) {
                        inSpeech += pi, outSpeech += po, ++ns_;
                    } else if (cleanDb[f] <= loudest - 40) {
                        inPause += pi, outPause += po, ++np;
                    }
                }
                const double noiseDrop = 10 * std::log10(outPause / inPause);
                const double speechDrop = 10 * std::log10((outSpeech / ns_) / (inSpeech / ns_));
                // SNR from the levels: speech-frame power less the noise floor, over the floor.
                const double snrIn = 10 * std::log10((inSpeech / ns_ - inPause / np) / (inPause / np));
                // For example, speech frames at 11 times the pause level give (11 - 1) / 1, or 10
                // dB.
                const double snrOut = 10 * std::log10((outSpeech / ns_ - outPause / np) / (outPause / np));
                std::printf(
                    "NS %5d Hz %-10s SNR %4.0f dB: noise %6.1f dB, speech %5.1f dB, SNR gain %5.1f dB\n",
                    rate, color, snr, noiseDrop, speechDrop, snrOut - snrIn);
                RecordProperty(std::string("ns_gain_") + std::to_string(rate) + "_" + color + "_" +
                                   std::to_string(int(snr)),
                               std::to_string(snrOut - snrIn));
                EXPECT_GT(snrOut - snrIn, 6.0) << rate << " " << color << " " << snr;
                // The speech frames contain noise too, so part of this drop is noise removed, not
                // speech lost.
                EXPECT_GT(speechDrop, -4.0) << "speech kept";
                float peak = 0;
                for (float v : out) {
                    peak = std::max(peak, std::fabs(v));
                }
                EXPECT_LE(peak, 0.99f);
            }
        }
    }
    // Removed only here because both rates read the same recording.
    remove(wav.c_str());
}
#endif

} // namespace
