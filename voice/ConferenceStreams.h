#pragma once
// One remote party of a local conference: the input stream decodes the
// party's frames, brings them to the conference rate and plays them through
// its own jitter buffer into a conference speaker that the mixer reads; the
// output stream takes the party's mix at the conference rate, brings it to the
// codec's rate, encodes it and hands it to the transport's routine.
//
// Threads: WriteFrame and SetCodec come from the owner (under its lock);
// Send from the capture thread (inside the mixer). m_codec serialises the
// codec's re-initialisation with its use on either side.
#include "voice/ConferenceResampler.h"
#include "voice/ConferenceSpeaker.h"
#include "voice/JitterBuffer.h"
#include "voice/Vocoder.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CQuvBase;
class IEngineLock;

// (transport, party owner, party id, header room + encoded frame, length).
using ConferenceFrameRoutine = void (*)(void* transport, void* owner, int partyId, const uint8_t* buffer,
                                        int length);

struct TConferenceStreamStatistics
{
    uint32_t words[14]; // speaker ms, then the jitter buffer's 13 values
};
static_assert(sizeof(TConferenceStreamStatistics) == 56);

class CConferenceInputStream
{
public:
    CConferenceInputStream() = default;
    CConferenceInputStream(const CConferenceInputStream&) = delete;
    CConferenceInputStream& operator=(const CConferenceInputStream&) = delete;
    ~CConferenceInputStream() { Release(); }

    bool Init(CQuvBase* log, IEngineLock* ownerLock, int kind, int engineRate, int headRoom);
    // False when the frame was refused (size, not ready).
    bool WriteFrame(const uint8_t* frame, int length, uint16_t sequence);
    bool SetCodec(int kind);
    void GetStatistics(TConferenceStreamStatistics& out);
    void Release();

    CSpeaker_conference& Speaker() { return m_speaker; }
    CJitterBuffer& Jitter() { return m_jitter; }
    int Kind() const { return m_kind; }
    uint32_t RefusedFrames() const { return m_refused; }

private:
    bool m_ready = false;
    CQuvBase* m_log = nullptr;
    int m_kind = 0;
    int m_codecFrameBytes = 0;
    int m_engineSamples = 0;
    bool m_resample = false;
    int m_headRoom = 0;
    uint32_t m_refused = 0;
    std::mutex m_codec;
    CVocoderDecoder m_decoder;
    CConferenceResampler m_up;
    std::vector<int16_t> m_frame;
    std::vector<int16_t> m_resampled;
    CSpeaker_conference m_speaker;
    CJitterBuffer m_jitter;
};

class CConferenceOutputStream
{
public:
    CConferenceOutputStream() = default;
    CConferenceOutputStream(const CConferenceOutputStream&) = delete;
    CConferenceOutputStream& operator=(const CConferenceOutputStream&) = delete;
    ~CConferenceOutputStream() { Release(); }

    bool Init(CQuvBase* log, void* transport, void* owner, ConferenceFrameRoutine routine, int kind,
              int partyId, int engineRate, int headRoom);
    // One frame of the conference rate's samples per frame.
    void Send(const int16_t* frame);
    bool SetCodec(int kind);
    void Release();
    void* Owner() const { return m_owner; }

private:
    bool m_ready = false;
    CQuvBase* m_log = nullptr;
    void* m_transport = nullptr;
    void* m_owner = nullptr;
    ConferenceFrameRoutine m_routine = nullptr;
    int m_partyId = 0;
    int m_kind = 0;
    int m_engineRate = 0;
    int m_samplesPerFrame = 0;
    int m_headRoom = 0;
    bool m_resample = false;
    std::mutex m_codec;
    CVocoderEncoder m_encoder;
    CConferenceResampler m_down;
    std::vector<uint8_t> m_send;
    std::vector<int16_t> m_resampled;
};
