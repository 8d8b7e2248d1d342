#pragma once
// The main window's menu bar in the skin's colours. A skin whose main view
// names a text colour ("textcolor") gives the bar the view's background and
// that text; any other skin leaves the bar to the system. The bar's items are
// drawn by the window then; their texts stay in the menu, so a translation
// that rewrites them only needs the bar dressed again. GUI thread only.
#include <windows.h>

struct SkinBarColours
{
    bool themed = false;
    COLORREF back = 0, text = 0;
};

// Dresses the bar's top-level items in the colours, or gives them back to the
// system when the colours are not themed.
void DressSkinMenuBar(HMENU bar, const SkinBarColours& colours);
// The window's answers for the items dressed above; false for any other item.
bool MeasureSkinMenuItem(HWND window, MEASUREITEMSTRUCT* item);
bool DrawSkinMenuItem(const SkinBarColours& colours, const DRAWITEMSTRUCT* item);
// The bar's room around its items, which the system paints in its own colour
// whatever the menu's background: painted again after the frame was.
void PaintSkinMenuBarGaps(HWND window, const SkinBarColours& colours);
