/*
 * Runs the add-contact window as a small state machine around m_page, m_pending, the busy bar and
 * the watchdog timer. Open resets the two child pages and sizes the window to the phone page. The
 * pages call back into StartSearch, StopSearch and AddPhoneContact, which send kernel requests,
 * and the answers return as window messages matched against m_pending. Search answers fill the
 * results pane until one without users ends the search. While the pane is visible the window can
 * be resized through m_resizer; otherwise its size is fixed by the group box of the current page.
 */
#include "dialogs/contacts/AddContactDlg.h"

#include <memory>

#include "app/TalvaneApp.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "kernel/ContactRecord.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

// Client pixels left free below the lowest item when the window height is computed.
constexpr int kBottomMargin = 15;
constexpr const char* kPlaceName = "AddContact";

} // namespace

BEGIN_MESSAGE_MAP(CAddContactV4Dlg, CDialog)
ON_MESSAGE(CAddContactV4Dlg::kSearchAnswer, &CAddContactV4Dlg::OnSearchAnswer)
ON_MESSAGE(CAddContactV4Dlg::kAddAnswer, &CAddContactV4Dlg::OnAddAnswer)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_GETMINMAXINFO()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_BN_CLICKED(IDC_ADD_PSTN_RADIO, &CAddContactV4Dlg::OnPstnRadio)
ON_BN_CLICKED(IDC_ADD_P2P_RADIO, &CAddContactV4Dlg::OnP2PRadio)
END_MESSAGE_MAP()

CAddContactV4Dlg::CAddContactV4Dlg(CWnd* owner, const TContactLinks& links)
    : m_pstn(*this, links), m_p2p(*this, links), m_results(links), m_owner(owner), m_links(links)
{
}

// The window is destroyed here, while the members are still alive, because OnDestroy uses the
// results pane, the busy bar and the pending transaction.
CAddContactV4Dlg::~CAddContactV4Dlg()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
}

// Runs once per window creation. Pages and results pane must exist before the resizer is given
// their handles, and the radio template must be read before translation replaces it.
BOOL CAddContactV4Dlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CTalvaneApp::SetDialogIcons(m_hWnd);
    CRect group;
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_ADD_RADIO_GROUP), &group);
    ScreenToClient(&group);
    CRect client;
    GetClientRect(&client);
    // Both pages take the same place, two pixels below the radio group and as wide as the client
    // area. They stay hidden until ShowPage picks one.
    for (CChildDialog* page : {static_cast<CChildDialog*>(&m_pstn), static_cast<CChildDialog*>(&m_p2p)}) {
        page->Create(page == &m_pstn ? IDD_ADD_CONTACT_PSTN : IDD_ADD_CONTACT_P2P, this);
        CRect r;
        // These are screen coordinates, which is harmless because just the height is taken from
        // them.
        page->GetWindowRect(&r);
        page->SetWindowPos(nullptr, 0, group.bottom + 2, client.Width(), r.Height(),
                           SWP_NOZORDER | SWP_NOACTIVATE);
        page->ShowWindow(SW_HIDE);
    }
    m_results.Create(this, IDC_RESULTS_PANE);
    CRect area;
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_ADD_RESULTS_FRAME), &area);
    ScreenToClient(&area);
    // The frame control in the template acts as a placeholder: the pane takes over its rectangle,
    // converted to client coordinates.
    m_results.SetWindowPos(nullptr, area.left, area.top, area.Width(), area.Height(),
                           SWP_NOZORDER | SWP_NOACTIVATE);
    m_results.ShowWindow(SW_HIDE);

    AttachSearchIndicator(this, m_busy, m_searching);
    // the busy bar and its text sit on the user page's frame
    for (int id : {IDC_BUSY_BAR, IDC_SEARCHING_TEXT}) {
        ::SetWindowPos(::GetDlgItem(m_hWnd, id), HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_HIDE);
    }

    m_resizer.Attach(m_hWnd);
    for (int id :
         {IDC_ADD_PSTN_RADIO, IDC_ADD_P2P_RADIO, IDC_ADD_RADIO_GROUP, IDC_BUSY_BAR, IDC_SEARCHING_TEXT})
        m_resizer.SetAnchor(id, 3, 3);
    // Needs real window handles, so it has to follow the creation of the pages and the pane.
    m_resizer.SetAnchorWnd(m_pstn.m_hWnd, 3, 3);
    m_resizer.SetAnchorWnd(m_p2p.m_hWnd, 3, 3);
    m_resizer.SetAnchorWnd(m_results.m_hWnd, 6, 6);
    EnableRadios(true);
    if (!RestoreDialogPosition(m_hWnd, kPlaceName))
        CenterWindow();
    // Keep the untranslated text, with its %s, before the next two calls overwrite it.
    // ApplyLanguage puts it back to translate it into another language.
    m_userRadioTemplate = GetItemText(IDC_ADD_P2P_RADIO);
    TranslateWindowTexts(this, true);
    ShowUserRadioText();
    // The width at creation becomes both the minimum and the maximum width in OnGetMinMaxInfo
    // while no results are shown.
    CRect window;
    GetWindowRect(&window);
    m_fixedWidth = window.Width();
    return TRUE;
}

