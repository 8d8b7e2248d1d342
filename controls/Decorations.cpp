/*
 * Draws several small controls and shakes a window. Setters store the look in members and
 * invalidate, and the paint handlers draw from those members; the LED, the title and the list do
 * so through a memory DC. The LED's flash and the shake are driven by timers whose last tick puts
 * back the base colour or the starting position. A flash asked for on another thread travels as a
 * message to the thread that owns the LED. The message viewer leaves its body text and links to a
 * renderer, and the list uses its scroll position to match rows with items in painting and in
 * clicks.
 */
#include "controls/Decorations.h"

#include "controls/MemDC.h"
#include "controls/UiTimers.h"
#include "framework/Dc.h"

#include <cmath>
#include <cstdlib>

namespace {

// A pen and brush of one colour selected for a scope.
class CSolid
{
public:
    // Members are initialised in the order they are declared, so the pen and brush must stay
    // declared ahead of the old ones: they have to exist before they are selected.
    CSolid(HDC dc, COLORREF colour, int penWidth = 1)
        : m_dc(dc), m_pen(::CreatePen(PS_SOLID, penWidth, colour)), m_brush(::CreateSolidBrush(colour)),
          m_oldPen(::SelectObject(dc, m_pen)), m_oldBrush(::SelectObject(dc, m_brush))
    {
    }
    // The old objects go back first, because GDI does not delete a pen or brush properly while it
    // is selected.
    ~CSolid()
    {
        ::SelectObject(m_dc, m_oldPen);
        ::SelectObject(m_dc, m_oldBrush);
        ::DeleteObject(m_pen);
        ::DeleteObject(m_brush);
    }
    // A copy would delete the same handles twice.
    CSolid(const CSolid&) = delete;
    CSolid& operator=(const CSolid&) = delete;

private:
    HDC m_dc;
    HPEN m_pen;
    HBRUSH m_brush;
    HGDIOBJ m_oldPen;
    HGDIOBJ m_oldBrush;
};

CRect Shifted(CRect r, int deflate, int dx, int dy)
{
    r.DeflateRect(deflate, deflate);
    r.OffsetRect(dx, dy);
    return r;
}

} // namespace

// --- LED

