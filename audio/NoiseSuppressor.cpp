/*
 * Reduces steady noise in a frame by scaling each frequency bin with a gain drawn from its
 * estimated signal-to-noise ratio (the Ephraim-Malah amplitude estimator). Process runs two
 * overlapping blocks per frame through SpectralGain and crossfades them, so the output lags the
 * input by the overlap. SpectralGain transforms a block, optionally updates the noise power, finds
 * each bin's factor and transforms back. The noise power and the last amplitudes carry over from
 * block to block, so the order of calls matters. Init must succeed first; until then Process
 * leaves the frame as it is.
 */
#include "audio/NoiseSuppressor.h"

#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#define BRIVORA_NS_VECTORS 1
#endif

namespace {

constexpr float kGamma15 = 0.886226925f;  // Gamma(1.5) = sqrt(pi) / 2
// Half of this limit is about 3.69, just inside the 3.75 up to which the Bessel polynomials hold.
// A limit above 7.5 would leave their range.
constexpr float kBesselLimit = 7.389056f; // e^2: above it the gain follows its asymptote

// exp(-v/2) ((1 + v) I0(v/2) + v I1(v/2)) for 0 <= v < e^2, with I0 and I1 by
// the polynomials of Abramowitz and Stegun 9.8.1 and 9.8.3 (|x| <= 3.75).
float BesselGain(float v)
{
    const float x = 0.5f * v;
    const float t = x / 3.75f;
    const float t2 = t * t;
    const float i0 =
        1.0f + t2 * (3.5156229f +
                     t2 * (3.0899424f +
                           t2 * (1.2067492f + t2 * (0.2659732f + t2 * (0.0360768f + t2 * 0.0045813f)))));
    const float i1 =
        x * (0.5f +
             t2 * (0.87890594f +
                   t2 * (0.51498869f +
                         t2 * (0.15084934f + t2 * (0.02658733f + t2 * (0.00301532f + t2 * 0.00032411f))))));
    return std::exp(-x) * ((1.0f + v) * i0 + v * i1);
}

float Gain(float v)
{
    if (v < kBesselLimit) {
        return BesselGain(v);
    }
    return std::exp(0.50447f * std::log(v) + 0.09379f);
}

// The per-bin arrays the estimate reads and writes.
struct TBinState
{
    float* noise;
    float* noisePrev;
    float* amplitude;
    float* posteriori;
    float* priori;
};

// One bin's estimate (the scalar form of GainBins below, for what is left
// past its vectors and for processors without them). The A / R it returns
// scales the bin: A at the bin's own phase.
float BinFactor(const TBinState& b, int k, float r, bool first, float alphaDd, float beta)
{
    const float r2 = r * r;
    const float g = r2 / b.noise[k];
    // Held at 1 or more, since gamma is a divisor below and the gamma - 1 term must not turn
    // negative.
    const float gamma = g > 1.0f ? g : 1.0f;
    float xi;
    if (first) {
        // No earlier amplitude exists yet, so the ratio measured now stands in for the smoothed
        // one.
        xi = g > 0.0f ? g : 0.0f;
    } else {
        // The decision-directed estimate: mostly the last block's cleaned power over the earlier
        // noise, plus a small share of the present excess. A large alphaDd makes the gain change
        // slowly, which holds down musical noise.
        xi = alphaDd * b.amplitude[k] * b.amplitude[k] / b.noisePrev[k];
        if (gamma > 1.0f) {
            xi += (1.0f - alphaDd) * (gamma - 1.0f);
        }
    }
    const float v = xi / (xi + 1.0f) * gamma;
    float a = kGamma15 * std::sqrt(v) / gamma * Gain(v) * r;
    if (beta > 0.0f) {
        // Mixes some of the input back in, so for beta between 0 and 1 the factor doesn't fall
        // below beta. The mixed amplitude is also the one stored for the next block.
        a = beta * r + (1.0f - beta) * a;
    }
    b.posteriori[k] = gamma;
    b.priori[k] = xi;
    b.amplitude[k] = a;
    return a / r;
}

#ifdef BRIVORA_NS_VECTORS
// e^x for |x| < 87: 2^n e^r with |r| <= ln 2 / 2, e^r by Cephes'
// single-precision polynomial.
inline __m128 Exp4(__m128 x)
{
    // n is the nearest whole number of powers of two: for x = 1 it is 1, which leaves r at about
    // 0.307.
    const __m128 n = _mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.44269504089f))));
    // ln 2 is subtracted in two parts. The first has so few significant bits that its product with
    // n is exact, which keeps r accurate.
    __m128 r = _mm_sub_ps(x, _mm_mul_ps(n, _mm_set1_ps(0.693359375f)));
    r = _mm_sub_ps(r, _mm_mul_ps(n, _mm_set1_ps(-2.12194440e-4f)));
    const __m128 z = _mm_mul_ps(r, r);
    __m128 y = _mm_set1_ps(1.9875691500e-4f);
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.3981999507e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(8.3334519073e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(4.1665795894e-2f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.6666665459e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(5.0000001201e-1f));
    y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, z), r), _mm_set1_ps(1.0f));
    // Builds 2^n directly in the exponent field. Within the stated range of x the biased exponent
    // stays between 1 and 254; beyond it the bits would no longer form a normal number.
    const __m128i e = _mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127)), 23);
    return _mm_mul_ps(y, _mm_castsi128_ps(e));
}

