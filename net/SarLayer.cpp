#include "net/SarLayer.h"

#include "framework/ByteOrder.h"
#include "net/SarPlatform.h"

#include <climits>
#include <cstring>
#include <ctime>

using SarWire::FlagsText;

namespace {

// Shorter repetition times would flood a carrier whose round trip is long.
constexpr uint32_t kMinRetransmissionTime = 200;
// Half the 16-bit MesId circle, less one: a window that large could not tell
// an acknowledgement of a new packet from one of an old.
constexpr uint32_t kMaxWindow = 32766;
// A connection may always hold this many messages behind its window, whatever
// the window.
constexpr uint32_t kMinHoldLimit = 64;
// The receiver takes a MesId at most this far ahead of the next one it
// expects for a new packet (half the 16-bit circle); one further is taken for
// an old one repeated.
constexpr uint32_t kMaxAhead = 32767;

} // namespace

CSarLayer::CSarLayer() : m_clock(&SarPlatform::DefaultClock)
{
    m_packetMemory.Attach(m_packets);
    m_messageMemory.Attach(m_messages);
    m_connectionMemory.Attach(m_connections);
    m_roleMemory.Attach(m_roles);
    m_resetSeed = static_cast<uint16_t>(std::time(nullptr));
}

CSarLayer::~CSarLayer()
{
    Reset();
}

void CSarLayer::Init(CQuvBase* trace, void* user, SarTransmitFn transmit, SarEventFn event,
                     SarDeliverFn deliver, uint32_t maxPacketSize, uint32_t retransmissionTime,
                     uint32_t maxRetransmissions, uint32_t window, uint32_t headerOffset)
{
    m_trace = trace;
    m_user = user;
    m_transmit = transmit;
    m_event = event;
    // A packet must carry payload, and a V2 message cut in two must leave both
    // parts at least as long as the padding threshold (see MessageForTransmission).
    const uint32_t minPacket =
        headerOffset + kHeaderSize + 1 > 2 * kV2MinPacket ? headerOffset + kHeaderSize + 1 : 2 * kV2MinPacket;
    m_maxPacketSize = maxPacketSize < minPacket ? minPacket : maxPacketSize;
    m_retransmissionTime =
        retransmissionTime < kMinRetransmissionTime ? kMinRetransmissionTime : retransmissionTime;
    m_maxRetransmissions = maxRetransmissions;
    m_window = window > kMaxWindow ? kMaxWindow : window;
    m_headerOffset = headerOffset;
    m_initialised = true;
    m_receiver.Init(trace, &m_link, user, deliver, headerOffset, RxHeldBudget());
}

// What a sender like this one can make its peer hold (see
// MessageForTransmission): two of the largest messages and a window of
// packets, each packet in whole pages. The peer's packets are of our size.
uint32_t CSarLayer::RxHeldBudget() const
{
    const uint64_t packets = 2 * uint64_t{PacketCount(kMaxMessageLength)} + m_window;
    const uint32_t chunk = m_maxPacketSize - kHeaderSize - m_headerOffset;
    const uint64_t most = uint64_t{kMaxAhead} + 1; // every MesId from the one expected on
    const uint64_t pages = (packets < most ? packets : most) * CSarPagePool::PagesFor(chunk);
    // far from the top, so that adding one more packet's pages cannot wrap
    return static_cast<uint32_t>(pages < UINT32_MAX / 2 ? pages : UINT32_MAX / 2);
}

uint32_t CSarLayer::GetHoldLimit() const
{
    return m_window < kMinHoldLimit ? kMinHoldLimit : m_window;
}

void CSarLayer::SetClock(ClockFn clock, void* context)
{
    m_clock = clock != nullptr ? clock : &SarPlatform::DefaultClock;
    m_clockContext = clock != nullptr ? context : nullptr;
}

CString CSarLayer::GetCloseReasonName(int reason)
{
    switch (reason) {
    case eTooManyRetransmissions:
        return "TooManyRetransmissions";
    case eMaxOutstandingMessages:
        return "MaxOutstandingMessages";
    case eNotInitialized:
        return "NotInitialized";
    case eNormalClose:
        return "Normal close";
    case eEnforcedClose:
        return "Enforced close";
    default:
        return "Unknown";
    }
}

