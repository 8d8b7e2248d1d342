/*
 * Turns the top-level items of a menu bar into owner-drawn ones and paints them in the skin's
 * colours. DressSkinMenuBar tags each item with its position; the measure and draw functions
 * recognise the tag and use that position to read the text from the menu. PaintSkinMenuBarGaps
 * then fills the bar around the items. The bar must be dressed again after items are added,
 * removed or moved, since the stored positions would no longer match.
 */
#include "skin/SkinBars.h"

#include "framework/String.h"

namespace {

// The item data of a dressed item: a tag and the item's position in the bar.
constexpr ULONG_PTR kTag = 0x5B4A0000;
// The low 16 bits hold the position: the third item carries 0x5B4A0002.
constexpr ULONG_PTR kTagMask = 0xFFFF0000;
constexpr int kPadding = 8;

bool IsDressed(ULONG_PTR data)
{
    return (data & kTagMask) == kTag;
}

// Moves each colour channel the given percentage from a to b. With 22 percent, 0 towards 255 gives
// 56, and 255 towards 0 gives 199.
COLORREF Mix(COLORREF a, COLORREF b, int percent)
{
    auto part = [&](int shift) {
        const int x = int((a >> shift) & 0xFF), y = int((b >> shift) & 0xFF);
        return COLORREF(x + (y - x) * percent / 100) << shift;
    };
    return part(0) | part(8) | part(16);
}

// The item's text as shown: the access key's marker taken out ("&&" is a "&").
CString ItemText(HMENU bar, int position)
{
    char text[256] = {};
    ::GetMenuStringA(bar, UINT(position), text, sizeof(text), MF_BYPOSITION);
    CString shown;
    // "&File" gives "File" and "A&&B" gives "A&B". A lone marker at the end stops the loop, so it
    // cannot step past the terminator.
    for (const char* c = text; *c; ++c) {
        if (*c == '&' && *++c == '\0')
            break;
        shown += *c;
    }
    return shown;
}

// Created at the first call and then shared by measuring and drawing, so callers must not delete
// it.
HFONT MenuFont()
{
    static HFONT font = [] {
        NONCLIENTMETRICSA metrics{};
        metrics.cbSize = sizeof(metrics);
        if (::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
            return ::CreateFontIndirectA(&metrics.lfMenuFont);
        return HFONT(::GetStockObject(DEFAULT_GUI_FONT));
    }();
    return font;
}

} // namespace

void DressSkinMenuBar(HMENU bar, const SkinBarColours& colours)
{
    if (!bar || !::IsMenu(bar))
        return;
    const int count = ::GetMenuItemCount(bar);
    for (int p = 0; p < count; ++p) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_DATA;
        if (!::GetMenuItemInfoA(bar, UINT(p), TRUE, &info) || (info.fType & MFT_SEPARATOR) != 0)
            continue;
        const bool dressed = (info.fType & MFT_OWNERDRAW) != 0 && IsDressed(info.dwItemData);
        // Skips items already in the wanted state. A dressed item must also carry its current
        // position: one that moved from 2 to 1 still holds 0x5B4A0002 and is tagged again. With an
        // unthemed skin, owner-drawn items without the tag are left alone.
        if (colours.themed == dressed && (!dressed || info.dwItemData == kTag + ULONG_PTR(p)))
            continue;
        // only the type and the data change: the text stays for the drawing and translations
        info.fMask = MIIM_FTYPE | MIIM_DATA;
        info.fType = colours.themed ? (info.fType | MFT_OWNERDRAW) : (info.fType & ~UINT(MFT_OWNERDRAW));
        info.dwItemData = colours.themed ? kTag + ULONG_PTR(p) : 0;
        ::SetMenuItemInfoA(bar, UINT(p), TRUE, &info);
    }
    MENUINFO menu{};
    menu.cbSize = sizeof(menu);
    menu.fMask = MIM_BACKGROUND;
    ::GetMenuInfo(bar, &menu);
    // The old brush is deleted only after the menu has taken the new one. Whatever brush the menu
    // holds is deleted here, so it must not be shared with other code.
    HBRUSH previous = menu.hbrBack;
    menu.hbrBack = colours.themed ? ::CreateSolidBrush(colours.back) : nullptr;
    ::SetMenuInfo(bar, &menu);
    if (previous)
        ::DeleteObject(previous);
}

