#include "net/TcpFraming.h"

#include "framework/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace TcpFraming {

uint64_t FrameSize(int mode, uint32_t n)
{
    uint64_t size = 0;
    switch (mode) {
    case eModeControl:
        size = uint64_t{n} + 5;
        break;
    case eModeLength:
    case eModeLengthInclusive:
        size = uint64_t{n} + 4;
        break;
    case eModeRaw:
        size = n;
        break;
    default:
        return 0;
    }
    // Mode 4 carries N + 4 in its 32-bit header.
    if (mode == eModeLengthInclusive && n > 0xFFFFFFFFu - 4)
        return 0;
    return size > 0xFFFFFFFFu ? 0 : size;
}

size_t WriteHeader(int mode, uint32_t n, uint8_t* out)
{
    switch (mode) {
    case eModeControl:
        StoreBe32(out, n);
        out[4] = eData;
        return 5;
    case eModeLength:
        StoreBe32(out, n);
        return 4;
    case eModeLengthInclusive:
        StoreBe32(out, n + 4);
        return 4;
    default:
        return 0;
    }
}

void WriteControlFrame(uint8_t control, uint8_t* out)
{
    StoreBe32(out, 0);
    out[4] = control;
}

} // namespace TcpFraming

using namespace TcpFraming;

void CTcpFrameParser::Reset()
{
    delete[] m_heap;
    m_heap = nullptr;
    m_phase = ePhaseHeader;
    m_expected = 0;
    m_collected = 0;
    m_control = 0;
}

bool CTcpFrameParser::Deliver(const uint8_t* data, const uint8_t*& cursor, const uint8_t* end,
                              ITcpFrameSink& sink)
{
    const uint32_t length = m_expected;
    uint32_t unconsumed = 0;
    // The message may be handed on from the caller's buffer or from ours; the
    // state is reset first so that the sink may change the mode meanwhile.
    uint8_t* heap = m_heap;
    m_heap = nullptr;
    Reset();
    const bool go_on = sink.OnMessage(data, length, unconsumed);
    delete[] heap;
    // Only bytes of the caller's buffer can be parsed again.
    if (unconsumed > 0 && data + length == cursor && unconsumed <= length && cursor <= end)
        cursor -= unconsumed;
    return go_on;
}

bool CTcpFrameParser::Consume(const uint8_t* data, size_t n, ITcpFrameSink& sink)
{
    const uint8_t* p = data;
    const uint8_t* const end = data + n;
    while (p < end) {
        bool goOn = true;
        switch (m_phase) {
        case ePhaseHeader:
            goOn = ReadHeader(p, end, sink);
            break;
        case ePhaseControl:
            goOn = ReadControl(*p++, sink);
            break;
        case ePhasePayload:
            goOn = ReadPayload(p, end, sink);
            break;
        }
        if (!goOn || (m_phase == ePhasePayload && !CheckPayload(p, end, sink)))
            return false;
    }
    return true;
}

// Header bytes, or in mode 3 the whole read as one message.
bool CTcpFrameParser::ReadHeader(const uint8_t*& p, const uint8_t* end, ITcpFrameSink& sink)
{
    const EMode mode = sink.FramingMode();
    if (mode == eModeRaw) {
        m_expected = static_cast<uint32_t>(std::min<size_t>(end - p, kMaxPayload));
        const uint8_t* message = p;
        p += m_expected;
        return Deliver(message, p, end, sink);
    }
    const size_t take = std::min<size_t>(4 - m_collected, end - p);
    std::memcpy(m_header + m_collected, p, take);
    p += take;
    m_collected += static_cast<uint32_t>(take);
    if (m_collected < 4)
        return true;
    const uint32_t announced = LoadBe32(m_header);
    m_collected = 0;
    m_expected = announced;
    if (mode == eModeLengthInclusive) {
        m_expected = announced - 4; // below 4 wraps above the limit and closes
        m_phase = ePhasePayload;
    } else if (announced == 0) {
        if (mode != eModeControl)
            sink.FramingModeChanged(mode, eModeControl);
        m_phase = ePhaseControl;
    } else if (mode == eModeControl) {
        m_phase = ePhaseControl;
    } else {
        if (mode != eModeLength)
            sink.FramingModeChanged(mode, eModeLength);
        m_phase = ePhasePayload;
    }
    return true;
}

bool CTcpFrameParser::ReadControl(uint8_t control, ITcpFrameSink& sink)
{
    m_control = control;
    if (control == eKeepAliveRequest || control == eKeepAliveAnswer) {
        // A control byte ends the frame whatever length it announced.
        Reset();
        sink.OnControl(control);
        return true;
    }
    if (control == eData) {
        m_phase = ePhasePayload;
        return true;
    }
    Reset();
    sink.OnProtocolError(false);
    return false;
}

// Payload bytes: handed on from the read itself when it holds the whole
// payload, else collected in the inline buffer or one of the payload's size.
bool CTcpFrameParser::ReadPayload(const uint8_t*& p, const uint8_t* end, ITcpFrameSink& sink)
{
    const size_t available = static_cast<size_t>(end - p);
    if (m_collected == 0 && available >= m_expected) {
        const uint8_t* message = p;
        p += m_expected;
        return Deliver(message, p, end, sink);
    }
    if (m_expected > kInlinePayload && !m_heap) {
        m_heap = new (std::nothrow) uint8_t[m_expected];
        if (!m_heap) {
            Reset();
            sink.OnProtocolError(true);
            return false;
        }
    }
    uint8_t* buffer = m_heap ? m_heap : m_inline;
    const size_t take = std::min<size_t>(m_expected - m_collected, available);
    std::memcpy(buffer + m_collected, p, take);
    p += take;
    m_collected += static_cast<uint32_t>(take);
    return m_collected != m_expected || Deliver(buffer, p, end, sink);
}

// A payload about to be read: one too large ends the stream; an empty one is
// complete the moment its header is.
bool CTcpFrameParser::CheckPayload(const uint8_t*& p, const uint8_t* end, ITcpFrameSink& sink)
{
    if (m_expected > kMaxPayload) {
        Reset();
        sink.OnProtocolError(true);
        return false;
    }
    return m_expected != 0 || Deliver(p, p, end, sink);
}
