#include "audio/RationalResampler.h"

#include "audio/FilterDesign.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <cstdint>
#include <tuple>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#define BRIVORA_RATIONAL_X86 1
#endif

struct TRationalDesign
{
    int up = 1;
    int down = 1;
    int taps = 0;          // a multiple of 8
    CDspArray<float> rows; // up rows of taps, each newest input last
    // One cycle of up outputs, from one whose row is 0: how far on its
    // newest input lies and its row; and where in the cycle each row falls.
    CDspArray<int> cycleOffset;
    CDspArray<int> cycleRow;
    CDspArray<int> cycleIndexOf;
};

namespace {

// Samples before the filter's first tap that a row keeps: its continuation
// between samples rings there, 7·10^-3 next to the start and 4·10^-6 eight
// samples before it, where cutting it off costs the stop band half a dB.
constexpr int kLead = 8;
// The pass band may ripple this much (dB): 40 % fewer taps than a window
// design of the same edges and depth.
constexpr double kPassRippleDb = 0.25;

std::shared_ptr<const TRationalDesign> MakeDesign(int up, int down, double rate, double passHz, double stopHz,
                                                  double stopDb)
{
    auto d = std::make_shared<TRationalDesign>();
    d->up = up;
    d->down = down;
    // Converting up, the filter's stop band lies above the input's half: it
    // is designed at twice the input's rate and read at every second tap.
    const int stride = up > down ? 2 : 1;
    const double designRate = rate * stride;
    const std::vector<double> equiripple =
        filter_design::EquirippleLowPass(designRate, passHz, stopHz, kPassRippleDb, stopDb);
    if (equiripple.empty())
        return nullptr;
    const std::vector<double> h = filter_design::MinimumPhase(equiripple);
    // The pass band ripples below unity, never above: a full-scale tone
    // comes out no louder than it went in.
    const double peak = filter_design::PeakPassGain(h, passHz / (designRate / 2.0));
    // One scale for every row: rows scaled apart would differ by more than
    // the stop band lets through, and the difference would come out as images.
    const double scale = stride / peak;
    // A converter whose outputs all fall on input samples needs no lead.
    const int lead = up > 1 ? kLead : 0;
    const int length = (int(h.size()) + stride - 1) / stride + lead + (up > 1 ? 1 : 0);
    const int taps = (length + 7) / 8 * 8;
    const std::vector<std::vector<double>> rows = filter_design::FractionalRows(h, up, lead, length, stride);
    if (!d->rows.Alloc(size_t(up) * size_t(taps)) || !d->cycleOffset.Alloc(size_t(up)) ||
        !d->cycleRow.Alloc(size_t(up)) || !d->cycleIndexOf.Alloc(size_t(up)))
        return nullptr;
    for (int j = 0; j < up; ++j) {
        const int64_t t = int64_t(j) * down;
        d->cycleOffset[size_t(j)] = int(t / up);
        d->cycleRow[size_t(j)] = int(t % up);
        d->cycleIndexOf[size_t(t % up)] = j;
    }
    for (int p = 0; p < up; ++p) {
        const std::vector<double>& r = rows[size_t(p)];
        float* out = d->rows.data() + size_t(p) * size_t(taps);
        for (int j = 0; j < length; ++j)
            out[taps - 1 - j] = float(r[size_t(j)] * scale);
    }
    d->taps = taps;
    return d;
}

// Designs by (up, down, pass, stop, depth): made once, kept for the process.
std::shared_ptr<const TRationalDesign> DesignFor(int up, int down, double rate, double passHz, double stopHz,
                                                 double stopDb)
{
    using Key = std::tuple<int, int, double, double, double, double>;
    static std::mutex lock;
    static std::map<Key, std::shared_ptr<const TRationalDesign>> designs;
    const Key key{up, down, rate, passHz, stopHz, stopDb};
    std::scoped_lock held(lock);
    auto it = designs.find(key);
    if (it != designs.end())
        return it->second;
    std::shared_ptr<const TRationalDesign> d;
    try {
        d = MakeDesign(up, down, rate, passHz, stopHz, stopDb);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (d)
        designs.emplace(key, d);
    return d;
}

float DotNarrow(const float* x, const float* c, int taps)
{
#ifdef BRIVORA_RATIONAL_X86
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (int m = 0; m < taps; m += 8) {
        a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(x + m), _mm_load_ps(c + m)));
        b = _mm_add_ps(b, _mm_mul_ps(_mm_loadu_ps(x + m + 4), _mm_load_ps(c + m + 4)));
    }
    a = _mm_add_ps(a, b);
    a = _mm_add_ps(a, _mm_movehl_ps(a, a));
    a = _mm_add_ss(a, _mm_shuffle_ps(a, a, 1));
    return _mm_cvtss_f32(a);
#else
    float s = 0.0f;
    for (int m = 0; m < taps; ++m)
        s += x[m] * c[m];
    return s;
#endif
}

