/*
 * Holds no state: every result follows from the arguments, so the caller carries counters such as
 * lossesWithoutHistory from one decision into the next snapshot. A geometry from Make comes first,
 * because the thresholds and the byte conversions are read from it. DecidePlay picks an action by
 * which packets are at hand. For a stretch it sends a wanted length in bytes through ClampWanted
 * and, halved to samples, through StretchRangeFor, whose range goes out in the decision.
 */
#include "voice/JitterPolicy.h"

#include <cmath>
#include <iterator>

TJitterGeometry TJitterGeometry::Make(int rate, int bitsPerSample)
{
    TJitterGeometry geo;
    geo.rate = rate;
    const int bytesPerMs = (bitsPerSample / 8) * rate / 1000;
    // The shift is exact only for powers of two: 16 kHz gives 32 bytes per ms and shift 5, while
    // 48 kHz gives 96, which rounds to shift 7, so B(20) is 2560 and not 1920 bytes.
    geo.byteShift = bytesPerMs > 0 ? int(std::lround(std::log2(double(bytesPerMs)))) : 0;
    geo.g = geo.B(20);
    geo.h = geo.B(30);
    static constexpr double kFactors[6] = {0.9, 1.1, 0.7, 2.0, 0.3, 3.0};
    for (int k = 0; k < 6; ++k) {
        geo.T[2 * k] = int(kFactors[k] * geo.g);
        geo.T[2 * k + 1] = int(kFactors[k] * geo.h);
    }
    return geo;
}

TArrival ClassifyArrival(uint16_t q, uint16_t expected, bool playing)
{
    if (!playing)
        return {ArrivalKind::Start, 0};
    if (q == expected)
        return {ArrivalKind::InOrder, 0};
    constexpr int kWindow = 8;
    // The casts wrap the numbers: with 65534 expected, an arriving 1 is a Gap with three missing
    // (65534, 65535 and 0).
    for (int i = 0; i < kWindow; ++i) {
        if (q == uint16_t(expected - 1 - i))
            return {ArrivalKind::Late, 0};
        if (q == uint16_t(expected + 1 + i))
            return {ArrivalKind::Gap, i + 1};
    }
    return {ArrivalKind::OutOfWindow, 0};
}

int ClampWanted(int w, const TJitterGeometry& geo, int mode, int packetBytes, bool backlog)
{
    const int* T = geo.T;
    // Inside the keep band the packet's exact length comes back, which later yields Keep. With g =
    // 640 the band is 576 to 704 bytes: 600 becomes 640, 500 stays, and 1500 falls to 1280 at the
    // next test.
    if (T[mode] < w && w < T[mode + 2])
        return packetBytes;
    if (w > T[mode + 6])
        return T[mode + 6];
    // A spike's backlog drains at up to 14 ms a frame, back within a second
    // or two; 6 ms a frame at most every 7th frame would take as many as 20.
    const int shortest = backlog ? T[mode + 8] : T[mode + 4];
    if (w < shortest)
        return shortest;
    return w;
}

bool IsBacklog(int levelBytes, int hi, int packetBytes)
{
    return levelBytes - hi > kBacklogPackets * packetBytes;
}

TStretchRange StretchRangeFor(int w, int p, const TJitterGeometry& geo, int mode, int framesSinceCompression,
                              bool backlog)
{
    // Compressions no closer than every 7th frame: each one cuts a period.
    constexpr int kCompressionSpacing = 6;
    if (w > p)
        return {w, geo.T[mode + 10], StretchKind::Expand};
    if (w < p) {
        // On a backlog the wanted length is already the shortest, T[m + 8]
        // bytes: cut down to it, stopping at half of it at most.
        if (backlog)
            return {geo.T[mode + 8] / 4, w, StretchKind::Compress};
        // The threshold counts samples here: for 320-sample packets at 16 kHz, w = 224 gives the
        // range 192 to 224.
        if (framesSinceCompression > kCompressionSpacing)
            return {geo.T[mode + 8], w, StretchKind::Compress};
        return {p, p, StretchKind::Hold};
    }
    return {p, p, StretchKind::Keep};
}

int NextLimitMs(int speakerBytes, int minBufferMs, const TJitterGeometry& geo, int slackMs)
{
    // For example, 3200 bytes at shift 5 are 100 ms; less 5 ms of slack and a minimum of 40 ms,
    // the wait is 55 ms.
    const int t = geo.M(speakerBytes) - slackMs;
    return t > minBufferMs ? t - minBufferMs : 1;
}

void WantedBand(int jitterMs, int floorMs, int packetBytes, const TJitterGeometry& geo, int& lo, int& hi)
{
    lo = geo.B(floorMs + jitterMs);
    hi = lo + packetBytes / 2;
}

int LevelBytes(int speakerBytes, int64_t behindMs, const TJitterGeometry& geo)
{
    // Bounded well inside int whatever the clock and the numbers did.
    constexpr int64_t kFarMs = 1 << 20;
    // Clamped while still 64 bits wide, so the cast to int below loses nothing. The result is
    // multiplied and not shifted because ms may be negative.
    const int64_t ms = behindMs < -kFarMs ? -kFarMs : (behindMs > kFarMs ? kFarMs : behindMs);
    return speakerBytes + int(ms) * (1 << geo.byteShift);
}

