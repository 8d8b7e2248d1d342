#include "voice/JitterBuffer.h"

#include "voice/EngineLock.h"
#include "voice/EngineLog.h"
#include "voice/JitterBufferPlayout.h"
#include "voice/ThreadPriority.h"

#include "dsp/FlushDenormals.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

namespace {

// The Put side's per-packet overhead on top of the caller's (bytes of the
// lower protocol layers counted in the receive rate).
constexpr int kOverheadBase = 34;
constexpr int kMinimumBufferPad = 10;
constexpr int32_t kLongestDeltaUs = 1000000;
// Silence primed beyond the minimum buffer at a start, for the lateness of
// the second packet.
constexpr int kStartAllowanceMs = 40;
// Silence is played up to the minimum buffer plus this.
constexpr int kSilenceFillMs = 100;
// Silence play-outs are counted once the stream is this far along.
constexpr int kSilenceCountAfterPackets = 100;
// The stretch work buffer holds the longest expansion of a 30 ms packet.
constexpr int kWorkPackets = 2 * CConcealment::kCapacityFactor + 2;

// The longest minimum buffer: the silence fill above it still fits the
// concealment's output, and every byte count derived from it stays in range,
// whatever a device reports.
int LongestMinimumBufferMs(const TJitterGeometry& geo)
{
    return geo.M(2 * CConcealment::kOutputSamples) - kSilenceFillMs;
}

} // namespace

CJitterBuffer::CJitterBuffer(IMsCounter* counter)
    : m_arrivalWatch(counter), m_stateClock(counter), m_lossMeter(counter), m_threadClock(counter)
{
}

CJitterBuffer::~CJitterBuffer()
{
    Stop();
}

bool CJitterBuffer::Init(CQuvBase* log, IEngineLock* ownerLock, CJitterBufferPlayout* playout,
                         int traceNumber, int rate, int bitsPerSample, int frameBytes, int minBufferBase,
                         int overheadBytes)
{
    Stop();
    if (!playout || bitsPerSample != 16 || rate < 8000 || rate > 48000 || frameBytes < 2 ||
        frameBytes > CJitterPacket::kMaxBytes)
        return false;

    std::scoped_lock putLock(m_putLock);
    std::scoped_lock state(m_state);
    m_log = log;
    m_ownerLock = ownerLock;
    m_playout = playout;
    m_traceNumber = traceNumber;
    m_geo = TJitterGeometry::Make(rate, bitsPerSample);
    m_frameBytes = frameBytes & ~1;
    m_frameSamples = m_frameBytes / 2;
    m_packetBytes = m_frameBytes;
    m_packetSamples = m_frameSamples;
    m_lastPacketSamples = 0;
    m_mode = 0;
    m_minBufferMs =
        std::min(minBufferBase, LongestMinimumBufferMs(m_geo) - kMinimumBufferPad) + kMinimumBufferPad;
    m_overheadBytes = overheadBytes + kOverheadBase;
    m_startPending = true;
    m_firstArrival = true;
    m_silence = false;
    m_sizeKnown = false;
    ResetCounters();

    if (!m_dcFilter.Init(rate, m_frameSamples)) {
        EngineLog(log, 3, "CJitterBuffer::Init - Could not init DC filter");
        return false;
    }
    if (!m_delay.Init()) {
        EngineLog(log, 3, "CJitterBuffer::Init - Could not init delay estimate");
        m_dcFilter.Release();
        return false;
    }
    m_history.Clear();
    const int minMerge20 = int(0.3 * (m_geo.g / 2));
    const int minMerge30 = int(0.3 * (m_geo.h / 2));
    const int longest30 = 3 * (rate / 50) / 2;
    if (!m_conceal.Init(log, playout, traceNumber, minMerge20, minMerge30, rate) ||
        !m_work.Alloc(size_t(kWorkPackets) * longest30)) {
        EngineLog(log, 3, "CJitterBuffer::Init - Could not init concealment");
        m_conceal.Release();
        m_delay.Release();
        m_dcFilter.Release();
        return false;
    }
    m_framesSinceCompression = 0;
    m_lossesWithoutHistory = 0;
    m_lossMeter.Reset();
    m_meterDelayMs = -1;
    m_seq = TSequencer();
    if (!StartThread()) {
        m_conceal.Release();
        m_delay.Release();
        m_dcFilter.Release();
        return false;
    }
    m_running = true;
    return true;
}

