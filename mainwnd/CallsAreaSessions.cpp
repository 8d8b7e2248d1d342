// The calls area's sessions and click-to-call events, and the incoming
// call's pop-up near the tray.
#include "mainwnd/CallsArea.h"

#include <cstring>

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "calls/HistoryObjects.h"
#include "calls/LiveClick2Call.h"
#include "controls/HtmlMarkup.h"
#include "dialogs/account/AccountRules.h"
#include "mainwnd/AccountArea.h"
#include "mainwnd/CallSoundsArea.h"
#include "mainwnd/ContactsArea.h"
#include "mainwnd/MainAreaShared.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/PicturesArea.h"
#include "mainwnd/TrayArea.h"
#include "p2p/P2PSession.h"
#include "p2p/P2PSessionHost.h"
#include "panes/ChatDlg.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ChildDlgHistory.h"
#include "panes/HistoryPanesRes.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/PopupSkin.h"
#include "skin/SkinDialog.h"

using namespace main_area;
using namespace main_ids;

// --- sessions and click-to-call

void CCallsArea::RemoveListedCall(int id)
{
    // Each removal updates the list, but only the one that empties it restores the priority, the
    // tab and the active calls tab. With two calls listed, the first removal stops at the count
    // check.
    if (!ActiveCallsPane())
        return;
    ActiveCallsPane()->RemoveCall(id);
    if (ActiveCallsPane()->GetCallCount() > 0)
        return;
    // Undoes the high priority that OnClickToCallEvent sets when a call is added.
    if (::GetPriorityClass(::GetCurrentProcess()) != NORMAL_PRIORITY_CLASS)
        ::SetPriorityClass(::GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    // back to where the user was, unless they have picked a pane since
    if (m_tabBeforeCalls != -1 && m_links.currentViewTab() == IDC_MAIN_SHOW_ACTIVECALLS)
        m_links.selectViewTab(m_tabBeforeCalls > 0 ? m_tabBeforeCalls : IDC_MAIN_SHOW_START);
    // -1 means no tab is remembered. It is reset even if the user had moved elsewhere, so an old
    // tab is not selected after a later call; a remembered 0 leads to the start tab.
    m_tabBeforeCalls = -1;
    if (m_links.activeCallsTab)
        m_links.activeCallsTab(false);
}

// Takes over the notice behind payload, so the caller must not touch it afterwards. Each path
// returns true, also for a null payload or a notice nobody handled.
bool CCallsArea::OnSessionUiMessage(int code, LPARAM payload)
{
    auto* notice = reinterpret_cast<TP2PSessionNotice*>(payload);
    if (!notice)
        return true;
    const bool chat = notice->sessionType == 3 || notice->sessionType == 7;
    // From here the notice is freed on every return, including the early one when the main window
    // is already gone.
    std::unique_ptr<TP2PSessionNotice> owned(notice);
    const int slot = owned->callId;
    CString line;
    line.Format("SESSION[%d]: uiMessage=%d ", slot, code);
    TraceLine(line);
    if (!m_site.Window().m_hWnd)
        return true;
    // what a chat session says once it runs is its chat window's
    if (chat && code != 1) {
        // Code 1, the request itself, does not come here even for a chat: it has to be accepted or
        // refused below first.
        CChatDlgArray* chats = m_areas.messages.ChatWindows();
        if (!chats || !chats->OnSessionNotice(code, *owned)) {
            line.Format("SESSION[%d]: uiMessage=%d NOT HANDLED", slot, code);
            TraceLine(line);
        }
        return true;
    }
    if (code == 1) {
        CString peer;
        m_kernel.SessionPeerName(slot, peer);
        int type = 0;
        // The name stays empty when the kernel has none, and such a peer counts as no contact.
        const bool contact = !peer.IsEmpty() && m_kernel.IsContact(peer, type);
        // The pictures area answers only while no m_sessionAnswerer is installed; otherwise that
        // hook gets picture requests as well.
        const bool picture = owned->sessionType == CP2PSession::kTypeDisplayPicture && !m_sessionAnswerer;
        const bool contactsFree =
            owned->sessionType == CP2PSession::kTypeContacts && m_links.receivedContactsFree();
        // Only the value 1 of allowChats counts as permission.
        const session_requests::TAnswer answer = session_requests::AnswerRequest(
            owned->sessionType, m_site.Settings().allowChats == 1, contact, contactsFree, picture);
        // The order matters: an accepted picture goes to the pictures area, an installed answerer
        // decides on everything else, and the kernel is used directly when there is none. A
        // refused picture ends in RejectSession.
        if (picture && answer.accept)
            m_areas.pictures.AnswerPictureRequest(slot);
        else if (m_sessionAnswerer)
            m_sessionAnswerer(slot, answer.accept, answer.reason);
        else if (answer.accept)
            m_kernel.AcceptSession(slot);
        else
            m_kernel.RejectSession(slot, answer.reason);
    } else if (code == CP2PSession::kNoticeContacts && owned->message) {
        m_links.showReceivedContacts(slot, *owned->message);
    } else if (code == 6 && owned->message && owned->message->IsPresent(EIe::ResultV1) &&
               owned->message->m_ResultV1.code == 13) {
        ReportCallError("The other party is probably using an older version of the client\r\nwhich does not "
                        "support this feature.",
                        false, MB_OK);
    }
    return true;
}

// What payload means depends on code: a CString to take over for 4, 13, 14 and 15, otherwise a
// number, mostly the slot. A new code that carries text must be added to the list below, or its
// string is never freed.
void CCallsArea::OnClickToCallEvent(int code, LPARAM payload)
{
    std::unique_ptr<CString> text;
    // Taken over before the window check, so the text is freed even when the event is then
    // dropped; code 15 has no case of its own and relies on this.
    if (code == 4 || code == 13 || code == 14 || code == 15)
        text.reset(reinterpret_cast<CString*>(payload));
    if (!m_site.Window().m_hWnd || code > 16)
        return;
    // Meaningless for the codes that carry text, where payload is a pointer; their cases use text
    // instead.
    const int slot = int(payload);
    switch (code) {
    case 0:
        if (::GetPriorityClass(::GetCurrentProcess()) != HIGH_PRIORITY_CLASS)
            ::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS);
        if (slot >= 0 && ActiveCallsPane()) {
            // Read before AddCall and before the tab switch, and only for the first call. A second
            // call would otherwise remember the active calls tab as the place to return to.
            if (ActiveCallsPane()->GetCallCount() == 0)
                m_tabBeforeCalls = m_links.currentViewTab();
            ActiveCallsPane()->AddCall(slot);
            if (m_links.activeCallsTab)
                m_links.activeCallsTab(true);
            m_links.selectViewTab(IDC_MAIN_SHOW_ACTIVECALLS);
        }
        break;
    case 7: {
        // The inner block releases the hold before the list is changed below.
        CHold hold(m_kernel);
        int32_t group = -1;
        m_kernel.EndSessionInSlot(slot, group);
    }
        RemoveListedCall(slot);
        break;
    case 1:
        RemoveListedCall(slot);
        break;
    case 4:
        // the service confirmed the own number: later direct calls start from it
        if (text)
            m_site.Profile().WriteText("Click2Call\\" + m_kernel.CurrentUserName(), "Cli", *text);
        if (DirectCallPane() && DirectCallPane()->m_hWnd)
            DirectCallPane()->FillCallerIdCombo();
        break;
    case 2:
        // the history keeps a copy; the session goes with its slot
        if (HistoryPane() && HistoryPane()->m_hWnd) {
            // Ownership moves to the pane with release(); without an open history pane no copy is
            // requested.
            std::unique_ptr<CHistoryClick2Call> copy = m_kernel.ClickToCallHistoryCopy(slot);
            if (copy)
                HistoryPane()->AddClick2Call(copy.release());
        }
        break;
    case 5:
        // both phones talk: the window as for a connected call, and the
        // destination may be offered as a contact later
        if (m_kernel.ActiveCalls(nullptr) == 1)
            m_areas.tray.StartCallBlink();
        if (ActiveCallsPane())
            ActiveCallsPane()->RefreshCall(slot);
        // Does nothing unless the web configuration allows automatic contacts and the kernel runs.
        ArmAutoAddTimer(slot);
        OnCallConnectedWindow();
        break;
    case 8:
        if (ActiveCallsPane())
            ActiveCallsPane()->RefreshCall(slot);
        break;
    case 9:
        OnClickToCallFinal(slot);
        break;
    case 12:
    case 13:
    case 14:
        // Code 12 brings no text, so its notice is shown without a limit. Unlike in
        // CallOutcomeNotice, the returned text is not kept for a later account page.
        if (code == 12)
            ShowStartNotice(IDS_SYS_NO_CREDIT, nullptr, account_rules::ActionIdForClickToCallEvent(code));
        else
            ShowStartNotice(code == 13 ? IDS_CALL_FREE_TIME_LIMIT : IDS_CALL_TEST_TIME_LIMIT, text.get(),
                            account_rules::ActionIdForClickToCallEvent(code));
        break;
    case 10:
        m_areas.contacts.OfferCallPartyAsContact(slot, true);
        break;
    case 16:
        m_areas.contacts.OnFreeTrialCallsReached(account_rules::ActionIdForClickToCallEvent(code));
        break;
    default:
        break;
    }
}

