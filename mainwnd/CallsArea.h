#pragma once
// CCallsArea: the main window's calls. Every request to call (the info box,
// the panes, the keys, outside programs) is resolved to one target and
// started here: a number, a user, a phone-to-phone session, or a second call
// that joins the first in the conference. It answers and ends calls, lists
// and unlists them as the kernel's call notices come, copies them to the
// history, shows the incoming call's pop-up, answers the peers' session
// requests, keeps the call and hang-up buttons in step and tells what the
// service said of a call's end. GUI thread only; the window owns the area and
// routes to it the calls' commands, timers, messages, kernel events and
// call notices.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/TaskbarWnd.h"
#include "framework/String.h"
#include "framework/Sync.h"
#include "kernel/WebConfigValues.h"
#include "mainwnd/CallRequest.h"
#include "mainwnd/CallStartRules.h"
#include "mainwnd/TrayArea.h"

class CAccountArea;
class CCall;
class CCallNoticePayload;
class CCallSoundsArea;
class CCallTimers;
class CChildDlgActiveCalls;
class CChildDlgContacts;
class CChildDlgDirectCall;
class CChildDlgHistory;
class CChildDlgStart;
class CContactRecord;
class CContactsArea;
class CHistoryCall;
class CHistoryClick2Call;
class CKernelEventPayload;
class CLiveClick2Call;
class CLiveConference;
class CMainPaneHosts;
class CMessagesArea;
class CNoticesArea;
class CPicturesArea;
class CRefreshPacer;
class CTrayArea;
class CVoipSignalingMessageV2;
class CWanTestArea;
class IMainSite;
struct TOutboundCall;
struct TStatusChange;

