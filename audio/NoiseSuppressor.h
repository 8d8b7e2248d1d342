#pragma once
// Stationary noise suppression of the microphone frame: the minimum
// mean-square-error short-time spectral amplitude estimator (Ephraim and
// Malah) with decision-directed a-priori SNR, on two overlapping FFT frames
// per frame joined by a Hann cross-fade of 2M samples. The noise power learns
// only from frames the caller marks (the echo control knows when nobody
// talks). The output lags the input by M samples and stays within +-0.99.
// Even with no update it changes clean speech: the noise power starts at
// kInitialPower in unscaled transform units (about -62 dBFS per sample at 160
// samples), so quiet bins are cut; the large-v form of the gain rises above
// unity (about 1.06 at v = 1e8); and the cross-fade's window of period 2M + 1
// rebuilds the signal only to about -36 dB.
// Float frames scaled to +-1.0; capture thread only.
#include "dsp/DspArray.h"
#include "dsp/IppFft.h"

class CQuvBase;

class CNoiseSuppressor
{
public:
    static constexpr float kInitialPower = 1.0e-4f;
    static constexpr float kFloor = 1.0e-8f;
    static constexpr float kClip = 0.99f;

    CNoiseSuppressor() = default;
    CNoiseSuppressor(const CNoiseSuppressor&) = delete;
    CNoiseSuppressor& operator=(const CNoiseSuppressor&) = delete;
    ~CNoiseSuppressor() { Release(); }

    // overlap M (the echo control passes N / 10); beta: output smoothing
    // towards the raw magnitude (0 = none); alphaNoise, alphaDd: 0.95 each.
    bool Init(CQuvBase* transport, int frameLength, int overlap, float beta = 0.0f, float alphaNoise = 0.95f,
              float alphaDd = 0.95f);
    void Release();
    bool IsInit() const { return m_init; }

    void Process(float* frame, bool updateNoise);

    // The estimator's gain for each v as the bins take it (four at a time
    // where the processor has vectors, the rest one by one).
    static void Gains(const float* v, float* gains, int count);

    int FftLength() const { return m_length; }
    int Bins() const { return m_bins; }
    const float* NoisePower() const { return m_noise.data(); }

private:
    void SpectralGain(float* work, bool updateNoise);

    bool m_init = false;
    bool m_first = true;
    int m_n = 0;
    int m_length = 0;
    int m_bins = 0;
    int m_m = 0;
    float m_beta = 0.0f;
    float m_alphaNoise = 0.95f;
    float m_alphaDd = 0.95f;

    CDspArray<float> m_posteriori;   // gamma
    CDspArray<float> m_amplitude;    // A
    CDspArray<float> m_priori;       // xi
    CDspArray<float> m_noise;        // lambda
    CDspArray<float> m_noisePrev;    // lambda p
    CDspArray<float> m_magnitude;    // R
    CDspArray<float> m_factor;       // A / R
    CDspArray<Complex32> m_spectrum; // L + 1
    CDspArray<float> m_history;      // N + M
    CDspArray<float> m_output;       // N + M
    CDspArray<float> m_window;       // 2M
    CDspArray<float> m_work;         // N
    CIppFft m_fft;
};
