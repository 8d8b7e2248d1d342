// A window as the screen shows it, for tests whose window is drawn over by
// others (menus, tool tips, another program's window) on purpose.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testing_gui {

// Writes the window's place on the screen as <CaptureFolder>/<name>.png, the
// rectangles (window coordinates) painted grey: what moves by itself. The
// path, or "" on failure.
std::string CaptureScreenOf(HWND window, const std::string& name, const std::vector<RECT>& masked = {});

} // namespace testing_gui
