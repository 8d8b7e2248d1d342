#include "net/QuvAsyncSocks.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::uintptr_t kHandshakeTimer = 1;

class CMapLock
{
public:
    explicit CMapLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CMapLock() { LeaveCriticalSection(&m_cs); }
    CMapLock(const CMapLock&) = delete;
    CMapLock& operator=(const CMapLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

} // namespace

CQuvAsyncSocks::CQuvAsyncSocks()
{
    InitializeCriticalSection(&m_mapLock);
}

CQuvAsyncSocks::~CQuvAsyncSocks()
{
    // The handlers use the map: stop the engine while it still exists.
    Shutdown();
    DeleteCriticalSection(&m_mapLock);
}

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
        CMapLock lock(m_mapLock);
        m_kind = kind;
        m_proxy = proxy;
        m_user = user ? user : "";
        m_password = password ? password : "";
        m_owner = callback;
        m_ownerData = data;
    }
    SetEngineCallback(&CQuvAsyncSocks::Handler, this);
    return Init(&CQuvAsyncSocks::Handler, this, result, systemError);
}

void CQuvAsyncSocks::SetHttpProxy(const sockaddr_in& proxy, const char* user, const char* password)
{
    CMapLock lock(m_mapLock);
    m_kind = CProxyHandshake::eHttpConnect;
    m_proxy = proxy;
    m_user = user ? user : "";
    m_password = password ? password : "";
}

void CQuvAsyncSocks::SetDirect()
{
    CMapLock lock(m_mapLock);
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

    CMapLock lock(m_mapLock);
    const int kind = m_kind;
    if (kind == CProxyHandshake::eHttpConnect || kind == CProxyHandshake::eDirect)
        port = 443;
    target.sin_port = htons(static_cast<u_short>(port));

    TProxyState state;
    THandle connection = 0;
    bool ok = false;
    if (kind == CProxyHandshake::eDirect) {
        ok = Connect(host, 443, connectData, connectDataLength, TcpFraming::eModeControl, &connection,
                     nullptr, result, systemError);
    } else {
        char proxyHost[20];
        const auto* b = reinterpret_cast<const std::uint8_t*>(&m_proxy.sin_addr);
        std::snprintf(proxyHost, sizeof proxyHost, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        state.handshake.Begin(kind, reinterpret_cast<const std::uint8_t*>(&target.sin_addr),
                              static_cast<std::uint16_t>(port), m_user, m_password, state.request);
        state.pending = true;
        ok = Connect(proxyHost, ntohs(m_proxy.sin_port), connectData, connectDataLength, TcpFraming::eModeRaw,
                     &connection, nullptr, result, systemError);
    }
    if (ok)
        m_proxyMap[connection] = std::move(state);
    if (handle)
        *handle = connection;
    return ok;
}

void CQuvAsyncSocks::Handler(void* self, CQuvAsyncSocket*, int event, int port, THandle handle,
                             const void* connectData, int connectDataLength, const void* reference,
                             int referenceLength, const void* data, int length, int tag)
{
    static_cast<CQuvAsyncSocks*>(self)->Handle(event, port, handle, connectData, connectDataLength, reference,
                                               referenceLength, data, length, tag);
}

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
    ToOwner(event, port, handle, connectData, connectDataLength, text.c_str(),
            static_cast<int>(text.size()) + 1);
}

