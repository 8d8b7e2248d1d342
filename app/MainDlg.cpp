/*
 * Runs a dialog that stays out of sight and creates the real main window through a registered
 * provider. Whenever it is shown it hides itself again, with a repeating timer as a second guard.
 */
#include "app/MainDlg.h"

#include <atomic>

#include "app/AppRes.h"
#include "app/LanguageFile.h"
#include "app/MainWindowLink.h"
#include "app/ProblemReport.h"

namespace {

std::atomic<bool> g_hiddenDialogShown{false};
MainWindowProvider g_mainWindowProvider = nullptr;

} // namespace

void SetMainWindowProvider(MainWindowProvider provider)
{
    g_mainWindowProvider = provider;
}

IMainWindow* GetMainDialog()
{
    // Null until a provider is set; OnInitDialog then creates no main window, so the provider has
    // to be registered earlier.
    return g_mainWindowProvider ? &g_mainWindowProvider() : nullptr;
}

bool WasHiddenDialogShown()
{
    return g_hiddenDialogShown;
}

BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
ON_WM_SHOWWINDOW()
ON_WM_TIMER()
END_MESSAGE_MAP()

CMainDlg::CMainDlg() : CDialog(IDD_HIDDEN_MAIN) {}

CMainDlg::~CMainDlg()
{
    if (m_hIcon)
        DestroyIcon(m_hIcon);
}

BOOL CMainDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    GetActiveLanguageFile().TranslateWindow(m_hWnd, false);
    // Loaded without LR_SHARED, so the icon is this object's to destroy, which the destructor
    // does.
    m_hIcon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME),
                                            IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    if (m_hIcon) {
        SetIcon(m_hIcon, TRUE);
        SetIcon(m_hIcon, FALSE);
    }
    if (IMainWindow* mainWindow = GetMainDialog())
        m_mainWindowCreated = mainWindow->CreateMainWindow();
    SetTimer(kHideTimer, kHideEveryMs, nullptr);
    return TRUE;
}

void CMainDlg::OnShowWindow(BOOL show, UINT)
{
    Default();
    if (!show)
        return;
    // The exchange returns the old value: the first showing in the process passes silently, each
    // later one is reported. The hide below brings another WM_SHOWWINDOW, which leaves at the
    // check above.
    if (g_hiddenDialogShown.exchange(true))
        ReportProblemToServer(true, true, "", "Hidden dialog shown", "");
    ShowWindow(SW_HIDE);
}

void CMainDlg::OnTimer(UINT_PTR id)
{
    if (id == kHideTimer)
        ShowWindow(SW_HIDE);
    Default();
}
