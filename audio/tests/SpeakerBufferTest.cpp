// The speaker buffers: the play-out history by stream position (against a
// model of the stream), its edge cases and failures.
#include "voice/ConferenceMixer.h"
#include "audio/PlayoutIndex.h"
#include "audio/SpeakerBufBase.h"
#include "audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace audio_test;

namespace {

// Stream sample i carries this value, so any frame read back tells where it came from.
int16_t StreamValue(uint64_t i)
{
    return int16_t((i * 7 + 3) & 0x7FFF);
}

struct Device
{
    int refuse = -1; // written bytes to report instead of all (-1: all)
    bool underrun = false;
    std::vector<int16_t> played;

    static void Write(void* owner, const uint8_t* data, int length, int& written, bool& underrun)
    {
        auto* d = static_cast<Device*>(owner);
        written = d->refuse >= 0 ? d->refuse : length;
        underrun = d->underrun;
        d->played.insert(d->played.end(), reinterpret_cast<const int16_t*>(data),
                         reinterpret_cast<const int16_t*>(data) + length / 2);
    }
};

struct Rig
{
    Device device;
    CSpeakerBufBase buffer;
    uint64_t written = 0; // samples

    explicit Rig(IConferenceMixer* conference = nullptr)
    {
        EXPECT_TRUE(buffer.Init(nullptr, conference, &device, &Device::Write, 8000, 3000, 20, 160));
    }
    void Write(int samples)
    {
        std::vector<int16_t> frame(samples);
        for (int i = 0; i < samples; ++i) {
            frame[i] = StreamValue(written + i);
        }
        buffer.WriteFrame(reinterpret_cast<const uint8_t*>(frame.data()), 2 * samples);
        written += samples;
    }
};

// The frame read at a sample index of the stream, checked over two frames
// (the resampler reads a little past one).
void ExpectStreamAt(const int16_t* p, uint64_t first, int count, const char* what, uint64_t position)
{
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(p[i], StreamValue(first + i)) << what << " at position " << position << " sample " << i;
    }
}

TEST(SpeakerBufBase, EveryPositionInTheHistoryReadsItsFrame)
{
    Rig r;
    const int lengths[] = {160, 160, 80, 240, 160, 120, 200};
    int k = 0, checked = 0, silent = 0;
    // More than three times the history: the mirror and its switches repeat.
    while (r.written < 8000 * 10) {
        r.Write(lengths[k++ % 7]);
        const uint64_t total = 2 * r.written;
        // Positions from 2.5 s back to one frame before the end.
        for (uint64_t pos = total > 40000 ? total - 40000 : 2; pos + 640 <= total; pos += 1234) {
            bool noData = true, underrun = true;
            const uint64_t q = pos & ~uint64_t(1);
            const int16_t* clean = r.buffer.GetLastSpeakerFrame(uint32_t(pos), noData, underrun);
            EXPECT_FALSE(noData);
            EXPECT_FALSE(underrun);
            ++checked;
            if (q > 320 && clean != r.buffer.SilentFrame()) {
                ExpectStreamAt(clean, (q - 320) / 2, 320, "clean", pos);
            } else {
                ++silent;
            }
            const int16_t* mixed = r.buffer.GetLastSpeakerFrameMix(uint32_t(pos), noData, underrun);
            if (mixed != r.buffer.SilentFrame()) {
                ExpectStreamAt(mixed, q / 2, 320, "mixed", pos);
            } else {
                ++silent;
            }
        }
    }
    EXPECT_EQ(r.device.played.size(), r.written);
    EXPECT_GT(checked, 10000);
    EXPECT_LT(silent, checked / 100) << "only a position at offset 0 reads silence";
}

TEST(SpeakerBufBase, EdgesOfTheHistory)
{
    Rig r;
    for (int i = 0; i < 10; ++i) {
        r.Write(160);
    }
    bool noData = false, underrun = false;
    // The very first byte recorded lies at offset 0: silence.
    EXPECT_EQ(r.buffer.GetLastSpeakerFrameMix(0, noData, underrun), r.buffer.SilentFrame());
    // One frame in: the clean frame ends at the position, the mixed one starts there.
    ExpectStreamAt(r.buffer.GetLastSpeakerFrame(640, noData, underrun), 160, 160, "clean", 640);
    ExpectStreamAt(r.buffer.GetLastSpeakerFrameMix(640, noData, underrun), 320, 160, "mixed", 640);
    EXPECT_FALSE(noData);
    // At and past the total: no data; no write starts there, so silence.
    EXPECT_EQ(r.buffer.GetLastSpeakerFrameMix(3200, noData, underrun), r.buffer.SilentFrame());
    EXPECT_TRUE(noData);
    EXPECT_EQ(r.buffer.GetLastSpeakerFrame(3200 + 320, noData, underrun), r.buffer.SilentFrame());
    EXPECT_TRUE(noData);
    // The silent frame is two frames of zeros.
    for (int i = 0; i < 320; ++i) {
        ASSERT_EQ(r.buffer.SilentFrame()[i], 0);
    }
    // Reset: positions start again at 0.
    r.buffer.Reset();
    r.written = 0;
    r.Write(160);
    r.Write(160);
    ExpectStreamAt(r.buffer.GetLastSpeakerFrame(640, noData, underrun), 160, 160, "after reset", 640);
}

