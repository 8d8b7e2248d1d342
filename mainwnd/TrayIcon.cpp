#include "mainwnd/TrayIcon.h"

#include <vector>

namespace {

constexpr int kSide = 16;
// 0x00RRGGBB as a DIB section stores it (blue first in memory).
constexpr uint32_t kMagenta = 0x00FF00FF;

// A top-down 32-bit DIB section filled with magenta.
HBITMAP MakeCanvas(HDC dc, uint32_t** pixels)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kSide;
    info.bmiHeader.biHeight = -kSide;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    *pixels = static_cast<uint32_t*>(bits);
    for (int i = 0; i < kSide * kSide; ++i)
        (*pixels)[i] = kMagenta;
    return bitmap;
}

// Copies the 16x16 cell at sourceX of the bitmap onto the canvas.
bool DrawCell(HDC target, HBITMAP source, int sourceX)
{
    BITMAP info{};
    if (!GetObjectA(source, sizeof(info), &info) || sourceX < 0 || sourceX + kSide > info.bmWidth)
        return false;
    HDC sourceDc = CreateCompatibleDC(target);
    HGDIOBJ old = SelectObject(sourceDc, source);
    const bool ok = BitBlt(target, 0, 0, kSide, kSide, sourceDc, sourceX, 0, SRCCOPY) != FALSE;
    SelectObject(sourceDc, old);
    DeleteDC(sourceDc);
    return ok;
}

} // namespace

int TrayOverlayForStatus(int status)
{
    switch (status) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 4;
    case 5:
        return 5;
    case 6:
        return 6;
    case 7:
        return 9;
    default:
        return -1;
    }
}

HICON ComposeTrayIcon(HBITMAP base, HBITMAP strip, int statusOverlay, int imageOverlay)
{
    HDC screen = GetDC(nullptr);
    uint32_t* layers[3] = {};
    HBITMAP canvases[3] = {};
    bool ok = true;
    for (int i = 0; i < 3; ++i)
        ok = (canvases[i] = MakeCanvas(screen, &layers[i])) != nullptr && ok;
    HDC dc = CreateCompatibleDC(screen);
    if (ok) {
        HGDIOBJ old = SelectObject(dc, canvases[0]);
        ok = DrawCell(dc, base, 0);
        const int overlays[2] = {statusOverlay, imageOverlay};
        for (int i = 0; i < 2 && ok; ++i) {
            if (overlays[i] < 0)
                continue;
            SelectObject(dc, canvases[i + 1]);
            DrawCell(dc, strip, overlays[i] * kSide); // an index past the strip draws nothing
        }
        SelectObject(dc, old);
    }
    DeleteDC(dc);
    GdiFlush();

    HICON icon = nullptr;
    if (ok) {
        uint32_t* picture = layers[0];
        for (int i = 0; i < kSide * kSide; ++i) {
            for (int layer = 1; layer < 3; ++layer)
                if ((layers[layer][i] & 0x00FFFFFF) != kMagenta)
                    picture[i] = layers[layer][i];
        }
        // Magenta becomes the mask's transparent bit and black in the colour
        // image, so the icon shows the desktop there.
        std::vector<uint16_t> maskRows(kSide, 0);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                uint32_t& pixel = picture[y * kSide + x];
                if ((pixel & 0x00FFFFFF) == kMagenta) {
                    // monochrome rows are word-aligned, most significant bit first
                    maskRows[y] |= uint16_t(0x80 >> (x % 8)) << (x < 8 ? 0 : 8);
                    pixel = 0;
                } else {
                    pixel &= 0x00FFFFFF;
                }
            }
        HBITMAP mask = CreateBitmap(kSide, kSide, 1, 1, maskRows.data());
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmColor = canvases[0];
        info.hbmMask = mask;
        icon = mask ? CreateIconIndirect(&info) : nullptr;
        if (mask)
            DeleteObject(mask);
    }
    for (HBITMAP canvas : canvases)
        if (canvas)
            DeleteObject(canvas);
    ReleaseDC(nullptr, screen);
    return icon;
}

int AutomaticPresence(uint32_t idleMs, uint32_t awayMinutes, uint32_t notAvailableMinutes, int ownStatus)
{
    const uint32_t notAvailableMs = notAvailableMinutes * 60u * 1000u;
    const uint32_t awayMs = awayMinutes * 60u * 1000u;
    if (idleMs > notAvailableMs)
        return ownStatus != 5 ? 5 : 0;
    if (idleMs > awayMs)
        return ownStatus != 4 ? 4 : 0;
    return ownStatus == 4 || ownStatus == 5 ? 3 : 0;
}

int CallQualityLevel(bool callConnected, bool statisticsRead, int quality)
{
    if (!callConnected)
        return 0;
    if (!statisticsRead || quality <= 0)
        return 1;
    return quality >= 4 ? 5 : quality + 1;
}
