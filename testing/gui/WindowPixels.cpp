/*
 * Copies a window's client pixels, or a part of them, from its device context into memory as plain
 * 32-bit colour values.
 */
#include "testing/gui/WindowPixels.h"

namespace testing_gui {

TPixels ClientPixels(HWND window, const RECT* part)
{
    RECT area{};
    ::GetClientRect(window, &area);
    // A part reaching past the client area is clipped to it, so the result can be smaller than
    // asked for.
    if (part != nullptr)
        ::IntersectRect(&area, &area, part);
    TPixels pixels;
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return pixels;
    HDC source = ::GetDC(window);
    HDC memory = ::CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so row 0 is the top one, as TPixels::At
    // expects.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    if (HBITMAP bitmap = ::CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0)) {
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, width, height, source, area.left, area.top, SRCCOPY);
        ::GdiFlush();
        ::SelectObject(memory, old);
        // The bits belong to the bitmap, so they are copied before DeleteObject.
        const auto* first = static_cast<const uint32_t*>(bits);
        pixels.width = width;
        pixels.height = height;
        pixels.rgb.assign(first, first + size_t(width) * size_t(height));
        // The top byte carries no colour.
        for (uint32_t& p : pixels.rgb)
            p &= 0xFFFFFF;
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(window, source);
    return pixels;
}

} // namespace testing_gui
