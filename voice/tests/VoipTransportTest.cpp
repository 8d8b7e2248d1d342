// The voice transport on device doubles: the size check of every codec kind
// before decoding (kinds 8, 12 and 16 included), the state ladder, codec
// changes racing neither path, the active kind after the local conference
// party leaves, the capture mute across a change of microphone, and Stop from
// another thread in the middle of a call.
#include "voice/CodecKind.h"
#include "voice/EngineLog.h"
#include "voice/FrameSizeCheck.h"
#include "voice/VoipTransport.h"

#include "VoiceDoubles.h"

#ifdef _WIN32
#include "foundation/QuvBase.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace voice_doubles;
using namespace std::chrono_literals;

std::mutex g_logMutex;
std::vector<std::string> g_log;
void KeepLine(CQuvBase*, int, int, const char* text)
{
    std::scoped_lock l(g_logMutex);
    g_log.emplace_back(text);
}

struct Sink
{
    std::atomic<int> frames{0};
    std::atomic<int> lastLength{0};
    // What was sent behind the 12 bytes of header room, read as linear PCM.
    std::mutex m;
    std::vector<int16_t> pcm;
    static void Frame(void* user, const uint8_t* buffer, int length)
    {
        auto* s = static_cast<Sink*>(user);
        s->lastLength = length;
        if (buffer != nullptr && length > 12) {
            std::scoped_lock l(s->m);
            const auto* samples = reinterpret_cast<const int16_t*>(buffer + 12);
            s->pcm.insert(s->pcm.end(), samples, samples + (length - 12) / 2);
        }
        ++s->frames;
    }
    static void Conference(void* owner, int, const uint8_t*, int length) { Frame(owner, nullptr, length); }
    std::vector<int16_t> Pcm()
    {
        std::scoped_lock l(m);
        return pcm;
    }
    void WaitFor(int more)
    {
        const int until = frames + more;
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (frames < until && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(10ms);
    }
};

class VoipTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetEngineLogSink(&KeepLine);
        std::scoped_lock l(g_logMutex);
        g_log.clear();
    }
    void TearDown() override { SetEngineLogSink(nullptr); }

    bool InitCall(CVoipTransport& t)
    {
        return t.Init(nullptr, &lock, nullptr, 12, 20, 0, 0, this, nullptr, &Sink::Frame, nullptr);
    }
    static bool Logged(const std::string& text)
    {
        std::scoped_lock l(g_logMutex);
        for (const auto& line : g_log)
            if (line == text)
                return true;
        return false;
    }

    CDoubleFactory factory;
    CEngineLock lock;
    Sink sink;
};

TEST(FrameSize, EveryKindHasABound)
{
    struct Row
    {
        int kind;
        std::vector<int> accepted;
        std::vector<int> refused;
    };
    const Row rows[] = {
        {1, {160}, {0, 159, 161, 1920}},
        {2, {80}, {79, 81}},
        {3, {40}, {39, 41}},
        {4, {160}, {1, 320}},
        {5, {38}, {37, 50}},
        {6, {38}, {37, 39}},
        {7, {70}, {69, 71}},
        {8, {}, {1, 38, 160, 2000}},
        {9, {320}, {319, 640}},
        {10, {80}, {79, 160}},
        {11, {640}, {320, 641}},
        {12, {1, 441, 882}, {0, 883, 1920, 65535}},
        {13, {}, {1, 160}},
        {14, {}, {1, 160}},
        {15, {}, {1, 160}},
        {16, {2, 10, 12, 20}, {0, 21, 22, 1000}},
        {0, {}, {1, 160}},
        {17, {}, {1, 160}},
    };
    for (const Row& row : rows) {
        for (int len : row.accepted)
            EXPECT_TRUE(FrameSizeAccepted(row.kind, len)) << "kind " << row.kind << " len " << len;
        for (int len : row.refused)
            EXPECT_FALSE(FrameSizeAccepted(row.kind, len)) << "kind " << row.kind << " len " << len;
    }
}

