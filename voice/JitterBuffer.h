#pragma once
// Turns the irregular stream of received, decoded frames into continuous
// play-out. Put queues each frame with its 16-bit sequence number; the
// buffer's own thread (the sequencer) takes them in order, keeps one packet
// of look-ahead in a history of eleven (packets that overtake wait there for
// the ones they overtook), and for each packet number decides what the
// speaker gets: the packet before it, stretched or compressed so that the
// buffer's level stays in a band of what the device needs plus how late
// packets come, or a concealment when packets are missing or late. The
// decisions are the pure functions of JitterPolicy.h; the signal work is
// CConcealment's.
//
// Frames come from peers in any order, size and timing: a frame longer than
// a packet record (1920 bytes) or empty is refused, a burst beyond three
// waiting frames is dropped, numbers compare modulo 65536, and no buffer is
// ever written past.
//
// Threads and locks. Put runs on the receiving thread and never waits for the
// sequencer (m_putLock guards the DC filter and the arrival stopwatch, shared
// only with Init and Stop). The sequencer holds the owner's lock (when one is
// given) and then m_state for each step; Restart, GetStatistics and
// SetMinimumBuffer take m_state, normally under the owner's lock. Order:
// owner's lock, m_state, the loss meter's own lock. Stop may be called while
// the caller holds the owner's lock.
//
// Time goes through the IMsCounter given at construction, so tests run the
// sequencer step by step (SetManualStepping, BeginWait, RunOnce) on a clock
// of their own.
#include "voice/Concealment.h"
#include "voice/DelayEstimate.h"
#include "voice/JitterPacket.h"
#include "voice/JitterPolicy.h"
#include "voice/LossMeter.h"
#include "voice/MilliClock.h"
#include "voice/PacketHistory.h"
#include "voice/Stopwatch.h"

#include "dsp/DcFilter.h"
#include "dsp/DspArray.h"
#include "foundation/SyncQueue.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CQuvBase;
class CJitterBufferPlayout;
class IEngineLock;

struct TJitterStatistics
{
    int32_t delayMs;         // the delay estimate less one packet
    int32_t filteredDelayMs; // the filtered estimate less one packet
    int32_t latePackets;
    int32_t expansions;
    int32_t compressions;
    int32_t stretchDecisions;
    int32_t packetsReceived;
    uint64_t bytesReceived;
    int32_t lostPackets;
    int32_t receiveRate; // bytes / (seconds since the first packet · 128)
    int32_t silencePlayouts;
    int32_t quality; // -1, 0 (bad) .. 4
};

// What the sequencer did, for tests and measurements (on the thread that did it).
struct TJitterEvent
{
    enum Kind
    {
        Decision,      // a play decision for packet `sequence`
        DroppedLate,   // the packet came after its turn
        DroppedSize,   // of another size than the stream's packets
        DroppedWindow, // too far off: the sequencer starts again
        DroppedBurst,  // more than two frames were already waiting
    };
    Kind kind;
    uint16_t sequence;
    bool valid;        // Decision: the packet arrived (else lost or timed out)
    PlayAction action; // Decision
    int speakerBytes;  // Decision: the speaker's buffer when deciding
    int32_t limit;     // Decision: the wait that follows (ms, -1 none)
};
class IJitterObserver
{
public:
    virtual ~IJitterObserver() = default;
    virtual void OnJitterEvent(const TJitterEvent& event) = 0;
};

class CJitterBuffer
{
public:
    using CConcealment = ::CConcealment;

    static constexpr uint32_t kMaxWaiting = 2; // a frame finding more waiting is dropped
    // Frames are put into slots of the buffer's own and the queue carries
    // their numbers: no more can ever be in use than wait, one being taken
    // and one being put; a larger pool, its slots written round in turn,
    // would have every frame's copy miss the cache.
    static constexpr uint32_t kQueueItems = kMaxWaiting + 2;
    // Timed waits end one timer period late at most; the wait allows for it.
    static constexpr uint32_t kWaitSlackMs = 5;
    static constexpr int kHistoryEntries = CPacketHistory::kSize;
    // Packets after the last overtaking during which a gap waits for its packet.
    static constexpr int32_t kReorderMemory = 100;

    enum PutResult
    {
        PutQueued = 0,
        PutDroppedBurst = 1,
        PutRefused = 2, // empty, longer than a packet record, or not running
    };

    // Null: the system's millisecond counter.
    explicit CJitterBuffer(IMsCounter* counter = nullptr);
    CJitterBuffer(const CJitterBuffer&) = delete;
    CJitterBuffer& operator=(const CJitterBuffer&) = delete;
    ~CJitterBuffer();

    bool Init(CQuvBase* log, IEngineLock* ownerLock, CJitterBufferPlayout* playout, int traceNumber, int rate,
              int bitsPerSample, int frameBytes, int minBufferBase, int overheadBytes);
    int Put(const uint8_t* pcm, int length, uint16_t sequence, int encodedSize);
    // The least the speaker must hold (the device's need, ms): the buffer's
    // delay follows the measured jitter down to it. At most what the
    // play-out side holds less the silence fill (3996 ms at 8000 Hz); Init
    // sets the minimum-buffer base + 10 until a device says otherwise.
    void SetMinimumBuffer(int ms);
    void Restart();
    void Stop();
    TJitterStatistics GetStatistics();
    void ResetStatistics();
    int BytesToMs(int bytes) const { return m_geo.M(bytes); }

