#include "dsp/DcFilter.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// In silence the recursion's output would decay into subnormal numbers and,
// rounded, stay there for ever (p y rounds back to y once (1 - p) y falls
// below half the last place), slowing every operation that meets it here and
// downstream. Far below a 16-bit sample's last bit, it is taken as zero.
constexpr float kSettled = 1e-20f;

inline void Settle(float& y)
{
    if (std::fabs(y) < kSettled) {
        y = 0.0f;
    }
}

// x4 steps of y[n] = d[n] + p y[n-1], d[n] = x[n] - x[n-1]: the four outputs
// of a step depend on the step before only through its last one.
template <class Load, class Store>
void Run(int length, const float* p, float& lastIn, float& lastOut, Load load, Store store)
{
    float x1 = lastIn, y = lastOut;
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        const float a = load(i), b = load(i + 1), c = load(i + 2), e = load(i + 3);
        const float d0 = a - x1, d1 = b - a, d2 = c - b, d3 = e - c;
        const float e1 = d1 + p[1] * d0;
        const float e2 = d2 + p[1] * e1;
        const float e3 = d3 + p[1] * e2;
        store(i, d0 + p[1] * y);
        store(i + 1, e1 + p[2] * y);
        store(i + 2, e2 + p[3] * y);
        y = e3 + p[4] * y;
        store(i + 3, y);
        x1 = e;
    }
    for (; i < length; ++i) {
        const float v = load(i);
        y = (v - x1) + p[1] * y;
        store(i, y);
        x1 = v;
    }
    lastIn = x1;
    lastOut = y;
}

#if defined(__x86_64__) || defined(__SSE2__)
#define BRIVORA_DC_X86 1

// Eight samples a step: the differences, their decayed sums within the step
// in three doubling strides, and the step before's last output decayed in by
// one fused multiply-add: a chain of two operations every eight samples.
__attribute__((target("avx2,fma"))) int RunWide(const int16_t* in, int16_t* out, int length, const float* p,
                                                float& lastIn, float& lastOut)
{
    const __m256 p1 = _mm256_set1_ps(p[1]), p2 = _mm256_set1_ps(p[2]), p4 = _mm256_set1_ps(p[4]);
    float powers[8];
    float q = 1.0f;
    for (float& v : powers) {
        q *= p[1];
        v = q;
    }
    const __m256 decay = _mm256_loadu_ps(powers);
    const __m256 scaleIn = _mm256_set1_ps(1.0f / 32768.0f), scaleOut = _mm256_set1_ps(32768.0f);
    const __m256 top = _mm256_set1_ps(32767.0f), bottom = _mm256_set1_ps(-32768.0f);
    const __m256i back1 = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256i back2 = _mm256_setr_epi32(6, 7, 0, 1, 2, 3, 4, 5);
    const __m256i back4 = _mm256_setr_epi32(4, 5, 6, 7, 0, 1, 2, 3);
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256 zero = _mm256_setzero_ps();
    __m256 last = _mm256_set1_ps(lastIn);
    __m256 y = _mm256_set1_ps(lastOut);
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(raw)), scaleIn);
        const __m256 before =
            _mm256_blend_ps(_mm256_permutevar8x32_ps(x, back1), _mm256_permutevar8x32_ps(last, seven), 0x01);
        __m256 e = _mm256_sub_ps(x, before);
        e = _mm256_fmadd_ps(p1, _mm256_blend_ps(_mm256_permutevar8x32_ps(e, back1), zero, 0x01), e);
        e = _mm256_fmadd_ps(p2, _mm256_blend_ps(_mm256_permutevar8x32_ps(e, back2), zero, 0x03), e);
        e = _mm256_fmadd_ps(p4, _mm256_blend_ps(_mm256_permutevar8x32_ps(e, back4), zero, 0x0F), e);
        y = _mm256_fmadd_ps(decay, _mm256_permutevar8x32_ps(y, seven), e);
        last = x;
        const __m256i r =
            _mm256_cvtps_epi32(_mm256_max_ps(_mm256_min_ps(_mm256_mul_ps(y, scaleOut), top), bottom));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    }
    lastIn = _mm_cvtss_f32(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(last, seven)));
    lastOut = _mm_cvtss_f32(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(y, seven)));
    return i;
}
#endif

} // namespace

