#pragma once
// CLogonDlgV2: the modal "Logon" dialog. Its tabs hold the log-on pages: log
// on with an existing account, register a new one, or pick another user name
// when the chosen one is taken. It asks the kernel to log on or to register,
// waits for the registration answer under a busy dialog, shows the service's
// verdict, keeps the "Accounts" section and, for a new subscriber who asked
// for it, sends the newsletter request.
//
// The owner presets m_userName and m_password and reads them after IDOK.
// GUI thread; the kernel's answers arrive as window messages with a heap copy
// of the server's message that the handlers delete. Windows only.
#include "controls/BusyDialogs.h"
#include "controls/CaptionDialog.h"
#include "dialogs/account/AccountServices.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/LogonPages.h"
#include "framework/CommonCtrls.h"

#include <memory>

class CLogonDlgV2 : public CCaptionDialog, public ILogonPageHost
{
public:
    CLogonDlgV2(CWnd* owner, bool showInTaskBar, const TAccountLinks& links);
    void SelectPage(int page);
    int GetCurrentPage() const { return m_currentPage; }

    static constexpr UINT kRegisterResult = WM_APP + 0;
    static constexpr UINT kRegisterAbort = WM_APP + 1;
    static constexpr UINT kNewsletterResult = WM_APP + 2;
    static constexpr int kMaxFailedRegistrations = 5;

    CString m_userName, m_firstName, m_middleName, m_lastName, m_password, m_email;
    CString m_homePhone, m_mobilePhone, m_city;
    TDate m_birthDate;
    int m_gender = 0;
    int m_country = 0;
    int m_failedRegistrations = 0;
    account_rules::TRejection m_rejection;

    CLogonDlgV2Existing m_existing;
    CLogonDlgV2New m_new;
    CLogonDlgV2Suggestions m_suggestions;
    // The running registration's; a busy dialog serves one showing (its
    // Abort is spent once pressed), so each registration makes its own.
    std::unique_ptr<CBusyDlg> m_busy;

    // ILogonPageHost
    HWND GetThemedBackground() override { return ::GetDlgItem(m_hWnd, IDC_LOGON_TAB); }
    HWND GetDrivenButton() override { return ::GetDlgItem(m_hWnd, IDOK); }
    bool IsWizardHost() override { return false; } // the stand-alone log-on is no wizard
    const account_rules::TRejection& GetHostRejection() override { return m_rejection; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override { OnBnClickedOk(); }
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnBnClickedOk();
    afx_msg void OnTcnSelchangeTab(NMHDR* header, LRESULT* result);
    afx_msg LRESULT OnRegisterResult(WPARAM, LPARAM);
    afx_msg LRESULT OnRegisterAbort(WPARAM, LPARAM);
    afx_msg LRESULT OnNewsletterResult(WPARAM, LPARAM);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void LogOnExisting();
    void RegisterNew();
    void SendNewsletterRequest();
    void ShowRegistrationSuccess();
    void SaveAccount();
    CLogonPageBase* Page(int page);

    TAccountLinks m_links;
    bool m_showInTaskBar;
    int m_currentPage = 0;
    bool m_suggestionsTab = false;
    bool m_newsletterPending = false;
    bool m_registering = false; // the busy dialog runs
    CTabCtrl m_tab;
};
