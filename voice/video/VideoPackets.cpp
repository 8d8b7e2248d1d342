/*
 * Turns encoded frames into numbered packets and received packets back into frames, and packs the
 * rate report. On the way out CSarVideoEncoder cuts a frame and passes each packet to a callback.
 * On the way in CVideoRx::Parse checks a packet, OnPacket restores the order and notes gaps, and
 * CVideoFrameAssembler joins the fragments. The gap count and the first mark link the last two:
 * they tell the assembler when it has to wait for a key frame.
 */
#include "voice/video/VideoPackets.h"

#include <algorithm>
#include <cstring>

namespace video {

// The number and the delay go high byte first, unlike the rates. A receiveRate of 1.0 has the bits
// 0x3F800000 and is written as 00 00 80 3F at out[5] to out[8].
void WriteRateReport(uint8_t* out, const TRateReport& report)
{
    out[0] = kRateReport;
    out[1] = uint8_t(report.packetNr >> 8);
    out[2] = uint8_t(report.packetNr);
    out[3] = uint8_t(report.delayMs >> 8);
    out[4] = uint8_t(report.delayMs);
    // the rates travel little-endian, as the sender's memory holds them
    uint32_t bits;
    std::memcpy(&bits, &report.receiveRate, 4);
    for (int i = 0; i < 4; ++i)
        out[5 + i] = uint8_t(bits >> (8 * i));
    std::memcpy(&bits, &report.lossEventRate, 4);
    for (int i = 0; i < 4; ++i)
        out[9 + i] = uint8_t(bits >> (8 * i));
}

bool ReadRateReport(const uint8_t* data, size_t length, TRateReport& report)
{
    if (!data || length != size_t(kReportSize) || data[0] != kRateReport)
        return false;
    report.packetNr = uint16_t(data[1] << 8 | data[2]);
    report.delayMs = uint16_t(data[3] << 8 | data[4]);
    uint32_t bits = 0;
    // Starts at the highest byte, so the result does not depend on the byte order of this machine.
    for (int i = 3; i >= 0; --i)
        bits = bits << 8 | data[5 + i];
    std::memcpy(&report.receiveRate, &bits, 4);
    bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = bits << 8 | data[9 + i];
    std::memcpy(&report.lossEventRate, &bits, 4);
    return true;
}

} // namespace video

// --- packetiser

bool CSarVideoEncoder::Init(int maxMessage, int packetSize, int headerRoom, void* owner,
                            PacketCallback packet, std::string& error)
{
    // With packets of 470 bytes and no header room 461 bytes remain, and 255 of them hold 117555,
    // well above a maximum message of 8192. The factor is 255 because index and count are one byte
    // each.
    const int payload = packetSize - headerRoom - video::kHeaderSize;
    if (payload <= 0 || payload * 255 < maxMessage) {
        error = "CSarVideoEncoder::Init - MaxMessageSize should be less than 256*(PacketSize-HeaderSize+9)";
        return false;
    }
    m_packetSize = packetSize;
    m_headerRoom = headerRoom;
    m_payload = payload;
    m_nextNr = 0;
    m_packet.assign(size_t(packetSize), 0);
    m_owner = owner;
    m_callback = packet;
    return true;
}

void CSarVideoEncoder::Release()
{
    m_packet.clear();
    m_payload = 0;
    m_callback = nullptr;
}

