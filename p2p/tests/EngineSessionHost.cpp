/*
 * Runs P2P sessions on a real engine and decides, for each message, whether it travels over the
 * direct link or through the relay hook. Incoming traffic takes two paths, relayed bytes through
 * ReceiveRelayed and engine data through OnDataReceived, and both meet in Route, which finds or
 * creates the session. The engine's slot table is the one record of which session belongs to which
 * slot. Timer expiries and relayed messages are handled under the same lock that the engine is
 * given in Start.
 */
#include "p2p/tests/EngineSessionHost.h"

#include "p2p/tests/P2PTestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"

CEngineSessionHost::CEngineSessionHost(const char* userName, RelayFn relay, LineFn say)
    : m_userName(userName), m_relay(std::move(relay)), m_say(std::move(say))
{
}

CEngineSessionHost::~CEngineSessionHost()
{
    Stop();
}

bool CEngineSessionHost::Start()
{
    QuietDetection(m_itf, "127.0.0.1");
    if (!m_itf.Init(&m_lock, "example.test", &OnTransportEvent, &OnDataReceived, &OnSlotNatMessage,
                    &OnNatResult, &OnHeartbeatTest, this, 0, nullptr, false))
        return false;
    // The timers start only after Init succeeded, because their handler looks sessions up in the
    // engine.
    m_timers.Start(&CEngineSessionHost::OnTimer, reinterpret_cast<uintptr_t>(this));
    CSingleLock hold(&m_lock, TRUE);
    // No server answers here: the test relays what would go through it.
    return m_itf.ConnectToServer(SocketAddress("127.0.0.1", 9), m_userName.GetString(), nullptr, nullptr);
}

void CEngineSessionHost::Stop()
{
    // The timers stop before the engine, whose slot table OnTimer uses to find sessions.
    m_timers.Stop();
    m_itf.Stop();
}

CString CEngineSessionHost::GetSessionDisplayText(int callId)
{
    CString text;
    text.Format("%s %d", m_userName.GetString(), callId);
    return text;
}

IP2PSession* CEngineSessionHost::GetP2PSession(int callId)
{
    return SessionAs<IP2PSession>(m_itf.GetSlotObject(callId), SessionKind::P2PSession);
}

CP2PSession* CEngineSessionHost::Session(int slot)
{
    // The lock covers the look-up only, not what the caller later does with the pointer.
    CSingleLock hold(&m_lock, TRUE);
    return dynamic_cast<CP2PSession*>(GetP2PSession(slot));
}

int CEngineSessionHost::UsedSlots()
{
    return m_itf.GetUsedSlotCount();
}

bool CEngineSessionHost::GetLocalAddress(uint32_t& addressNet)
{
    // inet_addr gives network byte order: the bytes in memory are 127, 0, 0, 1, which a
    // little-endian machine reads as 0x0100007F.
    addressNet = inet_addr("127.0.0.1");
    return true;
}

bool CEngineSessionHost::NotifyWindow(HWND, UINT, int code, std::unique_ptr<TP2PSessionNotice> notice)
{
    // The notice is freed on return, so only its code and call id survive: code 2 for call 5
    // becomes "NOTICE 2 5".
    m_say("NOTICE " + std::to_string(code) + " " + std::to_string(notice->callId));
    return true;
}

bool CEngineSessionHost::SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel,
                                             int slot)
{
    const TP2PConnection* c = CP2PPacketLayer::Entry(slot);
    // A message goes directly only if the caller left the channel open and the slot is a valid
    // peer-to-peer entry with a known peer address. Everything else is relayed, including a
    // message sent while the link is still being set up.
    const bool direct = !serverOnly && channel == CP2PPacketLayer::kChannelAuto && c != nullptr &&
                        c->ValidEntry && c->PeerToPeer && c->PeerAddressKnown;
    if (direct)
        return m_itf.SendSignalingBuffer(buffer, length, encipher, channel, slot);
    // The channel is also an output: it tells the caller which way the message went.
    channel = CP2PPacketLayer::kChannelServer;
    // The length includes the head room, so the relay gets length - kHeadRoom bytes, and length
    // must not be below kHeadRoom. The encipher flag has no effect on this path.
    m_relay(std::vector<uint8_t>(buffer + CP2PPacketLayer::kHeadRoom, buffer + length));
    return true;
}

bool CEngineSessionHost::SendMediaFrame(int slot, uint16_t counter, uint8_t* buffer, int length)
{
    CSingleLock hold(&m_lock, TRUE);
    return m_itf.SendMediaFrame(slot, counter, buffer, length);
}

