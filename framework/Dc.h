/*
 * Gives drawing code a typed layer over GDI, in which many calls are inline forwards to the
 * function of the same name. Overloads that take a POINT, RECT or CString unpack it and call the
 * basic form, so a change belongs in that form. Objects can be selected by SelectObject, where the
 * caller puts the old one back, or by Select and SelectStock, where the returned guard does. The
 * derived classes differ from CDC in how they obtain the handle and what their destructors do
 * before the base destructor deletes whatever is left.
 */
#pragma once
// CDC: a device context with the drawing calls; CPaintDC (BeginPaint/EndPaint
// for a paint handler), CClientDC and CWindowDC (a window's DC, given back at
// the end of the scope); CDCSelection keeps a GDI object selected for a scope.
//
// A CDC owns what it holds: the destructor deletes a DC made by
// CreateCompatibleDC or attached with Attach (Detach gives it up). The three
// window forms release their DC instead. Drawing goes to m_hDC; queries of
// the state (text size, metrics, mapping) read m_hAttribDC, which is the same
// DC unless a caller has set them apart (a printing preview shares them).

#include "framework/Gdi.h"
#include "framework/Object.h"
#include "framework/Rect.h"
#include "framework/String.h"

#include <windows.h>

#include <utility>

class CWnd;
// Declared ahead because CDC returns it by value from Select; the full class follows further down.
class CDCSelection;

// The declared move constructor rules out copying, so two objects do not end up deleting the same
// DC through a copy. There is no move assignment either: a CDC can be returned from a function but
// not assigned to.
class CDC : public CObject
{
    DECLARE_DYNCREATE(CDC)
public:
    CDC() = default;
    // Takes both handles and leaves the source empty, so the source's destructor deletes nothing.
    // The printing flag is copied.
    CDC(CDC&& other)
    noexcept
        : m_hDC(std::exchange(other.m_hDC, nullptr)), m_hAttribDC(std::exchange(other.m_hAttribDC, nullptr)),
          m_bPrinting(other.m_bPrinting)
    {
    }
    ~CDC() override;

    // The DC that is drawn on. It is deleted by the destructor if it is still set then.
    HDC m_hDC = nullptr;
    // The DC that state is read from. Attach sets it to the same handle; when it is a different
    // one, DeleteDC deletes it as well.
    HDC m_hAttribDC = nullptr;
    // Set from outside: Attach, Detach and DeleteDC leave it alone.
    BOOL m_bPrinting = FALSE;

