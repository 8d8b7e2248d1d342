#include "audio/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace filter_design {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// The modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x)
{
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 200 && term > 1e-18 * sum; ++k) {
        term *= q / (double(k) * k);
        sum += term;
    }
    return sum;
}

double KaiserBeta(double stopDb)
{
    if (stopDb > 50.0)
        return 0.1102 * (stopDb - 8.7);
    if (stopDb >= 21.0)
        return 0.5842 * std::pow(stopDb - 21.0, 0.4) + 0.07886 * (stopDb - 21.0);
    return 0.0;
}

// Windowed sinc of `length` taps, cutoff in cycles per sample, centred.
std::vector<double> WindowedSinc(int length, double cutoff, double beta)
{
    std::vector<double> h(static_cast<size_t>(length));
    const double half = (length - 1) / 2.0;
    const double norm = 1.0 / BesselI0(beta);
    double sum = 0.0;
    for (int n = 0; n < length; ++n) {
        const double t = n - half;
        const double r = half > 0.0 ? t / half : 0.0;
        const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) * norm;
        const double u = 2.0 * cutoff * t;
        const double sinc = u == 0.0 ? 1.0 : std::sin(kPi * u) / (kPi * u);
        h[size_t(n)] = 2.0 * cutoff * sinc * window;
        sum += h[size_t(n)];
    }
    for (double& v : h)
        v /= sum;
    return h;
}

// In-place radix-2 transform of a power-of-two length; inverse unscaled.
void Fft(std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * kPi / double(len);
        const Complex step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            Complex w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                // Recomputed now and then: a long run of products drifts.
                w = (k & 63) == 63 ? std::polar(1.0, angle * double(k + 1)) : w * step;
            }
        }
    }
}

size_t PowerOfTwoAtLeast(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Barycentric weights of the nodes x[0 .. n): 1 / prod (x_i - x_j), in a
// common scale (their products of many small differences underflow).
std::vector<double> BarycentricWeights(const std::vector<double>& x, size_t n)
{
    std::vector<double> logs(n), signs(n, 1.0);
    double top = -1e300;
    for (size_t i = 0; i < n; ++i) {
        double l = 0.0;
        for (size_t j = 0; j < n; ++j) {
            if (j == i)
                continue;
            const double d = x[i] - x[j];
            l -= std::log(std::fabs(d));
            if (d < 0.0)
                signs[i] = -signs[i];
        }
        logs[i] = l;
        top = std::max(top, l);
    }
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = signs[i] * std::exp(logs[i] - top);
    return w;
}

// The polynomial through (x[i], y[i]), i < n, at t.
double Barycentric(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& w,
                   size_t n, double t)
{
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double d = t - x[i];
        if (d == 0.0)
            return y[i];
        num += w[i] * y[i] / d;
        den += w[i] / d;
    }
    return num / den;
}

