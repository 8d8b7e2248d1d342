// The voice engine's per-frame processing on real devices: the speaker plays
// into the session's loop sink and the microphone records its monitor, so
// everything the peer says comes straight back as echo. The running engine
// must take it out of what it sends, with the play position and the capture
// times of the devices; its threads end when it stops. Runs for both device
// families (the program runs a second time told Windows XP).
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/AudioDeviceFactory.h"
#include "audio/EngineProcessing.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/PulseTap.h"
#include "audio/tests/EngineFrames.h"
#include "testing/HostPeer.h"
#include "voice/CodecKind.h"
#include "voice/EngineLock.h"
#include "voice/G711Codec.h"
#include "voice/VoiceEngine.h"
#include "dsp/WaveRecordSink.h"

namespace {

using engine_frames::kHeadRoom;
using engine_frames::TSent;

int ProcessThreads()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

double Rms(const std::vector<int16_t>& x, size_t from, size_t to)
{
    double sum = 0.0;
    to = std::min(to, x.size());
    if (to <= from)
        return 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from)) / 32768.0;
}

// Sets the loop's coupling: the monitor's capture volume in per cent.
void SetLoopVolume(int percent)
{
    const std::string done = pulse_tap::TempFile("volume");
    testing_support::HostPeer peer;
    const std::string command = "/usr/bin/pactl -s '" + pulse_tap::Server() + "' set-source-volume " +
                                pulse_tap::kLoopSink + ".monitor " + std::to_string(percent) +
                                "% ; echo done > " + done;
    ASSERT_TRUE(peer.Start({"/bin/sh", "-c", command}));
    EXPECT_TRUE(pulse_tap::WaitForBytes(done, 4, 10000));
    peer.Stop();
    DeleteFileA(testing_support::WindowsPath(done).c_str());
}

// The processing's recording of each microphone frame beside the echo
// reference it was given.
struct TMicSpeaker final : IWaveRecordSink
{
    std::vector<int16_t> mic, reference;
    bool Open(const char*, int, int) override { return true; }
    bool WriteInterleaved(const int16_t* left, const int16_t* right, int n) override
    {
        mic.insert(mic.end(), left, left + n);
        reference.insert(reference.end(), right, right + n);
        return true;
    }
    void Close() override {}
};

// Where the echo in one microphone frame (160 samples from `at`) lies in
// the reference recorded beside it (samples; positive: later in the
// reference), and how well it matches there.
std::pair<long, double> FrameEcho(const TMicSpeaker& r, size_t at, double energy)
{
    constexpr long kReach = 2400, kFrame = 160;
    double best = 0.0;
    long lag = 0;
    for (long k = -kReach; k <= kReach; ++k) {
        const long a = long(at) + k;
        if (a < 0 || a + kFrame > long(r.reference.size()))
            continue;
        double dot = 0.0, there = 0.0;
        for (long i = 0; i < kFrame; ++i) {
            const double y = r.reference[size_t(a + i)];
            dot += double(r.mic[at + size_t(i)]) * y;
            there += y * y;
        }
        const double c = dot / std::sqrt(energy * there + 1.0);
        if (c > best) {
            best = c;
            lag = k;
        }
    }
    return {lag, best};
}

// What the engine sent while the peer spoke, once the loop has settled.
struct TCallResult
{
    double farLevel = 0.0;  // what the peer said
    double sentLevel = 0.0; // what went back during its last seconds
    double idleLevel = 0.0; // sent before the peer spoke
    TMicSpeaker recorded;   // with the processing
};

