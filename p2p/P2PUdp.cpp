#include "p2p/P2PUdp.h"

#include <cstring>

namespace {

enum : uintptr_t
{
    kTimerSar = 0,
};

// Places of failure in the error texts.
enum : int
{
    kErrCloseServer = 662,
    kErrFixedPort = 680,
    kErrChosenPort = 696,
    kErrSlotSocket = 725,
};

CString ErrorText(int place, int code, int systemError)
{
    CString text;
    text.Format("P2PUdp(%d) ERR(%s)", place, CAsyncUdp::GetErrorText(code, systemError).GetString());
    return text;
}

} // namespace

CP2PUdp::~CP2PUdp()
{
    Stop();
}

bool CP2PUdp::Init(CTimerService& timers, CSyncObject* lock, void* owner, DataFn onData, ErrorFn onError,
                   SarEventFn onSarEvent, CQuvBase* trace, bool traceSar, uint32_t maxPacket,
                   uint32_t retransmitMs, uint32_t maxRetransmissions, uint32_t maxOutstanding)
{
    if (m_started)
        return true;
    m_lock = lock;
    m_owner = owner;
    m_onData = onData;
    m_onError = onError;
    m_onSarEvent = onSarEvent;
    if (!m_sockets.Init(CAsyncUdp::eModeSync, &CP2PUdp::OnSocketData, &CP2PUdp::OnSocketError, this, 0,
                        THREAD_PRIORITY_TIME_CRITICAL))
        return false;
    CQuvBase* sarTrace = traceSar ? trace : nullptr;
    m_serverSar.Init(sarTrace, this, &CP2PUdp::SarTransmit, &CP2PUdp::ServerSarEvent, &CP2PUdp::SarDeliver,
                     maxPacket, retransmitMs, maxRetransmissions, maxOutstanding, 0);
    m_peerSar.Init(sarTrace, this, &CP2PUdp::SarTransmit, &CP2PUdp::PeerSarEvent, &CP2PUdp::SarDeliver,
                   maxPacket, retransmitMs, maxRetransmissions, maxOutstanding, 1);
    m_links.reset(new TLink[kLinkCount]);
    for (int i = 0; i < kLinkCount; ++i)
        ResetLink(m_links[i]);
    m_serverSocket = 0;
    m_boundPort = 0;
    m_portSet = false;
    m_configuredPort = kDefaultPort;
    m_timers.Attach(timers, &CP2PUdp::OnTimer, reinterpret_cast<uintptr_t>(this));
    m_timers.SetTimer(kTimerSar, 0, 0, 0, kSarTimerMs, true);
    m_started = true;
    return true;
}

void CP2PUdp::Stop()
{
    if (m_started) {
        {
            CSingleLock hold(m_lock, TRUE);
            m_started = false;
        }
        m_timers.Detach(); // waits for a step that runs: without the lock
        {
            CSingleLock hold(m_lock, TRUE);
            m_peerSar.Reset();
            m_serverSar.Reset();
        }
        // Waits for the receive threads, which may be waiting for the lock.
        m_sockets.Shutdown();
        m_serverSocket = 0;
    }
    m_links.reset();
}

void CP2PUdp::ResetLink(TLink& link)
{
    std::memset(&link, 0, sizeof link);
    link.Channel = -1;
}

const CP2PUdp::TLink* CP2PUdp::GetLink(int link) const
{
    if (!m_links || link < 0 || link >= kLinkCount)
        return nullptr;
    return &m_links[link];
}

void CP2PUdp::SetPort(int port)
{
    m_portSet = port >= 0 && port <= 65535;
    m_configuredPort = port;
}

bool CP2PUdp::OpenSocket(int port, SOCKET& socket, int bufferSize, int* result, int* systemError,
                         int& boundPort)
{
    return m_sockets.Open(port, &socket, bufferSize, 0, IPPROTO_UDP, true, nullptr, result, systemError,
                          &boundPort);
}

bool CP2PUdp::OpenServerSocket(CString& errorText)
{
    const SOCKET old = m_serverSocket;
    if (old != 0) {
        int result = 0, systemError = 0;
        if (!m_sockets.CloseSocket(old, &result, &systemError)) {
            errorText = ErrorText(kErrCloseServer, result, systemError);
            return false;
        }
    }
    m_serverSocket = 0;
    // A new server socket is a new server link: the old link's reliable
    // state goes with its socket, quietly (its owner closed it, and a late
    // close event would name the new link and close the new socket).
    DropServerLink();
    int result = 0, systemError = 0;
    SOCKET s = 0;
    int bound = 0;
    const bool opened =
        OpenSocket(m_portSet ? m_configuredPort : 0, s, kReceiveBuffer, &result, &systemError, bound);
    if (old != 0)
        ReplaceSocket(old, opened ? s : 0); // the peer links on the shared socket
    if (!opened) {
        errorText = ErrorText(m_portSet ? kErrFixedPort : kErrChosenPort, result, systemError);
        return false;
    }
    m_serverSocket = s;
    m_boundPort = bound;
    return true;
}

