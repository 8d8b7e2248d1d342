// The calls area: starting, answering and ending calls, and their events.
#include "mainwnd/CallsArea.h"

#include <vector>

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "calls/Call.h"
#include "calls/CallNoticePayload.h"
#include "calls/CallStates.h"
#include "calls/CallTexts.h"
#include "calls/HistoryObjects.h"
#include "calls/LiveClick2Call.h"
#include "calls/LiveConference.h"
#include "controls/HistoryCombo.h"
#include "dialogs/account/AccountRules.h"
#include "foundation/ProductInfo.h"
#include "framework/Sync.h"
#include "kernel/ContactGroup.h"
#include "kernel/IApplicationShell.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/AccountArea.h"
#include "mainwnd/CallSoundsArea.h"
#include "mainwnd/CallTimers.h"
#include "mainwnd/ContactsArea.h"
#include "mainwnd/MainAreaShared.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/NoticesArea.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/TrayArea.h"
#include "mainwnd/WanTestArea.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ChildDlgStart.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneRules.h"
#include "panes/ContactsPaneTexts.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinDialog.h"

using namespace main_area;
using namespace main_ids;

namespace {

// The application's usage counters of started calls.
constexpr unsigned kUsageStartPstn = 6;
constexpr unsigned kUsageStartP2P = 7;
constexpr unsigned kUsageStartClick2Call = 11;

// The dial box's list of numbers dialled, where the skin has the box.
CHistoryCombo* DialHistory(CSkinDialog& window)
{
    return dynamic_cast<CHistoryCombo*>(window.GetSkinControl("infocombo"));
}

// The user's dialled numbers in the dial box; another user's leave it, the
// text typed stays.
void LoadDialledNumbers(CSkinDialog& window, const CString& section)
{
    CHistoryCombo* combo = DialHistory(window);
    if (combo == nullptr || combo->m_hWnd == nullptr)
        return;
    CString typed;
    combo->GetWindowText(typed);
    combo->ResetContent();
    combo->Load(section, "Call_");
    combo->SetWindowText(typed);
}

// A call to a user placed to join the conference joins it as it is answered,
// and so does each leg the service may forward it to (the window knows only
// the slot of the call it placed).
void JoinWhenConnected(CCall* call, CLiveConference* conference)
{
    if (auto* live = dynamic_cast<CLiveCall*>(call))
        live->JoinWhenConnected(conference);
}

// What the user reads of a call that did not start: why it ended.
CString StartFailureText(const CCall* call)
{
    CString text("Unable to start the call.");
    if (call)
        text += "\r\nError: " + GetCallEndReasonText(call->Machine(), GetWebsiteUrl());
    return text;
}

} // namespace

CCallsArea::CCallsArea(IMainSite& site, IKernel& kernel, TAreas areas, TLinks links)
    : m_site(site), m_kernel(kernel), m_areas(areas), m_links(std::move(links))
{
}

CCallsArea::~CCallsArea() = default;

// --- the routes

bool CCallsArea::OnCommand(UINT id, UINT notify)
{
    if (notify != BN_CLICKED)
        return false;
    // the buttons go through the commands area's guard against double clicks
    switch (id) {
    case IDC_MAIN_OFFHOOK:
    case IDC_MAIN_DIRECTCALL:
    case IDC_MAIN_ONHOOK:
        m_links.callButton(id);
        return true;
    default:
        return false;
    }
}

int32_t CCallsArea::FindRingingCall()
{
    return ActiveCallsPane() ? ActiveCallsPane()->FindAnswerableCall() : -1;
}

bool CCallsArea::OnTimer(UINT_PTR id)
{
    if (m_areas.sounds.OnTimer(id) || m_areas.notices.OnTimer(id) || m_areas.timers.OnTimer(id) ||
        m_areas.wanTest.OnTimer(id))
        return true;
    if (id == kTimerHistoryReload) {
        m_site.Window().KillTimer(id);
        if (HistoryPane() && HistoryPane()->m_hWnd) {
            HistoryPane()->List().DeleteAllItems();
            HistoryPane()->ReloadList();
        }
        return true;
    }
    if (id == kTimerContactsRefresh) {
        m_site.Window().KillTimer(id);
        m_links.contactsRefresh().Fired();
        m_links.refreshContactsPane(false);
        return true;
    }
    return false;
}