// One call on the loop: settles, then the peer speaks noise-like speech for
// `seconds` while what the engine sends is kept.
TCallResult RunCall(CAudioDeviceFactory& factory, int seconds)
{
    TCallResult result;
    const int mic = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    const int speaker = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    EXPECT_GE(mic, 0);
    EXPECT_GE(speaker, 0);
    CEngineLock lock;
    TSent sent;
    EXPECT_TRUE(sent.decoder.Init(320));
    CVoiceEngine engine(&factory);
    if (!engine.Init(nullptr, &lock, factory.SessionGuid(), nullptr, kHeadRoom, 20, mic, speaker, &sent,
                     nullptr, &TSent::Frame, false) ||
        !engine.Start(kCodecG711MuLaw, &sent)) {
        ADD_FAILURE() << "engine did not start";
        return result;
    }
    {
        std::scoped_lock l(lock);
        if (auto* processing = dynamic_cast<CEngineProcessing*>(engine.Transport()->Processing())) {
            TAudioRecorders recorders;
            recorders.micSpeaker = &result.recorded;
            processing->Computation().SetRecorders(recorders);
            processing->Computation().SetDiagnosticRecording(CAudioComputation::eMicSpeaker, true, "loop");
        }
    }
    // The capture stream takes a while to flow on a busy machine.
    EXPECT_TRUE(pulse_tap::WaitFor([&] { return sent.Count(); }, 8000, 10000));
    const size_t before = sent.Count();

    // Speech-like: noise in syllables of 200 ms with short pauses.
    std::vector<int16_t> peer = pulse_tap::Noise(size_t(seconds) * 8000);
    for (size_t i = 0; i < peer.size(); ++i)
        if (i % 1760 >= 1600)
            peer[i] = 0;
    result.farLevel = Rms(peer, 0, peer.size());
    CG711Encoder encoder(CG711Encoder::Law::MuLaw);
    EXPECT_TRUE(encoder.Init(320));
    engine_frames::WriteAtPace(engine, lock, encoder, peer);
    const size_t end = sent.Count();
    {
        std::scoped_lock l(lock);
        engine.Stop();
        engine.Stop();
    }
    std::scoped_lock l(sent.m);
    result.idleLevel = Rms(sent.decoded, before > 8000 ? before - 8000 : 0, before);
    // The last two seconds: the filter has had the rest to converge.
    result.sentLevel = Rms(sent.decoded, end > 16000 ? end - 16000 : 0, end);
    return result;
}

TEST(EngineEcho, TheRunningEngineCancelsTheEchoOfACall)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CAudioDeviceFactory factory;
    std::printf("devices: %s\n", factory.CoreAudio() ? "core audio" : "wave API");

    // A room gives the microphone the speaker some 20 dB down; a loop at
    // full level looks like both sides talking at once.
    SetLoopVolume(40);
    // Without the processing the loop sends the peer's speech back, as loud
    // as the room lets it through: the loop works, and it is the processing
    // that takes the echo out.
    factory.SetProcessing(false);
    const TCallResult open = RunCall(factory, 4);
    std::printf("without processing: peer %.1f dB, sent %.1f dB\n", audio_test::Db(open.farLevel),
                audio_test::Db(open.sentLevel));
    EXPECT_GT(audio_test::Db(open.sentLevel), audio_test::Db(open.farLevel) - 30.0);

    factory.SetProcessing(true);
    const TCallResult cancelled = RunCall(factory, 8);
    std::printf("with processing: peer %.1f dB, sent %.1f dB, idle %.1f dB\n",
                audio_test::Db(cancelled.farLevel), audio_test::Db(cancelled.sentLevel),
                audio_test::Db(cancelled.idleLevel));
    // The processing was given what the speaker played at the capture
    // time: the echo of each loud microphone frame is found in the reference
    // it got, near where the canceller's filter reaches (its 2048 taps after
    // the reference's start; the recording holds the frame before the one
    // the canceller reads). The loop's delay creeps and jumps on a loaded
    // machine, so most frames, not all. (A reference read at the wrong
    // place holds no echo: the engine once read it at position 0.)
    const TMicSpeaker& r = cancelled.recorded;
    ASSERT_GT(r.mic.size(), 48000u);
    size_t loud = 0, aligned = 0;
    std::string lags;
    for (size_t at = 16000; at + 160 <= r.mic.size(); at += 160 * 4) {
        double energy = 0.0;
        for (size_t i = 0; i < 160; ++i)
            energy += double(r.mic[at + i]) * r.mic[at + i];
        if (energy < 1.0e4 * 160)
            continue;
        ++loud;
        const auto [lag, match] = FrameEcho(r, at, energy);
        aligned += match > 0.8 && lag <= 800 && lag >= -2000;
        if (loud % 4 == 0)
            lags += std::to_string(lag) + ":" + std::to_string(int(match * 100)) + " ";
    }
    std::printf("echo in the reference (lag:match): %s\n", lags.c_str());
    ASSERT_GT(loud, 40u);
    EXPECT_GE(aligned * 2, loud) << aligned << " of " << loud
                                 << " loud frames found their echo in the reference";

    // Every thread the engine started ends at its stop: another call leaves
    // no more threads behind than there were after this one (the first
    // streams start threads of the sound system that stay).
    const int threads = ProcessThreads();
    RunCall(factory, 1);
    EXPECT_TRUE(pulse_tap::WaitFor([&] { return size_t(ProcessThreads() <= threads ? 1 : 0); }, 1, 5000))
        << ProcessThreads() << " threads, " << threads << " before the call";
    SetLoopVolume(100);
    // Measured 14 dB (wave API) and 20 dB (core audio) less echo than the
    // open loop sends.
    EXPECT_LT(audio_test::Db(cancelled.sentLevel), audio_test::Db(open.sentLevel) - 10.0);
    CoUninitialize();
}

} // namespace
