// iLBC: bit packing, index mapping, frame sizes in both modes, the checks on
// received frames, concealment of lost frames, and how the decoded speech
// follows the input.

#include "dsp/tests/SpeechSignal.h"
#include "voice/Ilbc.h"
#include "voice/IlbcCodec.h"
#include "voice/IlbcCommon.h"
#include "voice/Vocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Exercises iLBC at three depths: packing frame parameters into bits and back, the encoder and
// decoder themselves, and the vocoder wrapper that picks the mode from a frame size in bytes.
// Parameter sets are generated from a seed, each field masked to its total width over the three
// bit classes so that packing loses nothing. They feed the packing test and, with one field
// spoilt, the test of invalid frames. Decoders keep history, so frames go in stream order. The
// energy here is a mean per sample, which lets 160-sample and 240-sample frames share one limit.
ilbc::FrameParams RandomParams(const ilbc::Mode& m, unsigned seed)
{
    auto next = [&](int bits) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // skipped.
        return static_cast<int>((seed >> 8) & ((1u << bits) - 1));
    };
    auto width = [](const ilbc::ClassBits& b) { return b[0] + b[1] + b[2]; };
    // A mode fills only its own share of the arrays. The packing test compares whole structs with
    // memcmp, so entries left unfilled must start out equal in both structs.
    ilbc::FrameParams p;
    for (int k = 0; k < 3 * m.lpcN; ++k)
        p.lsf[k] = next(width(m.lsf[k]));
    p.start = next(width(m.start));
    p.stateFirst = next(1);
    // These widths are written out by hand and must match the mode's tables, since a wider value
    // would lose bits in packing.
    p.scale = next(6);
    for (int k = 0; k < m.stateShortLen; ++k)
        p.state[k] = next(3);
    for (int k = 0; k < 3; ++k) {
        p.extraCb[k] = next(width(m.extraCbIndex[k]));
        p.extraGain[k] = next(width(m.extraCbGain[k]));
    }
    for (int i = 0; i < m.nasub; ++i)
        for (int k = 0; k < 3; ++k) {
            p.cb[i * 3 + k] = next(width(m.cbIndex[i][k]));
            p.gain[i * 3 + k] = next(width(m.cbGain[i][k]));
        }
    return p;
}

double Energy(const std::int16_t* s, int n)
{
    double e = 0;
    for (int i = 0; i < n; ++i)
        e += static_cast<double>(s[i]) * s[i];
    return e / n;
}

} // namespace

TEST(Ilbc, PackingRoundTripsAndFillsTheFrame)
{
    for (int ms : {20, 30}) {
        const ilbc::Mode& m = *ilbc::ModeOf(ms);
        // Starts at 1 for the empty-frame indicator, which belongs to no parameter.
        int bits = 1;
        auto add = [&](const ilbc::ClassBits& b, int count) { bits += count * (b[0] + b[1] + b[2]); };
        for (int k = 0; k < 3 * m.lpcN; ++k)
            add(m.lsf[k], 1);
        add(m.start, 1);
        add(m.stateFirst, 1);
        add(m.scale, 1);
        add(m.state, m.stateShortLen);
        for (int k = 0; k < 3; ++k) {
            add(m.extraCbIndex[k], 1);
            add(m.extraCbGain[k], 1);
            for (int i = 0; i < m.nasub; ++i) {
                add(m.cbIndex[i][k], 1);
                add(m.cbGain[i][k], 1);
            }
        }
        EXPECT_EQ(bits, 8 * m.bytes) << ms; // 304 and 400 bits

        for (unsigned seed = 1; seed < 50; ++seed) {
            const ilbc::FrameParams p = RandomParams(m, seed);
            std::uint8_t bytes[50];
            ilbc::Pack(m, p, bytes);
            ilbc::FrameParams back;
            ASSERT_EQ(ilbc::Unpack(m, bytes, back), 0);
            ASSERT_EQ(std::memcmp(&p, &back, sizeof p), 0) << ms << " seed " << seed;
            bytes[m.bytes - 1] |= 1; // the empty-frame indicator
            EXPECT_EQ(ilbc::Unpack(m, bytes, back), 1);
        }
    }
}