// One exchange run for `length` taps (odd): the taps and the weighted error.
bool Exchange(int length, double passW, double stopW, double wp, double ws, std::vector<double>& h,
              double& error)
{
    const int m = (length - 1) / 2;
    const size_t r = size_t(m) + 2;
    // A dense grid over both bands, shared by their widths.
    const size_t points = 16 * r;
    const double passShare = wp / (wp + (kPi - ws));
    const size_t passPoints = std::max<size_t>(2, size_t(double(points) * passShare));
    const size_t stopPoints = std::max<size_t>(2, points - passPoints);
    std::vector<double> omega, want, weight;
    for (size_t i = 0; i < passPoints; ++i) {
        omega.push_back(wp * double(i) / double(passPoints - 1));
        want.push_back(1.0);
        weight.push_back(passW);
    }
    const size_t firstStop = omega.size();
    for (size_t i = 0; i < stopPoints; ++i) {
        omega.push_back(ws + (kPi - ws) * double(i) / double(stopPoints - 1));
        want.push_back(0.0);
        weight.push_back(stopW);
    }
    const size_t g = omega.size();
    std::vector<double> grid(g);
    for (size_t i = 0; i < g; ++i)
        grid[i] = std::cos(omega[i]);
    std::vector<size_t> ext(r);
    for (size_t i = 0; i < r; ++i)
        ext[i] = i * (g - 1) / (r - 1);
    std::vector<double> x(r), y(r), e(g);
    double delta = 0.0;
    bool settled = false;
    for (int iteration = 0; iteration < 60 && !settled; ++iteration) {
        for (size_t i = 0; i < r; ++i)
            x[i] = grid[ext[i]];
        const std::vector<double> b = BarycentricWeights(x, r);
        double num = 0.0, den = 0.0;
        for (size_t i = 0; i < r; ++i) {
            num += b[i] * want[ext[i]];
            den += (i % 2 ? -1.0 : 1.0) * b[i] / weight[ext[i]];
        }
        delta = num / den;
        for (size_t i = 0; i < r; ++i)
            y[i] = want[ext[i]] - (i % 2 ? -1.0 : 1.0) * delta / weight[ext[i]];
        const std::vector<double> bw = BarycentricWeights(x, r - 1);
        double worst = 0.0;
        for (size_t i = 0; i < g; ++i) {
            e[i] = weight[i] * (want[i] - Barycentric(x, y, bw, r - 1, grid[i]));
            worst = std::max(worst, std::fabs(e[i]));
        }
        // The local extremes of the error, in each band, alternating in sign.
        std::vector<size_t> found;
        for (size_t i = 0; i < g; ++i) {
            const bool bandStart = i == 0 || i == firstStop;
            const bool bandEnd = i + 1 == g || i + 1 == firstStop;
            const double s = e[i] >= 0.0 ? 1.0 : -1.0;
            if ((bandStart || s * e[i] >= s * e[i - 1]) && (bandEnd || s * e[i] >= s * e[i + 1]) &&
                std::fabs(e[i]) > 0.0) {
                if (!found.empty() && (e[found.back()] >= 0.0) == (e[i] >= 0.0)) {
                    if (std::fabs(e[i]) > std::fabs(e[found.back()]))
                        found.back() = i;
                } else {
                    found.push_back(i);
                }
            }
        }
        while (found.size() > r) {
            if (std::fabs(e[found.front()]) < std::fabs(e[found.back()]))
                found.erase(found.begin());
            else
                found.pop_back();
        }
        if (found.size() < r)
            break;
        settled = (worst - std::fabs(delta)) <= 1e-6 * std::fabs(delta);
        ext.assign(found.begin(), found.end());
    }
    if (!settled)
        return false;
    // Taps from the response at length equally spaced frequencies.
    const std::vector<double> bw = BarycentricWeights(x, r - 1);
    std::vector<double> a(size_t(m) + 1);
    for (int k = 0; k <= m; ++k) {
        const double w = 2.0 * kPi * k / length;
        // Between the bands the polynomial is what it is: the exchange leaves
        // it no choice.
        a[size_t(k)] = Barycentric(x, y, bw, r - 1, std::cos(w));
    }
    h.assign(size_t(length), 0.0);
    for (int n = 0; n < length; ++n) {
        double v = a[0];
        for (int k = 1; k <= m; ++k)
            v += 2.0 * a[size_t(k)] * std::cos(2.0 * kPi * k * (n - m) / length);
        h[size_t(n)] = v / length;
    }
    error = std::fabs(delta);
    return true;
}

} // namespace

std::vector<double> EquirippleLowPass(double rate, double passHz, double stopHz, double passDb, double stopDb)
{
    const double passDev = std::pow(10.0, passDb / 20.0) - 1.0;
    const double stopDev = std::pow(10.0, -stopDb / 20.0);
    const double wp = 2.0 * kPi * passHz / rate, ws = 2.0 * kPi * stopHz / rate;
    // Kaiser's estimate of the length, then up (or down) to the shortest that meets both.
    const double estimate =
        (-10.0 * std::log10(passDev * stopDev) - 13.0) / (14.6 * (stopHz - passHz) / rate) + 1.0;
    int length = std::max(5, int(estimate) | 1);
    std::vector<double> best;
    for (int step = 0; step < 200; ++step) {
        std::vector<double> h;
        double error = 0.0;
        const bool ok = Exchange(length, 1.0, passDev / stopDev, wp, ws, h, error) && error <= passDev;
        if (ok) {
            best = h;
            if (length <= 5)
                break;
            length -= 2;
        } else if (!best.empty()) {
            break;
        } else {
            length += 2;
        }
    }
    return best;
}

