/*
 * Lets a dialog draw a caption band of its own at the top of its client area and answer the mouse
 * there. Most caption setters go through EnableCaption, which makes room for the band once; from
 * then on OnEraseBkgnd paints it through PaintBand, and OnPaint has nothing left to draw. Painting
 * also records the rectangles of the band and the close button, and the mouse handlers test clicks
 * against these. The pressed and hot flags, set by the mouse handlers, choose the look of the
 * button at the next erase.
 */
#include "controls/CaptionDialog.h"

#include "controls/GdiImage.h"
#include "controls/WindowTranslation.h"
#include "framework/Dc.h"

BEGIN_MESSAGE_MAP(CCaptionDialog, CDialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CCaptionDialog::CCaptionDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : CDialog(nIDTemplate, pParentWnd), m_captionTextColor(GetSysColor(COLOR_WINDOW))
{
}

CCaptionDialog::~CCaptionDialog()
{
    // Null when OnDestroy has already run; otherwise the image is still owned here.
    delete m_captionImage;
}

void CCaptionDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

BOOL CCaptionDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    // The negative height asks for characters 16 units high, not for a cell of 16 with its
    // leading.
    m_captionFont.CreateFont(-16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Lucida Sans");
    return TRUE;
}

// Needs the window to exist. Only the first call has an effect: without the guard each setter
// would make the dialog grow again. With 54, a dialog 300 pixels high becomes 354 and a control at
// top 20 moves to 74.
void CCaptionDialog::EnableCaption(int height)
{
    if (m_captionEnabled)
        return;
    // Set before the resize, so that a repaint caused by it already paints the band.
    m_captionEnabled = true;
    m_captionHeight = height;
    CRect window;
    GetWindowRect(&window);
    window.bottom += height;
    MoveWindow(&window, TRUE);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        CRect r;
        ::GetWindowRect(child, &r);
        // A child is placed in its parent's client coordinates, while GetWindowRect answers in
        // screen coordinates.
        ScreenToClient(&r);
        r.OffsetRect(0, height);
        ::MoveWindow(child, r.left, r.top, r.Width(), r.Height(), TRUE);
    }
}

void CCaptionDialog::SetCaptionFromWindowText()
{
    EnableCaption(kDefaultCaptionHeight);
    // Takes a copy; a later change of the window text does not reach the band.
    GetWindowText(m_captionText);
}

void CCaptionDialog::SetCaptionBackgroundColor(COLORREF color)
{
    EnableCaption(kDefaultCaptionHeight);
    m_captionBackground = color;
}

void CCaptionDialog::SetCaptionTextColor(COLORREF color)
{
    EnableCaption(kDefaultCaptionHeight);
    m_captionTextColor = color;
}

// Does not switch the band on; the button is drawn only while the band is enabled.
void CCaptionDialog::SetCloseButton(bool show)
{
    if (show == m_closeButton)
        return;
    m_closeButton = show;
    Invalidate(TRUE);
}

HBITMAP CCaptionDialog::LoadCaptionBitmap(UINT nIDResource)
{
    m_captionBitmap = ::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
    return m_captionBitmap;
}

void CCaptionDialog::SetCaptionImage(LPCSTR path)
{
    // A second call loads into the same image object, so the old one is not leaked.
    if (!m_captionImage)
        m_captionImage = new CGdiImage;
    m_captionImage->LoadFromFile(path, true);
    m_captionImage->CreateSquareThumbnail(48, 48);
}

// Must agree with where PaintBand draws the image: 10 from the left, centred in the band. A 48 x
// 48 image in a band of 54 has its top at 27 - 24 = 3 and covers 10..58 by 3..51.
CRect CCaptionDialog::ImageRect() const
{
    if (!m_captionImage)
        return CRect();
    const int w = static_cast<int>(m_captionImage->GetWidth()),
              h = static_cast<int>(m_captionImage->GetHeight());
    const int top = m_captionHeight / 2 - h / 2;
    return CRect(10, top, 10 + w, top + h);
}

