#pragma once
// Own versions of a few standard controls that must look right on themed tab
// pages and wizard pages: a check box, a radio button, a read-only edit field,
// a slider and a coloured static, each painting itself with the visual styles
// when they are on and in the classic way otherwise; the base of the image
// controls with its tool tip; and a wizard sheet with up to three extra
// buttons. UxTheme is bound at run time so the program runs without it.
// GUI thread only.

#include "framework/CommonCtrls.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"
#include "framework/Handles.h"
#include "framework/PropertySheet.h"
#include "framework/Rect.h"
#include "framework/String.h"
#include "framework/Wnd.h"

#include <uxtheme.h>

class CThemeLibrary
{
public:
    CThemeLibrary();
    ~CThemeLibrary();
    CThemeLibrary(const CThemeLibrary&) = delete;
    CThemeLibrary& operator=(const CThemeLibrary&) = delete;

    bool IsAvailable() const { return m_available; }
    bool OpenTheme(HWND window, const wchar_t* classList);
    HTHEME GetTheme() const { return m_theme; }
    void Unload();

    HRESULT DrawBackground(HDC dc, int part, int state, const RECT* rect) const;
    bool ContentRect(HDC dc, int part, int state, const RECT* bounds, RECT* content) const;
    bool PartSize(HDC dc, int part, int state, SIZE* size) const;

private:
    using OpenFn = HTHEME(WINAPI*)(HWND, LPCWSTR);
    using CloseFn = HRESULT(WINAPI*)(HTHEME);
    using DrawFn = HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, const RECT*);
    using ContentFn = HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, RECT*);
    using PartSizeFn = HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, THEMESIZE, SIZE*);

    HTHEME m_theme = nullptr;
    bool m_available = false;
    CUniqueModule m_module;
    OpenFn m_open = nullptr;
    CloseFn m_close = nullptr;
    DrawFn m_draw = nullptr;
    ContentFn m_content = nullptr;
    PartSizeFn m_partSize = nullptr;
};

// Registers an own control's window class once for the process.
void RegisterOwnControlClass(const char* className);

class CControlBase : public CWnd
{
public:
    explicit CControlBase(const char* className);

    BOOL Create(CWnd* parent, const RECT& rect, UINT id, DWORD style);
    void SetToolTip(const char* text, bool activate);
    void SetToolTip(UINT textId, bool activate);
    void EnsureToolTip();
    void ActivateToolTip(bool activate);
    CToolTipCtrl& GetToolTip() { return m_toolTip; }
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    CToolTipCtrl m_toolTip;
    CString m_className;
};

// A dialog on whose face the own controls of its pages lie: the log-on
// dialog (its tab control) and the getting-started wizard (its page area).
// The window it names paints, on WM_PRINTCLIENT, what shows under them.
class IThemedControlHost
{
public:
    virtual HWND GetThemedBackground() = 0;

protected:
    ~IThemedControlHost() = default;
};

// The shared behaviour of the own check box and radio button. Besides the
// mouse they answer the button messages a dialog sends its check boxes
// (BM_GETCHECK, BM_SETCHECK, BM_CLICK) and the keys of Windows' own buttons:
// Space toggles or chooses, the arrows move among the radio buttons of one
// choice and choose the one reached, and the control with the focus shows a
// focus mark. The radio buttons of one choice are the parent's radio buttons
// in order, a new choice starting at one that has WS_GROUP.
class CThemedToggle : public CWnd
{
public:
    BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE);
    void SetCheck(bool checked);
    bool GetCheck() const { return m_checked; }
    // Where the background under the control comes from: the log-on host's
    // window when one is set, else the wizard host's, else the tab control of
    // the grandparent (a log-on dialog), else the parent.
    void SetLogonHost(IThemedControlHost* host) { m_logonHost = host; }
    void SetWizardHost(IThemedControlHost* host) { m_wizardHost = host; }
    bool IsThemed() const { return m_theme.GetTheme() != nullptr; }
    bool IsHot() const { return m_hot; }
    bool IsPressed() const { return m_pressed || m_spacePressed; }
    // Where the text starts in the last paint.
    int GetTextLeft() const { return m_textLeft; }
    // It has the focus and the window's keyboard cues show.
    bool ShowsFocusMark() const;

