// G.729 block coders and frame codec (Annex A over bcg729): block and payload
// sizes, discontinuous transmission, erased frames and the refusals.

#include "dsp/G711.h"
#include "dsp/tests/SpeechSignal.h"
#include "voice/G729Coder.h"
#include "voice/G729Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Drives G.729 on two levels: block coders that take 160 samples or a whole payload per call, and
// frame functions that handle one 80-sample frame with a state held by the caller. Generated
// speech is encoded, and the bytes are then decoded, counted or refused. Both directions carry
// history from frame to frame, so blocks are fed in stream order, and a frame state must be
// initialised before use and released after. The energy helper returns a plain sum of squares, not
// divided by the length, so it compares only blocks of equal size.
double Energy(const std::int16_t* s, int n)
{
    double e = 0;
    for (int i = 0; i < n; ++i)
        e += static_cast<double>(s[i]) * s[i];
    return e;
}

} // namespace

TEST(G729Coder, BlocksOfTwoFrames)
{
    const auto speech = test_signal::MakeSpeech(8000, 20);
    CG729Encoder enc(kG729Linear, false, kG729AnnexA, 160);
    ASSERT_TRUE(enc.Init());
    std::uint8_t out[40];
    // The count goes in as samples offered and comes back as samples consumed, while bytes only
    // comes back. Two 80-sample frames of 10 bytes each make the 20 expected below.
    std::uint16_t count = 160, bytes = 0;
    ASSERT_TRUE(enc.Encode(speech.data(), count, out, bytes));
    EXPECT_EQ(bytes, 20);
    EXPECT_EQ(count, 160);
    for (std::uint16_t wrong : {159, 161}) {
        std::uint16_t n = wrong;
        // 77 and the 0xEE fill are markers: a write made before the sample count is checked would
        // show up in one of them.
        std::uint16_t b = 77;
        std::uint8_t untouched[40];
        std::fill(std::begin(untouched), std::end(untouched), 0xEE);
        EXPECT_FALSE(enc.Encode(speech.data(), n, untouched, b));
        EXPECT_EQ(b, 77);
        EXPECT_EQ(untouched[0], 0xEE);
    }
}

TEST(G729Coder, PayloadLengthsDecode)
{
    CG729Encoder enc(kG729Linear, false, kG729AnnexA, 160);
    ASSERT_TRUE(enc.Init());
    const auto speech = test_signal::MakeSpeech(8000, 20);
    std::uint8_t payload[24] = {};
    std::uint16_t count = 160, bytes = 0;
    ASSERT_TRUE(enc.Encode(speech.data(), count, payload, bytes));
    payload[20] = 0x5C; // a SID frame behind the two speech frames
    payload[21] = 0x20;

    // A payload is walked front to back, taking a 10-byte speech frame while 10 bytes are left and
    // a 2-byte SID after that. So 22 is 10+10+2, three frames or 240 samples, and 4 is 2+2, with
    // speech bytes read as SID frames. With 11 the last byte is no frame: the call fails but still
    // reports the 80 samples before it.
    const struct
    {
        int length;
        bool ok;
        int samples;
    } rows[] = {{20, true, 160}, {22, true, 240}, {12, true, 160},
                {4, true, 160},  {11, false, 80}, {0, true, 0}};
    for (const auto& r : rows) {
        // A new decoder per row keeps the state left by one payload from reaching the next.
        CG729Decoder dec(kG729Linear, kG729AnnexA);
        ASSERT_TRUE(dec.Init());
        std::vector<std::int16_t> out(400);
        // 999 is no expected result, so the empty payload shows that the count is written even
        // when there is nothing to decode.
        std::uint16_t samples = 999;
        EXPECT_EQ(dec.Decode(payload, static_cast<std::uint16_t>(r.length), out.data(), 400, samples), r.ok)
            << r.length;
        EXPECT_EQ(samples, r.samples) << r.length;
        EXPECT_EQ(CG729Decoder::PayloadSamples(kG729AnnexA, r.length), r.samples) << r.length;
    }
    // A payload whose frames would not fit the output is refused whole.
    CG729Decoder dec(kG729Linear, kG729AnnexA);
    ASSERT_TRUE(dec.Init());
    std::vector<std::int16_t> out(400, 0x1234);
    std::uint16_t samples = 0;
    // The capacity is in samples: 22 bytes need 240 and 160 are offered. The first two frames
    // would fit, yet the marker in out[0] must survive.
    EXPECT_FALSE(dec.Decode(payload, 22, out.data(), 160, samples));
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(out[0], 0x1234);
}