// ln x for normal positive x: the exponent, and ln of a mantissa in
// [sqrt(1/2), sqrt(2)) by Cephes' single-precision polynomial.
inline __m128 Log4(__m128 x)
{
    const __m128i bits = _mm_castps_si128(x);
    // The shift brings down the sign bit too, so a negative x would give a wrong exponent.
    __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127)));
    __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    // A mantissa above sqrt(2) is halved and the exponent raised, to keep f near 0. For 6 = 1.5 *
    // 4 this turns 1.5 and 2 into 0.75 and 3.
    const __m128 big = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
    m = _mm_or_ps(_mm_and_ps(big, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(big, m));
    e = _mm_add_ps(e, _mm_and_ps(big, _mm_set1_ps(1.0f)));
    const __m128 f = _mm_sub_ps(m, _mm_set1_ps(1.0f));
    const __m128 z = _mm_mul_ps(f, f);
    __m128 y = _mm_set1_ps(7.0376836292e-2f);
    y = _mm_add_ps(_mm_mul_ps(y, f), _mm_set1_ps(-1.1514610310e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, f), _mm_set1_ps(1.1676998740e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, f), _mm_set1_ps(-1.2420140846e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, f), _mm_set1_ps(1.4249322787e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, f), _mm_set1_ps(-1.6668057665e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, f), _mm_set1_ps(2.0000714765e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, f), _mm_set1_ps(-2.4999993993e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, f), _mm_set1_ps(3.3333331174e-1f));
    y = _mm_mul_ps(_mm_mul_ps(y, f), z);
    y = _mm_sub_ps(y, _mm_mul_ps(z, _mm_set1_ps(0.5f)));
    return _mm_add_ps(_mm_add_ps(f, y), _mm_mul_ps(e, _mm_set1_ps(0.693147180560f)));
}

