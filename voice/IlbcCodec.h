#pragma once
// The iLBC members of the codec set: 20 ms (320 PCM bytes, 38-byte frames)
// or 30 ms mode (480 PCM bytes, 50-byte frames), the decoder's enhancer on.
// All state is made at Init; one thread at a time.
#include "voice/Ilbc.h"

#include <cstdint>
#include <memory>

class CIlbcDecoder
{
public:
    // frameBytes 320 (20 ms mode) or 480 (30 ms mode); anything else fails.
    bool Init(int frameBytes);
    void Release();
    // One frame of exactly the mode's size into one block of PCM; any other
    // length, or an output smaller than a block, is refused (false, outLen 0)
    // before anything is read. A frame marked or found invalid is concealed.
    bool Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity, int& outLen);

private:
    std::unique_ptr<IlbcDecoderInst> m_decoder;
    int m_frameSize = 0; // PCM bytes of a block
    std::unique_ptr<float[]> m_block;
};

class CIlbcEncoder
{
public:
    bool Init(int frameBytes);
    void Release();
    // A block of 320 or 480 PCM bytes into one frame; a block of the other
    // size switches the mode first; any other size produces nothing.
    void Encode(const std::int16_t* pcm, int len, std::uint8_t* data, int& outLen);

private:
    std::unique_ptr<IlbcEncoderInst> m_encoder;
    int m_frameSize = 0;
    int m_capacity = 0; // floats of the block
    std::unique_ptr<float[]> m_block;
};