bool CJitterBuffer::StartThread()
{
    if (m_thread.joinable())
        return true;
    if (!m_queue.Init(kQueueItems, false))
        return false;
    m_queue.Clear();
    m_waiting = 0;
    m_freeSlots = (1u << kQueueItems) - 1;
    m_stop = false;
    if (m_manual)
        return true;
    try {
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error& e) {
        EngineLog(m_log, 3, "CJitterBuffer::Start - Could not start thread [%s]", e.what());
        return false;
    }
    return true;
}

void CJitterBuffer::ThreadMain()
{
    const char* error = "";
    if (!RaiseThreadPriorityHighest(&error))
        EngineLog(m_log, 2,
                  "CJitterBuffer::StartThread - Could not set thread priority to priority_highest [%s]",
                  error);
    while (RunOnce(WaitMsFor(BeginWait()))) {
    }
}

void CJitterBuffer::Stop()
{
    m_running = false;
    m_queue.Stop();
    m_stop = true;
    if (m_thread.joinable()) {
        if (m_ownerLock)
            m_ownerLock->WakeWaiters();
        m_thread.join();
    }
    {
        std::scoped_lock putLock(m_putLock);
        m_dcFilter.Release();
    }
    {
        std::scoped_lock state(m_state);
        m_delay.Release();
        m_conceal.Release();
    }
    m_lossMeter.Reset();
    m_meterDelayMs = -1;
}

int CJitterBuffer::Put(const uint8_t* pcm, int length, uint16_t sequence, int encodedSize)
{
    if (!pcm || length < 2 || length > CJitterPacket::kMaxBytes)
        return PutRefused;
    std::scoped_lock putLock(m_putLock);
    if (!m_running)
        return PutRefused;
    if (m_waiting.load(std::memory_order_acquire) > int(kMaxWaiting)) {
        Report(TJitterEvent::DroppedBurst, sequence);
        TimeArrival();
        return PutDroppedBurst;
    }
    // Only this thread takes slots: the one it finds free stays so.
    const uint32_t free = m_freeSlots.load(std::memory_order_acquire);
    if (free == 0) {
        Report(TJitterEvent::DroppedBurst, sequence);
        TimeArrival();
        return PutDroppedBurst;
    }
    const int slot = std::countr_zero(free);
    CJitterPacket& p = m_slots[slot];
    p.samples = length / 2;
    p.encodedSize = encodedSize;
    p.sequence = sequence;
    p.padding = 0;
    // Filtered on the way in, the samples read and written once (a frame
    // at an odd address is copied first).
    if (reinterpret_cast<uintptr_t>(pcm) % alignof(int16_t) == 0) {
        m_dcFilter.Process(reinterpret_cast<const int16_t*>(pcm), p.pcm, p.samples);
    } else {
        std::memcpy(p.pcm, pcm, size_t(p.samples) * 2);
        m_dcFilter.Process(p.pcm, p.samples);
    }
    p.arrivalDelta = TimeArrival();
    m_freeSlots.fetch_and(~(1u << slot), std::memory_order_acq_rel);
    if (m_queue.Put(slot) != SYNCQ_DONE) {
        m_freeSlots.fetch_or(1u << slot, std::memory_order_acq_rel);
        return PutRefused;
    }
    m_waiting.fetch_add(1, std::memory_order_acq_rel);
    return PutQueued;
}

int32_t CJitterBuffer::TimeArrival()
{
    m_lossMeter.Arrived();
    // One reading of the clock: the interval, and the start of the next.
    const uint64_t previous = m_lastArrivalMs;
    m_lastArrivalMs = m_arrivalWatch.Restart();
    if (m_firstArrival.exchange(false))
        return 0;
    return int32_t(std::min<uint64_t>((m_lastArrivalMs - previous) * 1000, kLongestDeltaUs));
}

void CJitterBuffer::SetMinimumBuffer(int ms)
{
    std::scoped_lock state(m_state);
    m_minBufferMs = std::clamp(ms, 0, LongestMinimumBufferMs(m_geo));
}

void CJitterBuffer::Restart()
{
    std::scoped_lock state(m_state);
    m_startPending = true;
    m_firstArrival = true;
    m_silence = false;
    m_sizeKnown = false;
    m_delay.Reset();
    m_history.Clear();
    m_seq.held = 0;
    m_seq.reorderCredit = kReorderMemory;
    m_seq.numbered = false;
    m_conceal.Clear();
    ResetCounters();
    m_lossMeter.Reset();
    m_meterDelayMs = -1;
}

