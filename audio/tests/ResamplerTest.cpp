#include "audio/AudioPassFilter.h"
#include "audio/IntResampler.h"
#include "audio/MicResample.h"
#include "audio/PassFilterDesigns.h"
#include "audio/SpeakerBufferResampler.h"
#include "audio/SpeakerResample.h"
#include "audio/tests/AudioTestSupport.h"
#include "dsp/IppFft.h"
#include "dsp/IppIirBiquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace audio_test;

namespace {

// ---- the fixed filter designs, by their measured response ------------------------

struct Response
{
    std::vector<double> db; // gain in dB for bins 0..L/2
    double binHz;
    double At(double hz) const { return db[size_t(std::lround(hz / binHz))]; }
};

Response MeasureDesign(const TPassFilterDesign& d)
{
    constexpr int kOrder = 16;
    constexpr int L = 1 << kOrder;
    CIppIirBiquad filter;
    EXPECT_TRUE(filter.Init(d.taps, 5));
    std::vector<float> impulse(L, 0.0f);
    impulse[0] = 1.0f;
    filter.Filter(impulse.data(), L);
    CIppFft fft;
    EXPECT_TRUE(fft.Init(kOrder, L, kFftNoDiv, kFftNoDiv));
    std::vector<Complex32> spectrum(L);
    fft.Forward(impulse.data(), spectrum.data());
    Response r;
    r.binHz = double(d.sourceRate) / L;
    for (int k = 0; k <= L / 2; ++k) {
        r.db.push_back(Db(std::abs(spectrum[k])));
    }
    return r;
}

TEST(PassFilterDesigns, EveryDesignMeetsItsResponseLimits)
{
    for (const TPassFilterDesign& d : kPassFilterDesigns) {
        SCOPED_TRACE(std::to_string(d.sourceRate) + " -> " + std::to_string(d.targetRate));
        const Response r = MeasureDesign(d);
        const double half = d.targetRate / 2.0;
        EXPECT_NEAR(r.db[0], 0.0, 0.01) << "unity gain at 0 Hz";
        // The first-order section is the fifth.
        EXPECT_EQ(d.taps[26], 0.0f);
        EXPECT_EQ(d.taps[29], 0.0f);
        double edge = 0, worstPass = 0, worstStop = -1000, ripplePeak = -1000;
        for (size_t k = 0; k < r.db.size(); ++k) {
            const double hz = k * r.binHz;
            if (hz <= 0.956 * half) {
                worstPass = std::min(worstPass, r.db[k]);
                ripplePeak = std::max(ripplePeak, r.db[k]);
            }
            if (r.db[k] >= -1.0 && hz < half) {
                edge = hz;
            }
            if (hz >= half) {
                worstStop = std::max(worstStop, r.db[k]);
            }
        }
        EXPECT_GE(worstPass, -1.02) << "pass-band ripple";
        EXPECT_LE(ripplePeak, 0.02);
        EXPECT_LE(worstStop, -39.9) << "stop band from half the target rate";
        EXPECT_GE(edge, 0.956 * half);
        EXPECT_LE(edge, 0.997 * half);
    }
}

TEST(AudioPassFilter, UnknownPairFailsWithItsTrace)
{
    LogCapture log;
    CAudioPassFilter f;
    EXPECT_FALSE(f.Init(nullptr, 8000, 16000));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, 3);
    EXPECT_EQ(log.lines()[0].text, "CAudioPassFilter - No filter for SourceFreq=8000 FilterFreq=16000");
    EXPECT_TRUE(f.Init(nullptr, 48000, 8000));
}

TEST(AudioPassFilter, NearSilentBlockPassesUntouchedAndLeavesTheState)
{
    CAudioPassFilter a, b;
    ASSERT_TRUE(a.Init(nullptr, 48000, 8000));
    ASSERT_TRUE(b.Init(nullptr, 48000, 8000));
    std::vector<int16_t> quiet = {1, -1, 0, 1, 0, -1, 1, 1};
    const std::vector<int16_t> original = quiet;
    a.Process(quiet.data(), int(quiet.size()));
    EXPECT_EQ(quiet, original);
    // The state did not advance: a loud block now gives what a fresh filter gives.
    std::vector<int16_t> loud1 = Tone(48000, 1000, 0.5, 480), loud2 = loud1;
    a.Process(loud1.data(), 480);
    b.Process(loud2.data(), 480);
    EXPECT_EQ(loud1, loud2);
    // A block with one sample of magnitude 2 is filtered.
    std::vector<int16_t> edge = {2, 0, 0, 0};
    a.Process(edge.data(), 4);
    EXPECT_NE(edge, (std::vector<int16_t>{2, 0, 0, 0}));
}

