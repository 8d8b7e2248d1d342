/*
 * Turns a report list into a flat, single-selection menu of pictures and labels that paints its
 * own rows. Prepare sets the owner-draw style and a larger font, after which the list asks
 * DrawItem for each row and OnEraseBkgnd fills only what the rows leave free. The pictures given
 * to SetImages are found by the image index of each item. The mouse handlers pass on only clicks
 * that hit a row.
 */
#include "dialogs/options/OptionsListCtrl.h"

#include "framework/Dc.h"

BEGIN_MESSAGE_MAP(COptionsListCtrl, CListCtrl)
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

void COptionsListCtrl::SetRowHeight(int height)
{
    // -1 selects the default height of 32. The call may come before the window exists; the value
    // is then just kept.
    m_rowHeight = height == -1 ? 32 : height;
    if (m_hWnd)
        Invalidate();
}

void COptionsListCtrl::SetImages(const CGdiImage* images, int count)
{
    // Stops at the first picture that is not loaded: with four pictures and the third one empty,
    // only indexes 0 and 1 are entered.
    for (int i = 0; i < count && images[i].IsLoaded(); ++i)
        m_images[i] = images[i];
}

void COptionsListCtrl::Prepare()
{
    ModifyStyle(WS_HSCROLL | WS_VSCROLL,
                LVS_NOCOLUMNHEADER | LVS_NOSCROLL | LVS_OWNERDRAWFIXED | LVS_SINGLESEL);
    ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
    LOGFONTA font{};
    // A null answer means the control uses the system font, so the default GUI font serves as the
    // model instead.
    HFONT current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (::GetObjectA(current ? current : ::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font)) {
        font.lfCharSet = DEFAULT_CHARSET;
        // Font heights are normally negative here, so this enlarges: -11 becomes -13. A second
        // call would start from the enlarged font and add to it again.
        font.lfHeight -= 2;
        m_font.CreateFontIndirect(&font);
        // a new font makes the list measure its rows again, now through its owner
        SetFont(&m_font);
    }
}

bool COptionsListCtrl::HitsRow(CPoint point) const
{
    UINT flags = 0;
    const int row = HitTest(point, &flags);
    return row >= 0 && (flags & LVHT_ONITEM) != 0;
}

// A click beside the rows is swallowed, because the list would otherwise clear its selection.
// Default passes the original message on unchanged.
void COptionsListCtrl::OnLButtonDown(UINT, CPoint point)
{
    if (HitsRow(point))
        Default();
}

void COptionsListCtrl::OnLButtonDblClk(UINT, CPoint point)
{
    if (HitsRow(point))
        Default();
}

void COptionsListCtrl::OnRButtonDown(UINT, CPoint point)
{
    if (HitsRow(point))
        Default();
}

BOOL COptionsListCtrl::OnEraseBkgnd(CDC* pDC)
{
    // rows paint themselves; only the part below the last row is left
    CRect client;
    GetClientRect(&client);
    const int count = GetItemCount();
    CRect last;
    // Five rows ending at 160 in a client area 200 high leave 160 to 200 to fill; an empty list is
    // filled entirely.
    if (count > 0 && GetItemRect(count - 1, &last, LVIR_BOUNDS))
        client.top = last.bottom;
    if (client.top < client.bottom)
        ::FillRect(pDC->GetSafeHdc(), &client, ::GetSysColorBrush(COLOR_WINDOW));
    return TRUE;
}

void COptionsListCtrl::DrawItem(LPDRAWITEMSTRUCT item)
{
    CDC* dc = CDC::FromHandle(item->hDC);
    const int row = int(item->itemID);
    CRect rect(item->rcItem);
    CRect client;
    GetClientRect(&client);
    if (client.right > rect.right) {
        CRect beyond(rect.right, rect.top, client.right, rect.bottom);
        InvalidateRect(&beyond, FALSE);
        // From here on the row reaches the client edge, so highlight, text and focus frame span
        // the full width even when the column is narrower.
        rect.right = client.right;
    }
    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    ::FillRect(item->hDC, &rect, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const int oldMode = ::SetBkMode(item->hDC, TRANSPARENT);
    const COLORREF oldColour =
        ::SetTextColor(item->hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));

    LVITEMA info{};
    info.mask = LVIF_IMAGE;
    info.iItem = row;
    GetItem(&info);
    auto image = m_images.find(info.iImage);
    if (!m_images.empty() && image != m_images.end()) {
        // centred in the row: the row is as tall as the list allows, not the picture
        const int top = rect.top + (rect.Height() - int(image->second.GetHeight())) / 2;
        // A row from 64 to 96 with a picture 24 high gives a top of 64 + (32 - 24) / 2 = 68.
        image->second.DrawAt(dc, rect.left + 2, top);
    }
    CRect text = rect;
    // The indent applies with or without a picture, so all labels line up.
    text.left += kTextIndent;
    text.right -= 2;
    const CString label = GetItemText(row, 0);
    ::DrawTextA(item->hDC, label, label.GetLength(), &text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT);
    // Drawn last because the focus frame inverts the pixels beneath it and needs the finished row.
    if (item->itemState & ODS_FOCUS)
        ::DrawFocusRect(item->hDC, &rect);
    ::SetTextColor(item->hDC, oldColour);
    ::SetBkMode(item->hDC, oldMode);
}