protected:
    CThemedToggle(const char* className, int part, const wchar_t* themeClass);
    ~CThemedToggle() override;
    void PreSubclassWindow() override;
    virtual void Toggle() = 0;

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg UINT OnGetDlgCode();
    afx_msg void OnKeyDown(UINT key, UINT repeats, UINT flags);
    afx_msg void OnKeyUp(UINT key, UINT repeats, UINT flags);
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg void OnKillFocus(CWnd* next);
    afx_msg LRESULT OnUpdateUiState(WPARAM, LPARAM);
    afx_msg LRESULT OnThemeChanged(WPARAM, LPARAM);
    afx_msg LRESULT OnGetCheck(WPARAM, LPARAM) { return m_checked ? BST_CHECKED : BST_UNCHECKED; }
    afx_msg LRESULT OnSetCheck(WPARAM state, LPARAM);
    afx_msg LRESULT OnClick(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

    void Notify();
    // The next (or previous) radio button of this one's choice that can take
    // the focus; this one when there is no other.
    HWND NextInChoice(bool backwards) const;
    bool m_checked = false;

private:
    HWND BackgroundWindow() const;

    CThemeLibrary m_theme;
    const char* m_className;
    int m_part;
    const wchar_t* m_themeClass;
    IThemedControlHost* m_logonHost = nullptr;
    IThemedControlHost* m_wizardHost = nullptr;
    bool m_hot = false;
    bool m_pressed = false;
    bool m_spacePressed = false; // Space went down on it and is not up yet
    int m_textLeft = 0;
};

class CMyCheckBox : public CThemedToggle
{
public:
    static constexpr const char* kClassName = "MyCheckBox";
    CMyCheckBox();

protected:
    void Toggle() override;
};

class CMyRadioButton : public CThemedToggle
{
public:
    static constexpr const char* kClassName = "MyRadioButton";
    CMyRadioButton();

protected:
    void Toggle() override;
};

class CMyEditCtrl : public CWnd
{
public:
    static constexpr const char* kClassName = "MyEditCtrl";
    CMyEditCtrl();
    ~CMyEditCtrl() override;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE);
    virtual void SetText(const CString& text);

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    afx_msg LRESULT OnThemeChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    CThemeLibrary m_theme;
    CRect m_textRect;
    CRect m_contentRect;
};

class CMySliderCtrl : public CWnd
{
public:
    static constexpr const char* kClassName = "MySliderCtrl";
    CMySliderCtrl();
    ~CMySliderCtrl() override;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE);
    int GetThumbPosition() const { return m_thumb; }
    bool IsDragging() const { return m_dragging; }
    const CRect& GetTrackRect() const { return m_track; }

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg LRESULT OnThemeChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void MoveThumb(int x);

    CThemeLibrary m_theme;
    bool m_hot = false;
    bool m_dragging = false;
    int m_thumb = 5;
    CRect m_track;
    CRect m_thumbRect;
};

class CMyStatic : public CStatic
{
public:
    CMyStatic();
    void SetColor(COLORREF colour);
    void SetFontHeight(LONG height);
    void SetBold(bool bold);

protected:
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    void ChangeFont(LONG height, LONG weight);
    COLORREF m_colour;
    CFont m_font;
};

class CMyPropertySheet : public CPropertySheet
{
public:
    using CPropertySheet::CPropertySheet;
    ~CMyPropertySheet() override;

    void SetWizardState(int mode, int pageValue1, int pageValue2, const CString& resultText, int resultCode,
                        bool pageFlag, const CString& secondText);
    CString GetResultText() const { return m_resultText; }
    int GetResultCode() const { return m_resultCode; }
    int GetMode() const { return m_mode; }
    bool IsHandled() const { return m_handled; }
    void SetHandled(bool handled) { m_handled = handled; }

    void SetNextText(const char* text);
    void SetBackText(const char* text);
    void SetFinishText(const char* text);
    void SetCancelText(const char* text);

    CButton* CreateExtraButton1();
    CButton* CreateExtraButton2();
    CButton* CreateExtraButton3();
    bool ShowExtraButton1(int show);
    bool ShowExtraButton2(int show);
    bool ShowExtraButton3(int show);

private:
    CButton* CreateExtra(CButton*& button, UINT captionId, const char* english, const RECT& rect, UINT id);
    static bool ShowExtra(CButton* button, int show);
    void SetChildText(int id, const char* text);

    int m_mode = 0;
    CString m_resultText;
    int m_resultCode = 0;
    CButton* m_extra1 = nullptr;
    CButton* m_extra2 = nullptr;
    CButton* m_extra3 = nullptr;
    CString m_secondText;
    bool m_handled = false;
    int m_pageValue1 = 0;
    int m_pageValue2 = 0;
    bool m_pageFlag = false;
};

// A progress bar that turns from green through yellow to red past a
// threshold position; grey up to its position when disabled.
class CMyProgressCtrl : public CProgressCtrl
{
public:
    void SetThreshold(int position) { m_threshold = position; }
    // The fill colour at a position of the range.
    static COLORREF FillColour(int position, int lower, int upper, int threshold);

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    CThemeLibrary m_theme;
    bool m_themeTried = false;
    int m_threshold = 70;
};

// A check box and an edit field that can be made inactive: then they take
// no input, and the check box shows only its box.
class CStartPageCheckbox : public CButton
{
public:
    void SetActive(bool active);
    bool IsActive() const { return m_active; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool m_active = true;
};

class CStartPageEdit : public CEdit
{
public:
    CStartPageEdit();
    ~CStartPageEdit() override;
    void SetActive(bool active);
    bool IsActive() const { return m_active; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    bool m_active = true;
    HBRUSH m_face;
    HBRUSH m_window;
};