TEST(G729Coder, NextFrameByVariant)
{
    // Each row gives the bytes left and the frame expected next. Variant 3 needs 15 bytes for
    // speech, so 14 fall back to a SID. A single byte yields no data but a length of 1, unlike the
    // 0 bytes checked for that type below.
    const struct
    {
        int variant, left, length, type;
    } rows[] = {{1, 10, 10, kG729Rate8k},   {0, 25, 10, kG729Rate8k}, {2, 8, 8, kG729Rate6k4},
                {3, 15, 15, kG729Rate11k8}, {1, 9, 2, kG729Sid},      {3, 14, 2, kG729Sid},
                {2, 2, 2, kG729Sid},        {1, 1, 1, kG729NoData},   {4, 12, 2, kG729Sid}};
    for (const auto& r : rows) {
        const auto f = CG729Decoder::NextFrame(r.variant, r.left);
        EXPECT_EQ(f.length, r.length) << r.variant << "/" << r.left;
        EXPECT_EQ(f.type, r.type) << r.variant << "/" << r.left;
    }
    EXPECT_EQ(CG729FrameBytes(kG729Sid), 2);
    EXPECT_EQ(CG729FrameBytes(kG729Rate6k4), 8);
    EXPECT_EQ(CG729FrameBytes(kG729Rate8k), 10);
    EXPECT_EQ(CG729FrameBytes(kG729Rate11k8), 15);
    EXPECT_EQ(CG729FrameBytes(kG729NoData), 0);
    EXPECT_EQ(CG729FrameBytes(kG729Erased), 0);
}

TEST(G729Coder, SilenceWithVadBecomesSidAndNoData)
{
    CG729Encoder enc(kG729Linear, true, kG729AnnexA, 160);
    ASSERT_TRUE(enc.Init());
    // Speech first, so the detector has a noise level to compare with, then
    // low noise.
    auto input = test_signal::MakeSpeech(8000, 600);
    unsigned seed = 1;
    for (int i = 0; i < 8000; ++i) {
        // The fixed seed gives the same noise on every run, and five bits less 16 give values from
        // -16 to 15.
        seed = seed * 1103515245u + 12345u;
        input.push_back(static_cast<std::int16_t>(static_cast<int>((seed >> 16) & 31) - 16));
    }
    int sid = 0, nothing = 0, speech = 0;
    for (std::size_t at = 0; at + 160 <= input.size(); at += 160) {
        std::uint8_t out[40];
        // Set anew for each block, because the encoder lowers count to 80 when a SID in the first
        // frame ends the block early.
        std::uint16_t count = 160, bytes = 0;
        ASSERT_TRUE(enc.Encode(&input[at], count, out, bytes));
        // 2 bytes are a SID in the first frame, 12 are a speech frame followed by a SID.
        if (bytes == 2 || bytes == 12) {
            EXPECT_EQ(count, bytes == 2 ? 80 : 160); // the SID ends the block
            ++sid;
        } else if (bytes == 0) {
            EXPECT_EQ(count, 160);
            ++nothing;
        } else {
            // 10 bytes are one speech frame with nothing sent for the other, 20 are two speech
            // frames.
            EXPECT_TRUE(bytes == 10 || bytes == 20) << bytes;
            ++speech;
        }
    }
    EXPECT_GT(speech, 10);
    EXPECT_GT(sid, 0);
    EXPECT_GT(nothing, 0);
}

TEST(G729Frame, StatesVariantsAndTags)
{
    G729EncoderState enc{};
    G729DecoderState dec{};
    for (int variant : {-1, 0, 2, 3, 4, 5}) {
        EXPECT_FALSE(G729EncoderInit(&enc, variant, 0)) << variant;
        EXPECT_FALSE(G729DecoderInit(&dec, variant)) << variant;
    }
    ASSERT_TRUE(G729EncoderInit(&enc, kG729AnnexA, 0));
    ASSERT_TRUE(G729DecoderInit(&dec, kG729AnnexA));
    EXPECT_EQ(enc.tag, kG729EncoderTag);
    EXPECT_EQ(dec.tag, kG729DecoderTag);
    EXPECT_EQ(dec.currentRate, 1);

    std::int16_t pcm[80] = {};
    std::uint8_t out[16] = {};
    int type = 99;
    EXPECT_FALSE(G729EncodeFrame(&enc, pcm, out, kG729Basic, &type)); // no coder for rate 0
    ASSERT_TRUE(G729EncodeFrame(&enc, pcm, out, kG729AnnexA, &type));
    EXPECT_EQ(type, kG729Rate8k);
    // the other direction's state is refused by its tag
    EXPECT_FALSE(G729DecodeFrame(reinterpret_cast<G729DecoderState*>(&enc), out, kG729Rate8k, pcm));
    EXPECT_FALSE(G729EncodeFrame(reinterpret_cast<G729EncoderState*>(&dec), pcm, out, kG729AnnexA, &type));
    // frame types the Annex A decoder has no rule for
    EXPECT_FALSE(G729DecodeFrame(&dec, out, kG729Rate6k4, pcm));
    EXPECT_FALSE(G729DecodeFrame(&dec, out, kG729Rate11k8, pcm));
    // A null buffer is refused for a speech frame, while the erased type accepts it, as the fading
    // test shows.
    EXPECT_FALSE(G729DecodeFrame(&dec, nullptr, kG729Rate8k, pcm));
    G729EncoderRelease(&enc);
    G729DecoderRelease(&dec);
    EXPECT_FALSE(G729DecodeFrame(&dec, out, kG729Rate8k, pcm));
}

