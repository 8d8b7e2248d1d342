// The main window's the panes and calls: starting, answering and their events.
#include "mainwnd/TalvaneDlg.h"

#include <mmsystem.h>

#include "calls/Call.h"
#include "calls/CallStates.h"
#include "calls/HistoryObjects.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "framework/Sync.h"
#include "kernel/ContactGroupList.h"
#include "p2p/P2PSessionHost.h"
#include "mainwnd/CallStartRules.h"
#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ChildDlgNumpad.h"
#include "panes/ChildDlgSms.h"
#include "panes/ChildDlgStart.h"
#include "panes/HistoryPanesRes.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinManager.h"
#include "skin/SkinShell.h"

namespace {

// Without a skin shell the line is dropped, so tracing is possible at any point of the start-up.
void TraceLine(const char* text)
{
    if (ISkinShell* shell = GetSkinShell())
        shell->Trace(text);
}

// Holds the kernel's calls lock for one piece of work.
class CCallsLock
{
public:
    // Waits without a time limit, so the code that holds it should be short and must not wait for
    // something that needs the same lock on another thread.
    explicit CCallsLock(CKernel& kernel) : m_lock(*kernel.GetLockPointer()) { m_lock.Lock(INFINITE); }
    ~CCallsLock() { m_lock.Unlock(); }
    // Not copyable, because a copy would unlock a second time.
    CCallsLock(const CCallsLock&) = delete;
    CCallsLock& operator=(const CCallsLock&) = delete;

private:
    CSyncObject& m_lock;
};

// CallsMessage sorts by these three numbers. MakeCall hands the first to each new call, which
// reports on it; the payloads differ, so the numbers must not be mixed up.
constexpr UINT kCallEventMessage = WM_APP + 6;
constexpr UINT kSessionMessage = WM_APP + 7;
constexpr UINT kClickToCallMessage = WM_APP + 18;

} // namespace

// --- the panes

void CTalvaneDlg::CreatePaneObjects()
{
    CKernel& kernel = CKernel::GetInstance();
    // The hosts come first: several panes take references to them in their constructors and the
    // others get a pointer, so the hosts have to outlive the panes.
    m_paneHosts = std::make_unique<CMainPaneHosts>(*this, kernel);
    kernel.GetHistoryStore().SetFactory(&m_historyFactory);
    auto start = std::make_unique<CChildDlgStart>();
    auto contacts = std::make_unique<CChildDlgContacts>(*m_paneHosts, m_paneHosts->ContactsKernel());
    auto numpad = std::make_unique<CChildDlgNumpad>();
    auto direct = std::make_unique<CChildDlgDirectCall>(*m_paneHosts, m_paneHosts->Sessions());
    auto sms = std::make_unique<CChildDlgSms>();
    auto history = std::make_unique<CChildDlgHistory>();
    auto active = std::make_unique<CChildDlgActiveCalls>(*m_paneHosts, m_paneHosts->Sessions());
    start->SetHost(m_paneHosts.get());
    numpad->SetHost(m_paneHosts.get());
    sms->SetHost(m_paneHosts.get());
    history->SetHost(m_paneHosts.get());
    history->SetStore(&kernel.GetHistoryStore());
    active->SetLinkTokens(&m_paneHosts->LinkTokens());
    // The typed pointers only borrow the panes. They must be taken before the moves below, which
    // leave the local pointers empty and give the objects to m_panes.
    m_startPane = start.get();
    m_contactsPane = contacts.get();
    m_numpadPane = numpad.get();
    m_directCallPane = direct.get();
    m_smsPane = sms.get();
    m_historyPane = history.get();
    m_activeCallsPane = active.get();
    // in the order of the view tabs 1050..1056
    m_panes[0] = std::move(start);
    m_panes[1] = std::move(contacts);
    m_panes[2] = std::move(numpad);
    m_panes[3] = std::move(direct);
    m_panes[4] = std::move(sms);
    m_panes[5] = std::move(history);
    m_panes[6] = std::move(active);
}

