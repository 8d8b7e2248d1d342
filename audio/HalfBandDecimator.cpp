#include "audio/HalfBandDecimator.h"

#include "audio/FilterDesign.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#define BRIVORA_HALFBAND_X86 1
#include <immintrin.h>
#endif

namespace {

// Tap by tap across all outputs (loops the compiler vectorizes), in one order
// of operations for every output, in the vector body as in the remainder:
// the stream does not depend on where blocks split.
[[gnu::always_inline]] inline void AccumulateWith(const float* e, const float* o, const float* side,
                                                  int pairs, float centre, int mid, int outputs, float* out)
{
    for (int q = 0; q < outputs; ++q)
        out[q] = centre * o[q + mid];
    for (int i = 0; i < pairs; ++i) {
        const float t = side[i];
        const float* before = e + mid - i;
        const float* after = e + mid + 1 + i;
        for (int q = 0; q < outputs; ++q)
            out[q] += t * (before[q] + after[q]);
    }
}

void Accumulate(const float* e, const float* o, const float* side, int pairs, float centre, int mid,
                int outputs, float* out)
{
    AccumulateWith(e, o, side, pairs, centre, mid, outputs, out);
}

#ifdef BRIVORA_HALFBAND_X86
// Wider vectors, no fused multiply-add: the same arithmetic per output.
__attribute__((target("avx2"))) void AccumulateWide(const float* e, const float* o, const float* side,
                                                    int pairs, float centre, int mid, int outputs, float* out)
{
    AccumulateWith(e, o, side, pairs, centre, mid, outputs, out);
}
#endif

// Pairs of samples into the even and the odd stream.
inline void Deal(const float* in, int pairs, float* even, float* odd)
{
    for (int j = 0; j < pairs; ++j) {
        even[j] = in[2 * j];
        odd[j] = in[2 * j + 1];
    }
}

inline void Deal(const int16_t* in, int pairs, float* even, float* odd)
{
    int j = 0;
#ifdef BRIVORA_HALFBAND_X86
    // Four pairs a step: each pair as one 32-bit lane, its halves sign-extended.
    for (; j + 4 <= pairs; j += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * j));
        _mm_storeu_ps(even + j, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16)));
        _mm_storeu_ps(odd + j, _mm_cvtepi32_ps(_mm_srai_epi32(v, 16)));
    }
#endif
    for (; j < pairs; ++j) {
        even[j] = float(in[2 * j]);
        odd[j] = float(in[2 * j + 1]);
    }
}

} // namespace

bool CHalfBandDecimator::Init(int rate, double passHz, double stopDb, int blockSamples)
{
    Release();
    if (rate <= 0 || !(passHz > 0.0 && passHz < rate / 4.0) || blockSamples < 1)
        return false;
    const std::vector<double> h = filter_design::HalfBand(rate, passHz, stopDb);
    const int taps = int(h.size());
    const int centre = taps / 2;
    const int pairs = (centre + 1) / 2;
    if (!m_side.Alloc(size_t(pairs))) {
        Release();
        return false;
    }
    for (int i = 0; i < pairs; ++i)
        m_side[size_t(i)] = float(h[size_t(centre + 2 * i + 1)]);
    m_centre = float(h[size_t(centre)]);
    m_taps = taps;
    m_pairs = pairs;
    if (!Reserve(blockSamples)) {
        Release();
        return false;
    }
    // The window of the first output ends on the first sample: silence before it.
    m_fill = taps - 1;
#ifdef BRIVORA_HALFBAND_X86
    m_wide = __builtin_cpu_supports("avx2");
#endif
    return true;
}

void CHalfBandDecimator::Release()
{
    m_side.Free();
    m_even.Free();
    m_odd.Free();
    m_taps = m_pairs = 0;
    m_fill = m_capacity = 0;
}

bool CHalfBandDecimator::Reserve(int count)
{
    if (count <= m_capacity)
        return true;
    const size_t total = size_t(m_taps) + size_t(count);
    if (!m_even.Grow(total / 2 + 1) || !m_odd.Grow(total / 2 + 1))
        return false;
    m_capacity = count;
    return true;
}

template <class Sample> int CHalfBandDecimator::Run(const Sample* in, int count, float* out)
{
    if (!IsInit() || count <= 0)
        return 0;
    if (!Reserve(count))
        return -1;
    // The stream from the next window's start, dealt into its even and odd
    // samples as it comes: the side taps read the even ones, the centre the odd.
    float* e = m_even.data();
    float* o = m_odd.data();
    int k = 0;
    if (m_fill % 2 == 1)
        o[m_fill / 2] = float(in[k++]);
    float* toEven = e + (m_fill + k) / 2;
    float* toOdd = o + (m_fill + k) / 2;
    const int pairs = (count - k) / 2;
    Deal(in + k, pairs, toEven, toOdd);
    k += 2 * pairs;
    if (k < count)
        toEven[pairs] = float(in[k]);
    m_fill += count;
    // Windows start at 0, 2, 4 ...; the last one ends on the newest sample.
    const int outputs = m_fill >= m_taps ? (m_fill - m_taps) / 2 + 1 : 0;
    if (outputs == 0)
        return 0;
    const int mid = (m_taps / 2 - 1) / 2; // the centre (odd) over 2
#ifdef BRIVORA_HALFBAND_X86
    if (m_wide)
        AccumulateWide(e, o, m_side.data(), m_pairs, m_centre, mid, outputs, out);
    else
#endif
        Accumulate(e, o, m_side.data(), m_pairs, m_centre, mid, outputs, out);
    m_fill -= 2 * outputs;
    const int keep = (m_fill + 1) / 2;
    std::memmove(e, e + outputs, sizeof(float) * size_t(keep));
    std::memmove(o, o + outputs, sizeof(float) * size_t(keep));
    return outputs;
}

int CHalfBandDecimator::Process(const float* in, int count, float* out)
{
    return Run(in, count, out);
}

int CHalfBandDecimator::Process(const int16_t* in, int count, float* out)
{
    return Run(in, count, out);
}
