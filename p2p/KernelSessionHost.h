#pragma once
// CKernelSessionHost: what the P2P sessions and file transfers of the program
// ask of their surroundings, answered by the kernel (calls lock, names, slot
// look-ups, timer service) and by the one P2PItf (the slot work). The
// application makes one at start-up, after the kernel and P2PItf, and hands
// the kernel a CP2PSessionFactory over it for the sessions peers open.
// Windows only.
#include "kernel/ISession.h"
#include "p2p/P2PSessionHost.h"

class CKernel;
class CQuvBase;
class P2PItf;

class CKernelSessionHost final : public IP2PSessionHost
{
public:
    // trace may be null: the lines go to the kernel's log.
    CKernelSessionHost(CKernel& kernel, P2PItf& p2p, CQuvBase* trace);

    void Lock() override;
    void Unlock() override;
    CString GetOwnUserName() override;
    CString GetOwnDisplayName() override;
    uint32_t GetLogonSessionId() override;
    CString GetContactDisplayName(const CString& userName) override;
    CString GetSessionDisplayText(int callId) override;
    IP2PSession* GetP2PSession(int callId) override;
    void EndP2PSessionSlot(int callId) override;
    void SetTimer(uintptr_t group, uintptr_t key1, uintptr_t key2, uint32_t milliseconds) override;
    void KillTimer(uintptr_t group, uintptr_t key1, uintptr_t key2) override;
    void Trace(const char* text) override;
    bool GetProductVersion(CVersionNumber& version) override;
    bool GetLocalAddress(uint32_t& addressNet) override;
    bool NotifyWindow(HWND window, UINT message, int code,
                      std::unique_ptr<TP2PSessionNotice> notice) override;
    int StartOutboundP2PSession(CSession* object, int& slot, TMediaRecord& localMedia, int portRequestWait,
                                int probeTimeout) override;
    int StartInboundP2PSession(CSession* object, const TMediaRecord& peerMedia,
                               const uint32_t peerIdentity[2], int otherCallId, int& slot,
                               TMediaRecord& localMedia, int peerAddressMode, const uint32_t* relayValue,
                               int portRequestWait, int probeTimeout) override;
    bool ConnectP2PSession(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher,
                           int peerAddressMode, const uint32_t* relayValue) override;
    bool SetSlotCipher(int slot, CCryptSession* cipher) override;
    void StartSlotTimer(int slot) override;
    void StopSlotTimer(int slot) override;
    bool SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot) override;
    void CloseConnection(int slot, bool flag, bool keepSlot) override;
    bool GetLocalUdpPort(int& port) override;

private:
    CKernel& m_kernel;
    P2PItf& m_p2p;
    CQuvBase* m_trace;
};

// The kernel's maker of the sessions that peers open.
class CP2PSessionFactory final : public IP2PSessionFactory
{
public:
    explicit CP2PSessionFactory(IP2PSessionHost& host) : m_host(host) {}
    IP2PSession* CreateP2PSession(HWND window, UINT message) override;

private:
    IP2PSessionHost& m_host;
};
