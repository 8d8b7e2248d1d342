#pragma once
// Converts a capture device's sample format (8, 16, 24, 32-bit integer or
// 32-bit float; mono or stereo; 8000..96000 Hz) to 16-bit mono at 8000 or
// 16000 Hz: first to 16-bit mono, then by a fixed path per source rate (copy;
// zero-stuffing up by k with the low-pass and gain k, then possibly Lagrange
// interpolation; or low-pass and keeping every k-th sample or interpolating).
// The interpolation takes six points, not three: at the 16000 Hz target the
// band fills up to a fifth of the rate interpolated from, where a quadratic
// lets images through only 32 dB down; six points keep them 50 dB down. Positions carry from block to block,
// so any block length gives the same stream. Used by core-audio capture and by sound insertion, on one thread
// per instance.
//
// The input is never written: sound insertion loops over its sound's own data.
// Buffers are taken at Init for blocks up to kWorkingBlockMs; a longer block
// grows them once (and stays grown).
#include <cstdint>

#include "audio/AudioPassFilter.h"
#include "audio/WaveFormat.h"
#include "dsp/DspArray.h"

class CQuvBase;

class CMicResample
{
public:
    static constexpr int kWorkingBlockMs = 100;

    bool Init(CQuvBase* transport, const TWaveFormatEx& format, int targetRate);
    void Release();
    bool IsInit() const { return m_init; }

    // The samples stay valid until the next call; 0 samples on a growth failure.
    void Convert(const uint8_t* bytes, int byteCount, const int16_t*& samples, int& count);

private:
    enum class EPath
    {
        Copy,
        Up,          // up k, filter, x k
        UpInterp,    // up k, filter, x k, interpolate
        FilterDown,  // filter, keep every k-th
        FilterInterp // filter, interpolate
    };

    bool ToMono(const uint8_t* bytes, int frames);
    // Lagrange interpolation of n samples, step num/den, through six points.
    int Interpolate(const int16_t* in, int n);
    bool GrowResult(int count);

    bool m_init = false;
    CQuvBase* m_transport = nullptr;
    int m_sourceRate = 0;
    int m_targetRate = 0;
    TSampleLayout m_layout;
    EPath m_path = EPath::Copy;
    int m_down = 1;     // k of FilterDown
    int m_upFactor = 1; // k of Up and UpInterp
    int m_stepNum = 1;  // interpolation step as the fraction num / den
    int m_stepDen = 1;
    CAudioPassFilter m_filter;
    CDspArray<int16_t> m_mono; // the byte conversion's result
    CDspArray<int16_t> m_up;   // up-sampling buffer
    static constexpr int kHistory = 5;
    CDspArray<int16_t> m_interp; // kHistory samples of history, then the block
    CDspArray<int16_t> m_result;
    int16_t m_history[kHistory] = {};
    int64_t m_position = 0; // next output's read position in 1/den input samples, from the block start
    int m_downPhase = 0;    // first sample of the next block that FilterDown keeps
};
