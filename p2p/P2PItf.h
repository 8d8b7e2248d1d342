#pragma once
// P2PItf: the kernel's one gateway to the peer-to-peer transport. It owns
// the P2P engine (connection-server link, UDP layer, NAT detector), keeps the
// 64-slot connection table (CP2PPacketLayer, its base), and turns everything
// that arrives from the network into one of five call-backs into the kernel.
// Slot 64 names the connection-server link in every slot operation.
//
// Lock: the kernel's calls lock, given to Init: one re-entrant, waitable lock
// for the whole stack. Every call-back from the engine and the timer call-back
// take it and call the kernel with it held; GetSlotObject, GetSlotAtPosition,
// FindSlotByPeer and GetUsedSlotCount take it themselves; every other
// operation expects the caller to hold it, except Init and Stop, which start
// and wait for the stack's threads and so are called without it. The session
// table is one per process. Windows only.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "framework/String.h"
#include "framework/Sync.h"
#include "kernel/IP2PItf.h"
#include "p2p/P2PEngine.h"
#include "p2p/P2PPacketLayer.h"

class CQuvBase;
class CCryptSession;
class CSession;

class P2PItf : public CP2PPacketLayer, public IP2PItf, private IP2PPacketHost
{
public:
    using TConnection = TP2PConnection;

    // The kernel's five call-backs (IP2PItf), each made with the lock held.
    using IP2PItf::OnDataReceivedFn;
    using IP2PItf::OnHeartbeatTestFn;
    using IP2PItf::OnNatResultFn;
    using IP2PItf::OnSlotNatMessageFn;
    using IP2PItf::OnTransportEventFn;

    P2PItf();
    ~P2PItf() override;

    bool Init(CSyncObject* lock, const char* domain, OnTransportEventFn onTransportEvent,
              OnDataReceivedFn onDataReceived, OnSlotNatMessageFn onSlotNatMessage, OnNatResultFn onNatResult,
              OnHeartbeatTestFn onHeartbeatTest, void* owner, int transportMode, CQuvBase* traceSink,
              bool traceSar) override;
    void Stop() override;
    bool IsStarted() const { return m_started; }

    // The timer service the stack's timers run on (the kernel's), before
    // Init; without one the engine runs one of its own.
    void UseTimerService(CTimerService& service) override { m_engine.UseTimerService(service); }
    void SetTransportMode(int mode) override { m_engine.SetTransportMode(mode); }
    int GetTransportMode() const override { return m_engine.GetTransportMode(); }
    bool SetUdpPort(int port) override;
    bool GetLocalUdpPort(int& port) override;
    bool ConnectToServer(const sockaddr_in& serverAddress, const char* userName, const char* proxyUser,
                         const char* proxyPassword) override;
    void SetServerCipher(CCryptSession* cipher) override { CP2PPacketLayer::SetServerCipher(cipher); }
    void CloseConnection(int slot, bool flag, bool keepSlot) override
    {
        CP2PPacketLayer::CloseConnection(slot, flag, keepSlot);
    }

    void SetNatServer(const char* host, int port) override
    {
        m_engine.SetServer(host, port > 0 ? port : CP2PDet::kServerPort);
    }
    void HandOverDetectorSocket() override { m_engine.HandOverSocket(); }
    void StartHeartbeatTest(int intervalMs) override { m_engine.StartHeartbeatTest(intervalMs); }
    void SetKeepAliveScale(int scale) override { m_engine.SetHeartbeatTestScale(scale); }
    void StopHeartbeatTest() override { m_engine.StopHeartbeatTest(); }
    bool IsHeartbeatTestRunning() const override { return m_engine.IsHeartbeatTestRunning(); }
    bool HasHeartbeatInterval() const override { return m_engine.HasHeartbeatInterval(); }

