// The jitter buffer's decisions as tables: byte geometry, where an arrival
// falls (across the 16-bit wrap too), the clamp of the wanted length, the
// stretch range, the next wait, and what is played for each case.
#include "voice/JitterPolicy.h"

#include <gtest/gtest.h>

#include <vector>

// Checks the decision functions of a jitter buffer against tables of inputs and expected results;
// no sound is played and no clock runs. A geometry made from the sample rate converts milliseconds
// to bytes and supplies the limits in T, whose even entries serve mode 0 and whose odd ones, half
// as large again, serve mode 1. Arrivals are sorted by sequence number, wanted lengths are clamped
// and turned into stretch ranges, and a snapshot of packets and speaker fill is turned into an
// action. Some lengths are in bytes and others in samples of two bytes, so the unit matters in
// each table.
TEST(JitterPolicy, GeometryOfEachRate)
{
    struct Case
    {
        int rate, shift;
        std::vector<int> T;
    };
    // A shift of 4 means 16 bytes per millisecond, so T[0] of 288 is 18 ms and T[1] of 432 is 27
    // ms. The rate of 22050 Hz shares shift 5 and the whole table with 16000 Hz.
    const Case cases[] = {
        {8000, 4, {288, 432, 352, 528, 224, 336, 640, 960, 96, 144, 960, 1440}},
        {16000, 5, {576, 864, 704, 1056, 448, 672, 1280, 1920, 192, 288, 1920, 2880}},
        {22050, 5, {576, 864, 704, 1056, 448, 672, 1280, 1920, 192, 288, 1920, 2880}},
    };
    for (const Case& c : cases) {
        const TJitterGeometry geo = TJitterGeometry::Make(c.rate, 16);
        EXPECT_EQ(geo.byteShift, c.shift) << c.rate;
        EXPECT_EQ(std::vector<int>(geo.T, geo.T + 12), c.T) << c.rate;
        // At shift 4, 75 ms become 1200 bytes and come back as 75.
        EXPECT_EQ(geo.M(geo.B(75)), 75);
    }
}

TEST(JitterPolicy, WhereAnArrivalFalls)
{
    struct Case
    {
        unsigned q, expected;
        bool playing;
        ArrivalKind kind;
        int missing;
    };
    // The signed distance from the expected number decides: 1 to 8 ahead is a gap with that many
    // missing, 1 to 8 behind is late, and anything further is out of the window. While nothing
    // plays the distance is ignored, so 500 against 7 is a start. Across the wrap, 65530 against 2
    // is 8 behind and still late, while 65529 is 9 behind and out.
    const Case cases[] = {
        {500, 7, false, ArrivalKind::Start, 0},
        {100, 100, true, ArrivalKind::InOrder, 0},
        {99, 100, true, ArrivalKind::Late, 0},
        {92, 100, true, ArrivalKind::Late, 0},
        {91, 100, true, ArrivalKind::OutOfWindow, 0},
        {101, 100, true, ArrivalKind::Gap, 1},
        {108, 100, true, ArrivalKind::Gap, 8},
        {109, 100, true, ArrivalKind::OutOfWindow, 0},
        {120, 100, true, ArrivalKind::OutOfWindow, 0},
        // across the wrap
        {0, 65535, true, ArrivalKind::Gap, 1},
        {1, 65534, true, ArrivalKind::Gap, 3},
        {65535, 2, true, ArrivalKind::Late, 0},
        {65530, 2, true, ArrivalKind::Late, 0},
        {65529, 2, true, ArrivalKind::OutOfWindow, 0},
        {0, 0, true, ArrivalKind::InOrder, 0},
    };
    for (const Case& c : cases) {
        const TArrival a = ClassifyArrival(uint16_t(c.q), uint16_t(c.expected), c.playing);
        EXPECT_EQ(a.kind, c.kind) << c.q << " against " << c.expected;
        EXPECT_EQ(a.missing, c.missing) << c.q << " against " << c.expected;
    }
}

