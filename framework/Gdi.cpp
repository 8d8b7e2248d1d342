/*
 * Wraps Win32 GDI handles in C++ objects that hold at most one handle at a time. The creation
 * functions pass a fresh handle to Attach, which turns a null result into FALSE, so success and
 * failure take the same path for pens, brushes, fonts, bitmaps, regions and palettes. The
 * FromHandle functions go through TempOf instead, which keeps unowned wrappers in per-thread maps.
 * Those wrappers live until DeleteTempGdiObjects runs on that thread, so callers must not store
 * the pointers.
 */
#include "framework/Gdi.h"
#include "framework/PerThread.h"

#include "framework/Dc.h"
#include "framework/HandleMap.h"
#include "framework/ResourceException.h"
#include "framework/Wnd.h"

#include <cstdlib>

IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CPalette, CGdiObject)

namespace {

// One map per wrapper type and thread. The same handle asked for through CGdiObject::FromHandle
// and CPen::FromHandle therefore gives two separate objects.
template <class T> framework::TempMap<T, HGDIOBJ>& Temps()
{
    return framework::PerThread<framework::TempMap<T, HGDIOBJ>>();
}

// A null handle gives a null pointer and adds no entry. Asking again for the same handle returns
// the same object until the map is cleared.
template <class T> T* TempOf(HGDIOBJ handle)
{
    if (!handle)
        return nullptr;
    return Temps<T>().Get(handle, [](HGDIOBJ h) {
        auto object = std::make_unique<T>();
        // Set directly, since the wrapper borrows the handle; ClearTemps has to take it out again
        // before the wrapper dies.
        object->m_hObject = h;
        return object;
    });
}

template <class T> void ClearTemps()
{
    // Detach must come before the deletion: the destructor of CGdiObject deletes whatever handle
    // is left in the object, and these handles belong to someone else.
    Temps<T>().Clear([](T& object) { object.Detach(); });
}

} // namespace

void framework::DeleteTempGdiObjects()
{
    // Every wrapper type used with TempOf needs its own line here, because clearing the CGdiObject
    // map does not touch the maps of the derived types.
    ClearTemps<CGdiObject>();
    ClearTemps<CPen>();
    ClearTemps<CBrush>();
    ClearTemps<CFont>();
    ClearTemps<CBitmap>();
    ClearTemps<CRgn>();
    ClearTemps<CPalette>();
}

CGdiObject* PASCAL CGdiObject::FromHandle(HGDIOBJ hObject)
{
    return TempOf<CGdiObject>(hObject);
}

BOOL CGdiObject::Attach(HGDIOBJ hObject)
{
    // Refusing a second handle keeps the first from being overwritten and lost. Call DeleteObject
    // or Detach before reusing an object.
    if (!hObject || m_hObject)
        return FALSE;
    m_hObject = hObject;
    return TRUE;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // Detach empties the member before the system call, so the destructor or a second call finds
    // nothing to delete, whatever the result here.
    return ::DeleteObject(Detach());
}

// --- CPen

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor)
{
    if (!CreatePen(nPenStyle, nWidth, crColor))
        AfxThrowResourceException();
}

CPen* PASCAL CPen::FromHandle(HPEN hPen)
{
    return TempOf<CPen>(hPen);
}

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor)
{
    return Attach(::CreatePen(nPenStyle, nWidth, crColor));
}

// --- CBrush

CBrush::CBrush(COLORREF crColor)
{
    if (!CreateSolidBrush(crColor))
        AfxThrowResourceException();
}

CBrush* PASCAL CBrush::FromHandle(HBRUSH hBrush)
{
    return TempOf<CBrush>(hBrush);
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor)
{
    return Attach(::CreateSolidBrush(crColor));
}

BOOL CBrush::CreateSysColorBrush(int nIndex)
{
    return Attach(::GetSysColorBrush(nIndex));
}

// --- CFont

CFont* PASCAL CFont::FromHandle(HFONT hFont)
{
    return TempOf<CFont>(hFont);
}

BOOL CFont::CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                       BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision,
                       BYTE nClipPrecision, BYTE nQuality, BYTE nPitchAndFamily, LPCSTR lpszFacename)
{
    return Attach(::CreateFontA(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline,
                                cStrikeOut, nCharSet, nOutPrecision, nClipPrecision, nQuality,
                                nPitchAndFamily, lpszFacename));
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* lpLogFont)
{
    return Attach(::CreateFontIndirectA(lpLogFont));
}

