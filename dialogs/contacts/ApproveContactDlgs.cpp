/*
 * Runs the two modal dialogs of a contact approval and sends the request that follows the outgoing
 * one. Both dialogs read their public members in OnInitDialog, so the caller must fill the names
 * or the contact before DoModal. SendContactRequestWithGreeting does this for the outgoing dialog
 * and reads m_message back after IDOK. The incoming dialog also listens for the logged-off
 * message, whose number it fetches once in its constructor, and then ends itself with kLoggedOff.
 */
#include "dialogs/contacts/ApproveContactDlgs.h"

#include "app/TalvaneApp.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "framework/DataExchange.h"

namespace {

CString ItemText(HWND dialog, int id)
{
    // Holds 1023 characters and the terminator; longer text is cut. The zeroed buffer yields an
    // empty string when the item does not exist.
    char text[1024] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

} // namespace

// --- the outgoing greeting ----------------------------------------------------

BEGIN_MESSAGE_MAP(CApproveContactOutDlg, CDialog)
ON_EN_CHANGE(IDC_HELLO_MESSAGE, &CApproveContactOutDlg::UpdateCounter)
END_MESSAGE_MAP()

CApproveContactOutDlg::CApproveContactOutDlg(CWnd* owner, const TContactLinks& links)
    : CDialog(IDD_APPROVE_OUT, owner), m_message(links.shell->LoadText(IDS_DEFAULT_GREETING)), m_links(links)
{
}

void CApproveContactOutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_HELLO_MESSAGE, m_message);
}

BOOL CApproveContactOutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CTalvaneApp::SetDialogIcons(m_hWnd);
    ::SendDlgItemMessageA(m_hWnd, IDC_HELLO_MESSAGE, EM_LIMITTEXT, kMaxMessage, 0);
    // Translation has to come first: the intro and counter labels carry format strings, which are
    // read back below in the user's language.
    TranslateWindowTexts(this, false);
    CString intro;
    intro.Format(ItemText(m_hWnd, IDC_HELLO_INTRO), NameWithUserName(m_displayName, m_userName));
    ::SetDlgItemTextA(m_hWnd, IDC_HELLO_INTRO, intro);
    // Kept before the first UpdateCounter, which overwrites the label; read later, it would hold
    // finished numbers and no placeholders.
    m_counterFormat = ItemText(m_hWnd, IDC_HELLO_COUNTER);
    UpdateCounter();
    return TRUE;
}

void CApproveContactOutDlg::UpdateCounter()
{
    // Brings the edit's current text into m_message, so the length counted is that of the latest
    // change: "Hello" passes 5 and 255 to the format.
    UpdateData(TRUE);
    CString counter;
    counter.Format(m_counterFormat, m_message.GetLength(), kMaxMessage);
    ::SetDlgItemTextA(m_hWnd, IDC_HELLO_COUNTER, counter);
}

// --- the incoming request -----------------------------------------------------

BEGIN_MESSAGE_MAP(CApproveContactInDlg, CDialog)
ON_BN_CLICKED(IDC_VIEW_PROFILE, &CApproveContactInDlg::OnViewProfile)
END_MESSAGE_MAP()

CApproveContactInDlg::CApproveContactInDlg(CWnd* owner, const TContactLinks& links)
    : CDialog(IDD_APPROVE_IN, owner), m_links(links), m_loggedOff(LoggedOffMessage(*links.shell))
{
}

void CApproveContactInDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_APPROVE_MESSAGE, m_message);
}

BOOL CApproveContactInDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_headline.SubclassDlgItem(IDC_APPROVE_HEADLINE, this);
    const CString name = m_contact.m_displayName.IsEmpty()
                             ? m_contact.m_userName
                             : NameWithUserName(m_contact.m_displayName, m_contact.m_userName);
    // the requester chose the name: markup in it stays text
    m_headline.SetText(m_links.shell->FormatText(IDS_WANTS_TO_ADD_YOU, EscapeHtml(name)));
    // The sending side blanks an untouched greeting, so an empty text is shown as this side's own
    // default.
    m_message = m_contact.m_approvalText.IsEmpty() ? m_links.shell->LoadText(IDS_DEFAULT_GREETING)
                                                   : m_contact.m_approvalText;
    UpdateData(FALSE);
    return TRUE;
}

void CApproveContactInDlg::OnViewProfile()
{
    m_links.owner->ShowProfile(this, &m_contact, false);
}

BOOL CApproveContactInDlg::PreTranslateMessage(MSG* pMsg)
{
    // Posted messages come through here, sent ones go straight to WindowProc, so both make the
    // same test. The check against 0 matters because 0 is WM_NULL, which would otherwise close the
    // dialog when no message number was obtained.
    if (pMsg->message == m_loggedOff && m_loggedOff != 0) {
        EndDialog(kLoggedOff);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CApproveContactInDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == m_loggedOff && m_loggedOff != 0) {
        EndDialog(kLoggedOff);
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

// The contact is taken by value, so the greeting goes into a local copy and the caller's record
// stays unchanged. On cancel nothing is requested; true means only that the request was handed to
// the kernel.
bool SendContactRequestWithGreeting(CWnd* owner, const TContactLinks& links, CContactRecord contact,
                                    HWND answerWindow, UINT answerMessage, uint16_t* transaction)
{
    CApproveContactOutDlg dialog(owner, links);
    dialog.m_displayName = contact.m_displayName;
    dialog.m_userName = contact.m_userName;
    if (dialog.DoModal() != IDOK)
        return false;
    contact.m_approvalText =
        ApprovalTextToSend(dialog.m_message, links.shell->LoadText(IDS_DEFAULT_GREETING));
    links.kernel->AddContact(answerWindow, answerMessage, transaction, contact);
    return true;
}