bool CCallsArea::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == kSessionMessage && OnSessionUiMessage(int(wParam), lParam)) {
        result = 0;
        return true;
    }
    if (message == kClickToCallMessage) {
        OnClickToCallEvent(int(wParam), lParam);
        result = 0;
        return true;
    }
    if (m_areas.wanTest.OnMessage(message, wParam, lParam, result))
        return true;
    if (message == kTaskbarButtonMessage) {
        OnTaskbarButton(reinterpret_cast<const CTaskbarWnd::TButton*>(lParam));
        result = 0;
        return true;
    }
    if (message == WM_DESTROY) {
        m_areas.notices.OnDestroy();
        m_areas.sounds.OnDestroy();
        // the kernel outlives the window only until the process's own end
        m_conference.reset();
        m_conferenceJoiners.clear();
        return false;
    }
    return false;
}

void CCallsArea::OnKernelEvent(const CKernelEventPayload& event)
{
    const CVoipSignalingMessageV2* message = event.Message();
    switch (event.Code()) {
    case KernelEvent::LoggedOn:
        // the kernel's conference, which the active-calls list's commands reach too
        Conference();
        m_links.mostUsedLogon(true);
        m_links.refreshContactsPane(true);
        if (ContactsPane() && ContactsPane()->m_hWnd)
            ContactsPane()->List().SetLoggedOn(true);
        // the user's history once the log-on's own handling is done
        m_site.Window().SetTimer(kTimerHistoryReload, 100, nullptr);
        LoadDialledNumbers(m_site.Window(), m_areas.notices.MissedCallsSection());
        m_areas.notices.OnLoggedOn();
        m_areas.wanTest.OnLoggedOn();
        break;
    case KernelEvent::LoggingOff:
        m_areas.wanTest.OnLoggingOff();
        break;
    case KernelEvent::QueuedMessage:
        if (message)
            m_areas.notices.OnQueuedNotice(*message);
        break;
    case KernelEvent::LoggedOff:
        if (ContactsPane() && ContactsPane()->m_hWnd) {
            ContactsPane()->ClearList();
            ContactsPane()->List().SetLoggedOn(false);
        }
        // the numbers the user dialled are not the next user's to see; what
        // is typed meanwhile is kept nowhere, so the user's list stays whole
        if (CHistoryCombo* combo = DialHistory(m_site.Window()); combo && combo->m_hWnd) {
            combo->ResetContent();
            combo->Load(CString(), CString());
        }
        m_links.mostUsedLogon(false);
        // the user's history leaves with him: kept on disk, nothing of it shown
        if (HistoryPane() && HistoryPane()->m_hWnd)
            HistoryPane()->ClearHistory(false);
        m_kernel.ForgetHistoryUser();
        if (CMainPaneHosts* hosts = m_links.paneHosts ? m_links.paneHosts() : nullptr)
            hosts->ForgetSpeedDial();
        if (StartPane() && StartPane()->m_hWnd)
            StartPane()->ShowContactCount(0, 0);
        m_areas.notices.OnLoggedOff();
        break;
    case KernelEvent::OwnProfile:
        if (message)
            CContactRecord::FromMessage(*message, &m_links.paneHosts()->Own());
        break;
    case KernelEvent::CallSetup:
        if (message)
            StartInboundCall(*message);
        break;
    case KernelEvent::StatusChanged:
        if (event.StatusChange())
            m_links.contactPresence(*event.StatusChange());
        [[fallthrough]];
    case KernelEvent::ContactAdded:
    case KernelEvent::GroupAdded:
    case KernelEvent::ContactRenamed:
    case KernelEvent::GroupChanged:
        // a phone contact's name is its key: its item takes the new one, else
        // the refresh would add the new name beside the old
        if (const CKernel::TContactChange* change = event.ContactChange();
            change && ContactsPane() && ContactsPane()->m_hWnd)
            ContactsPane()->RefreshList(&change->oldUserName, change->newUserName,
                                        change->contact.m_contactType);
        // contacts and groups changed: one refresh for a burst of changes,
        // and a storm of them still shows every period
        if (m_links.contactsRefresh().Changed())
            m_site.Window().SetTimer(kTimerContactsRefresh, CRefreshPacer::kPeriodMs, nullptr);
        break;
    case KernelEvent::ContactRemoved:
    case KernelEvent::GroupRemoved:
        // the one item goes: the rest of the list keeps its place, selection,
        // open detail area and a name being typed
        if (ContactsPane() && ContactsPane()->m_hWnd) {
            if (const CContactRecord* gone = event.Contact())
                ContactsPane()->RemoveContactItem(gone->m_userName, gone->m_contactType);
            else if (const CContactGroup* group = event.Group())
                ContactsPane()->RemoveGroupItem(int(group->m_groupNumber));
        }
        // counts and most-used entries follow in the refresh, which also
        // puts back a contact that sat under a removed group
        if (m_links.contactsRefresh().Changed())
            m_site.Window().SetTimer(kTimerContactsRefresh, CRefreshPacer::kPeriodMs, nullptr);
        break;
    case KernelEvent::DisplayNameChanged:
    case KernelEvent::ContactMoved:
        // the service changed one contact's name or group: its item alone is redone
        if (message && message->IsPresent(EIe::UsernameV1) && ContactsPane() && ContactsPane()->m_hWnd)
            ContactsPane()->RefreshList(nullptr, message->m_UsernameV1,
                                        message->IsPresent(EIe::ContactTypeV1) ? message->m_ContactTypeV1
                                                                               : 0);
        break;
    default:
        break;
    }
}

