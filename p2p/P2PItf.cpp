/*
 * Joins the transport engine to the slot table: what the engine receives is sorted into server
 * messages, detector packets and peer packets, and what the packet layer wants sent goes back out
 * through the engine. Init must succeed first; it stores the kernel's call-backs, starts the
 * engine and attaches the slot timers, and Stop undoes this in reverse. The engine and timer
 * entries are static functions that get the object back from an opaque pointer and take the shared
 * lock before touching state. The port and connect operations, data reception and slot timers do
 * nothing unless m_started is set.
 */
#include "p2p/P2PItf.h"

#include "foundation/CryptSession.h"
#include "p2p/ProductText.h"
#include "kernel/Session.h"

#include <cstring>

static_assert(sizeof(TP2PAddress) == sizeof(sockaddr_in), "the table keeps socket addresses as they are");

namespace {

// Copies the raw bytes, so address and port stay in network byte order; ToSocket reverses it
// without any conversion.
TP2PAddress ToTable(const sockaddr_in& a)
{
    TP2PAddress out;
    std::memcpy(&out, &a, sizeof out);
    return out;
}

sockaddr_in ToSocket(const TP2PAddress& a)
{
    sockaddr_in out;
    std::memcpy(&out, &a, sizeof out);
    return out;
}

// Datagrams up to this size are handled in a buffer on the stack.
constexpr int kStackBuffer = 5120;

} // namespace

// The base gets this object as its host before m_engine and the other members are constructed, so
// at that point it can only keep the reference.
P2PItf::P2PItf() : CP2PPacketLayer(static_cast<IP2PPacketHost&>(*this)) {}

P2PItf::~P2PItf()
{
    // Runs while m_engine still exists, since members are destroyed after this body. Stop waits
    // for a running timer step that needs the lock, so the object must not be deleted with the
    // lock held.
    Stop();
}

bool P2PItf::Init(CSyncObject* lock, const char* domain, OnTransportEventFn onTransportEvent,
                  OnDataReceivedFn onDataReceived, OnSlotNatMessageFn onSlotNatMessage,
                  OnNatResultFn onNatResult, OnHeartbeatTestFn onHeartbeatTest, void* owner,
                  int transportMode, CQuvBase* traceSink, bool traceSar)
{
    // A second call while started succeeds but ignores its arguments: the first lock, owner and
    // call-backs stay in force.
    if (m_started)
        return true;
    m_lock = lock;
    m_owner = owner;
    m_onTransportEvent = onTransportEvent;
    m_onDataReceived = onDataReceived;
    m_onSlotNatMessage = onSlotNatMessage;
    m_onNatResult = onNatResult;
    m_onHeartbeatTest = onHeartbeatTest;
    // The fields above are filled first because the engine receives this object as its owner and
    // its call-backs read them. If this fails, m_started stays false and Init can be called again.
    if (!m_engine.Init(lock, domain, this, &P2PItf::OnEngineData, &P2PItf::OnEngineEvent, transportMode,
                       traceSink, traceSar))
        return false;
    // Comes after the engine's Init because the timer service is obtained from the engine. Data
    // that arrives before m_started is set is dropped by OnEngineData.
    Timers().Attach(m_engine.GetTimerService(), &P2PItf::OnTimer, reinterpret_cast<uintptr_t>(this));
    m_started = true;
    return true;
}

void P2PItf::Stop()
{
    if (!m_started)
        return;
    {
        // The lock is held only to clear the flag. Detach below waits for OnTimer, which takes the
        // same lock, so holding it any longer would deadlock.
        CSingleLock hold(m_lock, TRUE);
        m_started = false;
    }
    Timers().Detach(); // waits for a slot timer step that runs
    // Last, because the slot timers detached above run on the timer service the engine supplies.
    m_engine.Stop();
}

bool P2PItf::SetUdpPort(int port)
{
    if (!m_started)
        return false;
    m_engine.Udp().SetPort(port);
    return true;
}

