#pragma once
// CCaptionDialog: base of the modal dialogs of the account, contact and
// exchange windows. Its initialisation translates the dialog's texts and
// makes a bold caption font. On request it paints its own caption band across
// the top of the client area (background colour, a bitmap or an image, the
// caption text, a close button), lets the user drag the dialog by the band
// and reports clicks on the caption image with a message to itself.
//
// The band is switched on once (the first caller fixes its height; the
// setters switch on 54 pixels) and never off: the dialog grows by the height
// and its controls move down by it. Derived dialogs call OnInitDialog first,
// and chain WM_DESTROY, WM_LBUTTONDOWN and WM_SHOWWINDOW when they handle them.

#include "framework/Dialog.h"
#include "framework/Gdi.h"

class CGdiImage;

class CCaptionDialog : public CDialog
{
public:
    CCaptionDialog(UINT nIDTemplate, CWnd* pParentWnd);
    ~CCaptionDialog() override;

    BOOL OnInitDialog() override;

    void EnableCaption(int height);
    template <typename... Args> void SetCaption(LPCSTR format, const Args&... args)
    {
        EnableCaption(kDefaultCaptionHeight);
        m_captionText.Format(format, args...);
    }
    // The dialog's window text, taken literally.
    void SetCaptionFromWindowText();
    void SetCaptionBackgroundColor(COLORREF color);
    void SetCaptionTextColor(COLORREF color);
    void SetCloseButton(bool show);
    // Loads and keeps the bitmap resource; the caller owns the handle it returns.
    HBITMAP LoadCaptionBitmap(UINT nIDResource);
    // Loads the file (read through memory) and reduces it to a 48 x 48 thumbnail.
    void SetCaptionImage(LPCSTR path);
    int GetCaptionHeight() const { return m_captionHeight; }
    // Posted to the dialog (wParam 0, lParam 0) when the caption image is clicked.
    void SetCaptionClickMessage(UINT message) { m_imageClickMessage = message; }
    // Paints the band with the image again, straight into the window.
    void RedrawCaption();

    static constexpr int kDefaultCaptionHeight = 54;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    // Steps 1 to 3 of the band's painting: background, picture, text.
    void PaintBand(CDC* pDC, bool setTextColor);
    CRect ImageRect() const;

    bool m_captionEnabled = false;
    int m_captionHeight = -1;
    COLORREF m_captionBackground = RGB(255, 255, 255);
    UINT m_imageClickMessage = 0;
    CFont m_captionFont;
    COLORREF m_captionTextColor;
    CString m_captionText;
    HBITMAP m_captionBitmap = nullptr;
    CGdiImage* m_captionImage = nullptr;
    bool m_closeButton = false;
    CRect m_captionRect;
    CRect m_closeRect;
    bool m_closePressed = false;
    bool m_closeHot = false;
};
