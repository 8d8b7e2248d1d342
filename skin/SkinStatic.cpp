/*
 * Draws labels, text panes and links so that a skin's background shows behind their words. The
 * labels and the link answer the reflected colour message: they have the parent's background
 * painted, set a text colour and hand back a hollow brush. The text pane paints itself, filling
 * its background in the erase step and drawing and measuring its text in the paint step. Setters
 * store their value first, and those that repaint do so only once a window exists.
 */
#include "skin/SkinStatic.h"

#include "foundation/ExternalLink.h"
#include "framework/Dc.h"
#include "framework/ResourceException.h"
#include "controls/GdiImage.h"
#include "skin/SkinDraw.h"
#include "skin/SkinManager.h"
#include "skin/SkinShell.h"

// --- CSkinStatic

IMPLEMENT_DYNAMIC(CSkinStatic, CStatic)

BEGIN_MESSAGE_MAP(CSkinStatic, CStatic)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CSkinStatic::CSkinStatic()
    : m_background(::GetSysColor(COLOR_WINDOW)), m_text(::GetSysColor(COLOR_WINDOWTEXT))
{
}

void CSkinStatic::PreSubclassWindow()
{
    CStatic::PreSubclassWindow();
    ApplyControlFont(this, m_font, nullptr, 0, nullptr, -1);
}

bool CSkinStatic::ApplyFont(const void* fontData, int fontDataSize, const char* faceName, int height)
{
    return ApplyControlFont(this, m_font, fontData, fontDataSize, faceName, height);
}

void CSkinStatic::SetBackgroundColor(COLORREF color)
{
    m_background = color;
    if (m_hWnd)
        Invalidate();
}

void CSkinStatic::SetTextColor(COLORREF color)
{
    m_text = color;
    if (m_hWnd)
        Invalidate();
}

// Transparent: the parent's background is painted under the text first (a
// parent that clips its children leaves nothing there), then the text in the
// skin's colour.
HBRUSH CSkinStatic::CtlColor(CDC* pDC, UINT)
{
    if (CWnd* parent = GetParent())
        PaintParentBackground(m_hWnd, pDC->m_hDC, parent->m_hWnd);
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(m_text);
    // A hollow brush keeps the control from filling over the parent's pixels just painted. It is a
    // stock object, so nobody has to delete it.
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

// --- CSkinStaticV2

IMPLEMENT_DYNAMIC(CSkinStaticV2, CSkinStatic)

BEGIN_MESSAGE_MAP(CSkinStaticV2, CSkinStatic)
ON_MESSAGE(WM_SETTEXT, &CSkinStaticV2::OnSetText)
END_MESSAGE_MAP()

LRESULT CSkinStaticV2::OnSetText(WPARAM, LPARAM lParam)
{
    // The old text must be read before Default() replaces it. Setting the same text again ends
    // here, without a repaint and its flicker; null counts as empty text.
    CString current;
    GetWindowText(current);
    const char* text = reinterpret_cast<const char*>(lParam);
    if (current == (text ? text : ""))
        return 0;
    const LRESULT result = Default();
    if (CWnd* parent = GetParent()) {
        // InvalidateRect wants the parent's client coordinates: a label at screen (110, 220) in a
        // parent whose client area starts at (100, 200) becomes (10, 20).
        CRect r;
        GetWindowRect(&r);
        parent->ScreenToClient(&r);
        parent->InvalidateRect(&r, TRUE);
        // Paints at once, so that quick successive changes each reach the screen instead of
        // merging into one later paint.
        parent->UpdateWindow();
        ++m_parentRepaints;
    }
    return result;
}

// --- CSkinText

IMPLEMENT_DYNAMIC(CSkinText, CWnd)

BEGIN_MESSAGE_MAP(CSkinText, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_SETTEXT, &CSkinText::OnSetText)
END_MESSAGE_MAP()

CSkinText::CSkinText()
{
    // The first object registers the window class and later ones find it. A class that already
    // exists is accepted; any other failure throws, since Create could not work without the class.
    WNDCLASSA existing{};
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    if (!::GetClassInfoA(instance, kClassName, &existing)) {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kClassName;
        if (!::RegisterClassA(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            AfxThrowResourceException();
    }
    ResetLook();
}

// Back to system colours and no manager. The picture's name is left alone, but without a manager
// the erase step does not draw it.
void CSkinText::ResetLook()
{
    m_manager = nullptr;
    m_background = ::GetSysColor(COLOR_BTNFACE);
    m_text = ::GetSysColor(COLOR_WINDOWTEXT);
    m_captured = false;
}

BOOL CSkinText::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CWnd::Create(kClassName, text, style, rect, parent, id))
        return FALSE;
    // The look is reset once the window exists, so ApplySkin has to be called after Create; a skin
    // applied earlier is lost.
    ResetLook();
    return TRUE;
}

void CSkinText::PreSubclassWindow()
{
    ResetLook();
}

// Starts again from the system colours, so an attribute the skin lacks does not keep the previous
// skin's value. The manager pointer is kept and used at each erase, so it must stay valid until
// another ApplySkin or a reset replaces it.
void CSkinText::ApplySkin(const char* tag, const char* id, CSkinManager* manager)
{
    m_manager = manager;
    m_background = ::GetSysColor(COLOR_BTNFACE);
    m_text = ::GetSysColor(COLOR_WINDOWTEXT);
    m_image.Empty();
    if (!manager)
        return;
    SkinColor color = 0;
    if (manager->GetColor(tag, id, "bkcolor", &color))
        m_background = color;
    if (manager->GetColor(tag, id, "textcolor", &color))
        m_text = color;
    CString image;
    if (manager->GetAttribute(tag, id, "bkimage", &image))
        m_image = image;
    if (m_hWnd)
        Invalidate();
}

BOOL CSkinText::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    // The plain colour goes down first and stays visible if the picture can't be loaded.
    pDC->FillSolidRect(client, m_background);
    if (!m_image.IsEmpty() && m_manager) {
        HBITMAP bitmap = nullptr;
        // The picture is loaded anew for each erase, stretched to the whole client area and
        // deleted again, so no bitmap is held between paints.
        if (m_manager->LoadBitmap(m_image, nullptr, &bitmap) && bitmap) {
            DrawBitmapStretched(pDC->m_hDC, bitmap, 0, 0, client.Width(), client.Height());
            ::DeleteObject(bitmap);
        }
    }
    return TRUE;
}