bool CDcFilter::Init(int rate, int frameLength)
{
    Release();
    if (rate <= 0 || frameLength < 1) {
        return false;
    }
    m_pole = 1.0f - 190.0f / float(rate);
    m_powers[0] = 1.0f;
    for (int k = 1; k <= 4; ++k) {
        m_powers[k] = m_powers[k - 1] * m_pole;
    }
    m_n = frameLength;
#ifdef BRIVORA_DC_X86
    m_wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    return true;
}

void CDcFilter::Release()
{
    m_n = 0;
    m_lastIn = m_lastOut = 0.0f;
}

void CDcFilter::Process(float* frame, int length)
{
    if (!IsInit() || length <= 0) {
        return;
    }
    Run(
        length, m_powers, m_lastIn, m_lastOut, [frame](int i) { return frame[i]; },
        [frame](int i, float v) { frame[i] = v; });
    Settle(m_lastOut);
}

void CDcFilter::Process(const int16_t* in, int16_t* out, int length)
{
    if (length <= 0) {
        return;
    }
    if (!IsInit() || length > m_n) {
        if (in != out) {
            std::memcpy(out, in, sizeof(int16_t) * size_t(length));
        }
        return;
    }
    // Scaled as the float frames are (the state is the same either way);
    // rounded to nearest and saturated on the way back.
    int i = 0;
#ifdef BRIVORA_DC_X86
    if (m_wide) {
        i = RunWide(in, out, length, m_powers, m_lastIn, m_lastOut);
    } else {
        i = RunNarrow(in, out, length);
    }
#endif
    for (; i < length; ++i) {
        const float x = float(in[i]) * (1.0f / 32768.0f);
        m_lastOut = (x - m_lastIn) + m_powers[1] * m_lastOut;
        m_lastIn = x;
        const float s = m_lastOut * 32768.0f;
        const float c = s > 32767.0f ? 32767.0f : (s < -32768.0f ? -32768.0f : s);
        out[i] = int16_t(std::lrint(c));
    }
    Settle(m_lastOut);
}

#ifdef BRIVORA_DC_X86
int CDcFilter::RunNarrow(const int16_t* in, int16_t* out, int length)
{
    int i = 0;
    // Four samples a step in one register: the differences, their decayed
    // sums within the step, and the step before's last output decayed in.
    const __m128 p1 = _mm_set1_ps(m_powers[1]), p2 = _mm_set1_ps(m_powers[2]), p3 = _mm_set1_ps(m_powers[3]);
    const __m128 decay = _mm_setr_ps(m_powers[1], m_powers[2], m_powers[3], m_powers[4]);
    const __m128 scaleIn = _mm_set1_ps(1.0f / 32768.0f), scaleOut = _mm_set1_ps(32768.0f);
    const __m128 top = _mm_set1_ps(32767.0f), bottom = _mm_set1_ps(-32768.0f);
    __m128 last = _mm_set1_ps(m_lastIn);
    __m128 y = _mm_set1_ps(m_lastOut);
    for (; i + 8 <= length; i += 8) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i sign = _mm_srai_epi16(raw, 15);
        __m128 halves[2] = {_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(raw, sign)), scaleIn),
                            _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(raw, sign)), scaleIn)};
        __m128i result[2];
        for (int h = 0; h < 2; ++h) {
            const __m128 x = halves[h];
            // The input a sample back: the last of `last`, then x's first three.
            const __m128 back =
                _mm_shuffle_ps(_mm_shuffle_ps(last, x, _MM_SHUFFLE(0, 0, 3, 3)), x, _MM_SHUFFLE(2, 1, 2, 0));
            const __m128 d = _mm_sub_ps(x, back);
            const __m128i di = _mm_castps_si128(d);
            const __m128 s1 = _mm_castsi128_ps(_mm_slli_si128(di, 4));
            const __m128 s2 = _mm_castsi128_ps(_mm_slli_si128(di, 8));
            const __m128 s3 = _mm_castsi128_ps(_mm_slli_si128(di, 12));
            const __m128 e = _mm_add_ps(_mm_add_ps(d, _mm_mul_ps(p1, s1)),
                                        _mm_add_ps(_mm_mul_ps(p2, s2), _mm_mul_ps(p3, s3)));
            y = _mm_add_ps(e, _mm_mul_ps(decay, _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3))));
            last = x;
            result[h] = _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(_mm_mul_ps(y, scaleOut), top), bottom));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(result[0], result[1]));
    }
    m_lastIn = _mm_cvtss_f32(_mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 3, 3)));
    m_lastOut = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
    return i;
}
#endif
