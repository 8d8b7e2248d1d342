#pragma once
// Test support of the voice engine tests: what the engine sends, decoded.
#include <cstdint>
#include <mutex>
#include <vector>

#include "voice/G711Codec.h"

namespace sent_frames {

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

} // namespace sent_frames
