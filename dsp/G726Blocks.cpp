#include "dsp/G726Blocks.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace dsp {

// The quantiser of one rate: decision levels and the per-code tables of the
// standard, all in its log2 domain (Q7) or scale (W in Q4, F as integers).
struct G726Quantizer
{
    int bits;
    int levels;          // decision levels
    int decision[7];     // of log2|d| - y
    int reconstruct[16]; // log2|dq| - y by code
    int weight[16];      // W(I), Q4
    int transition[16];  // F(I)
    bool noZeroCode;     // a positive code 0 is sent as the negative smallest code
};

namespace {

constexpr G726Quantizer kQuantizer32{
    4,
    7,
    {-124, 80, 178, 246, 300, 349, 400},
    {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048},
    {-12, 18, 41, 64, 112, 198, 355, 1122, 1122, 355, 198, 112, 64, 41, 18, -12},
    {0, 0, 0, 1, 1, 1, 3, 7, 7, 3, 1, 1, 1, 0, 0, 0},
    true,
};

constexpr G726Quantizer kQuantizer16{
    2, 1, {261}, {116, 365, 365, 116}, {-22, 439, 439, -22}, {0, 7, 7, 0}, false,
};

// Limits of the scale factor and the predictor (G.726, 4.2).
constexpr int kYuMin = 544;
constexpr int kYuMax = 5120;
constexpr int kA2Limit = 12288;

// Number of significant bits, at most 15: the standard's exponent.
inline int Exponent(int magnitude)
{
    return std::min(15, static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude))));
}

// FMULT: a predictor coefficient (Q12 two's complement, shifted by 2) times a
// signal in the standard's 11-bit floating format.
int FloatMultiply(int coefficient, int floating)
{
    const int magnitude = coefficient > 0 ? coefficient : (-coefficient) & 0x1FFF;
    const int exp = Exponent(magnitude) - 6;
    const int mant = magnitude == 0 ? 32 : (exp >= 0 ? magnitude >> exp : magnitude << -exp);
    const int productExp = exp + ((floating >> 6) & 15) - 13;
    const int productMant = (mant * (floating & 63) + 48) >> 4;
    const int product = productExp >= 0 ? (productMant << productExp) & 0x7FFF : productMant >> -productExp;
    return (coefficient ^ floating) < 0 ? -product : product;
}

// The 11-bit floating format of a magnitude with a sign.
inline int ToFloating(int magnitude, bool negative)
{
    const int exp = Exponent(magnitude);
    const int value = (exp << 6) + ((magnitude << 6) >> exp);
    return negative ? value - 0x400 : value;
}

struct Prediction
{
    int sez; // partial estimate of the zero section
    int se;  // signal estimate
};

Prediction Predict(const G726State& s)
{
    int zero = 0;
    for (int i = 0; i < 6; ++i)
        zero += FloatMultiply(s.b[i] >> 2, s.dq[i]);
    const int all = zero + FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]);
    return {zero >> 1, all >> 1};
}

// Scale factor mixed from the fast and slow ones by the speed control.
int ScaleFactor(const G726State& s)
{
    if (s.ap >= 256)
        return s.yu;
    int y = s.yl >> 6;
    const int dif = s.yu - y;
    const int al = s.ap >> 2;
    if (dif > 0)
        y += (dif * al) >> 6;
    else if (dif < 0)
        y += (dif * al + 63) >> 6;
    return y;
}

int Quantize(const G726Quantizer& q, int d, int y)
{
    const int magnitude = std::abs(d);
    const int exp = Exponent(magnitude >> 1);
    const int mant = ((magnitude << 7) >> exp) & 0x7F;
    const int dln = (exp << 7) + mant - (y >> 2);
    int i = 0;
    while (i < q.levels && dln >= q.decision[i])
        ++i;
    const int codes = 1 << q.bits;
    if (d < 0)
        return codes - 1 - i;
    if (i == 0 && q.noZeroCode)
        return codes - 1;
    return i;
}

// Quantised difference in sign-magnitude form (negative values carry the sign
// as bit 15 below zero, as the standard's DQ does).
int Reconstruct(bool negative, int dqln, int y)
{
    const int dql = dqln + (y >> 2);
    if (dql < 0)
        return negative ? -0x8000 : 0;
    const int exp = (dql >> 7) & 15;
    const int mant = 128 + (dql & 127);
    const int dq = (mant << 7) >> (14 - exp);
    return negative ? dq - 0x8000 : dq;
}