BEGIN_MESSAGE_MAP(CLedCtrl, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_MESSAGE(WM_APP, &CLedCtrl::OnFlashRequest)
END_MESSAGE_MAP()

CLedCtrl::CLedCtrl() : m_thread(::GetCurrentThreadId()) {}

void CLedCtrl::PreSubclassWindow()
{
    // The object may have been built on another thread than the one that owns the window;
    // FlashColor compares with the owner.
    m_thread = ::GetWindowThreadProcessId(m_hWnd, nullptr);
}

// Takes over the position and id of a control that already stands in the parent as a placeholder.
// Returns false when the parent has no such control.
bool CLedCtrl::Create(DWORD style, CWnd* parent, UINT placeholderId)
{
    HWND placeholder = ::GetDlgItem(parent->m_hWnd, static_cast<int>(placeholderId));
    if (placeholder == nullptr)
        return false;
    CRect r;
    ::GetWindowRect(placeholder, &r);
    // The child is created in the parent's client coordinates, not in screen coordinates.
    parent->ScreenToClient(&r);
    m_thread = ::GetCurrentThreadId();
    return CStatic::Create("", style, r, parent, placeholderId) != FALSE;
}

// Shifts each channel by the brightness, then scales its distance from 127 by the contrast and
// clamps to 0..255. Brightness 60 at contrast 100 gives d = 76 and factor 1, so 100 becomes 176
// and 200 stops at 255. Contrast 50 alone turns 27 into 77. Above 100 the factor grows with the
// cube.
COLORREF CLedCtrl::Brighten(COLORREF colour, int brightness, int contrast)
{
    const int d = static_cast<int>(std::floor(brightness * 0.01 * 127));
    const double factor = contrast < 100 ? contrast * 0.01 : std::pow(contrast * 0.01, 3);
    auto channel = [&](int x) {
        int v = static_cast<int>(std::floor((x + d - 127) * factor)) + 127;
        return v < 0 ? 0 : (v > 255 ? 255 : v);
    };
    return RGB(channel(GetRValue(colour)), channel(GetGValue(colour)), channel(GetBValue(colour)));
}

void CLedCtrl::RepaintLed()
{
    if (m_hWnd == nullptr)
        return;
    // The LED's place is known only after the first paint; until then the whole control is
    // repainted.
    if (m_ledRect.IsRectEmpty())
        Invalidate(FALSE);
    else
        InvalidateRect(m_ledRect, FALSE);
}

void CLedCtrl::SetColor(COLORREF colour)
{
    // Ends a running flash, as both colours are replaced here.
    if (m_hWnd != nullptr)
        UiKillTimer(m_hWnd, kFlashTimer);
    m_base = m_current = colour;
    RepaintLed();
}

void CLedCtrl::FlashColor(COLORREF colour, UINT ms)
{
    if (m_hWnd == nullptr)
        return;
    // Timer and colour are touched only on the window's own thread. SendNotifyMessage does not
    // wait for that thread, so the caller can't be held up by it.
    if (::GetCurrentThreadId() != m_thread) {
        ::SendNotifyMessage(m_hWnd, WM_APP, colour, static_cast<LPARAM>(ms));
        return;
    }
    OnFlashRequest(colour, static_cast<LPARAM>(ms));
}

LRESULT CLedCtrl::OnFlashRequest(WPARAM colour, LPARAM ms)
{
    const COLORREF c = static_cast<COLORREF>(colour);
    // Asking again for the colour already shown does not restart the timer, so repeated requests
    // don't lengthen a flash. A different colour replaces the flash and sets the timer anew.
    if (c == m_current)
        return 0;
    m_current = c;
    RepaintLed();
    UiSetTimer(m_hWnd, kFlashTimer, static_cast<UINT>(ms));
    return 0;
}

void CLedCtrl::Flash(UINT ms)
{
    // Computed from the base colour, not the current one, so a flash during a flash gets no
    // brighter. RGB(0, 128, 0) flashes as RGB(76, 204, 76); white can't get brighter, so nothing
    // happens.
    m_flash = Brighten(m_base, 60, 100);
    FlashColor(m_flash, ms);
}

void CLedCtrl::OnTimer(UINT_PTR id)
{
    if (id != kFlashTimer) {
        CStatic::OnTimer(id);
        return;
    }
    // The timer would repeat by itself; killing it makes the flash end once.
    UiKillTimer(m_hWnd, kFlashTimer);
    m_current = m_base;
    RepaintLed();
}

void CLedCtrl::SetStyle(int style)
{
    m_style = style;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CLedCtrl::SetShadow(bool shadow)
{
    m_shadow = shadow;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CLedCtrl::SetText(const CString& text)
{
    if (m_hWnd == nullptr)
        return;
    SetWindowText(text);
    // The whole control, not just the LED, because the text's height decides the LED's size.
    Invalidate(FALSE);
}

// Draws ever smaller and brighter ellipses over each other, each moved a little to the upper left,
// which looks like a lit ball. For a 16 x 16 LED k is 0.1, so the 80 steps give only the insets 0
// to 7.
void CLedCtrl::DrawGradient(CDC& dc, const CRect& led)
{
    const double k = std::min(led.Width() / 2.0 / 80, led.Height() / 2.0 / 80);
    int last = -1;
    for (int i = 0; i < 80; ++i) {
        const int a = static_cast<int>(i * k);
        // Steps that round to the same inset would only cover each other, so the first one is
        // drawn and the rest are skipped.
        if (a == last)
            continue;
        last = a;
        CSolid solid(dc.m_hDC, Brighten(m_current, i, 100));
        const CRect r = Shifted(led, a, -a / 3, -a / 3);
        dc.Ellipse(r);
    }
}

void CLedCtrl::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    dc.FillSolidRect(client, ::GetSysColor(COLOR_BTNFACE));

    CRect area = client;
    CString text;
    GetWindowText(text);
    CFont font;
    if (!text.IsEmpty()) {
        font.CreateFont(10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
        HGDIOBJ old = dc.SelectObject(font.m_hObject);
        dc.SetBkMode(TRANSPARENT);
        CRect measure = client;
        dc.DrawText(text, &measure, DT_CALCRECT);
        const int h = measure.Height();
        CRect line(client.left, client.bottom - h, client.right, client.bottom);
        dc.DrawText(text, &line, DT_CENTER);
        // Deselected here, because font is destroyed before dc.
        dc.SelectObject(old);
        // Takes the text's height off the bottom and half of it off each side, so a square area
        // stays square when h is even: 40 x 40 with text 10 high leaves 30 x 30.
        area.DeflateRect(h / 2, 0, h / 2, h);
    }
    // Remembered so that RepaintLed can limit a colour change to this part.
    m_ledRect = area;
    const int w = area.Width();
    // With w = 30 the shadow covers 8..30 and the LED 0..26, so the shadow shows at the lower
    // right.
    CRect shadow = Shifted(area, w / 7, w / 7, w / 7);
    CRect led = m_shadow ? Shifted(area, w / 15, -w / 15, -w / 15) : area;
    switch (m_style) {
    case 1: {
        if (m_shadow) {
            CSolid grey(dc.m_hDC, RGB(134, 134, 134));
            dc.Ellipse(shadow);
        }
        {
            CSolid fill(dc.m_hDC, m_current);
            dc.Ellipse(led);
        }
        // The highlight is a small circle to the upper left: with w = 30 it covers 5..15. The
        // chord runs counterclockwise from its upper right to its lower left corner and so fills
        // only the upper left half.
        const CRect hl = Shifted(area, w / 3, -w / 6, -w / 6);
        CSolid light(dc.m_hDC, Brighten(m_current, 65, 100));
        ::Chord(dc.m_hDC, hl.left, hl.top, hl.right, hl.bottom, hl.right, hl.top, hl.left, hl.bottom);
        break;
    }
    case 2:
    case 3: {
        const int b = w / 8;
        {
            CSolid bezel(dc.m_hDC, RGB(198, 195, 198), b > 0 ? b : 1);
            dc.Ellipse(area);
        }
        {
            // Counterclockwise from the lower left to the upper right corner, this arc is the
            // lower right half of the ring. The darker one below takes the other half, which makes
            // the ring look sunken.
            CPen pen(PS_SOLID, b > 0 ? b : 1, RGB(180, 180, 180));
            auto keep = dc.Select(&pen);
            ::Arc(dc.m_hDC, area.left, area.top, area.right, area.bottom, area.left, area.bottom, area.right,
                  area.top);
        }
        {
            CPen pen(PS_SOLID, b > 0 ? b : 1, RGB(132, 130, 132));
            auto keep = dc.Select(&pen);
            ::Arc(dc.m_hDC, area.left, area.top, area.right, area.bottom, area.right, area.top, area.left,
                  area.bottom);
        }
        CRect inner = area;
        inner.DeflateRect(b, b);
        // Style 3 differs from style 2 only in its filling: the gradient in place of a flat
        // colour.
        if (m_style == 3) {
            DrawGradient(dc, inner);
        } else {
            CBrush fill(m_current);
            CPen pen(PS_SOLID, 1, RGB(198, 195, 198));
            auto keepBrush = dc.Select(&fill);
            auto keepPen = dc.Select(&pen);
            dc.Ellipse(inner);
        }
        const CRect hl = Shifted(inner, 3 * b, -b / 2, -b / 2);
        CSolid light(dc.m_hDC, Brighten(m_current, 65, 100));
        ::Chord(dc.m_hDC, hl.left, hl.top, hl.right, hl.bottom, hl.right, hl.top, hl.left, hl.bottom);
        break;
    }
    default:
        if (m_shadow) {
            CSolid grey(dc.m_hDC, RGB(134, 134, 134));
            dc.Ellipse(shadow);
        }
        DrawGradient(dc, led);
        break;
    }
}

// --- shake

class CNudger::CTimerWnd : public CWnd
{
public:
    explicit CTimerWnd(CNudger* owner) : m_owner(owner) {}

protected:
    // Takes the shake timer before the message map sees it; all else goes the usual way.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message == WM_TIMER && wParam == kShakeTimer) {
            m_owner->Tick();
            *pResult = 0;
            return TRUE;
        }
        return CWnd::OnWndMsg(message, wParam, lParam, pResult);
    }

private:
    CNudger* m_owner;
};

CNudger::CNudger(CWnd* target) : m_timer(std::make_unique<CTimerWnd>(this)), m_target(target)
{
    // A window without WS_VISIBLE that exists only to receive the timer, so the target's own
    // timers and handlers stay untouched.
    m_timer->CreateEx(0, "STATIC", "", 0, 10, 10, 100, 100, nullptr, nullptr);
}

// The timer goes before its window, and both before the object that CTimerWnd points back to.
CNudger::~CNudger()
{
    if (m_timer->m_hWnd != nullptr) {
        UiKillTimer(m_timer->m_hWnd, kShakeTimer);
        m_timer->DestroyWindow();
    }
}

HWND CNudger::GetTimerWindow() const
{
    return m_timer->m_hWnd;
}

void CNudger::Nudge(int amplitude)
{
    // no amplitude, no shake (and no remainder by zero)
    if (amplitude <= 0 || m_target == nullptr || m_target->m_hWnd == nullptr)
        return;
    // A minimised or maximised window has no free position to shake around.
    if (::IsIconic(m_target->m_hWnd) || ::IsZoomed(m_target->m_hWnd))
        return;
    m_count = 0;
    m_amplitude = amplitude;
    // Each move is measured from this position, so the random steps don't add up to a drift.
    m_target->GetWindowRect(&m_start);
    UiSetTimer(m_timer->m_hWnd, kShakeTimer, 50);
}

// Makes kMoves random moves, one per tick, and uses one more tick to stop the timer and put the
// window back where it was.
void CNudger::Tick()
{
    ++m_count;
    const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (m_count <= kMoves) {
        // The offset lies between -amplitude and amplitude - 1: for 5, rand() % 10 - 5 gives
        // -5..4.
        const int x = m_start.left + std::rand() % (2 * m_amplitude) - m_amplitude;
        const int y = m_start.top + std::rand() % (2 * m_amplitude) - m_amplitude;
        ::SetWindowPos(m_target->m_hWnd, nullptr, x, y, 0, 0, flags);
        return;
    }
    UiKillTimer(m_timer->m_hWnd, kShakeTimer);
    ::SetWindowPos(m_target->m_hWnd, nullptr, m_start.left, m_start.top, 0, 0, flags);
}

// --- gradient title

namespace decorations {

// Turns the styles of a static control into the matching DrawText flags, as an owner-drawn control
// must draw its text itself. SS_RIGHT with SS_NOPREFIX gives DT_SINGLELINE, DT_RIGHT and
// DT_NOPREFIX; other types stay left-aligned.
UINT TitleTextFlags(DWORD style, const CString& text)
{
    UINT flags = DT_SINGLELINE;
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_CENTER)
        flags |= DT_CENTER;
    else if (type == SS_RIGHT)
        flags |= DT_RIGHT;
    if (style & SS_NOPREFIX)
        flags |= DT_NOPREFIX;
    const DWORD ellipsis = style & SS_ELLIPSISMASK;
    if (ellipsis != 0) {
        flags |= DT_WORD_ELLIPSIS;
        if (ellipsis == SS_ENDELLIPSIS)
            flags |= DT_END_ELLIPSIS;
        else if (ellipsis == SS_PATHELLIPSIS)
            flags |= DT_PATH_ELLIPSIS;
    }
    // Tabs are expanded only when there are some.
    if (text.Find('\t') >= 0)
        flags |= DT_EXPANDTABS;
    return flags;
}

} // namespace decorations

