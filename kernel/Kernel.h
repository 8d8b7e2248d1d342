#pragma once
// CKernel: the program's one non-GUI core. It keeps the link to the connection
// server (through the P2P engine), runs the connection state machine with its
// timers and heartbeat, decodes and routes every received message, sends every
// request, completes the pending ones, and tells the user interface of every
// change by window message with heap payloads the receiver deletes.
//
// Start-up: the application hands over the objects of the layers above the
// kernel (Attach), then the main window starts the kernel (Start), logs on
// (Logon) and, at the ordered exit, shuts it down (Shutdown).
//
// Locks: m_lock, the kernel lock, is recursive (events are raised from inside
// transitions and from call-backs that already hold it); every public
// operation takes it with an infinite wait, except GetInstance, Start,
// IsStarted and the parts of Shutdown, Logon, Logoff and Register that say so.
// The P2P engine and the resolver take it before calling back. It guards every
// member below, the timer service included (whose own call-back is OnTimer).
// The current user name's mutex (in the shell) is never taken while m_lock is
// held. The window-message delivery thread never takes m_lock.
//
// Threads that run kernel code: the GUI thread, the P2P engine's threads (all
// On* call-backs), the timer service's thread (OnTimer), the resolver's thread
// (OnAddressResolved) and the web configuration's thread (its completion).
// Windows only.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "foundation/TimerService.h"
#include "framework/String.h"
#include "framework/Sync.h"
#include "kernel/ContactDispatch.h"
#include "kernel/ContactGroupList.h"
#include "kernel/ContactList.h"
#include "kernel/HistoryStore.h"
#include "kernel/IP2PItf.h"
#include "kernel/KernelEvents.h"
#include "kernel/KernelStores.h"
#include "kernel/KernelTransaction.h"
#include "kernel/UserSettings.h"
#include "kernel/WindowMsgDelivery.h"
#include "signalling/DateTimeValues.h"
#include "signalling/IeCodes.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsKey.h"

class CCryptSession;
class CVoipSignalingMessageV2;
class ICallDetails;
class ICallGroup;
class IClick2CallDetails;
class IP2PSessionDetails;
struct IEAutoModifyContactStatsV1;
struct IEBandwidthStatsV1;
struct IEMailRequestV1;
struct IEMediaInfo;
struct IESearchInfoV2;
struct IESearchInfoV3;
struct TEngineStatistics;
class IApplicationShell;
class ICall;
class IClick2Call;
class IContactLists;
class IKernelResolver;
class IP2PSession;
class IP2PSessionFactory;
class ITalvaneDlg;
class IUserSettings;
class IWebConfig;
struct IELogonMediaInfoV1;

class CKernel
{
public:
    enum EState : int32_t
    {
        eStateNull = 0,
        eStateConnecting = 1,
        eStateLoggingOn = 2,
        eStateLoggedOn = 3,
        eStateLoggingOff = 4, // no name of its own in the traces
        eStateRegistering = 5,
    };

    enum EEvent : int32_t
    {
        eConnect = 0,
        eLogon = 1,
        eLogoff = 2,
        eRegister = 3,
        eAddressOk = 4,
        eAddressFail = 5,
        eNatOk = 6,
        eNatFail = 7,
        eNatSwitch = 8,
        eConnectOk = 9,
        eConnectFail = 10,
        eLogonOk = 11,
        eLogonFail = 12,
        eRegisterOk = 13,
        eRegisterFail = 14,
        eLogoffOk = 15,
        eServerTimeout = 16,
        eHeartbeatTimeout = 17,
        eLoggedOnAtAnotherPlace = 18,
        eServerError = 19,
        eHttpsOk = 20,
        eHttpsFail = 21,
        eHttpsClosed = 22,
        eUdpStopped = 23,
        eConfigLoaded = 24,
        eSessionEnded = 25,
        eMessageError = 26,
    };

    enum ETimer : int32_t
    {
        tmrLoginTimeout = 2,
        tmrHeartbeat = 3,
        tmrReconnect = 6,
        tmrRequest = 9,
        tmrSession = 10,
        tmrCall = 11,
        tmrHeartbeatResponseTimeout = 13,
        tmrClick2Call = 16,
        tmrFileTransfer = 17,
        tmrChangePasswordTimeout = 20,
        tmrRegisterTimeout = 21,
        // Messages the server link did not take at once go out in order.
        tmrOutbox = 22,
    };

