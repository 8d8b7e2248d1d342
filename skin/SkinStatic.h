#pragma once
// Text controls that sit on a skin background without painting one of their
// own: CSkinStatic (a label in a skin font), CSkinStaticV2 (a label whose
// text changes often: each real change has the parent repaint what lies
// under it), CSkinText (a window of its own class "SkinText" with a skin
// colour or picture behind its text), and CSkinHyperlink (a link label that
// opens its address through the outside-link helper or tells its parent).
// GUI thread only.
#include "framework/CommonCtrls.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"

class CSkinManager;

class CSkinStatic : public CStatic
{
    DECLARE_DYNAMIC(CSkinStatic)
public:
    CSkinStatic();
    bool ApplyFont(const void* fontData, int fontDataSize, const char* faceName, int height);
    void SetBackgroundColor(COLORREF color);
    void SetTextColor(COLORREF color);

protected:
    void PreSubclassWindow() override;
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

    CFont m_font;
    COLORREF m_background, m_text;
};

class CSkinStaticV2 : public CSkinStatic
{
    DECLARE_DYNAMIC(CSkinStaticV2)
public:
    int ParentRepaints() const { return m_parentRepaints; }

protected:
    afx_msg LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    int m_parentRepaints = 0;
};

class CSkinText : public CWnd
{
    DECLARE_DYNAMIC(CSkinText)
public:
    static constexpr char kClassName[] = "SkinText";
    CSkinText();
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Colours and picture from the skin element tag/id: "bkcolor", "textcolor", "bkimage".
    void ApplySkin(const char* tag, const char* id, CSkinManager* manager);

    // The text's extent at the last paint, read by the credit line.
    CRect m_contentRect{0, 0, 0, 0};
    // That width; before the first paint measured the same way.
    int ContentWidth() const;

protected:
    void PreSubclassWindow() override;
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void ResetLook();
    COLORREF m_background, m_text;
    CString m_image;
    CSkinManager* m_manager = nullptr;
    bool m_captured = false;
};

class CSkinHyperlink : public CStatic
{
    DECLARE_DYNAMIC(CSkinHyperlink)
public:
    static constexpr UINT kLinkClicked = WM_USER + 101;
    CSkinHyperlink();

    void SetURL(const char* url) { m_url = url ? url : ""; }
    const CString& GetURL() const { return m_url; }
    void SetLinkText(const char* text);
    const CString& GetLinkText() const { return m_linkText; }
    void SetLinkColor(COLORREF color) { m_linkColor = color; }
    void SetHoverColor(COLORREF color) { m_hoverColor = color; }
    void SetVisitedColor(COLORREF color) { m_visitedColor = color; }
    void SetNotifyParent(bool notify) { m_notifyParent = notify; }
    void SetTooltip(bool on);
    void SetTooltipText(const char* text);
    void SetTooltipTextColor(COLORREF color);
    void SetTooltipBkColor(COLORREF color);
    bool IsVisited() const { return m_visited; }
    bool IsHovering() const { return m_hover; }
    COLORREF CurrentColor() const;

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void PreSubclassWindow() override;
    afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnClicked();
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CFont m_font;
    CToolTipCtrl m_tooltip;
    CString m_linkText, m_url;
    COLORREF m_linkColor, m_hoverColor, m_visitedColor;
    bool m_notifyParent = false, m_tooltipOn = false, m_hover = false, m_visited = false;
};
