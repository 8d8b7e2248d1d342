/*
 * Carries the traffic of the server link and the peer slots over UDP or TCP and passes data and
 * events to one owner. Init brings up the timer service, the proxy detector and the UDP layer,
 * plus the NAT detector in UDP mode; in TCP mode ConnectToServer starts the TCP side on first
 * need. Send and OnSarData pick the transport by link, and the static call-backs turn what the
 * layers report into m_onData calls or events for Emit. m_lock guards the state they share, and
 * m_started tells several of them to drop what comes after Stop.
 */
#include "p2p/P2PEngine.h"

#include "framework/ByteOrder.h"
#include "net/AutoProxy.h"
#include "p2p/P2PPacketLayer.h"
#include "p2p/SipProbe.h"

#include <cstring>
#include <vector>

namespace {

enum : uintptr_t
{
    kTimerTcpSar = 0,
};

// The reliable layer over UDP: the same settings towards the server and peers.
constexpr uint32_t kUdpMaxPacket = 534;
constexpr uint32_t kUdpRetransmitMs = 4000;
constexpr uint32_t kUdpMaxRetransmissions = 4;
constexpr uint32_t kUdpMaxOutstanding = 100;
// Over the slots' TCP connections the relay id and the index byte go first.
constexpr uint32_t kTcpMaxPacket = 534;
constexpr uint32_t kTcpRetransmitMs = 5000;
constexpr uint32_t kTcpMaxRetransmissions = 5;
constexpr uint32_t kTcpMaxOutstanding = 200;
// Two bytes of relay id and one index byte, written as packet[0] to packet[2] in TcpSarTransmit.
// OnSarData pads received data to the same length, so the three places must change together.
constexpr uint32_t kTcpPrefix = 3;
constexpr uint32_t kTimerMs = 1000;

enum : int
{
    kProxySocks4 = 0,
    kProxyHttp = 2,
    kProxyDirect = 3,
};

} // namespace

CP2PEngine::CP2PEngine() = default;

CP2PEngine::~CP2PEngine()
{
    Stop();
}

// Starts the parts in the order they depend on each other and undoes them in reverse when one
// fails. A second call on a started engine returns true and ignores its arguments.
bool CP2PEngine::Init(CSyncObject* lock, const char* domain, void* owner, DataFn onData, EventFn onEvent,
                      int transportMode, CQuvBase* trace, bool traceSar)
{
    if (m_started)
        return true;
    if (OwnsTimerService())
        GetTimerService().Start([](uintptr_t) {}, 0); // its clients alone have timers
    m_proxyDetector.SetDetector(
        m_detector != nullptr ? m_detector : static_cast<CEventThread::Detector>(&DetectAutoProxy));
    const std::string url = std::string("http://www.") + (domain != nullptr ? domain : "");
    // OnTcpEvent signals this detector after a direct connection has failed, and the answer comes
    // to OnProxyResult.
    m_proxyDetector.Start(&CP2PEngine::OnProxyResult, this, url.c_str());
    m_lock = lock;
    m_owner = owner;
    m_onData = onData;
    m_onEvent = onEvent;
    m_transportMode = transportMode;
    m_trace = trace;
    m_traceSar = traceSar;
    m_serverConnected = false;
    m_serverHandle = 0;
    m_directAttemptPending = true;
    m_proxyAddress = sockaddr_in{};
    // Needed in TCP mode too, because TransportOf can pick UDP for a peer-to-peer slot.
    if (!m_udp.Init(GetTimerService(), lock, this, &CP2PEngine::OnUdpData, &CP2PEngine::OnUdpError,
                    &CP2PEngine::OnUdpSarEvent, trace, traceSar, kUdpMaxPacket, kUdpRetransmitMs,
                    kUdpMaxRetransmissions, kUdpMaxOutstanding)) {
        m_proxyDetector.Stop();
        if (OwnsTimerService())
            GetTimerService().Stop();
        return false;
    }
    CP2PDet::SetTrace(trace);
    // The NAT detector is initialised in UDP mode alone; in TCP mode the engine counts as started
    // once the UDP layer is up.
    if (m_transportMode == kTransportModeUdp)
        m_started = CP2PDet::Init(lock, domain, this, &CP2PEngine::OnDetectorReport, &m_udp);
    else
        m_started = true;
    if (!m_started) {
        CP2PDet::Stop();
        m_udp.Stop();
        m_proxyDetector.Stop();
        if (OwnsTimerService())
            GetTimerService().Stop();
        return false;
    }
    m_timers.Attach(GetTimerService(), &CP2PEngine::OnTimer, reinterpret_cast<uintptr_t>(this));
    return true;
}