// Loud speech, then digital silence, then a faint block: the faint block must
// come out faint, not as the loud block's ringing released from a frozen state.
TEST(AudioPassFilter, SilenceLetsTheRingingDieInsteadOfStoringIt)
{
    struct Case
    {
        int source, target, block;
    };
    for (const Case c : {Case{48000, 8000, 480}, Case{16000, 8000, 160}, Case{96000, 48000, 960}}) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
        CAudioPassFilter f;
        ASSERT_TRUE(f.Init(nullptr, c.source, c.target));
        std::vector<int16_t> loud = Tone(c.source, 0.3 * c.target, 0.9, c.block);
        f.Process(loud.data(), c.block);
        std::vector<int16_t> silence;
        for (int i = 0; i < 10; ++i) {
            silence.assign(size_t(c.block), 0);
            f.Process(silence.data(), c.block);
        }
        auto peak = [](const std::vector<int16_t>& x) {
            int p = 0;
            for (int16_t v : x) {
                p = std::max(p, std::abs(int(v)));
            }
            return p;
        };
        EXPECT_LE(peak(silence), 4) << "the ringing has died down";
        std::vector<int16_t> faint(c.block);
        for (int i = 0; i < c.block; ++i) {
            faint[i] = int16_t(i % 2 ? 3 : -3);
        }
        f.Process(faint.data(), c.block);
        EXPECT_LE(peak(faint), 8);
    }
}

// ---- the capture converter ----------------------------------------------------------

struct FormatCase
{
    const char* title;
    TWaveFormatExtensible format; // read as far as its cbSize says
    std::vector<uint8_t> frame;
    int16_t expected;
};

TWaveFormatExtensible Format(uint16_t tag, int channels, int bits, int rate = 8000, int blockAlign = 0)
{
    TWaveFormatExtensible f{};
    f.Format = MakePcmFormat(channels, rate, bits);
    f.Format.wFormatTag = tag;
    if (blockAlign) {
        f.Format.nBlockAlign = uint16_t(blockAlign);
    }
    return f;
}

std::vector<uint8_t> FloatBytes(std::initializer_list<float> values)
{
    std::vector<uint8_t> b;
    for (float v : values) {
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
    }
    return b;
}

