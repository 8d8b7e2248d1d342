/*
 * Shows the current calls as cards in a list, with two level meters, a volume slider and a menu
 * for the selected call. The state of a call lives in the sessions object: RefreshCall reads it
 * from there and writes it into the card, so a change goes to the session first and the card is
 * refreshed after. Menu commands and double clicks work on the selected cards and pass to the
 * sessions object or the host. A 100 ms timer feeds the meters and stops once the list is empty.
 * Until the dialog is initialised m_list is null, and the card methods then do nothing or answer
 * with 0, -1 or false.
 */
#include "panes/ChildDlgActiveCalls.h"

#include "controls/HtmlText.h"
#include "framework/Controls.h"
#include "controls/UiTimers.h"
#include "kernel/KernelTexts.h"
#include "panes/CallCardTexts.h"
#include "panes/CallPanesHost.h"
#include "panes/CallPanesRes.h"
#include "skin/HistoryListCtrl.h"
#include "skin/SkinImageList.h"
#include "skin/SkinManager.h"
#include "skin/SkinProgress.h"

#include <cmath>
#include <set>

namespace {

// The bottom of both meters' range, and the value they show when no active connected call gives
// levels.
constexpr double kLevelFloor = -70.0;
constexpr const char* kEndText = "Call ended through popup in activecalls window";

// A detached copy of a popup of a menu resource; the caller destroys it.
HMENU LoadPopup(UINT menu)
{
    HMENU bar = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(menu));
    if (bar == nullptr)
        return nullptr;
    // DestroyMenu also destroys the submenus still attached to the bar. RemoveMenu detaches the
    // popup without destroying it, so the handle returned stays valid.
    HMENU popup = ::GetSubMenu(bar, 0);
    ::RemoveMenu(bar, 0, MF_BYPOSITION);
    ::DestroyMenu(bar);
    return popup;
}

} // namespace

BEGIN_MESSAGE_MAP(CChildDlgActiveCalls, CSkinDialog)
ON_WM_CONTEXTMENU()
ON_WM_TIMER()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_SHOWWINDOW()
ON_WM_CLOSE()
ON_NOTIFY(NM_DBLCLK, IDC_ACTIVE_CALL_LIST, &CChildDlgActiveCalls::OnListDblClk)
ON_MESSAGE(CChildDlgActiveCalls::kOpenDisclaimer, &CChildDlgActiveCalls::OnOpenDisclaimer)
ON_COMMAND(ID_CALL_ANSWER, &CChildDlgActiveCalls::OnAnswerCall)
ON_COMMAND(ID_CALL_END, &CChildDlgActiveCalls::OnEndCall)
ON_COMMAND(ID_CALL_HOLD, &CChildDlgActiveCalls::OnHoldCall)
ON_COMMAND(ID_CALL_ADD_CONFERENCE, &CChildDlgActiveCalls::OnAddToConference)
ON_COMMAND(ID_CALL_REMOVE_CONFERENCE, &CChildDlgActiveCalls::OnRemoveFromConference)
END_MESSAGE_MAP()

CChildDlgActiveCalls::CChildDlgActiveCalls(ICallPanesHost& host, ICallSessions& sessions, CWnd* parent)
    : CSkinDialog(IDD_ACTIVE_CALLS, false, parent), m_host(host), m_sessions(sessions)
{
}

