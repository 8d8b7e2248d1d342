/*
 * Keeps one card per active call in a skinned list, paints the cards and reports selection changes
 * to the parent window. AddCall returns a card pointer that the setters take; each setter first
 * checks that the card is still in the list, stores the value and invalidates only the part of the
 * card that shows it. CalcItemRects is the one source of the layout for both painting and
 * invalidation. The base class holds the rows, and this class adds the call data, fonts, link
 * handling and drag cursor.
 */
#include "panes/ActiveCallListCtrl.h"

#include "controls/SmallControls.h"
#include "panes/CallCardTexts.h"
#include "framework/Dc.h"
#include "skin/SkinControls.h"
#include "skin/SkinFormat.h"

#include <algorithm>

namespace {

// DT_NOPREFIX shows an ampersand in a name as it is instead of underlining the letter after it.
constexpr UINT kTextFlags = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
// The dragged card's title on the drag cursor; magenta is cut out.
constexpr COLORREF kDragText = 0x646464;
constexpr COLORREF kDragKey = 0xFF00FF;

// lf is a copy, so the changes do not reach the caller's font. Weight 0 keeps the weight of lf.
// The old font is deleted first because the same CFont is filled again when the fonts are rebuilt.
// With lfHeight -12, a delta of -2 gives -14 and a delta of 2 gives -10.
void MakeFont(CFont& font, LOGFONTA lf, int heightDelta, int weight)
{
    lf.lfHeight += heightDelta;
    if (weight != 0)
        lf.lfWeight = weight;
    font.DeleteObject();
    font.CreateFontIndirect(&lf);
}

CWnd* MakeSkinnedList()
{
    return new CActiveCallListCtrl;
}

} // namespace

CActiveCallListCtrl::CActiveCallListCtrl() : CSkinCardListCtrl(kClassName, kItemHeight, "activecalllist")
{
    // By now the font members are constructed and virtual calls reach this class; neither was so
    // while the base constructor ran.
    RebuildFonts();
}

CActiveCallListCtrl::~CActiveCallListCtrl()
{
    // Clears the cards while the members of this class still exist: the html objects were handed
    // the handle of m_linkFont at painting, and the base class is destroyed only after the fonts.
    RemoveAll();
}

void CActiveCallListCtrl::InstallSkinMaker()
{
    SetSkinControlMaker(kSkinActiveCallList, &MakeSkinnedList);
}

void CActiveCallListCtrl::MakeFonts(const LOGFONTA& lf)
{
    // lfHeight is negative: -2 makes the title taller, +2 the lines smaller
    MakeFont(m_titleFont, lf, -2, 800);
    MakeFont(m_line2Font, lf, 2, 0);
    MakeFont(m_line3Font, lf, 2, 0);
    MakeFont(m_line4Font, lf, 2, 0);
    MakeFont(m_line5Font, lf, 2, 0);
    MakeFont(m_linkFont, lf, 2, 0);
    MakeFont(m_durationFont, lf, 0, 0);
    MakeFont(m_timeFont, lf, 0, 0);
}

void CActiveCallListCtrl::OnListReady()
{
    // Until these are loaded, AddCall gives a card no picture and PaintRows leaves out the badge;
    // a card added earlier does not get the default picture afterwards.
    m_heldBadge.LoadFromResource(kHeldBadge, "PNG");
    m_defaultPicture.LoadFromResource(kDefaultPicture, "PNG");
}

// --- cards

CActiveCallListCtrl::TCall* CActiveCallListCtrl::AddCall(int32_t callId)
{
    auto card = std::make_unique<TCall>();
    card->callId = callId;
    card->html = CreateHtmlText();
    if (m_defaultPicture.IsLoaded())
        card->picture.CopyFrom(m_defaultPicture);
    // Taken before the move, which leaves card empty. The list owns the card from then on, so the
    // returned pointer is good only until the card is removed. AddCall does not look for an
    // existing card with the same id.
    TCall* raw = card.get();
    AppendRow(std::move(card));
    return raw;
}

// Gives the first card with this id, so a second card under the same id would be out of reach
// until the first is removed.
CActiveCallListCtrl::TCall* CActiveCallListCtrl::FindCall(int32_t callId) const
{
    for (int i = 0; i < RowCount(); ++i) {
        if (GetItemAt(i)->callId == callId)
            return GetItemAt(i);
    }
    return nullptr;
}