void CP2PEngine::Stop()
{
    // The reliable layer is reset under the lock because OnTimer uses it under the same lock.
    // Shutdown runs with the lock free: OnTcpEvent takes it, and a wait for that call-back while
    // holding it would not end.
    if (m_tcp.IsInitialised()) {
        {
            CSingleLock hold(m_lock, TRUE);
            m_timers.KillAllTimers();
            m_tcpSar.Reset();
        }
        m_tcp.Shutdown();
    }
    if (m_started) {
        {
            // Set under the lock, so a call-back that holds it finishes first, and OnUdpData,
            // OnTcpEvent and OnProxyResult drop out afterwards.
            CSingleLock hold(m_lock, TRUE);
            m_started = false;
        }
        m_timers.Detach();
        m_proxyDetector.Stop();
        // The NAT detector sends through m_udp, so it stops before the UDP layer; the timer
        // service that both rely on goes last.
        CP2PDet::Stop();
        m_udp.Stop();
        if (OwnsTimerService())
            GetTimerService().Stop();
    }
}

bool CP2PEngine::StartTcp(int kind)
{
    // Uses m_proxyAddress as the caller left it: ConnectToServer zeroes it for a direct start,
    // OnProxyResult stores the proxy found.
    if (!m_tcp.SetProxy(kind, m_proxyAddress, m_proxyUser.c_str(), m_proxyPassword.c_str(),
                        &CP2PEngine::OnTcpEvent, this))
        return false;
    m_tcpSar.Init(m_traceSar ? m_trace : nullptr, this, &CP2PEngine::TcpSarTransmit, &CP2PEngine::TcpSarEvent,
                  &CP2PEngine::TcpSarDeliver, kTcpMaxPacket, kTcpRetransmitMs, kTcpMaxRetransmissions,
                  kTcpMaxOutstanding, kTcpPrefix);
    m_tcpSarStarted = true;
    m_timers.SetTimer(kTimerTcpSar, 0, 0, 0, kTimerMs, true);
    return true;
}

// The outcome arrives in OnTcpEvent, which knows the server by m_serverHandle; 0 stands for no
// connection and never matches there.
void CP2PEngine::ConnectServerTcp()
{
    const std::string server = DottedAddress(m_serverAddress.sin_addr.s_addr);
    CQuvAsyncSocket::THandle handle = 0;
    m_tcp.ConnectThroughProxy(server.c_str(), kServerTcpPort, nullptr, 0, &handle);
    m_serverHandle = handle;
}

bool CP2PEngine::ConnectToServer(const sockaddr_in& server, const char* userName, const char* proxyUser,
                                 const char* proxyPassword)
{
    m_serverAddress = server;
    // A null user keeps the stored user and password, and a password given without a user is
    // ignored.
    if (proxyUser != nullptr) {
        m_proxyUser = proxyUser;
        if (proxyPassword != nullptr)
            m_proxyPassword = proxyPassword;
    }
    CP2PDet::CloseSockets();
    CString error;
    if (m_transportMode == kTransportModeUdp) {
        // The server socket comes first, since the detector's basic test sends from it when it has
        // no socket of its own.
        if (!m_udp.OpenServerSocket(error))
            return false;
        CP2PDet::Restart(userName);
        return true;
    }
    // Every TCP attempt starts with the direct connection.
    m_directAttemptPending = true;
    m_proxyAddress = sockaddr_in{};
    if (!m_tcp.IsInitialised()) {
        if (!StartTcp(kProxyDirect))
            return false;
    } else {
        if (m_serverConnected) {
            // Cleared before Close, so the eClosed event of the old connection is not reported as
            // a lost server.
            m_serverConnected = false;
            m_tcp.Close(m_serverHandle);
        }
        m_tcp.SetDirect();
    }
    ConnectServerTcp();
    m_udp.OpenServerSocket(error); // for P2P traffic; the server link does not need it
    return true;
}

bool CP2PEngine::GetProxyAddress(sockaddr_in& address) const
{
    if (m_proxyAddress.sin_addr.s_addr == 0)
        return false;
    address = m_proxyAddress;
    return true;
}

