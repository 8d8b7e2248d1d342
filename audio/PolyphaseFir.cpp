/*
 * Resamples 16-bit audio with a Kaiser-windowed sinc held as a table of phase rows, one for each
 * fraction of an input sample. Init designs the rows and their fixed-point shift, GridRows tells
 * whether a step lands on whole rows, and Run makes outputs from a moving position. On the grid a
 * position is an integer pair, window i and row p, and loops shaped for the ratio do the work; off
 * it ValueAt blends two neighbouring rows. The kernels TNarrow and TWide form the same integer
 * sums, so Run can choose between them by processor.
 */
#include "audio/PolyphaseFir.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x)
{
    // Term k is q^k / (k!)^2, made from the term before by a factor q / k^2, so no factorial is
    // formed. For x = 2, q is 1 and the sum runs 1 + 1 + 0.25 + 0.0278 and so on to about 2.2796.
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
inline int PhaseOf(double frac, int phases, double& w)
{
    // With 32 phases a fraction of 0.35 gives 11.2: row 11, weight 0.2. Rounding up can return p
    // equal to phases; the table holds that extra row, so the caller need not wrap.
    constexpr double kOnPhase = 1e-7;
    const double where = frac * phases;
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

// Several rows against one window, or one row against four windows, from a
// kernel's single dot product.
template <class Kernel> struct TDotRows
{
    static void Rows(const int16_t* x, const int16_t* c, std::size_t step, int taps, int n, int32_t* out)
    {
        for (int r = 0; r < n; ++r)
            out[r] = Kernel::Dot(x, c + std::size_t(r) * step, taps);
    }
    template <int N>
    static void RowsOf(const int16_t* x, const int16_t* c, std::size_t step, int taps, int32_t* out)
    {
        Rows(x, c, step, taps, N, out);
    }
    // One row against four windows `stride` samples apart.
    static void Windows4(const int16_t* x, std::size_t stride, const int16_t* c, int taps, int32_t* out)
    {
        for (int w = 0; w < 4; ++w)
            out[w] = Kernel::Dot(x + std::size_t(w) * stride, c, taps);
    }
};

// The dot products of a window with one row or two (taps a multiple of 8).
#if defined(__x86_64__) || defined(__SSE2__)
#define BRIVORA_X86_VECTORS 1
// Compiles just the marked functions for AVX2, so the rest of the file keeps to the build's own
// target. A marked function must not run until the processor is known to have AVX2, or it stops on
// an illegal instruction.
#define BRIVORA_WIDE __attribute__((target("avx2")))

inline int32_t Sum(__m128i v)
{
    // Adds the swapped halves, then the swapped neighbours: 1, 2, 3, 4 becomes 4, 6, 4, 6 and then
    // 10 in every lane.
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

inline __m128i Madd8(const int16_t* x, const int16_t* c)
{
    // The window slides by single samples, so x is loaded unaligned. The row load needs c on a
    // 16-byte boundary: with taps a multiple of 8, every row keeps the alignment the table starts
    // with.
    return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(c)));
}

struct TNarrow : TDotRows<TNarrow>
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
        // Since taps is a multiple of 8, steps of 16 leave either nothing or exactly 8: for 24
        // taps, one wide step and this one.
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
        // One accumulator per row, so that each load of the window serves all N rows. The odd 8
        // taps go into a narrow tail of their own and join when the wide sum is folded.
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
    // One row against four windows `stride` samples apart: each load of the
    // row serves the four, and the four sums reduce together.
    BRIVORA_WIDE static void Windows4(const int16_t* x, std::size_t stride, const int16_t* c, int taps,
                                      int32_t* out)
    {
        __m256i a[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                        _mm256_setzero_si256()};
        int m = 0;
        for (; m + 16 <= taps; m += 16) {
            const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + m));
            for (int w = 0; w < 4; ++w)
                a[w] = _mm256_add_epi32(a[w],
                                        _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                              x + std::size_t(w) * stride + m)),
                                                          row));
        }
        __m128i h[4];
        for (int w = 0; w < 4; ++w) {
            h[w] = Halves(a[w]);
            if (m < taps)
                h[w] = _mm_add_epi32(h[w], Madd8(x + std::size_t(w) * stride + m, c + m));
        }
        // The first pair of horizontal adds leaves two partial sums per window, the second one
        // total each, in the order of the windows, which is the order out expects.
        const __m128i sums = _mm_hadd_epi32(_mm_hadd_epi32(h[0], h[1]), _mm_hadd_epi32(h[2], h[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sums);
    }
    BRIVORA_WIDE static void Rows(const int16_t* x, const int16_t* c, std::size_t step, int taps, int n,
                                  int32_t* out)
    {
        // Turns the run-time count into a compile-time one for two to six rows. RowsAt never asks
        // for more than six; a single row goes through Dot.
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
struct TNarrow : TDotRows<TNarrow>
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
};
#endif

// A view of the filter's table, not its owner. Row p starts at table + p * taps, there are phases
// + 1 rows, and scale turns an integer sum back into sample units.
struct TBank
{
    const int16_t* table;
    int taps;
    int phases;
    double scale;
};

template <class Kernel>
[[gnu::always_inline]] inline double ValueAt(const TBank& k, const int16_t* x, double frac)
{
    double w = 0.0;
    const int p = PhaseOf(frac, k.phases, w);
    const int16_t* c = k.table + std::size_t(p) * std::size_t(k.taps);
    if (w == 0.0) {
        return Kernel::Dot(x, c, k.taps) * k.scale;
    }
    // A weight above zero means PhaseOf did not round up, so for a fraction below 1 p is at most
    // phases - 1 and row p + 1 exists.
    int32_t a = 0, b = 0;
    Kernel::Dot2(x, c, c + k.taps, k.taps, a, b);
    return (a + w * double(b - a)) * k.scale;
}

// The n rows from phase p, rowStep taps apart, against the window x: the
// phases read at one input sample share its window's loads (the sums are
// exact integers: the same whichever way they are taken). Returns n.
template <class Kernel>
[[gnu::always_inline]] inline int RowsAt(const TBank& k, const int16_t* x, int p, std::size_t rowStep, int n,
                                         bool zeros, double* values)
{
    constexpr int kRowsAtOnce = 6;
    if (zeros) {
        for (int r = 0; r < n; ++r)
            values[r] = 0.0;
        return n;
    }
    // Copies: a store through values may not be taken to change the bank.
    const int taps = k.taps;
    const double scale = k.scale;
    const int16_t* c = k.table + std::size_t(p) * std::size_t(taps);
    int32_t sums[kRowsAtOnce];
    // sums holds one block only, so eight rows go as six and then two. The scaling follows each
    // block before the next overwrites it.
    for (int r0 = 0; r0 < n; r0 += kRowsAtOnce) {
        const int m = std::min(kRowsAtOnce, n - r0);
        Kernel::Rows(x, c + std::size_t(r0) * rowStep, rowStep, taps, m, sums);
        for (int r = 0; r < m; ++r)
            values[r0 + r] = sums[r] * scale;
    }
    return n;
}

// Windows i, i + 1, ... i + count - 1, each against the same N rows from
// phase p: a whole ratio's run, its row count fixed for the compiler.
template <class Kernel, int N>
[[gnu::always_inline]] inline int SameRows(const TBank& k, const int16_t* x, int count, int p,
                                           std::size_t rowStep, double* values)
{
    const int taps = k.taps;
    const double scale = k.scale;
    const int16_t* c = k.table + std::size_t(p) * std::size_t(taps);
    int32_t sums[N];
    // Values come out in time order, all N rows of one window before the next window. From 8000 to
    // 48000 Hz each input sample gives N = 6 outputs.
    for (int w = 0; w < count; ++w) {
        Kernel::template RowsOf<N>(x + w, c, rowStep, taps, sums);
        for (int r = 0; r < N; ++r)
            values[w * N + r] = sums[r] * scale;
    }
    return count * N;
}

// Windows i up to end for a ratio whose windows take A rows, or A + 1 from
// a p below `more` (the 11025 Hz family's): both counts fixed for the
// compiler. Returns the values made; i and p are left at `end`.
template <class Kernel, int A>
[[gnu::always_inline]] inline int TwoCounts(const TBank& k, const int16_t* s, int& i, int end, int& p,
                                            int rows, int phases, int more, double* values)
{
    const int taps = k.taps, half = taps / 2;
    const double scale = k.scale;
    const std::size_t rowStep = std::size_t(rows) * std::size_t(taps);
    int made = 0;
    int32_t sums[A + 1];
    for (; i < end; ++i) {
        const int16_t* x = s + i - half + 1;
        const int16_t* c = k.table + std::size_t(p) * std::size_t(taps);
        // From 11025 to 16000 Hz with 640 phases, rows is 441, A is 1 and more is 199. Starting at
        // p = 0 the window takes rows 0 and 441, and p becomes 882 - 640 = 242; that is not below
        // 199, so the next window takes one row and p becomes 43.
        if (p < more) {
            Kernel::template RowsOf<A + 1>(x, c, rowStep, taps, sums);
            for (int r = 0; r <= A; ++r)
                values[made + r] = sums[r] * scale;
            made += A + 1;
            p += (A + 1) * rows - phases;
        } else {
            Kernel::template RowsOf<A>(x, c, rowStep, taps, sums);
            for (int r = 0; r < A; ++r)
                values[made + r] = sums[r] * scale;
            made += A;
            p += A * rows - phases;
        }
    }
    return made;
}

// Outputs on one row from windows `stride` samples apart (a step of whole
// samples down): four windows at a time share the row's loads. Returns count.
template <class Kernel>
[[gnu::always_inline]] inline int SameRowWindows(const TBank& k, const int16_t* x, std::size_t stride, int p,
                                                 int count, double* values)
{
    const int taps = k.taps;
    const double scale = k.scale;
    const int16_t* c = k.table + std::size_t(p) * std::size_t(taps);
    int32_t sums[4];
    int w = 0;
    for (; w + 4 <= count; w += 4) {
        Kernel::Windows4(x + std::size_t(w) * stride, stride, c, taps, sums);
        for (int r = 0; r < 4; ++r)
            values[w + r] = sums[r] * scale;
    }
    // The last one to three windows, when count is not a multiple of 4.
    for (; w < count; ++w)
        values[w] = Kernel::Dot(x + std::size_t(w) * stride, c, taps) * scale;
    return count;
}

template <class Kernel> [[gnu::always_inline]] inline double OneRow(const TBank& k, const int16_t* x, int p)
{
    return Kernel::Dot(x, k.table + std::size_t(p) * std::size_t(k.taps), k.taps) * k.scale;
}

// Makes every output whose position satisfies pos + wait < last, leaves pos at the first one not
// made, and returns the count; values must have room for them. When zeros is set it writes 0
// without reading s, yet moves pos just as it would with samples.
template <class Kernel>
[[gnu::always_inline]] inline int RunWith(const TBank& k, const int16_t* s, int last, double& pos,
                                          double step, int rows, double wait, bool zeros, double* values)
{
    // The window of position i covers s[i - half + 1] to s[i + half]. The samples before the
    // position must therefore be there, and a wait of at least half keeps the reads below last.
    const int half = k.taps / 2;
    const int phases = k.phases;
    int made = 0;
    int i = int(pos);
    const double grid = (pos - i) * phases;
    // The integer walk needs both a step of whole rows and a start on a row. A start between rows
    // would keep its offset through every step, so it goes to the interpolating loop at the end.
    if (rows > 0 && std::fabs(grid - std::round(grid)) < 1e-6) {
        int p = int(std::lround(grid));
        // A position a rounding error below a whole sample rounds to row phases. It is the same
        // point as row 0 of the next window, and the code below relies on p staying under phases.
        if (p >= phases) {
            ++i;
            p -= phases;
        }
        const std::size_t rowStep = std::size_t(rows) * std::size_t(k.taps);
        // Windows whose every position is made (all but the last one or two):
        // their bookkeeping costs next to nothing beside a few short rows.
        if (rows <= phases) {
            // A run may resume in the middle of a window. With 12 phases, rows 4 and p = 5, the
            // window still owes rows 5 and 9, so n is 2 and p becomes 1. If this window is not
            // whole, end is not above i either, and the loops that expect p below rows do not run.
            if (p >= rows && i + 1 + wait < last) {
                const int n = (phases - 1 - p) / rows + 1;
                made += RowsAt<Kernel>(k, s + i - half + 1, p, rowStep, n, zeros, values + made);
                p += n * rows - phases;
                ++i;
            }
            // Now p lies below rows, and a window takes phases / rows rows,
            // or one more from a p below phases % rows. A whole ratio's
            // count never changes: its loop is the compiler's to specialise.
            const int each = phases / rows, more = phases % rows;
            const int end = int(std::ceil(last - 1 - wait)); // windows below it are whole
            // Each fixed-count loop needs its own instance, and these exist for 1, 2, 3, 4 and 6
            // rows. Other counts, and zeros, fall through to the general loop below with the same
            // results.
            if (more == 0 && end > i && !zeros && each <= 6 && each != 5) {
                const int16_t* x = s + i - half + 1;
                const int count = end - i;
                double* v = values + made;
                switch (each) {
                case 1:
                    made += SameRows<Kernel, 1>(k, x, count, p, rowStep, v);
                    break;
                case 2:
                    made += SameRows<Kernel, 2>(k, x, count, p, rowStep, v);
                    break;
                case 3:
                    made += SameRows<Kernel, 3>(k, x, count, p, rowStep, v);
                    break;
                case 4:
                    made += SameRows<Kernel, 4>(k, x, count, p, rowStep, v);
                    break;
                default:
                    made += SameRows<Kernel, 6>(k, x, count, p, rowStep, v);
                    break;
                }
                // p stays as it is: each * rows equals phases, so every window starts on the same
                // row.
                i = end;
            } else if (more > 0 && end > i && !zeros && each <= 5) {
                double* v = values + made;
                switch (each) {
                case 1:
                    made += TwoCounts<Kernel, 1>(k, s, i, end, p, rows, phases, more, v);
                    break;
                case 2:
                    made += TwoCounts<Kernel, 2>(k, s, i, end, p, rows, phases, more, v);
                    break;
                case 3:
                    made += TwoCounts<Kernel, 3>(k, s, i, end, p, rows, phases, more, v);
                    break;
                case 4:
                    made += TwoCounts<Kernel, 4>(k, s, i, end, p, rows, phases, more, v);
                    break;
                default:
                    made += TwoCounts<Kernel, 5>(k, s, i, end, p, rows, phases, more, v);
                    break;
                }
            }
            // Takes the whole windows that no specialised loop took. After one of those i has
            // reached end, and this test fails at once.
            while (i + 1 + wait < last) {
                const int n = each + (p < more ? 1 : 0);
                made += RowsAt<Kernel>(k, s + i - half + 1, p, rowStep, n, zeros, values + made);
                p += n * rows - phases;
                ++i;
            }
        } else {
            // The step is longer than one sample, so a window gives at most one output. From 44100
            // to 8000 Hz with 80 phases, rows is 441, skip 5 and more 41: the positions run (0,
            // 0), (5, 41), then (11, 2), where p passed 80 and carried into i.
            const int skip = rows / phases, more = rows % phases;
            const int end = int(std::ceil(last - 1 - wait)); // windows below it are whole
            if (more == 0 && end > i && !zeros) {
                // Rounded up, because the last window used may be less than skip from end: i = 0,
                // end = 10 and skip = 3 give the four windows 0, 3, 6 and 9. i then moves to 12,
                // beyond end, which is the next position due.
                const int count = (end - i + skip - 1) / skip;
                made +=
                    SameRowWindows<Kernel>(k, s + i - half + 1, std::size_t(skip), p, count, values + made);
                i += count * skip;
            }
            while (i + 1 + wait < last) {
                values[made++] = zeros ? 0.0 : OneRow<Kernel>(k, s + i - half + 1, p);
                i += skip;
                p += more;
                if (p >= phases) {
                    p -= phases;
                    ++i;
                }
            }
        }
        // The rest one position at a time, up to last - wait.
        while (i + double(p) / phases + wait < last) {
            // A window here may be only partly due, so the limit is tested for each output and not
            // for the window.
            values[made++] = zeros ? 0.0 : OneRow<Kernel>(k, s + i - half + 1, p);
            for (p += rows; p >= phases; p -= phases) {
                ++i;
            }
        }
        // pos is rebuilt from the integers and not summed step by step, so rounding does not pile
        // up over calls and the next call finds it on the grid again.
        pos = i + double(p) / phases;
        return made;
    }
    // Off the grid each position is split afresh into a window and a fraction, and pos grows by
    // repeated addition.
    while (pos + wait < last) {
        i = int(pos);
        values[made++] = zeros ? 0.0 : ValueAt<Kernel>(k, s + i - half + 1, pos - i);
        pos += step;
    }
    return made;
}

#ifdef BRIVORA_X86_VECTORS
// The AVX2 build of RunWith. The helpers are forced inline so that they take on this function's
// target and the kernel's marked functions can be inlined into them.
BRIVORA_WIDE int RunWide(const TBank& k, const int16_t* s, int last, double& pos, double step, int rows,
                         double wait, bool zeros, double* values)
{
    return RunWith<TWide>(k, s, last, pos, step, rows, wait, zeros, values);
}
#endif

} // namespace