bool CP2PUdp::OpenSlotSocket(SOCKET& socket, int& port, CString& errorText)
{
    const SOCKET old = socket;
    if (old != 0) {
        m_sockets.CloseSocket(old);
        socket = 0;
    }
    int result = 0, systemError = 0;
    SOCKET s = 0;
    int bound = 0;
    const bool opened = OpenSocket(0, s, kReceiveBuffer, &result, &systemError, bound);
    if (old != 0)
        ReplaceSocket(old, opened ? s : 0);
    if (!opened) {
        errorText = ErrorText(kErrSlotSocket, result, systemError);
        return false;
    }
    socket = s;
    port = bound;
    return true;
}

void CP2PUdp::AdoptServerSocket(SOCKET socket, int port)
{
    const SOCKET old = m_serverSocket;
    if (old != 0 && old != socket) {
        m_sockets.CloseSocket(old);
        ReplaceSocket(old, socket); // the links go on from the adopted socket
    }
    m_serverSocket = socket;
    m_boundPort = port;
}

void CP2PUdp::ReplaceSocket(SOCKET old, SOCKET replacement)
{
    // The system reuses handle values at once: no record may keep one that
    // this layer closed, or a late close of its link closes another socket.
    if (!m_links || old == 0)
        return;
    for (int link = 0; link < kLinkCount; ++link)
        if (m_links[link].Socket == old)
            m_links[link].Socket = replacement;
}

void CP2PUdp::DropServerLink()
{
    // The server layer carries link 64 alone: resetting it forgets that link
    // without an event.
    m_serverSar.Reset();
    if (m_links)
        ResetLink(m_links[kServerLink]);
}

bool CP2PUdp::CloseSocket(SOCKET socket, bool flag)
{
    if (m_links) {
        for (int link = 0; link < kLinkCount; ++link) {
            if (m_links[link].Socket == socket) {
                // The SAR layer's close event closes the socket.
                SarOf(link).CloseConnection(uint64_t(link), flag);
                return true;
            }
        }
    }
    return m_sockets.CloseSocket(socket);
}

void CP2PUdp::CloseLink(int link, bool flag)
{
    if (!m_links || link < 0 || link >= kLinkCount || m_links[link].Socket == 0)
        return;
    SarOf(link).CloseConnection(uint64_t(link), flag);
}

void CP2PUdp::RetargetLink(int link, const sockaddr_in& to)
{
    if (!m_links || link < 0 || link >= kServerLink || m_links[link].Socket == 0)
        return;
    m_links[link].Address = to;
}

bool CP2PUdp::IsOwnEndpoint(const sockaddr_in& address) const
{
    if (ntohs(address.sin_port) != m_boundPort)
        return false;
    const MIB_IPADDRTABLE* table = m_sockets.GetLocalAddressTable();
    if (table == nullptr)
        return false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        if (table->table[i].dwAddr == address.sin_addr.s_addr)
            return true;
    return false;
}

bool CP2PUdp::Send(SOCKET socket, const sockaddr_in& to, const uint8_t* bytes, int length, CString* errorText,
                   bool viaSar, int link, int channel)
{
    if (!m_started || IsOwnEndpoint(to))
        return false;
    if (!viaSar) {
        int result = 0, systemError = 0;
        if (m_sockets.SendTo(socket, to, bytes, length, &result, &systemError))
            return true;
        if (errorText != nullptr)
            *errorText = CAsyncUdp::GetErrorText(result, systemError);
        return false;
    }
    if (link < 0 || link >= kLinkCount || length < 0)
        return false;
    // The server's messages wait in the kernel while the layer holds all it
    // may behind its window; one more would take the link down.
    if (link == kServerLink &&
        SarOf(link).GetHeldMessageCount(uint64_t(link)) >= SarOf(link).GetHoldLimit()) {
        if (errorText != nullptr)
            *errorText = "the reliable link's queue is full";
        return false;
    }
    TLink& record = m_links[link];
    // The layer transmits at once through the record; a refused message
    // leaves it as it was, so that a link still closing keeps its socket.
    const TLink before = record;
    record.Socket = socket;
    record.Address = to;
    record.Channel = channel;
    if (!SarOf(link).SendMessage(uint64_t(link), bytes, uint32_t(length), before.SarResetPending != 0)) {
        // A link that is closing, or no pages left for the message.
        record = before;
        if (errorText != nullptr)
            *errorText = "the reliable link refused the message";
        return false;
    }
    record.SarResetPending = 0;
    return true;
}

