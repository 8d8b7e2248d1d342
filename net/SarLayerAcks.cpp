// The reliable layer's sending part: repetition and acknowledgements.
#include "net/SarLayer.h"

#include "framework/ByteOrder.h"

#include <climits>

// --- retransmission -------------------------------------------------------------

void CSarLayer::OnTimer()
{
    // Read once, so that the whole round compares and reschedules against one time.
    const uint32_t now = Now();
    // The lowest key possible: LookupGE then begins at the first stored packet, and the walk meets
    // each connection's packets together, in order of number.
    PacketKey key(0, LLONG_MIN);
    TTxPacket packet;
    bool found = m_packets.LookupGE(key, packet);
    while (found) {
        const uint64_t connection = key.first;
        TTxConnection state;
        if (!FindConnection(connection, state)) {
            // Packets never outlive their connection's state; should one
            // appear, it can go.
            DiscardConnection(connection);
            // The last possible id has no successor: connection + 1 would wrap to 0 and start the
            // walk over.
            if (connection == UINT64_MAX)
                break;
            key = PacketKey(connection + 1, LLONG_MIN);
            found = m_packets.LookupGE(key, packet);
            continue;
        }
        // While a Reset awaits its ResetAck, only packet 1, the Reset itself, is repeated. The
        // signed difference survives the wrap: due 5 with now 0xFFFFFFF6 gives 15, so the packet
        // still waits, where a plain comparison would call it overdue.
        const bool skip = (state.resetPending && key.second != 1) ||
                          static_cast<int32_t>(packet.due - now) >= 0; // compared across the clock's wrap
        if (!skip) {
            ++packet.retransmissions;
            // Counted before the comparison: with a limit of 5 a packet is repeated four times,
            // and its fifth expiry takes the connection down. The walk then resumes at the next
            // connection, whatever GoDown left of this one.
            if (packet.retransmissions >= m_maxRetransmissions) {
                GoDown(connection, eTooManyRetransmissions);
                if (connection == UINT64_MAX)
                    break;
                key = PacketKey(connection + 1, LLONG_MIN);
                found = m_packets.LookupGE(key, packet);
                continue;
            }
            packet.due = now + m_retransmissionTime - kRepeatEarlyMs;
            // A repeated packet carries the newest AckId, not the one it was first sent with. A
            // pending Reset is left alone, because its AckId field holds the reset id that the
            // ResetAck must echo.
            if (!state.resetPending && packet.length >= m_headerOffset + kHeaderSize)
                StoreBe16(packet.buffer + m_headerOffset + SarWire::kAckIdOffset, state.piggyAckId);
            // The record in hand is a copy; without writing it back the new due time and the count
            // would be lost. It is stored before sending, so that whatever the transport sets off
            // finds it current.
            m_packets.Insert(key, packet);
            TransportTx(connection, packet.buffer, packet.length);
        }
        found = m_packets.LookupNext(key, packet);
    }
}

// Sends every stored packet of the connection, as after its ResetAck.
void CSarLayer::SendWaiting(uint64_t connection, uint32_t now)
{
    PacketKey key(connection, LLONG_MIN);
    TTxPacket packet;
    for (bool found = m_packets.LookupGE(key, packet); found && key.first == connection;
         found = m_packets.LookupNext(key, packet)) {
        // Looked up for each packet, so that the loop ends if the connection went during a send,
        // and a newer piggyAckId is picked up.
        TTxConnection state;
        if (!FindConnection(connection, state))
            break;
        // The retransmission count stays as it is: this sending does not use up one of the
        // packet's repetitions.
        packet.due = now + m_retransmissionTime - kRepeatEarlyMs;
        if (packet.length >= m_headerOffset + kHeaderSize)
            StoreBe16(packet.buffer + m_headerOffset + SarWire::kAckIdOffset, state.piggyAckId);
        m_packets.Insert(key, packet);
        TransportTx(connection, packet.buffer, packet.length);
    }
}

// --- acknowledgements -----------------------------------------------------------

void CSarLayer::RetryHeld(uint64_t connection, uint32_t count)
{
    // Sends up to count held messages, lowest key first. A refusal by MessageForTransmission ends
    // the loop with the record still in place, so later messages cannot overtake it.
    while (count-- > 0) {
        HeldKey key(connection, 0);
        TTxMessage message;
        if (!m_messages.LookupGE(key, message) || key.first != connection)
            return;
        if (!MessageForTransmission(connection, message.buffer, message.length, message.v2, true))
            return;
        // The record may have gone with the connection during the call-backs.
        TTxMessage still;
        // The record is freed only after the message was taken, and through a fresh lookup:
        // freeing the buffer of the earlier copy could free it twice.
        if (m_messages.Lookup(key, still)) {
            m_pool.Free(still.buffer, still.pages);
            m_messages.Remove(key);
            TTxConnection state;
            if (FindConnection(connection, state) && state.heldCount > 0) {
                --state.heldCount;
                SaveConnection(connection, state);
            }
        }
    }
}