    // Tests and measurements.
    void SetObserver(IJitterObserver* observer) { m_observer = observer; }
    // Before Init: no thread; the caller runs the sequencer with BeginWait and RunOnce.
    void SetManualStepping(bool manual) { m_manual = manual; }
    // Starts a wait: the limit in ms (-1: until the next packet).
    int32_t BeginWait();
    static uint32_t WaitMsFor(int32_t limit)
    {
        return limit < 0 ? SYNCQ_INFINITE : uint32_t(limit) + kWaitSlackMs;
    }
    // One sequencer step: reads the queue (waiting up to waitMs) and handles a
    // packet or the time-out. False when the buffer stops.
    bool RunOnce(uint32_t waitMs);
    int MinimumBufferMs() const { return m_minBufferMs; }
    int PacketSamples() const { return m_packetSamples; }
    uint64_t ConcealmentDroppedSamples() const { return m_conceal.DroppedSamples(); }
    CConcealment& Concealment() { return m_conceal; }

private:
    struct TSequencer
    {
        int32_t limit = -1;
        int32_t extra = 0;
        uint16_t expected = 0xFFFF;
        uint32_t timeoutsSinceArrival = 0;
        // Packets that overtook `expected` and wait for it or for its
        // play-out time: bit i is expected + i (bit 0 stays clear while waiting).
        uint32_t held = 0;
        // Packets left during which overtaking is expected: renewed whenever
        // a held packet's predecessor arrives. On a path that only loses,
        // holding would just move each concealment to the last moment.
        int32_t reorderCredit = kReorderMemory;
        // The numbers unwrapped: the newest arrival's, as counted from the
        // start (numbers compare to it within half the 16-bit range).
        bool numbered = false;
        uint16_t newest = 0;
        int64_t newestUnwrapped = 0;
    };

    // How far ahead of the expected packet an arrival may wait in the
    // history: the two packets before a decision stay there with it.
    static constexpr int kMaxHeld = kHistoryEntries - 3;

    bool StartThread();
    void ThreadMain();
    bool LockOwner();
    void UnlockOwner();
    // The arrival's interval since the one before (µs, capped); the loss
    // meter hears of it. On the receiving thread, under m_putLock.
    int32_t TimeArrival();
    void OnTimeout();
    void OnPacket(CJitterPacket& q, uint64_t elapsedMs);
    // Plays the packets that arrived early, in their order: those that
    // follow `expected` at once, or (play-out time has come) all of them,
    // concealing the numbers that are still missing.
    void PlayHeld(bool concealMissing);
    int32_t HandlePacket(uint16_t n, bool valid);
    void PlayPiece(const int16_t* x, int n);
    void Partly(const int16_t* x, int n, int k);
    void CountStretch(const TStretchRange& range);
    int64_t Unwrapped(uint16_t sequence) const;
    // The speaker's buffer as the earliest packet would find it (LevelBytes)
    // when deciding on packet n.
    int LevelFor(uint16_t n, int speakerBytes);
    void ResetCounters();
    void Report(TJitterEvent::Kind kind, uint16_t sequence);

    // Fixed by Init.
    CQuvBase* m_log = nullptr;
    IEngineLock* m_ownerLock = nullptr;
    CJitterBufferPlayout* m_playout = nullptr;
    int m_traceNumber = 0;
    TJitterGeometry m_geo;
    int m_frameBytes = 0;
    int m_frameSamples = 0;
    int m_overheadBytes = 0;
    bool m_manual = false;
    IJitterObserver* m_observer = nullptr;

    // Receiving side.
    std::mutex m_putLock;
    CDcFilter m_dcFilter;
    CStopwatch m_arrivalWatch;
    uint64_t m_lastArrivalMs = 0; // the arrival watch's reading at the last arrival
    // The frames on their way to the sequencer: Put fills a free slot and
    // queues its number; the sequencer copies the slot out and frees it.
    CJitterPacket m_slots[kQueueItems];
    std::atomic<uint32_t> m_freeSlots{(1u << kQueueItems) - 1};
    std::atomic<bool> m_firstArrival{true};
    std::atomic<bool> m_running{false};
    // Frames in the queue, counted without its lock: at least as many as it
    // holds (a frame taken is counted off just after).
    std::atomic<int> m_waiting{0};

    // Sequencer side: m_state guards all below.
    std::mutex m_state;
    int m_packetSamples = 0; // P
    int m_packetBytes = 0;   // Pb
    int m_lastPacketSamples = 0;
    int m_mode = 0;
    int m_minBufferMs = 0;
    bool m_startPending = true;
    bool m_sizeKnown = false;
    bool m_silence = false;
    int m_framesSinceCompression = 0;
    int m_lossesWithoutHistory = 0;
    int32_t m_late = 0, m_expansions = 0, m_compressions = 0, m_decisions = 0;
    int32_t m_received = 0, m_lost = 0, m_silencePlayouts = 0;
    uint64_t m_bytesReceived = 0;
    bool m_firstPacketSeen = false;
    uint64_t m_firstPacketSeconds = 0;
    CMilliClock m_stateClock;
    CDelayEstimate m_delay;
    CLossMeter m_lossMeter;
    int m_meterDelayMs = -1; // what the loss meter was last told
    CPacketHistory m_history;
    CConcealment m_conceal;
    CDspArray<int16_t> m_work;

    // The sequencer's own (its thread, or the stepping caller).
    TSequencer m_seq;
    CMilliClock m_threadClock;
    uint64_t m_waitStart = 0;
    uint64_t m_stepNow = 0; // the clock when the step began
    CSyncQueue<int32_t> m_queue;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
