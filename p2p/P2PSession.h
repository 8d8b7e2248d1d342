#pragma once
// CP2PSession: a signalling-only conversation with another client that is not
// a voice call (chat, sending contacts, the display-picture exchange, file
// transfer). One side offers it (301), the other accepts or rejects (302),
// data travels in 310 and either side ends it (305). The transport is the
// slot's direct P2P link or the connection server as relay; the messages are
// enciphered with an RC4 session key exchanged in the 301 and 302.
//
// Lifetime: the user of an outbound session creates it, registers observers,
// calls Start and deletes it itself when Start returns false; the kernel does
// the same for a received 301 with StartInbound. Once started the session owns
// its lifetime: every path ends in state 7 and, after the delete delay, the
// session gives its slot back and deletes itself. Keep a CP2PSessionRef, never
// a raw pointer, across calls: it turns null when the session is gone.
// Observers are told of every change of state and every received message;
// they may remove themselves (or others) while being told.
//
// Threads: none of its own. The user's operations take the calls lock; the
// kernel's entry points (On*) are called with it held. Windows only.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/VersionNumber.h"
#include "kernel/ICallDetails.h"
#include "p2p/MediaRecord.h"
#include "p2p/P2PSessionHost.h"
#include "signalling/IeRecords.h"

class CCryptSession;
class CP2PSession;

// A handle on a session that outlives it: Get gives null once the session
// deleted itself. Read it with the calls lock held.
class CP2PSessionRef
{
public:
    CP2PSessionRef() = default;
    CP2PSession* Get() const { return m_cell ? *m_cell : nullptr; }

private:
    friend class CP2PSession;
    explicit CP2PSessionRef(std::shared_ptr<CP2PSession*> cell) : m_cell(std::move(cell)) {}
    std::shared_ptr<CP2PSession*> m_cell;
};

class CP2PSession final : public IP2PSessionDetails
{
public:
    enum EState : int32_t
    {
        kIdle = 0,
        kRequesting = 1, // outbound: waiting for the NAT work or for the 302
        kOffered = 2,    // inbound: waiting for the local Accept or Reject
        kAccepted = 3,   // the link not yet up; messages go through the server
        kConnected = 4,  // the P2P link reports traffic
        kAcceptedNatFailed = 5,
        kClosing = 6, // waiting for the transport to close
        kEnded = 7,   // waiting for the deletion
    };
    enum EEvent : int32_t
    {
        evReject = 2,
        evNatPortFound = 3,
        evNatUseRelay = 4,
        evReply = 5,
        evLinkUp = 6,
        evEnd = 7,
        evPeerEnd = 8,
        evUnused = 9,
        evAccept = 11,
        evData = 12,
        evTransportClosed = 13,
        evDeleteTimer = 14,
        evRequestTimer = 15,
        evCloseTimer = 16,
        evLinkTimer = 17,
        evNatFailed = 18,
    };
    enum ETimer : uintptr_t
    {
        kTimerLink = 3,
        kTimerDelete = 4,
        kTimerRequest = 5,
        kTimerClose = 6,
    };
    // Window notification codes.
    enum ENotice : int
    {
        kNoticeOffered = 1,
        kNoticeEnded = 2,
        kNoticeAccepted = 3,
        kNoticeConnected = 4,
        kNoticeNatFailed = 5,
        kNoticeRefused = 6,
        kNoticeSlotReleased = 7,
        kNoticeData = 100,
        kNoticeChat = 101,
        kNoticeContacts = 102,
        kNoticeMessage = 103,
    };
    static constexpr ENotice kNotices[] = {kNoticeOffered,      kNoticeEnded,     kNoticeAccepted,
                                           kNoticeConnected,    kNoticeNatFailed, kNoticeRefused,
                                           kNoticeSlotReleased, kNoticeData,      kNoticeChat,
                                           kNoticeContacts,     kNoticeMessage};
    // End locations.
    enum : int32_t
    {
        kEndedHere = 4,
        kEndedByPeer = 5,
    };
    // End reasons the session sets itself.
    enum : int32_t
    {
        kReasonRefused = 0,
        kReasonTimeout = 4,
        kReasonSetupFailed = 25,
        kReasonCrypt = 26,
        kReasonNoSource = 29,
        kReasonVersion = 45,
    };
    // Session types that the machine treats apart.
    enum : int32_t
    {
        kTypeContacts = 2,
        kTypeContactsPane = 3,
        kTypeDisplayPicture = 5,
        kTypeChat = 7,
    };
    static constexpr uint32_t kTimeoutMs = 5000;
    static constexpr const char* kKeyContainer = "P2P Talvane";

    using StateObserverFn = void (*)(void* context, int32_t callId, int32_t oldState, int32_t newState);
    using MessageObserverFn = void (*)(void* context, int32_t callId, const CVoipSignalingMessageV2& message);

