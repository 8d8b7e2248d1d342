/*
 * Runs a start pane whose account link opens a web page and whose balance lines count themselves
 * down. A click or a prepare message registers a GUID through the host; the reply comes back as a
 * window message, builds the auto-logon address and opens it if an open was asked for, while a
 * timer falls back to the plain address. The user name, GUID, action and transaction number kept
 * in the members tie a reply to its request. Separately, UpdateBalance turns the host's account
 * state into texts, and the two countdown timers change that state and call it again. The host
 * must be set before the window is created.
 */
#include "panes/ChildDlgStart.h"

#include <ctime>

#include "controls/WindowTranslation.h"
#include "framework/Dc.h"
#include "panes/HistoryPanesHost.h"
#include "panes/HistoryPanesRes.h"
#include "panes/PaneTexts.h"
#include "skin/SkinDraw.h"
#include "skin/SkinManager.h"

namespace {

constexpr int kAnswerType = 132;
constexpr double kHeaderScale = 1.3;
constexpr LONG kHeaderWeight = 550;
constexpr COLORREF kLinkBlue = RGB(0, 0, 255); // the links' own colour

} // namespace

BEGIN_MESSAGE_MAP(CSkinnedHyperLink, CMyHyperLink)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

HBRUSH CSkinnedHyperLink::CtlColor(CDC* pDC, UINT type)
{
    // the link draws transparently: the skin's background goes under it first
    if (CWnd* parent = GetParent())
        PaintParentBackground(m_hWnd, pDC->m_hDC, parent->m_hWnd);
    return CMyHyperLink::CtlColor(pDC, type);
}

BEGIN_MESSAGE_MAP(CChildDlgStart, CSkinDialog)
ON_WM_CLOSE()
ON_WM_TIMER()
ON_MESSAGE(WM_HYPERLINK_CLICKED, &CChildDlgStart::OnLinkClicked)
ON_MESSAGE(CChildDlgStart::kReplyMessage, &CChildDlgStart::OnReply)
ON_MESSAGE(CChildDlgStart::kPrepareMessage, &CChildDlgStart::OnPrepare)
END_MESSAGE_MAP()

CChildDlgStart::CChildDlgStart(CWnd* parent) : CSkinDialog(IDD_HP_START, false, parent) {}

// The window is destroyed here, while the members and this class's handlers still exist, so
// messages sent during the teardown find a whole object.
CChildDlgStart::~CChildDlgStart()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
}

void CChildDlgStart::LoadSkinImages(CSkinManager& manager)
{
    GetImageList().LoadFromSkin(manager, this, "skin/view/view", "Start");
    ApplyTextColours(manager);
}

// The main view's text colour decides for the whole page: when the skin doesn't name one, the
// title, body and link colours aren't looked up at all, and the system's text colour and the blue
// links are used. Otherwise a colour missing for one kind of text falls back to the main view's,
// or to blue for links.
void CChildDlgStart::ApplyTextColours(CSkinManager& manager)
{
    SkinColor view = 0;
    const bool themed = manager.GetColor("skin/view", "MainView", "textcolor", &view);
    auto colour = [&](const char* tag, const char* id, COLORREF fallback) {
        SkinColor c = 0;
        return themed && manager.GetColor(tag, id, "textcolor", &c) ? COLORREF(c) : fallback;
    };
    const COLORREF text = themed ? COLORREF(view) : ::GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF headers = colour("skin/view/view/static", "start.title", text);
    const COLORREF body = colour("skin/view/view/static", "start.account", text);
    const COLORREF links = colour("skin/view/view/hyperlink", "start.link", kLinkBlue);
    m_accountHeader.SetTextColor(headers);
    m_contactsHeader.SetTextColor(headers);
    for (CSkinStaticV2* line : {&m_count, &m_credit, &m_expiration})
        line->SetTextColor(body);
    m_link.SetTextColor(links);
    m_buyLink.SetTextColor(links);
    // The colours can be set before the window exists; only an existing one needs repainting.
    if (m_hWnd)
        Invalidate();
}