    static constexpr int32_t kDefaultHeartbeatMs = 10000;
    static constexpr int32_t kMaxKeepAliveScale = 1000;
    static constexpr int32_t kDefaultServerPort = 11113;
    static constexpr int32_t kTcpNamedServerPort = 443;
    static constexpr uint16_t kLastTransaction = 59999;

    // A reason: a code and a text, by value.
    struct TReason
    {
        int32_t code = 0;
        CString text;
    };

    // The window waiting for the register, password-change or mail answer.
    struct TAnswerWindow
    {
        // From the change-password request until its answer, its time-out or
        // the end of its session.
        bool changePasswordAwaited = false;
        bool mailAwaited = false;
        HWND window = nullptr;
        UINT message = 0;

        // A heap copy to the window, when it is a window and visible.
        bool Forward(const CVoipSignalingMessageV2& message) const;
    };

    // The objects of the layers above the kernel, handed over at start-up. The
    // P2P engine and the resolver become the kernel's; the others must outlive
    // the kernel's shut-down. Settings and contact lists left null are the
    // kernel's own stores; a web configuration left null is skipped; a null
    // resolver means the service's own (CKernelDnsResolver).
    struct TLinks
    {
        std::unique_ptr<IP2PItf> p2p;
        std::unique_ptr<IKernelResolver> resolver;
        IApplicationShell* shell = nullptr;
        IP2PSessionFactory* sessions = nullptr;
        IUserSettings* settings = nullptr;
        IContactLists* contacts = nullptr;
        IWebConfig* webConfig = nullptr;
    };

    static CKernel& GetInstance();

    // Tests make kernels of their own; the program uses GetInstance.
    CKernel();
    CKernel(const CKernel&) = delete;
    CKernel& operator=(const CKernel&) = delete;
    ~CKernel();

    // Before Start; a second call replaces what the first gave.
    void Attach(TLinks links);

    // --- lifecycle -----------------------------------------------------------
    bool Start(ITalvaneDlg* owner, HWND window, UINT kernelMessage, UINT callMessage, UINT sessionMessage,
               UINT click2CallMessage, int32_t& stage, int32_t& code);
    void Shutdown(const TReason& reason);
    bool IsStarted() const { return m_started.load(); }
    void EndAllSessions(int32_t reason, bool endClick2Call);
    // Wipes the caller's password once it is taken.
    void Logon(const char* userName, CString& password);
    void Logoff(const TReason& reason);
    void StartLogonOrRegister();
    bool IsLoggedOn();
    bool IsIdle();
    bool IsLogonInProgress();

    // --- connection state machine ---------------------------------------------
    void RaiseEvent(int32_t event);
    void RaiseEventWithMessage(int32_t event, const CVoipSignalingMessageV2* message);
    void RaiseEventWithReason(int32_t event, const TReason& reason);
    void HandleEvent(int32_t event, const CVoipSignalingMessageV2* message, const TReason* reason);
    void SetState(int32_t state, const CVoipSignalingMessageV2* message, intptr_t value);
    static const char* StateName(int32_t state);
    static const char* EventName(int32_t event);
    int32_t GetState();
    // The main window's report that the computer resumed from standby.
    void SetResumedFromStandby() { m_resumedFromStandby.store(true); }

    // --- timers and heartbeat ------------------------------------------------
    void StartTimer(int32_t id);
    void StopTimer(int32_t id);
    // Handles one due timer; false when none was due. Runs on the timer
    // service's thread (tests may call it to run the timers they made due).
    bool OnTimer();
    void OnHeartbeatDetermination(int kind, int valueMs);
    int32_t GetHeartbeatInterval();
    // The kernel's timer service, on which calls, sessions and file transfers
    // set their timers; use it with the kernel lock held.
    CTimerService& GetTimerService() { return m_timers; }

    // --- received messages and transport events -----------------------------
    void OnMessageReceived(int channel, int slot, const uint8_t* buffer, uint32_t length, bool fromPeer,
                           int value, uint16_t sequence);
    void OnTransportClosed(const TP2PEvent& event);
    void OnSessionData(int kind, int slot, const void* record);
    void OnNatResult(int result);
    void OnAddressResolved(const CString& name, int result, const sockaddr_in* address);

