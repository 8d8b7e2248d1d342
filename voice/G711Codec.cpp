/*
 * Converts frames between 16-bit PCM and one-byte G.711 codes through the dsp routines, with the
 * law fixed at construction. Init must succeed before a decoder takes frames, and it sets the
 * largest block an encoder takes.
 */
#include "voice/G711Codec.h"

#include "dsp/G711.h"

bool CG711Decoder::Init(int frameBytes)
{
    m_ready = frameBytes > 0;
    return m_ready;
}

bool CG711Decoder::Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity,
                          int& outLen) const
{
    outLen = 0;
    // The capacity is in bytes: 160 codes need 320, and 319 would hold only 159.
    if (!m_ready || len < 0 || len > pcmCapacity / 2)
        return false;
    if (len == 0)
        return true;
    const bool ok = m_law == Law::ALaw ? dsp::ippsALawToLin_8u16s(data, pcm, len)
                                       : dsp::ippsMuLawToLin_8u16s(data, pcm, len);
    if (ok)
        outLen = 2 * len;
    return ok;
}

bool CG711Encoder::Init(int frameBytes)
{
    if (frameBytes <= 0)
        return false;
    m_capacity = frameBytes;
    return true;
}

void CG711Encoder::Encode(const std::int16_t* pcm, int len, std::uint8_t* data, int& outLen) const
{
    if (len < 0 || len > m_capacity)
        return;
    const bool ok = m_law == Law::ALaw ? dsp::ippsLinToALaw_16s8u(pcm, data, len / 2)
                                       : dsp::ippsLinToMuLaw_16s8u(pcm, data, len / 2);
    if (ok)
        outLen = len / 2;
}
