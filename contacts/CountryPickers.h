#pragma once
// Country pickers: an owner-drawn drop-down list (and a plain list) of every
// country of the country table, each with its English name, its flag cut from
// the flag sheet and optionally its calling code, kept sorted by name by the
// list itself. Countries are their numeric ISO 3166-1 codes. GUI thread only.

#include "controls/GdiImage.h"
#include "framework/Controls.h"
#include "framework/String.h"

// The lower-case two-letter code ("uk" for 826); empty for a code not in the table.
CString CountryCodeToIso2(int country);
bool IsValidCountryCode(int country);

class CCountryCtrl
{
public:
    struct TItem
    {
        HBITMAP flag = nullptr;
        CString name;
        int country = 0;
        CString callingCode;
    };

    bool IsFilled() const { return m_filled; }

protected:
    CCountryCtrl(bool combo) : m_combo(combo) {}
    // Adds the leading item (when text is given) and every country once.
    bool Fill(HWND list, const CGdiImage& sheet, int cellWidth, int cellHeight, bool flagRight, bool showCode,
              const char* leadingText);
    void DrawCountryItem(HWND list, const TItem* item, LPDRAWITEMSTRUCT draw);
    void FreeItems(HWND list);
    int Select(HWND list, int country);
    int Selected(HWND list) const;

private:
    UINT Msg(UINT comboMessage, UINT listMessage) const { return m_combo ? comboMessage : listMessage; }

    bool m_combo;
    bool m_filled = false;
    bool m_flagRight = false;
    int m_cellWidth = 16;
    int m_cellHeight = 11;
    bool m_showCode = false;
};

class CCountryComboBox : public CComboBox, public CCountryCtrl
{
public:
    CCountryComboBox() : CCountryCtrl(true) {}
    bool FillCountries(const CGdiImage& sheet, int cellWidth, int cellHeight, bool flagRight, bool showCode,
                       const char* leadingText);
    int SelectCountry(int country);
    int GetSelectedCountry() const;
    // The entry of no country (the leading text given to the fill) says
    // this now: the user-interface language changed.
    void SetLeadingText(const char* text);

protected:
    void PreSubclassWindow() override;
    afx_msg void DrawItem(LPDRAWITEMSTRUCT draw);
    afx_msg void MeasureItem(LPMEASUREITEMSTRUCT) {}
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()
};

class CCountryBtn;

class CCountryListBox : public CListBox, public CCountryCtrl
{
public:
    CCountryListBox() : CCountryCtrl(false) {}
    // The flag button this list drops down from; a click in the list then
    // hands the country to it and hides the list.
    void SetOwnerButton(CCountryBtn* button) { m_button = button; }
    bool FillCountries(const CGdiImage& sheet, int cellWidth, int cellHeight, bool flagRight, bool showCode,
                       const char* leadingText);
    int SelectCountry(int country);
    int GetSelectedCountry() const;

protected:
    void PreSubclassWindow() override;
    afx_msg void DrawItem(LPDRAWITEMSTRUCT draw);
    afx_msg void MeasureItem(LPMEASUREITEMSTRUCT) {}
    afx_msg void OnDestroy();
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnKillFocus(CWnd* newFocus);
    DECLARE_MESSAGE_MAP()

private:
    CCountryBtn* m_button = nullptr;
};

// A flag button that drops a country list down below itself.
class CCountryBtn : public CWnd
{
public:
    static constexpr const char* kClassName = "CountryBtn";
    static constexpr UINT kListId = 1000;

    CCountryBtn();
    BOOL Create(const RECT& rect, CWnd* parent, UINT id, const CGdiImage& sheet);
    void SetCountry(int country);
    int GetCountry() const { return m_country; }
    CCountryListBox& GetList() { return m_list; }
    bool IsHot() const { return m_hot; }
    // A click on the button: the list shows and takes the focus.
    void DropDown();

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    CCountryListBox m_list;
    int m_country = 0;
    bool m_hot = false;
    bool m_pressed = false;
};
