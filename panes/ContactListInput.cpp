/*
 * Turns mouse, wheel, key and timer input into selection, opening and closing of rows, scrolling,
 * drops on groups and notices to the owner. A press stores its point; moving far enough from it
 * starts a drag, and the release either drops the selected items or counts as a click if both
 * points hit the same item. Opening a group under the pointer, scrolling near an edge and
 * forgetting typed letters run on timers served by OnTimer. Wheel turns and paging keys are posted
 * as WM_VSCROLL messages instead of scrolling directly.
 */
#include "panes/ContactListCtrl.h"

#include "app/ProgramHelpers.h"
#include "app/SystemHelpers.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneTexts.h"

#include <cstdlib>
#include <vector>

// The list's input: clicks, drags onto groups, scrolling, keys and typing
// ahead, and the timers they set.

// --- input ---------------------------------------------------------------------

void CContactListCtrl::SelectOnly(TItem* item, bool openDetail)
{
    // Null does nothing, so OnChar can pass on what TypeAhead found without testing it.
    if (!item)
        return;
    SelectItem(item, true, false);
    SetFocusItem(item, false);
    if (openDetail && IsContactKind(item->kind))
        ExpandItem(item, false, true, false);
    // Comes after the expansion, because an opened detail area changes the height that has to fit.
    EnsureVisible(item);
    Invalidate(FALSE);
}

void CContactListCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    // A press outside the edits commits the rename. This comes before the hit test, as the owner
    // may change the list when it receives the name.
    EndRename(true);
    m_mouseDown = point;
    m_buttonDown = true;
    TItem* p = HitTest(point);
    const bool ctrl = (flags & MK_CONTROL) != 0, shift = (flags & MK_SHIFT) != 0;
    // A press on a group while several items are selected toggles the group and returns, leaving
    // the selection alone and taking no capture.
    if (!ctrl && !shift && p && IsGroupKind(p->kind) && GetSelectedCount() > 1) {
        if (p->expanded)
            CollapseItem(p, true);
        else
            ExpandItem(p, true, false, true);
        return;
    }
    // An item already selected is left as it is, so the press can start a drag of the whole
    // selection; if no drag follows, OnLButtonUp narrows the selection to that item.
    if (!ctrl && !shift) {
        if (!p) {
            ClearSelection();
            CollapseAllDetails();
        } else if (!p->selected) {
            SetFocusItem(p, false);
            SelectItem(p, true, true);
        }
    } else if (ctrl && !shift) {
        // Ctrl adds or removes one item, but only within the group of the first selected item;
        // another group brings a message and no change.
        TItem* first = GetFirstSelectedAll();
        if (first && GetGroupOf(p) != GetGroupOf(first)) {
            AppMessageBox(m_hWnd, ContactsPaneText(IDS_SELECT_SAME_GROUP), nullptr, MB_OK);
            return;
        }
        if (p) {
            SetFocusItem(p, false);
            if (p->selected)
                DeselectItem(p, false);
            else
                SelectItem(p, false, false);
        }
    } else {
        SelectRange(p, ctrl);
    }
    // The capture taken below brings the button's release here even when it happens outside the
    // window.
    Invalidate(FALSE);
    ::SetCapture(m_hWnd);
    ::SetFocus(m_hWnd);
}