// Starts from the engine's mode, whose values double as transport numbers, and lets only a
// peer-to-peer slot differ. A known peer address decides first; forceUdp counts just while that
// address is unknown, so in TCP mode such a slot goes over UDP if forceUdp is true.
uint32_t CP2PEngine::TransportOf(int link, bool forceUdp) const
{
    uint32_t transport = uint32_t(m_transportMode);
    if (link >= 0 && link < kSlotCount) {
        const TP2PConnection* c = CP2PPacketLayer::Entry(link);
        if (c->PeerToPeer) {
            if (c->PeerAddressKnown)
                transport = c->AddressTransport;
            else if (forceUdp)
                transport = kTransportUdp;
        }
    }
    return transport;
}

bool CP2PEngine::GetLocalTcpAddress(uint32_t& addressNet)
{
    sockaddr_in own{};
    if (!m_serverConnected || m_serverHandle == 0 || !m_tcp.GetLocalAddress(m_serverHandle, &own))
        return false;
    addressNet = own.sin_addr.s_addr;
    return true;
}

// Refuses a negative length, but 0 passes. For UDP the choice of the reliable layer and the
// channel are left to m_udp. Over TCP the server link goes raw whatever viaSar says, and a slot
// goes through m_tcpSar or raw on its own connection.
bool CP2PEngine::Send(int link, const sockaddr_in& to, const uint8_t* bytes, int length, bool forceUdp,
                      bool viaSar, int channel, CString* errorText)
{
    if (!m_started || link < 0 || link >= kLinkCount || bytes == nullptr || length < 0)
        return false;
    TP2PConnection* c = CP2PPacketLayer::Entry(link);
    if (TransportOf(link, forceUdp) == kTransportUdp) {
        const SOCKET socket =
            link != kServerLink && c->UdpSocket != 0 ? SOCKET(c->UdpSocket) : m_udp.GetServerSocket();
        return m_udp.Send(socket, to, bytes, length, errorText, viaSar, link, channel);
    }
    int result = 0, systemError = 0;
    if (link == kServerLink) {
        // The caller learns that nothing went out; the connection events say why.
        if (!m_serverConnected) {
            if (errorText != nullptr)
                *errorText = "server connection down";
            return false;
        }
        if (m_tcp.Send(m_serverHandle, bytes, length, nullptr, &result, &systemError))
            return true;
        if (errorText != nullptr)
            *errorText = CQuvAsyncSocket::GetErrorText(result, systemError);
        return false;
    }
    // The handle exists from OpenSlotTcp on, but sending is refused until eConnected sets
    // TcpHandleValid.
    if (!c->TcpHandleValid) {
        if (errorText != nullptr)
            *errorText = "slot connection down";
        return false;
    }
    if (viaSar) {
        // The pending reset goes with the message and is cleared only once the layer accepts it,
        // so a refused message leaves it for the next. TcpSarDeliver raises it when a first
        // message arrives.
        if (!m_tcpSar.SendMessage(uint64_t(link), bytes, uint32_t(length), c->SarResetPending != 0)) {
            if (errorText != nullptr)
                *errorText = "the reliable link refused the message";
            return false;
        }
        c->SarResetPending = 0;
        return true;
    }
    if (m_tcp.Send(c->Handle, bytes, length, nullptr, &result, &systemError))
        return true;
    if (errorText != nullptr)
        *errorText = CQuvAsyncSocket::GetErrorText(result, systemError);
    return false;
}

