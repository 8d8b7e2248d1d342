#pragma once
// The program's splash in a window test: shown as the start shows it, but
// never leaving by itself, so a test sees who hides it.
#include <windows.h>

#include "app/TalvaneApp.h"
#include "testing/gui/GuiHarness.h"

#include <memory>

namespace mainwnd_test {

// The application object holding the shown splash, and the splash window;
// none when it could not be shown.
inline std::unique_ptr<CTalvaneApp> ShowStartSplash(HWND& splash)
{
    auto app = std::make_unique<CTalvaneApp>();
    // its crash filter would hold a failing test in a dialog
    SetUnhandledExceptionFilter(nullptr);
    const DWORD white = 0xFFFFFFFF;
    if (!app->GetSplash().ShowFromBitmap(CreateBitmap(1, 1, 1, 32, &white), -1, false))
        return nullptr;
    splash = app->GetSplash().GetWindow();
    if (!testing_gui::PumpUntil([&] { return IsWindowVisible(splash) != FALSE; }))
        return nullptr;
    return app;
}

} // namespace mainwnd_test
