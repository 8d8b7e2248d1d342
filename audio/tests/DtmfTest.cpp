/*
 * Checks a DTMF tone generator and detector against each other, against tone pairs computed here
 * and, except on Windows, against outside command line tools. The shared path is Detect: it cuts a
 * signal into whole frames, feeds them to a fresh detector and joins the reported digits into one
 * string. Comparing that string with the expected one catches missed, doubled, misread and
 * invented digits alike. The tool tests need multimon-ng, sox and espeak-ng and keep their scratch
 * files in /tmp.
 */
#include "audio/DtmfDetector.h"
#include "audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace audio_test;

namespace {

constexpr char kDigits[] = "123456789*0#ABCD";

// Two tones (amplitudes of full scale) for `ms`, then silence for `gapMs`.
std::vector<int16_t> TonePair(int rate, double low, double high, double lowAmp, double highAmp, int ms,
                              int gapMs)
{
    const int n = rate * ms / 1000;
    // Sized for tone and gap and zeroed, so the loop writes only the tone part. At 8000 Hz, 60 ms
    // and a 100 ms gap make 480 + 800 = 1280 samples, or eight 20 ms frames.
    std::vector<int16_t> x(n + rate * gapMs / 1000, 0);
    for (int t = 0; t < n; ++t) {
        // The two amplitudes must not add up to more than 1.0, or the sum no longer fits into 16
        // bits; 0.32 + 0.4 peaks at 0.72. An amplitude of 0 leaves a single tone.
        const double v = lowAmp * std::sin(2 * std::numbers::pi * low * t / rate) +
                         highAmp * std::sin(2 * std::numbers::pi * high * t / rate);
        x[t] = int16_t(std::lround(v * 32767));
    }
    return x;
}

// Runs the detector over x in frames; returns the digits and the frame index of each.
std::string Detect(const std::vector<int16_t>& x, int rate, int frame, std::vector<int>* at = nullptr)
{
    CDtmfDetector d;
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // string cannot do.
    EXPECT_TRUE(d.Init(nullptr, frame, rate));
    std::string digits;
    // Samples after the last whole frame are dropped, so a signal needs enough silence at its end
    // for the last digit to be reported.
    for (size_t f = 0; (f + 1) * frame <= x.size(); ++f) {
        char digit = 0;
        if (d.Process(x.data() + f * frame, digit)) {
            digits += digit;
            if (at) {
                at->push_back(int(f));
            }
        }
    }
    return digits;
}

TEST(GenerateDtmfTone, LengthsLevelsAndKeys)
{
    CDspArray<int16_t> upper, lower;
    int n1 = 0, n2 = 0;
    ASSERT_TRUE(GenerateDtmfTone('A', 8000, upper, n1));
    ASSERT_TRUE(GenerateDtmfTone('a', 8000, lower, n2));
    ASSERT_EQ(n1, 1600);
    ASSERT_EQ(n1, n2);
    EXPECT_EQ(std::memcmp(upper.data(), lower.data(), 2 * n1), 0);
    // Both tones start at their crest, so the first sample is the sum of the amplitudes: 0.72 *
    // 32768 = 23592.96, rounded to 23593.
    EXPECT_EQ(upper[0], int16_t(std::lround(0.72 * 32768)));
    for (int i = 800; i < 1600; ++i) {
        ASSERT_EQ(upper[i], 0) << "the second 100 ms is the pause";
    }
    // 697 + 1633 Hz at 0.32 and 0.4.
    std::vector<int16_t> tone(upper.data(), upper.data() + 800);
    EXPECT_NEAR(Amplitude(tone, 8000, 697), 0.32, 0.005);
    EXPECT_NEAR(Amplitude(tone, 8000, 1633), 0.4, 0.005);
    int n = 0;
    CDspArray<int16_t> wide;
    ASSERT_TRUE(GenerateDtmfTone('#', 16000, wide, n));
    EXPECT_EQ(n, 3200);
    std::vector<int16_t> hash(wide.data(), wide.data() + 1600);
    EXPECT_NEAR(Amplitude(hash, 16000, 941), 0.32, 0.005);
    EXPECT_NEAR(Amplitude(hash, 16000, 1477), 0.4, 0.005);
    // n still holds 3200 from the '#' tone, so the first refusal shows that a failed call sets the
    // length to 0.
    for (char bad : {'E', 'e', 'x', ' ', '\0', '+'}) {
        EXPECT_FALSE(GenerateDtmfTone(bad, 8000, wide, n)) << int(bad);
        EXPECT_EQ(n, 0);
    }
}

TEST(DtmfDetector, FiveOfSixtyMillisecondsIsReportedOnceAfterItEnds)
{
    LogCapture log;
    const std::vector<int16_t> x = TonePair(8000, 770, 1336, 0.32, 0.4, 60, 100);
    std::vector<int> at;
    EXPECT_EQ(Detect(x, 8000, 160, &at), "5");
    ASSERT_EQ(at.size(), 1u);
    // 60 ms fill frames 0 to 2 exactly. The gap adds five silent frames, in which a second report
    // of the same key would show up.
    EXPECT_EQ(at[0], 3) << "the first frame after the three tone frames";
    EXPECT_TRUE(log.Has("CDetectDtmf - report digit 5 received"));
}

TEST(DtmfDetector, OneValidFrameIsNotADigit)
{
    // 20 ms of tone at a frame boundary, then silence.
    std::vector<int16_t> x(160 * 10, 0);
    const std::vector<int16_t> tone = TonePair(8000, 770, 1336, 0.32, 0.4, 20, 0);
    // Samples 320 to 479 are frame 2 alone; off the boundary the tone would be spread over two
    // frames.
    std::copy(tone.begin(), tone.end(), x.begin() + 160 * 2);
    EXPECT_EQ(Detect(x, 8000, 160), "");
}

TEST(DtmfDetector, GeneratedDigitsAtBothRates)
{
    for (int rate : {8000, 16000}) {
        for (int frameMs : {10, 20, 30}) {
            std::vector<int16_t> x;
            for (const char* c = kDigits; *c; ++c) {
                CDspArray<int16_t> tone;
                int n = 0;
                ASSERT_TRUE(GenerateDtmfTone(*c, rate, tone, n));
                // Each tone brings its own 100 ms pause, which separates the keys. A key takes 200
                // ms, no multiple of 30 ms, so with 30 ms frames the tones start at different
                // places within a frame.
                x.insert(x.end(), tone.data(), tone.data() + n);
            }
            EXPECT_EQ(Detect(x, rate, rate * frameMs / 1000), kDigits)
                << rate << " Hz, " << frameMs << " ms frames";
        }
    }
}

TEST(DtmfDetector, TwistLevelAndNeighbourRules)
{
    struct Case
    {
        const char* title;
        double lowAmp, highAmp;
        bool found;
    };
    // The twist is 20 * log10(low / high): 0.25 to 0.4 gives -4.1 dB, 0.33 to 0.3 gives +0.8 dB,
    // 0.15 to 0.4 gives -8.5 dB. The last two rows keep the generator's -1.9 dB, so that only the
    // level decides.
    const Case cases[] = {
        {"the generator's twist", 0.32, 0.4, true},
        {"low 4 dB below high", 0.25, 0.4, true},
        {"low stronger than high", 0.4, 0.32, false},
        {"low a little stronger", 0.33, 0.3, false},
        {"low more than 6 dB below high", 0.15, 0.4, false},
        {"quiet but above the floor", 0.06, 0.075, true},
        {"below the floor", 0.03, 0.0375, false},
    };
    for (const Case& c : cases) {
        const std::vector<int16_t> x = TonePair(8000, 852, 1477, c.lowAmp, c.highAmp, 80, 60);
        EXPECT_EQ(Detect(x, 8000, 160), c.found ? "9" : "") << c.title;
    }
    // A second low tone 10 dB down or more is tolerated; stronger is not.
    std::vector<int16_t> x = TonePair(8000, 852, 1477, 0.32, 0.4, 80, 60);
    std::vector<int16_t> y = x;
    // Against the 0.32 of the 852 Hz tone, 0.03 is 20.6 dB down and 0.2 only 4.1 dB. The strongest
    // mix peaks at 0.32 + 0.4 + 0.2 = 0.92 and still fits into 16 bits.
    const std::vector<int16_t> weak = TonePair(8000, 697, 697, 0.03, 0.0, 80, 60);
    const std::vector<int16_t> strong = TonePair(8000, 697, 697, 0.2, 0.0, 80, 60);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = int16_t(x[i] + weak[i]);
        y[i] = int16_t(y[i] + strong[i]);
    }
    EXPECT_EQ(Detect(x, 8000, 160), "9");
    EXPECT_EQ(Detect(y, 8000, 160), "");
}