// Sends the fragments in order through the callback before returning. The packet buffer is reused
// for each one, so the callback must copy what it keeps.
bool CSarVideoEncoder::Encode(bool key, uint16_t rttMs, const uint8_t* data, size_t size)
{
    if (!m_callback || m_payload <= 0 || !data || size == 0)
        return false;
    // Rounds up: 1000 bytes at 461 a packet give 3 fragments of 461, 461 and 78 bytes, the last
    // starting at 922.
    const size_t count = (size + size_t(m_payload) - 1) / size_t(m_payload);
    if (count > 255)
        return false;
    for (size_t i = 1; i <= count; ++i) {
        const size_t offset = (i - 1) * size_t(m_payload);
        const size_t length = std::min(size_t(m_payload), size - offset);
        uint8_t* header = m_packet.data() + m_headerRoom;
        // Runs on across frames and wraps from 65535 to 0; the receiver finds losses by it.
        const uint16_t nr = m_nextNr++;
        header[0] = key ? video::kKeyFragment : video::kFragment;
        header[1] = uint8_t(nr >> 8), header[2] = uint8_t(nr);
        header[3] = uint8_t(i), header[4] = uint8_t(count);
        header[5] = uint8_t(rttMs >> 8), header[6] = uint8_t(rttMs);
        header[7] = uint8_t(length >> 8), header[8] = uint8_t(length);
        std::memcpy(header + video::kHeaderSize, data + offset, length);
        // a short last fragment leaves padding of no meaning: zeros here
        std::memset(header + video::kHeaderSize + length, 0, size_t(m_payload) - length);
        // Packets go out at full size, so the true payload length is the one in header bytes 7 and
        // 8.
        m_callback(m_owner, nr, m_packet.data(), m_packetSize);
    }
    return true;
}

// --- reorder stage

bool CVideoRx::Init(void* target, DeliverCallback deliver, std::string& error)
{
    try {
        m_slots.assign(4, Slot{});
    } catch (const std::bad_alloc&) {
        error = "CVideoRx::Init - Not enough memory";
        return false;
    }
    m_target = target;
    m_deliver = deliver;
    m_first = true;
    m_current = 0;
    return true;
}

void CVideoRx::Release()
{
    m_slots.clear();
    m_deliver = nullptr;
}

// The fragment points into data and is good only as long as that buffer. Extra bytes after the
// payload are accepted, as short fragments are padded.
bool CVideoRx::Parse(const uint8_t* data, size_t length, TVideoFragment& fragment)
{
    if (!data || length < 10 || (data[0] != video::kKeyFragment && data[0] != video::kFragment))
        return false;
    const uint16_t payload = uint16_t(data[7] << 8 | data[8]);
    // an index outside 1..count, or more than a slot holds, is no fragment of ours
    if (length < size_t(video::kHeaderSize) + payload || payload > video::kMaxPayload || data[4] == 0 ||
        data[3] == 0 || data[3] > data[4])
        return false;
    fragment = TVideoFragment{};
    fragment.key = data[0] == video::kKeyFragment;
    fragment.packetNr = uint16_t(data[1] << 8 | data[2]);
    fragment.index = data[3];
    fragment.count = data[4];
    fragment.rttMs = uint16_t(data[5] << 8 | data[6]);
    fragment.length = payload;
    fragment.payload = data + video::kHeaderSize;
    return true;
}

void CVideoRx::ClearSlots()
{
    for (Slot& slot : m_slots)
        slot.occupied = false;
    m_current = 0;
}

void CVideoRx::Deliver(const TVideoFragment& fragment, int missing, bool first)
{
    TVideoFragment out = fragment;
    out.missing = missing;
    out.first = first;
    if (m_deliver)
        m_deliver(m_target, out);
}

// Starts over at this packet, dropping what is held. The first mark makes the assembler discard
// its unfinished frame.
void CVideoRx::Reset(const TVideoFragment& fragment)
{
    ClearSlots();
    m_expected = fragment.packetNr + 1;
    m_first = false;
    Deliver(fragment, 0, true);
}

