/*
 * Keeps the tree of groups and contacts behind the list, together with a flat list, a key index, a
 * map of group ids and the upper-cased text the filter searches. An added item enters at the top
 * level and moves under its group through SetItemGroup, or when AddGroupItem later brings that
 * group. Setters write to a data record that several items can share, refresh what is derived from
 * it, and then report through LayoutChanged and DataChanged. RemoveItem takes an item out of each
 * of these structures before deleting it, since they hold plain pointers.
 */
#include "panes/ContactListModel.h"

#include "contacts/PhoneNumbers.h"
#include "panes/ContactsPaneRes.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

CContactListModel::TItemData::TItemData()
    : lastCallTime(CTime::GetCurrentTime()), lastSmsTime(CTime::GetCurrentTime())
{
}

namespace {

using TItemPool = CContactItemPool<sizeof(CContactListModel::TItem), alignof(CContactListModel::TItem)>;
using TDataPool =
    CContactItemPool<sizeof(CContactListModel::TItemData), alignof(CContactListModel::TItemData)>;

} // namespace

// A plain new of TItem lands here and its delete in the operator below, so each block returns to
// the pool it came from.
void* CContactListModel::TItem::operator new(std::size_t size)
{
    return TItemPool::New(size);
}

void CContactListModel::TItem::operator delete(void* block, std::size_t size) noexcept
{
    TItemPool::Delete(block, size);
}

// Records from slabs too: a sort or a filter over thousands reads them in
// the order they came, and a fill after a fill takes no new pages.
void* CContactListModel::TItemData::operator new(std::size_t size)
{
    return TDataPool::New(size);
}

void CContactListModel::TItemData::operator delete(void* block, std::size_t size) noexcept
{
    TDataPool::Delete(block, size);
}

// One blank record shared by every caller; it is returned const because a write to it would show
// up in all of them.
const CContactListModel::TPainted& CContactListModel::TItem::NotPainted()
{
    static const TPainted none;
    return none;
}

// An item owns its children and deletes them with itself, but it does not leave the model's lists
// and indexes. ForgetRemoved must have run before, or, as in RemoveAll, the lists must be emptied
// after.
CContactListModel::TItem::~TItem()
{
    for (TItem* child : children)
        delete child;
    children.clear();
    Unlink(this);
}

// The record's item list doubles as its reference count. The item must not hold another record
// yet, as the old pointer is overwritten without being unlinked.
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
    // The record goes with its last item, so a pointer to the data must not be used after this
    // unless another item still holds it.
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    if (items.empty())
        delete data;
}

CContactListModel::CContactListModel() = default;

// Only the top level is deleted here; each item takes its children along.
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
    SetKeyText(data, key);
    data->userName = key;
    data->contactType = contactType;
    data->destinationType = contactType;
    SetTitleText(data, title);
    data->company = company;
    // This key matches in any letter case. Such a contact shows its key as first name, and the
    // names passed in are ignored.
    if (IsEchoTest(key)) {
        data->firstName = key;
    } else {
        data->firstName = first;
        data->middleName = middle;
        data->lastName = last;
    }
    // MakeFilterText skips a record that no contact holds, so the calls made earlier through
    // SetKeyText and SetTitleText did nothing. Once the item is linked, one call makes its row,
    // and UpdateFilterMatch can then test it.
    Link(item, data);
    MakeFilterText(data);
    m_root.push_back(item);
    m_flat.push_back(item);
    MarkMisplaced(item);
    // Reads the key through item->data, so it must come after Link.
    IndexKey(item);
    UpdateFilterMatch(item);
    LayoutChanged();
    return item;
}

// The sort key and the filter text come from the title; writing data->title directly would leave
// both stale.
void CContactListModel::SetTitleText(TItemData* data, const CString& title)
{
    data->title = title;
    data->sortKey = SortKey(title);
    SetKeyHead(data);
    MakeFilterText(data);
}

