/*
 * Connects the sessions of two in-process clients through one shared queue instead of sockets. A
 * send drops the head room, enciphers when the slot's link is up, records the message type and
 * ends in the link's queue. Pump takes packets out one by one and hands each to the other host,
 * which deciphers, decodes and passes the message to the session in the slot. The start calls fill
 * slots, connecting or setting a cipher completes them, and BringUp marks a pair up once both
 * slots are complete and point at each other. Until then a send takes the server path in the
 * clear.
 */
#include "p2p/tests/LoopbackSessionHost.h"

#include <algorithm>

#include "foundation/CryptSession.h"
#include "p2p/P2PPacketLayer.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {
constexpr uint32_t kHeadRoom = CP2PPacketLayer::kHeadRoom;
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x5150));
} // namespace

CLoopbackHost::~CLoopbackHost()
{
    // Sessions still in their slots are the test's leftovers.
    for (TSlot& s : slots)
        if (s.taken && s.object != nullptr)
            delete dynamic_cast<CP2PSession*>(static_cast<IP2PSession*>(s.object));
}

CString CLoopbackHost::GetSessionDisplayText(int callId)
{
    CString text;
    text.Format("session %d of %s", callId, userName.GetString());
    return text;
}

// The call id is the slot index, so the range test must come before the table is read. Ids such as
// -1 or 64, and free slots, give a null pointer, which callers use as "no session".
IP2PSession* CLoopbackHost::GetP2PSession(int callId)
{
    if (callId < 0 || callId >= 64 || !slots[callId].taken)
        return nullptr;
    return SessionAs<IP2PSession>(slots[callId].object, SessionKind::P2PSession);
}

void CLoopbackHost::EndP2PSessionSlot(int callId)
{
    // Logged before the range test, so a call with an id outside the table still shows up in the
    // actions.
    actions.push_back("EndP2PSessionSlot " + std::to_string(callId));
    if (callId >= 0 && callId < 64)
        slots[callId] = TSlot();
}

void CLoopbackHost::SetTimer(uintptr_t group, uintptr_t key1, uintptr_t key2, uint32_t milliseconds)
{
    // One entry per group and key pair: setting the same timer again replaces its interval and
    // does not add a second one.
    m_timers[{group, key1, key2}] = milliseconds;
}

void CLoopbackHost::KillTimer(uintptr_t group, uintptr_t key1, uintptr_t key2)
{
    m_timers.erase({group, key1, key2});
}

bool CLoopbackHost::GetProductVersion(CVersionNumber& out)
{
    out = version;
    return versionKnown;
}

bool CLoopbackHost::GetLocalAddress(uint32_t& addressNet)
{
    addressNet = 0x0100007F;
    return true;
}

bool CLoopbackHost::NotifyWindow(HWND, UINT, int code, std::unique_ptr<TP2PSessionNotice> notice)
{
    // The notice is destroyed when this returns, so its code, call id and message type are copied
    // out as plain values.
    notices.push_back(
        {code, notice->callId, notice->message != nullptr ? notice->message->m_Header.messageType : 0});
    return true;
}

int CLoopbackHost::StartOutboundP2PSession(CSession* object, int& slot, TMediaRecord& localMedia, int, int)
{
    // This result leaves no slot taken. Any other value is returned with the slot already filled,
    // so a test can force a failure after allocation as well.
    if (outboundResult == CP2PPacketLayer::kStartNoSlot)
        return outboundResult;
    // Takes the lowest free slot: with 0 and 1 taken and 2 free, the loop stops at 2.
    for (slot = 0; slot < 64 && slots[slot].taken; ++slot) {
    }
    slots[slot] = TSlot();
    slots[slot].taken = true;
    slots[slot].object = object;
    // The slot number travels to the peer inside the media record; the peer's host gets it back
    // with ConnectionIndexOf and keeps it as peerSlot.
    localMedia.ChannelByte = uint32_t(slot) | kChannelValid;
    localMedia.FormCompact = localMedia.FormCodec = localMedia.FormRtp = 1;
    return outboundResult;
}

int CLoopbackHost::StartInboundP2PSession(CSession* object, const TMediaRecord& peerMedia, const uint32_t*,
                                          int otherCallId, int& slot, TMediaRecord& localMedia, int,
                                          const uint32_t*, int, int)
{
    for (slot = 0; slot < 64 && slots[slot].taken; ++slot) {
    }
    slots[slot] = TSlot();
    slots[slot].taken = true;
    slots[slot].object = object;
    // Receive searches for this id when a message names its session by the other side's number.
    slots[slot].otherCallId = otherCallId;
    slots[slot].peerSlot = ConnectionIndexOf(peerMedia);
    // With any other result the slot is taken but localMedia stays as the caller passed it.
    if (inboundResult == CP2PPacketLayer::kStartReady) {
        localMedia.ChannelByte = uint32_t(slot) | kChannelValid;
        localMedia.FormCompact = 1;
    }
    return inboundResult;
}

