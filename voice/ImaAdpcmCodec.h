#pragma once
// IMA ADPCM with 4-bit codes, two codes a byte with the first in the high
// nibble, for the codec set. The predictor state of each direction carries
// from frame to frame until the next Init.
//
// One object per direction and thread, as for the G.726 codec.
#include <cstdint>
#include <memory>

class CImaAdpcmCodec
{
public:
    CImaAdpcmCodec() = default;
    CImaAdpcmCodec(const CImaAdpcmCodec&) = delete;
    CImaAdpcmCodec& operator=(const CImaAdpcmCodec&) = delete;

    // capacity: samples of the largest frame. Both states start at zero.
    bool Init(int capacity);
    void Release();

    // len PCM bytes (an even number of samples) into len / 4 bytes.
    bool Encode(const std::int16_t* pcm, int len, std::uint8_t* out, int& outLen);
    // len bytes into 2 x len samples; refused when they exceed the capacity or
    // the caller's pcmCapacity in bytes.
    bool Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity, int& outLen);

private:
    struct State
    {
        int predicted = 0;
        int index = 0;
    };
    int m_capacity = 0;
    std::unique_ptr<std::int16_t[]> m_samples;
    std::unique_ptr<std::uint8_t[]> m_codes;
    State m_encoder;
    State m_decoder;
};
