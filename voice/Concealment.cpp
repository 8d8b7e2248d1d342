/*
 * Joins each new piece of decoded audio to the unplayed tail of the last one and passes the result
 * to the play-out object. Append copies the piece behind the tail in m_out, MergeTail blends the
 * seam with the engine of the current packet mode, and Play sends samples from the front. What
 * stays in m_out is the next tail, counted by m_pending. Init must come first, since it sets the
 * play-out object, the merge bounds and the packet sizes used here.
 */
#include "voice/Concealment.h"

#include "voice/EngineLog.h"
#include "voice/JitterBufferPlayout.h"

#include "dsp/WaveRecordSink.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The single-precision values of 1.3 and 1.6, as the expansion's bounds.
constexpr double kExpandMin = 1.2999999523162842;
constexpr double kExpandMax = 1.600000023841858;
constexpr int kSmoothStartLimitBytes = 8192;
// A tail longer than this is played down while the next piece waits.
constexpr int kLongTailSamples = 4000;
constexpr int16_t kMergeMarker = 32000;

} // namespace

CConcealment::CConcealment()
{
    m_out.Alloc(kOutputSamples);
}

bool CConcealment::Init(CQuvBase* log, CJitterBufferPlayout* playout, int traceNumber, int minMerge20,
                        int minMerge30, int rate)
{
    m_mergePending = false;
    m_pending = 0;
    m_mode = 0;
    m_log = log;
    m_playout = playout;
    m_traceNumber = traceNumber;
    m_minMerge[0] = minMerge20;
    m_minMerge[1] = minMerge30;
    m_rate = rate;
    // Samples in one packet of each mode: at 8000 Hz, 160 for 20 ms and 240 for 30 ms.
    m_packetSamples[0] = rate / 50;
    m_packetSamples[1] = 3 * (rate / 50) / 2;
    // A recording that was asked for is closed and opened again under its name, so that the file
    // gets the rate just set.
    if (m_recordWanted) {
        const std::string name = m_recordName;
        SetPlayoutRecording(false, nullptr);
        SetPlayoutRecording(true, name.c_str());
    }
    if (m_out.empty() && !m_out.Alloc(kOutputSamples))
        return false;
    if (!m_wsola[0].Init(rate, m_packetSamples[0], kCapacityFactor)) {
        EngineLog(log, 3, "CJitterBuffer::CConcealment::Init - Could not init packet wsola 20ms");
        return false;
    }
    if (!m_wsola[1].Init(rate, m_packetSamples[1], kCapacityFactor)) {
        // A failed Init gives back the first engine too, so neither is left set up alone.
        m_wsola[0].Release();
        EngineLog(log, 3, "CJitterBuffer::CConcealment::Init - Could not init packet wsola 30ms");
        return false;
    }
    return true;
}

void CConcealment::Release()
{
    m_wsola[0].Release();
    m_wsola[1].Release();
    // This also clears m_recordWanted, so a later Init does not reopen the file.
    SetPlayoutRecording(false, nullptr);
}

void CConcealment::Clear()
{
    m_mergePending = false;
    m_pending = 0;
}

void CConcealment::SetPacketMode(int ms)
{
    // Only the index changes. A pending tail stays as it is, and its next merge uses the other
    // mode's engine and bounds.
    if (ms == 20)
        m_mode = 0;
    else if (ms == 30)
        m_mode = 1;
    else
        EngineLog(m_log, 2, "Illegal mode set, packetsize supplied of %d ms", ms);
}

void CConcealment::SetPlayoutRecording(bool on, const char* fileName)
{
    if (m_recording) {
        m_recording = false;
        if (m_sink)
            m_sink->Close();
    }
    // The wish is kept even when the file cannot be opened below, for instance before Init while
    // m_rate is 0; Init then tries again.
    m_recordWanted = on;
    if (!on)
        return;
    m_recordName = fileName ? fileName : "";
    if (m_sink && m_rate > 0 && m_sink->Open(m_recordName.c_str(), 2, m_rate))
        m_recording = true;
}

void CConcealment::Record(const int16_t* x, int n)
{
    static const int16_t kZeros[256] = {};
    static const std::array<int16_t, 256> kMarker = [] {
        std::array<int16_t, 256> a;
        a.fill(kMergeMarker);
        return a;
    }();
    // The marker is chosen once per call, so the right channel is constant over the whole piece.
    // Both source arrays hold 256 samples, hence the blocks: 600 samples go out as 256, 256 and
    // 88.
    const int16_t* right = m_mergePending ? kMarker.data() : kZeros;
    for (int at = 0; at < n; at += 256)
        m_sink->WriteInterleaved(x + at, right, std::min(256, n - at));
}

int CConcealment::Play(const int16_t* x, int n)
{
    if (n <= 0 || !m_playout)
        return 0;
    if (m_recording && m_sink)
        Record(x, n);
    // Counts are samples in this class but bytes at the play-out object, hence 2 * n.
    return m_playout->Write(reinterpret_cast<const uint8_t*>(x), 2 * n);
}

void CConcealment::DropFront(int n)
{
    n = std::min(n, m_pending);
    std::memmove(m_out.data(), m_out.data() + n, sizeof(int16_t) * size_t(m_pending - n));
    m_pending -= n;
}