void CJitterBuffer::ResetCounters()
{
    m_late = m_expansions = m_compressions = m_decisions = 0;
    m_received = m_lost = m_silencePlayouts = 0;
    m_bytesReceived = 0;
    m_firstPacketSeen = false;
    m_firstPacketSeconds = 0;
}

void CJitterBuffer::ResetStatistics()
{
    std::scoped_lock state(m_state);
    ResetCounters();
    m_lossMeter.Reset();
    m_meterDelayMs = -1;
}

TJitterStatistics CJitterBuffer::GetStatistics()
{
    std::scoped_lock state(m_state);
    TJitterStatistics s{};
    s.delayMs = CDelayEstimate::ToMs(m_delay.EstimateUs());
    s.filteredDelayMs = CDelayEstimate::ToMs(m_delay.FilteredUs());
    s.latePackets = m_late;
    s.expansions = m_expansions;
    s.compressions = m_compressions;
    s.stretchDecisions = m_decisions;
    s.packetsReceived = m_received;
    s.bytesReceived = m_bytesReceived;
    s.lostPackets = m_lost;
    const uint64_t now = m_stateClock.Now() / 1000;
    const uint64_t since = m_firstPacketSeen && now > m_firstPacketSeconds ? now - m_firstPacketSeconds : 0;
    s.receiveRate = int32_t(m_bytesReceived / std::max<uint64_t>(1, since * 128));
    s.silencePlayouts = m_silencePlayouts;
    s.quality = m_lossMeter.Query();
    return s;
}

void CJitterBuffer::Report(TJitterEvent::Kind kind, uint16_t sequence)
{
    if (m_observer)
        m_observer->OnJitterEvent(TJitterEvent{kind, sequence, false, PlayAction::Nothing, 0, -1});
}

// ---- sequencer ----------------------------------------------------------------------------

int32_t CJitterBuffer::BeginWait()
{
    TSequencer& s = m_seq;
    // The wait after an early in-order packet is lengthened by how early it was;
    // a wait for the next packet (-1) stays one.
    if (s.extra > 0 && s.limit >= 0 && uint32_t(s.extra) < uint32_t(s.limit))
        s.limit += s.extra;
    s.extra = 0;
    m_waitStart = m_threadClock.Now();
    return s.limit;
}

bool CJitterBuffer::LockOwner()
{
    return !m_ownerLock || m_ownerLock->LockUnlessStopped(m_stop);
}

void CJitterBuffer::UnlockOwner()
{
    if (m_ownerLock)
        m_ownerLock->Unlock();
}

bool CJitterBuffer::RunOnce(uint32_t waitMs)
{
    int32_t slot = 0;
    const int r = m_queue.Get(slot, waitMs);
    if (r != SYNCQ_DONE && r != SYNCQ_EMPTY)
        return false;
    // Into the history's spare slot: keeping the packet copies nothing more.
    CJitterPacket& incoming = m_history.Spare();
    if (r == SYNCQ_DONE) {
        const CJitterPacket& from = m_slots[slot];
        std::memcpy(static_cast<void*>(&incoming), &from, from.UsedBytes());
        m_freeSlots.fetch_or(1u << slot, std::memory_order_acq_rel);
        m_waiting.fetch_sub(1, std::memory_order_acq_rel);
    }
    if (m_stop || !LockOwner())
        return false;
    {
        std::scoped_lock state(m_state);
        const CFlushDenormals flush; // concealment fades out to silence
        // One reading of the clock serves the whole step.
        m_stepNow = m_threadClock.Now();
        if (r == SYNCQ_EMPTY)
            OnTimeout();
        else
            OnPacket(incoming, m_stepNow - m_waitStart);
    }
    UnlockOwner();
    return true;
}

void CJitterBuffer::OnTimeout()
{
    // The expected packet keeps its number (it may still come and play), but
    // each further time-out without an arrival conceals the next number, so
    // that a long outage runs into the history's end and falls silent
    // instead of repeating one packet for as long as it lasts.
    if (m_seq.held) {
        PlayHeld(true);
        return;
    }
    const uint16_t n = uint16_t(m_seq.expected + m_seq.timeoutsSinceArrival);
    ++m_seq.timeoutsSinceArrival;
    m_seq.limit = HandlePacket(n, false);
}

