// Loss concealment and time stretching: the lengths the packet engine
// stretches and joins to, its refusals, pitch kept and no clicks on a
// periodic tone, and the concealment's play-out rules, recording and bounds.
#include "voice/Concealment.h"
#include "voice/EngineLog.h"
#include "voice/JitterBufferPlayout.h"
#include "voice/PacketWsola.h"

#include "dsp/WaveRecordSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Tone(int rate, double hz, double amplitude, int n, int from = 0)
{
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2 * kPi * hz * (i + from) / rate)));
    return x;
}

// Frequency from the spacing of upward zero crossings (the signal's own
// sample clock, so a stretched tone that kept its pitch reads the same).
double MeasuredHz(const std::vector<int16_t>& x, int rate)
{
    std::vector<double> crossings;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            crossings.push_back(double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]));
    if (crossings.size() < 2)
        return 0;
    return rate * double(crossings.size() - 1) / (crossings.back() - crossings.front());
}

int MaxStep(const std::vector<int16_t>& x)
{
    int step = 0;
    for (size_t i = 1; i < x.size(); ++i)
        step = std::max(step, std::abs(int(x[i]) - int(x[i - 1])));
    return step;
}

std::vector<std::string> g_lines;
void CaptureLine(CQuvBase*, int, int, const char* text)
{
    g_lines.emplace_back(text);
}
struct LogCapture
{
    LogCapture()
    {
        g_lines.clear();
        SetEngineLogSink(&CaptureLine);
    }
    ~LogCapture() { SetEngineLogSink(nullptr); }
    bool Saw(const std::string& text) const
    {
        return std::find(g_lines.begin(), g_lines.end(), text) != g_lines.end();
    }
};

class CollectingPlayout final : public CJitterBufferPlayout
{
public:
    int GetBufferedBytes() override { return int(2 * samples.size()); }
    int Write(const uint8_t* pcm, int bytes) override
    {
        const size_t at = samples.size();
        samples.resize(at + size_t(bytes / 2));
        std::memcpy(samples.data() + at, pcm, size_t(bytes / 2) * 2);
        ++writes;
        return bytes;
    }
    std::vector<int16_t> samples;
    int writes = 0;
};

class RecordingSink final : public IWaveRecordSink
{
public:
    bool Open(const char* fileName, int channels, int rate) override
    {
        name = fileName;
        this->channels = channels;
        this->rate = rate;
        return open = true;
    }
    bool WriteInterleaved(const int16_t* l, const int16_t* r, int samples) override
    {
        left.insert(left.end(), l, l + samples);
        right.insert(right.end(), r, r + samples);
        return true;
    }
    void Close() override { open = false; }
    std::string name;
    int channels = 0, rate = 0;
    bool open = false;
    std::vector<int16_t> left, right;
};

} // namespace

TEST(PacketWsola, RefusalsNameTheirReason)
{
    CPacketWsola w;
    ASSERT_TRUE(w.Init(8000, 160, 8));
    std::vector<int16_t> buffer = Tone(8000, 200, 5000, 400);
    struct Case
    {
        int length, split;
        const char* reason;
    };
    const Case merges[] = {
        {0, 0, "Length of inputbuffer is zero"},
        {300, 310, "Splitposition (310) beyond end of packet (300)"},
        {300, 20, "Splitposition (20) smaller than PacketSize/5 (32)"},
    };
    for (const Case& c : merges) {
        int length = c.length;
        EXPECT_FALSE(w.Merge(buffer.data(), length, c.split, length - 48, length, false)) << c.reason;
        EXPECT_STREQ(w.Reason(), c.reason);
        EXPECT_EQ(length, c.length) << "nothing changed";
    }

    std::vector<int16_t> out(4096);
    int outn = -1;
    const std::vector<int16_t> x = Tone(8000, 200, 5000, 160);
    const std::vector<int16_t> prev = Tone(8000, 200, 5000, 200);
    EXPECT_FALSE(w.Stretch(x.data(), 160, prev.data(), 200, out.data(), 4096, outn, 200, 300));
    EXPECT_STREQ(w.Reason(), "Input buffer previous packet too large, actual 200, maximal 160");
    EXPECT_EQ(outn, 0);
    std::vector<int16_t> huge(3000);
    EXPECT_FALSE(w.Stretch(huge.data(), 2561, nullptr, 0, out.data(), 4096, outn, 10, 3000));
    EXPECT_STREQ(w.Reason(), "Input buffer too large, actual 2561, maximal 2560");
    EXPECT_FALSE(w.Stretch(x.data(), 0, nullptr, 0, out.data(), 4096, outn, 10, 20));
    EXPECT_STREQ(w.Reason(), "Length of inputbuffer is zero");

    // lo = hi: the packet as it is.
    ASSERT_TRUE(w.Stretch(x.data(), 160, prev.data(), 160, out.data(), 4096, outn, 160, 160));
    EXPECT_EQ(outn, 160);
    EXPECT_TRUE(std::equal(x.begin(), x.end(), out.begin()));
    EXPECT_STREQ(w.Reason(), "Ok");
}

