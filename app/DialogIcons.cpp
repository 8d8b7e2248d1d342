// Kept apart from the application object's start-up so that the panes and
// dialogs that take the program's icon link this alone.
#include "app/TalvaneApp.h"

#include "app/AppRes.h"

void CTalvaneApp::SetDialogIcons(HWND dialog)
{
    if (!dialog)
        return;
    HMODULE program = ::GetModuleHandleA(nullptr);
    // shared images: the system owns them, and every window asking for one
    // size gets the same icon the hidden dialog and the task bar show
    const auto load = [program](int metricX, int metricY) {
        return HICON(::LoadImageA(program, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                                  ::GetSystemMetrics(metricX), ::GetSystemMetrics(metricY), LR_SHARED));
    };
    if (HICON smallIcon = load(SM_CXSMICON, SM_CYSMICON))
        ::SendMessageA(dialog, WM_SETICON, ICON_SMALL, LPARAM(smallIcon));
    if (HICON bigIcon = load(SM_CXICON, SM_CYICON))
        ::SendMessageA(dialog, WM_SETICON, ICON_BIG, LPARAM(bigIcon));
}