void CJitterBuffer::PlayHeld(bool concealMissing)
{
    TSequencer& s = m_seq;
    while (s.held) {
        if (!(s.held & 1u)) {
            if (!concealMissing)
                return;
            m_lossMeter.Lost(1);
            s.limit = HandlePacket(s.expected, false);
            ++m_lost;
        } else {
            s.timeoutsSinceArrival = 0;
            s.limit = HandlePacket(s.expected, true);
        }
        s.held >>= 1;
        s.expected = uint16_t(s.expected + 1);
    }
}

void CJitterBuffer::OnPacket(CJitterPacket& q, uint64_t elapsedMs)
{
    TSequencer& s = m_seq;
    // Every packet tells how late it came, in order or not. A sequencer that
    // starts again may face another numbering, and after the buffer fell
    // silent (the sender paused, or the path failed) the packets keep a
    // timing of their own: either way the earlier relative delays say
    // nothing of the new ones.
    if (s.limit == -1 || !s.numbered || m_silence) {
        s.numbered = true;
        s.newest = q.sequence;
        s.newestUnwrapped = 0;
        m_delay.ForgetRelative();
    }
    const int64_t unwrapped = Unwrapped(q.sequence);
    if (unwrapped > s.newestUnwrapped) {
        s.newest = q.sequence;
        s.newestUnwrapped = unwrapped;
    }
    const int packetMsOfStream = std::max(1, m_geo.M(m_sizeKnown ? m_packetBytes : 2 * q.samples));
    m_delay.Update(int64_t(m_stepNow) - unwrapped * packetMsOfStream);

    ++m_received;
    m_bytesReceived += uint64_t(std::max(0, q.encodedSize)) + uint64_t(m_overheadBytes);
    if (!m_firstPacketSeen) {
        m_firstPacketSeen = true;
        m_firstPacketSeconds = m_stateClock.Now() / 1000;
    }

    const int samples = std::min<int>(q.samples, m_frameSamples);
    if (!m_sizeKnown) {
        m_packetSamples = samples;
        m_packetBytes = 2 * samples;
        m_sizeKnown = true;
    }
    if (samples != m_packetSamples) {
        EngineLog(m_log, 2,
                  "CJitterBuffer::HandlePacket - Received a packet with size %d words expected %d words",
                  samples, m_packetSamples);
        Report(TJitterEvent::DroppedSize, q.sequence);
        return;
    }
    q.samples = samples;
    if (m_packetSamples != m_lastPacketSamples) {
        m_lastPacketSamples = m_packetSamples;
        const int ms = m_geo.M(m_packetBytes);
        if (ms == 20)
            m_mode = 0;
        else if (ms == 30)
            m_mode = 1;
    }

    const int32_t packetUs = m_geo.M(m_packetBytes) * 1000;
    TArrival arrival = ClassifyArrival(q.sequence, s.expected, s.limit != -1);
    // A packet that overtook the expected one is not yet a loss of the one
    // it overtook: it waits in the history while the speaker still has audio.
    if (s.reorderCredit > 0)
        --s.reorderCredit;
    if (arrival.kind == ArrivalKind::InOrder && s.held)
        s.reorderCredit = kReorderMemory;
    if (arrival.kind == ArrivalKind::Gap && arrival.missing <= kMaxHeld && s.limit >= 0 && !m_startPending &&
        (s.reorderCredit > 0 || s.held)) {
        const uint32_t bit = 1u << arrival.missing;
        // The wait normally ends with the speaker at its minimum; the missing
        // packet is still in time a packet later. Not longer: what the flush
        // then plays (a concealment and the held packet) must lift the speaker
        // back above its minimum, or further time-outs conceal packets in time.
        const int packetMs = m_geo.M(m_packetBytes);
        const int64_t grace = s.held ? 0 : std::max(0, std::min(packetMs, m_minBufferMs - 2 * packetMs));
        if (!(s.held & bit)) {
            s.held |= bit;
            m_history.Store(q);
        }
        s.limit = int32_t(std::max<int64_t>(0, int64_t(s.limit) - int64_t(elapsedMs) + grace));
        return;
    }
    if (s.held && arrival.kind != ArrivalKind::InOrder && arrival.kind != ArrivalKind::Late) {
        PlayHeld(true);
        arrival = ClassifyArrival(q.sequence, s.expected, s.limit != -1);
    }
    switch (arrival.kind) {
    case ArrivalKind::Start:
        s.expected = q.sequence;
        m_history.Store(q);
        s.timeoutsSinceArrival = 0;
        s.limit = HandlePacket(q.sequence, true);
        s.expected = uint16_t(q.sequence + 1);
        break;
    case ArrivalKind::InOrder:
        if (q.arrivalDelta < packetUs)
            s.extra = (packetUs - q.arrivalDelta) / 1000;
        m_history.Store(q);
        s.timeoutsSinceArrival = 0;
        s.limit = HandlePacket(q.sequence, true);
        s.expected = uint16_t(q.sequence + 1);
        s.held >>= 1;
        PlayHeld(false);
        break;
    case ArrivalKind::Late:
        ++m_late;
        m_lossMeter.Lost(1);
        Report(TJitterEvent::DroppedLate, q.sequence);
        if (s.limit >= 0) // the wait goes on with the time that is left
            s.limit = int32_t(std::max<int64_t>(0, int64_t(s.limit) - int64_t(elapsedMs)));
        break;
    case ArrivalKind::Gap:
        m_lossMeter.Lost(arrival.missing);
        for (int i = 0; i < arrival.missing; ++i)
            if (q.arrivalDelta > packetUs)
                q.arrivalDelta -= packetUs;
        m_history.Store(q);
        for (int i = 0; i < arrival.missing; ++i) {
            s.limit = HandlePacket(uint16_t(s.expected + i), false);
            ++m_lost;
        }
        s.timeoutsSinceArrival = 0;
        s.limit = HandlePacket(q.sequence, true);
        s.expected = uint16_t(q.sequence + 1);
        break;
    case ArrivalKind::OutOfWindow:
        s.limit = -1;
        s.held = 0;
        Report(TJitterEvent::DroppedWindow, q.sequence);
        break;
    }
}

