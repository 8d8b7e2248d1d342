// The session volume holder: nothing held answers false everywhere; a held
// device gets the three forwards; a new Create lets the old device go first.
#include "voice/EndpointVolume.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DeviceLog
{
    int made = 0;
    int deleted = 0;
    int kind = 0;
    std::string name;
    float level = 0.5f;
    bool muted = true;
};
DeviceLog g_log;
bool g_nextReady = true;

class FakeDevice final : public CAudioImplementer
{
public:
    explicit FakeDevice(bool ready) : m_ready(ready) { ++g_log.made; }
    ~FakeDevice() override { ++g_log.deleted; }
    bool IsReady() const override { return m_ready; }
    bool SetMasterVolume(float level) override
    {
        g_log.level = level;
        return true;
    }
    bool GetMasterVolume(float& level) override
    {
        level = g_log.level;
        return true;
    }
    bool GetMute(bool& muted) override
    {
        muted = g_log.muted;
        return true;
    }

private:
    bool m_ready;
};

CAudioImplementer* MakeFake(int kind, const char* name, void*, CAudioImplementer::VolumeCallback)
{
    g_log.kind = kind;
    g_log.name = name;
    return new FakeDevice(g_nextReady);
}

class EndpointVolume : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log = {};
        g_nextReady = true;
        SetAudioImplementerMaker(&MakeFake);
    }
    void TearDown() override { SetAudioImplementerMaker(nullptr); }

    static void ExpectAllFalse(CEndpointVolume& v)
    {
        float level = -1;
        bool muted = false;
        EXPECT_FALSE(v.SetVolume(0.3f));
        EXPECT_FALSE(v.GetVolume(level));
        EXPECT_FALSE(v.GetMute(muted));
        EXPECT_EQ(level, -1);
    }
};

TEST_F(EndpointVolume, NothingHeldAnswersFalse)
{
    CEndpointVolume v;
    ExpectAllFalse(v);

    // A device that does not come up is let go at once.
    g_nextReady = false;
    EXPECT_FALSE(v.Create(kAudioDeviceSpeaker, "Speakers", nullptr, nullptr));
    EXPECT_EQ(g_log.made, 1);
    EXPECT_EQ(g_log.deleted, 1);
    ExpectAllFalse(v);

    // No maker installed (a platform without core audio).
    SetAudioImplementerMaker(nullptr);
    EXPECT_FALSE(v.Create(kAudioDeviceSpeaker, "Speakers", nullptr, nullptr));
    ExpectAllFalse(v);
}

TEST_F(EndpointVolume, HeldDeviceGetsTheForwards)
{
    CEndpointVolume v;
    ASSERT_TRUE(v.Create(kAudioDeviceMicrophone, "Mic 1", nullptr, nullptr));
    EXPECT_EQ(g_log.kind, kAudioDeviceMicrophone);
    EXPECT_EQ(g_log.name, "Mic 1");
    EXPECT_TRUE(v.SetVolume(0.25f));
    float level = 0;
    EXPECT_TRUE(v.GetVolume(level));
    EXPECT_FLOAT_EQ(level, 0.25f);
    bool muted = false;
    EXPECT_TRUE(v.GetMute(muted));
    EXPECT_TRUE(muted);

    // A second Create drops the first device before opening the next; a
    // failing one leaves nothing held.
    g_nextReady = false;
    EXPECT_FALSE(v.Create(kAudioDeviceSpeaker, "Other", nullptr, nullptr));
    EXPECT_EQ(g_log.made, 2);
    EXPECT_EQ(g_log.deleted, 2);
    ExpectAllFalse(v);

    g_nextReady = true;
    ASSERT_TRUE(v.Create(kAudioDeviceSpeaker, "Speakers", nullptr, nullptr));
    v.Release();
    EXPECT_EQ(g_log.deleted, 3);
    ExpectAllFalse(v);
}

} // namespace
