#pragma once
// CP2PUdp: the UDP side of the P2P engine. It owns the UDP socket engine (one
// blocking receive thread per socket, time-critical), the server socket on
// the client's P2P port, the extra sockets of single slots and of the NAT
// detector, and two reliable message layers: one for the link to the
// connection server (link 64, no prefix) and one for the links to peers
// (links 0-63, one index byte in front of each packet).
//
// Threads: the receive threads and the timer service's thread call in; each
// takes the owner's lock (the kernel's calls lock, re-entrant) before it
// touches anything and calls the owner back with it held. The owner calls
// every other operation with that lock held, except Init and Stop, which
// start and wait for those threads and so are called without it. Windows only.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <memory>

#include "foundation/TimerService.h"
#include "framework/String.h"
#include "framework/Sync.h"
#include "net/AsyncUdp.h"
#include "net/SarLayer.h"
#include "p2p/P2PConnection.h"

class CQuvBase;

class CP2PUdp
{
public:
    // (owner, layer, socket, value, source, bytes, length, passed through a
    // SAR layer, the SAR link that delivered it or -1)
    using DataFn = void (*)(void* owner, CP2PUdp* udp, uintptr_t socket, uint32_t value,
                            const sockaddr_in& from, const uint8_t* bytes, int length, bool passedSar,
                            int link);
    // (owner, layer, socket, text)
    using ErrorFn = void (*)(void* owner, CP2PUdp* udp, uintptr_t socket, const char* text);
    // (owner, layer, the link's socket, the link's address, link, SAR close reason)
    using SarEventFn = void (*)(void* owner, CP2PUdp* udp, uintptr_t socket, const sockaddr_in& address,
                                int link, int reason);

    struct TLink
    {
        SOCKET Socket;  // the socket the link's SAR packets leave by; 0 none
        uint32_t Value; // stored by the receive path, handed back with deliveries
        sockaddr_in Address;
        int32_t Channel; // -1 unknown; low six bits: the far end's connection index
        uint8_t SarResetPending;
    };

    static constexpr int kReceiveBuffer = 2 * 1024 * 1024;
    static constexpr int kDefaultPort = 3830;
    static constexpr uint32_t kSarTimerMs = 1000;

    CP2PUdp() = default;
    CP2PUdp(const CP2PUdp&) = delete;
    CP2PUdp& operator=(const CP2PUdp&) = delete;
    ~CP2PUdp();

    // timers: the service the layer's periodic step runs on (started or not).
    bool Init(CTimerService& timers, CSyncObject* lock, void* owner, DataFn onData, ErrorFn onError,
              SarEventFn onSarEvent, CQuvBase* trace, bool traceSar, uint32_t maxPacket,
              uint32_t retransmitMs, uint32_t maxRetransmissions, uint32_t maxOutstanding);
    void Stop();
    bool IsStarted() const { return m_started; }

    // A port in 0-65535 is used for the next bind of the server socket;
    // outside that range the socket engine picks one.
    void SetPort(int port);
    int GetBoundPort() const { return m_boundPort; }
    SOCKET GetServerSocket() const { return m_serverSocket; }

    bool OpenServerSocket(CString& errorText);
    bool OpenSlotSocket(SOCKET& socket, int& port, CString& errorText);
    bool OpenSocket(int port, SOCKET& socket, int bufferSize, int* result, int* systemError, int& boundPort);
    // The detector's socket becomes the server socket; the old one is closed.
    void AdoptServerSocket(SOCKET socket, int port);
    bool CloseSocket(SOCKET socket, bool flag);
    // viaSar: through the SAR layer of link (0-64), which keeps socket,
    // address and channel for its packets.
    bool Send(SOCKET socket, const sockaddr_in& to, const uint8_t* bytes, int length, CString* errorText,
              bool viaSar, int link, int channel);
    // A packet of link's SAR connection. replyTo: where the link answers (the
    // server, or the packet layer's path for the slot); a peer link takes it
    // only while it holds no address.
    bool OnSarData(SOCKET socket, uint32_t value, const sockaddr_in& replyTo, const uint8_t* bytes,
                   int length, int link, int channel);
    void CloseLink(int link, bool flag);
    // A slot link's packets go to this address from now on (its path moved).
    void RetargetLink(int link, const sockaddr_in& to);

    bool IsOwnEndpoint(const sockaddr_in& address) const;
    const MIB_IPADDRTABLE* GetLocalAddressTable() const { return m_sockets.GetLocalAddressTable(); }
    static CString GetErrorText(int code, int systemError)
    {
        return CAsyncUdp::GetErrorText(code, systemError);
    }

    // For tests: a link record (0-64) or null.
    const TLink* GetLink(int link) const;
    CSarLayer& GetServerSar() { return m_serverSar; }
    CSarLayer& GetPeerSar() { return m_peerSar; }

private:
    static void OnSocketData(void* owner, CAsyncUdp* engine, SOCKET socket, int port, const sockaddr_in& from,
                             const char* data, int length);
    static void OnSocketError(void* owner, CAsyncUdp* engine, SOCKET socket, int port, const char* text);
    static void SarTransmit(void* user, uint64_t connection, uint8_t* packet, uint32_t length);
    static void ServerSarEvent(void* user, uint64_t connection, int reason);
    static void PeerSarEvent(void* user, uint64_t connection, int reason);
    static void SarDeliver(void* user, uint64_t connection, uintptr_t carrierArg, const uint8_t* message,
                           uint32_t length, bool first);
    static void OnTimer(uintptr_t self);
    void SarEvent(int link, int reason, bool closeShared);
    // Every link record that holds old takes replacement (0: none).
    void ReplaceSocket(SOCKET old, SOCKET replacement);
    // Ends the server link's reliable connection without an event.
    void DropServerLink();
    CSarLayer& SarOf(int link) { return link == kServerLink ? m_serverSar : m_peerSar; }
    void ResetLink(TLink& link);

    bool m_started = false;
    CSyncObject* m_lock = nullptr;
    void* m_owner = nullptr;
    DataFn m_onData = nullptr;
    ErrorFn m_onError = nullptr;
    SarEventFn m_onSarEvent = nullptr;
    std::unique_ptr<TLink[]> m_links;
    CAsyncUdp m_sockets;
    CTimerClient m_timers;
    CSarLayer m_serverSar;
    CSarLayer m_peerSar;
    SOCKET m_serverSocket = 0;
    int m_boundPort = 0;
    bool m_portSet = false;
    int m_configuredPort = kDefaultPort;
};