int64_t CJitterBuffer::Unwrapped(uint16_t sequence) const
{
    return m_seq.newestUnwrapped + int16_t(uint16_t(sequence - m_seq.newest));
}

int CJitterBuffer::LevelFor(uint16_t n, int speakerBytes)
{
    if (!m_seq.numbered || !m_delay.HasLeast())
        return speakerBytes;
    const int packetMs = std::max(1, m_geo.M(m_packetBytes));
    const int64_t behind = int64_t(m_stepNow) - Unwrapped(n) * packetMs - m_delay.LeastMs();
    return LevelBytes(speakerBytes, behind, m_geo);
}

// ---- play decisions ------------------------------------------------------------------------

void CJitterBuffer::PlayPiece(const int16_t* x, int n)
{
    // A tail left by an earlier partial play-out is always joined first, or
    // it would come out later, out of its place.
    if (m_conceal.MergePending() || m_conceal.PendingSamples() > 0) {
        m_conceal.AppendAndPlayout(x, n, false);
        m_conceal.SetMergePending(false);
    } else {
        m_conceal.Play(x, n);
    }
}

void CJitterBuffer::Partly(const int16_t* x, int n, int k)
{
    m_conceal.AppendAndPartlyPlayout(x, n, k, false);
}

void CJitterBuffer::CountStretch(const TStretchRange& range)
{
    switch (range.kind) {
    case StretchKind::Expand:
        ++m_expansions;
        ++m_decisions;
        ++m_framesSinceCompression;
        break;
    case StretchKind::Compress:
        ++m_compressions;
        ++m_decisions;
        m_framesSinceCompression = 0;
        break;
    case StretchKind::Hold:
        ++m_framesSinceCompression;
        break;
    case StretchKind::Keep:
        ++m_decisions;
        ++m_framesSinceCompression;
        break;
    }
}

