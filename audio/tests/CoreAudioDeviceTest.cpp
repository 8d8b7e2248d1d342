// The core-audio devices on the session's PulseAudio loop sink (Wine's
// winepulse shows them as endpoints named like the wave devices), the
// session events injected through the device's own sink, and the byte
// arithmetic between engine and device formats.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <audiopolicy.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/AudioSessionEvents.h"
#include "audio/WmAudio.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/DeviceLoop.h"
#include "audio/tests/PulseTap.h"
#include "voice/EngineLock.h"

namespace {

using device_loop::TFrames;
using device_loop::TLoop;

using audio_test::Amplitude;
using audio_test::Tone;
using pulse_tap::Steadiest;

// The play, record and slider devices share this id and so one audio session, which is how one
// device's volume reaches another's stream. The same bytes also serve as the event context that
// marks a volume change as the device's own.
const uint8_t kGuid[16] = {0x42, 0x72, 0x69, 0x76, 0x6f, 0x72, 0x61, 0x01,
                           0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

// Cuts a recording down to the part between the first and last sample above 3276, a tenth of full
// scale, which removes the silence around a tone. Quiet samples in between stay, such as the zero
// crossings. With nothing that loud, first stays at the size and last at 0, so the result is empty
// and the callers' size checks fail before they do iterator arithmetic.
std::vector<int16_t> Loud(const std::vector<int16_t>& x)
{
    size_t first = x.size(), last = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs(int(x[i])) > 3276) {
            first = std::min(first, i);
            last = i;
        }
    return first < last ? std::vector<int16_t>(x.begin() + long(first), x.begin() + long(last))
                        : std::vector<int16_t>();
}

// COM is initialised on the test thread before the body runs and released after it. Devices are
// locals of the test body, so they are destroyed while COM is still up, even when an ASSERT
// returns early.
class CoreAudioDevice : public ::testing::Test
{
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(CoreAudioDevice, RenderedToneReachesTheSinkAndStartsWithTheSecondFrame)
{
    pulse_tap::CRecorder recorder;
    ASSERT_TRUE(recorder.Start(pulse_tap::kLoopSink, 8000));
    CEngineLock lock;
    CWmAudio_Play play;
    ASSERT_TRUE(play.Init(nullptr, &lock, nullptr, kGuid, 8000, 3000, pulse_tap::kLoopOutput));
    EXPECT_EQ(play.FriendlyName(), pulse_tap::kLoopOutput);
    EXPECT_GE(play.GetLatency(), 60);
    const auto tone = Tone(8000, 1000.0, 0.5, 8000 * 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(tone.data());
    // A frame is 160 samples of 16 bits, thus 320 bytes or 20 ms at 8000 Hz. The loops below count
    // `at` in samples, hence the factor 2 in the byte offsets.
    play.Write(bytes, 320);
    EXPECT_FALSE(play.IsStreaming()) << "one frame is only queued";
    play.Write(bytes + 320, 320);
    EXPECT_TRUE(play.IsStreaming());
    // A lead of 200 ms, as the jitter buffer keeps one.
    for (size_t at = 320; at < 1600; at += 160)
        play.Write(bytes + 2 * at, 320);
    auto next = std::chrono::steady_clock::now();
    uint32_t last = 0;
    bool advancing = true;
    for (size_t at = 1600; at < tone.size(); at += 160) {
        // Waiting for an absolute time that advances by 20 ms keeps late wake-ups from adding up,
        // so the lead is not slowly used up.
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
        play.Write(bytes + 2 * at, 320);
        if (at % 1600 == 0) {
            const uint32_t position = play.GetLastSpeakerPlayOutPosition(0);
            // Sampled every 1600 samples, or 200 ms. The position counts bytes of 16-bit samples,
            // so it may never go back and must be even.
            advancing = advancing && position >= last && position % 2 == 0;
            last = position;
        }
    }
    EXPECT_TRUE(advancing);
    // The whole tone is 32000 bytes. The clock must have passed the first second, 16000 bytes, and
    // can't exceed what was written.
    EXPECT_GT(last, 16000u) << "the clock position, in engine bytes, follows the play-out";
    EXPECT_LE(last, uint32_t(tone.size() * 2));
    // Lets the 200 ms lead and what the device still holds play out before the stream is stopped.
    Sleep(400);
    play.Stop();
    const auto heard = Loud(recorder.Stop());
    ASSERT_GT(heard.size(), 12000u) << recorder.Log();
    // A quarter of a second goes from each end, so the start and end of the tone don't disturb the
    // measurement. The size check above guarantees that at least 8000 samples remain.
    std::vector<int16_t> middle(heard.begin() + 2000, heard.end() - 2000);
    EXPECT_NEAR(audio_test::Db(Steadiest(middle, 1000.0)), audio_test::Db(0.5), 1.0);
    // 3000 Hz is the third harmonic of the tone, where clipping or a wrong sample format would
    // show. The limit of 0.005 is 40 dB below the tone's 0.5.
    EXPECT_LT(Amplitude(middle, 8000, 3000.0), 0.005);
}

TEST_F(CoreAudioDevice, CaptureCutsTwentyMillisecondFramesAtTheEngineRate)
{
    pulse_tap::CPlayer player;
    // Twelve seconds of tone, so that it outlasts the start-up and the 2 s of capture.
    ASSERT_TRUE(player.Start(pulse_tap::kLoopSink, Tone(48000, 1000.0, 0.3, 48000 * 12), 48000));
    CEngineLock lock;
    TFrames frames;
    CWmAudio_Record mic;
    ASSERT_TRUE(mic.Init(nullptr, &lock, kGuid, 320, 8000, pulse_tap::kLoopInput, false, &frames,
                         &TFrames::Take, nullptr));
    ASSERT_TRUE(mic.Start());
    EXPECT_TRUE(mic.IsRunning());
    ASSERT_TRUE(frames.Flowing());
    Sleep(2000);
    double measured = -1, nominal = 0;
    EXPECT_TRUE(mic.GetCaptureRate(measured, nominal));
    EXPECT_EQ(nominal, 48000.0);
    EXPECT_EQ(measured, 0.0) << "measured only after ten seconds";
    mic.Stop();
    EXPECT_FALSE(mic.IsRunning());

    // Capture is stopped first, then the collected frames are read under the mutex that belongs to
    // them.
    std::scoped_lock l(frames.m);
    ASSERT_GT(frames.sizes.size(), 80u);
    for (int b : frames.sizes)
        EXPECT_EQ(b, 320);
    // Mean spacing of the capture times in 100 ns units, so 200000 is 20 ms and the tolerance 1
    // ms. The first ten frames are skipped as start-up. With 111 frames, times[10] to times[110]
    // spans 100 gaps, which is 111 - 11.
    const double span = double(frames.times.back() - frames.times[10]) / double(frames.times.size() - 11);
    EXPECT_NEAR(span, 200000.0, 10000.0);
    const auto heard = Loud(frames.samples);
    ASSERT_GT(heard.size(), 8000u);
    std::vector<int16_t> middle(heard.begin() + 1600, heard.end() - 1600);
    EXPECT_NEAR(audio_test::Db(Steadiest(middle, 1000.0)), audio_test::Db(0.3), 1.5);
}

TEST_F(CoreAudioDevice, PlayPositionAtTheCaptureTimeFollowsTheLoopBack)
{
    CEngineLock lock;
    CWmAudio_Play play;
    ASSERT_TRUE(play.Init(nullptr, &lock, nullptr, kGuid, 8000, 3000, pulse_tap::kLoopOutput));
    TLoop loop;
    // The lambda holds play by reference and the recorder delivers its frames into loop. Since mic
    // is declared last it is destroyed first, before the two objects its frames use, so keep this
    // order of declarations.
    loop.position = [&](uint64_t time) { return play.GetLastSpeakerPlayOutPosition(time); };
    CWmAudio_Record mic;
    ASSERT_TRUE(mic.Init(nullptr, &lock, kGuid, 320, 8000, pulse_tap::kLoopInput, false, &loop, &TLoop::Take,
                         nullptr));
    ASSERT_TRUE(mic.Start());
    ASSERT_TRUE(loop.Flowing());

    device_loop::ExpectPositionsFollowTheLoop(loop, lock, play, mic, "position");
}

TEST_F(CoreAudioDevice, TrueRatesAreMeasuredAfterTenSeconds)
{
    CEngineLock lock;
    CWmAudio_Play play;
    ASSERT_TRUE(play.Init(nullptr, &lock, nullptr, kGuid, 8000, 3000, pulse_tap::kLoopOutput));
    TFrames frames;
    CWmAudio_Record mic;
    ASSERT_TRUE(mic.Init(nullptr, &lock, kGuid, 320, 8000, pulse_tap::kLoopInput, false, &frames,
                         &TFrames::Take, nullptr));
    ASSERT_TRUE(mic.Start());
    ASSERT_TRUE(frames.Flowing());
    const std::vector<uint8_t> silence(320, 0);
    double measured = 0, nominal = 0;
    // Paced by the clock, 200 ms ahead: a test thread held up on a loaded
    // machine must not starve the stream, or the device rate looks low.
    const auto start = std::chrono::steady_clock::now();
    int written = 0;
    bool early = false;
    for (;;) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (elapsed >= 14000)
            break;
        // Tops the stream up to 200 ms beyond the elapsed time. At 0 ms this writes ten frames,
        // then one for each 20 ms; after a stall of 100 ms it writes the five missing frames at
        // once. The engine lock is held for one frame at a time and is free during the sleep.
        while (written * 20 < elapsed + 200) {
            std::scoped_lock l(lock);
            play.Write(silence.data(), 320);
            if (written % 5 == 0)
                play.GetLastSpeakerPlayOutPosition(0);
            ++written;
        }
        // The flag makes this check run once, at about 5 s. The call already succeeds then, but
        // the measured rate stays 0 until ten seconds have passed; the loop runs for 14 s to get
        // beyond that.
        if (!early && elapsed >= 5000) {
            early = true;
            ASSERT_TRUE(play.GetRenderRate(measured, nominal));
            EXPECT_EQ(measured, 0.0) << "not yet ten seconds";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(play.GetRenderRate(measured, nominal));
    EXPECT_EQ(nominal, 48000.0);
    // The tolerance of 480 Hz is 1 percent of the nominal rate.
    EXPECT_NEAR(measured, 48000.0, 480.0);
    ASSERT_TRUE(mic.GetCaptureRate(measured, nominal));
    EXPECT_NEAR(measured, 48000.0, 480.0);
    mic.Stop();
    play.Stop();
}

// Records the session events instead of acting on them. The fields are atomic because core audio
// may deliver events on threads of its own. disconnected starts at -1 because 0 is a real reason,
// device removal.
class CCountingDevice final : public CWmAudioDevice
{
public:
    void OnVolumeChanged(float v, bool) override
    {
        ++changes;
        volume = v;
    }
    void OnDisconnected(int reason) override { disconnected = reason; }
    std::atomic<int> changes{0};
    std::atomic<float> volume{0};
    std::atomic<int> disconnected{-1};
};

TEST_F(CoreAudioDevice, OwnVolumeChangesAreNotReportedBackOthersAre)
{
    CCountingDevice device;
    std::string error;
    ASSERT_TRUE(device.SelectEndpoint(kGuid, pulse_tap::kLoopOutput, CWmAudioDevice::eRender, error))
        << error;
    const tWAVEFORMATEX* format = nullptr;
    int latency = 0;
    ASSERT_TRUE(device.PrepareRender(3000, format, latency, error)) << error;
    ASSERT_TRUE(device.SetSessionVolume(0.25f));
    float level = 0;
    ASSERT_TRUE(device.GetSessionVolume(level));
    EXPECT_FLOAT_EQ(level, 0.25f);
    GUID own;
    std::memcpy(&own, kGuid, 16);
    ASSERT_NE(device.SessionEvents(), nullptr);
    // The event carries the device's own id as its context, so it counts as an echo of its own
    // change and is dropped. The next one has no context and must be reported.
    device.SessionEvents()->OnSimpleVolumeChanged(0.5f, FALSE, &own);
    EXPECT_EQ(device.changes, 0);
    device.SessionEvents()->OnSimpleVolumeChanged(0.5f, TRUE, nullptr);
    EXPECT_EQ(device.changes, 1);
    device.SessionEvents()->OnSessionDisconnected(DisconnectReasonDeviceRemoval);
    EXPECT_EQ(device.disconnected, 0);
    // Other tests use the same session and measure levels, so the volume goes back to full.
    device.SetSessionVolume(1.0f);
    // A sink that core audio still holds after the device let go calls no one.
    CAudioSessionEvents* sink = device.SessionEvents();
    // The extra reference keeps the sink alive after the device drops its own; without it the call
    // below could use a freed object. The Release() at the end balances it.
    sink->AddRef();
    device.Release();
    sink->OnSimpleVolumeChanged(0.1f, FALSE, nullptr);
    EXPECT_EQ(device.changes, 1);
    sink->Release();
}

TEST_F(CoreAudioDevice, ASessionVolumeSetElsewhereReachesTheSessionsStreams)
{
    pulse_tap::CRecorder recorder;
    ASSERT_TRUE(recorder.Start(pulse_tap::kLoopSink, 8000));
    CEngineLock lock;
    CWmAudio_Play play;
    ASSERT_TRUE(play.Init(nullptr, &lock, nullptr, kGuid, 8000, 3000, pulse_tap::kLoopOutput));
    // A volume slider of the program: another device in the same session.
    CCountingDevice slider;
    std::string error;
    ASSERT_TRUE(slider.SelectEndpoint(kGuid, pulse_tap::kLoopOutput, CWmAudioDevice::eRender, error))
        << error;
    const tWAVEFORMATEX* format = nullptr;
    int latency = 0;
    ASSERT_TRUE(slider.PrepareRender(3000, format, latency, error)) << error;

    const auto tone = Tone(8000, 1000.0, 0.5, 8000 * 4);
    const auto* bytes = reinterpret_cast<const uint8_t*>(tone.data());
    auto next = std::chrono::steady_clock::now();
    for (size_t at = 0; at < tone.size(); at += 160) {
        play.Write(bytes + 2 * at, 320);
        // Half of 32000 samples is 16000, a multiple of 160, so the loop meets this value exactly
        // once. A tone length whose half is not a whole number of frames would never change the
        // volume.
        if (at == tone.size() / 2) {
            ASSERT_TRUE(slider.SetSessionVolume(0.5f));
        }
        // The first ten frames are written without waiting, which gives the stream its 200 ms
        // lead.
        if (at >= 10 * 160) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    }
    Sleep(400);
    // Restores the shared session's volume for the tests that follow.
    slider.SetSessionVolume(1.0f);
    play.Stop();
    const auto heard = Loud(recorder.Stop());
    ASSERT_GT(heard.size(), 8000u * 3) << recorder.Log();
    // The end of the first half at full volume, the end of the second at half.
    const size_t half = heard.size() / 2;
    // Each window is 7000 samples long and ends 1000 before its half does: with 32000 samples
    // heard, 8000 to 15000 and 24000 to 31000. The check for more than 24000 samples keeps both
    // windows inside the recording.
    const std::vector<int16_t> before(heard.begin() + long(half) - 8000, heard.begin() + long(half) - 1000);
    const std::vector<int16_t> after(heard.end() - 8000, heard.end() - 1000);
    const double loud = Steadiest(before, 1000.0), quiet = Steadiest(after, 1000.0);
    EXPECT_NEAR(audio_test::Db(loud), audio_test::Db(0.5), 1.0);
    // The ratio of the two levels is compared with a half, about -6 dB, so a constant gain in the
    // loop cancels out.
    EXPECT_NEAR(audio_test::Db(quiet / loud), audio_test::Db(0.5), 1.5)
        << "the session's volume did not apply";
}

TEST_F(CoreAudioDevice, ARenderStreamThatRanDryReportsAnUnderrun)
{
    CCountingDevice device;
    std::string error;
    ASSERT_TRUE(device.SelectEndpoint(kGuid, pulse_tap::kLoopOutput, CWmAudioDevice::eRender, error))
        << error;
    const tWAVEFORMATEX* format = nullptr;
    int latency = 0;
    ASSERT_TRUE(device.PrepareRender(3000, format, latency, error)) << error;
    const auto* mix = reinterpret_cast<const TWaveFormatEx*>(format);
    // 40 ms of silence in the device's own format.
    const std::vector<uint8_t> data(size_t(mix->nSamplesPerSec / 25) * mix->nBlockAlign, 0);
    int written = 0;
    // Preset to the opposite of the expected value, so the check below shows that the call really
    // cleared it.
    bool underrun = true;
    device.WriteRender(data.data(), int(data.size()), written, underrun);
    EXPECT_EQ(written, int(data.size()));
    EXPECT_FALSE(underrun);
    ASSERT_TRUE(device.StartRender());
    bool ran = false;
    for (int i = 0; i < 40 && !ran; ++i) {
        // Each write holds 40 ms, so a wait of 100 ms lets the stream run dry, and the write after
        // it reports the underrun. Up to 40 rounds of 200 ms allow for a device that buffers more
        // or starts slowly.
        Sleep(100);
        device.WriteRender(data.data(), int(data.size()), written, underrun);
        ran = underrun;
        Sleep(100);
    }
    EXPECT_TRUE(ran);
    uint64_t frames = 0;
    device.GetRenderPositionAt(frames, CWmAudioDevice::Now100ns());
    EXPECT_GT(frames, 0u);
    device.StopRender();
}

TEST_F(CoreAudioDevice, AFormatChangeRebuildsBothStreamsKeepingThemRunning)
{
    pulse_tap::CPlayer player;
    ASSERT_TRUE(player.Start(pulse_tap::kLoopSink, Tone(48000, 1000.0, 0.3, 48000 * 12), 48000));
    CEngineLock lock;
    TFrames frames;
    CWmAudio_Record mic;
    ASSERT_TRUE(mic.Init(nullptr, &lock, kGuid, 320, 8000, pulse_tap::kLoopInput, false, &frames,
                         &TFrames::Take, nullptr));
    ASSERT_TRUE(mic.Start());
    ASSERT_TRUE(frames.Flowing());
    CWmAudio_Play play;
    ASSERT_TRUE(play.Init(nullptr, &lock, nullptr, kGuid, 8000, 3000, pulse_tap::kLoopOutput));
    std::vector<uint8_t> silence(320, 0);
    // Two frames are needed, since the first is only queued and the second starts the stream. The
    // test must find it running before the format change in order to show that it still runs
    // afterwards.
    play.Write(silence.data(), 320);
    play.Write(silence.data(), 320);
    Sleep(300);

    mic.SessionEvents()->OnSessionDisconnected(DisconnectReasonFormatChanged);
    play.SessionEvents()->OnSessionDisconnected(DisconnectReasonFormatChanged);
    // The rebuild isn't awaited by the injected call, so this polls for up to 2 s until both
    // counts have moved. The checks then want exactly one rebuild for each event.
    for (int i = 0; i < 200 && (mic.Rebuilds() == 0 || play.Rebuilds() == 0); ++i)
        Sleep(10);
    EXPECT_EQ(mic.Rebuilds(), 1);
    EXPECT_EQ(play.Rebuilds(), 1);
    EXPECT_TRUE(mic.IsRunning());
    EXPECT_EQ(play.FriendlyName(), pulse_tap::kLoopOutput);
    EXPECT_TRUE(play.IsStreaming());
    // The count is taken after the rebuild, so frames captured earlier can't satisfy the wait for
    // ten more.
    const size_t before = frames.Count();
    EXPECT_TRUE(frames.Flowing(before + 10)) << "frames flow again after the rebuild";
    mic.Stop();
    play.Stop();
}

TEST_F(CoreAudioDevice, UnknownDevicesAndRefusedSetUpsAreReported)
{
    audio_test::LogCapture log;
    CEngineLock lock;
    TFrames frames;
    CWmAudio_Record mic;
    EXPECT_FALSE(mic.Init(nullptr, &lock, kGuid, 320, 8000, "No Such Microphone", false, &frames,
                          &TFrames::Take, nullptr));
    EXPECT_TRUE(log.Has("Could not init audio device [No matching device present]"));
    CWmAudio_Play play;
    EXPECT_FALSE(play.Init(nullptr, &lock, nullptr, kGuid, 8000, 3000, "No Such Speaker"));
    EXPECT_TRUE(log.Has(
        "CWmAudio_Play::Init - Could not initialize device [No Such Speaker-No matching device present]"));
    // A player whose Init() failed can still be written to; it takes nothing and returns 0.
    EXPECT_EQ(play.Write(reinterpret_cast<const uint8_t*>("\0\0"), 2), 0);
    CCountingDevice device;
    std::string error;
    EXPECT_FALSE(device.SelectEndpoint(nullptr, pulse_tap::kLoopOutput, CWmAudioDevice::eRender, error));
    EXPECT_EQ(error, "You may not specify NULL as a service Guid value");
    // Emptied so that the next check can't pass or fail on the text of the call before.
    error.clear();
    EXPECT_FALSE(device.SelectEndpointByIndex(kGuid, 40, CWmAudioDevice::eRender, error));
    EXPECT_EQ(error, "Specified wmDeviceNr 40 appears not present");
}

TEST(CoreAudioArithmetic, EngineAndDeviceBytes)
{
    // 48000 Hz stereo float against 8000 Hz: 24 device bytes, 3 device
    // frames per engine byte.
    struct Accept
    {
        int bytes, written, converted, accepted;
    } accepts[] = {
        {320, 7680, 7680, 320}, // all taken
        {320, 3840, 7680, 160}, // half taken
        {320, 0, 7680, 0},      // none: signed, never more than given
        {320, 7656, 7680, 320}, // one device frame short rounds to the frame
    };
    // The ratio is 48000 * 8 device bytes a second over 8000 * 2 engine bytes, which is 24. So
    // 3840 written bytes are 160 engine bytes, and 7656 are 319, half a sample, for which the
    // whole 320 is expected.
    for (const auto& a : accepts)
        EXPECT_EQ(CWmAudio_Play::AcceptedBytes(a.bytes, a.written, a.converted, 24.0), a.accepted)
            << a.written;
    struct Position
    {
        uint64_t frames;
        uint32_t bytes;
    } positions[] = {{0, 0}, {3, 2}, {6, 2}, {9, 4}, {48000, 16000}};
    // Engine audio runs at 16000 bytes a second, so 48000 device frames make 3 per byte. Three
    // frames give 1 byte and nine give 3; odd results go up to 2 and 4, so a position never splits
    // a 16-bit sample.
    for (const auto& p : positions)
        EXPECT_EQ(CWmAudio_Play::EngineBytesAt(p.frames, 3.0), p.bytes) << p.frames;
    // The echo reference's position leads the clock, but never past what was
    // written, and no position stays none.
    struct Lead
    {
        uint64_t clock, lead, written, frames;
    } leads[] = {
        {0, 2880, 96000, 0},         // no position yet
        {48000, 2880, 96000, 50880}, // well inside what was written
        {48000, 2880, 49000, 49000}, // capped by what was written
        {48000, 2880, 40000, 48000}, // a clock beyond the count is not pulled back
    };
    // A non-zero result is the clock plus the lead, limited to the written count but never below
    // the clock itself. The lead of 2880 frames is 60 ms at 48000 Hz.
    for (const auto& l : leads)
        EXPECT_EQ(CWmAudio_Play::SoundingFrames(l.clock, l.lead, l.written), l.frames) << l.clock;
}

// Wave device names hold at most 31 characters, so a longer friendly name has to match by its
// beginning. The cases fix the rules: full names ignore case and outer spaces, a cut name must
// agree in case, and a short wave name such as "Line In" is no prefix match for "Line In 2".
TEST(CoreAudioArithmetic, FriendlyNamesMatchWaveNames)
{
    const std::wstring longName = L"Speakers (High Definition Audio Device)";
    struct Case
    {
        std::wstring friendly, wave;
        bool match;
    } cases[] = {
        {L"BrivoraLoop", L"BrivoraLoop", true},
        {L"brivoraloop", L"BrivoraLoop", true},
        {longName, longName.substr(0, 31), true},
        {L"SPEAKERS (High Definition Audio Device)", longName.substr(0, 31), false},
        {L"  Line In ", L"Line In", true},
        {L"Line In 2", L"Line In", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FriendlyNameMatches(c.friendly, c.wave), c.match);
}

} // namespace