// Leaves m_pending at the tail's length and does not add n, because the callers read it afterwards
// as the split point. Room is made first: with 1000 pending and n = 32000, the oldest 232 samples
// go and the tail becomes 768.
void CConcealment::Append(const int16_t* x, int n)
{
    if (n > kOutputSamples) {
        // Only the newest part of a piece longer than the whole buffer fits.
        m_dropped += uint64_t(m_pending) + uint64_t(n - kOutputSamples);
        m_pending = 0;
        if (x)
            x += n - kOutputSamples;
        n = kOutputSamples;
    } else if (m_pending + n > kOutputSamples) {
        const int excess = m_pending + n - kOutputSamples;
        m_dropped += uint64_t(excess);
        DropFront(excess);
    }
    int16_t* at = m_out.data() + m_pending;
    if (x)
        std::memmove(at, x, sizeof(int16_t) * size_t(n));
    else
        std::memset(at, 0, sizeof(int16_t) * size_t(n));
}

bool CConcealment::MergeTail(int& length, int split, bool fixed)
{
    // The joined length may shrink by at most the mode's minimum merge and may not grow; length
    // returns the result.
    return m_wsola[m_mode].Merge(m_out.data(), length, split, length - m_minMerge[m_mode], length, fixed);
}

void CConcealment::AppendAndPlayout(const int16_t* x, int n, bool fixed)
{
    if (n < 0)
        n = 0;
    Append(x, n);
    // Read after Append, which may have shortened the tail. The sum below caps n just as Append
    // does.
    const int split = m_pending;
    int length = split + std::min(n, kOutputSamples);
    if (split > 0 && !MergeTail(length, split, fixed)) {
        EngineLog(m_log, 1, "CJitterBuffer::CConcealment::AppendAndPlayout - Merge failed [%s]",
                  m_wsola[m_mode].Reason());
        // A failed merge falls back to the two pieces end to end, so the length is computed
        // afresh.
        length = split + std::min(n, kOutputSamples);
    }
    Play(m_out.data(), length);
    m_pending = 0;
}

void CConcealment::AppendAndPartlyPlayout(const int16_t* x, int n, int k, bool fixed)
{
    if (n < 0)
        n = 0;
    if (k > n) {
        EngineLog(m_log, 1,
                  "CJitterBuffer::CConcealment::AppendAndPartlyPlayout - iPlayoutSize[%d] > iAppendSize[%d]",
                  k, n);
        k = n;
    }
    if (k < 0)
        k = 0;
    // Without a tail there is no seam to blend: with n = 320 and k = 160, half is played and half
    // becomes the new tail.
    if (m_pending == 0) {
        Append(x, n);
        m_pending = std::min(n, kOutputSamples);
        const int played = std::min(k, m_pending);
        Play(m_out.data(), played);
        DropFront(played);
        return;
    }
    const int c = m_packetSamples[m_mode];
    // Shortens a tail of more than three packets before joining. At 8000 Hz in 20 ms mode, a tail
    // of 500 exceeds 480, so 320 samples are played and 180 remain.
    if (m_pending > 3 * c) {
        Play(m_out.data(), 2 * c);
        DropFront(2 * c);
        EngineTrace(m_log, m_traceNumber, "Shrinked playout buffer before appending (preventing crash?)");
    }
    Append(x, n);
    const int split = m_pending;
    int length = split + std::min(n, kOutputSamples);
    if (!MergeTail(length, split, fixed)) {
        EngineLog(
            m_log, 1,
            "CJitterBuffer::CConcealment::AppendAndPartlyPlayout - Merge failed [%s], performed simple copy",
            m_wsola[m_mode].Reason());
        length = split + std::min(n, kOutputSamples);
    }
    m_pending = length;
    if (k < length) {
        Play(m_out.data(), k);
        DropFront(k);
        // A tail this long lags far behind: play it down (never with k = 0,
        // which would not shorten it).
        while (k > 0 && m_pending > kLongTailSamples) {
            // With k = 160 and 4300 samples pending, two rounds bring the tail to 3980.
            Play(m_out.data(), k);
            DropFront(k);
        }
    } else {
        EngineLog(m_log, 1, "Playout size was smaller than merged packet, could not play");
    }
}

void CConcealment::Expand1dot3(const int16_t* x, int n, int16_t* out, int& outn)
{
    std::memmove(out, x, sizeof(int16_t) * size_t(n));
    std::memmove(out + n, x, sizeof(int16_t) * size_t(n));
    outn = 2 * n;
    // Two copies of x are merged down into these bounds. For n = 160, 320 samples must end between
    // 207 and 256; the lower bound is 207 because the constant lies just under 1.3 and the product
    // is truncated.
    const int minimum = int(n * kExpandMin);
    const int maximum = int(n * kExpandMax);
    if (!m_wsola[m_mode].Merge(out, outn, n, minimum, maximum, false)) {
        EngineLog(m_log, 2, "CJitterBuffer::CConcealment::Expand1dot3 - Packet merge failed [%s]",
                  m_wsola[m_mode].Reason());
        outn = 2 * n;
    }
}

bool CConcealment::Stretch(const int16_t* x, int n, const int16_t* y, int ny, int16_t* out, int capacity,
                           int& outn, int lo, int hi)
{
    return m_wsola[m_mode].Stretch(x, n, y, ny, out, capacity, outn, lo, hi);
}

void CConcealment::PlaySilence(int n)
{
    AppendAndPlayout(nullptr, n, true);
}

void CConcealment::SmoothStart(int aBytes, int bBytes)
{
    m_mergePending = true;
    const int a = std::min(aBytes, kSmoothStartLimitBytes);
    // When a is the smaller, 160 bytes (80 samples) are held back as a tail for the next piece to
    // join: a = 480 and b = 640 play 160 of 240 samples. An a below 160 would give a negative
    // count, which is raised to 0.
    const int played = a < bBytes ? (a - 160) / 2 : bBytes / 2;
    AppendAndPartlyPlayout(nullptr, a / 2, std::max(0, played), true);
}