    // Lets a CDC be passed straight to a GDI function. The handle is lent, so the receiver must
    // not delete it.
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }

    // Wraps a DC that belongs to someone else, as in a handler that is given an HDC. The result is
    // temporary; do not keep it or delete it.
    static CDC* PASCAL FromHandle(HDC hDC);
    BOOL Attach(HDC hDC);
    // Gives up both handles but returns the output one; a separate attribute DC has to be fetched
    // by the caller beforehand.
    HDC Detach();
    // Replaces the handle without deleting the former one, so the caller must still have a way to
    // free it. After this the two members may differ.
    void SetOutputDC(HDC hDC) { m_hDC = hDC; }
    void SetAttribDC(HDC hDC) { m_hAttribDC = hDC; }
    // Forgets the handle without deleting or releasing it, despite the name; whoever supplied the
    // DC remains responsible for it.
    void ReleaseOutputDC() { m_hDC = nullptr; }
    void ReleaseAttribDC() { m_hAttribDC = nullptr; }

    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();
    BOOL IsPrinting() const { return m_bPrinting; }
    // Returns a number to pass to RestoreDC, or 0 on failure.
    int SaveDC() { return ::SaveDC(m_hDC); }
    // A positive number names a saved state, and a negative one counts back from the present: -1
    // is the latest. States saved after the restored one are discarded.
    BOOL RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }
    // Null-window case: a memory DC belongs to no window, so WindowFromDC yields null for it.
    CWnd* GetWindow() const;
    int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hAttribDC, nIndex); }

    // --- selection: each returns the object that was selected before
    // (a temporary object; select it back when done), or null on failure
    CPen* SelectObject(CPen* pPen);
    CBrush* SelectObject(CBrush* pBrush);
    CFont* SelectObject(CFont* pFont);
    CBitmap* SelectObject(CBitmap* pBitmap);
    CGdiObject* SelectObject(CGdiObject* pObject);
    // Works with bare handles and creates no temporary wrapper for the previous object.
    HGDIOBJ SelectObject(HGDIOBJ hObject);
    // Regions differ from the other objects: GDI copies the region into the clipping, so there is
    // no previous object to select back.
    int SelectObject(CRgn* pRgn) { return SelectClipRgn(pRgn); } // the region's kind
    // Selects the object until the returned guard goes out of scope.
    [[nodiscard]] CDCSelection Select(CGdiObject* pObject);
    // Stock objects belong to the system and are not deleted. The guard must be kept in a named
    // variable; a discarded one would restore the old object at once.
    [[nodiscard]] CDCSelection SelectStock(int nIndex);
    // Asks the output DC and does not change the selection. The returned wrapper does not make the
    // caller owner of the pen.
    CPen* GetCurrentPen() const
    {
        return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN)));
    }
    CBrush* GetCurrentBrush() const
    {
        return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)));
    }
    CFont* GetCurrentFont() const
    {
        return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
    }
    CBitmap* GetCurrentBitmap() const
    {
        return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
    }
    CPalette* SelectPalette(CPalette* pPalette, BOOL bForceBackground);
    // Maps the palette chosen by SelectPalette to the system palette, so it comes after that call.
    // Returns the number of entries mapped.
    UINT RealizePalette() { return ::RealizePalette(m_hDC); }

    // --- attributes
    COLORREF SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
    // The getters in this group read the attribute DC while the setters act on the output DC; a
    // getter reflects the setter when both are the same DC.
    COLORREF GetBkColor() const { return ::GetBkColor(m_hAttribDC); }
    int SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
    int GetBkMode() const { return ::GetBkMode(m_hAttribDC); }
    COLORREF SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hAttribDC); }
    UINT SetTextAlign(UINT nFlags) { return ::SetTextAlign(m_hDC, nFlags); }
    int SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }
    int SetROP2(int nDrawMode) { return ::SetROP2(m_hDC, nDrawMode); }
    int SetMapMode(int nMapMode) { return ::SetMapMode(m_hDC, nMapMode); }
    int GetMapMode() const { return ::GetMapMode(m_hAttribDC); }
    CPoint SetWindowOrg(int x, int y);
    CPoint SetWindowOrg(POINT point) { return SetWindowOrg(point.x, point.y); }
    CPoint SetViewportOrg(int x, int y);
    CPoint SetViewportOrg(POINT point) { return SetViewportOrg(point.x, point.y); }
    void LPtoDP(LPPOINT lpPoints, int nCount = 1) const { ::LPtoDP(m_hAttribDC, lpPoints, nCount); }
    // A RECT is laid out as two POINTs, the top left and bottom right corners, so it is converted
    // as an array of two. With an axis that runs upwards, top may come out greater than bottom.
    void LPtoDP(LPRECT lpRect) const { ::LPtoDP(m_hAttribDC, reinterpret_cast<LPPOINT>(lpRect), 2); }
    void DPtoLP(LPPOINT lpPoints, int nCount = 1) const { ::DPtoLP(m_hAttribDC, lpPoints, nCount); }
    void DPtoLP(LPRECT lpRect) const { ::DPtoLP(m_hAttribDC, reinterpret_cast<LPPOINT>(lpRect), 2); }

    // --- clipping
    int GetClipBox(LPRECT lpRect) const { return ::GetClipBox(m_hDC, lpRect); }
    int SelectClipRgn(CRgn* pRgn);
    // Clipping can only shrink this way. To widen it again, save the state before with SaveDC and
    // restore it, or select a new region.
    int IntersectClipRect(int x1, int y1, int x2, int y2)
    {
        return ::IntersectClipRect(m_hDC, x1, y1, x2, y2);
    }
    int IntersectClipRect(LPCRECT lpRect)
    {
        return ::IntersectClipRect(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }
    int ExcludeClipRect(int x1, int y1, int x2, int y2) { return ::ExcludeClipRect(m_hDC, x1, y1, x2, y2); }
    int ExcludeClipRect(LPCRECT lpRect)
    {
        return ::ExcludeClipRect(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }
    BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
    BOOL RectVisible(LPCRECT lpRect) const { return ::RectVisible(m_hDC, lpRect); }

    // --- lines and shapes
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT point) { return MoveTo(point.x, point.y); }
    // Draws from the current position and moves it to the end point, which is not painted itself:
    // from 0,0 to 5,0 the pixels 0 to 4 are set.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT point) { return LineTo(point.x, point.y); }
    // Neither uses nor moves the current position, unlike LineTo.
    BOOL Polyline(const POINT* lpPoints, int nCount) { return ::Polyline(m_hDC, lpPoints, nCount); }
    // Closes the figure from the last point to the first and fills it with the current brush.
    BOOL Polygon(const POINT* lpPoints, int nCount) { return ::Polygon(m_hDC, lpPoints, nCount); }
    // Outlines with the current pen and fills with the current brush. The right and bottom edges
    // are excluded: 0, 0, 10, 10 covers the pixels 0 to 9 each way.
    BOOL Rectangle(int x1, int y1, int x2, int y2) { return ::Rectangle(m_hDC, x1, y1, x2, y2); }
    BOOL Rectangle(LPCRECT lpRect)
    {
        return Rectangle(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }
    BOOL Ellipse(int x1, int y1, int x2, int y2) { return ::Ellipse(m_hDC, x1, y1, x2, y2); }
    BOOL Ellipse(LPCRECT lpRect) { return Ellipse(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
    // x3 and y3 are the width and height of the ellipse that rounds the corners, so the radius is
    // half of each.
    BOOL RoundRect(int x1, int y1, int x2, int y2, int x3, int y3)
    {
        return ::RoundRect(m_hDC, x1, y1, x2, y2, x3, y3);
    }
    BOOL RoundRect(LPCRECT lpRect, POINT point)
    {
        return RoundRect(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom, point.x, point.y);
    }
    // Uses the brush given, not the selected one. The brush is dereferenced and must not be null.
    void FillRect(LPCRECT lpRect, CBrush* pBrush) { ::FillRect(m_hDC, lpRect, *pBrush); }
    void FrameRect(LPCRECT lpRect, CBrush* pBrush) { ::FrameRect(m_hDC, lpRect, *pBrush); }
    // Inverting the same rectangle a second time brings the old pixels back.
    void InvertRect(LPCRECT lpRect) { ::InvertRect(m_hDC, lpRect); }
    // Fills with a colour without a brush (the background colour is left as it was).
    void FillSolidRect(LPCRECT lpRect, COLORREF clr);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
    void Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight);
    // Drawn by XOR, so a second call with the same rectangle erases it; calls must therefore come
    // in pairs.
    void DrawFocusRect(LPCRECT lpRect) { ::DrawFocusRect(m_hDC, lpRect); }
    // The rectangle is not const because BF_ADJUST shrinks it to the area inside the edge.
    BOOL DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags) { return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags); }
    BOOL DrawFrameControl(LPRECT lpRect, UINT nType, UINT nState)
    {
        return ::DrawFrameControl(m_hDC, lpRect, nType, nState);
    }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
    BOOL DrawIcon(POINT point, HICON hIcon) { return DrawIcon(point.x, point.y, hIcon); }
    BOOL DrawState(CPoint pt, CSize size, HBITMAP hBitmap, UINT nFlags, HBRUSH hBrush = nullptr);
    BOOL DrawState(CPoint pt, CSize size, HICON hIcon, UINT nFlags, HBRUSH hBrush = nullptr);
    // A length of 0 means that the text ends at its terminator. With bPrefixText an ampersand
    // underlines the next character.
    BOOL DrawState(CPoint pt, CSize size, LPCSTR lpszText, UINT nFlags, BOOL bPrefixText = TRUE,
                   int nTextLen = 0, HBRUSH hBrush = nullptr);
    BOOL FillRgn(CRgn* pRgn, CBrush* pBrush) { return ::FillRgn(m_hDC, *pRgn, *pBrush); }
    BOOL FrameRgn(CRgn* pRgn, CBrush* pBrush, int nWidth, int nHeight)
    {
        return ::FrameRgn(m_hDC, *pRgn, *pBrush, nWidth, nHeight);
    }
    // Fills with the brush selected in the DC, whereas FillRgn is given one.
    BOOL PaintRgn(CRgn* pRgn) { return ::PaintRgn(m_hDC, *pRgn); }
    // Returns CLR_INVALID for a point outside the clipping region.
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF GetPixel(POINT point) const { return GetPixel(point.x, point.y); }
    // Returns the colour actually painted, which can differ from the one asked for if the device
    // cannot show it.
    COLORREF SetPixel(int x, int y, COLORREF crColor) { return ::SetPixel(m_hDC, x, y, crColor); }
    COLORREF SetPixel(POINT point, COLORREF crColor) { return SetPixel(point.x, point.y, crColor); }

    // --- blocks of pixels
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop);
    BOOL StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                    int nSrcHeight, DWORD dwRop);
    BOOL PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop)
    {
        return ::PatBlt(m_hDC, x, y, nWidth, nHeight, dwRop);
    }
    BOOL TransparentBlt(int xDest, int yDest, int nDestWidth, int nDestHeight, CDC* pSrcDC, int xSrc,
                        int ySrc, int nSrcWidth, int nSrcHeight, UINT clrTransparent);

    // --- text
    BOOL TextOut(int x, int y, LPCSTR lpszString, int nCount)
    {
        return ::TextOutA(m_hDC, x, y, lpszString, nCount);
    }
    // Passes the stored length, so the text is not measured again.
    BOOL TextOut(int x, int y, const CString& str) { return TextOut(x, y, str, str.GetLength()); }
    BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCSTR lpszString, UINT nCount,
                    LPINT lpDxWidths)
    {
        return ::ExtTextOutA(m_hDC, x, y, nOptions, lpRect, lpszString, nCount, lpDxWidths);
    }
    BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, const CString& str, LPINT lpDxWidths)
    {
        return ExtTextOut(x, y, nOptions, lpRect, str, static_cast<UINT>(str.GetLength()), lpDxWidths);
    }
    // An nCount of -1 stands for text up to its terminator. With DT_CALCRECT nothing is drawn and
    // the rectangle is resized to fit the text instead.
    int DrawText(LPCSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat)
    {
        return ::DrawTextA(m_hDC, lpszString, nCount, lpRect, nFormat);
    }
    int DrawText(const CString& str, LPRECT lpRect, UINT nFormat)
    {
        return DrawText(str, str.GetLength(), lpRect, nFormat);
    }
    // The string is writable because DT_MODIFYSTRING stores the shortened text in it; the buffer
    // then needs room for four extra characters.
    int DrawTextEx(LPSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat, LPDRAWTEXTPARAMS lpDTParams)
    {
        return ::DrawTextExA(m_hDC, lpszString, nCount, lpRect, nFormat, lpDTParams);
    }
    BOOL GetTextMetrics(LPTEXTMETRICA lpMetrics) const { return ::GetTextMetricsA(m_hAttribDC, lpMetrics); }

    // A CDC over an HDC for one scope: it neither deletes nor releases the DC.
    class CTempDC;

