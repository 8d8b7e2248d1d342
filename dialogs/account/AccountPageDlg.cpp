/*
 * Shows a message with a link to the user's account pages and tries to open them with a log-on
 * ticket. ShowModal stores what the window needs before the modal loop starts. A click reaches
 * OnLinkNotify, which has RequestAutoLogon send a fresh GUID to the kernel, and the outcome comes
 * back later as a window message to OnAutoLogonAnswer. If no request can be made, the plain page
 * opens at once. m_ticket and m_transaction carry the state between request and answer, and s_open
 * points to the dialog shown last.
 */
#include "dialogs/account/AccountPageDlg.h"

#include <rpc.h>

#include "controls/Labels.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountRules.h"
#include "foundation/ProductInfo.h"
#include "framework/Dc.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {
constexpr int kTextMargin = 10;
// the kernel keeps a ticket request open for one answer
constexpr int32_t kOneAnswer = -1;
const char* const kDefaultText =
    "Sorry, you do not have enough credits.<BR>Please visit your account pages to buy additional credits.";
} // namespace

bool CreateGuidString(CString& text)
{
    UUID uuid{};
    const RPC_STATUS made = ::UuidCreate(&uuid);
    // UUID_LOCAL_ONLY means the value is unique on this computer only, which is accepted here.
    if (made != RPC_S_OK && made != RPC_S_UUID_LOCAL_ONLY)
        return false;
    RPC_CSTR string = nullptr;
    if (::UuidToStringA(&uuid, &string) != RPC_S_OK || string == nullptr)
        return false;
    // Assigned only after both steps have succeeded, so a failure leaves the caller's text alone.
    // The RPC run time allocated the string, and it must be freed with its own function.
    text = reinterpret_cast<const char*>(string);
    ::RpcStringFreeA(&string);
    return true;
}

CAccountPageDlg* CAccountPageDlg::s_open = nullptr;

BEGIN_MESSAGE_MAP(CAccountPageDlg, CDialog)
ON_WM_PAINT()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
ON_WM_DESTROY()
ON_MESSAGE(WM_HYPERLINK_CLICKED, &CAccountPageDlg::OnLinkNotify)
ON_MESSAGE(CAccountPageDlg::kTicketAnswer, &CAccountPageDlg::OnAutoLogonAnswer)
END_MESSAGE_MAP()

CAccountPageDlg::CAccountPageDlg(IAccountKernel* kernel, const char* userName)
    : CDialog(IDD_ACCOUNT_PAGE, nullptr), m_kernel(kernel), m_userName(userName), m_renderer(CreateHtmlText())
{
}

CAccountPageDlg::~CAccountPageDlg()
{
    // A newer dialog may already have taken the pointer over, so it is cleared only while it still
    // names this one. OnDestroy does the same.
    if (s_open == this)
        s_open = nullptr;
}

INT_PTR CAccountPageDlg::ShowModal(CWnd* owner, const char* text, int actionId)
{
    // The earlier dialog is ended only if its window still exists. Its own ShowModal call then
    // returns by itself, while s_open already points to the new dialog.
    if (s_open != nullptr && s_open != this && s_open->m_hWnd != nullptr && ::IsWindow(s_open->m_hWnd))
        s_open->EndDialog(IDOK);
    s_open = this;
    m_text = text;
    m_pParentWnd = owner;
    m_actionId = actionId;
    m_link.SetUrl(
        account_rules::PlainAccountPageUrl(std::string(GetWebsiteUrl()), std::string(m_userName)).c_str());
    // a click asks for a ticket first instead of opening the plain page
    m_link.SetFlag(true);
    return DoModal();
}

BOOL CAccountPageDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_link.SubclassDlgItem(IDC_ACCOUNT_LINK, this);
    if (m_text.IsEmpty())
        m_text = kDefaultText;
    return TRUE;
}

