#include "panes/ContactListModel.h"

#include "contacts/PhoneNumbers.h"
#include "panes/ContactsPaneRes.h"

#include <algorithm>

namespace {

bool IsGroupKind(int kind)
{
    return kind == CContactListModel::kKindGroup || kind == CContactListModel::kKindMostUsedGroup;
}

bool IsContactKind(int kind)
{
    return kind == CContactListModel::kKindContact || kind == CContactListModel::kKindMostUsedEntry;
}

bool IsPresent(int status)
{
    return status >= 3 && status <= 6;
}

CString Upper(CString text)
{
    text.MakeUpper();
    return text;
}

} // namespace

CContactListModel::TItemData::TItemData()
    : lastCallTime(CTime::GetCurrentTime()), lastSmsTime(CTime::GetCurrentTime())
{
    std::fill(std::begin(numberKinds), std::end(numberKinds), -1);
}

CContactListModel::TItem::~TItem()
{
    for (TItem* child : children)
        delete child;
    children.clear();
    Unlink(this);
}

void CContactListModel::Link(TItem* item, TItemData* data)
{
    item->data = data;
    if (data)
        data->items.push_back(item);
}

void CContactListModel::Unlink(TItem* item)
{
    TItemData* data = item->data;
    item->data = nullptr;
    if (!data)
        return;
    auto& items = data->items;
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    if (items.empty())
        delete data;
}

CContactListModel::CContactListModel() = default;

CContactListModel::~CContactListModel()
{
    for (TItem* item : m_root)
        delete item;
}

bool CContactListModel::IsEchoTest(const CString& name)
{
    return name.CompareNoCase("echo123") == 0;
}

// --- filling -------------------------------------------------------------------

CContactListModel::TItem* CContactListModel::AddContactItem(const CString& key, int contactType,
                                                            const CString& title, const CString& first,
                                                            const CString& middle, const CString& last,
                                                            const CString& company)
{
    auto* item = new TItem(kKindContact);
    auto* data = new TItemData;
    data->key = key;
    data->userName = key;
    data->contactType = contactType;
    data->destinationType = contactType;
    data->title = title;
    data->company = company;
    if (IsEchoTest(key)) {
        data->firstName = key;
    } else {
        data->firstName = first;
        data->middleName = middle;
        data->lastName = last;
    }
    Link(item, data);
    m_root.push_back(item);
    m_flat.push_back(item);
    IndexKey(item);
    UpdateFilterMatch(item);
    OnLayoutChanged();
    return item;
}

std::string CContactListModel::KeyIndex(const CString& key)
{
    CString lower = key;
    lower.MakeLower();
    return lower.GetString();
}

void CContactListModel::IndexKey(TItem* item)
{
    if (item->kind != kKindContact || !item->data)
        return;
    std::vector<TItem*>& same = m_keys[KeyIndex(item->data->key)];
    same.push_back(item);
    if (same.size() > 1) {
        // a key given again later keeps the flat list's order
        auto position = [this](const TItem* i) {
            return std::find(m_flat.begin(), m_flat.end(), i) - m_flat.begin();
        };
        std::stable_sort(same.begin(), same.end(),
                         [&](const TItem* a, const TItem* b) { return position(a) < position(b); });
    }
}

void CContactListModel::UnindexKey(TItem* item)
{
    if (item->kind != kKindContact || !item->data)
        return;
    auto it = m_keys.find(KeyIndex(item->data->key));
    if (it == m_keys.end())
        return;
    auto& same = it->second;
    same.erase(std::remove(same.begin(), same.end(), item), same.end());
    if (same.empty())
        m_keys.erase(it);
}

CContactListModel::TItem* CContactListModel::AddGroupItem(int parentId, int groupId, const CString& name,
                                                          bool expanded)
{
    TItem* existing = nullptr;
    if (FindGroupItem(groupId, &existing))
        return nullptr;
    auto* group = new TItem(kKindGroup);
    auto* data = new TItemData;
    data->key = name;
    data->title = name;
    data->groupId = groupId;
    data->parentGroupId = parentId;
    Link(group, data);
    group->expanded = expanded;
    UpdateFilterMatch(group);
    m_root.push_back(group);
    m_groups[groupId] = group;
    for (auto it = m_root.begin(); it != m_root.end();) {
        TItem* item = *it;
        const bool adopt = item != group && item->data &&
                           ((item->kind == kKindContact && item->data->groupId == groupId) ||
                            (item->kind == kKindGroup && item->data->parentGroupId == groupId));
        if (adopt) {
            group->children.push_back(item);
            item->parent = group;
            it = m_root.erase(it);
        } else {
            ++it;
        }
    }
    OnLayoutChanged();
    return group;
}

