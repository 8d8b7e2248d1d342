/*
 * Turns iLBC parameters into bits and back, and rebuilds from them the signals and filters of a
 * block. One walk over the mode's bit table drives both Pack and Unpack, so the two cannot
 * disagree on order. Spectral indexes pass through LsfDequantize, LsfCheck and InterpolateLsf to
 * become one LPC filter for each subframe, while StateConstruct and CodebookConstruct rebuild the
 * excitation those filters shape. Nothing is kept between calls here: filter memories and the
 * previous LSF vector belong to the caller, who must hand them back block after block. Buffer
 * lengths are not checked, so callers must stay within the constants of the header.
 */
#include "voice/IlbcCommon.h"

#include "voice/IlbcTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ilbc {

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Bit allocation of RFC 3951, 3.6 and 3.8: each parameter's bits in the
// three classes of error sensitivity.
constexpr Mode kMode20{
    20,
    160,
    4,
    2,
    1,
    38,
    57,
    {{6, 0, 0}, {7, 0, 0}, {7, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {2, 0, 0},
    {1, 0, 0},
    {6, 0, 0},
    {0, 1, 2},
    {{6, 0, 1}, {0, 0, 7}, {0, 0, 7}},
    {{2, 0, 3}, {1, 1, 2}, {0, 0, 3}},
    {{{7, 0, 1}, {0, 0, 7}, {0, 0, 7}}, {{0, 0, 8}, {0, 0, 8}, {0, 0, 8}}, {}, {}},
    {{{1, 2, 2}, {1, 1, 2}, {0, 0, 3}}, {{1, 1, 3}, {0, 2, 2}, {0, 0, 3}}, {}, {}},
};

// The bits of all parameters here add up to 399, and the closing bit that Pack writes makes 400,
// exactly 50 bytes; the 20 ms table gives 303 + 1 = 304 bits, or 38 bytes. A changed entry must
// keep that sum, because neither the writer nor the reader checks for the end of the buffer.
constexpr Mode kMode30{
    30,
    240,
    6,
    4,
    2,
    50,
    58,
    {{6, 0, 0}, {7, 0, 0}, {7, 0, 0}, {6, 0, 0}, {7, 0, 0}, {7, 0, 0}},
    {3, 0, 0},
    {1, 0, 0},
    {6, 0, 0},
    {0, 1, 2},
    {{4, 2, 1}, {0, 0, 7}, {0, 0, 7}},
    {{1, 1, 3}, {1, 1, 2}, {0, 0, 3}},
    {{{6, 1, 1}, {0, 0, 7}, {0, 0, 7}},
     {{0, 7, 1}, {0, 0, 8}, {0, 0, 8}},
     {{0, 7, 1}, {0, 0, 8}, {0, 0, 8}},
     {{0, 7, 1}, {0, 0, 8}, {0, 0, 8}}},
    {{{1, 2, 2}, {1, 2, 1}, {0, 0, 3}},
     {{0, 2, 3}, {0, 2, 2}, {0, 0, 3}},
     {{0, 1, 4}, {0, 1, 3}, {0, 0, 3}},
     {{0, 1, 4}, {0, 1, 3}, {0, 0, 3}}},
};

// Every parameter of a frame with its class bits, in bitstream order within a
// class (one walk serves packing and unpacking).
template <typename Field> void WalkClass(const Mode& m, FrameParams& p, int ulp, Field&& field)
{
    // The order of these loops is the wire format, so moving one breaks exchange with other iLBC
    // implementations. The field callback is called even for parameters with no bits in this class
    // and has to skip them itself.
    for (int k = 0; k < kLsfSplits * m.lpcN; ++k)
        field(p.lsf[k], m.lsf[k], ulp);
    field(p.start, m.start, ulp);
    field(p.stateFirst, m.stateFirst, ulp);
    field(p.scale, m.scale, ulp);
    for (int k = 0; k < m.stateShortLen; ++k)
        field(p.state[k], m.state, ulp);
    for (int k = 0; k < kCbStages; ++k)
        field(p.extraCb[k], m.extraCbIndex[k], ulp);
    for (int k = 0; k < kCbStages; ++k)
        field(p.extraGain[k], m.extraCbGain[k], ulp);
    // Entries are laid out by subframe and then stage, so stage 2 of subframe 1 sits at 1 * 3 + 2
    // = 5; DecodeResidual steps through the same layout.
    for (int i = 0; i < m.nasub; ++i)
        for (int k = 0; k < kCbStages; ++k)
            field(p.cb[i * kCbStages + k], m.cbIndex[i][k], ulp);
    for (int i = 0; i < m.nasub; ++i)
        for (int k = 0; k < kCbStages; ++k)
            field(p.gain[i * kCbStages + k], m.cbGain[i][k], ulp);
}

// Writes values most significant bit first. It only sets bits and never clears them, so the output
// must be zeroed beforehand, as Pack does.
class BitWriter
{
public:
    explicit BitWriter(std::uint8_t* out) : m_out(out) {}
    void Put(unsigned value, int bits)
    {
        for (int b = bits - 1; b >= 0; --b) {
            // Position 10, for instance, is byte 1 (10 >> 3) with mask 0x80 >> 2 = 0x20.
            if ((value >> b) & 1)
                m_out[m_pos >> 3] |= static_cast<std::uint8_t>(0x80 >> (m_pos & 7));
            ++m_pos;
        }
    }

private:
    std::uint8_t* m_out;
    int m_pos = 0;
};

// Mirror of BitWriter: the first bit read becomes the highest bit of the result, and the position
// carries on from one call to the next.
class BitReader
{
public:
    explicit BitReader(const std::uint8_t* in) : m_in(in) {}
    unsigned Get(int bits)
    {
        unsigned v = 0;
        for (int b = 0; b < bits; ++b) {
            v = (v << 1) | ((m_in[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
            ++m_pos;
        }
        return v;
    }

private:
    const std::uint8_t* m_in;
    int m_pos = 0;
};

// Number of bits of a parameter that belong to later classes, which is how far Pack shifts the
// value right. With class bits {4, 2, 1} the shifts are 3, 1 and 0, so a 7-bit value goes out as
// its top four bits, the next two and the last one.
int RestBits(const ClassBits& bits, int ulp)
{
    int rest = 0;
    for (int c = ulp + 1; c < 3; ++c)
        rest += bits[c];
    return rest;
}

} // namespace

const Mode* ModeOf(int ms)
{
    if (ms == 20)
        return &kMode20;
    if (ms == 30)
        return &kMode30;
    return nullptr;
}

void Pack(const Mode& mode, const FrameParams& params, std::uint8_t* bytes)
{
    std::memset(bytes, 0, static_cast<std::size_t>(mode.bytes));
    BitWriter writer(bytes);
    // The walk hands out mutable references because Unpack fills values through them, so packing
    // works on a copy of the const input.
    FrameParams p = params;
    for (int ulp = 0; ulp < 3; ++ulp)
        WalkClass(mode, p, ulp, [&](int& value, const ClassBits& bits, int c) {
            if (bits[c] == 0)
                return;
            // the most significant bits go in the most sensitive class
            writer.Put(static_cast<unsigned>(value >> RestBits(bits, c)) & ((1u << bits[c]) - 1), bits[c]);
        });
    writer.Put(0, 1); // a set last bit would mark the frame as lost
}

int Unpack(const Mode& mode, const std::uint8_t* bytes, FrameParams& p)
{
    // Values are built up by shifting in each class's bits, so every field has to start at zero.
    p = FrameParams{};
    BitReader reader(bytes);
    for (int ulp = 0; ulp < 3; ++ulp)
        WalkClass(mode, p, ulp, [&](int& value, const ClassBits& bits, int c) {
            if (bits[c] == 0)
                return;
            value = (value << bits[c]) | static_cast<int>(reader.Get(bits[c]));
        });
    // This bit comes after all three classes and can only be read once the walk is done. The
    // parameters are filled in whatever its value, so the caller must look at the result before
    // using them.
    return static_cast<int>(reader.Get(1));
}

// Positions 0..43 keep their number; 108..171 travel as 44..107 and
// 236..255 as 108..127 (RFC 3951, 3.6.4.2).
int ConvertIndexToWire(int index)
{
    // Index 120 travels as 56 and 240 as 112, so both fit in 7 bits. An index outside the mapped
    // ranges passes unchanged and does not survive the trip: 50 would come back as 114, so a coder
    // must not pick it for these stages.
    if (index >= 108 && index < 172)
        return index - 64;
    if (index >= 236)
        return index - 128;
    return index;
}

int ConvertIndexFromWire(int index)
{
    if (index >= 44 && index < 108)
        return index + 64;
    if (index >= 108 && index < 128)
        return index + 128;
    return index;
}

// Works in place: io[n - k] is already filtered output, so the kOrder samples before io must hold
// earlier outputs, not inputs. a[0] is taken to be 1 and is not applied.
void AllPoleFilter(float* io, const float* a, int len)
{
    for (int n = 0; n < len; ++n) {
        float acc = io[n];
        for (int k = 1; k <= kOrder; ++k)
            acc -= a[k] * io[n - k];
        io[n] = acc;
    }
}

void ZeroPoleFilter(const float* in, const float* zero, const float* pole, int len, float* out)
{
    // The zero part is finished for the whole length before the pole part runs in place on out.
    // Both buffers need their history in front, and they must not overlap, since writing out would
    // destroy input samples still to be read.
    for (int n = 0; n < len; ++n) {
        float acc = 0.0f;
        for (int k = 0; k <= kOrder; ++k)
            acc += zero[k] * in[n - k];
        out[n] = acc;
    }
    AllPoleFilter(out, pole, len);
}

// Runs AllPoleFilter on a signal that has no room for history in front of it, by placing mem ahead
// of the samples in a local buffer. len may not exceed kBlockMax.
void SynthesisFilter(float* io, const float* a, int len, float* mem)
{
    float buf[kOrder + kBlockMax];
    std::memcpy(buf, mem, sizeof(float) * kOrder);
    std::memcpy(buf + kOrder, io, sizeof(float) * static_cast<std::size_t>(len));
    AllPoleFilter(buf + kOrder, a, len);
    std::memcpy(io, buf + kOrder, sizeof(float) * static_cast<std::size_t>(len));
    // buf + len is where the last kOrder outputs begin, so the next call carries on without a jump
    // even if the coefficients have changed.
    std::memcpy(mem, buf + len, sizeof(float) * kOrder);
}

// The inverse of SynthesisFilter for the same coefficients; here mem holds past inputs rather than
// past outputs. The input is copied first, so out may be the same buffer as in.
void AnalysisFilter(const float* in, const float* a, int len, float* out, float* mem)
{
    float buf[kOrder + kBlockMax];
    std::memcpy(buf, mem, sizeof(float) * kOrder);
    std::memcpy(buf + kOrder, in, sizeof(float) * static_cast<std::size_t>(len));
    for (int n = 0; n < len; ++n) {
        float acc = 0.0f;
        for (int k = 0; k <= kOrder; ++k)
            acc += a[k] * buf[kOrder + n - k];
        out[n] = acc;
    }
    std::memcpy(mem, buf + len, sizeof(float) * kOrder);
}

void HighPass(const float* in, int len, float* out, float* mem, const float* zero, const float* pole)
{
    // mem holds the last two inputs in 0 and 1 and the last two outputs in 2 and 3, newest first.
    // The older slot of each pair must be overwritten before the newer one. pole[0] is taken as 1.
    for (int i = 0; i < len; ++i) {
        const float x = in[i];
        const float y =
            zero[0] * x + zero[1] * mem[0] + zero[2] * mem[1] - pole[1] * mem[2] - pole[2] * mem[3];
        mem[1] = mem[0];
        mem[0] = x;
        mem[3] = mem[2];
        mem[2] = y;
        out[i] = y;
    }
}

void LsfToLpc(float* a, const float* lsf)
{
    // Normalised frequencies; a vector outside (0, 1/2) is spread evenly
    // between safe end points.
    float freq[kOrder];
    for (int i = 0; i < kOrder; ++i)
        freq[i] = lsf[i] / (2 * kPi);
    // Only the two end values are tested. If both are replaced, the step is (0.499 - 0.022) / 9 =
    // 0.053, and all inner values are overwritten whatever they were.
    if (freq[0] <= 0.0f || freq[kOrder - 1] >= 0.5f) {
        if (freq[0] <= 0.0f)
            freq[0] = 0.022f;
        if (freq[kOrder - 1] >= 0.5f)
            freq[kOrder - 1] = 0.499f;
        const float step = (freq[kOrder - 1] - freq[0]) / (kOrder - 1);
        for (int i = 1; i < kOrder; ++i)
            freq[i] = freq[i - 1] + step;
    }
    // Sum and difference polynomials from their roots: the even-numbered
    // frequencies with a root at z = -1, the odd ones with a root at z = 1.
    double p[kOrder + 2] = {1.0};
    double q[kOrder + 2] = {1.0};
    int degree = 0;
    for (int i = 0; i < kOrder; i += 2) {
        const double cp = -2.0 * std::cos(2 * 3.14159265358979323846 * freq[i]);
        const double cq = -2.0 * std::cos(2 * 3.14159265358979323846 * freq[i + 1]);
        // Multiplies each polynomial in place by 1 + c z^-1 + z^-2, a conjugate pair of roots on
        // the unit circle. k must run downwards so that the entries at k - 1 and k - 2 are still
        // those of the previous degree.
        for (int k = degree + 2; k >= 0; --k) {
            const double p1 = k >= 1 ? p[k - 1] : 0.0, p2 = k >= 2 ? p[k - 2] : 0.0;
            const double q1 = k >= 1 ? q[k - 1] : 0.0, q2 = k >= 2 ? q[k - 2] : 0.0;
            p[k] = p[k] + cp * p1 + p2;
            q[k] = q[k] + cq * q1 + q2;
        }
        degree += 2;
    }
    a[0] = 1.0f;
    // A is half the sum of the two polynomials. Their terms of degree 11 are +1 and -1 and cancel,
    // so stopping at kOrder loses nothing.
    for (int k = 1; k <= kOrder; ++k) {
        const double pk = p[k] + p[k - 1]; // times (1 + z^-1)
        const double qk = q[k] - q[k - 1]; // times (1 - z^-1)
        a[k] = static_cast<float>(0.5 * (pk + qk));
    }
}

namespace {

// A symmetric polynomial of degree 10 on the unit circle, without its linear
// phase: c[5] + 2 sum c[k] cos((5 - k) w).
double SymmetricAt(const double* c, double w)
{
    double v = c[5];
    for (int k = 0; k < 5; ++k)
        v += 2.0 * c[k] * std::cos((5 - k) * w);
    return v;
}

// Finds up to five roots in (0, pi] by looking for sign changes on a grid and halving each bracket
// 30 times. Two roots within one grid step of pi / 1024 leave no sign change and are missed, which
// the caller sees as a count below five.
int Roots(const double* c, double* roots)
{
    constexpr int kGrid = 1024;
    int found = 0;
    double w0 = 0.0, v0 = SymmetricAt(c, w0);
    for (int g = 1; g <= kGrid && found < 5; ++g) {
        const double w1 = 3.14159265358979323846 * g / kGrid;
        const double v1 = SymmetricAt(c, w1);
        // Zero counts as negative on both sides, so a root lying exactly on a grid point is
        // reported once and not twice.
        if ((v0 <= 0.0) != (v1 <= 0.0)) {
            double lo = w0, hi = w1, vlo = v0;
            for (int it = 0; it < 30; ++it) {
                const double mid = 0.5 * (lo + hi);
                const double vm = SymmetricAt(c, mid);
                if ((vm <= 0.0) == (vlo <= 0.0)) {
                    lo = mid;
                    vlo = vm;
                } else {
                    hi = mid;
                }
            }
            roots[found++] = 0.5 * (lo + hi);
        }
        w0 = w1;
        v0 = v1;
    }
    return found;
}

} // namespace

void LpcToLsf(float* lsf, const float* a, const float* fallback)
{
    // P = A + z^-11 A(1/z) and Q = A - z^-11 A(1/z), their fixed roots at
    // z = -1 and z = 1 divided out.
    double pp[kOrder + 1], qq[kOrder + 1];
    double prevP = 0.0, prevQ = 0.0;
    for (int k = 0; k <= kOrder; ++k) {
        const double ak = a[k];
        const double rk = k >= 1 ? a[kOrder + 1 - k] : 0.0;
        // Subtracting the previous result divides by 1 + z^-1, and adding it in the next line
        // divides by 1 - z^-1. What remains are two symmetric polynomials of degree 10, the form
        // SymmetricAt expects.
        pp[k] = ak + rk - prevP;
        qq[k] = ak - rk + prevQ;
        prevP = pp[k];
        prevQ = qq[k];
    }
    double rp[5], rq[5];
    // For a stable filter all ten roots lie on the unit circle. If any is not found, the caller's
    // fallback vector is used whole rather than a partial result.
    if (Roots(pp, rp) != 5 || Roots(qq, rq) != 5) {
        std::memcpy(lsf, fallback, sizeof(float) * kOrder);
        return;
    }
    double all[kOrder];
    for (int i = 0; i < 5; ++i) {
        all[2 * i] = rp[i];
        all[2 * i + 1] = rq[i];
    }
    std::sort(all, all + kOrder);
    for (int i = 0; i < kOrder; ++i)
        lsf[i] = static_cast<float>(all[i]);
}

// Scales coefficient i by chirp to the power i, which pulls the poles towards the origin and
// widens the spectral peaks. With 0.9025, coefficient 2 is multiplied by about 0.8145. out may be
// the same array as in.
void BandwidthExpand(float* out, const float* in, float chirp)
{
    float factor = 1.0f;
    for (int i = 0; i <= kOrder; ++i) {
        out[i] = in[i] * factor;
        factor *= chirp;
    }
}

void LsfCheck(float* lsf, int vectors)
{
    constexpr float kMinDistance = 0.039f; // 50 Hz
    constexpr float kHalf = 0.0195f;
    constexpr float kMax = 3.14f;
    constexpr float kMin = 0.01f;
    // Pushing one pair apart can bring its lower member too close to the one before it, hence a
    // second pass.
    for (int pass = 0; pass < 2; ++pass) {
        for (int m = 0; m < vectors; ++m) {
            for (int k = 0; k < kOrder - 1; ++k) {
                float* v = lsf + m * kOrder + k;
                // A pair 1.00, 1.02 is too close and becomes 0.9805, 1.0395. A crossed pair 1.00,
                // 0.98 is put in order first and ends up as 0.9605, 1.0195.
                if (v[1] - v[0] < kMinDistance) {
                    if (v[1] < v[0]) {
                        const float next = v[1];
                        v[1] = v[0] + kHalf;
                        v[0] = next - kHalf;
                    } else {
                        v[0] -= kHalf;
                        v[1] += kHalf;
                    }
                }
                if (v[0] < kMin)
                    v[0] = kMin;
                if (v[0] > kMax)
                    v[0] = kMax;
            }
        }
    }
}

void LsfDequantize(float* lsf, const int* index, int vectors)
{
    constexpr int kDims[kLsfSplits] = {3, 3, 4};
    constexpr int kSizes[kLsfSplits] = {64, 128, 128};
    // The ten values are split 3 + 3 + 4, each part with its own section of one table; the
    // sections start at 0, 64 * 3 = 192 and 192 + 128 * 3 = 576. The 6 and 7 bits of the frame
    // layout cannot exceed the section sizes.
    for (int v = 0; v < vectors; ++v) {
        int pos = 0, cbPos = 0;
        for (int s = 0; s < kLsfSplits; ++s) {
            std::memcpy(lsf + v * kOrder + pos, kLsfCodebook + cbPos + index[v * kLsfSplits + s] * kDims[s],
                        sizeof(float) * kDims[s]);
            pos += kDims[s];
            cbPos += kSizes[s] * kDims[s];
        }
    }
}

void InterpolateLsf(float* lpcs, const float* lsf, float* lsfOld, const Mode& mode, float chirp)
{
    // The weights belong to the older of the two vectors being mixed. In 20 ms blocks the old
    // vector fades out as 3/4, 1/2, 1/4, 0. In 30 ms blocks subframe 0 lies halfway between the
    // previous block and the first vector, and the rest move from the first vector to the second.
    constexpr float kWeights20[4] = {3.0f / 4, 2.0f / 4, 1.0f / 4, 0.0f};
    constexpr float kWeights30[6] = {1.0f / 2, 1.0f, 2.0f / 3, 1.0f / 3, 0.0f, 0.0f};
    float mixed[kOrder], lpc[kOrder + 1];
    auto put = [&](int sub, const float* a, const float* b, float w) {
        for (int i = 0; i < kOrder; ++i)
            mixed[i] = w * a[i] + (1.0f - w) * b[i];
        LsfToLpc(lpc, mixed);
        BandwidthExpand(lpcs + sub * (kOrder + 1), lpc, chirp);
    };
    if (mode.lpcN == 1) {
        for (int sub = 0; sub < mode.nsub; ++sub)
            put(sub, lsfOld, lsf, kWeights20[sub]);
        // The old vector is replaced only after every subframe has used it, and with the plain LSF
        // values, not the chirped filters.
        std::memcpy(lsfOld, lsf, sizeof(float) * kOrder);
    } else {
        put(0, lsfOld, lsf, kWeights30[0]);
        for (int sub = 1; sub < mode.nsub; ++sub)
            put(sub, lsf, lsf + kOrder, kWeights30[sub]);
        std::memcpy(lsfOld, lsf + kOrder, sizeof(float) * kOrder);
    }
}

int CodebookSize(int lMem, int vecLen)
{
    // Twice the base, because each entry also exists in a filtered form. 147 samples with vectors
    // of 40 give 108 + 20 = 128, so 256 entries; 85 samples with vectors of 23 give 63, so 126.
    const int base = lMem - vecLen + 1 + (vecLen == kSubl ? vecLen / 2 : 0);
    return 2 * base;
}

void FilterCodebookMemory(float* filtered, const float* mem, int lMem)
{
    for (int p = 0; p < lMem; ++p) {
        float acc = 0.0f;
        for (int j = 0; j < 8; ++j) {
            // The eight taps cover positions p - 3 to p + 4, and samples outside the memory count
            // as zero.
            const int at = p + j - 3;
            if (at >= 0 && at < lMem)
                acc += mem[at] * kCbFilter[7 - j];
        }
        filtered[p] = acc;
    }
}

void CodebookVector(float* vec, const float* mem, const float* filtered, int index, int lMem, int vecLen)
{
    const int plain = lMem - vecLen + 1;
    const int base = plain + (vecLen == kSubl ? vecLen / 2 : 0);
    // The lower half of the index range reads the memory itself and the upper half the same
    // positions in the filtered copy.
    const float* src = index < base ? mem : filtered;
    const int i = index < base ? index : index - base;
    if (i < plain) {
        // Index 0 is the newest vecLen samples and each further index starts one sample earlier;
        // with 147 and 40, index 107 reaches the oldest sample.
        std::memcpy(vec, src + lMem - (i + vecLen), sizeof(float) * static_cast<std::size_t>(vecLen));
        return;
    }
    // Lags shorter than a subframe: the last lag samples repeated, with a
    // five-sample cross-fade into the repetition.
    const int lag = i - plain + vecLen / 2;
    const int ilow = lag - 5;
    for (int j = 0; j < ilow; ++j)
        vec[j] = src[lMem - lag + j];
    float alpha = 0.0f;
    for (int j = ilow; j < lag; ++j) {
        vec[j] = (1.0f - alpha) * src[lMem - lag + j] + alpha * src[lMem - 2 * lag + j];
        alpha += 0.2f;
    }
    for (int j = lag; j < vecLen; ++j)
        vec[j] = src[lMem - 2 * lag + j];
}

float GainQuantize(float gain, float maxIn, int levels, int* index)
{
    // The floor of 0.1 keeps the scale useful after a tiny gain of the stage before. A negative
    // maxIn also ends up at 0.1, whereas GainDequantize takes the magnitude, so pass the magnitude
    // for both to agree.
    const float scale = maxIn < 0.1f ? 0.1f : maxIn;
    const float* table = levels == 8 ? kGainSq3 : levels == 16 ? kGainSq4 : kGainSq5;
    int best = 0;
    float bestErr = 1e30f;
    for (int i = 0; i < levels; ++i) {
        const float e = (gain - scale * table[i]) * (gain - scale * table[i]);
        if (e < bestErr) {
            bestErr = e;
            best = i;
        }
    }
    *index = best;
    return scale * table[best];
}

float GainDequantize(int index, float maxIn, int levels)
{
    const float scale = std::fabs(maxIn) < 0.1f ? 0.1f : std::fabs(maxIn);
    if (levels == 8)
        return scale * kGainSq3[index & 7];
    if (levels == 16)
        return scale * kGainSq4[index & 15];
    return scale * kGainSq5[index & 31];
}

void CodebookConstruct(float* out, const int* index, const int* gainIndex, const float* mem, int lMem,
                       int vecLen)
{
    float gain[kCbStages];
    // Each gain is scaled by the one decoded before it, so the stages have to be decoded in this
    // order. The level counts 32, 16 and 8 match the 5, 4 and 3 bits in the mode tables.
    gain[0] = GainDequantize(gainIndex[0], 1.0f, 32);
    gain[1] = GainDequantize(gainIndex[1], gain[0], 16);
    gain[2] = GainDequantize(gainIndex[2], gain[1], 8);
    float filtered[kCbMemL];
    FilterCodebookMemory(filtered, mem, lMem);
    float vec[kSubl];
    // out is cleared and summed while mem is still being read, so the two must not overlap. vecLen
    // is limited to kSubl and lMem to kCbMemL by the local buffers.
    for (int j = 0; j < vecLen; ++j)
        out[j] = 0.0f;
    for (int s = 0; s < kCbStages; ++s) {
        CodebookVector(vec, mem, filtered, index[s], lMem, vecLen);
        for (int j = 0; j < vecLen; ++j)
            out[j] += gain[s] * vec[j];
    }
}

void StateConstruct(int scale, const int* codes, const float* synthesis, float* out, int len)
{
    const float maxVal = std::pow(10.0f, kStateMaxLog[scale & 63]) / 4.5f;
    float numerator[kOrder + 1];
    for (int k = 0; k < kOrder; ++k)
        numerator[k] = synthesis[kOrder - k];
    numerator[kOrder] = synthesis[0];
    // Time-reversed, filtered circularly by the all-pass filter whose
    // numerator is the mirrored synthesis denominator.
    float tmpBuf[kOrder + 2 * 58] = {};
    float outBuf[kOrder + 2 * 58] = {};
    float* tmp = tmpBuf + kOrder;
    float* fout = outBuf + kOrder;
    // Only the first len samples are filled; the zeros after them let the filter ring on for
    // another len samples, which the fold below needs.
    for (int k = 0; k < len; ++k)
        tmp[k] = maxVal * kStateSq3[codes[len - 1 - k] & 7];
    ZeroPoleFilter(tmp, numerator, synthesis, 2 * len, fout);
    // Adds the ringing back onto the start and undoes the time reversal in one step: with len 57,
    // out[0] is fout[56] + fout[113].
    for (int k = 0; k < len; ++k)
        out[k] = fout[len - 1 - k] + fout[2 * len - 1 - k];
}

int SortedQuantize(float x, const float* table, int size)
{
    if (x <= table[0])
        return 0;
    int i = 0;
    while (x > table[i] && i < size - 1)
        ++i;
    return x > (table[i] + table[i - 1]) / 2 ? i : i - 1;
}

} // namespace ilbc
