#include "net/SarReceiver.h"

#include "net/SarLayer.h"
#include "net/SarPlatform.h"

#include <cstring>

namespace {

constexpr uint32_t kControlBuffer = 512;
// A gap this far behind the next expected MesId (modulo 2^16) means old.
constexpr uint16_t kOldDistance = 32767;

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

} // namespace

template <typename... Args> void SarReceiver::Trace(const char* format, const Args&... args)
{
    if (!SarPlatform::TraceOn(m_trace))
        return;
    CString text;
    text.Format(format, args...);
    SarPlatform::TraceText(m_trace, text);
}

SarReceiver::SarReceiver()
{
    m_heldMemory.Attach(m_held);
}

void SarReceiver::Init(CQuvBase* trace, CSarLayer* owner, void* user, SarDeliverFn deliver, uint32_t headerOffset,
                       uint32_t holdSpan)
{
    Reset();
    m_trace = trace;
    m_owner = owner;
    m_user = user;
    m_deliver = deliver;
    m_headerOffset = headerOffset;
    m_holdSpan = holdSpan == 0 ? 1 : holdSpan;
    m_initialised = true;
}

void SarReceiver::Reset()
{
    HeldKey key;
    TRxFragment fragment;
    while (m_held.GetFirst(key, fragment)) {
        m_pool.Free(fragment.buffer, fragment.pages);
        m_held.Remove(key);
    }
    m_connections.RemoveAll();
}

void SarReceiver::DropHeld(uint64_t connection)
{
    HeldKey key(connection, INT32_MIN);
    TRxFragment fragment;
    while (m_held.LookupGE(key, fragment) && key.first == connection) {
        m_pool.Free(fragment.buffer, fragment.pages);
        m_held.Remove(key);
    }
}

void SarReceiver::Close(uint64_t connection)
{
    DropHeld(connection);
    m_connections.Remove(connection);
    Trace("[SAR %I64u] SarReceiver::Close() still %d 4k pages in use", connection,
          static_cast<int>(m_pool.GetPagesInUse()));
}

uint32_t SarReceiver::GetHeldCount(uint64_t connection)
{
    uint32_t count = 0;
    HeldKey key(connection, INT32_MIN);
    TRxFragment fragment;
    for (bool found = m_held.LookupGE(key, fragment); found && key.first == connection;
         found = m_held.LookupNext(key, fragment))
        ++count;
    return count;
}

bool SarReceiver::IsHeld(uint64_t connection, uint16_t mesId)
{
    TRxFragment fragment;
    return m_held.Lookup(HeldKey(connection, mesId), fragment);
}

bool SarReceiver::Hold(uint64_t connection, uint16_t mesId, const uint8_t* payload, uint32_t length, bool complete)
{
    TRxFragment fragment{};
    fragment.buffer = m_pool.Alloc(length, fragment.length, fragment.pages);
    if (fragment.buffer == nullptr)
        return false;
    std::memcpy(fragment.buffer, payload, length);
    fragment.length = length;
    fragment.complete = complete;
    if (m_held.Insert(HeldKey(connection, mesId), fragment) == 0) {
        m_pool.Free(fragment.buffer, fragment.pages);
        return false;
    }
    return true;
}

void SarReceiver::DeliverRxMes(uint64_t connection, uintptr_t carrierArg, const uint8_t* message, uint32_t length,
                               bool first)
{
    Trace("[SAR %I64u] DeliverRxMes() size %3u", connection, length);
    if (m_deliver != nullptr)
        m_deliver(m_user, connection, carrierArg, message, length, first);
}

void SarReceiver::SendControl(uint64_t connection, const uint8_t* bytes, uint32_t n)
{
    if (n + m_headerOffset > kControlBuffer)
        return;
    uint8_t buffer[kControlBuffer];
    std::memset(buffer, 0, m_headerOffset);
    std::memcpy(buffer + m_headerOffset, bytes, n);
    m_owner->TransportTx(connection, buffer, n + m_headerOffset);
}

