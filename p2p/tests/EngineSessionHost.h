#pragma once
// One client of the two-process session tests: P2P sessions on a real P2PItf
// (its own slot table, UDP layer and NAT probes on loopback), with this class
// in the kernel's place: the calls lock, a timer service, the dispatch of what
// the engine receives into the sessions, and the window notices kept as lines.
// The connection server is played by the test itself: what a session sends
// that would go through the server is handed to the relay hook as the
// message's bytes, and the test delivers it to the other process
// (ReceiveRelayed). What goes directly goes over real UDP, enciphered.
#include "framework/Sync.h"
#include "p2p/P2PItf.h"
#include "p2p/P2PSession.h"
#include "p2p/P2PSessionHost.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CEngineSessionHost final : public IP2PSessionHost
{
public:
    using RelayFn = std::function<void(const std::vector<uint8_t>& message)>;
    using LineFn = std::function<void(const std::string& line)>;

    CEngineSessionHost(const char* userName, RelayFn relay, LineFn say);
    ~CEngineSessionHost();
    bool Start();
    void Stop();

    // A message the "server" relayed to this client (from its flags byte on).
    void ReceiveRelayed(const std::vector<uint8_t>& message);
    CP2PSession* Session(int slot);
    int UsedSlots();
    // Media frames of a slot: the buffer starts with the packet layer's head
    // room. Received ones go to onMedia (under the engine's lock).
    bool SendMediaFrame(int slot, uint16_t counter, uint8_t* buffer, int length);
    std::function<void(int slot, const uint8_t* data, int length)> onMedia;
    // As if no probe of the peer ever arrived: the link never comes up and
    // every message goes through the server.
    bool serverOnly = false;

    void Lock() override { m_lock.Lock(INFINITE); }
    void Unlock() override { m_lock.Unlock(); }
    CString GetOwnUserName() override { return m_userName; }
    CString GetOwnDisplayName() override { return m_userName; }
    uint32_t GetLogonSessionId() override { return 77; }
    CString GetContactDisplayName(const CString&) override { return CString(); }
    CString GetSessionDisplayText(int callId) override;
    IP2PSession* GetP2PSession(int callId) override;
    void EndP2PSessionSlot(int callId) override { m_itf.CloseConnection(callId, false, false); }
    void SetTimer(uintptr_t group, uintptr_t key1, uintptr_t key2, uint32_t milliseconds) override
    {
        m_timers.SetTimer(group, key1, key2, 0, milliseconds, false);
    }
    void KillTimer(uintptr_t group, uintptr_t key1, uintptr_t key2) override
    {
        m_timers.KillTimer(group, key1, key2, 0);
    }
    void Trace(const char*) override {}
    bool GetProductVersion(CVersionNumber& version) override
    {
        version = CVersionNumber(4, 1, 500, -1);
        return true;
    }
    bool GetLocalAddress(uint32_t& addressNet) override;
    bool NotifyWindow(HWND, UINT, int code, std::unique_ptr<TP2PSessionNotice> notice) override;
    int StartOutboundP2PSession(CSession* object, int& slot, TMediaRecord& localMedia, int portRequestWait,
                                int probeTimeout) override
    {
        return m_itf.StartOutboundP2PSession(object, slot, localMedia, portRequestWait, probeTimeout);
    }
    int StartInboundP2PSession(CSession* object, const TMediaRecord& peerMedia,
                               const uint32_t peerIdentity[2], int otherCallId, int& slot,
                               TMediaRecord& localMedia, int peerAddressMode, const uint32_t* relayValue,
                               int portRequestWait, int probeTimeout) override
    {
        return m_itf.StartInboundP2PSession(object, peerMedia, peerIdentity, otherCallId, slot, localMedia,
                                            peerAddressMode, relayValue, portRequestWait, probeTimeout);
    }
    bool ConnectP2PSession(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher,
                           int peerAddressMode, const uint32_t* relayValue) override
    {
        return m_itf.ConnectP2PSession(slot, peerMedia, cipher, peerAddressMode, relayValue);
    }
    bool SetSlotCipher(int slot, CCryptSession* cipher) override { return m_itf.SetSlotCipher(slot, cipher); }
    void StartSlotTimer(int slot) override { m_itf.StartSlotTimer(slot); }
    void StopSlotTimer(int slot) override { m_itf.StopSlotTimer(slot); }
    bool SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot) override;
    void CloseConnection(int slot, bool flag, bool keepSlot) override
    {
        m_itf.CloseConnection(slot, flag, keepSlot);
    }
    bool GetLocalUdpPort(int& port) override { return m_itf.GetLocalUdpPort(port); }

private:
    static void OnTransportEvent(void* owner, const TP2PEvent& event);
    static void OnDataReceived(void* owner, int kind, int slot, const uint8_t* data, int length, int direct,
                               int codec, int sequence);
    static void OnSlotNatMessage(void* owner, int code, int slot, const TMediaRecord& media);
    static void OnNatResult(void*, int, const char*, int) {}
    static void OnHeartbeatTest(void*, int, int) {}
    static void OnTimer(uintptr_t self);
    void Route(const CVoipSignalingMessageV2& message, int slot);

    CString m_userName;
    RelayFn m_relay;
    LineFn m_say;
    CMutex m_lock;
    CTimerService m_timers;
    P2PItf m_itf;
};
