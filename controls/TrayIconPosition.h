#pragma once
// CTrayIconPosition: the screen rectangle of the program's icon in the
// notification area, read from the taskbar's toolbar in the shell's process
// (its buttons' records name the owner window of each icon), so that a
// balloon can point at it. The button records are read in the layout of the
// shell's own bitness.

#include <windows.h>

class CTrayIconPosition
{
public:
    CTrayIconPosition() = default;
    virtual ~CTrayIconPosition() = default;

    void SetIconId(HWND owner, int id)
    {
        m_owner = owner;
        m_id = id;
    }
    // -1 before SetIconId; 0 when the toolbar, its process or a block in it
    // is out of reach; 1 with the point near the icon's top-left corner (or,
    // when the icon is not found, of the tray).
    int GetIconPosition(POINT& point);

    // The rectangle the last search gave (screen), and whether it was the
    // icon's own button.
    const RECT& GetFoundRect() const { return m_found; }
    bool FoundButton() const { return m_foundButton; }

private:
    HWND m_owner = nullptr;
    int m_id = -1;
    RECT m_found{0, 0, 0, 0};
    bool m_foundButton = false;
};