bool CP2PUdp::OnSarData(SOCKET socket, uint32_t value, const sockaddr_in& replyTo, const uint8_t* bytes,
                        int length, int link, int channel)
{
    if (!m_started || link < 0 || link >= kLinkCount || length < 0)
        return false;
    TLink& record = m_links[link];
    record.Socket = socket;
    record.Value = value;
    // A peer link that has an address keeps it until a send or a retarget,
    // the packet layer's decisions, moves it: no packet moves a link by
    // where it came from.
    if (link == kServerLink || record.Address.sin_family == 0)
        record.Address = replyTo;
    if (record.Channel == -1 && channel >= 0 && channel < kSlotCount)
        record.Channel = channel;
    SarOf(link).OnTransportRx(uint64_t(link), 0, bytes, uint32_t(length));
    return true;
}

// --- call-backs -------------------------------------------------------------------------

void CP2PUdp::OnSocketData(void* owner, CAsyncUdp*, SOCKET socket, int port, const sockaddr_in& from,
                           const char* data, int length)
{
    auto* self = static_cast<CP2PUdp*>(owner);
    CSingleLock hold(self->m_lock, TRUE);
    if (!self->m_started || self->m_onData == nullptr)
        return;
    self->m_onData(self->m_owner, self, uintptr_t(socket), uint32_t(port), from,
                   reinterpret_cast<const uint8_t*>(data), length, false, -1);
}

void CP2PUdp::OnSocketError(void* owner, CAsyncUdp*, SOCKET socket, int, const char* text)
{
    auto* self = static_cast<CP2PUdp*>(owner);
    CSingleLock hold(self->m_lock, TRUE);
    if (!self->m_started || self->m_onError == nullptr)
        return;
    self->m_onError(self->m_owner, self, uintptr_t(socket), text != nullptr ? text : "");
}

void CP2PUdp::SarTransmit(void* user, uint64_t connection, uint8_t* packet, uint32_t length)
{
    auto* self = static_cast<CP2PUdp*>(user);
    if (!self->m_links || connection >= uint64_t(kLinkCount))
        return;
    const TLink& record = self->m_links[connection];
    if (connection != uint64_t(kServerLink))
        packet[0] = static_cast<uint8_t>(record.Channel & 0x3F); // kind 00: signalling
    self->m_sockets.SendTo(record.Socket, record.Address, packet, int(length));
}

void CP2PUdp::SarEvent(int link, int reason, bool closeShared)
{
    if (!m_links || link < 0 || link >= kLinkCount)
        return;
    TLink& record = m_links[link];
    const SOCKET socket = record.Socket;
    const sockaddr_in address = record.Address;
    if (socket != 0 && (closeShared || socket != m_serverSocket)) {
        m_sockets.CloseSocket(socket);
        if (socket == m_serverSocket)
            m_serverSocket = 0; // a handle that is gone is not sent on again
        ReplaceSocket(socket, 0);
    }
    if (m_onSarEvent != nullptr)
        m_onSarEvent(m_owner, this, uintptr_t(socket), address, link, reason);
    ResetLink(record);
}

void CP2PUdp::ServerSarEvent(void* user, uint64_t connection, int reason)
{
    static_cast<CP2PUdp*>(user)->SarEvent(int(connection), reason, true);
}

void CP2PUdp::PeerSarEvent(void* user, uint64_t connection, int reason)
{
    static_cast<CP2PUdp*>(user)->SarEvent(int(connection), reason, false);
}

void CP2PUdp::SarDeliver(void* user, uint64_t connection, uintptr_t, const uint8_t* message, uint32_t length,
                         bool first)
{
    auto* self = static_cast<CP2PUdp*>(user);
    if (!self->m_links || connection >= uint64_t(kLinkCount))
        return;
    TLink& record = self->m_links[connection];
    record.SarResetPending = first ? 1 : 0;
    if (self->m_onData != nullptr)
        self->m_onData(self->m_owner, self, uintptr_t(record.Socket), record.Value, record.Address, message,
                       int(length), true, int(connection));
}

void CP2PUdp::OnTimer(uintptr_t userValue)
{
    auto* self = reinterpret_cast<CP2PUdp*>(userValue);
    CSingleLock hold(self->m_lock, TRUE);
    uintptr_t kind = 0, p1 = 0, p2 = 0, p3 = 0;
    while (self->m_timers.GetExpiredTimer(kind, p1, p2, p3)) {
        if (self->m_started && kind == kTimerSar) {
            self->m_serverSar.OnTimer();
            self->m_peerSar.OnTimer();
        }
    }
}