    bool SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot) override
    {
        return CP2PPacketLayer::SendSignalingBuffer(buffer, length, encipher, channel, slot);
    }

    // The first adapter's address with a gateway, else the first adapter's.
    static bool GetLocalAddress(uint32_t& addressNet);

    // The look-ups that take the lock themselves.
    CSession* GetSlotObject(int slot) override;
    int GetSlotAtPosition(int position) override;
    int FindSlotByPeer(const uint32_t peerIdentity[2], int otherCallId) override;
    int GetUsedSlotCount() override;

    using CP2PPacketLayer::GetNatInfo;
    bool GetNatInfo(TP2PNatInfo& info) override;
    bool GetLocalTcpAddress(uint32_t& addressNet) override { return m_engine.GetLocalTcpAddress(addressNet); }

    using CP2PPacketLayer::GetPeerAddress;
    bool GetPeerAddress(int slot, sockaddr_in& address) const;

    // The text of the last send that failed.
    const CString& GetLastErrorText() const { return m_lastError; }

    CP2PEngine& GetEngine() { return m_engine; }
    // Test seam: the clock of the per-slot timers; RunDueTimers fires those
    // that are due now, with the lock taken.
    void SetTickSource(CTimerService::TickSource source, void* context)
    {
        m_engine.GetTimerService().SetTickSource(source, context);
    }
    void RunDueTimers() { OnTimer(reinterpret_cast<uintptr_t>(this)); }

private:
    static void OnEngineData(void* owner, CP2PEngine* engine, uintptr_t connection, uint32_t value,
                             const sockaddr_in& from, const uint8_t* bytes, int length, bool passedSar,
                             uint32_t transport, int link);
    static void OnEngineEvent(void* owner, CP2PEngine* engine, const TP2PEvent& event);
    static void OnTimer(uintptr_t self);

    // IP2PPacketHost
    bool SendOnLink(int link, const TP2PAddress& to, uint8_t* bytes, int length, bool forceUdp, bool viaSar,
                    int channel) override;
    void SarReceive(uintptr_t connection, uint32_t value, const TP2PAddress& replyTo, const uint8_t* bytes,
                    int length, int link, int channel) override;
    void CloseLink(int link, bool flag) override { m_engine.CloseLink(link, flag); }
    void RetargetLink(int link, const TP2PAddress& to) override;
    void CloseSlotSocket(uintptr_t socket, bool flag) override { m_engine.CloseUdpSocket(socket, flag); }
    bool OpenSlotSocket(uintptr_t& socket, uint32_t& port) override;
    void OpenSlotTcp(int slot) override { m_engine.OpenSlotTcp(slot); }
    bool IsTcpMode() override { return m_engine.GetTransportMode() == CP2PEngine::kTransportModeTcp; }
    void StartSlotSipProbe(int slot) override { m_engine.StartSlotSipProbe(slot); }
    void StartSlotPortRequest(int slot, int waitMs) override { m_engine.StartSlotPortRequest(slot, waitMs); }
    uint32_t NextRequestId() override { return m_engine.NextRequestId(); }
    bool FindLocalAddress(uint32_t& addressNet) override { return P2PItf::GetLocalAddress(addressNet); }
    std::string GetUserAgent() override;
    bool Encipher(CCryptSession* cipher, uint8_t* data, uint32_t length, bool packetMode,
                  uint32_t position) override;
    bool Decipher(CCryptSession* cipher, uint8_t* data, uint32_t length, bool packetMode,
                  uint32_t position) override;
    uint32_t ReceivePosition(CCryptSession* cipher) override;
    void ResetCipher(CCryptSession* cipher) override;
    void DataReceived(int kind, int slot, const uint8_t* data, int length, int direct, int codec,
                      int sequence) override;
    void SlotNatMessage(int code, int slot, const TMediaRecord& media) override;

    bool FromNatServer(const sockaddr_in& from, bool& qstun) const;

    bool m_started = false;
    CSyncObject* m_lock = nullptr;
    void* m_owner = nullptr;
    OnTransportEventFn m_onTransportEvent = nullptr;
    OnDataReceivedFn m_onDataReceived = nullptr;
    OnSlotNatMessageFn m_onSlotNatMessage = nullptr;
    OnNatResultFn m_onNatResult = nullptr;
    OnHeartbeatTestFn m_onHeartbeatTest = nullptr;
    CP2PEngine m_engine;
    CString m_lastError;
};