// Ends the Reset handshake: removes packet 1, then sends what was stored behind it. The ResetAck
// must name packet 1 and the current reset id, so a repeated or outdated one changes nothing.
void CSarLayer::OnResetAck(uint64_t connection, uint16_t mesId, uint16_t resetId)
{
    TTxConnection state;
    if (!FindConnection(connection, state))
        return;
    if (!state.resetPending || mesId != 1 || resetId != state.resetId)
        return;
    state.resetPending = false;
    bool removed = false;
    TTxPacket packet;
    if (m_packets.Lookup(PacketKey(connection, 1), packet)) {
        m_pool.Free(packet.buffer, packet.pages);
        m_packets.Remove(PacketKey(connection, 1));
        removed = true;
    }
    // Must come before sending: while the stored state says resetPending, OnDataAck and OnGroupAck
    // ignore the answers to the packets sent next.
    SaveConnection(connection, state);
    SendWaiting(connection, Now());
    AfterAcknowledgement(connection, removed ? 1 : 0);
}

void CSarLayer::OnDataAck(uint64_t connection, uint16_t ackId)
{
    TTxConnection state;
    if (!FindConnection(connection, state) || state.resetPending)
        return;
    // Widens the 16-bit id with the upper bits of lastSent. If that number is not stored, the
    // previous turn is tried: with lastSent 0x10002 and ackId 0xFFFE, 0x1FFFE is not found and
    // 0xFFFE is used.
    uint64_t candidate = (state.lastSent & ~uint64_t{0xFFFF}) | ackId;
    TTxPacket packet;
    bool removed = false;
    if (!m_packets.Lookup(PacketKey(connection, static_cast<int64_t>(candidate)), packet) &&
        candidate >= 0x10000)
        candidate -= 0x10000;
    if (m_packets.Lookup(PacketKey(connection, static_cast<int64_t>(candidate)), packet)) {
        m_pool.Free(packet.buffer, packet.pages);
        m_packets.Remove(PacketKey(connection, static_cast<int64_t>(candidate)));
        removed = true;
        // Every packet below the lowest one outstanding is acknowledged, one way
        // or the other: the window counts from there. Else a GroupAck lost
        // before a DataAck for the same packets would close the window for good.
        int64_t lowest;
        // With 7 to 9 outstanding, acknowledging 8 leaves 7 lowest and the base at 6;
        // acknowledging 7 next leaves 9 lowest and moves the base to 8. The base only moves
        // forward.
        const uint64_t base =
            LowestOutstanding(connection, lowest) ? static_cast<uint64_t>(lowest) - 1 : state.lastSent;
        if (base > state.lastGroupAcked) {
            state.lastGroupAcked = base;
            SaveConnection(connection, state);
        }
    }
    AfterAcknowledgement(connection, removed ? 1 : 0);
}

// Acknowledges the packets up to and including ackId, and frees them. An id outside the range from
// the lowest outstanding to the last sent is ignored.
void CSarLayer::OnGroupAck(uint64_t connection, uint16_t ackId)
{
    TTxConnection state;
    if (!FindConnection(connection, state))
        return;
    // Only the ResetAck may take the Reset packet away: a GroupAck (often just
    // the AckId of a peer's data packet, possibly from before our Reset) would
    // leave the connection waiting for a ResetAck nothing asks for any more.
    if (state.resetPending)
        return;
    int64_t lowest;
    if (!LowestOutstanding(connection, lowest))
        return;
    const uint64_t low = static_cast<uint64_t>(lowest);
    const uint16_t lo = static_cast<uint16_t>(low);
    const uint16_t hi = static_cast<uint16_t>(state.lastSent);
    uint64_t number;
    // The outstanding range crosses a multiple of 65536. With low 0xFFFE and lastSent 0x10003,
    // ackId 0xFFFF becomes 0xFFFF, ackId 2 becomes 0x10002, and 0x8000 lies in neither part and is
    // dropped.
    if (lo > hi) {
        if (ackId >= lo)
            number = (low & ~uint64_t{0xFFFF}) | ackId;
        else if (ackId <= hi)
            number = (state.lastSent & ~uint64_t{0xFFFF}) | ackId;
        else
            return;
    } else {
        if (ackId < lo || ackId > hi)
            return;
        number = (state.lastSent & ~uint64_t{0xFFFF}) | ackId;
    }

    if (number == state.lastGroupAcked) {
        AfterAcknowledgement(connection, 0);
        return;
    }
    state.lastGroupAcked = number;
    SaveConnection(connection, state);
    uint32_t k = 0;
    PacketKey key(connection, LLONG_MIN);
    TTxPacket packet;
    // Each removal makes the next packet the first one at or above the key, so LookupGE is simply
    // repeated.
    while (m_packets.LookupGE(key, packet) && key.first == connection &&
           static_cast<uint64_t>(key.second) <= number) {
        m_pool.Free(packet.buffer, packet.pages);
        m_packets.Remove(key);
        ++k;
    }
    AfterAcknowledgement(connection, k);
}

// Called by the receiver as its sequence advances. The id goes out in the AckId field of packets
// that OnTimer and SendWaiting send later.
void CSarLayer::SetRxAckId(uint64_t connection, uint16_t ackId)
{
    TTxConnection state = GetConnection(connection);
    state.piggyAckId = ackId;
    SaveConnection(connection, state);
}