void CActiveCallListCtrl::RemoveCall(int32_t callId)
{
    // For an unknown id FindCall gives nullptr, which is passed on as it is, so EraseRow has to
    // accept it.
    EraseRow(FindCall(callId));
}

void CActiveCallListCtrl::RemoveAll()
{
    ClearRows();
}

CActiveCallListCtrl::TCall* CActiveCallListCtrl::GetItemAt(int index) const
{
    // The cast is unchecked and holds because AddCall appends nothing but TCall rows; a row of
    // another type would break it.
    return static_cast<TCall*>(RowAt(index));
}

int CActiveCallListCtrl::IndexOf(const TCall* card) const
{
    return RowIndex(card);
}

// The pointer to member picks which rectangle of the layout to repaint. Nothing happens before the
// window exists or when the card is not in the list, so texts can be set before the window is
// created. The background is not erased first.
void CActiveCallListCtrl::InvalidatePart(const TCall* card, CRect TRects::*part)
{
    TRects rects;
    if (m_hWnd != nullptr && GetItemRects(card, &rects))
        InvalidateRect(&(rects.*part), FALSE);
}

// Returns true only when the text really changed, so an unchanged duration or title causes no
// repaint. The order of the test matters: the list is searched by pointer first, and only a card
// found there is dereferenced.
bool CActiveCallListCtrl::SetText(TCall* card, CString TCall::*field, CRect TRects::*part,
                                  const CString& text)
{
    // a card that left the list is not written to: the pointer may be stale
    if (IndexOf(card) < 0 || card->*field == text)
        return false;
    card->*field = text;
    InvalidatePart(card, part);
    return true;
}

void CActiveCallListCtrl::SetTitle(TCall* card, const CString& text)
{
    SetText(card, &TCall::title, &TRects::title, text);
}

void CActiveCallListCtrl::SetDuration(TCall* card, const CString& text)
{
    SetText(card, &TCall::duration, &TRects::duration, text);
}

void CActiveCallListCtrl::SetTime(TCall* card, const CString& text)
{
    SetText(card, &TCall::time, &TRects::time, text);
}

// The two status lines hold one text broken where the first is full: a
// change of either can move words across, so both are painted again.
void CActiveCallListCtrl::SetStatus1(TCall* card, const CString& text)
{
    if (SetText(card, &TCall::status1, &TRects::status1, text))
        InvalidatePart(card, &TRects::status2);
}

void CActiveCallListCtrl::SetStatus2(TCall* card, const CString& text)
{
    if (SetText(card, &TCall::status2, &TRects::status2, text))
        InvalidatePart(card, &TRects::status1);
}

void CActiveCallListCtrl::SetDetail1(TCall* card, const CString& text)
{
    SetText(card, &TCall::detail1, &TRects::detail1, text);
}

void CActiveCallListCtrl::SetDetail2(TCall* card, const CString& text)
{
    SetText(card, &TCall::detail2, &TRects::detail2, text);
}

void CActiveCallListCtrl::SetLinkLine(TCall* card, const CString& html)
{
    SetText(card, &TCall::linkLine, &TRects::link, html);
}

void CActiveCallListCtrl::SetPicture(TCall* card, const CGdiImage& image)
{
    if (IndexOf(card) < 0)
        return;
    card->picture.CopyFrom(image);
    // a picture that arrives while the call is held is held too
    if (card->held) {
        card->picture.SetGrayscale(true);
        card->picture.SetBrightness(30);
    }
    InvalidatePart(card, &TRects::item);
}

// Does nothing when the state is unchanged. Releasing the call takes both picture effects off
// again. The badge is not part of the picture: PaintRows draws it from card->held at the picture's
// corner, so invalidating the picture rectangle covers both.
void CActiveCallListCtrl::SetHeld(TCall* card, bool held)
{
    if (IndexOf(card) < 0 || card->held == held)
        return;
    card->held = held;
    card->picture.SetGrayscale(held);
    card->picture.SetBrightness(held ? 30 : 0);
    InvalidatePart(card, &TRects::picture);
}

void CActiveCallListCtrl::SetLinkNeedsToken(TCall* card, bool on)
{
    // No repaint: the flag changes only what LinkAt does on a click, not how the card looks.
    if (IndexOf(card) >= 0)
        card->linkNeedsToken = on;
}

// --- selection

