#pragma once
// CSkinButton2: the push button of every skinned view (toolbar buttons, the
// latched view tabs, the call buttons, the dial pad keys). Owner-drawn from
// up to three pictures (normal, pressed, disabled; a grey copy of the normal
// one when no disabled picture is given) with an optional one-line text at
// one of nine places, a text colour that follows hover and press, and an
// optional hand cursor. A pressed button without a pressed picture moves one
// pixel right and down while it is pressed (or latched).
//
// CSkinRadio: a system radio button on a skin colour.
//
// GUI thread only; pictures, fonts and the background snapshot belong to the
// button.
#include "controls/GdiImage.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"

#include <optional>

class CSkinButton2 : public CButton
{
    DECLARE_DYNAMIC(CSkinButton2)
public:
    CSkinButton2();
    ~CSkinButton2() override;

    // Each picture may be null; key colour none keeps every pixel.
    void SetImages(const CGdiImage* normal, const CGdiImage* pressed, const CGdiImage* disabled,
                   std::optional<COLORREF> keyColor);
    void SetBitmap(HBITMAP bitmap);
    void SetTextColors(std::optional<COLORREF> normal, std::optional<COLORREF> pressed,
                       std::optional<COLORREF> hover);
    void SetTextLocation(int location);
    void SetTextMargins(int horizontal, int vertical);
    void SetSkinText(const char* text);
    void SetFontName(const char* name);
    void SetFontSizes(std::optional<int> normal, std::optional<int> pressed);
    void SetFixedText(bool fixed);
    void SetHandCursor(bool hand) { m_handCursor = hand; }
    void SetPressed(bool pressed);
    bool IsPressed() const { return m_latched; }
    void SetElementId(const char* id) { m_elementId = id; }

    // Read by the dialog's credit layout: the text's extent at the last draw
    // (widened by the margin).
    CRect m_contentRect;
    // That width; before the first draw measured the same way, and the
    // window's own width for a button without text.
    int ContentWidth() const;

    // For tests: what the last draw showed.
    enum class Face
    {
        None,
        Normal,
        Pressed,
        Disabled,
        System
    };
    Face LastFace() const { return m_lastFace; }
    bool IsOffset() const { return m_offset; }
    bool IsHovering() const { return m_hover; }
    COLORREF LastTextColor() const { return m_lastTextColor; }
    HFONT NormalFont() const;
    HFONT PressedFont() const;

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void PreSubclassWindow() override;
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnEnable(BOOL enable);
    afx_msg void OnKillFocus(CWnd* newWindow);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg void OnCancelMode();
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnMButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    bool OwnerDrawn() const { return (GetStyle() & 0x0B) != 0; }
    void EndHover();
    void FreeImages();
    void SetFontHeight(CFont& font, int height);
    void Redraw();

    CGdiImage* m_normal = nullptr;
    CGdiImage* m_pressed = nullptr;
    CGdiImage* m_disabled = nullptr;
    CString m_skinText;
    CString m_elementId;
    int m_textLocation = 0;
    int m_marginH = 0, m_marginV = 0;
    COLORREF m_colorNormal, m_colorPressed, m_colorHover;
    CFont m_fontNormal, m_fontPressed; // empty: the stock variable-pitch font
    bool m_latched = false;
    bool m_offset = false;
    bool m_fixedText = false;
    bool m_hover = false;
    bool m_handCursor = false;
    CBitmap m_snapshot;
    bool m_snapshotValid = false;
    Face m_lastFace = Face::None;
    COLORREF m_lastTextColor = 0;
};

class CSkinRadio : public CButton
{
    DECLARE_DYNAMIC(CSkinRadio)
public:
    CSkinRadio();
    void SetBackgroundColor(COLORREF color);
    void SetTextColor(COLORREF color);
    void SetFontName(const char* name);

protected:
    afx_msg void OnCustomDraw(NMHDR* header, LRESULT* result);
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_background, m_text;
    CFont m_font;
    CBrush m_brush;
};