void CTalvaneDlg::CreatePaneWindows()
{
    // The pane pointers are used unchecked, so CreatePaneObjects must have run. Each trace line
    // comes before its step, so the last one written tells which pane was being created.
    TraceLine("Creating child windows - a");
    m_startPane->Create(IDD_HP_START, this);
    TraceLine("Creating child windows - b");
    m_numpadPane->Create(IDD_HP_NUMPAD, this);
    TraceLine("Creating child windows - c");
    m_directCallPane->Create(this);
    TraceLine("Creating child windows - d");
    m_smsPane->Create(IDD_HP_SMS, this);
    TraceLine("Creating child windows - e");
    m_historyPane->Create(IDD_HP_HISTORY, this);
    TraceLine("Creating child windows - f");
    m_contactsPane->CreatePane(this);
    TraceLine("Creating child windows - g");
    m_activeCallsPane->Create(this);
}

void CTalvaneDlg::ApplyPaneSkins()
{
    CSkinManager& manager = CSkinManager::GetInstance();
    m_startPane->LoadSkinImages(manager);
    m_contactsPane->LoadSkinImages(manager);
    m_numpadPane->LoadSkinImages(manager);
    m_directCallPane->ApplySkin(manager);
    m_smsPane->LoadSkinImages(manager);
    m_historyPane->LoadSkinImages(manager);
    m_activeCallsPane->ApplySkin(manager);
    // The pane object can exist before its window, and its list is skinned only once the window is
    // there. The active calls list is likewise skipped while its pointer is null.
    if (m_contactsPane->m_hWnd)
        m_contactsPane->List().ApplySkin(manager);
    if (CActiveCallListCtrl* list = m_activeCallsPane->GetList())
        list->ApplySkin(manager);
}

// With clear set the list is rebuilt from nothing, as after a log-on; otherwise the rows are
// refreshed in place. Nothing happens before the contacts pane has its window.
void CTalvaneDlg::RefreshContactsPane(bool clear)
{
    if (!m_contactsPane || !m_contactsPane->m_hWnd)
        return;
    CKernel& kernel = CKernel::GetInstance();
    // Opens a bracket that EndBulkUpdate closes below; a return added between the two would leave
    // the pane in its bulk state.
    m_contactsPane->BeginBulkUpdate();
    if (clear)
        m_contactsPane->ClearList();
    // groups first, so that each contact finds its group's item
    for (int group = 0; group < 64; ++group)
        if (kernel.GetContactGroupList().Find(uint32_t(group), nullptr))
            m_contactsPane->UpdateGroupItem(group);
    // The keys are collected before a row is refreshed, so the walk with GetFirst and GetNext is
    // over and cannot be disturbed by what RefreshList does. Name and type together identify a
    // contact.
    std::vector<std::pair<CString, int>> keys;
    CContactRecord contact;
    for (bool more = kernel.GetContactList().GetFirst(&contact); more;
         more = kernel.GetContactList().GetNext(&contact))
        keys.emplace_back(contact.m_userName, contact.m_contactType);
    for (const auto& [key, type] : keys)
        m_contactsPane->RefreshList(nullptr, key, type);
    m_contactsPane->EndBulkUpdate();
    if (m_startPane && m_startPane->m_hWnd)
        m_startPane->ShowContactCount(kernel.GetContactList().CountContacts(),
                                      kernel.GetContactList().CountOnlineUsers());
}

// Gives an empty text when the box does not exist, which looks the same to the caller as an empty
// box.
CString CTalvaneDlg::InfoBoxText()
{
    CString text;
    if (CWnd* box = GetDlgItem(IDC_MAIN_INFOCOMBO))
        box->GetWindowText(text);
    return text;
}

void CTalvaneDlg::SetInfoBoxText(const CString& text)
{
    if (CWnd* box = GetDlgItem(IDC_MAIN_INFOCOMBO))
        box->SetWindowText(text);
}

// Kept for each user apart: for the user anna it is the entry Cli under Click2Call\anna.
// OnClickToCallEvent writes it on code 4; until then the result is empty.
CString CTalvaneDlg::ClickToCallNumber()
{
    return m_profile.GetText("Click2Call\\" + CKernel::GetInstance().GetCurrentUserName(), "Cli", "");
}

void CTalvaneDlg::CallContactFromPane(const CContactRecord& contact)
{
    if (m_contactsPane)
        m_contactsPane->CallContact(contact, false);
}

void CTalvaneDlg::PlayKeyTone(char key)
{
    CKernel& kernel = CKernel::GetInstance();
    // A negative slot means that no call is connected, and the key then stays silent.
    const int slot = kernel.FindConnectedCall();
    if (slot >= 0)
        kernel.PlayDtmfTone(slot, key);
}

