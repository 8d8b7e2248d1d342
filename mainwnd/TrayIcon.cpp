/*
 * Paints the tray icon for a presence status and works out the automatic presence, the idle time
 * and the call-quality level. A status becomes a strip index, which ComposeTrayIcon draws on its
 * own canvas and merges over the base image. CAutomaticAway adjusts the idle reading for calls,
 * then leaves the choice to AutomaticPresence. Apart from that class's two members nothing is kept
 * between calls.
 */
#include "mainwnd/TrayIcon.h"

#include "mainwnd/IconCells.h"

#include <vector>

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
        ok = (canvases[i] = MakeIconCanvas(screen, &layers[i])) != nullptr && ok;
    HDC dc = CreateCompatibleDC(screen);
    if (ok) {
        HGDIOBJ old = SelectObject(dc, canvases[0]);
        ok = DrawIconCell(dc, base, 0);
        const int overlays[2] = {statusOverlay, imageOverlay};
        for (int i = 0; i < 2 && ok; ++i) {
            if (overlays[i] < 0)
                continue;
            // Each overlay gets a canvas of its own, so its key-coloured pixels can be told apart
            // when merging. A skipped overlay's canvas must already hold the key colour, or the
            // merge would cover the base.
            SelectObject(dc, canvases[i + 1]);
            DrawIconCell(dc, strip, overlays[i] * kIconSide); // an index past the strip draws nothing
        }
        SelectObject(dc, old);
    }
    DeleteDC(dc);
    // GDI may batch drawing; the pixels are read directly below, so the batch has to be finished
    // first.
    GdiFlush();

    HICON icon = nullptr;
    if (ok) {
        uint32_t* picture = layers[0];
        for (int i = 0; i < kIconSide * kIconSide; ++i) {
            for (int layer = 1; layer < 3; ++layer)
                if ((layers[layer][i] & 0x00FFFFFF) != kIconKey)
                    picture[i] = layers[layer][i];
        }
        // Magenta becomes the mask's transparent bit and black in the colour
        // image, so the icon shows the desktop there.
        std::vector<uint16_t> maskRows(kIconSide, 0);
        // For x = 9 the bit is 0x40 shifted into the high byte, 0x4000, which little-endian memory
        // stores as the row's second byte.
        for (int y = 0; y < kIconSide; ++y)
            for (int x = 0; x < kIconSide; ++x) {
                uint32_t& pixel = picture[y * kIconSide + x];
                if ((pixel & 0x00FFFFFF) == kIconKey) {
                    // monochrome rows are word-aligned, most significant bit first
                    maskRows[y] |= uint16_t(0x80 >> (x % 8)) << (x < 8 ? 0 : 8);
                    pixel = 0;
                } else {
                    pixel &= 0x00FFFFFF;
                }
            }
        HBITMAP mask = CreateBitmap(kIconSide, kIconSide, 1, 1, maskRows.data());
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmColor = canvases[0];
        info.hbmMask = mask;
        icon = mask ? CreateIconIndirect(&info) : nullptr;
        if (mask)
            DeleteObject(mask);
    }
    // CreateIconIndirect copies its bitmaps, so the canvases can go even on success; the layer
    // pointers die with them.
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
    // The longer limit comes first, since an idle time past both would otherwise stop at 4. With 5
    // away minutes, 300000 ms is not yet away and 300001 is.
    if (idleMs > notAvailableMs)
        return ownStatus != 5 ? 5 : 0;
    if (idleMs > awayMs)
        return ownStatus != 4 ? 4 : 0;
    return ownStatus == 4 || ownStatus == 5 ? 3 : 0;
}

int CAutomaticAway::Tick(uint32_t idleMs, bool callListed, uint32_t awayMinutes, uint32_t notAvailableMinutes,
                         int ownStatus)
{
    if (callListed) {
        m_afterCall = true;
        m_idleAtCallEnd = idleMs;
        const int asked = AutomaticPresence(idleMs, awayMinutes, notAvailableMinutes, ownStatus);
        return asked == 3 ? asked : 0;
    }
    if (m_afterCall) {
        // If the last tick with a call read 400000, a later 460000 counts as 60000.
        if (idleMs >= m_idleAtCallEnd)
            idleMs -= m_idleAtCallEnd;
        else
            m_afterCall = false; // an input since: the reading counts from it
    }
    return AutomaticPresence(idleMs, awayMinutes, notAvailableMinutes, ownStatus);
}

uint32_t IdleMilliseconds(uint32_t now, uint32_t lastInput, uint32_t started)
{
    // The signed difference keeps the order across a wrap: started 0xFFFFFF00 and input 0x100
    // differ by +0x200.
    const bool beforeStart = static_cast<int32_t>(lastInput - started) < 0;
    return now - (beforeStart ? started : lastInput);
}

int CallQualityLevel(bool callConnected, bool statisticsRead, int quality)
{
    if (!callConnected)
        return 0;
    if (!statisticsRead || quality <= 0)
        return 1;
    // Qualities 1 to 4 become levels 2 to 5; level 1 covers a missing, unread or worst quality.
    return quality >= 4 ? 5 : quality + 1;
}
