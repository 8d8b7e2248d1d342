/*
 * MakeIconCanvas gives a key-coloured bitmap that the caller selects into a DC, and DrawIconCell
 * then copies one cell to that DC's top left corner.
 */
#include "mainwnd/IconCells.h"

HBITMAP MakeIconCanvas(HDC dc, uint32_t** pixels)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kIconSide;
    // A negative height puts the top row first, so pixel (x, y) is at index y * 16 + x.
    info.bmiHeader.biHeight = -kIconSide;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    *pixels = static_cast<uint32_t*>(bits);
    for (int i = 0; i < kIconSide * kIconSide; ++i)
        (*pixels)[i] = kIconKey;
    return bitmap;
}

bool DrawIconCell(HDC target, HBITMAP source, int sourceX)
{
    BITMAP info{};
    // The whole cell must lie inside the strip: a width of 64 allows sourceX from 0 to 48.
    if (!GetObjectA(source, sizeof(info), &info) || sourceX < 0 || sourceX + kIconSide > info.bmWidth)
        return false;
    HDC sourceDc = CreateCompatibleDC(target);
    HGDIOBJ old = SelectObject(sourceDc, source);
    const bool ok = BitBlt(target, 0, 0, kIconSide, kIconSide, sourceDc, sourceX, 0, SRCCOPY) != FALSE;
    SelectObject(sourceDc, old);
    DeleteDC(sourceDc);
    return ok;
}
