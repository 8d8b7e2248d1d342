/*
 * Carries one conference party's audio in both directions. Incoming frames are decoded, brought up
 * to the engine's rate if needed and put into a jitter buffer, which plays into the party's
 * speaker ring. Outgoing frames are brought down to the codec's rate, encoded behind a head room
 * and handed to the owner's routine. In each stream m_codec keeps a change of codec apart from a
 * frame being coded, and m_ready is set only when Init has succeeded in full.
 */
#include "voice/ConferenceStreams.h"

#include "voice/CodecKind.h"
#include "voice/EngineLog.h"
#include "voice/FrameSizeCheck.h"

#include <new>

namespace {
// A conference party's codec must run at the conference rate or at half of it.
bool RateFits(int codecRate, int engineRate)
{
    // At an engine rate of 16000, codecs of 16000 and 8000 pass and 22050 does not; a rate of 0,
    // meaning an unknown kind, is refused.
    return codecRate > 0 && (codecRate == engineRate || codecRate * 2 == engineRate);
}
} // namespace

bool CConferenceInputStream::Init(CQuvBase* log, IEngineLock* ownerLock, int kind, int engineRate,
                                  int headRoom)
{
    // Lets Init be called again: the jitter buffer is stopped before the speaker and buffers it
    // works with are replaced.
    Release();
    m_log = log;
    m_kind = kind;
    const int codecRate = CodecSampleRate(kind);
    // 20 ms of 16-bit samples: 8000 Hz gives 320 bytes.
    m_codecFrameBytes = codecRate * 40 / 1000;
    m_resample = engineRate != codecRate;
    m_headRoom = headRoom;
    m_engineSamples = engineRate * 20 / 1000;
    try {
        m_frame.assign(size_t(m_engineSamples), 0);
    } catch (const std::bad_alloc&) {
        EngineLog(log, 2,
                  "CConferenceInputStream::Init - Can not alloc framebuffer, probably not enough memory");
        return false;
    }
    if (m_resample) {
        try {
            m_resampled.assign(size_t(m_engineSamples), 0);
        } catch (const std::bad_alloc&) {
            EngineLog(log, 2,
                      "CConferenceInputStream::Init - Can not alloc resampling buffer, out of memory");
            Release();
            return false;
        }
        // Checked only when the rates differ, since equal rates need no conversion. The resampler
        // knows the factor two and nothing else.
        if (!RateFits(codecRate, engineRate)) {
            EngineLog(log, 2,
                      "CConferenceInputStream::Init - Can not init resampler, probably not enough memory");
            Release();
            return false;
        }
        m_up.Init(CConferenceResampler::Direction::Up);
    }
    if (!m_decoder.Init(kind, m_codecFrameBytes)) {
        EngineLog(log, 2, "CConferenceInputStream::Init - Can not init codec, probably not enough memory");
        Release();
        return false;
    }
    if (!m_speaker.Init(log, engineRate, 2 * m_engineSamples)) {
        EngineLog(log, 2, "CConferenceInputStream::Init - Can not init speaker");
        Release();
        return false;
    }
    // Comes after the speaker's Init because the jitter buffer is given the speaker's address to
    // play into.
    if (!m_jitter.Init(log, ownerLock, &m_speaker, 0, engineRate, 16, 2 * m_engineSamples, 20, headRoom)) {
        EngineLog(log, 2,
                  "CConferenceInputStream::Init - Can not init jitterbuffer, probably not enough memory");
        Release();
        return false;
    }
    m_ready = true;
    return true;
}

bool CConferenceInputStream::WriteFrame(const uint8_t* frame, int length, uint16_t sequence)
{
    if (!m_ready)
        return false;
    // Held from the size check to the Put, so that kind, decoder and frame size belong to the same
    // codec throughout.
    std::scoped_lock codec(m_codec);
    if (!FrameSizeAccepted(m_kind, length)) {
        ++m_refused;
        EngineLog(
            m_log, kEngineLogPlain,
            "CConferenceInputStream::WriteFrame - Invalid datasize [%d] received ignored, %d bytes expected",
            length, FrameSizeRule(m_kind).bytes);
        return false;
    }
    int decoded = 0;
    if (!m_decoder.Decode(frame, length, m_frame.data(), int(m_frame.size() * 2), decoded))
        return false;
    if (m_resample) {
        // The output is twice as long as the input, so the input is capped at half an engine
        // frame: at 16000 Hz, 160 samples become the 320 that m_resampled holds.
        const int samples = std::min(decoded / 2, m_engineSamples / 2);
        const int produced = m_up.Process(m_frame.data(), samples, m_resampled.data());
        m_jitter.Put(reinterpret_cast<const uint8_t*>(m_resampled.data()), produced * 2, sequence,
                     m_headRoom + produced * 2);
    } else {
        m_jitter.Put(reinterpret_cast<const uint8_t*>(m_frame.data()), m_codecFrameBytes, sequence,
                     m_codecFrameBytes + m_headRoom);
    }
    return true;
}

bool CConferenceInputStream::SetCodec(int kind)
{
    // Kind, frame size and decoder change under one lock, so WriteFrame cannot check a frame
    // against one codec and decode it with another.
    std::scoped_lock codec(m_codec);
    m_decoder.Close();
    m_codecFrameBytes = CodecSampleRate(kind) * 40 / 1000;
    m_kind = kind;
    return m_decoder.Init(kind, m_codecFrameBytes);
}

