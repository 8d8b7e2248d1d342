// The arithmetic of the sound devices that needs no device: sample-clock
// estimation, the microphone's timing record, the wave-out play position,
// cutting capture packets into frames, and the device lists' filtering.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioDeviceList.h"
#include "audio/CaptureAccumulator.h"
#include "audio/MicTiming.h"
#include "audio/RateEstimator.h"
#include "audio/WavePosPrediction.h"
#include "audio/tests/AudioTestSupport.h"

namespace {

constexpr uint64_t k20ms = 200000; // 100 ns units

TEST(DeviceRateEstimator, PeriodFilterSettlesAtTheStoredSteadyState)
{
    CPeriodFilter f;
    f.SetState(CPeriodFilter::kSteadyZ1, CPeriodFilter::kSteadyZ2);
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR(f.Step(200000.0f), 200000.0f, 0.5f);
    EXPECT_NEAR(f.Z1(), CPeriodFilter::kSteadyZ1, 1.0f);
    EXPECT_NEAR(f.Z2(), CPeriodFilter::kSteadyZ2, 1.0f);
}

TEST(DeviceRateEstimator, FirstEstimateAfterTheWindowAndRatioAfter500)
{
    CRateEstimator r;
    r.Init(48000);
    double ratio = 0.0;
    float raw = 0, filtered = 0;
    uint64_t t = 1000000, p = 0;
    // A device 0.5 % fast: 1929.6 bytes every 20 ms.
    for (int i = 1; i <= 100; ++i) {
        t += k20ms;
        p = uint64_t(i * 1929.6);
        r.Add(t, p, raw, filtered);
        EXPECT_EQ(raw, 0.0f) << i;
    }
    t += k20ms;
    r.Add(t, uint64_t(101 * 1929.6), raw, filtered);
    EXPECT_NEAR(raw, 1929.6, 1.0); // the 101st reading gives the first estimate
    for (int i = 102; i < 600; ++i) {
        t += k20ms;
        r.Add(t, uint64_t(i * 1929.6), raw, filtered);
    }
    EXPECT_EQ(r.Estimates(), 499u);
    EXPECT_FALSE(r.GetRatio(ratio));
    t += k20ms;
    r.Add(t, uint64_t(600 * 1929.6), raw, filtered);
    ASSERT_TRUE(r.GetRatio(ratio));
    EXPECT_NEAR(ratio, 1.005, 0.002);
}

TEST(DeviceRateEstimator, SevenRepeatsOrAZeroPositionStartAgain)
{
    CRateEstimator r;
    r.Init(8000);
    float raw = 0, filtered = 0;
    uint64_t t = 0;
    for (int i = 1; i <= 150; ++i)
        r.Add(t += k20ms, uint64_t(i) * 320, raw, filtered);
    EXPECT_EQ(r.Estimates(), 50u);
    // A stalled device repeats its position: the seventh repeat resets.
    for (int i = 0; i < 7; ++i)
        r.Add(t += k20ms, 150 * 320, raw, filtered);
    EXPECT_GT(r.Estimates(), 0u);
    r.Add(t += k20ms, 151 * 320, raw, filtered);
    EXPECT_EQ(r.Estimates(), 0u);
    for (int i = 1; i <= 110; ++i)
        r.Add(t += k20ms, uint64_t(200 + i) * 320, raw, filtered);
    EXPECT_GT(r.Estimates(), 0u);
    r.Add(t += k20ms, 0, raw, filtered);
    EXPECT_EQ(r.Estimates(), 0u);
}

TEST(DeviceRateEstimator, AClockThatStandsStillGivesNoEstimate)
{
    CRateEstimator r;
    r.Init(16000);
    float raw = 1, filtered = 1;
    // One time for every reading (a clock read too coarsely): no division
    // by a zero interval, no estimate.
    for (int i = 1; i <= 150; ++i)
        r.Add(5000000, uint64_t(i) * 640, raw, filtered);
    EXPECT_EQ(r.Estimates(), 0u);
    EXPECT_EQ(raw, 0.0f);
    EXPECT_EQ(filtered, 0.0f);
}

TEST(DeviceMicTiming, StoredRecordsAreMadeUsable)
{
    struct Case
    {
        bool found;
        TMicTiming stored;
        float period;
        bool steady; // filter state replaced by the settled one
    } cases[] = {
        {false, {}, 200000.0f, true},
        {true, {140000.0f, 5.0f, 6.0f}, 200000.0f, false},
        {true, {260000.0f, 5.0f, 6.0f}, 200000.0f, false},
        {true, {201000.0f, 5.0f, 6.0f}, 201000.0f, false},
        {true, {201000.0f, 0.0f, 6.0f}, 201000.0f, true},
        {true, {201000.0f, 5.0f, 0.0f}, 201000.0f, true},
    };
    for (const auto& c : cases) {
        const TMicTiming t = SaneMicTiming(c.found, c.stored);
        EXPECT_EQ(t.StepSize, c.period) << c.stored.StepSize;
        EXPECT_EQ(t.TimeLine1, c.steady ? CPeriodFilter::kSteadyZ1 : c.stored.TimeLine1);
        EXPECT_EQ(t.TimeLine2, c.steady ? CPeriodFilter::kSteadyZ2 : c.stored.TimeLine2);
    }
    CMicTimingMemory store;
    store.Store("Mic_48000", {201000.0f, 1.0f, 2.0f});
    store.Store("Mic_48000", {202000.0f, 1.0f, 2.0f});
    TMicTiming back;
    ASSERT_TRUE(store.Lookup("Mic_48000", back));
    EXPECT_EQ(back.StepSize, 202000.0f);
    EXPECT_FALSE(store.Lookup("Mic_16000", back));
}

TEST(DeviceMicTiming, StampsFollowTheSmoothedPeriodAndReanchorAfter50ms)
{
    CMicTimeStamps stamps;
    stamps.Start(SaneMicTiming(false, {}));
    uint64_t t = 50000000;
    // The first frame carries its own time; later ones the stamp before plus
    // one period, whatever the call-back jitter.
    EXPECT_EQ(stamps.Next(t).time, t);
    const uint64_t jitter[] = {30000, 0, 50000, 10000, 0, 40000};
    for (int i = 1; i <= 6; ++i) {
        const auto s = stamps.Next(t + uint64_t(i) * k20ms + jitter[i - 1]);
        EXPECT_FALSE(s.outlier);
        EXPECT_NEAR(double(s.time), double(t + uint64_t(i) * k20ms), 3000.0) << i;
    }
    // A stall of seven periods is not learned as the period, and the stamps
    // go back to the call-back times once they lag by more than 50 ms.
    t += 6 * k20ms;
    const float period = stamps.Period();
    const auto stall = stamps.Next(t + 7 * k20ms);
    EXPECT_TRUE(stall.outlier);
    EXPECT_NEAR(stall.ratio, 7.0f, 0.2f);
    EXPECT_NEAR(stamps.Period(), period, 50.0f);
    EXPECT_EQ(stall.time, t + 7 * k20ms) << "140 ms behind: anchored again";
    const auto after = stamps.Next(t + 8 * k20ms);
    EXPECT_NEAR(double(after.time), double(t + 8 * k20ms), 3000.0);
    // A small steady lag adds up until it passes 50 ms.
    int reanchored = 0;
    uint64_t at = t + 8 * k20ms;
    for (int i = 0; i < 40; ++i) {
        at += k20ms + 20000; // 22 ms call-backs
        const auto s = stamps.Next(at);
        reanchored += s.time == at;
    }
    EXPECT_GE(reanchored, 1);
    const TMicTiming kept = stamps.Record();
    EXPECT_GT(kept.StepSize, 200000.0f);
}

TEST(DevicePlayPosition, AnchorLiesHalfwayBetweenThePollsThatSawTheChange)
{
    audio_test::LogCapture log;
    CWavePosPrediction p;
    p.Reset(48000, nullptr);
    EXPECT_EQ(p.Predict(1000000, 5000000), 0u); // no anchor yet
    // Polls every 20 ms; the driver's counter moves in 10 ms steps of 960 bytes.
    p.TakeSample(1000000, 0);
    p.TakeSample(1200000, 0);
    p.TakeSample(1400000, 1920);
    ASSERT_TRUE(p.HasAnchor());
    EXPECT_EQ(p.AnchorTime(), 1300000u);
    EXPECT_EQ(p.AnchorPosition(), 960u);
    // 10 ms after the anchor: 960 more bytes, 480 more samples.
    EXPECT_NEAR(double(p.Predict(1000000, 1400000)), (960.0 + 960.0) / 2, 1.0);
    // Never beyond what was written.
    EXPECT_EQ(p.Predict(1000, 3000000), 500u);
    // Before the anchor the extrapolation stops at 0.
    EXPECT_EQ(p.Predict(1000000, 100), 0u);
}

TEST(DevicePlayPosition, TheByteCounterWrapsForwardAndIsLogged)
{
    audio_test::LogCapture log;
    CWavePosPrediction p;
    p.Reset(48000, nullptr);
    p.TakeSample(1000000, 0xFFFFE000u);
    p.TakeSample(1200000, 0xFFFFF000u);
    p.TakeSample(1400000, 0x00000F00u);
    EXPECT_EQ(p.AnchorPosition(), 0xFFFFF000ull + 0x1F00ull / 2);
    EXPECT_EQ(p.AnchorTime(), 1300000u);
    EXPECT_TRUE(
        log.Has("CWavePosPrediction::TakeAPosition - Play pos has wrapped Sample=3840 LastPos=4294963200"));
    uint64_t wrap = 0;
    EXPECT_FALSE(CountWrap(100, 50, wrap)); // a small step back is no wrap
    EXPECT_EQ(wrap, 0u);
}

// 48000 Hz stereo float: 8 bytes a frame, 960 frames in 20 ms.
class DeviceCaptureFrames : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(acc.Init(48000 * 3 / 10, 8, 960, 48000.0)); }
    std::vector<uint8_t> Packet(int frames, uint8_t fill)
    {
        return std::vector<uint8_t>(size_t(frames) * 8, fill);
    }
    CCaptureAccumulator acc;
    const uint8_t* data = nullptr;
    int bytes = 0;
    uint64_t time = 0;
};

