#pragma once
// Delivers exactly one frame of N samples per call while the speaker stream is
// read at a rate scaled by the clock-drift factor f: each call converts about
// N * f source samples from R to R / f through a CSpeakerResample and keeps
// the surplus for the next call. The converter reads Lookahead() samples past
// those consumed, so the reference is not late against the echo (whose
// play-out converter has no samples ahead and runs the filter's half late).
// Capture thread only.
#include <cstdint>

#include "audio/SpeakerResample.h"
#include "dsp/DspArray.h"

class CQuvBase;

class CSpeakerBufferResampler
{
public:
    bool Init(CQuvBase* transport, int rate, int frameLength);
    void Release();
    bool IsInit() const { return m_init; }
    int Fill() const { return m_fill; }

    // source: `available` samples of the speaker stream from the read position.
    // consumed: how many of them this call used (ceil(need * f) + 1, at most
    // `available`). frame: N samples, valid until the next call.
    void Resample(double f, const int16_t* source, int available, const int16_t*& frame, int& consumed);

private:
    bool m_init = false;
    CQuvBase* m_transport = nullptr;
    int m_rate = 0;
    int m_n = 0;
    int m_fill = 0;
    int m_ahead = 0; // samples past the read position already given to the converter
    CSpeakerResample m_resample;
    CDspArray<int16_t> m_buffer; // 3N/2
};