std::vector<double> HalfBand(double rate, double passHz, double stopDb)
{
    const double stopHz = rate / 2.0 - passHz;
    const double transition = 2.0 * kPi * (stopHz - passHz) / rate;
    const int needed = int(std::ceil((stopDb - 8.0) / (2.285 * transition))) + 1;
    // 4k + 3 taps, the fewest that are enough: the centre tap, zeros at even
    // distances from it, and non-zero taps at both ends.
    int length = 3;
    while (length < needed)
        length += 4;
    std::vector<double> h = WindowedSinc(length, 0.25, KaiserBeta(stopDb));
    const int centre = length / 2;
    for (int n = 0; n < length; ++n)
        if (n != centre && (n - centre) % 2 == 0)
            h[size_t(n)] = 0.0;
    // The pass band's ripple below unity, never above.
    const double peak = PeakPassGain(h, 2.0 * passHz / rate);
    for (double& v : h)
        v /= peak;
    return h;
}

std::vector<double> MinimumPhase(const std::vector<double>& h)
{
    // The cepstrum of a sharp filter decays slowly: a long transform keeps
    // its aliasing far below the stop band.
    const size_t n = PowerOfTwoAtLeast(std::max<size_t>(32 * h.size(), 8192));
    std::vector<Complex> a(n);
    for (size_t i = 0; i < h.size(); ++i)
        a[i] = h[i];
    Fft(a, false);
    // The stop band's zeros have no logarithm; far below its depth they are
    // as good as zero.
    constexpr double kFloor = 1e-9;
    for (Complex& v : a)
        v = std::log(std::max(std::abs(v), kFloor));
    Fft(a, true);
    // The real cepstrum folded onto positive quefrencies.
    for (size_t i = 0; i < n; ++i) {
        const double c = a[i].real() / double(n);
        a[i] = i == 0 || i == n / 2 ? c : (i < n / 2 ? 2.0 * c : 0.0);
    }
    Fft(a, false);
    for (Complex& v : a)
        v = std::exp(v);
    Fft(a, true);
    std::vector<double> m(h.size());
    double sum = 0.0, target = 0.0;
    for (size_t i = 0; i < h.size(); ++i) {
        m[i] = a[i].real() / double(n);
        sum += m[i];
        target += h[i];
    }
    for (double& v : m)
        v *= target / sum;
    return m;
}

std::vector<std::vector<double>> FractionalRows(const std::vector<double>& h, int phases, int lead, int taps,
                                                int stride)
{
    const int count = int(h.size());
    const int offset = stride * lead;
    // Room for what the rows read and as much again, so that what wraps
    // round the transform's ends is zeros.
    const size_t n = PowerOfTwoAtLeast(size_t(2 * std::max(stride * (taps + 1), count + offset + 1)));
    std::vector<Complex> spectrum(n);
    for (int i = 0; i < count; ++i)
        spectrum[size_t(i + offset)] = h[size_t(i)];
    Fft(spectrum, false);
    std::vector<std::vector<double>> rows(static_cast<size_t>(phases), std::vector<double>(size_t(taps)));
    std::vector<Complex> a(n);
    for (int p = 0; p < phases; ++p) {
        // Row p reads the continuation at stride · j + whole + fraction.
        const double at = double(stride) * p / phases;
        const int whole = int(at);
        const double fraction = at - whole;
        for (size_t k = 0; k < n; ++k) {
            // Frequencies of both signs, the one at half the rate shifted by
            // its real part only: the shifted signal stays real.
            const double bin = k <= n / 2 ? double(k) : double(k) - double(n);
            const double angle = 2.0 * kPi * bin * fraction / double(n);
            a[k] = k == n / 2 ? spectrum[k] * std::cos(angle) : spectrum[k] * std::polar(1.0, angle);
        }
        Fft(a, true);
        for (int j = 0; j < taps; ++j)
            rows[size_t(p)][size_t(j)] = a[size_t(stride * j + whole)].real() / double(n);
    }
    return rows;
}

double PeakPassGain(const std::vector<double>& h, double passShare)
{
    // A grid fine enough for the ripple of the longest designs here.
    const int points = 8 * int(h.size()) + 64;
    double peak = 0.0;
    for (int i = 0; i <= points; ++i) {
        const double w = kPi * passShare * i / points;
        Complex sum = 0.0;
        for (size_t n = 0; n < h.size(); ++n)
            sum += h[n] * std::polar(1.0, -w * double(n));
        peak = std::max(peak, std::abs(sum));
    }
    return peak;
}

} // namespace filter_design
