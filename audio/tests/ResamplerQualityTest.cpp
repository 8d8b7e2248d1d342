// The converters measured from outside: against sox's own tones, sweeps and
// rate changes (host build), and the response at every supported rate pair
// with block lengths that are not whole converter steps.
#include "audio/MicResample.h"
#include "audio/SpeakerResample.h"
#include "audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace audio_test;

#ifndef _WIN32
namespace {

// sox as the independent source: its tones in every capture format.
TEST(MicResampleWithSox, ToneInEveryDeviceFormat)
{
    struct Case
    {
        const char* sox;
        uint16_t tag;
        int bits;
    };
    const Case formats[] = {
        {"-b 8 -e unsigned", 1, 8}, {"-b 16 -e signed", 1, 16},         {"-b 24 -e signed", 1, 24},
        {"-b 32 -e signed", 1, 32}, {"-b 32 -e floating-point", 3, 32},
    };
    for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000}) {
        for (const Case& f : formats) {
            for (int channels : {1, 2}) {
                SCOPED_TRACE(std::string(f.sox) + " x" + std::to_string(channels) + " at " +
                             std::to_string(rate));
                const std::vector<uint8_t> bytes =
                    Sox("-r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " + f.sox,
                        "synth 0.4 sine 1000 vol 0.5");
                TWaveFormatEx format = MakePcmFormat(channels, rate, f.bits);
                format.wFormatTag = f.tag;
                ASSERT_EQ(bytes.size(), size_t(rate * 0.4) * format.nBlockAlign);
                for (int target : {8000, 16000}) {
                    CMicResample mic;
                    ASSERT_TRUE(mic.Init(nullptr, format, target));
                    const int block = rate / 25 * format.nBlockAlign;
                    std::vector<int16_t> y;
                    for (size_t at = 0; at + block <= bytes.size(); at += block) {
                        const int16_t* out;
                        int count;
                        mic.Convert(bytes.data() + at, block, out, count);
                        y.insert(y.end(), out, out + count);
                    }
                    EXPECT_NEAR(Db(Amplitude(y, target, 1000, y.size() / 4) / 0.5), 0.0, 1.0) << target;
                }
            }
        }
    }
}

// A linear sweep from 100 Hz to half the source rate through each converter,
// read in 10 ms windows: flat in the pass band, and once the sweep is past
// half the target rate, the tone folded back into the band lies 80 dB down.
// (The total level there is no measure: the sharp filter rings at its edge
// for a while after the sweep has passed it.)
TEST(MicResampleWithSox, SweepRippleAndAliases)
{
    for (int target : {8000, 16000}) {
        for (int source : {11025, 16000, 22050, 32000, 44100, 48000, 96000}) {
            if (source <= target) {
                continue;
            }
            SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(target));
            // 2 kHz per second; sox's sweep folds back above 24 kHz, so it stops there.
            const double top = std::min(source / 2.0, 24000.0) - 100, seconds = (top - 100) / 2000.0;
            const std::vector<int16_t> x = ToSamples(Sox(
                "-r " + std::to_string(source) + " -c 1 -b 16 -e signed",
                "synth " + std::to_string(seconds) + " sine 100:" + std::to_string(int(top)) + " vol 0.5"));
            CMicResample mic;
            ASSERT_TRUE(mic.Init(nullptr, MakePcmFormat(1, source, 16), target));
            const int block = source / 25;
            std::vector<int16_t> y;
            for (size_t at = 0; at + block <= x.size(); at += block) {
                const int16_t* out;
                int count;
                mic.Convert(reinterpret_cast<const uint8_t*>(x.data() + at), 2 * block, out, count);
                y.insert(y.end(), out, out + count);
            }
            const int window = target / 100;
            double passMin = 0, passMax = -200, aliasMax = -200;
            for (size_t at = 0; at + window <= y.size(); at += window) {
                const double t = (at + 0.5 * window) / target;
                const double hz = 100 + (top - 100) * t / seconds;
                const std::vector<int16_t> w(y.begin() + at, y.begin() + at + window);
                if (hz > 300 && hz < 0.5 * target / 2) {
                    const double db = Db(Amplitude(w, target, hz) / 0.5);
                    passMin = std::min(passMin, db);
                    passMax = std::max(passMax, db);
                } else if (hz > target / 2.0) {
                    const double alias = std::fabs(hz - target * std::round(hz / target));
                    if (alias > 200 && alias < 0.9 * target / 2) {
                        aliasMax = std::max(aliasMax, Db(Amplitude(w, target, alias) / 0.5));
                    }
                }
            }
            EXPECT_LT(passMax - passMin, 1.5) << "pass-band ripple";
            // The stop band's equiripple peaks lie 82 to 84 dB down (the window
            // estimate reads them within a few tenths of a dB).
            EXPECT_LT(aliasMax, -80.0) << "aliases";
            RecordProperty("ripple_db_" + std::to_string(source) + "_" + std::to_string(target),
                           std::to_string(passMax - passMin));
            RecordProperty("alias_db_" + std::to_string(source) + "_" + std::to_string(target),
                           std::to_string(aliasMax));
        }
    }
}

