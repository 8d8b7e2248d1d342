#include "audio/PolyphaseFir.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x)
{
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 64 && term > 1e-17 * sum; ++k) {
        term *= q / (double(k) * k);
        sum += term;
    }
    return sum;
}

// The row and weight of a fraction: between rows p and p + 1, w of the way.
// Positions that sit on a row (up to the rounding of the position) take it
// alone (w = 0).
inline int PhaseOf(double frac, double& w)
{
    constexpr double kOnPhase = 1e-7;
    const double where = frac * CPolyphaseFir::kPhases;
    int p = int(where);
    w = where - p;
    if (w > 1.0 - kOnPhase) {
        ++p;
        w = 0.0;
    } else if (w < kOnPhase) {
        w = 0.0;
    }
    return p;
}

// The dot products of a window with one row or two (taps a multiple of 8).
#if defined(__x86_64__) || defined(__SSE2__)
#define BRIVORA_X86_VECTORS 1
#define BRIVORA_WIDE __attribute__((target("avx2")))

inline int32_t Sum(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

inline __m128i Madd8(const int16_t* x, const int16_t* c)
{
    return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(c)));
}

struct TNarrow
{
    static int32_t Dot(const int16_t* x, const int16_t* c, int taps)
    {
        __m128i acc = _mm_setzero_si128();
        for (int m = 0; m < taps; m += 8) {
            acc = _mm_add_epi32(acc, Madd8(x + m, c + m));
        }
        return Sum(acc);
    }
    static void Dot2(const int16_t* x, const int16_t* c, const int16_t* d, int taps, int32_t& a, int32_t& b)
    {
        __m128i sa = _mm_setzero_si128(), sb = _mm_setzero_si128();
        for (int m = 0; m < taps; m += 8) {
            const __m128i xv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + m));
            sa = _mm_add_epi32(sa,
                               _mm_madd_epi16(xv, _mm_load_si128(reinterpret_cast<const __m128i*>(c + m))));
            sb = _mm_add_epi32(sb,
                               _mm_madd_epi16(xv, _mm_load_si128(reinterpret_cast<const __m128i*>(d + m))));
        }
        a = Sum(sa);
        b = Sum(sb);
    }
    // n (<= 6) rows `step` taps apart against one window: its loads shared.
    static void Rows(const int16_t* x, const int16_t* c, std::size_t step, int taps, int n, int32_t* out)
    {
        for (int r = 0; r < n; ++r)
            out[r] = Dot(x, c + std::size_t(r) * step, taps);
    }
};

