#pragma once
// The input fields of the skinned views: CSkinEdit ("EditBox", "TextBox"),
// CSkinComboV2 ("comboboxv2"), CSkinDateTimePicker ("datetime") share one
// design: skin colours and font, no border, and an active state; inactive
// they look grey and ignore keys, typed characters, the right button and
// paste while still showing their content. CSkinCombo ("ComboBox") paints its
// own frame and drop button. The active state is a look, not a lock: the
// program still changes the text. Both combo boxes keep a history of entries
// (Delete in the open list, the pointer's hover) as every history combo does.
// GUI thread only.
#include "controls/HistoryCombo.h"
#include "framework/CommonCtrls.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"

#include <commctrl.h>

template <class Base> class CSkinInputT : public Base
{
public:
    CSkinInputT() : m_background(::GetSysColor(COLOR_WINDOW)), m_text(::GetSysColor(COLOR_WINDOWTEXT)) {}

    bool ApplyFont(const void* fontData, int fontDataSize, const char* faceName, int height);
    void SetBackgroundColor(COLORREF color)
    {
        m_background = color;
        if (this->m_hWnd)
            this->Invalidate();
    }
    void SetTextColor(COLORREF color)
    {
        m_text = color;
        if (this->m_hWnd)
            this->Invalidate();
    }
    void SetActive(bool active)
    {
        if (active == m_active)
            return;
        m_active = active;
        ++m_redraws;
        if (this->m_hWnd)
            this->Invalidate();
    }
    bool IsActive() const { return m_active; }
    int Redraws() const { return m_redraws; }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

protected:
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CFont m_font;
    CBrush m_brush;
    COLORREF m_background, m_text;
    bool m_active = true;
    int m_redraws = 0;
};

class CSkinEdit : public CSkinInputT<CEdit>
{
};

class CSkinComboV2 : public CSkinInputT<CHistoryCombo>
{
};

class CSkinDateTimePicker : public CSkinInputT<CDateTimeCtrl>
{
};

class CSkinCombo : public CHistoryCombo
{
    DECLARE_DYNAMIC(CSkinCombo)
public:
    CSkinCombo();
    void SetBackgroundColor(COLORREF color);
    void SetTextColor(COLORREF color);
    void SetBorderColor(COLORREF color);
    COLORREF BrushColor() const { return m_brushColor; }

protected:
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CBrush m_brush;
    COLORREF m_brushColor = CLR_INVALID;
    COLORREF m_background, m_text, m_border;
};