void CEngineSessionHost::ReceiveRelayed(const std::vector<uint8_t>& bytes)
{
    CSingleLock hold(&m_lock, TRUE);
    CVoipSignalingMessageV2 message;
    if (!message.Decode(kSigModeReceived, bytes.data(), uint32_t(bytes.size()), true))
        return;
    // The service names the sender of a session request to its receiver.
    if (message.m_Header.messageType == 301 && !message.IsPresent(EIe::ClientIdentifierV1)) {
        // The identity is filled in only when absent, so one that came with the message is kept.
        // Every request completed here gets the same fixed pair.
        message.m_ClientIdentifierV1 = IEClientIdentifierV1{0x1234, 0x5678};
        message.SetPresent(EIe::ClientIdentifierV1);
    }
    // A relayed message arrives without a slot, and -1 makes Route work it out from the message.
    Route(message, -1);
}

void CEngineSessionHost::Route(const CVoipSignalingMessageV2& message, int slot)
{
    if (slot == -1 && message.m_Header.messageType == 301) {
        // NotifyWindow in this class ignores the window handle and message number, so the handle 1
        // need not belong to a real window.
        auto* session = new CP2PSession(*this, reinterpret_cast<HWND>(uintptr_t(1)), 0x8007);
        // A session that could not start is deleted here; one that did start is left alive and
        // reached through its slot from then on.
        if (!session->StartInbound(message, 2000))
            delete session;
        return;
    }
    if (slot == -1 && message.IsPresent(EIe::CallIdV1)) {
        // A plain id is used as this client's slot number, while a by-position id has to be
        // matched together with the sender's identity.
        if (!message.m_CallIdV1.byPosition) {
            slot = message.m_CallIdV1.id;
        } else {
            const uint32_t identity[2] = {uint32_t(message.m_ClientIdentifierV1.first),
                                          uint32_t(message.m_ClientIdentifierV1.second)};
            slot = m_itf.FindSlotByPeer(identity, message.m_CallIdV1.id);
        }
    }
    // A slot without a P2P session drops the message.
    if (IP2PSession* session = GetP2PSession(slot))
        session->OnMessage(message);
}

void CEngineSessionHost::OnTransportEvent(void* owner, const TP2PEvent& event)
{
    auto* self = static_cast<CEngineSessionHost*>(owner);
    // Only this kind and code count as a closed link, and only for slots 0 to 63; an event with
    // link -1 or 64 is ignored.
    if (event.Kind == 1 && event.Code == 8 && event.Link >= 0 && event.Link < 64)
        if (IP2PSession* session = self->GetP2PSession(event.Link))
            session->OnTransportClosed(event.Reason);
}

void CEngineSessionHost::OnDataReceived(void* owner, int kind, int slot, const uint8_t* data, int length, int,
                                        int, int)
{
    auto* self = static_cast<CEngineSessionHost*>(owner);
    if (kind == CP2PPacketLayer::kDataProbe) {
        // Swallowing the probe keeps OnConnected from being called, which matches
        // SendSignalingBuffer relaying everything in this mode.
        if (self->serverOnly)
            return;
        if (IP2PSession* session = self->GetP2PSession(slot))
            session->OnConnected();
        return;
    }
    // Without an onMedia hook, media falls through to the signalling check below and is dropped
    // there.
    if (kind == CP2PPacketLayer::kDataMedia && self->onMedia) {
        self->onMedia(slot, data, length);
        return;
    }
    if (kind != CP2PPacketLayer::kDataSignalling)
        return;
    CVoipSignalingMessageV2 message;
    // The slot is known here, so Route needs no call id and never opens a new session for a direct
    // message.
    if (message.Decode(kSigModeReceived, data, uint32_t(length), true))
        self->Route(message, slot);
}

void CEngineSessionHost::OnSlotNatMessage(void* owner, int code, int slot, const TMediaRecord& media)
{
    auto* self = static_cast<CEngineSessionHost*>(owner);
    if (IP2PSession* session = self->GetP2PSession(slot))
        session->OnNatMessage(code, &media);
}

void CEngineSessionHost::OnTimer(uintptr_t value)
{
    auto* self = reinterpret_cast<CEngineSessionHost*>(value);
    CSingleLock hold(&self->m_lock, TRUE);
    uintptr_t group, key1, key2, unused;
    // One call drains every expired timer, with the lock held throughout.
    while (self->m_timers.GetExpiredTimer(group, key1, key2, unused)) {
        if (group == kTimerSession) {
            // The session may have left its slot since the timer was set, hence the null check.
            if (IP2PSession* session = self->GetP2PSession(int(key1)))
                session->OnTimer(key2);
        } else if (group == kTimerFileTransfer) {
            // Here key1 is the transfer's own address rather than a slot, so nothing can be
            // checked: a transfer must kill its timers before it is destroyed.
            reinterpret_cast<IP2PFileTransfer*>(key1)->HandleEvent(11);
        }
    }
}