    // --- notifications to the main window (kKernelEventMessage) -------------
    // Each checks (debug builds) that the event carries its kind of payload.
    bool PostStateNotify(KernelEvent code);
    bool PostValueNotify(KernelEvent code, intptr_t value);
    bool PostMessageNotify(KernelEvent code, const CVoipSignalingMessageV2* message);
    bool PostTextNotify(KernelEvent code, const char* text);
    // Through the window's queue even from the window's own thread: for what
    // the window shows in a box while the caller holds the kernel.
    bool QueueTextNotify(KernelEvent code, const char* text);
    bool PostCellNotify(KernelEvent code, uint32_t value);

    // --- server messages -----------------------------------------------------
    void DispatchServerMessage(const CVoipSignalingMessageV2& message);

    // --- log-on options, listeners, reconnect --------------------------------
    IELogonMediaInfoV1& FillLogonOptions(IELogonMediaInfoV1& record);
    void RegisterListener(bool add, HWND window, UINT message);
    void ScheduleReconnect();

    // --- sending -------------------------------------------------------------
    // path: 1 automatic, 2 the server link, 3 the slot's peer link.
    void SendSignalingMessage(CVoipSignalingMessageV2& message, int path, ICall* call, int slot);
    // A request of one element to the connection server: a message of the type
    // with that element present and set to the value (kernel/KernelElement.h).
    template <class T>
    void SendElement(int32_t type, EIe element, T CVoipSignalingMessageV2::*field, const T& value);
    // A request of the kernel's own: to the connection server, no call, no slot.
    void SendToServer(CVoipSignalingMessageV2& message)
    {
        SendSignalingMessage(message, kP2PChannelAuto, nullptr, -1);
    }

    // --- connection and account requests -------------------------------------
    void SendConnectMessage();
    void SendLogonRequest(bool silent);
    void SendRegisterRequest();
    void SendLogoffRequest(const TReason* reason);
    void SendHeartbeat(int32_t intervalMs);
    void SendMissingIeError();
    // Message type 20 with the interval found by the heartbeat determination.
    void SendHeartbeatReport(int32_t intervalMs);
    void SendDisplayPictureChecksum(uint32_t checksum);
    // Wipes the caller's password once it is taken.
    void Register(HWND window, UINT message, const char* userName, CString& password, const char* email,
                  const char* firstName, const char* middleName, const char* lastName, const char* homeNumber,
                  const char* mobileNumber, const char* city, const TDate& birthDate, int32_t sex,
                  int32_t country);
    // Wipes both given passwords.
    bool ChangePassword(HWND window, UINT message, CString& newPassword, CString& oldPassword);
    void OnServerSettings(const CVoipSignalingMessageV2& message);
    void SetConnectionSpeed(int32_t value);

    // --- pending requests ----------------------------------------------------
    bool SendRequest(HWND window, UINT message, uint16_t* transaction, CVoipSignalingMessageV2& request,
                     int32_t extraTimeoutMs, int32_t answers);
    // A search of either form, answered in any number of messages.
    template <class T>
    bool SendSearch(HWND window, UINT windowMessage, uint16_t* transaction, EIe element,
                    T CVoipSignalingMessageV2::*field, const T& search);
    bool IsRequestPending(uint16_t transaction);
    bool CancelRequest(uint16_t transaction);

    // --- session slots (used by the paths above) ------------------------------
    ICall* GetCall(int slot);
    IP2PSession* GetP2PSession(int slot);
    IClick2Call* GetClick2Call(int slot);
    int CountActivePstnCalls();
    // A session gives its slot back.
    void EndP2PSessionSlot(int slot);

    // --- shared state read by other subsystems --------------------------------
    CSyncObject* GetLockPointer() { return m_pLock; }
    // The session key of the link to the connection server as the server
    // sent it, wrapped for this client's exchange key (a PSTN call's media
    // take it): its length, 0 while there is none or it does not fit.
    uint32_t GetServerSessionKey(uint8_t* key, uint32_t capacity);
    // The client's exchange key as requests name it ("PK:", the key in hex,
    // ";"); empty while there is none.
    CString GetPublicKeyText();
    CString GetCurrentUserName();
    CString GetOwnDisplayName();
    CString GetOwnEmailAddress();
    uint32_t GetSessionId();