// Each lane of the mask must be all ones or all zeros, as the comparisons give it, since the
// choice is made bit by bit.
inline __m128 Select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Gain of four values: below e^2 by the Bessel functions, above by its asymptote.
inline __m128 Gain4(__m128 v)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 x = _mm_mul_ps(_mm_set1_ps(0.5f), v);
    const __m128 t = _mm_div_ps(x, _mm_set1_ps(3.75f));
    const __m128 tt = _mm_mul_ps(t, t);
    __m128 i0 = _mm_add_ps(_mm_mul_ps(tt, _mm_set1_ps(0.0045813f)), _mm_set1_ps(0.0360768f));
    i0 = _mm_add_ps(_mm_mul_ps(tt, i0), _mm_set1_ps(0.2659732f));
    i0 = _mm_add_ps(_mm_mul_ps(tt, i0), _mm_set1_ps(1.2067492f));
    i0 = _mm_add_ps(_mm_mul_ps(tt, i0), _mm_set1_ps(3.0899424f));
    i0 = _mm_add_ps(_mm_mul_ps(tt, i0), _mm_set1_ps(3.5156229f));
    i0 = _mm_add_ps(_mm_mul_ps(tt, i0), one);
    __m128 i1 = _mm_add_ps(_mm_mul_ps(tt, _mm_set1_ps(0.00032411f)), _mm_set1_ps(0.00301532f));
    i1 = _mm_add_ps(_mm_mul_ps(tt, i1), _mm_set1_ps(0.02658733f));
    i1 = _mm_add_ps(_mm_mul_ps(tt, i1), _mm_set1_ps(0.15084934f));
    i1 = _mm_add_ps(_mm_mul_ps(tt, i1), _mm_set1_ps(0.51498869f));
    i1 = _mm_add_ps(_mm_mul_ps(tt, i1), _mm_set1_ps(0.87890594f));
    i1 = _mm_mul_ps(x, _mm_add_ps(_mm_mul_ps(tt, i1), _mm_set1_ps(0.5f)));
    // Both forms are worked out in all four lanes and the mask keeps one. A large v may overflow
    // the polynomials, but that lane's result is then dropped.
    const __m128 low = _mm_cmplt_ps(v, _mm_set1_ps(kBesselLimit));
    // One exponential for both forms; the logarithm's argument kept normal.
    const __m128 high =
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.50447f), Log4(_mm_max_ps(v, one))), _mm_set1_ps(0.09379f));
    // Both exponents suit Exp4: the low one lies between -3.7 and 0, and the high one stays below
    // 45 even for the largest float.
    const __m128 power = Exp4(Select(low, _mm_sub_ps(_mm_setzero_ps(), x), high));
    const __m128 bessel = _mm_add_ps(_mm_mul_ps(_mm_add_ps(one, v), i0), _mm_mul_ps(v, i1));
    return Select(low, _mm_mul_ps(power, bessel), power);
}

// BinFactor four bins at a time, from bin 0; returns the bins done.
int GainBins(const TBinState& b, const float* magnitude, float* factor, int bins, bool first, float alphaDd,
             float beta)
{
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 alpha = _mm_set1_ps(alphaDd), rest = _mm_set1_ps(1.0f - alphaDd);
    int k = 0;
    for (; k + 4 <= bins; k += 4) {
        // Unaligned loads and stores, so the arrays need no 16-byte alignment.
        const __m128 r = _mm_loadu_ps(magnitude + k);
        const __m128 g = _mm_div_ps(_mm_mul_ps(r, r), _mm_loadu_ps(b.noise + k));
        const __m128 gamma = _mm_max_ps(g, one);
        __m128 xi;
        if (first) {
            xi = _mm_max_ps(g, zero);
        } else {
            const __m128 a = _mm_loadu_ps(b.amplitude + k);
            xi = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(alpha, a), a), _mm_loadu_ps(b.noisePrev + k));
            // No test for gamma above 1 is needed as in BinFactor, because at gamma = 1 the added
            // term is 0.
            xi = _mm_add_ps(xi, _mm_mul_ps(rest, _mm_sub_ps(gamma, one)));
        }
        const __m128 v = _mm_mul_ps(_mm_div_ps(xi, _mm_add_ps(xi, one)), gamma);
        const __m128 gain = Gain4(v);
        __m128 a = _mm_mul_ps(
            _mm_mul_ps(_mm_div_ps(_mm_mul_ps(_mm_set1_ps(kGamma15), _mm_sqrt_ps(v)), gamma), gain), r);
        if (beta > 0.0f) {
            a = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(beta), r), _mm_mul_ps(_mm_set1_ps(1.0f - beta), a));
        }
        _mm_storeu_ps(b.posteriori + k, gamma);
        _mm_storeu_ps(b.priori + k, xi);
        _mm_storeu_ps(b.amplitude + k, a);
        _mm_storeu_ps(factor + k, _mm_div_ps(a, r));
    }
    return k;
}
#endif

} // namespace

