#pragma once
// Small decorations of other windows: a round LED that can flash (callable
// from any thread), a shake of a top-level window, a gradient title band over
// a static, and a small topmost note window with an HTML-subset text.
// GUI thread only unless said otherwise.

#include "controls/CustomCtrl.h"
#include "controls/HtmlText.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"
#include "framework/Handles.h"
#include "framework/Rect.h"
#include "framework/String.h"

#include <memory>
#include <vector>

class CLedCtrl : public CStatic
{
public:
    static constexpr UINT_PTR kFlashTimer = 1;

    CLedCtrl();

    bool Create(DWORD style, CWnd* parent, UINT placeholderId);
    void SetColor(COLORREF colour);
    // From any thread; other threads hand the request to the creating one.
    void FlashColor(COLORREF colour, UINT ms);
    void Flash(UINT ms);
    COLORREF GetColor() const { return m_current; }
    void SetStyle(int style);
    void SetShadow(bool shadow);
    void SetText(const CString& text);

    // Each byte moved by brightness and stretched about the middle by contrast (both in percent).
    static COLORREF Brighten(COLORREF colour, int brightness, int contrast);

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnFlashRequest(WPARAM colour, LPARAM ms);
    DECLARE_MESSAGE_MAP()

private:
    void RepaintLed();
    void DrawGradient(CDC& dc, const CRect& led);

    COLORREF m_current = 0;
    COLORREF m_base = 0;
    COLORREF m_flash = 0;
    int m_style = 0;
    bool m_shadow = true;
    CRect m_ledRect;
    DWORD m_thread;
};

class CNudger
{
public:
    static constexpr UINT_PTR kShakeTimer = 1;
    static constexpr int kMoves = 25;

    explicit CNudger(CWnd* target);
    ~CNudger();
    CNudger(const CNudger&) = delete;
    CNudger& operator=(const CNudger&) = delete;

    void Nudge(int amplitude);
    HWND GetTimerWindow() const;

private:
    class CTimerWnd;
    void Tick();

    std::unique_ptr<CTimerWnd> m_timer;
    CWnd* m_target;
    CRect m_start;
    int m_count = 0;
    int m_amplitude = 0;
};

namespace decorations {
// DrawText flags of a title band for the static's original style and text.
UINT TitleTextFlags(DWORD style, const CString& text);
} // namespace decorations

class CGradientTitle : public CStatic
{
public:
    CGradientTitle();
    ~CGradientTitle() override;
    void SetTitleFont(bool redraw);

protected:
    void PreSubclassWindow() override;
    afx_msg void DrawItem(LPDRAWITEMSTRUCT item);
    DECLARE_MESSAGE_MAP()

private:
    using GradientFillFn = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);
    DWORD m_style = 0;
    CFont m_bold;
    CUniqueModule m_msimg;
    GradientFillFn m_gradientFill = nullptr;
};

class CMessageViewer : public CWnd
{
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 170;

    CMessageViewer();
    bool Create(CWnd* parent);
    void Show(const CString& title, const CString& text);
    void SetBackgroundColor(COLORREF colour);
    // The close box in client coordinates.
    CRect CloseBox() const;

protected:
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message);
    DECLARE_MESSAGE_MAP()

private:
    CString m_title;
    CString m_text;
    COLORREF m_background;
    std::unique_ptr<IHtmlText> m_renderer;
};

// A plain owner-drawn single-selection list of texts, 16 pixels a row.
class CGroupListCtrl : public CCustomCtrl
{
public:
    static constexpr const char* kClassName = "QUVGroupListCtrl";
    static constexpr int kRowHeight = 16;

    CGroupListCtrl();
    int AddItem(const CString& text);
    int GetCount() const { return static_cast<int>(m_texts.size()); }
    bool IsSelected(int index) const { return index >= 0 && index < GetCount() && m_selected[index] != 0; }
    UINT GetValue(int index) const { return index >= 0 && index < GetCount() ? m_values[index] : 0; }
    void SetValue(int index, UINT value);

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    DECLARE_MESSAGE_MAP()

private:
    void UpdateScrollRange();
    std::vector<CString> m_texts;
    std::vector<UINT> m_selected;
    std::vector<UINT> m_values;
};