TEST(PacketWsola, StretchedToneKeepsPitchAndLength)
{
    // An expansion repeats periods until it reaches lo; a compression drops
    // them until it is within hi, its first round taken even when that cuts
    // below lo (by less than N/5 + N/2).
    struct Case
    {
        int rate, n;
        double hz;
        int lo, hi;      // range asked for
        int least, most; // the lengths that may come out
    };
    const Case cases[] = {
        {8000, 160, 200, 320, 960, 320, 960},          // the longest lost-packet expansion (W = 2·Pb)
        {8000, 160, 200, 200, 960, 200, 960},          // a modest expansion
        {8000, 160, 310, 96, 140, 160 - 32 - 80, 140}, // a compression
        {16000, 320, 200, 400, 1920, 400, 1920},       {16000, 320, 250, 192, 280, 320 - 64 - 160, 280},
        {8000, 240, 200, 300, 1440, 300, 1440}, // 30 ms packets
    };
    for (const Case& c : cases) {
        CPacketWsola w;
        ASSERT_TRUE(w.Init(c.rate, c.n, 8));
        const std::vector<int16_t> y = Tone(c.rate, c.hz, 8000, c.n);
        const std::vector<int16_t> x = Tone(c.rate, c.hz, 8000, c.n, c.n);
        std::vector<int16_t> out(4096, 0x7777);
        int outn = 0;
        ASSERT_TRUE(w.Stretch(x.data(), c.n, y.data(), c.n, out.data(), int(out.size()), outn, c.lo, c.hi));
        EXPECT_GE(outn, c.least) << c.rate << " " << c.lo;
        EXPECT_LE(outn, c.most) << c.rate << " " << c.lo;
        EXPECT_EQ(out[size_t(std::max(outn, c.n))], 0x7777) << "nothing written past the result";
        out.resize(size_t(outn));
        // The joins follow the waveform: the same pitch, no step beyond the tone's own.
        EXPECT_NEAR(MeasuredHz(out, c.rate), c.hz, c.hz * 0.02) << c.rate << " " << c.lo;
        const int toneStep = int(std::ceil(2 * kPi * c.hz / c.rate * 8000));
        EXPECT_LE(MaxStep(out), toneStep + 40) << c.rate << " " << c.lo;
    }
    // Without a predecessor there is no earlier period to repeat.
    CPacketWsola w;
    ASSERT_TRUE(w.Init(8000, 160, 8));
    const std::vector<int16_t> x = Tone(8000, 200, 8000, 160);
    std::vector<int16_t> out(1024);
    int outn = 0;
    ASSERT_TRUE(w.Stretch(x.data(), 160, nullptr, 0, out.data(), 1024, outn, 300, 900));
    EXPECT_EQ(outn, 160);
}