    // --- the per-user stores the kernel owns (all on the kernel lock) ---------
    CContactList& GetContactList() { return m_contactList; }
    CContactGroupList& GetContactGroupList() { return m_groupList; }
    CHistoryStore& GetHistoryStore() { return m_history; }
    CUserSettings& GetUserSettings() { return m_ownSettings; }
    // The web configuration attached to the kernel; null when none is.
    IWebConfig* GetWebConfig() { return m_webConfig; }

    // The payloads of the notifications 7 (a contact's presence changed) and
    // 9 (a contact changed); the receiver deletes them.
    using TStatusChange = ::TStatusChange;
    using TContactChange = ::TContactChange;

    // --- contact, group, search and profile requests ------------------------
    // Each does nothing (false) unless logged on.
    bool AddContact(HWND window, UINT message, uint16_t* transaction, const CContactRecord& contact);
    void DeleteContact(const char* userName, int32_t contactType);
    void AuthorizeContact(const CContactRecord& contact);
    bool SendSearchRequest(HWND window, UINT message, uint16_t* transaction, const IESearchInfoV2& search);
    bool SendSearchRequest2(HWND window, UINT message, uint16_t* transaction, const IESearchInfoV3& search);
    // Sets the record's first forward-to flag and its contact type 1, then
    // sends it.
    void UpdateProfile(CContactRecord& own);
    // Request 9 from the own record, not sent; no lock, no state test.
    void BuildProfileMessage(CContactRecord& own, CVoipSignalingMessageV2& message);
    void SendContactRequest10(const char* oldUserName, const CContactRecord& contact);
    void SendMessage16(int32_t status);
    bool AddContactGroup(HWND window, UINT message, uint16_t* transaction, const CContactGroup& group);
    void SendMessage25(const CContactGroup& group);
    void DeleteContactGroup(uint32_t number);
    void MoveContactToGroup(const CContactRecord& contact);
    void SendMessage133();

    // --- call messages (the call's state machine calls them, lock held) -----
    void SendCallSetup(ICallDetails& call, const IEMediaInfo& media);
    void SendCallMessage302(ICallDetails& call, const IEMediaInfo* media, const int32_t* endCause);
    void SendCallMessage303(ICallDetails& call);
    void SendCallMessage304(ICallDetails& call);
    void SendCallMessage305(ICallDetails& call, bool responseRequired, uint16_t endCause, const char* text);
    void SendClick2CallMessage305(IClick2CallDetails& session, bool responseRequired, uint16_t endCause,
                                  const char* text);
    void SendCallMessage306(ICallDetails& call);
    void SendCallMessage307(ICallDetails& call);
    void SendCallMessage308(ICallDetails& call);
    void SendCallMessage309(ICallDetails& call, const IEMediaInfo& media);
    void SendCallStatistics(ICallDetails& call);

    // --- reports, mail and service requests -----------------------------------
    void SendUsageStatistics();
    void SendBandwidthStatistics(const IEBandwidthStatsV1& statistics);
    void SendMessage20(IEAutoModifyContactStatsV1 statistics);
    void SendMailRequest(HWND window, UINT message, const IEMailRequestV1& request);
    void CancelMailRequest();
    bool SendChargeInfoRequest(HWND window, UINT message, uint16_t* transaction, int32_t sessionType,
                               int32_t sourceTag, const char* sourceNumber, const char* destinationNumber,
                               bool destinationIsContact, int32_t extraTimeoutMs);
    // Sent once the history holds no entry that is not on disk (the window
    // keeps the message there first); until then, and while not logged on,
    // it waits.
    void AcknowledgeQueuedMessage(uint32_t number);
    // Whether an acknowledgement of that offline message waits: the message
    // is kept already, a second delivery is not a second message.
    bool IsAcknowledgementWaiting(uint32_t number);
    void RequestBonusInfo();
    // The usage counters the client statistics report: Starts, ManStops,
    // Crashes, AutoStops, LogonOk, LogonFail, StartPSTN, StartP2P, ConnPSTN,
    // ConnP2P; the application installs where they come from.
    using UsageCountersFn = bool (*)(void* context, int32_t counters[10]);
    void SetUsageCounters(UsageCountersFn source, void* context);