    CP2PSession(IP2PSessionHost& host, HWND window, UINT windowMessage);
    ~CP2PSession() override;
    CP2PSession(const CP2PSession&) = delete;
    CP2PSession& operator=(const CP2PSession&) = delete;

    // --- the user's operations (each takes the calls lock)
    // Outbound; false leaves the object to its creator (callId gets -1).
    bool Start(int32_t sessionType, const CString& peerUserName, const CString& peerDisplayName,
               int32_t* callId, uint32_t deleteDelayMs);
    void Accept(int32_t deleteDelayMs) override;
    void Reject(int32_t reason, int32_t deleteDelayMs) override;
    void End(int reason) override;
    void GetEndInfo(int32_t& reason, int32_t& location) override;
    uint64_t GetLastHeard() override;
    int32_t GetSessionType();
    bool IsConnected() override { return IsConnected(nullptr); }
    bool IsConnected(int32_t* state);
    void CloseTransport();
    void AddObserver(StateObserverFn function, void* context);
    void RemoveObserver(StateObserverFn function, void* context);
    void AddMessageObserver(MessageObserverFn function, void* context);
    void RemoveMessageObserver(MessageObserverFn function, void* context);
    void SetMinimumPeerVersion(const CVersionNumber& version) override;
    bool Send(CVoipSignalingMessageV2& message) override;
    CString GetPeerUserName() override;
    CString GetPeerDisplayName() override;
    CP2PSessionRef GetRef() const { return CP2PSessionRef(m_self); }
    int32_t GetState() const { return m_state; }
    bool IsRelayed() const { return m_relay; }
    IP2PSessionHost& GetHost() { return m_host; }

    // --- the kernel's entry points (calls lock held)
    bool StartInbound(const CVoipSignalingMessageV2& request, uint32_t deleteDelayMs) override;
    void OnMessage(const CVoipSignalingMessageV2& message) override;
    void OnNatMessage(int code, const void* record) override;
    void OnConnected() override;
    void OnTransportClosed(int closeReason) override;
    // May delete the session (timer 4).
    void OnTimer(uintptr_t timerKind) override;

private:
    template <class Observer> struct TObserver
    {
        Observer function;
        void* context;
    };

    void PostEvent(int32_t event);
    bool RunEvent(int32_t event);
    void SetState(int32_t state);
    void HandleReply();
    void PassData();
    void EndHere(int32_t reason) { SetEnd(kEndedHere, reason); }
    void SetEnd(int32_t location, int32_t reason)
    {
        m_endLocation = location;
        m_endReason = reason;
    }
    bool Refuse(int32_t reason);
    void Close();
    void SetSessionTimer(uintptr_t kind, uint32_t milliseconds);
    // The link showed the peer alive: the silence bound starts again.
    void HeardPeer();
    void KillSessionTimer(uintptr_t kind);
    void Notify(int code, const CVoipSignalingMessageV2* copyOf);
    void Tracef(const char* format, ...);
    bool CheckPeerVersion(const CVoipSignalingMessageV2& message);
    void AddVersion(CVoipSignalingMessageV2& message);
    void AddOwnDisplayName(CVoipSignalingMessageV2& message);
    IEMediaInfo LocalMediaInfo(const TMediaRecord& record);
    void SendRequest(const TMediaRecord& media);
    void SendReply(bool accept, int32_t reason);
    void SendEnd(int32_t cause);

    IP2PSessionHost& m_host;
    bool m_outbound = false;
    HWND m_window;
    UINT m_windowMessage;
    uint32_t m_deleteDelayMs = 0;
    std::vector<TObserver<StateObserverFn>> m_stateObservers;
    std::vector<TObserver<MessageObserverFn>> m_messageObservers;
    int32_t m_state = kIdle;
    int32_t m_sessionType = 0;
    CString m_peerUserName;
    CString m_peerDisplayName;
    bool m_clientIdKnown = false;
    IEClientIdentifierV1 m_clientId{};
    TMediaRecord m_localMedia{};
    bool m_peerVersionKnown = false;
    CVersionNumber m_peerVersion;
    int32_t m_endLocation = 0;
    int32_t m_endReason = 0;
    bool m_transportReady = false;
    bool m_linkUp = false;
    uint64_t m_lastHeard = 0;
    bool m_minimumVersionSet = false;
    CVersionNumber m_minimumVersion;
    const CVoipSignalingMessageV2* m_currentMessage = nullptr;
    const TMediaRecord* m_currentMedia = nullptr;
    const int32_t* m_currentReason = nullptr;
    bool m_messagePassed = false; // the current message reached the window
    bool m_relay = false;
    std::unique_ptr<CCryptSession> m_crypt;
    uint8_t m_keyBlob[IECryptoKeyV1::kMaxLength] = {};
    uint32_t m_keyBlobLength = 0;
    uint32_t m_sequence = 0;
    std::shared_ptr<CP2PSession*> m_self;
};