TEST(PacketWsola, MergeJoinsWithoutAClick)
{
    CPacketWsola w;
    ASSERT_TRUE(w.Init(8000, 160, 8));
    // A tail of a tone followed by the same tone at an unrelated phase: a
    // plain join would step; the merge finds a matching period.
    std::vector<int16_t> buffer = Tone(8000, 250, 8000, 100);
    const std::vector<int16_t> next = Tone(8000, 250, 8000, 160, 17);
    buffer.insert(buffer.end(), next.begin(), next.end());
    buffer.resize(400);
    int length = 260;
    ASSERT_TRUE(w.Merge(buffer.data(), length, 100, 260 - 48, 260, false));
    EXPECT_LT(length, 260);
    EXPECT_GE(length, 260 - 100 - 80);
    std::vector<int16_t> joined(buffer.begin(), buffer.begin() + length);
    EXPECT_LE(MaxStep(joined), int(std::ceil(2 * kPi * 250 / 8000 * 8000)) + 40);

    // Fixed: exactly length - minimum samples go, by a plain cross-fade.
    std::vector<int16_t> flat(300, 1000);
    std::fill(flat.begin() + 150, flat.end(), -1000);
    length = 300;
    ASSERT_TRUE(w.Merge(flat.data(), length, 150, 252, 300, true));
    EXPECT_EQ(length, 252);
    EXPECT_EQ(flat[101], 1000);
    EXPECT_EQ(flat[150], -1000);
    EXPECT_LE(MaxStep(std::vector<int16_t>(flat.begin(), flat.begin() + length)), 2000 / 48 + 1);
}

TEST(Concealment, ExpandOneDotThreeLengths)
{
    LogCapture log;
    CollectingPlayout playout;
    CConcealment c;
    ASSERT_TRUE(c.Init(nullptr, &playout, 0, 48, 72, 8000));
    for (double hz : {120.0, 200.0, 333.0, 450.0}) {
        const std::vector<int16_t> x = Tone(8000, hz, 8000, 160);
        std::vector<int16_t> out(320);
        int outn = 0;
        c.Expand1dot3(x.data(), 160, out.data(), outn);
        EXPECT_GE(outn, 207) << hz;
        EXPECT_LE(outn, 256) << hz;
    }
    // Too short to join (split 20 < 160/5): both copies, and the reason logged.
    const std::vector<int16_t> shortPiece = Tone(8000, 200, 8000, 20);
    std::vector<int16_t> out(40);
    int outn = 0;
    c.Expand1dot3(shortPiece.data(), 20, out.data(), outn);
    EXPECT_EQ(outn, 40);
    EXPECT_TRUE(log.Saw("CJitterBuffer::CConcealment::Expand1dot3 - Packet merge failed [Splitposition (20) "
                        "smaller than PacketSize/5 (32)]"));
}

TEST(Concealment, PartlyPlayoutRules)
{
    LogCapture log;
    CollectingPlayout playout;
    CConcealment c;
    ASSERT_TRUE(c.Init(nullptr, &playout, 0, 48, 72, 8000));
    const std::vector<int16_t> x = Tone(8000, 200, 8000, 160);

    c.AppendAndPartlyPlayout(x.data(), 160, 0, false);
    EXPECT_TRUE(playout.samples.empty()) << "k = 0 with an empty tail plays nothing";
    EXPECT_EQ(c.PendingSamples(), 160);

    c.Clear();
    c.AppendAndPartlyPlayout(x.data(), 160, 200, false);
    EXPECT_TRUE(log.Saw(
        "CJitterBuffer::CConcealment::AppendAndPartlyPlayout - iPlayoutSize[200] > iAppendSize[160]"));
    EXPECT_EQ(playout.samples, x) << "the whole packet is played";
    EXPECT_EQ(c.PendingSamples(), 0);

    // A merge whose split is too small plays the pieces unmerged, in order.
    c.Clear();
    playout.samples.clear();
    c.AppendAndPartlyPlayout(x.data(), 20, 0, false);
    c.AppendAndPlayout(x.data() + 20, 140, false);
    EXPECT_TRUE(
        log.Saw("CJitterBuffer::CConcealment::AppendAndPlayout - Merge failed [Splitposition (20) smaller "
                "than PacketSize/5 (32)]"));
    EXPECT_EQ(playout.samples, x);
}