int32_t CJitterBuffer::HandlePacket(uint16_t n, bool valid)
{
    const CJitterPacket* x = m_history.Find(uint16_t(n - 1));
    const CJitterPacket* y = m_history.Find(uint16_t(n - 2));
    const CJitterPacket* last = m_history.LastFound();
    const int speaker = m_playout->GetBufferedBytes();
    const int jitterMs = CDelayEstimate::ToMs(m_delay.FilteredUs());
    const int meterDelayMs = jitterMs + m_geo.M(m_packetBytes);
    if (meterDelayMs != m_meterDelayMs) {
        m_meterDelayMs = meterDelayMs;
        m_lossMeter.SetDelayMs(meterDelayMs);
    }

    TPlaySnapshot snap;
    snap.valid = valid;
    snap.startPending = m_startPending;
    snap.hasX = x != nullptr;
    snap.hasY = y != nullptr;
    snap.hasLast = last != nullptr;
    snap.xSamples = x ? x->samples : 0;
    snap.ySamples = y ? y->samples : 0;
    snap.lastSamples = last ? last->samples : 0;
    snap.speakerBytes = speaker;
    snap.level = LevelFor(n, speaker);
    WantedBand(jitterMs, m_minBufferMs + int(kWaitSlackMs), m_packetBytes, m_geo, snap.lo, snap.hi);
    snap.packetSamples = m_packetSamples;
    snap.mode = m_mode;
    snap.minBufferMs = m_minBufferMs;
    snap.lossesWithoutHistory = m_lossesWithoutHistory;
    snap.framesSinceCompression = m_framesSinceCompression;
    const TPlayDecision d = DecidePlay(snap, m_geo);

    int16_t* work = m_work.data();
    const int workCapacity = int(m_work.size());
    if (d.action == PlayAction::SmoothStart) {
        m_startPending = false;
        // Before any packet has told how late they come, the next may be
        // kStartAllowanceMs late; later than that, the wait ends and the
        // first one is played as a concealment.
        const int primed = m_geo.B(m_minBufferMs + 40 + kStartAllowanceMs);
        m_conceal.SmoothStart(primed, primed - m_geo.B(20));
    } else {
        if (valid && x) {
            m_conceal.SetPacketMode(m_geo.M(2 * x->samples));
            if (d.smoothRestart)
                m_conceal.SmoothStart(m_geo.B(20), m_geo.B(10));
        }
        m_lossesWithoutHistory = d.lossesWithoutHistory;
        if (d.setMergePending)
            m_conceal.SetMergePending(true);
        if (d.stretchRange)
            CountStretch(d.range);

        int len = 0;
        switch (d.action) {
        case PlayAction::ExpandX:
            m_conceal.Expand1dot3(x->pcm, x->samples, work, len);
            PlayPiece(work, len);
            break;
        case PlayAction::PlayX:
            PlayPiece(x->pcm, m_packetSamples);
            break;
        case PlayAction::StretchX:
            if (m_conceal.Stretch(x->pcm, x->samples, y->pcm, y->samples, work, workCapacity, len, d.range.lo,
                                  d.range.hi)) {
                PlayPiece(work, len);
            } else {
                EngineLog(m_log, 2,
                          "CJitterBuffer::HandlePacket - Stretch operation failed on minus1 buffer");
                PlayPiece(x->pcm, m_packetSamples);
            }
            break;
        case PlayAction::ConcealStretchX:
            if (!m_conceal.Stretch(x->pcm, x->samples, y->pcm, y->samples, work, workCapacity, len,
                                   d.range.lo, d.range.hi)) {
                std::memcpy(work, x->pcm, sizeof(int16_t) * size_t(m_packetSamples));
                len = m_packetSamples;
                EngineLog(m_log, 2,
                          "CJitterBuffer::HandlePacket -> CJitterBuffer::HandlePacket - Stretch operation "
                          "failed on "
                          "minus1 buffer");
            }
            if (len > 2 * m_packetSamples)
                Partly(work, len, len - m_geo.B(5));
            else
                Partly(work, len, m_packetSamples);
            break;
        case PlayAction::ConcealHalfX:
            for (int i = 0; i < d.count; ++i)
                Partly(x->pcm, x->samples, d.playSamples);
            break;
        case PlayAction::RepeatY:
            for (int i = 0; i < d.count; ++i)
                Partly(y->pcm, y->samples, d.playSamples);
            break;
        case PlayAction::RepeatLast:
            Partly(last->pcm, last->samples, d.playSamples);
            break;
        case PlayAction::Silence: {
            m_silence = true;
            int s = speaker;
            const int full = m_geo.B(m_minBufferMs + kSilenceFillMs);
            while (s < full) {
                m_conceal.PlaySilence(m_packetSamples);
                s += m_packetBytes;
            }
            break;
        }
        case PlayAction::SmoothStart:
        case PlayAction::Nothing:
        case PlayAction::Count:
            break;
        }
        if (valid && !d.earlyReturn && m_silence) {
            if (m_received > kSilenceCountAfterPackets)
                ++m_silencePlayouts;
            m_silence = false;
        }
    }
    const int32_t limit = NextLimitMs(m_playout->GetBufferedBytes(), m_minBufferMs, m_geo, int(kWaitSlackMs));
    if (m_observer)
        m_observer->OnJitterEvent(TJitterEvent{TJitterEvent::Decision, n, valid, d.action, speaker, limit});
    return limit;
}