void CActiveCallListCtrl::Notify(UINT code, const TRow* row)
{
    if (m_hWnd == nullptr)
        return;
    HWND parent = ::GetParent(m_hWnd);
    if (parent == nullptr)
        return;
    // Both callers' cases, a card and no card, go through here, so row may be null.
    const auto* card = static_cast<const TCall*>(row);
    NMLISTVIEW note{};
    note.hdr.hwndFrom = m_hWnd;
    note.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    note.hdr.code = code;
    note.iItem = IndexOf(card);
    note.iSubItem = 0;
    // The new state is LVIS_SELECTED even when there is no card; the parent tells the two cases
    // apart by lParam, which is the call id or -1. For other codes the state fields and lParam
    // stay zero.
    if (code == LVN_ITEMCHANGED) {
        note.uNewState = LVIS_SELECTED;
        note.uOldState = 0;
        note.uChanged = LVIF_STATE;
        note.lParam = card != nullptr ? card->callId : -1;
    }
    ::SendMessageA(parent, WM_NOTIFY, note.hdr.idFrom, reinterpret_cast<LPARAM>(&note));
}

// --- geometry

CActiveCallListCtrl::TRects CActiveCallListCtrl::CalcItemRects(const CRect& r)
{
    TRects out;
    out.item = r;
    // the picture column ends at x 70 of the client, whatever the card's left edge
    out.picture = CRect(r.left, r.top, 70, r.bottom);
    // The right margin of 95 keeps the title clear of the times: a card from x 0 to 300 gives it x
    // 70 to 205. Below it, five lines of 12 pixels follow one another from top + 23 to top + 83.
    out.title = CRect(r.left + 70, r.top + 5, r.right - 95, r.top + 23);
    // the lines beside the time and the duration stop short of their column
    const int besideTimes = r.right - kTimeColumnWidth - kTimeColumnGap;
    out.status1 = CRect(r.left + 70, r.top + 23, besideTimes, r.top + 35);
    out.status2 = CRect(r.left + 70, r.top + 35, besideTimes, r.top + 47);
    out.detail1 = CRect(r.left + 70, r.top + 47, besideTimes, r.top + 59);
    out.detail2 = CRect(r.left + 70, r.top + 59, r.right - 95, r.top + 71);
    out.link = CRect(r.left + 70, r.top + 71, r.right - 95, r.top + 83);
    // Time and duration share the right-hand column and meet at half height: on a card 90 high,
    // the time ends and the duration begins at top + 45. PaintRows aligns the time to the bottom
    // and the duration to the top, so they stand close together at the middle.
    const int half = (r.bottom - r.top) / 2;
    out.time = CRect(r.right - kTimeColumnWidth, r.top, r.right - 5, r.bottom - half);
    out.duration = CRect(r.right - kTimeColumnWidth, r.top + half, r.right - 5, r.bottom);
    return out;
}

bool CActiveCallListCtrl::GetItemRects(const TCall* card, TRects* rects) const
{
    // On failure *rects is left untouched, so a caller must check the result before using it.
    const int index = IndexOf(card);
    if (index < 0)
        return false;
    *rects = CalcItemRects(ItemRect(index));
    return true;
}

CActiveCallListCtrl::TCall* CActiveCallListCtrl::HitTest(CPoint client) const
{
    return static_cast<TCall*>(HitRow(client));
}

// --- painting

