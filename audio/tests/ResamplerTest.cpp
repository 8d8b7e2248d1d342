/*
 * Feeds synthetic tones and hand-made sample frames through the capture converter, the speaker
 * converter and the speaker buffer resampler, and checks the returned lengths, values and
 * spectrum. In the tests that send a stream, one converter object takes consecutive blocks, so the
 * position and filter state it carries between calls are under test as well. The converters hand
 * back a pointer and a length, and the tests that need a whole signal append each block to a
 * vector before the next call. Levels are measured against the input amplitude of 0.5 and
 * expressed in decibels. The refusal tests check that Init returns false and, for some formats,
 * which trace is written.
 */
#include "audio/MicResample.h"
#include "audio/SpeakerBufferResampler.h"
#include "audio/SpeakerResample.h"
#include "audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace audio_test;

namespace {

// ---- the capture converter ----------------------------------------------------------

struct FormatCase
{
    // Shown through SCOPED_TRACE, so a failure inside the shared loop names its case.
    const char* title;
    // Held as the whole extensible structure, because Init is given a reference to the inner
    // Format and the extension has to lie directly behind it in memory.
    TWaveFormatExtensible format; // read as far as its cbSize says
    // One sample frame, little endian, with the channels interleaved.
    std::vector<uint8_t> frame;
    int16_t expected;
};

// Builds a format for Init. The tag is written after MakePcmFormat has filled in the rest, so the
// derived sizes stay those of PCM with the same channels and bits.
TWaveFormatExtensible Format(uint16_t tag, int channels, int bits, int rate = 8000, int blockAlign = 0)
{
    // Value initialisation zeroes the extension, so a test sets just the extension fields it
    // needs.
    TWaveFormatExtensible f{};
    f.Format = MakePcmFormat(channels, rate, bits);
    f.Format.wFormatTag = tag;
    // Zero keeps the block size from MakePcmFormat. Another value overrides it, which is how a
    // test describes a frame too small for its channels.
    if (blockAlign) {
        f.Format.nBlockAlign = uint16_t(blockAlign);
    }
    return f;
}

// Lays floats out as raw bytes in host order, four per value, which is the form Convert takes its
// input in.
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

// The expected values pin down the arithmetic. Wider samples keep their top 16 bits: AA 34 12
// gives 0x1234. Stereo halves each channel before adding: 32767 becomes 16383 twice, hence 32766
// and not 32767. Eight-bit input is unsigned around 128, so 255 gives (255 - 128) * 256 = 32512.
TEST(MicResample, SampleFormatsToSixteenBitMono)
{
    TWaveFormatExtensible ext = Format(kWaveFormatExtensible, 1, 32);
    // 22 is the size of the extension behind the basic structure. It announces that the valid bits
    // and the subtype can be read.
    ext.Format.cbSize = 22;
    ext.wValidBitsPerSample = 24;
    std::memcpy(ext.SubFormat, kSubtypePcm, 16);
    // Copies the PCM variant with its tag and cbSize, so the two extensible cases differ in valid
    // bits and subtype alone.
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
        // Source and target are both 8000 Hz, so no rate change blurs the result and one input
        // frame must give exactly one output sample.
        ASSERT_TRUE(mic.Init(nullptr, c.format.Format, 8000));
        // The converter works on a copy, so the comparison with c.frame below reveals a conversion
        // done in place in the caller's buffer.
        const std::vector<uint8_t> input = c.frame;
        const int16_t* out = nullptr;
        int count = 0;
        mic.Convert(input.data(), int(input.size()), out, count);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(out[0], c.expected);
        EXPECT_EQ(input, c.frame) << "the caller's data stays as it was";
    }
}