TEST(MicResample, SampleFormatsToSixteenBitMono)
{
    TWaveFormatExtensible ext = Format(kWaveFormatExtensible, 1, 32);
    ext.Format.cbSize = 22;
    ext.wValidBitsPerSample = 24;
    std::memcpy(ext.SubFormat, kSubtypePcm, 16);
    TWaveFormatExtensible extFloat = ext;
    extFloat.wValidBitsPerSample = 32;
    std::memcpy(extFloat.SubFormat, kSubtypeIeeeFloat, 16);

    const FormatCase cases[] = {
        {"8-bit mono 0", Format(1, 1, 8), {0}, -32768},
        {"8-bit mono 255", Format(1, 1, 8), {255}, 32512},
        {"8-bit stereo", Format(1, 2, 8), {0, 0}, -32768},
        {"8-bit stereo high", Format(1, 2, 8), {255, 255}, 32512},
        {"16-bit stereo low", Format(1, 2, 16), {0x00, 0x80, 0x00, 0x80}, -32768},
        {"16-bit stereo high", Format(1, 2, 16), {0xFF, 0x7F, 0xFF, 0x7F}, 32766},
        {"16-bit mono", Format(1, 1, 16), {0x34, 0x12}, 0x1234},
        {"24-bit mono", Format(1, 1, 24), {0xAA, 0x34, 0x12}, 0x1234},
        {"24-bit stereo", Format(1, 2, 24), {0, 0x00, 0x40, 0, 0x00, 0x20}, 0x2000 + 0x1000},
        {"32-bit mono", Format(1, 1, 32), {0x11, 0x22, 0x34, 0x12}, 0x1234},
        {"32-bit stereo", Format(1, 2, 32), {0, 0, 0x00, 0x40, 0, 0, 0x00, 0xC0}, 0x2000 - 0x2000},
        {"float mono", Format(3, 1, 32), FloatBytes({-0.5f}), -16384},
        {"float mono full scale saturates", Format(3, 1, 32), FloatBytes({1.0f}), 32767},
        {"float stereo", Format(3, 2, 32), FloatBytes({0.25f, 0.5f}), 4096 + 8192},
        {"float stereo beyond full scale", Format(3, 2, 32), FloatBytes({4.0f, 4.0f}), 32767},
        {"24 valid bits in 32, extensible", ext, {0x00, 0x11, 0x34, 0x12}, 0x1234},
        {"extensible float", extFloat, FloatBytes({0.5f}), 16384},
        {"four channels use the first two",
         Format(1, 4, 16),
         {0x00, 0x10, 0x00, 0x10, 0xFF, 0x7F, 0xFF, 0x7F},
         0x1000},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.title);
        CMicResample mic;
        ASSERT_TRUE(mic.Init(nullptr, c.format.Format, 8000));
        const std::vector<uint8_t> input = c.frame;
        const int16_t* out = nullptr;
        int count = 0;
        mic.Convert(input.data(), int(input.size()), out, count);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(out[0], c.expected);
        EXPECT_EQ(input, c.frame) << "the caller's data stays as it was";
    }
}

TEST(MicResample, RefusedFormatsAndTheirTraces)
{
    LogCapture log;
    CMicResample mic;
    TWaveFormatExtensible other = Format(kWaveFormatExtensible, 1, 16);
    other.Format.cbSize = 22;
    other.wValidBitsPerSample = 16;
    other.SubFormat[0] = 0x02; // ADPCM
    EXPECT_FALSE(mic.Init(nullptr, other.Format, 8000));
    EXPECT_FALSE(mic.Init(nullptr, Format(2, 1, 16).Format, 8000));
    EXPECT_TRUE(log.lines().empty()) << "unknown formats fail without a trace";

    EXPECT_FALSE(mic.Init(nullptr, Format(1, 1, 12).Format, 8000));
    EXPECT_TRUE(
        log.Has("Could not start lowlevel microphone device due to the fact 12 bits are not supported"));
    EXPECT_FALSE(mic.Init(nullptr, Format(1, 1, 16, 12000).Format, 8000));
    EXPECT_TRUE(
        log.Has("Could not start lowlevel microphone device due to the fact that a sample frequency of "
                "12000 Hz is not supported"));
    for (const LogLine& l : log.lines()) {
        EXPECT_EQ(l.severity, 3);
    }
    // Frames too small for their channels would be read past their end.
    log.Clear();
    EXPECT_FALSE(mic.Init(nullptr, Format(1, 2, 32, 8000, 4).Format, 8000));
    EXPECT_FALSE(mic.Init(nullptr, Format(3, 1, 16).Format, 8000));
    EXPECT_FALSE(mic.Init(nullptr, Format(1, 1, 16).Format, 11025));
}