// --- connection state ---------------------------------------------------------

bool CSarLayer::FindConnection(uint64_t connection, TTxConnection& state)
{
    return m_connections.Lookup(connection, state);
}

CSarLayer::TTxConnection CSarLayer::GetConnection(uint64_t connection)
{
    TTxConnection state{};
    if (!m_connections.Lookup(connection, state)) {
        state = TTxConnection{};
        state.resetId = m_resetSeed++;
    }
    return state;
}

bool CSarLayer::SaveConnection(uint64_t connection, const TTxConnection& state)
{
    return m_connections.Insert(connection, state) != 0;
}

bool CSarLayer::LowestOutstanding(uint64_t connection, int64_t& number)
{
    PacketKey key(connection, LLONG_MIN);
    TTxPacket packet;
    if (!m_packets.LookupGE(key, packet) || key.first != connection)
        return false;
    number = key.second;
    return true;
}

bool CSarLayer::HasOutstanding(uint64_t connection)
{
    int64_t number;
    return LowestOutstanding(connection, number);
}

uint32_t CSarLayer::GetOutstandingCount(uint64_t connection)
{
    uint32_t count = 0;
    PacketKey key(connection, LLONG_MIN);
    TTxPacket packet;
    for (bool found = m_packets.LookupGE(key, packet); found && key.first == connection;
         found = m_packets.LookupNext(key, packet))
        ++count;
    return count;
}

uint32_t CSarLayer::GetHeldMessageCount(uint64_t connection)
{
    TTxConnection state;
    return FindConnection(connection, state) ? state.heldCount : 0;
}

bool CSarLayer::GetConnectionState(uint64_t connection, TTxConnection& state)
{
    return FindConnection(connection, state);
}

bool CSarLayer::GetRole(uint64_t connection, int& role)
{
    ERole value = eClientV2;
    if (!m_roles.Lookup(connection, value))
        return false;
    role = value;
    return true;
}

void CSarLayer::SetRole(uint64_t connection, ERole role)
{
    m_roles.Insert(connection, role);
    switch (role) {
    case eClientV2:
        SarPlatform::Trace(m_trace, "[SAR %I64u] My role for this connection is being a client (V2)",
                           connection);
        break;
    case eServerV2:
        SarPlatform::Trace(m_trace, "[SAR %I64u] My role for this connection is being a server V2",
                           connection);
        break;
    default:
        SarPlatform::Trace(m_trace,
                           "[SAR %I64u] My role for this connection is being a server (compatibility mode)",
                           connection);
        break;
    }
}

void CSarLayer::DiscardConnection(uint64_t connection)
{
    PacketKey packetKey(connection, LLONG_MIN);
    TTxPacket packet;
    while (m_packets.LookupGE(packetKey, packet) && packetKey.first == connection) {
        m_pool.Free(packet.buffer, packet.pages);
        m_packets.Remove(packetKey);
    }
    HeldKey heldKey(connection, 0);
    TTxMessage message;
    while (m_messages.LookupGE(heldKey, message) && heldKey.first == connection) {
        m_pool.Free(message.buffer, message.pages);
        m_messages.Remove(heldKey);
    }
    m_connections.Remove(connection);
}

// Every state of the connection goes, then its owner hears of it.
void CSarLayer::GoDown(uint64_t connection, int reason)
{
    DiscardConnection(connection);
    ConnectionDown(connection, reason);
}

// After an acknowledgement took packets away: a closing connection ends once
// nothing is unacknowledged; an open one sends up to `retry` held messages.
void CSarLayer::AfterAcknowledgement(uint64_t connection, uint32_t retry)
{
    TTxConnection state;
    if (!FindConnection(connection, state))
        return;
    if (state.closing) {
        if (!HasOutstanding(connection))
            GoDown(connection, eNormalClose);
    } else if (retry > 0) {
        RetryHeld(connection, retry);
    }
}

