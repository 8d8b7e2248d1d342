#pragma once
// Two clients in one process for the P2P session and file-transfer tests: each
// side is a CLoopbackHost (its own slot table, timers, window, trace and a
// small dispatch as the kernel's), and a CLoopbackLink between them carries
// the signalling buffers the sessions send, queued until the test pumps them:
// through the "server" (clear) or, once the link is up, directly (enciphered
// with the slots' ciphers, as the packet layer does). Timers run when the test
// fires them.
#include "framework/String.h"
#include "p2p/P2PSession.h"
#include "p2p/P2PSessionHost.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

class CLoopbackLink;

class CLoopbackHost final : public IP2PSessionHost
{
public:
    struct TSlot
    {
        bool taken = false;
        CSession* object = nullptr;
        CCryptSession* cipher = nullptr;
        int32_t otherCallId = -1;
        int peerSlot = -1; // the other side's slot of this session
        bool linkUp = false;
    };
    struct TNotice
    {
        int code;
        int32_t callId;
        int32_t messageType; // of the copy, 0 none
    };
    struct TSent
    {
        int slot;
        int channel;
        int32_t type;
    };
    using TimerKey = std::tuple<uintptr_t, uintptr_t, uintptr_t>;

    explicit CLoopbackHost(const char* userName) : userName(userName) {}
    ~CLoopbackHost();

    // IP2PSessionHost
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }
    CString GetOwnUserName() override { return userName; }
    CString GetOwnDisplayName() override { return displayName; }
    uint32_t GetLogonSessionId() override { return 4711; }
    CString GetContactDisplayName(const CString& user) override { return "contact " + user; }
    CString GetSessionDisplayText(int callId) override;
    IP2PSession* GetP2PSession(int callId) override;
    void EndP2PSessionSlot(int callId) override;
    void SetTimer(uintptr_t group, uintptr_t key1, uintptr_t key2, uint32_t milliseconds) override;
    void KillTimer(uintptr_t group, uintptr_t key1, uintptr_t key2) override;
    void Trace(const char* text) override { traces.emplace_back(text); }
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
    void StartSlotTimer(int slot) override { actions.push_back("StartSlotTimer " + std::to_string(slot)); }
    void StopSlotTimer(int slot) override { actions.push_back("StopSlotTimer " + std::to_string(slot)); }
    bool SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot) override;
    void CloseConnection(int slot, bool flag, bool keepSlot) override;
    bool GetLocalUdpPort(int& port) override
    {
        port = 3830;
        return true;
    }

    // The kernel's dispatch of a received signalling message (from its flags
    // byte on): a 301 makes a session, anything else goes to its slot.
    // toSlot: the slot a direct packet came for (deciphered with its cipher),
    // -1 a packet through the server.
    void Receive(const uint8_t* bytes, uint32_t length, int toSlot);
    void Receive(const CVoipSignalingMessageV2& message);
    // The kernel's timer call-back for one due timer; false when none is set.
    bool Fire(uintptr_t group, uintptr_t key1, uintptr_t key2);
    bool IsTimerSet(uintptr_t group, uintptr_t key1, uintptr_t key2) const
    {
        return m_timers.count({group, key1, key2}) != 0;
    }
    CP2PSession* Session(int slot) { return dynamic_cast<CP2PSession*>(GetP2PSession(slot)); }
    int UsedSlots() const;
    std::vector<int> Codes(int callId) const;
    bool Traced(const std::string& text) const;

    CString userName;
    CString displayName;
    CLoopbackLink* link = nullptr;
    CVersionNumber version{4, 1, 462, -1};
    bool versionKnown = true;
    int outboundResult = 0;
    int inboundResult = 0;
    bool connectResult = true;
    bool cipherResult = true;
    int lastInbound = -1; // the slot of the last session a 301 made
    TSlot slots[64];
    std::vector<TNotice> notices;
    std::vector<TSent> sent;
    std::vector<std::string> actions;
    std::vector<std::string> traces;

private:
    std::recursive_mutex m_lock;
    std::map<TimerKey, uint32_t> m_timers;
};

class CLoopbackLink
{
public:
    CLoopbackLink(CLoopbackHost& a, CLoopbackHost& b) : m_a(a), m_b(b)
    {
        a.link = this;
        b.link = this;
    }
    // Queues a buffer (from the flags byte on) for the other side; false when
    // the link is dropped.
    bool Carry(CLoopbackHost& from, int slot, std::vector<uint8_t> bytes, bool direct);
    CLoopbackHost& Other(const CLoopbackHost& host) { return &host == &m_a ? m_b : m_a; }
    // Delivers what is queued (and what that makes the sides send) until
    // nothing is left; with autoLinkUp, a pair of slots that both have a
    // cipher comes up (both sessions hear OnConnected).
    void Pump(int limit = 100000);
    void Drop() { m_dropped = true; }
    bool autoLinkUp = true;
    size_t delivered = 0;

private:
    struct TPacket
    {
        CLoopbackHost* to;
        CLoopbackHost* from;
        int fromSlot;
        std::vector<uint8_t> bytes;
        bool direct;
    };
    void BringUp();
    CLoopbackHost& m_a;
    CLoopbackHost& m_b;
    std::deque<TPacket> m_queue;
    bool m_dropped = false;
};
