/*
 * Changes the selection, focus, expansion and drop marks, which are flags on the items, and finds
 * items for keyboard moves, type-ahead and drops. Much of it runs through ForEachItem, whose
 * callback returns false to go on and true to stop at an item. State changes found during a walk
 * are collected and reported through NotifyState once it has ended, while OnItemChanged is called
 * inside the walk. Two mark counters let clearing the selection or focus skip the walk when there
 * is nothing to clear. The icon choice at the end only reads an item.
 */
#include "panes/ContactListModel.h"

#include "contacts/PhoneNumbers.h"
#include "panes/ContactsPaneRes.h"
#include "panes/PresenceLook.h"

#include <algorithm>

// What the user does with the list: selection, focus, expansion, moving
// through the items, type-ahead, drop targets and the presence icon.

// --- selection, focus and expansion --------------------------------------------

void CContactListModel::NotifyState(TItem* item, bool wasExpanded, bool wasSelected)
{
    // Takes the new state from the item and the old one from the caller, so the flags must be
    // changed before the call.
    OnItemState(item, wasExpanded, item->expanded, wasSelected, item->selected);
}

// Only a real change is counted and reported; selecting a selected item again sends no notice. A
// null item with clearOthers simply clears the list's selection.
void CContactListModel::SelectItem(TItem* item, bool clearOthers, bool redraw)
{
    // The item itself keeps its selection: clearing it first would tell the
    // owner of a deselection and a selection that never happened.
    if (clearOthers)
        ClearSelectionExcept(item);
    if (item && !item->selected) {
        item->selected = true;
        ++m_selectionMarks;
        NotifyState(item, item->expanded, false);
    }
    if (redraw)
        OnRepaint();
}

void CContactListModel::DeselectItem(TItem* item, bool redraw)
{
    if (item && item->selected) {
        item->selected = false;
        // m_selectionMarks is not lowered here. It may then exceed the number of selected items,
        // which costs the next clear a walk but leaves no selection behind.
        NotifyState(item, item->expanded, true);
    }
    if (redraw)
        OnRepaint();
}

void CContactListModel::ClearSelection()
{
    ClearSelectionExcept(nullptr);
}

void CContactListModel::ClearSelectionExcept(const TItem* keep)
{
    // the filter's first key clears the selection: no walk of thousands of
    // rows when nothing can be marked
    if (m_selectionMarks == 0 && m_focusMarks == 0)
        return;
    bool changed = false;
    std::vector<TItem*> deselected;
    ForEachItem(
        [&](TWalkState& s) {
            // Focus goes from every item, the kept one included, so a caller that wants a focus
            // must set it after clearing.
            if (s.item->focused) {
                s.item->focused = false;
                changed = true;
            }
            if (s.item->selected && s.item != keep) {
                s.item->selected = false;
                deselected.push_back(s.item);
            }
            return false;
        },
        false, nullptr, nullptr, true);
    m_focusMarks = 0;
    m_selectionMarks = keep && keep->selected ? 1 : 0;
    // notified after the walk: the owner may read the list in its handler
    for (TItem* item : deselected)
        NotifyState(item, item->expanded, true);
    if (changed || !deselected.empty())
        OnRepaint();
}

// Leaves the focus on this item alone, or on none for null. The walk reports just the items whose
// flag changes, normally the old holder and the new one.
void CContactListModel::SetFocusItem(TItem* item, bool /*redraw*/)
{
    if (!item && m_focusMarks == 0)
        return;
    m_focusMarks = item ? 1 : 0;
    ForEachItem(
        [&](TWalkState& s) {
            const bool focus = s.item == item;
            if (s.item->focused != focus) {
                s.item->focused = focus;
                OnItemChanged(s.item);
            }
            return false;
        },
        false, nullptr, nullptr, true);
}

