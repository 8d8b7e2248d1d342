#include "mainwnd/ForegroundWindow.h"

void ForceForegroundWindow(HWND window)
{
    if (!window || !::IsWindow(window))
        return;
    // a call or a link is for the user now, not for the screen saver
    BOOL saverRunning = FALSE;
    if (::SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &saverRunning, 0) && saverRunning)
        if (HWND saver = ::GetForegroundWindow())
            ::PostMessageA(saver, WM_CLOSE, 0, 0);
    ::ShowWindow(window, SW_RESTORE);
    ::UpdateWindow(window);
    // Borrowing the front window's input only when the system refuses: a
    // joined input state is shared by both programs while it lasts, and under
    // Wine the other program's keyboard focus does not always survive it.
    if (!::SetForegroundWindow(window) || ::GetForegroundWindow() != window) {
        const DWORD own = ::GetCurrentThreadId();
        HWND foreground = ::GetForegroundWindow();
        const DWORD holder = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : own;
        const bool attached = holder != own && ::AttachThreadInput(holder, own, TRUE);
        ::SetForegroundWindow(window);
        if (attached)
            ::AttachThreadInput(holder, own, FALSE);
    }
    ::InvalidateRect(window, nullptr, TRUE);
    // up through the top-most band and out of it again: above every window, not kept there
    WINDOWINFO info{};
    info.cbSize = sizeof(info);
    if (::GetWindowInfo(window, &info) && (info.dwExStyle & WS_EX_TOPMOST) == 0) {
        const UINT keep = SWP_NOMOVE | SWP_NOSIZE;
        ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, keep);
        ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, keep);
        ::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
    }
}
