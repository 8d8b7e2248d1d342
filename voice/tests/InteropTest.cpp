// Our encoded frames decoded by independent decoders: ffmpeg's G.711, G.726,
// IMA ADPCM (SSI flavour, the codec set's nibble order) and G.729 decoders,
// spandsp's G.726 and IMA ADPCM (DVI4) decoders linked natively, and
// speexdec for Speex in an Ogg file. Each must agree with our own decoder
// within a stated SNR, and both must follow the input speech.

#include "dsp/tests/SpeechSignal.h"
#include "voice/CodecKind.h"
#include "voice/Ilbc.h"
#include "voice/Vocoder.h"
#include "voice/tests/OggWriter.h"
#include "voice/tests/PeerTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/g726.h>
#include <spandsp/ima_adpcm.h>
}

using peer_tools::FfmpegDecode;
using peer_tools::TempDir;
using test_signal::SnrDb;

namespace {

using Frames = std::vector<std::vector<std::uint8_t>>;

Frames EncodeStream(int kind, int frameBytes, const std::vector<std::int16_t>& pcm)
{
    CVocoder vocoder;
    EXPECT_TRUE(vocoder.Init(kind, frameBytes));
    Frames frames;
    const std::size_t samples = frameBytes / 2;
    for (std::size_t at = 0; at + samples <= pcm.size(); at += samples) {
        std::vector<std::uint8_t> out(frameBytes);
        int len = 0;
        vocoder.Encode(&pcm[at], frameBytes, out.data(), len);
        out.resize(len);
        frames.push_back(out);
    }
    return frames;
}

std::vector<std::int16_t> DecodeStream(int kind, int frameBytes, const Frames& frames)
{
    CVocoder vocoder;
    EXPECT_TRUE(vocoder.Init(kind, frameBytes));
    std::vector<std::int16_t> pcm;
    for (const auto& f : frames) {
        std::vector<std::int16_t> out(512);
        int len = 0;
        EXPECT_TRUE(vocoder.Decode(f.data(), static_cast<int>(f.size()), out.data(), 1024, len));
        pcm.insert(pcm.end(), out.begin(), out.begin() + len / 2);
    }
    return pcm;
}

std::vector<std::uint8_t> Concat(const Frames& frames)
{
    std::vector<std::uint8_t> all;
    for (const auto& f : frames)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

// The best SNR of b against a over small shifts (decoders may add a delay).
double AlignedSnr(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, int maxShift,
                  int* shift)
{
    double best = -1000;
    for (int s = 0; s <= maxShift; ++s) {
        if (static_cast<std::size_t>(s) >= b.size())
            break;
        std::vector<std::int16_t> shifted(b.begin() + s, b.end());
        const double snr = SnrDb(a, shifted);
        if (snr > best) {
            best = snr;
            if (shift)
                *shift = s;
        }
    }
    return best;
}

const std::vector<std::int16_t>& Speech8k()
{
    static const auto speech = test_signal::MakeSpeech(8000, 3000);
    return speech;
}

} // namespace

TEST(Interop, G711DecodedByFfmpeg)
{
    TempDir dir;
    for (auto [kind, format] : {std::pair{1, "alaw"}, std::pair{4, "mulaw"}}) {
        const auto frames = EncodeStream(kind, 320, Speech8k());
        peer_tools::WriteFile(dir.File("in.g711"), Concat(frames));
        const auto theirs = FfmpegDecode(std::string("-f ") + format + " -ar 8000 -ac 1", dir.File("in.g711"),
                                         dir.File("out.raw"));
        const auto ours = DecodeStream(kind, 320, frames);
        ASSERT_EQ(theirs.size(), ours.size()) << format;
        EXPECT_EQ(theirs, ours) << format;
        EXPECT_GT(SnrDb(Speech8k(), ours), 30.0) << format;
    }
}

TEST(Interop, G726DecodedByFfmpegAndSpandsp)
{
    TempDir dir;
    struct Row
    {
        int kind;
        const char* ffmpegFormat;
        int codeSize;
        int bitRate;
        int packing;
        double minSnrToInput;
    };
    // The two rates pack in opposite bit orders: 32 kbit/s first code high
    // (ffmpeg "g726", spandsp left), 16 kbit/s first code low ("g726le",
    // spandsp right).
    const Row rows[] = {{2, "g726", 4, 32000, G726_PACKING_LEFT, 12.0},
                        {3, "g726le", 2, 16000, G726_PACKING_RIGHT, 8.0}};
    // spandsp's G.726 follows the standard bit for bit: its samples equal ours.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ffmpegFormat);
        const auto frames = EncodeStream(r.kind, 320, Speech8k());
        const auto stream = Concat(frames);
        const auto ours = DecodeStream(r.kind, 320, frames);
        EXPECT_GT(SnrDb(Speech8k(), ours), r.minSnrToInput);

        peer_tools::WriteFile(dir.File("in.g726"), stream);
        const auto ffmpeg = FfmpegDecode(std::string("-f ") + r.ffmpegFormat + " -code_size " +
                                             std::to_string(r.codeSize) + " -sample_rate 8000",
                                         dir.File("in.g726"), dir.File("out.raw"));
        ASSERT_EQ(ffmpeg.size(), ours.size());
        const double ffmpegSnr = SnrDb(ours, ffmpeg);
        EXPECT_GT(test_signal::EnvelopeCorrelation(Speech8k(), ffmpeg, 160), 0.98);
        std::printf("G.726 %d kbit/s: ours/input %.1f dB, ffmpeg/input %.1f dB, ffmpeg/ours %.1f dB",
                    r.bitRate / 1000, SnrDb(Speech8k(), ours), SnrDb(Speech8k(), ffmpeg), ffmpegSnr);
        // ffmpeg's G.726 is not bit-exact with the standard's arithmetic (ours
        // and spandsp's are, see below); measured 16.2 and 30.9 dB.
        EXPECT_GT(ffmpegSnr, r.bitRate == 32000 ? 14.0 : 27.0);

        g726_state_t* ref = g726_init(nullptr, r.bitRate, G726_ENCODING_LINEAR, r.packing);
        std::vector<std::int16_t> spandsp(ours.size() + 16);
        const int n = g726_decode(ref, spandsp.data(), stream.data(), static_cast<int>(stream.size()));
        g726_free(ref);
        spandsp.resize(n);
        ASSERT_EQ(spandsp.size(), ours.size());
        const double spandspSnr = SnrDb(ours, spandsp);
        std::printf(", spandsp/ours %.1f dB\n", spandspSnr);
        EXPECT_EQ(spandsp, ours);
    }
}