// Leaves the key index alone: for a contact already indexed, the caller has to take it out before
// and put it back after, as SetItemKey does.
void CContactListModel::SetKeyText(TItemData* data, const CString& key)
{
    data->key = key;
    MakeFilterText(data);
}

void CContactListModel::MakeFilterText(TItemData* data)
{
    // only contacts are filtered; a record not yet linked to one has no row
    if (!m_filterRowsMade || std::none_of(data->items.begin(), data->items.end(),
                                          [](const TItem* i) { return i->kind == kKindContact; }))
        return;
    std::string& text = m_filterScratch; // its room is kept from record to record
    text.clear();
    // Every part ends in a zero byte, which keeps a typed text from matching across two parts.
    // Title "Ann", key "ann1" and number "555" become "ANN", "ANN1" and "555", 13 bytes with their
    // zeros.
    for (const CString* part : {&data->title, &data->key}) {
        CString upper = *part;
        upper.MakeUpper();
        text.append(upper.GetString(), static_cast<std::size_t>(upper.GetLength())).push_back('\0');
    }
    for (int i = 0; i < kNumberCount; ++i)
        if (const std::string_view number = data->numbers.Get(i); !number.empty())
            text.append(number).push_back('\0');
    for (TItem* item : data->items)
        if (item->kind == kKindContact)
            SetFilterRow(item, text);
}

// Gives the item a first row or replaces the text of the one it has. All texts share one string,
// and a row holds its offset and length in it.
void CContactListModel::SetFilterRow(TItem* item, std::string_view text)
{
    const auto length = static_cast<std::uint32_t>(text.size());
    if (item->filterRow == kNoFilterRow) {
        item->filterRow = static_cast<std::uint32_t>(m_filterRows.size());
        m_filterRows.push_back(
            {item, static_cast<std::uint32_t>(m_filterTexts.size()), length, item->visible});
        m_filterTexts.append(text);
        return;
    }
    TFilterRow& row = m_filterRows[item->filterRow];
    // Bytes that no row uses any more are counted as garbage. Going from 13 bytes to 10 writes in
    // place and leaves 3; going from 13 to 20 appends the new text and leaves all 13.
    std::size_t garbage = row.length;
    if (length <= row.length) { // in place
        m_filterTexts.replace(row.offset, length, text);
        garbage -= length;
    } else {
        row.offset = static_cast<std::uint32_t>(m_filterTexts.size());
        m_filterTexts.append(text);
    }
    row.length = length;
    // Must come last: it may compact the rows, which replaces the vector that row refers to and
    // renumbers the items.
    AddFilterGarbage(garbage);
}

void CContactListModel::AddFilterGarbage(std::size_t bytes)
{
    m_filterGarbage += bytes;
    // Both limits must be passed. 5000 unused bytes out of 20000 stay; out of 9000 they are more
    // than half and get squeezed out.
    if (m_filterGarbage > 4096 && m_filterGarbage > m_filterTexts.size() / 2)
        CompactFilterRows();
}

bool CContactListModel::UpdateRecordMatches(TItemData* data)
{
    // every item of the record: a text set through a most-used entry is its contact's too
    bool changed = false;
    // The call stands left of the || so that it runs for each item; the other way round, the first
    // change would skip the rest.
    for (TItem* item : data->items)
        changed = UpdateFilterMatch(item) || changed;
    return changed;
}

void CContactListModel::MakeFilterRows()
{
    if (m_filterRowsMade)
        return;
    // Set before the loop, because MakeFilterText returns at once while the flag is false. Until
    // this method runs, no filter text is kept at all.
    m_filterRowsMade = true;
    m_filterRows.reserve(m_flat.size());
    // A title, a key and a number or two, with room to spare: room never
    // written takes no memory, while growing past it copies the whole block.
    m_filterTexts.reserve(m_flat.size() * 64);
    // MakeFilterText gives a row to each contact of the record, so a second contact sharing it
    // already has one and is passed over.
    for (TItem* item : m_flat)
        if (item->kind == kKindContact && item->data && item->filterRow == kNoFilterRow) {
            MakeFilterText(item->data);
            UpdateFilterMatch(item);
        }
}

