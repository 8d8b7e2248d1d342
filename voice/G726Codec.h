#pragma once
// G.726 ADPCM of the codec set at 32 kbit/s (4-bit codes, rate code 23) and
// 16 kbit/s (2-bit codes, rate code 17), with the program's own packing:
// at 32 kbit/s two codes a byte, the first in the high nibble; at 16 kbit/s
// the codes form one bit stream least significant bits first (four a byte,
// the first in the two lowest bits).
//
// One object has an encoder and a decoder state but one work buffer: the
// codec set keeps one object per direction, each used by one thread.
#include "dsp/G726Blocks.h"

#include <cstdint>
#include <memory>

class CG726Codec
{
public:
    CG726Codec() = default;
    CG726Codec(const CG726Codec&) = delete;
    CG726Codec& operator=(const CG726Codec&) = delete;

    // capacity: samples of the largest frame (the codec set passes its
    // frameBytes). Both states start a new stream.
    bool Init(int rateCode, int capacity);
    void Release();

    // len PCM bytes (a whole number of packing groups of samples) into the
    // packed codes.
    bool Encode(const std::int16_t* pcm, int len, std::uint8_t* out, int& outLen);
    // len packed bytes into at most pcmCapacity PCM bytes; a frame of more
    // codes than the capacity or the output holds is refused.
    bool Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity, int& outLen);

    // The packing of n codes of bits 2 or 4 into n x bits / 8 bytes, and back.
    static void Pack(const std::uint8_t* codes, int n, int bits, std::uint8_t* out);
    static void Unpack(const std::uint8_t* data, int len, int bits, std::uint8_t* codes);

private:
    std::unique_ptr<dsp::G726EncoderState> m_encoder;
    std::unique_ptr<dsp::G726DecoderState> m_decoder;
    int m_rateCode = 0;
    int m_bits = 0;          // bits per code
    int m_codesPerGroup = 0; // codes per packed byte
    int m_capacity = 0;      // samples
    std::unique_ptr<std::int16_t[]> m_work;
    std::unique_ptr<std::uint8_t[]> m_codes;
};