void Update(G726State& s, int y, int wi, int fi, int dq, int sr, int dqsez)
{
    const int pk0 = dqsez < 0 ? 1 : 0;
    const int mag = dq & 0x7FFF;

    // Transition detector: a large difference right after a tone.
    const int ylint = s.yl >> 15;
    const int ylfrac = (s.yl >> 10) & 31;
    const int thr1 = (32 + ylfrac) << ylint;
    const int thr2 = ylint > 9 ? 31 << 10 : thr1;
    const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    const bool transition = s.td != 0 && mag > dqthr;

    s.yu = std::clamp(y + ((wi - y) >> 5), kYuMin, kYuMax);
    s.yl += s.yu + ((-s.yl) >> 6);

    int a2p = 0;
    if (transition) {
        s.a[0] = s.a[1] = 0;
        for (int& b : s.b)
            b = 0;
    } else {
        const int pks1 = pk0 ^ s.pk[0];
        a2p = s.a[1] - (s.a[1] >> 7);
        if (dqsez != 0) {
            const int fa1 = pks1 ? s.a[0] : -s.a[0];
            if (fa1 < -8191)
                a2p -= 256;
            else if (fa1 > 8191)
                a2p += 255;
            else
                a2p += fa1 >> 5;
            if (pk0 ^ s.pk[1])
                a2p = a2p <= -12160 ? -kA2Limit : (a2p >= 12416 ? kA2Limit : a2p - 128);
            else
                a2p = a2p <= -12416 ? -kA2Limit : (a2p >= 12160 ? kA2Limit : a2p + 128);
        }
        s.a[1] = std::clamp(a2p, -kA2Limit, kA2Limit);

        s.a[0] -= s.a[0] >> 8;
        if (dqsez != 0)
            s.a[0] += pks1 ? -192 : 192;
        const int a1ul = 15360 - a2p;
        s.a[0] = std::clamp(s.a[0], -a1ul, a1ul);

        for (int i = 0; i < 6; ++i) {
            s.b[i] -= s.b[i] >> 8;
            if (mag != 0)
                s.b[i] += (dq ^ s.dq[i]) >= 0 ? 128 : -128;
        }
    }

    for (int i = 5; i > 0; --i)
        s.dq[i] = s.dq[i - 1];
    s.dq[0] = mag == 0 ? (dq >= 0 ? 0x20 : 0x20 - 0x400) : ToFloating(mag, dq < 0);

    s.sr[1] = s.sr[0];
    if (sr == 0)
        s.sr[0] = 0x20;
    else if (sr > 0)
        s.sr[0] = ToFloating(sr, false);
    else if (sr > -32768)
        s.sr[0] = ToFloating(-sr, true);
    else
        s.sr[0] = 0x20 - 0x400;

    s.pk[1] = s.pk[0];
    s.pk[0] = pk0;

    s.td = !transition && a2p < -11776 ? 1 : 0;

    s.dms += (fi - s.dms) >> 5;
    s.dml += ((fi << 2) - s.dml) >> 7;
    if (transition)
        s.ap = 256;
    else if (y < 1536 || s.td == 1 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3))
        s.ap += (0x200 - s.ap) >> 4;
    else
        s.ap += (-s.ap) >> 4;
}

const G726Quantizer* QuantizerOf(int rate)
{
    switch (rate) {
    case kG726Rate16:
        return &kQuantizer16;
    case kG726Rate32:
        return &kQuantizer32;
    default:
        return nullptr;
    }
}

bool Reset(G726State& s, int rate)
{
    const G726Quantizer* q = QuantizerOf(rate);
    if (!q)
        return false;
    s = G726State{};
    s.quantizer = q;
    s.yl = 34816;
    s.yu = kYuMin;
    for (int& dq : s.dq)
        dq = 32;
    s.sr[0] = s.sr[1] = 32;
    return true;
}

// One code: the reconstruction and adaptation that encoder and decoder share.
// Returns the reconstructed signal.
int Step(G726State& s, int code, const Prediction& p, int y)
{
    const G726Quantizer& q = *s.quantizer;
    const bool negative = code >= (1 << (q.bits - 1));
    const int dq = Reconstruct(negative, q.reconstruct[code], y);
    const int sr = dq < 0 ? p.se - (dq & 0x3FFF) : p.se + dq;
    const int dqsez = sr + p.sez - p.se;
    Update(s, y, q.weight[code] << 5, q.transition[code] << 9, dq, sr, dqsez);
    return sr;
}

} // namespace

bool ippsEncodeInit_G726_16s8u(G726EncoderState* state, int rate)
{
    return state && Reset(state->state, rate);
}

bool ippsDecodeInit_G726_8u16s(G726DecoderState* state, int rate)
{
    return state && Reset(state->state, rate);
}

bool ippsEncode_G726_16s8u(G726EncoderState* state, const std::int16_t* src, std::uint8_t* dst, int len)
{
    if (!state || !state->state.quantizer || !src || !dst || len < 0)
        return false;
    G726State& s = state->state;
    for (int n = 0; n < len; ++n) {
        const Prediction p = Predict(s);
        const int y = ScaleFactor(s);
        const int code = Quantize(*s.quantizer, src[n] - p.se, y);
        Step(s, code, p, y);
        dst[n] = static_cast<std::uint8_t>(code);
    }
    return true;
}

bool ippsDecode_G726_8u16s(G726DecoderState* state, const std::uint8_t* src, std::int16_t* dst, int len)
{
    if (!state || !state->state.quantizer || !src || !dst || len < 0)
        return false;
    G726State& s = state->state;
    const int mask = (1 << s.quantizer->bits) - 1;
    for (int n = 0; n < len; ++n) {
        const Prediction p = Predict(s);
        const int y = ScaleFactor(s);
        const int sr = Step(s, src[n] & mask, p, y);
        dst[n] = static_cast<std::int16_t>(std::clamp(sr, -8192, 8191));
    }
    return true;
}

} // namespace dsp