bool CLoopbackHost::ConnectP2PSession(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher, int,
                                      const uint32_t*)
{
    actions.push_back("ConnectP2PSession " + std::to_string(slot));
    if (!connectResult || slot < 0 || slot >= 64 || !slots[slot].taken)
        return false;
    slots[slot].cipher = cipher;
    // A slot taken by an outbound start still has peerSlot -1. It learns the peer's slot here, and
    // BringUp passes over it until then.
    slots[slot].peerSlot = ConnectionIndexOf(peerMedia);
    return true;
}

bool CLoopbackHost::SetSlotCipher(int slot, CCryptSession* cipher)
{
    actions.push_back("SetSlotCipher " + std::to_string(slot));
    if (!cipherResult || slot < 0 || slot >= 64 || !slots[slot].taken)
        return false;
    // peerSlot is left as it is: an inbound slot already got it from the peer's media when it
    // started.
    slots[slot].cipher = cipher;
    return true;
}

bool CLoopbackHost::SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot)
{
    // Slot -1: the connection server's link.
    if (slot < -1 || slot >= 64 || (slot != -1 && !slots[slot].taken) || length < int(kHeadRoom) + 1)
        return false;
    // An empty slot stands in for the server link. Its linkUp is false, so a send on slot -1
    // cannot become direct.
    const TSlot none;
    const TSlot& s = slot == -1 ? none : slots[slot];
    const bool direct = channel == CP2PPacketLayer::kChannelAuto && s.linkUp;
    channel = direct ? CP2PPacketLayer::kChannelDirect : CP2PPacketLayer::kChannelServer;
    // Enciphering works on this copy. The caller's buffer stays clear, and the header is read from
    // it further down.
    std::vector<uint8_t> bytes(buffer + kHeadRoom, buffer + length);
    // A direct link enciphers all after the flags byte with the slot's key.
    if (direct && encipher && s.cipher != nullptr &&
        !s.cipher->Encrypt(bytes.data() + 1, uint32_t(bytes.size() - 1), true, 0))
        return false;
    // The type is recorded before the link is asked, so a message shows in sent even when the link
    // is dropped. A header that does not decode is recorded as type 0.
    CVoipSignalingMessageV2 probe;
    THeader header;
    sent.push_back({slot, channel,
                    probe.DecodeHeader(buffer + kHeadRoom, uint32_t(length) - kHeadRoom, header)
                        ? header.messageType
                        : 0});
    return link != nullptr && link->Carry(*this, slot, std::move(bytes), direct);
}

void CLoopbackHost::CloseConnection(int slot, bool, bool keepSlot)
{
    actions.push_back("CloseConnection " + std::to_string(slot) + (keepSlot ? " keep" : ""));
    if (!keepSlot && slot >= 0 && slot < 64)
        slots[slot] = TSlot();
}

void CLoopbackHost::Receive(const uint8_t* bytes, uint32_t length, int toSlot)
{
    // Deciphering happens in place, so it needs a copy of the const input.
    std::vector<uint8_t> copy(bytes, bytes + length);
    if (toSlot != -1) {
        if (toSlot < 0 || toSlot >= 64 || !slots[toSlot].taken)
            return;
        // Byte 0, the flags, was sent in the clear and is skipped, matching the send side. A
        // packet that fails to decipher is dropped without a trace.
        if (slots[toSlot].cipher != nullptr && copy.size() > 1 &&
            !slots[toSlot].cipher->Decrypt(copy.data() + 1, uint32_t(copy.size() - 1), true, 0))
            return;
    }
    CVoipSignalingMessageV2 message;
    if (!message.Decode(kSigModeReceived, copy.data(), uint32_t(copy.size()), true)) {
        traces.push_back("undecodable");
        return;
    }
    if (toSlot != -1 && GetP2PSession(toSlot) != nullptr) {
        // The lock is recursive, so a session that calls Lock again on this thread while handling
        // the message does not block itself.
        std::scoped_lock lock(m_lock);
        GetP2PSession(toSlot)->OnMessage(message);
        return;
    }
    Receive(message);
}