void CAccountPageDlg::OnPaint()
{
    CPaintDC paint(this);
    CRect area;
    GetClientRect(&area);
    // Leaves 10 pixels free on each side, so a client area 300 wide gives the text 280.
    area.DeflateRect(kTextMargin, kTextMargin);
    ::SetBkMode(paint.m_hDC, TRANSPARENT);
    m_renderer->DrawHtml(&paint, m_text, area, DT_WORDBREAK); // in the renderer's own font
}

void CAccountPageDlg::OnLButtonUp(UINT flags, CPoint point)
{
    m_renderer->HitTestLink(point, true);
    CDialog::OnLButtonUp(flags, point);
}

BOOL CAccountPageDlg::OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message)
{
    // WM_SETCURSOR carries no position, so the cursor is asked for and converted from screen to
    // client coordinates. Returning TRUE stops further processing, which could set another cursor
    // over the link.
    POINT cursor;
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    if (m_renderer->OnSetCursor(CPoint(cursor.x, cursor.y)))
        return TRUE;
    return CDialog::OnSetCursor(pWnd, hitTest, message);
}

LRESULT CAccountPageDlg::OnLinkNotify(WPARAM, LPARAM)
{
    if (RequestAutoLogon())
        return 0; // the ticket's answer opens the page
    m_link.SetFlag(false);
    Open(account_rules::PlainAccountPageUrl(std::string(GetWebsiteUrl()), std::string(m_userName)).c_str());
    return 0;
}

bool CAccountPageDlg::RequestAutoLogon()
{
    // The ticket is made only when there is a user name. Each request gets a new one, which
    // replaces the last.
    if (m_userName.IsEmpty() || !CreateGuidString(m_ticket))
        return false;
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = kTicketRequestType;
    request.m_GuidV1 = m_ticket;
    request.SetPresent(EIe::GuidV1);
    // Zero stands for no request pending. It is set before the kernel gets the address, so a
    // number left from an earlier click cannot match.
    m_transaction = 0;
    m_kernel->SendRequest(m_hWnd, kTicketAnswer, &m_transaction, request, kTicketTimeoutMs, kOneAnswer);
    return true;
}

LRESULT CAccountPageDlg::OnAutoLogonAnswer(WPARAM wParam, LPARAM lParam)
{
    // Takes over the heap copy before anything else, so each return below frees it, also for
    // answers that are ignored.
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const uint16_t transaction = static_cast<uint16_t>(HIWORD(wParam));
    // Drops answers to an earlier request or to one already settled. For example, a wParam of
    // 0x00070001 is the time-out of transaction 7 and counts only while 7 is pending.
    if (transaction != m_transaction || m_transaction == 0)
        return 0;
    if (LOWORD(wParam) == 1) {
        m_kernel->CancelRequest(m_transaction);
        m_transaction = 0;
        // After a time-out the page is opened all the same, with the ticket that was sent.
        OpenAccountPage();
        return 0;
    }
    // A message of another type leaves the request pending, so the right answer or the time-out
    // can still settle it.
    if (!answer || answer->m_Header.messageType != kTicketAnswerType)
        return 0;
    m_kernel->CancelRequest(m_transaction);
    m_transaction = 0;
    // Only result code 1 opens the page. With another code or no result the request is over and
    // nothing opens.
    if (answer->IsPresent(EIe::ResultV1) && answer->m_ResultV1.code == 1)
        OpenAccountPage();
    return 0;
}

void CAccountPageDlg::OpenAccountPage()
{
    Open(account_rules::AccountPageUrl(std::string(GetWebsiteUrl()), std::string(GetAutoLogonUrl()),
                                       std::string(m_userName), std::string(m_ticket), m_actionId)
             .c_str());
}

void CAccountPageDlg::Open(const CString& url)
{
    // Stored so that GetLinkUrl reports the address opened last.
    m_link.SetUrl(url);
    // the site answers in the language the user reads the program in
    OpenUrlWithLanguage(url);
}

void CAccountPageDlg::OnDestroy()
{
    if (s_open == this)
        s_open = nullptr;
    CDialog::OnDestroy();
}
