/*
 * Puts the matching status picture beside the presence commands of a menu. AddPresenceIcons walks
 * the menu and its pop-ups, PresenceOfCommand turns a command id into a presence value, and a
 * shared cache cuts the cell for that value out of the status strip on first use. The cache owns
 * the bitmaps until the program ends, and the menus only borrow the handles.
 */
#include "mainwnd/PresenceMenuIcons.h"

#include "mainwnd/IconCells.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/PresenceLook.h"

#include <array>
#include <cstdint>

namespace {

// 32-bit pictures made from the status bar's strip.
class CMenuPictures
{
public:
    ~CMenuPictures()
    {
        for (HBITMAP& picture : m_pictures)
            if (picture)
                ::DeleteObject(picture);
    }
    HBITMAP For(int status)
    {
        const TPresenceLook* look = FindPresenceLook(status);
        // With six places, cells 0 to 5 pass, while -1 and 6 give no picture.
        if (!look || look->stripCell < 0 || size_t(look->stripCell) >= m_pictures.size())
            return nullptr;
        // A reference into the array, so the assignment below fills the cache. A failed Make
        // leaves null there and is tried again at the next call.
        HBITMAP& picture = m_pictures[size_t(look->stripCell)];
        if (!picture)
            picture = Make(look->stripCell);
        return picture;
    }

private:
    static HBITMAP Make(int cell)
    {
        HBITMAP strip =
            static_cast<HBITMAP>(::LoadImageA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_STATUS_ICONS),
                                              IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        if (!strip)
            return nullptr;
        HDC screen = ::GetDC(nullptr);
        uint32_t* pixels = nullptr;
        HBITMAP picture = MakeIconCanvas(screen, &pixels);
        if (picture) {
            HDC to = ::CreateCompatibleDC(screen);
            HGDIOBJ oldTo = ::SelectObject(to, picture);
            // Cell 2 starts at x = 2 * kIconSide. GDI may batch the drawing, so the flush has to
            // come before the pixels are touched directly.
            DrawIconCell(to, strip, cell * kIconSide);
            ::GdiFlush();
            ::SelectObject(to, oldTo);
            ::DeleteDC(to);
            // Wine's menus copy the picture without blending its alpha: the key
            // colour becomes the menu's own, so it shows nowhere either way
            const COLORREF menu = ::GetSysColor(COLOR_MENU);
            // COLORREF has red in its low byte and the pixel has blue there, so the channels swap:
            // 0x00C8D0D4 becomes 0xFFD4D0C8.
            const uint32_t back = 0xFF000000u | (uint32_t(GetRValue(menu)) << 16) |
                                  (uint32_t(GetGValue(menu)) << 8) | GetBValue(menu);
            for (int i = 0; i < kIconSide * kIconSide; ++i)
                pixels[i] = (pixels[i] & 0x00FFFFFF) == kIconKey ? back : (pixels[i] | 0xFF000000);
        }
        ::ReleaseDC(nullptr, screen);
        ::DeleteObject(strip);
        return picture;
    }

    std::array<HBITMAP, 6> m_pictures{};
};

CMenuPictures& Pictures()
{
    static CMenuPictures pictures;
    return pictures;
}

} // namespace

int PresenceOfCommand(UINT command)
{
    switch (command) {
    case ID_STATUS_ONLINE:
        return 3;
    case ID_STATUS_OFFLINE:
        return 2;
    case ID_STATUS_AWAY:
        return 4;
    case ID_STATUS_NOT_AVAILABLE:
        return 5;
    case ID_STATUS_BUSY:
        return 6;
    case ID_STATUS_APPEAR_OFFLINE:
        return 7;
    default:
        return 0;
    }
}

void AddPresenceIcons(HMENU menu)
{
    // A null menu gives a count of 0 and a failed count is -1; the loop runs for neither.
    for (int i = 0, n = menu ? ::GetMenuItemCount(menu) : 0; i < n; ++i) {
        if (HMENU popup = ::GetSubMenu(menu, i)) {
            AddPresenceIcons(popup);
            continue;
        }
        HBITMAP picture = Pictures().For(PresenceOfCommand(::GetMenuItemID(menu, i)));
        if (!picture)
            continue;
        MENUITEMINFOA item{};
        item.cbSize = sizeof(item);
        // Only the bitmap is named in the mask, so the item's text, id and state stay.
        item.fMask = MIIM_BITMAP;
        item.hbmpItem = picture;
        ::SetMenuItemInfoA(menu, UINT(i), TRUE, &item);
    }
}