// Applies the gain curve alone to a list of values, with no per-bin state. Full groups of four use
// the polynomial exponentials and the remainder the library's, so the last digits can depend on a
// value's position.
void CNoiseSuppressor::Gains(const float* v, float* gains, int count)
{
    int k = 0;
#ifdef BRIVORA_NS_VECTORS
    for (; k + 4 <= count; k += 4) {
        _mm_storeu_ps(gains + k, Gain4(_mm_loadu_ps(v + k)));
    }
#endif
    for (; k < count; ++k) {
        gains[k] = Gain(v[k]);
    }
}

bool CNoiseSuppressor::Init(CQuvBase*, int frameLength, int overlap, float beta, float alphaNoise,
                            float alphaDd)
{
    Release();
    // Twice the overlap must fit in the frame, because Process takes the last 2M samples of a
    // block and fades M samples at either end.
    if (frameLength < 2 || overlap < 0 || 2 * overlap > frameLength || frameLength > (1 << 15)) {
        return false;
    }
    int order = 0;
    // Finds the smallest power of two that holds the frame: 160 samples give order 8, a length of
    // 256 and 129 bins.
    while ((1 << order) < frameLength) {
        ++order;
    }
    m_n = frameLength;
    m_length = 1 << order;
    m_bins = m_length / 2 + 1;
    m_m = overlap;
    m_beta = beta;
    m_alphaNoise = alphaNoise;
    m_alphaDd = alphaDd;
    const std::size_t k = m_bins;
    // A failure partway releases what was already allocated, so the object is either fully ready
    // or empty.
    if (!m_posteriori.Alloc(k) || !m_amplitude.Alloc(k) || !m_priori.Alloc(k) || !m_noise.Alloc(k) ||
        !m_noisePrev.Alloc(k) || !m_magnitude.Alloc(k) || !m_factor.Alloc(k) ||
        !m_spectrum.Alloc(m_length + 1) || !m_history.Alloc(std::size_t(m_n) + m_m) ||
        !m_output.Alloc(std::size_t(m_n) + m_m) || !m_window.Alloc(std::size_t(2) * m_m + 1) ||
        !m_work.Alloc(m_n) || !m_fft.Init(order, m_n, kFftNoDiv, kFftDivInvByN)) {
        Release();
        return false;
    }
    for (std::size_t i = 0; i < k; ++i) {
        m_posteriori[i] = kInitialPower;
        m_amplitude[i] = kInitialPower;
        m_noise[i] = kInitialPower;
        m_noisePrev[i] = kInitialPower;
    }
    for (int i = 0; i < 2 * m_m; ++i) {
        // Counting from i + 1 over 2M + 1 makes the window symmetric and keeps both ends above
        // zero. For a long overlap, samples M apart add up to nearly 1, so the crossfade hardly
        // changes the loudness.
        m_window[i] = float((1.0 - std::cos(2.0 * std::numbers::pi * (i + 1) / (2 * m_m + 1))) / 2.0);
    }
    m_first = true;
    m_init = true;
    return true;
}

void CNoiseSuppressor::Release()
{
    m_posteriori.Free();
    m_amplitude.Free();
    m_priori.Free();
    m_noise.Free();
    m_noisePrev.Free();
    m_magnitude.Free();
    m_factor.Free();
    m_spectrum.Free();
    m_history.Free();
    m_output.Free();
    m_window.Free();
    m_work.Free();
    m_fft.Release();
    m_init = false;
}