void CContactListModel::DropFilterRow(TItem* item)
{
    if (item->filterRow == kNoFilterRow)
        return;
    TFilterRow& row = m_filterRows[item->filterRow];
    const std::size_t garbage = row.length;
    // The row stays as an empty slot, since removing it would shift the index stored in every item
    // behind it. Compaction drops such slots later.
    row.item = nullptr;
    row.length = 0;
    item->filterRow = kNoFilterRow;
    AddFilterGarbage(garbage);
}

// Copies the living rows and their texts into fresh storage and tells each item its new index. If
// the middle one of three rows was dropped, the last item's filterRow goes from 2 to 1.
void CContactListModel::CompactFilterRows()
{
    std::vector<TFilterRow> rows;
    std::string texts;
    rows.reserve(m_filterRows.size());
    // The total less the garbage is exactly the text still in use.
    texts.reserve(m_filterTexts.size() - m_filterGarbage);
    for (const TFilterRow& row : m_filterRows) {
        if (!row.item)
            continue;
        row.item->filterRow = static_cast<std::uint32_t>(rows.size());
        rows.push_back({row.item, static_cast<std::uint32_t>(texts.size()), row.length, row.match});
        texts.append(m_filterTexts, row.offset, row.length);
    }
    m_filterRows = std::move(rows);
    m_filterTexts = std::move(texts);
    m_filterGarbage = 0;
}

// Lower-cased so that keys equal under CompareNoCase get the same hash. Different keys may share a
// hash too, which is why FindItem compares the key itself.
std::uint32_t CContactListModel::KeyHash(const CString& key)
{
    CString lower = key;
    lower.MakeLower();
    // up to a zero byte, where CompareNoCase stops too
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(std::string_view(lower.GetString())));
}

// Groups and items without a record are not indexed, so FindItem finds contacts only.
void CContactListModel::IndexKey(TItem* item)
{
    if (item->kind != kKindContact || !item->data)
        return;
    m_keys.Add(KeyHash(item->data->key), item);
}

void CContactListModel::UnindexKey(TItem* item)
{
    if (item->kind == kKindContact)
        m_keys.Remove(item);
}

CContactListModel::TItem* CContactListModel::AddGroupItem(int parentId, int groupId, const CString& name,
                                                          bool expanded)
{
    TItem* existing = nullptr;
    // An id already in use gives null and leaves the existing group as it is.
    if (FindGroupItem(groupId, &existing))
        return nullptr;
    auto* group = new TItem(kKindGroup);
    auto* data = new TItemData;
    SetKeyText(data, name);
    SetTitleText(data, name);
    data->groupId = groupId;
    // The parent is just recorded here. The new group enters at the top level, even if its parent
    // exists, until SetItemGroup or the parent's own arrival moves it.
    data->parentGroupId = parentId;
    Link(group, data);
    group->expanded = expanded;
    UpdateFilterMatch(group);
    m_root.push_back(group);
    m_groups[groupId] = group;
    m_shownInOrder = false; // the adopted items join the group's children at its end
    for (auto it = m_root.begin(); it != m_root.end();) {
        TItem* item = *it;
        // Contacts and subgroups may come before their group. Those waiting at the top level that
        // name this id move under it now. The test against group itself keeps a group that names
        // itself as parent from becoming its own child.
        const bool adopt = item != group && item->data &&
                           ((item->kind == kKindContact && item->data->groupId == groupId) ||
                            (item->kind == kKindGroup && item->data->parentGroupId == groupId));
        if (adopt) {
            group->children.push_back(item);
            item->parent = group;
            // erase returns the following element, so the iterator advances in the else branch
            // alone.
            it = m_root.erase(it);
        } else {
            ++it;
        }
    }
    LayoutChanged();
    return group;
}

