// The voice path of one call through the engine, per 20 ms frame, beside the
// same units called directly: capture -> encode -> the owner's frame
// call-back, and the received frame -> size check -> decode -> jitter buffer,
// for G.711 A-law at 8 kHz and Speex wide band at 16 kHz. The engine runs on
// device doubles whose microphone has no thread of its own (the benchmark
// hands it the frames), so the difference between the two rows is what the
// engine adds per frame to the codec and the jitter buffer's entry. The
// per-frame processing of the audio layer (echo control, noise suppression)
// is not in either row: it comes with the audio devices.
//
// BM_EngineBesideNative runs the whole per-call path of the send and receive
// sides with that processing: the engine with the audio layer's per-frame
// processing (echo control with its suppression and noise suppressor, gain
// control, limiter) beside the same path from the native libraries
// (speexdsp's echo canceller and preprocessor with denoise and VAD, the same
// codec, speexdsp's jitter buffer), both on the same frames, in a random
// order each frame; the counters are each side's time per 20 ms frame and
// their ratio. Each side's echo canceller gets as its far end what that
// side's own jitter buffer played last (the engine's processing reads the
// frame its speaker was given; the native path is handed its own), so both
// cancel the same kind of echo rather than one of them a silent speaker. The
// device resampling is bench_call_path's. Run pinned to one core
// (taskset -c 0 bench_voice_engine).
#include "audio/EngineProcessing.h"
#include "voice/CodecKind.h"
#include "voice/EngineLock.h"
#include "voice/VoipTransport.h"

#include "dsp/DcFilter.h"

#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>
#include <speex/speex_jitter.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

class CBenchMicrophone final : public IVoiceMicrophone
{
public:
    bool Init(IEngineLock*, int, int, int, IVoiceCaptureSink*) override { return true; }
    bool Start() override { return m_running = true; }
    bool IsRunning() override { return m_running; }
    void Stop() override { m_running = false; }
    void SetSpeakerMute(bool) override {}
    bool GetSpeakerMute() override { return false; }
    int InsertSound(const int16_t*, int, int, int, int) override { return 0; }
    int StopSound() override { return 0; }

private:
    bool m_running = false;
};

class CBenchSpeaker final : public IVoiceSpeaker
{
public:
    bool Init(int, int, int) override { return true; }
    void Stop() override {}
    void SetRunning(bool) override {}
    bool GetRunning() override { return true; }
    int GetBufferedBytes() override { return 3200; }
    int Write(const uint8_t*, int bytes) override { return bytes; }
};

class CBenchDevices final : public IVoiceDeviceFactory
{
public:
    bool DeviceName(int, int, std::string& name) override
    {
        name = "bench";
        return true;
    }
    std::unique_ptr<IVoiceMicrophone> CreateMicrophone() override
    {
        return std::make_unique<CBenchMicrophone>();
    }
    std::unique_ptr<IVoiceSpeaker> CreateSpeaker() override { return std::make_unique<CBenchSpeaker>(); }
    std::unique_ptr<IVoiceFrameProcessing> CreateProcessing() override
    {
        return processing ? std::make_unique<CEngineProcessing>(true) : nullptr;
    }
    void RegisterEngine(int, CQuvBase*) override {}
    void UnregisterEngine(int) override {}

    bool processing = false;
};

std::vector<int16_t> Voiced(int rate)
{
    std::vector<int16_t> s(size_t(rate) / 50);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        s[i] =
            int16_t(6000 * std::sin(2 * 3.14159265 * 140 * t) + 2000 * std::sin(2 * 3.14159265 * 1130 * t));
    }
    return s;
}

struct TSent
{
    uint8_t frame[2048];
    int length = 0;
    static void Keep(void* user, const uint8_t* buffer, int length)
    {
        auto* s = static_cast<TSent*>(user);
        s->length = length;
        std::copy(buffer, buffer + length, s->frame);
    }
};

void BM_EnginePath(benchmark::State& state)
{
    const int kind = int(state.range(0));
    CBenchDevices devices;
    CVoipTransport t(&devices);
    TSent sent;
    t.Init(nullptr, nullptr, nullptr, 12, 20, 0, 0, nullptr, nullptr, &TSent::Keep, nullptr);
    if (!t.Start(kind, &sent)) {
        state.SkipWithError("start failed");
        return;
    }
    std::vector<int16_t> frame = Voiced(CodecSampleRate(kind));
    uint16_t sequence = 0;
    for (auto _ : state) {
        t.ProcessCapturedFrame(frame.data(), int(frame.size() * 2));
        t.WriteFrame(sent.frame + 12, sent.length - 12, sequence++);
        benchmark::DoNotOptimize(sent.length);
    }
    t.Stop();
}

void BM_UnitsAlone(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const int frameBytes = CodecFrameBytes(kind);
    CVocoder codec;
    codec.Init(kind, frameBytes);
    CDcFilter dc;
    dc.Init(CodecSampleRate(kind), frameBytes / 2);
    std::vector<int16_t> frame = Voiced(CodecSampleRate(kind));
    std::vector<uint8_t> encoded(2048);
    std::vector<int16_t> decoded(static_cast<size_t>(frameBytes));
    for (auto _ : state) {
        int n = 0;
        codec.Encode(frame.data(), frameBytes, encoded.data(), n);
        int out = 0;
        codec.Decode(encoded.data(), n, decoded.data(), frameBytes, out);
        dc.Process(decoded.data(), out / 2);
        benchmark::DoNotOptimize(decoded.data());
    }
}