// Returns at most 511 characters; a longer text is cut to fit the buffer with its terminator.
CString CAddContactV4Dlg::GetItemText(int id) const
{
    char text[512] = {};
    ::GetDlgItemTextA(m_hWnd, id, text, sizeof(text));
    return text;
}

// Uses the radio's present text as the format, so the control must hold the template with %s at
// the call. A text such as "Find a %s user" gets the product name in place of %s; afterwards the
// placeholder is gone, and another call needs the template restored first.
void CAddContactV4Dlg::ShowUserRadioText()
{
    CString radio;
    radio.Format(CString(GetItemText(IDC_ADD_P2P_RADIO)), m_links.shell->GetProductName().GetString());
    ::SetDlgItemTextA(m_hWnd, IDC_ADD_P2P_RADIO, radio);
}

// Before the window exists there is nothing to do, since OnInitDialog translates at creation.
void CAddContactV4Dlg::ApplyLanguage()
{
    if (m_hWnd == nullptr)
        return;
    // the radio shows the product's name: the template's text is the one to translate
    ::SetDlgItemTextA(m_hWnd, IDC_ADD_P2P_RADIO, m_userRadioTemplate);
    TranslateWindowTexts(this, true);
    ShowUserRadioText();
    m_p2p.ApplyLanguage();
    m_pstn.ApplyLanguage();
    // Put the bold and colours of the markers and notes back on after their texts were translated.
    m_pstn.ApplyMarkerStyle();
    // the instructions come from the string table at each opening
    m_p2p.SetInstruction(m_links.shell->LoadText(IDS_USER_PAGE_INSTRUCTION));
    // Zero means there was no opening yet, so there is no instruction to reload.
    if (m_pstnInstructionId != 0)
        m_pstn.SetInstruction(m_links.shell->LoadText(m_pstnInstructionId));
    m_results.ApplyLanguage();
}

// Each opening starts over on the phone page with fresh presets, whatever the last one left. If
// the window can't be created, the call returns without touching the pages, whose controls would
// not exist.
void CAddContactV4Dlg::Open(const CString& number, const CString& name, uint32_t group1, uint32_t group2)
{
    if (m_hWnd == nullptr && !Create(IDD_ADD_CONTACT, m_owner))
        return;
    ShowPage(0);
    ::CheckRadioButton(m_hWnd, IDC_ADD_PSTN_RADIO, IDC_ADD_P2P_RADIO, IDC_ADD_PSTN_RADIO);
    m_p2p.SetInstruction(m_links.shell->LoadText(IDS_USER_PAGE_INSTRUCTION));
    const TAddContactOpening opening = AddContactOpening(m_links.owner->TakeAddContactHint());
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ADD_P2P_RADIO), opening.userPageEnabled ? TRUE : FALSE);
    // Remembered so that ApplyLanguage can load the same instruction in another language.
    m_pstnInstructionId = opening.instructionId;
    m_pstn.SetInstruction(m_links.shell->LoadText(opening.instructionId));
    m_forwardMode = opening.forwardMode;

    m_results.ShowWindow(SW_HIDE);
    m_pstn.SetPreset(number, name, group1, group2, m_links.owner->GetCurrentCountry());
    m_p2p.SetSearchText(name);
    SizeForPage(false);
    if (!RestoreDialogPosition(m_hWnd, kPlaceName))
        CenterWindow();
    ShowWindow(SW_SHOW);
    // Sized again now that the window is visible, because OnGetMinMaxInfo applies its limits to a
    // visible window only.
    SizeForPage(false);
}