CChildDlgActiveCalls::~CChildDlgActiveCalls()
{
    // Destroyed here, in the body, while the list control and the other members that the window's
    // messages may reach still exist.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CChildDlgActiveCalls::Create(CWnd* parent)
{
    return CSkinDialog::Create(IDD_ACTIVE_CALLS, parent);
}

void CChildDlgActiveCalls::ApplySkin(CSkinManager& manager)
{
    // The old images go in either case; without a window none are loaded in their place.
    GetImageList().Clear();
    if (m_hWnd != nullptr)
        GetImageList().LoadFromSkin(manager, this, "skin/view/view", "ActiveCalls");
}

void CChildDlgActiveCalls::SetLinkTokens(IHistoryLinkTokens* tokens)
{
    // Kept as well as passed on, because OnInitDialog gives the pointer to the list again. The
    // tokens may thus be set before or after the window is made.
    m_tokens = tokens;
    m_listControl.SetLinkTokens(tokens);
}

BOOL CChildDlgActiveCalls::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    // m_list is set only when the control was really subclassed. It doubles as the sign that there
    // is a list to work on, which the other methods test.
    if (m_listControl.SubclassDlgItem(IDC_ACTIVE_CALL_LIST, this))
        m_list = &m_listControl;
    m_listControl.SetLinkTokens(m_tokens);
    if (m_list != nullptr)
        RegisterSkinControl(kSkinActiveCallList, "ActiveCallList", m_list);
    BindSkinControl(kSkinStatic, "activecalls.mic", IDC_ACTIVE_MIC_LABEL);
    BindSkinControl(kSkinStatic, "activecalls.spk", IDC_ACTIVE_SPK_LABEL);
    BindSkinControl(kSkinProgress, "SpeakerLevel", IDC_SPEAKER_LEVEL);
    BindSkinControl(kSkinProgress, "MicLevel", IDC_MIC_LEVEL);
    BindSkinControl(kSkinSlider, "ActiveCalls.Volume", IDC_CALL_VOLUME);
    // The cast gives null when the control is missing or of another class, so both meters are
    // tested before use.
    m_speaker = dynamic_cast<CSkinProgressCtrl*>(GetSkinControl("SpeakerLevel"));
    m_microphone = dynamic_cast<CSkinProgressCtrl*>(GetSkinControl("MicLevel"));
    for (CSkinProgressCtrl* meter : {m_speaker, m_microphone}) {
        if (meter != nullptr)
            meter->SetRange(kLevelFloor, 0, -20);
    }
    return TRUE;
}

// The meters' timer runs while calls are listed, and for one tick when the
// pane shows, so that an idle pane never wakes the program.
void CChildDlgActiveCalls::FollowLevels()
{
    // The flag keeps repeated calls from setting the timer again. Without a window it stays false,
    // so a later call can still start the timer.
    if (!m_levelsFollowed && m_hWnd) {
        UiSetTimer(m_hWnd, kLevelTimer, 100);
        m_levelsFollowed = true;
    }
}

BOOL CChildDlgActiveCalls::PreTranslateMessage(MSG* pMsg)
{
    // The host sees each key press first; one it takes as a dial key does not reach the dialog's
    // own keyboard handling.
    if (pMsg->message == WM_KEYDOWN && m_host.HandleDialKey(pMsg))
        return TRUE;
    return CSkinDialog::PreTranslateMessage(pMsg);
}

// --- cards

void CChildDlgActiveCalls::AddCall(int callId)
{
    if (m_list == nullptr)
        return;
    // The card must exist before RefreshCall, which looks it up by id and returns when there is
    // none.
    m_list->AddCall(callId);
    RefreshCall(callId);
    FollowLevels();
}

void CChildDlgActiveCalls::RemoveCall(int callId)
{
    // The level timer is left running: its next tick finds an empty list and stops it.
    if (m_list != nullptr)
        m_list->RemoveCall(callId);
}

