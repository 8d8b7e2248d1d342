#pragma once
// What a P2P session and a file transfer ask of the program around them: the
// kernel's calls lock, names, timers and slot look-ups, the program's version
// and local address, the owner window, and the slot work of the P2P interface
// (P2PItf). The program's one implementation (CKernelSessionHost) forwards to
// CKernel and P2PItf; tests give a double that links two sessions in one
// process.
//
// Every member except Lock is called with the calls lock held.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "framework/String.h"
#include "p2p/MediaRecord.h"

class CCryptSession;
class CSession;
class CVersionNumber;
class CVoipSignalingMessageV2;
class IP2PSession;

// What a session tells its window: SendNotifyMessage (window, message, code,
// the record). The record and the message copy belong to the receiver; both
// are pointer-wide, so the record is three fields of its own, not three
// 32-bit words.
struct TP2PSessionNotice
{
    int32_t callId = -1;
    int32_t sessionType = 0;
    CVoipSignalingMessageV2* message = nullptr; // a copy of a received message, or null

    ~TP2PSessionNotice();
};

// SendNotifyMessage (window, message, code, notice) for a window that exists;
// the receiver then owns the notice. False (and the notice deleted) when the
// window is gone or the send failed.
bool SendSessionNotice(HWND window, UINT message, int code, std::unique_ptr<TP2PSessionNotice> notice);

class IP2PSessionHost
{
public:
    // The kernel's timer groups of sessions and transfers.
    enum : uintptr_t
    {
        kTimerSession = 10,
        kTimerFileTransfer = 17,
    };

    // The kernel's calls lock: one re-entrant lock for every session.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // --- the kernel
    virtual CString GetOwnUserName() = 0;
    virtual CString GetOwnDisplayName() = 0;
    virtual uint32_t GetLogonSessionId() = 0;
    // The contact list's display name of a user; empty when none.
    virtual CString GetContactDisplayName(const CString& userName) = 0;
    // The display text of the object in a slot (user name or number).
    virtual CString GetSessionDisplayText(int callId) = 0;
    // The P2P session in a slot, else null.
    virtual IP2PSession* GetP2PSession(int callId) = 0;
    // Closes the slot's connection, gives the slot back, tells the kernel.
    virtual void EndP2PSessionSlot(int callId) = 0;
    // The kernel's timer service; the expiry comes back through the kernel.
    virtual void SetTimer(uintptr_t group, uintptr_t key1, uintptr_t key2, uint32_t milliseconds) = 0;
    virtual void KillTimer(uintptr_t group, uintptr_t key1, uintptr_t key2) = 0;
    virtual void Trace(const char* text) = 0;

    // --- the program
    virtual bool GetProductVersion(CVersionNumber& version) = 0;
    // The first adapter's IPv4 address, network order.
    virtual bool GetLocalAddress(uint32_t& addressNet) = 0;
    // Hands the notice to the window; false when the window is gone or the
    // send failed (the notice is deleted then).
    virtual bool NotifyWindow(HWND window, UINT message, int code,
                              std::unique_ptr<TP2PSessionNotice> notice) = 0;

    // --- the P2P interface (P2PItf's slot operations, same meaning)
    virtual int StartOutboundP2PSession(CSession* object, int& slot, TMediaRecord& localMedia,
                                        int portRequestWait, int probeTimeout) = 0;
    virtual int StartInboundP2PSession(CSession* object, const TMediaRecord& peerMedia,
                                       const uint32_t peerIdentity[2], int otherCallId, int& slot,
                                       TMediaRecord& localMedia, int peerAddressMode,
                                       const uint32_t* relayValue, int portRequestWait, int probeTimeout) = 0;
    virtual bool ConnectP2PSession(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher,
                                   int peerAddressMode, const uint32_t* relayValue) = 0;
    virtual bool SetSlotCipher(int slot, CCryptSession* cipher) = 0;
    virtual void StartSlotTimer(int slot) = 0;
    virtual void StopSlotTimer(int slot) = 0;
    // channel in: 1 automatic, 2 through the connection server; out: the one used.
    virtual bool SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot) = 0;
    virtual void CloseConnection(int slot, bool flag, bool keepSlot) = 0;
    virtual bool GetLocalUdpPort(int& port) = 0;

protected:
    ~IP2PSessionHost() = default;
};

// The calls lock for one scope.
class CP2PHostLock
{
public:
    explicit CP2PHostLock(IP2PSessionHost& host) : m_host(host) { m_host.Lock(); }
    ~CP2PHostLock() { m_host.Unlock(); }
    CP2PHostLock(const CP2PHostLock&) = delete;
    CP2PHostLock& operator=(const CP2PHostLock&) = delete;

private:
    IP2PSessionHost& m_host;
};
