#pragma once
// CHyperEdit: a multi-line edit that shows the web, mail, FTP and call
// addresses in its text as links (blue, underlined, hover colour, hand
// cursor) painted over the edit's own painting, and opens a clicked one
// through the outside-link helper. Typing, selecting and scrolling stay the
// edit's own. The links are repainted after every message that can move the
// text, the view or the selection, so no polling timer is needed. GUI thread
// only.

#include "framework/Controls.h"
#include "framework/Gdi.h"
#include "framework/String.h"

#include <vector>

namespace hyperedit {
struct TRange
{
    int start;
    int length;
    bool operator==(const TRange&) const = default;
};
// The end of the text, a blank, CR, LF or tab: nothing else ends a link.
bool IsDelimiter(const CString& text, int position);
bool IsLinkWord(const CString& word);
// The links among the words of text[first..last]; a word running past last is not tested.
template <typename IsLinkFn>
std::vector<TRange> ScanLinks(const CString& text, int first, int last, IsLinkFn isLink)
{
    std::vector<TRange> ranges;
    CString word;
    int start = first;
    for (int i = first; i <= last; ++i) {
        if (IsDelimiter(text, i)) {
            if (isLink(word))
                ranges.push_back({start, i - start});
            word.Empty();
            start = i + 1;
        } else {
            word += text[i];
        }
    }
    return ranges;
}
} // namespace hyperedit

class CHyperEdit : public CEdit
{
public:
    CHyperEdit();

    virtual bool IsLink(const CString& word) const { return hyperedit::IsLinkWord(word); }
    void SetTextColor(COLORREF colour);
    void SetBackgroundColor(COLORREF colour);
    void SetLinkHoverColors(COLORREF link, COLORREF hover);

    const std::vector<hyperedit::TRange>& GetLinkRanges() const { return m_ranges; }
    const CString& GetHoveredLink() const { return m_hovered; }
    CString GetLinkAt(CPoint client);

protected:
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    void DrawLinks();
    void CheckSelection();
    bool BelowLastLine(CPoint client);
    void OpenLink(const CString& link);

    int m_lineHeight = 0;
    CFont m_linkFont;
    CBrush m_background;
    CString m_pressed;
    CString m_hovered;
    HCURSOR m_hand = nullptr;
    std::vector<hyperedit::TRange> m_ranges;
    COLORREF m_textColour;
    COLORREF m_linkColour = RGB(0, 0, 255);
    COLORREF m_hoverColour = RGB(0, 0, 255);
    COLORREF m_backgroundColour;
    DWORD m_lastSelection = 0;
    bool m_drawing = false;
};