    // --- session slots and call groups ----------------------------------------
    ICallDetails* GetCallDetails(int slot);
    IClick2CallDetails* GetClick2CallDetails(int slot);
    IP2PSessionDetails* GetP2PSessionDetails(int slot);
    ICallGroup* GetCallGroup(uint32_t groupId);
    int32_t GetSessionKind(int slot);
    // The kernel keeps the group from then on; false (and the group
    // released) when one with its id is kept already.
    bool AddCallGroup(ICallGroup* group);
    CString GetSessionStatusText(int slot);
    bool GetSessionDurationText(int slot, CString& text);
    bool GetSessionTimeText(int slot, CString& text, bool flag);
    bool GetSessionPartyText(int slot, CString& text);
    bool IsSessionActive(int slot);
    bool IsSessionHeld(int slot);
    bool IsSessionRinging(int slot, int32_t& direction);
    bool IsSessionStarting(int slot, int32_t& direction);
    bool IsSessionConnected(int slot);
    CString GetSessionDisplayText(int slot);
    bool GetSessionOtherParty(int slot, CString& number, CString& name, CString* storedName);
    bool GetSessionPeerName(int slot, CString& name);
    int32_t GetSessionCallType(int slot);
    int32_t GetSessionDirection(int slot);
    bool GetSessionEndCause(int slot, int32_t& cause);
    bool GetCallGroupId(int slot, uint32_t& id);
    bool CallHasSubSession(int slot);
    bool PassToCall(int slot, TEngineStatistics& statistics);
    bool QueryCallVad(int slot, float* buffer, int32_t capacity, int32_t& count);
    bool GetSessionAudioLevels(int slot, float& first, float& second, float& third, float& fourth);
    void GetClick2CallParties(int slot, CString& aSide, CString& bSide);
    bool GetClick2CallEndCause(int slot, int32_t& cause);
    void AnswerCall(int slot);
    void HoldSession(int slot, bool hold, bool second);
    bool PlayDtmfTone(int slot, char digit);
    void SetSessionOtherPartyName(int slot, const char* name);
    // Arms the contact auto-add timer of a telephone call (or of a
    // click-to-call session), or lets a paused one run on with the time it
    // had left; nothing while the auto-phonebook setting is off.
    void StartAutoAddContactTimer(int slot, uint32_t delayMs);
    // The program-wide auto-phonebook setting (offer a number that no contact
    // has as a new contact): off until the settings are loaded.
    static void SetAutoPhonebook(bool on);
    static bool IsAutoPhonebookEnabled();
    // A line of the program's log; the callers keep secrets out of it.
    void LogLine(const char* text) { Trace(text); }
    bool AddCallToConference(int slot);
    void RemoveCallFromConference(int slot);
    int GetActiveCalls(std::vector<int>* slots);
    int CountConnectedCalls();
    int CountRingingCalls();
    int FindConnectedCall();
    int FindCallByName(const char* name);
    void ChangeAudioDevices(const char* input, const char* output);
    void EndSession(int slot, const char* text, int32_t reason, int32_t location);
    void EndSessionInSlot(int slot, int32_t& groupId);
    void AcceptP2PSession(int slot, int32_t value);
    void RejectP2PSession(int slot, int32_t reason, int32_t second);
    void EndP2PSession(int slot, int32_t reason);
    bool SendP2PSessionMessage(int slot, CVoipSignalingMessageV2& message);
    bool GetP2PSessionName(int slot, CString& name);
    void GetP2PSessionEndReason(int slot, int32_t& reason, int32_t& group);
    // When the session's link last showed its peer alive (GetTickCount64, 0
    // before); false when the slot holds no session.
    bool GetP2PSessionLastHeard(int slot, uint64_t& tick);
    CString GetUserName();
    void GetNetworkInfo(int32_t& method, CString& publicAddress, bool& localAddressKnown,
                        CString& localAddress, int32_t& natType);
    int32_t GetConnectAttemptCount();
    uint8_t GetUsedSlotCount();
    // The conference of the kernel (the calls subsystem's object); null: the
    // conference operations do nothing.
    class IConference
    {
    public:
        virtual bool AddCall(ICallDetails& call) = 0;
        virtual void RemoveCall(ICallDetails& call) = 0;

    protected:
        ~IConference() = default;
    };
    void SetConference(IConference* conference);