// Windows sends WM_DRAWITEM to the parent; the reflection brings it back to the title, where
// DrawItem handles it.
BEGIN_MESSAGE_MAP(CGradientTitle, CStatic)
ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

CGradientTitle::CGradientTitle() : m_msimg(::LoadLibraryA("msimg32.dll"))
{
    // Looked up at run time; DrawItem leaves out the gradient when there is no function.
    if (m_msimg)
        m_gradientFill = reinterpret_cast<GradientFillFn>(
            reinterpret_cast<void*>(::GetProcAddress(m_msimg.Get(), "GradientFill")));
}

CGradientTitle::~CGradientTitle() = default;

void CGradientTitle::PreSubclassWindow()
{
    // Saved first: the next line overwrites the alignment type with SS_OWNERDRAW, and DrawItem
    // still needs it.
    m_style = GetStyle();
    ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW);
    SetTitleFont(false);
    LOGFONTA lf{};
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    // WM_GETFONT answers null for a control that uses the system font, so a stock font stands in.
    if (font == nullptr)
        font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    if (font == nullptr)
        font = static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT));
    ::GetObjectA(font, sizeof(lf), &lf);
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfWeight = FW_EXTRABOLD;
    // Frees the Arial font made by SetTitleFont above; the title ends up with the control's own
    // face, extra bold.
    m_bold.DeleteObject();
    m_bold.CreateFontIndirect(&lf);
    Invalidate();
}