struct TWide
{
    BRIVORA_WIDE static __m256i Madd16(const int16_t* x, const int16_t* c)
    {
        return _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)));
    }
    BRIVORA_WIDE static __m128i Halves(__m256i v)
    {
        return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    }
    BRIVORA_WIDE static int32_t Dot(const int16_t* x, const int16_t* c, int taps)
    {
        __m256i acc = _mm256_setzero_si256();
        int m = 0;
        for (; m + 16 <= taps; m += 16) {
            acc = _mm256_add_epi32(acc, Madd16(x + m, c + m));
        }
        __m128i s = Halves(acc);
        if (m < taps) {
            s = _mm_add_epi32(s, Madd8(x + m, c + m));
        }
        return Sum(s);
    }
    BRIVORA_WIDE static void Dot2(const int16_t* x, const int16_t* c, const int16_t* d, int taps, int32_t& a,
                                  int32_t& b)
    {
        __m256i sa = _mm256_setzero_si256(), sb = _mm256_setzero_si256();
        int m = 0;
        for (; m + 16 <= taps; m += 16) {
            sa = _mm256_add_epi32(sa, Madd16(x + m, c + m));
            sb = _mm256_add_epi32(sb, Madd16(x + m, d + m));
        }
        __m128i ha = Halves(sa), hb = Halves(sb);
        if (m < taps) {
            ha = _mm_add_epi32(ha, Madd8(x + m, c + m));
            hb = _mm_add_epi32(hb, Madd8(x + m, d + m));
        }
        a = Sum(ha);
        b = Sum(hb);
    }
    template <int N>
    BRIVORA_WIDE static void RowsOf(const int16_t* x, const int16_t* c, std::size_t step, int taps,
                                    int32_t* out)
    {
        __m256i acc[N];
        __m128i tail[N];
        for (int r = 0; r < N; ++r) {
            acc[r] = _mm256_setzero_si256();
            tail[r] = _mm_setzero_si128();
        }
        int m = 0;
        for (; m + 16 <= taps; m += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + m));
            for (int r = 0; r < N; ++r)
                acc[r] = _mm256_add_epi32(
                    acc[r], _mm256_madd_epi16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                     c + std::size_t(r) * step + m))));
        }
        if (m < taps) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + m));
            for (int r = 0; r < N; ++r)
                tail[r] = _mm_madd_epi16(
                    v, _mm_load_si128(reinterpret_cast<const __m128i*>(c + std::size_t(r) * step + m)));
        }
        for (int r = 0; r < N; ++r)
            out[r] = Sum(_mm_add_epi32(Halves(acc[r]), tail[r]));
    }
    BRIVORA_WIDE static void Rows(const int16_t* x, const int16_t* c, std::size_t step, int taps, int n,
                                  int32_t* out)
    {
        switch (n) {
        case 6:
            RowsOf<6>(x, c, step, taps, out);
            break;
        case 5:
            RowsOf<5>(x, c, step, taps, out);
            break;
        case 4:
            RowsOf<4>(x, c, step, taps, out);
            break;
        case 3:
            RowsOf<3>(x, c, step, taps, out);
            break;
        case 2:
            RowsOf<2>(x, c, step, taps, out);
            break;
        default:
            for (int r = 0; r < n; ++r)
                out[r] = Dot(x, c + std::size_t(r) * step, taps);
            break;
        }
    }
};
#else
struct TNarrow
{
    static int32_t Dot(const int16_t* x, const int16_t* c, int taps)
    {
        int32_t s = 0;
        for (int m = 0; m < taps; ++m) {
            s += int32_t(x[m]) * c[m];
        }
        return s;
    }
    static void Dot2(const int16_t* x, const int16_t* c, const int16_t* d, int taps, int32_t& a, int32_t& b)
    {
        a = Dot(x, c, taps);
        b = Dot(x, d, taps);
    }
    static void Rows(const int16_t* x, const int16_t* c, std::size_t step, int taps, int n, int32_t* out)
    {
        for (int r = 0; r < n; ++r)
            out[r] = Dot(x, c + std::size_t(r) * step, taps);
    }
};
#endif

struct TBank
{
    const int16_t* table;
    int taps;
    double scale;
};

template <class Kernel>
[[gnu::always_inline]] inline double ValueAt(const TBank& k, const int16_t* x, double frac)
{
    double w = 0.0;
    const int p = PhaseOf(frac, w);
    const int16_t* c = k.table + std::size_t(p) * std::size_t(k.taps);
    if (w == 0.0) {
        return Kernel::Dot(x, c, k.taps) * k.scale;
    }
    int32_t a = 0, b = 0;
    Kernel::Dot2(x, c, c + k.taps, k.taps, a, b);
    return (a + w * double(b - a)) * k.scale;
}

template <class Kernel>
[[gnu::always_inline]] inline int RunWith(const TBank& k, const int16_t* s, int last, double& pos,
                                          double step, int whole, double wait, bool zeros, double* values)
{
    const int half = k.taps / 2;
    int made = 0;
    int i = int(pos);
    const double grid = (pos - i) * whole;
    if (whole > 0 && std::fabs(grid - std::round(grid)) < 1e-6) {
        int j = int(std::lround(grid));
        if (j == whole) {
            ++i;
            j = 0;
        }
        const int stride = CPolyphaseFir::kPhases / whole;
        // The phases of one input sample share its window's loads (the sums
        // are exact integers: the same whichever way they are taken).
        constexpr int kRowsAtOnce = 6;
        int32_t sums[kRowsAtOnce];
        for (; i < last; ++i, j = 0) {
            const int16_t* x = s + i - half + 1;
            if (zeros) {
                for (; j < whole; ++j)
                    values[made++] = 0.0;
                continue;
            }
            const std::size_t step = std::size_t(stride) * std::size_t(k.taps);
            for (; j < whole; j += kRowsAtOnce) {
                const int n = std::min(kRowsAtOnce, whole - j);
                Kernel::Rows(x, k.table + std::size_t(j) * step, step, k.taps, n, sums);
                for (int r = 0; r < n; ++r)
                    values[made++] = sums[r] * k.scale;
            }
        }
        pos = i + double(j) / whole;
        return made;
    }
    while (pos + wait < last) {
        i = int(pos);
        values[made++] = zeros ? 0.0 : ValueAt<Kernel>(k, s + i - half + 1, pos - i);
        pos += step;
    }
    return made;
}

