/*
 * Collects the old password and a new one, sends the change and stays open until an answer settles
 * it. OnBnClickedOk sends only when both of its local checks pass, and the answer arrives later as
 * a kAnswer message in OnChangePasswordResult. That handler either ends the dialog or clears the
 * fields and enables the controls for another try.
 */
#include "dialogs/account/ChangePasswordDlg.h"

#include <memory>

#include "app/TalvaneApp.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "foundation/ProductInfo.h"
#include "framework/DataExchange.h"
#include "signalling/VoipSignalingMessageV2.h"

BEGIN_MESSAGE_MAP(CChangePasswordDlg, CCaptionDialog)
ON_BN_CLICKED(IDOK, &CChangePasswordDlg::OnBnClickedOk)
ON_MESSAGE(CChangePasswordDlg::kAnswer, &CChangePasswordDlg::OnChangePasswordResult)
END_MESSAGE_MAP()

CChangePasswordDlg::CChangePasswordDlg(CWnd* owner, const TAccountLinks& links)
    : CCaptionDialog(IDD_CHANGE_PASSWORD, owner), m_links(links)
{
}

void CChangePasswordDlg::DoDataExchange(CDataExchange* pDX)
{
    CCaptionDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_OLD_PASSWORD, m_oldPassword);
    DDX_Text(pDX, IDC_CHANGED_PASSWORD, m_newPassword);
    DDX_Text(pDX, IDC_CONFIRM_PASSWORD, m_confirmation);
}

BOOL CChangePasswordDlg::OnInitDialog()
{
    CCaptionDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    CTalvaneApp::SetDialogIcons(m_hWnd);
    ::SendDlgItemMessageA(m_hWnd, IDC_CHANGED_PASSWORD, EM_LIMITTEXT, kMaxPasswordLength, 0);
    return TRUE;
}

void CChangePasswordDlg::EnableControls(bool enable)
{
    // Cancel is included because closing the dialog would destroy the window that the answer is
    // addressed to.
    for (int id : {IDOK, IDCANCEL, IDC_OLD_PASSWORD, IDC_CHANGED_PASSWORD, IDC_CONFIRM_PASSWORD})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), enable ? TRUE : FALSE);
}

void CChangePasswordDlg::OnBnClickedOk()
{
    IAccountShell& shell = *m_links.shell;
    UpdateData(TRUE);
    CString kept = m_links.owner->DecipherStoredPassword();
    const bool oldMatches = kept == m_oldPassword;
    // The deciphered password is emptied right after the comparison, before a message box can keep
    // this function waiting.
    kept.Empty();
    if (!oldMatches) {
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_OLD_PASSWORD_WRONG), nullptr, MB_ICONERROR);
        return;
    }
    CString error;
    if (!shell.ValidateNewPassword(m_newPassword, m_confirmation, error)) {
        shell.ShowMessage(m_hWnd, error, nullptr, MB_ICONERROR);
        return;
    }
    // the kernel wipes what it is given; the members stay for the owner
    CString newCopy = m_newPassword, oldCopy = m_oldPassword;
    // The controls are disabled only after the kernel has accepted the request. On failure they
    // stay usable, so the user can try again at once.
    if (m_links.kernel->ChangePassword(m_hWnd, kAnswer, newCopy, oldCopy))
        EnableControls(false);
    else
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_PASSWORD_NOT_CHANGED), nullptr, MB_ICONERROR);
}

LRESULT CChangePasswordDlg::OnChangePasswordResult(WPARAM, LPARAM lParam)
{
    IAccountShell& shell = *m_links.shell;
    // The handler owns the message from here, so it is deleted on every return path. A null
    // message is treated like an answer without a result.
    std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const bool hasResult = message && message->IsPresent(EIe::ResultV1);
    const IEResultV1 result = hasResult ? message->m_ResultV1 : IEResultV1();
    if (hasResult && result.code == 1) {
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_PASSWORD_CHANGED), nullptr, MB_ICONINFORMATION);
        EndDialog(IDOK);
        return 0;
    }
    // Code 9 is the one refusal that keeps the dialog open. Its value then picks the message: 1
    // for a wrong old password, 0 for a weak new one, and otherwise the server's own text if it
    // sent some.
    if (!hasResult || result.code != 9) {
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_PASSWORD_NOT_CHANGED), nullptr, MB_ICONERROR);
        EndDialog(IDCANCEL);
        return 0;
    }
    if (result.value == 1)
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_OLD_PASSWORD_WRONG), GetProductName(), MB_ICONERROR);
    else if (result.value == 0)
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_PASSWORD_TOO_WEAK), nullptr, MB_ICONERROR);
    else
        shell.ShowMessage(m_hWnd,
                          result.text.IsEmpty() ? shell.LoadText(IDS_PASSWORD_NOT_CHANGED) : result.text,
                          nullptr, MB_ICONERROR);
    // All three members are emptied before UpdateData(FALSE) copies them to the fields, so the
    // refused passwords have to be typed again.
    m_oldPassword.Empty();
    m_newPassword.Empty();
    m_confirmation.Empty();
    UpdateData(FALSE);
    // Enabling comes before SetFocus, since a disabled window can't take the focus.
    EnableControls(true);
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_OLD_PASSWORD));
    return 0;
}
