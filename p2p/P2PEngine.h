#pragma once
// CP2PEngine: the transport under the P2P interface. It carries the link to
// the connection server, over UDP through the UDP layer's reliable layer or
// over TCP to port 443 (direct, or through an HTTP proxy that proxy
// auto-detection finds after a failed direct attempt), gives every slot its
// transport (the shared UDP socket, a UDP socket of its own, or in TCP mode a
// TCP connection of its own with a reliable layer on it), and reports every
// transport event. Its base, the NAT detector, shares the UDP layer.
//
// Threads: the UDP receive threads, the TCP engine's workers, the proxy
// detector's thread and the timer service's thread call in; each takes the
// owner's lock (the kernel's calls lock, re-entrant) and calls the owner back
// with it held. The owner calls the rest with the lock held, except Init and
// Stop, which start and wait for those threads. Windows only.
//
// Timers: every timer of the stack (the interface's slot timers, this link's,
// the UDP layer's, the NAT detector's) is a CTimerClient of one
// CTimerService: the owner's when it hands one over (UseTimerService, before
// Init: the kernel's), else one the engine starts and stops. Lock
// order: the calls lock, then the service's locks, which the service never
// holds while it calls a part back. Stop detaches each part without the calls
// lock and so waits for a timer step of that part that runs.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "foundation/EventThread.h"
#include "foundation/TimerService.h"
#include "framework/String.h"
#include "framework/Sync.h"
#include "kernel/IP2PItf.h"
#include "net/QuvAsyncSocks.h"
#include "net/SarLayer.h"
#include "p2p/P2PDet.h"
#include "p2p/P2PUdp.h"

class CQuvBase;
class CP2PEngine;

class CP2PEngine : public CP2PDet
{
public:
    enum : int
    {
        kTransportModeUdp = kP2PTransportUdp,
        kTransportModeTcp = kP2PTransportTcp,
    };
    enum : int32_t
    {
        kEventKindTransport = kP2PKindTransport,
        kEventKindSar = kP2PKindSar,
    };
    enum : int32_t
    {
        kEventServerUp = kP2PLinkUp,
        kEventServerFailed = kP2PLinkFailed,
        kEventClosed = kP2PLinkClosed,
    };
    static constexpr int kServerTcpPort = 443;
    static constexpr uint32_t kSarValueTcp = 443;

    // (owner, engine, connection, value, source, bytes, length, passed a SAR
    // layer, transport 0 UDP 1 TCP, the SAR link that delivered it or -1)
    using DataFn = void (*)(void* owner, CP2PEngine* engine, uintptr_t connection, uint32_t value,
                            const sockaddr_in& from, const uint8_t* bytes, int length, bool passedSar,
                            uint32_t transport, int link);
    using EventFn = void (*)(void* owner, CP2PEngine* engine, const TP2PEvent& event);

    CP2PEngine();
    ~CP2PEngine() override;

    bool Init(CSyncObject* lock, const char* domain, void* owner, DataFn onData, EventFn onEvent,
              int transportMode, CQuvBase* trace, bool traceSar);
    void Stop();
    bool IsStarted() const { return m_started; }
    bool ConnectToServer(const sockaddr_in& server, const char* userName, const char* proxyUser,
                         const char* proxyPassword);
    bool GetProxyAddress(sockaddr_in& address) const;
    bool Send(int link, const sockaddr_in& to, const uint8_t* bytes, int length, bool forceUdp, bool viaSar,
              int channel, CString* errorText);
    // A packet for link's reliable layer; replyTo: where that layer answers
    // (on UDP; see CP2PUdp::OnSarData).
    void OnSarData(uintptr_t connection, uint32_t value, const sockaddr_in& replyTo, const uint8_t* bytes,
                   int length, int link, int channel);
    void CloseLink(int link, bool flag);
    bool CloseUdpSocket(uintptr_t socket, bool flag);
    void OpenSlotTcp(int slot);
    int GetTransportMode() const { return m_transportMode; }
    void SetTransportMode(int mode) { m_transportMode = mode; }

    CP2PUdp& Udp() { return m_udp; }
    uintptr_t GetServerHandle() const { return m_serverHandle; }
    bool IsServerConnected() const { return m_serverConnected; }
    // The local address (network order) of the server's TCP connection while
    // it is up.
    bool GetLocalTcpAddress(uint32_t& addressNet);

    // Test seams: the proxy detection run (the system's by default), and the
    // clock of the reliable layer on the slots' TCP connections.
    void SetProxyDetector(CEventThread::Detector detector) { m_detector = detector; }
    CSarLayer& GetTcpSar() { return m_tcpSar; }

private:
    static void OnUdpData(void* owner, CP2PUdp* udp, uintptr_t socket, uint32_t value,
                          const sockaddr_in& from, const uint8_t* bytes, int length, bool passedSar,
                          int link);
    static void OnUdpError(void* owner, CP2PUdp* udp, uintptr_t socket, const char* text);
    static void OnUdpSarEvent(void* owner, CP2PUdp* udp, uintptr_t socket, const sockaddr_in& address,
                              int link, int reason);
    static void OnDetectorReport(void* context, CP2PDet::TReport report);
    static void OnTcpEvent(void* context, CQuvAsyncSocket* engine, int event, int port,
                           CQuvAsyncSocket::THandle handle, const void* connectData, int connectDataLength,
                           const void* reference, int referenceLength, const void* data, int length, int tag);
    static void OnProxyResult(void* object, bool found, const sockaddr_in* proxy, const CString* text);
    static void TcpSarTransmit(void* user, uint64_t connection, uint8_t* packet, uint32_t length);
    static void TcpSarEvent(void* user, uint64_t connection, int reason);
    static void TcpSarDeliver(void* user, uint64_t connection, uintptr_t carrierArg, const uint8_t* message,
                              uint32_t length, bool first);
    static void OnTimer(uintptr_t self);

    bool StartTcp(int kind);
    void ConnectServerTcp();
    void Emit(TP2PEvent& event);
    int SlotOfHandle(uintptr_t handle) const;
    uint32_t TransportOf(int link, bool forceUdp) const;

    CP2PUdp m_udp;
    bool m_started = false;
    CSyncObject* m_lock = nullptr;
    void* m_owner = nullptr;
    DataFn m_onData = nullptr;
    EventFn m_onEvent = nullptr;
    int m_transportMode = kTransportModeUdp;
    sockaddr_in m_serverAddress{};
    bool m_serverConnected = false;
    uintptr_t m_serverHandle = 0;
    bool m_directAttemptPending = true;
    CQuvAsyncSocks m_tcp;
    sockaddr_in m_proxyAddress{};
    std::string m_proxyUser;
    std::string m_proxyPassword;
    CEventThread m_proxyDetector;
    CEventThread::Detector m_detector = nullptr;
    CTimerClient m_timers;
    CSarLayer m_tcpSar;
    bool m_tcpSarStarted = false;
    CQuvBase* m_trace = nullptr;
    bool m_traceSar = false;
};
