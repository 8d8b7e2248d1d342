/*
 * Opens engine connections through a proxy and hides the handshake from the owner. Handler stands
 * between the engine and the owner's callback: it keeps back the proxy's eConnected, feeds
 * incoming data to the connection's handshake, and reports eConnected or eConnectError once the
 * outcome is known. From then on events pass through as they are. The state per connection is in
 * m_proxyMap, guarded by m_mapLock, which the handlers release before calling the engine or the
 * owner. ConnectThroughProxy makes an entry, and a close or a connect error removes it.
 */
#include "net/QuvAsyncSocks.h"

#include "framework/ByteOrder.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Must differ from the engine's keep-alive kind and stay below kTimerKinds, or SetConnectionTimer
// ignores it.
constexpr uintptr_t kHandshakeTimer = 1;

} // namespace

CQuvAsyncSocks::CQuvAsyncSocks() = default;

// Leaving this to the base destructor would be too late for another reason as well: by then
// OnConnectionTimer no longer reaches this class.
CQuvAsyncSocks::~CQuvAsyncSocks()
{
    // The handlers use the map: stop the engine while it still exists.
    Shutdown(kWaitForever);
}

// Stores the proxy and the owner's callback, then starts the engine with Handler in the callback's
// place. An unknown kind is refused before anything is stored, and comes back in systemError.
bool CQuvAsyncSocks::SetProxy(int kind, const sockaddr_in& proxy, const char* user, const char* password,
                              TEventCallback callback, void* data, int* result, int* systemError)
{
    if (kind < CProxyHandshake::eSocks4 || kind > CProxyHandshake::eDirect) {
        if (result)
            *result = UnknownConnectionType;
        if (systemError)
            *systemError = kind;
        return false;
    }
    {
        std::scoped_lock lock(m_mapLock);
        m_kind = static_cast<CProxyHandshake::EKind>(kind);
        m_proxy = proxy;
        m_user = user ? user : "";
        m_password = password ? password : "";
        m_owner = callback;
        m_ownerData = data;
    }
    SetEngineCallback(&CQuvAsyncSocks::Handler, this);
    return Init(&CQuvAsyncSocks::Handler, this, result, systemError);
}

// Changes the proxy for connections made from now on. The owner's callback stays the one given to
// SetProxy, and the engine is not started here.
void CQuvAsyncSocks::SetHttpProxy(const sockaddr_in& proxy, const char* user, const char* password)
{
    std::scoped_lock lock(m_mapLock);
    m_kind = CProxyHandshake::eHttpConnect;
    m_proxy = proxy;
    m_user = user ? user : "";
    m_password = password ? password : "";
}

void CQuvAsyncSocks::SetDirect()
{
    std::scoped_lock lock(m_mapLock);
    m_kind = CProxyHandshake::eDirect;
}

bool CQuvAsyncSocks::ConnectThroughProxy(const char* host, int port, const void* connectData,
                                         int connectDataLength, THandle* handle, int* result,
                                         int* systemError)
{
    if (handle)
        *handle = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Resolved before the map lock is taken, since a slow lookup would hold up the handlers of all
    // connections. The first IPv4 address found is used.
    const int error = getaddrinfo(host ? host : "", nullptr, &hints, &found);
    if (error != 0 || !found) {
        if (result)
            *result = GetHostNameFailed;
        if (systemError)
            *systemError = error != 0 ? error : WSAHOST_NOT_FOUND;
        return false;
    }
    sockaddr_in target = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);

    std::scoped_lock lock(m_mapLock);
    // These two kinds go to 443 whatever the caller passed: port 80 with eHttpConnect becomes 443,
    // while a SOCKS proxy is asked for 80.
    if (m_kind == CProxyHandshake::eHttpConnect || m_kind == CProxyHandshake::eDirect)
        port = 443;
    target.sin_port = HostToNet16(static_cast<uint16_t>(port));
    // The connection's entry is made first: a map that cannot grow refuses the
    // connection rather than end the process. Handles start at 1, so entry 0
    // is only ever this one in the making.
    TProxyState* state = nullptr;
    try {
        state = &m_proxyMap[0];
    } catch (const std::bad_alloc&) {
        if (result)
            *result = OpenSocketFailed;
        if (systemError)
            *systemError = WSAENOBUFS;
        return false;
    }
    THandle connection = 0;
    // The map lock is held across the connect. If a worker already has an event for the new
    // handle, its handler waits until the entry has been filed under that handle.
    const bool ok = StartThroughProxy(host, target, port, connectData, connectDataLength, *state, connection,
                                      result, systemError);
    // Taken out on failure too, so entry 0 does not stay behind. On success the same node goes
    // back under the real handle, which allocates no new node.
    auto made = m_proxyMap.extract(0);
    if (ok) {
        made.key() = connection;
        m_proxyMap.insert(std::move(made));
    }
    if (handle)
        *handle = connection;
    return ok;
}

