/*
 * Routes each frame to the one codec member that matches the bank's kind. Init records kind and
 * frame size, InitMember starts that member alone, Decode or Encode switches on the same kind, and
 * Close releases it. G.726, IMA ADPCM and G.729 fall back to copying the bytes unchanged when
 * their codec refuses a frame, and the linear kinds only copy. A decoder answers through its
 * result and outLen, an encoder through outLen alone.
 */
#include "voice/Vocoder.h"

#include "voice/CodecKind.h"
#include "voice/G729Coder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Any kind other than the 32 one maps to rate 16, so call it only for the two G.726 kinds.
int G726RateCode(int kind)
{
    return kind == kCodecG726At32 ? dsp::kG726Rate32 : dsp::kG726Rate16;
}

// G.729 in 20 ms: two 80-sample frames a call.
constexpr int kG729BlockSamples = 160;

// An owned coder is kept only when it starts.
template <class Coder> bool StartOwned(std::unique_ptr<Coder>& coder, Coder* made)
{
    // Ownership is taken before the test, so a coder that fails to start is destroyed by the reset
    // below. A null from the nothrow allocation takes the same path, and a non-null pointer
    // afterwards means a started coder.
    coder.reset(made);
    if (coder && coder->Init())
        return true;
    coder.reset();
    return false;
}

} // namespace

// Both banks hold the same members under the same names, so one set of steps
// opens and closes either.
struct CVocoderBankOps
{
    template <class Bank> static bool Init(Bank& b, int kind, int frameBytes)
    {
        // The old member must be released while m_kind still names it; once the new kind is
        // stored, Release would pick the wrong one.
        if (b.m_ready)
            Close(b);
        b.m_kind = kind;
        b.m_frameBytes = frameBytes;
        // InitMember reads the kind and frame size just stored. It isn't reached for a frame size
        // of zero or less, which matters for the linear kinds, as they check nothing themselves.
        b.m_ready = frameBytes > 0 && b.InitMember();
        return b.m_ready;
    }

    template <class Bank> static void Close(Bank& b)
    {
        // Makes a second Close harmless, such as the destructor's after an explicit one.
        if (!b.m_ready)
            return;
        b.m_ready = false;
        Release(b);
    }

    template <class Bank> static void Release(Bank& b);
};

// Only the active kind's member has something to release.
template <class Bank> void CVocoderBankOps::Release(Bank& b)
{
    // m_kind keeps its value after a close, so this choice rests on the ready test in Close to
    // avoid releasing twice.
    switch (b.m_kind) {
    case kCodecG711ALaw:
        b.m_alaw.Release();
        break;
    case kCodecG711MuLaw:
        b.m_mulaw.Release();
        break;
    case kCodecG726At32:
    case kCodecG726At16:
        b.m_g726Ready = false;
        b.m_g726.Release();
        break;
    case kCodecIlbc:
        b.m_ilbc.Release();
        break;
    case kCodecSpeexNarrow:
        b.m_speexNarrow.Release();
        break;
    case kCodecSpeexWide:
        b.m_speexWide.Release();
        break;
    case kCodecImaAdpcm:
        b.m_imaReady = false;
        b.m_ima.Release();
        break;
    case kCodecG729A:
        b.m_g729Ready = false;
        b.m_g729.reset();
        break;
    default:
        break;
    }
}

// --- decoder bank ------------------------------------------------------------

CVocoderDecoder::CVocoderDecoder() = default;
CVocoderDecoder::~CVocoderDecoder()
{
    Close();
}

bool CVocoderDecoder::Init(int kind, int frameBytes)
{
    return CVocoderBankOps::Init(*this, kind, frameBytes);
}

void CVocoderDecoder::Close()
{
    CVocoderBankOps::Close(*this);
}