const char* PlayActionName(PlayAction action)
{
    static constexpr const char* kNames[] = {"SmoothStart",  "PlayX",      "StretchX", "ExpandX",
                                             "RepeatY",      "RepeatLast", "Silence",  "ConcealStretchX",
                                             "ConcealHalfX", "Nothing"};
    // This checks the number of names only; their order must be kept in step with PlayAction by
    // hand.
    static_assert(std::size(kNames) == size_t(PlayAction::Count));
    const auto i = size_t(action);
    return i < std::size(kNames) ? kNames[i] : "unknown";
}

namespace {

// Repetitions of the last found packet before the buffer falls silent.
constexpr int kRepeatsWithoutHistory = 4;
// More losses without history than this: restart from silence.
constexpr int kLossesBeforeRestart = 4;

int SeventyPercent(int samples)
{
    return int(0.7 * samples);
}

// Room below hi, half of it wanted on top of one packet.
int WantedToFill(const TPlaySnapshot& s, int packetBytes)
{
    return packetBytes + (s.speakerBytes < s.hi ? (s.hi - s.speakerBytes) / 2 : 0);
}

void NoHistory(const TPlaySnapshot& s, int packetBytes, TPlayDecision& d)
{
    // Counted before the test, so the first three losses repeat the last found packet and the
    // fourth turns to silence. With no last packet, silence comes at once.
    d.lossesWithoutHistory = s.lossesWithoutHistory + 1;
    d.earlyReturn = true;
    if (d.lossesWithoutHistory < kRepeatsWithoutHistory && s.hasLast) {
        d.wantedBytes = WantedToFill(s, packetBytes);
        if (packetBytes <= d.wantedBytes) {
            d.action = PlayAction::RepeatLast;
            d.playSamples = SeventyPercent(s.lastSamples);
        }
        return;
    }
    d.action = PlayAction::Silence;
    d.setSilence = true;
}

void SetRange(const TPlaySnapshot& s, const TJitterGeometry& geo, int packetBytes, int wanted,
              TPlayDecision& d)
{
    d.wantedBytes = wanted;
    const bool backlog = IsBacklog(s.level, s.hi, packetBytes);
    // Clamping works in bytes and the range in samples, hence the half. wantedBytes above keeps
    // the unclamped value.
    const int w = ClampWanted(wanted, geo, s.mode, packetBytes, backlog) / 2;
    d.range = StretchRangeFor(w, s.packetSamples, geo, s.mode, s.framesSinceCompression, backlog);
    d.stretchRange = true;
}

} // namespace

TPlayDecision DecidePlay(const TPlaySnapshot& s, const TJitterGeometry& geo)
{
    TPlayDecision d;
    // Carried over first, so that branches which leave the counter alone hand it back unchanged.
    d.lossesWithoutHistory = s.lossesWithoutHistory;
    const int pb = 2 * s.packetSamples;

    if (s.valid) {
        if (s.startPending) {
            d.action = PlayAction::SmoothStart;
            d.earlyReturn = true;
            return d;
        }
        if (s.hasX) {
            d.smoothRestart = s.lossesWithoutHistory > kLossesBeforeRestart;
            d.lossesWithoutHistory = 0;
            if (!s.hasY) {
                d.action = PlayAction::ExpandX;
                return d;
            }
            // Half the distance to the band is corrected per packet. With pb = 640 and a band of
            // 1920 to 2240, a level of 2600 gives 640 - 180 = 460 bytes, or 230 samples; a level
            // of 1800 gives 700, which the keep band turns back into 640.
            int w = pb;
            if (s.level < s.lo)
                w += (s.lo - s.level) / 2;
            else if (s.level > s.hi)
                w -= (s.level - s.hi) / 2;
            SetRange(s, geo, pb, w, d);
            // Equal ends mean Keep or Hold, so X plays unstretched in both cases.
            d.action = d.range.lo == d.range.hi ? PlayAction::PlayX : PlayAction::StretchX;
            return d;
        }
        if (s.hasY) {
            d.action = PlayAction::RepeatY;
            d.playSamples = SeventyPercent(s.ySamples);
            return d;
        }
        NoHistory(s, pb, d);
        return d;
    }

    if (s.hasX && s.hasY) {
        d.setMergePending = true;
        // Below the band's top the whole of hi is asked for, and the clamp sets the real limit:
        // 640 + 2240 = 2880 bytes falls to 1280, or 640 samples.
        const int w = s.speakerBytes < s.hi ? pb + s.hi : pb;
        if (w > pb) {
            SetRange(s, geo, pb, w, d);
            d.action = PlayAction::ConcealStretchX;
        } else {
            d.wantedBytes = w;
            d.action = PlayAction::ConcealHalfX;
            d.playSamples = s.xSamples / 2;
        }
        return d;
    }
    if (s.hasX) {
        d.wantedBytes = WantedToFill(s, pb);
        if (pb <= d.wantedBytes) {
            d.action = PlayAction::ConcealHalfX;
            d.playSamples = s.xSamples / 2;
            // Two halves are played only when the speaker is at least two packets short of hi, as
            // WantedToFill adds half the shortfall.
            d.count = d.wantedBytes >= 2 * pb ? 2 : 1;
        }
        return d;
    }
    if (s.hasY) {
        d.wantedBytes = WantedToFill(s, pb);
        if (pb <= d.wantedBytes) {
            d.action = PlayAction::RepeatY;
            d.playSamples = SeventyPercent(s.ySamples);
            d.count = 2;
        }
        d.lossesWithoutHistory = 0;
        return d;
    }
    NoHistory(s, pb, d);
    return d;
}
