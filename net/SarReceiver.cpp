/*
 * Puts the packets of each connection back in sequence and hands whole messages to the deliver
 * call-back. TransportRx checks the header and passes acknowledgements to the sender, a Reset to
 * OnReset and the rest to OnData, which delivers a whole message in sequence directly and leaves
 * others to HoldAndJoin and Reassemble. Handlers work on a copy of the connection's state: changes
 * are stored before a delivery, and the state is looked up again after a call that may have closed
 * the connection. Init must come first, as packets are dropped until then.
 */
#include "net/SarReceiver.h"

#include "framework/ByteOrder.h"
#include "net/SarPlatform.h"
#include "net/SarWire.h"

#include <cstring>

using namespace SarWire;

namespace {

// Room for a control packet behind the largest carrier prefix the owners use.
constexpr uint32_t kControlBuffer = 512;
// A MesId this far behind the next one expected (modulo 2^16) or more is an
// old packet repeated, not one far ahead: half the 16-bit circle each way.
constexpr uint16_t kOldDistance = 32767;
// A message joins at most this many fragments: one whole turn of the MesIds.
constexpr uint32_t kMaxFragments = 0xFFFF;

} // namespace

SarReceiver::SarReceiver()
{
    // Attach wants empty tables, so it runs here, before anything can be inserted.
    m_heldMemory.Attach(m_held);
    m_connectionMemory.Attach(m_connections);
}

void SarReceiver::Init(CQuvBase* trace, ISarSender* sender, void* user, SarDeliverFn deliver,
                       uint32_t headerOffset, uint32_t heldBudget)
{
    // A second Init starts afresh: buffers held from earlier use go back to the pool.
    Reset();
    m_trace = trace;
    m_sender = sender;
    m_user = user;
    m_deliver = deliver;
    m_headerOffset = headerOffset;
    // Even an empty payload takes one page, so a budget of 0 could hold nothing and no fragmented
    // message would ever be joined.
    m_heldBudget = heldBudget == 0 ? 1 : heldBudget;
    m_initialised = true;
}

void SarReceiver::Reset()
{
    HeldKey key;
    TRxFragment fragment;
    // The table holds only pointers to the buffers, so each is freed before its record goes.
    while (m_held.GetFirst(key, fragment)) {
        m_pool.Free(fragment.buffer, fragment.pages);
        m_held.Remove(key);
    }
    m_connections.RemoveAll();
}

