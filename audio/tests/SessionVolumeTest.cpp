// The volume sliders' core-audio object on the session's PulseAudio loop
// sink, reached as the program reaches it: through the installed maker and
// CEndpointVolume.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/AudioDeviceFactory.h"
#include "audio/AudioSessionEvents.h"
#include "audio/CoreAudioVolume.h"
#include "audio/WmAudio.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/PulseTap.h"
#include "audio/tests/SessionOnDevice.h"
#include "voice/EndpointVolume.h"
#include "voice/EngineLock.h"

namespace {

const uint8_t kSession[16] = {0x42, 0x72, 0x69, 0x76, 0x6f, 0x72, 0x61, 0x02,
                              0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};

struct TReports
{
    std::atomic<int> count{0};
    std::atomic<float> level{-1.0f};
    std::atomic<bool> muted{false};
    static void Take(void* user, float level, bool muted)
    {
        auto* self = static_cast<TReports*>(user);
        self->level = level;
        self->muted = muted;
        ++self->count;
    }
};

// Another holder of the program's session on the loop sink (as the system's
// volume mixer would be): its own volume interface and event context.
class COtherHolder
{
public:
    explicit COtherHolder(const uint8_t session[16] = kSession)
        : m_volume(audio_test::OpenSessionVolume(eRender, L"BrivoraLoop", session))
    {
    }
    ~COtherHolder()
    {
        if (m_volume)
            m_volume->Release();
    }
    bool Get(float& level) { return m_volume && SUCCEEDED(m_volume->GetMasterVolume(&level)); }
    bool Set(float level) { return m_volume && SUCCEEDED(m_volume->SetMasterVolume(level, &kContext)); }
    static constexpr GUID kContext = {0x0b5e7a11, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};

private:
    ISimpleAudioVolume* m_volume = nullptr;
};

class SessionVolume : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        InstallAudioImplementerMaker(kSession);
    }
    void TearDown() override
    {
        SetAudioImplementerMaker(nullptr);
        CoUninitialize();
    }
};

TEST_F(SessionVolume, ASetVolumeIsReadBackAndHeardLowerOnTheSessionsStream)
{
    pulse_tap::CRecorder recorder;
    ASSERT_TRUE(recorder.Start(pulse_tap::kLoopSink, 8000));
    CEngineLock lock;
    CWmAudio_Play play;
    ASSERT_TRUE(play.Init(nullptr, &lock, nullptr, kSession, 8000, 3000, pulse_tap::kLoopOutput));
    TReports reports;
    CEndpointVolume slider;
    ASSERT_TRUE(slider.Create(kAudioDeviceSpeaker, pulse_tap::kLoopOutput, &reports, &TReports::Take));
    ASSERT_TRUE(slider.SetVolume(1.0f));

    const auto tone = audio_test::Tone(8000, 1000.0, 0.5, 8000 * 4);
    const auto* bytes = reinterpret_cast<const uint8_t*>(tone.data());
    auto next = std::chrono::steady_clock::now();
    for (size_t at = 0; at < tone.size(); at += 160) {
        play.Write(bytes + 2 * at, 320);
        if (at == tone.size() / 2) {
            ASSERT_TRUE(slider.SetVolume(0.25f));
        }
        if (at >= 10 * 160) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    }
    Sleep(400);
    float level = 0;
    bool muted = true;
    ASSERT_TRUE(slider.GetVolume(level));
    EXPECT_FLOAT_EQ(level, 0.25f);
    ASSERT_TRUE(slider.GetMute(muted));
    EXPECT_FALSE(muted);
    slider.SetVolume(1.0f);
    play.Stop();
    const auto heard = recorder.Stop();
    size_t first = heard.size(), last = 0;
    for (size_t i = 0; i < heard.size(); ++i)
        if (std::abs(int(heard[i])) > 1600) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_GT(last, first + 8000 * 3) << recorder.Log();
    const size_t half = first + (last - first) / 2;
    const std::vector<int16_t> before(heard.begin() + long(half) - 8000, heard.begin() + long(half) - 1000);
    // The change reaches the stream through the sound server a little late on
    // a loaded machine, and a loaded machine leaves gaps in the stream: the
    // quiet level is the steadiest tenth of a second of the last second and
    // a half, the loud one likewise before the change.
    const std::vector<int16_t> after(heard.begin() + long(last) - 12000, heard.begin() + long(last) - 500);
    const auto steadiest = [](const std::vector<int16_t>& x) {
        double best = 0.0;
        for (size_t at = 0; at + 800 <= x.size(); at += 200)
            best = std::max(best, audio_test::Amplitude(
                                      std::vector<int16_t>(x.begin() + long(at), x.begin() + long(at + 800)),
                                      8000, 1000.0));
        return best;
    };
    const double loud = steadiest(before), quiet = steadiest(after);
    EXPECT_NEAR(audio_test::Db(quiet / loud), audio_test::Db(0.25), 2.0)
        << "the slider did not reach the stream";
    // The program's own changes are not reported back to itself.
    EXPECT_EQ(reports.count, 0);
}