void CSkinText::OnPaint()
{
    CPaintDC dc(this);
    HGDIOBJ oldFont = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
    const COLORREF oldColor = dc.SetTextColor(m_text);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    CString text;
    GetWindowText(text);
    CRect client;
    GetClientRect(&client);
    ::DrawTextA(dc.m_hDC, text, -1, &client, 0);
    // DT_CALCRECT draws nothing and only sizes the rectangle. This must run while the drawing font
    // is still selected; text measuring 80 by 13 pixels gives a content rectangle of (0, 0, 80,
    // 13).
    CRect measured(0, 0, client.Width(), 0);
    ::DrawTextA(dc.m_hDC, text, -1, &measured, DT_CALCRECT);
    m_contentRect = CRect(0, 0, measured.Width(), measured.Height());
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldColor);
    dc.SelectObject(oldFont);
}

LRESULT CSkinText::OnSetText(WPARAM, LPARAM)
{
    // the window's own text is what OnPaint draws: the old one stays on the
    // screen (a balance of the same width) unless the control paints again
    const LRESULT result = Default();
    // The measured extent is renewed by the paint that this asks for, not here.
    Invalidate();
    return result;
}

int CSkinText::ContentWidth() const
{
    // An extent from an earlier paint wins. With neither an extent nor a window to measure in, the
    // width is 0.
    if (!m_contentRect.IsRectEmpty() || !m_hWnd)
        return m_contentRect.Width();
    CString text;
    GetWindowText(text);
    HDC dc = ::GetDC(m_hWnd);
    // Must be the font OnPaint selects, or the width would change at the first paint.
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    CRect measured(0, 0, 0, 0);
    ::DrawTextA(dc, text, -1, &measured, DT_CALCRECT);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    return measured.Width();
}

void CSkinText::OnLButtonDown(UINT, CPoint)
{
    // With the capture held, the button-up arrives here even if the mouse has left the window by
    // then.
    SetCapture();
    m_captured = true;
    Default();
}

void CSkinText::OnLButtonUp(UINT, CPoint)
{
    // Releases only a capture that a press on this control took, not one held by another window.
    if (m_captured)
        ::ReleaseCapture();
    m_captured = false;
    Default();
}

// --- CSkinHyperlink

IMPLEMENT_DYNAMIC(CSkinHyperlink, CStatic)

BEGIN_MESSAGE_MAP(CSkinHyperlink, CStatic)
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
ON_CONTROL_REFLECT(STN_CLICKED, &CSkinHyperlink::OnClicked)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

namespace {
// AddTool and UpdateTipText must pass the same id, or the new text finds no tool.
constexpr UINT_PTR kToolId = 1001;
}