TEST(JitterPolicy, ClampStretchRangeAndNextWait)
{
    const TJitterGeometry geo = TJitterGeometry::Make(8000, 16);
    struct Clamp
    {
        int mode, w, pb, out;
    };
    // In mode 0 a length strictly between T[0], 288, and T[2], 352, snaps to the packet's 320, so
    // 289 becomes 320 while 288 stays. Outside that, results are held between 224 and 640, even
    // for a negative wish. Mode 1 does the same with 432 to 528 around 480, and with ends of 336
    // and 960.
    const Clamp clamps[] = {
        {0, 300, 320, 320}, {0, 289, 320, 320},  {0, 288, 320, 288}, {0, 352, 320, 352},
        {0, 500, 320, 500}, {0, 700, 320, 640},  {0, 100, 320, 224}, {0, -420, 320, 224},
        {1, 450, 480, 480}, {1, 1000, 480, 960}, {1, 300, 480, 336},
    };
    for (const Clamp& c : clamps)
        EXPECT_EQ(ClampWanted(c.w, geo, c.mode, c.pb), c.out) << c.mode << " " << c.w;

    struct Range
    {
        int w, p, mode, sinceCompression;
        TStretchRange out;
    };
    // Lengths are in samples here. A w above p expands, up to T[10] or in mode 1 T[11], however
    // recent the last compression. A w below p compresses, down to T[8] or T[9], but only with 7
    // or more frames since the last time; at 6 the packet keeps its length.
    const Range ranges[] = {
        {200, 160, 0, 0, {200, 960, StretchKind::Expand}},
        {320, 160, 0, 3, {320, 960, StretchKind::Expand}},
        {120, 160, 0, 7, {96, 120, StretchKind::Compress}},
        {120, 160, 0, 6, {160, 160, StretchKind::Hold}},
        {160, 160, 0, 0, {160, 160, StretchKind::Keep}},
        {300, 240, 1, 0, {300, 1440, StretchKind::Expand}},
        {200, 240, 1, 9, {144, 200, StretchKind::Compress}},
    };
    for (const Range& r : ranges) {
        const TStretchRange got = StretchRangeFor(r.w, r.p, geo, r.mode, r.sinceCompression);
        EXPECT_EQ(got.lo, r.out.lo) << r.w;
        EXPECT_EQ(got.hi, r.out.hi) << r.w;
        EXPECT_EQ(got.kind, r.out.kind) << r.w;
    }

    // 1600 bytes are 100 ms, and less the floor of 75 ms that leaves 25. Results of zero or less
    // become 1, as for 1200 and 0 bytes.
    EXPECT_EQ(NextLimitMs(1600, 75, geo), 25);
    EXPECT_EQ(NextLimitMs(1600, 75, geo, 5), 20) << "a wait that may end 5 ms late ends 5 ms early";
    EXPECT_EQ(NextLimitMs(1200, 75, geo), 1);
    EXPECT_EQ(NextLimitMs(0, 75, geo), 1);
    // The band starts at the floor plus the jitter, not at the larger of the two.
    int lo, hi;
    // 25 ms at 16 bytes give 400, and the band is half a 320-byte packet wide, so it ends at 560.
    // In the second case 40 + 80 ms give 1920, where the larger alone would give 1280.
    WantedBand(0, 25, 320, geo, lo, hi);
    EXPECT_EQ(lo, 400);
    EXPECT_EQ(hi, 560);
    WantedBand(40, 80, 320, geo, lo, hi);
    EXPECT_EQ(lo, 1920);
    EXPECT_EQ(hi, 2080);
    // The level: a packet 30 ms behind the earliest one's schedule finds the
    // speaker 30 ms lower than that one would have.
    EXPECT_EQ(LevelBytes(1000, 30, geo), 1480);
    EXPECT_EQ(LevelBytes(1000, 0, geo), 1000);
    EXPECT_EQ(LevelBytes(1000, -20, geo), 680) << "ahead of it (a numbering that started later)";
    // The offset counts as at most 2^20 ms, which makes 16777216 bytes; 2^40 ms in bytes would not
    // fit a 32-bit int.
    EXPECT_EQ(LevelBytes(0, int64_t(1) << 40, geo), (1 << 20) * 16) << "bounded however far off";
}