// One object takes every refused format in turn, so a failed Init must not influence the next. The
// order matters for the log: the formats that fail silently come first, while it is still expected
// to be empty.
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
    // Both traces expected above must carry the same severity, and so must anything else logged up
    // to here.
    for (const LogLine& l : log.lines()) {
        EXPECT_EQ(l.severity, 3);
    }
    // Frames too small for their channels would be read past their end.
    log.Clear();
    // Two channels of 32 bits need 8 bytes per frame, but the format claims 4.
    EXPECT_FALSE(mic.Init(nullptr, Format(1, 2, 32, 8000, 4).Format, 8000));
    // The float tag is refused with 16-bit samples.
    EXPECT_FALSE(mic.Init(nullptr, Format(3, 1, 16).Format, 8000));
    // Here the source format is fine and the target rate is what gets refused.
    EXPECT_FALSE(mic.Init(nullptr, Format(1, 1, 16).Format, 11025));
}

// Checks how many samples come out per block. The converter must carry its fractional position
// from block to block, or counts would drift over a long recording.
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
        // True when the block maps to a whole number of outputs: 882 * 8000 / 44100 = 160 exactly.
        // Seven samples from 48000 to 8000 are 7 / 6 of an output, so single counts vary and the
        // sum is checked instead: 21 inputs have output positions 0, 6, 12 and 18, which makes 4.
        const bool whole = int64_t(c.in) * c.target % c.source == 0;
        for (int round = 0; round < 3; ++round) {
            // The length is in bytes, two per 16-bit mono sample. The same block is sent each
            // round because its content does not affect the count.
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
    // All source rates used here divide evenly by 25: 11025 Hz gives 441 samples, 44100 Hz gives
    // 1764.
    const int block = source / 25;
    std::vector<int16_t> y;
    // A remainder shorter than a block is dropped. Half a second is 12.5 blocks, so 12 are
    // converted.
    for (int at = 0; at + block <= total; at += block) {
        const int16_t* out;
        int count;
        mic.Convert(reinterpret_cast<const uint8_t*>(x.data() + at), 2 * block, out, count);
        // Copied out before the next Convert, so the result does not depend on how long the
        // converter keeps its buffer.
        y.insert(y.end(), out, out + count);
    }
    return y;
}

// Covers every pairing of source and target rate. The gain in the pass band is checked for all of
// them, the rejection of aliases just where the rate goes down.
TEST(MicResample, PassesTheBandAndRejectsAliases)
{
    const int sources[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
    for (int target : {8000, 16000}) {
        for (int source : sources) {
            SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(target));
            // In band: unity gain within the ripple (the interpolation's droop
            // grows towards the band edge).
            const double inBand = 0.2 * std::min(source, target);
            // The test tone follows the lower of the two rates: 48000 to 8000 uses 0.2 * 8000 =
            // 1600 Hz, well below the 4000 Hz limit of the output.
            const std::vector<int16_t> y = ThroughMic(source, target, inBand, 0.5, 0.5);
            const double gain = Amplitude(y, target, inBand, y.size() / 4) / 0.5;
            EXPECT_NEAR(Db(gain), 0.0, 1.2);
            // Nothing can fold back when the rate stays the same or rises.
            if (source <= target) {
                continue;
            }
            // Above half the target rate: whatever folds back lies 80 dB down.
            for (double hz : {0.51 * target, 0.6 * target, 0.9 * target, 0.45 * source}) {
                // The source cannot represent a tone at or above half its own rate. From 11025 to
                // 8000 this skips 7200 Hz, as the limit is 5512.5 Hz.
                if (hz >= source / 2.0) {
                    continue;
                }
                // Sampling at the target rate moves a tone by the nearest multiple of that rate.
                // For 8000 Hz, 4800 lands on |4800 - 8000| = 3200 Hz, and 21600 on |21600 - 24000|
                // = 2400 Hz.
                const double alias = std::fabs(hz - target * std::round(hz / target));
                const std::vector<int16_t> z = ThroughMic(source, target, hz, 0.5, 0.5);
                const double folded = Amplitude(z, target, alias, z.size() / 4) / 0.5;
                EXPECT_LT(Db(folded), -80.0) << "tone " << hz << " Hz folds to " << alias << " Hz";
            }
        }
    }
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
        // 160 samples at 8000 Hz last 20 ms, which is 960 frames at 48000 Hz, each of two 16-bit
        // channels. The factor is exactly 6, so no frame may deviate. The assertion also guards
        // the reads below.
        ASSERT_EQ(bytes, 960 * 4) << frame;
        for (int i = 0; i < 960; ++i) {
            // The engine's signal is mono, so both channels must hold identical bytes.
            ASSERT_EQ(std::memcmp(data + 4 * i, data + 4 * i + 2, 2), 0);
        }
    }
}