TEST(SpeakerBufBase, UnderrunIsReportedOnce)
{
    Rig r;
    r.Write(160);
    r.device.underrun = true;
    r.Write(160);
    r.device.underrun = false;
    bool noData = false, underrun = false;
    r.buffer.GetLastSpeakerFrameMix(320, noData, underrun);
    EXPECT_TRUE(underrun);
    r.buffer.GetLastSpeakerFrame(640, noData, underrun);
    EXPECT_FALSE(underrun);
}

TEST(SpeakerBufBase, WhatTheDeviceRefusesIsNotRecorded)
{
    LogCapture log;
    Rig r;
    r.Write(160);
    r.device.refuse = 0;
    r.Write(160);
    EXPECT_EQ(r.buffer.Total(), 320u);
    EXPECT_TRUE(
        log.Has("CSpeakerBufBase::WriteFrame - Data lost due to speakerbuffer full or device not running"));
    EXPECT_EQ(log.lines().back().severity, kAudioLogPlain);
    r.device.refuse = 100;
    r.Write(160);
    EXPECT_EQ(r.buffer.Total(), 420u) << "the part the device took";
    log.Clear();
    // A device that claims more than it was given: logged, and only the
    // frame's own bytes are recorded.
    r.device.refuse = 400;
    r.Write(160);
    EXPECT_TRUE(log.Has("CSpeakerBufBase::WriteFrame - Speaker was underrun for 80 octets"));
    EXPECT_EQ(r.buffer.Total(), 740u);
}

class AddingConference : public IConferenceMixer
{
public:
    std::vector<uint64_t> positions;
    void MixPlayout(int16_t* frame, int bytes, uint64_t position) override
    {
        positions.push_back(position);
        for (int i = 0; i < bytes / 2; ++i) {
            frame[i] = int16_t(frame[i] + 1);
        }
    }
    void AddSpeakerFrame(uint32_t, int16_t*) override {}
    void MixMicFrame(int16_t*, const int16_t*) override {}
};

TEST(SpeakerBufBase, TheMixedHistoryHoldsWhatTheDevicePlayed)
{
    AddingConference conference;
    Rig r(&conference);
    for (int i = 0; i < 4; ++i) {
        r.Write(160);
    }
    EXPECT_EQ(conference.positions, (std::vector<uint64_t>{0, 320, 640, 960}));
    EXPECT_EQ(r.device.played[0], StreamValue(0) + 1);
    bool noData, underrun;
    const int16_t* mixed = r.buffer.GetLastSpeakerFrameMix(640, noData, underrun);
    const int16_t* clean = r.buffer.GetLastSpeakerFrame(640 + 320, noData, underrun);
    for (int i = 0; i < 160; ++i) {
        ASSERT_EQ(mixed[i], StreamValue(320 + i) + 1);
        ASSERT_EQ(clean[i], StreamValue(320 + i));
    }
}

TEST(PlayoutIndex, PositionsOfThePreviousEpochAreWidenedBelowIt)
{
    constexpr uint64_t kEpoch = uint64_t(1) << 32;
    struct Row
    {
        uint32_t position;
        uint64_t total;
        uint64_t widened;
    };
    const Row rows[] = {
        {1000, 50000, 1000},
        {1001, 50000, 1000}, // the lowest bit is cleared
        {0xFFFFFF00u, kEpoch + 500, kEpoch - 256},
        {400, kEpoch + 500, kEpoch + 400},
        {700, kEpoch + 500, kEpoch + 700}, // just beyond the total: this epoch
        {0xFFFFF000u, 2 * kEpoch + 10, 2 * kEpoch - 4096},
        {0xFFFFFF00u, kEpoch - 100, kEpoch - 256},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CPlayoutIndex::Widen(row.position, row.total), row.widened)
            << row.position << " " << row.total;
    }
}

} // namespace
