/*
 * Two window classes paint pictures held in CGdiImage objects. The image control keeps its picture
 * twice, plain and grey: a successful load or SetImage rebuilds the grey one from the plain one,
 * and painting picks one by the window's enabled state. Its erase handler copies the parent's
 * pixels, which painting lays under the picture in transparent mode. The text control only stores
 * its font, colour and rectangle settings and combines them at each paint.
 */
#include "controls/GdiImageCtrl.h"

#include "controls/GdiImage.h"
#include "controls/MemDC.h"
#include "framework/Dc.h"

// --- image control

BEGIN_MESSAGE_MAP(CGdiImageCtrl, CCustomCtrl)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SETCURSOR()
ON_WM_LBUTTONUP()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CGdiImageCtrl::CGdiImageCtrl() : CCustomCtrl(kClassName), m_image(new CGdiImage), m_grey(new CGdiImage) {}

CGdiImageCtrl::~CGdiImageCtrl()
{
    FreeImages();
}

// Runs at WM_DESTROY and again in the destructor. The null pointers it leaves make later loads and
// SetImage return false, since only the constructor allocates the two images.
void CGdiImageCtrl::FreeImages()
{
    delete m_image;
    m_image = nullptr;
    delete m_grey;
    m_grey = nullptr;
}

void CGdiImageCtrl::RebuildGrey()
{
    if (m_image == nullptr || m_grey == nullptr)
        return;
    // The copy resets the target's colour matrix, so the grey setting has to follow it.
    m_grey->CopyFrom(*m_image);
    m_grey->SetGrayscale(true);
}

bool CGdiImageCtrl::AfterLoad(bool loaded)
{
    // A failed load has already emptied m_image, so the failure path updates the grey picture and
    // repaints as well.
    if (loaded) {
        RebuildGrey();
    } else if (m_grey != nullptr) {
        // the grey picture must not outlive the one it was made from
        m_grey->Release();
    }
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
    return loaded;
}

bool CGdiImageCtrl::LoadFromFile(LPCSTR path)
{
    return m_image != nullptr && AfterLoad(m_image->LoadFromFile(path, false));
}

bool CGdiImageCtrl::LoadFromResource(UINT id, LPCSTR type)
{
    return m_image != nullptr && AfterLoad(m_image->LoadFromResource(id, type));
}

bool CGdiImageCtrl::LoadFromMemory(const void* data, size_t size)
{
    return m_image != nullptr && AfterLoad(m_image->LoadFromMemory(data, size));
}

bool CGdiImageCtrl::SetImage(const CGdiImage& image)
{
    if (!image.IsLoaded() || m_image == nullptr)
        return false;
    m_image->CopyFrom(image);
    RebuildGrey();
    return true;
}

