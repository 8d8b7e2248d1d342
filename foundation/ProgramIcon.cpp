/*
 * Loads the program's icon in the system's small and big sizes and hands both to a window.
 */
#include "foundation/ProgramIcon.h"

namespace {
constexpr int kProgramIconId = 100; // the application icon resource
}

void SetProgramIcons(HWND window)
{
    HMODULE program = ::GetModuleHandleA(nullptr);
    const auto load = [program](int metricX, int metricY) {
        // LR_SHARED leaves the icon handles with the system, so they must not be destroyed here.
        return HICON(::LoadImageA(program, MAKEINTRESOURCEA(kProgramIconId), IMAGE_ICON,
                                  ::GetSystemMetrics(metricX), ::GetSystemMetrics(metricY), LR_SHARED));
    };
    if (HICON smallIcon = load(SM_CXSMICON, SM_CYSMICON))
        ::SendMessageA(window, WM_SETICON, ICON_SMALL, LPARAM(smallIcon));
    if (HICON bigIcon = load(SM_CXICON, SM_CYICON))
        ::SendMessageA(window, WM_SETICON, ICON_BIG, LPARAM(bigIcon));
}
