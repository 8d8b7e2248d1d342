// Encode and decode time of one 20 ms frame for every codec kind, side by
// side with the native reference where one exists: spandsp's G.711, G.726
// and IMA ADPCM, libspeex and bcg729 called directly.

#include "dsp/tests/SpeechSignal.h"
#include "voice/CodecKind.h"
#include "voice/Vocoder.h"

#include <benchmark/benchmark.h>

#include <speex/speex.h>

#include <vector>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
#include <spandsp/g726.h>
#include <spandsp/ima_adpcm.h>
}

namespace {

// The reference benchmarks index the signal with this count, unchecked, so it must hold 50 whole
// frames: the last starts at 49 * 160 = 7840 and ends at sample 8000, or at 16000 with 320-sample
// frames.
constexpr int kFrames = 50; // one second of speech, cycled

// All three signals are built on the first call and live until exit, so the references callers
// keep stay valid. Any rate other than 8000 and 16000 gets the 22050 Hz signal.
const std::vector<std::int16_t>& Speech(int rate)
{
    static const auto s8 = test_signal::MakeSpeech(8000, 1000);
    static const auto s16 = test_signal::MakeSpeech(16000, 1000);
    static const auto s22 = test_signal::MakeSpeech(22050, 1000);
    return rate == 8000 ? s8 : rate == 16000 ? s16 : s22;
}

// Only kind 5 with 30 departs from the codec's default frame: 480 bytes are 240 16-bit samples, 30
// ms at 8 kHz. For other kinds the argument has no effect.
int FrameBytesFor(int kind, int arg)
{
    return kind == 5 && arg == 30 ? 480 : CodecFrameBytes(kind);
}

void OwnEncode(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const int frameBytes = FrameBytesFor(kind, static_cast<int>(state.range(1)));
    const auto& pcm = Speech(CodecSampleRate(kind));
    CVocoder vocoder;
    if (!vocoder.Init(kind, frameBytes)) {
        state.SkipWithError("init");
        return;
    }
    // As large as the PCM frame, which takes it that no packet outgrows its input.
    std::vector<std::uint8_t> out(frameBytes);
    const int samples = frameBytes / 2;
    int f = 0;
    for (auto _ : state) {
        int len = 0;
        // Wraps at the number of whole frames in the signal rather than at kFrames, since frame
        // lengths differ: 8000 samples hold 33 frames of 240, and the 80 left over are never used.
        vocoder.Encode(&pcm[(f++ % (static_cast<int>(pcm.size()) / samples)) * samples], frameBytes,
                       out.data(), len);
        benchmark::DoNotOptimize(len);
    }
}

// Packets are encoded before the timed loop, so only Decode is measured, on successive frames of
// speech rather than on one repeated packet.
void OwnDecode(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const int frameBytes = FrameBytesFor(kind, static_cast<int>(state.range(1)));
    const auto& pcm = Speech(CodecSampleRate(kind));
    CVocoder vocoder;
    if (!vocoder.Init(kind, frameBytes)) {
        state.SkipWithError("init");
        return;
    }
    const int samples = frameBytes / 2;
    std::vector<std::vector<std::uint8_t>> frames;
    // Stops at kFrames or at the last whole frame: with 240 samples a frame, 33 * 240 = 7920 fits
    // in 8000 samples and a 34th does not.
    for (int i = 0; i < kFrames && (i + 1) * samples <= static_cast<int>(pcm.size()); ++i) {
        std::vector<std::uint8_t> out(frameBytes);
        int len = 0;
        vocoder.Encode(&pcm[i * samples], frameBytes, out.data(), len);
        // Trimmed to the encoded length, because Decode is given the vector's size as the packet
        // length.
        out.resize(len);
        frames.push_back(out);
    }
    // 1024 samples are the 2048 bytes passed to Decode as the output's capacity; change both
    // together.
    std::vector<std::int16_t> decoded(1024);
    int f = 0;
    for (auto _ : state) {
        const auto& frame = frames[f++ % frames.size()];
        int len = 0;
        vocoder.Decode(frame.data(), static_cast<int>(frame.size()), decoded.data(), 2048, len);
        benchmark::DoNotOptimize(len);
    }
}

// The second argument matters to kind 5 alone, which runs at both frame lengths; elsewhere 20 is
// just part of the benchmark's name.
void Kinds(benchmark::internal::Benchmark* b)
{
    for (int kind : {1, 2, 3, 4, 6, 7, 9, 10, 11, 12, 16})
        b->Args({kind, 20});
    b->Args({5, 20});
    b->Args({5, 30});
}

BENCHMARK(OwnEncode)->Apply(Kinds);
BENCHMARK(OwnDecode)->Apply(Kinds);

// --- native references --------------------------------------------------------

void RefG711(benchmark::State& state)
{
    const bool alaw = state.range(0) == 1;
    const bool encode = state.range(1) == 0;
    const auto& pcm = Speech(8000);
    std::uint8_t codes[160];
    std::int16_t out[160];
    // Gives the decode case valid codes; it then converts this same first frame in every
    // iteration.
    for (int i = 0; i < 160; ++i)
        codes[i] = alaw ? linear_to_alaw(pcm[i]) : linear_to_ulaw(pcm[i]);
    int f = 0;
    for (auto _ : state) {
        const std::int16_t* in = &pcm[(f++ % kFrames) * 160];
        if (encode) {
            for (int i = 0; i < 160; ++i)
                codes[i] = alaw ? linear_to_alaw(in[i]) : linear_to_ulaw(in[i]);
            benchmark::DoNotOptimize(codes);
        } else {
            for (int i = 0; i < 160; ++i)
                out[i] = alaw ? alaw_to_linear(codes[i]) : ulaw_to_linear(codes[i]);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(RefG711)->Args({1, 0})->Args({1, 1})->Args({4, 0})->Args({4, 1});

void RefG726(benchmark::State& state)
{
    const int bitRate = static_cast<int>(state.range(0));
    const bool encode = state.range(1) == 0;
    const auto& pcm = Speech(8000);
    // The packing differs by rate and must be the same in encoder and decoder, or the codes would
    // be unpacked in the wrong order.
    g726_state_t* enc = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR,
                                  bitRate == 32000 ? G726_PACKING_LEFT : G726_PACKING_RIGHT);
    g726_state_t* dec = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR,
                                  bitRate == 32000 ? G726_PACKING_LEFT : G726_PACKING_RIGHT);
    // Holds 160 samples at 4 bits, the 32000 bit/s case; 16000 bit/s uses 2 bits and fills 40
    // bytes. A higher rate would need a larger buffer.
    std::uint8_t codes[80];
    std::int16_t out[160];
    const int bytes = g726_encode(enc, codes, pcm.data(), 160);
    int f = 0;
    for (auto _ : state) {
        if (encode)
            benchmark::DoNotOptimize(g726_encode(enc, codes, &pcm[(f++ % kFrames) * 160], 160));
        else
            benchmark::DoNotOptimize(g726_decode(dec, out, codes, bytes));
    }
    g726_free(enc);
    g726_free(dec);
}
BENCHMARK(RefG726)->Args({32000, 0})->Args({32000, 1})->Args({16000, 0})->Args({16000, 1});

void RefImaAdpcm(benchmark::State& state)
{
    const bool encode = state.range(0) == 0;
    const auto& pcm = Speech(8000);
    ima_adpcm_state_t* enc = ima_adpcm_init(nullptr, IMA_ADPCM_DVI4, 0);
    ima_adpcm_state_t* dec = ima_adpcm_init(nullptr, IMA_ADPCM_DVI4, 0);
    // At four bits a sample, 160 samples take 80 bytes, so there is room to spare.
    std::uint8_t codes[100];
    std::int16_t out[200];
    const int bytes = ima_adpcm_encode(enc, codes, pcm.data(), 160);
    int f = 0;
    for (auto _ : state) {
        if (encode)
            benchmark::DoNotOptimize(ima_adpcm_encode(enc, codes, &pcm[(f++ % kFrames) * 160], 160));
        else
            benchmark::DoNotOptimize(ima_adpcm_decode(dec, out, codes, bytes));
    }
    ima_adpcm_free(enc);
    ima_adpcm_free(dec);
}
BENCHMARK(RefImaAdpcm)->Arg(0)->Arg(1);

void RefSpeex(benchmark::State& state)
{
    const bool wide = state.range(0) == 7;
    const bool encode = state.range(1) == 0;
    const int samples = wide ? 320 : 160;
    const auto& pcm = Speech(wide ? 16000 : 8000);
    const SpeexMode* mode = speex_lib_get_mode(wide ? SPEEX_MODEID_WB : SPEEX_MODEID_NB);
    void* enc = speex_encoder_init(mode);
    void* dec = speex_decoder_init(mode);
    int q = 8, enh = 1;
    speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &q);
    speex_decoder_ctl(dec, SPEEX_SET_ENH, &enh);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<float> in(samples), out(samples);
    std::vector<char> frame(200);
    for (int i = 0; i < samples; ++i)
        in[i] = pcm[i];
    speex_encode(enc, in.data(), &bits);
    const int bytes = speex_bits_write(&bits, frame.data(), 200);
    std::vector<std::int16_t> pcmOut(samples);
    int f = 0;
    for (auto _ : state) {
        if (encode) {
            const std::int16_t* src = &pcm[(f++ % kFrames) * samples];
            // Refilled for each frame, as speex_encode may overwrite its input. Samples keep their
            // 16-bit range, which is what the float interface expects.
            for (int i = 0; i < samples; ++i)
                in[i] = src[i];
            // Without the reset each frame's bits would be appended to those of the frames before.
            speex_bits_reset(&bits);
            speex_encode(enc, in.data(), &bits);
            benchmark::DoNotOptimize(speex_bits_write(&bits, frame.data(), 200));
        } else {
            // Decoding consumes the bits, so the packet is loaded again each time.
            speex_bits_read_from(&bits, frame.data(), bytes);
            speex_decode(dec, &bits, out.data());
            // The conversion back to 16 bits is timed too, as is the one to float when encoding.
            for (int i = 0; i < samples; ++i)
                pcmOut[i] = static_cast<std::int16_t>(out[i]);
            benchmark::DoNotOptimize(pcmOut.data());
        }
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(enc);
    speex_decoder_destroy(dec);
}
BENCHMARK(RefSpeex)->Args({6, 0})->Args({6, 1})->Args({7, 0})->Args({7, 1});

void RefBcg729(benchmark::State& state)
{
    const bool encode = state.range(0) == 0;
    const auto& pcm = Speech(8000);
    // Zero turns voice activity detection off, so each 80-sample frame encodes to a full 10 bytes.
    // The fixed offset and the decoder's fixed length of 10 rely on that.
    auto* enc = initBcg729EncoderChannel(0);
    auto* dec = initBcg729DecoderChannel();
    std::uint8_t frame[20];
    std::uint8_t len = 0;
    bcg729Encoder(enc, pcm.data(), frame, &len);
    // G.729 works in 10 ms frames, so two of them make up the 20 ms measured: samples 0 to 79 into
    // bytes 0 to 9, samples 80 to 159 into bytes 10 to 19.
    bcg729Encoder(enc, pcm.data() + 80, frame + 10, &len);
    std::int16_t out[160];
    int f = 0;
    for (auto _ : state) {
        if (encode) {
            const std::int16_t* src = &pcm[(f++ % kFrames) * 160];
            bcg729Encoder(enc, src, frame, &len);
            bcg729Encoder(enc, src + 80, frame + 10, &len);
        } else {
            // The three zero flags mark an ordinary speech frame: not lost, not comfort noise.
            bcg729Decoder(dec, frame, 10, 0, 0, 0, out);
            bcg729Decoder(dec, frame + 10, 10, 0, 0, 0, out + 80);
        }
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(frame);
    }
    closeBcg729EncoderChannel(enc);
    closeBcg729DecoderChannel(dec);
}
BENCHMARK(RefBcg729)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
