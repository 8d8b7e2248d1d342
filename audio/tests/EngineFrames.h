#pragma once
// Test support of the voice engine tests: what the engine sends, decoded, and
// what the peer says to it, encoded and written at the real pace.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "voice/EngineLock.h"
#include "voice/G711Codec.h"
#include "voice/VoiceEngine.h"

namespace engine_frames {

// The engine sends each frame behind room for the packet's header.
constexpr int kHeadRoom = 12;

// The engine's send callback's context: each frame decoded as the mu-law the
// engine is set to, appended.
struct TSent
{
    std::mutex m;
    std::vector<int16_t> decoded;
    CG711Decoder decoder{CG711Decoder::Law::MuLaw};
    static void Frame(void* user, const uint8_t* buffer, int length)
    {
        auto* self = static_cast<TSent*>(user);
        int16_t pcm[960];
        int out = 0;
        if (length <= kHeadRoom ||
            !self->decoder.Decode(buffer + kHeadRoom, length - kHeadRoom, pcm, sizeof pcm, out))
            return;
        std::scoped_lock l(self->m);
        self->decoded.insert(self->decoded.end(), pcm, pcm + out / 2);
    }
    size_t Count()
    {
        std::scoped_lock l(m);
        return decoded.size();
    }
};

// Encodes `speech` and writes it to the engine as received frames of 20 ms,
// one each 20 ms, each under the engine's lock.
inline void WriteAtPace(CVoiceEngine& engine, CEngineLock& lock, CG711Encoder& encoder,
                        const std::vector<int16_t>& speech)
{
    auto next = std::chrono::steady_clock::now();
    uint16_t sequence = 0;
    for (size_t at = 0; at + 160 <= speech.size(); at += 160) {
        uint8_t frame[160];
        int length = 0;
        encoder.Encode(speech.data() + at, 320, frame, length);
        {
            std::scoped_lock l(lock);
            engine.WriteFrame(frame, length, sequence++);
        }
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
}

} // namespace engine_frames