TEST(G729Frame, ErasedFramesFadeOut)
{
    G729EncoderState enc{};
    G729DecoderState dec{};
    ASSERT_TRUE(G729EncoderInit(&enc, kG729AnnexA, 0));
    ASSERT_TRUE(G729DecoderInit(&dec, kG729AnnexA));
    const auto speech = test_signal::MakeSpeech(8000, 200);
    std::int16_t pcm[80];
    double lastEnergy = 0;
    for (int f = 0; f < 8; ++f) { // voiced part of the first syllable
        std::uint8_t frame[16];
        int type = 0;
        ASSERT_TRUE(G729EncodeFrame(&enc, &speech[(f + 6) * 80], frame, kG729AnnexA, &type));
        ASSERT_TRUE(G729DecodeFrame(&dec, frame, type, pcm));
        lastEnergy = Energy(pcm, 80);
    }
    // A silent last frame would make the limit below zero, and no energy is less than that.
    ASSERT_GT(lastEnergy, 0);
    double energy = lastEnergy;
    for (int f = 0; f < 40; ++f) {
        // Each erased frame continues from the state the one before it left, so the fade builds up
        // over 40 frames, or 400 ms.
        ASSERT_TRUE(G729DecodeFrame(&dec, nullptr, kG729Erased, pcm));
        energy = Energy(pcm, 80);
    }
    EXPECT_LT(energy, lastEnergy / 100);
    G729EncoderRelease(&enc);
    G729DecoderRelease(&dec);
}

TEST(G729Coder, CompandedSamples)
{
    const auto speech = test_signal::MakeSpeech(8000, 400);
    for (int format : {kG729MuLaw, kG729ALaw}) {
        CG729Encoder enc(format, false, kG729AnnexA, 160);
        CG729Decoder dec(format, kG729AnnexA);
        // The linear decoder is the reference. It gets the same payloads in step with the
        // companding one, since their outputs match only while both have the same history.
        CG729Decoder linear(kG729Linear, kG729AnnexA);
        ASSERT_TRUE(enc.Init());
        ASSERT_TRUE(dec.Init());
        ASSERT_TRUE(linear.Init());
        for (std::size_t at = 0; at + 160 <= speech.size(); at += 160) {
            std::uint8_t codes[160];
            for (int i = 0; i < 160; ++i)
                codes[i] = format == kG729MuLaw ? dsp::LinearToMuLaw(speech[at + i])
                                                : dsp::LinearToALaw(speech[at + i]);
            std::uint8_t payload[20];
            // Samples are counted, not bytes: 160 stands for 160 one-byte codes here.
            std::uint16_t count = 160, bytes = 0;
            ASSERT_TRUE(enc.Encode(codes, count, payload, bytes));
            ASSERT_EQ(bytes, 20);
            std::int16_t out[160], ref[160];
            std::uint16_t n = 0, m = 0;
            ASSERT_TRUE(dec.Decode(payload, 20, out, 160, n));
            ASSERT_TRUE(linear.Decode(payload, 20, ref, 160, m));
            ASSERT_EQ(n, 160);
            for (int i = 0; i < 160; ++i) {
                // Each 8-bit code sits alone in a 16-bit output element.
                ASSERT_GE(out[i], 0);
                ASSERT_LE(out[i], 255);
                const std::uint8_t want =
                    format == kG729MuLaw ? dsp::LinearToMuLaw(ref[i]) : dsp::LinearToALaw(ref[i]);
                ASSERT_EQ(out[i], want);
            }
        }
    }
}