void CContactListCtrl::OnLButtonUp(UINT flags, CPoint point)
{
    m_buttonDown = false;
    if (m_dragging) {
        // Worked out again from the release point, since the last mouse move may have been
        // elsewhere.
        m_mouseInside = GetListRect().PtInRect(point);
        const bool valid = m_anyDropHighlight && m_mouseInside;
        // Target and validity are read before EndDrag, which clears the highlight they depend on.
        TItem* target = valid ? DropTargetFor(HitTest(point)) : nullptr;
        EndDrag(); // before the capture goes: its loss ends a drag without a drop
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        if (!valid)
            return;
        // A valid drop without a target group is sent as id 0.
        int targetId = target && target->data ? target->data->groupId : 0;
        // The selection is copied before anything is sent: the owner may add, move or delete items
        // while it handles a drop, which would upset a walk in progress.
        std::vector<TItem*> dragged;
        ForEachItem(
            [&dragged](TWalkState& s) {
                if (s.item->selected)
                    dragged.push_back(s.item);
                return false;
            },
            false);
        for (TItem* item : dragged) {
            if (!ContainsItem(item))
                continue; // the owner's handling took it away
            if (item->kind == kKindContact) {
                // Contacts go out as code 6 with their key, groups as code 7 with their id. Both
                // arguments are addresses of locals, good for the length of the call.
                TKeyRecord key = KeyOf(item);
                SendToOwner(6, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&targetId));
            } else if (item->kind == kKindGroup) {
                int id = item->data ? item->data->groupId : -1;
                SendToOwner(7, reinterpret_cast<WPARAM>(&id), reinterpret_cast<LPARAM>(&targetId));
            }
        }
        return;
    }
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    TItem* item = HitTest(point);
    // A press on one item and a release on another is no click.
    if (!item || item != HitTest(m_mouseDown))
        return;
    CString number;
    // The codes are 0 for the SMS icon, 1 for chat, 2 for a number call and 3 for phone to phone;
    // the last two also pass the address of the number.
    auto sendIcon = [&](int which, WPARAM wParam) {
        TKeyRecord key = KeyOf(item);
        SendToOwner(which, wParam, reinterpret_cast<LPARAM>(&key));
    };
    // Press and release must both be over the icon, so sliding off it before letting go cancels
    // the click. The same holds for the three tests after it.
    if (IsOverSmsIcon(point.x, point.y) && IsOverSmsIcon(m_mouseDown.x, m_mouseDown.y)) {
        sendIcon(0, 0);
        return;
    }
    if (IsOverChatIcon(point.x, point.y) && IsOverChatIcon(m_mouseDown.x, m_mouseDown.y)) {
        sendIcon(1, 0);
        return;
    }
    if (IsOverNumberCallIcon(point.x, point.y, &number) &&
        IsOverNumberCallIcon(m_mouseDown.x, m_mouseDown.y, nullptr)) {
        sendIcon(2, reinterpret_cast<WPARAM>(&number));
        return;
    }
    if (IsOverPhoneToPhoneIcon(point.x, point.y, &number) &&
        IsOverPhoneToPhoneIcon(m_mouseDown.x, m_mouseDown.y, nullptr)) {
        sendIcon(3, reinterpret_cast<WPARAM>(&number));
        return;
    }
    // Clicks with Ctrl or Shift did their work on the press and must not be reduced to one item
    // here.
    if ((flags & (MK_CONTROL | MK_SHIFT)) == 0) {
        SelectItem(item, true, false);
        SetFocusItem(item, false);
        // A click on the header opens or closes the item; one in the detail area below it just
        // selects.
        if (item->Painted().header.PtInRect(point)) {
            if (item->expanded)
                CollapseItem(item, false);
            else
                ExpandItem(item, IsGroupKind(item->kind), IsContactKind(item->kind), false);
        }
        EnsureVisible(item);
        Invalidate(FALSE);
    }
}

void CContactListCtrl::OnLButtonDblClk(CPoint point)
{
    EndRename(true);
    TItem* item = HitTest(point);
    // With m_notify set, a double click on these icons raises no NM_DBLCLK, the first click's
    // release having already sent the icon's own notice.
    if (item && m_notify && (IsOverSmsIcon(point.x, point.y) || IsOverChatIcon(point.x, point.y)))
        return;
    NMHDR note{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), static_cast<UINT>(NM_DBLCLK)};
    ::SendMessageA(::GetParent(m_hWnd), WM_NOTIFY, note.idFrom, reinterpret_cast<LPARAM>(&note));
    ::SetFocus(m_hWnd);
}

