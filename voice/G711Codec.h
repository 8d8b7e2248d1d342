#pragma once
// The G.711 members of the codec set: one law each, one frame per call.
// Owned by the codec set's banks; one thread at a time.
#include <cstdint>

class CG711Decoder
{
public:
    enum class Law
    {
        ALaw,
        MuLaw
    };
    explicit CG711Decoder(Law law) : m_law(law) {}

    // frameBytes: PCM bytes of one frame.
    bool Init(int frameBytes);
    void Release() { m_ready = false; }
    // len codes to 2 x len PCM bytes. Each code is one sample, so a frame
    // longer than 20 ms decodes whole when pcmCapacity (bytes) holds it; a
    // frame that does not fit is refused (false, outLen 0, nothing written).
    bool Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity, int& outLen) const;

private:
    Law m_law;
    bool m_ready = false;
};

class CG711Encoder
{
public:
    using Law = CG711Decoder::Law;
    explicit CG711Encoder(Law law) : m_law(law) {}

    bool Init(int frameBytes);
    void Release() { m_capacity = 0; }
    // len PCM bytes to len / 2 codes; nothing (outLen untouched) when len
    // exceeds the frame.
    void Encode(const std::int16_t* pcm, int len, std::uint8_t* data, int& outLen) const;

private:
    Law m_law;
    int m_capacity = 0; // PCM bytes
};