// Through the receive path: a refused frame is counted and logged and never
// reaches the decoder (the host build runs this under AddressSanitizer with a
// frame buffer of exactly the sent length).
TEST_F(VoipTransport, OversizeFramesAreRefusedBeforeDecoding)
{
    struct Row
    {
        int kind;
        int length;
        bool accepted;
        const char* message;
    };
    const Row rows[] = {
        {kCodecIlbc, 37, false,
         "CVoipTransport::WriteFrame - Invalid datasize [37] received ignored, 38 bytes expected"},
        {kCodecLinear8k, 320, true, nullptr},
        {kCodecLinear22k, 882, true, nullptr},
        {kCodecLinear22k, 5000, false,
         "CVoipTransport::WriteFrame - Invalid datasize [5000] received ignored, at most 882 bytes expected"},
        {kCodecG729A, 20, true, nullptr},
        {kCodecG729A, 1000, false,
         "CVoipTransport::WriteFrame - Invalid datasize [1000] received ignored, at most 20 bytes expected"},
        {kCodecSpeexWide, 640, false,
         "CVoipTransport::WriteFrame - Invalid datasize [640] received ignored, 70 bytes expected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << row.kind << " length " << row.length);
        CVoipTransport t(&factory);
        ASSERT_TRUE(InitCall(t));
        std::scoped_lock owner(lock);
        ASSERT_TRUE(t.Start(row.kind, &sink));
        std::vector<uint8_t> frame(size_t(row.length), 0x55);
        t.WriteFrame(frame.data(), row.length, 1);
        EXPECT_EQ(t.RefusedFrames(), row.accepted ? 0u : 1u);
        if (row.message) {
            EXPECT_TRUE(Logged(row.message));
        }
        t.Stop();
    }
    // Kind 8 names no codec: the engine does not start with it.
    CVoipTransport t(&factory);
    ASSERT_TRUE(InitCall(t));
    EXPECT_FALSE(t.Start(kCodecUnused8, &sink));
    EXPECT_TRUE(Logged("CVoipTransport::Start - Vocoder init failed"));
    EXPECT_TRUE(t.IsInitialized());
    EXPECT_FALSE(t.IsStarted());
}

TEST_F(VoipTransport, StateLadderAndCodecChanges)
{
    CVoipTransport t(&factory);
    EXPECT_FALSE(t.Start(kCodecG711ALaw, &sink)) << "before Init";
    EXPECT_FALSE(t.Init(nullptr, &lock, nullptr, 12, 20, 7, 0, this, nullptr, &Sink::Frame, nullptr));
    EXPECT_TRUE(Logged("CVoipTransport::Init - Specified microphone devicenr 7 not found"));
    ASSERT_TRUE(InitCall(t));
    ASSERT_TRUE(t.Start(kCodecG711ALaw, &sink));
    EXPECT_TRUE(t.Start(kCodecSpeexWide, &sink)) << "already started";
    EXPECT_EQ(t.ActiveKind(), kCodecG711ALaw);

    EXPECT_FALSE(t.SetCodec(kCodecSpeexWide)) << "8000 -> 16000 Hz";
    EXPECT_TRUE(t.SetCodec(kCodecG711MuLaw));
    EXPECT_EQ(t.ActiveKind(), kCodecG711MuLaw);
    EXPECT_EQ(t.CodecHolderKind(), kCodecG711MuLaw);

    // Frames go out with the header room in front.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (sink.frames < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(sink.frames.load(), 3);
    EXPECT_EQ(sink.lastLength.load(), 12 + 160);

    EXPECT_TRUE(t.Stop());
    EXPECT_TRUE(t.IsInitialized());
    EXPECT_FALSE(t.IsStarted());
    EXPECT_TRUE(t.Stop());
    EXPECT_FALSE(t.IsInitialized());
    EXPECT_FALSE(t.Stop());

    // A failing device leaves the engine initialised and stopped; Start may follow.
    ASSERT_TRUE(InitCall(t));
    factory.failSpeaker = true;
    EXPECT_FALSE(t.Start(kCodecG711ALaw, &sink));
    EXPECT_TRUE(Logged("CVoipTransport::Start - Speaker init failed"));
    EXPECT_TRUE(t.IsInitialized());
    factory.failSpeaker = false;
    EXPECT_TRUE(t.Start(kCodecG711ALaw, &sink));
}

// A call stops its engine before it reports to the service: what was
// received stays readable until the engine is let go.
TEST_F(VoipTransport, StatisticsOutliveStopUntilTheEngineIsLetGo)
{
    CVoipTransport t(&factory);
    ASSERT_TRUE(InitCall(t));
    {
        std::scoped_lock owner(lock);
        ASSERT_TRUE(t.Start(kCodecG711ALaw, &sink));
        std::vector<uint8_t> frame(160, 0x55);
        for (int sequence = 1; sequence <= 3; ++sequence)
            t.WriteFrame(frame.data(), int(frame.size()), sequence);
    }
    TVoiceStatistics stats;
    const auto until = std::chrono::steady_clock::now() + 5s;
    do {
        std::this_thread::sleep_for(10ms);
        t.GetStatistics(stats);
    } while (stats.packetsReceived < 3 && std::chrono::steady_clock::now() < until);
    ASSERT_EQ(stats.packetsReceived, 3u);
    ASSERT_TRUE(t.Stop());
    t.GetStatistics(stats);
    EXPECT_EQ(stats.packetsReceived, 3u);
    ASSERT_TRUE(t.Stop());
    t.GetStatistics(stats);
    EXPECT_EQ(stats.packetsReceived, 0u) << "no engine, no figures";
}

#ifdef _WIN32
// Setting an engine up turns the whole program's log and trace time stamps
// to milliseconds, before the devices are checked.
TEST_F(VoipTransport, InitTurnsTheProgramsTimeStampsToMilliseconds)
{
    SetQuvLogMilliseconds(false);
    SetQuvTraceMilliseconds(false);
    CVoipTransport t(&factory);
    EXPECT_FALSE(t.Init(nullptr, &lock, nullptr, 12, 20, 7, 0, this, nullptr, &Sink::Frame, nullptr));
    EXPECT_TRUE(GetQuvLogMilliseconds());
    EXPECT_TRUE(GetQuvTraceMilliseconds());
    SetQuvLogMilliseconds(false);
    SetQuvTraceMilliseconds(false);
}
#endif

// Codec changes from the owner while the capture thread encodes and the
// receive path decodes (the host build's sanitizers watch the buffers).
TEST_F(VoipTransport, CodecChangesWhileBothPathsRun)
{
    CVoipTransport t(&factory);
    ASSERT_TRUE(InitCall(t));
    {
        std::scoped_lock owner(lock);
        ASSERT_TRUE(t.Start(kCodecG711ALaw, &sink));
    }
    std::vector<uint8_t> frame(160, 0xD5);
    for (int i = 0; i < 100; ++i) {
        std::scoped_lock owner(lock);
        ASSERT_TRUE(t.SetCodec(i % 2 ? kCodecG711ALaw : kCodecG711MuLaw));
        t.WriteFrame(frame.data(), 160, uint16_t(i));
        ASSERT_TRUE(t.SetCodec(i % 3 ? kCodecG726At32 : kCodecImaAdpcm));
        t.WriteFrame(frame.data(), 80, uint16_t(i));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(t.RefusedFrames(), 0u);
    std::scoped_lock owner(lock);
    t.Stop();
}

// When the local party leaves, the first active remote party becomes local
// and the received frames are checked against its kind, not the one that left.
TEST_F(VoipTransport, ActiveKindFollowsTheNewLocalParty)
{
    CVoipTransport t(&factory);
    int a = 0, b = 0;
    Sink partyA, partyB;
    ASSERT_TRUE(t.InitConference(nullptr, &lock, 12, 20, 0, 0, this, nullptr, &Sink::Conference));
    std::scoped_lock owner(lock);
    ASSERT_TRUE(t.ConferenceAdd(&partyA, kCodecG711ALaw, a));
    ASSERT_TRUE(t.ConferenceAdd(&partyB, kCodecSpeexNarrow, b));
    t.ConferenceActivate(a);
    t.ConferenceActivate(b);
    ASSERT_TRUE(t.IsStarted());
    EXPECT_EQ(t.EngineRate(), 16000);
    EXPECT_TRUE(t.NarrowbandInConference());

    void* left = nullptr;
    t.ConferenceRemove(a, left);
    EXPECT_EQ(left, &partyA);
    EXPECT_EQ(t.LocalPartyId(), b);
    EXPECT_EQ(t.ActiveKind(), kCodecSpeexNarrow);
    EXPECT_EQ(t.CodecHolderKind(), kCodecSpeexNarrow);

    std::vector<uint8_t> frame(160, 0xD5);
    const uint32_t before = t.RefusedFrames();
    t.ConferenceWriteFrame(b, frame.data(), 160, 1);
    EXPECT_EQ(t.RefusedFrames(), before + 1) << "a G.711 size for a Speex party";
    t.ConferenceWriteFrame(b, frame.data(), 38, 2);
    EXPECT_EQ(t.RefusedFrames(), before + 1);
    t.Stop();
}

// A call rings with its microphone muted until it is answered: a microphone
// changed meanwhile stays muted, so the caller hears nothing of the room;
// unmuted, it is heard.
TEST_F(VoipTransport, ChangedMicrophoneKeepsTheCaptureMute)
{
    constexpr double kHz = 600;
    factory.input = Tone(kHz, 8000, 8000 * 30);
    CVoipTransport t(&factory);
    ASSERT_TRUE(InitCall(t));
    size_t changedAt = 0;
    {
        std::scoped_lock owner(lock);
        ASSERT_TRUE(t.Start(kCodecLinear8k, &sink));
        t.SetSpeakerMute(true);
        ASSERT_TRUE(t.ChangeDevice(1, 0));
        ASSERT_TRUE(t.IsStarted());
        changedAt = sink.Pcm().size();
    }
    EXPECT_TRUE(factory.lastMicrophone->GetSpeakerMute());
    sink.WaitFor(20);
    auto sent = sink.Pcm();
    ASSERT_GE(sent.size(), changedAt + 3200);
    EXPECT_TRUE(std::all_of(sent.begin() + long(changedAt), sent.end(), [](int16_t v) { return v == 0; }))
        << "nothing of the room is sent";

    {
        std::scoped_lock owner(lock);
        t.SetSpeakerMute(false);
    }
    sink.WaitFor(20);
    sent = sink.Pcm();
    EXPECT_GT(ToneShare(sent, sent.size() - 1600, 1600, kHz, 8000), 0.9);
    std::scoped_lock owner(lock);
    t.Stop();
}

// Another thread stops the engine (holding the owner's lock, as the kernel
// does) while frames are received and captured: Stop returns once every
// engine thread ended, and frames after it are ignored.
TEST_F(VoipTransport, StopFromAnotherThreadDuringACall)
{
    CVoipTransport t(&factory);
    ASSERT_TRUE(InitCall(t));
    {
        std::scoped_lock owner(lock);
        ASSERT_TRUE(t.Start(kCodecG711ALaw, &sink));
    }
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        std::vector<uint8_t> frame(160, 0xD5);
        for (uint16_t seq = 0; !done; ++seq) {
            {
                std::scoped_lock owner(lock);
                t.WriteFrame(frame.data(), 160, seq);
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    std::thread stopper([&] {
        std::scoped_lock owner(lock);
        t.Stop();
    });
    stopper.join();
    EXPECT_FALSE(t.IsStarted());
    const int sent = sink.frames;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.frames.load(), sent) << "no frame after Stop";
    done = true;
    receiver.join();
}

} // namespace

namespace {

// A microphone that hands one frame on at Start, with its capture time.
class CStampedMicrophone final : public IVoiceMicrophone
{
public:
    bool Init(IEngineLock*, int frameBytes, int, int, IVoiceCaptureSink* sink) override
    {
        m_frame.assign(size_t(frameBytes / 2), 100);
        m_sink = sink;
        return true;
    }
    bool Start() override
    {
        m_running = true;
        m_sink->ProcessCapturedFrame(m_frame.data(), int(m_frame.size() * 2), 0x123456789ull, true);
        return true;
    }
    bool IsRunning() override { return m_running; }
    void Stop() override { m_running = false; }
    void SetSpeakerMute(bool) override {}
    bool GetSpeakerMute() override { return false; }
    int InsertSound(const int16_t*, int, int, int, int) override { return 0; }
    int StopSound() override { return 0; }
    bool GetCaptureRatio(double& ratio) override
    {
        ratio = 1.0002;
        return true;
    }

private:
    std::vector<int16_t> m_frame;
    IVoiceCaptureSink* m_sink = nullptr;
    bool m_running = false;
};

// A speaker that keeps a history: it answers a position for a time and two
// frames played, told apart by their first sample.
class CHistorySpeaker final : public IVoiceSpeaker
{
public:
    bool Init(int, int frameBytes, int) override
    {
        clean.assign(size_t(frameBytes / 2), 1);
        mixed.assign(size_t(frameBytes / 2), 2);
        return true;
    }
    void Stop() override {}
    void SetRunning(bool) override {}
    bool GetRunning() override { return true; }
    int GetBufferedBytes() override { return 0; }
    int Write(const uint8_t*, int bytes) override { return bytes; }
    uint32_t GetPlayoutPosition(uint64_t captureTime) override
    {
        askedTime = captureTime;
        return 6400;
    }
    const int16_t* GetPlayedFrame(uint32_t position, bool mix, bool& beyond, bool& underrunEnded) override
    {
        askedPosition = position;
        beyond = false;
        underrunEnded = mix;
        return mix ? mixed.data() : clean.data();
    }

    std::vector<int16_t> clean, mixed;
    uint64_t askedTime = 0;
    uint32_t askedPosition = 0;
};

// What the per-frame processing gets of the transport for one frame.
class CAskingProcessing final : public IVoiceFrameProcessing
{
public:
    bool Init(IAudioTransport* transport, int, int, const char*, const std::string&) override
    {
        m_transport = transport;
        return true;
    }
    void Stop() override {}
    void Process(int16_t* frame, int bytes, uint64_t captureTime, bool inserted) override
    {
        time = captureTime;
        wasInserted = inserted;
        position = m_transport->GetPlayoutPosition(captureTime);
        bool beyond = false, ended = false;
        cleanFirst = m_transport->GetLastSpeakerFrame(position, beyond, ended)[0];
        mixFirst = m_transport->GetLastSpeakerFrameMix(position, beyond, mixEnded)[0];
        hasCaptureRatio = m_transport->GetCaptureRatio(captureRatio);
        m_transport->EncodeFrame(frame, bytes);
    }
    void SetMute(bool) override {}

    uint64_t time = 0;
    bool wasInserted = false;
    uint32_t position = 0;
    int16_t cleanFirst = 0, mixFirst = 0;
    bool mixEnded = false;
    bool hasCaptureRatio = false;
    double captureRatio = 0.0;

private:
    IAudioTransport* m_transport = nullptr;
};

class CHistoryDevices final : public IVoiceDeviceFactory
{
public:
    bool DeviceName(int, int, std::string& name) override
    {
        name = "device";
        return true;
    }
    std::unique_ptr<IVoiceMicrophone> CreateMicrophone() override
    {
        return std::make_unique<CStampedMicrophone>();
    }
    std::unique_ptr<IVoiceSpeaker> CreateSpeaker() override
    {
        auto s = std::make_unique<CHistorySpeaker>();
        speaker = s.get();
        return s;
    }
    std::unique_ptr<IVoiceFrameProcessing> CreateProcessing() override
    {
        auto p = std::make_unique<CAskingProcessing>();
        processing = p.get();
        return p;
    }
    void RegisterEngine(int, CQuvBase*) override {}
    void UnregisterEngine(int) override {}

    CHistorySpeaker* speaker = nullptr;
    CAskingProcessing* processing = nullptr;
};

// The echo reference: the frame's capture time goes to the speaker's
// position, the frames played there come back, clean and mixed.
TEST(VoipTransportDevices, TheProcessingGetsTheSpeakerAtTheCaptureTime)
{
    CHistoryDevices devices;
    CVoipTransport t(&devices);
    Sink sink;
    ASSERT_TRUE(t.Init(nullptr, nullptr, nullptr, 12, 0, 0, 0, nullptr, nullptr, &Sink::Frame, nullptr));
    ASSERT_TRUE(t.Start(kCodecG711MuLaw, &sink));
    ASSERT_NE(devices.processing, nullptr);
    const CAskingProcessing& p = *devices.processing;
    EXPECT_EQ(p.time, 0x123456789ull);
    EXPECT_TRUE(p.wasInserted);
    EXPECT_EQ(devices.speaker->askedTime, 0x123456789ull);
    EXPECT_EQ(p.position, 6400u);
    EXPECT_EQ(devices.speaker->askedPosition, 6400u);
    EXPECT_EQ(p.cleanFirst, 1);
    EXPECT_EQ(p.mixFirst, 2);
    EXPECT_TRUE(p.mixEnded);
    EXPECT_TRUE(p.hasCaptureRatio);
    EXPECT_DOUBLE_EQ(p.captureRatio, 1.0002);
    EXPECT_EQ(sink.frames, 1);
    EXPECT_EQ(t.DeviceKey(), "device-device[8000]");
    t.Stop();
}

} // namespace