// The session is closed for the window first, then the follow-ups read duration and end cause from
// the same slot. True makes them use the click-to-call end cause and skip the WAN test. The row
// stays listed until code 1 or 7 removes it.
void CCallsArea::OnClickToCallFinal(int slot)
{
    OnSessionOver(slot);
    OnCallFinalFollowUps(slot, true);
}

void CCallsArea::OnSessionOver(int slot)
{
    if (ActiveCallsPane())
        ActiveCallsPane()->RefreshCall(slot);
    m_areas.sounds.OnCallOver();
    // the last one gone: no blink, the own presence in the tray, the window no longer on top
    if (m_kernel.ActiveCalls(nullptr) == 0) {
        m_areas.tray.StopCallBlink();
        m_areas.tray.SetTrayStatus(m_links.ownStatus());
        m_site.Window().SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0,
                                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
}

// --- the tray pop-ups

void CCallsArea::ShowIncomingCallPopup(int slot)
{
    // The identifiers must match the cases in OnTaskbarButton: 0 answers and 1 hangs up. The slot
    // travels in value.
    CTaskbarWnd::TButton buttons[2];
    buttons[0].identifier = 0;
    std::strcpy(buttons[0].caption, "A");
    buttons[0].value = slot;
    buttons[0].bitmap = CPopupSkin::Program().Button(CPopupSkin::kAnswer);
    buttons[1].identifier = 1;
    std::strcpy(buttons[1].caption, "H");
    buttons[1].value = slot;
    buttons[1].bitmap = CPopupSkin::Program().Button(CPopupSkin::kHangup);
    // named as the call's card names it: a contact by the display name the
    // list shows, anyone else by the name the call came with; plain text
    CString text, peer;
    CContactRecord contact;
    // Each step needs the one before: an empty peer is not looked up, and a contact without a
    // display name falls back to the session's own text.
    const bool listed = m_kernel.SessionPeerName(slot, peer) && !peer.IsEmpty() &&
                        m_kernel.FindContact(peer, 1, &contact) && !contact.m_displayName.IsEmpty();
    const CString caller = listed ? contact.m_displayName : m_kernel.SessionDisplayText(slot);
    // The name can come from the other side, so it is escaped; a less-than sign in it appears as a
    // character and starts no markup.
    text.Format(LoadTranslatedText(155), EscapeHtmlText(std::string_view(caller.GetString())).c_str());
    CTaskbarWnd::TNewPopup popup;
    popup.ownerWindow = m_site.Window().m_hWnd;
    popup.ownerMessage = kTaskbarButtonMessage;
    popup.buttonCount = 2;
    popup.buttons = buttons;
    popup.text = text;
    popup.autoHide = true;
    CTaskbarWnd::ShowNew(popup);
}

// Buttons 0 and 1 act on the slot in value, 2 and 3 place a new call to the user or number in
// data. A negative value stops all four, so the calling buttons need a non-negative one too.
void CCallsArea::OnTaskbarButton(const CTaskbarWnd::TButton* button)
{
    if (!button || button->value < 0)
        return;
    switch (button->identifier) {
    case 0:
        AnswerCall(button->value);
        break;
    case 1:
        m_kernel.EndSession(button->value, "End call by taskwindow-button", 1);
        break;
    case 2: {
        TCallRequest request = TCallRequest::ToUser(button->data);
        // OutboundCallOptions looks up contacts only for numbers, so a call to a user has to bring
        // this answer along.
        request.knownContact = true;
        StartCall(request);
        break;
    }
    case 3:
        StartCall(TCallRequest::ToNumber(button->data));
        break;
    default:
        break;
    }
}