TEST(DtmfDetector, RejectsNoise)
{
    std::mt19937 random(3);
    for (double sigma : {0.01, 0.05, 0.2}) {
        std::normal_distribution<double> noise(0.0, sigma);
        std::vector<int16_t> x(8000 * 10);
        for (auto& v : x) {
            // Clamped before scaling, because a normal distribution has no bounds and a value
            // beyond full scale would not fit the sample type.
            v = int16_t(std::clamp(noise(random), -1.0, 1.0) * 32767);
        }
        EXPECT_EQ(Detect(x, 8000, 160), "") << sigma;
    }
}

TEST(DtmfDetector, RefusesOtherRates)
{
    CDtmfDetector d;
    EXPECT_FALSE(d.Init(nullptr, 160, 11025));
    EXPECT_FALSE(d.Init(nullptr, 0, 8000));
    // The same object is used after two refusals, so a failed Init must not prevent a later one.
    ASSERT_TRUE(d.Init(nullptr, 160, 16000));
    // 410 samples at 16000 Hz last 25.6 ms, as long as 205 at 8000 Hz, which keeps the analysis
    // bandwidth in Hz the same.
    EXPECT_EQ(d.WindowLength(), 410);
}

#ifndef _WIN32
// multimon-ng, an independent decoder, reads the generator's digits.
TEST(DtmfWithTools, MultimonDecodesTheGenerator)
{
    for (int rate : {8000, 16000}) {
        std::string raw;
        for (const char* c = kDigits; *c; ++c) {
            CDspArray<int16_t> tone;
            int n = 0;
            ASSERT_TRUE(GenerateDtmfTone(*c, rate, tone, n));
            raw.append(reinterpret_cast<const char*>(tone.data()), 2 * n);
        }
        char path[] = "/tmp/brivora-dtmf-XXXXXX";
        // mkstemp writes the final name into path, which therefore has to be a writable array; the
        // sox command and remove rely on the changed name.
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        FILE* f = fdopen(fd, "wb");
        fwrite(raw.data(), 1, raw.size(), f);
        // Closing flushes the samples and also closes fd, so it has to come before sox opens the
        // file.
        fclose(f);
        // multimon-ng reads raw samples at 22050 Hz.
        const std::string out = RunCommand(
            "sox -q -t raw -r " + std::to_string(rate) + " -b 16 -e signed -c 1 " + path +
            " -t raw -r 22050 -b 16 -e signed -c 1 - | multimon-ng -q -a DTMF -t raw - 2>/dev/null");
        remove(path);
        std::string digits;
        for (size_t at = out.find("DTMF: "); at != std::string::npos; at = out.find("DTMF: ", at + 1)) {
            // The key follows the six characters of "DTMF: ".
            digits += out[at + 6];
        }
        EXPECT_EQ(digits, kDigits) << rate << " Hz: " << out;
    }
}

