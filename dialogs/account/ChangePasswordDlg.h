#pragma once
// CChangePasswordDlg: the modal "Change password" dialog. It checks the old
// password against the one the program keeps, lets the shell judge the new
// one, sends the change through the kernel and waits, every control disabled
// (Cancel too), for the service's answer; only an accepted change ends it
// with IDOK, and the owner then keeps m_newPassword.
// GUI thread; the answer arrives as kAnswer with a heap copy of the server's
// message that the handler deletes. Windows only.
#include "controls/CaptionDialog.h"
#include "dialogs/account/AccountServices.h"

class CChangePasswordDlg : public CCaptionDialog
{
public:
    CChangePasswordDlg(CWnd* owner, const TAccountLinks& links);

    static constexpr UINT kAnswer = WM_APP + 0;
    static constexpr int kMaxPasswordLength = 39;

    CString m_oldPassword, m_newPassword, m_confirmation;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override { OnBnClickedOk(); }
    afx_msg void OnBnClickedOk();
    afx_msg LRESULT OnChangePasswordResult(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void EnableControls(bool enable);
    TAccountLinks m_links;
};
