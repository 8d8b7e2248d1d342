#pragma once
// Test support of the audio units: a log sink that keeps the lines, tone
// synthesis and measurement, and (host build) sox, espeak-ng and multimon-ng.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "audio/AudioLog.h"

namespace audio_test {

struct LogLine
{
    int severity;
    std::string text;
};

// Installs itself as the audio log sink for its lifetime.
class LogCapture
{
public:
    LogCapture()
    {
        Lines().clear();
        SetAudioLogSink(&Sink);
    }
    ~LogCapture() { SetAudioLogSink(nullptr); }
    const std::vector<LogLine>& lines() const { return Lines(); }
    bool Has(const std::string& text) const
    {
        for (const LogLine& l : Lines()) {
            if (l.text == text) {
                return true;
            }
        }
        return false;
    }
    void Clear() { Lines().clear(); }

private:
    static std::vector<LogLine>& Lines()
    {
        static std::vector<LogLine> lines;
        return lines;
    }
    static void Sink(CQuvBase*, int severity, const char* text) { Lines().push_back({severity, text}); }
};

inline std::vector<int16_t> Tone(int rate, double hz, double amplitude, int count, double phase = 0.0)
{
    std::vector<int16_t> x(count);
    for (int t = 0; t < count; ++t) {
        x[t] = int16_t(
            std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hz * t / rate + phase)));
    }
    return x;
}

// Amplitude (relative to full scale) of the component at hz, measured on
// x[from..] by correlation with a Hann-windowed complex exponential.
template <class T>
double Amplitude(const std::vector<T>& x, int rate, double hz, size_t from = 0, double scale = 32768.0)
{
    const size_t n = x.size() - from;
    double re = 0, im = 0, wsum = 0;
    for (size_t t = 0; t < n; ++t) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / n);
        const double arg = 2 * std::numbers::pi * hz * double(t) / rate;
        re += w * double(x[from + t]) * std::cos(arg);
        im -= w * double(x[from + t]) * std::sin(arg);
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum / scale;
}

// Residual after removing the best-fitting tone at hz: how clean the stream is.
template <class T> double ResidualDb(const std::vector<T>& y, int rate, double hz, size_t from, double scale)
{
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0, yy = 0;
    for (size_t t = from; t < y.size(); ++t) {
        const double c = std::cos(2 * std::numbers::pi * hz * t / rate),
                     s = std::sin(2 * std::numbers::pi * hz * t / rate);
        const double v = y[t] / scale;
        cc += c * c, ss += s * s, cs += c * s, yc += v * c, ys += v * s, yy += v * v;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    const double fitted = a * yc + b * ys; // energy explained by the tone
    return 10 * std::log10(std::max(yy - fitted, 1e-20) / yy);
}

inline double Db(double ratio)
{
    return 20.0 * std::log10(ratio + 1e-20);
}

#ifndef _WIN32
inline std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, got);
    }
    pclose(pipe);
    return output;
}

// Raw little-endian bytes made by sox (repeatable noise) with the given output options, e.g.
// "-r 44100 -b 16 -c 2 -e signed" and an effect chain such as "synth 1 sine 1000".
inline std::vector<uint8_t> Sox(const std::string& format, const std::string& effects)
{
    const std::string bytes = RunCommand("sox -R -q -n " + format + " -t raw - " + effects + " 2>/dev/null");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> x(bytes.size() / 2);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return x;
}

inline std::vector<int16_t> ToSamples(const std::string& bytes)
{
    return ToSamples(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
#endif

} // namespace audio_test
