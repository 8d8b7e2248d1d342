#pragma once
// Converts by a ratio up / down (after reducing the two rates) with a bank of
// up fractional-delay filters: output k lies k · down / up input samples on,
// and is the dot product of the window ending on input floor(k · down / up)
// with the bank's row for the fraction. The filter is the minimum-phase
// version of an equiripple low-pass whose stop band starts where the lower
// rate's band ends (stopDb down, images and aliases alike) and whose pass
// band reaches passShare of it: its delay in the pass band is a fraction of
// a millisecond. The rows hold a few taps before the filter's start for what
// its continuation between samples rings there, so the output stands that
// many input samples behind; in return a block of whole steps gives whole
// outputs from the first on.
//
// Float in and out, taps in float (16-bit taps would leave quantising noise
// 75 dB down). The designs are made once per rate pair and process and
// shared (read only) by every instance. One thread per instance; memory taken
// at Init for blocks up to the size given, grown once for longer ones.
#include "dsp/DspArray.h"

#include <cstdint>

#include <memory>

struct TRationalDesign;

class CRationalResampler
{
public:
    CRationalResampler();
    ~CRationalResampler();
    CRationalResampler(const CRationalResampler&) = delete;
    CRationalResampler& operator=(const CRationalResampler&) = delete;

    bool Init(int sourceRate, int targetRate, double passShare, double stopDb, int blockSamples);
    void Release();
    bool IsInit() const { return m_design != nullptr; }

    // At most min(limit, MostOutputs(count)) outputs are written to out (the
    // rest wait for the next call); returns how many, -1 when a longer block
    // could not be taken.
    int MostOutputs(int count) const;
    int Process(const float* in, int count, float* out, int limit = 1 << 30);
    // 16-bit samples, in their own units.
    int Process(const int16_t* in, int count, float* out, int limit = 1 << 30);

private:
    bool Reserve(int count);
    template <class Sample> int Run(const Sample* in, int count, float* out, int limit);

    std::shared_ptr<const TRationalDesign> m_design;
    CDspArray<float> m_buffer; // the last taps - 1 inputs, then the block
    CDspArray<int> m_newestOf; // of each output of a block: its newest input
    CDspArray<int> m_phaseOf;  // and its row
    int m_fill = 0;
    int m_capacity = 0;
    int m_newest = 0; // buffer index of the next output's newest input
    int m_phase = 0;  // its row: (k · down) mod up
    bool m_wide = false;
};
