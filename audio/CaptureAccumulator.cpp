/*
 * Gathers packets in one flat buffer and lends out its front as whole frames. Append copies behind
 * what is waiting; Take returns a pointer into the buffer, and the lent frame is removed only by
 * the next Append or Take. Both share m_waiting, the distance in frames from the oldest frame held
 * to the newest time stamp.
 */
#include "audio/CaptureAccumulator.h"

#include <cstring>

bool CCaptureAccumulator::Init(int capacityFrames, int blockAlign, int frameFrames, double deviceRate)
{
    Release();
    // Release has already run, so a refused Init leaves the buffer empty and Append then returns
    // false.
    if (capacityFrames < frameFrames || blockAlign <= 0 || frameFrames <= 0 || deviceRate <= 0.0)
        return false;
    m_buffer.assign(size_t(capacityFrames) * size_t(blockAlign), 0);
    m_capacity = capacityFrames;
    m_blockAlign = blockAlign;
    m_frameFrames = frameFrames;
    m_rate = deviceRate;
    return true;
}

void CCaptureAccumulator::Release()
{
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_capacity = m_accumulated = m_taken = 0;
    m_waiting = 0;
    m_havePacket = m_anchored = m_haveLast = false;
    m_anchorPosition = m_anchorTime = m_lastPosition = m_lastTime = m_packetTime = 0;
    m_refused = 0;
}

void CCaptureAccumulator::DropTaken()
{
    if (m_taken == 0)
        return;
    const int rest = m_accumulated - m_taken;
    // The ranges may overlap, hence memmove. m_waiting needs no change here, because Take has
    // already subtracted the frame.
    std::memmove(m_buffer.data(), m_buffer.data() + size_t(m_taken) * size_t(m_blockAlign),
                 size_t(rest) * size_t(m_blockAlign));
    m_accumulated = rest;
    m_taken = 0;
}

bool CCaptureAccumulator::Append(const uint8_t* data, int frames, uint64_t devicePosition, uint64_t time,
                                 bool timestampError)
{
    if (m_buffer.empty() || frames < 0)
        return false;
    DropTaken();
    if (frames > m_capacity - m_accumulated) {
        ++m_refused;
        return false;
    }
    m_waiting = m_accumulated;
    uint8_t* at = m_buffer.data() + size_t(m_accumulated) * size_t(m_blockAlign);
    const size_t bytes = size_t(frames) * size_t(m_blockAlign);
    if (data)
        std::memcpy(at, data, bytes);
    else
        std::memset(at, 0, bytes);
    m_accumulated += frames;
    // Example at 48000 Hz: 100 frames wait, the last good position is 4800 and this packet's is
    // 5280. m_waiting becomes 100 - 480 = -380, so Take puts the oldest sample 380 frames after
    // the last good stamp.
    if (timestampError && m_haveLast) {
        // The packet's own stamp is wrong: count from the last good one.
        m_waiting -= int64_t(devicePosition - m_lastPosition);
        m_packetTime = m_lastTime;
    } else {
        // The anchor is set once, to the pair before the first well-stamped packet beyond two
        // seconds of frames (96000 at 48000 Hz), and stays until Release.
        if (!m_anchored && m_haveLast && devicePosition > uint64_t(2.0 * m_rate)) {
            m_anchorPosition = m_lastPosition;
            m_anchorTime = m_lastTime;
            m_anchored = true;
        }
        m_lastPosition = devicePosition;
        m_lastTime = time;
        m_haveLast = true;
        m_packetTime = time;
    }
    m_havePacket = true;
    return true;
}

bool CCaptureAccumulator::Take(const uint8_t*& data, int& bytes, uint64_t& time)
{
    DropTaken();
    if (!m_havePacket || m_accumulated < m_frameFrames)
        return false;
    int64_t t = int64_t(m_packetTime);
    // 480 frames waiting at 48000 Hz move the time back by 100000 units, 10 ms; a negative count
    // moves it forward, for a frame that starts inside the packet.
    if (m_waiting != 0)
        t -= int64_t(double(m_waiting) * 1.0e7 / m_rate);
    data = m_buffer.data();
    bytes = m_frameFrames * m_blockAlign;
    time = uint64_t(t + 20000);
    m_taken = m_frameFrames;
    // The frames left now wait ahead of the next packet.
    m_waiting -= m_frameFrames;
    return true;
}

bool CCaptureAccumulator::MeasuredRate(double& rate) const
{
    if (!m_haveLast)
        return false;
    rate = 0.0;
    if (m_anchored && m_lastTime > m_anchorTime + 100000000ull)
        rate = double(m_lastPosition - m_anchorPosition) * 1.0e7 / double(m_lastTime - m_anchorTime);
    return true;
}
