#pragma once
// CChildBusyDlg: the getting-started wizard's step that logs on with an
// existing account or registers a new one, then waits while the wizard polls
// its outcome. It does the log-on dialog's work without its pages: the wizard
// fills the data members from the log-on pages before the page starts.
//
// Outcomes the wizard polls: succeeded (the service accepted the account),
// failed (a check, the service's refusal, or Abort), alternative (the user
// name is taken: the wizard goes to the suggestions). In log-on mode the page
// has no outcome of its own; the wizard watches the main window's last
// connection event. Each start is a new attempt: what an earlier one ended
// with (an Abort, a refusal) does not count for it.
//
// The account section is written when the log-on or the registration is
// sent, before any answer, so that the next start offers the name tried;
// a registration leaves the account of a user who has logged on stored until
// the service accepts the new one.
// GUI thread; the answer arrives as kRegisterResult with a heap copy of the
// server's message that the handler deletes. Windows only.
#include "controls/ChildDialog.h"
#include "dialogs/account/AccountRules.h"
#include "dialogs/account/AccountServices.h"

class CChildBusyDlg : public CChildDialog
{
public:
    CChildBusyDlg(CWnd* parent, const TAccountLinks& links);

    template <typename... Args> void SetStatusText(LPCSTR format, const Args&... args)
    {
        m_statusText.Format(format, args...);
        if (m_hWnd != nullptr)
            UpdateData(FALSE);
    }
    void SetLogOnMode(bool logOn) { m_logOnMode = logOn; }
    int GetResult() const { return m_result; }

    void OnPageStart() override;
    void OnPageAbort() override;
    bool IsPageSucceeded() override { return m_result == 1; }
    bool IsPageFailed() override;
    bool IsPageAlternative() override { return m_result == 2; }
    // A log-on or registration sent and not yet answered: closing the wizard
    // then aborts it.
    bool IsPageBusy() override;

    static constexpr UINT kRegisterResult = WM_APP + 0;

    CString m_userName, m_firstName, m_middleName, m_lastName, m_password, m_retyped, m_email;
    CString m_homePhone, m_mobilePhone, m_city;
    TDate m_birthDate;
    int m_gender = 0;
    int m_country = 0;
    account_rules::TRejection m_rejection;
    int m_failedRegistrations = 0;
    CString m_statusText;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnRegisterResult(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void StartLogOn();
    void StartRegistration();
    void SaveAccount();
    CString AccountPassword();
    int Show(const char* text, const char* caption, UINT type);

    TAccountLinks m_links;
    bool m_aborted = false;
    bool m_logOnMode = false;
    int m_result = 0;
    // the kernel was asked in this start of the page
    bool m_sent = false;
    // the registration sent left another user's stored account in place
    bool m_accountKept = false;
};