// --- the area's hooks

bool CTalvaneDlg::CallsCommand(UINT id, UINT notify)
{
    if (notify != BN_CLICKED)
        return false;
    // the buttons go through the commands area's guard against double clicks
    switch (id) {
    case IDC_MAIN_OFFHOOK:
        OnCallButton();
        return true;
    case IDC_MAIN_DIRECTCALL:
        OnDirectCallButton();
        return true;
    case IDC_MAIN_ONHOOK:
        OnHangUpButton();
        return true;
    default:
        return false;
    }
}

// The result is a slot, or -1 when there is no pane to ask.
int32_t CTalvaneDlg::FindRingingCall()
{
    return m_activeCallsPane ? m_activeCallsPane->FindAnswerableCall() : -1;
}

bool CTalvaneDlg::CallsTimer(UINT_PTR id)
{
    // Both timers are killed at their first tick, which turns them into one-time delays; the next
    // event that needs one sets it anew.
    if (id == kTimerHistoryReload) {
        KillTimer(id);
        if (m_historyPane && m_historyPane->m_hWnd) {
            m_historyPane->List().DeleteAllItems();
            m_historyPane->ReloadList();
        }
        return true;
    }
    if (id == kTimerContactsRefresh) {
        KillTimer(id);
        RefreshContactsPane(false);
        return true;
    }
    return false;
}

bool CTalvaneDlg::CallsMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == kCallEventMessage) {
        OnCallEvent(int(wParam), lParam);
        result = 0;
        return true;
    }
    // When OnSessionUiMessage declines, the message falls through to the false at the end with its
    // notice still alive, so whoever handles it next can take that over.
    if (message == kSessionMessage && OnSessionUiMessage(int(wParam), lParam)) {
        result = 0;
        return true;
    }
    if (message == kClickToCallMessage) {
        OnClickToCallEvent(int(wParam), lParam);
        result = 0;
        return true;
    }
    return false;
}

bool CTalvaneDlg::CallsKernelEvent(int code, const CVoipSignalingMessageV2* message, const CString* /*text*/)
{
    switch (code) {
    case CKernel::kNotifyLoggedOn:
        RefreshContactsPane(true);
        // the user's history once the log-on's own handling is done
        SetTimer(kTimerHistoryReload, 100, nullptr);
        break;
    case CKernel::kNotifyIdle:
        // The contacts go from the view once the kernel is idle, so they do not stay on the screen
        // after the session.
        if (m_contactsPane && m_contactsPane->m_hWnd)
            m_contactsPane->ClearList();
        break;
    case CKernel::kNotifyOwnProfile:
        // The profile is read into the hosts' own record, which the panes reach through their
        // host. An event without a message leaves the record as it was.
        if (message)
            CContactRecord::FromMessage(*message, &m_paneHosts->Own());
        break;
    case CKernel::kNotifyServerCallSetup:
        if (message)
            StartInboundCall(*message);
        break;
    // Setting a timer that is already running starts its time again. Changes at 0, 50 and 120 ms
    // therefore give one refresh at about 320 ms, and a steady stream of changes puts it off
    // further.
    case 5:
    case 6:
    case 7:
    case 9:
    case 10:
        // contacts and groups changed: one refresh for a burst of changes
        SetTimer(kTimerContactsRefresh, 200, nullptr);
        break;
    case 13:
    // These two rebuild the list at once and do not wait for the timer.
    case 14:
        RefreshContactsPane(true);
        break;
    default:
        break;
    }
    // the window's own handling goes on
    return false;
}

// --- calls

CCall* CTalvaneDlg::MakeCall(int32_t callType)
{
    // The types used here are 1 for an inbound telephone call, 2 for an outbound one, 3 for
    // inbound P2P and 4 for outbound P2P. The caller owns the result, which is null without a call
    // maker.
    return m_callMaker ? m_callMaker(m_hWnd, kCallEventMessage, callType) : nullptr;
}

// A reporter that has been set takes the text and no box appears. Otherwise popupErrors only
// chooses the box's title; it does not decide whether the box is shown.
void CTalvaneDlg::ReportCallError(const CString& text, bool popupErrors, UINT icon)
{
    if (m_callErrorReporter) {
        m_callErrorReporter(text);
        return;
    }
    AppMessageBox(m_hWnd, text, popupErrors ? "Error:" : nullptr, icon);
}