void CContactListModel::SetItemKey(TItem* item, const CString& text)
{
    if (!item || !item->data)
        return;
    UnindexKey(item);
    item->data->key = text;
    item->data->userName = text;
    IndexKey(item);
    DataChanged(item);
}

void CContactListModel::SetItemFirstName(TItem* item, const CString& text)
{
    if (!item || !item->data || item->data->firstName == text)
        return;
    item->data->firstName = text;
    DataChanged(item);
}

void CContactListModel::SetItemMiddleName(TItem* item, const CString& text)
{
    if (!item || !item->data || item->data->middleName == text)
        return;
    item->data->middleName = text;
    DataChanged(item);
}

void CContactListModel::SetItemLastName(TItem* item, const CString& text)
{
    if (!item || !item->data || item->data->lastName == text)
        return;
    item->data->lastName = text;
    DataChanged(item);
}

void CContactListModel::SetItemCompany(TItem* item, const CString& text)
{
    if (!item || !item->data || item->data->company == text)
        return;
    item->data->company = text;
    DataChanged(item);
}

void CContactListModel::SetItemTitle(TItem* item, const CString& text)
{
    if (!item || !item->data || item->data->title == text)
        return;
    item->data->title = text;
    UpdateFilterMatch(item);
    DataChanged(item);
}

void CContactListModel::SetItemContactType(TItem* item, int type)
{
    if (!item || !item->data || (item->data->contactType == type && item->data->destinationType == type))
        return;
    item->data->contactType = type;
    item->data->destinationType = type;
    DataChanged(item);
}

void CContactListModel::DataChanged(TItem* item)
{
    OnDataChanged(item->data);
}

void CContactListModel::SetItemSpeedDial(TItem* item, const CString& text)
{
    if (!item || !item->data || item->data->speedDial == text)
        return;
    item->data->speedDial = text;
    DataChanged(item);
}

void CContactListModel::SetItemHasMobile(TItem* item, bool value)
{
    if (!item || !item->data || item->data->hasMobile == value)
        return;
    item->data->hasMobile = value;
    DataChanged(item);
}

void CContactListModel::SetItemHasCallableNumber(TItem* item, bool value)
{
    if (!item || !item->data || item->data->hasCallableNumber == value)
        return;
    item->data->hasCallableNumber = value;
    DataChanged(item);
}

void CContactListModel::SetItemOnline(TItem* item, bool value)
{
    if (!item || !item->data || item->data->online == value)
        return;
    item->data->online = value;
    DataChanged(item);
}

void CContactListModel::SetItemFlag(TItem* item, bool value)
{
    if (!item || !item->data || item->data->phoneMark == value)
        return;
    item->data->phoneMark = value;
    DataChanged(item);
}

void CContactListModel::SetItemStatus(TItem* item, int status)
{
    if (!item || !item->data || item->data->status == status)
        return;
    item->data->status = status;
    DataChanged(item);
}

void CContactListModel::SetItemNumber(TItem* item, int index, const CString& number, int kind)
{
    if (!item || !item->data || index < 0 || index >= kNumberCount)
        return;
    TItemData* data = item->data;
    if (data->numbers[index] == number && data->numberKinds[index] == kind)
        return;
    data->numbers[index] = number;
    data->numberKinds[index] = kind;
    if (!number.IsEmpty()) {
        if (kind == 3)
            data->hasMobile = true;
        if (kind == 2 || kind == 4 || kind == 5)
            data->hasCallableNumber = true;
    }
    UpdateFilterMatch(item);
    DataChanged(item);
}

bool CContactListModel::IsInside(const TItem* item, const TItem* ancestor) const
{
    for (const TItem* p = item; p; p = GetParentItem(p))
        if (p == ancestor)
            return true;
    return false;
}

bool CContactListModel::SetItemGroup(TItem* item, int groupId)
{
    if (!item || !item->data)
        return false;
    // A contact records the group it belongs to, a group the group that holds
    // it. A group arrives with its parent id already set, so for a group only
    // the place decides: a subgroup added before the move would stay at the
    // top level otherwise.
    if (item->kind == kKindGroup) {
        item->data->parentGroupId = groupId;
    } else {
        if (item->data->groupId == groupId)
            return false;
        item->data->groupId = groupId;
    }
    TItem* target = nullptr;
    TItemList* targetList = &m_root;
    if (groupId != -1 && FindGroupItem(groupId, &target)) {
        // a group never goes inside itself: server data can name such a loop
        if (item->kind == kKindGroup && IsInside(target, item))
            return false;
        targetList = &target->children;
    } else {
        target = nullptr;
    }
    if (GetParentItem(item) == target && ListHolding(item) == targetList)
        return false;
    TItemList* present = ListHolding(item);
    if (!present)
        return false;
    present->erase(std::find(present->begin(), present->end(), item));
    targetList->insert(targetList->begin(), item);
    item->parent = target;
    OnLayoutChanged();
    return true;
}

