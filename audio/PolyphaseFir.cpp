#include "audio/PolyphaseFir.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
    return true;
}

void CPolyphaseFir::Release()
{
    m_table.Free();
    m_taps = 0;
    m_shift = 0;
    m_scale = 0;
}
