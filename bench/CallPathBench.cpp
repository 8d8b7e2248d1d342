// One call's voice path per 20 ms frame, ours beside the same path built
// from speexdsp, the reference codec library and libsoxr, on the same frames,
// at 16 kHz (Speex wide band) and at 8 kHz (G.711 A-law):
//
//   capture resampling   a 48 kHz device to the engine rate (CMicResample | soxr)
//   echo chain           the per-frame computation with echo control, its
//                        suppression, noise suppressor and voice activity
//                        (CAudioComputation on the simulated device pair |
//                        speex_echo + speex_preprocess with denoise and VAD)
//   codec                encode and decode: Speex wide band, quality 8,
//                        enhancer on (both libspeex); G.711 A-law (ours |
//                        spandsp's)
//   jitter buffer        one packet in, one frame out (CJitterBuffer on
//                        simulated time | speexdsp's jitter buffer)
//   play-out resampling  the engine rate to a 48 kHz device (CSpeakerResample | soxr)
//
// Each frame runs both paths in a random order, and each stage's output is
// checked (sample counts, a packet per frame, a frame out of each jitter
// buffer); the echo chains' ERLE is reported so that a chain that did
// nothing shows. soxr runs in its low-quality mode, its cheapest: its stop
// band lies 58 to 64 dB down and its -1 dB edge at 78 % of the lower rate's
// half. Our capture keeps its pass band to 90 % and everything from the
// half on 80 dB down; our play-out is flat to 90 % and stops 60 dB down from
// the half on. Run pinned to one core: taskset -c 0 bench_call_path.
//
//   bench_call_path [--corpus DIR] [--passes N]
#include "audio/MicResample.h"
#include "audio/SpeakerResample.h"
#include "audio/WaveFormat.h"
#include "audio/tool/EchoScenario.h"
#include "voice/G711Codec.h"
#include "voice/SpeexCodec.h"
#include "voice/tests/JitterSim.h"

#include <soxr.h>
#include <speex/speex.h>
#include <speex/speex_echo.h>
#include <speex/speex_jitter.h>
#include <speex/speex_preprocess.h>
extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace jitter_sim;

namespace {

constexpr int kDeviceRate = 48000;
constexpr int kDeviceN = kDeviceRate / 50;
constexpr int kMaxN = 320; // samples of 20 ms at the highest engine rate
constexpr int kStages = 5;
const char* const kStageNames[kStages] = {"capture resampling", "echo chain", "codec encode + decode",
                                          "jitter buffer", "play-out resampling"};

// One path: its engine rate and codec.
struct TPath
{
    int rate;
    bool wide;            // Speex wide band; else G.711 A-law
    const char* scenario; // of the echo corpus
    const char* title;    // the table's
    const char* referenceName;
    int N() const { return rate / 50; }
};

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_call_path: %s\n", what);
    std::exit(1);
}