BOOL CChildDlgStart::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_link.SubclassDlgItem(IDC_HP_START_LINK, this);
    m_buyLink.SubclassDlgItem(IDC_HP_START_BUY, this);
    m_count.SubclassDlgItem(IDC_HP_START_COUNT, this);
    m_credit.SubclassDlgItem(IDC_HP_START_CREDIT, this);
    m_expiration.SubclassDlgItem(IDC_HP_START_EXPIRATION, this);
    m_accountHeader.SubclassDlgItem(IDC_HP_START_ACCOUNT, this);
    m_contactsHeader.SubclassDlgItem(IDC_HP_START_CONTACTS, this);

    LOGFONTA font{};
    if (CFont* dialogFont = GetDlgItem(IDC_HP_START_ACCOUNT)->GetFont())
        dialogFont->GetLogFont(&font);
    // Scaling keeps the sign of the height, which for a font measured by character height is
    // negative: -10 becomes -13. The cast drops the fraction, so -11 gives -14.
    font.lfHeight = static_cast<LONG>(font.lfHeight * kHeaderScale);
    font.lfWeight = kHeaderWeight;
    // The font is a member because a control only borrows the font it is given; it has to live as
    // long as the two headers use it.
    if (m_headerFont.CreateFontIndirect(&font)) {
        GetDlgItem(IDC_HP_START_ACCOUNT)->SetFont(&m_headerFont);
        GetDlgItem(IDC_HP_START_CONTACTS)->SetFont(&m_headerFont);
    }
    // A new window has its links where the dialog template puts them, so the shift recorded for an
    // earlier window no longer holds.
    m_openRequested = m_linksMoved = false;
    m_transaction = 0;
    // An empty user name takes the logged-off branch, which clears any pending request and gives
    // the link its first address.
    ShowAccountPage(CString(), CString(), 0);
    m_buyLink.ShowWindow(SW_HIDE);
    return TRUE;
}

BOOL CChildDlgStart::PreTranslateMessage(MSG* message)
{
    if (message->message == WM_KEYDOWN && m_host != nullptr && m_host->HandleDialKey(*message))
        return TRUE;
    return CSkinDialog::PreTranslateMessage(message);
}

void CChildDlgStart::ShowContactCount(int total, int online)
{
    m_count.SetWindowText(FormatPaneText(619, total, online));
}

// --- account page

CString CChildDlgStart::PlainAddress() const
{
    return AccountPageAddress(m_host ? m_host->WebsiteUrl() : CString(), m_userName);
}

// Logged off or without a name, this drops the pending mark and the stored user. Otherwise it
// stores the user and action that the next request will use.
void CChildDlgStart::ShowAccountPage(const CString& userName, const CString& text, int action)
{
    if (m_host == nullptr)
        return;
    m_link.SetFlag(true);
    if (!m_host->IsLoggedOn() || userName.IsEmpty()) {
        m_requestPending = false;
        m_userName.Empty();
        m_link.SetUrl(AccountPageAddress(m_host->WebsiteUrl(), userName));
        return;
    }
    // While a GUID is on its way, the name and action must stay as they were, since the reply
    // builds the address from them.
    if (m_requestPending)
        return;
    m_userName = userName;
    m_action = action;
    m_text = text;
    if (!m_openRequested && m_action != 0)
        RecordAction();
}

// An action without a name leaves no record. One marked "always" is written each time, the others
// only while their value doesn't exist yet.
void CChildDlgStart::RecordAction()
{
    bool always = false;
    const char* name = AutoLogonActionName(m_action, &always);
    if (name == nullptr || m_host == nullptr)
        return;
    if (always || !m_host->AutoLogonValueExists(name))
        m_host->WriteAutoLogonValue(name);
}

