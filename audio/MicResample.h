#pragma once
// Converts a capture device's sample format (8, 16, 24, 32-bit integer or
// 32-bit float; mono or stereo; 8000..96000 Hz) to 16-bit mono at 8000 or
// 16000 Hz: first to 16-bit mono, then through a polyphase converter in
// float. The rate is halved by half-band stages while half of it is still
// above the target (cheap: the band kept is a small part of the input's),
// and the last stage converts by the remaining ratio with a bank of
// minimum-phase fractional-delay filters: the pass band reaches 90 % of
// the band's half, and everything from the half on (the images of an
// 8000 or 11025 Hz device, the aliases of a faster one) lies 80 dB down,
// with a delay of about a millisecond. Nothing between the stages is rounded
// or clipped: only the result saturates, where the band-limited signal
// itself goes beyond full scale. Positions carry from block to block, so any
// block length gives the same stream. Used by core-audio capture and by
// sound insertion, on one thread per instance.
//
// The input is never written: sound insertion loops over its sound's own data.
// Buffers are taken at Init for blocks up to kWorkingBlockMs; a longer block
// grows them once (and stays grown).
#include <cstdint>

#include "audio/HalfBandDecimator.h"
#include "audio/RationalResampler.h"
#include "audio/WaveFormat.h"
#include "dsp/DspArray.h"

class CQuvBase;

class CMicResample
{
public:
    static constexpr int kWorkingBlockMs = 100;
    // The pass band's share of the band, and how far down the rest lies.
    static constexpr double kPassShare = 0.9;
    static constexpr double kStopDb = 83.0;

    bool Init(CQuvBase* transport, const TWaveFormatEx& format, int targetRate);
    void Release();
    bool IsInit() const { return m_init; }

    // The samples stay valid until the next call; 0 samples on a growth failure.
    void Convert(const uint8_t* bytes, int byteCount, const int16_t*& samples, int& count);

private:
    static constexpr int kMostHalvings = 3; // 96000 Hz to 8000 Hz: 48000, 24000, 12000

    bool ToMono(const uint8_t* bytes, int frames);
    bool GrowWork(int frames);

    bool m_init = false;
    CQuvBase* m_transport = nullptr;
    int m_sourceRate = 0;
    int m_targetRate = 0;
    TSampleLayout m_layout;
    bool m_copy = true; // the device runs at the target rate
    int m_halvings = 0;
    CHalfBandDecimator m_halves[kMostHalvings];
    CRationalResampler m_last;
    CDspArray<int16_t> m_mono; // the byte conversion's result
    CDspArray<float> m_work[2];
    CDspArray<int16_t> m_result;
    int m_workFrames = 0; // block frames the work buffers take
    // Samples taken and given so far: output k is given once the input
    // reaches k · source / target, so a block of whole steps gives whole
    // outputs however the stages between split it.
    int64_t m_taken = 0;
    int64_t m_given = 0;
};