void CGradientTitle::SetTitleFont(bool redraw)
{
    m_bold.DeleteObject();
    m_bold.CreateFont(14, 0, 0, 0, FW_EXTRABOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    if (redraw && m_hWnd != nullptr)
        Invalidate();
}

void CGradientTitle::DrawItem(LPDRAWITEMSTRUCT item)
{
    CDC target;
    // The DC belongs to the sender of the message. Detach at the end keeps the wrapper from
    // deleting it, and the inner block ends the memory DC before that.
    target.Attach(item->hDC);
    const CRect rect(item->rcItem);
    {
        target.SetBkColor(::GetSysColor(COLOR_BTNFACE));
        CMemDC dc(&target, &rect, true);
        if (m_gradientFill != nullptr) {
            const COLORREF from = ::GetSysColor(COLOR_HIGHLIGHT);
            const COLORREF to = ::GetSysColor(COLOR_BTNFACE);
            // GradientFill wants 16-bit channels, so each byte moves to the high half: 0x78
            // becomes 0x7800.
            TRIVERTEX v[2] = {
                {rect.left, rect.top, static_cast<COLOR16>(GetRValue(from) << 8),
                 static_cast<COLOR16>(GetGValue(from) << 8), static_cast<COLOR16>(GetBValue(from) << 8), 0},
                {rect.right, rect.bottom, static_cast<COLOR16>(GetRValue(to) << 8),
                 static_cast<COLOR16>(GetGValue(to) << 8), static_cast<COLOR16>(GetBValue(to) << 8), 0},
            };
            // The indices of the upper left and lower right corner in v.
            GRADIENT_RECT g{0, 1};
            m_gradientFill(dc.m_hDC, v, 2, &g, 1, GRADIENT_FILL_RECT_H);
        }
        HGDIOBJ old = dc.SelectObject(m_bold.m_hObject);
        const COLORREF oldColour = dc.SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
        dc.SetBkMode(TRANSPARENT);
        CString text;
        GetWindowText(text);
        CRect r = rect;
        r.left += 10;
        const UINT flags = decorations::TitleTextFlags(m_style, text);
        // Centred by hand from the measured height: text 16 high in a title of 40 starts 12 below
        // the top.
        if (m_style & SS_CENTERIMAGE) {
            CRect measure = r;
            dc.DrawText(text, &measure, flags | DT_CALCRECT);
            r.top = rect.top + (rect.Height() - measure.Height()) / 2;
        }
        dc.DrawText(text, &r, flags);
        dc.SetTextColor(oldColour);
        dc.SelectObject(old);
    }
    target.Detach();
}

// --- message viewer

BEGIN_MESSAGE_MAP(CMessageViewer, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CMessageViewer::CMessageViewer() : m_background(::GetSysColor(COLOR_INFOBK)), m_renderer(CreateHtmlText())
{
    m_renderer->SetFont(static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT)));
}