void CSarLayer::ConnectionDown(uint64_t connection, int reason)
{
    switch (reason) {
    case eTooManyRetransmissions:
        SarPlatform::Trace(m_trace, "[SAR %I64u] ConnectionDown() Too many retransmissions", connection);
        break;
    case eMaxOutstandingMessages:
        SarPlatform::Trace(m_trace, "[SAR %I64u] ConnectionDown() Max outstanding packets exceeded",
                           connection);
        break;
    case eNormalClose:
        SarPlatform::Trace(m_trace, "[SAR %I64u] Normal close (all delivered)", connection);
        break;
    case eEnforcedClose:
        SarPlatform::Trace(m_trace, "[SAR %I64u] Closed (not all delivered)", connection);
        break;
    default:
        break;
    }
    m_receiver.Close(connection);
    if (m_event != nullptr)
        m_event(m_user, connection, reason);
    if (m_roles.Remove(connection))
        SarPlatform::Trace(m_trace, "[SAR %I64u] Role closed", connection);
}

// --- sending ------------------------------------------------------------------

bool CSarLayer::SendMessage(uint64_t connection, const void* message, uint32_t length, bool restart)
{
    ERole role = eClientV2;
    if (!m_roles.Lookup(connection, role)) {
        role = eClientV2;
        SetRole(connection, eClientV2);
    }
    const auto* data = static_cast<const uint8_t*>(message);
    switch (role) {
    case eServerCompatibility:
    case eServerV2:
        if (restart)
            DiscardConnection(connection);
        return MessageForTransmission(connection, data, length, role == eServerV2, false);
    default:
        return MessageForTransmission(connection, data, length, true, false);
    }
}

bool CSarLayer::MessageForTransmission(uint64_t connection, const uint8_t* data, uint32_t length, bool v2,
                                       bool requeue)
{
    if (!m_initialised)
        return false;
    SarPlatform::Trace(m_trace, "[SAR %I64u] ::MessageForTransmission()  Size %3u", connection, length);
    // An empty message would make a packet the receiver must drop as malformed
    // (or, with V2, deliver as padding), and the connection would die of it.
    if (length == 0 || data == nullptr || length > kMaxMessageLength)
        return false;
    // A message may start a window of packets beyond the lowest one
    // outstanding, while the receiver still waits at the start of the message
    // that holds that packet (count - 1 packets before it at most, as each
    // message is refused here alike); its last packet must still be within
    // the MesIds the receiver takes for new ones.
    if (2 * (uint64_t{PacketCount(length)} - 1) + m_window > kMaxAhead)
        return false;
    TTxConnection state = GetConnection(connection);
    if (state.closing)
        return false;
    const bool windowFull =
        static_cast<int64_t>(state.lastSent - state.lastGroupAcked) > static_cast<int64_t>(m_window);
    // A new message queues behind those already held, never overtakes them.
    const bool behindHeld = !requeue && state.heldCount > 0;
    if (windowFull || behindHeld) {
        if (requeue)
            return false;
        return HoldMessage(connection, state, data, length, v2, windowFull);
    }
    const uint64_t first = state.lastSent + 1;
    const uint32_t count = PacketCount(length);
    if (!StorePackets(connection, state, data, length, v2))
        return false;
    SendStored(connection, first, count);
    return true;
}

bool CSarLayer::HoldMessage(uint64_t connection, TTxConnection& state, const uint8_t* data, uint32_t length,
                            bool v2, bool windowFull)
{
    if (state.heldCount >= GetHoldLimit()) {
        // The peer has stopped taking packets long enough for the queue to
        // fill: go down as the owners expect rather than grow without end.
        GoDown(connection, eMaxOutstandingMessages);
        return false;
    }
    TTxMessage held{};
    held.buffer = m_pool.Alloc(length, held.length, held.pages);
    if (held.buffer == nullptr)
        return false;
    std::memcpy(held.buffer, data, length);
    held.length = length;
    held.v2 = v2;
    const uint64_t number = state.nextHeld++;
    ++state.heldCount;
    if (m_messages.Insert(HeldKey(connection, number), held) == 0) {
        m_pool.Free(held.buffer, held.pages);
        return false;
    }
    if (!SaveConnection(connection, state)) {
        m_pool.Free(held.buffer, held.pages);
        m_messages.Remove(HeldKey(connection, number));
        return false;
    }
    if (!windowFull)
        RetryHeld(connection, UINT32_MAX);
    return true;
}