bool CVocoderDecoder::InitMember()
{
    const int f = m_frameBytes;
    switch (m_kind) {
    case kCodecG711ALaw:
        return m_alaw.Init(f);
    case kCodecG711MuLaw:
        return m_mulaw.Init(f);
    case kCodecG726At32:
    case kCodecG726At16:
        m_g726Ready = m_g726.Init(G726RateCode(m_kind), f);
        return m_g726Ready;
    case kCodecIlbc:
        return m_ilbc.Init(f);
    case kCodecSpeexNarrow:
        // The Speex decoder takes its frame size from the mode and ignores f, whereas the encoder
        // bank passes f on and has it checked.
        return m_speexNarrow.Init(false);
    case kCodecSpeexWide:
        return m_speexWide.Init(true);
    case kCodecLinear8k:
    case kCodecLinear16k:
    case kCodecLinear22k:
        return true;
    case kCodecImaAdpcm:
        m_imaReady = m_ima.Init(f);
        return m_imaReady;
    case kCodecG729A:
        m_g729Ready = StartOwned(m_g729, new (std::nothrow) CG729Decoder(kG729Linear, kG729AnnexA));
        return m_g729Ready;
    default:
        return false;
    }
}

// The received bytes unchanged, cut to what the output holds.
bool CVocoderDecoder::PassThrough(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity,
                                  int& outLen) const
{
    // With 700 bytes received and room for 640, 640 are copied and the rest is dropped; the result
    // is still true.
    outLen = std::max(0, std::min(len, pcmCapacity));
    if (outLen > 0)
        std::memcpy(pcm, data, static_cast<std::size_t>(outLen));
    return true;
}

bool CVocoderDecoder::Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity,
                             int& outLen)
{
    outLen = 0;
    // A null pointer is accepted only with a length of zero. Past this test both lengths are
    // non-negative, which the limits below rely on.
    if (!m_ready || len < 0 || pcmCapacity < 0 || (len > 0 && !data) || (pcmCapacity > 0 && !pcm))
        return false;
    // The waveform and G.729 kinds decode at most one frame's samples.
    const int frameLimit = std::min(pcmCapacity, m_frameBytes);
    switch (m_kind) {
    case kCodecG711ALaw:
        return m_alaw.Decode(data, len, pcm, pcmCapacity, outLen);
    case kCodecG711MuLaw:
        return m_mulaw.Decode(data, len, pcm, pcmCapacity, outLen);
    case kCodecG726At32:
    case kCodecG726At16:
        if (m_g726Ready && m_g726.Decode(data, len, pcm, frameLimit, outLen))
            return true;
        // The result is false although outLen is not zero when bytes were copied: they are the
        // encoded input, not decoded speech, so a caller must look at both.
        PassThrough(data, len, pcm, pcmCapacity, outLen);
        return false;
    case kCodecImaAdpcm:
        if (m_imaReady && m_ima.Decode(data, len, pcm, frameLimit, outLen))
            return true;
        PassThrough(data, len, pcm, pcmCapacity, outLen);
        return false;
    case kCodecG729A: {
        std::uint16_t count = 0;
        // The G.729 interface counts in 16 bits, so a longer input is refused before the cast
        // could cut it. The output limit goes in as samples: a 320-byte frame limit gives 160, and
        // a count of 160 comes back as 320 bytes.
        if (m_g729Ready && len <= 0xFFFF &&
            m_g729->Decode(data, static_cast<std::uint16_t>(len), pcm,
                           static_cast<std::uint16_t>(std::min(frameLimit / 2, 0xFFFF)), count)) {
            outLen = 2 * count;
            return true;
        }
        PassThrough(data, len, pcm, pcmCapacity, outLen);
        return false;
    }
    case kCodecIlbc:
        return m_ilbc.Decode(data, len, pcm, pcmCapacity, outLen);
    case kCodecSpeexNarrow:
        m_speexNarrow.Decode(data, len, pcm, pcmCapacity, outLen);
        // True even when the Speex decoder wrote nothing; only outLen 0 shows that.
        return true;
    case kCodecSpeexWide:
        m_speexWide.Decode(data, len, pcm, pcmCapacity, outLen);
        return true;
    case kCodecLinear8k:
    case kCodecLinear16k:
    case kCodecLinear22k:
        return PassThrough(data, len, pcm, pcmCapacity, outLen);
    default:
        return false;
    }
}

// --- encoder bank ------------------------------------------------------------

CVocoderEncoder::CVocoderEncoder() = default;
CVocoderEncoder::~CVocoderEncoder()
{
    Close();
}

bool CVocoderEncoder::Init(int kind, int frameBytes)
{
    return CVocoderBankOps::Init(*this, kind, frameBytes);
}

void CVocoderEncoder::Close()
{
    CVocoderBankOps::Close(*this);
}

