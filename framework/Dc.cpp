/*
 * Wraps GDI device contexts: who deletes or releases a handle, how objects are selected and put
 * back, and the drawing calls that need more than a plain forward. A CDC deletes what it still
 * holds when destroyed, so code that merely borrows a DC, or must release it in another way,
 * detaches the handle first. Selection and origin changes are repeated on the attribute DC when it
 * differs from the output DC, so that measuring matches drawing. CDCSelection works on the bare
 * output handle and remembers the object to put back.
 */
#include "framework/Dc.h"
#include "framework/PerThread.h"

#include "framework/HandleMap.h"
#include "framework/ResourceException.h"
#include "framework/Wnd.h"

IMPLEMENT_DYNCREATE(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

namespace {
// The map of temporary wrappers is kept per thread, so one thread's cleanup does not touch
// wrappers that another is using.
framework::TempMap<CDC, HDC>& TempDCs()
{
    return framework::PerThread<framework::TempMap<CDC, HDC>>();
}
} // namespace

void framework::DeleteTempDCs()
{
    // The wrappers do not own their DCs. Detaching leaves the CDC destructor nothing to delete;
    // without it, DCs belonging to others would be destroyed.
    TempDCs().Clear([](CDC& dc) { dc.Detach(); });
}

// Returns a wrapper from this thread's map. It lives until DeleteTempDCs at the latest, so the
// pointer must not be stored for longer.
CDC* PASCAL CDC::FromHandle(HDC hDC)
{
    if (!hDC)
        return nullptr;
    return TempDCs().Get(hDC, [](HDC h) {
        auto dc = std::make_unique<CDC>();
        dc->m_hDC = h;
        dc->m_hAttribDC = h;
        return dc;
    });
}

CDC::~CDC()
{
    DeleteDC();
}

BOOL CDC::Attach(HDC hDC)
{
    // Refuses a null handle and refuses to replace a DC already held, which would otherwise be
    // lost without being deleted.
    if (!hDC || m_hDC)
        return FALSE;
    m_hDC = hDC;
    m_hAttribDC = hDC;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC hDC = m_hDC;
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
    return hDC;
}

// A null pDC gives a memory DC compatible with the screen. Call it on an object that holds no DC,
// since Attach takes the new handle only then.
BOOL CDC::CreateCompatibleDC(CDC* pDC)
{
    return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr));
}

BOOL CDC::DeleteDC()
{
    HDC hDC = m_hDC;
    HDC attrib = m_hAttribDC;
    // The members are cleared before the handles are deleted, so a second call, or the destructor
    // afterwards, finds nothing to delete.
    Detach();
    BOOL ok = FALSE;
    // Usually both members name the same DC, which must be deleted once; a separate attribute DC
    // is deleted on its own.
    if (attrib && attrib != hDC)
        ok = ::DeleteDC(attrib);
    if (hDC)
        ok = ::DeleteDC(hDC);
    return ok;
}

CWnd* CDC::GetWindow() const
{
    return CWnd::FromHandle(::WindowFromDC(m_hDC));
}

// Common path of the SelectObject overloads for pens, brushes, fonts, bitmaps and plain handles.
// Null selects nothing and returns null.
HGDIOBJ CDC::SelectGdiObject(HGDIOBJ hObject)
{
    if (!hObject)
        return nullptr;
    HGDIOBJ old = nullptr;
    if (m_hDC)
        old = ::SelectObject(m_hDC, hObject);
    // A separate attribute DC needs the same object, or text would be measured with another font
    // than it is drawn with. The previous object returned is then the one from the attribute DC.
    if (m_hAttribDC && m_hAttribDC != m_hDC)
        old = ::SelectObject(m_hAttribDC, hObject);
    return old;
}

CPen* CDC::SelectObject(CPen* pPen)
{
    return CPen::FromHandle(static_cast<HPEN>(SelectGdiObject(pPen ? pPen->m_hObject : nullptr)));
}

CBrush* CDC::SelectObject(CBrush* pBrush)
{
    return CBrush::FromHandle(static_cast<HBRUSH>(SelectGdiObject(pBrush ? pBrush->m_hObject : nullptr)));
}

CFont* CDC::SelectObject(CFont* pFont)
{
    return CFont::FromHandle(static_cast<HFONT>(SelectGdiObject(pFont ? pFont->m_hObject : nullptr)));
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    return CBitmap::FromHandle(static_cast<HBITMAP>(SelectGdiObject(pBitmap ? pBitmap->m_hObject : nullptr)));
}

CGdiObject* CDC::SelectObject(CGdiObject* pObject)
{
    return CGdiObject::FromHandle(SelectGdiObject(pObject ? pObject->m_hObject : nullptr));
}

HGDIOBJ CDC::SelectObject(HGDIOBJ hObject)
{
    return SelectGdiObject(hObject);
}

// The guard covers the output DC alone. A null object gives an empty guard, which tests false and
// restores nothing.
CDCSelection CDC::Select(CGdiObject* pObject)
{
    return CDCSelection(m_hDC, pObject ? pObject->m_hObject : nullptr);
}

CDCSelection CDC::SelectStock(int nIndex)
{
    return CDCSelection(m_hDC, ::GetStockObject(nIndex));
}

CPalette* CDC::SelectPalette(CPalette* pPalette, BOOL bForceBackground)
{
    return CPalette::FromHandle(::SelectPalette(
        m_hDC, pPalette ? static_cast<HPALETTE>(pPalette->m_hObject) : nullptr, bForceBackground));
}