#ifdef BRIVORA_RATIONAL_X86
// Each output sums in two halves of 8 (taps 16j .. 16j + 7 and the next 8,
// the last 8 into the first half), whichever kernel computes it: the same
// output comes out the same wherever blocks split. Two outputs at a time
// keep four sums in flight; outputs that share a row share its loads, four at a time.
__attribute__((target("avx2,fma"))) inline float Sum8(__m256 a)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

__attribute__((target("avx2,fma"))) float DotWide(const float* x, const float* c, int taps)
{
    __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
    int m = 0;
    for (; m + 16 <= taps; m += 16) {
        a = _mm256_fmadd_ps(_mm256_loadu_ps(x + m), _mm256_load_ps(c + m), a);
        b = _mm256_fmadd_ps(_mm256_loadu_ps(x + m + 8), _mm256_load_ps(c + m + 8), b);
    }
    if (m < taps)
        a = _mm256_fmadd_ps(_mm256_loadu_ps(x + m), _mm256_load_ps(c + m), a);
    return Sum8(_mm256_add_ps(a, b));
}

__attribute__((target("avx2,fma"))) void Dot2Wide(const float* x, const float* c, const float* y,
                                                  const float* d, int taps, float& outX, float& outY)
{
    __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps(), e = _mm256_setzero_ps(), f = _mm256_setzero_ps();
    int m = 0;
    for (; m + 16 <= taps; m += 16) {
        a = _mm256_fmadd_ps(_mm256_loadu_ps(x + m), _mm256_load_ps(c + m), a);
        b = _mm256_fmadd_ps(_mm256_loadu_ps(x + m + 8), _mm256_load_ps(c + m + 8), b);
        e = _mm256_fmadd_ps(_mm256_loadu_ps(y + m), _mm256_load_ps(d + m), e);
        f = _mm256_fmadd_ps(_mm256_loadu_ps(y + m + 8), _mm256_load_ps(d + m + 8), f);
    }
    if (m < taps) {
        a = _mm256_fmadd_ps(_mm256_loadu_ps(x + m), _mm256_load_ps(c + m), a);
        e = _mm256_fmadd_ps(_mm256_loadu_ps(y + m), _mm256_load_ps(d + m), e);
    }
    outX = Sum8(_mm256_add_ps(a, b));
    outY = Sum8(_mm256_add_ps(e, f));
}

__attribute__((target("avx2,fma"))) void Dot4SharedWide(const float* const* x, const float* c, int taps,
                                                        float* out, int stride)
{
    __m256 a0 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(),
           b1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps(),
           a3 = _mm256_setzero_ps(), b3 = _mm256_setzero_ps();
    int m = 0;
    for (; m + 16 <= taps; m += 16) {
        const __m256 c0 = _mm256_load_ps(c + m), c1 = _mm256_load_ps(c + m + 8);
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x[0] + m), c0, a0);
        b0 = _mm256_fmadd_ps(_mm256_loadu_ps(x[0] + m + 8), c1, b0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x[1] + m), c0, a1);
        b1 = _mm256_fmadd_ps(_mm256_loadu_ps(x[1] + m + 8), c1, b1);
        a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x[2] + m), c0, a2);
        b2 = _mm256_fmadd_ps(_mm256_loadu_ps(x[2] + m + 8), c1, b2);
        a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x[3] + m), c0, a3);
        b3 = _mm256_fmadd_ps(_mm256_loadu_ps(x[3] + m + 8), c1, b3);
    }
    if (m < taps) {
        const __m256 c0 = _mm256_load_ps(c + m);
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x[0] + m), c0, a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x[1] + m), c0, a1);
        a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x[2] + m), c0, a2);
        a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x[3] + m), c0, a3);
    }
    out[0] = Sum8(_mm256_add_ps(a0, b0));
    out[stride] = Sum8(_mm256_add_ps(a1, b1));
    out[2 * stride] = Sum8(_mm256_add_ps(a2, b2));
    out[3 * stride] = Sum8(_mm256_add_ps(a3, b3));
}

__attribute__((target("avx2,fma"))) void RunWide(const TRationalDesign& d, const float* buffer,
                                                 const int* newest, const int* phase, int count, float* out)
{
    const int taps = d.taps;
    auto window = [&](int k) { return buffer + newest[k] - taps + 1; };
    auto row = [&](int k) { return d.rows.data() + size_t(phase[k]) * size_t(taps); };
    int k = 0;
    if (d.up == 1) {
        for (; k + 4 <= count; k += 4) {
            const float* x[4] = {window(k), window(k + 1), window(k + 2), window(k + 3)};
            Dot4SharedWide(x, row(k), taps, out + k, 1);
        }
    } else if (d.up == 2) {
        // Rows alternate: every second output shares one.
        for (; k + 8 <= count; k += 8) {
            for (int r = 0; r < 2; ++r) {
                const float* x[4] = {window(k + r), window(k + r + 2), window(k + r + 4), window(k + r + 6)};
                Dot4SharedWide(x, row(k + r), taps, out + k + r, 2);
            }
        }
    } else {
        for (; k + 2 <= count; k += 2)
            Dot2Wide(window(k), row(k), window(k + 1), row(k + 1), taps, out[k], out[k + 1]);
    }
    for (; k < count; ++k)
        out[k] = DotWide(window(k), row(k), taps);
}
#endif