void CContactListModel::SetItemKey(TItem* item, const CString& text)
{
    if (!item || !item->data)
        return;
    // The record's contact is indexed under its key, whichever item is
    // given; a key alike but for case keeps its place, and with it its rank
    // among contacts of the same key.
    const bool rekey = item->data->key.CompareNoCase(text) != 0;
    // The items leave the index while the record still has the old key and return once it has the
    // new one. A change from "Ann" to "ANN" skips both, as the hash is the same.
    if (rekey)
        for (TItem* i : item->data->items)
            UnindexKey(i);
    SetKeyText(item->data, text);
    item->data->userName = text;
    if (rekey)
        for (TItem* i : item->data->items)
            IndexKey(i);
    // the filter finds the new key at once, as it finds a new title
    if (UpdateRecordMatches(item->data))
        LayoutChanged();
    DataChanged(item);
}

void CContactListModel::SetItemFirstName(TItem* item, const CString& text)
{
    // Setting the value already there ends here without a report. Names and company are neither
    // sorted by nor filtered on, so DataChanged is all that a change needs, here and in the next
    // three setters.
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
    SetTitleText(item->data, text);
    // The title counts for both the order and the filter, so both are brought up to date; the
    // layout changes only if a row starts or stops matching.
    OrderFieldChanged(item->data);
    if (UpdateRecordMatches(item->data))
        LayoutChanged();
    DataChanged(item);
}

void CContactListModel::SetItemContactType(TItem* item, int type)
{
    // The two types are set as a pair, so both must agree before the call can be skipped. The key
    // index needs no update, because the hash covers the key alone and FindItem reads the type
    // from the record.
    if (!item || !item->data || (item->data->contactType == type && item->data->destinationType == type))
        return;
    item->data->contactType = type;
    item->data->destinationType = type;
    OrderFieldChanged(item->data);
    DataChanged(item);
}

void CContactListModel::DataChanged(TItem* item)
{
    // Passes on the record rather than the item, as other items may show the same data.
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
    // Unlike the flags above, the status takes part in the order.
    OrderFieldChanged(item->data);
    DataChanged(item);
}

void CContactListModel::SetItemNumber(TItem* item, int index, const CString& number, int kind)
{
    if (!item || !item->data || index < 0 || index >= kNumberCount)
        return;
    TItemData* data = item->data;
    // False from Set ends the call before any text is rebuilt or reported.
    if (!data->numbers.Set(index, std::string_view(number.GetString(), number.GetLength()), kind))
        return;
    MakeFilterText(data);
    // The kind of a number switches these flags on; clearing a number does not switch them off.
    if (!number.IsEmpty()) {
        if (kind == 3)
            data->hasMobile = true;
        if (kind == 2 || kind == 4 || kind == 5)
            data->hasCallableNumber = true;
    }
    // an open detail area grows with its numbers; a filter may show or hide the row
    const bool open =
        std::any_of(data->items.begin(), data->items.end(), [](const TItem* i) { return i->expanded; });
    // UpdateRecordMatches stands first so that it runs even when an open item already calls for a
    // new layout.
    if (UpdateRecordMatches(data) || open)
        LayoutChanged();
    DataChanged(item);
}

// An item counts as inside itself, so SetItemGroup also refuses to put a group into itself.
bool CContactListModel::IsInside(const TItem* item, const TItem* ancestor) const
{
    for (const TItem* p = item; p; p = GetParentItem(p))
        if (p == ancestor)
            return true;
    return false;
}