// Tones made by sox: every key once, on frequency and 1 % off. (The 205-sample
// window's narrow band and the 0 to -6 dB twist rule take no more: 1.5 % off
// costs the high tone enough that the low one can come out stronger.)
TEST(DtmfWithTools, DetectsSoxTones)
{
    const double low[4] = {697, 770, 852, 941}, high[4] = {1209, 1336, 1477, 1633};
    for (int rate : {8000, 16000}) {
        for (double offset : {-0.01, 0.0, 0.01}) {
            std::vector<int16_t> x;
            std::string expected;
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    // 70 ms of tone and 60 ms of silence make 6.5 frames of 20 ms, so successive
                    // keys start alternately on a frame boundary and in mid-frame.
                    const std::vector<int16_t> tone = ToSamples(
                        Sox("-r " + std::to_string(rate) + " -c 1 -b 16 -e signed",
                            "synth 0.07 sine " + std::to_string(low[r] * (1 + offset)) + " sine " +
                                std::to_string(high[c] * (1 + offset)) + " remix 1v0.3,2v0.4 pad 0 0.06"));
                    x.insert(x.end(), tone.begin(), tone.end());
                    // Row by row, unlike kDigits: r = 3, c = 0 gives index 12, the '*' of 941 and
                    // 1209 Hz.
                    expected += "123A456B789C*0#D"[4 * r + c];
                }
            }
            EXPECT_EQ(Detect(x, rate, rate / 50), expected) << rate << " Hz, offset " << offset;
        }
    }
}

// Speech (espeak-ng) and sox noise carry no digits.
TEST(DtmfWithTools, RejectsSpeechAndNoise)
{
    const std::string wav = "/tmp/brivora-dtmf-speech.wav";
    RunCommand("espeak-ng -v en -s 160 -w " + wav +
               " 'Hello, this is a test call. One two three four five six seven eight nine zero. "
               "Star, pound, please hold the line while we connect you.' 2>/dev/null");
    for (int rate : {8000, 16000}) {
        // sox takes the pitch in cents, so the same recording is also tried six semitones higher
        // and four lower.
        for (const char* voice : {"", " pitch 600", " pitch -400"}) {
            const std::vector<int16_t> speech =
                ToSamples(RunCommand("sox -q " + wav + " -t raw -r " + std::to_string(rate) +
                                     " -b 16 -e signed -c 1 -" + voice + " 2>/dev/null"));
            // Without a tool the output would be empty and hold no digits, and the test would pass
            // for nothing; more than a second of speech is required first.
            ASSERT_GT(speech.size(), size_t(rate));
            EXPECT_EQ(Detect(speech, rate, rate / 50), "") << rate << voice;
        }
        for (const char* color : {"whitenoise", "pinknoise", "brownnoise"}) {
            const std::vector<int16_t> noise =
                ToSamples(Sox("-r " + std::to_string(rate) + " -c 1 -b 16 -e signed",
                              std::string("synth 5 ") + color + " vol 0.5"));
            EXPECT_EQ(Detect(noise, rate, rate / 50), "") << rate << " " << color;
        }
    }
    remove(wav.c_str());
}
#endif

} // namespace
