/*
 * Lengthens, shortens and joins runs of 16-bit samples by repeating or cutting pieces at offsets
 * where the signal best matches itself. Init must succeed first, as it sizes the work buffers;
 * calls share these, so one object cannot serve two calls at once. FindBestMatch correlates a
 * segment with a reference and returns an offset from the segment's start. Merge and Stretch move
 * by that offset, round after round, and cover each seam with WsolaCrossFade. When they refuse
 * their input they return false and leave the cause in m_reason.
 */
#include "voice/PacketWsola.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr int kMergeRounds = 20;
constexpr int kStretchRounds = 50;
// Cross-fade results beyond +-32670 are pinned a little below full scale.
constexpr int kFadeLimit = 32670;
constexpr int kFadePinned = 32760;

// Copies count samples of p from `from`, as floats, zero where p has no
// valid data (before 0 or from `valid` on) and up to `room`.
void LoadSegment(float* dst, int room, const int16_t* p, int valid, int from, int count)
{
    // With from = -3, count = 10, valid = 5 and room = 16, begin is 3 and end is 8: dst[3] to
    // dst[7] take p[0] to p[4] and the rest is zero.
    const int begin = std::clamp(-from, 0, room);
    const int end = std::clamp(std::min(count, valid - from), begin, room);
    std::fill(dst, dst + begin, 0.0f);
    for (int i = begin; i < end; ++i)
        dst[i] = float(p[from + i]);
    std::fill(dst + end, dst + room, 0.0f);
}

// out[lag] = sum over t < c of x[t] · y[t + lag], lag < c; x and y hold whole
// groups of 8 past c (zeros in x).
void CorrelateNarrow(const float* x, const float* y, int c, float* out)
{
    const int length = (c + 7) / 8 * 8;
    for (int lag = 0; lag < c; ++lag) {
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        for (int t = 0; t < length; t += 4) {
            s0 += x[t] * y[t + lag];
            s1 += x[t + 1] * y[t + 1 + lag];
            s2 += x[t + 2] * y[t + 2 + lag];
            s3 += x[t + 3] * y[t + 3 + lag];
        }
        out[lag] = (s0 + s1) + (s2 + s3);
    }
}

#if defined(__x86_64__) || defined(__SSE2__)
#define BRIVORA_WSOLA_X86 1
__attribute__((target("avx2,fma"))) inline float Sum8(__m256 a)
{
    // Folds eight lanes to four, then two, then one.
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

// Four lags share each load of x.
__attribute__((target("avx2,fma"))) void CorrelateWide(const float* x, const float* y, int c, float* out)
{
    // Fused operations and eight lanes round differently from CorrelateNarrow, so nearly equal
    // peaks may pick another lag on another processor.
    const int length = (c + 7) / 8 * 8;
    int lag = 0;
    for (; lag + 4 <= c; lag += 4) {
        __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps(), e = _mm256_setzero_ps(),
               f = _mm256_setzero_ps();
        for (int t = 0; t < length; t += 8) {
            // This aligned load needs x on a 32-byte boundary; y is read at every lag and so needs
            // unaligned loads.
            const __m256 v = _mm256_load_ps(x + t);
            a = _mm256_fmadd_ps(v, _mm256_loadu_ps(y + t + lag), a);
            b = _mm256_fmadd_ps(v, _mm256_loadu_ps(y + t + lag + 1), b);
            e = _mm256_fmadd_ps(v, _mm256_loadu_ps(y + t + lag + 2), e);
            f = _mm256_fmadd_ps(v, _mm256_loadu_ps(y + t + lag + 3), f);
        }
        out[lag] = Sum8(a);
        out[lag + 1] = Sum8(b);
        out[lag + 2] = Sum8(e);
        out[lag + 3] = Sum8(f);
    }
    for (; lag < c; ++lag) {
        __m256 a = _mm256_setzero_ps();
        for (int t = 0; t < length; t += 8)
            a = _mm256_fmadd_ps(_mm256_load_ps(x + t), _mm256_loadu_ps(y + t + lag), a);
        out[lag] = Sum8(a);
    }
}
#endif

} // namespace

void WsolaCrossFade(const int16_t* first, const int16_t* second, int16_t* out, int c)
{
    for (int j = 0; j < c; ++j) {
        // The first sample is purely first's, and second never quite reaches full weight: with c =
        // 4, fading 100 into 200 gives 100, 125, 150, 175. Each step reads its inputs before
        // writing, so out may be first, and second may lie further on in the same buffer. With c =
        // 0 the loop, and so the division, is never entered.
        int v = (int(first[j]) * (c - j) + int(second[j]) * j) / c;
        if (v > kFadeLimit)
            v = kFadePinned;
        else if (v < -kFadeLimit)
            v = -kFadePinned;
        out[j] = int16_t(v);
    }
}

