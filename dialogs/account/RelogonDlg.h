#pragma once
// CRelogonDlg: the small modal countdown to the kernel's next automatic
// log-on after the connection was lost (shown when the program runs with the
// switch "rd"). It shows the attempts so far and the time left, lets the user
// retry at once or give up, and never closes itself: the owner ends it when
// the kernel logs on, or Cancel does. Escape and the close command do nothing.
// GUI thread. Windows only.
#include <cstdint>
#include <functional>

#include "dialogs/account/AccountServices.h"
#include "framework/Dialog.h"

class CRelogonDlg : public CDialog
{
public:
    CRelogonDlg(CWnd* owner, IAccountKernel* kernel);

    // Before DoModal, and again for each further attempt while it is open.
    void StartCountdown(uint32_t delayMs, unsigned attempt);
    // Tests move time; the program reads the clock (seconds since 1970).
    void SetClock(std::function<int64_t()> now) { m_now = std::move(now); }
    // Called when Cancel ends the dialog, so the owner forgets it.
    void SetClosedCallback(std::function<void()> closed) { m_closed = std::move(closed); }
    void UpdateTexts();

    static constexpr UINT_PTR kTickTimer = 1;
    static constexpr UINT kTickMs = 500;

    CString m_timeText, m_attemptsText, m_statusText;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}     // only its own Cancel button or the owner end it
    void OnCancel() override {} // not Escape
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose() {}
    afx_msg void OnBnClickedRetryNow();
    afx_msg void OnBnClickedCancel();
    DECLARE_MESSAGE_MAP()

private:
    IAccountKernel* m_kernel;
    unsigned m_attempt = 0;
    int64_t m_nextAttempt = 0;
    std::function<int64_t()> m_now;
    std::function<void()> m_closed;
};