// Returns true only if the item changed place. The group id may have been recorded even when the
// answer is false.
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
    // -1 stands for the top level. An id with no group yet also leads there; the id stays in the
    // record, and AddGroupItem adopts the item when the group comes.
    if (groupId != -1 && FindGroupItem(groupId, &target)) {
        // a group never goes inside itself: server data can name such a loop
        if (item->kind == kKindGroup && IsInside(target, item))
            return false;
        targetList = &target->children;
    } else {
        target = nullptr;
    }
    TItemList* present = ListHolding(item);
    if (present == targetList || !Detach(*present, item))
        return false;
    // It goes in at the front whatever its rank, and MarkMisplaced notes that its place is not
    // settled. The parent must be set along with the move, since ListHolding tells from it which
    // list holds the item.
    targetList->insert(targetList->begin(), item);
    item->parent = target;
    MarkMisplaced(item);
    LayoutChanged();
    return true;
}

// --- finding and reading -------------------------------------------------------

bool CContactListModel::FindItem(const CString& key, int contactType, TItem** out) const
{
    // A key given twice (a contact renamed onto another's key) finds the item
    // that had it first, whatever order the lists are in: the last visited.
    TItem* found = nullptr;
    m_keys.ForEach(KeyHash(key), [&](TItem* item) {
        if (item->data && item->data->contactType == contactType && item->data->key.CompareNoCase(key) == 0)
            found = item;
    });
    // On a miss *out keeps its old value; the result says whether it may be read. FindGroupItem
    // does the same.
    if (found && out)
        *out = found;
    return found != nullptr;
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
    // Gives -1 for a contact, although its record has a groupId too: this is the id of a group,
    // not of the group an item is in.
    return item && item->kind == kKindGroup && item->data ? item->data->groupId : -1;
}

CString CContactListModel::GetItemNumber(const TItem* item, int index) const
{
    if (!item || !item->data)
        return CString();
    if (index >= 0 && index < kNumberCount)
        return CString(item->data->numbers.Get(index));
    // -1 asks for the first number there is: with slots 2 and 5 filled it gives slot 2. Other
    // indexes out of range give an empty string.
    if (index == -1)
        for (int i = 0; i < kNumberCount; ++i)
            if (item->data->numbers.Has(i))
                return CString(item->data->numbers.Get(i));
    return CString();
}

CString CContactListModel::GetItemNumberText(const TItem* item, int index) const
{
    // bounds checked: an index outside 0..9 reads nothing
    if (!item || !item->data || index < 0 || index >= kNumberCount)
        return CString();
    return CString(item->data->numbers.Get(index));
}

CString CContactListModel::GetItemFirstName(const TItem* item) const
{
    if (!item || !item->data)
        return CString();
    const TItemData& d = *item->data;
    // The key stands in only if all four fields are empty. A contact with just a last name gives
    // an empty first name.
    if (d.firstName.IsEmpty() && d.middleName.IsEmpty() && d.lastName.IsEmpty() && d.company.IsEmpty())
        return d.key;
    return d.firstName;
}

bool CContactListModel::HasNumbers(const TItem* item) const
{
    if (!item || !item->data)
        return false;
    return item->data->numbers.Any();
}

std::uint32_t CContactListModel::GetMostUsedCount(const TItem* item) const
{
    return item && item->data ? item->data->callCount + item->data->smsCount : 0;
}

// With groups 3 and 7 open the result is ";3;7;", and with none it is ";". A separator on both
// sides lets a search for ";3;" miss group 13.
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
    // The walk stops at the first item for which the callback returns true and leaves it in state.
    // Callbacks that count or collect return false to go on to the end.
    return ForEachItem([](TWalkState& s) { return s.item->selected; }, true, &state) ? state.item : nullptr;
}

CContactListModel::TItem* CContactListModel::GetFirstSelectedAll() const
{
    TWalkState state;
    return ForEachItem([](TWalkState& s) { return s.item->selected; }, false, &state) ? state.item : nullptr;
}

CContactListModel::TItem* CContactListModel::GetNextSelectedAll(const TItem* after) const
{
    // Null, or an item no longer in the tree, starts again from the first selected one. A loop
    // that passes each result back in ends on null, each step walking from the beginning.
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
    // Compares addresses without reading the item, so OnLButtonUp can ask about one that may have
    // been deleted meanwhile.
    if (!item)
        return false;
    return ForEachItem([item](TWalkState& s) { return s.item == item; }, false, nullptr, nullptr, true);
}

