/*
 * Paints the list into a memory bitmap and copies it to the window in one step, walking the shown
 * items while y moves down and the indent follows the nesting. Rows leave the rectangles they drew
 * in their item's TPainted, and the hit tests read those back instead of working out a layout, so
 * they answer for a row as it was last painted. Painting also moves the in-place edit boxes when
 * the title they cover has shifted. The drag cursor is built apart from this, from a label drawn
 * into a bitmap of its own.
 */
#include "panes/ContactListCtrl.h"

#include "controls/SmallControls.h"
#include "framework/Dc.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneTexts.h"

#include <algorithm>

// The list's pictures: its rows, the hit tests on what they last drew, and
// the drag cursor's label.

namespace {

constexpr COLORREF kDropTargetText = RGB(255, 128, 64);
constexpr COLORREF kLinkText = RGB(0, 0, 255);
constexpr COLORREF kGreyText = RGB(128, 128, 128);
constexpr COLORREF kMostUsedText = RGB(0, 128, 0);
constexpr COLORREF kDetailBackground = RGB(255, 255, 255);
constexpr COLORREF kDragLabelText = RGB(100, 100, 100);
constexpr int kIndentStep = 20;
// DT_VCENTER takes effect only together with DT_SINGLELINE; DT_NOPREFIX keeps an ampersand in a
// name from turning into an underline.
constexpr UINT kTextFlags = DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;

// An opaque ExtTextOut without characters fills the rectangle with the background colour, so there
// is no brush to create and free. The colour stays set in the DC afterwards.
void FillRect(HDC dc, const RECT& rect, COLORREF colour)
{
    ::SetBkColor(dc, colour);
    ::ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

void DrawTextIn(HDC dc, const CString& text, RECT rect, UINT flags)
{
    ::DrawTextA(dc, text.GetString(), text.GetLength(), &rect, flags);
}

// Measures with the font that is selected in the DC, so select the drawing font first. DT_CALCRECT
// only grows the rectangle and draws nothing.
CSize TextSize(HDC dc, const CString& text)
{
    RECT r{0, 0, 0, 0};
    ::DrawTextA(dc, text.GetString(), text.GetLength(), &r, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    return CSize(r.right - r.left, r.bottom - r.top);
}

CString LocalTimeText(const CTime& time)
{
    return time.Format("%A, %d-%m-%Y %H:%M:%S");
}

} // namespace

// --- painting ------------------------------------------------------------------

void CContactListCtrl::DrawPicture(HDC dc, int id, int x, int y)
{
    // Looked up with find, as operator[] would add an empty entry for an unknown id. An id without
    // a picture draws nothing.
    auto it = m_pictures.find(id);
    if (it == m_pictures.end() || !it->second)
        return;
    CDC* cdc = CDC::FromHandle(dc);
    it->second->DrawAt(cdc, x, y);
}

void CContactListCtrl::Paint(HDC target)
{
    const CRect client = GetClientRectModel();
    if (client.IsRectEmpty())
        return;
    HDC dc = ::CreateCompatibleDC(target);
    // Compatible with the target, not with the new memory DC: that one still holds a monochrome
    // bitmap, and the copy would lose its colours.
    HBITMAP bitmap = ::CreateCompatibleBitmap(target, client.Width(), client.Height());
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HGDIOBJ oldFont = ::SelectObject(dc, m_font.m_hObject);

    const CRect list = GetListRect();
    // header strip: around the filter edit, and the "Found:" line
    FillRect(dc, CRect(client.left, client.top, client.right, list.top), m_backEven);
    if (!GetFilterText().IsEmpty() && IsFilterBoxOn()) {
        ::SelectObject(dc, m_boldFont.m_hObject);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, m_textEven);
        DrawTextIn(dc, ContactsPaneText(IDS_FOUND), CRect(client.left + 2, 25, client.right, 45),
                   DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        ::SelectObject(dc, m_font.m_hObject);
    }
    FillRect(dc, list, m_backEven);
    // Starts above the list by the scroll position: with list.top at 50 and a position of 120 the
    // first item begins at -70.
    int y = list.top - GetScrollPos();
    int indent = 0;
    const TItemList& shown = ShownList();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // y and indent go by reference: each call leaves y at the top of the next item and indent
        // as it found it.
        DrawItems(static_cast<int>(i), shown[i], dc, y, indent, list);
        if (y > list.bottom)
            break;
    }
    ::BitBlt(target, 0, 0, client.Width(), client.Height(), dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

// Draws an item and, for an open group, its children by recursion. The result tells whether the
// item itself was drawn; y moves on for a contact outside the view too, but not for a hidden one,
// which takes no room.
bool CContactListCtrl::DrawItems(int index, TItem* item, HDC dc, int& y, int& indent, const CRect& list)
{
    const int height = GetItemHeight(item);
    if (IsContactKind(item->kind)) {
        if (!item->visible)
            return false;
        // Touching an edge counts as outside: a row of height 20 at y 30 ends at 50 and is skipped
        // when list.top is 50. Its height must still be added, or the rows after it would move up.
        if (y + height <= list.top || y >= list.bottom) {
            y += height;
            return false;
        }
        DrawContact(index, item, dc, y, indent, list);
        y += height;
        return true;
    }
    // Of the groups only the most-used one can be hidden; the others are drawn whatever their
    // visible flag says.
    if (item->kind == kKindMostUsedGroup && !item->visible)
        return false;
    DrawGroup(item, dc, y, indent);
    y += height;
    indent += kIndentStep;
    // The index starts again at 0 in each group, so the odd and even text colours do too.
    if (item->expanded)
        for (std::size_t i = 0; i < item->children.size(); ++i)
            DrawItems(static_cast<int>(i), item->children[i], dc, y, indent, list);
    indent -= kIndentStep;
    return true;
}

// Overwrites only the colours that a mark changes, so the caller sets the plain ones first. The
// drop colour comes last and replaces the highlight's text colour on a selected row, while the
// background stays highlighted.
void CContactListCtrl::MarkColours(const TItem* item, COLORREF* text, COLORREF* back) const
{
    if (item->selected) {
        *text = m_highlightText;
        *back = m_highlight;
    }
    if (m_dragging && item->dropHighlighted && m_mouseInside && m_anyDropHighlight)
        *text = kDropTargetText;
}

void CContactListCtrl::DrawContact(int index, TItem* item, HDC dc, int y, int indent, const CRect& list)
{
    TItemData* data = item->data;
    const CRect row(list.left, y, list.right, y + GetItemHeight(item));
    // The rectangles stored here are what the hit tests compare the mouse with, so each must be
    // kept in step with what is drawn.
    TPainted& painted = item->Paint();
    painted.header = CRect(row.left, y, row.right, y + kHeaderHeight);
    COLORREF text = index % 2 ? m_textOdd : m_textEven;
    COLORREF back = index % 2 ? m_backOdd : m_backEven;
    MarkColours(item, &text, &back);
    ::SetBkMode(dc, TRANSPARENT);
    // Only a selected row is filled; the others show the background that Paint laid over the whole
    // list.
    if (item->selected)
        FillRect(dc, row, back);
    if (item->focused)
        ::DrawFocusRect(dc, &row);
    ::SetTextColor(dc, text);

    // presence icon
    const int iconX = row.left + indent + 2;
    const TPresenceIcon icon = PresenceIcon(item);
    if (icon.face)
        DrawPicture(dc, icon.face, iconX, y + 1);
    // Drawn second and at the same spot, so that it lies on top of the face.
    if (icon.overlay)
        DrawPicture(dc, icon.overlay, iconX, y + 1);
    // Placed right of the presence icon and centred on 18 pixels, then moved down by 2: with an
    // image height of 16 it lands at y + 3.
    if (data && data->phoneMark)
        DrawPicture(dc, IDP_PHONE_MARK, iconX + m_ownerImageSize.cx + 1,
                    y + (18 - m_ownerImageSize.cy) / 2 + 2);

    // The room left for the title. Speed dial, SMS icon and chat icon each take their part from
    // the right and move t.right, so the order of these blocks is their order on screen.
    CRect t = painted.header;
    t.DeflateRect(indent + 28, 1, 2, 1);
    if (data && !data->speedDial.IsEmpty()) {
        // The text stands at the right edge with 16 pixels for its icon before it: with t.right at
        // 300 and a width of 20 the icon starts at 264, the text at 280, and t.right becomes 264.
        const int w = TextSize(dc, data->speedDial).cx;
        if (m_ownerImages)
            ImageList_Draw(m_ownerImages, 11, dc, t.right - w - 16, t.top, ILD_TRANSPARENT);
        DrawTextIn(dc, data->speedDial, CRect(t.right - w, t.top, t.right, t.bottom),
                   DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        t.right -= w + 16;
    }
    if (data && data->hasMobile) {
        const int x = t.right - 18;
        if (m_pictures.count(IDP_SMS))
            DrawPicture(dc, IDP_SMS, x, t.top + 2);
        else if (m_ownerImages)
            ImageList_Draw(m_ownerImages, 14, dc, x, t.top, ILD_TRANSPARENT);
        // Stored whichever of the two images was used, so the click area does not depend on the
        // picture being loaded.
        painted.smsIcon = CRect(t.right - 18, t.top, t.right, t.bottom);
        t.right -= 18;
    } else {
        // Without this the rectangle of an earlier paint would still answer clicks after the
        // mobile number is gone.
        painted.smsIcon.SetRectEmpty();
    }
    const int chatWidth = item->kind == kKindMostUsedEntry ? 16 : 17;
    if (data && data->online) {
        if (m_ownerImages)
            ImageList_Draw(m_ownerImages, 15, dc, t.right - 17, t.top, ILD_TRANSPARENT);
        painted.chatIcon = CRect(t.right - chatWidth, t.top, t.right, t.bottom);
        t.right -= chatWidth;
    } else {
        painted.chatIcon.SetRectEmpty();
    }
    // A closed row selects the font that is already current, which changes nothing but gives
    // oldFont a valid value to restore in both cases.
    HGDIOBJ oldFont =
        ::SelectObject(dc, item->expanded ? m_boldFont.m_hObject : ::GetCurrentObject(dc, OBJ_FONT));
    DrawTextIn(dc, data ? data->title : CString(), t, kTextFlags);
    ::SelectObject(dc, oldFont);
    CRect titleRect = t;
    // Reaches below the header, since the edit boxes are placed by it: for y at 100 the bottom is
    // 144, or 162 for contact type 2.
    titleRect.bottom = y + (data && data->contactType == 2 ? 62 : 44);
    // The edit boxes are moved only when the title's place has changed, for instance after
    // scrolling, not on each paint.
    if (painted.title != titleRect) {
        painted.title = titleRect;
        if (item->editing && ::IsWindowVisible(m_valueEdit.GetSafeHwnd())) {
            CRect label = titleRect;
            label.right = label.left + 85;
            CRect value = titleRect;
            // The boxes overlap by one pixel: with the left edge at 30 the label ends at 115 and
            // the value starts at 114.
            value.left += 84;
            m_labelEdit.MoveWindow(&label);
            m_valueEdit.MoveWindow(&value);
        }
    }

    // Emptied before the row is known to be open, so that a closed row or a removed number leaves
    // no link behind. The object itself is kept and filled again at the next opening.
    if (painted.detail)
        *painted.detail = TDetailRects{};
    if (!item->expanded || !data)
        return;
    if (!painted.detail)
        painted.detail = std::make_unique<TDetailRects>();
    TDetailRects& rects = *painted.detail;
    CRect d(row.left, row.top + kHeaderHeight, row.right, row.bottom);
    d.DeflateRect(2, 2);
    if (!d.IsRectEmpty()) {
        FillRect(dc, d, GetSelectedCount() > 1 ? m_highlight : kDetailBackground);
        if (data->contactType == 1) {
            if (CGdiImage* picture = DisplayPicture(data->userName))
                picture->DrawAt(CDC::FromHandle(dc), d.left + 8, d.top + 4);
        }
    }
    ::SetBkMode(dc, TRANSPARENT);
    const bool entry = item->kind == kKindMostUsedEntry;
    const bool special = data->status == 100 || data->status == 101;
    // A most-used entry takes this path even without numbers, and the loop then draws nothing.
    // Other items need a number and a status other than 100 and 101.
    if (entry || (HasNumbers(item) && !special)) {
        oldFont = ::SelectObject(dc, m_linkFont.m_hObject);
        ::SetTextColor(dc, kLinkText);
        // the display picture keeps the left third; the numbers fill two
        // columns beside it, each its two icons and then the number, cut
        // before the icons of a number beside it or at the area's edge
        const int column = d.Width() / 3;
        // Counted beforehand, because a number in the first column must know whether another will
        // stand beside it.
        int shown = 0;
        for (int i = 0; i < kNumberCount; ++i)
            shown += data->numbers.Has(i) ? 1 : 0;
        int k = 0, rowOffset = 2;
        for (int i = 0; i < kNumberCount; ++i) {
            if (!data->numbers.Has(i))
                continue;
            const CString number(data->numbers.Get(i));
            const CSize size = TextSize(dc, number);
            const int x = row.left + (k % 2 + 1) * column;
            const int ty = d.top + rowOffset;
            // With d from 2 to 302 the column is 100 wide. For row.left at 0 the first number
            // starts at 100 and is cut at 168 when a second follows, whose icons begin at 170;
            // alone in its line it may run to 300.
            const int end = k % 2 == 0 && k + 1 < shown ? x + column - 32 : d.right - 2;
            // The max keeps the link from getting a negative width when the list is too narrow for
            // the column.
            const CRect link(x, ty, std::max<int>(x, std::min<int>(x + size.cx, end)), ty + size.cy);
            DrawTextIn(dc, number, link, kTextFlags);
            // Stored under the number's own index i, not the drawing position k, so that the hit
            // test can fetch the number with the same index.
            rects.numberLinks[i] = link;
            if (m_numberKinds)
                ImageList_Draw(m_numberKinds, 0, dc, x - 30, ty, ILD_TRANSPARENT);
            rects.phoneToPhoneIcons[i] = CRect(x - 30, ty, x - 14, link.bottom);
            if (data->numbers.Kind(i) > 0 && m_numberKinds)
                ImageList_Draw(m_numberKinds, data->numbers.Kind(i), dc, x - 14, ty, ILD_TRANSPARENT);
            ++k;
            // A new line begins after two numbers: the third is drawn 21 pixels below d.top, 2 +
            // 19.
            if (k % 2 == 0)
                rowOffset += 19;
        }
        ::SelectObject(dc, oldFont);
    } else if (data->contactType == 3 && !HasNumbers(item)) {
        ::SetTextColor(dc, RGB(0, 0, 0));
        CRect message = d;
        message.OffsetRect(0, 10);
        // Without DT_SINGLELINE the message keeps its line breaks, so it is placed from the top
        // and not centred vertically.
        DrawTextIn(dc, ContactsPaneText(IDS_NO_NUMBERS_OUTLOOK), message, DT_CENTER | DT_NOPREFIX);
    }
    if (entry) {
        ::SetTextColor(dc, kGreyText);
        // Two lines counted from the row's bottom: with row.bottom at 200 they start at 152 and
        // 182 once deflated. A single line goes into the lower place.
        CRect upper(row.left, row.bottom - 50, row.right, row.bottom);
        CRect lower(row.left, row.bottom - 20, row.right, row.bottom);
        upper.DeflateRect(10, 2);
        lower.DeflateRect(10, 2);
        const UINT flags = DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE;
        const CString calls =
            FormatContactsPaneText(IDS_MOSTUSED_CALLS, data->callCount, LocalTimeText(data->lastCallTime));
        const CString sms =
            FormatContactsPaneText(IDS_MOSTUSED_SMS, data->smsCount, LocalTimeText(data->lastSmsTime));
        if (data->callCount > 0 && data->smsCount > 0) {
            DrawTextIn(dc, calls, upper, flags);
            DrawTextIn(dc, sms, lower, flags);
        } else if (data->callCount > 0) {
            DrawTextIn(dc, calls, lower, flags);
        } else if (data->smsCount > 0) {
            DrawTextIn(dc, sms, lower, flags);
        }
    }
}

// Unlike DrawContact it takes no view limits and draws wherever y stands. It works out the list
// rectangle itself and paints only the group's own row; DrawItems goes on to the children.
void CContactListCtrl::DrawGroup(TItem* item, HDC dc, int y, int indent)
{
    const CRect list = GetListRect();
    const CRect row(list.left, y, list.right, y + GetItemHeight(item));
    TPainted& painted = item->Paint();
    painted.header = CRect(row.left, y, row.right, y + kHeaderHeight);
    // the rows' text colour: the system's unless the skin gave one for its backgrounds
    COLORREF text = item->kind == kKindMostUsedGroup ? kMostUsedText : m_textEven;
    COLORREF back = m_backEven;
    MarkColours(item, &text, &back);
    ::SetBkMode(dc, TRANSPARENT);
    // An empty group carries a hint below its header, and the marking leaves that line out.
    const CRect markRect = item->children.empty() ? painted.header : row;
    if (item->selected)
        FillRect(dc, markRect, back);
    if (item->focused)
        ::DrawFocusRect(dc, &markRect);
    if (item->children.empty()) {
        ::SetTextColor(dc, item->dropHighlighted ? kDropTargetText : ::GetSysColor(COLOR_GRAYTEXT));
        CRect line(row.left + indent + 22, row.top + kHeaderHeight, row.right, row.bottom);
        DrawTextIn(
            dc, ContactsPaneText(item->kind == kKindMostUsedGroup ? IDS_MOSTUSED_EMPTY : IDS_DRAG_INTO_GROUP),
            line, kTextFlags);
    }
    // Glyphs come in pairs, plain then hot: 0 and 1 for a closed group, 2 and 3 for an open one.
    // An empty group shows as open even when it is not expanded.
    const int glyph = (item->expanded || item->children.empty() ? 2 : 0) + (item->hot ? 1 : 0);
    if (m_groupGlyphs)
        ImageList_Draw(m_groupGlyphs, glyph, dc, row.left + indent + 2, y + (18 - m_ownerImageSize.cy) / 2,
                       ILD_TRANSPARENT);
    CString title = item->data ? item->data->title : CString();
    int online = 0, total = 0;
    CountGroupContacts(item, &online, &total);
    // Online contacts come first: two of five give " ( 2 / 5 )" after the title. A group that
    // counts no contacts shows its title alone.
    if (total > 0)
        title.AppendFormat(" ( %d / %d )", online, total);
    ::SetTextColor(dc, text);
    HGDIOBJ oldFont = ::SelectObject(dc, m_boldFont.m_hObject);
    CRect t = painted.header;
    t.DeflateRect(indent + 22, 1, 2, 1);
    DrawTextIn(dc, title, t, kTextFlags);
    ::SelectObject(dc, oldFont);
    CRect titleRect = t;
    titleRect.bottom = y + 18;
    // The same rule as for contacts: the group's edit box follows its title only when that has
    // moved.
    if (painted.title != titleRect) {
        painted.title = titleRect;
        if (item->editing && ::IsWindowVisible(m_groupEdit.GetSafeHwnd()))
            m_groupEdit.MoveWindow(&titleRect);
    }
}

// --- hit tests -----------------------------------------------------------------

bool CContactListCtrl::IsOverIcon(int x, int y, CRect TPainted::*icon) const
{
    // The member pointer selects which rectangle of the item under the point is tested, so both
    // icon tests share this code. An empty rectangle means the icon was not drawn.
    const TItem* item = HitTest(CPoint(x, y));
    if (!item)
        return false;
    const CRect& rect = item->Painted().*icon;
    // PtInRect leaves out the right and bottom edges, so the SMS and chat rectangles, which share
    // an edge, never both answer.
    return !rect.IsRectEmpty() && rect.PtInRect(CPoint(x, y));
}

bool CContactListCtrl::IsOverSmsIcon(int x, int y) const
{
    return IsOverIcon(x, y, &TPainted::smsIcon);
}

bool CContactListCtrl::IsOverChatIcon(int x, int y) const
{
    return IsOverIcon(x, y, &TPainted::chatIcon);
}

// Finds which number's rectangle in the open detail area holds the point. The number is optional
// and is written only on a hit; after a miss the caller's string is unchanged.
bool CContactListCtrl::IsOverNumberRect(int x, int y, CRect (TDetailRects::*rects)[kNumberCount],
                                        CString* number) const
{
    const TItem* item = HitTest(CPoint(x, y));
    if (!item || !item->expanded || !item->data || !item->Painted().detail) // not painted open yet
        return false;
    for (int i = 0; i < kNumberCount; ++i) {
        const CRect& rect = ((*item->Painted().detail).*rects)[i];
        if (!rect.IsRectEmpty() && rect.PtInRect(CPoint(x, y))) {
            if (number)
                *number = CString(item->data->numbers.Get(i));
            return true;
        }
    }
    return false;
}

bool CContactListCtrl::IsOverNumberCallIcon(int x, int y, CString* number) const
{
    return IsOverNumberRect(x, y, &TDetailRects::numberLinks, number);
}

bool CContactListCtrl::IsOverPhoneToPhoneIcon(int x, int y, CString* number) const
{
    return IsOverNumberRect(x, y, &TDetailRects::phoneToPhoneIcons, number);
}

// --- drag cursor ----------------------------------------------------------------

void CContactListCtrl::CreateDragCursor()
{
    // With nothing selected the cursor made before stays in place.
    const int count = GetSelectedCount();
    if (count == 0)
        return;
    const CString label =
        count > 1 ? ContactsPaneText(IDS_MULTIPLE_ITEMS) : GetItemTitle(GetFirstSelectedAll());
    HDC window = ::GetDC(m_hWnd);
    HGDIOBJ oldFont = ::SelectObject(window, m_font.m_hObject);
    const CSize size = TextSize(window, label);
    HDC dc = ::CreateCompatibleDC(window);
    // An empty title can measure zero, and the bitmap needs at least one pixel each way.
    HBITMAP bitmap = ::CreateCompatibleBitmap(window, std::max(1, static_cast<int>(size.cx)),
                                              std::max(1, static_cast<int>(size.cy)));
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    // The label was measured in the window's DC and is drawn in this one, so both need the same
    // font or the text would not fit the bitmap.
    HGDIOBJ oldMemFont = ::SelectObject(dc, m_font.m_hObject);
    const CRect all(0, 0, size.cx, size.cy);
    // The same colour goes to CColorCursor::Create as the mask, so it marks the pixels that are
    // not label.
    FillRect(dc, all, kMaskColour);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, kDragLabelText);
    DrawTextIn(dc, label, all, DT_NOPREFIX | DT_END_ELLIPSIS | DT_SINGLELINE);
    ::SelectObject(dc, oldMemFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteDC(dc);
    ::SelectObject(window, oldFont);
    ::ReleaseDC(m_hWnd, window);
    if (m_dragCursor)
        ::DestroyCursor(m_dragCursor);
    // The bitmap is out of its DC by now. The hot spot is the label's middle: 40, 7 for a label of
    // 80 by 14.
    m_dragCursor = CColorCursor::Create(bitmap, kMaskColour, size.cx / 2, size.cy / 2);
    ::DeleteObject(bitmap);
}
