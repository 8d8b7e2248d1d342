#pragma once
// CXHTMLStatic: a static control that shows its window text as formatted
// markup: bold, italic, underline, strike-out, bigger and smaller text,
// subscript and superscript, font colour, background, face and size, a code
// face, links, line breaks, rules and a few character entities. The markup
// is read at every paint; words are never broken. Links are blue and
// underlined, the cursor is a hand over them, and a click opens them through
// the program's outside-link check, or sends the window message an "APP:"
// link was registered with.

#include "framework/Controls.h"

#include <string>
#include <vector>

class CXHTMLStatic : public CStatic
{
public:
    CXHTMLStatic();
    ~CXHTMLStatic() override;

    void Reset();
    // Resets the colours too, then repaints.
    void SetText(const char* text);
    virtual COLORREF SetBackgroundColor(const char* colour);
    virtual COLORREF SetBackgroundColor(COLORREF colour);
    virtual COLORREF SetTextColor(const char* colour);
    virtual COLORREF SetTextColor(COLORREF colour);

    // "APP:name" links send message (wParam, lParam 0) to window.
    void AddAppCommand(HWND window, UINT message, WPARAM wParam, const char* name);
    bool GotoURL(const char* target, int showCommand);

    // The links of the last paint, in client coordinates.
    const std::vector<CRect>& GetLinkRects() const { return m_linkRects; }
    const std::vector<std::string>& GetLinkTargets() const { return m_linkTargets; }
    bool IsOverLink() const { return m_overLink; }

    static constexpr UINT_PTR kHoverTimer = 1;
    static constexpr UINT kHoverMs = 80;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnClicked();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    struct TAppCommand
    {
        HWND window;
        UINT message;
        WPARAM wParam;
        std::string name;
    };
    int DrawRun(HDC dc, const std::string& run, CRect& r, int x, int* lineHeight, int* lineStart);

    COLORREF m_background = 0;
    COLORREF m_textColour = 0;
    int m_underline = 0, m_bold = 0, m_italic = 0, m_strike = 0, m_sub = 0, m_sup = 0, m_rules = 0;
    int m_ruleThickness = 2;
    bool m_inLink = false;
    bool m_blank = false; // the last character drawn was a blank
    std::vector<CRect> m_linkRects;
    std::vector<std::string> m_linkTargets;
    bool m_timerRunning = false;
    bool m_overLink = false;
    HCURSOR m_hand = nullptr;
    HCURSOR m_saved = nullptr;
    int m_y = 0;
    std::vector<TAppCommand> m_commands;
};