CSkinHyperlink::CSkinHyperlink()
    : m_linkColor(RGB(0, 0, 255)), m_hoverColor(RGB(255, 0, 0)), m_visitedColor(RGB(5, 34, 143))
{
}

void CSkinHyperlink::PreSubclassWindow()
{
    // Without SS_NOTIFY a static control sends no STN_CLICKED, and OnClicked would not run.
    ModifyStyle(0, SS_NOTIFY);
    CString text;
    GetWindowText(text);
    // Text the window already has wins over the stored link text.
    if (text.IsEmpty())
        SetWindowText(m_linkText);
    // Makes an underlined copy of the font in use, or of the default GUI font if none is set.
    // WM_SETFONT passes only a handle, so m_font has to live as long as the control uses it.
    LOGFONTA logical{};
    HGDIOBJ current = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
    ::GetObjectA(current ? current : ::GetStockObject(DEFAULT_GUI_FONT), sizeof(logical), &logical);
    logical.lfUnderline = TRUE;
    m_font.CreateFontIndirect(&logical);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    if (m_tooltip.Create(this, TTS_ALWAYSTIP)) {
        CRect client;
        GetClientRect(&client);
        m_tooltip.AddTool(this, "", &client, kToolId);
        m_tooltip.ShowWindow(SW_HIDE);
    }
}

BOOL CSkinHyperlink::PreTranslateMessage(MSG* pMsg)
{
    // The tooltip learns of mouse movement only from messages relayed here, before they are
    // dispatched.
    if (m_tooltip.m_hWnd)
        m_tooltip.RelayEvent(pMsg);
    return CStatic::PreTranslateMessage(pMsg);
}

void CSkinHyperlink::SetLinkText(const char* text)
{
    // Kept even without a window; PreSubclassWindow puts it in later if the window comes without
    // text.
    m_linkText = text ? text : "";
    if (m_hWnd)
        SetWindowText(m_linkText);
}

void CSkinHyperlink::SetTooltip(bool on)
{
    m_tooltipOn = on;
    if (m_tooltip.m_hWnd)
        m_tooltip.Activate(on);
}

void CSkinHyperlink::SetTooltipText(const char* text)
{
    // Text given while the tooltip is off or not yet created is dropped, so SetTooltip(true) must
    // come first.
    if (m_tooltipOn && m_tooltip.m_hWnd)
        m_tooltip.UpdateTipText(text, this, kToolId);
}

void CSkinHyperlink::SetTooltipTextColor(COLORREF color)
{
    if (m_tooltip.m_hWnd)
        m_tooltip.SetTipTextColor(color);
}

void CSkinHyperlink::SetTooltipBkColor(COLORREF color)
{
    if (m_tooltip.m_hWnd)
        m_tooltip.SetTipBkColor(color);
}

BOOL CSkinHyperlink::OnSetCursor(CWnd*, UINT, UINT)
{
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    // TRUE ends the handling here; otherwise the default processing could set the cursor back to
    // the arrow.
    return TRUE;
}

void CSkinHyperlink::OnMouseMove(UINT, CPoint point)
{
    Default();
    CRect client;
    GetClientRect(&client);
    if (!m_hover) {
        m_hover = true;
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        // The capture keeps moves coming after the mouse leaves the link, which is how the end of
        // hovering is noticed.
        SetCapture();
    } else if (!client.PtInRect(point)) {
        m_hover = false;
        ::ReleaseCapture();
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

void CSkinHyperlink::OnClicked()
{
    if (m_notifyParent) {
        // The parent handles the click before this call returns and can tell its links apart by
        // the control id in WPARAM.
        if (CWnd* parent = GetParent())
            parent->SendMessage(kLinkClicked, static_cast<WPARAM>(GetDlgCtrlID()), 0);
    } else {
        CString reason;
        if (!OpenExternalLink(m_url, false, SW_SHOWMINIMIZED, &reason) && !reason.IsEmpty())
            SkinTrace(CString("Skin: ") + reason);
    }
    // Set on both routes, and also when opening the address failed.
    m_visited = true;
    Invalidate();
}

COLORREF CSkinHyperlink::CurrentColor() const
{
    // Visited is tested first, so a visited link no longer changes colour under the mouse.
    return m_visited ? m_visitedColor : (m_hover ? m_hoverColor : m_linkColor);
}

HBRUSH CSkinHyperlink::CtlColor(CDC* pDC, UINT)
{
    if (CWnd* parent = GetParent())
        PaintParentBackground(m_hWnd, pDC->m_hDC, parent->m_hWnd);
    pDC->SetTextColor(CurrentColor());
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}