bool P2PItf::GetLocalUdpPort(int& port)
{
    if (!m_started)
        return false;
    port = m_engine.Udp().GetBoundPort();
    return true;
}

bool P2PItf::ConnectToServer(const sockaddr_in& serverAddress, const char* userName, const char* proxyUser,
                             const char* proxyPassword)
{
    if (!m_started)
        return false;
    // Set before connecting, because OnEngineData recognises the server's UDP packets by comparing
    // their source with this address. The cipher of an earlier connection is dropped too, so the
    // new one starts without one until SetServerCipher is called.
    SetServerAddress(ToTable(serverAddress));
    SetServerCipher(nullptr);
    const int before = m_engine.Udp().GetBoundPort();
    const bool connected = m_engine.ConnectToServer(serverAddress, userName, proxyUser, proxyPassword);
    // Connecting may bind another UDP port. If 5000 was bound before and 5010 is now, the packet
    // layer is told that 5000 was left; with nothing bound before (0) there is nothing to report.
    // This happens even when the connect failed.
    if (before > 0 && m_engine.Udp().GetBoundPort() != before)
        LeftLocalPort(uint32_t(before));
    return connected;
}

bool P2PItf::GetLocalAddress(uint32_t& addressNet)
{
    return CP2PDet::GetFirstAdapterAddress(addressNet);
}

CSession* P2PItf::GetSlotObject(int slot)
{
    CSingleLock hold(m_lock, TRUE);
    // The qualified name selects the base's look-up; an unqualified call would recurse into this
    // override. The lock covers the look-up only, not later use of the returned pointer.
    return CP2PPacketLayer::GetSlotObject(slot);
}

int P2PItf::GetSlotAtPosition(int position)
{
    CSingleLock hold(m_lock, TRUE);
    return CP2PPacketLayer::GetSlotAtPosition(position);
}

int P2PItf::FindSlotByPeer(const uint32_t peerIdentity[2], int otherCallId)
{
    CSingleLock hold(m_lock, TRUE);
    return CP2PPacketLayer::FindSlotByPeer(peerIdentity, otherCallId);
}

int P2PItf::GetUsedSlotCount()
{
    CSingleLock hold(m_lock, TRUE);
    return CP2PPacketLayer::GetUsedSlotCount();
}

bool P2PItf::GetNatInfo(TP2PNatInfo& info)
{
    // On false, info is left untouched, so the caller must check the result before reading it.
    if (!IsNatKnown())
        return false;
    info = CP2PPacketLayer::GetNatInfo();
    return true;
}

bool P2PItf::GetPeerAddress(int slot, sockaddr_in& address) const
{
    TP2PAddress a{};
    if (!CP2PPacketLayer::GetPeerAddress(slot, a))
        return false;
    address = ToSocket(a);
    return true;
}

// --- the engine's call-backs ---------------------------------------------------------------

bool P2PItf::FromNatServer(const sockaddr_in& from, bool& qstun) const
{
    if (!m_engine.IsServerAddressKnown())
        return false;
    sockaddr_in server{};
    m_engine.GetServerAddress(server);
    // The host must match before any port is considered; a packet from another address is never
    // taken for the detector's.
    if (from.sin_addr.s_addr != server.sin_addr.s_addr)
        return false;
    const int port = ntohs(from.sin_port);
    // Tested first, so this port yields qstun false even if it is also the server's configured
    // port. The other accepted ports, the configured one and the buckshot ports, yield true.
    if (port == CP2PDet::kSipPort) {
        qstun = false;
        return true;
    }
    qstun = true;
    if (port == ntohs(server.sin_port))
        return true;
    for (int i = 0; i < kBuckshotPorts; ++i)
        if (m_engine.GetServerPort(i) == port)
            return true;
    return false;
}