// Straight to the target in mode 1, or to the proxy in mode 3 with the
// handshake's first request ready; under the map lock.
bool CQuvAsyncSocks::StartThroughProxy(const char* host, const sockaddr_in& target, int port,
                                       const void* connectData, int connectDataLength, TProxyState& state,
                                       THandle& connection, int* result, int* systemError)
{
    if (m_kind == CProxyHandshake::eDirect)
        return Connect(host, 443, connectData, connectDataLength, TcpFraming::eModeControl, &connection,
                       nullptr, result, systemError);
    char proxyHost[20];
    const auto* b = reinterpret_cast<const uint8_t*>(&m_proxy.sin_addr);
    std::snprintf(proxyHost, sizeof proxyHost, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    // The request has to be ready by the time the proxy connection stands: OnTunnelConnected takes
    // an empty one for a plain connection and passes the event on.
    state.handshake.Begin(m_kind, reinterpret_cast<const uint8_t*>(&target.sin_addr),
                          static_cast<uint16_t>(port), m_user, m_password, state.request);
    // Set on the proxy route alone; it is what makes the handlers keep events from the owner.
    state.pending = true;
    return Connect(proxyHost, NetToHost16(m_proxy.sin_port), connectData, connectDataLength,
                   TcpFraming::eModeRaw, &connection, nullptr, result, systemError);
}

// Called by the engine on its own threads; it packs the arguments into a TEventInfo again, leaving
// at zero the fields the callback does not carry.
void CQuvAsyncSocks::Handler(void* self, CQuvAsyncSocket*, int event, int port, THandle handle,
                             const void* connectData, int connectDataLength, const void* reference,
                             int referenceLength, const void* data, int length, int tag)
{
    const TEventInfo e{event,  handle, port, connectData, connectDataLength, reference, referenceLength, data,
                       length, tag,    0,    0,           nullptr,           nullptr};
    static_cast<CQuvAsyncSocks*>(self)->Handle(e);
}

void CQuvAsyncSocks::Pass(const TEventInfo& e)
{
    if (m_owner)
        m_owner(m_ownerData, this, e.event, e.port, e.handle, e.connectData, e.connectDataLength, e.reference,
                e.referenceLength, e.data, e.length, e.tag);
}

// For events made up here rather than passed on, hence no reference data and a tag of 0.
void CQuvAsyncSocks::ToOwner(int event, int port, THandle handle, const void* connectData,
                             int connectDataLength, const void* data, int length)
{
    if (m_owner)
        m_owner(m_ownerData, this, event, port, handle, connectData, connectDataLength, nullptr, 0, data,
                length, 0);
}

void CQuvAsyncSocks::TextToOwner(int event, int port, THandle handle, const void* connectData,
                                 int connectDataLength, const std::string& text)
{
    // The length includes the terminator: "Proxy handshake timed out" has 25 characters and is
    // sent as 26 bytes.
    ToOwner(event, port, handle, connectData, connectDataLength, text.c_str(),
            static_cast<int>(text.size()) + 1);
}

void CQuvAsyncSocks::Handle(const TEventInfo& e)
{
    switch (e.event) {
    case eConnected:
        OnTunnelConnected(e);
        return;
    case eData:
        OnTunnelData(e);
        return;
    case eClosed:
        OnTunnelClosed(e);
        return;
    case eConnectError: {
        // The connection to the proxy or the target itself failed. The owner is told first,
        // without the lock, and the entry goes afterwards.
        Pass(e);
        std::scoped_lock lock(m_mapLock);
        m_proxyMap.erase(e.handle);
        return;
    }
    default:
        Pass(e);
        return;
    }
}

// Connected to the proxy: the handshake's request goes out and its timer runs.
void CQuvAsyncSocks::OnTunnelConnected(const TEventInfo& e)
{
    const char* request = nullptr;
    int requestLength = 0;
    {
        std::scoped_lock lock(m_mapLock);
        auto it = m_proxyMap.find(e.handle);
        if (it != m_proxyMap.end() && it->second.pending && !it->second.request.empty()) {
            // The entry stays until this connection's last event, which comes
            // after this one: its request outlives the lock.
            request = it->second.request.data();
            requestLength = static_cast<int>(it->second.request.size());
            // Kept for OnConnectionTimer, which receives just a handle and a kind but must report
            // a full event.
            it->second.port = e.port;
            it->second.connectData = e.connectData;
            it->second.connectDataLength = e.connectDataLength;
        }
    }
    if (!request) {
        Pass(e);
        return;
    }
    // Set before the request goes out. The other way round, a fast answer on another worker could
    // kill the timer before it was set.
    SetConnectionTimer(e.handle, kHandshakeTimer, m_handshakeTimeoutMs);
    Send(e.handle, request, requestLength);
}

// Feeds the answer to the handshake under the map lock and acts on the outcome after releasing it,
// since the engine calls and the owner's callback may lead back here.
void CQuvAsyncSocks::OnTunnelData(const TEventInfo& e)
{
    std::string send;
    size_t trailing = 0;
    CProxyHandshake::EOutcome outcome = CProxyHandshake::eContinue;
    std::string failure;
    {
        std::scoped_lock lock(m_mapLock);
        auto it = m_proxyMap.find(e.handle);
        if (it == m_proxyMap.end() || !it->second.pending) {
            outcome = CProxyHandshake::eEstablished;
            trailing = static_cast<size_t>(-1); // not ours: pass it on
        } else {
            TProxyState& state = it->second;
            const bool wasReported = state.reported;
            outcome = state.handshake.Feed(static_cast<const uint8_t*>(e.data), static_cast<size_t>(e.length),
                                           send, trailing);
            if (outcome == CProxyHandshake::eEstablished) {
                state.pending = false;
            } else if (outcome == CProxyHandshake::eRejected) {
                // A failure is reported once. After an earlier report a further rejection counts
                // as eContinue, and nothing more is sent to the owner.
                if (wasReported)
                    outcome = CProxyHandshake::eContinue;
                state.reported = true;
                failure = state.handshake.FailureText();
            }
        }
    }
    if (trailing == static_cast<size_t>(-1)) {
        Pass(e);
        return;
    }
    // A handshake of several steps gives its next request here, whatever the outcome.
    if (!send.empty())
        Send(e.handle, send.data(), static_cast<int>(send.size()));
    switch (outcome) {
    case CProxyHandshake::eEstablished:
        KillConnectionTimer(e.handle, kHandshakeTimer);
        // What followed the proxy's answer is already the tunnel's framed stream.
        if (trailing > 0)
            ReturnUnconsumed(e.handle, static_cast<uint32_t>(trailing));
        // Done before the owner hears of the connection, so whatever it sends from its eConnected
        // callback is framed in mode 1 and follows the keep-alive request. If 60 bytes came and 21
        // of them follow the answer, the 21 go back to the parser and eConnected carries the first
        // 39.
        SetFraming(e.handle, TcpFraming::eModeControl);
        ToOwner(eConnected, e.port, e.handle, e.connectData, e.connectDataLength, e.data,
                e.length - static_cast<int>(trailing));
        break;
    case CProxyHandshake::eRejected:
        KillConnectionTimer(e.handle, kHandshakeTimer);
        // The entry stays pending and reported, so the later eClosed is not passed on as a second
        // event.
        TextToOwner(eConnectError, e.port, e.handle, e.connectData, e.connectDataLength, failure);
        break;
    case CProxyHandshake::eFailed:
        KillConnectionTimer(e.handle, kHandshakeTimer);
        // Nothing is reported yet; the close that follows brings the failure text to the owner
        // through OnTunnelClosed.
        Disconnect(e.handle);
        break;
    default:
        break;
    }
}

void CQuvAsyncSocks::OnTunnelClosed(const TEventInfo& e)
{
    bool known = false;
    bool pending = false;
    bool reported = false;
    std::string text;
    {
        std::scoped_lock lock(m_mapLock);
        auto it = m_proxyMap.find(e.handle);
        if (it != m_proxyMap.end()) {
            known = true;
            pending = it->second.pending;
            reported = it->second.reported;
            const CProxyHandshake& h = it->second.handshake;
            // Copied before the entry is erased. The handshake's own failure text is preferred,
            // and CloseText serves when it recorded none.
            text = h.FailureText().empty() ? h.CloseText() : h.FailureText();
            m_proxyMap.erase(it);
        }
    }
    // Established or unknown connections pass their close on. A pending one becomes eConnectError
    // if the owner has heard nothing yet, and is dropped in silence if it has.
    if (!known || !pending)
        Pass(e);
    else if (!reported) // closed before any answer the owner has heard of
        TextToOwner(eConnectError, e.port, e.handle, e.connectData, e.connectDataLength, text);
}

// The proxy did not finish the handshake in time. The engine calls this without its table lock, so
// the map lock can be taken here.
void CQuvAsyncSocks::OnConnectionTimer(THandle handle, uintptr_t kind)
{
    if (kind != kHandshakeTimer)
        return;
    int port = 0;
    const void* connectData = nullptr;
    int connectDataLength = 0;
    {
        std::scoped_lock lock(m_mapLock);
        auto it = m_proxyMap.find(handle);
        if (it == m_proxyMap.end() || !it->second.pending || it->second.reported)
            return;
        // Marked under the lock before the owner is called, so that the close caused below, or a
        // late rejection, does not report the failure again. The entry itself is removed by
        // OnTunnelClosed.
        it->second.reported = true;
        port = it->second.port;
        connectData = it->second.connectData;
        connectDataLength = it->second.connectDataLength;
    }
    TextToOwner(eConnectError, port, handle, connectData, connectDataLength, "Proxy handshake timed out");
    Close(handle);
}
