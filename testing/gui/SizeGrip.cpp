#include "testing/gui/SizeGrip.h"

#include "testing/gui/GuiHarness.h"
#include "testing/gui/WindowPixels.h"

namespace testing_gui {

namespace {

SIZE WindowSize(HWND window)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Where the button goes up: the sizing loop that the press starts holds the
// thread, so the release comes from a timer it dispatches.
HWND g_dragged = nullptr;
POINT g_releaseAt{};

void CALLBACK Release(HWND, UINT, UINT_PTR id, DWORD)
{
    ::KillTimer(nullptr, id);
    LeftButton(g_dragged, g_releaseAt, false);
}

} // namespace

RECT SizeGripRect(HWND dialog)
{
    RECT client{};
    ::GetClientRect(dialog, &client);
    return RECT{client.right - ::GetSystemMetrics(SM_CXHSCROLL),
                client.bottom - ::GetSystemMetrics(SM_CYHSCROLL), client.right, client.bottom};
}

bool ShowsSizeGrip(HWND dialog)
{
    const RECT grip = SizeGripRect(dialog);
    const TPixels shown = ClientPixels(dialog, &grip);
    const int width = grip.right - grip.left, height = grip.bottom - grip.top;
    if (shown.width != width || shown.height != height)
        return false;
    // The grip as the system draws one on a plain face: its lines are the
    // pixels that are not the face.
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    RECT area{0, 0, width, height};
    ::FillRect(memory, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    ::DrawFrameControl(memory, &area, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
    int lines = 0;
    bool all = true;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF expected = ::GetPixel(memory, x, y);
            if (expected == ::GetSysColor(COLOR_BTNFACE))
                continue;
            ++lines;
            all = all && shown.At(x, y) == expected;
        }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    return lines > 0 && all;
}

bool ShowsSizeCursorOnGrip(HWND dialog)
{
    const RECT grip = SizeGripRect(dialog);
    // from off the grip, so that the window hears the pointer arrive
    MoveMouse(dialog, POINT{grip.left - 30, grip.top - 30});
    PumpUntil([] { return false; }, 100);
    MoveMouse(dialog, POINT{(grip.left + grip.right) / 2, (grip.top + grip.bottom) / 2});
    const HCURSOR sizing = ::LoadCursor(nullptr, IDC_SIZENWSE);
    return PumpUntil([&] { return ::GetCursor() == sizing; }, 2000);
}

SIZE DragSizeGrip(HWND dialog, int dx, int dy)
{
    const RECT grip = SizeGripRect(dialog);
    const POINT from{(grip.left + grip.right) / 2, (grip.top + grip.bottom) / 2};
    const SIZE before = WindowSize(dialog);
    g_dragged = dialog;
    g_releaseAt = POINT{from.x + dx, from.y + dy};
    LeftButton(dialog, from, true);
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 300, Release);
    PumpUntil(
        [&] {
            const SIZE now = WindowSize(dialog);
            return now.cx != before.cx || now.cy != before.cy;
        },
        3000);
    ::KillTimer(nullptr, timer);
    // the button is up whatever happened
    PumpUntil([] { return ::GetAsyncKeyState(VK_LBUTTON) >= 0; }, 1000);
    PumpPending();
    return WindowSize(dialog);
}

} // namespace testing_gui
