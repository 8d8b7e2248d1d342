/*
 * Wraps Win32 menu handles in CMenu objects, which either own a loaded menu or, when they come
 * from FromHandle, sit as unowned temporaries in a per-thread map keyed by handle until
 * DeleteTempMenus empties it.
 */
#include "framework/Menu.h"
#include "framework/PerThread.h"

#include "framework/HandleMap.h"
#include "framework/Wnd.h"

IMPLEMENT_DYNCREATE(CMenu, CObject)

namespace {
framework::TempMap<CMenu, HMENU>& TempMenus()
{
    return framework::PerThread<framework::TempMap<CMenu, HMENU>>();
}
} // namespace

void framework::DeleteTempMenus()
{
    // Detach comes first because ~CMenu calls DestroyMenu, which would destroy a menu the
    // temporary does not own.
    TempMenus().Clear([](CMenu& menu) { menu.Detach(); });
}

CMenu* PASCAL CMenu::FromHandle(HMENU hMenu)
{
    if (!hMenu)
        return nullptr;
    return TempMenus().Get(hMenu, [](HMENU h) {
        auto menu = std::make_unique<CMenu>();
        menu->m_hMenu = h;
        return menu;
    });
}

BOOL CMenu::Attach(HMENU hMenu)
{
    // An object that already holds a menu refuses another, so the first handle is not lost.
    if (!hMenu || m_hMenu)
        return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

BOOL CMenu::LoadMenu(UINT nIDResource)
{
    return Attach(::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource)));
}

BOOL CMenu::LoadMenu(LPCSTR lpszResourceName)
{
    return Attach(::LoadMenuA(AfxGetResourceHandle(), lpszResourceName));
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    // This call only measures: for "Open" it returns 4, and the next one gets room for 5
    // characters with the null.
    const int n = ::GetMenuStringA(m_hMenu, nIDItem, nullptr, 0, nFlags);
    if (n <= 0) {
        rString.Empty();
        return 0;
    }
    ::GetMenuStringA(m_hMenu, nIDItem, rString.GetBuffer(n), n + 1, nFlags);
    rString.ReleaseBuffer();
    return rString.GetLength();
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect)
{
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, CWnd::HwndOf(pWnd), lpRect);
}
