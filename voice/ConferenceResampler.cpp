/*
 * Builds one low-pass filter and runs it over 16-bit samples to double or halve their rate. Init
 * computes the taps and clears the history, so it comes before Process. Process shifts new input
 * into the history and forms each output as a weighted sum, which lets consecutive frames join
 * without a break.
 */
#include "voice/ConferenceResampler.h"

#include "dsp/SampleConvert.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kCutoff = 3700.0 / 16000.0; // cycles per sample at 16 kHz
} // namespace

void CConferenceResampler::Init(Direction direction)
{
    m_direction = direction;
    // With 48 taps the centre is 23.5, so t takes the values -23.5 to 23.5 and the filter is
    // symmetric.
    const double centre = (kTaps - 1) / 2.0;
    double sum = 0.0;
    std::array<double, kTaps> h{};
    for (int i = 0; i < kTaps; ++i) {
        const double t = i - centre;
        const double sinc =
            2.0 * kCutoff * (t == 0.0 ? 1.0 : std::sin(2.0 * kPi * kCutoff * t) / (2.0 * kPi * kCutoff * t));
        const double w =
            0.42 - 0.5 * std::cos(2.0 * kPi * i / (kTaps - 1)) + 0.08 * std::cos(4.0 * kPi * i / (kTaps - 1));
        h[size_t(i)] = sinc * w;
        sum += h[size_t(i)];
    }
    // Dividing by the sum gives the taps a total of 1, so a constant signal keeps its level.
    for (int i = 0; i < kTaps; ++i)
        m_taps[size_t(i)] = float(h[size_t(i)] / sum);
    Reset();
}

void CConferenceResampler::Reset()
{
    m_history.fill(0.0f);
}

int CConferenceResampler::Process(const int16_t* in, int count, int16_t* out)
{
    int written = 0;
    if (m_direction == Direction::Up) {
        // Zero-stuffed input filtered: each input sample yields two outputs,
        // one per polyphase branch, with gain 2 for the zeros.
        for (int n = 0; n < count; ++n) {
            std::copy(m_history.begin() + 1, m_history.end(), m_history.begin());
            m_history[kTaps - 1] = float(in[n]);
            for (int phase = 0; phase < 2; ++phase) {
                // Phase 0 takes taps 0, 2 .. 46 and phase 1 takes 1, 3 .. 47; both run from the
                // newest sample, index 47, back to index 24.
                float acc = 0.0f;
                // Output at stuffed index 2n+phase uses taps of parity matching
                // the real (non-zero) samples.
                for (int k = phase; k < kTaps; k += 2)
                    acc += m_taps[size_t(k)] * m_history[size_t(kTaps - 1 - (k - phase) / 2)];
                out[written++] = SaturateToInt16(int32_t(std::lround(2.0f * acc)));
            }
        }
        return written;
    }
    // Two inputs enter per output; an odd last sample would be left out.
    for (int n = 0; n + 1 < count; n += 2) {
        std::copy(m_history.begin() + 2, m_history.end(), m_history.begin());
        m_history[kTaps - 2] = float(in[n]);
        m_history[kTaps - 1] = float(in[n + 1]);
        float acc = 0.0f;
        for (int k = 0; k < kTaps; ++k)
            acc += m_taps[size_t(k)] * m_history[size_t(kTaps - 1 - k)];
        out[written++] = SaturateToInt16(int32_t(std::lround(acc)));
    }
    return written;
}