uint32_t CSarLayer::PacketCount(uint32_t length) const
{
    const uint32_t chunk = m_maxPacketSize - kHeaderSize - m_headerOffset;
    return length <= chunk ? 1 : (length - 1) / chunk + 1;
}

// The payload of packet i of a message cut into `count` packets. A V2 packet
// under 18 bytes goes out padded and its receiver cannot tell the zeros from
// payload, so the last packet of a V2 message of several packets takes enough
// bytes from the one before to reach 18 bytes: every receiver then joins
// exactly what was sent. Only a short single-packet message still travels padded.
uint32_t CSarLayer::PayloadLength(uint32_t length, uint32_t count, uint32_t i, bool v2) const
{
    if (count == 1)
        return length;
    const uint32_t chunk = m_maxPacketSize - kHeaderSize - m_headerOffset;
    uint32_t last = length - (count - 1) * chunk;
    const uint32_t minLast =
        kV2MinPacket > m_headerOffset + kHeaderSize ? kV2MinPacket - m_headerOffset - kHeaderSize : 0;
    const uint32_t move = v2 && last < minLast ? minLast - last : 0;
    if (i + 1 == count)
        return last + move;
    return i + 2 == count ? chunk - move : chunk;
}

// Every packet of the message into the table, or none: a lack of memory
// refuses the whole message and never leaves part of it on the way. Nothing
// here allocates but the pages and table entries, whose failure is a result.
bool CSarLayer::StorePackets(uint64_t connection, TTxConnection& state, const uint8_t* data, uint32_t length,
                             bool v2)
{
    const uint32_t count = PacketCount(length);
    const uint64_t first = state.lastSent + 1;
    const uint32_t now = Now();
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t payload = PayloadLength(length, count, i, v2);
        TTxPacket packet{};
        packet.buffer = m_pool.Alloc(payload + m_headerOffset + kHeaderSize, packet.length, packet.pages);
        if (packet.buffer == nullptr) {
            DropPackets(connection, first, i);
            return false;
        }
        packet.length = payload + m_headerOffset + kHeaderSize;
        const uint64_t number = first + i;
        uint8_t* header = packet.buffer + m_headerOffset;
        std::memset(packet.buffer, 0, m_headerOffset);
        uint8_t flags = i + 1 < count ? eFragment : eCompleteData;
        uint16_t ackId = state.piggyAckId;
        if (number == 1) {
            flags |= eReset;
            state.resetPending = true;
            ++state.resetId;
            ackId = state.resetId;
        }
        header[0] = static_cast<uint8_t>(flags | (v2 ? eV2 : 0));
        StoreBe16(header + 1, static_cast<uint16_t>(number));
        StoreBe16(header + SarWire::kAckIdOffset, ackId);
        std::memcpy(header + kHeaderSize, data + offset, payload);
        offset += payload;
        packet.due = now + m_retransmissionTime;
        packet.retransmissions = 0;
        if (m_packets.Insert(PacketKey(connection, static_cast<int64_t>(number)), packet) == 0) {
            m_pool.Free(packet.buffer, packet.pages);
            DropPackets(connection, first, i);
            return false;
        }
    }
    state.lastSent = first + count - 1;
    if (!SaveConnection(connection, state)) {
        DropPackets(connection, first, count);
        return false;
    }
    return true;
}

void CSarLayer::DropPackets(uint64_t connection, uint64_t first, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const PacketKey key(connection, static_cast<int64_t>(first + i));
        TTxPacket packet;
        if (m_packets.Lookup(key, packet)) {
            m_pool.Free(packet.buffer, packet.pages);
            m_packets.Remove(key);
        }
    }
}

