#pragma once
// CInfoWnd: a small bordered pop-up that shows an HTML-subset text next to a
// control, window or screen point, unrolls downwards when it opens and
// dissolves when it hides. Dialogs point with it at a field that needs
// attention; in hover mode it serves as a tool tip that opens when the cursor
// rests on its owner for the delay. GUI thread only.

#include "controls/HtmlText.h"
#include "framework/Wnd.h"

#include <memory>

class CInfoWnd : public CWnd
{
public:
    CInfoWnd();
    CInfoWnd(COLORREF background, COLORREF text);

    bool Create(CWnd* owner);
    bool CreateHover(CWnd* owner, UINT delayMs, LPCSTR text);
    // Stay open: the pop-up does not close when the cursor leaves its owner.
    void SetFlag(bool stayOpen) { m_stayOpen = stayOpen; }

    template <typename... Args> void ShowAtControl(UINT id, UINT delayMs, LPCSTR format, const Args&... args)
    {
        CString text;
        text.Format(format, args...);
        ShowTextAtControl(id, delayMs, text);
    }
    template <typename... Args>
    void ShowAtWindow(CWnd* window, UINT delayMs, LPCSTR format, const Args&... args)
    {
        CString text;
        text.Format(format, args...);
        ShowTextAtWindow(window, delayMs, text);
    }
    template <typename... Args>
    void ShowAtPoint(int x, int y, UINT delayMs, LPCSTR format, const Args&... args)
    {
        CString text;
        text.Format(format, args...);
        ShowText(text, x, y, delayMs);
    }
    void ShowTextAtControl(UINT id, UINT delayMs, const CString& text);
    void ShowTextAtWindow(CWnd* window, UINT delayMs, const CString& text);
    void Hide();

    const CString& GetText() const { return m_text; }
    CSize GetFullSize() const { return CSize(m_fullWidth, m_fullHeight); }

    enum : UINT_PTR
    {
        kCursorWatch = 1,
        kDelayedShow = 2,
        kUnroll = 3,
        kHoverWatch = 10,
        kHoverCheck = 11,
        kHoverHold = 12,
    };
    static constexpr int kWrapWidth = 250;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void ShowText(const CString& text, int x, int y, UINT delayMs);
    void ShowNow();
    bool CursorOver(HWND window, CPoint* where = nullptr) const;

    COLORREF m_background;
    COLORREF m_textColour;
    CWnd* m_owner = nullptr;
    std::unique_ptr<IHtmlText> m_renderer;
    CString m_text;
    CPoint m_position;
    bool m_unusedFlag = false;
    bool m_stayOpen = false;
    int m_step = 0;
    double m_stepHeight = 0;
    int m_fullHeight = 0;
    int m_fullWidth = 0;
    UINT m_hoverDelay = 100;
};