// Opens an item if the click kind fits it, then closes the details of all other contacts, so that
// at most one is open. Groups are left open. A null item passes the test too and only closes
// details.
void CContactListModel::ExpandItem(TItem* item, bool groupClick, bool detailClick, bool redraw)
{
    const bool acts =
        !item || (IsGroupKind(item->kind) && groupClick) || (IsContactKind(item->kind) && detailClick);
    if (!acts)
        return;
    if (item && !item->expanded) {
        item->expanded = true;
        NotifyState(item, false, item->selected);
    }
    std::vector<TItem*> closed;
    ForEachItem(
        [&](TWalkState& s) {
            if (s.item != item && IsContactKind(s.item->kind) && s.item->expanded) {
                s.item->expanded = false;
                closed.push_back(s.item);
            }
            return false;
        },
        false, nullptr, nullptr, true);
    for (TItem* other : closed)
        NotifyState(other, true, other->selected);
    // Opening and closing change row heights, so the layout is marked as changed before the
    // repaint.
    LayoutChanged();
    if (redraw)
        OnRepaint();
}

void CContactListModel::CollapseItem(TItem* item, bool redraw)
{
    if (item && item->expanded) {
        item->expanded = false;
        NotifyState(item, true, item->selected);
    }
    LayoutChanged();
    if (redraw)
        OnRepaint();
}

void CContactListModel::CollapseAllDetails()
{
    // A null item passes ExpandItem's test whatever the click flags are, and no open contact is
    // spared.
    ExpandItem(nullptr, false, false, true);
}

// The flat list is searched in its order, hidden items are passed over and its end gives null. The
// tree is followed as displayed, into an open group and then on to the siblings, without looking
// at the visible flag.
CContactListModel::TItem* CContactListModel::GetNextItem(const TItem* item, bool skipChildren) const
{
    const TItemList& shown = *m_shown;
    if (IsFlatListShown()) {
        auto it = item ? std::find(shown.begin(), shown.end(), item) : shown.begin();
        if (item && it != shown.end())
            ++it;
        for (; it != shown.end(); ++it)
            if ((*it)->visible)
                return *it;
        return nullptr;
    }
    if (!item)
        return shown.empty() ? nullptr : shown.front();
    // skipChildren is what lets the climb below step over a group: after the last child of A the
    // call for A must yield the group behind it, not A's first child again.
    if (IsGroupKind(item->kind) && item->expanded && !item->children.empty() && !skipChildren)
        return item->children.front();
    TItem* parent = GetParentItem(item);
    const TItemList& siblings = parent ? parent->children : m_root;
    auto it = std::find(siblings.begin(), siblings.end(), item);
    if (it != siblings.end() && it + 1 != siblings.end())
        return *(it + 1);
    // the last child: the group's next; the last top-level item wraps to the first
    return GetNextItem(parent, true);
}

// The reverse of GetNextItem, but without wrapping: before a group's first child comes the group,
// and before the first top-level item comes null.
CContactListModel::TItem* CContactListModel::GetPrevItem(const TItem* item, bool skipChildren) const
{
    const TItemList& shown = *m_shown;
    if (IsFlatListShown()) {
        auto it = item ? std::find(shown.rbegin(), shown.rend(), item) : shown.rbegin();
        if (item && it != shown.rend())
            ++it;
        for (; it != shown.rend(); ++it)
            if ((*it)->visible)
                return *it;
        return nullptr;
    }
    if (!item)
        return shown.empty() ? nullptr : shown.back();
    TItem* parent = GetParentItem(item);
    const TItemList& siblings = parent ? parent->children : m_root;
    auto it = std::find(siblings.begin(), siblings.end(), item);
    if (it == siblings.end() || it == siblings.begin())
        return parent;
    TItem* prev = *(it - 1);
    // Goes down to the last item displayed above: if the group before is open with a1 and a2, the
    // result is a2, and if a2 were itself an open group its last child.
    while (!skipChildren && IsGroupKind(prev->kind) && prev->expanded && !prev->children.empty())
        prev = prev->children.back();
    return prev;
}

