/*
 * Hosts a browser engine in a child window and runs its cycle of load, failure, wait and retry.
 * ShowBanner stores the address and navigates. The engine then reports back: a failed load hides
 * the window and arms a timer that navigates to the stored address again, while a good one shows
 * it. The engine may be null, so each call into it is guarded.
 */
#include "skin/SkinBrowser.h"

#include "skin/SkinShell.h"

IMPLEMENT_DYNAMIC(CSkinBrowser, CWnd)

BEGIN_MESSAGE_MAP(CSkinBrowser, CWnd)
ON_WM_TIMER()
ON_WM_SIZE()
END_MESSAGE_MAP()

CSkinBrowser::CSkinBrowser(std::unique_ptr<ISkinBrowserEngine> engine, UINT retryMs)
    : m_engine(std::move(engine)), m_retryMs(retryMs)
{
}

CSkinBrowser::~CSkinBrowser()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CSkinBrowser::Create(CWnd* parent, UINT id)
{
    return CWnd::Create(AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW)), "", WS_CHILD,
                        CRect(0, 0, 0, 0), parent, id);
}

void CSkinBrowser::SetSilent(bool silent)
{
    if (m_engine)
        m_engine->SetSilent(silent);
}

void CSkinBrowser::ShowBanner(const char* address)
{
    CString line;
    line.Format("Banner: %s", address ? address : "");
    SkinTrace(line);
    // A retry still waiting from an earlier failure is dropped, or it would load the new address a
    // second time.
    if (m_hWnd)
        KillTimer(kRetryTimer);
    m_retryPending = false;
    m_address = address ? address : "";
    if (m_engine) {
        m_engine->SetSilent(true);
        m_engine->Navigate(m_address);
    }
}

void CSkinBrowser::OnNavigateError(const char*, int)
{
    m_failed = true; // the engine goes on to show its error page, which completes
}

void CSkinBrowser::OnDocumentComplete(const char*)
{
    // The flag is used up here, so the completion of the next load counts as a success unless a
    // new error comes first.
    if (m_failed) {
        ShowWindow(SW_HIDE);
        SetTimer(kRetryTimer, m_retryMs, nullptr);
        m_retryPending = true;
        m_failed = false;
        return;
    }
    ShowWindow(SW_SHOW);
    RefreshLayout();
}

// The control lays itself out again after a move: hidden, nudged one pixel
// down and back, shown.
void CSkinBrowser::RefreshLayout()
{
    HWND control = m_engine ? m_engine->ControlWindow() : nullptr;
    if (!control || !::IsWindow(control))
        return;
    ::ShowWindow(control, SW_HIDE);
    RECT r{};
    ::GetWindowRect(control, &r);
    POINT topLeft{r.left, r.top};
    ::ScreenToClient(::GetParent(control), &topLeft);
    ::SetWindowPos(control, nullptr, topLeft.x, topLeft.y + 1, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(control, nullptr, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(control, SW_SHOW);
}

void CSkinBrowser::OnTimer(UINT_PTR id)
{
    if (id == kRetryTimer) {
        // Windows timers repeat; stopping this one gives a single retry for each failure.
        KillTimer(kRetryTimer);
        m_retryPending = false;
        if (m_engine)
            m_engine->Navigate(m_address);
    }
    Default();
}

void CSkinBrowser::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    if (m_engine)
        m_engine->FitToHost();
}