TEST(MicResample, BlockSizesPerRate)
{
    struct Case
    {
        int source, target, in, out; // out: per block, or over the three when the block is no whole step
    };
    const Case cases[] = {
        {44100, 8000, 882, 160},  {22050, 8000, 441, 160},  {11025, 8000, 441, 320},
        {11025, 16000, 441, 640}, {44100, 16000, 882, 320}, {48000, 8000, 960, 160},
        {48000, 16000, 960, 320}, {96000, 8000, 1920, 160}, {32000, 16000, 640, 320},
        {8000, 16000, 160, 320},  {16000, 8000, 320, 160},  {8000, 8000, 160, 160},
        {16000, 16000, 320, 320}, {22050, 16000, 441, 320}, {44100, 8000, 7, 4},
        {48000, 8000, 7, 4},
    };
    for (const Case& c : cases) {
        CMicResample mic;
        ASSERT_TRUE(mic.Init(nullptr, MakePcmFormat(1, c.source, 16), c.target));
        const std::vector<int16_t> x = Tone(c.source, 440, 0.3, c.in);
        const int16_t* out;
        int count, total = 0;
        const bool whole = int64_t(c.in) * c.target % c.source == 0;
        for (int round = 0; round < 3; ++round) {
            mic.Convert(reinterpret_cast<const uint8_t*>(x.data()), 2 * c.in, out, count);
            total += count;
            if (whole) {
                EXPECT_EQ(count, c.out) << c.source << " -> " << c.target << " block " << c.in;
            }
        }
        if (!whole) {
            EXPECT_EQ(total, c.out) << c.source << " -> " << c.target << " block " << c.in;
        }
    }
}

// Runs a tone through the capture converter in 40 ms blocks (sound insertion's
// chunk).
std::vector<int16_t> ThroughMic(int source, int target, double hz, double amplitude, double seconds)
{
    CMicResample mic;
    EXPECT_TRUE(mic.Init(nullptr, MakePcmFormat(1, source, 16), target));
    const int total = int(source * seconds);
    const std::vector<int16_t> x = Tone(source, hz, amplitude, total);
    const int block = source / 25;
    std::vector<int16_t> y;
    for (int at = 0; at + block <= total; at += block) {
        const int16_t* out;
        int count;
        mic.Convert(reinterpret_cast<const uint8_t*>(x.data() + at), 2 * block, out, count);
        y.insert(y.end(), out, out + count);
    }
    return y;
}

TEST(MicResample, PassesTheBandAndRejectsAliases)
{
    const int sources[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
    for (int target : {8000, 16000}) {
        for (int source : sources) {
            SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(target));
            // In band: unity gain within the ripple (the interpolation's droop
            // grows towards the band edge).
            const double inBand = 0.2 * std::min(source, target);
            const std::vector<int16_t> y = ThroughMic(source, target, inBand, 0.5, 0.5);
            const double gain = Amplitude(y, target, inBand, y.size() / 4) / 0.5;
            EXPECT_NEAR(Db(gain), 0.0, 1.2);
            if (source <= target) {
                continue;
            }
            // Above half the target rate: whatever folds back lies 80 dB down.
            for (double hz : {0.51 * target, 0.6 * target, 0.9 * target, 0.45 * source}) {
                if (hz >= source / 2.0) {
                    continue;
                }
                const double alias = std::fabs(hz - target * std::round(hz / target));
                const std::vector<int16_t> z = ThroughMic(source, target, hz, 0.5, 0.5);
                const double folded = Amplitude(z, target, alias, z.size() / 4) / 0.5;
                EXPECT_LT(Db(folded), -80.0) << "tone " << hz << " Hz folds to " << alias << " Hz";
            }
        }
    }
}

// ---- integer-ratio resampler --------------------------------------------------------

TEST(IntResampler, CarriesThePhaseAcrossOddBlocks)
{
    CIntResampler whole, pieces;
    ASSERT_TRUE(whole.Init(nullptr, 48000, 8000));
    ASSERT_TRUE(pieces.Init(nullptr, 48000, 8000));
    EXPECT_FALSE(whole.IsUp());
    EXPECT_EQ(whole.Ratio(), 6);
    std::vector<int16_t> x = Tone(48000, 700, 0.4, 4800), x2 = x;
    std::vector<int16_t> a(1000), b;
    int count = int(a.size());
    ASSERT_TRUE(whole.Process(x.data(), 4800, a.data(), count));
    a.resize(count);
    EXPECT_EQ(count, 800);
    for (int at = 0, block = 7; at < 4800; at += block, block = block % 13 + 5) {
        const int n = std::min(block, 4800 - at);
        std::vector<int16_t> out(n / 6 + 1);
        int got = int(out.size());
        ASSERT_TRUE(pieces.Process(x2.data() + at, n, out.data(), got));
        b.insert(b.end(), out.begin(), out.begin() + got);
    }
    EXPECT_EQ(a, b);
}

