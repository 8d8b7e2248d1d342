/*
 * Sounds are cut into chunks by AddSound, passed through m_queue and written over captured frames
 * by SoundInsertion, which calls InsertChunk until the frame is full or the sound gives out.
 * InsertChunk keeps its place between frames in m_current, m_out and m_offset, so a chunk can span
 * several frames and a frame several chunks. Stop empties the queue and raises m_stop; the chunk
 * being played is released by the next frame, on the thread that owns it. Init comes first, since
 * it sets the target rate and the call-back.
 */
#include "audio/SoundInserter.h"

#include <cstdlib>
#include <cstring>

#include "audio/AudioLog.h"

CSoundInserter::CSoundInserter()
{
    m_queue.Init(kQueueSlots);
}

void CSoundInserter::FreeChunk(TSoundChunk& chunk)
{
    std::free(chunk.data);
    std::free(chunk.format);
    chunk.data = nullptr;
    chunk.format = nullptr;
}

// A call-back raised from InsertChunk runs while SoundInsertion holds m_addLock, so it must not
// call AddSound, which takes the same non-recursive mutex.
void CSoundInserter::Raise(int event, uint32_t cookie)
{
    if (m_callback) {
        m_callback(m_context, event, cookie);
    }
}

bool CSoundInserter::Init(CQuvBase* log, int targetRate, void* context, Callback callback)
{
    m_log = log;
    m_rate = targetRate;
    m_context = context;
    m_callback = callback;
    FreeChunk(m_current);
    m_current = TSoundChunk{};
    m_offset = 0;
    m_out = nullptr;
    m_outLength = 0;
    m_converter.Release();
    m_ready = false;
    m_queue.Init(kQueueSlots); // clears a stop of the queue
    m_init = true;
    return true;
}

bool CSoundInserter::AddSound(const uint8_t* data, uint32_t bytes, const TWaveFormatEx& format, bool repeat,
                              uint32_t cookie)
{
    std::lock_guard<std::mutex> adding(m_addLock);
    m_stop = false;
    // A chunk holds whole sample frames, or the converter would split samples.
    uint32_t chunkSize = format.nAvgBytesPerSec / kChunksPerSecond;
    if (format.nBlockAlign > 1) {
        // For example, 8020 Hz 16-bit mono gives 16040 / 25 = 641 bytes, cut to 640, or 320
        // samples.
        chunkSize -= chunkSize % format.nBlockAlign;
    }
    if (chunkSize == 0 || !data) {
        return false;
    }
    // Only a repeating sound raises the flag: a frame that arrives meanwhile returns at once with
    // the microphone's samples instead of waiting for m_addLock.
    m_adding = repeat;
    const std::size_t formatSize = sizeof(TWaveFormatEx) + format.cbSize;
    for (uint32_t i = 0, at = 0; at < bytes; ++i, at += chunkSize) {
        const uint32_t length = bytes - at < chunkSize ? bytes - at : chunkSize;
        TSoundChunk chunk{};
        chunk.data = static_cast<uint8_t*>(std::malloc(length));
        if (i == 0) {
            chunk.format = static_cast<uint8_t*>(std::malloc(formatSize));
        }
        if (!chunk.data || (i == 0 && !chunk.format)) {
            FreeChunk(chunk);
            continue;
        }
        std::memcpy(chunk.data, data + at, length);
        if (chunk.format) {
            // Copies cbSize bytes beyond the structure, so the caller's format must be followed in
            // memory by its extra data when cbSize is not 0.
            std::memcpy(chunk.format, &format, formatSize);
        }
        chunk.repeat = repeat;
        chunk.length = length;
        chunk.cookie = cookie;
        chunk.index = i;
        chunk.converted = false;
        chunk.last = at + length >= bytes;
        if (m_queue.Put(chunk) != SYNCQ_DONE) {
            FreeChunk(chunk);
        }
    }
    m_adding = false;
    return true;
}

bool CSoundInserter::SoundInsertion(int16_t* frame, int bytes)
{
    if (m_adding || bytes <= 0) {
        return false;
    }
    std::lock_guard<std::mutex> taking(m_addLock);
    // A frame that is not a divisor of the 40 ms chunks takes the rest of a
    // chunk and goes on with the next, so the sound plays without holes.
    uint8_t* out = reinterpret_cast<uint8_t*>(frame);
    uint32_t filled = 0;
    bool replaced = false;
    for (;;) {
        uint32_t copied = 0;
        bool ended = false;
        if (!InsertChunk(out + filled, uint32_t(bytes) - filled, copied, ended)) {
            break;
        }
        filled += copied;
        replaced = replaced || copied > 0;
        // With 1280 converted bytes per chunk and 960-byte frames, the first frame takes 960 and
        // the second the remaining 320 plus 640 of the next chunk. A chunk that yields nothing
        // ends the loop, so the microphone keeps the rest of that frame.
        if (!ended || copied == 0 || filled >= uint32_t(bytes)) {
            break;
        }
    }
    return replaced;
}

