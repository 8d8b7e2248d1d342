#pragma once
// Test support: a deterministic speech-like signal. Syllables of voiced sound
// (a pulse train with gliding pitch through three formant resonators, a new
// vowel each syllable) alternate with fricative noise and short pauses, under
// a smooth loudness envelope; far from a pure tone, so codecs meet pitch,
// formant and level changes, onsets and silence.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace test_signal {

inline std::vector<std::int16_t> MakeSpeech(int sampleRateHz, int milliseconds, double peak = 12000.0)
{
    constexpr double kPi = 3.14159265358979323846;
    struct Vowel
    {
        double f1, f2, f3;
    };
    static constexpr Vowel kVowels[] = {
        {730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240},
        {530, 1840, 2480}, {570, 840, 2410},  {440, 1020, 2240},
    };
    constexpr int kSyllableMs = 240;

    const int n = sampleRateHz * milliseconds / 1000;
    std::vector<double> out(n, 0.0);
    double phase = 0.0;
    double y[3][2] = {};
    double hp = 0.0;
    unsigned seed = 12345;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRateHz;
        const int ms = i * 1000 / sampleRateHz;
        const int syllable = ms / kSyllableMs;
        const double within = static_cast<double>(ms % kSyllableMs) / kSyllableMs;
        const Vowel& v = kVowels[syllable % 6];
        const bool fricative = syllable % 4 == 3;
        const bool pause = within > 0.8;
        const double envelope = pause ? 0.0 : std::sin(kPi * within / 0.8);

        double excitation = 0.0;
        if (fricative) {
            seed = seed * 1103515245u + 12345u;
            const double white = static_cast<double>((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
            excitation = white - hp; // first difference: a hiss with its energy up high
            hp = white;
            out[i] = excitation * envelope * 0.35;
            continue;
        }
        const double f0 = 115.0 + 35.0 * std::sin(2 * kPi * 0.8 * t) + 20.0 * within;
        phase += f0 / sampleRateHz;
        if (phase >= 1.0) {
            phase -= 1.0;
            excitation = 1.0;
        }
        double s = excitation;
        const double formants[3] = {v.f1, v.f2, v.f3};
        const double bandwidths[3] = {80, 110, 160};
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            if (formants[k] * 2 >= sampleRateHz)
                continue;
            const double r = std::exp(-kPi * bandwidths[k] / sampleRateHz);
            const double a1 = 2 * r * std::cos(2 * kPi * formants[k] / sampleRateHz);
            const double a2 = -r * r;
            const double o = s + a1 * y[k][0] + a2 * y[k][1];
            y[k][1] = y[k][0];
            y[k][0] = o;
            sum += o / (k + 1);
        }
        out[i] = sum * envelope;
    }
    double maxAbs = 1e-9;
    for (double s : out)
        maxAbs = std::max(maxAbs, std::abs(s));
    std::vector<std::int16_t> pcm(n);
    for (int i = 0; i < n; ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(out[i] / maxAbs * peak));
    return pcm;
}

// Signal-to-noise ratio in dB of a against the reference ref (the shorter
// length counts); 200 when they are equal.
inline double SnrDb(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& a,
                    std::size_t skip = 0)
{
    const std::size_t n = std::min(ref.size(), a.size());
    double signal = 0.0, noise = 0.0;
    for (std::size_t i = skip; i < n; ++i) {
        signal += static_cast<double>(ref[i]) * ref[i];
        const double d = static_cast<double>(ref[i]) - a[i];
        noise += d * d;
    }
    if (noise == 0.0)
        return 200.0;
    return 10.0 * std::log10(signal / noise);
}

// How well b follows the loudness of a: the correlation of their frame
// energies in dB (frames of frameSamples, silent frames floored at 20 dB).
// Near 1 when b rises and falls with a; for codecs whose waveform differs
// (CELP, post-filters) where the SNR says little.
inline double EnvelopeCorrelation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                                  std::size_t frameSamples)
{
    const std::size_t frames = std::min(a.size(), b.size()) / frameSamples;
    std::vector<double> ea(frames), eb(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double sa = 0, sb = 0;
        for (std::size_t i = f * frameSamples; i < (f + 1) * frameSamples; ++i) {
            sa += static_cast<double>(a[i]) * a[i];
            sb += static_cast<double>(b[i]) * b[i];
        }
        ea[f] = std::max(20.0, 10 * std::log10(sa / frameSamples + 1));
        eb[f] = std::max(20.0, 10 * std::log10(sb / frameSamples + 1));
    }
    double ma = 0, mb = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        ma += ea[f];
        mb += eb[f];
    }
    ma /= frames;
    mb /= frames;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        sab += (ea[f] - ma) * (eb[f] - mb);
        saa += (ea[f] - ma) * (ea[f] - ma);
        sbb += (eb[f] - mb) * (eb[f] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

} // namespace test_signal
