/*
 * Looks a window class up by name and registers it if it is not there yet.
 */
#include "controls/CustomCtrl.h"

#include "framework/ResourceException.h"

IMPLEMENT_DYNAMIC(CCustomCtrl, CWnd)

BEGIN_MESSAGE_MAP(CCustomCtrl, CWnd)
END_MESSAGE_MAP()

CCustomCtrl::CCustomCtrl(LPCSTR className) : m_className(className)
{
    RegisterWindowClass();
}

BOOL CCustomCtrl::RegisterWindowClass()
{
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSA wc{};
    // Later controls of the same class stop here; registering a name twice would fail.
    if (::GetClassInfoA(instance, m_className, &wc))
        return TRUE;
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    // Windows takes a system colour index plus one in place of a brush handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = m_className;
    if (!::RegisterClassA(&wc))
        AfxThrowResourceException();
    return TRUE;
}