protected:
    // Selects into the output DC and into a separate attribute DC; the typed overloads wrap its
    // result.
    HGDIOBJ SelectGdiObject(HGDIOBJ hObject);
};

// Defined outside CDC because a base class must be complete. Unlike FromHandle it uses no map, so
// its life is plainly that of the variable.
class CDC::CTempDC : public CDC
{
public:
    explicit CTempDC(HDC hDC)
    {
        m_hDC = hDC;
        m_hAttribDC = hDC;
    }
    // Runs before the CDC destructor, which then finds no handle and leaves the borrowed DC alone.
    ~CTempDC() override
    {
        m_hDC = nullptr;
        m_hAttribDC = nullptr;
    }
};

// Keeps a GDI object selected into a DC until the end of the scope, then puts
// the previous object back. Move-only; Restore ends the selection early.
class CDCSelection
{
public:
    // An empty guard, to be filled later by move assignment.
    CDCSelection() = default;
    // Takes bare handles and owns neither. The DC and the selected object must both outlive the
    // guard, so declare it after them.
    CDCSelection(HDC hDC, HGDIOBJ hObject);
    // The source is emptied so that the old object is put back once, by the new guard.
    CDCSelection(CDCSelection&& other) noexcept
        : m_hDC(std::exchange(other.m_hDC, nullptr)), m_hOld(std::exchange(other.m_hOld, nullptr))
    {
    }
    CDCSelection& operator=(CDCSelection&& other) noexcept;
    CDCSelection(const CDCSelection&) = delete;
    CDCSelection& operator=(const CDCSelection&) = delete;
    ~CDCSelection() { Restore(); }