// Packet m_expected + d, for d from 1 to 4, belongs in slot (m_current + d - 1) % 4. Both members
// must therefore move forward together. Payloads must fit a slot, which Parse checks.
void CVideoRx::OnPacket(const TVideoFragment& fragment)
{
    if (m_slots.empty())
        return;
    if (m_first) {
        Reset(fragment);
        return;
    }
    // plain integers: the step from 65535 to 0 is a jump back, and resets
    const int d = int(fragment.packetNr) - m_expected;
    if (d > 8 || d < -8) {
        Reset(fragment);
    } else if (d >= 5) {
        // The window is exceeded, so the gaps are given up. With 10 expected, 12 held and 15
        // arriving, 12 goes out with 2 missing (10 and 11), then 15 with 2 missing (13 and 14),
        // and 16 is expected next.
        int lastDelivered = m_expected - 1;
        for (int k = 1; k <= 4; ++k) {
            Slot& slot = m_slots[size_t((m_current + k - 1) % 4)];
            if (!slot.occupied)
                continue;
            const int number = m_expected + k;
            Deliver(slot.fragment, number - lastDelivered - 1, false);
            lastDelivered = number;
        }
        Deliver(fragment, int(fragment.packetNr) - lastDelivered - 1, false);
        ClearSlots();
        m_expected = fragment.packetNr + 1;
    } else if (d >= 1) {
        Slot& slot = m_slots[size_t((m_current + d - 1) % 4)];
        slot.fragment = fragment;
        // The caller's buffer may be gone by the time of delivery, so the slot keeps its own
        // bytes. A duplicate lands in the same slot and is delivered once.
        std::memcpy(slot.payload, fragment.payload, fragment.length);
        slot.fragment.payload = slot.payload;
        slot.occupied = true;
    } else if (d == 0) {
        Deliver(fragment, 0, false);
        ++m_expected;
        // the slot at the current place holds the next expected packet
        for (;;) {
            Slot& slot = m_slots[size_t(m_current)];
            // Moves on even when the slot is empty, matching the step of m_expected for the packet
            // just delivered.
            m_current = (m_current + 1) % 4;
            if (!slot.occupied)
                break;
            slot.occupied = false;
            Deliver(slot.fragment, 0, false);
            ++m_expected;
        }
    }
    // -8 <= d < 0: too late
}

// --- frame assembler

void CVideoFrameAssembler::Init(void* target, FrameCallback frame)
{
    m_target = target;
    m_callback = frame;
    m_enabled = true;
    m_waitingForKey = true;
    m_started = false;
}

// The frame buffer is reused, so the pointer is valid during the callback only.
void CVideoFrameAssembler::Deliver(size_t length, bool key)
{
    m_started = false;
    if (m_callback)
        m_callback(m_target, m_frame.data(), length, key);
}

// Expects fragments in the order CVideoRx delivers them. A frame that breaks a check is dropped
// whole and the next first fragment starts anew.
void CVideoFrameAssembler::OnFragment(const TVideoFragment& f)
{
    if (!m_enabled)
        return;
    const bool startsKeyFrame = f.index == 1 && f.key;
    // Later frames build on lost data, so after a gap only the first fragment of a key frame lets
    // the stream go on; a later fragment of a key frame is not enough.
    if (f.first || f.missing > 0) {
        m_started = false;
        m_waitingForKey = !startsKeyFrame;
    } else if (m_waitingForKey && startsKeyFrame) {
        m_waitingForKey = false;
    }
    if (m_waitingForKey)
        return;
    if (f.count == 1) {
        std::memcpy(m_frame.data(), f.payload, f.length);
        Deliver(f.length, f.key);
        return;
    }
    if (f.index == 1) {
        std::fill(m_received, m_received + 255, false);
        m_started = true;
        m_firstNr = f.packetNr;
        // Gives the place of the others: with 461 bytes, fragment 3 goes to offset 922.
        m_fragmentLength = f.length;
        m_count = f.count;
        std::memcpy(m_frame.data(), f.payload, f.length);
        m_received[0] = true;
        return;
    }
    if (!m_started)
        return;
    const size_t offset = size_t(f.index - 1) * m_fragmentLength;
    // a fragment that would not fit the frame buffer drops the frame
    if (f.count != m_count || offset + f.length > m_frame.size()) {
        m_started = false;
        return;
    }
    if (f.index < f.count) {
        // Fragments of one frame have consecutive numbers, so if the first is 40 the third must be
        // 42. The cast keeps this true across the wrap to 0.
        if (f.packetNr != uint16_t(m_firstNr + f.index - 1) || f.length != m_fragmentLength) {
            m_started = false;
            return;
        }
        std::memcpy(m_frame.data() + offset, f.payload, f.length);
        m_received[f.index - 1] = true;
        return;
    }
    // The last fragment completes the frame, so all before it must be there. With 78 bytes at
    // offset 922 the frame is 1000 long.
    for (int i = 0; i < f.count - 1; ++i)
        if (!m_received[i]) {
            m_started = false;
            return;
        }
    std::memcpy(m_frame.data() + offset, f.payload, f.length);
    Deliver(offset + f.length, f.key);
}