void RunNarrow(const TRationalDesign& d, const float* buffer, const int* newest, const int* phase, int count,
               float* out)
{
    const int taps = d.taps;
    for (int k = 0; k < count; ++k)
        out[k] =
            DotNarrow(buffer + newest[k] - taps + 1, d.rows.data() + size_t(phase[k]) * size_t(taps), taps);
}

} // namespace

CRationalResampler::CRationalResampler() = default;
CRationalResampler::~CRationalResampler() = default;

bool CRationalResampler::Init(int sourceRate, int targetRate, double passShare, double stopDb,
                              int blockSamples)
{
    Release();
    if (sourceRate <= 0 || targetRate <= 0 || !(passShare > 0.0 && passShare < 1.0) || blockSamples < 1)
        return false;
    const int g = std::gcd(sourceRate, targetRate);
    const double band = std::min(sourceRate, targetRate) / 2.0;
    m_design = DesignFor(targetRate / g, sourceRate / g, sourceRate, passShare * band, band, stopDb);
    if (!m_design)
        return false;
    if (!Reserve(blockSamples)) {
        Release();
        return false;
    }
    // The window of the first output ends on the first sample: silence before it.
    m_fill = m_design->taps - 1;
    m_newest = m_fill;
    m_phase = 0;
#ifdef BRIVORA_RATIONAL_X86
    m_wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    return true;
}

void CRationalResampler::Release()
{
    m_design.reset();
    m_buffer.Free();
    m_newestOf.Free();
    m_phaseOf.Free();
    m_fill = m_capacity = 0;
    m_newest = m_phase = 0;
}

bool CRationalResampler::Reserve(int count)
{
    if (count <= m_capacity)
        return true;
    const size_t most = size_t(MostOutputs(count));
    const size_t total = size_t(m_design->taps) + size_t(count);
    if (!m_buffer.Grow(total) || !m_newestOf.Grow(most) || !m_phaseOf.Grow(most))
        return false;
    m_capacity = count;
    return true;
}

int CRationalResampler::MostOutputs(int count) const
{
    if (!m_design)
        return 0;
    return int((int64_t(count) + 1) * m_design->up / m_design->down) + 2;
}

int CRationalResampler::Process(const float* in, int count, float* out, int limit)
{
    return Run(in, count, out, limit);
}

int CRationalResampler::Process(const int16_t* in, int count, float* out, int limit)
{
    return Run(in, count, out, limit);
}

template <class Sample> int CRationalResampler::Run(const Sample* in, int count, float* out, int limit)
{
    if (!IsInit() || count < 0 || limit < 0)
        return 0;
    if (!Reserve(count))
        return -1;
    float* b = m_buffer.data();
    for (int i = 0; i < count; ++i)
        b[m_fill + i] = float(in[i]);
    m_fill += count;
    const TRationalDesign& d = *m_design;
    // Where each output falls, then the outputs.
    int* newest = m_newestOf.data();
    int* phase = m_phaseOf.data();
    const int up = d.up, fill = m_fill;
    int made = 0;
    if (up <= 2) {
        // Output k lies (phase + k · down) / up on from the next one's newest input.
        const int64_t room = int64_t(up) * (fill - m_newest) - 1 - m_phase;
        made = room < 0 ? 0 : int(std::min<int64_t>(room / d.down + 1, limit));
        const int shift = up == 2 ? 1 : 0, mask = up - 1;
        for (int k = 0; k < made; ++k) {
            const int t = m_phase + k * d.down;
            newest[k] = m_newest + (t >> shift);
            phase[k] = t & mask;
        }
        const int t = m_phase + made * d.down;
        m_newest += t >> shift;
        m_phase = t & mask;
    } else {
        // Read off the cycle: no chain of dependent steps from one output to the next.
        const int* offset = d.cycleOffset.data();
        const int* row = d.cycleRow.data();
        int j = d.cycleIndexOf[size_t(m_phase)];
        int base = m_newest - offset[j];
        while (base + offset[j] < fill && made < limit) {
            newest[made] = base + offset[j];
            phase[made++] = row[j];
            if (++j == up) {
                j = 0;
                base += d.down;
            }
        }
        m_newest = base + offset[j];
        m_phase = row[j];
    }
#ifdef BRIVORA_RATIONAL_X86
    if (m_wide)
        RunWide(d, b, newest, phase, made, out);
    else
        RunNarrow(d, b, newest, phase, made, out);
#else
    RunNarrow(d, b, newest, phase, made, out);
#endif
    // Keep what the next window needs.
    const int drop = std::min(m_newest - (d.taps - 1), m_fill);
    if (drop > 0) {
        m_fill -= drop;
        m_newest -= drop;
        std::memmove(b, b + drop, sizeof(float) * size_t(m_fill));
    }
    return made;
}