// Returns whether the user could see the window. OnClose also runs for a window already hidden, so
// the reset and the notice to the owner happen then too.
bool CAddContactV4Dlg::CloseIfOpen()
{
    if (m_hWnd == nullptr)
        return false;
    const bool visible = IsWindowVisible() != FALSE;
    OnClose();
    return visible;
}

// Just stores the target. OnAddAnswer checks at delivery time that the window still exists, and
// uses it in forward mode only.
void CAddContactV4Dlg::SetForwardTarget(HWND window, UINT message)
{
    m_forwardWindow = window;
    m_forwardMessage = message;
}

void CAddContactV4Dlg::EnableRadios(bool enable)
{
    for (int id : {IDC_ADD_PSTN_RADIO, IDC_ADD_P2P_RADIO})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), enable ? TRUE : FALSE);
}

// The busy bar's running state is also what IsSearching reports, so this call switches the
// searching state as well as the display.
void CAddContactV4Dlg::ShowBusy(bool show)
{
    if (show) {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_BUSY_BAR), SW_SHOW);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SEARCHING_TEXT), SW_SHOW);
        m_busy.Reset();
        m_busy.Start();
        return;
    }
    if (m_busy.IsRunning())
        m_busy.Stop();
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_BUSY_BAR), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SEARCHING_TEXT), SW_HIDE);
}

// Decides whether the window may be resized: the size limits, layout, grip painting, cursor and
// mouse handling all ask it.
bool CAddContactV4Dlg::ResultsShown() const
{
    return m_page == 1 && m_results.m_hWnd != nullptr && m_results.IsWindowVisible();
}

// Gives the bottom edge of a control in this dialog's client coordinates, whether the control sits
// on a page or, with a null page, on the dialog itself. Going through screen coordinates makes the
// page's own offset count.
int CAddContactV4Dlg::BottomBelow(int id, CWnd* page) const
{
    CRect r;
    ::GetWindowRect(page != nullptr ? ::GetDlgItem(page->m_hWnd, id) : ::GetDlgItem(m_hWnd, id), &r);
    POINT corner{r.right, r.bottom};
    ::ScreenToClient(m_hWnd, &corner);
    return corner.y;
}

