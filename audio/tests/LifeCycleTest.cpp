// Every unit: Init allocates, the per-frame operation allocates nothing, and
// Init / Release pairs can be repeated (Release twice included).
#include "audio/ComfortNoise.h"
#include "dsp/DcFilter.h"
#include "audio/DtmfDetector.h"
#include "audio/EchoControl.h"
#include "audio/MicResample.h"
#include "audio/NoiseSuppressor.h"
#include "audio/SpeakerBufBase.h"
#include "audio/SpeakerBufferResampler.h"
#include "audio/SpeakerResample.h"
#include "audio/SpectralVad.h"
#include "audio/tests/AudioTestSupport.h"
#include "dsp/DspArray.h"

#include <gtest/gtest.h>

#include <functional>

using namespace audio_test;

namespace {

// Drives ten audio units through one shared loop, at 8000 and at 16000 Hz. Each unit is reduced to
// a table row of three closures over a local object, so the loop needs no knowledge of their
// differing signatures. It compares the DSP allocation counter from just after Init with its value
// after a run of frames, then releases and starts over on the same object. The callback here plays
// the device behind the speaker history: it takes every byte offered and reports no underrun.
void DeviceTakesAll(void*, const uint8_t*, int length, int& written, bool& underrun)
{
    written = length;
    underrun = false;
}

// The closures capture by reference, so a row is valid only while the objects and buffers of its
// rate's pass are in scope.
struct Unit
{
    const char* name;
    std::function<bool()> init;
    std::function<void()> frame; // one working-size frame
    std::function<void()> release;
};

TEST(AudioLifeCycle, FramesAllocateNothingAndInitReleaseRepeats)
{
    for (int rate : {8000, 16000}) {
        // 20 ms of samples: 160 at 8000 Hz, 320 at 16000 Hz.
        const int n = rate / 50;
        const std::vector<int16_t> pcm = Tone(rate, 697, 0.3, n);
        // Read as 16-bit stereo, the 960 values are 480 per channel, which is 10 ms at 48000 Hz.
        const std::vector<int16_t> pcm48 = Tone(48000, 697, 0.3, 960);
        std::vector<float> f(n, 0.1f);
        CMicResample mic;
        CSpeakerResample speaker;
        CSpeakerBufferResampler buffer;
        CSpectralVad vad;
        CDcFilter dc;
        CComfortNoise cn;
        CDtmfDetector dtmf;
        CNoiseSuppressor ns;
        CEchoControl echo;
        CSpeakerBufBase history;
        const std::vector<int16_t> stream = Tone(rate, 300, 0.3, 4 * n);
        const Unit units[] = {
            {"mic", [&] { return mic.Init(nullptr, MakePcmFormat(2, 48000, 16), rate); },
             [&] {
                 const int16_t* out;
                 int count;
                 mic.Convert(reinterpret_cast<const uint8_t*>(pcm48.data()), 2 * 960, out, count);
                 EXPECT_GT(count, 0);
             },
             [&] { mic.Release(); }},
            {"speaker", [&] { return speaker.Init(nullptr, MakePcmFormat(2, 44100, 24), rate); },
             [&] {
                 const uint8_t* data;
                 int bytes;
                 speaker.Process(44100.0, pcm.data(), n, data, bytes);
                 EXPECT_GT(bytes, 0);
             },
             [&] { speaker.Release(); }},
            {"speaker buffer", [&] { return buffer.Init(nullptr, rate, n); },
             [&] {
                 const int16_t* frame;
                 int consumed;
                 buffer.Resample(1.001, stream.data(), int(stream.size()), frame, consumed);
                 EXPECT_GT(consumed, 0);
             },
             [&] { buffer.Release(); }},
            {"vad", [&] { return vad.Init(rate, n); },
             [&] {
                 float level, peak, noise;
                 vad.Process(f.data(), level, peak, noise);
             },
             [&] { vad.Release(); }},
            {"dc", [&] { return dc.Init(rate, n); },
             [&] {
                 // The filter gets a writable pointer, so it works on a copy and pcm stays as it
                 // was for the other units. f is passed directly: whatever is written to it
                 // carries over to later frames and rows.
                 std::vector<int16_t> x = pcm;
                 dc.Process(x.data(), n);
                 dc.Process(f.data(), n);
             },
             [&] { dc.Release(); }},
            {"comfort noise", [&] { return cn.Init(nullptr, n); },
             [&] {
                 cn.Learn(f.data());
                 cn.NextSample();
             },
             [&] { cn.Release(); }},
            {"dtmf", [&] { return dtmf.Init(nullptr, n, rate); },
             [&] {
                 char digit;
                 dtmf.Process(pcm.data(), digit);
             },
             [&] { dtmf.Release(); }},
            {"noise suppressor", [&] { return ns.Init(nullptr, n, n / 10); },
             [&] { ns.Process(f.data(), true); }, [&] { ns.Release(); }},
            {"echo control", [&] { return echo.Init(nullptr, rate, n); },
             [&] {
                 // These vectors use the heap on each frame, so the check below holds only as long
                 // as DspAllocationCount leaves plain vectors out.
                 std::vector<float> mic = f, err(n);
                 double drift = 1.0;
                 echo.Process(f.data(), mic.data(), err.data(), drift);
             },
             [&] { echo.Release(); }},
            {"speaker history",
             [&] { return history.Init(nullptr, nullptr, &history, &DeviceTakesAll, rate, 3000, 20, 80); },
             [&] {
                 // The length is in bytes: n samples of 16 bits make 2 * n.
                 history.WriteFrame(reinterpret_cast<const uint8_t*>(pcm.data()), 2 * n);
                 bool noData, underrun;
                 history.GetLastSpeakerFrame(uint32_t(history.Total()), noData, underrun);
             },
             [&] { history.Release(); }},
        };
        for (const Unit& u : units) {
            SCOPED_TRACE(std::string(u.name) + " at " + std::to_string(rate));
            // Rounds two and three call Init on an object already released twice, so state left
            // behind by Release would show here.
            for (int round = 0; round < 3; ++round) {
                ASSERT_TRUE(u.init());
                // Must be read after init, whose own allocations would otherwise count against the
                // frames.
                const long before = DspAllocationCount();
                // Twenty frames also reach buffers that a unit would only allocate after its first
                // frame.
                for (int i = 0; i < 20; ++i) {
                    u.frame();
                }
                EXPECT_EQ(DspAllocationCount(), before) << "a frame allocated";
                u.release();
                u.release();
            }
        }
    }
}

} // namespace
