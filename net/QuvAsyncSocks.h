#pragma once
// CQuvAsyncSocks: the TCP engine with proxies. A connection goes either
// straight to the target on port 443 in framing mode 1, or to a SOCKS4, SOCKS5
// or HTTP CONNECT proxy in mode 3; once the proxy's tunnel stands the
// connection switches to mode 1 and the owner sees eConnected, so from then on
// it is an ordinary mode-1 connection. Handshake failures reach the owner as
// eConnectError with a text naming the cause. Each connection runs its own
// handshake; one that gets no answer within the handshake time-out ends with
// eConnectError. Windows only.
//
// The map lock guards the proxy settings and the handshake map; it is never
// held while the engine is called, so it comes after none of the engine's locks.

#include "framework/Sync.h"
#include "net/ProxyHandshake.h"
#include "net/QuvAsyncSocket.h"

#include <map>
#include <string>

class CQuvAsyncSocks : public CQuvAsyncSocket
{
public:
    static constexpr uint32_t kDefaultHandshakeTimeoutMs = 20000;

    CQuvAsyncSocks();
    ~CQuvAsyncSocks() override;

    // kind: 0 SOCKS4, 1 SOCKS5, 2 HTTP CONNECT, 3 direct to port 443. Stores the
    // settings and starts the engine with the owner's call-back; on a running
    // engine the settings are stored and the result is InitAlreadyInitialized.
    bool SetProxy(int kind, const sockaddr_in& proxy, const char* user, const char* password,
                  TEventCallback callback, void* data, int* result = nullptr, int* systemError = nullptr);
    void SetHttpProxy(const sockaddr_in& proxy, const char* user, const char* password);
    void SetDirect();
    void SetHandshakeTimeout(uint32_t milliseconds) { m_handshakeTimeoutMs = milliseconds; }

    bool ConnectThroughProxy(const char* host, int port, const void* connectData, int connectDataLength,
                             THandle* handle, int* result = nullptr, int* systemError = nullptr);

protected:
    void OnConnectionTimer(THandle handle, uintptr_t kind) override;

private:
    struct TProxyState
    {
        bool pending = false;  // the tunnel does not stand yet
        bool reported = false; // the owner has had its eConnectError
        CProxyHandshake handshake;
        std::string request;
        int port = 0;
        const void* connectData = nullptr;
        int connectDataLength = 0;
    };

    static void Handler(void* self, CQuvAsyncSocket* engine, int event, int port, THandle handle,
                        const void* connectData, int connectDataLength, const void* reference,
                        int referenceLength, const void* data, int length, int tag);
    void Handle(const TEventInfo& e);
    void OnTunnelConnected(const TEventInfo& e);
    void OnTunnelData(const TEventInfo& e);
    void OnTunnelClosed(const TEventInfo& e);
    void Pass(const TEventInfo& e);
    bool StartThroughProxy(const char* host, const sockaddr_in& target, int port, const void* connectData,
                           int connectDataLength, TProxyState& state, THandle& connection, int* result,
                           int* systemError);
    void ToOwner(int event, int port, THandle handle, const void* connectData, int connectDataLength,
                 const void* data, int length);
    void TextToOwner(int event, int port, THandle handle, const void* connectData, int connectDataLength,
                     const std::string& text);

    std::map<THandle, TProxyState> m_proxyMap;
    CCriticalSection m_mapLock;
    std::string m_user;
    std::string m_password;
    sockaddr_in m_proxy{};
    TEventCallback m_owner = nullptr;
    void* m_ownerData = nullptr;
    CProxyHandshake::EKind m_kind = CProxyHandshake::eDirect;
    uint32_t m_handshakeTimeoutMs = kDefaultHandshakeTimeoutMs;
};