TEST_F(DeviceCaptureFrames, ShortKeepsTheDataAndLongKeepsTheRest)
{
    auto a = Packet(720, 1); // 15 ms
    ASSERT_TRUE(acc.Append(a.data(), 720, 0, 10000000, false));
    EXPECT_FALSE(acc.Take(data, bytes, time));
    auto b = Packet(720, 2); // 30 ms in all
    ASSERT_TRUE(acc.Append(b.data(), 720, 720, 10150000, false));
    ASSERT_TRUE(acc.Take(data, bytes, time));
    EXPECT_EQ(bytes, 960 * 8);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[720 * 8], 2);
    // The first sample waited 15 ms before the second packet's stamp; +2 ms.
    EXPECT_EQ(time, 10000000u + 20000u);
    EXPECT_FALSE(acc.Take(data, bytes, time));
    EXPECT_EQ(acc.Accumulated(), 480); // 10 ms kept
    auto c = Packet(480, 3);
    ASSERT_TRUE(acc.Append(c.data(), 480, 1440, 10300000, false));
    ASSERT_TRUE(acc.Take(data, bytes, time));
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(time, 10200000u + 20000u);
}

TEST_F(DeviceCaptureFrames, APacketThatDoesNotFitIsRefusedWhole)
{
    auto big = Packet(14000, 7);
    ASSERT_TRUE(acc.Append(big.data(), 14000, 0, 10000000, false));
    auto more = Packet(480, 8);
    EXPECT_FALSE(acc.Append(more.data(), 480, 14000, 10300000, false));
    EXPECT_EQ(acc.Accumulated(), 14000);
    EXPECT_EQ(acc.Refused(), 1u);
    ASSERT_TRUE(acc.Take(data, bytes, time));
    EXPECT_EQ(data[0], 7);
}