// Moves the origin on both DCs, so that coordinate conversion agrees with drawing, and returns the
// output DC's former origin.
CPoint CDC::SetWindowOrg(int x, int y)
{
    POINT old{};
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    if (m_hAttribDC && m_hAttribDC != m_hDC)
        ::SetWindowOrgEx(m_hAttribDC, x, y, nullptr);
    return old;
}

CPoint CDC::SetViewportOrg(int x, int y)
{
    POINT old{};
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    if (m_hAttribDC && m_hAttribDC != m_hDC)
        ::SetViewportOrgEx(m_hAttribDC, x, y, nullptr);
    return old;
}

// Null removes the clipping region. GDI works with a copy, so the caller keeps its region and may
// delete it afterwards.
int CDC::SelectClipRgn(CRgn* pRgn)
{
    return ::SelectClipRgn(m_hDC, pRgn ? static_cast<HRGN>(pRgn->m_hObject) : nullptr);
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT old{};
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr)
{
    // ETO_OPAQUE fills the rectangle with the background colour even when there is no text, so
    // that colour is borrowed for one call and then put back.
    const COLORREF old = ::SetBkColor(m_hDC, clr);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr)
{
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, clr);
}

void CDC::Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight)
{
    Draw3dRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
               clrTopLeft, clrBottomRight);
}

// Draws a one-pixel frame. The top and left strips stop one pixel short, leaving the top right and
// bottom left corners to the second colour.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight)
{
    FillSolidRect(x, y, cx - 1, 1, clrTopLeft);
    FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
    // A negative width reaches back inside the frame: with x 10 and cx 100 the strip runs from 110
    // to 109, which is the last column of the frame. The bottom strip does the same with its
    // height.
    FillSolidRect(x + cx, y, -1, cy, clrBottomRight);
    FillSolidRect(x, y + cy, cx, -1, clrBottomRight);
}

// The overload supplies the DST_ type, so nFlags should carry only DSS_ state flags. The types are
// numbers, not separate bits: DST_TEXT (1) combined with DST_PREFIXTEXT (2) would read as DST_ICON
// (3).
BOOL CDC::DrawState(CPoint pt, CSize size, HBITMAP hBitmap, UINT nFlags, HBRUSH hBrush)
{
    return ::DrawStateA(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(hBitmap), 0, pt.x, pt.y, size.cx,
                        size.cy, nFlags | DST_BITMAP);
}

BOOL CDC::DrawState(CPoint pt, CSize size, HICON hIcon, UINT nFlags, HBRUSH hBrush)
{
    return ::DrawStateA(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(hIcon), 0, pt.x, pt.y, size.cx,
                        size.cy, nFlags | DST_ICON);
}

BOOL CDC::DrawState(CPoint pt, CSize size, LPCSTR lpszText, UINT nFlags, BOOL bPrefixText, int nTextLen,
                    HBRUSH hBrush)
{
    return ::DrawStateA(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(lpszText),
                        static_cast<WPARAM>(nTextLen), pt.x, pt.y, size.cx, size.cy,
                        nFlags | (bPrefixText ? DST_PREFIXTEXT : DST_TEXT));
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop)
{
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, dwRop);
}

BOOL CDC::StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                     int nSrcHeight, DWORD dwRop)
{
    return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, nSrcWidth,
                        nSrcHeight, dwRop);
}

// The source must not be null here, whereas BitBlt and StretchBlt accept null for raster
// operations that use no source.
BOOL CDC::TransparentBlt(int xDest, int yDest, int nDestWidth, int nDestHeight, CDC* pSrcDC, int xSrc,
                         int ySrc, int nSrcWidth, int nSrcHeight, UINT clrTransparent)
{
    return ::TransparentBlt(m_hDC, xDest, yDest, nDestWidth, nDestHeight, pSrcDC->m_hDC, xSrc, ySrc,
                            nSrcWidth, nSrcHeight, clrTransparent);
}

// --- CDCSelection

CDCSelection::CDCSelection(HDC hDC, HGDIOBJ hObject)
{
    if (!hDC || !hObject)
        return;
    HGDIOBJ old = ::SelectObject(hDC, hObject);
    // A failed selection leaves both members null, so there is nothing to restore and the guard
    // tests false.
    if (!old || old == HGDI_ERROR)
        return;
    m_hDC = hDC;
    m_hOld = old;
}

CDCSelection& CDCSelection::operator=(CDCSelection&& other) noexcept
{
    // Moving a guard onto itself would otherwise run Restore and end its selection.
    if (this != &other) {
        Restore();
        m_hDC = std::exchange(other.m_hDC, nullptr);
        m_hOld = std::exchange(other.m_hOld, nullptr);
    }
    return *this;
}

void CDCSelection::Restore()
{
    if (m_hDC && m_hOld)
        ::SelectObject(m_hDC, m_hOld);
    // Cleared so that the destructor does nothing after an early Restore.
    m_hDC = nullptr;
    m_hOld = nullptr;
}

// --- the window forms

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd)
{
    // BeginPaint returns null on failure, which Attach refuses. As the constructor then throws,
    // the destructor does not run and EndPaint is not called without a matching BeginPaint.
    if (!Attach(::BeginPaint(m_hWnd, &m_ps)))
        AfxThrowResourceException();
}

// EndPaint gives the DC back, and Detach then keeps the CDC destructor from deleting it.
CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(CWnd::HwndOf(pWnd))
{
    if (!Attach(::GetDC(m_hWnd)))
        AfxThrowResourceException();
}

// Detach hands over the handle and empties the object in one step, so the DC is released here and
// not deleted again by the base class.
CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(CWnd::HwndOf(pWnd))
{
    if (!Attach(::GetWindowDC(m_hWnd)))
        AfxThrowResourceException();
}

CWindowDC::~CWindowDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}
