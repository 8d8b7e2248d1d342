#pragma once
// A window's pixels as the screen shows them now, for tests that look at
// what is drawn where: a needle's length, a tick mark's place, a grip's lines.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace testing_gui {

struct TPixels
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb; // 0x00RRGGBB, rows from the top

    COLORREF At(int x, int y) const
    {
        const uint32_t p = rgb[size_t(y) * size_t(width) + size_t(x)];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
};

// The client area, or the part of it given in client coordinates, as drawn
// now (nothing is painted first); empty when the window shows nothing.
TPixels ClientPixels(HWND window, const RECT* part = nullptr);

} // namespace testing_gui