// Fits the height to the current page, or to the results pane, and keeps width and position. With
// a lowest edge at 300, a margin of 15 and a window 40 higher than its client area, the window
// becomes 355 high.
void CAddContactV4Dlg::SizeForPage(bool withResults)
{
    int bottom = 0;
    if (m_page == 1 && withResults) {
        CRect pane;
        m_results.GetWindowRect(&pane);
        ScreenToClient(&pane);
        bottom = pane.bottom;
    } else if (m_page == 1) {
        bottom = BottomBelow(IDC_P2P_GROUP, &m_p2p);
    } else {
        bottom = BottomBelow(IDC_PSTN_GROUP, &m_pstn);
    }
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // Height of everything outside the client area, needed because SetWindowPos takes the outer
    // size.
    const int frame = window.Height() - client.Height();
    // the layout made here is the resizer's new starting point
    m_sizing = true;
    // SetWindowPos sends WM_SIZE before it returns. With m_sizing set, OnSize leaves the controls
    // alone, so a change of page does not stretch them.
    SetWindowPos(nullptr, 0, 0, window.Width(), bottom + kBottomMargin + frame,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_sizing = false;
    m_resizer.Refresh();
}

// Page 0 is the phone page; any other value shows the user page. m_page is set first because
// SizeForPage reads it to choose the group box to measure.
void CAddContactV4Dlg::ShowPage(int page)
{
    m_page = page;
    SizeForPage(false);
    m_pstn.HideInfo();
    CChildDialog& shown = page == 0 ? static_cast<CChildDialog&>(m_pstn) : static_cast<CChildDialog&>(m_p2p);
    CChildDialog& hidden = page == 0 ? static_cast<CChildDialog&>(m_p2p) : static_cast<CChildDialog&>(m_pstn);
    hidden.ShowWindow(SW_HIDE);
    shown.ShowWindow(SW_SHOW);
    ::SetFocus(::GetDlgItem(shown.m_hWnd, page == 0 ? IDC_PSTN_FIRST_NAME : IDC_P2P_SEARCH_TEXT));
}

void CAddContactV4Dlg::OnPstnRadio()
{
    if (!IsWindowVisible())
        return;
    // Found users are dropped on leaving, so a later return to the user page starts without old
    // rows.
    m_results.ClearResults();
    m_results.ShowResults(false);
    m_results.ShowWindow(SW_HIDE);
    ShowPage(0);
}

void CAddContactV4Dlg::OnP2PRadio()
{
    if (!IsWindowVisible())
        return;
    m_results.ClearResults();
    m_results.ShowWindow(SW_HIDE);
    ShowPage(1);
}

// Refuses before changing any state when the client is not logged on. Otherwise it clears the old
// results, locks the radios so the page can't change, and sends the request. True means the
// request was sent, not that anything was found.
bool CAddContactV4Dlg::StartSearch(IESearchInfoV2 criteria)
{
    if (!m_links.kernel->IsLoggedOn()) {
        m_links.shell->ShowMessage(m_hWnd, m_links.shell->LoadText(IDS_CLIENT_NOT_LOGGED_ON), nullptr, MB_OK);
        return false;
    }
    // Kept for the end of the search, where the text is tested as an e-mail address, quoted in the
    // not-found text or used for an invitation.
    m_lastSearch = criteria.searchText;
    m_results.ShowResults(false);
    m_results.ClearResults();
    EnableRadios(false);
    m_results.ShowWindow(SW_HIDE);
    ::CheckRadioButton(m_hWnd, IDC_ADD_PSTN_RADIO, IDC_ADD_P2P_RADIO, IDC_ADD_P2P_RADIO);
    ShowPage(1);
    if (!m_busy.IsRunning())
        ShowBusy(true);
    // The kernel gets the address of m_pending; OnSearchAnswer compares each answer's transaction
    // with that member.
    m_links.kernel->SendSearchRequest(m_hWnd, kSearchAnswer, &m_pending, criteria);
    SetTimer(kWatchdogTimer, m_watchdogMs, nullptr);
    return true;
}

// Common end for a stopped, timed-out, refused or failed search. The busy bar and timer stop
// before the page is told, because the page may open a message box and the watchdog must not fire
// behind it. SendMessage waits for the page, so the radios come back after that box is closed.
// With clearNumber, later answers carrying the old transaction number no longer match.
void CAddContactV4Dlg::EndSearch(bool failed, bool clearNumber)
{
    ShowBusy(false);
    KillTimer(kWatchdogTimer);
    if (m_pending != 0 && m_links.kernel->IsRequestPending(m_pending))
        m_links.kernel->CancelRequest(m_pending);
    if (clearNumber)
        m_pending = 0;
    m_p2p.SendMessage(CAddContactPageP2P::kSearchEnded, failed ? 1 : 0, 0);
    EnableRadios(true);
}

void CAddContactV4Dlg::StopSearch()
{
    EndSearch(false, true);
}

void CAddContactV4Dlg::OnTimer(UINT_PTR id)
{
    // Silence from the service counts as a failure. EndSearch kills the timer, so it does not
    // repeat.
    if (id == kWatchdogTimer)
        EndSearch(true, true);
}

// Handles one answer of a search, of which there can be several. The high word of wParam is the
// transaction and the low word an event code: 0x00120000 is event 0 of transaction 18. The
// unique_ptr frees the payload on each return path.
LRESULT CAddContactV4Dlg::OnSearchAnswer(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const uint16_t transaction = static_cast<uint16_t>((wParam >> 16) & 0xFFFF);
    const int event = static_cast<int>(wParam & 0xFFFF);
    if (transaction != m_pending) {
        ShowBusy(false);
        return 0;
    }
    if (event != 0) {
        EndSearch(true, true);
        return 0;
    }
    // A null payload counts as having no result, so it is not dereferenced below.
    const bool hasResult = message && message->IsPresent(EIe::ResultV1);
    if (!hasResult || message->m_ResultV1.code != 1) {
        // a refused search ends without a word
        EndSearch(false, false);
        return 0;
    }
    // Builds one result row. A null info means the user stands in the message itself and not in a
    // list. The release leaves the pane as the holder of the record.
    auto add = [&](const IEUserInfoV2* info) {
        auto contact = std::make_unique<CContactRecord>();
        CContactRecord::FromMessage(*message, contact.get(), info);
        m_results.ShowResults(true);
        SizeForPage(false);
        m_results.AddResult(contact.release());
    };
    // Users in an answer mean the search is still going on. Restarting the watchdog makes it
    // measure the gap between answers, not the whole search: with 20 seconds, answers at 15 and 30
    // seconds keep it alive until 50.
    if (message->IsListPresent(EIe::UserInfoV2) || message->IsPresent(EIe::UserInfoV2)) {
        KillTimer(kWatchdogTimer);
        if (message->IsListPresent(EIe::UserInfoV2)) {
            for (const IEUserInfoV2& info : message->m_UserInfoV2List)
                add(&info);
        } else {
            add(nullptr);
        }
        SetTimer(kWatchdogTimer, m_watchdogMs, nullptr);
        EnableRadios(true);
        return 0;
    }
    // An answer without users closes the search. What the user sees now depends on the limit flag,
    // the number of rows collected and whether the text was an e-mail address.
    ShowBusy(false);
    m_links.kernel->CancelRequest(m_pending);
    KillTimer(kWatchdogTimer);
    const bool isAddress = m_links.shell->IsValidEmailAddress(m_lastSearch);
    switch (DecideSearchEnd(message->m_ResultV1.value == 1, m_results.GetResultCount(), isAddress)) {
    case ESearchEnd::LimitReached:
        SizeForPage(false);
        m_links.shell->ShowMessage(m_hWnd, m_links.shell->LoadText(IDS_SEARCH_LIMIT), nullptr,
                                   MB_ICONEXCLAMATION);
        break;
    case ESearchEnd::ShowResults:
        m_results.ShowResults(true);
        SizeForPage(true);
        break;
    case ESearchEnd::InviteAddress:
        SizeForPage(false);
        m_results.ShowWindow(SW_HIDE);
        m_links.owner->InviteAddress(m_lastSearch);
        break;
    case ESearchEnd::NoResultsText:
        // The typed text is escaped because it goes into a text with markup, where a typed "<b>"
        // would otherwise count as a tag. An empty search gets a text that quotes nothing.
        m_results.SetNoResultsText(
            m_lastSearch.IsEmpty()
                ? m_links.shell->LoadText(IDS_NO_CONTACTS_FOUND)
                : m_links.shell->FormatText(IDS_CONTACT_NOT_FOUND, EscapeHtml(m_lastSearch)));
        SizeForPage(true);
        break;
    }
    m_p2p.SendMessage(CAddContactPageP2P::kSearchEnded, 0, 0);
    EnableRadios(true);
    return 0;
}

// Checks the numbers before sending. Hidden and blank rows are skipped; the first bad number gets
// the focus and a hint, and false tells the page to keep its Add button. True means just that the
// request went out; OnAddAnswer receives the outcome.
bool CAddContactV4Dlg::AddPhoneContact(CContactRecord contact)
{
    if (!m_links.kernel->IsLoggedOn()) {
        m_links.shell->ShowMessage(m_hWnd, m_links.shell->LoadText(IDS_CLIENT_NOT_LOGGED_ON), nullptr, MB_OK);
        return false;
    }
    const int country = m_links.owner->GetCurrentCountry();
    for (int row = 0; row < CContactRecord::kNumbers; ++row) {
        CWnd* edit = m_pstn.VisibleNumberEdit(row);
        if (edit == nullptr)
            continue;
        char text[64] = {};
        ::GetWindowTextA(edit->m_hWnd, text, sizeof(text));
        if (text[0] == '\0' || m_links.shell->IsValidPhoneNumber(text, country, true))
            continue;
        edit->SetFocus();
        m_pstn.Info().ShowTextAtWindow(edit, 100, m_links.shell->LoadText(IDS_BAD_PHONE_NUMBER));
        return false;
    }
    // Locked until OnAddAnswer or OnClose enables them again.
    EnableRadios(false);
    m_links.kernel->AddContact(m_hWnd, kAddAnswer, &m_pending, contact);
    return true;
}

// Hides the dialog first, then passes wParam and lParam on unchanged. The receiver takes over the
// payload, so it must not be deleted here.
LRESULT CAddContactV4Dlg::OnAddAnswer(WPARAM wParam, LPARAM lParam)
{
    if (m_hWnd != nullptr)
        CloseIfOpen();
    // without a target the answer must not be lost (nor its payload leaked)
    if (m_forwardMode && m_forwardWindow != nullptr && ::IsWindow(m_forwardWindow))
        ::SendMessageA(m_forwardWindow, m_forwardMessage, wParam, lParam);
    else
        m_links.owner->OnAddContactAnswer(wParam, lParam);
    EnableRadios(true);
    return 0;
}

// Resets the dialog for its next opening and hides it. The base handler is not called, so the
// window and its pages survive. A request still pending is cancelled, and the owner is told last,
// when the state is already clean.
void CAddContactV4Dlg::OnClose()
{
    KillTimer(kWatchdogTimer);
    ShowPage(0);
    m_lastSearch.Empty();
    m_pstn.HideInfo();
    m_results.ShowResults(false);
    m_results.ClearResults();
    if (m_pending != 0 && m_links.kernel->IsRequestPending(m_pending))
        m_links.kernel->CancelRequest(m_pending);
    ShowWindow(SW_HIDE);
    SaveDialogPosition(m_hWnd, kPlaceName);
    EnableRadios(true);
    ShowBusy(false);
    m_links.owner->EndChildDialog();
}

// Requests name this window as the receiver of their answers, so a pending one is cancelled before
// the handle goes. The position is saved here too, while the window can still be measured.
void CAddContactV4Dlg::OnDestroy()
{
    if (m_pending != 0 && m_links.kernel->IsRequestPending(m_pending))
        m_links.kernel->CancelRequest(m_pending);
    KillTimer(kWatchdogTimer);
    m_results.ClearResults();
    SaveDialogPosition(m_hWnd, kPlaceName);
    ShowBusy(false);
    CDialog::OnDestroy();
}

// Without results, minimum and maximum are equal and the window can't be resized. With results
// there is just a minimum: for a group bottom of 300 and a frame of 40, the height is fixed at 355
// without results and at least 400 with them.
void CAddContactV4Dlg::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // Hidden windows are left to the system's limits, which also covers messages sent during
    // creation.
    if (m_hWnd == nullptr || !IsWindowVisible())
        return;
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    const int frame = window.Height() - client.Height();
    if (ResultsShown()) {
        CRect group;
        ::GetWindowRect(::GetDlgItem(m_p2p.m_hWnd, IDC_P2P_GROUP), &group);
        info->ptMinTrackSize.x = group.Width() + (window.Width() - client.Width());
        info->ptMinTrackSize.y = BottomBelow(IDC_P2P_GROUP, &m_p2p) + 4 * kBottomMargin + frame;
        return;
    }
    const int height =
        (m_page == 1 ? BottomBelow(IDC_P2P_GROUP, &m_p2p) : BottomBelow(IDC_PSTN_GROUP, &m_pstn)) +
        kBottomMargin + frame;
    info->ptMinTrackSize.y = info->ptMaxTrackSize.y = height;
    info->ptMaxTrackSize.x = m_fixedWidth;
    info->ptMinTrackSize.x = m_fixedWidth;
}

void CAddContactV4Dlg::OnSize(UINT, int, int)
{
    if (ResultsShown() && !m_sizing)
        m_resizer.Layout();
}

void CAddContactV4Dlg::OnPaint()
{
    // The standard painting comes first, so that what the resizer draws lies on top.
    CDialog::Default();
    if (ResultsShown())
        m_resizer.OnPaint();
}

BOOL CAddContactV4Dlg::OnSetCursor(CWnd* window, UINT hitTest, UINT message)
{
    // The resizer may choose the cursor first; TRUE keeps the default handling from replacing it.
    if (ResultsShown() && m_resizer.OnSetCursor())
        return TRUE;
    return CDialog::OnSetCursor(window, hitTest, message);
}

void CAddContactV4Dlg::OnLButtonDown(UINT flags, CPoint point)
{
    if (ResultsShown())
        m_resizer.OnLButtonDown(point.x, point.y);
    CDialog::OnLButtonDown(flags, point);
}