bool CSoundInserter::InsertChunk(uint8_t* frame, uint32_t room, uint32_t& copied, bool& ended)
{
    // 2: the next chunk.
    if (!m_current.data) {
        TSoundChunk next;
        if (m_queue.Get(next, 0) != SYNCQ_DONE) {
            m_playing = false;
            return false;
        }
        m_current = next;
        m_offset = 0;
        m_out = nullptr;
        m_outLength = 0;
    }
    TSoundChunk& c = m_current;
    // 3: stopped.
    if (m_stop) {
        const bool last = c.last;
        const uint32_t cookie = c.cookie;
        FreeChunk(c);
        if (last && m_context) {
            Raise(eSoundReleased, cookie);
        }
        if (m_ready) {
            m_converter.Release();
            m_ready = false;
        }
        m_offset = 0;
        c = TSoundChunk{};
        return false;
    }
    // 4, 5: a sound's first chunk starts it and sets the converter up.
    if (c.index == 0 && m_offset == 0) {
        // An offset of 0 marks the first frame of the chunk, so the event isn't raised again when
        // the chunk spans further frames; a repeating sound raises it once per pass.
        Raise(eSoundStarted, c.cookie);
        m_playing = true;
    }
    // The format is freed after the first pass, so a repeating sound's chunk 0 comes back without
    // one and goes on with the converter already set up.
    if (c.index == 0 && !c.converted && c.format) {
        if (m_ready) {
            m_converter.Release();
            m_ready = false;
        }
        TWaveFormatEx format;
        std::memcpy(&format, c.format, sizeof(format));
        if (!m_converter.Init(m_log, format, m_rate)) {
            AudioLog(m_log, 2, "SoundInsertion - Unsupported format");
            FreeChunk(c);
            c.length = 0;
        } else {
            m_ready = true;
            std::free(c.format);
            c.format = nullptr;
        }
    }
    // 6: to the engine's format.
    if (c.data && !c.converted && m_ready) {
        const int16_t* samples = nullptr;
        int count = 0;
        m_converter.Convert(c.data, int(c.length), samples, count);
        m_out = reinterpret_cast<const uint8_t*>(samples);
        m_outLength = uint32_t(count) * 2;
        c.converted = true;
    }
    // 7: over the captured samples.
    if (c.data && m_ready && m_playing && c.converted) {
        const uint32_t remaining = m_outLength - m_offset;
        copied = remaining < room ? remaining : room;
        std::memcpy(frame, m_out + m_offset, copied);
        m_offset += copied;
    } else {
        // A chunk without a converter counts as finished: with the offset at the end, a sound that
        // doesn't repeat still reports its end at its last chunk.
        m_offset = m_outLength;
    }
    const bool done = m_offset >= m_outLength;
    // 8, 9: the end of the chunk.
    if (done && c.last && !c.repeat) {
        Raise(eSoundEnded, c.cookie);
    }
    if (done || !m_ready) {
        ended = true;
        // m_stop is read again here because Stop may have drained the queue during this frame; a
        // repeating chunk put back after that would outlive it.
        if (!c.repeat || m_stop) {
            const bool last = c.last;
            const uint32_t cookie = c.cookie;
            FreeChunk(c);
            if (done && last) {
                Raise(eSoundReleased, cookie);
                m_converter.Release();
                m_ready = false;
                ended = false; // the sound is over: the rest of the frame keeps the microphone
            }
        } else {
            // Back in its own format: the next pass converts it again.
            c.converted = false;
            if (m_queue.Put(c) != SYNCQ_DONE) {
                FreeChunk(c);
            }
        }
        // Clears m_current, which c refers to, without freeing: the buffers are either freed
        // already or the queue's.
        c = TSoundChunk{};
        m_offset = 0;
        m_out = nullptr;
        m_outLength = 0;
    }
    return true;
}

bool CSoundInserter::Stop()
{
    m_stop = true;
    bool removed = false;
    TSoundChunk chunk;
    while (m_queue.Get(chunk, 0) == SYNCQ_DONE) {
        removed = true;
        const bool last = chunk.last;
        FreeChunk(chunk);
        if (last) {
            Raise(eSoundRemoved, chunk.cookie);
        }
    }
    return removed;
}

void CSoundInserter::Close()
{
    // The destructor calls Close too; after an explicit Close m_init is already false and no
    // further event is raised.
    const bool wasInit = m_init;
    m_init = false;
    TSoundChunk chunk;
    while (m_queue.Get(chunk, 0) == SYNCQ_DONE) {
        FreeChunk(chunk);
        if (wasInit && m_playing) {
            Raise(eSoundReleased, chunk.cookie);
        }
    }
    // The current chunk is the capture thread's; nothing else frees it.
    FreeChunk(m_current);
    m_current = TSoundChunk{};
    m_converter.Release();
    m_ready = false;
    m_playing = false;
    m_stop = false;
    m_adding = false;
}