TEST(JitterPolicy, WhatIsPlayed)
{
    const TJitterGeometry geo = TJitterGeometry::Make(8000, 16);
    // 20 ms packets at 8000 Hz, a floor of 75 ms and no jitter: the band is
    // [1200, 1360] bytes. Packets on time: the level is what the speaker holds.
    auto snap = [](bool valid, bool x, bool y, int speaker) {
        TPlaySnapshot s;
        s.valid = valid;
        s.hasX = x;
        s.hasY = y;
        s.hasLast = true;
        s.xSamples = s.ySamples = s.lastSamples = 160;
        s.speakerBytes = speaker;
        // Equal to the speaker's fill unless a case overrides it, which is how the cases below
        // separate a late or early packet from a real change of level.
        s.level = speaker;
        s.lo = 1200;
        s.hi = 1360;
        s.packetSamples = 160;
        s.minBufferMs = 75;
        // Past the limit of 6, so a case may compress unless it lowers this.
        s.framesSinceCompression = 10;
        return s;
    };
    struct Case
    {
        const char* title;
        TPlaySnapshot s;
        PlayAction action;
        int playSamples, count, losses;
        StretchKind kind;
    };
    std::vector<Case> cases;
    auto add = [&](const char* title, TPlaySnapshot s, PlayAction a, int play, int count, int losses,
                   StretchKind kind = StretchKind::Keep) {
        cases.push_back({title, s, a, play, count, losses, kind});
    };

    TPlaySnapshot start = snap(true, false, false, 0);
    start.startPending = true;
    add("first packet primes", start, PlayAction::SmoothStart, 0, 1, 0);
    add("X without Y is expanded", snap(true, true, false, 1300), PlayAction::ExpandX, 0, 1, 0);
    add("in the band: as it is", snap(true, true, true, 1300), PlayAction::PlayX, 0, 1, 0, StretchKind::Keep);
    // A late packet finds the speaker low, an early one finds it high; the
    // level is the same, and neither is stretched for it.
    TPlaySnapshot late = snap(true, true, true, 900);
    // The speaker's 900 bytes are under lo, but the level of 1300 lies within 1200 to 1360, and
    // the level decides.
    late.level = 1300;
    add("late, the level in the band: as it is", late, PlayAction::PlayX, 0, 1, 0, StretchKind::Keep);
    TPlaySnapshot early = snap(true, true, true, 2500);
    early.level = 1300;
    add("early, the level in the band: as it is", early, PlayAction::PlayX, 0, 1, 0, StretchKind::Keep);
    TPlaySnapshot risen = snap(true, true, true, 1300);
    risen.level = 900;
    add("the level below the band: expanded", risen, PlayAction::StretchX, 0, 1, 0, StretchKind::Expand);
    add("far below: expanded to 2·Pb", snap(true, true, true, 0), PlayAction::StretchX, 0, 1, 0,
        StretchKind::Expand);
    add("above: compressed", snap(true, true, true, 1900), PlayAction::StretchX, 0, 1, 0,
        StretchKind::Compress);
    TPlaySnapshot recent = snap(true, true, true, 1900);
    recent.framesSinceCompression = 6;
    add("above, compressed lately: held", recent, PlayAction::PlayX, 0, 1, 0, StretchKind::Hold);
    TPlaySnapshot backlog = snap(true, true, true, 4000);
    // 4000 is 2640 above hi, well over the 640 of 2·Pb, so the pause between compressions is
    // waived and even 0 frames since the last one will do.
    backlog.framesSinceCompression = 0;
    add("a backlog, more than 2·Pb above hi: compressed frame after frame", backlog, PlayAction::StretchX, 0,
        1, 0, StretchKind::Compress);
    // A repeat plays 112 samples, equal to the 224 bytes of T[4], and so is shorter than the
    // 160-sample packet.
    add("X missing: Y again", snap(true, false, true, 1300), PlayAction::RepeatY, 112, 1, 0);
    add("no history: the last one again", snap(true, false, false, 1300), PlayAction::RepeatLast, 112, 1, 1);
    TPlaySnapshot many = snap(true, false, false, 1300);
    // Three losses are already counted, so this one raises the count to 4 and silence takes the
    // place of a repeat.
    many.lossesWithoutHistory = 3;
    add("the fourth loss without history: silence", many, PlayAction::Silence, 0, 1, 4);
    TPlaySnapshot none = snap(true, false, false, 1300);
    none.hasLast = false;
    add("nothing to repeat: silence", none, PlayAction::Silence, 0, 1, 1);
    add("lost, speaker low: X stretched", snap(false, true, true, 1000), PlayAction::ConcealStretchX, 0, 1, 0,
        StretchKind::Expand);
    add("lost, speaker full: half of X", snap(false, true, true, 1600), PlayAction::ConcealHalfX, 80, 1, 0);
    // Two halves of 80 samples make up one full packet of 160. In the next case the speaker holds
    // 1500 bytes, already above hi, and one half is enough.
    add("lost, no Y, speaker empty: half of X twice", snap(false, true, false, 0), PlayAction::ConcealHalfX,
        80, 2, 0);
    add("lost, no Y, speaker near hi: half of X once", snap(false, true, false, 1500),
        PlayAction::ConcealHalfX, 80, 1, 0);
    TPlaySnapshot yOnly = snap(false, false, true, 1300);
    // Y counts as history, so the count falls from 3 back to 0 although the packet itself is lost.
    yOnly.lossesWithoutHistory = 3;
    add("lost, only Y: Y twice, the count starts again", yOnly, PlayAction::RepeatY, 112, 2, 0);
    add("lost, nothing: the last one again", snap(false, false, false, 1300), PlayAction::RepeatLast, 112, 1,
        1);

    for (const Case& c : cases) {
        const TPlayDecision d = DecidePlay(c.s, geo);
        EXPECT_EQ(d.action, c.action) << c.title << ": " << PlayActionName(d.action);
        EXPECT_EQ(d.playSamples, c.playSamples) << c.title;
        EXPECT_EQ(d.count, c.count) << c.title;
        EXPECT_EQ(d.lossesWithoutHistory, c.losses) << c.title;
        // The kind is compared only where the decision carries a range; rows such as silence just
        // keep the default, which means nothing there.
        if (d.stretchRange) {
            EXPECT_EQ(d.range.kind, c.kind) << c.title;
        }
    }

    // The clamp at both ends, as the ranges show.
    TPlayDecision low = DecidePlay(snap(true, true, true, 0), geo);
    // Expansion runs from twice the packet's 160 samples up to T[10], 960.
    EXPECT_EQ(low.range.lo, 320) << "2·Pb bytes: 320 samples";
    EXPECT_EQ(low.range.hi, 960);
    TPlayDecision high = DecidePlay(snap(true, true, true, 1900), geo);
    EXPECT_EQ(high.range.lo, 96);
    EXPECT_EQ(high.range.hi, 112) << "T[4] bytes: 112 samples";
    // 2·Pb above hi is still no backlog; beyond, down to T[8] bytes (48 samples),
    // stopping at a quarter of T[8] samples.
    EXPECT_EQ(DecidePlay(snap(true, true, true, 1360 + 640), geo).range.hi, 112);
    // Ordinary compression of this packet ends between 96 and 112 samples, while a backlog moves
    // the whole range below that.
    TPlayDecision drain = DecidePlay(snap(true, true, true, 4000), geo);
    EXPECT_EQ(drain.range.lo, 24);
    EXPECT_EQ(drain.range.hi, 48);
    EXPECT_TRUE(DecidePlay(snap(false, true, true, 1000), geo).setMergePending);
    EXPECT_TRUE(DecidePlay(snap(true, false, false, 1300), geo).earlyReturn);
    TPlaySnapshot after = snap(true, true, true, 1300);
    after.lossesWithoutHistory = 5;
    EXPECT_TRUE(DecidePlay(after, geo).smoothRestart) << "more than 4 losses without history";
}