TEST(IntResampler, UpAndDownKeepTheLevel)
{
    struct Case
    {
        int source, target;
    };
    for (const Case c : {Case{8000, 16000}, Case{16000, 8000}, Case{8000, 48000}, Case{48000, 16000}}) {
        CIntResampler r;
        ASSERT_TRUE(r.Init(nullptr, c.source, c.target));
        std::vector<int16_t> x = Tone(c.source, 1000, 0.5, c.source / 2);
        std::vector<int16_t> y(x.size() * 6 + 1);
        int count = int(y.size());
        ASSERT_TRUE(r.Process(x.data(), int(x.size()), y.data(), count));
        y.resize(count);
        EXPECT_EQ(count, int(int64_t(x.size()) * c.target / c.source));
        EXPECT_NEAR(Db(Amplitude(y, c.target, 1000, y.size() / 4) / 0.5), 0.0, 1.0)
            << c.source << " -> " << c.target;
    }
    CIntResampler r;
    EXPECT_FALSE(r.Init(nullptr, 44100, 8000)); // no integer ratio
    ASSERT_TRUE(r.Init(nullptr, 8000, 16000));
    std::vector<int16_t> x(10, 100), y(19);
    int room = int(y.size());
    EXPECT_FALSE(r.Process(x.data(), 10, y.data(), room)) << "short room is refused";
    EXPECT_EQ(room, 0);
}

// ---- speaker converter ---------------------------------------------------------------

TEST(SpeakerResample, EngineToStereoFortyEightKilohertz)
{
    CSpeakerResample s;
    ASSERT_TRUE(s.Init(nullptr, MakePcmFormat(2, 48000, 16), 8000));
    const std::vector<int16_t> x = Tone(8000, 1000, 0.5, 160 * 10);
    for (int frame = 0; frame < 10; ++frame) {
        const uint8_t* data;
        int bytes;
        s.Process(48000.0, x.data() + 160 * frame, 160, data, bytes);
        ASSERT_EQ(bytes, 960 * 4) << frame;
        for (int i = 0; i < 960; ++i) {
            ASSERT_EQ(std::memcmp(data + 4 * i, data + 4 * i + 2, 2), 0);
        }
    }
}

TEST(SpeakerResample, SixteenKilohertzToFloatAtFortyFourOne)
{
    TWaveFormatEx f = MakePcmFormat(1, 44100, 32);
    f.wFormatTag = kWaveFormatIeeeFloat;
    CSpeakerResample s;
    ASSERT_TRUE(s.Init(nullptr, f, 16000));
    const std::vector<int16_t> x = Tone(16000, 1000, 0.5, 160 * 2 * 50);
    std::vector<float> y;
    for (int frame = 0; frame < 50; ++frame) {
        const uint8_t* data;
        int bytes;
        s.Process(44100.0, x.data() + 320 * frame, 320, data, bytes);
        EXPECT_NEAR(bytes / 4, 882, 1);
        const size_t at = y.size();
        y.resize(at + bytes / 4);
        std::memcpy(y.data() + at, data, bytes);
    }
    EXPECT_NEAR(double(y.size()), 50 * 882.0, 2.0);
    for (float v : y) {
        ASSERT_LE(std::fabs(v), 1.0f);
    }
    EXPECT_NEAR(Db(Amplitude(y, 44100, 1000, y.size() / 4, 1.0) / 0.5), 0.0, 1.0);
}