void CContactListCtrl::OnRButtonDown(CPoint point)
{
    EndRename(true);
    TItem* item = HitTest(point);
    // A right press on an item already selected keeps the whole selection; on another item it
    // selects that one alone, and on empty space it clears everything.
    if (item && !item->selected) {
        SelectItem(item, true, false);
        SetFocusItem(item, false);
        if (IsContactKind(item->kind))
            ExpandItem(item, false, true, false);
        Invalidate(FALSE);
    } else if (!item) {
        ClearSelection();
        CollapseAllDetails();
    }
    ::SetFocus(m_hWnd);
}

void CContactListCtrl::OnMouseMove(UINT flags, CPoint point)
{
    const CRect list = GetListRect();
    const bool inside = list.PtInRect(point);
    // Windows reports a leave once per request, so the flag marks a request as pending and saves
    // asking again on each move.
    if (inside && !m_trackingLeave) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&track);
        m_trackingLeave = true;
    }
    if (inside != m_mouseInside) {
        m_mouseInside = inside;
        Invalidate(FALSE);
    }
    // The button must have gone down in this list, not merely be held while the pointer comes in,
    // and the move must exceed the threshold on at least one axis.
    if ((flags & MK_LBUTTON) && m_buttonDown && !m_dragging &&
        (std::abs(point.x - m_mouseDown.x) > kDragThreshold ||
         std::abs(point.y - m_mouseDown.y) > kDragThreshold) &&
        GetSelectedCount() > 0) {
        m_dragging = true;
        // the group of the item the button went down on: mouse moves coalesce,
        // so the pointer may already be over another item when the drag starts
        m_sourceGroup = GetGroupOf(HitTest(m_mouseDown));
        CreateDragCursor();
        ::SetCapture(m_hWnd);
    }
    if (m_dragging) {
        // Scrolling runs while the pointer is inside a band at an edge and there is something left
        // to scroll. With a top of 40 and a band of b pixels, y from 41 to 39 + b scrolls up.
        const bool up = point.y > list.top && point.y < list.top + kAutoScrollBand && GetScrollPos() > 0;
        const bool down = point.y < list.bottom && point.y > list.bottom - kAutoScrollBand &&
                          GetScrollPos() < GetScrollMaximum();
        StartAutoScroll(true, up);
        StartAutoScroll(false, down);
    }
    TrackDragOver(point);
}

// One timer serves both directions and stops when neither flag is left. An unchanged flag returns
// early: setting the timer anew on each mouse move would keep putting off its tick.
void CContactListCtrl::StartAutoScroll(bool up, bool on)
{
    bool& flag = up ? m_autoScrollUp : m_autoScrollDown;
    if (flag == on)
        return;
    flag = on;
    if (m_autoScrollUp || m_autoScrollDown)
        SetTimer(kAutoScrollTimer, kAutoScrollMs);
    else
        KillTimer(kAutoScrollTimer);
    UpdateDragCursor();
}

void CContactListCtrl::TrackDragOver(CPoint point)
{
    m_dropTarget = nullptr;
    TItem* over = HitTest(point);
    if (over) {
        if (m_dragging) {
            if (IsGroupKind(over->kind)) {
                m_dropTarget = over;
                // Each move over a group restarts the countdown, so the group opens once the
                // pointer has rested for kHoverExpandMs.
                SetTimer(kHoverExpandTimer, kHoverExpandMs);
            } else {
                // Over a contact the drop goes to the group that holds it.
                m_dropTarget = GetGroupOf(over);
                KillTimer(kHoverExpandTimer);
            }
        } else {
            KillTimer(kHoverExpandTimer);
        }
    }
    // Returns false throughout to visit each shown group, since the one the pointer left must lose
    // its mark as well. A repaint is asked for only on a change.
    ForEachItem(
        [&](TWalkState& s) {
            if (IsGroupKind(s.item->kind)) {
                const bool hot = s.rect.PtInRect(point);
                if (hot != s.item->hot) {
                    s.item->hot = hot;
                    Invalidate(FALSE);
                }
            }
            return false;
        },
        true);
    m_anyDropHighlight = m_dragging && UpdateDropHighlight(m_dropTarget, m_sourceGroup);
    UpdateDragCursor();
}