void CActiveCallListCtrl::PaintRows(CDC& dc, const CRect&)
{
    // The font that was selected is kept and put back at the end, because a font must not be
    // deleted while a device context still has it selected.
    HGDIOBJ oldFont = dc.SelectObject(m_titleFont.m_hObject);
    for (int i = 0; i < GetCount(); ++i) {
        TCall& card = *GetItemAt(i);
        const TRects r = CalcItemRects(ItemRect(i));
        // The selection fill comes first, since it covers the whole card and would paint over
        // anything drawn before it.
        if (card.selected)
            dc.FillSolidRect(r.item, SelectedBackColor());
        dc.SetTextColor(RowTextColor(card));
        if (card.focused)
            dc.DrawFocusRect(&r.item);
        const int middle = r.item.top + (r.item.bottom - r.item.top) / 2;
        // A band 70 high around the card's middle, shrunk by 10 on each side: with the card's left
        // edge at 0, the picture is 50 by 50 at x 10 to 60.
        CRect picture(r.picture.left, middle - 35, r.picture.right, middle + 35);
        picture.DeflateRect(10, 10);
        if (card.picture.IsLoaded())
            card.picture.Draw(&dc, picture);
        if (card.held && m_heldBadge.IsLoaded()) {
            const int w = static_cast<int>(m_heldBadge.GetWidth());
            const int h = static_cast<int>(m_heldBadge.GetHeight());
            const CRect badge(picture.right - w, picture.bottom - h, picture.right, picture.bottom);
            dc.FillSolidRect(badge, 0xFFFFFF);
            m_heldBadge.Draw(&dc, badge);
        }
        // the status breaks between words where line 2 is full, not mid-word
        CString status1 = card.status1, status2 = card.status2;
        dc.SelectObject(m_line2Font.m_hObject);
        FitStatusLines(status1, status2, r.status1.Width(), [&dc](const CString& text) {
            CRect size(0, 0, 0, 0);
            dc.DrawText(text, &size, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            return size.Width();
        });
        const struct
        {
            CFont* font;
            const CString* text;
            CRect rect;
            UINT flags;
        } lines[] = {{&m_titleFont, &card.title, r.title, DT_VCENTER},
                     {&m_durationFont, &card.duration, r.duration, DT_TOP},
                     {&m_timeFont, &card.time, r.time, DT_BOTTOM},
                     {&m_line2Font, &status1, r.status1, DT_VCENTER},
                     {&m_line3Font, &status2, r.status2, DT_VCENTER},
                     {&m_line4Font, &card.detail1, r.detail1, DT_VCENTER},
                     {&m_line5Font, &card.detail2, r.detail2, DT_VCENTER}};
        for (const auto& line : lines) {
            dc.SelectObject(line.font->m_hObject);
            CRect rect = line.rect;
            dc.DrawText(*line.text, &rect, kTextFlags | line.flags);
        }
        dc.SelectObject(m_linkFont.m_hObject);
        CRect link = r.link;
        if (card.html) {
            // given at every paint: a skin may have made the fonts again
            card.html->SetFont(static_cast<HFONT>(m_linkFont.m_hObject));
            card.html->DrawHtml(&dc, card.linkLine, link, DT_SINGLELINE);
        }
    }
    dc.SelectObject(oldFont);
}

// --- input

bool CActiveCallListCtrl::LinkAt(CPoint point, TRow** row, bool open)
{
    // *row is set to the card under the point even when no link is there. A link that needs a
    // token is still reported as hit, but it is not opened here, since the second argument is then
    // false; the caller has to deal with it.
    TCall* hit = HitTest(point);
    *row = hit;
    return hit != nullptr && hit->html && hit->html->HitTestLink(point, open && !hit->linkNeedsToken);
}

// Draws the card's title into a bitmap and makes a cursor of it, with the hot spot at its centre:
// a title of 80 by 14 pixels gives 40, 7. An empty title has no width and gives nullptr. The
// cursor is not kept here; it passes to the caller.
HCURSOR CActiveCallListCtrl::MakeDragCursor(const TRow* row)
{
    const auto* card = static_cast<const TCall*>(row);
    HCURSOR cursor = nullptr;
    CClientDC screen(this);
    CDC memory;
    memory.CreateCompatibleDC(&screen);
    HGDIOBJ oldFont = memory.SelectObject(m_titleFont.m_hObject);
    CRect size(0, 0, 0, 0);
    memory.DrawText(card->title, &size, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    if (size.Width() > 0 && size.Height() > 0) {
        CBitmap bitmap;
        // Made to match the screen, not the memory context, which starts with a monochrome bitmap
        // and would yield one without colours.
        bitmap.CreateCompatibleBitmap(&screen, size.Width(), size.Height());
        HGDIOBJ oldBitmap = memory.SelectObject(bitmap.m_hObject);
        // Everything the letters do not cover must have the key colour to be cut out, so the
        // background is filled first and the text is drawn transparently over it.
        memory.FillSolidRect(size, kDragKey);
        memory.SetBkMode(TRANSPARENT);
        memory.SetTextColor(kDragText);
        memory.DrawText(card->title, &size, DT_SINGLELINE | DT_NOPREFIX);
        // The bitmap is taken out of the memory context before the cursor is made, as GDI wants a
        // bitmap that other calls read not to be selected in a context.
        memory.SelectObject(oldBitmap);
        cursor = CColorCursor::Create(static_cast<HBITMAP>(bitmap.m_hObject), kDragKey, size.Width() / 2,
                                      size.Height() / 2);
    }
    memory.SelectObject(oldFont);
    return cursor;
}
