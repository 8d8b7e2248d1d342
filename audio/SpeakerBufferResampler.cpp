/*
 * Turns a speaker stream read at a drifting rate into frames of exactly N samples. Resample()
 * works out how much source it needs, converts it and stores the result in m_buffer behind the
 * surplus of earlier calls; the first N samples are the frame handed out. That frame stays in
 * place until the next call drops it, so m_fill counts it too. The caller must move its source on
 * by `consumed` between calls, since m_ahead is relative to that position.
 */
#include "audio/SpeakerBufferResampler.h"

#include <cmath>
#include <cstring>

#include "audio/AudioLog.h"

bool CSpeakerBufferResampler::Init(CQuvBase* transport, int rate, int frameLength)
{
    Release();
    m_transport = transport;
    if (frameLength < 1) {
        return false;
    }
    if (!m_resample.Init(transport, MakePcmFormat(1, rate, 16), rate, true) ||
        !m_buffer.Alloc(std::size_t(frameLength) * 3 / 2 + 1)) {
        AudioLog(transport, 3, "CSpeakerBufferResampler::Init - Not enough memory");
        Release();
        return false;
    }
    m_rate = rate;
    m_n = frameLength;
    m_fill = 0;
    m_ahead = 0;
    m_init = true;
    return true;
}

void CSpeakerBufferResampler::Release()
{
    m_resample.Release();
    m_buffer.Free();
    m_fill = 0;
    m_ahead = 0;
    m_init = false;
}

void CSpeakerBufferResampler::Resample(double f, const int16_t* source, int available, const int16_t*& frame,
                                       int& consumed)
{
    frame = m_buffer.data();
    consumed = 0;
    if (!m_init || !(f > 0.0) || !std::isfinite(f)) {
        return;
    }
    const int n = m_n;
    int need;
    if (m_fill == 0) {
        need = n;
    } else if (m_fill < n) {
        AudioLogPlain(m_transport, "Should never come here...");
        need = n - m_fill;
    } else {
        // m_fill still counts the frame handed out last time, so the surplus is m_fill - N. With N
        // = 160 and m_fill = 162, two samples are left over and 158 are needed.
        need = 2 * n - m_fill;
    }
    consumed = int(std::ceil(need * f)) + 1;
    if (consumed > available) {
        consumed = available > 0 ? available : 0;
    }
    const uint8_t* data = nullptr;
    int bytes = 0;
    int end = consumed + m_resample.Lookahead();
    if (end > available) {
        end = available;
    }
    const int from = m_ahead < end ? m_ahead : end;
    if (end > from) {
        // Only samples the converter has not had yet are passed. With a lookahead of 32 and 161
        // consumed, a first call gives samples 0 to 192 and leaves m_ahead at 32, so the next call
        // starts 32 past its new read position.
        m_resample.Process(m_rate / f, source + from, end - from, data, bytes);
    }
    const int held = m_ahead > end ? m_ahead : end;
    m_ahead = held > consumed ? held - consumed : 0;
    // The frame handed out last time leaves; a buffer of exactly N is that
    // frame too, and keeping it would repeat it and overflow the buffer.
    if (m_fill >= n) {
        m_fill -= n;
        std::memmove(m_buffer.data(), m_buffer.data() + n, sizeof(int16_t) * m_fill);
    }
    int add = bytes / 2;
    const int room = int(m_buffer.size()) - m_fill;
    if (add > room) {
        AudioLogPlain(m_transport, "CSpeakerBufferResampler::Resample - Serious calculation error");
        add = room;
    }
    if (add > 0) {
        std::memcpy(m_buffer.data() + m_fill, data, sizeof(int16_t) * add);
        m_fill += add;
    }
    if (m_fill < n) {
        AudioLogPlain(m_transport,
                      "CSpeakerBufferResampler::Resample - SpeakerBufSize too small = %d required = %d",
                      m_fill, n);
        // The rest of the frame is silence rather than last call's samples.
        std::memset(m_buffer.data() + m_fill, 0, sizeof(int16_t) * (n - m_fill));
    }
    frame = m_buffer.data();
}
