#pragma once
// A band-limited interpolator for 16-bit samples: a Kaiser-windowed sinc
// low-pass, designed once at Init and kept as a table of kPhases + 1
// fractional-delay filters of Taps() 16-bit taps each. The value between two
// input samples is the dot product with the phase at that fraction; between
// two phases of the table, the two products are interpolated linearly. An
// output rate that is a whole multiple of the input's divides kPhases, so its
// positions fall on phases and take one product each.
//
// The pass band and the stop band's start are given; the stop band lies
// kStopDb down. The taps grow as the transition between the two narrows.
#include <cstdint>

#include "dsp/DspArray.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

class CPolyphaseFir
{
public:
    static constexpr int kPhases = 192; // divisible by 1, 2, 3, 4 and 6
    static constexpr double kStopDb = 60.0;

    // Pass band to passHz, stop band from stopHz (at most inputRate).
    bool Init(int inputRate, double passHz, double stopHz);
    void Release();
    bool IsInit() const { return m_taps > 0; }
    int Taps() const { return m_taps; }

    // The band-limited value at x[Taps() / 2 - 1] + frac (0 <= frac < 1), in
    // input units; x points at the first of the Taps() samples it reads.
    double At(const int16_t* x, double frac) const
    {
        const double where = frac * kPhases;
        int p = int(where);
        double w = where - p;
        // Positions that sit on a phase (up to the rounding of the position)
        // take one product.
        constexpr double kOnPhase = 1e-7;
        if (w > 1.0 - kOnPhase) {
            ++p;
            w = 0.0;
        }
        const int16_t* c = m_table.data() + std::size_t(p) * std::size_t(m_taps);
        if (w < kOnPhase) {
            return Dot(x, c, m_taps) * m_scale;
        }
        int32_t a = 0, b = 0;
        Dot2(x, c, c + m_taps, m_taps, a, b);
        return (a + w * double(b - a)) * m_scale;
    }

    // The dot product with phase p of the table, in fixed point: the value is
    // OnPhase(x, p) * Scale().
    int32_t OnPhase(const int16_t* x, int p) const
    {
        return Dot(x, m_table.data() + std::size_t(p) * std::size_t(m_taps), m_taps);
    }
    double Scale() const { return m_scale; }
    int Shift() const { return m_shift; }

private:
#if defined(__SSE2__) || defined(_M_X64)
    static int32_t Sum(__m128i v)
    {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
        return _mm_cvtsi128_si32(v);
    }
    static int32_t Dot(const int16_t* x, const int16_t* c, int taps)
    {
        __m128i acc = _mm_setzero_si128();
        for (int m = 0; m < taps; m += 8) {
            const __m128i xv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + m));
            acc = _mm_add_epi32(acc,
                                _mm_madd_epi16(xv, _mm_load_si128(reinterpret_cast<const __m128i*>(c + m))));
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
#else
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
#endif

    int m_taps = 0;             // a multiple of 8
    int m_shift = 0;            // the taps' fixed point: value * 2^shift
    double m_scale = 0;         // 2^-shift
    CDspArray<int16_t> m_table; // (kPhases + 1) rows of m_taps, each row 16-byte aligned
};