bool CTalvaneDlg::StartInboundCall(const CVoipSignalingMessageV2& request)
{
    CKernel& kernel = CKernel::GetInstance();
    const TSessionRequest read = ReadSessionRequest(request);
    // The whole condition chooses the type: only a request that names a telephone as its source is
    // type 1. One without a source counts as P2P, type 3.
    const int32_t type = read.hasSource && read.sourceType == kPartyPhone ? 1 : 3;
    // Declared before the call, so it is released after it: a call that fails to start is deleted
    // while the lock is still held.
    CCallsLock hold(kernel);
    std::unique_ptr<CCall> call(MakeCall(type));
    if (!call)
        return false;
    const bool started =
        type == 3 ? call->StartInboundP2P(read, 0, false, 0) : call->StartInboundPstn(read, 0);
    // the slot keeps a started call; the kernel deletes it with the slot
    if (started)
        call.release();
    return started;
}

// Mode 0 works out what the text means, 1 and 3 call a user, 2 calls a telephone number, and other
// modes are refused. The slot stays -1 unless a call is started right here; a contact passed on to
// the pane returns true with -1.
bool CTalvaneDlg::StartCall(int32_t mode, CString number, bool knownContact, bool popupErrors,
                            int32_t* outSlot, bool skipSetupCheck, bool clickToCall,
                            const CString* clickToCallFrom, bool /*pstnFlag*/)
{
    CKernel& kernel = CKernel::GetInstance();
    int32_t localSlot = -1;
    // A caller that does not want the slot gets a local one, so the code below can write to it
    // without a test.
    if (!outSlot)
        outSlot = &localSlot;
    *outSlot = -1;
    number.Trim();
    // The echo test is called as a user, whatever mode was asked for.
    if (call_start::IsEchoTest(number))
        mode = 1;
    // A second call is refused while a listed one is still being set up, in either direction; the
    // direction picks the text. Calls already past their set-up do not block, and are put on hold
    // at the end.
    if (!skipSetupCheck && m_activeCallsPane)
        for (int i = 0; i < m_activeCallsPane->GetCallCount(); ++i) {
            int direction = 0;
            const int id = m_activeCallsPane->GetCallIdAt(i);
            if (id >= 0 && kernel.IsSessionStarting(id, direction)) {
                ReportCallError(LoadTranslatedText(call_start::SetupRefusalText(direction)), popupErrors,
                                MB_ICONEXCLAMATION);
                return false;
            }
        }
    if (mode == 0) {
        CContactList& contacts = kernel.GetContactList();
        CContactRecord found;
        bool haveContact = false;
        // The lookups run inside Resolve and leave their find in found and haveContact, which the
        // Contact case reads afterwards. They capture by reference, so they must not outlive this
        // block.
        call_start::TLookups lookups;
        lookups.contactKey = [&](const CString& text) {
            int type = 0;
            haveContact = contacts.Contains(text, type) && contacts.Find(text, type, &found);
            return haveContact;
        };
        lookups.validNumber = [&](const CString& text) {
            // what a user types as a number: digits with the usual signs
            int digits = 0;
            // For example, +31 20-123 has seven digits and passes, 12 has too few, and call 123
            // fails at its first letter.
            for (int i = 0; i < text.GetLength(); ++i) {
                const char c = text[i];
                if (c >= '0' && c <= '9')
                    ++digits;
                else if (!std::strchr("+#()- ./", c))
                    return false;
            }
            return digits >= 3;
        };
        lookups.namedContacts = [&](const CString& text) {
            bool ambiguous = false;
            // The count is only 0, 1 or 2, where 2 stands for more than one match.
            if (!contacts.FindByName(text, &found, &ambiguous))
                return 0;
            haveContact = true;
            return ambiguous ? 2 : 1;
        };
        switch (call_start::Resolve(number, lookups)) {
        case call_start::EResolved::Contact:
            if (haveContact)
                CallContactFromPane(found);
            return true;
        case call_start::EResolved::Ambiguous:
            ReportCallError("Multiple contacts found.\nPlease select the contact you want to call from your "
                            "contactlist.",
                            popupErrors, MB_ICONSTOP);
            // The contacts tab is brought up so that the user can pick the right one there.
            SelectViewTab(IDC_MAIN_SHOW_CONTACTS);
            return false;
        case call_start::EResolved::Number:
            // The text is now known to be a number or a user name, and the matching branch below
            // starts the call.
            mode = 2;
            break;
        case call_start::EResolved::User:
            mode = 1;
            break;
        }
    }
    CString aSide = ClickToCallNumber();
    // A number given by the caller goes before the stored one; null or an empty text keeps the
    // stored one.
    if (clickToCallFrom && !clickToCallFrom->IsEmpty())
        aSide = *clickToCallFrom;
    std::unique_ptr<CCall> call;
    if (mode == 2) {
        bool marker = false;
        const CString dialled = call_start::DialledNumber(number, false, &marker);
        if (dialled.IsEmpty()) {
            ReportCallError(LoadTranslatedText(187), popupErrors, MB_ICONSTOP);
            return false;
        }
        if (clickToCall && !aSide.IsEmpty()) {
            // the service calls both telephones; its sessions are not bound here yet
            return true;
        }
        CCallsLock hold(kernel);
        call.reset(MakeCall(2));
        // When DialledNumber sets the marker, the number starts with a # in front: 1234 is started
        // as #1234.
        if (!call || !call->StartOutboundPstn(marker ? "#" + dialled : dialled)) {
            ReportCallError("Unable to start the call.", popupErrors, MB_ICONSTOP);
            return false;
        }
    } else if (mode == 1 || mode == 3) {
        // The comparison ignores case, so a user logged on as anna cannot call Anna either.
        if (number.CompareNoCase(kernel.GetCurrentUserName()) == 0) {
            ReportCallError("Sorry, you cannot call yourself.", popupErrors, MB_ICONSTOP);
            return false;
        }
        if (number.IsEmpty()) {
            ReportCallError(LoadTranslatedText(187), popupErrors, MB_ICONSTOP);
            return false;
        }
        // Making and starting the call happen under one lock, so other holders of it do not see
        // the kernel between the two steps.
        CCallsLock hold(kernel);
        call.reset(MakeCall(4));
        if (!call || !call->StartOutboundP2P(number)) {
            ReportCallError("Unable to start the call.", popupErrors, MB_ICONSTOP);
            return false;
        }
    } else {
        return false;
    }
    *outSlot = call->GetCallId();
    // the slot holds the call from now on
    call.release();
    // Every other listed call is put on hold, so the user talks only to the new one. This comes
    // last, so a call that could not start leaves the others as they were.
    if (m_activeCallsPane) {
        m_activeCallsPane->RefreshCall(*outSlot);
        for (int i = 0; i < m_activeCallsPane->GetCallCount(); ++i) {
            const int id = m_activeCallsPane->GetCallIdAt(i);
            if (id >= 0 && id != *outSlot)
                kernel.HoldSession(id, true, false);
        }
    }
    return true;
}

