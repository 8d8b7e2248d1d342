/*
 * Feeds a speaker device through a function pointer and remembers what the device accepted, so
 * that the sound at a given play position can be asked for later. Until Init has succeeded, writes
 * are dropped and fetches return silence. WriteFrame mixes into a scratch copy, hands that to the
 * device, then stores the untouched and the mixed bytes under one index entry and moves m_total
 * on. Both getters go through Fetch, which turns a 32-bit position into a buffer offset by way of
 * m_total and m_index.
 */
#include "audio/SpeakerBufBase.h"

#include <cstring>

#include "audio/AudioLog.h"
#include "voice/ConferenceMixer.h"

bool CSpeakerBufBase::Init(CQuvBase* log, IConferenceMixer* conference, void* owner, SpeakerDeviceWrite write,
                           int rate, int historyMs, int frameMs, int extraMs)
{
    Release();
    m_log = log;
    m_conference = conference;
    m_owner = owner;
    m_write = write;
    // Bytes per millisecond of 16-bit mono sound: 16000 / 500 = 32, so a 20 ms frame takes 640
    // bytes and 3000 ms of history 96000.
    const int b = rate / 500;
    m_frame = frameMs * b;
    m_history = historyMs * b;
    m_size = b * (historyMs + extraMs + frameMs);
    // A rate below 500 or a frameMs of 0 gives a zero frame and ends here, before historyMs /
    // frameMs below can divide by zero.
    if (m_frame <= 0 || m_history <= 0 || m_size < m_history + m_frame) {
        return false;
    }
    // One frame of slack beyond S keeps every handed-out frame readable for two.
    if (!m_clean.Alloc(std::size_t(m_size) + m_frame)) {
        AudioLogPlain(log, "CSpeakerBufBase::Init - Could not claim memory for speakerbuffer");
        Release();
        return false;
    }
    if (!m_mixed.Alloc(std::size_t(m_size) + m_frame)) {
        AudioLogPlain(log, "CSpeakerBufBase::Init - Could not claim memory for speakerbuffer mixed");
        Release();
        return false;
    }
    // The scratch buffer of the mixed copy holds a frame from the start and
    // grows only for a longer one.
    if (!m_silent.Alloc(m_frame) || !m_scratch.Alloc(m_frame)) {
        AudioLogPlain(log, "CSpeakerBufBase::Init - Could not claim memory for speakerbuffer");
        Release();
        return false;
    }
    m_index.Setup(m_size, m_history, m_frame, historyMs / frameMs + 3);
    m_total = 0;
    m_underrun = false;
    m_init = true;
    return true;
}

void CSpeakerBufBase::Reset()
{
    m_index.Reset();
    m_total = 0;
    m_underrun = false;
}

void CSpeakerBufBase::Release()
{
    m_init = false;
    m_clean.Free();
    m_mixed.Free();
    m_silent.Free();
    m_scratch.Free();
    m_index.Reset();
    m_total = 0;
}

void CSpeakerBufBase::WriteFrame(const uint8_t* data, int length)
{
    if (!m_owner || !m_init || length <= 0) {
        return;
    }
    const uint64_t before = m_total;
    const uint8_t* mixed = data;
    // Mixing needs a copy because data is stored unmixed in m_clean afterwards. If the scratch
    // cannot grow, the frame is played and stored without the conference.
    if (m_scratch.Grow(std::size_t(length))) {
        std::memcpy(m_scratch.data(), data, length);
        if (m_conference) {
            m_conference->MixPlayout(reinterpret_cast<int16_t*>(m_scratch.data()), length, before);
        }
        mixed = m_scratch.data();
    }
    int written = 0;
    bool underrun = false;
    m_write(m_owner, mixed, length, written, underrun);
    if (underrun) {
        m_underrun = true;
    }
    if (written < length) {
        AudioLogPlain(
            m_log, "CSpeakerBufBase::WriteFrame - Data lost due to speakerbuffer full or device not running");
        // With nothing accepted, m_total stays put and the index gets no entry for sound that was
        // not played.
        if (written <= 0) {
            return;
        }
    } else if (written > length) {
        AudioLogPlain(m_log, "CSpeakerBufBase::WriteFrame - Speaker was underrun for %d octets",
                      written - length);
    }
    // Only the bytes that exist are recorded, however many the device counted.
    int n = written < length ? written : length;
    const int room = m_size - m_index.Write();
    n = n < room ? n : room;
    if (n <= 0) {
        return;
    }
    m_index.Trim();
    m_index.Put(m_clean.data(), data, n);
    m_index.Put(m_mixed.data(), mixed, n);
    m_total += uint64_t(n);
    m_index.Advance(n, before);
}

const int16_t* CSpeakerBufBase::Fetch(uint32_t position, bool mixed, bool& noData, bool& underrun)
{
    noData = false;
    // The flag is held from the write that ran dry until the next fetch, which clears it, so
    // whichever getter asks first is the one told.
    underrun = m_underrun;
    m_underrun = false;
    if (!m_init) {
        return m_silent.data();
    }
    uint64_t q = CPlayoutIndex::Widen(position, m_total);
    // The clean frame ended at the position, so it starts a frame earlier. With F 640 and m_total
    // 6400, position 6400 becomes 5760 and has data, while the mixed fetch keeps 6400 and sets
    // noData.
    if (!mixed && q > uint64_t(m_frame)) {
        q -= uint64_t(m_frame);
    }
    noData = q >= m_total && m_total > 0;
    uint64_t key = 0;
    uint32_t offset = 0;
    if (!m_index.FindFrom(q, key, offset)) {
        return m_silent.data();
    }
    int64_t o = int64_t(q) - int64_t(key) + int64_t(offset);
    if (o + m_frame > m_size) {
        if (mixed) {
            AudioLogPlain(m_log,
                          "CSpeaker_buffer::GetLastSpeakerFrameMix - requested a playposition outside of the "
                          "buffer [%u,iPos=%d,dS=%llu dI=%llu]",
                          position, int(o), (unsigned long long)q, (unsigned long long)key);
        } else {
            AudioLogPlain(
                m_log,
                "CSpeakerBufBase::GetLastSpeakerFrame - requested a playposition outside of the buffer [%u]",
                position);
        }
        return m_silent.data();
    }
    // Offsets beyond H fold back to the start: with H 96000, 96640 reads at 640.
    if (o > m_history) {
        o -= m_history;
    }
    if (o <= 0) {
        return m_silent.data();
    }
    return reinterpret_cast<const int16_t*>((mixed ? m_mixed.data() : m_clean.data()) + o);
}

const int16_t* CSpeakerBufBase::GetLastSpeakerFrame(uint32_t position, bool& noData, bool& underrun)
{
    return Fetch(position, false, noData, underrun);
}

const int16_t* CSpeakerBufBase::GetLastSpeakerFrameMix(uint32_t position, bool& noData, bool& underrun)
{
    return Fetch(position, true, noData, underrun);
}
