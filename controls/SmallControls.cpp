/*
 * Paints an etched separator line, gives an edit field its own colours, cuts a cursor out of a
 * bitmap and lets a dialog page show its parent's background. The separator works when it has to
 * be painted, the edit field and the page when Windows asks for colours and a brush. GDI objects
 * must not be deleted while a control or device context still uses them, which fixes the order of
 * several steps.
 */
#include "controls/SmallControls.h"

#include "framework/Dc.h"

// --- separator

BEGIN_MESSAGE_MAP(CSeparator, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CSeparator::SetBold(bool bold)
{
    LOGFONTA lf{};
    HFONT current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    // WM_GETFONT gives null while the control uses the system font; the GUI font then serves as
    // the pattern.
    if (current == nullptr)
        current = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    ::GetObjectA(current, sizeof(lf), &lf);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    CFont replacement;
    replacement.CreateFontIndirect(&lf);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(replacement.m_hObject), TRUE);
    // the old font stays alive until the control has let go of it
    m_font.DeleteObject();
    // Detach keeps the local CFont's destructor from deleting the font the control now uses.
    m_font.Attach(replacement.Detach());
}

void CSeparator::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    const COLORREF light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    if (client.Height() > client.Width()) {
        dc.Draw3dRect(client.Width() / 2, 0, 2, client.Height(), shadow, light);
        return;
    }
    dc.Draw3dRect(0, client.Height() / 2, client.Width(), 2, shadow, light);

    CString text;
    GetWindowText(text);
    const DWORD style = GetStyle();
    UINT format = DT_SINGLELINE | DT_VCENTER;
    // The static type is a number in the low bits, not a set of flags, so it is masked out and
    // compared whole.
    if ((style & SS_TYPEMASK) == SS_CENTER) {
        // Blanks widen the gap on the sides where the line goes on.
        text = "  " + text + "  ";
        format |= DT_CENTER;
    } else if ((style & SS_TYPEMASK) == SS_RIGHT) {
        text = "  " + text;
        format |= DT_RIGHT;
    } else {
        text += "  ";
        format |= DT_LEFT;
    }
    if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    // A new paint DC starts with the system font, not the control's.
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    HGDIOBJ old = font != nullptr ? dc.SelectObject(static_cast<HGDIOBJ>(font)) : nullptr;
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(::GetSysColor(COLOR_BTNFACE));
    dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
    // opaque text cells cut the gap into the line
    CRect box = client;
    dc.DrawText(text, &box, format);
    if (old != nullptr)
        dc.SelectObject(old);
}

// --- colour edit

