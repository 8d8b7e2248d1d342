#pragma once
// COptionsListCtrl: the options dialog's list of pages, a one-column
// owner-drawn report list without header or scroll bars: per row a picture
// and the page's name, the selected row in the highlight colours. A click
// beside the rows is swallowed, so one page always stays selected. GUI thread.
// Windows only.
#include <map>

#include "controls/GdiImage.h"
#include "framework/CommonCtrls.h"
#include "framework/Gdi.h"

class COptionsListCtrl : public CListCtrl
{
public:
    COptionsListCtrl() = default;

    // -1 stands for 32.
    void SetRowHeight(int height);
    int GetRowHeight() const { return m_rowHeight; }
    // Image i belongs to the rows whose image index is i; stops at the first
    // image without a picture.
    void SetImages(const CGdiImage* images, int count);
    bool HasImage(int index) const { return m_images.count(index) != 0; }
    // Styles and the font (the window's, two points smaller in LOGFONT units).
    void Prepare();

    static constexpr int kTextIndent = 31;

protected:
    void DrawItem(LPDRAWITEMSTRUCT item) override;
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    bool HitsRow(CPoint point) const;

    std::map<int, CGdiImage> m_images;
    int m_rowHeight = 100;
    CFont m_font;
};