// Returns true only when a request was sent, and the callers use the plain address otherwise. The
// new GUID goes into a local first, so a call refused because a request is pending leaves the GUID
// of that request untouched.
bool CChildDlgStart::RequestGuid()
{
    if (m_userName.IsEmpty() || m_host == nullptr)
        return false;
    CString guid;
    if (!m_host->CreateGuid(guid) || m_requestPending) {
        m_link.SetFlag(false);
        return false;
    }
    m_guid = guid;
    m_requestPending = true;
    m_host->SendAutoLogonGuid(m_hWnd, kReplyMessage, &m_transaction, m_guid);
    m_link.SetFlag(true);
    // Limits the wait to seven seconds; setting the same timer id again for a later request starts
    // the wait afresh.
    SetTimer(kReplyTimer, kReplyWaitMs);
    return true;
}

LRESULT CChildDlgStart::OnLinkClicked(WPARAM, LPARAM)
{
    m_openRequested = true;
    // A click opens the page with action 0, so nothing is recorded for it.
    m_action = 0;
    if (RequestGuid())
        return 0;
    m_link.SetUrl(PlainAddress());
    if (m_host != nullptr)
        m_host->OpenUrlWithLanguage(m_link.GetUrl());
    m_openRequested = false;
    return 0;
}

LRESULT CChildDlgStart::OnPrepare(WPARAM, LPARAM)
{
    if (RequestGuid())
        m_openRequested = true;
    else
        m_link.SetUrl(PlainAddress());
    return 0;
}

// The low word of wParam tells the kind of reply, the high word the transaction it belongs to.
LRESULT CChildDlgStart::OnReply(WPARAM wParam, LPARAM lParam)
{
    if (m_host == nullptr)
        return 0;
    int type = 0, result = 0;
    TSmsPriceReply unused;
    // A reply to another request is still taken from the host, but the state of the current
    // request doesn't change.
    if (HIWORD(wParam) != m_transaction) {
        m_host->TakeReply(lParam, &type, &result, &unused);
        return 0;
    }
    m_requestPending = false;
    switch (LOWORD(wParam)) {
    case 0:
        if (m_host->TakeReply(lParam, &type, &result, &unused) && type == kAnswerType) {
            m_host->CancelRequest(m_transaction);
            // With any other result the reply timer keeps running, and its tick sets the plain
            // address.
            if (result == 1) {
                KillTimer(kReplyTimer);
                MakePageReady();
            }
        }
        break;
    case 1:
        // no answer: the service never took the GUID, so the page opens
        // without it, as after the time-out
        KillTimer(kReplyTimer);
        m_host->TakeReply(lParam, &type, &result, &unused);
        m_openRequested = false;
        if (m_transaction != 0) {
            m_host->CancelRequest(m_transaction);
            m_transaction = 0;
        }
        m_link.SetUrl(PlainAddress());
        break;
    default:
        m_host->TakeReply(lParam, &type, &result, &unused);
        break;
    }
    return 0;
}

void CChildDlgStart::MakePageReady()
{
    // The user may have logged off while the request was under way, which emptied the name; the
    // GUID is then left unused.
    if (m_userName.IsEmpty())
        m_link.SetUrl(PlainAddress());
    else
        m_link.SetUrl(AutoLogonAddress(m_host->AutoLogonUrl(), m_userName, m_guid, m_action));
    if (!m_openRequested && m_action != 0)
        RecordAction();
    if (m_openRequested) {
        m_openRequested = false;
        m_host->OpenUrlWithLanguage(m_link.GetUrl());
    }
}

// --- balance

void CChildDlgStart::SetMidnightTimer(const TServerTime* serverTime)
{
    if (serverTime == nullptr) {
        m_midnightMs = kDayMs;
    } else {
        m_midnightMs = MillisecondsToServerMidnight(serverTime->hour, serverTime->minute, serverTime->second);
        CString line;
        line.Format("ServerTime     : %04d-%02d-%02d %02d:%02d:%02d", serverTime->year, serverTime->month,
                    serverTime->day, serverTime->hour, serverTime->minute, serverTime->second);
        m_host->Trace(line);
        line.Format("Server midnight: %04d-%02d-%02d 23:59:59", serverTime->year, serverTime->month,
                    serverTime->day);
        m_host->Trace(line);
        m_host->Trace("Midnight is in " + FormatSpan(m_midnightMs / 1000));
    }
    // Only this first interval follows the service's clock; after it fires, OnTimer sets full
    // days. Without a server time the first interval is a full day too.
    SetTimer(kMidnightTimer, m_midnightMs);
}