// Creates the popup hidden, centred over the parent or, without one, in the work area.
// WS_EX_NOACTIVATE keeps a click on it from taking the activation.
bool CMessageViewer::Create(CWnd* parent)
{
    const LPCSTR cls =
        AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    CRect area;
    if (parent != nullptr && parent->m_hWnd != nullptr)
        parent->GetWindowRect(&area);
    else
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    const int x = area.left + (area.Width() - kWidth) / 2;
    const int y = area.top + (area.Height() - kHeight) / 2;
    return CreateEx(WS_EX_NOACTIVATE | WS_EX_TOPMOST, cls, "", WS_POPUP, x, y, kWidth, kHeight,
                    parent != nullptr ? parent->m_hWnd : nullptr, nullptr) != FALSE;
}

// Creates the window when there is none, so it also works after the close box has destroyed it.
// The popup appears at the mouse pointer without becoming active.
void CMessageViewer::Show(const CString& title, const CString& text)
{
    if (m_hWnd == nullptr && !Create(nullptr))
        return;
    m_title = title;
    m_text = text;
    CPoint at;
    ::GetCursorPos(&at);
    SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Moving a visible window does not repaint its content, so the new text needs an invalidate; a
    // hidden one is painted when shown.
    if (IsWindowVisible())
        Invalidate();
    else
        ShowWindow(SW_SHOWNOACTIVATE);
}

