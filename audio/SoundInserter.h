#pragma once
// Plays a sound into the call instead of the microphone: in-band DTMF and
// the sounds the application inserts. A sound is queued in chunks of 40 ms;
// for every captured frame the capture thread converts the queued sound to
// the engine's format and copies it over the captured samples, and the
// capture path tells the per-frame computation that the frame was replaced
// (the echo canceller skips it). Progress goes to the owner's call-back.
//
// AddSound and Stop run on the voice engine's caller thread, SoundInsertion
// and Close on the capture thread. The queue is the one shared structure
// (it locks itself); the stop and adding flags are atomics. The current chunk
// and the converter belong to the capture thread. A repeating sound keeps
// its chunks in their own format and is converted again on every pass, so a
// frame never allocates; a sound's first frame sets the converter up.
#include <atomic>
#include <mutex>
#include <cstdint>

#include "audio/MicResample.h"
#include "audio/WaveFormat.h"
#include "foundation/SyncQueue.h"

class CQuvBase;

// One chunk of a queued sound. The inserter owns format and data while the
// chunk is current, the queue while it holds the chunk.
struct TSoundChunk
{
    bool repeat;
    uint8_t* format; // a copy of the sound's wave format, first chunk only
    uint8_t* data;
    uint32_t length; // bytes
    uint32_t cookie; // the caller's identifier of the sound
    uint32_t index;  // 0 for the first chunk
    bool converted;
    bool last;
};

class CSoundInserter
{
public:
    enum EEvent
    {
        eSoundEnded = 0,    // played to its end (never for a repeating sound)
        eSoundReleased = 1, // its last chunk was released (after the end, or stopped)
        eSoundStarted = 2,
        eSoundRemoved = 5, // taken from the queue by Stop
    };
    static constexpr int kQueueSlots = 20;
    static constexpr int kChunksPerSecond = 25; // 40 ms

    using Callback = void (*)(void* context, int event, uint32_t cookie);

    CSoundInserter();
    CSoundInserter(const CSoundInserter&) = delete;
    CSoundInserter& operator=(const CSoundInserter&) = delete;
    ~CSoundInserter() { Close(); }

    bool Init(CQuvBase* log, int targetRate, void* context, Callback callback);
    // False when the format gives no whole sample frame per chunk.
    bool AddSound(const uint8_t* data, uint32_t bytes, const TWaveFormatEx& format, bool repeat,
                  uint32_t cookie);
    // True when samples of the frame were replaced.
    bool SoundInsertion(int16_t* frame, int bytes);
    // True when queued chunks were removed.
    bool Stop();
    void Close();

    bool Playing() const { return m_playing; }

private:
    // Steps 2 to 9 for the current chunk into `room` bytes of the frame;
    // false when there was nothing to play. ended: the chunk is finished and
    // the sound goes on with the next.
    bool InsertChunk(uint8_t* frame, uint32_t room, uint32_t& copied, bool& ended);
    void Raise(int event, uint32_t cookie);
    static void FreeChunk(TSoundChunk& chunk);

    bool m_init = false;
    CQuvBase* m_log = nullptr;
    int m_rate = 0;
    void* m_context = nullptr;
    Callback m_callback = nullptr;
    bool m_playing = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_adding{false};
    // Held while a sound's chunks are queued and while a frame takes from
    // the queue: a frame never runs past the chunks queued so far.
    std::mutex m_addLock;
    CMicResample m_converter;
    bool m_ready = false;
    TSoundChunk m_current{};
    uint32_t m_offset = 0;
    const uint8_t* m_out = nullptr; // the current chunk in the engine's format
    uint32_t m_outLength = 0;
    CSyncQueue<TSoundChunk> m_queue;
};