// A ratio that is not a whole number, 44100 / 16000 = 2.75625, combined with float output.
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
        // 320 samples make 882 outputs on average. One frame may be off by one through the carried
        // position, but the total further down allows just 2 over 50 frames, so the error must not
        // add up.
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

// Runs one tone through each device layout and decodes the bytes independently of the converter,
// which checks sample width, byte order and channel spacing together.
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
                // Within this table, 32 valid bits in an extensible format mean float and 24 mean
                // PCM. The isFloat expression below must follow the same convention, or the
                // samples would be decoded wrongly.
                std::memcpy(ext.SubFormat, c.validBits == 32 ? kSubtypeIeeeFloat : kSubtypePcm, 16);
            }
            const bool isFloat = c.tag == 3 || (c.tag == kWaveFormatExtensible && c.validBits == 32);
            CSpeakerResample s;
            ASSERT_TRUE(s.Init(nullptr, ext.Format, engine));
            // 20 ms per frame: 160 samples at 8000 Hz, 320 at 16000 Hz. The 25 frames make half a
            // second, which is 24000 output frames.
            const int n = engine / 50;
            const std::vector<int16_t> x = Tone(engine, 997, 0.5, n * 25);
            std::vector<double> left;
            const int bytesPerSample = c.bits / 8;
            for (int frame = 0; frame < 25; ++frame) {
                const uint8_t* data;
                int bytes;
                s.Process(48000.0, x.data() + n * frame, n, data, bytes);
                // The output must end on a whole device frame, otherwise the loop below would read
                // past the end in its last step.
                ASSERT_EQ(bytes % ext.Format.nBlockAlign, 0);
                for (int at = 0; at < bytes; at += ext.Format.nBlockAlign) {
                    const uint8_t* p = data + at;
                    // Every further channel must repeat the first one bit for bit, including
                    // channels 3 to 8 of the surround layouts.
                    for (int ch = 1; ch < c.channels; ++ch) {
                        ASSERT_EQ(std::memcmp(p, p + ch * bytesPerSample, bytesPerSample), 0);
                    }
                    double v;
                    if (isFloat) {
                        float f;
                        std::memcpy(&f, p, 4);
                        v = f;
                    } else {
                        // The 16-bit result sits in the top two bytes of the container, leaving
                        // one low byte at 24 bits, two at 32 bits and none at 16 bits.
                        for (int b = 0; b < bytesPerSample - 2; ++b) {
                            ASSERT_EQ(p[b], 0) << "low bytes are zero";
                        }
                        // Joins the top two bytes as little endian and lets the cast restore the
                        // sign: 00 C0 becomes 0xC000, which is -16384 or -0.5.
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

// Process is told a rate that differs from the one given to Init, as happens when the device clock
// drifts from its nominal rate.
TEST(SpeakerResample, FastDeviceRateTakesFewerFramesAndStaysContinuous)
{
    CSpeakerResample s;
    ASSERT_TRUE(s.Init(nullptr, MakePcmFormat(1, 48000, 16), 8000));
    // 47520 outputs per second, so a frame of 160 inputs yields 160 * 47520 / 8000 = 950.4 outputs
    // on average.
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
    // Equal lengths are required before the comparison, which indexes both buffers with the same
    // i.
    ASSERT_EQ(bytes / 2, int(y.size()));
    const int16_t* v = reinterpret_cast<const int16_t*>(data);
    for (size_t i = 0; i < y.size(); ++i) {
        ASSERT_NEAR(v[i], y[i], 2) << i;
    }
}

// Results outside the 16-bit range must be clamped. A cast without clamping would turn a value
// just above 32767 into one near -32768.
TEST(SpeakerResample, InterpolationSaturatesAtFullScale)
{
    CSpeakerResample s;
    ASSERT_TRUE(s.Init(nullptr, MakePcmFormat(1, 44100, 16), 8000));
    // A full-scale square wave makes the filter and the parabola overshoot.
    std::vector<int16_t> x(1600);
    for (size_t i = 0; i < x.size(); ++i) {
        // Eight samples low, then eight high: a 500 Hz square wave at 8000 Hz that touches both
        // ends of the range. At about 5.5 outputs per input, each edge is spread over several
        // output samples, which keeps genuine steps below the limit of 40000.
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

// Shows that a refusal is not final: after three failed calls, the same object accepts 22050 Hz
// and is then used for the checks on the rate.
TEST(SpeakerResample, RefusesUnsupportedDevices)
{
    LogCapture log;
    CSpeakerResample s;
    EXPECT_FALSE(s.Init(nullptr, MakePcmFormat(2, 96000, 16), 8000));
    // Must stop the test on failure, since the following lines read the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, 3);
    EXPECT_EQ(log.lines()[0].text,
              "The samplefrequency of 96000 configured for this speaker device is not supported");
    EXPECT_FALSE(s.Init(nullptr, MakePcmFormat(2, 48000, 8), 8000));
    TWaveFormatEx thin = MakePcmFormat(2, 48000, 32);
    // Two channels of 32 bits take 8 bytes, so a block size of 4 would make neighbouring frames
    // overlap.
    thin.nBlockAlign = 4;
    EXPECT_FALSE(s.Init(nullptr, thin, 8000));
    EXPECT_TRUE(s.Init(nullptr, MakePcmFormat(1, 22050, 16), 16000));
    const uint8_t* data;
    int bytes;
    std::vector<int16_t> x(320, 1000);
    // The device rate is checked on each call, apart from Init. A rate of zero or an absurdly high
    // one must produce no output, and Process must still set bytes, which is uninitialised here.
    s.Process(0.0, x.data(), 320, data, bytes);
    EXPECT_EQ(bytes, 0);
    s.Process(1e9, x.data(), 320, data, bytes);
    EXPECT_EQ(bytes, 0);
}

// ---- speaker buffer resampler -------------------------------------------------------

TEST(SpeakerBufferResampler, ConsumesNPlusOneThenAboutNAtUnitFactor)
{
    // Unlike the speaker converter, this class always delivers a full frame, here 160 samples, and
    // reports how much input it used for it.
    CSpeakerBufferResampler r;
    ASSERT_TRUE(r.Init(nullptr, 8000, 160));
    const std::vector<int16_t> x = Tone(8000, 300, 0.5, 8000 * 3);
    int at = 0;
    std::vector<int16_t> y;
    for (int call = 0; call < 100; ++call) {
        const int16_t* frame;
        int consumed;
        // Offers all the remaining input. The caller must advance by consumed, since the next call
        // continues from there.
        r.Resample(1.0, x.data() + at, int(x.size()) - at, frame, consumed);
        if (call == 0) {
            // The first call takes one sample more than it returns. That extra sample is a single
            // start-up cost, as the total below stays within 2 of 16000.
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

// The factor is the number of input samples used per output sample. A frame of 320 uses 318.4 on
// average at 0.995 and 321.28 at 1.004, so 150 calls reach about 47760 and 48192.
TEST(SpeakerBufferResampler, FollowsTheDriftFactor)
{
    for (double f : {0.995, 1.004}) {
        CSpeakerBufferResampler r;
        ASSERT_TRUE(r.Init(nullptr, 16000, 320));
        const std::vector<int16_t> x = Tone(16000, 400, 0.5, 16000 * 4);
        int at = 0;
        // Starts after Init, so it captures what the Resample calls log.
        LogCapture log;
        for (int call = 0; call < 150; ++call) {
            const int16_t* frame;
            int consumed;
            r.Resample(f, x.data() + at, int(x.size()) - at, frame, consumed);
            at += consumed;
        }
        EXPECT_NEAR(at, 150 * 320 * f, 4.0) << f;
        // The message is evaluated just when the expectation fails, so the first log line exists
        // whenever it is read.
        EXPECT_TRUE(log.lines().empty()) << log.lines()[0].text;
    }
}

} // namespace
