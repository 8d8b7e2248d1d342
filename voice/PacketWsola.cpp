#include "voice/PacketWsola.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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
    for (int i = 0; i < room; ++i) {
        const int at = from + i;
        dst[i] = (i < count && at >= 0 && at < valid) ? float(p[at]) : 0.0f;
    }
}

} // namespace

void WsolaCrossFade(const int16_t* first, const int16_t* second, int16_t* out, int c)
{
    for (int j = 0; j < c; ++j) {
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
    Release();
    if (rate <= 0 || n < 5 || k < 1)
        return false;
    const int maxSearch = 3 * n / 4;
    const int lags = 2 * maxSearch;
    // An expansion holds the predecessor, the longest input and one round's growth.
    const int history = (2 * k + 2) * n;
    if (!m_history.Alloc(history) || !m_fade.Alloc(maxSearch) || !m_segment.Alloc(lags) ||
        !m_reference.Alloc(lags) || !m_correlation.Alloc(lags) || !m_correlator.Init(lags)) {
        Release();
        return false;
    }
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
    m_correlator.Release();
    m_n = m_k = m_minOffset = m_maxSearch = m_lags = 0;
}

void CPacketWsola::SetReason(const char* format, int a, int b)
{
    std::snprintf(m_reason, sizeof(m_reason), format, a, b);
}

int CPacketWsola::FindBestMatch(const int16_t* p, int valid, int index, int candidates, bool backward)
{
    const int c = std::min(candidates, m_lags / 2);
    if (c <= 0)
        return -m_minOffset;
    const int referenceStart = backward ? std::max(0, index - m_minOffset - c) : index + m_minOffset;
    LoadSegment(m_segment.data(), m_lags, p, valid, index, c);
    LoadSegment(m_reference.data(), m_lags, p, valid, referenceStart, 2 * c);
    m_correlator.Cross(m_segment.data(), m_reference.data(), m_correlation.data());
    int best = 0;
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
        fade = std::max(0, length - minimum);
        fade = std::min(fade, split); // no earlier output to fade from beyond the start
        end = length - fade;
        position = split - fade;
    } else {
        const int search = m_n / 2;
        const int available = length - split;
        for (int round = 0; round < kMergeRounds; ++round) {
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
    std::memmove(out, x, sizeof(int16_t) * size_t(n));
    if (lo == hi)
        return true;

    if (hi < n) {
        // Compression: the first L samples fade into a later period.
        const int overlap = std::min(m_n / 2, n);
        int len = n;
        for (int round = 0; round < kStretchRounds; ++round) {
            const int candidates = std::min(m_n / 2, len - m_minOffset - overlap + 1);
            if (candidates <= 0)
                break;
            const int offset = FindBestMatch(out, len, 0, candidates, false);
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
    const int historyLength = y ? ny : 0;
    if (historyLength > 0)
        std::memcpy(p, y, sizeof(int16_t) * size_t(historyLength));
    std::memcpy(p + historyLength, x, sizeof(int16_t) * size_t(n));
    const int room = std::min(int(m_history.size()) - historyLength, capacity);
    const int overlap = std::min(m_maxSearch, n);
    int len = n;
    for (int round = 0; round < kStretchRounds; ++round) {
        const int candidates = std::min(m_maxSearch, historyLength - m_minOffset);
        if (candidates <= 0)
            break;
        const int offset = FindBestMatch(p, historyLength + len, historyLength, candidates, true);
        const int grown = len - offset;
        if ((round > 0 && grown > hi) || grown > room)
            break;
        int16_t* start = p + historyLength;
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