// Delay of each converter, measured against sox's own resampler on band-limited
// noise (sox's "rate" is linear-phase and compensates its delay).
TEST(MicResampleWithSox, DelayAgainstSoxRate)
{
    for (int target : {8000, 16000}) {
        for (int source : {11025, 22050, 32000, 44100, 48000, 96000}) {
            SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(target));
            const std::string format = "-r " + std::to_string(source) + " -c 1 -b 16 -e signed";
            // Noise over 70 % of the band both rates carry, where the two
            // converters must agree: above it they roll off apart, and ours
            // (minimum phase) holds the top of its pass band a little longer.
            const std::vector<uint8_t> noise =
                Sox(format, "synth 1 whitenoise vol 0.5 sinc -" +
                                std::to_string(int(0.35 * std::min(source, target))));
            char path[] = "/tmp/brivora-noise-XXXXXX";
            const int fd = mkstemp(path);
            ASSERT_GE(fd, 0);
            FILE* f = fdopen(fd, "wb");
            fwrite(noise.data(), 1, noise.size(), f);
            fclose(f);
            const std::vector<int16_t> reference =
                ToSamples(RunCommand("sox -q -t raw " + format + " " + path +
                                     " -t raw -b 16 -e signed - rate -v " + std::to_string(target)));
            remove(path);
            CMicResample mic;
            ASSERT_TRUE(mic.Init(nullptr, MakePcmFormat(1, source, 16), target));
            const int block = source / 25;
            std::vector<int16_t> y;
            for (size_t at = 0; at + 2 * block <= noise.size(); at += 2 * block) {
                const int16_t* out;
                int count;
                mic.Convert(noise.data() + at, 2 * block, out, count);
                y.insert(y.end(), out, out + count);
            }
            // Lag of the best normalised correlation.
            const size_t n = std::min(y.size(), reference.size()) - 200;
            double best = -1;
            int bestLag = 0;
            for (int lag = 0; lag < 100; ++lag) {
                double xy = 0, xx = 0, yy = 0;
                for (size_t t = 100; t < n; ++t) {
                    xy += double(reference[t]) * y[t + lag];
                    xx += double(reference[t]) * reference[t];
                    yy += double(y[t + lag]) * y[t + lag];
                }
                const double c = xy / std::sqrt(xx * yy);
                if (c > best) {
                    best = c;
                    bestLag = lag;
                }
            }
            const double delayMs = 1000.0 * bestLag / target;
            EXPECT_GT(best, 0.8) << "the converter and sox agree on the signal";
            EXPECT_LT(delayMs, 3.0);
            RecordProperty("delay_ms_" + std::to_string(source) + "_" + std::to_string(target),
                           std::to_string(delayMs));
            std::printf("delay %5d -> %5d Hz: %.3f ms (correlation %.3f)\n", source, target, delayMs, best);
        }
    }
}

} // namespace
#endif

// ---- response at every rate pair, with any block length ------------------------------

