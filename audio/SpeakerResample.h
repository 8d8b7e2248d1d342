#pragma once
// Converts play-out frames (16-bit mono at the engine rate, 8000 or 16000 Hz)
// to an output device's format: the band-limited interpolator (a polyphase
// Kaiser-windowed sinc, designed at Init for the engine and device rates) read
// at the device rate given with every call (a double, so the caller can run
// the output a little fast or slow), written as 16, 24 or 32-bit integer or
// float samples into every channel. Position and the last samples carry over,
// so the output stream is continuous; it lags the input by half the filter
// (the echo reference excepted, see Init). The pass band reaches 90 % of the
// band's half (95 % towards a device slower than the engine); the stop band
// starts at the half and lies 60 dB down. One thread per instance.
//
// Buffers are taken at Init for frames up to kWorkingFrameMs and grow once
// for longer ones. Interpolated values saturate.
#include <cstdint>

#include "audio/PolyphaseFir.h"
#include "audio/WaveFormat.h"
#include "dsp/DspArray.h"

class CQuvBase;

class CSpeakerResample
{
public:
    static constexpr int kWorkingFrameMs = 60;
    // The pass band's share of the band, towards a faster device and a slower one.
    static constexpr double kPassShare = 0.9;
    static constexpr double kPassShareDown = 0.95;

    // reference: the echo reference, read at about the engine's rate. It is not
    // late (the caller gives Lookahead() samples past the ones it wants
    // converted, in every call, the first included), and its band reaches the
    // engine's half (the transition straddles it): an echo played without
    // conversion keeps its whole band there too.
    bool Init(CQuvBase* log, const TWaveFormatEx& deviceFormat, int engineRate, bool reference = false);
    void Release();
    bool IsInit() const { return m_init; }

    int Taps() const { return m_fir.Taps(); }
    int Lookahead() const { return m_fir.Taps() / 2; }
    int BlockAlign() const { return m_layout.blockAlign; }

    // Converts one frame; data stays valid until the next call. A device rate
    // that is not positive or asks for more than kMostOutputsPerSample outputs
    // per engine sample gives no output.
    static constexpr int kMostOutputsPerSample = 24;
    void Process(double deviceRate, const int16_t* samples, int count, const uint8_t*& data, int& bytes);

private:
    bool GrowSource(int count);
    bool GrowOutput(int count);
    void WriteFrame(uint8_t* frame, double y) const;

    bool m_init = false;
    CQuvBase* m_log = nullptr;
    TSampleLayout m_layout;
    int m_engineRate = 0;
    CPolyphaseFir m_fir;
    double m_wait = 0.0;     // an output waits for the samples up to this far past it
    double m_position = 0.0; // of the next output, in engine samples from m_source's start
    int m_fill = 0;          // samples held in m_source, history included
    CDspArray<int16_t> m_source;
    CDspArray<uint8_t> m_output;
    CDspArray<double> m_values; // the interpolator's, before the device's format
};