    void Restore();
    // FALSE when the object could not be selected.
    explicit operator bool() const { return m_hOld != nullptr; }

private:
    HDC m_hDC = nullptr;
    // The object to put back; null means that the guard holds no selection.
    HGDIOBJ m_hOld = nullptr;
};

// For use while handling WM_PAINT: BeginPaint also validates the update region, so the window
// stops asking to be repainted.
class CPaintDC : public CDC
{
    DECLARE_DYNAMIC(CPaintDC)
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    // Filled by BeginPaint and needed unchanged by EndPaint; rcPaint in it is the area that needs
    // drawing.
    PAINTSTRUCT m_ps{};

protected:
    // Kept as a handle, so the destructor does not depend on the CWnd object still being there.
    HWND m_hWnd;
};

// For drawing outside a paint handler. The origin is the top left of the client area.
class CClientDC : public CDC
{
    DECLARE_DYNAMIC(CClientDC)
public:
    explicit CClientDC(CWnd* pWnd); // null: the screen
    ~CClientDC() override;

protected:
    // ReleaseDC needs the same window that GetDC was called with.
    HWND m_hWnd;
};

// Covers the whole window with its frame and caption, with the origin at the window's top left
// corner.
class CWindowDC : public CDC
{
    DECLARE_DYNAMIC(CWindowDC)
public:
    explicit CWindowDC(CWnd* pWnd); // null: the screen
    ~CWindowDC() override;

protected:
    HWND m_hWnd;
};