int CPolyphaseFir::PhasesFor(int inputRate, int outputRate)
{
    if (inputRate <= 0 || outputRate <= 0) {
        return kPhases;
    }
    const int l = outputRate / std::gcd(inputRate, outputRate);
    // With l phases, or a multiple of l, each output falls on a row and needs no blending. From
    // 44100 to 48000 Hz the gcd is 300 and l is 160. If kPhases is already a multiple it serves as
    // it is; if l is beyond kMostPhases, kPhases is used and positions between rows are
    // interpolated.
    return kPhases % l == 0 || l > kMostPhases ? kPhases : l;
}

// Builds the table for one input rate and band edges. The old table goes first, so after a false
// return the filter is empty and not still on its former design.
bool CPolyphaseFir::Init(int inputRate, double passHz, double stopHz, int phases)
{
    Release();
    // The band test is written as a negated whole so that a NaN edge, which fails every
    // comparison, is refused too.
    if (inputRate <= 0 || !(passHz > 0.0 && stopHz > passHz && stopHz <= inputRate) || phases < 1 ||
        phases > kMostPhases) {
        return false;
    }
    constexpr double kPi = std::numbers::pi;
    // Kaiser's estimates: the window's shape for the stop band's depth, the
    // length for the transition's width (both in input samples).
    const double beta = 0.1102 * (kStopDb - 8.7);
    const double transition = 2.0 * kPi * (stopHz - passHz) / inputRate;
    const int order = int(std::ceil((kStopDb - 8.0) / (2.285 * transition)));
    // Rounded up to a multiple of 8, which the vector kernels require. For example, 80 dB with a
    // 3000 Hz transition at 48000 Hz gives order 81, 82 taps, and so 88.
    const int taps = (order + 1 + 7) / 8 * 8;
    const double cutoff = (passHz + stopHz) / 2.0 / inputRate; // cycles per sample
    const double half = taps / 2.0;
    const double windowNorm = 1.0 / BesselI0(beta);
    // One row more than there are phases: it stands for a fraction of 1, and is the upper
    // neighbour when ValueAt blends from the last phase.
    const std::size_t rows = std::size_t(phases) + 1;
    CDspArray<double> h;
    if (!h.Alloc(rows * std::size_t(taps)) || !m_table.Alloc(rows * std::size_t(taps))) {
        Release();
        return false;
    }
    double widest = 0.0; // the largest sum of |taps| of a row
    for (std::size_t p = 0; p < rows; ++p) {
        double sum = 0.0;
        for (int m = 0; m < taps; ++m) {
            // The distance in input samples from tap m to the output position; the tap at m = half
            // - 1 lies on sample i. With 8 taps and p = 0 it runs from 3 down to -4, and at -4 the
            // window is already zero.
            const double t = double(p) / phases + half - 1.0 - m;
            const double r = t / half;
            const double window = r * r < 1.0 ? BesselI0(beta * std::sqrt(1.0 - r * r)) * windowNorm : 0.0;
            const double u = 2.0 * cutoff * t;
            // u is exactly zero where a tap sits on the output position, as in row 0 at m = half -
            // 1; the limit 1 replaces 0 / 0.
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
    // The added taps allows for the rounding of each coefficient. With 64 taps, a widest sum of 2
    // keeps shift 14, while 4 gives 32768 * (65536 + 64), too much, and drops to 13. As the bound
    // is on absolute values, partial sums fit as well, so the kernels may add in any order.
    while (shift > 8 && 32768.0 * (widest * std::ldexp(1.0, shift) + taps) >= 2147483647.0) {
        --shift;
    }
    const double one = std::ldexp(1.0, shift);
    for (std::size_t i = 0; i < rows * std::size_t(taps); ++i) {
        m_table[i] = int16_t(std::lround(h[i] * one));
    }
    m_taps = taps;
    m_phases = phases;
    m_shift = shift;
    m_scale = 1.0 / one;
#ifdef BRIVORA_X86_VECTORS
    // Asked once here, so that Run only tests a flag.
    m_wide = __builtin_cpu_supports("avx2");
#endif
    return true;
}

void CPolyphaseFir::Release()
{
    m_table.Free();
    m_taps = 0;
    m_phases = 0;
    m_shift = 0;
    m_scale = 0;
    m_wide = false;
}

// One output at any fraction from 0 up to 1. x is the first sample of the window, not its centre,
// and taps samples must be readable from there.
double CPolyphaseFir::At(const int16_t* x, double frac) const
{
    return ValueAt<TNarrow>(TBank{m_table.data(), m_taps, m_phases, m_scale}, x, frac);
}

// Returns the bare integer sum, without m_scale, so the caller has to scale it. p may run from 0
// to m_phases, the extra row included.
int32_t CPolyphaseFir::OnPhase(const int16_t* x, int p) const
{
    return TNarrow::Dot(x, m_table.data() + std::size_t(p) * std::size_t(m_taps), m_taps);
}

// Gives the rows per output step, or 0 when the step does not fall on whole rows. A step of 44100
// / 48000 with 160 phases gives 147. The tolerance absorbs the rounding of the division, and the
// upper limit keeps the result well inside an int.
int CPolyphaseFir::GridRows(double step) const
{
    const double rows = step * m_phases;
    const double whole = std::round(rows);
    return whole >= 1.0 && whole <= 1e6 && std::fabs(rows - whole) < 1e-9 * whole ? int(whole) : 0;
}

int CPolyphaseFir::Run(const int16_t* s, int last, double& pos, double step, int rows, double wait,
                       bool zeros, double* values) const
{
    const TBank bank{m_table.data(), m_taps, m_phases, m_scale};
#ifdef BRIVORA_X86_VECTORS
    // Either branch yields the same values, since both kernels form the same integer sums and
    // share the scaling.
    if (m_wide) {
        return RunWide(bank, s, last, pos, step, rows, wait, zeros, values);
    }
#endif
    return RunWith<TNarrow>(bank, s, last, pos, step, rows, wait, zeros, values);
}