void CMessageViewer::SetBackgroundColor(COLORREF colour)
{
    if (colour == m_background)
        return;
    m_background = colour;
    if (m_hWnd != nullptr)
        Invalidate();
}

// Shared by painting and click testing, so both agree. In a client area 300 wide the box covers
// 275..290 by 10..25.
CRect CMessageViewer::CloseBox() const
{
    CRect client;
    GetClientRect(&client);
    const int right = client.right - 10;
    const int top = client.top + 10;
    return CRect(right - 15, top, right, top + 15);
}

void CMessageViewer::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    {
        CBrush brush(m_background);
        CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
        // The guards are declared after the brush and pen and so deselect them before these are
        // destroyed.
        auto keepBrush = dc.Select(&brush);
        auto keepPen = dc.Select(&pen);
        dc.Rectangle(client);
    }
    dc.SetBkColor(m_background);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(::GetSysColor(COLOR_INFOTEXT));
    CRect close = CloseBox();
    dc.DrawFrameControl(&close, DFC_CAPTION, DFCS_CAPTIONCLOSE);

    LOGFONTA lf{};
    ::GetObjectA(::GetStockObject(ANSI_VAR_FONT), sizeof(lf), &lf);
    // Doubles the weight, 400 becoming 800. A weight of 0 means no preference and would stay 0, so
    // FW_NORMAL takes its place.
    lf.lfWeight = (lf.lfWeight > 0 ? lf.lfWeight : FW_NORMAL) * 2;
    CFont bold;
    bold.CreateFontIndirect(&lf);
    HGDIOBJ old = dc.SelectObject(bold.m_hObject);
    CRect title = client;
    title.DeflateRect(10, 10);
    title.bottom = title.top + 20;
    dc.DrawText(m_title, &title, DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    // Also deselects bold, which is destroyed before dc.
    dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
    CRect body = client;
    // Begins at 30, where the title strip of 10 + 20 ends.
    body.DeflateRect(10, 30, 10, 10);
    if (m_renderer)
        m_renderer->DrawHtml(&dc, m_text, body, 0);
    dc.SelectObject(old);
}

void CMessageViewer::OnLButtonDown(UINT flags, CPoint point)
{
    CWnd::OnLButtonDown(flags, point);
    // A link comes first, then the close box; a click elsewhere drags the window.
    if (m_renderer && m_renderer->HitTestLink(point, true))
        return;
    if (CloseBox().PtInRect(point)) {
        ShowWindow(SW_HIDE);
        DestroyWindow();
        // The window is gone, so the drag below must not run.
        return;
    }
    CPoint screen = point;
    // WM_NCLBUTTONDOWN carries screen coordinates. HTCAPTION makes Windows move the popup as if by
    // a title bar.
    ClientToScreen(&screen);
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

BOOL CMessageViewer::OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message)
{
    CPoint at;
    ::GetCursorPos(&at);
    ScreenToClient(&at);
    // TRUE stops the default handling, which would set the arrow again over a link.
    if (m_renderer && m_renderer->OnSetCursor(at))
        return TRUE;
    return CWnd::OnSetCursor(pWnd, hitTest, message);
}