void CConferenceInputStream::GetStatistics(TConferenceStreamStatistics& out)
{
    out = {};
    if (!m_ready)
        return;
    const TJitterStatistics s = m_jitter.GetStatistics();
    // The words are positional, so the order of these lines is the layout that readers depend on.
    // The 64-bit byte count takes two words, low half first: 0x100000005 is stored as 5, then 1.
    uint32_t* w = out.words;
    *w++ = uint32_t(m_jitter.BytesToMs(m_speaker.GetBufferedBytes()));
    *w++ = uint32_t(s.delayMs);
    *w++ = uint32_t(s.filteredDelayMs);
    *w++ = uint32_t(s.latePackets);
    *w++ = uint32_t(s.expansions);
    *w++ = uint32_t(s.compressions);
    *w++ = uint32_t(s.stretchDecisions);
    *w++ = uint32_t(s.packetsReceived);
    *w++ = uint32_t(s.bytesReceived);
    *w++ = uint32_t(s.bytesReceived >> 32);
    *w++ = uint32_t(s.lostPackets);
    *w++ = uint32_t(s.receiveRate);
    *w++ = uint32_t(s.silencePlayouts);
    *w++ = uint32_t(s.quality);
}

void CConferenceInputStream::Release()
{
    // The jitter buffer's thread writes into the speaker: it ends first.
    m_jitter.Stop();
    m_speaker.Release();
    {
        // Waits for a frame that WriteFrame is still decoding before the decoder is closed.
        std::scoped_lock codec(m_codec);
        m_decoder.Close();
    }
    m_frame.clear();
    m_resampled.clear();
    m_ready = false;
}

bool CConferenceOutputStream::Init(CQuvBase* log, void* transport, void* owner,
                                   ConferenceFrameRoutine routine, int kind, int partyId, int engineRate,
                                   int headRoom)
{
    Release();
    m_log = log;
    m_transport = transport;
    m_owner = owner;
    m_routine = routine;
    m_kind = kind;
    m_partyId = partyId;
    m_engineRate = engineRate;
    m_samplesPerFrame = engineRate * 20 / 1000;
    m_headRoom = headRoom;
    const int codecRate = CodecSampleRate(kind);
    const int codecBytes = codecRate * 20 / 1000 * 2;
    m_resample = engineRate != codecRate;
    try {
        // Room for the head room plus one uncompressed frame. That is enough for each codec kind,
        // since linear PCM encodes to exactly its frame size and the others to less.
        m_send.assign(size_t(headRoom + codecBytes), 0);
        if (m_resample)
            m_resampled.assign(size_t(codecBytes / 2), 0);
    } catch (const std::bad_alloc&) {
        EngineLog(log, 2, "CConferenceOutputStream::Init - Could not claim memory for frame bufer");
        Release();
        return false;
    }
    if (m_resample) {
        if (!RateFits(codecRate, engineRate)) {
            EngineLog(log, 2,
                      "CConferenceOutputStream::Init - Could not init resampler, probably not enough memory");
            Release();
            return false;
        }
        m_down.Init(CConferenceResampler::Direction::Down);
    }
    if (!m_encoder.Init(kind, codecBytes)) {
        EngineLog(log, 2, "CConferenceOutputStream::Init - Could not init codec, probably not enough memory");
        Release();
        return false;
    }
    m_ready = true;
    return true;
}

void CConferenceOutputStream::Send(const int16_t* frame)
{
    if (!m_ready || m_routine == nullptr)
        return;
    int encoded = 0;
    {
        // The lock covers conversion and encoding but ends before the owner's routine is called,
        // so the routine does not run with m_codec held.
        std::scoped_lock codec(m_codec);
        const int16_t* pcm = frame;
        int samples = m_samplesPerFrame;
        if (m_resample) {
            // With the engine at 16000 Hz and the codec at 8000, 320 samples become 160, and the
            // encoder is given 320 bytes.
            samples = m_down.Process(frame, m_samplesPerFrame, m_resampled.data());
            pcm = m_resampled.data();
        }
        m_encoder.Encode(pcm, samples * 2, m_send.data() + m_headRoom, encoded);
    }
    // The encoded data starts m_headRoom bytes into the buffer, and the length passed includes
    // that front part.
    m_routine(m_transport, m_owner, m_partyId, m_send.data(), m_headRoom + encoded);
}

bool CConferenceOutputStream::SetCodec(int kind)
{
    std::scoped_lock codec(m_codec);
    const int codecBytes = CodecSampleRate(kind) * 20 / 1000 * 2;
    // The send buffer and the resampler were set up for the first codec's rate, so only a kind of
    // equal rate is accepted: from kind 1, kind 16 (also 8000 Hz) passes and kind 7 (16000 Hz) is
    // refused. Refusing before Close keeps the present encoder in use.
    if (m_headRoom + codecBytes > int(m_send.size()) || CodecSampleRate(kind) != CodecSampleRate(m_kind))
        return false;
    m_encoder.Close();
    m_kind = kind;
    return m_encoder.Init(kind, codecBytes);
}

// Init calls this as well, both to start afresh and to undo a set-up that failed half-way.
void CConferenceOutputStream::Release()
{
    {
        std::scoped_lock codec(m_codec);
        m_encoder.Close();
    }
    m_send.clear();
    m_resampled.clear();
    m_ready = false;
}