// Fills the card from the session's present state. Sessions of kind 3 have two outside parties and
// a detail text split over two lines; the others show a peer with picture, hold state and perhaps
// a rate. Both branches leave status, duration, time and detail1 for the common end of the method.
void CChildDlgActiveCalls::RefreshCall(int callId)
{
    if (m_list == nullptr || m_list->m_hWnd == nullptr)
        return;
    // When the call has another party id, that id replaces the one given, for the card and for
    // every question below. Given 7 with other party 4, card 4 is refreshed from session 4.
    int other = -1;
    if (m_sessions.GetCallOtherPartyId(callId, other))
        callId = other;
    CActiveCallListCtrl::TCall* card = m_list->FindCall(callId);
    if (card == nullptr)
        return;
    CString duration, time, detail1, detail2;
    TStatusLayout status;
    int cause = -1;
    if (m_sessions.GetSessionKind(callId) == 3) {
        CString aSide, bSide;
        m_sessions.GetClick2CallParties(callId, aSide, bSide);
        m_list->SetTitle(card,
                         FormatTranslatedString(IDS_PHONE_TO_PHONE, aSide.GetString(), bSide.GetString()));
        // On failure the cause is set back to -1, so that LayoutStatusText is not given a value
        // left by the failed call.
        if (!m_sessions.GetClick2CallEndCause(callId, cause))
            cause = -1;
        status = LayoutStatusText(m_sessions.GetSessionStatusText(callId), cause);
        m_sessions.GetSessionDurationText(callId, duration);
        CString detail;
        m_sessions.GetSessionDetailText(callId, detail);
        SplitClick2CallDetail(detail, detail1, detail2);
        m_list->SetDetail2(card, detail2);
        m_sessions.GetSessionTimeText(callId, time, true);
    } else {
        CString peer, contactName;
        if (m_sessions.GetSessionPeerName(callId, peer)) {
            // This user name is its own title name, in whatever case it is written, and is not
            // looked up among the contacts.
            if (peer.CompareNoCase("echo123") == 0)
                contactName = peer;
            else if (!m_sessions.FindContactDisplayName(peer, contactName))
                contactName.Empty();
            // A picture that cannot be loaded leaves the card's present one in place.
            CGdiImage picture;
            if (m_sessions.LoadDisplayPicture(peer, picture))
                m_list->SetPicture(card, picture);
        }
        CString number, name;
        m_sessions.GetSessionOtherParty(callId, number, name);
        m_list->SetTitle(card, CallCardTitle(number, name, contactName));
        if (!m_sessions.GetSessionEndCause(callId, cause))
            cause = -1;
        status = LayoutStatusText(m_sessions.GetSessionStatusText(callId), cause);
        m_sessions.GetSessionDurationText(callId, duration);
        m_sessions.GetSessionTimeText(callId, time, true);
        m_sessions.GetSessionDetailText(callId, detail1);
        // a SIP party speaks no key exchange: the user is told the call runs in clear
        if (m_sessions.IsSessionInClear(callId))
            detail2 = LoadTranslatedString(IDS_CALL_IN_CLEAR);
        // Set even when empty, so that an earlier notice about a call in clear disappears once it
        // no longer holds.
        m_list->SetDetail2(card, detail2);
        m_list->SetHeld(card, m_sessions.IsSessionHeld(callId));
        CString rate;
        // A rate replaces the link that the status layout chose, since the card has one link line
        // for both.
        if (m_sessions.GetSessionRateText(callId, rate) && !rate.IsEmpty()) {
            // the compared provider's name and price come from outside: shown, never markup
            CString line;
            line.Format(" (<a href=%s>Disclaimer</a>)", DisclaimerUrl().GetString());
            status.link = CHistoryListCtrl::EscapeText(rate) + line;
            status.hasLink = true;
            // line 6 now holds the disclaimer: a click on it must open that, not log on
            status.tokenLink = false;
            m_list->SetLinkNeedsToken(card, false);
        }
    }
    // The rate branch has cleared tokenLink, so its own setting is not undone here.
    if (status.tokenLink)
        m_list->SetLinkNeedsToken(card, true);
    m_list->SetStatus1(card, status.status1);
    m_list->SetStatus2(card, status.status2);
    // a link that went away with the status leaves the card too
    m_list->SetLinkLine(card, status.link);
    m_list->SetDuration(card, duration);
    m_list->SetTime(card, time);
    m_list->SetDetail1(card, detail1);
}

namespace {

bool IsTelephoneCall(int type)
{
    return type == 1 || type == 2 || type == 31;
}

} // namespace

// Gives names to listed telephone calls that have only a number, for instance after the contacts
// changed. A call that already has a name keeps it.
void CChildDlgActiveCalls::RefreshPartnerNames()
{
    for (int i = 0; i < GetCallCount(); ++i) {
        const int slot = GetCallIdAt(i);
        if (!IsTelephoneCall(m_sessions.GetSessionCallType(slot)))
            continue;
        CString number, name;
        m_sessions.GetSessionOtherParty(slot, number, name);
        if (!name.IsEmpty())
            continue;
        CString key;
        int contactType = 0;
        if (m_sessions.FindContactByNumber(number, m_host.GetCountryCode(), key, contactType) &&
            contactType == 2) {
            // The name goes to the session first, because RefreshCall builds the card's title from
            // what the session holds.
            m_sessions.SetSessionOtherPartyName(slot, key);
            RefreshCall(slot);
        }
    }
}