// Fills the whole client area, not just the band, because it also serves as the dialog's
// background. With setTextColor false the text keeps the colour the DC already has.
void CCaptionDialog::PaintBand(CDC* pDC, bool setTextColor)
{
    const int h = m_captionHeight;
    CRect client;
    GetClientRect(&client);
    // Kept for OnLButtonDown, which drags the dialog by this rectangle, and for placing the close
    // button.
    m_captionRect = client;
    m_captionRect.bottom = h;
    pDC->FillSolidRect(m_captionRect, m_captionBackground);
    CRect rest = client;
    rest.top = h;
    pDC->FillSolidRect(rest, GetSysColor(COLOR_BTNFACE));

    int x = 10;
    BITMAP bm{};
    // The bitmap wins over the image; the image is used also when the bitmap's size can't be read.
    if (m_captionBitmap && ::GetObjectA(m_captionBitmap, sizeof bm, &bm)) {
        pDC->DrawState(CPoint(x, h / 2 - bm.bmHeight / 2), CSize(bm.bmWidth, bm.bmHeight), m_captionBitmap,
                       DSS_NORMAL, static_cast<HBRUSH>(nullptr));
        // Text starts behind the picture: a bitmap 32 wide gives 10 + 32 + 3 = 45.
        x += bm.bmWidth + 3;
    } else if (m_captionImage) {
        const int iw = static_cast<int>(m_captionImage->GetWidth()),
                  ih = static_cast<int>(m_captionImage->GetHeight());
        m_captionImage->DrawAt(pDC, x, h / 2 - ih / 2);
        x += iw + 5;
    }

    // The font exists only between OnInitDialog and OnDestroy; outside that the DC's own font is
    // used.
    CFont* oldFont = m_captionFont.m_hObject ? pDC->SelectObject(&m_captionFont) : nullptr;
    pDC->SetBkMode(TRANSPARENT);
    if (setTextColor)
        pDC->SetTextColor(m_captionTextColor);
    CRect text(0, 0, 0, 0);
    // Only measures, so that the text can be centred: 18 high in a band of 54 starts at 27 - 9 =
    // 18.
    pDC->DrawText(m_captionText, &text, DT_CALCRECT);
    text.OffsetRect(x, h / 2 - text.Height() / 2);
    pDC->DrawText(m_captionText, &text, DT_SINGLELINE);
    if (oldFont)
        pDC->SelectObject(oldFont);
}

BOOL CCaptionDialog::OnEraseBkgnd(CDC* pDC)
{
    if (!m_captionEnabled)
        return CDialog::OnEraseBkgnd(pDC);
    PaintBand(pDC, true);
    if (m_closeButton) {
        const int h = m_captionHeight;
        // A box of 16 x 16, 10 from the right edge. In a client area 400 wide with a band of 54 it
        // covers 374..390 by 19..35.
        m_closeRect.right = m_captionRect.right - 10;
        m_closeRect.left = m_closeRect.right - 16;
        m_closeRect.top = h / 2 - 8;
        m_closeRect.bottom = m_closeRect.top + 16;
        UINT state = DFCS_CAPTIONCLOSE;
        // The button looks pushed only while the pointer is on it, so dragging off shows that
        // letting go won't close.
        if (m_closePressed && m_closeHot)
            state |= DFCS_HOT | DFCS_PUSHED;
        else if (m_closeHot)
            state |= DFCS_HOT;
        pDC->DrawFrameControl(&m_closeRect, DFC_CAPTION, state);
    }
    return TRUE;
}

void CCaptionDialog::OnPaint()
{
    // Constructing it sends the pending erase and validates the window; without it WM_PAINT would
    // keep coming.
    CPaintDC dc(this); // the band is painted as the background
}

void CCaptionDialog::RedrawCaption()
{
    if (!m_captionEnabled || !m_captionImage)
        return;
    CClientDC dc(this);
    PaintBand(&dc, false);
}

void CCaptionDialog::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (m_closeButton && m_closeRect.PtInRect(point) && !m_closePressed) {
        m_closePressed = true;
        InvalidateRect(m_closeRect, TRUE);
        // With the capture the release arrives here even when the pointer has left the dialog.
        SetCapture();
    }
    if (m_captionImage && !m_closePressed && ImageRect().PtInRect(point))
        PostMessage(m_imageClickMessage, 0, 0);
    // the band moves the dialog as a caption would (the image's click included)
    if (!m_closePressed && m_captionRect.PtInRect(point))
        PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    CDialog::OnLButtonDown(nFlags, point);
}

void CCaptionDialog::OnLButtonUp(UINT nFlags, CPoint point)
{
    // Worked out before the flag is cleared below. Closing takes both a press and a release on the
    // button.
    const bool close = m_closePressed && m_closeButton && m_closeRect.PtInRect(point);
    if (m_closePressed) {
        m_closePressed = false;
        InvalidateRect(m_closeRect, TRUE);
        ReleaseCapture();
    }
    // WM_CLOSE comes after the base handler and as the last step, since it may end the dialog.
    CDialog::OnLButtonUp(nFlags, point);
    if (close)
        SendMessage(WM_CLOSE);
}

void CCaptionDialog::OnMouseMove(UINT nFlags, CPoint point)
{
    const bool hot = m_closeRect.PtInRect(point);
    // Repaints only when the pointer enters or leaves the button, not on every move.
    if (hot != m_closeHot) {
        m_closeHot = hot;
        InvalidateRect(m_closeRect, TRUE);
    }
    if (m_captionImage && ImageRect().PtInRect(point) && !m_closeHot)
        ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
    CDialog::OnMouseMove(nFlags, point);
}

void CCaptionDialog::OnShowWindow(BOOL bShow, UINT nStatus)
{
    // A dialog hidden in the middle of a press would otherwise show a pushed button when it
    // appears again.
    if (!bShow) {
        m_closePressed = false;
        m_closeHot = false;
    }
    CDialog::OnShowWindow(bShow, nStatus);
}

void CCaptionDialog::OnDestroy()
{
    CDialog::OnDestroy();
    delete m_captionImage;
    // Keeps the destructor from deleting the image a second time.
    m_captionImage = nullptr;
    m_captionFont.DeleteObject();
}