TEST_F(DeviceCaptureFrames, ATimestampErrorCountsFromTheLastGoodStamp)
{
    auto a = Packet(480, 1);
    ASSERT_TRUE(acc.Append(a.data(), 480, 0, 10000000, false));
    // The device skipped 960 frames (20 ms) between the packets: the frames
    // waiting are taken below zero, so the frame's time lies after the last
    // good stamp instead of wrapping round.
    auto b = Packet(480, 2);
    ASSERT_TRUE(acc.Append(b.data(), 480, 1440, 99999999, true));
    ASSERT_TRUE(acc.Take(data, bytes, time));
    EXPECT_EQ(time, 10000000u + 200000u + 20000u);
}

TEST_F(DeviceCaptureFrames, SilentPacketsAreZeros)
{
    ASSERT_TRUE(acc.Append(nullptr, 960, 0, 10000000, false));
    ASSERT_TRUE(acc.Take(data, bytes, time));
    EXPECT_EQ(std::vector<uint8_t>(data, data + bytes), std::vector<uint8_t>(size_t(bytes), 0));
}

class CTableDevices final : public IAudioDeviceEnumerator
{
public:
    std::vector<std::string> inputs, outputs, mixers;
    std::vector<bool> unreadable; // outputs whose capabilities fail
    int Count(int kind) override { return int(Of(kind).size()); }
    bool ProductName(int kind, unsigned id, std::string& name) override
    {
        if (kind == 2 && id < unreadable.size() && unreadable[id])
            return false;
        name = Of(kind)[id];
        return true;
    }

private:
    std::vector<std::string>& Of(int kind) { return kind == 1 ? inputs : kind == 2 ? outputs : mixers; }
};