void CChildDlgActiveCalls::RenamePartner(const CString& oldName, const CString& newName)
{
    for (int i = 0; i < GetCallCount(); ++i) {
        const int slot = GetCallIdAt(i);
        CString number, name;
        m_sessions.GetSessionOtherParty(slot, number, name);
        // Without the test for an empty old name, every telephone call still without a name would
        // match and be renamed. Case is ignored: "anna" also finds "Anna".
        if (IsTelephoneCall(m_sessions.GetSessionCallType(slot)) && !oldName.IsEmpty() &&
            !newName.IsEmpty() && name.CompareNoCase(oldName) == 0)
            m_sessions.SetSessionOtherPartyName(slot, newName);
        // Cards whose session was not renamed are refreshed too, as their title can come from the
        // contact's display name.
        RefreshCall(slot);
    }
}

void CChildDlgActiveCalls::ToggleHold(int callId)
{
    // -1 is the id for no call, as GetSelectedCallId gives without a list.
    if (callId == -1)
        return;
    int direction = 0;
    if (m_sessions.IsSessionHeld(callId)) {
        // The whole list is checked before anything is changed, so a refusal leaves every call as
        // it was.
        for (int i = 0; i < GetCallCount(); ++i) {
            if (m_sessions.IsSessionStarting(GetCallIdAt(i), direction)) {
                m_host.MessageBox(m_hWnd, LoadTranslatedString(IDS_CANNOT_RESUME), MB_OK);
                return;
            }
        }
        // The other calls are put on hold before this one resumes, so that two listed calls do not
        // run side by side. With 3 talking and 5 held, toggling 5 holds 3 and then resumes 5.
        for (int i = 0; i < GetCallCount(); ++i) {
            if (GetCallIdAt(i) != callId)
                m_sessions.HoldSession(GetCallIdAt(i), true);
        }
        m_sessions.HoldSession(callId, false);
    } else if (!m_sessions.IsSessionStarting(callId, direction)) {
        // Reached only when the call is past its start; toggling a call that is still starting
        // does nothing.
        m_sessions.HoldSession(callId, true);
    }
}

// --- questions

int CChildDlgActiveCalls::GetCallCount() const
{
    return m_list != nullptr ? m_list->GetCount() : 0;
}

int CChildDlgActiveCalls::GetCallIdAt(int index) const
{
    // The index is a position in the list, so it may name another call once a card has been added
    // or removed.
    return m_list != nullptr ? m_list->GetItemCallId(m_list->GetItemAt(index)) : -1;
}

bool CChildDlgActiveCalls::ContainsCall(int callId) const
{
    return m_list != nullptr && m_list->FindCall(callId) != nullptr;
}

int CChildDlgActiveCalls::GetSelectedCount() const
{
    return m_list != nullptr ? m_list->GetSelectedCount() : 0;
}

bool CChildDlgActiveCalls::IsSelectedAt(int index) const
{
    return m_list != nullptr && m_list->IsItemSelected(m_list->GetItemAt(index));
}

int CChildDlgActiveCalls::CountActiveCalls()
{
    int count = 0;
    // Only listed calls are counted, and whether one is active is asked of its session, not read
    // from the card.
    for (int i = 0; i < GetCallCount(); ++i)
        count += m_sessions.IsSessionActive(GetCallIdAt(i)) ? 1 : 0;
    return count;
}

bool CChildDlgActiveCalls::HasActiveCall()
{
    return CountActiveCalls() > 0;
}

bool CChildDlgActiveCalls::HasActiveSelectedCall()
{
    for (int i = 0; i < GetCallCount(); ++i) {
        if (IsSelectedAt(i) && m_sessions.IsSessionActive(GetCallIdAt(i)))
            return true;
    }
    return false;
}

bool CChildDlgActiveCalls::IsCallActiveAt(int index)
{
    return m_sessions.IsSessionActive(GetCallIdAt(index));
}

CString CChildDlgActiveCalls::GetDisplayTextAt(int index)
{
    return m_sessions.GetSessionDisplayText(GetCallIdAt(index));
}