using Clock = std::chrono::steady_clock;
double Us(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// The device speaker behind our jitter buffer: converts what it is given
// to the device's rate, as the wave-out speaker does, and plays in the
// simulated clock's time.
class CResamplingSpeaker final : public CJitterBufferPlayout
{
public:
    CResamplingSpeaker(IMsCounter& clock, int rate) : m_clock(clock), m_rate(rate)
    {
        if (!m_resample.Init(nullptr, MakePcmFormat(1, kDeviceRate, 16), rate)) {
            Fail("CSpeakerResample::Init");
        }
    }
    int GetBufferedBytes() override
    {
        Drain();
        return int(2 * m_buffered);
    }
    int Write(const uint8_t* data, int bytes) override
    {
        Drain();
        const auto begin = Clock::now();
        const uint8_t* out = nullptr;
        int outBytes = 0;
        m_resample.Process(double(kDeviceRate), reinterpret_cast<const int16_t*>(data), bytes / 2, out,
                           outBytes);
        playoutUs += Us(begin, Clock::now());
        deviceSamples += outBytes / 2;
        m_buffered += bytes / 2;
        written += bytes / 2;
        return bytes;
    }
    double playoutUs = 0;
    long deviceSamples = 0;
    long written = 0;

private:
    void Drain()
    {
        const uint32_t now = m_clock.ReadMs();
        const long played = long(uint32_t(now - m_last)) * m_rate / 1000;
        m_last = now;
        m_buffered = played >= m_buffered ? 0 : m_buffered - played;
    }
    IMsCounter& m_clock;
    int m_rate;
    CSpeakerResample m_resample;
    uint32_t m_last = 0;
    long m_buffered = 0;
};

struct TOurs
{
    TOurs(const TPath& path, const TEchoScenario& s, TDevicePairConfig config)
        : n(path.N()), wide(path.wide), clock(1000), speaker(clock, path.rate), sim(config)
    {
        const bool codec = wide ? speexEncoder.Init(true, 2 * n) && speexDecoder.Init(true)
                                : alawEncoder.Init(2 * n) && alawDecoder.Init(2 * n);
        if (!mic.Init(nullptr, MakePcmFormat(1, kDeviceRate, 16), path.rate) || !codec ||
            !sim.Start(s.far.data(), s.far.size())) {
            Fail("our path did not start");
        }
        jitter.SetManualStepping(true);
        if (!jitter.Init(nullptr, nullptr, &speaker, 0, path.rate, 16, 2 * n, 65, 12)) {
            Fail("CJitterBuffer::Init");
        }
        jitter.BeginWait();
    }
    ~TOurs() { jitter.Stop(); }

    void Encode(const int16_t* pcm, uint8_t* packet, int& bytes)
    {
        if (wide) {
            speexEncoder.Encode(pcm, 2 * n, packet, bytes);
        } else {
            alawEncoder.Encode(pcm, 2 * n, packet, bytes);
        }
    }
    void Decode(const uint8_t* packet, int bytes, int16_t* pcm, int& pcmBytes)
    {
        if (wide) {
            speexDecoder.Decode(packet, bytes, pcm, 2 * n, pcmBytes);
        } else {
            alawDecoder.Decode(packet, bytes, pcm, 2 * n, pcmBytes);
        }
    }

    int n;
    bool wide;
    CMicResample mic;
    CFakeCounter clock;
    CResamplingSpeaker speaker;
    CDevicePairSim sim;
    CSpeexEncoder speexEncoder;
    CSpeexDecoder speexDecoder;
    CG711Encoder alawEncoder{CG711Encoder::Law::ALaw};
    CG711Decoder alawDecoder{CG711Decoder::Law::ALaw};
    CJitterBuffer jitter{&clock};
    uint32_t now = 1000;
    uint16_t sequence = 0;
};

struct TReference
{
    explicit TReference(const TPath& path) : n(path.N()), wide(path.wide)
    {
        const int rate = path.rate;
        soxr_error_t error = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER; // as ours: rounded, the same from run to run
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_LQ, 0);
        down = soxr_create(kDeviceRate, rate, 1, &error, &io, &q, nullptr);
        up = soxr_create(rate, kDeviceRate, 1, &error, &io, &q, nullptr);
        echo = speex_echo_state_init(n, rate * 128 / 1000);
        int r = rate;
        speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
        pre = speex_preprocess_state_init(n, rate);
        int on = 1;
        speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_VAD, &on);
        speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
        if (wide) {
            encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
            decoder = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
            int quality = 8;
            speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
            speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
            speex_bits_init(&encodeBits);
            speex_bits_init(&decodeBits);
        }
        jitter = jitter_buffer_init(n);
        if (!down || !up || !echo || !pre || (wide && (!encoder || !decoder)) || !jitter) {
            Fail("the reference path did not start");
        }
    }
    ~TReference()
    {
        soxr_delete(down);
        soxr_delete(up);
        speex_preprocess_state_destroy(pre);
        speex_echo_state_destroy(echo);
        if (wide) {
            speex_encoder_destroy(encoder);
            speex_decoder_destroy(decoder);
            speex_bits_destroy(&encodeBits);
            speex_bits_destroy(&decodeBits);
        }
        jitter_buffer_destroy(jitter);
    }

    // Encode and decode one frame; false when no packet or no frame came of it.
    bool Codec(const int16_t* pcm, int16_t* decoded, int& packetBytes)
    {
        if (wide) {
            char packet[2 * kMaxN];
            speex_bits_reset(&encodeBits);
            speex_encode_int(encoder, const_cast<int16_t*>(pcm), &encodeBits);
            packetBytes = speex_bits_write(&encodeBits, packet, sizeof(packet));
            speex_bits_read_from(&decodeBits, packet, packetBytes);
            return packetBytes > 0 && speex_decode_int(decoder, &decodeBits, decoded) == 0;
        }
        uint8_t packet[kMaxN];
        for (int i = 0; i < n; ++i) {
            packet[i] = linear_to_alaw(pcm[i]);
        }
        for (int i = 0; i < n; ++i) {
            decoded[i] = alaw_to_linear(packet[i]);
        }
        packetBytes = n;
        return true;
    }

    int n;
    bool wide;
    soxr_t down = nullptr;
    soxr_t up = nullptr;
    SpeexEchoState* echo = nullptr;
    SpeexPreprocessState* pre = nullptr;
    void* encoder = nullptr;
    void* decoder = nullptr;
    SpeexBits encodeBits{}, decodeBits{};
    JitterBuffer* jitter = nullptr;
    uint32_t timestamp = 0;
};