// An outgoing call still being set up is settled first, then the incoming one is answered, and
// only then are the others held. If the user says no, it is the incoming call that ends and the
// outgoing one goes on.
void CTalvaneDlg::AnswerCall(int32_t slot)
{
    CKernel& kernel = CKernel::GetInstance();
    if (m_activeCallsPane)
        for (int i = 0; i < m_activeCallsPane->GetCallCount(); ++i) {
            const int id = m_activeCallsPane->GetCallIdAt(i);
            int direction = 0;
            // Only outgoing calls still in set-up raise the question; connected ones are simply
            // held further down.
            if (id < 0 || id == slot || !kernel.IsSessionStarting(id, direction) || direction != 2)
                continue;
            // A hook that has been set answers in place of the message box.
            const bool yes = m_answerQuestion ? m_answerQuestion()
                                              : AppMessageBox(m_hWnd, LoadTranslatedText(462), nullptr,
                                                              MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
            if (!yes) {
                kernel.EndSession(slot, "Incoming call refused because an outgoing is in progress", 2, 8000);
                return;
            }
            // The walk stops after this one, so the question is asked at most once.
            kernel.EndSession(id, "Incoming call answered", 3, 8000);
            break;
        }
    kernel.AnswerCall(slot);
    if (m_activeCallsPane)
        for (int i = 0; i < m_activeCallsPane->GetCallCount(); ++i) {
            const int id = m_activeCallsPane->GetCallIdAt(i);
            if (id >= 0 && id != slot)
                kernel.HoldSession(id, true, false);
        }
}

// Returns true on every path, also when nothing was ended or the user cancelled, so the result
// does not tell whether a call is over.
bool CTalvaneDlg::EndCall(const char* reason, int32_t cause)
{
    if (!m_activeCallsPane)
        return true;
    CKernel& kernel = CKernel::GetInstance();
    const int active = m_activeCallsPane->CountActiveCalls();
    if (active == 1) {
        // With just one active call the selection is not consulted; that call ends, and other
        // listed ones are left alone.
        for (int i = 0; i < m_activeCallsPane->GetCallCount(); ++i) {
            const int id = m_activeCallsPane->GetCallIdAt(i);
            if (id >= 0 && kernel.IsSessionActive(id)) {
                kernel.EndSession(id, reason, cause, 8000);
                break;
            }
        }
    } else if (active > 1) {
        // With three calls listed, two of them active and one selected, only the selected one
        // ends. With none selected, all three end once the user has confirmed.
        const bool selected = m_activeCallsPane->GetSelectedCount() > 0;
        if (!selected &&
            AppMessageBox(m_hWnd, LoadTranslatedText(289), nullptr, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
            return true;
        for (int i = 0; i < m_activeCallsPane->GetCallCount(); ++i)
            if (!selected || m_activeCallsPane->IsSelectedAt(i))
                kernel.EndSession(m_activeCallsPane->GetCallIdAt(i), reason, cause, 8000);
    }
    return true;
}

// --- call events

void CTalvaneDlg::OnCallEvent(int code, LPARAM payload)
{
    // heap payloads are the window's once the message is here
    std::unique_ptr<CString> text;
    // Both payloads are taken over before the early return below, so a text is freed even if the
    // window is gone or the code goes no further.
    std::unique_ptr<TCallFields> ended;
    switch (code) {
    case kNotifyText:
    case kNotifyCause19:
    case kNotifyCause20:
    case kNotifyCause29:
        text.reset(reinterpret_cast<CString*>(payload));
        break;
    case kNotifyEndedNoSlot:
        ended.reset(reinterpret_cast<TCallFields*>(payload));
        break;
    default:
        break;
    }
    if (!m_hWnd || code > 28)
        return;
    CKernel& kernel = CKernel::GetInstance();
    // This is a slot only for codes whose payload is not a pointer; the cases that received a heap
    // object must use text or ended instead.
    const int slot = int(payload);
    switch (code) {
    case kNotifyAdded:
        // The process runs at high priority while calls are listed; RemoveListedCall sets it back
        // after the last one.
        if (::GetPriorityClass(::GetCurrentProcess()) != HIGH_PRIORITY_CLASS)
            ::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS);
        if (slot >= 0 && m_activeCallsPane) {
            // Only the first call records the tab. By the second, the active calls tab is normally
            // in front, and the way back would be lost.
            if (m_activeCallsPane->GetCallCount() == 0)
                m_tabBeforeCalls = m_currentViewTab;
            m_activeCallsPane->AddCall(slot);
            if (CWnd* tab = GetSkinControl("show.activecalls"))
                tab->ShowWindow(SW_SHOW);
            SelectViewTab(IDC_MAIN_SHOW_ACTIVECALLS);
        }
        break;
    case kNotifyForwarded:
    case kNotifyReleased: {
        int removed = slot;
        // A released call is first cleared from its slot under the lock. If the kernel then names
        // a group, that is the entry to remove: slot 2 with group 5 takes 5 off the list. The lock
        // is gone before the window work starts.
        if (code == kNotifyReleased) {
            CCallsLock hold(kernel);
            int32_t group = -1;
            kernel.EndSessionInSlot(slot, group);
            if (group >= 0)
                removed = group;
        }
        RemoveListedCall(removed);
        break;
    }
    case kNotifyEnded:
        if (m_historyPane) {
            // The call belongs to the kernel and may be deleted once the lock is released, so the
            // history gets its own copy, made under the lock. An empty slot or an object that is
            // not a CCall gives no entry.
            std::unique_ptr<CHistoryCall> copy;
            {
                CCallsLock hold(kernel);
                if (auto* call = dynamic_cast<CCall*>(kernel.GetCall(slot)))
                    copy = std::make_unique<CHistoryCall>(call->Machine());
            }
            if (copy)
                m_historyPane->AddEntry(copy.release());
        }
        break;
    case kNotifyEndedNoSlot:
        // This entry is built from the fields that came with the message, without a look into the
        // kernel.
        if (ended && m_historyPane)
            m_historyPane->AddEntry(new CHistoryCall(*ended));
        break;
    case kNotifyPstnSetUp:
    case kNotifyFailed:
    case kNotifyRefresh:
    case kNotifyConnected:
    case kNotifyLocalHold:
    case kNotifyRemoteHold:
        if (m_activeCallsPane)
            m_activeCallsPane->RefreshCall(slot);
        break;
    case kNotifyFinal:
        if (m_activeCallsPane)
            m_activeCallsPane->RefreshCall(slot);
        // The tray returns to the user's own status only when no active call is left; the end of
        // one call among several does not change it.
        if (kernel.GetActiveCalls(nullptr) == 0)
            SetTrayStatus(m_ownStatus);
        break;
    case kNotifyLocalRinging:
        // The window comes forward before the ring starts, and only if the user's settings ask for
        // it.
        if (m_settings.showOnIncomingCall)
            BringToFront();
        if (m_activeCallsPane)
            m_activeCallsPane->RefreshCall(slot);
        PlayRing(true);
        break;
    case kNotifyLocalRingingOver:
        // The sound stops before the list is redrawn.
        PlayRing(false);
        if (m_activeCallsPane)
            m_activeCallsPane->RefreshCall(slot);
        break;
    case kNotifyText:
        if (text && !text->IsEmpty())
            ReportCallError(*text, false, MB_OK);
        break;
    default:
        break;
    }
}

// --- sessions and click-to-call

void CTalvaneDlg::RemoveListedCall(int id)
{
    if (!m_activeCallsPane)
        return;
    m_activeCallsPane->RemoveCall(id);
    // While calls remain, the priority and the tab stay as they are; the rest is for the last one
    // only.
    if (m_activeCallsPane->GetCallCount() > 0)
        return;
    if (::GetPriorityClass(::GetCurrentProcess()) != NORMAL_PRIORITY_CLASS)
        ::SetPriorityClass(::GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    // Goes back to the tab from before the first call, or to the start tab if none was recorded.
    // The value is then cleared, so the next round of calls records its own.
    SelectViewTab(m_tabBeforeCalls > 0 ? m_tabBeforeCalls : IDC_MAIN_SHOW_START);
    m_tabBeforeCalls = -1;
}

bool CTalvaneDlg::OnSessionUiMessage(int code, LPARAM payload)
{
    // The result tells who owns the notice: after true it has been dealt with here, after false it
    // is untouched. A null notice has nothing to pass on and counts as handled.
    auto* notice = reinterpret_cast<TP2PSessionNotice*>(payload);
    if (!notice)
        return true;
    const bool chat = notice->sessionType == 3 || notice->sessionType == 7;
    // what a chat session says once it runs is its chat window's
    if (chat && code != 1)
        return false;
    // Ownership starts only here. Taken any earlier, it would delete the notice of a chat session
    // that is still to be handled elsewhere.
    std::unique_ptr<TP2PSessionNotice> owned(notice);
    const int slot = owned->callId;
    CString line;
    line.Format("SESSION[%d]: uiMessage=%d ", slot, code);
    TraceLine(line);
    if (!m_hWnd)
        return true;
    CKernel& kernel = CKernel::GetInstance();
    if (code == 1) {
        CString peer;
        kernel.GetSessionPeerName(slot, peer);
        int type = 0;
        // A peer without a name is not looked up and counts as a stranger, which AnswerRequest
        // takes into account together with the user's chat setting.
        const bool contact = !peer.IsEmpty() && kernel.GetContactList().Contains(peer, type);
        const session_requests::TAnswer answer = session_requests::AnswerRequest(
            owned->sessionType, m_settings.allowChats == 1, contact, false, false);
        // A hook that has been set gets the decision, and the kernel is then neither told to
        // accept nor to reject.
        if (m_sessionAnswerer)
            m_sessionAnswerer(slot, answer.accept, answer.reason);
        else if (answer.accept)
            kernel.AcceptP2PSession(slot, 0);
        else
            kernel.RejectP2PSession(slot, answer.reason, 0);
    } else if (code == 6 && owned->message && owned->message->IsPresent(EIe::ResultV1) &&
               owned->message->m_ResultV1.code == 13) {
        // Reached only if the message exists and holds a result; the tests run in that order, so
        // the code is not read from an absent element.
        ReportCallError("The other party is probably using an older version of the client\r\nwhich does not "
                        "support this feature.",
                        false, MB_OK);
    }
    return true;
}

void CTalvaneDlg::OnClickToCallEvent(int code, LPARAM payload)
{
    std::unique_ptr<CString> text;
    // These four codes bring a heap text and the others a slot. Code 15 is not handled below, but
    // its text is still freed on return.
    if (code == 4 || code == 13 || code == 14 || code == 15)
        text.reset(reinterpret_cast<CString*>(payload));
    if (!m_hWnd || code > 16)
        return;
    CKernel& kernel = CKernel::GetInstance();
    const int slot = int(payload);
    switch (code) {
    case 0:
        if (::GetPriorityClass(::GetCurrentProcess()) != HIGH_PRIORITY_CLASS)
            ::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS);
        if (slot >= 0 && m_activeCallsPane) {
            // As with kNotifyAdded, only the first listed call records the tab to return to.
            if (m_activeCallsPane->GetCallCount() == 0)
                m_tabBeforeCalls = m_currentViewTab;
            m_activeCallsPane->AddCall(slot);
            SelectViewTab(IDC_MAIN_SHOW_ACTIVECALLS);
        }
        break;
    case 7: {
        CCallsLock hold(kernel);
        int32_t group = -1;
        kernel.EndSessionInSlot(slot, group);
    }
        // Done after the block that holds the lock, so the list and tabs change without it.
        RemoveListedCall(slot);
        break;
    case 1:
        RemoveListedCall(slot);
        break;
    case 4:
        // the service confirmed the own number: later direct calls start from it
        if (text)
            m_profile.WriteText("Click2Call\\" + kernel.GetCurrentUserName(), "Cli", *text);
        break;
    case 5:
    case 8:
        if (m_activeCallsPane)
            m_activeCallsPane->RefreshCall(slot);
        break;
    case 12:
    case 13:
    case 14:
        // Without a start pane window the notice is dropped; it is not kept for later.
        if (m_startPane && m_startPane->m_hWnd) {
            const unsigned id = code == 12 ? 469 : code == 13 ? 491 : 503;
            CString notice = LoadTranslatedText(id);
            // Codes 13 and 14 put the service's text into the loaded one; if it is missing, the
            // loaded text is shown unformatted. The kinds 9, 10 and 11 belong to codes 12, 13 and
            // 14.
            if (code != 12 && text)
                notice.Format(LoadTranslatedText(id), text->GetString());
            m_startPane->ShowAccountPage(kernel.GetCurrentUserName(), notice,
                                         code == 12   ? 9
                                         : code == 13 ? 10
                                                      : 11);
        }
        break;
    default:
        break;
    }
}

// --- tones

void CTalvaneDlg::PlayRing(bool on)
{
    constexpr unsigned kRingSound = 185;
    if (!on) {
        m_ringPlayer.Stop();
        return;
    }
    // A second call that starts to ring leaves the running sound alone and does not restart it.
    if (m_ringPlayer.IsPlaying())
        return;
    // The sound is loaded on first use and kept as a member, so its data stays valid while the
    // player uses it. If loading fails there is no ring, and the next call tries again.
    if (!m_ringSound.GetData() && !m_ringSound.LoadFromResource(kRingSound))
        return;
    std::string error;
    // the chosen ring device by name; an unknown name is the default device
    int device = -1;
    // Windows cuts these names to 31 characters, so the setting matches only if it holds the name
    // in that form. The loop ends at the first match, and a device that cannot be queried is
    // passed over.
    for (UINT i = 0, n = waveOutGetNumDevs(); i < n && device < 0; ++i) {
        WAVEOUTCAPSA caps{};
        if (waveOutGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR && m_settings.ring == caps.szPname)
            device = int(i);
    }
    // Play is tried only after Open has worked. A failure of either is merely traced, so a missing
    // sound device does not get in the way of answering.
    if (!m_ringPlayer.Open(device, m_settings.ring, m_ringSound.IsStereo(), m_ringSound.GetSampleRate(),
                           m_ringSound.GetBitsPerSample(), nullptr, &error) ||
        !m_ringPlayer.Play(m_ringSound.GetData(), m_ringSound.GetSize(), 1000, &error))
        TraceLine(CString("Ring tone: ") + error.c_str());
}