// A single selected call that rings inwards (direction 1) comes first, then the first such call in
// list order, else -1. With 2 and 6 ringing, selecting 6 alone gives 6; with nothing selected the
// answer is 2.
int CChildDlgActiveCalls::FindAnswerableCall()
{
    const auto ringsIncoming = [this](int slot) {
        int direction = 0;
        return m_sessions.IsSessionRinging(slot, direction) && direction == 1;
    };
    if (GetSelectedCount() == 1 && ringsIncoming(GetSelectedCallId()))
        return GetSelectedCallId();
    for (int i = 0; i < GetCallCount(); ++i) {
        if (ringsIncoming(GetCallIdAt(i)))
            return GetCallIdAt(i);
    }
    return -1;
}

int CChildDlgActiveCalls::GetSelectedCallId() const
{
    return m_list != nullptr ? m_list->GetItemCallId(m_list->GetFirstSelected()) : -1;
}

// --- menu and commands

HMENU CChildDlgActiveCalls::BuildCallMenu()
{
    // The commands in this menu are fitted to one call, so none or several selected give null, and
    // OnContextMenu shows the pane's general menu instead.
    if (GetSelectedCount() != 1)
        return nullptr;
    HMENU menu = LoadPopup(IDM_ACTIVE_CALLS_POPUP);
    if (menu == nullptr)
        return nullptr;
    m_host.TranslateMenu(menu, m_hWnd);
    const int call = GetSelectedCallId();
    int direction = 0;
    // Answer stays only for a ringing call whose direction is not 2, the outgoing one.
    if (!m_sessions.IsSessionRinging(call, direction) || direction == 2)
        ::RemoveMenu(menu, ID_CALL_ANSWER, MF_BYCOMMAND);
    // Hold is offered only for a connected call, with a check mark while it is held.
    if (m_sessions.IsSessionConnected(call))
        ::CheckMenuItem(menu, ID_CALL_HOLD,
                        MF_BYCOMMAND | (m_sessions.IsSessionHeld(call) ? MF_CHECKED : MF_UNCHECKED));
    else
        ::RemoveMenu(menu, ID_CALL_HOLD, MF_BYCOMMAND);
    ::RemoveMenu(menu,
                 m_sessions.CallHasSubSession(call) ? ID_CALL_ADD_CONFERENCE : ID_CALL_REMOVE_CONFERENCE,
                 MF_BYCOMMAND);
    // The caller owns the menu and must destroy it.
    return menu;
}

void CChildDlgActiveCalls::OnContextMenu(CWnd*, CPoint point)
{
    // The chosen command arrives as a WM_COMMAND message to this window, not as a return value, so
    // the menu can be destroyed as soon as tracking ends.
    HMENU menu = BuildCallMenu();
    if (menu == nullptr) {
        m_host.ShowPaneContextMenu(this, point);
        return;
    }
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
    ::DestroyMenu(menu);
}

void CChildDlgActiveCalls::OnAnswerCall()
{
    m_host.AnswerCall(GetSelectedCallId());
}

void CChildDlgActiveCalls::OnEndCall()
{
    if (m_list == nullptr)
        return;
    // Ending a call can remove its card at once; the walk then starts again
    // from the first selected card, and a call is ended only once.
    std::set<int32_t> ended;
    for (auto* card = m_list->GetFirstSelected(); card != nullptr; card = m_list->GetNextSelected(card)) {
        // The id is copied before the session is ended, since the card may be gone afterwards.
        const int32_t slot = card->callId;
        // insert reports false for an id already in the set, so a card met again after the walk
        // restarts is passed over.
        if (ended.insert(slot).second)
            m_sessions.EndSession(slot, kEndText, 1, 8000);
    }
}

void CChildDlgActiveCalls::OnHoldCall()
{
    ToggleHold(GetSelectedCallId());
}

void CChildDlgActiveCalls::OnAddToConference()
{
    // The connected call joins first, even when it is not selected, and the loop skips it so that
    // it is not added twice. With 3 connected and 3 and 5 selected, the order is 3, then 5.
    const int connected = m_sessions.FindConnectedCall();
    if (connected != -1)
        m_sessions.AddCallToConference(connected);
    if (m_list == nullptr)
        return;
    for (auto* card = m_list->GetFirstSelected(); card != nullptr; card = m_list->GetNextSelected(card)) {
        if (card->callId != connected)
            m_sessions.AddCallToConference(card->callId);
    }
}