void SarReceiver::Answer(uint64_t connection, uint8_t flags, uint16_t value, bool v2)
{
    const uint8_t bytes[3] = {static_cast<uint8_t>(flags | (v2 ? CSarLayer::kV2 : 0)),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    SendControl(connection, bytes, sizeof bytes);
}

bool SarReceiver::Reassemble(uint64_t connection, uintptr_t carrierArg)
{
    for (;;) {
        // Looked up afresh each round: a delivery's call-back may have closed or
        // reset the connection.
        TRxConnection state;
        if (!m_connections.Lookup(connection, state))
            return true;
        const uint16_t start = static_cast<uint16_t>(state.lastInSeq + 1);
        uint32_t total = 0;
        uint32_t count = 0;
        uint16_t mesId = start;
        bool complete = false;
        TRxFragment fragment;
        while (count <= 0xFFFF && m_held.Lookup(HeldKey(connection, mesId), fragment)) {
            total += fragment.length;
            ++count;
            if (fragment.complete) {
                complete = true;
                break;
            }
            ++mesId;
        }
        if (!complete)
            return true;
        uint32_t length = 0;
        uint32_t pages = 0;
        uint8_t* message = m_pool.Alloc(total, length, pages);
        if (message == nullptr)
            return false;
        for (uint16_t id = start;; ++id) {
            m_held.Lookup(HeldKey(connection, id), fragment);
            std::memcpy(message + length, fragment.buffer, fragment.length);
            length += fragment.length;
            m_pool.Free(fragment.buffer, fragment.pages);
            m_held.Remove(HeldKey(connection, id));
            if (id == mesId)
                break;
        }
        state.lastInSeq = mesId;
        const bool first = !state.firstDelivered;
        state.firstDelivered = true;
        m_connections.Insert(connection, state);
        DeliverRxMes(connection, carrierArg, message, length, first);
        m_pool.Free(message, pages);
    }
}

void SarReceiver::TransportRx(uint64_t connection, uintptr_t carrierArg, const uint8_t* packet, uint32_t length)
{
    if (!m_initialised || packet == nullptr || length < m_headerOffset)
        return;
    const uint32_t n = length - m_headerOffset;
    if (n < 3 || n == 4)
        return;
    const uint8_t* header = packet + m_headerOffset;
    TRxConnection state{};
    if (!m_connections.Lookup(connection, state))
        state = TRxConnection{};
    const uint8_t flags = header[0];
    const uint16_t mesId = Get16(header + 1);
    const uint16_t ackId = n >= 5 ? Get16(header + 3) : 0;
    const bool v2 = (flags & CSarLayer::kV2) != 0;

    if (flags & (CSarLayer::kDataAck | CSarLayer::kGroupAck)) {
        Trace("[SAR %I64u] TransportRx() size %3u           AckId=%3hu Flags[%s]", connection, length, mesId,
              SarFlagsText(flags, false).GetString());
    } else {
        Trace("[SAR %I64u] TransportRx() size %3u MesId=%3hu AckId=%3hu Flags[%s]", connection, length, mesId,
              ackId, SarFlagsText(flags, false).GetString());
    }

    if (n == 3 && ((flags & CSarLayer::kDataAck) != 0) == ((flags & CSarLayer::kGroupAck) != 0))
        return;
    if (n == 5 && !(flags & CSarLayer::kResetAck))
        return;

    if (flags & CSarLayer::kDataAck) {
        m_owner->OnDataAck(connection, mesId);
        return;
    }
    if (flags & CSarLayer::kGroupAck) {
        m_owner->OnGroupAck(connection, mesId);
        return;
    }

    const uint8_t* payload = header + CSarLayer::kHeaderSize;
    const uint32_t payloadLength = n >= CSarLayer::kHeaderSize ? n - CSarLayer::kHeaderSize : 0;
    const uint8_t resetAck[5] = {static_cast<uint8_t>(CSarLayer::kResetAck | (v2 ? CSarLayer::kV2 : 0)), header[1],
                                 header[2], header[3], header[4]};

    if (flags & CSarLayer::kReset) {
        if (mesId != 1)
            return;
        if (state.started && ackId == state.peerResetId) {
            SendControl(connection, resetAck, sizeof resetAck);
            return;
        }
        const bool fragment = (flags & CSarLayer::kFragment) != 0;
        DropHeld(connection);
        // Without memory for the first fragment the Reset stays unanswered and
        // comes again: accepting it would lose the fragment for good.
        if (fragment && !Hold(connection, 1, payload, payloadLength, false))
            return;
        state.peerResetId = ackId;
        state.started = true;
        state.firstDelivered = !fragment;
        state.lastInSeq = fragment ? 0 : 1;
        if (m_connections.Insert(connection, state) == 0) {
            DropHeld(connection);
            return;
        }
        SendControl(connection, resetAck, sizeof resetAck);
        // Our data packets acknowledge in sequence from the new start on; an
        // AckId of the previous sequence would acknowledge packets of ours the
        // peer never saw.
        m_owner->SetRxAckId(connection, state.lastInSeq);
        if (!fragment)
            DeliverRxMes(connection, carrierArg, payload, payloadLength, true);
        return;
    }

    if (flags & CSarLayer::kResetAck) {
        m_connections.Insert(connection, state);
        m_owner->OnResetAck(connection, mesId, ackId);
        return;
    }

    // A data packet.
    if (!state.started) {
        m_connections.Insert(connection, state);
        return;
    }
    uint16_t expected = static_cast<uint16_t>(state.lastInSeq + 1);
    if (static_cast<uint16_t>(mesId - expected) > kOldDistance || IsHeld(connection, mesId)) {
        Answer(connection, CSarLayer::kDataAck, mesId, v2);
        return;
    }

    m_owner->OnGroupAck(connection, ackId);
    // The acknowledgement may have completed a close, which forgets this side.
    if (!m_connections.Lookup(connection, state))
        return;
    expected = static_cast<uint16_t>(state.lastInSeq + 1);
    const bool complete = (flags & CSarLayer::kCompleteData) != 0;

    if (mesId == expected && complete && !IsHeld(connection, static_cast<uint16_t>(expected + 1))) {
        state.lastInSeq = mesId;
        const bool first = !state.firstDelivered;
        state.firstDelivered = true;
        m_connections.Insert(connection, state);
        Answer(connection, CSarLayer::kGroupAck, mesId, v2);
        m_owner->SetRxAckId(connection, mesId);
        DeliverRxMes(connection, carrierArg, payload, payloadLength, first);
        return;
    }

    // Packets further ahead than the window are not kept: the sender repeats
    // them, and by then the gap before them has closed.
    if (static_cast<uint16_t>(mesId - expected) >= m_holdSpan)
        return;
    const uint16_t before = state.lastInSeq;
    if (!Hold(connection, mesId, payload, payloadLength, complete))
        return; // unanswered: it comes again
    const bool joined = Reassemble(connection, carrierArg);
    if (!m_connections.Lookup(connection, state))
        return;
    if (!joined && IsHeld(connection, mesId)) {
        // No memory to join the message: give this packet up unanswered, so that
        // its repetition tries again.
        TRxFragment fragment;
        m_held.Lookup(HeldKey(connection, mesId), fragment);
        m_pool.Free(fragment.buffer, fragment.pages);
        m_held.Remove(HeldKey(connection, mesId));
        if (state.lastInSeq == before)
            return;
    }
    if (mesId == expected || state.lastInSeq != before) {
        Answer(connection, CSarLayer::kGroupAck, state.lastInSeq, v2);
        m_owner->SetRxAckId(connection, state.lastInSeq);
    } else {
        Answer(connection, CSarLayer::kDataAck, mesId, v2);
    }
}
