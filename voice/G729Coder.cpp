/*
 * Runs blocks of samples through the 10 ms G.729 frame functions, converting G.711 codes to or
 * from linear PCM on the way. The encoder cuts a block into 80-sample frames and appends their
 * payloads; the decoder works out frame borders from the variant and the bytes left, since a
 * payload carries no lengths. Constructors only store settings, so Init must succeed before Encode
 * or Decode does any work. The coder state persists between calls, which makes each object serve
 * one stream in order.
 */
#include "voice/G729Coder.h"

#include "dsp/G711.h"

#include <new>

CG729Encoder::CG729Encoder(int sampleFormat, bool vad, int variant, int blockLength)
    : m_vad(vad), m_sampleFormat(sampleFormat), m_variant(variant), m_blockLength(blockLength)
{
}

bool CG729Encoder::Init()
{
    Release();
    if (m_blockLength <= 0 || m_blockLength % kG729FrameSamples != 0 || m_sampleFormat < kG729MuLaw ||
        m_sampleFormat > kG729Linear)
        return false;
    // The braces zero the record, so G729EncoderInit finds no channel to close in it.
    m_state.reset(new (std::nothrow) G729EncoderState{});
    m_convert.reset(new (std::nothrow) std::int16_t[kG729FrameSamples]);
    if (!m_state || !m_convert || !G729EncoderInit(m_state.get(), m_variant, m_vad ? 1 : 0)) {
        Release();
        return false;
    }
    return true;
}

void CG729Encoder::Release()
{
    // The library channel has to be closed before the record goes, because deleting the record
    // does not free the channel.
    if (m_state)
        G729EncoderRelease(m_state.get());
    m_state.reset();
    m_convert.reset();
}

bool CG729Encoder::Encode(const void* input, std::uint16_t& count, std::uint8_t* output, std::uint16_t& bytes)
{
    if (!m_state || !input || !output || count != m_blockLength)
        return false;
    bytes = 0;
    // The offset counts samples: a step of 80 moves 160 bytes through linear input but 80 bytes
    // through G.711 codes.
    for (int offset = 0; offset < m_blockLength; offset += kG729FrameSamples) {
        const std::int16_t* frame = nullptr;
        if (m_sampleFormat == kG729Linear) {
            frame = static_cast<const std::int16_t*>(input) + offset;
        } else {
            const std::uint8_t* codes = static_cast<const std::uint8_t*>(input) + offset;
            const bool ok = m_sampleFormat == kG729MuLaw
                                ? dsp::ippsMuLawToLin_8u16s(codes, m_convert.get(), kG729FrameSamples)
                                : dsp::ippsALawToLin_8u16s(codes, m_convert.get(), kG729FrameSamples);
            if (!ok)
                return false;
            frame = m_convert.get();
        }
        int type = kG729NoData;
        if (!G729EncodeFrame(m_state.get(), frame, output + bytes, m_variant, &type))
            return false;
        // A no-data frame adds 0 bytes, so the next frame's payload is written at the same place.
        // Two 8 kbit/s frames give 20 bytes.
        bytes = static_cast<std::uint16_t>(bytes + CG729FrameBytes(type));
        // If the first frame of a 160-sample block is a SID, count returns 80 and the second frame
        // has not been coded; the caller must look at count to see how much was used.
        if (type == kG729Sid) {
            // discontinuous transmission: the SID ends the block
            count = static_cast<std::uint16_t>(offset + kG729FrameSamples);
            return true;
        }
    }
    count = static_cast<std::uint16_t>(m_blockLength);
    return true;
}

CG729Decoder::CG729Decoder(int sampleFormat, int variant) : m_sampleFormat(sampleFormat), m_variant(variant)
{
}

bool CG729Decoder::Init()
{
    Release();
    if (m_sampleFormat < kG729MuLaw || m_sampleFormat > kG729Linear)
        return false;
    m_state.reset(new (std::nothrow) G729DecoderState{});
    m_frame.reset(new (std::nothrow) std::int16_t[kG729FrameSamples]);
    m_scratch.reset(new (std::nothrow) std::uint8_t[kG729FrameSamples]);
    if (!m_state || !m_frame || !m_scratch || !G729DecoderInit(m_state.get(), m_variant)) {
        Release();
        return false;
    }
    return true;
}

void CG729Decoder::Release()
{
    if (m_state)
        G729DecoderRelease(m_state.get());
    m_state.reset();
    m_frame.reset();
    m_scratch.reset();
}

// The order of the tests matters: a full frame is preferred and a SID is the fallback. For variant
// 1, 22 bytes split into 10, 10 and 2, while 9 bytes are read as four SIDs and a single byte left
// over.
CG729Decoder::Frame CG729Decoder::NextFrame(int variant, int bytesLeft)
{
    if ((variant == kG729Basic || variant == kG729AnnexA) && bytesLeft >= 10)
        return {10, kG729Rate8k};
    if (variant == kG729AnnexD && bytesLeft >= 8)
        return {8, kG729Rate6k4};
    if (variant == kG729AnnexE && bytesLeft >= 15)
        return {15, kG729Rate11k8};
    if (bytesLeft >= 2)
        return {2, kG729Sid};
    return {bytesLeft, kG729NoData};
}

int CG729Decoder::PayloadSamples(int variant, int length)
{
    int samples = 0;
    // Each accepted frame takes at least 2 bytes, so the loop ends. For variant 1, 12 bytes count
    // as 160 samples.
    for (int at = 0; at < length;) {
        const Frame f = NextFrame(variant, length - at);
        if (f.type == kG729NoData)
            break;
        at += f.length;
        samples += kG729FrameSamples;
    }
    return samples;
}

bool CG729Decoder::Decode(const std::uint8_t* payload, std::uint16_t length, std::int16_t* output,
                          std::uint16_t capacity, std::uint16_t& count)
{
    count = 0;
    if (!m_state || (length > 0 && (!payload || !output)))
        return false;
    // The whole payload is measured first so that an oversized one is refused before the decoder
    // state moves on. A stray last byte is not counted here; it fails in the loop below, after the
    // frames before it were decoded.
    if (PayloadSamples(m_variant, length) > capacity)
        return false;
    for (int at = 0; at < length;) {
        const Frame f = NextFrame(m_variant, length - at);
        if (f.type == kG729NoData)
            return false;
        std::int16_t* out = output + count;
        if (m_sampleFormat == kG729Linear) {
            if (!G729DecodeFrame(m_state.get(), payload + at, f.type, out))
                return false;
        } else {
            if (!G729DecodeFrame(m_state.get(), payload + at, f.type, m_frame.get()))
                return false;
            const bool ok = m_sampleFormat == kG729MuLaw
                                ? dsp::ippsLinToMuLaw_16s8u(m_frame.get(), m_scratch.get(), kG729FrameSamples)
                                : dsp::ippsLinToALaw_16s8u(m_frame.get(), m_scratch.get(), kG729FrameSamples);
            if (!ok)
                return false;
            // The G.711 routines write bytes while the output has 16-bit elements, so the codes go
            // through m_scratch and are widened one by one.
            for (int i = 0; i < kG729FrameSamples; ++i)
                out[i] = m_scratch[i];
        }
        at += f.length;
        count = static_cast<std::uint16_t>(count + kG729FrameSamples);
    }
    return true;
}