void SarReceiver::DropHeld(uint64_t connection)
{
    // The lowest second key, so that LookupGE finds the connection's first held packet; after each
    // removal it finds the next.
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
    SarPlatform::Trace(m_trace, "[SAR %I64u] SarReceiver::Close() still %d 4k pages in use", connection,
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

uint32_t SarReceiver::GetHeldPages(uint64_t connection)
{
    TRxConnection state;
    return m_connections.Lookup(connection, state) ? state.heldPages : 0;
}

bool SarReceiver::IsHeld(uint64_t connection, uint16_t mesId)
{
    TRxFragment fragment;
    return m_held.Lookup(HeldKey(connection, mesId), fragment);
}

// Copies the payload, since the packet belongs to the caller, and returns the pages taken. 0 can
// only mean failure, because the smallest block is one page. Adding the pages to heldPages is left
// to the caller.
uint32_t SarReceiver::Hold(uint64_t connection, uint16_t mesId, const uint8_t* payload, uint32_t length,
                           bool complete)
{
    TRxFragment fragment{};
    fragment.buffer = m_pool.Alloc(length, fragment.length, fragment.pages);
    if (fragment.buffer == nullptr)
        return 0;
    std::memcpy(fragment.buffer, payload, length);
    fragment.length = length;
    fragment.complete = complete;
    if (m_held.Insert(HeldKey(connection, mesId), fragment) == 0) {
        m_pool.Free(fragment.buffer, fragment.pages);
        return 0;
    }
    return fragment.pages;
}

// Returns the pages freed, or 0 if nothing was held; the caller must take them off heldPages,
// which is not touched here.
uint32_t SarReceiver::Release(uint64_t connection, uint16_t mesId)
{
    TRxFragment fragment;
    if (!m_held.Lookup(HeldKey(connection, mesId), fragment))
        return 0;
    m_pool.Free(fragment.buffer, fragment.pages);
    m_held.Remove(HeldKey(connection, mesId));
    return fragment.pages;
}

void SarReceiver::DeliverRxMes(uint64_t connection, uintptr_t carrierArg, const uint8_t* message,
                               uint32_t length, bool first)
{
    SarPlatform::Trace(m_trace, "[SAR %I64u] DeliverRxMes() size %3u", connection, length);
    if (m_deliver != nullptr)
        m_deliver(m_user, connection, carrierArg, message, length, first);
}

// Puts the bytes behind a zeroed prefix of m_headerOffset bytes, the carrier's room. What does not
// fit the buffer is dropped.
void SarReceiver::SendControl(uint64_t connection, const uint8_t* bytes, uint32_t n)
{
    if (n + m_headerOffset > kControlBuffer)
        return;
    uint8_t buffer[kControlBuffer];
    std::memset(buffer, 0, m_headerOffset);
    std::memcpy(buffer + m_headerOffset, bytes, n);
    m_sender->SendControl(connection, buffer, n + m_headerOffset);
}

void SarReceiver::Answer(uint64_t connection, uint8_t flags, uint16_t value, bool v2)
{
    uint8_t bytes[kAckSize] = {static_cast<uint8_t>(flags | (v2 ? eV2 : 0))};
    StoreBe16(bytes + 1, value);
    SendControl(connection, bytes, sizeof bytes);
}

// Joins and delivers messages from the head of the sequence until the next one is incomplete.
// False means only that there was no memory for a joined message; its fragments then stay held.
bool SarReceiver::Reassemble(uint64_t connection, uintptr_t carrierArg)
{
    for (;;) {
        // Looked up afresh each round: a delivery's call-back may have closed or
        // reset the connection.
        TRxConnection state;
        if (!m_connections.Lookup(connection, state))
            return true;
        // With lastInSeq 3, a held fragment 4 and a completing 5, the message runs from 4 to 5,
        // lastInSeq becomes 5 and the next round starts at 6. After 65535 the number wraps to 0.
        const uint16_t start = static_cast<uint16_t>(state.lastInSeq + 1);
        uint32_t total = 0;
        uint32_t count = 0;
        uint16_t mesId = start;
        bool complete = false;
        TRxFragment fragment;
        // The count bounds the walk: with every number held and none complete, it would go round
        // the 16-bit circle without end.
        while (count <= kMaxFragments && m_held.Lookup(HeldKey(connection, mesId), fragment)) {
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
        uint32_t freed = 0;
        // Alloc set length to 0, and it now serves as the write position. The loop ends on
        // equality, because the range may wrap: from 65534 to 1 a less-than test would fail at
        // once.
        for (uint16_t id = start;; ++id) {
            m_held.Lookup(HeldKey(connection, id), fragment);
            std::memcpy(message + length, fragment.buffer, fragment.length);
            length += fragment.length;
            freed += Release(connection, id);
            if (id == mesId)
                break;
        }
        // Held at 0, as the unsigned count would otherwise wrap to a huge value and block further
        // holding.
        state.heldPages = state.heldPages > freed ? state.heldPages - freed : 0;
        state.lastInSeq = mesId;
        const bool first = !state.firstDelivered;
        state.firstDelivered = true;
        // Stored before the delivery, so that a packet coming in during the call-back meets the
        // advanced sequence and the message is not delivered twice.
        m_connections.Insert(connection, state);
        DeliverRxMes(connection, carrierArg, message, length, first);
        // The joined message lives only as long as the call-back; a receiver must copy what it
        // keeps.
        m_pool.Free(message, pages);
    }
}

void SarReceiver::TransportRx(uint64_t connection, uintptr_t carrierArg, const uint8_t* packet,
                              uint32_t length)
{
    if (!m_initialised || packet == nullptr || length < m_headerOffset)
        return;
    const uint32_t n = length - m_headerOffset;
    // Only an acknowledgement may be shorter than the full header, and it has exactly kAckSize
    // bytes; the length between the two fits neither.
    if (n < kAckSize || n == kAckSize + 1)
        return;
    const uint8_t* header = packet + m_headerOffset;
    TRxConnection state{};
    if (!m_connections.Lookup(connection, state))
        state = TRxConnection{};
    const uint8_t flags = header[0];
    const uint16_t mesId = LoadBe16(header + 1);
    const uint16_t ackId = n >= kHeaderSize ? LoadBe16(header + kAckIdOffset) : 0;

    if (flags & (eDataAck | eGroupAck)) {
        SarPlatform::Trace(m_trace, "[SAR %I64u] TransportRx() size %3u           AckId=%3hu Flags[%s]",
                           connection, length, mesId, FlagsText(flags, false).GetString());
    } else {
        SarPlatform::Trace(m_trace, "[SAR %I64u] TransportRx() size %3u MesId=%3hu AckId=%3hu Flags[%s]",
                           connection, length, mesId, ackId, FlagsText(flags, false).GetString());
    }

    // An acknowledgement is exactly one of the two kinds; a 5-byte packet is a ResetAck.
    if (n == kAckSize && ((flags & eDataAck) != 0) == ((flags & eGroupAck) != 0))
        return;
    if (n == kHeaderSize && !(flags & eResetAck))
        return;
    // An acknowledgement carries the number it acknowledges where other packets have their MesId,
    // so mesId is what goes to the sender.
    if (flags & eDataAck) {
        m_sender->OnDataAck(connection, mesId);
        return;
    }
    if (flags & eGroupAck) {
        m_sender->OnGroupAck(connection, mesId);
        return;
    }
    // Packets of kAckSize have all left by now, so the full header is present from here on and the
    // handlers may read its AckId.
    const uint8_t* payload = header + kHeaderSize;
    const uint32_t payloadLength = n >= kHeaderSize ? n - kHeaderSize : 0;
    if (flags & eReset) {
        OnReset(connection, carrierArg, header, payload, payloadLength, state);
        return;
    }
    if (flags & eResetAck) {
        m_connections.Insert(connection, state);
        m_sender->OnResetAck(connection, mesId, ackId);
        return;
    }
    OnData(connection, carrierArg, header, payload, payloadLength, state);
}

void SarReceiver::OnReset(uint64_t connection, uintptr_t carrierArg, const uint8_t* header,
                          const uint8_t* payload, uint32_t payloadLength, TRxConnection state)
{
    const uint8_t flags = header[0];
    const uint16_t ackId = LoadBe16(header + kAckIdOffset);
    // Echoes the Reset's MesId and AckId bytes unchanged: the peer's OnResetAck accepts the answer
    // only if both match.
    const uint8_t resetAck[kHeaderSize] = {static_cast<uint8_t>(eResetAck | (flags & eV2)), header[1],
                                           header[2], header[3], header[4]};
    if (LoadBe16(header + 1) != 1)
        return;
    // The same Reset again, as when its ResetAck was lost: it is only answered once more. Starting
    // over would drop held packets and deliver the first message twice.
    if (state.started && ackId == state.peerResetId) {
        SendControl(connection, resetAck, sizeof resetAck);
        return;
    }
    const bool fragment = (flags & eFragment) != 0;
    // Packets held from the previous sequence use the same numbers and would be joined into the
    // new messages.
    DropHeld(connection);
    state.heldPages = 0;
    // Without room for the first fragment the Reset stays unanswered and
    // comes again: accepting it would lose the fragment for good.
    if (fragment) {
        if (CSarPagePool::PagesFor(payloadLength) > m_heldBudget)
            return;
        state.heldPages = Hold(connection, 1, payload, payloadLength, false);
        if (state.heldPages == 0)
            return;
    }
    state.peerResetId = ackId;
    state.started = true;
    // A whole message is number 1 and is delivered below, so the sequence stands at 1. A first
    // fragment is only held, so it stands at 0 and Reassemble will begin with 1.
    state.firstDelivered = !fragment;
    state.lastInSeq = fragment ? 0 : 1;
    // Without a stored state the Reset stays unanswered, and the peer's repetition tries again.
    if (m_connections.Insert(connection, state) == 0) {
        DropHeld(connection);
        return;
    }
    SendControl(connection, resetAck, sizeof resetAck);
    // Our data packets acknowledge in sequence from the new start on; an
    // AckId of the previous sequence would acknowledge packets of ours the
    // peer never saw.
    m_sender->SetRxAckId(connection, state.lastInSeq);
    if (!fragment)
        DeliverRxMes(connection, carrierArg, payload, payloadLength, true);
}

void SarReceiver::OnData(uint64_t connection, uintptr_t carrierArg, const uint8_t* header,
                         const uint8_t* payload, uint32_t payloadLength, TRxConnection state)
{
    const bool v2 = (header[0] & eV2) != 0;
    const uint16_t mesId = LoadBe16(header + 1);
    // Before a Reset there is no sequence to place the packet in, so it gets no answer.
    if (!state.started) {
        m_connections.Insert(connection, state);
        return;
    }
    uint16_t expected = static_cast<uint16_t>(state.lastInSeq + 1);
    // With 10 expected, MesId 9 gives 65535 and is old, while 12 gives 2 and is ahead; with 65535
    // expected, MesId 1 also gives 2. An old or already held packet is acknowledged again, as the
    // first answer may have been lost, but its AckId is not used.
    if (static_cast<uint16_t>(mesId - expected) > kOldDistance || IsHeld(connection, mesId)) {
        Answer(connection, eDataAck, mesId, v2);
        return;
    }
    m_sender->OnGroupAck(connection, LoadBe16(header + kAckIdOffset));
    // The acknowledgement may have completed a close, which forgets this side.
    if (!m_connections.Lookup(connection, state))
        return;
    expected = static_cast<uint16_t>(state.lastInSeq + 1);
    const bool complete = (header[0] & eCompleteData) != 0;
    // The short way, without a copy. If the next number is held already, the packet goes through
    // HoldAndJoin instead, so that the messages behind it are delivered too.
    if (mesId == expected && complete && !IsHeld(connection, static_cast<uint16_t>(expected + 1))) {
        state.lastInSeq = mesId;
        const bool first = !state.firstDelivered;
        state.firstDelivered = true;
        m_connections.Insert(connection, state);
        Answer(connection, eGroupAck, mesId, v2);
        // Set before the delivery, so that a reply sent from the call-back already carries this
        // AckId.
        m_sender->SetRxAckId(connection, mesId);
        DeliverRxMes(connection, carrierArg, payload, payloadLength, first);
        return;
    }
    HoldAndJoin(connection, carrierArg, mesId, payload, payloadLength, complete, v2);
}

// A packet out of order or a fragment: held, then every message complete at
// the head of the held packets delivered, and the progress acknowledged.
void SarReceiver::HoldAndJoin(uint64_t connection, uintptr_t carrierArg, uint16_t mesId,
                              const uint8_t* payload, uint32_t payloadLength, bool complete, bool v2)
{
    TRxConnection state;
    // Relies on OnData having just found the connection; the lookup is not checked here.
    m_connections.Lookup(connection, state);
    const uint16_t expected = static_cast<uint16_t>(state.lastInSeq + 1);
    const uint16_t before = state.lastInSeq;
    // Beyond the budget, or without memory: unanswered, so that it comes again,
    // by when the messages before it have gone and made room.
    if (state.heldPages + CSarPagePool::PagesFor(payloadLength) > m_heldBudget)
        return;
    const uint32_t pages = Hold(connection, mesId, payload, payloadLength, complete);
    if (pages == 0)
        return;
    state.heldPages += pages;
    // The pages must be on record before Reassemble, which reads the stored state and subtracts
    // what it frees.
    if (m_connections.Insert(connection, state) == 0) {
        Release(connection, mesId);
        return;
    }
    const bool joined = Reassemble(connection, carrierArg);
    if (!m_connections.Lookup(connection, state))
        return;
    if (!joined && IsHeld(connection, mesId)) {
        // No memory to join the message: give this packet up unanswered, so that
        // its repetition tries again.
        const uint32_t freed = Release(connection, mesId);
        state.heldPages = state.heldPages > freed ? state.heldPages - freed : 0;
        m_connections.Insert(connection, state);
        // Messages joined before memory ran out have advanced the sequence, and that progress must
        // still be acknowledged.
        if (state.lastInSeq == before)
            return;
    }
    // With lastInSeq 3, a packet 5 arriving first is acknowledged alone by a DataAck. When a
    // complete 4 follows and 5 is complete too, both are delivered and one GroupAck of 5 covers
    // them. An expected fragment that completes nothing repeats the old number.
    if (mesId == expected || state.lastInSeq != before) {
        Answer(connection, eGroupAck, state.lastInSeq, v2);
        m_sender->SetRxAckId(connection, state.lastInSeq);
    } else {
        Answer(connection, eDataAck, mesId, v2);
    }
}