bool MeasureSkinMenuItem(HWND window, MEASUREITEMSTRUCT* item)
{
    if (item->CtlType != ODT_MENU || !IsDressed(item->itemData))
        return false;
    // MEASUREITEMSTRUCT carries no menu handle, so the bar is fetched from the window.
    HMENU bar = ::GetMenu(window);
    const CString text = ItemText(bar, int(item->itemData - kTag));
    HDC dc = ::GetDC(window);
    // Measured in the font used for drawing, or the texts would not fit their items.
    HGDIOBJ old = ::SelectObject(dc, MenuFont());
    SIZE size{};
    ::GetTextExtentPoint32A(dc, text, text.GetLength(), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    item->itemWidth = UINT(size.cx + kPadding);
    item->itemHeight = UINT(::GetSystemMetrics(SM_CYMENU));
    return true;
}

bool DrawSkinMenuItem(const SkinBarColours& colours, const DRAWITEMSTRUCT* item)
{
    if (item->CtlType != ODT_MENU || !IsDressed(item->itemData))
        return false;
    // For menu items Windows passes the menu handle in hwndItem.
    HMENU bar = reinterpret_cast<HMENU>(item->hwndItem);
    const CString text = ItemText(bar, int(item->itemData - kTag));
    const bool open = (item->itemState & (ODS_SELECTED | ODS_HOTLIGHT)) != 0;
    const bool off = (item->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    // A selected or hovered item gets a background 22 percent towards the text colour, so it
    // stands out in dark and light skins alike.
    HBRUSH brush = ::CreateSolidBrush(open ? Mix(colours.back, colours.text, 22) : colours.back);
    ::FillRect(item->hDC, &item->rcItem, brush);
    ::DeleteObject(brush);
    RECT area = item->rcItem;
    HGDIOBJ old = ::SelectObject(item->hDC, MenuFont());
    ::SetBkMode(item->hDC, TRANSPARENT);
    ::SetTextColor(item->hDC, off ? Mix(colours.back, colours.text, 50) : colours.text);
    // as the system's bar: the access keys work without their underlines
    ::DrawTextA(item->hDC, text, text.GetLength(), &area,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(item->hDC, old);
    return true;
}

void PaintSkinMenuBarGaps(HWND window, const SkinBarColours& colours)
{
    HMENU bar = ::GetMenu(window);
    if (!colours.themed || !bar)
        return;
    MENUBARINFO info{};
    info.cbSize = sizeof(info);
    RECT frame;
    if (!::GetMenuBarInfo(window, OBJID_MENU, 0, &info) || !::GetWindowRect(window, &frame))
        return;
    HDC dc = ::GetWindowDC(window);
    // The bar's rectangle is in screen coordinates, but a window DC starts at the window's corner:
    // with the window at x 100, a bar at 108 is drawn at 8.
    RECT area = info.rcBar;
    ::OffsetRect(&area, -frame.left, -frame.top);
    const int count = ::GetMenuItemCount(bar);
    // Each item's rectangle is cut out of the clip region, so the fill below reaches only the gaps
    // and leaves the drawn items intact.
    for (int p = 0; p < count; ++p) {
        RECT item;
        if (::GetMenuItemRect(window, bar, UINT(p), &item)) {
            ::OffsetRect(&item, -frame.left, -frame.top);
            ::ExcludeClipRect(dc, item.left, item.top, item.right, item.bottom);
        }
    }
    HBRUSH brush = ::CreateSolidBrush(colours.back);
    ::FillRect(dc, &area, brush);
    ::DeleteObject(brush);
    ::ReleaseDC(window, dc);
}