// Routes one packet. In UDP mode a raw datagram from the server's endpoint goes to the engine's
// SAR step, and data that has passed SAR on the server link is a server message. In TCP mode data
// on the server's own connection is a server message at once. Of the rest, raw UDP from the NAT
// server goes to the detector, and what remains belongs to a peer.
void P2PItf::OnEngineData(void* owner, CP2PEngine* engine, uintptr_t connection, uint32_t value,
                          const sockaddr_in& from, const uint8_t* bytes, int length, bool passedSar,
                          uint32_t transport, int link)
{
    auto* self = static_cast<P2PItf*>(owner);
    CSingleLock hold(self->m_lock, TRUE);
    if (!self->m_started || bytes == nullptr || length < 0)
        return;
    // Deciphering works in place: the packet is copied first.
    uint8_t stackCopy[kStackBuffer];
    std::vector<uint8_t> heapCopy;
    uint8_t* copy = stackCopy;
    // 5120 bytes still fit the stack buffer; 5121 go to the heap. Either copy lives until this
    // function returns, so handlers must not keep the pointer.
    if (length > kStackBuffer) {
        heapCopy.assign(bytes, bytes + length);
        copy = heapCopy.data();
    } else {
        std::memcpy(stackCopy, bytes, size_t(length));
    }

    const bool tcp = engine->GetTransportMode() == CP2PEngine::kTransportModeTcp;
    const TP2PAddress source = ToTable(from);
    if (!tcp && transport == kTransportUdp) {
        // After SAR the link number decides, before it the source address does, so a peer's
        // reassembled data is not mistaken for the server's.
        if (passedSar ? link == kServerLink : SameEndpoint(source, self->GetServerAddress())) {
            if (!passedSar)
                engine->OnSarData(connection, value, from, copy, length, kServerLink, -1);
            else
                self->OnServerMessage(copy, length);
            return;
        }
    } else if (tcp && transport == kTransportTcp && connection == engine->GetServerHandle() && !passedSar) {
        self->OnServerMessage(copy, length);
        return;
    }
    bool qstun = true;
    // Checked in both transport modes, since detector traffic is UDP even when the server link is
    // TCP.
    if (!passedSar && transport == kTransportUdp && self->FromNatServer(from, qstun)) {
        engine->OnUdpPacket(SOCKET(connection), from, copy, length, qstun);
        return;
    }
    self->OnPeerPacket(connection, value, source, copy, length, passedSar, transport, link);
}

void P2PItf::OnEngineEvent(void* owner, CP2PEngine*, const TP2PEvent& event)
{
    auto* self = static_cast<P2PItf*>(owner);
    CSingleLock hold(self->m_lock, TRUE);
    // The engine hands on the detector's report with the event.
    const auto* report = static_cast<const CP2PDet::TReport*>(event.Report);
    switch (event.Kind) {
    case CP2PEngine::kEventKindTransport:
    case CP2PEngine::kEventKindSar:
        if (self->m_onTransportEvent != nullptr)
            self->m_onTransportEvent(self->m_owner, event);
        break;
    case CP2PDet::kReportSlot:
        if (report != nullptr && self->m_onSlotNatMessage != nullptr)
            self->m_onSlotNatMessage(self->m_owner, event.Code, event.D, report->Media);
        break;
    case CP2PDet::kReportProgress: {
        const CP2PDet::TReport* r = report;
        // The NAT result is stored before the call-back, so a kernel that asks GetNatInfo from
        // inside it sees the new values. A failed detection clears the old result; other progress
        // codes leave it as it was.
        if (r != nullptr && (event.Code == CP2PDet::kDetected || event.Code == CP2PDet::kDetectedSameIp)) {
            TP2PNatInfo info;
            info.PublicAddress = r->PublicAddress != nullptr ? r->PublicAddress : "";
            info.PublicPort = r->PublicPort;
            info.NatType = r->NatType;
            info.Prophecy = r->Prophecy;
            self->SetNatInfo(info);
        } else if (event.Code == CP2PDet::kDetectionFailed) {
            self->ClearNatInfo();
        }
        const char* text = event.Text != nullptr ? event.Text : "";
        if (self->m_onNatResult != nullptr)
            self->m_onNatResult(self->m_owner, event.Code, text, int(std::strlen(text)));
        break;
    }
    case CP2PDet::kReportLifetime:
        if (self->m_onHeartbeatTest != nullptr)
            self->m_onHeartbeatTest(self->m_owner, event.Code, event.D);
        break;
    default:
        break;
    }
}

