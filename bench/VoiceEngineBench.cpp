// The voice path of one call through the engine, per 20 ms frame, beside the
// same units called directly: capture -> encode -> the owner's frame
// call-back, and the received frame -> size check -> decode -> jitter buffer,
// for G.711 A-law at 8 kHz and Speex wide band at 16 kHz. The engine runs on
// device doubles whose microphone has no thread of its own (the benchmark
// hands it the frames), so the difference between the two rows is what the
// engine adds per frame to the codec and the jitter buffer's entry. The
// per-frame processing of the audio layer (echo control, noise suppression)
// is not in either row: it comes with the audio devices. Run pinned to one
// core (taskset -c 0 bench_voice_engine).
#include "voice/CodecKind.h"
#include "voice/EngineLock.h"
#include "voice/VoipTransport.h"

#include "dsp/DcFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
    void RegisterEngine(int, CQuvBase*) override {}
    void UnregisterEngine(int) override {}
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

} // namespace

BENCHMARK(BM_EnginePath)->Arg(kCodecG711ALaw)->Arg(kCodecSpeexWide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitsAlone)->Arg(kCodecG711ALaw)->Arg(kCodecSpeexWide)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