// --- calls

CCall* CCallsArea::MakeCall(int32_t callType)
{
    CCall* call = m_callMaker ? m_callMaker(m_site.Window().m_hWnd, kCallEventMessage, callType) : nullptr;
    // the credit warning counts from the service's last balance (a credit is
    // negative there); without one the call keeps "unknown"
    if (call && m_areas.account.BalanceShown())
        call->Machine().m_nBalance = m_areas.account.Balance().amount;
    return call;
}

void CCallsArea::RingBack(int slot, bool ringing)
{
    uint32_t group = 0;
    bool grouped = false;
    int32_t type = 0;
    {
        CHold hold(m_kernel);
        grouped = m_kernel.CallGroup(slot, group);
        type = m_kernel.SessionCallType(slot);
    }
    if (ringing) {
        // a computer-to-computer call rings back here; a telephone call's
        // ring-back comes through the line, unless a forwarded leg rings
        if (type == kCallTypeP2POut || (grouped && (type == kCallTypePstnOut || type == kCallTypePstnPlugin)))
            m_areas.sounds.PlayRingBack(true);
        return;
    }
    // while another leg of the group still rings out, the ring-back goes on
    int32_t direction = 0;
    if (grouped && m_kernel.SessionRinging(int(group), direction) && direction == 2)
        return;
    m_areas.sounds.PlayRingBack(false);
}

void CCallsArea::ReportCallError(const CString& text, bool popupErrors, UINT icon)
{
    if (m_callErrorReporter) {
        m_callErrorReporter(text);
        return;
    }
    // nobody may be at the window to close a box, and the caller waits for the start
    if (popupErrors) {
        m_areas.notices.ShowCallError(text);
        return;
    }
    AppMessageBox(m_site.Window().m_hWnd, text, nullptr, icon);
}

bool CCallsArea::StartInboundCall(const CVoipSignalingMessageV2& request)
{
    // the kernel passes up only the set-ups that came on the service's link
    const TSessionRequest read = ReadSessionRequest(request, true);
    // only a user or a SIP party calls computer to computer; any other caller,
    // and one the set-up does not name, is a telephone call
    const bool p2p = read.hasSource && (read.sourceType == kPartyUser || read.sourceType == kPartySip);
    const int32_t type = p2p ? 3 : 1;
    // the caller as the service names it: a user name or a number
    int contactType = 0;
    const bool contact =
        read.hasSource && !read.sourceName.IsEmpty() && m_kernel.IsContact(read.sourceName, contactType);
    std::vector<int> running;
    const int active = m_kernel.ActiveCalls(&running);
    const call_start::TInboundAnswer answer = call_start::AnswerInbound(
        m_site.Settings().allowCalls == 1, contact, m_site.Settings().allowMultiCalls, active);
    if (answer.busy) {
        for (int id : running) {
            CString line;
            line.Format("BUSY with callid %u", unsigned(id));
            GetApplicationShell().Trace(line);
        }
        m_areas.notices.CountMissedCall();
    }
    CHold hold(m_kernel);
    std::unique_ptr<CCall> call(MakeCall(type));
    if (!call)
        return false;
    // a user's call: the request mode is the caller's party type
    const bool started = type == 3
                             ? call->StartInboundP2P(read, answer.reason, answer.silent, read.sourceType)
                             : call->StartInboundPstn(read, answer.reason);
    if (!started)
        return false;
    // named before the window hears of it: it rings at the first media, which comes after this
    if (type == 1 && !read.sourceWithheld) {
        NameByContact(*call, call->GetOtherPartyNumber());
        // a call refused at once is listed already
        if (ActiveCallsPane() && ActiveCallsPane()->ContainsCall(call->GetCallId()))
            ActiveCallsPane()->RefreshCall(call->GetCallId());
    }
    // the slot keeps a started call; the kernel deletes it with the slot
    call.release();
    return true;
}