TEST(Ilbc, FirstSubframeIndexMapping)
{
    for (int index = 0; index < 256; ++index) {
        // The three ranges hold 44, 64 and 20 indices, 128 together, which is just what a 7-bit
        // code has room for. The round trip also proves that no two of them share a code.
        const bool allowed = index < 44 || (index >= 108 && index < 172) || index >= 236;
        if (!allowed)
            continue;
        const int wire = ilbc::ConvertIndexToWire(index);
        ASSERT_LT(wire, 128) << index;
        ASSERT_EQ(ilbc::ConvertIndexFromWire(wire), index);
    }
}

TEST(Ilbc, FrameSizesAndModeSwitch)
{
    const auto speech = test_signal::MakeSpeech(8000, 200);
    CVocoder vocoder;
    // Sizes are in bytes of 16-bit PCM: 320 are 160 samples or 20 ms, 480 are 240 samples or 30
    // ms.
    ASSERT_TRUE(vocoder.Init(5, 320));
    std::uint8_t frame[480];
    int len = 0;
    vocoder.Encode(speech.data(), 320, frame, len);
    EXPECT_EQ(len, 38);
    len = 0;
    vocoder.Encode(speech.data(), 480, frame, len); // switches to 30 ms
    EXPECT_EQ(len, 50);
    // The next size, 400 bytes, is 25 ms and fits neither mode. Because len is cleared first, the
    // check holds whether Encode writes zero or leaves it alone.
    len = 0;
    vocoder.Encode(speech.data(), 400, frame, len);
    EXPECT_EQ(len, 0);

    EXPECT_FALSE(vocoder.Init(5, 400));
    ASSERT_TRUE(vocoder.Init(5, 480));
    vocoder.Encode(speech.data(), 480, frame, len);
    ASSERT_EQ(len, 50);
    std::int16_t pcm[480];
    int pcmLen = 0;
    EXPECT_TRUE(vocoder.Decode(frame, 50, pcm, 960, pcmLen));
    EXPECT_EQ(pcmLen, 480);
    // the wrong size for the mode, or too small an output: refused unread
    EXPECT_FALSE(vocoder.Decode(frame, 38, pcm, 960, pcmLen));
    // pcmLen was 480 after the good frame, so a refusal has to reset it. Unlike the encoder, the
    // decoder does not switch modes by size: 38 bytes are refused in 30 ms mode.
    EXPECT_EQ(pcmLen, 0);
    EXPECT_FALSE(vocoder.Decode(frame, 51, pcm, 960, pcmLen));
    EXPECT_FALSE(vocoder.Decode(frame, 50, pcm, 320, pcmLen));
    EXPECT_EQ(pcmLen, 0);
}

TEST(Ilbc, DecodedSpeechFollowsTheInput)
{
    for (int ms : {20, 30}) {
        const int frameBytes = ms * 16;
        const auto speech = test_signal::MakeSpeech(8000, 3000);
        CVocoder vocoder;
        ASSERT_TRUE(vocoder.Init(5, frameBytes));
        std::vector<std::int16_t> decoded;
        // A tail shorter than one frame is not encoded.
        for (std::size_t at = 0; at + frameBytes / 2 <= speech.size(); at += frameBytes / 2) {
            std::uint8_t frame[480];
            int len = 0;
            vocoder.Encode(&speech[at], frameBytes, frame, len);
            std::int16_t pcm[240];
            int pcmLen = 0;
            ASSERT_TRUE(vocoder.Decode(frame, len, pcm, 480, pcmLen));
            decoded.insert(decoded.end(), pcm, pcm + pcmLen / 2);
        }
        // the enhancer delays by 40 (20 ms) or 80 samples (30 ms)
        const int delay = ms == 20 ? 40 : 80;
        // Dropping the delay lines each decoded sample up with its input; otherwise the SNR would
        // measure the shift instead of the coding.
        const std::vector<std::int16_t> aligned(decoded.begin() + delay, decoded.end());
        EXPECT_GT(test_signal::EnvelopeCorrelation(speech, aligned, 80), 0.98) << ms;
        EXPECT_GT(test_signal::SnrDb(speech, aligned), 1.5) << ms; // measured 2.3 dB
    }
}