class DeviceListFilter : public ::testing::Test
{
protected:
    void SetUp() override { SetAudioDeviceEnumerator(&devices); }
    void TearDown() override { SetAudioDeviceEnumerator(nullptr); }
    CTableDevices devices;
};

TEST_F(DeviceListFilter, ModemsRecordersAndDuplicatesAreLeftOut)
{
    devices.outputs = {"Fax MODEM Line", "Speakers (Realtek)", "TotalRecorder Virtual", "Speakers (Realtek)",
                       "USB HEADSET Phones"};
    CAudioDeviceList list;
    list.FillOutputDevices();
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetName(0), "Speakers (Realtek)");
    EXPECT_EQ(list.GetId(0), 1u);
    EXPECT_EQ(list.GetName(1), "USB HEADSET Phones");
    EXPECT_EQ(list.DefaultOutputId(), 1);
    std::string name = "untouched";
    ASSERT_TRUE(list.FindHeadset(name));
    EXPECT_EQ(name, "USB HEADSET Phones");
    ASSERT_TRUE(list.FindNonHeadset(name));
    EXPECT_EQ(name, "Speakers (Realtek)");
    EXPECT_TRUE(IsTotalRecorderPresent());
    std::string stored = "Speakers (Realtek)";
    EXPECT_EQ(CAudioDevice::GetDeviceId(2, stored), 1);
}

TEST_F(DeviceListFilter, OnlyUnusableOutputsGiveNoDeviceAndAnEmptyName)
{
    devices.outputs = {"Modem #1", "TotalRecorder"};
    CAudioDeviceList list;
    list.FillOutputDevices();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.DefaultOutputId(), -1);
    std::string name = "Speakers";
    EXPECT_EQ(CAudioDevice::GetDeviceId(2, name), -1);
    EXPECT_EQ(name, "");
    std::string none;
    EXPECT_FALSE(list.FindHeadset(none));
}

TEST_F(DeviceListFilter, InputNamesAreTrimmedOutputNamesAreNot)
{
    devices.inputs = {"  Line In ", "Mic"};
    devices.outputs = {"Speakers ", "Phones"};
    std::string stored = "Line In ";
    // A stored name with blanks no longer matches: the default stands in.
    EXPECT_EQ(CAudioDevice::GetDeviceId(1, stored), 0);
    EXPECT_EQ(stored, "Line In");
    stored = "Speakers ";
    EXPECT_EQ(CAudioDevice::GetDeviceId(2, stored), 0);
    EXPECT_EQ(stored, "Speakers ");
    stored = "Gone";
    EXPECT_EQ(CAudioDevice::GetDeviceId(4, stored), 0);
    EXPECT_EQ(stored, "Gone");
    EXPECT_EQ(CAudioDevice::GetDeviceName(2, 1), "Phones");
    EXPECT_EQ(CAudioDevice::GetDeviceName(2, 7), "");
}

TEST_F(DeviceListFilter, UnreadableDevicesAreSkippedAndListsCompare)
{
    devices.outputs = {"A", "B", "C"};
    devices.unreadable = {true, false, false};
    CAudioDeviceList one, two;
    one.FillOutputDevices();
    EXPECT_EQ(one.DefaultOutputId(), 1);
    EXPECT_FALSE(one.Contains("A"));
    two.FillOutputDevices();
    EXPECT_TRUE(one.Equals(two));
    two.Add("D", 9);
    EXPECT_FALSE(one.Equals(two));
    CAudioDeviceList mixers;
    devices.mixers = {" Mixer "};
    mixers.Fill(3);
    EXPECT_TRUE(mixers.Contains("Mixer"));
    mixers.Fill(9); // an unknown kind leaves the list alone
    EXPECT_EQ(mixers.GetCount(), 1);
}

} // namespace