void P2PItf::OnTimer(uintptr_t userValue)
{
    auto* self = reinterpret_cast<P2PItf*>(userValue);
    CSingleLock hold(self->m_lock, TRUE);
    uintptr_t kind = 0, slot = 0, p2 = 0, p3 = 0;
    // Fetches until no expired timer is left. After Stop has cleared the flag, expired timers are
    // still fetched but no longer acted on.
    while (self->Timers().GetExpiredTimer(kind, slot, p2, p3))
        if (self->m_started)
            self->OnSlotTimer(kind, int(slot));
}

// --- what the packet layer asks of its owner ---------------------------------------------------

bool P2PItf::SendOnLink(int link, const TP2PAddress& to, uint8_t* bytes, int length, bool forceUdp,
                        bool viaSar, int channel)
{
    CString error;
    if (m_engine.Send(link, ToSocket(to), bytes, length, forceUdp, viaSar, channel, &error))
        return true;
    // Changed only on failure, so a later successful send leaves the older text in place. An
    // engine that gives no reason still yields a non-empty text.
    m_lastError = error.IsEmpty() ? CString("send failed") : error;
    return false;
}

void P2PItf::SarReceive(uintptr_t connection, uint32_t value, const TP2PAddress& replyTo,
                        const uint8_t* bytes, int length, int link, int channel)
{
    m_engine.OnSarData(connection, value, ToSocket(replyTo), bytes, length, link, channel);
}

void P2PItf::RetargetLink(int link, const TP2PAddress& to)
{
    m_engine.Udp().RetargetLink(link, ToSocket(to));
}

bool P2PItf::OpenSlotSocket(uintptr_t& socket, uint32_t& port)
{
    // The socket is passed in as well as out: the engine sees the caller's present value. On
    // failure both outputs become 0, so no stale handle or port remains in the slot.
    SOCKET s = SOCKET(socket);
    int bound = 0;
    CString error;
    if (!m_engine.Udp().OpenSlotSocket(s, bound, error)) {
        socket = 0;
        port = 0;
        m_lastError = error;
        return false;
    }
    socket = uintptr_t(s);
    port = uint32_t(bound);
    return true;
}

std::string P2PItf::GetUserAgent()
{
    return ProductNameText() + " " + ProductVersionText();
}

bool P2PItf::Encipher(CCryptSession* cipher, uint8_t* data, uint32_t length, bool packetMode,
                      uint32_t position)
{
    // Without a cipher this reports failure rather than passing the data through as plain text;
    // Decipher does the same.
    return cipher != nullptr && cipher->Encrypt(data, length, packetMode, position);
}

bool P2PItf::Decipher(CCryptSession* cipher, uint8_t* data, uint32_t length, bool packetMode,
                      uint32_t position)
{
    return cipher != nullptr && cipher->Decrypt(data, length, packetMode, position);
}

uint32_t P2PItf::ReceivePosition(CCryptSession* cipher)
{
    // 0 also stands for a missing cipher, so the caller cannot tell that from a stream at its
    // start.
    return cipher != nullptr ? cipher->GetReceivePosition() : 0;
}

void P2PItf::ResetCipher(CCryptSession* cipher)
{
    if (cipher != nullptr)
        cipher->ResetStreams();
}

void P2PItf::DataReceived(int kind, int slot, const uint8_t* data, int length, int direct, int codec,
                          int sequence)
{
    if (m_onDataReceived != nullptr)
        m_onDataReceived(m_owner, kind, slot, data, length, direct, codec, sequence);
}

void P2PItf::SlotNatMessage(int code, int slot, const TMediaRecord& media)
{
    // The same kernel call-back also serves the detector's slot reports in OnEngineEvent; this
    // path carries those the packet layer raises itself.
    if (m_onSlotNatMessage != nullptr)
        m_onSlotNatMessage(m_owner, code, slot, media);
}
