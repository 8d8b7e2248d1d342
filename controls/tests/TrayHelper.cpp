// A stand-in for the shell's taskbar in a process of its own, for the tray
// icon search: a "Shell_TrayWnd" window with a "TrayNotifyWnd" child holding
// a real toolbar, whose buttons' data point at icon records (owner window,
// icon id) in this process's memory, in this process's own layout.
// Arguments: the owner window of the searched icon (hex) and, optionally,
// "hidden" to hide its button. The window text of "Shell_TrayWnd" becomes
// the screen rectangle of that button ("left,top,right,bottom") once all is
// built. It runs until that window is closed.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TIconRecord
{
    HWND owner;
    UINT id;
};

TIconRecord g_records[3];

LRESULT CALLBACK TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        ::PostQuitMessage(0);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

void Register(const char* name)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &TrayProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    ::RegisterClassA(&wc);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[1], nullptr, 16)));
    const bool hidden = argc > 2 && std::strcmp(argv[2], "hidden") == 0;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&icc);
    Register("Shell_TrayWnd");
    Register("TrayNotifyWnd");
    const int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
    const HWND tray = ::CreateWindowExA(WS_EX_TOOLWINDOW, "Shell_TrayWnd", "", WS_POPUP | WS_VISIBLE,
                                        sw - 260, sh - 40, 260, 40, nullptr, nullptr, nullptr, nullptr);
    const HWND notify = ::CreateWindowExA(0, "TrayNotifyWnd", "", WS_CHILD | WS_VISIBLE, 60, 4, 190, 32, tray,
                                          nullptr, nullptr, nullptr);
    const HWND toolbar = ::CreateWindowExA(0, TOOLBARCLASSNAMEA, "",
                                           WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | CCS_NORESIZE |
                                               CCS_NOPARENTALIGN | CCS_NODIVIDER,
                                           2, 2, 180, 28, notify, nullptr, nullptr, nullptr);
    ::SendMessageA(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageA(toolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(16, 16));
    g_records[0] = {reinterpret_cast<HWND>(static_cast<uintptr_t>(0x00012340)), 1};
    g_records[1] = {reinterpret_cast<HWND>(static_cast<uintptr_t>(0x00056780)), 7};
    g_records[2] = {owner, 100};
    TBBUTTON buttons[3] = {};
    for (int i = 0; i < 3; ++i) {
        buttons[i].iBitmap = I_IMAGENONE;
        buttons[i].idCommand = 1000 + i;
        buttons[i].fsState = TBSTATE_ENABLED | ((hidden && i == 2) ? TBSTATE_HIDDEN : 0);
        buttons[i].fsStyle = BTNS_BUTTON;
        buttons[i].dwData = reinterpret_cast<DWORD_PTR>(&g_records[i]);
        buttons[i].iString = -1;
    }
    ::SendMessageA(toolbar, TB_ADDBUTTONSA, 3, reinterpret_cast<LPARAM>(buttons));
    ::SendMessageA(toolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(24, 24));
    ::SendMessageA(toolbar, TB_AUTOSIZE, 0, 0);
    RECT r{};
    ::SendMessageA(toolbar, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    ::MapWindowPoints(toolbar, nullptr, reinterpret_cast<POINT*>(&r), 2);
    char text[64];
    std::snprintf(text, sizeof(text), "%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
    ::SetWindowTextA(tray, text);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return 0;
}