namespace {

std::vector<int16_t> MicInBlocks(int source, int target, const std::vector<int16_t>& x,
                                 std::initializer_list<int> blocks)
{
    CMicResample mic;
    EXPECT_TRUE(mic.Init(nullptr, MakePcmFormat(1, source, 16), target));
    std::vector<int16_t> y;
    auto next = blocks.begin();
    for (size_t at = 0; at < x.size();) {
        const int n = int(std::min<size_t>(size_t(*next), x.size() - at));
        if (++next == blocks.end()) {
            next = blocks.begin();
        }
        const int16_t* out;
        int count;
        mic.Convert(reinterpret_cast<const uint8_t*>(x.data() + at), 2 * n, out, count);
        y.insert(y.end(), out, out + count);
        at += size_t(n);
    }
    return y;
}

std::vector<int16_t> SpeakerInFrames(int engine, int device, const std::vector<int16_t>& x, int frame)
{
    CSpeakerResample s;
    EXPECT_TRUE(s.Init(nullptr, MakePcmFormat(1, device, 16), engine));
    std::vector<int16_t> y;
    for (size_t at = 0; at + size_t(frame) <= x.size(); at += size_t(frame)) {
        const uint8_t* data;
        int bytes;
        s.Process(double(device), x.data() + at, frame, data, bytes);
        const size_t have = y.size();
        y.resize(have + size_t(bytes) / 2);
        std::memcpy(y.data() + have, data, size_t(bytes));
    }
    return y;
}

double RmsDb(const std::vector<int16_t>& y, size_t from, double reference)
{
    double e = 0;
    for (size_t t = from; t < y.size(); ++t) {
        e += double(y[t]) * y[t];
    }
    return 10 * std::log10(std::max(e / double(y.size() - from), 1e-20) / (reference * reference));
}

// Worst pass-band gain deviation and worst unwanted output (images, aliases,
// rejected tones) of one converter, over a grid of tones.
struct Quality
{
    double ripple = 0;       // largest |gain| in dB up to the pass-band edge
    double spurious = -1000; // largest unwanted output in dB relative to the tone
};

// passShare: how much of the band counts as pass band.
template <class Convert> Quality Measure(int inRate, int outRate, double passShare, Convert convert)
{
    constexpr double kAmplitude = 0.5;
    const double band = std::min(inRate, outRate) / 2.0;
    Quality q;
    for (double fraction = 0.03; fraction < 0.99; fraction += 0.0625) {
        const double hz = fraction * inRate / 2.0;
        const std::vector<int16_t> y = convert(Tone(inRate, hz, kAmplitude, inRate / 4));
        const size_t from = y.size() / 5;
        if (hz <= passShare * band) {
            const double gain = Db(Amplitude(y, outRate, hz, from) / kAmplitude);
            q.ripple = std::max(q.ripple, std::fabs(gain));
            q.spurious = std::max(q.spurious, ResidualDb(y, outRate, hz, from, 32768.0));
        } else if (hz >= 1.02 * band && outRate < inRate) {
            q.spurious = std::max(q.spurious, RmsDb(y, from, kAmplitude * 32768.0 / std::sqrt(2.0)));
        }
    }
    return q;
}

} // namespace

// A block split anywhere gives the same stream as one long block.
TEST(MicResample, AnyBlockLengthGivesTheSameStream)
{
    const int sources[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
    for (int target : {8000, 16000}) {
        for (int source : sources) {
            SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(target));
            const std::vector<int16_t> x = Tone(source, 0.17 * std::min(source, target), 0.5, source / 5);
            const std::vector<int16_t> whole = MicInBlocks(source, target, x, {int(x.size())});
            EXPECT_NEAR(double(whole.size()), double(x.size()) * target / source, 1.0);
            for (auto blocks : {std::initializer_list<int>{1}, {7, 331}, {source / 100 + 1, 13}}) {
                EXPECT_EQ(MicInBlocks(source, target, x, blocks), whole);
            }
        }
    }
}

// Limits as measured (a little margin): pass-band deviation from unity and the
// worst unwanted output, summed over all images and aliases. Capture keeps
// everything from the band's half on 80 dB down and its pass band, 90 % of
// the band as the play-out side's, within half a dB; the speaker path's
// interpolator keeps every image 60 dB down (its tones are read to 95 %).
TEST(ResamplerQuality, EveryRatePairKeepsTheBandAndRejectsTheRest)
{
    struct Pair
    {
        bool speaker;
        int in, out;
        double ripple, spurious;
    };
    const Pair pairs[] = {
        {false, 8000, 8000, 0.1, -90},     {false, 11025, 8000, 0.6, -81},
        {false, 16000, 8000, 0.6, -81},    {false, 22050, 8000, 0.6, -81},
        {false, 32000, 8000, 0.6, -81},    {false, 44100, 8000, 0.6, -81},
        {false, 48000, 8000, 0.6, -81},    {false, 96000, 8000, 0.6, -81},
        {false, 8000, 16000, 0.6, -81},    {false, 11025, 16000, 0.6, -81},
        {false, 16000, 16000, 0.1, -90},   {false, 22050, 16000, 0.6, -81},
        {false, 32000, 16000, 0.6, -81},   {false, 44100, 16000, 0.6, -81},
        {false, 48000, 16000, 0.6, -81},   {false, 96000, 16000, 0.6, -81},
        {true, 8000, 8000, 0.05, -87},     {true, 8000, 11025, 0.05, -70.5},
        {true, 8000, 16000, 0.05, -70.5},  {true, 8000, 22050, 0.05, -70.5},
        {true, 8000, 32000, 0.05, -67.5},  {true, 8000, 44100, 0.05, -70.5},
        {true, 8000, 48000, 0.05, -67.5},  {true, 16000, 8000, 0.05, -66.5},
        {true, 16000, 11025, 0.05, -70.5}, {true, 16000, 16000, 0.05, -87},
        {true, 16000, 22050, 0.05, -70.5}, {true, 16000, 32000, 0.05, -70.5},
        {true, 16000, 44100, 0.05, -70.5}, {true, 16000, 48000, 0.05, -67},
    };
    for (const Pair& p : pairs) {
        const Quality q =
            p.speaker ? Measure(p.in, p.out, 0.95,
                                [&](const std::vector<int16_t>& x) {
                                    return SpeakerInFrames(p.in, p.out, x, p.in / 50);
                                })
                      : Measure(p.in, p.out, CMicResample::kPassShare, [&](const std::vector<int16_t>& x) {
                            return MicInBlocks(p.in, p.out, x, {p.in / 100 + 1});
                        });
        std::printf("%s %5d -> %5d  ripple %5.2f dB  spurious %6.1f dB\n", p.speaker ? "speaker" : "capture",
                    p.in, p.out, q.ripple, q.spurious);
        EXPECT_LE(q.ripple, p.ripple) << p.in << " -> " << p.out;
        EXPECT_LE(q.spurious, p.spurious) << p.in << " -> " << p.out;
    }
}