// The first condition that holds picks the cursor: scrolling goes before the drop cursor, and the
// drop cursor needs both a highlighted target and the pointer inside.
void CContactListCtrl::UpdateDragCursor()
{
    if (!m_dragging)
        return;
    HCURSOR cursor;
    if (m_autoScrollUp)
        cursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32655));
    else if (m_autoScrollDown)
        cursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32656));
    else if (m_mouseInside && m_anyDropHighlight && m_dragCursor)
        cursor = m_dragCursor;
    else
        cursor = ::LoadCursorA(nullptr, IDC_NO);
    if (!cursor)
        cursor = ::LoadCursorA(nullptr, IDC_ARROW); // Wine lacks the scroll cursors
    ::SetCursor(cursor);
}

// Ends the dragging state but not the mouse capture, which OnLButtonUp releases afterwards.
void CContactListCtrl::EndDrag()
{
    m_dragging = false;
    m_autoScrollUp = m_autoScrollDown = false;
    KillTimer(kAutoScrollTimer);
    UpdateDropHighlight(nullptr, nullptr);
    m_anyDropHighlight = false;
    Invalidate(FALSE);
}

void CContactListCtrl::OnVScroll(UINT code, int thumb)
{
    ::SetFocus(m_hWnd);
    // Steps are not clamped here: at position 10 with a page of 300, SB_PAGEUP asks for -290 and
    // leaves the limits to SetScrollPos.
    const int pos = GetScrollPos();
    const int page = GetListRect().Height();
    switch (code) {
    case SB_LINEUP:
        if (pos > 0)
            SetScrollPos(pos - kLineHeight);
        break;
    case SB_LINEDOWN:
        if (pos < GetScrollMaximum())
            SetScrollPos(pos + kLineHeight);
        break;
    case SB_PAGEUP:
        if (pos > 0)
            SetScrollPos(pos - page);
        break;
    case SB_PAGEDOWN:
        if (pos < GetScrollMaximum())
            SetScrollPos(pos + page);
        break;
    case SB_TOP:
        SetScrollPos(0);
        break;
    case SB_BOTTOM:
        SetScrollPos(GetScrollMaximum());
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        SetScrollPos(thumb);
        break;
    case SB_ENDSCROLL:
        // The focus went to the list at the top of this method; when the scrolling ends, an open
        // rename gets it back.
        if (::IsWindowVisible(m_groupEdit.GetSafeHwnd()))
            m_groupEdit.SetFocus();
        else if (::IsWindowVisible(m_valueEdit.GetSafeHwnd()))
            m_valueEdit.SetFocus();
        break;
    default:
        break;
    }
}

void CContactListCtrl::OnMouseWheel(short delta)
{
    // -1 is the system setting for a page per notch, and a notch is 120. A delta of 240 posts
    // SB_PAGEUP twice.
    if (m_wheelLines == -1) {
        for (int notch = delta / 120; notch != 0; notch += notch > 0 ? -1 : 1)
            ::PostMessageA(m_hWnd, WM_VSCROLL, notch > 0 ? SB_PAGEUP : SB_PAGEDOWN, 0);
        return;
    }
    // A delta of -120 at 3 lines gives -3, so SB_LINEDOWN is posted three times. A delta worth
    // less than a line, such as 30 at 3 lines, gives 0 and posts nothing.
    const int lines = delta * m_wheelLines / 120;
    for (int i = 0; i < std::abs(lines); ++i)
        ::PostMessageA(m_hWnd, WM_VSCROLL, lines > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
}

// True means the key is used up. fromFilter tells that it was pressed in the filter box rather
// than in the list.
bool CContactListCtrl::OnKeyDown(UINT key, bool fromFilter)
{
    switch (key) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME: {
        const UINT code = key == VK_PRIOR  ? SB_PAGEUP
                          : key == VK_NEXT ? SB_PAGEDOWN
                          : key == VK_END  ? SB_BOTTOM
                                           : SB_TOP;
        ::PostMessageA(m_hWnd, WM_VSCROLL, code, 0);
        return true;
    }
    case VK_F2:
        BeginRename();
        return true;
    case VK_ESCAPE:
        if (!GetFilterText().IsEmpty()) {
            ::SetWindowTextA(m_filterEdit.GetSafeHwnd(), "");
            SetFilterText(CString());
            PositionChildControls();
        }
        // Used up in the filter box but not in the list, where Escape has a further meaning for
        // the window.
        return fromFilter;
    case VK_LEFT:
        CollapseItem(GetFirstSelectedItem(), true);
        return false;
    case VK_RIGHT: {
        TItem* item = GetFirstSelectedItem();
        if (item)
            ExpandItem(item, true, true, true);
        return false;
    }
    case VK_DOWN:
    case VK_UP: {
        // Moves the focus to the list first, so the next arrow key is pressed there.
        if (fromFilter)
            ::SetFocus(m_hWnd);
        TItem* first = GetFirstSelectedItem();
        TItem* next = key == VK_DOWN ? GetNextItem(first, false) : GetPrevItem(first, false);
        if (next) {
            SelectOnly(next, true);
        } else {
            // Past either end the focus goes to the filter box, if it is on, with its text
            // selected. Going up also clears the selection; going down keeps it.
            if (key == VK_UP)
                ClearSelection();
            if (IsFilterBoxOn()) {
                m_filterEdit.SetFocus();
                ::SendMessageA(m_filterEdit.GetSafeHwnd(), EM_SETSEL, 0, -1);
            }
        }
        return true;
    }
    default:
        return false;
    }
}

