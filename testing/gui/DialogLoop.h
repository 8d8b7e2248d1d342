#pragma once
// Waiting as the program's own loops wait: each message is offered to the
// windows' PreTranslateMessage first, so a dialog sees its controls' messages
// (a tip learns of the pointer there). For tests of the framework's windows.
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <utility>

#include "framework/WinThread.h"
#include "testing/gui/GuiHarness.h"

namespace testing_gui {

// Dispatches this thread's messages through the windows' PreTranslateMessage
// until done() is true or timeoutMs passed; answers done() at the end.
inline bool PumpThroughDialogs(const std::function<bool()>& done, unsigned timeoutMs = 5000)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    MSG msg;
    while (!done() && ::GetTickCount64() < deadline) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
    }
    return done();
}

// The text of the tip the window owns and shows now; "" while none shows.
inline std::string ShownTip(HWND owner)
{
    std::pair<HWND, std::string> search{owner, {}};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND h, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<std::pair<HWND, std::string>*>(param);
            char cls[64] = {};
            ::GetClassNameA(h, cls, sizeof cls);
            if (std::string(cls) == TOOLTIPS_CLASSA && ::IsWindowVisible(h) &&
                ::GetWindow(h, GW_OWNER) == s->first)
                s->second = WindowText(h);
            return s->second.empty();
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

} // namespace testing_gui
