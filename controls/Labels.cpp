/*
 * Draws static labels, hyperlinks and a button that looks like a link, and opens the addresses
 * behind them. In the advanced label the colour and font setters change stored values, rebuild the
 * GDI object concerned and end in RedrawWithParent, so OnPaint works from member state alone; a
 * timer flips a phase that the same painting reads. The link classes copy the font their control
 * already has, underline it and keep the copy as a member. A click on a label or hyperlink either
 * notifies the parent window or goes on to OpenExternalLink.
 */
#include "controls/Labels.h"

#include "controls/MeasuredText.h"
#include "controls/UiTimers.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "framework/Dc.h"

#include <cstring>

bool OpenUrlWithLanguage(const char* address)
{
    CString url = LinkWithScheme(address != nullptr ? address : "");
    // An address that already carries a query, such as one ending in "?id=7", gets the language as
    // a further parameter with "&"; otherwise the parameter starts the query.
    url += url.Find('?') < 0 ? "?languagecode=" : "&languagecode=";
    url += GetActiveLanguageCode();
    return OpenExternalLink(url, false, SW_SHOWNORMAL);
}

CString LinkWithScheme(const CString& text)
{
    if (text.Left(4).CompareNoCase("www.") == 0)
        return "http://" + text;
    return text;
}

namespace labels {

// Splits the rectangle into side-by-side vertical bands without gaps or overlap. There are never
// more bands than pixels of width, so each is at least one pixel wide; an empty width or a limit
// of zero gives no bands.
std::vector<CRect> GradientBands(const CRect& rect, int maxBands)
{
    std::vector<CRect> bands;
    const int width = rect.Width();
    if (width <= 0 || maxBands <= 0)
        return bands;
    const int count = width < maxBands ? width : maxBands;
    const int bandWidth = width / count;
    for (int i = 0; i < count; ++i) {
        const int left = rect.left + i * bandWidth;
        // The last band takes the remainder of the division. A width of 1000 with 300 bands gives
        // bands of 3 pixels, and the last one runs from 897 to 1000.
        const int right = i == count - 1 ? rect.right : left + bandWidth;
        bands.emplace_back(left, rect.top, right, rect.bottom);
    }
    return bands;
}

// Translates the style bits of a static control into DrawText flags, because the label paints
// itself and the system's own handling of those styles no longer applies.
UINT StaticTextFlags(DWORD style, const CString& text)
{
    UINT flags;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        flags = DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        flags = DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_LEFTNOWORDWRAP:
        flags = DT_LEFT;
        break;
    default:
        flags = DT_WORDBREAK;
        break;
    }
    if (text.Find('\t') >= 0)
        flags |= DT_EXPANDTABS;
    // This replaces the flags chosen above instead of adding to them. DrawText honours DT_VCENTER
    // only together with DT_SINGLELINE, so text with line breaks is not centred vertically.
    if (style & SS_CENTERIMAGE) {
        flags = DT_CENTER;
        if (text.Find("\r\n") < 0)
            flags |= DT_VCENTER | DT_SINGLELINE;
    }
    return flags;
}

} // namespace labels

// --- advanced static

BEGIN_MESSAGE_MAP(CStaticAdvanced, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_SYSCOLORCHANGE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CStaticAdvanced::CStaticAdvanced()
    : m_textColour(::GetSysColor(COLOR_WINDOWTEXT)),
      m_faceBrush(::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE))),
      m_linkCursor(::LoadCursor(nullptr, IDC_HAND))
{
}

// Only the brushes are deleted; the cursor comes from LoadCursor, which returns a shared system
// object that must not be destroyed.
CStaticAdvanced::~CStaticAdvanced()
{
    if (m_faceBrush != nullptr)
        ::DeleteObject(m_faceBrush);
    if (m_backBrush != nullptr)
        ::DeleteObject(m_backBrush);
}