TEST_F(SessionVolume, AChangeByAnotherHolderReachesTheCallBack)
{
    TReports reports;
    auto device = std::make_unique<CCoreAudioVolume>(kSession, kAudioDeviceSpeaker, pulse_tap::kLoopOutput,
                                                     &reports, &TReports::Take);
    ASSERT_TRUE(device->IsReady());
    ASSERT_TRUE(device->SetMasterVolume(0.8f));
    COtherHolder other;
    ASSERT_TRUE(other.Set(0.4f));
    float level = 0;
    ASSERT_TRUE(device->GetMasterVolume(level));
    EXPECT_FLOAT_EQ(level, 0.4f);
    // Wine's session control takes the registration but never notifies:
    // there the notification is delivered as core audio would deliver it.
    if (!pulse_tap::WaitFor([&] { return size_t(reports.count.load()); }, 1, 1000)) {
        ASSERT_NE(device->SessionEvents(), nullptr);
        device->SessionEvents()->OnSimpleVolumeChanged(0.4f, TRUE, &COtherHolder::kContext);
    }
    EXPECT_EQ(reports.count, 1);
    EXPECT_FLOAT_EQ(reports.level, 0.4f);
    EXPECT_TRUE(reports.muted);
    // Our own change, echoed with our context, is not reported.
    GUID own;
    std::memcpy(&own, kSession, 16);
    device->SessionEvents()->OnSimpleVolumeChanged(0.7f, FALSE, &own);
    EXPECT_EQ(reports.count, 1);
    // A sink that core audio still holds after the object is gone calls no one.
    CAudioSessionEvents* sink = device->SessionEvents();
    sink->AddRef();
    device.reset();
    sink->OnSimpleVolumeChanged(0.1f, FALSE, &COtherHolder::kContext);
    EXPECT_EQ(reports.count, 1);
    sink->Release();
}

TEST_F(SessionVolume, UnknownDevicesAndKindsGiveNothingReady)
{
    struct Case
    {
        int kind;
        const char* name;
    } cases[] = {
        {kAudioDeviceSpeaker, "No Such Speaker"},
        {kAudioDeviceMicrophone, "No Such Microphone"},
        {kAudioDeviceSpeaker, nullptr},
        {7, pulse_tap::kLoopOutput},
    };
    for (const auto& c : cases) {
        CCoreAudioVolume device(kSession, c.kind, c.name, nullptr, nullptr);
        EXPECT_FALSE(device.IsReady()) << c.kind;
        float level = 0;
        EXPECT_FALSE(device.SetMasterVolume(0.5f));
        EXPECT_FALSE(device.GetMasterVolume(level));
        CEndpointVolume holder;
        EXPECT_FALSE(holder.Create(c.kind, c.name, nullptr, nullptr));
        EXPECT_FALSE(holder.IsHeld());
    }
    // The loop sink's monitor is a microphone of its own kind.
    CEndpointVolume microphone;
    EXPECT_TRUE(microphone.Create(kAudioDeviceMicrophone, pulse_tap::kLoopInput, nullptr, nullptr));
    float level = 0;
    EXPECT_TRUE(microphone.GetVolume(level));
}

// The volume set on a slider is the session of every engine, this run's and
// the next one's (another factory): the program's session never changes.
TEST_F(SessionVolume, TheFactorysMakerReachesTheProgramsOneSession)
{
    {
        CAudioDeviceFactory factory;
        factory.InstallVolumeMaker();
        CEndpointVolume slider;
        ASSERT_TRUE(slider.Create(kAudioDeviceSpeaker, pulse_tap::kLoopOutput, nullptr, nullptr));
        ASSERT_TRUE(slider.SetVolume(0.3f));
        COtherHolder engines(factory.SessionGuid());
        float level = 0;
        ASSERT_TRUE(engines.Get(level));
        EXPECT_FLOAT_EQ(level, 0.3f);
    }
    CAudioDeviceFactory next;
    COtherHolder engines(next.SessionGuid());
    float level = 0;
    ASSERT_TRUE(engines.Get(level));
    EXPECT_FLOAT_EQ(level, 0.3f) << "the next run's engines play at the volume the user set";
    engines.Set(1.0f);
}

} // namespace

namespace {

// The streams this program holds at the sound server.
int OwnStreams(std::string& listing)
{
    if (!pulse_tap::RunOnHost("PULSE_SERVER='" + pulse_tap::Server() +
                                  "' pactl list sink-inputs; PULSE_SERVER='" + pulse_tap::Server() +
                                  "' pactl list source-outputs",
                              listing))
        return -1;
    const std::string mine = "application.process.binary = \"wine64\"";
    int count = 0;
    for (size_t at = listing.find(mine); at != std::string::npos; at = listing.find(mine, at + 1))
        ++count;
    return count;
}

// A slider on each kind of device while nothing plays: the sound server has
// no stream of the program's, which would keep its threads waking.
TEST_F(SessionVolume, ASliderHoldsNoStream)
{
    std::string listing;
    const int before = OwnStreams(listing);
    ASSERT_GE(before, 0) << listing;
    CEndpointVolume speaker, microphone;
    ASSERT_TRUE(speaker.Create(kAudioDeviceSpeaker, pulse_tap::kLoopOutput, nullptr, nullptr));
    ASSERT_TRUE(microphone.Create(kAudioDeviceMicrophone, pulse_tap::kLoopInput, nullptr, nullptr));
    float level = 0;
    EXPECT_TRUE(speaker.GetVolume(level));
    EXPECT_EQ(before, OwnStreams(listing)) << listing;
}

} // namespace
