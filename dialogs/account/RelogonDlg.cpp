/*
 * Shows a countdown to the next log-on attempt and passes the user's two choices on to the kernel.
 * StartCountdown stores the moment of the attempt as an absolute time, and a half-second timer has
 * UpdateTexts work out the rest from the clock, so late or lost ticks cause no drift. Retry stops
 * the timer until StartCountdown is called again.
 */
#include "dialogs/account/RelogonDlg.h"

#include <ctime>

#include "controls/UiTimers.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountRules.h"
#include "framework/DataExchange.h"

BEGIN_MESSAGE_MAP(CRelogonDlg, CDialog)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_BN_CLICKED(IDC_RELOGON_RETRY, &CRelogonDlg::OnBnClickedRetryNow)
ON_BN_CLICKED(IDC_RELOGON_CANCEL, &CRelogonDlg::OnBnClickedCancel)
END_MESSAGE_MAP()

namespace {
const char* const kConnecting = "connecting...";
}

CRelogonDlg::CRelogonDlg(CWnd* owner, IAccountKernel* kernel)
    : CDialog(IDD_RELOGON, owner), m_kernel(kernel),
      m_now([] { return static_cast<int64_t>(std::time(nullptr)); })
{
}

void CRelogonDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_RELOGON_TIME, m_timeText);
    DDX_Text(pDX, IDC_RELOGON_ATTEMPTS, m_attemptsText);
    DDX_Text(pDX, IDC_RELOGON_STATUS, m_statusText);
}

void CRelogonDlg::StartCountdown(uint32_t delayMs, unsigned attempt)
{
    // Whole seconds only: a delay of 2999 ms counts as 2 s.
    m_nextAttempt = m_now() + delayMs / 1000;
    m_attempt = attempt;
    // Without a window there is nothing to time yet; OnInitDialog starts the timer then. With one,
    // this also revives a timer that Retry stopped.
    if (m_hWnd != nullptr)
        UiSetTimer(m_hWnd, kTickTimer, kTickMs);
}

BOOL CRelogonDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    UpdateTexts();
    UiSetTimer(m_hWnd, kTickTimer, kTickMs);
    return TRUE;
}

void CRelogonDlg::UpdateTexts()
{
    m_attemptsText.Format("%u", m_attempt);
    const int64_t left = m_nextAttempt - m_now();
    m_timeText = account_rules::CountdownText(left).c_str();
    m_statusText = left > 0 ? "" : kConnecting;
    UpdateData(FALSE);
}

void CRelogonDlg::OnTimer(UINT_PTR id)
{
    if (id == kTickTimer)
        UpdateTexts();
    else
        CDialog::OnTimer(id);
}

void CRelogonDlg::OnBnClickedRetryNow()
{
    // Stopped first, since another tick would write the old countdown over the dashes.
    UiKillTimer(m_hWnd, kTickTimer);
    m_timeText = "--:--";
    m_statusText = kConnecting;
    UpdateData(FALSE);
    m_kernel->StartLogonOrRegister();
}

void CRelogonDlg::OnBnClickedCancel()
{
    m_kernel->Logoff(0, "Close button in relogon dialog was pressed");
    EndDialog(IDOK);
    if (m_closed)
        m_closed();
}