// --- group list

BEGIN_MESSAGE_MAP(CGroupListCtrl, CCustomCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CGroupListCtrl::CGroupListCtrl() : CCustomCtrl(kClassName) {}

// The three vectors run in parallel and must grow together, as one index is used for all. Returns
// the new item's index; works before the window exists.
int CGroupListCtrl::AddItem(const CString& text)
{
    m_texts.push_back(text);
    m_selected.push_back(0);
    m_values.push_back(0);
    UpdateScrollRange();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return GetCount() - 1;
}

// An index out of range is ignored. No repaint, since OnPaint does not draw the values.
void CGroupListCtrl::SetValue(int index, UINT value)
{
    if (index >= 0 && index < GetCount())
        m_values[static_cast<size_t>(index)] = value;
}

void CGroupListCtrl::UpdateScrollRange()
{
    if (m_hWnd == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    // The range includes its end, hence count - 1. With 10 items and a page of 4 rows the last top
    // position is 9 - 4 + 1 = 6, which puts the last item in the bottom row.
    info.nMax = GetCount() > 0 ? GetCount() - 1 : 0;
    info.nPage = static_cast<UINT>(client.Height() / kRowHeight);
    SetScrollInfo(SB_VERT, &info, TRUE);
}

void CGroupListCtrl::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    dc.FillSolidRect(client, ::GetSysColor(COLOR_WINDOW));
    HGDIOBJ old = dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
    dc.SetBkMode(TRANSPARENT);
    // Scrolling counts items, not pixels: at position 3, item 5 is drawn in the third row.
    const int first = GetScrollPos(SB_VERT);
    for (int i = first; i < GetCount(); ++i) {
        CRect row(client.left, (i - first) * kRowHeight, client.right, (i - first + 1) * kRowHeight);
        // Rows below the visible area are not drawn, so a long list costs no more than a full
        // window.
        if (row.top > client.bottom)
            break;
        if (m_selected[static_cast<size_t>(i)]) {
            dc.FillSolidRect(row, ::GetSysColor(COLOR_HIGHLIGHT));
            dc.SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
            dc.DrawFocusRect(&row);
        } else {
            dc.SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
        }
        CRect text = row;
        text.left += 2;
        dc.DrawText(m_texts[static_cast<size_t>(i)], &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    dc.SelectObject(old);
}

void CGroupListCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    // The reverse of the row placement in OnPaint: a click in the third row at position 3 gives
    // item 5.
    const int index = GetScrollPos(SB_VERT) + point.y / kRowHeight;
    // A negative y would round to row 0 and select the wrong item. A click below the last item
    // keeps the selection.
    if (point.y >= 0 && index < GetCount()) {
        for (size_t i = 0; i < m_selected.size(); ++i)
            m_selected[i] = static_cast<int>(i) == index ? 1 : 0;
        Invalidate(FALSE);
    }
    CCustomCtrl::OnLButtonDown(flags, point);
}

void CGroupListCtrl::OnRButtonDown(UINT flags, CPoint point)
{
    ScrollWindow(0, -kRowHeight);
    CCustomCtrl::OnRButtonDown(flags, point);
}

void CGroupListCtrl::OnVScroll(UINT code, UINT position, CScrollBar*)
{
    int pos = GetScrollPos(SB_VERT);
    switch (code) {
    case SB_LINEUP:
        --pos;
        break;
    case SB_LINEDOWN:
        ++pos;
        break;
    case SB_THUMBTRACK:
        pos = static_cast<int>(position);
        break;
    default:
        return;
    }
    // The scroll bar limits the position to its range, so a line up at 0 stays at 0; OnPaint reads
    // the limited value back.
    SetScrollPos(SB_VERT, pos, TRUE);
    Invalidate(FALSE);
}