using BenchClock = std::chrono::steady_clock;

double Us(BenchClock::time_point a, BenchClock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// The same path from the native libraries at one rate.
struct TNative
{
    TNative(int kind) : rate(CodecSampleRate(kind)), n(rate / 50)
    {
        echo = speex_echo_state_init(n, rate * 128 / 1000);
        speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
        pre = speex_preprocess_state_init(n, rate);
        int on = 1;
        speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_VAD, &on);
        speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
        jitter = jitter_buffer_init(n);
        codec.Init(kind, n * 2);
        out.resize(size_t(n));
        decoded.resize(size_t(n));
        played.assign(size_t(n), 0);
    }
    ~TNative()
    {
        speex_preprocess_state_destroy(pre);
        speex_echo_state_destroy(echo);
        jitter_buffer_destroy(jitter);
    }
    // Capture -> echo (against the frame played last) -> preprocess -> encode;
    // the packet -> decode -> jitter buffer in and out.
    bool Frame(const int16_t* mic)
    {
        speex_echo_cancellation(echo, mic, played.data(), out.data());
        speex_preprocess_run(pre, out.data());
        int bytes = 0;
        codec.Encode(out.data(), n * 2, packet, bytes);
        int decodedBytes = 0;
        codec.Decode(packet, bytes, decoded.data(), n * 2, decodedBytes);
        JitterBufferPacket in{};
        in.data = reinterpret_cast<char*>(decoded.data());
        in.len = uint32_t(decodedBytes);
        in.timestamp = timestamp;
        in.span = uint32_t(n);
        jitter_buffer_put(jitter, &in);
        JitterBufferPacket got{};
        got.data = reinterpret_cast<char*>(played.data());
        got.len = uint32_t(played.size() * sizeof(int16_t));
        spx_int32_t offset = 0;
        const int result = jitter_buffer_get(jitter, &got, n, &offset);
        jitter_buffer_tick(jitter);
        if (result != JITTER_BUFFER_OK)
            std::fill(played.begin(), played.end(), int16_t(0)); // the speaker plays silence
        timestamp += uint32_t(n);
        return bytes > 0 && decodedBytes == n * 2 && result != JITTER_BUFFER_INTERNAL_ERROR;
    }

    int rate;
    int n;
    SpeexEchoState* echo = nullptr;
    SpeexPreprocessState* pre = nullptr;
    JitterBuffer* jitter = nullptr;
    CVocoder codec;
    std::vector<int16_t> out, decoded, played;
    uint8_t packet[2048];
    uint32_t timestamp = 0;
};

void BM_EngineBesideNative(benchmark::State& state)
{
    const int kind = int(state.range(0));
    CBenchDevices devices;
    devices.processing = true;
    CVoipTransport t(&devices);
    TSent sent;
    t.Init(nullptr, nullptr, nullptr, 12, 20, 0, 0, nullptr, nullptr, &TSent::Keep, nullptr);
    if (!t.Start(kind, &sent) || !t.Processing()) {
        state.SkipWithError("start failed");
        return;
    }
    t.Processing()->SetProcessingFlag(true);
    TNative native(kind);
    const std::vector<int16_t> voiced = Voiced(CodecSampleRate(kind));
    std::vector<int16_t> frame(voiced.size());
    std::mt19937 order(7);
    double engineUs = 0.0, nativeUs = 0.0;
    uint16_t sequence = 0;
    for (auto _ : state) {
        auto engineFrame = [&] {
            frame = voiced; // processed in place
            const auto a = BenchClock::now();
            t.ProcessCapturedFrame(frame.data(), int(frame.size() * 2));
            t.WriteFrame(sent.frame + 12, sent.length - 12, sequence++);
            engineUs += Us(a, BenchClock::now());
        };
        auto nativeFrame = [&] {
            const auto a = BenchClock::now();
            if (!native.Frame(voiced.data()))
                state.SkipWithError("the native path failed");
            nativeUs += Us(a, BenchClock::now());
        };
        if (order() & 1) {
            engineFrame();
            nativeFrame();
        } else {
            nativeFrame();
            engineFrame();
        }
        if (sent.length <= 12)
            state.SkipWithError("the engine sent nothing");
    }
    t.Stop();
    state.counters["engine_us"] = benchmark::Counter(engineUs, benchmark::Counter::kAvgIterations);
    state.counters["native_us"] = benchmark::Counter(nativeUs, benchmark::Counter::kAvgIterations);
    state.counters["engine_over_native"] = nativeUs > 0.0 ? engineUs / nativeUs : 0.0;
}

} // namespace

BENCHMARK(BM_EngineBesideNative)->Arg(kCodecG711ALaw)->Arg(kCodecSpeexWide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnginePath)->Arg(kCodecG711ALaw)->Arg(kCodecSpeexWide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitsAlone)->Arg(kCodecG711ALaw)->Arg(kCodecSpeexWide)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
