/*
 * Copies the window's rectangle from the screen's device context, so whatever covers the window is
 * copied too, then masks and saves the copy.
 */
#include "testing/gui/ScreenCapture.h"

#include "testing/gui/GuiHarness.h"

namespace testing_gui {

std::string CaptureScreenOf(HWND window, const std::string& name, const std::vector<RECT>& masked)
{
    RECT frame{};
    ::GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    // The old object goes back in before the save, which needs the bitmap free of any DC.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    HBRUSH grey = ::CreateSolidBrush(RGB(128, 128, 128));
    // Pixel (0, 0) is the frame's corner, so window coordinates fit unshifted.
    for (const RECT& r : masked)
        ::FillRect(memory, &r, grey);
    ::DeleteObject(grey);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    const std::string path = CaptureFolder() + "\\" + name + ".png";
    const bool saved = SaveBitmapPng(bitmap, path);
    ::DeleteObject(bitmap);
    return saved ? path : std::string();
}

} // namespace testing_gui