void CContactListCtrl::OnChar(UINT ch)
{
    if (ch < ' ')
        return;
    // With the filter box on, typing goes there. Its text is selected first, so the posted
    // character replaces the old filter.
    if (IsFilterBoxOn()) {
        m_filterEdit.SetFocus();
        ::SendMessageA(m_filterEdit.GetSafeHwnd(), EM_SETSEL, 0, -1);
        ::PostMessageA(m_filterEdit.GetSafeHwnd(), WM_CHAR, ch, 0);
        return;
    }
    // Each letter restarts the timer, and letters typed before it fires are searched together.
    KillTimer(kTypeAheadTimer);
    TItem* found = TypeAhead(static_cast<char>(ch));
    SetTimer(kTypeAheadTimer, static_cast<UINT>(GetKeyboardRepeatDelay()));
    SelectOnly(found, true);
}

void CContactListCtrl::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTypeAheadTimer:
        // Windows timers repeat until killed, and this one should fire once.
        KillTimer(kTypeAheadTimer);
        ResetTypeAhead();
        break;
    // Asks for the pointer's present place, which may differ from where the timer was set. A tick
    // over a group already open does nothing.
    case kHoverExpandTimer: {
        POINT cursor;
        ::GetCursorPos(&cursor);
        ::ScreenToClient(m_hWnd, &cursor);
        TItem* item = HitTest(cursor);
        if (item && IsGroupKind(item->kind) && !item->expanded)
            ExpandItem(item, true, false, true);
        break;
    }
    case kAutoScrollTimer:
        // A tick left over after the drag just cleans up; otherwise it scrolls one line the way
        // the scroll bar does.
        if (!m_dragging) {
            m_autoScrollUp = m_autoScrollDown = false;
            KillTimer(kAutoScrollTimer);
        } else {
            OnVScroll(m_autoScrollUp ? SB_LINEUP : SB_LINEDOWN, 0);
        }
        break;
    default:
        break;
    }
}

// True tells the caller that the cursor is set. An item being renamed shows no hand over its
// icons.
bool CContactListCtrl::OnSetCursor()
{
    POINT p;
    ::GetCursorPos(&p);
    ::ScreenToClient(m_hWnd, &p);
    if (m_dragging) {
        UpdateDragCursor();
        return true;
    }
    const TItem* item = HitTest(p);
    if (item && !item->editing &&
        (IsOverSmsIcon(p.x, p.y) || IsOverChatIcon(p.x, p.y) || IsOverNumberCallIcon(p.x, p.y, nullptr) ||
         IsOverPhoneToPhoneIcon(p.x, p.y, nullptr))) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
        return true;
    }
    return false;
}