TEST(SpeakerResample, EveryDeviceFormatCarriesAContinuousTone)
{
    struct Case
    {
        const char* title;
        uint16_t tag;
        int bits, channels, validBits;
    };
    const Case cases[] = {
        {"16-bit mono", 1, 16, 1, 16},
        {"16-bit stereo", 1, 16, 2, 16},
        {"24-bit stereo", 1, 24, 2, 24},
        {"32-bit mono", 1, 32, 1, 32},
        {"float stereo", 3, 32, 2, 32},
        {"float six channels", 3, 32, 6, 32},
        {"24 valid in 32, extensible", kWaveFormatExtensible, 32, 2, 24},
        {"extensible float 8 channels", kWaveFormatExtensible, 32, 8, 32},
    };
    for (int engine : {8000, 16000}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.title) + " from " + std::to_string(engine));
            TWaveFormatExtensible ext{};
            ext.Format = MakePcmFormat(c.channels, 48000, c.bits);
            ext.Format.wFormatTag = c.tag;
            if (c.tag == kWaveFormatExtensible) {
                ext.Format.cbSize = 22;
                ext.wValidBitsPerSample = uint16_t(c.validBits);
                std::memcpy(ext.SubFormat, c.validBits == 32 ? kSubtypeIeeeFloat : kSubtypePcm, 16);
            }
            const bool isFloat = c.tag == 3 || (c.tag == kWaveFormatExtensible && c.validBits == 32);
            CSpeakerResample s;
            ASSERT_TRUE(s.Init(nullptr, ext.Format, engine));
            const int n = engine / 50;
            const std::vector<int16_t> x = Tone(engine, 997, 0.5, n * 25);
            std::vector<double> left;
            const int bytesPerSample = c.bits / 8;
            for (int frame = 0; frame < 25; ++frame) {
                const uint8_t* data;
                int bytes;
                s.Process(48000.0, x.data() + n * frame, n, data, bytes);
                ASSERT_EQ(bytes % ext.Format.nBlockAlign, 0);
                for (int at = 0; at < bytes; at += ext.Format.nBlockAlign) {
                    const uint8_t* p = data + at;
                    for (int ch = 1; ch < c.channels; ++ch) {
                        ASSERT_EQ(std::memcmp(p, p + ch * bytesPerSample, bytesPerSample), 0);
                    }
                    double v;
                    if (isFloat) {
                        float f;
                        std::memcpy(&f, p, 4);
                        v = f;
                    } else {
                        for (int b = 0; b < bytesPerSample - 2; ++b) {
                            ASSERT_EQ(p[b], 0) << "low bytes are zero";
                        }
                        v = int16_t(uint16_t(p[bytesPerSample - 2] | (p[bytesPerSample - 1] << 8))) / 32768.0;
                    }
                    left.push_back(v);
                }
            }
            EXPECT_NEAR(double(left.size()), 25 * 960.0, 2.0);
            EXPECT_NEAR(Db(Amplitude(left, 48000, 997, left.size() / 4, 1.0) / 0.5), 0.0, 1.0);
            // What is left besides the tone: the images the 40 dB filter lets through.
            EXPECT_LT(ResidualDb(left, 48000, 997, left.size() / 4, 1.0), -35.0);
        }
    }
}

TEST(SpeakerResample, FastDeviceRateTakesFewerFramesAndStaysContinuous)
{
    CSpeakerResample s;
    ASSERT_TRUE(s.Init(nullptr, MakePcmFormat(1, 48000, 16), 8000));
    const double d = 48000.0 * 0.99; // the device runs 1 % slow: fewer outputs per frame
    const std::vector<int16_t> x = Tone(8000, 500, 0.5, 160 * 100);
    std::vector<int16_t> y;
    for (int frame = 0; frame < 100; ++frame) {
        const uint8_t* data;
        int bytes;
        s.Process(d, x.data() + 160 * frame, 160, data, bytes);
        EXPECT_LE(bytes / 2, 952);
        const int16_t* v = reinterpret_cast<const int16_t*>(data);
        y.insert(y.end(), v, v + bytes / 2);
    }
    EXPECT_NEAR(double(y.size()), 100 * 960 * 0.99, 2.0);
    // The tone comes out at 500 * 48000 / d Hz.
    const double hz = 500.0 * 48000.0 / d;
    EXPECT_LT(ResidualDb(y, 48000, hz, y.size() / 4, 32768.0), -30.0);
    // Frame by frame equals one conversion of the whole: nothing skipped or
    // repeated at the frame joins (rounding of the carried position aside).
    CSpeakerResample whole;
    ASSERT_TRUE(whole.Init(nullptr, MakePcmFormat(1, 48000, 16), 8000));
    const uint8_t* data;
    int bytes;
    whole.Process(d, x.data(), int(x.size()), data, bytes);
    ASSERT_EQ(bytes / 2, int(y.size()));
    const int16_t* v = reinterpret_cast<const int16_t*>(data);
    for (size_t i = 0; i < y.size(); ++i) {
        ASSERT_NEAR(v[i], y[i], 2) << i;
    }
}