TEST(Interop, ImaAdpcmDecodedByFfmpegAndSpandsp)
{
    TempDir dir;
    const auto frames = EncodeStream(10, 320, Speech8k());
    const auto stream = Concat(frames);
    const auto ours = DecodeStream(10, 320, frames);
    EXPECT_GT(SnrDb(Speech8k(), ours), 10.0);

    // KVAG: "KVAG", data size, sample rate, stereo flag; IMA ADPCM of the SSI
    // flavour, high nibble first.
    std::vector<std::uint8_t> kvag = {'K', 'V', 'A', 'G'};
    auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            kvag.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    le32(static_cast<std::uint32_t>(stream.size()));
    le32(8000);
    kvag.push_back(0);
    kvag.push_back(0);
    kvag.insert(kvag.end(), stream.begin(), stream.end());
    peer_tools::WriteFile(dir.File("in.kvag"), kvag);
    const auto ffmpeg = FfmpegDecode("-f kvag", dir.File("in.kvag"), dir.File("out.raw"));
    ASSERT_EQ(ffmpeg.size(), ours.size());
    const double ffmpegSnr = SnrDb(ours, ffmpeg);

    // spandsp's DVI4 reads the RFC 3551 block header (predicted sample, step
    // index, reserved) first: ours starts from zero.
    std::vector<std::uint8_t> dvi4 = {0, 0, 0, 0};
    dvi4.insert(dvi4.end(), stream.begin(), stream.end());
    ima_adpcm_state_t* ref = ima_adpcm_init(nullptr, IMA_ADPCM_DVI4, 0);
    std::vector<std::int16_t> spandsp(ours.size() + 16);
    const int n = ima_adpcm_decode(ref, spandsp.data(), dvi4.data(), static_cast<int>(dvi4.size()));
    ima_adpcm_free(ref);
    spandsp.resize(n);
    ASSERT_EQ(spandsp.size(), ours.size());
    const double spandspSnr = SnrDb(ours, spandsp);
    std::printf("IMA ADPCM: ours/input %.1f dB, ffmpeg/ours %.1f dB, spandsp/ours %.1f dB\n",
                SnrDb(Speech8k(), ours), ffmpegSnr, spandspSnr);
    EXPECT_EQ(ffmpeg, ours);
    EXPECT_EQ(spandsp, ours);
    (void)ffmpegSnr;
    (void)spandspSnr;
}

TEST(Interop, SpeexDecodedBySpeexdec)
{
    TempDir dir;
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wideband" : "narrowband");
        const int kind = wide ? 7 : 6;
        const int rate = wide ? 16000 : 8000;
        const int frameBytes = rate * 40 / 1000;
        const auto speech = test_signal::MakeSpeech(rate, 3000);
        const auto frames = EncodeStream(kind, frameBytes, speech);
        for (const auto& f : frames)
            ASSERT_EQ(f.size(), wide ? 70u : 38u);
        const auto ours = DecodeStream(kind, frameBytes, frames);

        ogg_writer::WriteSpeexFile(dir.File("in.spx"), rate, wide, frameBytes / 2, frames);
        ASSERT_TRUE(peer_tools::Run("speexdec '" + dir.File("in.spx") + "' '" + dir.File("out.raw") + "'"));
        const auto theirs = peer_tools::ReadPcm(dir.File("out.raw"));
        ASSERT_GE(theirs.size() + frameBytes, ours.size());
        int shift = 0;
        const double agree = AlignedSnr(ours, theirs, frameBytes, &shift);
        // Speex delays its output by its look-ahead; compare at the best shift.
        int inputShift = 0;
        const double toInput = AlignedSnr(speech, ours, frameBytes, &inputShift);
        std::printf("Speex %s: ours/input %.1f dB (delay %d), speexdec/ours %.1f dB (shift %d)\n",
                    wide ? "wideband" : "narrowband", toInput, inputShift, agree, shift);
        // speexdec runs the same library: the two agree to rounding.
        EXPECT_GT(agree, 90.0);
        // A CELP waveform says little by SNR; it must follow the loudness.
        std::vector<std::int16_t> aligned(ours.begin() + inputShift, ours.end());
        EXPECT_GT(test_signal::EnvelopeCorrelation(speech, aligned, frameBytes / 2), 0.97);
        EXPECT_GT(toInput, 2.0);
    }
}