void CNoiseSuppressor::SpectralGain(float* work, bool updateNoise)
{
    Complex32* spectrum = m_spectrum.data();
    m_fft.ForwardHalf(work, spectrum);
    float* magnitude = m_magnitude.data();
    for (int k = 0; k < m_bins; ++k) {
        float re = spectrum[k].real();
        // The floor is written back to the spectrum as well, so that magnitude and bin agree when
        // the factor is applied.
        if (std::fabs(re) < kFloor) {
            re = kFloor;
            spectrum[k].real(re);
        }
        const float im = spectrum[k].imag();
        magnitude[k] = std::sqrt(re * re + im * im);
    }
    // The update precedes the estimate, so this block's power already counts in the noise it is
    // measured against. With m_alphaNoise 0.9, a noise power of 100 and a magnitude of 20 give 90
    // + 40 = 130.
    if (updateNoise) {
        for (int k = 0; k < m_bins; ++k) {
            m_noisePrev[k] = m_noise[k];
            m_noise[k] = m_alphaNoise * m_noise[k] + (1.0f - m_alphaNoise) * (magnitude[k] * magnitude[k]);
        }
    }
    // The per-bin estimate four bins at a time where the processor allows
    // (its exponentials and logarithm by polynomials), the rest one by one.
    const TBinState state{m_noise.data(), m_noisePrev.data(), m_amplitude.data(), m_posteriori.data(),
                          m_priori.data()};
    float* factor = m_factor.data();
    int k = 0;
#ifdef BRIVORA_NS_VECTORS
    k = GainBins(state, magnitude, factor, m_bins, m_first, m_alphaDd, m_beta);
#endif
    // With 129 bins the vectors cover 128 and this loop does the last one; without vectors it does
    // them all.
    for (; k < m_bins; ++k) {
        factor[k] = BinFactor(state, k, magnitude[k], m_first, m_alphaDd, m_beta);
    }
    // A at the bin's own phase: the bin scaled by A / R (R is never 0 after the floor).
    for (k = 0; k < m_bins; ++k) {
        spectrum[k] *= factor[k];
    }
    // Cleared only after both loops, which have to treat all bins of the block alike.
    m_first = false;
    m_fft.InverseHalf(spectrum, work);
}

void CNoiseSuppressor::Process(float* frame, bool updateNoise)
{
    if (!m_init) {
        return;
    }
    const int n = m_n, m = m_m;
    // history holds the last M samples of the previous frame, then the N new ones. out holds N
    // samples due now, then M carried into the next call.
    float* history = m_history.data();
    float* out = m_output.data();
    float* work = m_work.data();
    const float* w = m_window.data();
    // 1
    std::memmove(history, history + n, sizeof(float) * m);
    std::memcpy(history + m, frame, sizeof(float) * n);
    std::memmove(out, out + n, sizeof(float) * m);
    std::memset(out + m, 0, sizeof(float) * n);
    // 2: the frame shifted back by M, faded in and out at its ends.
    std::memcpy(work, history, sizeof(float) * n);
    // This runs twice per frame, so updateNoise smooths the noise twice and the amplitudes advance
    // by two blocks. The earlier block has to go first.
    SpectralGain(work, updateNoise);
    for (int i = 0; i < m; ++i) {
        // The fade-in meets the second half of the previous frame's window, already waiting in
        // out. The fade-out meets the first half added in step 3.
        work[i] *= w[i];
        work[n - m + i] *= w[m + i];
    }
    for (int i = 0; i < n; ++i) {
        out[i] += work[i];
    }
    // 3: the frame itself; only its last 2M samples, under the whole window,
    // join the output (the first half now, the second half next frame).
    std::memcpy(work, history + m, sizeof(float) * n);
    SpectralGain(work, updateNoise);
    for (int i = 0; i < 2 * m; ++i) {
        // With N = 160 and M = 40, work[80..159] lands in out[120..199]: 120 to 159 leave now, and
        // 160 to 199 move to the front on the next call.
        out[n - m + i] += work[n - 2 * m + i] * w[i];
    }
    // 4
    for (int i = 0; i < n; ++i) {
        // Overlapped blocks can sum to more than either one, so the limit is applied to the
        // finished sample.
        const float v = out[i];
        frame[i] = v > kClip ? kClip : (v < -kClip ? -kClip : v);
    }
}