void CP2PEngine::OnSarData(uintptr_t connection, uint32_t value, const sockaddr_in& replyTo,
                           const uint8_t* bytes, int length, int link, int channel)
{
    if (!m_started || link < 0 || link >= kLinkCount || bytes == nullptr || length < 0)
        return;
    TP2PConnection* c = CP2PPacketLayer::Entry(link);
    // Unlike in TransportOf, an unknown peer address is settled by whether the slot's TCP
    // connection is up, as there is no forceUdp to go by.
    uint32_t transport = uint32_t(m_transportMode);
    if (link != kServerLink && c->PeerToPeer) {
        if (c->PeerAddressKnown)
            transport = c->AddressTransport;
        else
            transport = c->TcpHandleValid ? kTransportTcp : kTransportUdp;
    }
    if (transport == kTransportUdp) {
        m_udp.OnSarData(SOCKET(connection), value, replyTo, bytes, length, link, channel);
        return;
    }
    if (link == kServerLink || !m_tcpSarStarted)
        return; // the server's TCP link has no reliable layer
    // The other side's channel is learned once, while OtherCallId is still -1; TcpSarTransmit then
    // writes it into the index byte of outgoing packets.
    if (c->OtherCallId == -1 && channel >= 0 && channel < kSlotCount)
        c->OtherCallId = channel;
    // Two bytes in front make the packet's prefix as long as the layer's.
    std::vector<uint8_t> packet(size_t(length) + 2);
    // Ten received bytes, the index byte first, become twelve: two zero bytes stand where the
    // relay id would be.
    std::memcpy(packet.data() + 2, bytes, size_t(length));
    m_tcpSar.OnTransportRx(uint64_t(link), 0, packet.data(), uint32_t(packet.size()));
}

void CP2PEngine::CloseLink(int link, bool flag)
{
    if (link == kServerLink)
        CP2PDet::CloseSockets();
    m_udp.CloseLink(link, flag);
    TP2PConnection* c = CP2PPacketLayer::Entry(link);
    // The reliable layer closes while Handle is still set, since TcpSarTransmit would send a last
    // packet through it.
    if (link != kServerLink && c != nullptr && c->Handle != 0 && m_tcp.IsInitialised()) {
        // The slot's own TCP connection goes with its link.
        if (m_tcpSarStarted)
            m_tcpSar.CloseConnection(uint64_t(link), flag);
        m_tcp.Close(c->Handle);
        // With the handle gone SlotOfHandle finds no slot, so a later eClosed for it raises no
        // event.
        c->Handle = 0;
        c->TcpHandleValid = 0;
    }
}

bool CP2PEngine::CloseUdpSocket(uintptr_t socket, bool flag)
{
    // A UDP socket is the UDP layer's in either mode.
    return m_udp.CloseSocket(SOCKET(socket), flag);
}

// Does nothing outside TCP mode or before the TCP side exists. The peer is called at the same port
// number as the server, and TcpHandleValid stays 0 until OnTcpEvent sees the connection.
void CP2PEngine::OpenSlotTcp(int slot)
{
    TP2PConnection* c = CP2PPacketLayer::Entry(slot);
    if (m_transportMode != kTransportModeTcp || !m_tcp.IsInitialised() || c == nullptr || slot == kServerLink)
        return;
    const std::string peer = DottedAddress(c->PeerAddress.Address);
    CQuvAsyncSocket::THandle handle = 0;
    if (m_tcp.ConnectThroughProxy(peer.c_str(), kServerTcpPort, nullptr, 0, &handle)) {
        c->Handle = handle;
        c->TcpHandleValid = 0;
    }
}

int CP2PEngine::SlotOfHandle(uintptr_t handle) const
{
    // Slots without a connection hold 0, so a zero handle would otherwise match one of them.
    if (handle == 0)
        return -1;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const TP2PConnection* c = CP2PPacketLayer::Entry(slot);
        if (c->ValidEntry && c->Handle == handle)
            return slot;
    }
    return -1;
}

void CP2PEngine::Emit(TP2PEvent& event)
{
    if (m_onEvent != nullptr)
        m_onEvent(m_owner, this, event);
}

// --- call-backs --------------------------------------------------------------------------

void CP2PEngine::OnUdpData(void* owner, CP2PUdp*, uintptr_t socket, uint32_t value, const sockaddr_in& from,
                           const uint8_t* bytes, int length, bool passedSar, int link)
{
    auto* self = static_cast<CP2PEngine*>(owner);
    // The lock stays held during the owner's call, so a Stop on another thread cannot clear
    // m_started in the middle of it.
    CSingleLock hold(self->m_lock, TRUE);
    if (self->m_started && self->m_onData != nullptr)
        self->m_onData(self->m_owner, self, socket, value, from, bytes, length, passedSar, kTransportUdp,
                       link);
}