void CQuvAsyncSocks::Handle(int event, int port, THandle handle, const void* connectData,
                            int connectDataLength, const void* reference, int referenceLength,
                            const void* data, int length, int tag)
{
    auto pass = [&] {
        if (m_owner)
            m_owner(m_ownerData, this, event, port, handle, connectData, connectDataLength, reference,
                    referenceLength, data, length, tag);
    };
    switch (event) {
    case eConnected: {
        std::string request;
        {
            CMapLock lock(m_mapLock);
            auto it = m_proxyMap.find(handle);
            if (it == m_proxyMap.end() || !it->second.pending) {
                request.clear();
            } else {
                request = it->second.request;
                it->second.port = port;
                it->second.connectData = connectData;
                it->second.connectDataLength = connectDataLength;
            }
        }
        if (request.empty()) {
            pass();
            return;
        }
        SetConnectionTimer(handle, kHandshakeTimer, m_handshakeTimeoutMs);
        Send(handle, request.data(), static_cast<int>(request.size()));
        return;
    }
    case eData: {
        std::string send;
        std::size_t trailing = 0;
        CProxyHandshake::EOutcome outcome = CProxyHandshake::eContinue;
        std::string failure;
        {
            CMapLock lock(m_mapLock);
            auto it = m_proxyMap.find(handle);
            if (it == m_proxyMap.end() || !it->second.pending) {
                outcome = CProxyHandshake::eEstablished;
                trailing = static_cast<std::size_t>(-1); // not ours: pass it on
            } else {
                TProxyState& state = it->second;
                const bool wasReported = state.reported;
                outcome = state.handshake.Feed(static_cast<const std::uint8_t*>(data),
                                               static_cast<std::size_t>(length), send, trailing);
                if (outcome == CProxyHandshake::eEstablished) {
                    state.pending = false;
                } else if (outcome == CProxyHandshake::eRejected) {
                    if (wasReported)
                        outcome = CProxyHandshake::eContinue;
                    state.reported = true;
                    failure = state.handshake.FailureText();
                }
            }
        }
        if (trailing == static_cast<std::size_t>(-1)) {
            pass();
            return;
        }
        if (!send.empty())
            Send(handle, send.data(), static_cast<int>(send.size()));
        switch (outcome) {
        case CProxyHandshake::eEstablished:
            KillConnectionTimer(handle, kHandshakeTimer);
            // What followed the proxy's answer is already the tunnel's framed stream.
            if (trailing > 0)
                ReturnUnconsumed(handle, static_cast<std::uint32_t>(trailing));
            SetFraming(handle, TcpFraming::eModeControl);
            ToOwner(eConnected, port, handle, connectData, connectDataLength, data,
                    length - static_cast<int>(trailing));
            break;
        case CProxyHandshake::eRejected:
            KillConnectionTimer(handle, kHandshakeTimer);
            TextToOwner(eConnectError, port, handle, connectData, connectDataLength, failure);
            break;
        case CProxyHandshake::eFailed:
            KillConnectionTimer(handle, kHandshakeTimer);
            Disconnect(handle);
            break;
        default:
            break;
        }
        return;
    }
    case eClosed: {
        bool known = false;
        bool pending = false;
        bool reported = false;
        std::string text;
        {
            CMapLock lock(m_mapLock);
            auto it = m_proxyMap.find(handle);
            if (it != m_proxyMap.end()) {
                known = true;
                pending = it->second.pending;
                reported = it->second.reported;
                const CProxyHandshake& h = it->second.handshake;
                text = h.FailureText().empty() ? h.CloseText() : h.FailureText();
                m_proxyMap.erase(it);
            }
        }
        if (!known || !pending)
            pass();
        else if (!reported) // closed before any answer the owner has heard of
            TextToOwner(eConnectError, port, handle, connectData, connectDataLength, text);
        return;
    }
    case eConnectError: {
        pass();
        CMapLock lock(m_mapLock);
        m_proxyMap.erase(handle);
        return;
    }
    default:
        pass();
        return;
    }
}

void CQuvAsyncSocks::OnConnectionTimer(THandle handle, std::uintptr_t kind)
{
    if (kind != kHandshakeTimer)
        return;
    int port = 0;
    const void* connectData = nullptr;
    int connectDataLength = 0;
    {
        CMapLock lock(m_mapLock);
        auto it = m_proxyMap.find(handle);
        if (it == m_proxyMap.end() || !it->second.pending || it->second.reported)
            return;
        it->second.reported = true;
        port = it->second.port;
        connectData = it->second.connectData;
        connectDataLength = it->second.connectDataLength;
    }
    TextToOwner(eConnectError, port, handle, connectData, connectDataLength, "Proxy handshake timed out");
    Close(handle);
}