struct TTotals
{
    double stage[kStages] = {};
    double path = 0;
};

// One 20 ms frame through our path: device capture in, what the device
// plays out counted. Returns the capture after the echo chain (for ERLE).
void OursFrame(TOurs& o, const int16_t* device, int16_t* captured, TTotals& t)
{
    const int n = o.n;
    const auto t0 = Clock::now();
    const int16_t* samples = nullptr;
    int count = 0;
    o.mic.Convert(reinterpret_cast<const uint8_t*>(device), 2 * kDeviceN, samples, count);
    const auto t1 = Clock::now();
    if (count != n) {
        Fail("capture resampling: not one frame");
    }
    std::memcpy(captured, samples, sizeof(int16_t) * size_t(n));
    o.sim.Frame(captured);
    const auto t2 = Clock::now();
    uint8_t packet[2 * kMaxN];
    int packetBytes = 0;
    o.Encode(captured, packet, packetBytes);
    int16_t decoded[kMaxN];
    int decodedBytes = 0;
    o.Decode(packet, packetBytes, decoded, decodedBytes);
    const auto t3 = Clock::now();
    if (packetBytes <= 0 || decodedBytes != 2 * n) {
        Fail("codec: no packet or no frame");
    }
    const double before = o.speaker.playoutUs;
    o.now += 20;
    o.clock.Set(o.now);
    if (o.jitter.Put(reinterpret_cast<const uint8_t*>(decoded), decodedBytes, o.sequence++, packetBytes) !=
        CJitterBuffer::PutQueued) {
        Fail("jitter buffer refused a packet");
    }
    o.jitter.RunOnce(0);
    o.jitter.BeginWait();
    const auto t4 = Clock::now();
    const double playout = o.speaker.playoutUs - before;
    t.stage[0] += Us(t0, t1);
    t.stage[1] += Us(t1, t2);
    t.stage[2] += Us(t2, t3);
    t.stage[3] += Us(t3, t4) - playout;
    t.stage[4] += playout;
    t.path += Us(t0, t4);
}

void ReferenceFrame(TReference& r, const int16_t* device, int16_t* captured, const int16_t* far, TTotals& t)
{
    const int n = r.n;
    const auto t0 = Clock::now();
    std::size_t done = 0, made = 0;
    soxr_process(r.down, device, kDeviceN, &done, captured, size_t(n), &made);
    const auto t1 = Clock::now();
    if (done != std::size_t(kDeviceN)) {
        Fail("soxr: input left");
    }
    int16_t cancelled[kMaxN];
    speex_echo_cancellation(r.echo, captured, far, cancelled);
    speex_preprocess_run(r.pre, cancelled);
    std::memcpy(captured, cancelled, sizeof(int16_t) * size_t(n));
    const auto t2 = Clock::now();
    int16_t decoded[kMaxN];
    int packetBytes = 0;
    const bool coded = r.Codec(cancelled, decoded, packetBytes);
    const auto t3 = Clock::now();
    if (!coded) {
        Fail("reference codec: no packet or no frame");
    }
    JitterBufferPacket in{};
    in.data = reinterpret_cast<char*>(decoded);
    in.len = uint32_t(2 * n);
    in.timestamp = r.timestamp;
    in.span = uint32_t(n);
    r.timestamp += uint32_t(n);
    jitter_buffer_put(r.jitter, &in);
    int16_t played[kMaxN];
    JitterBufferPacket out{};
    out.data = reinterpret_cast<char*>(played);
    out.len = uint32_t(2 * n);
    const int got = jitter_buffer_get(r.jitter, &out, n, nullptr);
    jitter_buffer_tick(r.jitter);
    if (got != JITTER_BUFFER_OK) {
        std::memset(played, 0, sizeof(played)); // the caller conceals
    }
    const auto t4 = Clock::now();
    int16_t deviceOut[kDeviceN + 16];
    soxr_process(r.up, played, size_t(n), &done, deviceOut, kDeviceN + 16, &made);
    const auto t5 = Clock::now();
    if (done != std::size_t(n)) {
        Fail("soxr: play-out input left");
    }
    t.stage[0] += Us(t0, t1);
    t.stage[1] += Us(t1, t2);
    t.stage[2] += Us(t2, t3);
    t.stage[3] += Us(t3, t4);
    t.stage[4] += Us(t4, t5);
    t.path += Us(t0, t5);
}