void CP2PEngine::OnUdpError(void* owner, CP2PUdp*, uintptr_t socket, const char* text)
{
    auto* self = static_cast<CP2PEngine*>(owner);
    CSingleLock hold(self->m_lock, TRUE);
    TP2PEvent e;
    e.Code = kEventClosed;
    e.Kind = kEventKindTransport;
    e.C = 0;
    e.Text = text;
    if (SOCKET(socket) == self->m_udp.GetServerSocket()) {
        e.D = kServerLink;
    } else {
        e.D = -1;
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const TP2PConnection* c = CP2PPacketLayer::Entry(slot);
            if (c->ValidEntry && c->UdpSocket == socket) {
                e.D = slot;
                break;
            }
        }
    }
    self->Emit(e);
}

void CP2PEngine::OnUdpSarEvent(void* owner, CP2PUdp*, uintptr_t socket, const sockaddr_in& address, int link,
                               int reason)
{
    auto* self = static_cast<CP2PEngine*>(owner);
    CSingleLock hold(self->m_lock, TRUE);
    TP2PEvent e;
    e.Code = kEventClosed;
    e.Kind = kEventKindSar;
    e.C = socket;
    e.Address = address;
    e.Link = link;
    e.Reason = reason;
    self->Emit(e);
}

void CP2PEngine::OnDetectorReport(void* context, CP2PDet::TReport report)
{
    auto* self = static_cast<CP2PEngine*>(context);
    CSingleLock hold(self->m_lock, TRUE);
    TP2PEvent e;
    e.Code = report.Code;
    e.Kind = report.Kind;
    e.D = report.Value;
    e.Text = report.Text;
    // The report is this call's own copy, so the pointer ends with the call and the owner must
    // copy what it keeps.
    e.Report = &report;
    self->Emit(e);
}

void CP2PEngine::OnTcpEvent(void* context, CQuvAsyncSocket*, int event, int, CQuvAsyncSocket::THandle handle,
                            const void*, int, const void*, int, const void* data, int length, int)
{
    auto* self = static_cast<CP2PEngine*>(context);
    CSingleLock hold(self->m_lock, TRUE);
    if (!self->m_started)
        return;
    const bool server = handle != 0 && handle == self->m_serverHandle;
    const int slot = server ? -1 : self->SlotOfHandle(handle);
    TP2PConnection* c = slot >= 0 ? CP2PPacketLayer::Entry(slot) : nullptr;
    switch (event) {
    case CQuvAsyncSocket::eConnected:
        if (server) {
            self->m_serverConnected = true;
            TP2PEvent e;
            e.Code = kEventServerUp;
            e.C = 1;
            e.D = -1;
            self->Emit(e);
        } else if (c != nullptr) {
            c->TcpHandleValid = 1;
        }
        break;
    case CQuvAsyncSocket::eConnectError:
        if (server) {
            // The first failure is that of the direct connection: it is not reported but starts
            // the proxy search. A failure after that, through the proxy, goes to the owner.
            if (self->m_directAttemptPending) {
                self->m_directAttemptPending = false;
                self->m_proxyDetector.Signal();
            } else {
                self->m_serverConnected = false;
                const std::string text = data != nullptr && length > 0
                                             ? std::string(static_cast<const char*>(data), size_t(length))
                                             : std::string();
                TP2PEvent e;
                e.Code = kEventServerFailed;
                e.C = 1;
                e.D = -1;
                e.Text = text.empty() ? nullptr : text.c_str();
                self->Emit(e);
            }
        } else if (c != nullptr) {
            c->TcpHandleValid = 0;
        }
        break;
    case CQuvAsyncSocket::eClosed:
        if (server) {
            // A connection that never came up, or that ConnectToServer closed itself, ends without
            // an event.
            if (self->m_serverConnected) {
                self->m_serverConnected = false;
                TP2PEvent e;
                e.Code = kEventClosed;
                e.C = 1;
                e.D = kServerLink;
                self->Emit(e);
            }
        } else if (c != nullptr) {
            c->Handle = 0;
            c->TcpHandleValid = 0;
            TP2PEvent e;
            e.Code = kEventClosed;
            e.C = 1;
            e.D = slot;
            self->Emit(e);
        }
        break;
    case CQuvAsyncSocket::eData: {
        if (self->m_onData == nullptr || data == nullptr || length < 0)
            break;
        sockaddr_in peer{};
        self->m_tcp.GetPeerAddress(handle, &peer);
        // Raw data goes out with link -1 and passedSar false, as the bytes have not been through
        // m_tcpSar; a slot's reliable messages come out in TcpSarDeliver.
        self->m_onData(self->m_owner, self, handle, 0, peer, static_cast<const uint8_t*>(data), length, false,
                       kTransportTcp, -1);
        break;
    }
    default:
        break;
    }
}