TEST(SpeakerResample, InterpolationSaturatesAtFullScale)
{
    CSpeakerResample s;
    ASSERT_TRUE(s.Init(nullptr, MakePcmFormat(1, 44100, 16), 8000));
    // A full-scale square wave makes the filter and the parabola overshoot.
    std::vector<int16_t> x(1600);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = (i / 8) % 2 ? 32767 : -32768;
    }
    for (int frame = 0; frame < 10; ++frame) {
        const uint8_t* data;
        int bytes;
        s.Process(44100.0, x.data() + 160 * frame, 160, data, bytes);
        const int16_t* v = reinterpret_cast<const int16_t*>(data);
        for (int i = 1; i < bytes / 2; ++i) {
            // A wrapped sample would jump by more than full scale in one step.
            ASSERT_LT(std::abs(int(v[i]) - int(v[i - 1])), 40000) << frame << " " << i;
        }
    }
}

TEST(SpeakerResample, RefusesUnsupportedDevices)
{
    LogCapture log;
    CSpeakerResample s;
    EXPECT_FALSE(s.Init(nullptr, MakePcmFormat(2, 96000, 16), 8000));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, 3);
    EXPECT_EQ(log.lines()[0].text,
              "The samplefrequency of 96000 configured for this speaker device is not supported");
    EXPECT_FALSE(s.Init(nullptr, MakePcmFormat(2, 48000, 8), 8000));
    TWaveFormatEx thin = MakePcmFormat(2, 48000, 32);
    thin.nBlockAlign = 4;
    EXPECT_FALSE(s.Init(nullptr, thin, 8000));
    EXPECT_TRUE(s.Init(nullptr, MakePcmFormat(1, 22050, 16), 16000));
    const uint8_t* data;
    int bytes;
    std::vector<int16_t> x(320, 1000);
    s.Process(0.0, x.data(), 320, data, bytes);
    EXPECT_EQ(bytes, 0);
    s.Process(1e9, x.data(), 320, data, bytes);
    EXPECT_EQ(bytes, 0);
}

// ---- speaker buffer resampler -------------------------------------------------------

TEST(SpeakerBufferResampler, ConsumesNPlusOneThenAboutNAtUnitFactor)
{
    CSpeakerBufferResampler r;
    ASSERT_TRUE(r.Init(nullptr, 8000, 160));
    const std::vector<int16_t> x = Tone(8000, 300, 0.5, 8000 * 3);
    int at = 0;
    std::vector<int16_t> y;
    for (int call = 0; call < 100; ++call) {
        const int16_t* frame;
        int consumed;
        r.Resample(1.0, x.data() + at, int(x.size()) - at, frame, consumed);
        if (call == 0) {
            EXPECT_EQ(consumed, 161);
        } else {
            EXPECT_NEAR(consumed, 160, 1) << call;
        }
        at += consumed;
        y.insert(y.end(), frame, frame + 160);
    }
    EXPECT_NEAR(at, 100 * 160, 2);
    // The frames join into the same tone.
    EXPECT_LT(ResidualDb(y, 8000, 300, 320, 32768.0), -40.0);
}

TEST(SpeakerBufferResampler, FollowsTheDriftFactor)
{
    for (double f : {0.995, 1.004}) {
        CSpeakerBufferResampler r;
        ASSERT_TRUE(r.Init(nullptr, 16000, 320));
        const std::vector<int16_t> x = Tone(16000, 400, 0.5, 16000 * 4);
        int at = 0;
        LogCapture log;
        for (int call = 0; call < 150; ++call) {
            const int16_t* frame;
            int consumed;
            r.Resample(f, x.data() + at, int(x.size()) - at, frame, consumed);
            at += consumed;
        }
        EXPECT_NEAR(at, 150 * 320 * f, 4.0) << f;
        EXPECT_TRUE(log.lines().empty()) << log.lines()[0].text;
    }
}

} // namespace
