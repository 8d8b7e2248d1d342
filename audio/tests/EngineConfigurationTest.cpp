// The device configuration as the voice engine takes it from a call: the
// document read into the engine's device table, the per-frame processing
// starting from the record of its device pair, a device change taking up
// the new pair's record, and the document written back. Documents come from
// a file anyone can edit: hostile ones leave the engine on sane values.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "audio/EngineProcessing.h"
#include "voice/CodecKind.h"
#include "voice/EngineLog.h"
#include "voice/VoiceEngine.h"
#include "voice/tests/VoiceDoubles.h"

namespace {

using voice_doubles::CDoubleFactory;

std::mutex g_logLock;
std::vector<std::string> g_log;

void KeepLine(CQuvBase*, int, int, const char* text)
{
    std::scoped_lock l(g_logLock);
    g_log.push_back(text);
}

bool Logged(const std::string& text)
{
    std::scoped_lock l(g_logLock);
    for (const auto& line : g_log)
        if (line == text)
            return true;
    return false;
}

// The microphone doubles with the level the gain control gives them and
// the enforce option the engine gave them (-1: none).
class CLevelMicrophone final : public IVoiceMicrophone
{
public:
    CLevelMicrophone(std::unique_ptr<IVoiceMicrophone> inner, std::atomic<int>& level,
                     std::atomic<int>& enforce)
        : m_inner(std::move(inner)), m_level(level), m_enforce(enforce)
    {
    }
    void UseEnforce(bool on) override { m_enforce = on ? 1 : 0; }
    bool Init(IEngineLock* lock, int frameBytes, int rate, int id, IVoiceCaptureSink* sink) override
    {
        return m_inner->Init(lock, frameBytes, rate, id, sink);
    }
    bool Start() override { return m_inner->Start(); }
    bool IsRunning() override { return m_inner->IsRunning(); }
    void Stop() override { m_inner->Stop(); }
    void SetSpeakerMute(bool on) override { m_inner->SetSpeakerMute(on); }
    bool GetSpeakerMute() override { return m_inner->GetSpeakerMute(); }
    int InsertSound(const int16_t* s, int n, int r, int a, int b) override
    {
        return m_inner->InsertSound(s, n, r, a, b);
    }
    int StopSound() override { return m_inner->StopSound(); }
    void SetLevel(int level) override { m_level = level; }

private:
    std::unique_ptr<IVoiceMicrophone> m_inner;
    std::atomic<int>& m_level;
    std::atomic<int>& m_enforce;
};

// Devices from the doubles; processing and configuration the audio layer's.
class CConfiguredFactory final : public IVoiceDeviceFactory
{
public:
    bool DeviceName(int kind, int id, std::string& name) override
    {
        return doubles.DeviceName(kind, id, name);
    }
    std::unique_ptr<IVoiceMicrophone> CreateMicrophone() override
    {
        enforce = -1;
        return std::make_unique<CLevelMicrophone>(doubles.CreateMicrophone(), level, enforce);
    }
    std::unique_ptr<IVoiceSpeaker> CreateSpeaker() override { return doubles.CreateSpeaker(); }
    std::unique_ptr<IVoiceFrameProcessing> CreateProcessing() override
    {
        auto processing = std::make_unique<CEngineProcessing>(true);
        last = processing.get();
        return processing;
    }
    std::unique_ptr<IVoiceConfiguration> CreateConfiguration(CDeviceTable& devices) override
    {
        return std::make_unique<CEngineDeviceConfiguration>(devices);
    }
    void RegisterEngine(int, CQuvBase*) override {}
    void UnregisterEngine(int) override {}

