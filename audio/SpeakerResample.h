#pragma once
// Converts play-out frames (16-bit mono at the engine rate, 8000 or 16000 Hz)
// to an output device's format: up by an integer factor to an intermediate
// rate with the low-pass, then quadratic Lagrange interpolation at the
// device rate given with every call (a double, so the caller can run the
// output a little fast or slow), written as 16, 24 or 32-bit integer or float
// samples into every channel. Position and the last samples carry over, so
// the output stream is continuous. One thread per instance.
//
// Buffers are taken at Init for frames up to kWorkingFrameMs and grow once
// for longer ones. Interpolated values saturate.
#include <cstdint>

#include "audio/AudioPassFilter.h"
#include "audio/WaveFormat.h"
#include "dsp/DspArray.h"

class CQuvBase;

class CSpeakerResample
{
public:
    static constexpr int kWorkingFrameMs = 60;

    bool Init(CQuvBase* log, const TWaveFormatEx& deviceFormat, int engineRate);
    void Release();
    bool IsInit() const { return m_init; }

    int IntermediateRate() const { return m_intermediateRate; }
    int Factor() const { return m_factor; }
    int BlockAlign() const { return m_layout.blockAlign; }

    // Converts one frame; data stays valid until the next call. A device rate
    // that is not positive or asks for more than four outputs per intermediate
    // sample gives no output.
    void Process(double deviceRate, const int16_t* samples, int count, const uint8_t*& data, int& bytes);

private:
    bool GrowUp(int count);
    bool GrowSource(int count);
    bool GrowOutput(int count);
    void WriteFrame(uint8_t* frame, double y) const;

    bool m_init = false;
    CQuvBase* m_log = nullptr;
    TSampleLayout m_layout;
    int m_engineRate = 0;
    int m_intermediateRate = 0;
    int m_factor = 1;
    CAudioPassFilter m_filter;
    double m_position = 0.0; // in intermediate samples, relative to s = source + 2
    int m_fill = 2;          // samples held in m_source, history included
    CDspArray<int16_t> m_up;
    CDspArray<int16_t> m_source;
    CDspArray<uint8_t> m_output;
};