void CContactListModel::CountGroupContacts(const TItem* group, int* online, int* total) const
{
    int on = 0, all = 0;
    // Counts through subgroups at any depth. Two contacts, one of them present, beside a subgroup
    // of three present ones give 4 of 5. A contact without a record counts in the total only.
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
    // A null group counts as 0 of 0, and either result pointer may be null.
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
    // every living item is in its group's children or at the top level
    return item->parent ? &item->parent->children : &m_root;
}

bool CContactListModel::Detach(TItemList& list, const TItem* item)
{
    // from the back: a contact just added is the top level's last item
    auto it = std::find(list.rbegin(), list.rend(), item);
    if (it == list.rend())
        return false;
    // A reverse iterator's base lies one element behind the one it names, hence the step with
    // next. For the last of five items this gives index 4.
    list.erase(std::next(it).base());
    return true;
}

// Clears what the model holds about the item and everything below it. It must run before the
// delete, as it reads kinds, ids and children.
void CContactListModel::ForgetRemoved(TItem* item)
{
    // The flat list holds only living items: a group's contacts leave with
    // it, in one pass over the flat list however many they are.
    std::unordered_set<const TItem*> gone;
    std::function<void(TItem*)> forget = [&](TItem* i) {
        gone.insert(i);
        DropFilterRow(i);
        UnindexKey(i);
        if (i->kind == kKindGroup && i->data) {
            auto it = m_groups.find(i->data->groupId);
            // The map entry goes only if it points to this very item, so another group under the
            // same id would keep its own.
            if (it != m_groups.end() && it->second == i)
                m_groups.erase(it);
        }
        if (i == m_mostUsedGroup)
            m_mostUsedGroup = nullptr;
        for (TItem* child : i->children)
            forget(child);
    };
    forget(item);
    if (!m_misplaced.empty())
        m_misplaced.erase(std::remove_if(m_misplaced.begin(), m_misplaced.end(),
                                         [&gone](const TItem* i) { return gone.count(i); }),
                          m_misplaced.end());
    m_flat.erase(
        std::remove_if(m_flat.begin(), m_flat.end(), [&gone](const TItem* i) { return gone.count(i); }),
        m_flat.end());
}

void CContactListModel::RemoveItem(TItem* item)
{
    if (!item)
        return;
    // The hook comes first, while parent and children are still linked; the control ends a rename
    // and drops its drag pointers there. Then the item leaves its list, then the indexes, and is
    // deleted last.
    OnRemoving(item);
    if (!Detach(*ListHolding(item), item))
        return;
    ForgetRemoved(item);
    delete item;
    LayoutChanged();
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
    // RemoveItem changes the children vector, so the front is read anew each time instead of
    // iterating. The group itself stays, empty.
    while (!m_mostUsedGroup->children.empty())
        RemoveItem(m_mostUsedGroup->children.front());
}

void CContactListModel::RemoveAll()
{
    // Comes before the deletion, while the item being renamed still exists. OnRemoving is not
    // called for the single items here.
    OnEndRename(false);
    for (TItem* item : m_root)
        delete item;
    // These lists now hold pointers to deleted items, so all of them are emptied before
    // LayoutChanged can cause anything to read them.
    m_root.clear();
    m_flat.clear();
    m_keys.Clear();
    m_groups.clear();
    m_mostUsedGroup = nullptr;
    m_misplaced.clear();
    m_shownInOrder = false;
    m_filterRows.clear();
    m_filterTexts.clear();
    m_filterGarbage = 0;
    // with a filter on, contacts added now need their rows at once
    m_filterRowsMade = !m_filterText.IsEmpty();
    m_scrollPos = 0;
    LayoutChanged();
}
