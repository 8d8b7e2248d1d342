#pragma once
// CSkinListCtrl: the owner-drawn report list of the skinned views: rows in
// one or two alternating colour pairs (painted below the last item too),
// selection colours, an optional small icon in the first column, and cells of
// several lines ("\r\n"): the first in the list's font, the others smaller and
// grey; optionally the third line drawn as a link and a "(disclaimer)" link
// after the last line of chosen items, both reported to a window by messages
// of the owner's choice. Its header is a CLockableHeader, whose columns the
// user cannot resize while it is locked. GUI thread only.
#include "framework/CommonCtrls.h"
#include "framework/Gdi.h"

#include <vector>

class CLockableHeader : public CHeaderCtrl
{
    DECLARE_DYNAMIC(CLockableHeader)
public:
    void SetLocked(bool locked) { m_locked = locked; }
    bool IsLocked() const { return m_locked; }
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

protected:
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message);
    DECLARE_MESSAGE_MAP()

private:
    bool m_locked = false;
};

class CSkinListCtrl : public CListCtrl
{
    DECLARE_DYNAMIC(CSkinListCtrl)
public:
    CSkinListCtrl();
    ~CSkinListCtrl() override;

    void SetDefaultColors();
    void SetColors(COLORREF text, COLORREF background);
    void SetAlternatingColors(COLORREF text1, COLORREF background1, COLORREF text2, COLORREF background2);
    void SetSelectionColors(COLORREF text, COLORREF background);
    bool ApplyFont(const void* fontData, int fontDataSize, const char* faceName, int height);
    void SetItemHeight(int height);
    int GetItemHeight() const { return m_itemHeight; }
    // A non-zero line message also switches the third-line link look on.
    void SetLinkNotify(CWnd* target, UINT lineMessage, UINT disclaimerMessage);
    void SetDisclaimerText(const char* text) { m_disclaimerText = text ? text : ""; }

    int InsertItem(int index, const char* text);
    BOOL DeleteItem(int index);
    BOOL DeleteAllItems();
    DWORD GetItemValue(int index) const;
    void SetItemValue(int index, DWORD value);
    void ShowDisclaimer(int index);
    bool IsItemSelected(int index) const;
    void SetItemImage(int index, int image);

    // The row colours of row n: its pair, or the selection colours.
    COLORREF RowBackground(int row) const;
    // Which link a point in client coordinates hits: 0 none, 1 third line, 2 disclaimer.
    int HitLink(CPoint point, int* item) const;
    CLockableHeader& Header() { return m_header; }

    void DrawItem(LPDRAWITEMSTRUCT item);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message);
    afx_msg void OnClick(NMHDR* header, LRESULT* result);
    afx_msg void OnDeleteItem(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    struct ItemRecord
    {
        DWORD value = 0;
        CRect disclaimer{0, 0, 0, 0};
        bool showDisclaimer = false;
    };
    struct ColorPair
    {
        COLORREF text, background;
    };
    ItemRecord* Record(int index) const;
    bool AttachHeader();
    void MakeFonts();
    void Redraw();

    CLockableHeader m_header;
    std::vector<ColorPair> m_pairs;
    COLORREF m_selectedText, m_selectedBackground;
    CFont m_font, m_small, m_smallUnderlined;
    int m_itemHeight = 16;
    CWnd* m_linkTarget = nullptr;
    UINT m_lineMessage = 0, m_disclaimerMessage = 0;
    std::vector<CRect> m_thirdLines; // per item, relative to the row's top
    CSize m_iconSize{0, 0};
    CString m_disclaimerText{"(disclaimer)"};
};
