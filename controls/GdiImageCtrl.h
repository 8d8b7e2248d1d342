#pragma once
// CGdiImageCtrl: a child window that shows one picture stretched over its
// client area, grey while the window is disabled, optionally over a copy of
// the parent's pixels under it (captured once), with a sunken edge when the
// window has WS_BORDER and optionally a hand cursor. A click (button released
// over it) reaches the parent as WM_COMMAND with the control's id and no
// control handle, so parents treat it like a button.
//
// CGdiTextImageCtrl: a text drawn over a picture (fitted and centred), in a
// text rectangle with its own font, colour, weight and height.

#include "controls/CustomCtrl.h"
#include "framework/Gdi.h"

class CGdiImage;

class CGdiImageCtrl : public CCustomCtrl
{
public:
    CGdiImageCtrl();
    ~CGdiImageCtrl() override;

    bool LoadFromFile(LPCSTR path);
    bool LoadFromResource(UINT id, LPCSTR type);
    bool LoadFromMemory(const void* data, size_t size);
    // No repaint: the new picture shows at the next one.
    bool SetImage(const CGdiImage& image);
    void Clear();
    void SetTransparent(bool transparent);
    BOOL EnableImage(bool enable);
    void SetHandCursor(bool hand) { m_handCursor = hand; }
    void FreeImages();

    static constexpr char kClassName[] = "GDIIMAGECONTROL_CLASS";

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    bool AfterLoad(bool loaded);
    void RebuildGrey();
    void CaptureBackground();

    CGdiImage* m_image = nullptr;
    CGdiImage* m_grey = nullptr;
    bool m_transparent = false;
    CBitmap m_background;
    bool m_handCursor = false;
};

class CGdiTextImageCtrl : public CCustomCtrl
{
public:
    CGdiTextImageCtrl();
    ~CGdiTextImageCtrl() override;

    bool LoadImage(UINT id, LPCSTR type);
    void SetTextRect(const RECT& rect) { m_textRect = rect; }
    void SetText(LPCSTR text);
    void SetTextColor(COLORREF color)
    {
        m_textColor = color;
        m_textColorSet = true;
    }
    void SetBold(bool bold) { m_bold = bold; }
    void SetFontHeight(int height)
    {
        m_fontHeight = height;
        m_fontHeightSet = true;
    }
    void SetFont(CFont* font);

    static constexpr char kClassName[] = "QuvGdiTextImage";

protected:
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CFont m_font;
    HBITMAP m_cached = nullptr;
    CGdiImage* m_image;
    CRect m_imageRect;
    CRect m_textRect;
    CString m_text;
    COLORREF m_textColor = RGB(0, 0, 0);
    bool m_textColorSet = false;
    int m_fontHeight = 0;
    bool m_fontHeightSet = false;
    bool m_bold = false;
};
