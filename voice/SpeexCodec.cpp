/*
 * Converts single frames between 16-bit PCM and Speex bits, passing through a float block and a
 * bit packer that each direction owns. Init builds the block, the packer and the Speex state in
 * turn, and any failing step calls Release, which copes with a half-built object. Decode and
 * Encode do nothing until Init has set the ready flag at its very end.
 */
#include "voice/SpeexCodec.h"

#include "dsp/Convert.h"

#include <speex/speex.h>

#include <new>

namespace {

constexpr int kQuality = 8;

const SpeexMode* ModeOf(bool wideband)
{
    return speex_lib_get_mode(wideband ? SPEEX_MODEID_WB : SPEEX_MODEID_NB);
}

// The float block and the bit packer each direction keeps; false when memory is short.
bool AllocScratch(std::unique_ptr<float[]>& block, int samples, std::unique_ptr<SpeexBits>& bits)
{
    // nothrow turns a failed allocation into a null pointer, which the result reports; the caller
    // then releases whichever of the two was obtained.
    block.reset(new (std::nothrow) float[samples]());
    bits.reset(new (std::nothrow) SpeexBits);
    return block && bits;
}

void FreeScratch(std::unique_ptr<float[]>& block, std::unique_ptr<SpeexBits>& bits, bool& bitsReady)
{
    // The packer's inner buffer exists only after speex_bits_init, so a failure before that call
    // must skip the destroy. It has to run before the reset, which frees the struct itself.
    if (bitsReady)
        speex_bits_destroy(bits.get());
    bitsReady = false;
    bits.reset();
    block.reset();
}

} // namespace

CSpeexDecoder::CSpeexDecoder() = default;
CSpeexDecoder::~CSpeexDecoder()
{
    Release();
}

bool CSpeexDecoder::Init(bool wideband)
{
    Release();
    const int blockSamples = wideband ? 320 : 160;
    if (!AllocScratch(m_block, blockSamples, m_bits)) {
        Release();
        return false;
    }
    m_state = speex_decoder_init(ModeOf(wideband));
    if (!m_state) {
        Release();
        return false;
    }
    int enhancer = 1;
    speex_decoder_ctl(m_state, SPEEX_SET_ENH, &enhancer);
    speex_bits_init(m_bits.get());
    m_bitsReady = true;
    int rate = wideband ? 16000 : 8000;
    speex_decoder_ctl(m_state, SPEEX_SET_SAMPLING_RATE, &rate);
    speex_decoder_ctl(m_state, SPEEX_GET_FRAME_SIZE, &m_frameSize);
    // speex_decode writes one whole frame into the block, so a reported size beyond the allocated
    // samples (160 or 320) would overrun it.
    if (m_frameSize <= 0 || m_frameSize > blockSamples) {
        Release();
        return false;
    }
    m_ready = true;
    return true;
}

void CSpeexDecoder::Release()
{
    if (m_state)
        speex_decoder_destroy(m_state);
    m_state = nullptr;
    FreeScratch(m_block, m_bits, m_bitsReady);
    m_frameSize = 0;
    m_ready = false;
}

void CSpeexDecoder::Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity, int& outLen)
{
    outLen = 0;
    // Capacity is in bytes and frame size in samples: a narrowband frame of 160 samples needs 320
    // bytes. A refusal shows only as outLen 0.
    if (!m_ready || len < 0 || 2 * m_frameSize > pcmCapacity)
        return;
    if (len > kMaxFrameBytes)
        len = kMaxFrameBytes;
    speex_bits_read_from(m_bits.get(), reinterpret_cast<const char*>(data), len);
    speex_decode(m_state, m_bits.get(), m_block.get());
    dsp::ippsConvert_32f16s_Sfs(m_block.get(), pcm, m_frameSize, dsp::RoundMode::Nearest, 0);
    outLen = 2 * m_frameSize;
}

CSpeexEncoder::CSpeexEncoder() = default;
CSpeexEncoder::~CSpeexEncoder()
{
    Release();
}

bool CSpeexEncoder::Init(bool wideband, int frameBytes)
{
    Release();
    if (frameBytes <= 0)
        return false;
    if (!AllocScratch(m_block, frameBytes / 2, m_bits)) {
        Release();
        return false;
    }
    m_state = speex_encoder_init(ModeOf(wideband));
    if (!m_state) {
        Release();
        return false;
    }
    speex_bits_init(m_bits.get());
    m_bitsReady = true;
    int quality = kQuality;
    speex_encoder_ctl(m_state, SPEEX_SET_QUALITY, &quality);
    int rate = wideband ? 16000 : 8000;
    speex_encoder_ctl(m_state, SPEEX_SET_SAMPLING_RATE, &rate);
    int frameSize = 0;
    speex_encoder_ctl(m_state, SPEEX_GET_FRAME_SIZE, &frameSize);
    // The block holds frameBytes / 2 floats and speex_encode reads a full frame from it, so the
    // two sizes must agree exactly. For narrowband 320 passes, while 321 and 640 are refused.
    if (2 * frameSize != frameBytes) {
        Release();
        return false;
    }
    m_frameBytes = frameBytes;
    m_ready = true;
    return true;
}

void CSpeexEncoder::Release()
{
    if (m_state)
        speex_encoder_destroy(m_state);
    m_state = nullptr;
    FreeScratch(m_block, m_bits, m_bitsReady);
    m_frameBytes = 0;
    m_ready = false;
}

void CSpeexEncoder::Encode(const std::int16_t* pcm, int len, std::uint8_t* data, int& outLen)
{
    // outLen stays as the caller set it here, unlike in Decode, which clears it first.
    if (!m_ready || len != m_frameBytes)
        return;
    dsp::ippsConvert_16s32f(pcm, m_block.get(), len / 2);
    // Without the reset this frame's bits would be appended to those of the previous one.
    speex_bits_reset(m_bits.get());
    speex_encode(m_state, m_block.get(), m_bits.get());
    outLen = speex_bits_write(m_bits.get(), reinterpret_cast<char*>(data), len);
}