CContactListModel::TItem* CContactListModel::GetGroupOf(const TItem* item) const
{
    return item ? GetParentItem(item) : nullptr;
}

// Selects from the focused item to p, in either direction, among p's siblings only; a focus in
// another group does not count as an anchor.
void CContactListModel::SelectRange(TItem* p, bool keepOthers)
{
    // Read before ClearSelection, which takes the focus away along with the selection.
    TItem* anchor = GetFocusedItem();
    if (!keepOthers)
        ClearSelection();
    if (!p)
        return;
    TItem* parent = GetParentItem(p);
    const TItemList& list = parent ? parent->children : *m_shown;
    // Without an anchor in this list (none, or the anchor is p itself) the
    // range runs from the top of the list to p.
    const bool anchorHere =
        anchor && anchor != p && std::find(list.begin(), list.end(), anchor) != list.end();
    bool inRange = !anchorHere;
    for (TItem* item : list) {
        // Either end may come first. In a, b, c, d with the anchor on d and p on b, b opens the
        // range, c is added and d closes it. Without an anchor the range is open from the start
        // and only p ends it.
        const bool end = item == p || (anchorHere && item == anchor);
        if (!inRange && end) {
            inRange = true;
            SelectItem(item, false, false);
            continue;
        }
        if (inRange) {
            SelectItem(item, false, false);
            if (end)
                break;
        }
    }
    // The focus moves to p, so a following range starts from there.
    SetFocusItem(p, false);
    OnRepaint();
}

// --- type-ahead ----------------------------------------------------------------

CContactListModel::TItem* CContactListModel::TypeAhead(char ch)
{
    // one letter pressed again cycles through the items that start with it
    if (!(m_typeAhead.GetLength() == 1 && m_typeAhead[0] == ch))
        m_typeAhead.AppendChar(ch);
    // The typed text grows with each call, "a" then "an", except for a single letter repeated.
    // Nothing here empties it.
    const CString prefix = m_typeAhead;
    TItem* start = GetFirstSelectedItem();
    auto matches = [&prefix](const TItem* item) {
        return item->data && item->data->title.GetLength() >= prefix.GetLength() &&
               item->data->title.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
    };
    // With a selection the search begins behind the selected item, which is how a repeated letter
    // moves on.
    bool passed = start == nullptr;
    TWalkState state;
    bool found = ForEachItem(
        [&](TWalkState& s) {
            if (!passed) {
                passed = s.item == start;
                return false;
            }
            // An item without height is not on display and cannot be found.
            return s.rect.Height() > 0 && matches(s.item);
        },
        true, &state);
    // Starts again from the top: with Adam, Anna and Bob listed and Anna selected, "a" finds
    // nothing behind her and comes round to Adam. Without a selection the first walk has already
    // covered the list.
    if (!found && start)
        found =
            ForEachItem([&](TWalkState& s) { return s.rect.Height() > 0 && matches(s.item); }, true, &state);
    return found ? state.item : nullptr;
}

// --- drag and drop -------------------------------------------------------------

CContactListModel::TItem* CContactListModel::DropTargetFor(TItem* item) const
{
    // A contact stands for the group it is in. One at the top level gives null, which
    // UpdateDropHighlight reads as the top level itself.
    if (!item)
        return nullptr;
    return IsGroupKind(item->kind) ? item : GetParentItem(item);
}