// Takes the control's current font as the starting point in m_logFont. The font setters each
// change some fields of it and rebuild, so earlier choices such as bold or italic survive later
// ones.
void CStaticAdvanced::PreSubclassWindow()
{
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (font == nullptr)
        font = static_cast<HFONT>(::GetStockObject(SYSTEM_FONT));
    ::GetObjectA(font, sizeof(m_logFont), &m_logFont);
    RecreateFont();
}

void CStaticAdvanced::RecreateFont()
{
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&m_logFont);
}

// Repaints the control at once and then the parent's area beneath it. The parent has to take part
// because a transparent label does not paint a background, and old text would otherwise remain
// under the new.
void CStaticAdvanced::RedrawWithParent()
{
    if (m_hWnd == nullptr)
        return;
    CRect r;
    GetWindowRect(&r);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    if (CWnd* parent = GetParent()) {
        // GetWindowRect gave screen coordinates, while InvalidateRect expects them relative to the
        // parent's client area.
        parent->ScreenToClient(&r);
        parent->InvalidateRect(&r, TRUE);
        parent->UpdateWindow();
    }
}

CStaticAdvanced& CStaticAdvanced::SetBackgroundColor(COLORREF colour, COLORREF gradientEnd, bool gradient)
{
    m_background = colour;
    m_gradientEnd = gradientEnd;
    m_gradient = gradient;
    if (m_backBrush != nullptr)
        ::DeleteObject(m_backBrush);
    // A gradient has no single brush, so the member is null in that mode. OnPaint also reads null
    // as no solid colour set and falls back to the face brush.
    m_backBrush = gradient ? nullptr : ::CreateSolidBrush(colour);
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetTextColor(COLORREF colour)
{
    m_textColour = colour;
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetText(const CString& text, bool leadingSpace)
{
    if (m_hWnd == nullptr)
        return *this;
    SetWindowText(leadingSpace ? " " + text : text);
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFontBold(bool bold)
{
    m_logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    RecreateFont();
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFontName(const CString& face, BYTE charSet)
{
    m_logFont.lfCharSet = charSet;
    // Clearing the field first and copying one byte less than its size guarantees the terminating
    // zero; a longer face name is cut to 31 characters.
    std::memset(m_logFont.lfFaceName, 0, sizeof(m_logFont.lfFaceName));
    std::strncpy(m_logFont.lfFaceName, face, sizeof(m_logFont.lfFaceName) - 1);
    RecreateFont();
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFontUnderline(bool underline)
{
    m_logFont.lfUnderline = underline ? 1 : 0;
    RecreateFont();
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFontItalic(bool italic)
{
    m_logFont.lfItalic = italic ? 1 : 0;
    RecreateFont();
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFontSize(int points)
{
    CFont sized;
    // CreatePointFont expects tenths of a point, so 10 points are passed as 100. The temporary
    // font serves only to find the matching height and width; weight, slant and underline in
    // m_logFont are kept. If creation fails, the old size stays.
    if (sized.CreatePointFont(points * 10, m_logFont.lfFaceName)) {
        LOGFONTA lf{};
        sized.GetLogFont(&lf);
        m_logFont.lfHeight = lf.lfHeight;
        m_logFont.lfWidth = lf.lfWidth;
        m_logFont.lfCharSet = DEFAULT_CHARSET;
    }
    RecreateFont();
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetSunken(bool sunken)
{
    // The border is part of the non-client area, and SWP_FRAMECHANGED makes the system compute
    // that area again; without it the style change would not show.
    if (m_hWnd != nullptr)
        ModifyStyleEx(sunken ? 0 : WS_EX_STATICEDGE, sunken ? WS_EX_STATICEDGE : 0, SWP_FRAMECHANGED);
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetBorder(bool border)
{
    if (m_hWnd != nullptr)
        ModifyStyle(border ? 0 : WS_BORDER, border ? WS_BORDER : 0, SWP_FRAMECHANGED);
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    if (m_hWnd != nullptr)
        ModifyStyleEx(0, WS_EX_TRANSPARENT);
    RedrawWithParent();
    return *this;
}

void CStaticAdvanced::StartFlash(int kind)
{
    // A running timer is stopped before the state is reset, so a restart begins with a full 500 ms
    // interval.
    if (m_flashRunning && m_hWnd != nullptr)
        UiKillTimer(m_hWnd, kFlashTimer);
    m_flashRunning = false;
    if (kind == 0)
        return;
    m_flashPhase = false;
    m_flashRunning = true;
    m_flashKind = kind;
    if (m_hWnd != nullptr)
        UiSetTimer(m_hWnd, kFlashTimer, 500);
}

CStaticAdvanced& CStaticAdvanced::FlashText(bool flash)
{
    StartFlash(flash ? 1 : 0);
    // Needed because OnPaint looks at the kind and not at the timer: with kind 1 left over and the
    // phase false, the text would go on being drawn in its hidden colour.
    if (!flash)
        m_flashKind = 0;
    return *this;
}

CStaticAdvanced& CStaticAdvanced::FlashBackground(bool flash)
{
    StartFlash(flash ? 2 : 0);
    return *this;
}

void CStaticAdvanced::SetNotifyStyle(bool on)
{
    // A static control without SS_NOTIFY lets mouse input pass through to the window beneath, so
    // OnLButtonDown would not be called for a link.
    if (m_hWnd != nullptr)
        ModifyStyle(on ? 0 : SS_NOTIFY, on ? SS_NOTIFY : 0);
}

CStaticAdvanced& CStaticAdvanced::SetLink(bool link, int notifyValue)
{
    m_linkKind = link ? 1 : 0;
    m_notifyValue = notifyValue;
    SetNotifyStyle(link);
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetMailLink(bool link, int notifyValue)
{
    m_linkKind = link ? 2 : 0;
    m_notifyValue = notifyValue;
    SetNotifyStyle(link);
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetLinkPointer(HCURSOR cursor)
{
    m_linkCursor = cursor;
    return *this;
}

CStaticAdvanced& CStaticAdvanced::Set3DText(bool on, int direction)
{
    m_3d = on;
    m_3dDirection = direction;
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetRotation(int degrees, bool rotated)
{
    // LOGFONT angles are in tenths of a degree, counted counterclockwise, so 45 degrees are stored
    // as 450.
    m_logFont.lfEscapement = degrees * 10;
    m_logFont.lfOrientation = degrees * 10;
    m_rotated = rotated;
    RecreateFont();
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetHighlightColor(COLORREF colour)
{
    m_highlight = colour;
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetLogFont(const LOGFONTA& font)
{
    m_logFont = font;
    RecreateFont();
    RedrawWithParent();
    return *this;
}

CStaticAdvanced& CStaticAdvanced::SetLinkUrl(const CString& address)
{
    m_linkUrl = address;
    return *this;
}

// Tells whether the text can be drawn by DrawMeasuredText, which is given just a start point and
// knows nothing of wrapping or alignment. The text therefore has to be underlined, flat, on one
// line, at the top left, and no wider than the client area.
bool CStaticAdvanced::UnderlineEndsWithText(CDC& dc, const CString& text, const CRect& client,
                                            UINT flags) const
{
    if (!m_logFont.lfUnderline || m_3d || text.Find('\n') >= 0 ||
        (flags & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) != 0)
        return false;
    SIZE extent{0, 0};
    ::GetTextExtentPoint32A(dc.m_hDC, text.GetString(), text.GetLength(), &extent);
    return extent.cx <= client.Width();
}

void CStaticAdvanced::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CString text;
    GetWindowText(text);

    CDC memory;
    CBitmap bitmap;
    HGDIOBJ oldBitmap = nullptr;
    CDC* dc = &paint;
    // An opaque label is composed in a memory bitmap and copied in one step, so the background is
    // not seen without its text. A transparent one draws straight to the screen over what the
    // parent has painted.
    if (!m_transparent) {
        memory.CreateCompatibleDC(&paint);
        bitmap.CreateCompatibleBitmap(&paint, client.Width(), client.Height());
        oldBitmap = memory.SelectObject(static_cast<HGDIOBJ>(bitmap.m_hObject));
        dc = &memory;
    }
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    COLORREF colour = m_textColour;
    HGDIOBJ oldFont = m_font.m_hObject != nullptr ? dc->SelectObject(m_font.m_hObject) : nullptr;

    if (!m_transparent) {
        if (m_gradient) {
            const std::vector<CRect> bands = labels::GradientBands(client, 300);
            const int count = static_cast<int>(bands.size());
            const int divisor = count < 2 ? 1 : count;
            // Colour channels are kept multiplied by 256, so that steps smaller than one level add
            // up. From 0 to 255 over 300 bands the step is 65280 / 300 = 217, less than one level
            // per band; the last band reaches 217 * 299 / 256 = 253, just short of the end colour.
            int channel[3] = {GetRValue(m_background) * 256, GetGValue(m_background) * 256,
                              GetBValue(m_background) * 256};
            const int delta[3] = {(GetRValue(m_gradientEnd) - GetRValue(m_background)) * 256 / divisor,
                                  (GetGValue(m_gradientEnd) - GetGValue(m_background)) * 256 / divisor,
                                  (GetBValue(m_gradientEnd) - GetBValue(m_background)) * 256 / divisor};
            const HGDIOBJ oldPen = dc->SelectObject(::GetStockObject(NULL_PEN));
            for (const CRect& band : bands) {
                HBRUSH brush = ::CreateSolidBrush(RGB(channel[0] / 256, channel[1] / 256, channel[2] / 256));
                const HGDIOBJ oldBrush = dc->SelectObject(static_cast<HGDIOBJ>(brush));
                // With the null pen, Rectangle leaves out the last column and row, hence the extra
                // pixel on the right and at the bottom.
                dc->Rectangle(band.left, band.top, band.right + 1, band.bottom + 1);
                // A brush must not be deleted while it is selected into a device context, so the
                // old one goes back first.
                dc->SelectObject(oldBrush);
                ::DeleteObject(brush);
                for (int c = 0; c < 3; ++c)
                    channel[c] += delta[c];
            }
            dc->SelectObject(oldPen);
        } else {
            ::FillRect(dc->m_hDC, &client, m_backBrush != nullptr ? m_backBrush : m_faceBrush);
        }
    }
    // In the hidden half of the flash the text is still drawn, but in the colour of the solid
    // background brush, so it blends in. StartFlash sets the phase to false, which makes the
    // hidden half come first.
    if (m_flashKind == 1 && !m_flashPhase) {
        LOGBRUSH lb{};
        colour = (m_backBrush != nullptr && ::GetObjectA(m_backBrush, sizeof(lb), &lb)) ? lb.lbColor
                                                                                        : RGB(0, 0, 0);
    }
    const COLORREF oldColour = dc->SetTextColor(colour);

    const UINT flags = labels::StaticTextFlags(GetStyle(), text);
    if (m_rotated) {
        const UINT oldAlign = dc->SetTextAlign(TA_BASELINE);
        // Moving the origin to the middle of the client area makes the text start there and turn
        // about that point. The old origin is restored before the bitmap is copied.
        const CPoint oldOrigin = dc->SetViewportOrg(client.Width() / 2, client.Height() / 2);
        dc->TextOut(0, 0, text);
        dc->SetViewportOrg(oldOrigin);
        dc->SetTextAlign(oldAlign);
    } else if (UnderlineEndsWithText(*dc, text, client, flags)) {
        // as the links do: drawn at its measured advances, the underline
        // ends with the last letter instead of running on past it
        DrawMeasuredText(dc->m_hDC, client.left, client.top,
                         std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
    } else {
        CRect r = client;
        dc->DrawText(text, &r, flags | DT_NOPREFIX);
        if (m_3d) {
            // The highlight copy goes over the first one, shifted by one pixel: down and right for
            // a direction other than 0, up and left for 0.
            dc->SetTextColor(m_highlight);
            r = client;
            if (m_3dDirection != 0)
                r.OffsetRect(1, 1);
            else
                r.OffsetRect(-1, -1);
            dc->DrawText(text, &r, flags | DT_NOPREFIX);
        }
    }
    dc->SetBkMode(oldMode);
    if (oldFont != nullptr)
        dc->SelectObject(oldFont);
    dc->SetTextColor(oldColour);
    if (!m_transparent) {
        paint.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
        // The bitmap is declared after the memory context and so is destroyed before it; it has to
        // be deselected by then, or it could not be deleted.
        memory.SelectObject(oldBitmap);
    }
}

void CStaticAdvanced::OnTimer(UINT_PTR id)
{
    m_flashPhase = !m_flashPhase;
    RedrawWithParent();
    CStatic::OnTimer(id);
}

BOOL CStaticAdvanced::OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message)
{
    // The constructor loads the hand as the default. Passing null to SetLinkPointer turns the
    // special cursor off and leaves the choice to the base class.
    if (m_linkCursor != nullptr) {
        ::SetCursor(m_linkCursor);
        return TRUE;
    }
    return CStatic::OnSetCursor(pWnd, hitTest, message);
}

// A notify value other than 0 takes precedence: the parent is told and no address is opened,
// whatever the link kind. SendMessage returns only after the parent has handled it, so the header
// can live on the stack.
void CStaticAdvanced::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_notifyValue != 0) {
        NMHDR header{};
        header.hwndFrom = m_hWnd;
        header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
        header.code = NM_STATIC_LINK_CLICKED;
        ::SendMessage(::GetParent(m_hWnd), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    } else if (m_linkKind == 1) {
        CString address = m_linkUrl;
        // Without an address of its own the label opens its visible text.
        if (address.IsEmpty())
            GetWindowText(address);
        address.Trim();
        OpenExternalLink(LinkWithScheme(address), false, SW_SHOWNORMAL);
    } else if (m_linkKind == 2) {
        CString text;
        GetWindowText(text);
        text.Trim();
        OpenExternalLink("mailto:" + text, false, SW_SHOWNORMAL);
    }
    CStatic::OnLButtonDown(flags, point);
}

// The face brush holds a copy of the system colour from the time it was made, so it has to be
// built again when the colours change.
void CStaticAdvanced::OnSysColorChange()
{
    if (m_faceBrush != nullptr)
        ::DeleteObject(m_faceBrush);
    m_faceBrush = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    RedrawWithParent();
}

void CStaticAdvanced::OnDestroy()
{
    // The timer needs a valid window handle, so it is stopped before the base class finishes the
    // destruction.
    if (m_flashRunning)
        UiKillTimer(m_hWnd, kFlashTimer);
    m_flashRunning = false;
    CStatic::OnDestroy();
}

// --- hyperlink static

BEGIN_MESSAGE_MAP(CMyHyperLink, CStatic)
ON_WM_PAINT()
ON_WM_SETCURSOR()
ON_WM_CTLCOLOR_REFLECT()
ON_CONTROL_REFLECT(STN_CLICKED, &CMyHyperLink::OnClicked)
END_MESSAGE_MAP()

CMyHyperLink::CMyHyperLink() : m_hand(::LoadCursor(nullptr, IDC_HAND)) {}

void CMyHyperLink::PreSubclassWindow()
{
    // Without this style the static control does not send STN_CLICKED, and OnClicked would not
    // run.
    ModifyStyle(0, SS_NOTIFY);
    LOGFONTA lf{};
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (font == nullptr)
        font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    ::GetObjectA(font, sizeof(lf), &lf);
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfUnderline = 1;
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&lf);
    // The control keeps only the handle and does not copy the font, so m_font must live as long as
    // the window uses it.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.m_hObject), TRUE);
    if (m_toolTip.Create(this, TTS_ALWAYSTIP)) {
        CRect client;
        GetClientRect(&client);
        m_toolTip.AddTool(this, "", &client, kToolId);
        m_toolTip.ShowWindow(SW_HIDE);
    }
}

void CMyHyperLink::SetText(const CString& text)
{
    m_text = text;
    if (m_hWnd != nullptr)
        SetWindowText(text);
}

void CMyHyperLink::SetToolTipText(const CString& text)
{
    if (m_toolTipEnabled && m_toolTip.m_hWnd != nullptr)
        m_toolTip.UpdateTipText(text, this, kToolId);
}

void CMyHyperLink::SetToolTipTextColor(COLORREF colour)
{
    if (m_toolTip.m_hWnd != nullptr)
        m_toolTip.SetTipTextColor(colour);
}

void CMyHyperLink::SetToolTipBackgroundColor(COLORREF colour)
{
    if (m_toolTip.m_hWnd != nullptr)
        m_toolTip.SetTipBkColor(colour);
}

// The tool tip has no view of the mouse by itself; it times its appearance from the messages
// relayed here before they are dispatched.
BOOL CMyHyperLink::PreTranslateMessage(MSG* msg)
{
    if (m_toolTip.m_hWnd != nullptr)
        m_toolTip.RelayEvent(msg);
    return CStatic::PreTranslateMessage(msg);
}

// The system's static control drew the underlined text narrower than it
// measured it, so the line ran past the last letter; a link of one line is
// drawn here at its measured advances (anything else as the static draws it).
void CMyHyperLink::OnPaint()
{
    CString text;
    GetWindowText(text);
    CRect client;
    GetClientRect(&client);
    const DWORD kind = GetStyle() & SS_TYPEMASK;
    const HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    // Left to the system's drawing are centred and other styles, the disabled look, and text with
    // "&", which the static control takes as a mnemonic mark.
    bool own = (kind == SS_LEFT || kind == SS_LEFTNOWORDWRAP) && IsWindowEnabled() && text.Find('&') < 0 &&
               text.Find('\n') < 0 && font != nullptr;
    if (own) {
        // The measuring uses a client context because beginning a paint would validate the update
        // region, and Default would then find nothing left to draw.
        CClientDC measure(this);
        const HGDIOBJ old = ::SelectObject(measure.m_hDC, font);
        SIZE extent{0, 0};
        ::GetTextExtentPoint32A(measure.m_hDC, text.GetString(), text.GetLength(), &extent);
        ::SelectObject(measure.m_hDC, old);
        own = extent.cx <= client.Width();
    }
    if (!own) {
        Default();
        return;
    }
    CPaintDC dc(this);
    const HGDIOBJ old = ::SelectObject(dc.m_hDC, font);
    // Asks the parent for colours as a system static does. When the parent reflects the message,
    // CtlColor sets the link colour on this same context, so the request has to come before the
    // text is drawn.
    const HBRUSH brush = reinterpret_cast<HBRUSH>(::SendMessageA(::GetParent(m_hWnd), WM_CTLCOLORSTATIC,
                                                                 reinterpret_cast<WPARAM>(dc.m_hDC),
                                                                 reinterpret_cast<LPARAM>(m_hWnd)));
    if (brush != nullptr)
        ::FillRect(dc.m_hDC, &client, brush);
    DrawMeasuredText(dc.m_hDC, 0, 0,
                     std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
    ::SelectObject(dc.m_hDC, old);
}

BOOL CMyHyperLink::OnSetCursor(CWnd*, UINT, UINT)
{
    ::SetCursor(m_hand);
    return TRUE;
}

HBRUSH CMyHyperLink::CtlColor(CDC* pDC, UINT)
{
    pDC->SetTextColor(m_colour);
    pDC->SetBkMode(TRANSPARENT);
    // The null brush fills nothing, so the background already on screen stays visible behind the
    // link.
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

void CMyHyperLink::OnClicked()
{
    if (m_notifyParent)
        ::SendMessage(::GetParent(m_hWnd), WM_HYPERLINK_CLICKED, static_cast<WPARAM>(GetDlgCtrlID()), 0);
    else
        OpenUrlWithLanguage(m_url);
    m_visited = true;
    Invalidate();
}

// --- hyperlink button

BEGIN_MESSAGE_MAP(CHyperlinkButton, CButton)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_UPDATEUISTATE, &CHyperlinkButton::OnUpdateUiState)
END_MESSAGE_MAP()

void CHyperlinkButton::SetShowFocus(bool show)
{
    if (show == m_showFocus)
        return;
    m_showFocus = show;
    // The setting matters only to a focused button, which OnPaint then draws in bold, so others
    // need no repaint.
    if (m_hWnd != nullptr && (SendMessage(BM_GETSTATE) & BST_FOCUS))
        Invalidate();
}

void CHyperlinkButton::OnPaint()
{
    CPaintDC dc(this);
    // The fonts are made at the first paint, when the control's own font can be asked for, and
    // reused from then on. The bold one is built from the same LOGFONT and is therefore underlined
    // as well.
    if (m_underlined.m_hObject == nullptr) {
        LOGFONTA lf{};
        HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
        if (font == nullptr)
            font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
        ::GetObjectA(font, sizeof(lf), &lf);
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfUnderline = 1;
        m_underlined.CreateFontIndirect(&lf);
        lf.lfWeight = FW_BOLD;
        m_bold.CreateFontIndirect(&lf);
    }
    dc.SetBkColor(::GetSysColor(COLOR_BTNFACE));
    dc.SetTextColor(RGB(0, 0, 255));
    CString text;
    GetWindowText(text);
    const bool focused = (SendMessage(BM_GETSTATE) & BST_FOCUS) != 0;
    CFont& font = focused && m_showFocus ? m_bold : m_underlined;
    HGDIOBJ old = dc.SelectObject(font.m_hObject);
    m_linkRect.SetRectEmpty();
    // Measures without drawing, using the font selected above, because bold text is wider. The
    // rectangle starts at the client origin, where the text is drawn, and serves OnSetCursor and
    // OnLButtonDown as the clickable area.
    dc.DrawText(text, &m_linkRect, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    CRect client;
    GetClientRect(&client);
    // at the measured advances, so that the underline ends with the text
    DrawMeasuredText(dc.m_hDC, client.left, client.top,
                     std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
    dc.SelectObject(old);
}

BOOL CHyperlinkButton::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(client, ::GetSysColor(COLOR_BTNFACE));
    return TRUE;
}

BOOL CHyperlinkButton::OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message)
{
    CPoint at;
    ::GetCursorPos(&at);
    // The cursor position arrives in screen coordinates, while m_linkRect is relative to the
    // client area.
    ScreenToClient(&at);
    if (m_linkRect.PtInRect(at)) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    }
    return CButton::OnSetCursor(pWnd, hitTest, message);
}

// A press beside the text does not reach the base class, so the button neither takes the focus nor
// goes down, and no click follows.
void CHyperlinkButton::OnLButtonDown(UINT flags, CPoint point)
{
    // only the text is the button
    if (m_linkRect.PtInRect(point))
        CButton::OnLButtonDown(flags, point);
}

// The message ends here instead of going to the button's own procedure, so a change of the
// keyboard cues is answered with a repaint through OnPaint and the link look is kept.
LRESULT CHyperlinkButton::OnUpdateUiState(WPARAM, LPARAM)
{
    Invalidate();
    return 0;
}