    // --- test seams (set before Start) ------------------------------------------
    // The millisecond tick count of the timers and of the kernel's own clock.
    void SetTickSource(CTimerService::TickSource source, void* context);
    // Where the back-off draws (0 to 32767) come from; null: the kernel's own
    // generator, seeded per process.
    void SetDrawSource(uint32_t (*source)(void* context), void* context);
    // Whether the Control key is down; null: the keyboard's state.
    void SetControlKeySource(bool (*source)(void* context), void* context);
    void SetNextTransaction(uint16_t number);

private:
    // State machine helpers
    bool HandleTransition(int32_t event, const CVoipSignalingMessageV2* message, const TReason* reason);
    bool OnEventNull(int32_t event);
    bool OnEventConnecting(int32_t event);
    bool OnEventLoggingOn(int32_t event, const CVoipSignalingMessageV2* message);
    bool OnEventLoggedOn(int32_t event, const TReason* reason);
    bool OnEventLoggingOff(int32_t event);
    bool OnEventRegistering(int32_t event, const CVoipSignalingMessageV2* message);
    void ApplyNatServerOption();
    void ApplyKeepAliveScaleOption();
    void ConnectNull();
    void ChooseServer();
    void ConnectToResolvedServer();
    void ConnectAccepted();
    void RefreshLogonPassword();
    // The server's session is lost while logged on: the next automatic log-on
    // gets the stored password again and a reconnect is scheduled. The
    // transitions differ in whether the reconnect (and its notification) comes
    // before or after the change to NULL.
    enum class ELossOrder
    {
        NullFirst,
        ReconnectFirst,
    };
    void LoseSession(ELossOrder order);
    void RecordServerTimeout();
    void LeaveLoggingOffState();
    void SendLogoffWhenSlotsFree();
    void EnterState(int32_t state, const CVoipSignalingMessageV2* message, intptr_t value);

    // Timers
    void HandleTimer(uintptr_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3);
    void HeartbeatStep();
    void RequestTimedOut(uint16_t transaction);
    void RegisterAnswerTimedOut();
    // The register or password-change answer ends as timed out (code 14).
    void ForwardAnswerTimedOut();
    // Removes every timer; the pending requests end as timed out.
    void KillAllTimers();
    void SetHeartbeatInterval(int32_t intervalMs);
    uint32_t DrawBackoff();
    uint32_t Ticks();

    // Receiving
    void RouteMessage(const CVoipSignalingMessageV2& message, int slot, bool serverLink);
    void DeliverWindowMsg(const CVoipSignalingMessageV2& message, bool serverLink);
    void StartInboundSession(const CVoipSignalingMessageV2& message, bool withMinimumVersion);
    void MessageUndecodable(const CVoipSignalingMessageV2& message, const uint8_t* buffer, uint32_t length,
                            bool serverLink);

    // Dispatch
    bool DispatchFirstStage(const CVoipSignalingMessageV2& message);
    void DispatchSecondStage(const CVoipSignalingMessageV2& message);
    void CompleteRequest(const CVoipSignalingMessageV2& message);
    void OnConnectAnswer(const CVoipSignalingMessageV2& message);
    void OnHeartbeatAnswer(const CVoipSignalingMessageV2& message);

    // Requests
    // The machine identifier, the public key text and the local address.
    void FillMachineElements(CVoipSignalingMessageV2& message);
    // Product, partner, log-on options and the program's version.
    void FillProductElements(CVoipSignalingMessageV2& message, const char* versionSubject);
    void FillDisplayPicture(CVoipSignalingMessageV2& message);
    void RememberNamedWindow(const CVoipSignalingMessageV2& message);
    uint16_t AllocateTransaction();
    void AdvanceTransaction();

    // Helpers
    void Trace(const char* text);
    template <typename... Args> void TraceFormat(const char* format, const Args&... args);
    CString OwnerPassword();
    void SetProcessUserName(const char* userName);
    static void WipeString(CString& text);

    // Contact, group and presence messages of the dispatch; false for other
    // types.
    bool DispatchContactMessage(const CVoipSignalingMessageV2& message);
    // A heap payload to the main window with the code; the payload is deleted
    // when it cannot be delivered.
    template <class T> bool PostPayloadNotify(KernelEvent code, std::unique_ptr<T> payload);
    bool FillProcessVersion(CVoipSignalingMessageV2& message);
    void FillCallId(CVoipSignalingMessageV2& message, ICallDetails& call);
    void CompleteMediaAddress(IEMediaInfo& media);
    void FillPeerElements(CVoipSignalingMessageV2& message, ICallDetails& call);
    void FillPstnEndStatistics(CVoipSignalingMessageV2& message, ICallDetails& call);
    int32_t OwnNatType(CString* publicAddress = nullptr);
    ICallGroup* GroupOfCall(int32_t callId);
    // The kernel owns the groups of its table: they leave it only here.
    void DeleteCallGroup(uint32_t id);
    void ReleaseCallGroups();

