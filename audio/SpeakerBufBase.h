#pragma once
// Behind each device speaker: passes every play-out frame on to the device
// (after the local conference has been mixed in) and keeps the last three
// seconds of what was played, twice (the frames as received, and as played
// after conference mixing), indexed by byte position in the play-out stream.
// The echo canceller fetches the frame that was playing when a microphone
// frame was captured.
//
// WriteFrame runs on the jitter buffer's thread, the fetches on the capture
// thread; the voice engine's frame lock serialises them, so the buffers have
// no lock of their own. Every pointer handed out stays readable for two
// frames (the speaker-buffer resampler reads a little past one frame).
#include <cstdint>

#include "audio/PlayoutIndex.h"
#include "dsp/DspArray.h"

class CQuvBase;
class IConferenceMixer;

// The device's write: takes length bytes, reports how many it took and
// whether it had run dry before them.
using SpeakerDeviceWrite = void (*)(void* owner, const uint8_t* data, int length, int& written,
                                    bool& underrun);

class CSpeakerBufBase
{
public:
    CSpeakerBufBase() = default;
    CSpeakerBufBase(const CSpeakerBufBase&) = delete;
    CSpeakerBufBase& operator=(const CSpeakerBufBase&) = delete;
    ~CSpeakerBufBase() { Release(); }

    bool Init(CQuvBase* log, IConferenceMixer* conference, void* owner, SpeakerDeviceWrite write, int rate,
              int historyMs, int frameMs, int extraMs);
    void WriteFrame(const uint8_t* data, int length);
    // The frame that ended at the play position (clean play-out).
    const int16_t* GetLastSpeakerFrame(uint32_t position, bool& noData, bool& underrun);
    // The frame that starts at the play position (as played, after mixing).
    const int16_t* GetLastSpeakerFrameMix(uint32_t position, bool& noData, bool& underrun);
    void Reset();
    void Release();
    bool IsInit() const { return m_init; }

    uint64_t Total() const { return m_total; }
    int FrameBytes() const { return m_frame; }
    const int16_t* SilentFrame() const { return m_silent.data(); }

private:
    const int16_t* Fetch(uint32_t position, bool mixed, bool& noData, bool& underrun);

    bool m_init = false;
    CQuvBase* m_log = nullptr;
    IConferenceMixer* m_conference = nullptr;
    void* m_owner = nullptr;
    SpeakerDeviceWrite m_write = nullptr;
    int m_frame = 0;   // F, bytes
    int m_history = 0; // H
    int m_size = 0;    // S
    CDspArray<uint8_t> m_clean;
    CDspArray<uint8_t> m_mixed;
    CDspArray<int16_t> m_silent; // F samples: two frames of bytes
    CDspArray<uint8_t> m_scratch;
    uint64_t m_total = 0;
    CPlayoutIndex m_index;
    bool m_underrun = false;
};