// A call-back may change the connection between two packets, so each is
// looked up again; packets after a Reset wait for its ResetAck.
void CSarLayer::SendStored(uint64_t connection, uint64_t first, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t number = first + i;
        TTxConnection state;
        if (!FindConnection(connection, state))
            break;
        if (state.resetPending && number != 1)
            break;
        TTxPacket packet;
        if (!m_packets.Lookup(PacketKey(connection, static_cast<int64_t>(number)), packet))
            continue;
        TransportTx(connection, packet.buffer, packet.length);
    }
}

void CSarLayer::TransportTx(uint64_t connection, uint8_t* packet, uint32_t length)
{
    uint8_t padded[kV2MinPacket];
    const uint8_t flags = length > m_headerOffset ? packet[m_headerOffset] : 0;
    if ((flags & eV2) && length < kV2MinPacket) {
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, packet, length);
        packet = padded;
        length = kV2MinPacket;
    }
    if (QuvTraceOn(m_trace)) {
        const uint8_t* header = packet + m_headerOffset;
        const uint32_t n = length > m_headerOffset ? length - m_headerOffset : 0;
        const uint16_t first = n >= SarWire::kAckSize ? LoadBe16(header + 1) : 0;
        if (flags & (eDataAck | eGroupAck)) {
            SarPlatform::Trace(m_trace, "[SAR %I64u] TransportTx() size %3d           AckId=%3hu Flags[%s]",
                               connection, static_cast<int>(length), first,
                               FlagsText(flags, true).GetString());
        } else {
            const uint16_t ackId = n >= kHeaderSize && (flags & (eFragment | eCompleteData))
                                       ? LoadBe16(header + SarWire::kAckIdOffset)
                                       : 0;
            SarPlatform::Trace(m_trace, "[SAR %I64u] TransportTx() size %3d MesId=%3hu AckId=%3hu Flags[%s]",
                               connection, static_cast<int>(length), first, ackId,
                               FlagsText(flags, true).GetString());
        }
    }
    if (m_transmit != nullptr)
        m_transmit(m_user, connection, packet, length);
}

// --- closing --------------------------------------------------------------------

void CSarLayer::CloseConnection(uint64_t connection, bool terminate)
{
    Close(connection, terminate ? 1 : 0);
}

void CSarLayer::Close(uint64_t connection, int mode)
{
    if (!m_initialised)
        return;
    SarPlatform::Trace(m_trace, "[SAR %I64u] ::Close (%s)", connection,
                       mode == 0 ? "Normal close" : "Terminate");
    TTxConnection state;
    if (!FindConnection(connection, state)) {
        m_receiver.Close(connection);
        return;
    }
    if (state.closing)
        return;
    state.closing = true;
    SaveConnection(connection, state);
    if (mode == 0)
        AfterAcknowledgement(connection, 0);
    else
        GoDown(connection, HasOutstanding(connection) ? eEnforcedClose : eNormalClose);
}

void CSarLayer::Reset()
{
    PacketKey packetKey;
    TTxPacket packet;
    while (m_packets.GetFirst(packetKey, packet)) {
        m_pool.Free(packet.buffer, packet.pages);
        m_packets.Remove(packetKey);
    }
    HeldKey heldKey;
    TTxMessage message;
    while (m_messages.GetFirst(heldKey, message)) {
        m_pool.Free(message.buffer, message.pages);
        m_messages.Remove(heldKey);
    }
    m_connections.RemoveAll();
    m_receiver.Reset();
    m_roles.RemoveAll();
}

// --- receiving ------------------------------------------------------------------

void CSarLayer::OnTransportRx(uint64_t connection, uintptr_t carrierArg, const void* packet, uint32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(packet);
    ERole role;
    if (bytes != nullptr && length > m_headerOffset && !m_roles.Lookup(connection, role))
        SetRole(connection, (bytes[m_headerOffset] & eV2) ? eServerV2 : eServerCompatibility);
    if (bytes == nullptr)
        return;
    m_receiver.TransportRx(connection, carrierArg, bytes, length);
}