    // Call-back thunks
    static void OnTimerThunk(uintptr_t self);
    static void OnReceiveThunk(void* self, int kind, int slot, const uint8_t* data, int length, int direct,
                               int codec, int sequence);
    static void OnTransportClosedThunk(void* self, const TP2PEvent& event);
    static void OnSessionDataThunk(void* self, int code, int slot, const TMediaRecord& media);
    static void OnNatResultThunk(void* self, int state, const char* text, int textLength);
    static void OnHeartbeatThunk(void* self, int code, int intervalMs);
    static void OnAddressThunk(void* self, const CString& name, int result, const sockaddr_in* address);
    static void OnWebConfigThunk(void* self, bool changed);

    // Pending requests, by transaction number.
    CMemDbs<CMemDbsUInt, CKernelTransaction> m_pending{0};
    CCriticalSection m_lock;
    CSyncObject* m_pLock = &m_lock;

    // The per-user stores, on the kernel lock (so after it here).
    CContactList m_contactList{m_lock};
    CContactGroupList m_groupList{m_lock};
    CHistoryStore m_history{m_lock};
    CUserSettings m_ownSettings{m_lock};
    // The contact list and the group list as the connection empties them.
    class COwnContactLists : public IContactLists
    {
    public:
        explicit COwnContactLists(CKernel& kernel) : m_kernel(kernel) {}
        void RemoveAll() override;

    private:
        CKernel& m_kernel;
    } m_ownLists{*this};
    // The contact dispatch's notices, posted to the main window.
    class CContactNotices final : public IContactNotices
    {
    public:
        explicit CContactNotices(CKernel& kernel) : m_kernel(kernel) {}
        void PostText(KernelEvent code, const CString& text) override;
        void PostCell(KernelEvent code, uint32_t value) override;
        void PostValue(KernelEvent code, int32_t value) override;
        void PostCopy(KernelEvent code, const CVoipSignalingMessageV2& message) override;
        void PostPayload(KernelEvent code, std::unique_ptr<TStatusChange> change) override;
        void PostPayload(KernelEvent code, std::unique_ptr<TContactChange> change) override;
        void PostPayload(KernelEvent code, std::unique_ptr<CContactRecord> contact) override;
        void PostPayload(KernelEvent code, std::unique_ptr<CContactGroup> group) override;

    private:
        CKernel& m_kernel;
    } m_contactNotices{*this};
    // Call groups by id; the kernel owns them.
    CMemDbs<CMemDbsUInt, ICallGroup*> m_callGroups{1};
    IConference* m_conference = nullptr;
    UsageCountersFn m_usageCounters = nullptr;
    void* m_usageContext = nullptr;

    // The layers above, handed over by Attach.
    IApplicationShell* m_shell = nullptr;
    IP2PSessionFactory* m_sessions = nullptr;
    IUserSettings* m_settings = nullptr;
    IContactLists* m_contacts = nullptr;
    IWebConfig* m_webConfig = nullptr;

