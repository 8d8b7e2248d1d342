#pragma once
// CFaderWnd: a short-lived layered copy of a window that is about to hide,
// faded out in steps of 5 alpha so the window dissolves instead of vanishing.
// Allocated on the heap and forgotten by its maker: it deletes itself when the
// fade is over (or at once where layered windows are missing). InstallWindowFader
// makes it the fade that hiding pop-ups ask for. GUI thread only.

#include "framework/Wnd.h"

#include <windows.h>

class CFaderWnd : public CWnd
{
public:
    static constexpr UINT_PTR kFadeTimer = 1;

    // A start alpha below 5 makes no step: it is raised to 5.
    CFaderWnd(CWnd* window, UINT durationMs, BYTE startAlpha);

    // The step interval of a fade: duration / (alpha / 5).
    static UINT StepInterval(UINT durationMs, BYTE startAlpha);
    BYTE GetAlpha() const { return m_blend.SourceConstantAlpha; }
    // How many faders exist now (they delete themselves).
    static int LiveCount();

protected:
    void PostNcDestroy() override;
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSetFocus(CWnd* previous);
    DECLARE_MESSAGE_MAP()

private:
    ~CFaderWnd() override;
    using UpdateLayeredFn = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*,
                                          DWORD);
    UpdateLayeredFn m_update = nullptr;
    BLENDFUNCTION m_blend{AC_SRC_OVER, 0, 255, 0};
    CWnd* m_faded;
};

void InstallWindowFader();
