// The drawing half of the image list: pictures from the skin manager's
// per-load cache, laid out against the view's current client area.
#include "controls/GdiImage.h"
#include "framework/Wnd.h"
#include "skin/SkinDraw.h"
#include "skin/SkinImageList.h"
#include "skin/SkinManager.h"

namespace {

SkinRect ClientOf(CWnd* view)
{
    CRect r;
    view->GetClientRect(&r);
    return SkinRect{r.left, r.top, r.right, r.bottom};
}

// The width of a scroll bar that is there (neither invisible nor unavailable).
int ScrollBarExtent(HWND window, LONG object)
{
    SCROLLBARINFO info{};
    // GetScrollBarInfo fails unless cbSize is filled in first.
    info.cbSize = sizeof(info);
    if (!::GetScrollBarInfo(window, object, &info))
        return 0;
    // Entry 0 of rgstate describes the whole bar and the later ones its parts, so this test alone
    // decides whether the bar takes up room.
    if (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_UNAVAILABLE))
        return 0;
    return object == OBJID_VSCROLL ? info.rcScrollBar.right - info.rcScrollBar.left
                                   : info.rcScrollBar.bottom - info.rcScrollBar.top;
}

} // namespace

bool CSkinImageList::LoadFromSkin(CSkinManager& manager, CWnd* view, const char* tag, const char* id,
                                  int statusBarHeight)
{
    return LoadFromSkin(manager, ClientOf(view), statusBarHeight, tag, id);
}

void CSkinImageList::Draw(HDC dc, CWnd* view)
{
    CSkinManager& manager = CSkinManager::GetInstance();
    for (const auto& item : m_items) {
        const CGdiImage* picture = manager.FindImage(item->file);
        if (!picture)
            continue;
        // The client area leaves out visible scroll bars, so their extents are added back and the
        // layout area stays the same when a bar appears. With a client area of 783 by 600, a
        // status bar of 20 and a vertical bar 17 wide, Layout gets 800 by 580.
        SkinRect current = ClientOf(view);
        current.bottom -= item->statusBarHeight;
        current.right += ScrollBarExtent(view->m_hWnd, OBJID_VSCROLL);
        current.bottom += ScrollBarExtent(view->m_hWnd, OBJID_HSCROLL);
        const SkinRect r = item->Layout(current, static_cast<int>(picture->GetWidth()),
                                        static_cast<int>(picture->GetHeight()));
        // The handle is this loop's to release, so it is deleted after the drawing; the picture
        // itself stays with the manager.
        HBITMAP bitmap = picture->GetHBITMAP();
        DrawSkinBitmapStretched(dc, bitmap, RGB(255, 0, 255), r.left, r.top, r.Width(), r.Height());
        ::DeleteObject(bitmap);
    }
}