// --- finding and reading -------------------------------------------------------

bool CContactListModel::FindItem(const CString& key, int contactType, TItem** out) const
{
    auto it = m_keys.find(KeyIndex(key));
    if (it == m_keys.end())
        return false;
    for (TItem* item : it->second) {
        if (item->data && item->data->contactType == contactType && item->data->key.CompareNoCase(key) == 0) {
            if (out)
                *out = item;
            return true;
        }
    }
    return false;
}

bool CContactListModel::FindGroupItem(int groupId, TItem** out) const
{
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

int CContactListModel::GetItemContactType(const TItem* item) const
{
    return item && item->data ? item->data->contactType : 0;
}

CString CContactListModel::GetItemContactName(const TItem* item) const
{
    return item && item->data ? item->data->key : CString();
}

CString CContactListModel::GetItemTitle(const TItem* item) const
{
    return item && item->data ? item->data->title : CString();
}

CString CContactListModel::GetItemUserName(const TItem* item) const
{
    return item && item->data ? item->data->userName : CString();
}

int CContactListModel::GetItemDestinationType(const TItem* item) const
{
    return item && item->data ? item->data->destinationType : 0;
}

int CContactListModel::GetItemGroupId(const TItem* item) const
{
    return item && item->kind == kKindGroup && item->data ? item->data->groupId : -1;
}

CString CContactListModel::GetItemNumber(const TItem* item, int index) const
{
    if (!item || !item->data)
        return CString();
    if (index >= 0 && index < kNumberCount)
        return item->data->numbers[index];
    if (index == -1)
        for (const CString& number : item->data->numbers)
            if (!number.IsEmpty())
                return number;
    return CString();
}

CString CContactListModel::GetItemNumberText(const TItem* item, int index) const
{
    // bounds checked: an index outside 0..9 reads nothing
    if (!item || !item->data || index < 0 || index >= kNumberCount)
        return CString();
    return item->data->numbers[index];
}

CString CContactListModel::GetItemFirstName(const TItem* item) const
{
    if (!item || !item->data)
        return CString();
    const TItemData& d = *item->data;
    if (d.firstName.IsEmpty() && d.middleName.IsEmpty() && d.lastName.IsEmpty() && d.company.IsEmpty())
        return d.key;
    return d.firstName;
}

CString CContactListModel::GetItemMiddleName(const TItem* item) const
{
    return item && item->data ? item->data->middleName : CString();
}

CString CContactListModel::GetItemLastName(const TItem* item) const
{
    return item && item->data ? item->data->lastName : CString();
}

CString CContactListModel::GetItemCompany(const TItem* item) const
{
    return item && item->data ? item->data->company : CString();
}

bool CContactListModel::HasNumbers(const TItem* item) const
{
    if (!item || !item->data)
        return false;
    for (const CString& number : item->data->numbers)
        if (!number.IsEmpty())
            return true;
    return false;
}

std::uint32_t CContactListModel::GetMostUsedCount(const TItem* item) const
{
    return item && item->data ? item->data->callCount + item->data->smsCount : 0;
}

bool CContactListModel::IsItemExpanded(const TItem* item) const
{
    if (!item)
        return false;
    return std::find(m_flat.begin(), m_flat.end(), item) != m_flat.end() && item->expanded;
}

CString CContactListModel::GetExpandedGroups() const
{
    CString text;
    ForEachItem(
        [&text](TWalkState& s) {
            if (IsGroupKind(s.item->kind) && s.item->expanded && s.item->data)
                text.AppendFormat(";%d", s.item->data->groupId);
            return false;
        },
        false, nullptr, nullptr, true);
    text += ";";
    return text;
}

CContactListModel::TItem* CContactListModel::GetFirstSelectedItem() const
{
    TWalkState state;
    return ForEachItem([](TWalkState& s) { return s.item->selected; }, true, &state) ? state.item : nullptr;
}

CContactListModel::TItem* CContactListModel::GetFirstSelectedAll() const
{
    TWalkState state;
    return ForEachItem([](TWalkState& s) { return s.item->selected; }, false, &state) ? state.item : nullptr;
}

CContactListModel::TItem* CContactListModel::GetNextSelectedAll(const TItem* after) const
{
    if (!ContainsItem(after))
        return GetFirstSelectedAll();
    bool passed = false;
    TWalkState state;
    const bool found = ForEachItem(
        [&passed, after](TWalkState& s) {
            if (!passed) {
                passed = s.item == after;
                return false;
            }
            return s.item->selected;
        },
        false, &state);
    return found ? state.item : nullptr;
}

int CContactListModel::GetSelectedCount() const
{
    int count = 0;
    ForEachItem(
        [&count](TWalkState& s) {
            count += s.item->selected ? 1 : 0;
            return false;
        },
        false);
    return count;
}

CContactListModel::TItem* CContactListModel::GetParentItem(const TItem* item) const
{
    return item ? item->parent : nullptr;
}

CContactListModel::TItem* CContactListModel::HitTest(CPoint point) const
{
    TWalkState state;
    return ForEachItem([point](TWalkState& s) { return s.rect.PtInRect(point); }, true, &state) ? state.item
                                                                                                : nullptr;
}

CContactListModel::TItem* CContactListModel::GetFocusedItem() const
{
    TWalkState state;
    return ForEachItem([](TWalkState& s) { return s.item->focused; }, false, &state, nullptr, true)
               ? state.item
               : nullptr;
}

CContactListModel::TItem* CContactListModel::GetEditingItem() const
{
    TWalkState state;
    return ForEachItem([](TWalkState& s) { return s.item->editing; }, false, &state, nullptr, true)
               ? state.item
               : nullptr;
}

bool CContactListModel::ContainsItem(const TItem* item) const
{
    if (!item)
        return false;
    return ForEachItem([item](TWalkState& s) { return s.item == item; }, false, nullptr, nullptr, true);
}

void CContactListModel::CountGroupContacts(const TItem* group, int* online, int* total) const
{
    int on = 0, all = 0;
    std::function<void(const TItem*)> count = [&](const TItem* parent) {
        for (const TItem* child : parent->children) {
            if (child->kind == kKindContact) {
                ++all;
                if (child->data && IsPresent(child->data->status))
                    ++on;
            }
            count(child);
        }
    };
    if (group)
        count(group);
    if (online)
        *online = on;
    if (total)
        *total = all;
}

// --- removing ------------------------------------------------------------------

CContactListModel::TItemList* CContactListModel::ListHolding(const TItem* item)
{
    if (item->parent)
        return &item->parent->children;
    if (std::find(m_root.begin(), m_root.end(), item) != m_root.end())
        return &m_root;
    return nullptr;
}

void CContactListModel::ForgetRemoved(TItem* item)
{
    // the flat list holds only living items: a group's contacts leave with it
    m_flat.erase(std::remove(m_flat.begin(), m_flat.end(), item), m_flat.end());
    UnindexKey(item);
    if (item->kind == kKindGroup && item->data) {
        auto it = m_groups.find(item->data->groupId);
        if (it != m_groups.end() && it->second == item)
            m_groups.erase(it);
    }
    if (item == m_mostUsedGroup)
        m_mostUsedGroup = nullptr;
    for (TItem* child : item->children)
        ForgetRemoved(child);
}

void CContactListModel::RemoveItem(TItem* item)
{
    TItemList* list = item ? ListHolding(item) : nullptr;
    if (!list)
        return;
    list->erase(std::find(list->begin(), list->end(), item));
    ForgetRemoved(item);
    delete item;
    RecomputeScroll();
    OnLayoutChanged();
}

void CContactListModel::RemoveContactItem(const CString& key, int contactType)
{
    TItem* item = nullptr;
    if (FindItem(key, contactType, &item))
        RemoveItem(item);
}

void CContactListModel::RemoveGroupItem(int groupId)
{
    TItem* item = nullptr;
    if (FindGroupItem(groupId, &item))
        RemoveItem(item);
}

void CContactListModel::RemoveAllMostUsedItems()
{
    if (!m_mostUsedGroup)
        return;
    while (!m_mostUsedGroup->children.empty())
        RemoveItem(m_mostUsedGroup->children.front());
}

void CContactListModel::RemoveAll()
{
    OnEndRename(false);
    for (TItem* item : m_root)
        delete item;
    m_root.clear();
    m_flat.clear();
    m_keys.clear();
    m_groups.clear();
    m_mostUsedGroup = nullptr;
    m_scrollPos = 0;
    RecomputeScroll();
    OnLayoutChanged();
}

// --- layout --------------------------------------------------------------------

int CContactListModel::GetItemHeight(const TItem* item) const
{
    switch (item->kind) {
    case kKindContact:
    case kKindMostUsedEntry: {
        if (!item->visible)
            return 0;
        if (!item->expanded)
            return kHeaderHeight;
        int numbers = 0;
        if (item->data)
            for (const CString& number : item->data->numbers)
                numbers += number.IsEmpty() ? 0 : 1;
        int detail = numbers <= 6 ? 60 : numbers <= 8 ? 80 : 100;
        if (item->kind == kKindMostUsedEntry)
            detail += 40; // the use statistics
        return kHeaderHeight + detail + 2;
    }
    case kKindMostUsedGroup:
        if (!item->visible)
            return 0;
        [[fallthrough]];
    case kKindGroup:
        // an empty group has a second line inviting a drop
        return kHeaderHeight + (item->children.empty() ? kHeaderHeight : 0);
    }
    return 0;
}

bool CContactListModel::ForEachItem(const TWalkCallback& callback, bool shownOnly, TWalkState* state,
                                    TItem* parent, bool fromRoot) const
{
    TWalkState own;
    if (!state)
        state = &own;
    if (!parent) {
        const CRect list = GetListRect();
        state->rect = CRect(list.left, list.top - m_scrollPos, list.right, list.top - m_scrollPos);
        state->depth = -1;
        state->closedDepth = -1;
    }
    const TItemList& items = parent ? parent->children : fromRoot ? m_root : *m_shown;
    ++state->depth;
    // a callback may not change the lists; copy the pointers the walk visits
    for (std::size_t i = 0; i < items.size(); ++i) {
        TItem* item = items[i];
        state->item = item;
        state->parent = parent;
        state->rect.top = state->rect.bottom;
        if (state->closedDepth == -1 || state->depth <= state->closedDepth)
            state->rect.bottom += GetItemHeight(item);
        if (callback(*state))
            return true;
        if (IsGroupKind(item->kind)) {
            if (!item->expanded && state->closedDepth == -1)
                state->closedDepth = state->depth;
            if (item->expanded || !shownOnly) {
                if (ForEachItem(callback, shownOnly, state, item, fromRoot))
                    return true;
            }
            if (state->depth == state->closedDepth)
                state->closedDepth = -1;
        }
    }
    --state->depth;
    return false;
}

CRect CContactListModel::GetListRect() const
{
    CRect rect = m_client;
    if (m_filterBox) {
        rect.top += kFilterBandHeight;
        if (!m_filterText.IsEmpty())
            rect.top += kFoundBandHeight;
    }
    if (IsScrollBarVisible())
        rect.right -= m_scrollBarWidth;
    return rect;
}

bool CContactListModel::SetScrollPos(int pos)
{
    pos = std::clamp(pos, 0, m_scrollMax);
    if (pos == m_scrollPos)
        return false;
    const int delta = pos - m_scrollPos;
    m_scrollPos = pos;
    OnScrolled(delta);
    return true;
}

void CContactListModel::RecomputeScroll()
{
    int total = 0;
    ForEachItem(
        [&total](TWalkState& s) {
            total += s.rect.Height();
            return false;
        },
        true);
    const int listHeight = GetListRect().Height();
    m_scrollMax = listHeight < total - 1 ? total - 1 : 0;
    // the range is total - 1 with a page of the list height: the last position shows the end
    if (m_scrollPos > m_scrollMax)
        m_scrollPos = m_scrollMax;
}

CRect CContactListModel::GetItemRect(const TItem* item) const
{
    TWalkState state;
    if (ForEachItem([item](TWalkState& s) { return s.item == item; }, true, &state))
        return state.rect;
    return CRect();
}

void CContactListModel::EnsureVisible(const TItem* item)
{
    TWalkState state;
    if (!item || !ForEachItem([item](TWalkState& s) { return s.item == item; }, true, &state))
        return;
    const CRect list = GetListRect();
    if (state.rect.top < list.top)
        SetScrollPos(m_scrollPos - (list.top - state.rect.top));
    else if (state.rect.bottom > list.bottom)
        SetScrollPos(m_scrollPos + (state.rect.bottom - list.bottom));
    OnRepaint();
}

// --- order ---------------------------------------------------------------------

int CContactListModel::CompareTitles(const CString& a, const CString& b) const
{
    return a.CompareNoCase(b);
}

int CContactListModel::CompareItems(const TItem* a, const TItem* b) const
{
    const bool muA = a->kind == kKindMostUsedGroup, muB = b->kind == kKindMostUsedGroup;
    if (muA != muB)
        return muA ? -1 : 1;
    const bool groupA = a->kind == kKindGroup, groupB = b->kind == kKindGroup;
    if (groupA && groupB)
        return CompareTitles(a->data ? a->data->title : CString(), b->data ? b->data->title : CString());
    if (groupA != groupB)
        return groupA ? -1 : 1;
    const bool entryA = a->kind == kKindMostUsedEntry, entryB = b->kind == kKindMostUsedEntry;
    if (entryA && entryB && a->data && b->data) {
        const std::uint32_t useA = a->data->callCount + a->data->smsCount;
        const std::uint32_t useB = b->data->callCount + b->data->smsCount;
        if (useA != useB)
            return useA > useB ? -1 : 1;
    }
    if (entryA != entryB)
        return entryA ? -1 : 1;
    if (!a->data || !b->data)
        return 0;
    if (m_sortMode == 1) {
        const bool phoneA = a->data->contactType == 2, phoneB = b->data->contactType == 2;
        if (phoneA != phoneB)
            return phoneA ? -1 : 1;
        const bool onA = IsPresent(a->data->status), onB = IsPresent(b->data->status);
        if (onA != onB)
            return onA ? -1 : 1;
    }
    return CompareTitles(a->data->title, b->data->title);
}

bool CContactListModel::SortList(TItemList& list)
{
    bool moved = false;
    // Stable binary insertion: a list that is already in order costs one
    // comparison per item, one changed item a few more, so refreshing after
    // each single change stays linear.
    for (std::size_t i = 1; i < list.size(); ++i) {
        TItem* item = list[i];
        if (CompareItems(list[i - 1], item) <= 0)
            continue;
        std::size_t lo = 0, hi = i;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (CompareItems(item, list[mid]) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        std::move_backward(list.begin() + lo, list.begin() + i, list.begin() + i + 1);
        list[lo] = item;
        moved = true;
    }
    for (TItem* item : list)
        if (IsGroupKind(item->kind))
            moved = SortList(item->children) || moved;
    return moved;
}

void CContactListModel::SortItems(int mode)
{
    m_sortMode = mode;
    // An order that stands repaints nothing: a presence change that moves no
    // row repaints that row alone.
    if (!SortList(*m_shown))
        return;
    RecomputeScroll();
    OnLayoutChanged();
    for (TItem* item : *m_shown)
        if (item->editing)
            OnSortedWithRename(item);
}

// --- filter --------------------------------------------------------------------

void CContactListModel::UpdateFilterMatch(TItem* item)
{
    if (!item)
        return;
    switch (item->kind) {
    case kKindContact: {
        bool match = m_filterText.IsEmpty();
        if (!match && item->data) {
            match = Upper(item->data->title).Find(m_filterText) >= 0 ||
                    Upper(item->data->key).Find(m_filterText) >= 0;
            for (int i = 0; !match && i < kNumberCount; ++i)
                match = item->data->numbers[i].Find(m_filterText) >= 0;
        }
        item->visible = match;
        break;
    }
    case kKindGroup:
        item->visible = m_filterText.IsEmpty();
        break;
    default:
        item->visible = m_filterText.IsEmpty() && item->shown;
        break;
    }
}

void CContactListModel::RefreshAllFilterMatches()
{
    ForEachItem(
        [this](TWalkState& s) {
            UpdateFilterMatch(s.item);
            return false;
        },
        false, nullptr, nullptr, true);
}

void CContactListModel::SetShownList(bool flat)
{
    TItemList* next = flat ? &m_flat : &m_root;
    if (next == m_shown)
        return;
    if (flat) {
        ClearSelection();
        SetFocusItem(nullptr, false);
    }
    m_shown = next;
    m_scrollPos = 0;
    SortList(*m_shown);
}

void CContactListModel::SetFilterText(const CString& text)
{
    m_filterText = Upper(text);
    SetShownList(!m_filterText.IsEmpty());
    RefreshAllFilterMatches();
    RecomputeScroll();
    OnLayoutChanged();
}

// --- the most-used group -------------------------------------------------------

CContactListModel::TItem* CContactListModel::GetMostUsedGroup()
{
    if (m_mostUsedGroup)
        return m_mostUsedGroup;
    auto* group = new TItem(kKindMostUsedGroup);
    auto* data = new TItemData;
    data->key = MostUsedGroupTitle();
    data->title = data->key;
    data->groupId = 0;
    data->parentGroupId = 0;
    Link(group, data);
    group->expanded = true;
    group->shown = m_showMostUsed;
    UpdateFilterMatch(group);
    m_root.push_back(group);
    m_flat.push_back(group);
    m_mostUsedGroup = group;
    SortItems(m_sortMode);
    return group;
}

CContactListModel::TItem* CContactListModel::AddMostUsedItem(const CString& destination, int destinationType)
{
    TItem* group = GetMostUsedGroup(); // made when the caller forgot it
    auto* entry = new TItem(kKindMostUsedEntry);
    auto* data = new TItemData;
    data->title = destination;
    data->userName = destination;
    data->destinationType = destinationType;
    Link(entry, data);
    entry->shown = group->shown;
    UpdateFilterMatch(entry);
    group->children.insert(group->children.begin(), entry);
    entry->parent = group;
    m_flat.push_back(entry);
    RecomputeScroll();
    OnLayoutChanged();
    return entry;
}

void CContactListModel::SetMostUsedItem(TItem* entry, const CString& destination, int destinationType,
                                        CTime lastCallTime, std::uint32_t callCount, CTime lastSmsTime,
                                        std::uint32_t smsCount, const CString& contactKey, int contactType)
{
    if (!entry)
        return;
    TItem* contact = nullptr;
    const bool unlink = contactKey.IsEmpty() && entry->data && !entry->data->key.IsEmpty();
    if (!unlink && !contactKey.IsEmpty() && FindItem(contactKey, contactType, &contact) && contact->data) {
        TItemData* shared = contact->data;
        if (entry->data != shared) {
            Unlink(entry);
            Link(entry, shared);
            if (shared->firstName.IsEmpty() && shared->middleName.IsEmpty() && shared->lastName.IsEmpty() &&
                shared->company.IsEmpty())
                shared->firstName = shared->userName;
        }
    } else {
        Unlink(entry);
        auto* data = new TItemData;
        data->userName = destination;
        data->title = destination;
        data->numbers[0] = destination;
        data->numberKinds[0] = -1;
        data->destinationType = destinationType;
        Link(entry, data);
    }
    TItemData* data = entry->data;
    data->callCount = callCount;
    data->lastCallTime = lastCallTime;
    data->smsCount = smsCount;
    data->lastSmsTime = lastSmsTime;
    if (m_mostUsedGroup) {
        entry->visible = m_mostUsedGroup->visible;
        entry->shown = m_mostUsedGroup->shown;
    }
    TrimMostUsedItems();
    OnRepaint();
}

bool CContactListModel::FindMostUsedItem(const CString& destination, int country, int destinationType,
                                         TItem** out) const
{
    if (!m_mostUsedGroup)
        return false;
    for (TItem* entry : m_mostUsedGroup->children) {
        const TItemData* d = entry->data;
        if (!d)
            continue;
        bool match = (d->key.CompareNoCase(destination) == 0 && d->destinationType == destinationType) ||
                     (d->userName.CompareNoCase(destination) == 0 && d->destinationType == destinationType) ||
                     NormalizePhoneNumbers(d->userName, destination, country, true, true);
        for (int i = 0; !match && destinationType != 0 && i < kNumberCount; ++i)
            match = NormalizePhoneNumbers(d->numbers[i], destination, country, true, true);
        if (match) {
            if (out)
                *out = entry;
            return true;
        }
    }
    return false;
}

void CContactListModel::ShowMostUsedGroup(bool show, int maxEntries)
{
    m_maxMostUsed = maxEntries;
    m_showMostUsed = show;
    if (show && !m_filterText.IsEmpty()) {
        OnFilterCleared();
        SetFilterText(CString());
    }
    if (m_mostUsedGroup) {
        // The shown flag is what the filter reads back: it follows the setting
        // even while a filter hides the group, so clearing the filter later
        // keeps a hidden group hidden.
        TItem* group = m_mostUsedGroup;
        const bool visible = show && m_filterText.IsEmpty();
        if (group->shown != show || group->visible != visible) {
            group->shown = show;
            group->visible = visible;
            group->expanded = show;
            for (TItem* entry : group->children) {
                entry->shown = show;
                entry->visible = visible;
            }
        }
        TrimMostUsedItems();
    }
    RecomputeScroll();
    OnLayoutChanged();
}

void CContactListModel::TrimMostUsedItems()
{
    // down to the maximum, not one entry per call: a lowered maximum takes effect at once
    while (m_mostUsedGroup && m_maxMostUsed >= 0 &&
           m_mostUsedGroup->children.size() > static_cast<std::size_t>(m_maxMostUsed)) {
        TItem* smallest = nullptr;
        for (TItem* entry : m_mostUsedGroup->children)
            if (!smallest || GetMostUsedCount(entry) < GetMostUsedCount(smallest))
                smallest = entry;
        RemoveItem(smallest);
    }
}

// --- selection, focus and expansion --------------------------------------------

void CContactListModel::NotifyState(TItem* item, bool wasExpanded, bool wasSelected)
{
    OnItemState(item, wasExpanded, item->expanded, wasSelected, item->selected);
}

void CContactListModel::SelectItem(TItem* item, bool clearOthers, bool redraw)
{
    // The item itself keeps its selection: clearing it first would tell the
    // owner of a deselection and a selection that never happened.
    if (clearOthers)
        ClearSelectionExcept(item);
    if (item && !item->selected) {
        item->selected = true;
        NotifyState(item, item->expanded, false);
    }
    if (redraw)
        OnRepaint();
}

void CContactListModel::DeselectItem(TItem* item, bool redraw)
{
    if (item && item->selected) {
        item->selected = false;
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
    bool changed = false;
    std::vector<TItem*> deselected;
    ForEachItem(
        [&](TWalkState& s) {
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
    // notified after the walk: the owner may read the list in its handler
    for (TItem* item : deselected)
        NotifyState(item, item->expanded, true);
    if (changed || !deselected.empty())
        OnRepaint();
}

void CContactListModel::SetFocusItem(TItem* item, bool /*redraw*/)
{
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
    RecomputeScroll();
    OnLayoutChanged();
    if (redraw)
        OnRepaint();
}

void CContactListModel::CollapseItem(TItem* item, bool redraw)
{
    if (item && item->expanded) {
        item->expanded = false;
        NotifyState(item, true, item->selected);
    }
    RecomputeScroll();
    OnLayoutChanged();
    if (redraw)
        OnRepaint();
}

void CContactListModel::CollapseAllDetails()
{
    ExpandItem(nullptr, false, false, true);
}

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
    while (!skipChildren && IsGroupKind(prev->kind) && prev->expanded && !prev->children.empty())
        prev = prev->children.back();
    return prev;
}

CContactListModel::TItem* CContactListModel::GetGroupOf(const TItem* item) const
{
    return item ? GetParentItem(item) : nullptr;
}

void CContactListModel::SelectRange(TItem* p, bool keepOthers)
{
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
    SetFocusItem(p, false);
    OnRepaint();
}

// --- type-ahead ----------------------------------------------------------------

CContactListModel::TItem* CContactListModel::TypeAhead(char ch)
{
    // one letter pressed again cycles through the items that start with it
    if (!(m_typeAhead.GetLength() == 1 && m_typeAhead[0] == ch))
        m_typeAhead.AppendChar(ch);
    const CString prefix = m_typeAhead;
    TItem* start = GetFirstSelectedItem();
    auto matches = [&prefix](const TItem* item) {
        return item->data && item->data->title.GetLength() >= prefix.GetLength() &&
               item->data->title.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
    };
    bool passed = start == nullptr;
    TWalkState state;
    bool found = ForEachItem(
        [&](TWalkState& s) {
            if (!passed) {
                passed = s.item == start;
                return false;
            }
            return s.rect.Height() > 0 && matches(s.item);
        },
        true, &state);
    if (!found && start)
        found =
            ForEachItem([&](TWalkState& s) { return s.rect.Height() > 0 && matches(s.item); }, true, &state);
    return found ? state.item : nullptr;
}

// --- drag and drop -------------------------------------------------------------

CContactListModel::TItem* CContactListModel::DropTargetFor(TItem* item) const
{
    if (!item)
        return nullptr;
    return IsGroupKind(item->kind) ? item : GetParentItem(item);
}

bool CContactListModel::UpdateDropHighlight(TItem* target, TItem* sourceGroup)
{
    std::vector<const TItem*> dragged;
    ForEachItem(
        [&dragged](TWalkState& s) {
            if (s.item->selected)
                dragged.push_back(s.item);
            return false;
        },
        false, nullptr, nullptr, true);
    auto isDragged = [&](const TItem* item, const TItem* parent) {
        for (const TItem* d : dragged)
            if (d == item || (d == parent && IsGroupKind(d->kind)))
                return true;
        return false;
    };
    bool any = false;
    ForEachItem(
        [&](TWalkState& s) {
            bool mark = false;
            if (!target)
                mark = s.parent == nullptr && sourceGroup != nullptr;
            else if (target->kind == kKindGroup && target != sourceGroup)
                mark = s.item == target || s.parent == target;
            // the most-used group and its entries are never a place to drop on
            if (s.item->kind == kKindMostUsedGroup || s.item->kind == kKindMostUsedEntry)
                mark = false;
            if (mark && isDragged(s.item, s.parent))
                mark = false;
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
    TPresenceIcon icon;
    if (!item || !item->data)
        return icon;
    const TItemData& d = *item->data;
    auto user = [&icon, &d]() {
        icon.face = IsPresent(d.status) ? IDP_FACE_YELLOW : IDP_FACE_GREY;
        switch (d.status) {
        case 3:
            icon.overlay = IDP_OVERLAY_ONLINE;
            break;
        case 4:
            icon.overlay = IDP_OVERLAY_AWAY;
            break;
        case 5:
            icon.overlay = IDP_OVERLAY_NOT_AVAILABLE;
            break;
        case 6:
            icon.overlay = IDP_OVERLAY_BUSY;
            break;
        case 8:
            icon.overlay = IDP_OVERLAY_SIP;
            break;
        case 100:
        case 101:
            icon.overlay = IDP_OVERLAY_SPECIAL;
            break;
        default:
            if (d.hasCallableNumber)
                icon.face = IDP_FACE_GREEN_CALLABLE;
            else
                icon.overlay = IDP_OVERLAY_NONE_RING;
            break;
        }
    };
    const bool hasNumbers = std::any_of(std::begin(d.numbers), std::end(d.numbers),
                                        [](const CString& n) { return !n.IsEmpty(); });
    if (item->kind == kKindContact) {
        switch (d.contactType) {
        case 2:
            icon.face = IDP_FACE_PHONE;
            break;
        case 3:
            icon.face = hasNumbers ? IDP_CARD : IDP_CARD_NO_NUMBER;
            break;
        case 1:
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
        if (d.contactType == 1)
            user();
        else if (d.contactType == 3)
            icon.face = hasNumbers ? IDP_CARD : IDP_CARD_NO_NUMBER;
        else
            icon.face = IDP_FACE_GREEN_CALLABLE;
    }
    return icon;
}