bool CVocoderEncoder::InitMember()
{
    const int f = m_frameBytes;
    switch (m_kind) {
    case kCodecG711ALaw:
        return m_alaw.Init(f);
    case kCodecG711MuLaw:
        return m_mulaw.Init(f);
    case kCodecG726At32:
    case kCodecG726At16:
        // The capacity is the frame size given at Init, and Encode measures each frame against it
        // before calling the codec.
        m_g726Capacity = f;
        m_g726Ready = m_g726.Init(G726RateCode(m_kind), f);
        return m_g726Ready;
    case kCodecIlbc:
        return m_ilbc.Init(f);
    case kCodecSpeexNarrow:
        return m_speexNarrow.Init(false, f);
    case kCodecSpeexWide:
        return m_speexWide.Init(true, f);
    case kCodecLinear8k:
    case kCodecLinear16k:
    case kCodecLinear22k:
        return true;
    case kCodecImaAdpcm:
        m_imaCapacity = f;
        m_imaReady = m_ima.Init(f);
        return m_imaReady;
    case kCodecG729A:
        m_g729Capacity = f;
        m_g729Ready = StartOwned(
            m_g729, new (std::nothrow) CG729Encoder(kG729Linear, false, kG729AnnexA, kG729BlockSamples));
        return m_g729Ready;
    default:
        return false;
    }
}

void CVocoderEncoder::Encode(const std::int16_t* pcm, int len, std::uint8_t* data, int& outLen)
{
    // Returns without touching outLen, so the caller's initial 0 is what signals that nothing was
    // produced.
    if (!m_ready || len < 0 || (len > 0 && (!pcm || !data)))
        return;
    // A refused G.726, IMA ADPCM or G.729 frame goes out unchanged; the
    // output holds a whole frame.
    auto refused = [&] {
        // Each case that calls this has already checked len against its capacity, which keeps the
        // copy within one frame.
        std::memcpy(data, pcm, static_cast<std::size_t>(len));
        outLen = len;
    };
    switch (m_kind) {
    case kCodecG711ALaw:
        m_alaw.Encode(pcm, len, data, outLen);
        break;
    case kCodecG711MuLaw:
        m_mulaw.Encode(pcm, len, data, outLen);
        break;
    case kCodecG726At32:
    case kCodecG726At16:
        // A frame that is too long produces nothing at all, while one that fits but is refused by
        // the codec goes out as raw PCM.
        if (!m_g726Ready || len > m_g726Capacity)
            return;
        if (!m_g726.Encode(pcm, len, data, outLen))
            refused();
        break;
    case kCodecImaAdpcm:
        if (!m_imaReady || len > m_imaCapacity)
            return;
        if (!m_ima.Encode(pcm, len, data, outLen))
            refused();
        break;
    case kCodecG729A: {
        if (!m_g729Ready || len > m_g729Capacity)
            return;
        // The coder counts samples, not bytes: a 20 ms frame of 320 bytes is 160 samples, the
        // block size it was built with.
        std::uint16_t count = static_cast<std::uint16_t>(len / 2);
        std::uint16_t bytes = 0;
        if (m_g729->Encode(pcm, count, data, bytes))
            outLen = bytes;
        else
            refused();
        break;
    }
    case kCodecIlbc:
        m_ilbc.Encode(pcm, len, data, outLen);
        break;
    case kCodecSpeexNarrow:
        m_speexNarrow.Encode(pcm, len, data, outLen);
        break;
    case kCodecSpeexWide:
        m_speexWide.Encode(pcm, len, data, outLen);
        break;
    case kCodecLinear8k:
    case kCodecLinear16k:
    case kCodecLinear22k:
        // the output holds one frame, so nothing longer passes
        if (len <= m_frameBytes) {
            std::memcpy(data, pcm, static_cast<std::size_t>(len));
            outLen = len;
        }
        break;
    default:
        break;
    }
}

// --- codec set ---------------------------------------------------------------

bool CVocoder::Init(int kind, int frameBytes)
{
    // If the encoder refuses after the decoder has opened, the decoder stays open until Close or
    // the next Init. Narrowband Speex with 640 bytes does this: its decoder ignores the frame
    // size, its encoder doesn't.
    if (!m_decoder.Init(kind, frameBytes))
        return false;
    return m_encoder.Init(kind, frameBytes);
}

void CVocoder::Close()
{
    m_decoder.Close();
    m_encoder.Close();
}
