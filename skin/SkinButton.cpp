/*
 * Draws a push button from pictures it owns and a radio button in skin colours. The button's
 * setters store state and ask for a repaint, and DrawItem works out the face, the text colour and
 * the text position from that state. Mouse, focus, enable and activation messages feed one hover
 * flag, which is cleared through EndHover. The radio button leaves its circle to the system and
 * supplies colours through custom draw and the reflected colour message.
 */
#include "skin/SkinButton.h"

#include "framework/Dc.h"
#include "skin/SkinDraw.h"

#include <commctrl.h>

IMPLEMENT_DYNAMIC(CSkinButton2, CButton)

BEGIN_MESSAGE_MAP(CSkinButton2, CButton)
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_ENABLE()
ON_WM_KILLFOCUS()
ON_WM_ACTIVATE()
ON_WM_CANCELMODE()
ON_WM_SETCURSOR()
ON_WM_MBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

HFONT StockFont()
{
    // A stock object needs no deletion, so callers may use this handle without owning it.
    return static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT));
}

// Where a text of this extent starts inside the client area.
CPoint PlaceText(int location, const CRect& client, CSize text, int marginH, int marginV)
{
    // The margins move only text that touches an edge; centred coordinates ignore them. With a
    // client width of 100, a text width of 40 and a horizontal margin of 5, left is 5, centre is
    // 50 - 20 = 30 and right is 100 - 40 - 5 = 55.
    const int centreX = client.Width() / 2 - text.cx / 2;
    const int centreY = client.Height() / 2 - text.cy / 2;
    const int left = marginH, top = marginV;
    const int right = client.Width() - text.cx - marginH;
    const int bottom = client.Height() - text.cy - marginV;
    // 1 is the middle, 2 to 4 run along the top, 5 and 6 are the left and right sides, 7 and 8 the
    // bottom left and bottom centre. Any other value lands at the bottom right, except 0, for
    // which DrawItem returns before it gets here.
    switch (location) {
    case 1:
        return CPoint(centreX, centreY);
    case 2:
        return CPoint(left, top);
    case 3:
        return CPoint(centreX, top);
    case 4:
        return CPoint(right, top);
    case 5:
        return CPoint(left, centreY);
    case 6:
        return CPoint(right, centreY);
    case 7:
        return CPoint(left, bottom);
    case 8:
        return CPoint(centreX, bottom);
    default:
        return CPoint(right, bottom);
    }
}

} // namespace

CSkinButton2::CSkinButton2()
{
    // While hover and normal colours are equal, hovering causes no repaint.
    m_colorNormal = m_colorPressed = m_colorHover = ::GetSysColor(COLOR_BTNTEXT);
}

CSkinButton2::~CSkinButton2()
{
    FreeImages();
}

// Releases the pictures and the background snapshot together. The pointers are set to null because
// this runs again after OnDestroy, from the destructor or the next SetImages, and must not delete
// twice.
void CSkinButton2::FreeImages()
{
    delete m_normal;
    delete m_pressed;
    delete m_disabled;
    m_normal = m_pressed = m_disabled = nullptr;
    m_snapshot.DeleteObject();
    m_snapshotValid = false;
}

HFONT CSkinButton2::NormalFont() const
{
    return m_fontNormal.GetSafeHandle() ? static_cast<HFONT>(m_fontNormal.GetSafeHandle()) : StockFont();
}

HFONT CSkinButton2::PressedFont() const
{
    return m_fontPressed.GetSafeHandle() ? static_cast<HFONT>(m_fontPressed.GetSafeHandle()) : StockFont();
}

// Asks for a repaint without an erase, since DrawItem paints the parent's background itself.
// Before the window exists the new state simply waits for the first draw.
void CSkinButton2::Redraw()
{
    if (m_hWnd)
        Invalidate(FALSE);
}