bool CPacketWsola::Init(int rate, int n, int k)
{
    // Released before the checks, so a failed Init also drops an earlier setup. An n below 5 is
    // refused because the smallest offset, n / 5, would become zero.
    Release();
    if (rate <= 0 || n < 5 || k < 1)
        return false;
    const int maxSearch = 3 * n / 4;
    const int lags = 2 * maxSearch;
    // An expansion holds the predecessor, the longest input and one round's growth.
    const int history = (2 * k + 2) * n;
    // Room for the sums' whole groups of 8 past the last lag.
    if (!m_history.Alloc(history) || !m_fade.Alloc(maxSearch) || !m_segment.Alloc(lags + 8) ||
        !m_reference.Alloc(lags + 16) || !m_correlation.Alloc(lags)) {
        Release();
        return false;
    }
#ifdef BRIVORA_WSOLA_X86
    m_wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    m_n = n;
    m_k = k;
    m_minOffset = n / 5;
    m_maxSearch = maxSearch;
    m_lags = lags;
    SetReason("Ok");
    return true;
}

void CPacketWsola::Release()
{
    m_history.Free();
    m_fade.Free();
    m_segment.Free();
    m_reference.Free();
    m_correlation.Free();
    m_n = m_k = m_minOffset = m_maxSearch = m_lags = 0;
}

void CPacketWsola::SetReason(const char* format, int a, int b)
{
    std::snprintf(m_reason, sizeof(m_reason), format, a, b);
}

int CPacketWsola::FindBestMatch(const int16_t* p, int valid, int index, int candidates, bool backward)
{
    // The reference takes 2 * c samples, so c may not exceed half of m_lags. With no candidates
    // the smallest offset is returned as a backward step, which Merge then applies like any other.
    const int c = std::min(candidates, m_lags / 2);
    if (c <= 0)
        return -m_minOffset;
    // With m_minOffset = 64 and c = 160, a backward search from index 320 starts at 96 and yields
    // offsets -224 to -65; a forward search yields 64 to 223. Backward callers limit the
    // candidates so that the start is not cut off at 0, which would shift these offsets.
    const int referenceStart = backward ? std::max(0, index - m_minOffset - c) : index + m_minOffset;
    // What the sums read: whole groups of 8 past c in the segment, 8 more in
    // the reference.
    LoadSegment(m_segment.data(), (c + 7) / 8 * 8, p, valid, index, c);
    LoadSegment(m_reference.data(), 2 * c + 8, p, valid, referenceStart, 2 * c);
#ifdef BRIVORA_WSOLA_X86
    if (m_wide)
        CorrelateWide(m_segment.data(), m_reference.data(), c, m_correlation.data());
    else
#endif
        CorrelateNarrow(m_segment.data(), m_reference.data(), c, m_correlation.data());
    int best = 0;
    // Starts below any sum 16-bit samples can reach. In silence all sums are equal and lag 0 wins:
    // the longest step backward, the shortest forward. The sums are not scaled by energy, so a
    // loud passage can beat a closer match.
    float top = -3.4e38f;
    for (int lag = 0; lag < c; ++lag) {
        if (m_correlation[lag] > top) { // the first of equal values stays
            top = m_correlation[lag];
            best = lag;
        }
    }
    return referenceStart + best - index;
}

bool CPacketWsola::Merge(int16_t* buffer, int& length, int split, int minimum, int maximum, bool fixed)
{
    if (!IsInit() || length <= 0) {
        SetReason("Length of inputbuffer is zero");
        return false;
    }
    if (split > length) {
        SetReason("Splitposition (%d) beyond end of packet (%d)", split, length);
        return false;
    }
    if (split < m_n / 5) {
        SetReason("Splitposition (%d) smaller than PacketSize/5 (%d)", split, m_n / 5);
        return false;
    }
    int end = length;
    int position = split;
    int fade = 0;
    if (fixed) {
        // With length 640, split 320 and minimum 560, the fade is 80 samples: the new piece moves
        // from 320 to 240 and the end to 560. A minimum at or above length gives no fade and
        // leaves the buffer as it is.
        fade = std::max(0, length - minimum);
        fade = std::min(fade, split); // no earlier output to fade from beyond the start
        end = length - fade;
        position = split - fade;
    } else {
        const int search = m_n / 2;
        const int available = length - split;
        for (int round = 0; round < kMergeRounds; ++round) {
            // Later rounds match the signal at the position already moved to, so the steps add up,
            // while the fade keeps only the last step's length. With length 640, split 320,
            // maximum 500 and steps of 100, the end goes to 540 and then 440, where the loop
            // stops.
            const int candidates = std::min({search, position - m_minOffset, available});
            const int offset = FindBestMatch(buffer, length, position, candidates, true);
            if (round > 0 && end + offset <= minimum)
                break; // one period more would cut below the shortest length
            end += offset;
            position += offset;
            fade = -offset;
            if (end < maximum || position <= m_n / 2)
                break;
        }
    }
    // The join keeps its place whatever the fade's length: a fade longer than
    // the new piece is cut to it.
    const int c = std::min(fade, length - split);
    WsolaCrossFade(buffer + position, buffer + split, buffer + position, c);
    // Source and target overlap in the same buffer, hence memmove.
    std::memmove(buffer + position + c, buffer + split + c, sizeof(int16_t) * size_t(length - split - c));
    length = end;
    SetReason("Ok");
    return true;
}

