// A conference party's speaker: a short read padded with silence, a full
// ring and a mixer that suddenly reads faster, each told in the engine's log.
#include "voice/ConferenceSpeaker.h"
#include "voice/EngineLog.h"
#include "voice/ReadRateEstimator.h"

#include "JitterSim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_lines;
void KeepLine(CQuvBase*, int, int, const char* text)
{
    g_lines.emplace_back(text);
}

class ConferenceSpeaker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lines.clear();
        SetEngineLogSink(&KeepLine);
    }
    void TearDown() override { SetEngineLogSink(nullptr); }
};

TEST_F(ConferenceSpeaker, AShortReadIsPaddedWithSilenceAndLogged)
{
    CSpeaker_conference speaker;
    ASSERT_TRUE(speaker.Init(nullptr, 16000, 640));
    const std::vector<uint8_t> part(200, 0x55);
    EXPECT_EQ(speaker.Write(part.data(), 200), 200);
    std::vector<int16_t> out(320, int16_t(-1));
    ASSERT_TRUE(speaker.ReadForMix(out.data(), 640));
    const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
    for (int i = 0; i < 640; ++i)
        ASSERT_EQ(bytes[i], i < 200 ? 0x55 : 0) << i;
    EXPECT_EQ(g_lines, std::vector<std::string>{"Speaker_buffer::ReadFrame - Underrun 440 octets"});
    EXPECT_EQ(speaker.GetBufferedBytes(), 0);
    EXPECT_EQ(speaker.BytesRead(), 640u) << "the silence counts as read";

    // whole frames read back as written, without a line
    g_lines.clear();
    std::vector<int16_t> frame(320, 7);
    speaker.Write(reinterpret_cast<const uint8_t*>(frame.data()), 640);
    ASSERT_TRUE(speaker.ReadForMix(out.data(), 640));
    EXPECT_EQ(out, frame);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(ConferenceSpeaker, AFullRingDropsTheRestAndSaysSo)
{
    CSpeaker_conference speaker;
    ASSERT_TRUE(speaker.Init(nullptr, 8000, 320));
    const std::vector<uint8_t> frame(320, 1);
    for (int i = 0; i < CSpeaker_conference::kFrames; ++i)
        ASSERT_EQ(speaker.Write(frame.data(), 320), 320);
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(speaker.Write(frame.data(), 320), 0);
    EXPECT_EQ(g_lines,
              std::vector<std::string>{"CSpeaker_buffer::WriteFrame - Data lost due to speakerbuffer full"});
    EXPECT_EQ(speaker.GetBufferedBytes(), 320 * CSpeaker_conference::kFrames);
}

// The mixer reads a frame every 20 ms; when it suddenly takes five at once
// the jump is logged, and the steady pace before it never is.
TEST_F(ConferenceSpeaker, AJumpInTheReadRateIsLogged)
{
    jitter_sim::CFakeCounter clock;
    CSpeaker_conference speaker(&clock);
    ASSERT_TRUE(speaker.Init(nullptr, 8000, 320));
    const std::vector<uint8_t> frame(320, 3);
    std::vector<int16_t> out(160);
    for (int i = 0; i < 50; ++i) {
        speaker.Write(frame.data(), 320);
        ASSERT_TRUE(speaker.ReadForMix(out.data(), 320));
        clock.Advance(20);
    }
    EXPECT_TRUE(g_lines.empty());
    for (int i = 0; i < 5; ++i) {
        speaker.Write(frame.data(), 320);
        ASSERT_TRUE(speaker.ReadForMix(out.data(), 320));
    }
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].rfind("Detected a jump in estimation (", 0), 0u) << g_lines[0];
}

TEST(ReadRateEstimator, SmoothsTowardsTheMeasuredRate)
{
    jitter_sim::CFakeCounter clock;
    CReadRateEstimator e(&clock);
    e.Init(nullptr, 8000, 1);
    EXPECT_DOUBLE_EQ(e.Estimate(), 320.0 / 20000.0);
    uint64_t total = 0;
    e.Update(total); // the base
    for (int i = 0; i < 50; ++i) {
        clock.Advance(20);
        total += 336; // a reader 5 % fast: within three frames over a second
        e.Update(total);
    }
    EXPECT_GT(e.Estimate(), 0.016);
    EXPECT_LT(e.Estimate(), 0.0168);
    e.Clear();
    EXPECT_FALSE(e.Enabled());
}

} // namespace
