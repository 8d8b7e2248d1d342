/*
 * Builds the message id by which windows learn that the session has ended, and keeps window
 * positions in the program's profile. Saving and restoring build the same value names, so a
 * position comes back only under the name it was saved with.
 */
#include "dialogs/contacts/ContactDlgServices.h"

#include <climits>

#include "framework/WinApp.h"

UINT LoggedOffMessage(IContactShell& shell)
{
    const CString name = shell.GetProductName() + "Session has been logged off";
    return ::RegisterWindowMessageA(name);
}

void SaveDialogPosition(HWND window, const char* name)
{
    CWinApp* app = AfxGetApp();
    RECT r{};
    if (app == nullptr || !::GetWindowRect(window, &r))
        return;
    app->WriteProfileInt("WindowPositions", CString(name) + "X", r.left);
    app->WriteProfileInt("WindowPositions", CString(name) + "Y", r.top);
}

bool RestoreDialogPosition(HWND window, const char* name)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return false;
    // INT_MIN marks a value that was never kept; zero or -1 would not do, since coordinates are
    // negative on a monitor left of or above the primary one.
    constexpr int kNone = INT_MIN;
    const int x = static_cast<int>(app->GetProfileInt("WindowPositions", CString(name) + "X", kNone));
    const int y = static_cast<int>(app->GetProfileInt("WindowPositions", CString(name) + "Y", kNone));
    if (x == kNone || y == kNone)
        return false;
    RECT r{};
    ::GetWindowRect(window, &r);
    // Only the corner is kept, so the window's present size completes the rectangle: a kept 100,
    // 50 and a 400 by 300 window give 100, 50, 500, 350.
    RECT placed{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
    if (::MonitorFromRect(&placed, MONITOR_DEFAULTTONULL) == nullptr)
        return false;
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}