// A full-scale tone through every converter, against the same tone at half
// scale: no stage overflows or clips, so what is left beside the tone (the
// filters' leftover images and aliases, the rounding) stays where it was.
TEST(ResamplerQuality, FullScaleToneAsCleanAsHalfScale)
{
    constexpr double kRoundingDb = -80.0; // below this, rounding noise: it moves with the level
    const int captures[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
    const int devices[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    auto thdn = [](bool speaker, int in, int out, double amplitude) {
        const double hz = 1000.0;
        const std::vector<int16_t> x = Tone(in, hz, amplitude, in / 2);
        const std::vector<int16_t> y =
            speaker ? SpeakerInFrames(in, out, x, in / 50) : MicInBlocks(in, out, x, {in / 100 + 1});
        return ResidualDb(y, out, hz, y.size() / 5, 32768.0);
    };
    for (int engine : {8000, 16000}) {
        for (int device : captures) {
            const double full = thdn(false, device, engine, 1.0), half = thdn(false, device, engine, 0.5);
            std::printf("capture %5d -> %5d  THD+N %6.1f dB (half scale %6.1f dB)\n", device, engine, full,
                        half);
            EXPECT_LT(full, std::max(half + 1.0, kRoundingDb)) << device << " -> " << engine;
        }
        for (int device : devices) {
            const double full = thdn(true, engine, device, 1.0), half = thdn(true, engine, device, 0.5);
            std::printf("speaker %5d -> %5d  THD+N %6.1f dB (half scale %6.1f dB)\n", engine, device, full,
                        half);
            EXPECT_LT(full, std::max(half + 1.0, kRoundingDb)) << engine << " -> " << device;
        }
    }
}

// Full-scale square waves and noise from every capture rate: nothing inside
// the converter clips or wraps. The full-scale output is the half-scale
// output doubled, within the rounding, and saturated only where the
// band-limited signal itself goes beyond full scale (a square wave's edges
// ring past it).
TEST(ResamplerQuality, FullScaleSquareAndNoiseClipNowhereInside)
{
    const int captures[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
    for (int engine : {8000, 16000}) {
        for (int device : captures) {
            std::mt19937 random(uint32_t(device + engine));
            std::uniform_int_distribution<int> level(-16384, 16383);
            const size_t count = size_t(device) / 2;
            std::vector<int16_t> square(count), noise(count);
            for (size_t t = 0; t < count; ++t) {
                // Even values, so that half scale is exactly half.
                square[t] = (t * 441 / size_t(device)) % 2 ? int16_t(-32768) : int16_t(32766);
                noise[t] = int16_t(2 * level(random));
            }
            for (const auto& [name, full] : {std::pair{"square", &square}, std::pair{"noise", &noise}}) {
                std::vector<int16_t> half(full->size());
                for (size_t t = 0; t < half.size(); ++t) {
                    half[t] = int16_t((*full)[t] / 2);
                }
                const std::vector<int16_t> y = MicInBlocks(device, engine, *full, {device / 100 + 1});
                const std::vector<int16_t> z = MicInBlocks(device, engine, half, {device / 100 + 1});
                ASSERT_EQ(y.size(), z.size());
                int worst = 0;
                size_t saturated = 0;
                for (size_t t = 0; t < y.size(); ++t) {
                    const int expected = std::clamp(2 * int(z[t]), -32768, 32767);
                    worst = std::max(worst, std::abs(int(y[t]) - expected));
                    saturated += y[t] == 32767 || y[t] == -32768;
                }
                std::printf(
                    "capture %5d -> %5d  full-scale %-6s  worst %d LSB from the half-scale output doubled, "
                    "%.2f %% at full scale\n",
                    device, engine, name, worst, 100.0 * double(saturated) / double(y.size()));
                EXPECT_LE(worst, 2) << device << " -> " << engine << " " << name;
            }
        }
    }
}