// Marks where a drop would land and returns whether any item is marked. For a drag from A,
// hovering over B marks B and its children, over A nothing, and over the top level the items
// there.
bool CContactListModel::UpdateDropHighlight(TItem* target, TItem* sourceGroup)
{
    // Gathered in a walk of its own, because the marking needs the whole selection before it looks
    // at the first item.
    std::vector<const TItem*> dragged;
    ForEachItem(
        [&dragged](TWalkState& s) {
            if (s.item->selected)
                dragged.push_back(s.item);
            return false;
        },
        false, nullptr, nullptr, true);
    auto isDragged = [&](const TItem* item, const TItem* parent) {
        // A dragged group rules out its direct children as well as itself, so it is not offered
        // its own content as a target.
        for (const TItem* d : dragged)
            if (d == item || (d == parent && IsGroupKind(d->kind)))
                return true;
        return false;
    };
    bool any = false;
    ForEachItem(
        [&](TWalkState& s) {
            bool mark = false;
            // A null target is the top level, which is a destination only for something that comes
            // out of a group.
            if (!target)
                mark = s.parent == nullptr && sourceGroup != nullptr;
            else if (target->kind == kKindGroup && target != sourceGroup)
                mark = s.item == target || s.parent == target;
            // the most-used group and its entries are never a place to drop on
            if (s.item->kind == kKindMostUsedGroup || s.item->kind == kKindMostUsedEntry)
                mark = false;
            if (mark && isDragged(s.item, s.parent))
                mark = false;
            // Unchanged items are not reported, so moving the mouse within one target repaints
            // nothing.
            if (s.item->dropHighlighted != mark) {
                s.item->dropHighlighted = mark;
                OnItemChanged(s.item);
            }
            any = any || mark;
            return false;
        },
        false, nullptr, nullptr, true);
    return any;
}

// --- presence icon -------------------------------------------------------------

CContactListModel::TPresenceIcon CContactListModel::PresenceIcon(const TItem* item)
{
    // An item without data keeps the icon as constructed; DrawContact draws a face or overlay only
    // when its id is not zero.
    TPresenceIcon icon;
    if (!item || !item->data)
        return icon;
    const TItemData& d = *item->data;
    auto user = [&icon, &d]() {
        icon.face = IsPresent(d.status) ? IDP_FACE_YELLOW : IDP_FACE_GREY;
        // a contact who is there carries the mark the status bar shows for the same presence
        if (IsPresent(d.status)) {
            // The look is used without a test, so each status that IsPresent accepts must have an
            // entry in the presence table.
            icon.overlay = FindPresenceLook(d.status)->listOverlay;
            return;
        }
        switch (d.status) {
        case 8:
            icon.overlay = IDP_OVERLAY_SIP;
            break;
        case 100:
        case 101:
            icon.overlay = IDP_OVERLAY_SPECIAL;
            break;
        default:
            // The callable face is reached only by a contact who is not present and has none of
            // the statuses above; those keep the grey face with their own overlay.
            if (d.hasCallableNumber)
                icon.face = IDP_FACE_GREEN_CALLABLE;
            else
                icon.overlay = IDP_OVERLAY_NONE_RING;
            break;
        }
    };
    const bool hasNumbers = d.numbers.Any();
    if (item->kind == kKindContact) {
        switch (d.contactType) {
        case 2:
            icon.face = IDP_FACE_PHONE;
            break;
        case 3:
            icon.face = hasNumbers ? IDP_CARD : IDP_CARD_NO_NUMBER;
            break;
        case 1:
            // Decided by the user name before the status is looked at, so this contact has the
            // same icon whatever its presence.
            if (IsEchoTest(d.userName)) {
                icon.face = IDP_FACE_GREEN_CALLABLE;
                icon.overlay = IDP_OVERLAY_TEST;
            } else {
                user();
            }
            break;
        default:
            break;
        }
    } else if (item->kind == kKindMostUsedEntry) {
        // A most-used entry of any type but 1 and 3 gets the callable face, whereas a plain
        // contact of an unknown type gets no icon.
        if (d.contactType == 1)
            user();
        else if (d.contactType == 3)
            icon.face = hasNumbers ? IDP_CARD : IDP_CARD_NO_NUMBER;
        else
            icon.face = IDP_FACE_GREEN_CALLABLE;
    }
    return icon;
}