TEST(Concealment, ConcealedToneRunsOnWithoutClicks)
{
    // Packets of a tone played, lost and concealed in turn: the output stays
    // one continuous tone.
    CollectingPlayout playout;
    CConcealment c;
    ASSERT_TRUE(c.Init(nullptr, &playout, 0, 48, 72, 8000));
    const double hz = 200;
    const int toneStep = int(std::ceil(2 * kPi * hz / 8000 * 6000));
    std::vector<int16_t> work(4096);
    c.SmoothStart(2 * (75 + 40) * 16, 2 * (75 + 40) * 16 - 320);
    for (int k = 0; k < 40; ++k) {
        const std::vector<int16_t> x = Tone(8000, hz, 6000, 160, 160 * k);
        int outn = 0;
        if (k % 5 == 3) {
            // lost: the last packet stretched, most of it played
            const std::vector<int16_t> prev = Tone(8000, hz, 6000, 160, 160 * (k - 1));
            const std::vector<int16_t> before = Tone(8000, hz, 6000, 160, 160 * (k - 2));
            c.SetMergePending(true);
            ASSERT_TRUE(c.Stretch(prev.data(), 160, before.data(), 160, work.data(), 4096, outn, 320, 960));
            c.AppendAndPartlyPlayout(work.data(), outn, outn - 80, false);
        } else if (c.MergePending() || c.PendingSamples() > 0) {
            c.Expand1dot3(x.data(), 160, work.data(), outn);
            c.AppendAndPlayout(work.data(), outn, false);
            c.SetMergePending(false);
        } else {
            c.Play(x.data(), 160);
        }
    }
    // From the first sound on.
    auto first =
        std::find_if(playout.samples.begin(), playout.samples.end(), [](int16_t s) { return s != 0; });
    const std::vector<int16_t> sound(first, playout.samples.end());
    ASSERT_GT(sound.size(), 4000u);
    EXPECT_LE(MaxStep(sound), toneStep + 40);
    EXPECT_NEAR(MeasuredHz(sound, 8000), hz, hz * 0.02);
}

TEST(Concealment, SmoothStartRecordingAndBounds)
{
    CollectingPlayout playout;
    RecordingSink sink;
    CConcealment c;
    c.SetRecordSink(&sink);
    c.SetPlayoutRecording(true, "playout.wav");
    ASSERT_TRUE(c.Init(nullptr, &playout, 0, 48, 72, 8000)); // reopens the recording
    EXPECT_TRUE(sink.open);
    EXPECT_EQ(sink.channels, 2);
    EXPECT_EQ(sink.rate, 8000);
    EXPECT_EQ(sink.name, "playout.wav");

    // Priming: Mmin + 20 ms of silence played (Mmin 75), 20 ms kept to merge into.
    c.SmoothStart((75 + 40) * 16, (75 + 40) * 16 - 320);
    EXPECT_EQ(playout.samples.size(), size_t(95 * 8));
    EXPECT_EQ(c.PendingSamples(), 160);
    EXPECT_TRUE(c.MergePending());
    ASSERT_EQ(sink.right.size(), size_t(95 * 8));
    EXPECT_TRUE(std::all_of(sink.right.begin(), sink.right.end(), [](int16_t s) { return s == 32000; }))
        << "the right channel marks a pending merge";
    c.SetMergePending(false);
    const std::vector<int16_t> x = Tone(8000, 200, 6000, 160);
    c.Play(x.data(), 160);
    EXPECT_EQ(sink.right.back(), 0);
    EXPECT_EQ(sink.left.back(), x.back());
    c.SetPlayoutRecording(false, nullptr);
    EXPECT_FALSE(sink.open);

    // Appends that don't fit push the oldest pending samples out, counted; a
    // tail beyond 4000 samples is played down; nothing is written past the buffer.
    c.Clear();
    std::vector<int16_t> big(40000, 100);
    c.AppendAndPartlyPlayout(big.data(), 40000, 0, false);
    EXPECT_EQ(c.PendingSamples(), CConcealment::kOutputSamples);
    EXPECT_EQ(c.DroppedSamples(), 40000u - CConcealment::kOutputSamples);
    playout.samples.clear();
    c.AppendAndPartlyPlayout(big.data(), 1000, 500, true);
    EXPECT_LE(c.PendingSamples(), 4000);
    EXPECT_GT(playout.samples.size(), size_t(CConcealment::kOutputSamples - 4000));
    c.Release();
}