// Prefers the extent stored by the last DrawItem, which already includes the margin. Otherwise it
// measures with the normal font: a text 40 wide with a margin of 5 gives 45, the same sum DrawItem
// makes. A button that shows no text gives its client width, or 0 without a window.
int CSkinButton2::ContentWidth() const
{
    if (!m_contentRect.IsRectEmpty())
        return m_contentRect.Width();
    CString text = m_skinText;
    if (text.IsEmpty() && m_hWnd)
        GetWindowText(text);
    if (m_textLocation == 0 || text.IsEmpty() || !m_hWnd) {
        CRect r(0, 0, 0, 0);
        if (m_hWnd)
            GetClientRect(&r);
        return r.Width();
    }
    HDC dc = ::GetDC(m_hWnd);
    // The old font has to be selected back before the DC is released.
    HGDIOBJ old = ::SelectObject(dc, NormalFont());
    CRect measured(0, 0, 0, 0);
    ::DrawTextA(dc, text, -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    return measured.Width() + m_marginH;
}

// The button makes its own picture objects, so the caller keeps and frees the ones it passed. A
// null or unloaded source becomes a null picture, and without a normal picture DrawItem falls back
// to the system button frame.
void CSkinButton2::SetImages(const CGdiImage* normal, const CGdiImage* pressed, const CGdiImage* disabled,
                             std::optional<COLORREF> keyColor)
{
    FreeImages();
    auto copy = [&](const CGdiImage* source) -> CGdiImage* {
        if (!source || !source->IsLoaded())
            return nullptr;
        auto* image = new CGdiImage(*source);
        if (keyColor)
            image->MakeColorTransparent(*keyColor);
        return image;
    };
    m_normal = copy(normal);
    m_pressed = copy(pressed);
    m_disabled = copy(disabled);
    if (m_normal) {
        // The window takes the size of the normal picture alone; the pressed and disabled pictures
        // have no say in it.
        if (m_hWnd)
            SetWindowPos(nullptr, 0, 0, static_cast<int>(m_normal->GetWidth()),
                         static_cast<int>(m_normal->GetHeight()), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The grey copy comes from the picture that already has its key colour applied, so the
        // same pixels stay transparent.
        if (!m_disabled) {
            m_disabled = new CGdiImage(*m_normal);
            m_disabled->SetGrayscale(true);
        }
    }
    Redraw();
}

void CSkinButton2::SetBitmap(HBITMAP bitmap)
{
    CGdiImage image(bitmap);
    // Magenta is the key colour here. With no pressed picture the button shows a press by moving,
    // and its disabled face is the grey copy SetImages makes.
    SetImages(&image, nullptr, nullptr, RGB(255, 0, 255));
}

void CSkinButton2::SetTextColors(std::optional<COLORREF> normal, std::optional<COLORREF> pressed,
                                 std::optional<COLORREF> hover)
{
    // The normal colour must be settled first because the other two fall back to it. If only red
    // is given as normal, pressed and hover become red as well, and hovering no longer repaints.
    m_colorNormal = normal.value_or(::GetSysColor(COLOR_BTNTEXT));
    m_colorPressed = pressed.value_or(m_colorNormal);
    m_colorHover = hover.value_or(m_colorNormal);
    Redraw();
}

void CSkinButton2::SetTextLocation(int location)
{
    if (location != m_textLocation) {
        m_textLocation = location;
        Redraw();
    }
}

void CSkinButton2::SetTextMargins(int horizontal, int vertical)
{
    if (horizontal != m_marginH || vertical != m_marginV) {
        m_marginH = horizontal;
        m_marginV = vertical;
        Redraw();
    }
}

void CSkinButton2::SetSkinText(const char* text)
{
    // Null counts as an empty text, and an empty skin text makes DrawItem use the window text
    // instead.
    if (m_skinText != (text ? text : "")) {
        m_skinText = text ? text : "";
        Redraw();
    }
}

void CSkinButton2::SetFontName(const char* name)
{
    // With both font objects emptied, NormalFont and PressedFont return the stock font.
    if (!name || !*name) {
        m_fontNormal.DeleteObject();
        m_fontPressed.DeleteObject();
        return;
    }
    // The current normal font is the pattern, so its height and weight carry over to the new face.
    // The pressed font is made from the same pattern and takes the normal height; a different
    // pressed size has to be set after the name.
    LOGFONTA logical{};
    ::GetObjectA(NormalFont(), sizeof(logical), &logical);
    if (lstrcmpiA(logical.lfFaceName, name) == 0)
        return;
    logical.lfCharSet = DEFAULT_CHARSET;
    // Cuts a longer name to LF_FACESIZE - 1 characters and always ends it with a null.
    lstrcpynA(logical.lfFaceName, name, LF_FACESIZE);
    m_fontNormal.DeleteObject();
    m_fontNormal.CreateFontIndirect(&logical);
    m_fontPressed.DeleteObject();
    m_fontPressed.CreateFontIndirect(&logical);
    Redraw();
}

// Rebuilds one font at a new height and keeps its face. The description is read before the font is
// deleted, since it could not be read from the handle afterwards. An unchanged height leaves the
// font alone.
void CSkinButton2::SetFontHeight(CFont& font, int height)
{
    LOGFONTA logical{};
    ::GetObjectA(font.GetSafeHandle() ? font.GetSafeHandle() : StockFont(), sizeof(logical), &logical);
    logical.lfCharSet = DEFAULT_CHARSET;
    if (logical.lfHeight == height)
        return;
    font.DeleteObject();
    if (height == -1)
        return; // the stock font again
    logical.lfHeight = height;
    // A width of zero lets Windows choose the width that suits the new height; the old width would
    // stretch or squeeze the letters.
    logical.lfWidth = 0;
    font.CreateFontIndirect(&logical);
}

void CSkinButton2::SetFontSizes(std::optional<int> normal, std::optional<int> pressed)
{
    // A normal size given alone sets both fonts, so 14 gives 14 and 14, whereas a pressed size
    // given alone leaves the normal font as it is.
    if (normal && pressed) {
        SetFontHeight(m_fontNormal, *normal);
        SetFontHeight(m_fontPressed, *pressed);
    } else if (normal) {
        SetFontHeight(m_fontNormal, *normal);
        SetFontHeight(m_fontPressed, *normal);
    } else if (pressed) {
        SetFontHeight(m_fontPressed, *pressed);
    } else {
        // With neither size given, both fonts go back to the stock font's height but keep a face
        // set by SetFontName.
        LOGFONTA stock{};
        ::GetObjectA(StockFont(), sizeof(stock), &stock);
        SetFontHeight(m_fontNormal, stock.lfHeight);
        SetFontHeight(m_fontPressed, stock.lfHeight);
    }
    Redraw();
}

void CSkinButton2::SetFixedText(bool fixed)
{
    if (fixed != m_fixedText) {
        m_fixedText = fixed;
        Redraw();
    }
}

void CSkinButton2::SetPressed(bool pressed)
{
    // DrawItem treats the latch like a held mouse button. IsPressed reports only this latch, not a
    // press by the mouse.
    m_latched = pressed;
    Redraw();
}

void CSkinButton2::PreSubclassWindow()
{
    // The owner-draw style brings drawing to DrawItem, and OwnerDrawn, which many handlers ask
    // first, tests these style bits.
    ModifyStyle(0, BS_OWNERDRAW);
}

BOOL CSkinButton2::PreTranslateMessage(MSG* pMsg)
{
    // a double click acts as a second click
    if (pMsg->message == WM_LBUTTONDBLCLK && pMsg->hwnd == m_hWnd)
        pMsg->message = WM_LBUTTONDOWN;
    return CButton::PreTranslateMessage(pMsg);
}

void CSkinButton2::OnLButtonDblClk(UINT flags, CPoint point)
{
    // Covers a double click that did not pass through PreTranslateMessage: the button's own
    // procedure sees a plain press, so two fast clicks count as two.
    DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

void CSkinButton2::DrawItem(LPDRAWITEMSTRUCT item)
{
    CDC::CTempDC dc(item->hDC);
    CRect client;
    GetClientRect(&client);
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    // Without a normal picture the button looks like a system one, and the skin text, colours and
    // margins are not used.
    if (!m_normal) {
        ::DrawFrameControl(item->hDC, &client, DFC_BUTTON, DFCS_BUTTONPUSH | (selected ? DFCS_PUSHED : 0));
        CString text;
        GetWindowText(text);
        const int oldMode = ::SetBkMode(item->hDC, TRANSPARENT);
        ::DrawTextA(item->hDC, text, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        ::SetBkMode(item->hDC, oldMode);
        m_lastFace = Face::System;
        return;
    }
    const bool enabled = IsWindowEnabled() != FALSE;
    const bool pressed = selected || m_latched;
    CGdiImage* face = m_normal;
    m_lastFace = Face::Normal;
    if (enabled && pressed) {
        if (m_pressed) {
            face = m_pressed;
            m_lastFace = Face::Pressed;
        } else if (!m_offset) {
            // With no pressed picture the window itself moves: a button at 10,20 goes to 11,21 and
            // later back. m_offset keeps repeated draws during one press from moving it further,
            // and it is set before MoveWindow so that a draw caused by the move already sees it.
            CRect r;
            GetWindowRect(&r);
            GetParent()->ScreenToClient(&r);
            m_offset = true;
            MoveWindow(r.left + 1, r.top + 1, r.Width(), r.Height(), TRUE);
        }
    } else if (enabled) {
        if (m_offset) {
            CRect r;
            GetWindowRect(&r);
            GetParent()->ScreenToClient(&r);
            m_offset = false;
            MoveWindow(r.left - 1, r.top - 1, r.Width(), r.Height(), TRUE);
        }
    } else {
        face = m_disabled ? m_disabled : m_normal;
        m_lastFace = Face::Disabled;
    }
    // what lies behind the picture's transparent pixels
    if (CWnd* parent = GetParent())
        PaintParentBackground(m_hWnd, item->hDC, parent->m_hWnd);
    // The parent's background has to be painted first, or the transparent pixels would show what
    // the last draw left there.
    face->Draw(&dc);
    if (m_textLocation == 0)
        return;

    const int oldMode = ::SetBkMode(item->hDC, TRANSPARENT);
    // The font must be selected before the text is measured, since its extent depends on it.
    HGDIOBJ oldFont = ::SelectObject(item->hDC, pressed ? PressedFont() : NormalFont());
    CString text = m_skinText;
    if (text.IsEmpty())
        GetWindowText(text);
    CRect measured(0, 0, 0, 0);
    ::DrawTextA(item->hDC, text, -1, &measured, DT_CALCRECT | DT_NOPREFIX);
    const CPoint at =
        PlaceText(m_textLocation, client, CSize(measured.Width(), measured.Height()), m_marginH, m_marginV);
    CRect place(at.x, at.y, at.x + measured.Width(), at.y + measured.Height());
    // An enabled press wins over hover, and hover over normal. A disabled button never takes the
    // pressed colour, even while latched.
    const COLORREF color = (pressed && enabled) ? m_colorPressed : (m_hover ? m_colorHover : m_colorNormal);
    m_lastTextColor = color;
    const COLORREF oldColor = ::SetTextColor(item->hDC, color);
    // The client area has moved by +1,+1 with the window, so -1,-1 cancels that on screen. With
    // m_fixedText set the text stays put inside the client area and so moves along with the
    // picture.
    if (m_offset && !m_fixedText)
        place.OffsetRect(-1, -1); // the text keeps its place while the picture moves
    ::DrawTextA(item->hDC, text, -1, &place, DT_SINGLELINE | DT_NOPREFIX);
    CRect content(0, 0, 0, 0);
    ::DrawTextA(item->hDC, text, -1, &content, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    content.right += m_marginH;
    // ContentWidth hands this rectangle's width out, so the margin must be added in both places in
    // the same way.
    m_contentRect = content;
    ::SetTextColor(item->hDC, oldColor);
    ::SelectObject(item->hDC, oldFont);
    ::SetBkMode(item->hDC, oldMode);
}

// Keeps a copy of the parent's pixels behind the button and paints it at later erases. Returning
// TRUE tells Windows that nothing is left to erase.
BOOL CSkinButton2::OnEraseBkgnd(CDC* pDC)
{
    if (!OwnerDrawn())
        return static_cast<BOOL>(Default());
    // A copy taken while something covered the button is thrown away and taken again now.
    if (m_snapshot.GetSafeHandle() && !m_snapshotValid)
        m_snapshot.DeleteObject();
    CRect client;
    GetClientRect(&client);
    if (m_snapshot.GetSafeHandle()) {
        CDC memory;
        memory.CreateCompatibleDC(pDC);
        HGDIOBJ old = memory.SelectObject(static_cast<HGDIOBJ>(m_snapshot.m_hObject));
        pDC->BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
        // A bitmap can be selected into only one DC at a time, so it is taken out before the
        // memory DC goes.
        memory.SelectObject(old);
        return TRUE;
    }
    // take the parent's pixels under the button; valid only when nothing covered it
    CWnd* parent = GetParent();
    if (!parent)
        return TRUE;
    // The parent's DC is read in the parent's client coordinates, so the button's rectangle is
    // converted to them.
    CRect r;
    GetWindowRect(&r);
    parent->ScreenToClient(&r);
    CClientDC parentDC(parent);
    CDC memory;
    memory.CreateCompatibleDC(&parentDC);
    // The bitmap must match the parent's DC: a new memory DC holds a monochrome bitmap, and one
    // made to match that would lose the colours.
    m_snapshot.CreateCompatibleBitmap(&parentDC, r.Width(), r.Height());
    HGDIOBJ old = memory.SelectObject(static_cast<HGDIOBJ>(m_snapshot.m_hObject));
    memory.BitBlt(0, 0, r.Width(), r.Height(), &parentDC, r.left, r.top, SRCCOPY);
    memory.SelectObject(old);
    CRect inner = client;
    // Right and bottom edges lie just outside a rectangle. For an 80 by 24 client the corners
    // become 1,1 to 79,23, which are still inside the button.
    inner.DeflateRect(1, 1);
    const POINT corners[] = {{inner.left, inner.top},
                             {inner.right, inner.top},
                             {inner.left, inner.bottom},
                             {inner.right, inner.bottom}};
    m_snapshotValid = true;
    // One corner that belongs to another window is enough to mark the copy as not reusable.
    for (POINT corner : corners) {
        ClientToScreen(&corner);
        if (::WindowFromPoint(corner) != m_hWnd)
            m_snapshotValid = false;
    }
    return TRUE;
}

void CSkinButton2::OnMouseMove(UINT flags, CPoint point)
{
    Default();
    if (!OwnerDrawn())
        return;
    // A drag that began elsewhere and passes over with the left button down does not start a
    // hover.
    if ((flags & MK_LBUTTON) && !m_hover)
        return;
    POINT screen = point;
    ClientToScreen(&screen);
    // During a press the button holds the mouse capture and gets moves from outside itself too, so
    // the position has to be checked against the window really under it.
    if (::WindowFromPoint(screen) != m_hWnd) {
        EndHover();
        return;
    }
    if (!m_hover) {
        m_hover = true;
        if (IsWindowEnabled() && m_colorHover != m_colorNormal)
            Redraw();
        // Windows sends one leave message for each request, so tracking is asked for again at
        // every new hover.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&track);
    }
}

// Common end of a hover for all handlers. It does nothing when no hover is on, so several of them
// may call it for one event.
void CSkinButton2::EndHover()
{
    if (!m_hover)
        return;
    m_hover = false;
    if (IsWindowEnabled() && m_colorHover != m_colorNormal)
        Redraw();
}

void CSkinButton2::OnMouseLeave()
{
    if (OwnerDrawn())
        EndHover();
}

void CSkinButton2::OnEnable(BOOL enable)
{
    Default();
    // A disabled window gets no more mouse input, so a hover left on here would stay.
    if (OwnerDrawn() && !enable)
        EndHover();
}

void CSkinButton2::OnKillFocus(CWnd*)
{
    Default();
    if (OwnerDrawn())
        EndHover();
}

void CSkinButton2::OnActivate(UINT state, CWnd*, BOOL)
{
    Default();
    if (OwnerDrawn() && state == WA_INACTIVE)
        EndHover();
}

void CSkinButton2::OnCancelMode()
{
    Default();
    if (OwnerDrawn())
        EndHover();
}

BOOL CSkinButton2::OnSetCursor(CWnd*, UINT hitTest, UINT)
{
    if (m_handCursor && IsWindowEnabled() && hitTest == HTCLIENT) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        // TRUE ends the handling; passing the message on would let the default procedure put the
        // class cursor back.
        return TRUE;
    }
    return static_cast<BOOL>(Default());
}

void CSkinButton2::OnMButtonDown(UINT, CPoint)
{
    Redraw();
    Default();
}

void CSkinButton2::OnDestroy()
{
    FreeImages();
    Default();
}

// --- CSkinRadio

IMPLEMENT_DYNAMIC(CSkinRadio, CButton)

BEGIN_MESSAGE_MAP(CSkinRadio, CButton)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CSkinRadio::OnCustomDraw)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CSkinRadio::CSkinRadio() : m_background(::GetSysColor(COLOR_WINDOW)), m_text(::GetSysColor(COLOR_WINDOWTEXT))
{
}

void CSkinRadio::SetBackgroundColor(COLORREF color)
{
    m_background = color;
    // The brush still has the old colour; CtlColor makes a new one when it next finds none.
    m_brush.DeleteObject();
    if (m_hWnd)
        Invalidate();
}

void CSkinRadio::SetTextColor(COLORREF color)
{
    m_text = color;
    if (m_hWnd)
        Invalidate();
}

void CSkinRadio::SetFontName(const char* name)
{
    if (!name || !*name)
        return;
    // The control's current font is the pattern, so only face and character set change. It is read
    // before m_font is deleted because the handle may be m_font's own.
    LOGFONTA logical{};
    HGDIOBJ current = m_hWnd ? reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)) : nullptr;
    ::GetObjectA(current ? current : ::GetStockObject(ANSI_VAR_FONT), sizeof(logical), &logical);
    logical.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(logical.lfFaceName, name, LF_FACESIZE);
    m_font.DeleteObject();
    // The control only borrows the font, so m_font must keep it alive while the control uses it.
    if (m_font.CreateFontIndirect(&logical) && m_hWnd)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
}

void CSkinRadio::OnCustomDraw(NMHDR* header, LRESULT* result)
{
    auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
    *result = CDRF_DODEFAULT;
    // Asks for item notifications at the start of painting; before the erase, the whole client
    // area is filled with the skin colour.
    if (draw->dwDrawStage == CDDS_PREPAINT) {
        *result = CDRF_NOTIFYITEMDRAW;
    } else if (draw->dwDrawStage == CDDS_PREERASE) {
        CRect client;
        GetClientRect(&client);
        HBRUSH brush = ::CreateSolidBrush(m_background);
        ::FillRect(draw->hdc, &client, brush);
        ::DeleteObject(brush);
    }
}

// The label in the skin's colours (the system draws the circle).
HBRUSH CSkinRadio::CtlColor(CDC* pDC, UINT)
{
    // The system paints with the returned brush after this call, so it is kept as a member and not
    // made locally.
    if (!m_brush.GetSafeHandle())
        m_brush.CreateSolidBrush(m_background);
    pDC->SetTextColor(m_text);
    pDC->SetBkColor(m_background);
    return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}