void CLoopbackHost::Receive(const CVoipSignalingMessageV2& message)
{
    std::scoped_lock lock(m_lock);
    if (message.m_Header.messageType == 301) {
        auto* session = new CP2PSession(*this, kWindow, 0x8007);
        // Set before StartInbound, so the minimum already holds while the 301 is judged.
        if (message.IsPresent(EIe::SessionTypeV1) && message.m_SessionTypeV1 == 5)
            session->SetMinimumPeerVersion(CVersionNumber(4, 1, 462, -1));
        // A session that refuses the 301 is deleted here. One that starts is left to its slot, and
        // lastInbound tells the test where to find it.
        if (session->StartInbound(message, 2000))
            lastInbound = session->m_callId;
        else
            delete session;
        return;
    }
    int slot = -1;
    if (message.IsPresent(EIe::CallIdV1)) {
        // Without byPosition the id is this host's own slot. With it, the id is the other side's
        // number: id 7 finds slot 3 if slot 3 was started with otherCallId 7.
        if (!message.m_CallIdV1.byPosition) {
            slot = message.m_CallIdV1.id;
        } else {
            for (int i = 0; i < 64 && slot == -1; ++i)
                if (slots[i].taken && slots[i].otherCallId == message.m_CallIdV1.id)
                    slot = i;
        }
    }
    if (IP2PSession* session = GetP2PSession(slot))
        session->OnMessage(message);
    else
        traces.push_back("no session for " + std::to_string(slot));
}

bool CLoopbackHost::Fire(uintptr_t group, uintptr_t key1, uintptr_t key2)
{
    std::scoped_lock lock(m_lock);
    // Erased before the handler runs, so a timer that the handler sets again stays set.
    if (m_timers.erase({group, key1, key2}) == 0)
        return false;
    if (group == kTimerSession) {
        if (IP2PSession* session = GetP2PSession(int(key1)))
            session->OnTimer(key2);
    } else if (group == kTimerFileTransfer) {
        // Here key1 is the address of the transfer itself, so a transfer must take its timer out
        // before it is deleted.
        reinterpret_cast<IP2PFileTransfer*>(key1)->HandleEvent(11);
    }
    return true;
}

int CLoopbackHost::UsedSlots() const
{
    return int(std::count_if(std::begin(slots), std::end(slots), [](const TSlot& s) { return s.taken; }));
}

std::vector<int> CLoopbackHost::Codes(int callId) const
{
    std::vector<int> codes;
    for (const TNotice& n : notices)
        if (callId == -2 || n.callId == callId)
            codes.push_back(n.code);
    return codes;
}

bool CLoopbackHost::Traced(const std::string& text) const
{
    return std::any_of(traces.begin(), traces.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// --- the link ---------------------------------------------------------------------------------

bool CLoopbackLink::Carry(CLoopbackHost& from, int slot, std::vector<uint8_t> bytes, bool direct)
{
    if (m_dropped)
        return false;
    m_queue.push_back({&Other(from), &from, slot, std::move(bytes), direct});
    return true;
}

void CLoopbackLink::Pump(int limit)
{
    for (int i = 0; i < limit; ++i) {
        // Checked before each packet, so the link comes up right after the delivery that completed
        // the second slot, and later sends already go direct.
        if (autoLinkUp && !m_dropped)
            BringUp();
        if (m_queue.empty())
            return;
        // Taken out of the queue before delivery, because Receive may make a session send and so
        // append to the same queue.
        TPacket packet = std::move(m_queue.front());
        m_queue.pop_front();
        // A drop during pumping discards what is still queued; such packets are not counted as
        // delivered.
        if (m_dropped)
            continue;
        ++delivered;
        const int toSlot = packet.direct ? packet.from->slots[packet.fromSlot].peerSlot : -1;
        packet.to->Receive(packet.bytes.data(), uint32_t(packet.bytes.size()), packet.direct ? toSlot : -1);
    }
}

void CLoopbackLink::BringUp()
{
    for (int sa = 0; sa < 64; ++sa) {
        CLoopbackHost::TSlot& a = m_a.slots[sa];
        // Walking one side is enough, since a pair needs a slot on each. The range test on
        // peerSlot must precede its use as an index into the other table.
        if (!a.taken || a.linkUp || a.cipher == nullptr || a.peerSlot < 0 || a.peerSlot >= 64)
            continue;
        CLoopbackHost::TSlot& b = m_b.slots[a.peerSlot];
        if (!b.taken || b.cipher == nullptr || b.peerSlot != sa)
            continue;
        // Both flags are set before either session hears of it, so what a session sends from
        // OnConnected can go direct.
        a.linkUp = b.linkUp = true;
        // Copied because a refers to the slot itself, which the first OnConnected may cause to be
        // reset.
        const int sb = a.peerSlot;
        if (IP2PSession* s = m_a.GetP2PSession(sa)) {
            m_a.Lock();
            s->OnConnected();
            m_a.Unlock();
        }
        if (IP2PSession* s = m_b.GetP2PSession(sb)) {
            m_b.Lock();
            s->OnConnected();
            m_b.Unlock();
        }
    }
}
