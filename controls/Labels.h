#pragma once
// Label controls placed over a dialog's static and button items: an advanced
// static (colours, gradient, fonts, frame, flashing, 3-D text, rotation, web
// or mail link), a hyperlink static that opens its address in the user's
// language or tells its parent, and a push button drawn as a link that reacts
// only over its text. Every link opens through the one outside-link helper.
// GUI thread only.

#include "framework/CommonCtrls.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"
#include "framework/Rect.h"
#include "framework/String.h"

#include <vector>

// Sent to the parent by a hyperlink static that notifies instead of opening.
constexpr UINT WM_HYPERLINK_CLICKED = WM_USER + 101;
// The WM_NOTIFY code of an advanced static with a notify value.
constexpr UINT NM_STATIC_LINK_CLICKED = 0x8200;

// Opens the address with "languagecode=<active language>" added to its query.
bool OpenUrlWithLanguage(const char* address);
// A bare "www." address gets the web scheme the shell would have guessed.
CString LinkWithScheme(const CString& text);

namespace labels {
// The bands of a horizontal gradient over a rectangle: as many as it is
// wide, at most maxBands; the last reaches the right edge.
std::vector<CRect> GradientBands(const CRect& rect, int maxBands);
// DrawText flags for a static's style and text (rotation and 3-D aside).
UINT StaticTextFlags(DWORD style, const CString& text);
} // namespace labels

class CStaticAdvanced : public CStatic
{
public:
    static constexpr UINT_PTR kFlashTimer = 1;

    CStaticAdvanced();
    ~CStaticAdvanced() override;

    virtual CStaticAdvanced& SetBackgroundColor(COLORREF colour, COLORREF gradientEnd = 0,
                                                bool gradient = false);
    virtual CStaticAdvanced& SetTextColor(COLORREF colour);
    virtual CStaticAdvanced& SetText(const CString& text, bool leadingSpace = false);
    virtual CStaticAdvanced& SetFontBold(bool bold);
    virtual CStaticAdvanced& SetFontName(const CString& face, BYTE charSet = DEFAULT_CHARSET);
    virtual CStaticAdvanced& SetFontUnderline(bool underline);
    virtual CStaticAdvanced& SetFontItalic(bool italic);
    virtual CStaticAdvanced& SetFontSize(int points);
    virtual CStaticAdvanced& SetSunken(bool sunken);
    virtual CStaticAdvanced& SetBorder(bool border);
    virtual CStaticAdvanced& SetTransparent(bool transparent);
    virtual CStaticAdvanced& FlashText(bool flash);
    virtual CStaticAdvanced& FlashBackground(bool flash);
    virtual CStaticAdvanced& SetLink(bool link, int notifyValue = 0);
    virtual CStaticAdvanced& SetLinkPointer(HCURSOR cursor);
    virtual CStaticAdvanced& Set3DText(bool on, int direction = 1);
    virtual CStaticAdvanced& SetRotation(int degrees, bool rotated);
    virtual CStaticAdvanced& SetHighlightColor(COLORREF colour);
    virtual CStaticAdvanced& SetLogFont(const LOGFONTA& font);
    virtual CStaticAdvanced& SetMailLink(bool link, int notifyValue = 0);
    virtual CStaticAdvanced& SetLinkUrl(const CString& address);

    bool GetFlashPhase() const { return m_flashPhase; }
    int GetFlashKind() const { return m_flashKind; }
    const LOGFONTA& GetLogFont() const { return m_logFont; }
    void RedrawWithParent();

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnSysColorChange();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void RecreateFont();
    // An underlined line of text at the top left that fits: drawn by measure.
    bool UnderlineEndsWithText(CDC& dc, const CString& text, const CRect& client, UINT flags) const;
    void SetNotifyStyle(bool on);
    void StartFlash(int kind);

    COLORREF m_textColour;
    COLORREF m_highlight = RGB(255, 255, 255);
    HBRUSH m_faceBrush = nullptr;
    HBRUSH m_backBrush = nullptr;
    LOGFONTA m_logFont{};
    CFont m_font;
    bool m_flashPhase = false;
    bool m_flashRunning = false;
    int m_linkKind = 0;
    bool m_transparent = false;
    bool m_3d = false;
    int m_notifyValue = 0;
    bool m_rotated = false;
    int m_flashKind = 0;
    HCURSOR m_linkCursor = nullptr;
    int m_3dDirection = 1;
    bool m_gradient = false;
    COLORREF m_gradientEnd = 0;
    COLORREF m_background = 0;
    CString m_linkUrl;
};

class CMyHyperLink : public CStatic
{
public:
    static constexpr UINT kToolId = 1001;

    CMyHyperLink();

    void SetUrl(const CString& address) { m_url = address; }
    CString GetUrl() const { return m_url; }
    void SetFlag(bool notifyParent) { m_notifyParent = notifyParent; }
    void SetText(const CString& text);
    CString GetText() const { return m_text; }
    void SetTextColor(COLORREF colour) { m_colour = colour; }
    void EnableToolTip(bool enable) { m_toolTipEnabled = enable; }
    void SetToolTipText(const CString& text);
    void SetToolTipTextColor(COLORREF colour);
    void SetToolTipBackgroundColor(COLORREF colour);
    bool IsVisited() const { return m_visited; }
    CToolTipCtrl& GetToolTip() { return m_toolTip; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message);
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT ctlColor);
    afx_msg void OnClicked();
    DECLARE_MESSAGE_MAP()

private:
    bool m_notifyParent = false;
    HCURSOR m_hand = nullptr;
    bool m_toolTipEnabled = false;
    bool m_visited = false;
    CFont m_font;
    CToolTipCtrl m_toolTip;
    CString m_text;
    CString m_url;
    COLORREF m_colour = RGB(0, 0, 255);
};

class CHyperlinkButton : public CButton
{
public:
    void SetShowFocus(bool show);
    const CRect& GetLinkRect() const { return m_linkRect; }

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg LRESULT OnUpdateUiState(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    CFont m_underlined;
    CFont m_bold;
    CRect m_linkRect;
    bool m_showFocus = false;
};