class CCallsArea
{
public:
    // What the calls ask of the kernel's sessions, contacts and user settings.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        virtual bool Started() = 0;
        virtual CString CurrentUserName() = 0;
        // Held while a call object is made and started, and while a slot's
        // call is read.
        virtual CSyncObject& CallsLock() = 0;
        // The user's contacts: a key's type, the contact of a key, of a name
        // (ambiguous: more than one), whether a number is a contact's.
        virtual bool IsContact(const CString& key, int& type) = 0;
        virtual bool FindContact(const CString& key, int type, CContactRecord* found) = 0;
        virtual bool FindContactByName(const CString& name, CContactRecord* found, bool* ambiguous) = 0;
        virtual bool NumberIsContact(const CString& number, int country) = 0;
        // The name of the one contact that owns a number; false when none
        // or several do.
        virtual bool NumberOwnerName(const CString& number, int country, CString& name) = 0;
        // The contact a speed-dial slot's text names.
        virtual bool SpeedDialContact(const CString& text, CContactRecord* found) = 0;
        // The sessions.
        virtual int ActiveCalls(std::vector<int>* slots) = 0;
        virtual int ConnectedCall() = 0;
        // the calls connected now; 0 before the kernel runs
        virtual int ConnectedCalls() = 0;
        // The slot's call runs through the audio mixer (a conference already).
        virtual bool CallMixes(int slot) = 0;
        virtual bool SessionStarting(int slot, int32_t& direction) = 0;
        // A call or a call group's legs ringing, with the direction (2 out).
        virtual bool SessionRinging(int slot, int32_t& direction) = 0;
        virtual bool SessionActive(int slot) = 0;
        virtual void EndSession(int slot, const char* text, int32_t cause) = 0;
        virtual void AnswerCall(int slot) = 0;
        virtual void HoldSession(int slot, bool hold) = 0;
        virtual bool CallGroup(int slot, uint32_t& group) = 0;
        virtual void EndSessionInSlot(int slot, int32_t& group) = 0;
        virtual bool SessionEndCause(int slot, int32_t& cause) = 0;
        virtual bool Click2CallEndCause(int slot, int32_t& cause) = 0;
        virtual int32_t SessionDirection(int slot) = 0;
        virtual int32_t SessionCallType(int slot) = 0;
        virtual bool SessionDurationText(int slot, CString& text) = 0;
        virtual bool SessionPeerName(int slot, CString& name) = 0;
        virtual CString SessionDisplayText(int slot) = 0;
        virtual bool SessionOtherParty(int slot, CString& number, CString& name, CString* stored) = 0;
        virtual void AcceptSession(int slot) = 0;
        virtual void RejectSession(int slot, int32_t reason) = 0;
        virtual void StartAutoAddTimer(int slot, uint32_t delayMs) = 0;
        // Copies of a slot's call and phone-to-phone session for the
        // history; null when the slot holds none.
        virtual std::unique_ptr<CHistoryCall> HistoryCopy(int slot) = 0;
        virtual std::unique_ptr<CHistoryClick2Call> ClickToCallHistoryCopy(int slot) = 0;
        virtual std::unique_ptr<CLiveConference> MakeConference() = 0;
        // The history store belongs to no user until the next log-on names one.
        virtual void ForgetHistoryUser() = 0;
        // The user settings.
        virtual CString CallerIdForCalls() = 0;
        virtual bool NotifyBySms() = 0;
        virtual CString NotifyNumbers() = 0;
    };
    // The window's other areas the calls drive: the sounds, the tray's blink,
    // the missed calls, the call timers, the WAN test, the balance, the
    // contact offers, the SMS and chats, the display pictures.
    struct TAreas
    {
        CCallSoundsArea& sounds;
        CNoticesArea& notices;
        CCallTimers& timers;
        CWanTestArea& wanTest;
        CTrayArea& tray;
        CAccountArea& account;
        CContactsArea& contacts;
        CMessagesArea& messages;
        CPicturesArea& pictures;
    };
    // What the calls ask of the window and its panes.
    struct TLinks
    {
        std::function<CChildDlgActiveCalls*()> activeCallsPane;
        std::function<CChildDlgHistory*()> historyPane;
        std::function<CChildDlgContacts*()> contactsPane;
        std::function<CChildDlgDirectCall*()> directCallPane;
        std::function<CChildDlgStart*()> startPane;
        std::function<CMainPaneHosts*()> paneHosts;
        std::function<int()> currentViewTab;
        std::function<void(int tab)> selectViewTab;
        // The active-calls tab of a skin that hides it without calls: shown
        // with the first call listed, hidden once the pane is empty.
        std::function<void(bool shown)> activeCallsTab;
        std::function<const CContactRecord&()> ownProfile;
        std::function<int()> ownStatus;
        std::function<bool()> loggedOn;
        // The info box's text.
        std::function<CString()> infoText;
        // The call buttons' guard: now, and the last press of one.
        std::function<uint32_t()> tickCount;
        std::function<uint32_t()> lastCallButtonTick;
        // A press of the call, direct-call or hang-up button (its id).
        std::function<void(UINT id)> callButton;
        std::function<CString()> clickToCallNumber;
        std::function<bool()> receivedContactsFree;
        std::function<void(int slot, const CVoipSignalingMessageV2& message)> showReceivedContacts;
        std::function<TWebConfigValues()> webConfig;
        // The most-used contacts: a call counted, the user's list loaded or gone.
        std::function<void(const CString& name, const CString& number)> countCall;
        // A usage counter of the application (the starts of calls by kind).
        std::function<void(unsigned counter)> countUsage;
        std::function<void(bool loggedOn)> mostUsedLogon;
        // The contacts pane again (clear: emptied first), and the pacer of its refreshes.
        std::function<void(bool clear)> refreshContactsPane;
        std::function<CRefreshPacer&()> contactsRefresh;
        std::function<void(const TStatusChange& change)> contactPresence;
    };

    CCallsArea(IMainSite& site, IKernel& kernel, TAreas areas, TLinks links);
    ~CCallsArea();
    CCallsArea(const CCallsArea&) = delete;
    CCallsArea& operator=(const CCallsArea&) = delete;

    // Every place that starts a call comes here with its request; the slot
    // of the new call goes to outSlot (-1 without one). AnswerCall answers a
    // ringing call, EndCall ends the calls.
    bool StartCall(const TCallRequest& request, int32_t* outSlot = nullptr);
    void AnswerCall(int32_t slot);
    bool EndCall(const char* reason, int32_t cause);
    // The first ringing call the active-calls pane lists, or -1.
    int32_t FindRingingCall();
    // The contact selected in the shown contact list, as the kernel's list
    // holds it, and the name its row shows; false without one.
    bool SelectedContact(CContactRecord& contact, CString& rowName);
    // The calls connected now (what a log-off or the exit asks about).
    int ConnectedCallCount() { return m_kernel.ConnectedCalls(); }
    // The calls the active-calls pane lists: ringing, dialling, connected or
    // held. Wherever the window means calls in progress (an update refused,
    // the devices moved, the user kept present, sleep held off) it means
    // these, not the kernel's connected ones.
    int ListedCallCount();
    bool AnyCallListed() { return ListedCallCount() > 0; }
    // Their ids, in the pane's order (a forwarded call's is its group's).
    std::vector<int> ListedCallIds();
    // The active-calls pane's calls that the kernel reports active, in its order.
    std::vector<CTrayArea::TCallItem> ListedRunningCalls();
    // The kernel's conference of calls, made once the kernel runs; null before.
    CLiveConference* Conference();
    // The calls the conference mixes (0 before it is made), and a new call
    // that joins it once it is connected.
    int ConferenceCallCount();
    void JoinConferenceWhenConnected(CCall& call);
    // A call object of the type, its events to the window; with the balance shown.
    CCall* MakeCall(int32_t callType);
    // A call whose events go to another window (the wizard's test call).
    CCall* MakeCallFor(HWND owner, UINT message, int32_t callType)
    {
        return m_callMaker ? m_callMaker(owner, message, callType) : nullptr;
    }
    // The wizard's test call to the user, its events to the owner; its slot,
    // or -1 with the reason it did not start.
    int StartTestCall(HWND owner, UINT message, const CString& userName, CString& endReason);
    // A refused call start: the reporter's, else a message box (an error
    // box with popupErrors).
    void ReportCallError(const CString& text, bool popupErrors, UINT icon);
    // The caller ID the user chose, when the service lets users choose one.
    CString CallerIdForCalls();
    // The call, direct-call and hang-up buttons follow the calls (every 500 ms).
    void UpdateCallButtons();
    // Calls listed, or the call button's pause after a click not over: the
    // buttons may change without any news.
    bool CallButtonsMayChange();
    // The contacts pane's "Send as vCard...": the recipient asked in the card
    // dialog, then the card sent as an SMS; false when cancelled or not sent.
    bool SendContactCard(const CString (&texts)[12]);
    // The user picked a pane during calls: it stays when they end.
    void KeepPickedTab() { m_tabBeforeCalls = -1; }

    // The routes.
    bool OnCommand(UINT id, UINT notify);
    bool OnTimer(UINT_PTR id);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnKernelEvent(const CKernelEventPayload& event);
    void OnCallNotice(const CCallNoticePayload& notice);

    // Makes the call object of a call type (the program's: a live call on
    // the P2P engine); tests put their own in.
    using CallMaker = std::function<CCall*(HWND owner, UINT message, int32_t callType)>;
    void SetCallMaker(CallMaker maker) { m_callMaker = std::move(maker); }
    // Where refusals of a call start go instead of a message box (tests).
    void SetCallErrorReporter(std::function<void(const CString&)> report)
    {
        m_callErrorReporter = std::move(report);
    }
    // The answer to "answer the incoming call and end the outgoing?" (tests).
    void SetAnswerQuestion(std::function<bool()> ask) { m_answerQuestion = std::move(ask); }
    // Makes a click-to-call session (the program's: a live one on the P2P
    // engine); without one no such session starts.
    using ClickToCallMaker = std::function<CLiveClick2Call*(HWND owner, UINT message)>;
    void SetClickToCallMaker(ClickToCallMaker maker) { m_clickToCallMaker = std::move(maker); }
    // The answers to "start a conference?" and to the own-number dialog of a
    // first click-to-call (tests; false: No, not confirmed).
    void SetConferenceQuestion(std::function<bool()> ask) { m_conferenceQuestion = std::move(ask); }
    void SetOwnNumberQuestion(std::function<bool(CString& number)> ask)
    {
        m_ownNumberQuestion = std::move(ask);
    }
    // Where the answers to peers' session requests go instead of the kernel
    // (tests): accept, or reject with the reason.
    void SetSessionAnswerer(std::function<void(int slot, bool accept, int reason)> answer)
    {
        m_sessionAnswerer = std::move(answer);
    }
    // The answer of the card dialog (tests; false: cancelled).
    void SetCardRecipientQuestion(std::function<bool(CString& number)> ask)
    {
        m_cardRecipientQuestion = std::move(ask);
    }