#ifdef BRIVORA_X86_VECTORS
BRIVORA_WIDE int RunWide(const TBank& k, const int16_t* s, int last, double& pos, double step, int whole,
                         double wait, bool zeros, double* values)
{
    return RunWith<TWide>(k, s, last, pos, step, whole, wait, zeros, values);
}
#endif

} // namespace

bool CPolyphaseFir::Init(int inputRate, double passHz, double stopHz)
{
    Release();
    if (inputRate <= 0 || !(passHz > 0.0 && stopHz > passHz && stopHz <= inputRate)) {
        return false;
    }
    constexpr double kPi = std::numbers::pi;
    // Kaiser's estimates: the window's shape for the stop band's depth, the
    // length for the transition's width (both in input samples).
    const double beta = 0.1102 * (kStopDb - 8.7);
    const double transition = 2.0 * kPi * (stopHz - passHz) / inputRate;
    const int order = int(std::ceil((kStopDb - 8.0) / (2.285 * transition)));
    const int taps = (order + 1 + 7) / 8 * 8;
    const double cutoff = (passHz + stopHz) / 2.0 / inputRate; // cycles per sample
    const double half = taps / 2.0;
    const double windowNorm = 1.0 / BesselI0(beta);
    const std::size_t rows = kPhases + 1;
    CDspArray<double> h;
    if (!h.Alloc(rows * std::size_t(taps)) || !m_table.Alloc(rows * std::size_t(taps))) {
        Release();
        return false;
    }
    double widest = 0.0; // the largest sum of |taps| of a row
    for (std::size_t p = 0; p < rows; ++p) {
        double sum = 0.0;
        for (int m = 0; m < taps; ++m) {
            const double t = double(p) / kPhases + half - 1.0 - m;
            const double r = t / half;
            const double window = r * r < 1.0 ? BesselI0(beta * std::sqrt(1.0 - r * r)) * windowNorm : 0.0;
            const double u = 2.0 * cutoff * t;
            const double sinc = u == 0.0 ? 1.0 : std::sin(kPi * u) / (kPi * u);
            const double v = 2.0 * cutoff * sinc * window;
            h[p * taps + m] = v;
            sum += std::fabs(v);
        }
        widest = std::max(widest, sum);
    }
    // The finest fixed point whose products summed over a row cannot leave
    // 32 bits for any 16-bit input (a full-scale square wave at the worst phase).
    int shift = 14;
    while (shift > 8 && 32768.0 * (widest * std::ldexp(1.0, shift) + taps) >= 2147483647.0) {
        --shift;
    }
    const double one = std::ldexp(1.0, shift);
    for (std::size_t i = 0; i < rows * std::size_t(taps); ++i) {
        m_table[i] = int16_t(std::lround(h[i] * one));
    }
    m_taps = taps;
    m_shift = shift;
    m_scale = 1.0 / one;
#ifdef BRIVORA_X86_VECTORS
    m_wide = __builtin_cpu_supports("avx2");
#endif
    return true;
}

void CPolyphaseFir::Release()
{
    m_table.Free();
    m_taps = 0;
    m_shift = 0;
    m_scale = 0;
    m_wide = false;
}

double CPolyphaseFir::At(const int16_t* x, double frac) const
{
    return ValueAt<TNarrow>(TBank{m_table.data(), m_taps, m_scale}, x, frac);
}

int32_t CPolyphaseFir::OnPhase(const int16_t* x, int p) const
{
    return TNarrow::Dot(x, m_table.data() + std::size_t(p) * std::size_t(m_taps), m_taps);
}

int CPolyphaseFir::Run(const int16_t* s, int last, double& pos, double step, int whole, double wait,
                       bool zeros, double* values) const
{
    const TBank bank{m_table.data(), m_taps, m_scale};
#ifdef BRIVORA_X86_VECTORS
    if (m_wide) {
        return RunWide(bank, s, last, pos, step, whole, wait, zeros, values);
    }
#endif
    return RunWith<TNarrow>(bank, s, last, pos, step, whole, wait, zeros, values);
}
