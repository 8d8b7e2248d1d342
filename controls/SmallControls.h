#pragma once
// Small controls that dialogs use directly: an etched separator line with an
// optional caption, an edit field in colours of its own, and a cursor made
// from a bitmap with one colour cut out. GUI thread only.

#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "framework/Gdi.h"

#include <windows.h>

// Horizontal (with its caption in the line) when at least as wide as tall,
// otherwise a vertical line that ignores its text.
class CSeparator : public CStatic
{
public:
    void SetBold(bool bold);

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    CFont m_font;
};

class CColorEdit : public CEdit
{
public:
    CColorEdit();
    ~CColorEdit() override;

    void SetBkColor(COLORREF colour);
    void SetTextColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_background; }
    COLORREF GetTextColor() const { return m_text; }
    HBRUSH GetBrush() const { return m_brush; }

protected:
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT ctlColor);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_text;
    COLORREF m_background;
    HBRUSH m_brush = nullptr;
};

class CColorCursor
{
public:
    // The new cursor, owned by the caller; null for a null bitmap or when
    // the masks cannot be built.
    static HCURSOR Create(HBITMAP bitmap, COLORREF transparent, int hotX, int hotY);
};

// A dialog page that lets its parent's background show through: Enter and
// Escape do not end it, and the page and its static texts paint transparent.
class CTabPage : public CDialog
{
public:
    explicit CTabPage(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

protected:
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()
};