void CP2PEngine::OnProxyResult(void* object, bool found, const sockaddr_in* proxy, const CString* text)
{
    auto* self = static_cast<CP2PEngine*>(object);
    CSingleLock hold(self->m_lock, TRUE);
    if (!self->m_started)
        return;
    if (found && proxy != nullptr) {
        // Stored before StartTcp, which reads it. OnTcpEvent cleared m_directAttemptPending when
        // it signalled the search, so a failure of this new attempt is reported.
        self->m_proxyAddress = *proxy;
        if (self->m_tcp.IsInitialised())
            self->m_tcp.SetHttpProxy(*proxy, self->m_proxyUser.c_str(), self->m_proxyPassword.c_str());
        else if (!self->StartTcp(kProxyHttp))
            return;
        self->ConnectServerTcp();
        return;
    }
    // The zero address makes GetProxyAddress answer false, and the direct failure held back in
    // OnTcpEvent is now reported.
    self->m_proxyAddress = sockaddr_in{};
    CString message;
    message.Format("Https direct method failed and Proxy detection failed [%s]",
                   text != nullptr ? text->GetString() : "");
    TP2PEvent e;
    e.Code = kEventServerFailed;
    e.C = 1;
    e.D = -1;
    e.Text = message.GetString();
    self->Emit(e);
}

// Fills the kTcpPrefix bytes at the front of the packet: relay id 0x0102 gives 01 02, then comes
// the index byte. The result of the send is ignored, because the layer repeats a packet that is
// not acknowledged.
void CP2PEngine::TcpSarTransmit(void* user, uint64_t connection, uint8_t* packet, uint32_t length)
{
    auto* self = static_cast<CP2PEngine*>(user);
    if (connection >= uint64_t(kSlotCount) || length < kTcpPrefix)
        return;
    const TP2PConnection* c = CP2PPacketLayer::Entry(int(connection));
    if (!c->ValidEntry)
        return;
    StoreBe16(packet, RelayIdOf(*c));
    packet[2] = static_cast<uint8_t>(c->OtherCallId);
    self->m_tcp.Send(c->Handle, packet, int(length));
}

void CP2PEngine::TcpSarEvent(void* user, uint64_t connection, int reason)
{
    auto* self = static_cast<CP2PEngine*>(user);
    if (connection >= uint64_t(kSlotCount))
        return;
    const TP2PConnection* c = CP2PPacketLayer::Entry(int(connection));
    if (!c->ValidEntry)
        return;
    TP2PEvent e;
    e.Code = kEventClosed;
    e.Kind = kEventKindSar;
    e.C = c->Handle;
    e.Link = int(connection);
    e.Reason = reason;
    self->Emit(e);
}

void CP2PEngine::TcpSarDeliver(void* user, uint64_t connection, uintptr_t, const uint8_t* message,
                               uint32_t length, bool first)
{
    auto* self = static_cast<CP2PEngine*>(user);
    if (connection >= uint64_t(kSlotCount))
        return;
    TP2PConnection* c = CP2PPacketLayer::Entry(int(connection));
    if (!c->ValidEntry || self->m_onData == nullptr)
        return;
    // Overwritten with each delivered message: a first one raises it, a later one lowers it again.
    c->SarResetPending = first ? 1 : 0;
    sockaddr_in peer{};
    self->m_tcp.GetPeerAddress(c->Handle, &peer);
    self->m_onData(self->m_owner, self, c->Handle, kSarValueTcp, peer, message, int(length), true,
                   kTransportTcp, int(connection));
}

void CP2PEngine::OnTimer(uintptr_t userValue)
{
    auto* self = reinterpret_cast<CP2PEngine*>(userValue);
    CSingleLock hold(self->m_lock, TRUE);
    uintptr_t kind = 0, p1 = 0, p2 = 0, p3 = 0;
    // One call may stand for several expired timers, so the queue is emptied. The lock taken above
    // also covers TcpSarTransmit and TcpSarEvent when the layer calls them from here, as they take
    // none of their own.
    while (self->m_timers.GetExpiredTimer(kind, p1, p2, p3))
        if (kind == kTimerTcpSar && self->m_tcpSarStarted)
            self->m_tcpSar.OnTimer();
}
