#pragma once
// Waveform-similarity overlap-add on whole packets: lengthens or shortens a
// packet by whole waveform periods (Stretch) and joins a new piece onto the
// end of earlier output where the two look alike (Merge). One engine serves
// one packet length N (20 or 30 ms). All memory is taken at Init; Stretch and
// Merge allocate nothing and never write outside the buffers they are given.
//
// Each operation searches, by cross-correlation, for the best match of a
// segment at `index` among the candidates starting at least N/5 away from it
// (backward: before it; forward: after it), then cross-fades the two
// segments linearly. The correlation is summed directly, four lags at a
// time in vector registers: for these lengths (at most 360 lags of 360
// samples) that is several times quicker than through an FFT, and it needs
// no transform set up at Init. One thread per instance.
#include "dsp/DspArray.h"

#include <cstdint>

class CPacketWsola
{
public:
    CPacketWsola() = default;
    CPacketWsola(const CPacketWsola&) = delete;
    CPacketWsola& operator=(const CPacketWsola&) = delete;

    // n: samples of one packet; k: the longest input Stretch takes is 2·n·k.
    bool Init(int rate, int n, int k);
    void Release();
    bool IsInit() const { return m_n > 0; }
    int FrameSamples() const { return m_n; }

    // buffer[0, split) is earlier output, buffer[split, length) the new
    // piece. Removes samples around the join so that the length lands in
    // [minimum, maximum] where the waveform allows; fixed: removes exactly
    // length - minimum samples by a plain cross-fade. In place; the length
    // never grows.
    bool Merge(int16_t* buffer, int& length, int split, int minimum, int maximum, bool fixed);

    // x (n samples) stretched into out (capacity samples) to a length in
    // [lo, hi]: shorter than n compresses, otherwise expands. An expansion
    // needs the predecessor y (ny <= N samples) to find its first period in;
    // without one it leaves the packet as it is. outn = n when no round fits.
    bool Stretch(const int16_t* x, int n, const int16_t* y, int ny, int16_t* out, int capacity, int& outn,
                 int lo, int hi);

    // Why the last Merge or Stretch failed, or "Ok".
    const char* Reason() const { return m_reason; }

private:
    // Offset from index of the best match among `candidates` positions
    // (negative backward, positive forward); -(N/5) when there are none.
    int FindBestMatch(const int16_t* p, int valid, int index, int candidates, bool backward);
    void SetReason(const char* format, int a = 0, int b = 0);

    int m_n = 0;
    int m_k = 0;
    int m_minOffset = 0;
    int m_maxSearch = 0; // 3N/4
    int m_lags = 0;
    CDspArray<int16_t> m_history; // predecessor and input of an expansion
    CDspArray<int16_t> m_fade;    // one cross-fade, before it is written back
    CDspArray<float> m_segment;
    CDspArray<float> m_reference;
    CDspArray<float> m_correlation;
    bool m_wide = false; // the processor has 256-bit vectors and fused multiply-add
    char m_reason[96] = "Ok";
};

// (first[j]·(c - j) + second[j]·j) / c, with the system's clip of the top few
// values; out may be first.
void WsolaCrossFade(const int16_t* first, const int16_t* second, int16_t* out, int c);