void CChildDlgActiveCalls::OnRemoveFromConference()
{
    if (m_list == nullptr)
        return;
    // Unlike adding, this touches only the selected calls.
    for (auto* card = m_list->GetFirstSelected(); card != nullptr; card = m_list->GetNextSelected(card))
        m_sessions.RemoveCallFromConference(card->callId);
}

void CChildDlgActiveCalls::OnListDblClk(NMHDR*, LRESULT* result)
{
    ToggleHold(GetSelectedCallId());
    *result = 0;
}

// --- messages

void CChildDlgActiveCalls::OnTimer(UINT_PTR id)
{
    // Hidden meters are not updated, but the stop check further down still runs on each tick.
    if (id == kLevelTimer && m_speaker != nullptr && ::IsWindow(m_speaker->m_hWnd) &&
        m_speaker->IsWindowVisible()) {
        // Both start at the floor, so a call that ended or gives no levels lets the meters drop
        // instead of freezing at the last value.
        double speaker = kLevelFloor, microphone = kLevelFloor;
        const int call = m_sessions.FindConnectedCall();
        float levels[4] = {};
        if (call != -1 && m_sessions.IsSessionActive(call) &&
            m_sessions.GetSessionAudioLevels(call, levels)) {
            // trunc cuts the fraction towards zero: -23.7 is shown as -23. Of the four levels,
            // index 3 feeds the speaker meter and index 1 the microphone meter.
            speaker = std::trunc(levels[3]);
            microphone = std::trunc(levels[1]);
        }
        m_speakerLevel = speaker;
        m_micLevel = microphone;
        m_speaker->SetValue(speaker);
        if (m_microphone != nullptr)
            m_microphone->SetValue(microphone);
    }
    // the floor has been shown: nothing moves the meters until the next call
    if (id == kLevelTimer && GetCallCount() == 0) {
        UiKillTimer(m_hWnd, kLevelTimer);
        // Cleared together with the timer; otherwise FollowLevels would take the timer as running
        // and the next call would have still meters.
        m_levelsFollowed = false;
    }
    CSkinDialog::OnTimer(id);
}

// Serves both scroll handlers, so the slider works whether it lies or stands. The position is read
// from the control, because the one in a scroll message is valid only while the thumb is dragged
// or released. Other scroll bars are ignored.
void CChildDlgActiveCalls::Slider(CScrollBar* bar)
{
    CWnd* slider = GetSkinControl("ActiveCalls.Volume");
    if (slider != nullptr && bar != nullptr && bar->m_hWnd == slider->m_hWnd)
        m_host.ApplyVolumeSlider(static_cast<int>(slider->SendMessage(TBM_GETPOS)));
}

void CChildDlgActiveCalls::OnHScroll(UINT code, UINT position, CScrollBar* bar)
{
    Slider(bar);
    CSkinDialog::OnHScroll(code, position, bar);
}

void CChildDlgActiveCalls::OnVScroll(UINT code, UINT position, CScrollBar* bar)
{
    Slider(bar);
    CSkinDialog::OnVScroll(code, position, bar);
}

void CChildDlgActiveCalls::OnShowWindow(BOOL show, UINT status)
{
    CSkinDialog::OnShowWindow(show, status);
    if (show)
        FollowLevels();
    // The focus goes to the list only when the host reports another window in the foreground;
    // otherwise it stays where it is.
    if (show && m_list != nullptr && m_host.IsOtherWindowInForeground())
        m_list->SetFocus();
}

// Built anew for each use, so the user name and language are those of the moment. GetString is
// needed because Format takes its arguments as plain variadic values.
CString CChildDlgActiveCalls::DisclaimerUrl() const
{
    CString url;
    url.Format("%s/disclaimer/?username=%s&language=%d", m_host.GetWebsiteUrl().GetString(),
               m_sessions.CurrentUserName().GetString(), m_host.GetLanguageCode16());
    return url;
}

LRESULT CChildDlgActiveCalls::OnOpenDisclaimer(WPARAM, LPARAM)
{
    // The address is made again here and not taken from the clicked link, so the message needs no
    // parameters.
    m_host.OpenUrlWithLanguage(DisclaimerUrl());
    return 0;
}