bool CPacketWsola::Stretch(const int16_t* x, int n, const int16_t* y, int ny, int16_t* out, int capacity,
                           int& outn, int lo, int hi)
{
    if (!IsInit() || n <= 0) {
        SetReason("Length of inputbuffer is zero");
        outn = 0;
        return false;
    }
    const int longest = std::min(2 * m_n * m_k, capacity);
    if (n > longest) {
        SetReason("Input buffer too large, actual %d, maximal %d", n, longest);
        outn = 0;
        return false;
    }
    if (y && ny > m_n) {
        SetReason("Input buffer previous packet too large, actual %d, maximal %d", ny, m_n);
        outn = 0;
        return false;
    }
    SetReason("Ok");
    outn = n;
    // Copied first, so each return of true below has at least the unchanged input in out. memmove
    // allows out to be x itself.
    std::memmove(out, x, sizeof(int16_t) * size_t(n));
    if (lo == hi)
        return true;

    if (hi < n) {
        // Compression: the first L samples fade into a later period.
        const int overlap = std::min(m_n / 2, n);
        int len = n;
        for (int round = 0; round < kStretchRounds; ++round) {
            // The + 1 lets the last candidate end exactly at len. With len = 320, overlap = 160
            // and m_minOffset = 64 there are 97 candidates, the largest offset is 160, and the
            // copy lengths below stay at zero or more.
            const int candidates = std::min(m_n / 2, len - m_minOffset - overlap + 1);
            if (candidates <= 0)
                break;
            const int offset = FindBestMatch(out, len, 0, candidates, false);
            // The first cut is made even if it falls below lo; later ones are not. For a range of
            // 192 to 230, a period of 80 takes 320 to 240, and a second one would leave 160, so
            // the result stays at 240, above hi.
            if (round > 0 && len - offset < lo)
                break;
            WsolaCrossFade(out, out + offset, out, overlap);
            std::memmove(out + overlap, out + offset + overlap,
                         sizeof(int16_t) * size_t(len - offset - overlap));
            len -= offset;
            if (len <= hi)
                break;
        }
        outn = len;
        return true;
    }

    // Expansion: the predecessor lies in front of x, and each round repeats
    // one period found before x's start.
    int16_t* p = m_history.data();
    // Without a predecessor there are no candidates, the loop ends in its first round, and x comes
    // out at its own length.
    const int historyLength = y ? ny : 0;
    if (historyLength > 0)
        std::memcpy(p, y, sizeof(int16_t) * size_t(historyLength));
    std::memcpy(p + historyLength, x, sizeof(int16_t) * size_t(n));
    // Growth is bound by the space left behind the predecessor as well as by the caller's
    // capacity, so the final copy fits out.
    const int room = std::min(int(m_history.size()) - historyLength, capacity);
    const int overlap = std::min(m_maxSearch, n);
    int len = n;
    for (int round = 0; round < kStretchRounds; ++round) {
        const int candidates = std::min(m_maxSearch, historyLength - m_minOffset);
        if (candidates <= 0)
            break;
        // The offset is negative, so len grows by one period: 320 samples with an offset of -100
        // become 420.
        const int offset = FindBestMatch(p, historyLength + len, historyLength, candidates, true);
        const int grown = len - offset;
        if ((round > 0 && grown > hi) || grown > room)
            break;
        int16_t* start = p + historyLength;
        // The fade goes to a separate buffer because its second input starts before start and may
        // run into it; writing in place would overwrite samples still to be read. The memmove must
        // also come before the memcpy, as it can still read x's samples from the region that the
        // fade then replaces.
        WsolaCrossFade(start, start + offset, m_fade.data(), overlap);
        std::memmove(start + overlap, start + offset + overlap,
                     sizeof(int16_t) * size_t(len - offset - overlap));
        std::memcpy(start, m_fade.data(), sizeof(int16_t) * size_t(overlap));
        len = grown;
        if (len >= lo)
            break;
    }
    std::memcpy(out, p + historyLength, sizeof(int16_t) * size_t(len));
    outn = len;
    return true;
}
