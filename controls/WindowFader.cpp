/*
 * Fades out a topmost, click-through picture of a window while the window itself can be hidden at
 * once. The constructor copies the window's pixels into a layered window of the same place and
 * size and starts a timer. Each tick lowers the alpha by 5 until the fader destroys its own
 * window, and PostNcDestroy then frees the object.
 */
#include "controls/WindowFader.h"

#include "controls/UiTimers.h"
#include "controls/WindowFade.h"
#include "framework/WinThread.h"

#include <atomic>

namespace {
std::atomic<int> g_live{0};

void FadeThroughFader(HWND window, UINT durationMs, BYTE startAlpha)
{
    new CFaderWnd(CWnd::FromHandle(window), durationMs, startAlpha);
}
} // namespace

BEGIN_MESSAGE_MAP(CFaderWnd, CWnd)
ON_WM_TIMER()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

UINT CFaderWnd::StepInterval(UINT durationMs, BYTE startAlpha)
{
    // Alpha 255 over 510 ms makes 51 steps of 10 ms. An alpha below 5 makes no step, and the test
    // keeps that zero out of the division.
    const UINT steps = startAlpha / 5u;
    return steps == 0 ? durationMs : durationMs / steps;
}

int CFaderWnd::LiveCount()
{
    return g_live.load();
}

CFaderWnd::CFaderWnd(CWnd* window, UINT durationMs, BYTE startAlpha) : m_faded(window)
{
    ++g_live;
    if (startAlpha < 5)
        startAlpha = 5;
    m_blend.SourceConstantAlpha = startAlpha;
    // Looked up at run time, so the program still loads where USER32 lacks the function.
    if (HMODULE user = ::GetModuleHandleA("USER32.DLL"))
        m_update = reinterpret_cast<UpdateLayeredFn>(
            reinterpret_cast<void*>(::GetProcAddress(user, "UpdateLayeredWindow")));
    if (m_update == nullptr || window == nullptr || window->m_hWnd == nullptr) {
        delete this;
        return;
    }
    CRect r;
    window->GetWindowRect(&r);
    CWnd* main = AfxGetMainWnd();
    if (!CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST, "STATIC", "",
                  WS_POPUP | WS_VISIBLE, r.left, r.top, r.Width(), r.Height(),
                  main != nullptr ? main->m_hWnd : nullptr, nullptr)) {
        delete this;
        return;
    }
    HDC source = ::GetWindowDC(window->m_hWnd);
    POINT origin{0, 0};
    POINT at{r.left, r.top};
    SIZE size{r.Width(), r.Height()};
    // The layered window keeps these pixels, so the source window may hide or change afterwards.
    m_update(m_hWnd, nullptr, &at, &size, source, &origin, 0, &m_blend, ULW_ALPHA);
    ::ReleaseDC(window->m_hWnd, source);
    UiSetTimer(m_hWnd, kFadeTimer, StepInterval(durationMs, startAlpha));
}

CFaderWnd::~CFaderWnd()
{
    --g_live;
}

void CFaderWnd::OnTimer(UINT_PTR id)
{
    if (id != kFadeTimer) {
        CWnd::OnTimer(id);
        return;
    }
    if (m_blend.SourceConstantAlpha >= 5) {
        m_blend.SourceConstantAlpha = static_cast<BYTE>(m_blend.SourceConstantAlpha - 5);
        // With position, size and source null, the picture stays as it is and only the alpha
        // changes.
        m_update(m_hWnd, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &m_blend, ULW_ALPHA);
    }
    if (m_blend.SourceConstantAlpha < 5) {
        UiKillTimer(m_hWnd, kFadeTimer);
        // This ends in PostNcDestroy, which deletes the object, so no member may be used after it.
        DestroyWindow();
    }
}

void CFaderWnd::OnSetFocus(CWnd* previous)
{
    if (previous != nullptr && previous->m_hWnd != nullptr)
        previous->SetFocus();
}

void CFaderWnd::PostNcDestroy()
{
    delete this;
}

void InstallWindowFader()
{
    SetWindowFadeFunction(&FadeThroughFader);
}