BEGIN_MESSAGE_MAP(CColorEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CColorEdit::CColorEdit()
    : m_text(::GetSysColor(COLOR_WINDOWTEXT)), m_background(::GetSysColor(COLOR_WINDOW)),
      m_brush(::CreateSolidBrush(m_background))
{
}

// Frees the brush if OnDestroy hasn't, for instance because no window was ever created.
CColorEdit::~CColorEdit()
{
    if (m_brush != nullptr)
        ::DeleteObject(m_brush);
}

// The brush is replaced along with the colour, so a handle taken earlier from GetBrush is no
// longer valid. Without a window the new colour is just kept for later.
void CColorEdit::SetBkColor(COLORREF colour)
{
    if (colour == m_background)
        return;
    if (m_brush != nullptr)
        ::DeleteObject(m_brush);
    m_background = colour;
    m_brush = ::CreateSolidBrush(colour);
    if (m_hWnd == nullptr)
        return;
    Invalidate(TRUE);
    if (CWnd* parent = GetParent()) {
        CRect r;
        GetClientRect(&r);
        ClientToScreen(&r);
        parent->ScreenToClient(&r);
        parent->InvalidateRect(&r, FALSE);
    }
}

void CColorEdit::SetTextColor(COLORREF colour)
{
    if (colour == m_text)
        return;
    m_text = colour;
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

// Answers the colour request that the parent reflects back. A null brush leaves a disabled field
// to the default colours. The background colour fills the cells behind the letters and the brush
// the rest, so the two must agree.
HBRUSH CColorEdit::CtlColor(CDC* pDC, UINT)
{
    if (!IsWindowEnabled())
        return nullptr;
    pDC->SetTextColor(m_text);
    pDC->SetBkColor(m_background);
    return m_brush;
}

void CColorEdit::OnDestroy()
{
    if (m_brush != nullptr) {
        ::DeleteObject(m_brush);
        m_brush = nullptr;
    }
    CEdit::OnDestroy();
}

// --- colour cursor

HCURSOR CColorCursor::Create(HBITMAP bitmap, COLORREF transparent, int hotX, int hotY)
{
    if (bitmap == nullptr)
        return nullptr;
    BITMAP info{};
    if (::GetObjectA(bitmap, sizeof(info), &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0)
        return nullptr;
    const int w = info.bmWidth;
    const int h = info.bmHeight;
    HDC screen = ::GetDC(nullptr);
    HDC source = ::CreateCompatibleDC(screen);
    HDC maskDc = ::CreateCompatibleDC(screen);
    HDC colourDc = ::CreateCompatibleDC(screen);
    HBITMAP mask = ::CreateCompatibleBitmap(screen, w, h);
    HBITMAP colour = ::CreateCompatibleBitmap(screen, w, h);
    HCURSOR cursor = nullptr;
    if (source != nullptr && maskDc != nullptr && colourDc != nullptr && mask != nullptr &&
        colour != nullptr) {
        HGDIOBJ oldSource = ::SelectObject(source, bitmap);
        HGDIOBJ oldMask = ::SelectObject(maskDc, mask);
        HGDIOBJ oldColour = ::SelectObject(colourDc, colour);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const COLORREF pixel = ::GetPixel(source, x, y);
                // A cursor keeps the screen where the mask is white and then XORs the colour
                // bitmap in, so cut-out pixels need black there; another colour would invert the
                // screen. The match is exact: near shades stay visible.
                if (pixel == transparent) {
                    ::SetPixel(maskDc, x, y, RGB(255, 255, 255));
                    ::SetPixel(colourDc, x, y, RGB(0, 0, 0));
                } else {
                    ::SetPixel(maskDc, x, y, RGB(0, 0, 0));
                    ::SetPixel(colourDc, x, y, pixel);
                }
            }
        }
        ::SelectObject(source, oldSource);
        ::SelectObject(maskDc, oldMask);
        ::SelectObject(colourDc, oldColour);
        // The bitmaps had to be selected out of their DCs before this call. The hot spot counts
        // only because fIcon is FALSE, which asks for a cursor.
        ICONINFO icon{};
        icon.fIcon = FALSE;
        icon.xHotspot = static_cast<DWORD>(hotX);
        icon.yHotspot = static_cast<DWORD>(hotY);
        icon.hbmMask = mask;
        icon.hbmColor = colour;
        cursor = ::CreateIconIndirect(&icon);
    }
    // CreateIconIndirect makes its own copies, so both bitmaps go whether or not it succeeded.
    if (mask != nullptr)
        ::DeleteObject(mask);
    if (colour != nullptr)
        ::DeleteObject(colour);
    if (source != nullptr)
        ::DeleteDC(source);
    if (maskDc != nullptr)
        ::DeleteDC(maskDc);
    if (colourDc != nullptr)
        ::DeleteDC(colourDc);
    ::ReleaseDC(nullptr, screen);
    return cursor;
}

// --- transparent dialog page

BEGIN_MESSAGE_MAP(CTabPage, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH CTabPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT ctlColor)
{
    // The null brush paints nothing, and as a stock object it needs no deleting.
    if (ctlColor == CTLCOLOR_DLG || ctlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return CDialog::OnCtlColor(pDC, pWnd, ctlColor);
}
