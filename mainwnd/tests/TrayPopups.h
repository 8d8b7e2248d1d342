/*
 * Filters the desktop's top-level windows through an EnumWindows callback and returns the matches,
 * or an empty list.
 */
#pragma once
// The self-deleting pop-ups near the tray that this process shows, found by
// the caption of their first button.
#include <windows.h>

#include "controls/TaskbarWnd.h"

#include <string>
#include <utility>
#include <vector>

namespace mainwnd_test {

inline std::vector<HWND> PopupsWithButton(const char* caption)
{
    // The callback can't capture, so the caption and the result list reach it through LPARAM.
    std::pair<const char*, std::vector<HWND>> search{caption, {}};
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& s = *reinterpret_cast<std::pair<const char*, std::vector<HWND>>*>(context);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window))
                return TRUE;
            if (HWND button = ::GetDlgItem(window, int(CTaskbarWnd::kFirstButtonId))) {
                // Holds 15 characters and the terminator; longer text is cut, so a 16-character
                // caption never matches.
                char text[16] = {};
                ::GetWindowTextA(button, text, sizeof text);
                if (std::string(text) == s.first)
                    s.second.push_back(window);
            }
            // Continues after a match too, since FALSE would end the enumeration.
            return TRUE;
        },
        LPARAM(&search));
    return search.second;
}

} // namespace mainwnd_test
