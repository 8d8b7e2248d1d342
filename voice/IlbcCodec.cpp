/*
 * Bridges 16-bit PCM blocks and the float-based iLBC coder, choosing the 20 or 30 ms mode from the
 * PCM byte count. Both classes convert through a float block made at Init and keep coder state
 * between calls. The decoder stays in its Init mode, while the encoder follows the size of each
 * block.
 */
#include "voice/IlbcCodec.h"

#include "dsp/Convert.h"

#include <new>

namespace {

int ModeOfFrame(int frameBytes)
{
    // At 8000 Hz, 320 bytes are 160 samples or 20 ms, and 480 bytes are 240 samples or 30 ms.
    return frameBytes == 320 ? 20 : frameBytes == 480 ? 30 : 0;
}

} // namespace

bool CIlbcDecoder::Init(int frameBytes)
{
    Release();
    const int mode = ModeOfFrame(frameBytes);
    if (mode == 0)
        return false;
    m_decoder.reset(new (std::nothrow) IlbcDecoderInst);
    m_block.reset(new (std::nothrow) float[ilbc::kBlockMax]);
    if (!m_decoder || !m_block || !initDecode(*m_decoder, mode, true)) {
        Release();
        return false;
    }
    m_frameSize = frameBytes;
    return true;
}

void CIlbcDecoder::Release()
{
    m_decoder.reset();
    m_block.reset();
    m_frameSize = 0;
}

bool CIlbcDecoder::Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity, int& outLen)
{
    outLen = 0;
    // The null test comes first because the expected length is read from the instance's mode.
    if (!m_decoder || len != m_decoder->mode->bytes || pcmCapacity < m_frameSize)
        return false;
    iLBC_decode(m_block.get(), data, *m_decoder, 1);
    dsp::ippsConvert_32f16s_Sfs(m_block.get(), pcm, m_frameSize / 2, dsp::RoundMode::Nearest, 0);
    outLen = m_frameSize;
    return true;
}

bool CIlbcEncoder::Init(int frameBytes)
{
    Release();
    const int mode = ModeOfFrame(frameBytes);
    // One float per PCM byte is twice what a block needs. An encoder started at 320 bytes thus has
    // 320 floats, enough for the 240 samples of a 30 ms block after a switch.
    m_block.reset(new (std::nothrow) float[frameBytes > 0 ? frameBytes : 1]);
    if (!m_block || mode == 0) {
        Release();
        return false;
    }
    m_encoder.reset(new (std::nothrow) IlbcEncoderInst);
    if (!m_encoder || !initEncode(*m_encoder, mode)) {
        Release();
        return false;
    }
    m_capacity = frameBytes;
    m_frameSize = frameBytes;
    return true;
}

void CIlbcEncoder::Release()
{
    m_encoder.reset();
    m_block.reset();
    m_frameSize = 0;
    m_capacity = 0;
}

void CIlbcEncoder::Encode(const std::int16_t* pcm, int len, std::uint8_t* data, int& outLen)
{
    if (!m_encoder)
        return;
    if (len != m_frameSize) {
        const int mode = ModeOfFrame(len);
        // The mode is tested before initEncode, so a block of an unsupported size leaves the
        // running stream untouched.
        if (mode == 0 || len / 2 > m_capacity || !initEncode(*m_encoder, mode))
            return;
        // Remembering the new size keeps the next block of that size from initialising the encoder
        // again.
        m_frameSize = len;
    }
    dsp::ippsConvert_16s32f(pcm, m_block.get(), len / 2);
    iLBC_encode(data, m_block.get(), *m_encoder);
    outLen = m_encoder->mode->bytes;
}
