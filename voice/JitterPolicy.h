#pragma once
// The jitter buffer's decisions as pure functions: the byte geometry fixed at
// Init, where an arriving sequence number falls, and what to play for each
// packet number (a snapshot in, an action out). CJitterBuffer carries the
// actions out; the tests are tables over these functions.
#include <cstdint>

// Byte geometry of one sample rate (16-bit mono). B(ms) and M(bytes) convert
// with a shift: the rounded base-2 logarithm of the bytes per millisecond.
struct TJitterGeometry
{
    int rate = 0;
    int byteShift = 0;
    int g = 0; // B(20)
    int h = 0; // B(30)
    // Thresholds, [mode + k] picks the 20 ms (mode 0) or 30 ms (mode 1)
    // column: 0/2 keep band, 4/6 shortest and longest wanted length,
    // 8 shortest compression, 10 longest expansion.
    int T[12] = {};

    int B(int ms) const { return ms << byteShift; }
    int M(int bytes) const { return bytes >> byteShift; }
    static TJitterGeometry Make(int rate, int bitsPerSample);
};

// Where a packet with number q falls against the sequencer's expectation.
enum class ArrivalKind
{
    Start,       // nothing is playing: q starts the play-out
    InOrder,     // q is the expected number
    Late,        // up to 8 numbers behind: dropped
    Gap,         // up to 8 numbers ahead: the numbers between are lost
    OutOfWindow, // further off: the sequencer starts again with the next packet
};
struct TArrival
{
    ArrivalKind kind;
    int missing; // Gap: numbers lost between expected and q (1 to 8)
};
// playing: the sequencer has a wait limit (it is not waiting for a start).
// Numbers compare modulo 65536.
TArrival ClassifyArrival(uint16_t q, uint16_t expected, bool playing);

// The wanted play-out length W (bytes) held to the thresholds. backlog: the
// speaker holds far more than its band (a delay spike handed over at once):
// W may fall to the shortest compression, T[m + 8].
int ClampWanted(int wantedBytes, const TJitterGeometry& geo, int mode, int packetBytes, bool backlog = false);

// The level stands more than kBacklogPackets packets above the band's top:
// what a delay spike leaves once its packets come in together.
constexpr int kBacklogPackets = 2;
bool IsBacklog(int levelBytes, int hi, int packetBytes);

enum class StretchKind
{
    Expand,   // longer than the packet
    Compress, // shorter
    Hold,     // shorter wanted, but a compression came too recently: as it is
    Keep,     // exactly the packet
};
struct TStretchRange
{
    int lo;
    int hi;
    StretchKind kind;
};
// Range of output lengths (samples) for a wanted length of w samples.
// framesSinceCompression must exceed 6 for a compression, except on a
// backlog, which is compressed frame after frame until it has drained.
TStretchRange StretchRangeFor(int wSamples, int packetSamples, const TJitterGeometry& geo, int mode,
                              int framesSinceCompression, bool backlog = false);

// Wait before the next concealment: until the speaker would fall to the
// minimum buffer (at least 1 ms). The sequencer's timed waits end up to
// slackMs late, so the wait ends that much earlier.
int NextLimitMs(int speakerBytes, int minBufferMs, const TJitterGeometry& geo, int slackMs = 0);

// What the buffer does for packet number n.
enum class PlayAction
{
    SmoothStart,     // the first packet after a start only primes the speaker
    PlayX,           // X (n - 1) as it is
    StretchX,        // X stretched to the range, Y as its predecessor
    ExpandX,         // X lengthened 1.3 .. 1.6 times (no Y to stretch with)
    RepeatY,         // X missing: Y again, 0.7 of it played (count times)
    RepeatLast,      // X and Y missing: the last found packet again, 0.7 of it played
    Silence,         // silence up to the minimum buffer + 100 ms
    ConcealStretchX, // n lost: X expanded, played up to a tail
    ConcealHalfX,    // n lost: half of X played (count times)
    Nothing,         // the speaker is full enough
    Count
};
const char* PlayActionName(PlayAction action);

struct TPlaySnapshot
{
    bool valid = true;         // n arrived (else: lost or timed out)
    bool startPending = false; // the first packet after a start
    bool hasX = false, hasY = false, hasLast = false;
    int xSamples = 0, ySamples = 0, lastSamples = 0;
    int speakerBytes = 0;  // S
    int level = 0;         // LevelBytes: steers stretching of arrived packets
    int lo = 0, hi = 0;    // the level's wanted band (bytes)
    int packetSamples = 0; // P
    int mode = 0;          // 0: 20 ms packets, 1: 30 ms
    int minBufferMs = 0;   // Mmin
    int lossesWithoutHistory = 0;
    int framesSinceCompression = 0;
};

struct TPlayDecision
{
    PlayAction action = PlayAction::Nothing;
    int wantedBytes = 0; // W before the clamp (where one is computed)
    TStretchRange range{0, 0, StretchKind::Keep};
    bool stretchRange = false;    // range applies (its counters too)
    int playSamples = 0;          // samples played now of each repeated piece
    int count = 1;                // how many times the piece is played
    bool smoothRestart = false;   // X present after more than 4 losses without history
    int lossesWithoutHistory = 0; // the counter afterwards
    bool setMergePending = false;
    bool setSilence = false;
    bool earlyReturn = false; // the valid-packet epilogue is skipped
};

TPlayDecision DecidePlay(const TPlaySnapshot& s, const TJitterGeometry& geo);

// Band the buffer's level is held in: lo = B(floor + jitter), hi = lo + Pb.
// The floor is what the device needs plus the sequencer's own lateness in
// waking; the jitter is how late packets come (the delay estimate).
void WantedBand(int jitterMs, int floorMs, int packetBytes, const TJitterGeometry& geo, int& lo, int& hi);

// The speaker's buffer as the earliest packet of the window would find it:
// what it holds now plus how far the packet decided on is behind the
// earliest one's schedule (ms). Jitter then moves it no more than the
// stretching does, so it steers the play-out without chasing single packets.
int LevelBytes(int speakerBytes, int64_t behindMs, const TJitterGeometry& geo);