TEST(Interop, G729DecodedByFfmpeg)
{
    TempDir dir;
    const auto frames = EncodeStream(16, 320, Speech8k());
    for (const auto& f : frames)
        ASSERT_EQ(f.size(), 20u);
    const auto ours = DecodeStream(16, 320, frames);
    peer_tools::WriteFile(dir.File("in.g729"), Concat(frames));
    const auto theirs = FfmpegDecode("-f g729", dir.File("in.g729"), dir.File("out.raw"));
    ASSERT_EQ(theirs.size(), ours.size());
    const double agree = SnrDb(ours, theirs);
    int shift = 0;
    const double toInput = AlignedSnr(Speech8k(), ours, 80, &shift);
    std::printf("G.729A: ours/input %.1f dB (delay %d), ffmpeg/ours %.1f dB\n", toInput, shift, agree);
    // ffmpeg decodes with the full G.729 post-filter, ours with Annex A's.
    EXPECT_GT(agree, 20.0);
    std::vector<std::int16_t> aligned(ours.begin() + shift, ours.end());
    EXPECT_GT(test_signal::EnvelopeCorrelation(Speech8k(), aligned, 80), 0.97);
    EXPECT_GT(toInput, 2.0);
}

// RFC 3952 storage files ("#!iLBC20" or "#!iLBC30" and the frames) decoded
// by ffmpeg's iLBC decoder, which has no enhancer: against our decoder with
// the enhancer off the two agree closely; the codec set's decoder (enhancer
// on, 40 or 80 samples later) still agrees within a smaller margin. The
// first three frames are left out: ffmpeg starts from another state.
TEST(Interop, IlbcDecodedByFfmpeg)
{
    TempDir dir;
    for (int ms : {20, 30}) {
        SCOPED_TRACE(ms);
        const int samples = ms * 8;
        const int bytes = ms == 20 ? 38 : 50;
        const auto& speech = Speech8k();
        const auto frames = EncodeStream(5, samples * 2, speech);
        const auto enhanced = DecodeStream(5, samples * 2, frames);

        IlbcDecoderInst plain;
        ASSERT_TRUE(initDecode(plain, ms, false));
        std::vector<std::int16_t> ours;
        std::vector<std::uint8_t> file;
        const std::string header = ms == 20 ? "#!iLBC20\n" : "#!iLBC30\n";
        file.insert(file.end(), header.begin(), header.end());
        for (const auto& f : frames) {
            ASSERT_EQ(f.size(), static_cast<std::size_t>(bytes));
            file.insert(file.end(), f.begin(), f.end());
            float block[240];
            iLBC_decode(block, f.data(), plain, 1);
            for (int i = 0; i < samples; ++i)
                ours.push_back(static_cast<std::int16_t>(
                    std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, block[i])))));
        }
        peer_tools::WriteFile(dir.File("in.ilbc"), file);
        const auto ffmpeg = FfmpegDecode("-f ilbc", dir.File("in.ilbc"), dir.File("out.raw"));
        ASSERT_EQ(ffmpeg.size(), ours.size());

        const std::size_t skip = 3 * samples;
        const int delay = ms == 20 ? 40 : 80;
        const std::vector<std::int16_t> aligned(enhanced.begin() + delay, enhanced.end());
        const double plainSnr = SnrDb(ffmpeg, ours, skip);
        const double enhancedSnr = SnrDb(ffmpeg, aligned, skip);
        std::printf("iLBC %d ms: ffmpeg/ours %.1f dB (enhancer off), %.1f dB (on); to input: ours %.1f, "
                    "ffmpeg %.1f, enhanced %.1f dB\n",
                    ms, plainSnr, enhancedSnr, SnrDb(speech, ours, skip), SnrDb(speech, ffmpeg, skip),
                    SnrDb(speech, aligned, skip));
        EXPECT_GT(plainSnr, 30.0);    // measured 34.8 dB in both modes
        EXPECT_GT(enhancedSnr, 14.0); // measured 17.5 dB
        EXPECT_GT(test_signal::EnvelopeCorrelation(speech, ffmpeg, 80), 0.97);
        EXPECT_GT(test_signal::EnvelopeCorrelation(speech, aligned, 80), 0.97);
        EXPECT_GT(SnrDb(speech, ffmpeg, skip), 1.5);
    }
}
