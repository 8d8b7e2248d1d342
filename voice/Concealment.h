#pragma once
// The signal side of the jitter buffer: plays decoded packets to the speaker
// as the buffer decides, lengthened or shortened by waveform-similarity
// overlap-add (one engine for 20 ms packets, one for 30 ms), and keeps a
// pending tail of its output so that the next piece joins it without a
// discontinuity. It can record what it plays into a stereo WAVE file (left:
// the output; right: 32000 while a merge is pending).
//
// Used only by the jitter buffer's thread, except SetPlayoutRecording, which
// the owner calls; the recording switch is atomic, the sink belongs to the
// owner. All memory is taken at construction and Init; no operation writes
// past the output buffer: an append that would not fit pushes the oldest
// pending samples out (counted).
#include "voice/PacketWsola.h"

#include "dsp/DspArray.h"

#include <atomic>
#include <cstdint>
#include <string>

class CQuvBase;
class CJitterBufferPlayout;
class IWaveRecordSink;

class CConcealment
{
public:
    static constexpr int kOutputSamples = 32768;
    static constexpr int kCapacityFactor = 8; // longest stretch input: 2·8 packets

    CConcealment();
    CConcealment(const CConcealment&) = delete;
    CConcealment& operator=(const CConcealment&) = delete;

    bool Init(CQuvBase* log, CJitterBufferPlayout* playout, int traceNumber, int minMerge20, int minMerge30,
              int rate);
    void Release();
    void Clear();

    // 20 -> mode 0, 30 -> mode 1; anything else is logged and ignored.
    void SetPacketMode(int ms);
    int PacketMode() const { return m_mode; }
    bool MergePending() const { return m_mergePending; }
    void SetMergePending(bool pending) { m_mergePending = pending; }
    int PendingSamples() const { return m_pending; }
    // Samples pushed out of the output buffer by appends that would not fit.
    uint64_t DroppedSamples() const { return m_dropped; }

    int Play(const int16_t* x, int n);
    // x behind the pending tail, joined, then all of it played.
    void AppendAndPlayout(const int16_t* x, int n, bool fixed);
    // x behind the pending tail, joined; k samples played, the rest kept.
    void AppendAndPartlyPlayout(const int16_t* x, int n, int k, bool fixed);
    // x stretched to 1.3 .. 1.6 times its length by joining x to itself; out
    // holds 2·n samples.
    void Expand1dot3(const int16_t* x, int n, int16_t* out, int& outn);
    bool Stretch(const int16_t* x, int n, const int16_t* y, int ny, int16_t* out, int capacity, int& outn,
                 int lo, int hi);
    void PlaySilence(int n);
    // Silence to start from: a/2 samples, of which b/2 are played (bytes).
    void SmoothStart(int aBytes, int bBytes);

    // The WAVE writer the recording goes to (the owner's; may be null).
    void SetRecordSink(IWaveRecordSink* sink) { m_sink = sink; }
    void SetPlayoutRecording(bool on, const char* fileName);
    bool IsRecording() const { return m_recording; }

private:
    // Appends n samples of x (zeros when x is null) behind the tail.
    void Append(const int16_t* x, int n);
    // Joins the tail (split samples) to what follows; false when it could not.
    bool MergeTail(int& length, int split, bool fixed);
    void DropFront(int n);
    void Record(const int16_t* x, int n);

    CQuvBase* m_log = nullptr;
    CJitterBufferPlayout* m_playout = nullptr;
    int m_traceNumber = 0;
    int m_rate = 0;
    int m_mode = 0;
    int m_minMerge[2] = {};
    int m_packetSamples[2] = {};
    bool m_mergePending = false;
    int m_pending = 0;
    uint64_t m_dropped = 0;
    CDspArray<int16_t> m_out;
    CPacketWsola m_wsola[2];

    IWaveRecordSink* m_sink = nullptr;
    std::atomic<bool> m_recording{false}; // the file is open
    bool m_recordWanted = false;          // switched on (reopened at Init)
    std::string m_recordName;
};
