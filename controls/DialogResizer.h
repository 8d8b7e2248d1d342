#pragma once
// CDialogResizer: the layout of a resizable dialog. Attached to the dialog
// after its controls exist, it records the dialog's window rectangle and every
// child's rectangle; after each size change it places the controls again from
// those recorded rectangles by per-control anchor flags, so repeated resizing
// accumulates no rounding. It also paints and operates a size grip in the
// bottom-right corner. Not a window: the dialog forwards WM_SIZE (Layout),
// WM_PAINT (OnPaint), WM_SETCURSOR and WM_LBUTTONDOWN to it.
//
// Anchor flags, the same bits horizontally and vertically:
//   1 keep the control's size, 2 keep the near edge, 4 keep the far edge at its
//   distance from the dialog's far side; no bit scales the edge with the dialog.
//   3 (the default) leaves a control in place, 6 stretches it, 5 moves it.

#include <windows.h>

#include <vector>

class CDialogResizer
{
public:
    enum : int
    {
        kKeepSize = 1,
        kKeepNear = 2,
        kKeepFar = 4,
        kDefault = kKeepSize | kKeepNear,
    };

    struct TItem
    {
        RECT rect; // when registered, in the dialog's client coordinates
        HWND wnd;
        int flagsX;
        int flagsY;
        bool redraw;
    };

    CDialogResizer();
    CDialogResizer(const CDialogResizer&) = delete;
    CDialogResizer& operator=(const CDialogResizer&) = delete;
    ~CDialogResizer();

    void Attach(HWND dialog);
    void AddWindow(HWND child);
    // The current layout (made by other code) becomes the starting point.
    void Refresh();

    int SetAnchorWnd(HWND child, int flagsX, int flagsY, bool redraw = false);
    int SetAnchor(int id, int flagsX, int flagsY, bool redraw = false);
    int SetAnchorAll(int flagsX, int flagsY, bool redraw = false);
    // Case-sensitive class name; the number of controls that matched.
    int SetAnchorByClass(const char* className, int flagsX, int flagsY, bool redraw = false);

    int Layout();
    void OnPaint();
    bool OnSetCursor();
    void OnLButtonDown(int x, int y);

    const RECT& GetGripRect() const { return m_grip; }
    const std::vector<TItem>& GetItems() const { return m_items; }

private:
    bool IsAttached() const { return m_dialog != nullptr && ::IsWindow(m_dialog); }
    void Register(HWND child);

    std::vector<TItem> m_items;
    HWND m_dialog = nullptr;
    RECT m_reference{};
    RECT m_grip{};
    HCURSOR m_sizeCursor = nullptr;
};
