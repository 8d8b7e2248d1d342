#pragma once
// Halves a rate with a linear-phase half-band low-pass (every second tap
// zero): the cheap first stages of the capture converter, where the band
// that matters is a small part of the input's and a wide transition does.
// Float in and out: nothing is rounded or clipped between stages. Each output
// is the window ending at its own even-numbered input, so a block of 2k
// samples gives k outputs whatever came before, and blocks of any length
// give the same stream. One thread per instance; memory taken at Init for
// blocks up to the size given, grown once for longer ones.
#include "dsp/DspArray.h"

#include <cstdint>

class CHalfBandDecimator
{
public:
    // rate: the input's; flat to passHz, stopDb down from rate / 2 - passHz.
    bool Init(int rate, double passHz, double stopDb, int blockSamples);
    void Release();
    bool IsInit() const { return m_taps > 0; }
    int Taps() const { return m_taps; }
    // Input samples by which the output lags (half the filter).
    double DelaySamples() const { return (m_taps - 1) / 2.0; }

    // Outputs are written to out, at most (count + 1) / 2; returns how many.
    // -1 when a longer block could not be taken.
    int Process(const float* in, int count, float* out);
    // 16-bit samples, in their own units.
    int Process(const int16_t* in, int count, float* out);

private:
    bool Reserve(int count);
    template <class Sample> int Run(const Sample* in, int count, float* out);

    int m_taps = 0;          // 4k + 3
    int m_pairs = 0;         // k + 1 non-zero taps on each side of the centre
    float m_centre = 0;      // the centre tap
    CDspArray<float> m_side; // the side taps, nearest the centre first
    // The stream from the next window's start (the last taps - 1 inputs, then
    // the block), dealt into its samples at even and odd distances from it.
    CDspArray<float> m_even;
    CDspArray<float> m_odd;
    int m_fill = 0;      // samples of that stream
    int m_capacity = 0;  // block samples the buffers take
    bool m_wide = false; // the processor has 256-bit vectors
};