void RunPath(const TPath& path, const std::string& corpus, int passes, std::mt19937& order)
{
    TEchoScenario s;
    std::string error;
    if (!LoadEchoScenario(corpus + "/" + path.scenario, s, error)) {
        Fail(error.c_str());
    }
    const int n = path.N();
    // The microphone as a 48 kHz device captured it (soxr's best), the same
    // bytes for both paths. Undithered: soxr's dither to 16 bits draws a new
    // noise in every process, and a canceller 60 dB down works at the level
    // of that noise, so its figures would differ from run to run.
    std::vector<int16_t> device(s.mic.size() * size_t(kDeviceRate / path.rate) + 64);
    {
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
        std::size_t made = 0;
        soxr_oneshot(path.rate, kDeviceRate, 1, s.mic.data(), s.mic.size(), nullptr, device.data(),
                     device.size(), &made, &io, &q, nullptr);
        device.resize(made);
    }
    const int frames = std::min(s.Frames(), int(device.size() / kDeviceN)) - 1;
    TDevicePairConfig config;
    config.rate = path.rate;
    config.latencyMs = 10.0;
    config.jitterMs = 0.5;
    config.agc = true;
    const std::size_t lead = std::size_t(path.rate / 100); // the far end 10 ms ahead, as in bench_echo
    TTotals ours, reference;
    double erleOurs = 0, erleReference = 0;
    for (int pass = 0; pass < passes; ++pass) {
        TOurs o(path, s, config);
        TReference r(path);
        std::vector<int16_t> outOurs(std::size_t(frames) * size_t(n)),
            outReference(std::size_t(frames) * size_t(n));
        std::vector<int16_t> far(static_cast<size_t>(n));
        for (int k = 0; k < frames; ++k) {
            const int16_t* in = device.data() + std::size_t(k) * kDeviceN;
            for (int i = 0; i < n; ++i) {
                const std::size_t j = std::size_t(k) * size_t(n) + size_t(i) + lead;
                far[size_t(i)] = j < s.far.size() ? s.far[j] : 0;
            }
            int16_t* a = outOurs.data() + std::size_t(k) * size_t(n);
            int16_t* b = outReference.data() + std::size_t(k) * size_t(n);
            if (order() & 1) {
                OursFrame(o, in, a, ours);
                ReferenceFrame(r, in, b, far.data(), reference);
            } else {
                ReferenceFrame(r, in, b, far.data(), reference);
                OursFrame(o, in, a, ours);
            }
        }
        if (o.speaker.written < long(frames - 10) * n ||
            o.speaker.deviceSamples < long(frames - 10) * kDeviceN) {
            Fail("our jitter buffer or play-out resampler played too little");
        }
        erleOurs = ErleDb(s, outOurs, 5.0, s.nearStart);
        erleReference = ErleDb(s, outReference, 5.0, s.nearStart);
    }
    if (!(erleOurs > 10.0 && erleReference > 3.0)) {
        Fail("an echo chain did not cancel");
    }
    const double count = double(frames) * passes;
    std::printf("| %s, per 20 ms frame | ours | %s | ours / reference |\n", path.title, path.referenceName);
    std::printf("|---|---|---|---|\n");
    for (int i = 0; i < kStages; ++i) {
        std::printf("| %s | %.1f us | %.1f us | %.2f |\n", kStageNames[i], ours.stage[i] / count,
                    reference.stage[i] / count, ours.stage[i] / reference.stage[i]);
    }
    std::printf("| whole path | %.1f us | %.1f us | %.2f |\n", ours.path / count, reference.path / count,
                ours.path / reference.path);
    std::printf("| calls per core | %.0f | %.0f | |\n", 20000.0 / (ours.path / count),
                20000.0 / (reference.path / count));
    std::printf("echo chains' ERLE (far end alone, after 5 s): ours %.1f dB, reference %.1f dB\n\n", erleOurs,
                erleReference);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::string corpus = BRIVORA_ECHO_CORPUS;
    int passes = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--corpus") == 0 && i + 1 < argc) {
            corpus = argv[++i];
        } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            passes = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "bench_call_path [--corpus DIR] [--passes N]\n");
            return 2;
        }
    }
    const std::string make = std::string("/usr/bin/python3 ") + BRIVORA_SOURCE_DIR +
                             "/audio/tests/corpus/make_corpus.py '" + corpus + "' --size bench";
    if (std::system(make.c_str()) != 0) {
        Fail("could not make the corpus");
    }
    std::mt19937 order(20261214);
    const TPath paths[] = {
        {16000, true, "dt_drift0_16k", "16 kHz, Speex wide band", "speexdsp + libspeex + soxr"},
        {8000, false, "dt_drift0_8k", "8 kHz, G.711 A-law", "speexdsp + spandsp + soxr"},
    };
    for (const TPath& path : paths) {
        RunPath(path, corpus, passes, order);
    }
    return 0;
}