private:
    // Holds the kernel's calls lock for one piece of work.
    class CHold
    {
    public:
        explicit CHold(IKernel& kernel) : m_lock(kernel.CallsLock()) { m_lock.Lock(INFINITE); }
        ~CHold() { m_lock.Unlock(); }
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

    private:
        CSyncObject& m_lock;
    };

    bool StartInboundCall(const CVoipSignalingMessageV2& request);
    // A telephone call's other party named as the contact that owns its number.
    void NameByContact(CCall& call, const CString& number);
    // The request's one target, from the user's contacts and speed dial.
    call_start::TResolvedCall ResolveCallRequest(const TCallRequest& request);
    bool AskForConference();
    // The ring-back as the other side of a call starts or stops ringing.
    void RingBack(int slot, bool ringing);
    // What an outbound call to a number or a user carries besides its destination.
    TOutboundCall OutboundCallOptions(ECallTarget target, const CString& destination, bool hideOwnNumber,
                                      bool knownContact);
    // A connected telephone call offers its number as a contact later.
    void ArmAutoAddTimer(int32_t slot);
    // sessions and click-to-call (CallsAreaSessions.cpp)
    bool OnSessionUiMessage(int code, LPARAM payload);
    void OnClickToCallEvent(int code, LPARAM payload);
    void OnClickToCallFinal(int slot);
    // a call or click-to-call session ended: its row, the ring, the tray
    void OnSessionOver(int slot);
    void RemoveListedCall(int id);
    void ShowIncomingCallPopup(int slot);
    void OnTaskbarButton(const CTaskbarWnd::TButton* button);
    // what the service said of a call's end, its destination and voicemail (CallsAreaOutcomes.cpp)
    void CallOutcomeNotice(const CCallNoticePayload& notice);
    // a refused or cut call's notice on the start pane (its text, with the
    // seconds of a time limit); the text shown
    CString ShowStartNotice(unsigned textId, const CString* seconds, int kind);
    void ShowDestinationBanner(int slot);
    // the window's place around a call's connection and end, the remaining
    // call resumed, the offer to verify the caller id (CallsAreaEnds.cpp)
    void OnCallConnectedWindow();
    void OnCallFinalFollowUps(int slot, bool clickToCall);
    // the buttons (CallsAreaButtons.cpp)
    bool CallButtonAllowed();
    bool HangUpAllowed();
    bool IncomingCallRings(CChildDlgActiveCalls* pane);
    // the panes, where the window has them
    CChildDlgActiveCalls* ActiveCallsPane()
    {
        return m_links.activeCallsPane ? m_links.activeCallsPane() : nullptr;
    }
    CChildDlgHistory* HistoryPane() { return m_links.historyPane ? m_links.historyPane() : nullptr; }
    CChildDlgContacts* ContactsPane() { return m_links.contactsPane ? m_links.contactsPane() : nullptr; }
    CChildDlgDirectCall* DirectCallPane()
    {
        return m_links.directCallPane ? m_links.directCallPane() : nullptr;
    }
    CChildDlgStart* StartPane() { return m_links.startPane ? m_links.startPane() : nullptr; }

    IMainSite& m_site;
    IKernel& m_kernel;
    TAreas m_areas;
    TLinks m_links;
    CallMaker m_callMaker;
    std::function<void(const CString&)> m_callErrorReporter;
    std::function<bool()> m_answerQuestion;
    ClickToCallMaker m_clickToCallMaker;
    std::function<bool()> m_conferenceQuestion;
    std::function<bool(CString&)> m_ownNumberQuestion;
    std::function<void(int, bool, int)> m_sessionAnswerer;
    std::function<bool(CString&)> m_cardRecipientQuestion;
    std::unique_ptr<CLiveConference> m_conference;
    // calls started to join the conference once they connect
    std::vector<int32_t> m_conferenceJoiners;
    // the view shown before the first call was listed; -1 once the user picks one
    int m_tabBeforeCalls = -1;
    // the notice of the last refused or cut call, for the account page that follows it
    CString m_callCreditNotice;
};