TEST(Ilbc, LostFramesAreConcealedAndFade)
{
    for (int ms : {20, 30}) {
        const int frameBytes = ms * 16;
        const int samples = frameBytes / 2;
        const auto speech = test_signal::MakeSpeech(8000, 200);
        CIlbcEncoder enc;
        CIlbcDecoder dec;
        ASSERT_TRUE(enc.Init(frameBytes));
        ASSERT_TRUE(dec.Init(frameBytes));
        std::int16_t pcm[240];
        int pcmLen = 0;
        double lastGood = 0;
        std::uint8_t frame[50];
        // The limit of 1600 samples gives ten frames of 20 ms, or six of 30 ms (1440 samples).
        for (int f = 0; f * samples + samples <= 160 * 10; ++f) {
            int len = 0;
            enc.Encode(&speech[f * samples], frameBytes, frame, len);
            ASSERT_TRUE(dec.Decode(frame, len, pcm, 480, pcmLen));
            lastGood = Energy(pcm, samples);
        }
        // The last good frame must be loud, or the ratios below would compare one quiet signal
        // with another.
        ASSERT_GT(lastGood, 1000.0);
        // Frames with the empty-frame bit set stand for lost ones: the first
        // goes on at a similar level, a long loss fades to a low noise.
        const int encoded = frameBytes == 320 ? 38 : 50;
        frame[encoded - 1] |= 1;
        // The buffer still holds the last good frame with just its indicator bit set, so that bit
        // alone causes the concealment.
        ASSERT_TRUE(dec.Decode(frame, encoded, pcm, 480, pcmLen));
        EXPECT_EQ(pcmLen, frameBytes);
        EXPECT_GT(Energy(pcm, samples), lastGood / 100);
        // With the first, this makes thirteen losses in a row, 260 or 390 ms.
        for (int f = 0; f < 12; ++f)
            ASSERT_TRUE(dec.Decode(frame, encoded, pcm, 480, pcmLen));
        EXPECT_LT(Energy(pcm, samples), lastGood / 1000);
    }
}

TEST(Ilbc, InvalidFramesAreConcealedNotDecoded)
{
    const ilbc::Mode& m = *ilbc::ModeOf(20);
    IlbcDecoderInst dec;
    ASSERT_TRUE(initDecode(dec, 20, true));
    ilbc::FrameParams p = RandomParams(m, 7);
    p.start = 0; // no such start subframe
    std::uint8_t bytes[38];
    ilbc::Pack(m, p, bytes);
    float block[240];
    // The frame is passed in as an ordinary received one, so the decoder has to find the bad field
    // itself.
    iLBC_decode(block, bytes, dec, 1);
    EXPECT_EQ(dec.prevEnhPl, 1);
    // The start is valid again, which leaves the codebook index as the field set out of range: 0
    // to 125 exist, and 126 is the first beyond.
    p.start = 2;
    p.extraCb[1] = 126; // beyond the 126-entry codebook of the 23-sample segment
    ilbc::Pack(m, p, bytes);
    iLBC_decode(block, bytes, dec, 1);
    EXPECT_EQ(dec.prevEnhPl, 1);
    // No good frame came before, so concealment works from the initial state alone and must still
    // give finite samples.
    for (int i = 0; i < m.blockl; ++i)
        ASSERT_TRUE(std::isfinite(block[i]));
    EXPECT_FALSE(initDecode(dec, 25, true));
    IlbcEncoderInst enc;
    EXPECT_FALSE(initEncode(enc, 10));
}