BOOL CFont::CreatePointFont(int nPointSize, LPCSTR lpszFaceName, CDC* pDC)
{
    // Zeroed fields leave the choice to the font mapper; a width of 0, for example, picks one that
    // fits the height.
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // Cuts a longer face name to LF_FACESIZE - 1 characters and still ends it with a null.
    lstrcpynA(lf.lfFaceName, lpszFaceName, LF_FACESIZE);
    HDC dc = pDC ? pDC->m_hDC : ::GetDC(nullptr);
    // tenths of a point to pixels of the device, as a character height
    POINT size{0, ::MulDiv(nPointSize, ::GetDeviceCaps(dc, LOGPIXELSY), 720)};
    // DPtoLP also applies the window and viewport origins. Converting the point 0,0 as well and
    // subtracting it leaves the pure distance in logical units.
    POINT origin{0, 0};
    ::DPtoLP(dc, &size, 1);
    ::DPtoLP(dc, &origin, 1);
    // A negative lfHeight asks for the character height rather than the cell height. The absolute
    // value is needed because the y axis points up in some mapping modes. A size of 120 (12
    // points) at 96 dots per inch gives 120 * 96 / 720 = 16, so lfHeight is -16 in MM_TEXT.
    lf.lfHeight = -std::abs(size.y - origin.y);
    // Releases the screen DC taken above; a DC passed in stays with the caller.
    if (!pDC)
        ::ReleaseDC(nullptr, dc);
    return CreateFontIndirect(&lf);
}

// --- CBitmap

CBitmap* PASCAL CBitmap::FromHandle(HBITMAP hBitmap)
{
    return TempOf<CBitmap>(hBitmap);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource)
{
    return Attach(::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource)));
}

BOOL CBitmap::LoadBitmap(LPCSTR lpszResourceName)
{
    return Attach(::LoadBitmapA(AfxGetResourceHandle(), lpszResourceName));
}

BOOL CBitmap::CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits)
{
    return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight)
{
    // A null pDC answers FALSE before any GDI call. The bitmap takes the format of what is
    // selected in the DC, so a new memory DC gives a monochrome one.
    return pDC && Attach(::CreateCompatibleBitmap(pDC->m_hDC, nWidth, nHeight));
}

// --- CRgn

CRgn* PASCAL CRgn::FromHandle(HRGN hRgn)
{
    return TempOf<CRgn>(hRgn);
}

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2)
{
    return Attach(::CreateRectRgn(x1, y1, x2, y2));
}

BOOL CRgn::CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3)
{
    return Attach(::CreateRoundRectRgn(x1, y1, x2, y2, x3, y3));
}

BOOL CRgn::CreatePolygonRgn(const POINT* lpPoints, int nCount, int nMode)
{
    return Attach(::CreatePolygonRgn(lpPoints, nCount, nMode));
}

int CRgn::CombineRgn(const CRgn* pRgn1, const CRgn* pRgn2, int nCombineMode)
{
    // The result is written into the region this object already holds, so create one first, even
    // an empty one. The second source may be null for RGN_COPY, which reads the first alone.
    return ::CombineRgn(*this, pRgn1 ? static_cast<HRGN>(pRgn1->m_hObject) : nullptr,
                        pRgn2 ? static_cast<HRGN>(pRgn2->m_hObject) : nullptr, nCombineMode);
}

// --- CPalette

CPalette* PASCAL CPalette::FromHandle(HPALETTE hPalette)
{
    return TempOf<CPalette>(hPalette);
}

BOOL CPalette::CreatePalette(LPLOGPALETTE lpLogPalette)
{
    return Attach(::CreatePalette(lpLogPalette));
}

BOOL CPalette::CreateHalftonePalette(CDC* pDC)
{
    return pDC && Attach(::CreateHalftonePalette(pDC->m_hDC));
}

int CPalette::GetEntryCount() const
{
    // GetObject on a palette stores its entry count as a 16-bit value, hence WORD. A failed call
    // returns 0, which is reported as no entries.
    WORD count = 0;
    return GetObject(sizeof count, &count) ? count : 0;
}