    std::unique_ptr<CCryptSession> m_crypt;
    std::atomic<bool> m_started{false};
    HWND m_window = nullptr;
    UINT m_connectionEventMessage = 0;
    UINT m_sessionMessage = 0;
    ITalvaneDlg* m_owner = nullptr;
    int32_t m_connectionSpeed = 0;
    uint8_t m_serverKey[100] = {};
    uint32_t m_serverKeyLength = 0;
    // The server announced 1.0.1 or later: it takes any message as a sign of
    // life, so each one puts the next heartbeat off.
    bool m_serverVersionOk = false;
    std::unique_ptr<IP2PItf> m_p2p;
    std::unique_ptr<IKernelResolver> m_resolver;
    uint32_t m_serverIndex = 0;
    CString m_serverNameKeys[4];
    int32_t m_connectAttempt = -1;
    CString m_commandLineServers[2];
    int32_t m_serverPort = -1;
    sockaddr_in m_serverAddress = {};
    CString m_currentUser;
    CString m_currentPassword;
    CString m_ownEmail;
    CString m_ownDisplayName;
    // A pending registration.
    CString m_regEmail, m_regFirstName, m_regMiddleName, m_regLastName, m_regHomeNumber, m_regMobileNumber,
        m_regCity;
    TDate m_regBirthDate;
    int32_t m_regSex = 0;
    int32_t m_regCountry = 0;
    CString m_company, m_zipCode, m_areaCode; // never set: always sent empty
    CString m_logonUser;
    CString m_logonPassword;
    uint32_t m_sessionId = 0;
    uint32_t m_sequence = 0;
    TReason m_logoffReason;
    int32_t m_state = eStateNull;
    bool m_heartbeatAnswered = true;
    // Offline messages kept in the history but not on disk yet: they are
    // acknowledged once they are, so that a program that ends before gets
    // them again at its next log-on (and takes no second copy meanwhile).
    std::vector<uint32_t> m_acksAfterSave;
    void SendQueuedAck(uint32_t number);
    void SendWaitingAcks();
    void OnHistorySaved();
    // The own presence asked for and not yet confirmed by the server.
    int32_t m_presencePending = -1;
    uint32_t m_presenceAskedAt = 0;
    uint32_t m_presenceWaitMs = 0;
    CTimerService m_timers;
    uint32_t m_backoffCount = 0;
    bool m_heartbeatCheck = false;
    bool m_addressResolved = false;
    bool m_natUsable = false;
    // The detector may report the same success twice in one attempt; one connect message answers it.
    bool m_natOkTaken = false;
    std::vector<HWND> m_listenerWindows;
    std::vector<UINT> m_listenerMessages;
    TAnswerWindow m_answerWindow;
    bool m_register = false;
    bool m_logonAfterLogoff = false;
    bool m_logonSilent = false;
    int32_t m_connectRetry = 0;
    uint16_t m_nextTransaction = 1;

    // Process-wide values of the connection (one kernel per process).
    int32_t m_heartbeatInterval = kDefaultHeartbeatMs;
    // The heartbeat's period and the binding-lifetime test's waits are
    // divided by this (the command line's "keepalivescale"); what is
    // announced stays in real units.
    int32_t m_keepAliveScale = 1;
    int32_t m_intervalAtTimeout = 0;
    uint32_t m_lastTimeoutTick = 0;
    int64_t m_onlineSecondsAtTimeout = 0;
    int64_t m_lastServerSettingsTime = 0; // seconds since 1970
    std::atomic<bool> m_resumedFromStandby{false};

    // The windows this client named in the WindowMsgV1 elements it sent: only
    // they, with the message number given then, get the server's ones.
    struct TNamedWindow
    {
        HWND window;
        UINT message;
    };
    static constexpr size_t kMaxNamedWindows = 32;
    std::vector<TNamedWindow> m_namedWindows;
    CWindowMsgDelivery m_delivery;

    // Messages for the server link that it did not take when they were sent
    // (its queue full: the server reads slower than the client writes), and
    // the next ones behind them, encoded and not yet enciphered, until the
    // link takes them (kernel/KernelOutbox.cpp).
    struct TOutgoing
    {
        std::vector<uint8_t> bytes;
        bool encipher = true;
        int path = 0;
        int slot = -1;
        int32_t type = 0;
    };
    std::deque<TOutgoing> m_outbox;
    size_t m_outboxBytes = 0;
    // When the link last took a message of the outbox, or the first waited.
    uint32_t m_outboxProgress = 0;
    bool SendToLink(uint8_t* buffer, uint32_t length, bool encipher, int path, int slot, int32_t type,
                    const CVoipSignalingMessageV2* message);
    void Postpone(const uint8_t* buffer, uint32_t length, bool encipher, int path, int slot, int32_t type);
    void DrainOutbox();
    void ClearOutbox();

    // The back-off draws: seeded per process, so that two clients never
    // reconnect in lockstep.
    std::mt19937 m_generator;

    // Seams.
    CTimerService::TickSource m_tickSource = nullptr;
    void* m_tickContext = nullptr;
    uint32_t (*m_drawSource)(void*) = nullptr;
    void* m_drawContext = nullptr;
    bool (*m_controlKeySource)(void*) = nullptr;
    void* m_controlKeyContext = nullptr;
};

template <typename... Args> void CKernel::TraceFormat(const char* format, const Args&... args)
{
    if (m_shell == nullptr)
        return;
    CString text;
    text.Format(format, args...);
    Trace(text);
}