// Callers with a new account state pass true, which stops both timers and restarts just those the
// new texts ask for. The timer handlers pass false, so a refresh doesn't disturb the running
// countdowns.
void CChildDlgStart::UpdateBalance(bool restartTimers, const TServerTime* serverTime)
{
    if (m_host == nullptr)
        return;
    if (restartTimers) {
        KillTimer(kMidnightTimer);
        KillTimer(kVoucherTimer);
    }
    const TStartTexts texts = MakeStartTexts(
        m_host->AccountState(), m_host->BonusEnabled(),
        [this](const CString& code, const CString& amount) { return m_host->FormatCurrency(code, amount); });
    m_host->SetFreeDaysLabel(texts.freeDaysLabel);
    if (restartTimers && texts.midnightTimer)
        SetMidnightTimer(serverTime);
    if (!texts.trace.IsEmpty())
        m_host->Trace(texts.trace);
    if (restartTimers && texts.voucherTimer)
        SetTimer(kVoucherTimer, kVoucherMs);
    m_credit.SetWindowText(texts.credit);
    m_expiration.SetWindowText(texts.expiration);
    if (!texts.expiration.IsEmpty())
        m_expirationShown = true;
    // The links move up by 15 while no expiration text has been shown, and back down when the
    // first one appears. m_linksMoved keeps the refresh every 30 seconds from shifting them again,
    // and m_expirationShown stays set, so a later empty text leaves them in place.
    if (!m_expirationShown && !m_linksMoved) {
        MoveLinks(-kLinkShift);
        m_linksMoved = true;
    } else if (m_expirationShown && m_linksMoved) {
        MoveLinks(kLinkShift);
        m_linksMoved = false;
    }
    Invalidate();
}

// GetWindowRect gives screen coordinates but MoveWindow expects those of the parent's client area,
// hence the conversion. Both links move, even when the second is hidden, so their distance stays
// the same.
void CChildDlgStart::MoveLinks(int dy)
{
    for (CWnd* link : {static_cast<CWnd*>(&m_link), static_cast<CWnd*>(&m_buyLink)}) {
        CRect r;
        link->GetWindowRect(&r);
        ScreenToClient(&r);
        r.OffsetRect(0, dy);
        link->MoveWindow(&r);
    }
}

void CChildDlgStart::OnTimer(UINT_PTR id)
{
    switch (id) {
    case 1:
        KillTimer(1);
        break;
    case kMidnightTimer:
        KillTimer(kMidnightTimer);
        if (m_host != nullptr && m_host->AccountState().hasFreeDays) {
            --m_host->AccountState().freeDaysLeft;
            UpdateBalance(false, nullptr);
        }
        m_midnightMs = kDayMs;
        SetTimer(kMidnightTimer, kDayMs);
        break;
    case kVoucherTimer:
        if (m_host != nullptr && m_host->AccountState().hasUnlimitedTime) {
            // A reference into the host's state, so UpdateBalance below reads the reduced value.
            int32_t& seconds = m_host->AccountState().unlimitedSeconds;
            seconds -= static_cast<int32_t>(kVoucherMs / 1000);
            // Each tick takes 30 seconds: 45 becomes 15, then -15, which is raised to 0 and ends
            // the timer. Exactly 0 isn't below zero, so the timer then runs one tick more.
            if (seconds < 0) {
                seconds = 0;
                KillTimer(kVoucherTimer);
            }
        }
        UpdateBalance(false, nullptr);
        break;
    case kReplyTimer:
        m_link.SetUrl(PlainAddress());
        m_requestPending = false;
        m_openRequested = false;
        KillTimer(kReplyTimer);
        break;
    default:
        break;
    }
    CSkinDialog::OnTimer(id);
}