void CCallsArea::NameByContact(CCall& call, const CString& number)
{
    CString name;
    if (!number.IsEmpty() && m_kernel.NumberOwnerName(number, m_links.ownProfile().m_country, name))
        call.SetOtherPartyName(name);
}

call_start::TResolvedCall CCallsArea::ResolveCallRequest(const TCallRequest& request)
{
    call_start::TContactLookups lookups;
    lookups.speedDial = [this](const CString& text, CContactRecord* found) {
        return m_kernel.SpeedDialContact(text, found);
    };
    lookups.contactKey = [this](const CString& text, CContactRecord* found) {
        int type = 0;
        return m_kernel.IsContact(text, type) && m_kernel.FindContact(text, type, found);
    };
    lookups.validNumber = &call_start::LooksLikePhoneNumber;
    lookups.namedContacts = [this](const CString& text, CContactRecord* found) {
        bool ambiguous = false;
        if (!m_kernel.FindContactByName(text, found, &ambiguous))
            return 0;
        return ambiguous ? 2 : 1;
    };
    return call_start::ResolveRequest(request, lookups);
}

bool CCallsArea::StartCall(const TCallRequest& request, int32_t* outSlot)
{
    const bool popupErrors = request.quiet;
    int32_t localSlot = -1;
    if (!outSlot)
        outSlot = &localSlot;
    *outSlot = -1;
    CString asked = request.address;
    asked.Trim();
    // the echo test is a call of its own, whoever asks, and reports its own failure
    if (request.target != ECallTarget::Contact && call_start::IsEchoTest(asked))
        return m_areas.account.StartEchoTestCall(popupErrors, outSlot);
    m_areas.wanTest.OnCallStarting();
    if (!request.skipSetupCheck && ActiveCallsPane())
        for (int i = 0; i < ActiveCallsPane()->GetCallCount(); ++i) {
            int direction = 0;
            const int id = ActiveCallsPane()->GetCallIdAt(i);
            if (id >= 0 && m_kernel.SessionStarting(id, direction)) {
                ReportCallError(LoadTranslatedText(call_start::SetupRefusalText(direction)), popupErrors,
                                MB_ICONEXCLAMATION);
                return false;
            }
        }
    const call_start::TResolvedCall resolved = ResolveCallRequest(request);
    switch (resolved.refusal) {
    case call_start::ERefusal::None:
        break;
    case call_start::ERefusal::AmbiguousName:
        ReportCallError("Multiple contacts found.\nPlease select the contact you want to call from your "
                        "contactlist.",
                        popupErrors, MB_ICONSTOP);
        m_links.selectViewTab(IDC_MAIN_SHOW_CONTACTS);
        return false;
    case call_start::ERefusal::NotCallable:
        ReportCallError(FormatContactsPaneText(IDS_NOT_CALLABLE, resolved.address), popupErrors,
                        MB_ICONINFORMATION);
        return false;
    case call_start::ERefusal::NothingToCall:
        return false;
    }
    // a contact of the list may be the echo test
    if (call_start::IsEchoTest(resolved.address))
        return m_areas.account.StartEchoTestCall(popupErrors, outSlot);
    const CString& number = resolved.address;
    const bool knownContact = resolved.knownContact;
    const bool clickToCall = resolved.phoneToPhone;
    CString aSide = m_links.clickToCallNumber();
    if (!request.phoneToPhoneFrom.IsEmpty())
        aSide = request.phoneToPhoneFrom;
    if (clickToCall && aSide.IsEmpty()) {
        // the first phone-to-phone call asks for the own number and keeps it
        CString own;
        bool confirmed = false;
        if (m_ownNumberQuestion) {
            confirmed = m_ownNumberQuestion(own);
        } else {
            CDirectCallNumberDlg dialog(&m_site.Window());
            confirmed = dialog.DoModal() == IDOK;
            own = dialog.m_number;
        }
        own.Trim();
        if (!confirmed || own.IsEmpty())
            return false;
        aSide = own;
        m_site.Profile().WriteText("Click2Call\\" + m_kernel.CurrentUserName(), "Cli", aSide);
        if (DirectCallPane() && DirectCallPane()->m_hWnd)
            DirectCallPane()->FillCallerIdCombo();
    }
    // a second call while one is connected may join it in the conference
    bool useConference = false;
    if (!popupErrors && !clickToCall && m_kernel.Started()) {
        const int connected = m_kernel.ConnectedCall();
        if (connected >= 0 && m_kernel.ActiveCalls(nullptr) == 1 && AskForConference())
            if (CLiveConference* conference = Conference())
                useConference = conference->AddCallBySlot(connected);
        if (connected >= 0 && !useConference)
            useConference = m_kernel.CallMixes(connected);
    }
    std::unique_ptr<CCall> call;
    CString dialled, failure;
    const ECallTarget target = resolved.target;
    if (target == ECallTarget::Number) {
        bool marker = false;
        dialled = call_start::DialledNumber(number, false, &marker);
        if (dialled.IsEmpty()) {
            ReportCallError(LoadTranslatedText(187), popupErrors, MB_ICONSTOP);
            return false;
        }
        if (CHistoryCombo* combo = DialHistory(m_site.Window()))
            combo->AddEntry(dialled);
        const TOutboundCall options = OutboundCallOptions(target, dialled, marker, knownContact);
        if (clickToCall) {
            // the service calls both telephones: the session sits in a slot of its own
            CHold hold(m_kernel);
            std::unique_ptr<CLiveClick2Call> session(
                m_clickToCallMaker ? m_clickToCallMaker(m_site.Window().m_hWnd, kClickToCallMessage)
                                   : nullptr);
            if (session && session->Start(aSide, dialled, options.sourceTag, options.hideOwnNumber,
                                          options.destinationIsContact)) {
                *outSlot = session->GetCallId();
                // the slot keeps it; the kernel deletes it when the slot ends
                session.release();
                if (m_links.countUsage)
                    m_links.countUsage(kUsageStartClick2Call);
                if (m_links.countCall)
                    m_links.countCall(CString(), dialled);
            }
            return true;
        }
        CHold hold(m_kernel);
        call.reset(MakeCall(2));
        if (!call || !call->StartOutboundPstn(dialled, options))
            failure = StartFailureText(call.get());
    } else if (target == ECallTarget::User || target == ECallTarget::SipUser) {
        // the service rings telephones only: a user is called computer to computer, if the user agrees
        if (clickToCall && AppMessageBox(m_site.Window().m_hWnd, LoadTranslatedText(618), nullptr,
                                         MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
            m_links.selectViewTab(IDC_MAIN_SHOW_START);
            return false;
        }
        if (number.CompareNoCase(m_kernel.CurrentUserName()) == 0) {
            ReportCallError("Sorry, you cannot call yourself.", popupErrors, MB_ICONSTOP);
            return false;
        }
        if (number.IsEmpty()) {
            ReportCallError(LoadTranslatedText(187), popupErrors, MB_ICONSTOP);
            return false;
        }
        const TOutboundCall options = OutboundCallOptions(target, number, false, knownContact);
        if (CHistoryCombo* combo = DialHistory(m_site.Window()))
            combo->AddEntry(number);
        CHold hold(m_kernel);
        call.reset(MakeCall(4));
        if (useConference)
            JoinWhenConnected(call.get(), Conference());
        if (!call || !call->StartOutboundP2P(number, options))
            failure = StartFailureText(call.get());
    } else {
        return false;
    }
    if (!failure.IsEmpty()) {
        // the box waits for the user: the kernel's threads must not wait with it
        call.reset();
        ReportCallError(failure, popupErrors, MB_ICONSTOP);
        return false;
    }
    *outSlot = call->GetCallId();
    // the card shows the contact's name from its next refresh on
    if (target == ECallTarget::Number) {
        CHold hold(m_kernel);
        NameByContact(*call, dialled);
    }
    // the slot holds the call from now on
    call.release();
    if (m_links.countUsage)
        m_links.countUsage(target == ECallTarget::Number ? kUsageStartPstn : kUsageStartP2P);
    m_links.countCall(target == ECallTarget::Number ? CString() : number, dialled);
    m_areas.sounds.PlayDialTones();
    if (ActiveCallsPane())
        ActiveCallsPane()->RefreshCall(*outSlot);
    if (useConference) {
        // it joins once it is connected; the connected call runs on
        m_conferenceJoiners.push_back(*outSlot);
        return true;
    }
    if (ActiveCallsPane())
        for (int i = 0; i < ActiveCallsPane()->GetCallCount(); ++i) {
            const int id = ActiveCallsPane()->GetCallIdAt(i);
            if (id >= 0 && id != *outSlot)
                m_kernel.HoldSession(id, true);
        }
    return true;
}

bool CCallsArea::AskForConference()
{
    if (m_conferenceQuestion)
        return m_conferenceQuestion();
    return AppMessageBox(
               m_site.Window().m_hWnd,
               "Do you want to start a conference call?\r\nIf you click 'no' the current call will be "
               "put on hold, if you click 'yes' you will be able to talk with both parties "
               "simultaneously.",
               nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

CLiveConference* CCallsArea::Conference()
{
    if (!m_conference && m_kernel.Started())
        m_conference = m_kernel.MakeConference();
    return m_conference.get();
}

int CCallsArea::ConferenceCallCount()
{
    return m_conference ? int(m_conference->GetCallCount()) : 0;
}

void CCallsArea::JoinConferenceWhenConnected(CCall& call)
{
    JoinWhenConnected(&call, Conference());
}

void CCallsArea::AnswerCall(int32_t slot)
{
    if (ActiveCallsPane())
        for (int i = 0; i < ActiveCallsPane()->GetCallCount(); ++i) {
            const int id = ActiveCallsPane()->GetCallIdAt(i);
            int direction = 0;
            if (id < 0 || id == slot || !m_kernel.SessionStarting(id, direction) || direction != 2)
                continue;
            const bool yes = m_answerQuestion
                                 ? m_answerQuestion()
                                 : AppMessageBox(m_site.Window().m_hWnd, LoadTranslatedText(462), nullptr,
                                                 MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
            if (!yes) {
                m_kernel.EndSession(slot, "Incoming call refused because an outgoing is in progress", 2);
                return;
            }
            m_kernel.EndSession(id, "Incoming call answered", 3);
            break;
        }
    m_kernel.AnswerCall(slot);
    if (ActiveCallsPane())
        for (int i = 0; i < ActiveCallsPane()->GetCallCount(); ++i) {
            const int id = ActiveCallsPane()->GetCallIdAt(i);
            if (id >= 0 && id != slot)
                m_kernel.HoldSession(id, true);
        }
}

bool CCallsArea::EndCall(const char* reason, int32_t cause)
{
    if (!ActiveCallsPane())
        return true;
    const int active = ActiveCallsPane()->CountActiveCalls();
    if (active == 1) {
        for (int i = 0; i < ActiveCallsPane()->GetCallCount(); ++i) {
            const int id = ActiveCallsPane()->GetCallIdAt(i);
            if (id >= 0 && m_kernel.SessionActive(id)) {
                m_kernel.EndSession(id, reason, cause);
                break;
            }
        }
    } else if (active > 1) {
        const bool selected = ActiveCallsPane()->GetSelectedCount() > 0;
        if (!selected && AppMessageBox(m_site.Window().m_hWnd, LoadTranslatedText(289), nullptr,
                                       MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
            return true;
        for (int i = 0; i < ActiveCallsPane()->GetCallCount(); ++i)
            if (!selected || ActiveCallsPane()->IsSelectedAt(i))
                m_kernel.EndSession(ActiveCallsPane()->GetCallIdAt(i), reason, cause);
    }
    return true;
}

// --- call events

void CCallsArea::OnCallNotice(const CCallNoticePayload& notice)
{
    const int slot = notice.Slot();
    const CString* text = notice.Text();
    switch (notice.Code()) {
    case CallNotice::Added:
        if (::GetPriorityClass(::GetCurrentProcess()) != HIGH_PRIORITY_CLASS)
            ::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS);
        if (slot >= 0 && ActiveCallsPane()) {
            // the legs of a forwarded call are one entry: their group's
            int listed = slot;
            {
                CHold hold(m_kernel);
                uint32_t group = 0;
                if (m_kernel.CallGroup(slot, group))
                    listed = int(group);
            }
            if (!ActiveCallsPane()->ContainsCall(listed)) {
                if (ActiveCallsPane()->GetCallCount() == 0)
                    m_tabBeforeCalls = m_links.currentViewTab();
                ActiveCallsPane()->AddCall(listed);
            }
            if (m_links.activeCallsTab)
                m_links.activeCallsTab(true);
            m_links.selectViewTab(IDC_MAIN_SHOW_ACTIVECALLS);
        }
        break;
    case CallNotice::LeftList:
    case CallNotice::Released: {
        std::erase(m_conferenceJoiners, slot);
        int removed = slot;
        if (notice.Code() == CallNotice::Released) {
            CHold hold(m_kernel);
            int32_t group = -1;
            m_kernel.EndSessionInSlot(slot, group);
            if (group >= 0)
                removed = group;
        }
        RemoveListedCall(removed);
        break;
    }
    case CallNotice::ToHistory:
        if (HistoryPane()) {
            std::unique_ptr<CHistoryCall> copy = m_kernel.HistoryCopy(slot);
            if (copy)
                HistoryPane()->AddEntry(copy.release());
        }
        break;
    case CallNotice::HistoryRecord:
        if (notice.Record() && HistoryPane())
            HistoryPane()->AddEntry(new CHistoryCall(*notice.Record()));
        break;
    case CallNotice::Connected:
        // the first call blinks in the tray and may keep the window in front
        if (m_kernel.ActiveCalls(nullptr) == 1) {
            m_areas.tray.StartCallBlink();
            if (m_site.Settings().onTopWhenConnected)
                m_site.Window().SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0,
                                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        }
        // a call placed to join the conference joins it now
        if (std::erase(m_conferenceJoiners, slot) > 0)
            if (CLiveConference* conference = Conference())
                conference->AddCallBySlot(slot);
        if (ActiveCallsPane())
            ActiveCallsPane()->RefreshCall(slot);
        ArmAutoAddTimer(slot);
        OnCallConnectedWindow();
        break;
    case CallNotice::PstnSetUp:
    case CallNotice::Failed:
    case CallNotice::Refresh:
    case CallNotice::LocalHold:
    case CallNotice::RemoteHold:
        if (ActiveCallsPane())
            ActiveCallsPane()->RefreshCall(slot);
        break;
    case CallNotice::Final: {
        OnSessionOver(slot);
        int32_t cause = 0;
        if (m_kernel.SessionEndCause(slot, cause) && cause == 3 && m_kernel.SessionDirection(slot) == 1)
            m_areas.notices.CountMissedCall();
        OnCallFinalFollowUps(slot, false);
        break;
    }
    case CallNotice::LocalRinging:
        if (m_site.Settings().showOnIncomingCall)
            m_site.BringToFront();
        if (ActiveCallsPane())
            ActiveCallsPane()->RefreshCall(slot);
        if (m_site.Settings().callMe != 0)
            ShowIncomingCallPopup(slot);
        m_areas.sounds.PlayRing(true);
        break;
    case CallNotice::RemoteRinging:
    case CallNotice::RemoteRingingOver:
        RingBack(slot, notice.Code() == CallNotice::RemoteRinging);
        break;
    case CallNotice::LocalRingingOver:
        m_areas.sounds.PlayRing(false, slot);
        if (ActiveCallsPane())
            ActiveCallsPane()->RefreshCall(slot);
        break;
    case CallNotice::ErrorText:
        if (text && !text->IsEmpty())
            ReportCallError(*text, false, MB_OK);
        break;
    case CallNotice::AutoAdd:
        m_areas.contacts.OfferCallPartyAsContact(slot, false);
        break;
    case CallNotice::FreeTrialCallsUsed:
        m_areas.contacts.OnFreeTrialCallsReached(
            account_rules::ActionIdForCallEvent(int(CallNotice::FreeTrialCallsUsed)));
        break;
    default:
        CallOutcomeNotice(notice);
        break;
    }
}