void CGdiImageCtrl::Clear()
{
    if (m_image != nullptr)
        m_image->Release();
    if (m_grey != nullptr)
        m_grey->Release();
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

void CGdiImageCtrl::SetTransparent(bool transparent)
{
    if (transparent == m_transparent)
        return;
    m_transparent = transparent;
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

BOOL CGdiImageCtrl::EnableImage(bool enable)
{
    if ((IsWindowEnabled() != FALSE) == enable)
        return 0;
    const BOOL result = EnableWindow(enable);
    Invalidate(TRUE);
    return result;
}

void CGdiImageCtrl::CaptureBackground()
{
    CWnd* parent = GetParent();
    if (parent == nullptr)
        return;
    CRect rect;
    GetWindowRect(&rect);
    parent->ScreenToClient(&rect);
    CWindowDC parentDC(parent);
    // the window DC counts from the parent's window corner, not its client's
    CPoint clientOrigin(0, 0);
    parent->ClientToScreen(&clientOrigin);
    CRect parentWindow;
    parent->GetWindowRect(&parentWindow);
    // Example: a parent window at (100, 100) whose client area starts at (108, 130) gives dx 8 and
    // dy 30, so a control at client (10, 20) is read from (18, 50) in the window DC.
    const int dx = clientOrigin.x - parentWindow.left, dy = clientOrigin.y - parentWindow.top;
    CDC memory;
    memory.CreateCompatibleDC(&parentDC);
    m_background.DeleteObject();
    m_background.CreateCompatibleBitmap(&parentDC, rect.Width(), rect.Height());
    const HGDIOBJ old = memory.SelectObject(static_cast<HGDIOBJ>(m_background.m_hObject));
    ::BitBlt(memory.m_hDC, 0, 0, rect.Width(), rect.Height(), parentDC.m_hDC, rect.left + dx, rect.top + dy,
             SRCCOPY);
    // The bitmap must leave this DC: it can be selected into just one memory DC at a time, and
    // OnPaint selects it into another.
    memory.SelectObject(old);
}

BOOL CGdiImageCtrl::OnEraseBkgnd(CDC*)
{
    // The copy is taken whether or not m_transparent is set, so a later SetTransparent(true) finds
    // it ready.
    if (m_background.m_hObject == nullptr)
        CaptureBackground();
    return TRUE;
}

void CGdiImageCtrl::OnPaint()
{
    CPaintDC paint(this);
    CMemDC dc(&paint);
    CRect r;
    GetClientRect(&r);
    if (m_transparent) {
        if (m_background.m_hObject != nullptr) {
            CDC source;
            source.CreateCompatibleDC(&dc);
            const HGDIOBJ old = source.SelectObject(static_cast<HGDIOBJ>(m_background.m_hObject));
            ::BitBlt(dc.m_hDC, 0, 0, r.Width(), r.Height(), source.m_hDC, 0, 0, SRCCOPY);
            source.SelectObject(old);
        } else {
            CaptureBackground();
        }
    } else {
        dc.FillSolidRect(&r, ::GetSysColor(COLOR_BTNFACE));
    }
    // BF_ADJUST shrinks r to the inside of the edge, so the picture drawn below does not cover it.
    if (GetStyle() & WS_BORDER)
        dc.DrawEdge(&r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    CGdiImage* image = IsWindowEnabled() ? m_image : m_grey;
    if (image != nullptr && image->IsLoaded())
        image->Draw(&dc, r);
}

BOOL CGdiImageCtrl::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    if (m_handCursor) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    }
    return CCustomCtrl::OnSetCursor(pWnd, nHitTest, message);
}

void CGdiImageCtrl::OnLButtonUp(UINT nFlags, CPoint point)
{
    // The high word 0 is also the value of BN_CLICKED, so a parent's click handler for this id
    // picks it up. SendMessage returns only when the parent has dealt with it.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), 0), 0);
    CCustomCtrl::OnLButtonUp(nFlags, point);
}

// The pictures go with the window, not with the object: a window created again on this object has
// none to show.
void CGdiImageCtrl::OnDestroy()
{
    FreeImages();
    CCustomCtrl::OnDestroy();
}

// --- text over an image

BEGIN_MESSAGE_MAP(CGdiTextImageCtrl, CCustomCtrl)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CGdiTextImageCtrl::CGdiTextImageCtrl() : CCustomCtrl(kClassName), m_image(new CGdiImage) {}

CGdiTextImageCtrl::~CGdiTextImageCtrl()
{
    if (m_cached != nullptr)
        ::DeleteObject(m_cached);
    delete m_image;
}

bool CGdiTextImageCtrl::LoadImage(UINT id, LPCSTR type)
{
    if (m_cached != nullptr) {
        ::DeleteObject(m_cached);
        m_cached = nullptr;
    }
    return m_image->LoadFromResource(id, type);
}

void CGdiTextImageCtrl::SetText(LPCSTR text)
{
    if (m_text == text)
        return;
    m_text = text;
    if (m_hWnd != nullptr)
        ::InvalidateRect(m_hWnd, &m_textRect, TRUE);
}

void CGdiTextImageCtrl::SetFont(CFont* font)
{
    // Only the font's description is copied, so the control does not depend on the caller's font
    // afterwards. Without a usable font the present one stays.
    LOGFONTA lf{};
    if (font == nullptr || !font->GetLogFont(&lf))
        return;
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&lf);
}

void CGdiTextImageCtrl::OnPaint()
{
    // the image fitted and centred, the text over it: painted and validated
    CPaintDC paint(this);
    CMemDC dc(&paint);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
    if (m_image->IsLoaded()) {
        m_imageRect = client;
        // 0x103 is kCentreH, kCentreV and kKeepAspect together. The rectangle is set to the client
        // area before each call because DrawEx takes it by reference.
        m_image->DrawEx(&dc, m_imageRect, 0x103);
    }
    if (m_text.IsEmpty())
        return;
    LOGFONTA lf{};
    if (m_font.m_hObject == nullptr || !m_font.GetLogFont(&lf))
        ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    // The height is replaced only after SetFontHeight, but the weight always is, so a bold font
    // given to SetFont is drawn normal unless SetBold(true) was called.
    if (m_fontHeightSet)
        lf.lfHeight = m_fontHeight;
    lf.lfWeight = m_bold ? FW_BOLD : FW_NORMAL;
    CFont font;
    font.CreateFontIndirect(&lf);
    CFont* old = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_textColorSet ? m_textColor : ::GetSysColor(COLOR_BTNTEXT));
    CRect text = m_textRect.IsRectEmpty() ? client : m_textRect;
    ::DrawTextA(dc.m_hDC, m_text, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The local font must be out of the DC before its destructor runs.
    dc.SelectObject(old);
}

void CGdiTextImageCtrl::OnDestroy()
{
    CCustomCtrl::OnDestroy();
    if (m_cached != nullptr) {
        ::DeleteObject(m_cached);
        m_cached = nullptr;
    }
}