    CDoubleFactory doubles;
    CEngineProcessing* last = nullptr;
    std::atomic<int> level{-1};
    std::atomic<int> enforce{-1};
};

void Frame(void*, const uint8_t*, int) {}

// Until the capture thread has handed `frames` frames on.
bool WaitFrames(CDoubleFactory& doubles, size_t frames)
{
    for (int i = 0; i < 500; ++i) {
        if (doubles.lastMicrophone && doubles.lastMicrophone->FramesSent() >= frames)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string Device(const std::string& escapedKey, const std::string& gain, const std::string& correction,
                   const std::string& frames)
{
    return "<" + escapedKey + "><SpeakerMicCorrection><MicGain>" + gain + "</MicGain><fCorrection>" +
           correction + "</fCorrection><iFrames>" + frames +
           "</iFrames><bBoostEnabled>0</bBoostEnabled>"
           "</SpeakerMicCorrection></" +
           escapedKey + ">";
}

std::string Document(const std::string& devices, const char* high = "6", const char* low = "10")
{
    return std::string("<Version><VersionHigh>") + high + "</VersionHigh><VersionLow>" + low +
           "</VersionLow></Version><MicSpecific></MicSpecific><DeviceSpecific>" + devices +
           "</DeviceSpecific>";
}

const std::string kPair0 = CDeviceConfiguration::EscapeName("Speaker 0-Microphone 0[8000]");

class EngineConfiguration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetEngineLogSink(&KeepLine);
        std::scoped_lock l(g_logLock);
        g_log.clear();
    }
    void TearDown() override { SetEngineLogSink(nullptr); }
};

TEST_F(EngineConfiguration, TheEngineRunsOnItsPairsRecordAndWritesItBack)
{
    CConfiguredFactory factory;
    CEngineLock lock;
    CVoiceEngine engine(&factory);
    // The pair's drift measured over many frames, its gain; another pair's
    // record is kept as it is.
    const std::string text = Document(Device(kPair0, "30000", "1000100000000", "90000") +
                                      Device("Other_x005b_16000_x005d_", "1234", "999000000000", "7"));
    // The option on: the gain control steers the microphone.
    ASSERT_TRUE(
        engine.Init(nullptr, &lock, nullptr, text.c_str(), 12, 0, 0, 0, nullptr, nullptr, &Frame, true));
    EXPECT_FALSE(Logged("No previous device configuration loaded"));
    ASSERT_TRUE(engine.Start(kCodecG711MuLaw, &factory));
    ASSERT_TRUE(WaitFrames(factory.doubles, 5));
    {
        std::scoped_lock l(lock);
        EXPECT_EQ(engine.Transport()->DeviceKey(), "Speaker 0-Microphone 0[8000]");
        ASSERT_NE(factory.last, nullptr);
        EXPECT_NEAR(factory.last->Computation().GetFactor(), 1.0001, 1e-9);
        EXPECT_EQ(factory.level, 30000);
        // Another microphone: the processing goes on from that pair's record.
        EXPECT_TRUE(engine.ChangeDevice(1, 0));
        EXPECT_EQ(engine.Transport()->DeviceKey(), "Speaker 0-Microphone 1[8000]");
        EXPECT_NEAR(factory.last->Computation().GetFactor(), 1.0, 1e-12);
    }
    ASSERT_TRUE(WaitFrames(factory.doubles, 5));
    {
        std::scoped_lock l(lock);
        engine.Stop();
    }

    // What a call writes back: both pairs it ran on and the one it did not.
    CDeviceTable devices;
    CDeviceConfiguration saved(devices);
    saved.Load(engine.GetConfiguration());
    EXPECT_EQ(saved.VersionHigh(), 6);
    EXPECT_EQ(saved.VersionLow(), 10);
    TSpeakerMicCorrection record;
    ASSERT_TRUE(devices.Lookup(CString("Speaker 0-Microphone 0[8000]"), record));
    EXPECT_NEAR(record.fCorrection, 1.0001, 1e-9);
    EXPECT_EQ(record.MicGain, 30000);
    EXPECT_TRUE(devices.Lookup(CString("Speaker 0-Microphone 1[8000]"), record));
    ASSERT_TRUE(devices.Lookup(CString("Other[16000]"), record));
    EXPECT_EQ(record.MicGain, 1234);
    EXPECT_EQ(record.iFrames, 7);
}

// A call takes the text just before it stops the engine; what the running
// engine learned is in it (the controls store it themselves only when they
// stop).
TEST_F(EngineConfiguration, TheTextTakenWhileRunningHoldsWhatWasLearned)
{
    CConfiguredFactory factory;
    CEngineLock lock;
    CVoiceEngine engine(&factory);
    ASSERT_TRUE(engine.Init(nullptr, &lock, nullptr, "", 12, 0, 0, 0, nullptr, nullptr, &Frame, true));
    EXPECT_TRUE(Logged("No previous device configuration loaded"));
    ASSERT_TRUE(engine.Start(kCodecG711MuLaw, &factory));
    ASSERT_TRUE(WaitFrames(factory.doubles, 5));
    std::string text;
    {
        std::scoped_lock l(lock);
        text = engine.GetConfiguration();
        engine.Stop();
    }
    CDeviceTable devices;
    CDeviceConfiguration saved(devices);
    saved.Load(text);
    TSpeakerMicCorrection record;
    ASSERT_TRUE(devices.Lookup(CString("Speaker 0-Microphone 0[8000]"), record)) << text;
    EXPECT_EQ(record.MicGain, factory.level);
}

TEST_F(EngineConfiguration, HostileDocumentsLeaveTheEngineOnSaneValues)
{
    const std::string deep = std::string(20000, '<');
    std::string nested;
    for (int i = 0; i < 200; ++i)
        nested += "<a>";
    const struct
    {
        const char* what;
        std::string text;
        bool entries; // the device table holds something afterwards
        double factor;
        int level;
    } cases[] = {
        {"empty", "", false, 1.0, -1},
        {"not XML", "\x01\xff<<>>&&", false, 1.0, -1},
        {"unclosed tags", deep, false, 1.0, -1},
        {"nested past the limit", Document(nested + Device(kPair0, "30000", "1000100000000", "90000")), false,
         1.0, -1},
        // Declared entities are never expanded: the values read as no number.
        {"entities declared",
         "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
             Document(Device(kPair0, "&b;", "&b;", "&b;")),
         true, 1.0, CMixerAgc::kMinLevel},
        {"over the size limit",
         Document(Device(kPair0, "30000", "1000100000000", "90000")) + std::string(40000, ' '), false, 1.0,
         -1},
        {"an old engine's values", Document(Device(kPair0, "30000", "1000100000000", "90000"), "5", "13"),
         false, 1.0, -1},
        {"factor far out of range", Document(Device(kPair0, "30000", "18446744073709551615", "90000")), true,
         1.0, 30000},
        {"negative factor and frames", Document(Device(kPair0, "30000", "-1000100000000", "-5")), true, 1.0,
         30000},
        {"gain beyond the mixer", Document(Device(kPair0, "999999", "1000000000000", "90000")), true, 1.0,
         CMixerAgc::kMaxLevel},
        {"negative gain", Document(Device(kPair0, "-40", "1000000000000", "90000")), true, 1.0,
         CMixerAgc::kMinLevel},
        {"a key that holds a NUL", Document(Device("Speaker_x0000_0", "30000", "1000100000000", "90000")),
         true, 1.0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::scoped_lock l(g_logLock);
            g_log.clear();
        }
        CConfiguredFactory factory;
        CEngineLock lock;
        CVoiceEngine engine(&factory);
        ASSERT_TRUE(engine.Init(nullptr, &lock, nullptr, c.text.c_str(), 12, 0, 0, 0, nullptr, nullptr,
                                &Frame, true));
        EXPECT_EQ(Logged("No previous device configuration loaded"), !c.entries);
        ASSERT_TRUE(engine.Start(kCodecG711MuLaw, &factory));
        ASSERT_TRUE(WaitFrames(factory.doubles, 3));
        std::string written;
        {
            std::scoped_lock l(lock);
            ASSERT_NE(factory.last, nullptr);
            EXPECT_NEAR(factory.last->Computation().GetFactor(), c.factor, 1e-12);
            if (c.level >= 0)
                EXPECT_EQ(factory.level, c.level);
            else
                EXPECT_TRUE(factory.level >= 0 && factory.level <= 65535) << factory.level;
            engine.Stop();
            written = engine.GetConfiguration();
        }
        // What goes back to the file reads again as it was written.
        CDeviceTable devices;
        CDeviceConfiguration again(devices);
        again.Load(written);
        EXPECT_EQ(again.Save(6, 10), written);
        EXPECT_LE(written.size(), CDeviceConfiguration::kMaxTextBytes);
    }
}

// The engine's last Init switch is its option to enforce the microphone
// settings: every microphone it makes is told (also the one a device change
// makes), and only with it does the gain control steer the microphone's
// level; without it the level stays where the user set it.
TEST_F(EngineConfiguration, TheEnforceOptionReachesTheMicrophonesAndTheGainControl)
{
    const std::string text = Document(Device(kPair0, "30000", "1000000000000", "90000"));
    for (const bool option : {true, false}) {
        SCOPED_TRACE(option ? "enforce" : "leave alone");
        CConfiguredFactory factory;
        CEngineLock lock;
        CVoiceEngine engine(&factory);
        ASSERT_TRUE(engine.Init(nullptr, &lock, nullptr, text.c_str(), 12, 0, 0, 0, nullptr, nullptr, &Frame,
                                option));
        ASSERT_TRUE(engine.Start(kCodecG711MuLaw, &factory));
        ASSERT_TRUE(WaitFrames(factory.doubles, 5));
        {
            std::scoped_lock l(lock);
            EXPECT_EQ(factory.enforce, option ? 1 : 0);
            EXPECT_EQ(factory.level, option ? 30000 : -1);
            factory.level = -1;
            EXPECT_TRUE(engine.ChangeDevice(1, 0));
            EXPECT_EQ(factory.enforce, option ? 1 : 0);
        }
        ASSERT_TRUE(WaitFrames(factory.doubles, 5));
        std::scoped_lock l(lock);
        if (!option) {
            EXPECT_EQ(factory.level, -1);
        }
        engine.Stop();
    }
}

} // namespace
