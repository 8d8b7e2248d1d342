/*
 * Codes PCM to packed G.726 bytes and back, passing each frame through two work buffers made at
 * Init. Encoding shifts samples down into m_work, codes them into m_codes and packs those;
 * decoding unpacks into m_codes, decodes into m_work and shifts up. Both directions overwrite the
 * same buffers, and the coder states carry over from frame to frame, so frames must come in stream
 * order.
 */
#include "voice/G726Codec.h"

#include "dsp/Convert.h"

#include <new>

bool CG726Codec::Init(int rateCode, int capacity)
{
    // Starting from an empty object means a refused rate or capacity leaves no earlier coder
    // usable.
    Release();
    switch (rateCode) {
    case dsp::kG726Rate16:
        m_bits = 2;
        break;
    case dsp::kG726Rate32:
        m_bits = 4;
        break;
    default:
        return false;
    }
    if (capacity <= 0)
        return false;
    m_rateCode = rateCode;
    // 4-bit codes go two to a byte, 2-bit codes four.
    m_codesPerGroup = 8 / m_bits;
    m_encoder.reset(new (std::nothrow) dsp::G726EncoderState);
    m_decoder.reset(new (std::nothrow) dsp::G726DecoderState);
    m_work.reset(new (std::nothrow) std::int16_t[capacity]);
    m_codes.reset(new (std::nothrow) std::uint8_t[capacity]);
    if (!m_encoder || !m_decoder || !m_work || !m_codes ||
        !dsp::ippsEncodeInit_G726_16s8u(m_encoder.get(), rateCode) ||
        !dsp::ippsDecodeInit_G726_8u16s(m_decoder.get(), rateCode)) {
        Release();
        return false;
    }
    m_capacity = capacity;
    return true;
}

void CG726Codec::Release()
{
    m_encoder.reset();
    m_decoder.reset();
    m_work.reset();
    m_codes.reset();
    m_capacity = 0;
    m_rateCode = 0;
}

bool CG726Codec::Encode(const std::int16_t* pcm, int len, std::uint8_t* out, int& outLen)
{
    const int n = len / 2;
    // Only whole bytes are packed: 160 samples become 80 bytes at 4 bits or 40 at 2 bits.
    if (!m_encoder || len < 0 || n > m_capacity || n % m_codesPerGroup != 0)
        return false;
    // The coder takes 14-bit uniform PCM.
    if (!dsp::ippsRShiftC_16s(pcm, 2, m_work.get(), n) ||
        !dsp::ippsEncode_G726_16s8u(m_encoder.get(), m_work.get(), m_codes.get(), n))
        return false;
    Pack(m_codes.get(), n, m_bits, out);
    outLen = n / m_codesPerGroup;
    return true;
}

bool CG726Codec::Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity, int& outLen)
{
    if (!m_decoder || len < 0 || len > m_capacity || len % m_codesPerGroup != 0)
        return false;
    // 80 bytes at 4 bits give 160 codes, hence 320 PCM bytes. The check on n must precede Unpack,
    // which writes n codes into m_codes without a bound of its own.
    const int n = len * 8 / m_bits;
    if (n > m_capacity || 2 * n > pcmCapacity)
        return false;
    Unpack(data, len, m_bits, m_codes.get());
    // The left shift undoes the encoder's right shift, bringing 14-bit samples back to the 16-bit
    // scale.
    if (!dsp::ippsDecode_G726_8u16s(m_decoder.get(), m_codes.get(), m_work.get(), n) ||
        !dsp::ippsLShiftC_16s(m_work.get(), 2, pcm, n))
        return false;
    outLen = 2 * n;
    return true;
}

void CG726Codec::Pack(const std::uint8_t* codes, int n, int bits, std::uint8_t* out)
{
    if (bits == 4) {
        // first code in the high nibble
        for (int k = 0; k < n / 2; ++k)
            out[k] = static_cast<std::uint8_t>((codes[2 * k] << 4) | (codes[2 * k + 1] & 0x0F));
        return;
    }
    // one bit stream, least significant bits first
    for (int k = 0; k < n / 4; ++k)
        out[k] = static_cast<std::uint8_t>((codes[4 * k] & 3) | ((codes[4 * k + 1] & 3) << 2) |
                                           ((codes[4 * k + 2] & 3) << 4) | ((codes[4 * k + 3] & 3) << 6));
}

void CG726Codec::Unpack(const std::uint8_t* data, int len, int bits, std::uint8_t* codes)
{
    for (int k = 0; k < len; ++k) {
        const std::uint8_t b = data[k];
        if (bits == 4) {
            codes[2 * k] = b >> 4;
            codes[2 * k + 1] = b & 0x0F;
        } else {
            for (int j = 0; j < 4; ++j)
                codes[4 * k + j] = (b >> (2 * j)) & 3;
        }
    }
}
