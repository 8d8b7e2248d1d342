#include "panes/ContactListModel.h"

#include "contacts/PhoneNumbers.h"
#include "panes/ContactsPaneRes.h"

#include <algorithm>
#include <functional>
#include <string_view>

// The list's arrangement: item heights and scrolling, the sort order, the
// filter and the most-used group.

namespace {

CString Upper(CString text)
{
    text.MakeUpper();
    return text;
}

// A pass over a list of thousands reads each item and its record at places
// the list's order does not predict. Asking for an item 8 places ahead (and
// in a sort for the item 16 ahead and the record of the one 8 ahead, whose
// item has come in by then) keeps several reads from memory in flight.
// Near the end the last item is asked for again: that costs less than a
// branch per item, which showed in lists that fit the cache. The list may
// not be empty.
constexpr std::size_t kReadAhead = 8;

template <class TList> void ReadItemAhead(const TList& list, std::size_t i)
{
    __builtin_prefetch(list[std::min(i + kReadAhead, list.size() - 1)]);
}

template <class TList> void ReadAhead(const TList& list, std::size_t i)
{
    const std::size_t last = list.size() - 1;
    __builtin_prefetch(list[std::min(i + 2 * kReadAhead, last)]);
    __builtin_prefetch(list[std::min(i + kReadAhead, last)]->data);
}

} // namespace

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
        const int numbers = item->data ? item->data->numbers.Count() : 0;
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
        EnsureScroll();
        const CRect list = GetListRect();
        state->rect = CRect(list.left, list.top - m_scrollPos, list.right, list.top - m_scrollPos);
        state->depth = -1;
        state->closedDepth = -1;
    }
    const TItemList& items = parent ? parent->children : fromRoot ? m_root : *m_shown;
    ++state->depth;
    // a callback may not change the lists: the walk reads them as it goes
    for (std::size_t i = 0; i < items.size(); ++i) {
        ReadItemAhead(items, i);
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
    EnsureScroll();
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
    ComputeScroll();
}

void CContactListModel::LayoutChanged()
{
    m_scrollStale = true;
    OnLayoutChanged();
}

void CContactListModel::EnsureScroll() const
{
    if (m_scrollStale)
        ComputeScroll();
}

void CContactListModel::ComputeScroll() const
{
    m_scrollStale = false;
    // the rows a walk of the shown items lays out: a closed group's children take none
    std::function<int(const TItemList&)> height = [&](const TItemList& list) {
        int sum = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            ReadItemAhead(list, i);
            const TItem* item = list[i];
            sum += GetItemHeight(item);
            if (IsGroupKind(item->kind) && item->expanded)
                sum += height(item->children);
        }
        return sum;
    };
    const int total = height(*m_shown);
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

std::string CContactListModel::SortKey(const CString& title) const
{
    // the byte order of the lowered text is the order of CompareNoCase
    CString lower = title;
    lower.MakeLower();
    return lower.GetString();
}

namespace {

// Eight bytes of a sort key from a position, zero past its end, as one
// number: two keys whose words differ are in the order of the words.
std::uint64_t KeyWord(const std::string& key, std::size_t from)
{
    std::uint64_t word = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        word = (word << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return word;
}

// What a group without a record sorts as: an empty key.
const CContactListModel::TItemData& NoData()
{
    static const CContactListModel::TItemData empty;
    return empty;
}

} // namespace

void CContactListModel::SetKeyHead(TItemData* data)
{
    data->keyHead[0] = KeyWord(data->sortKey, 0);
    data->keyHead[1] = KeyWord(data->sortKey, 8);
}

int CContactListModel::CompareKeys(const TItemData* a, const TItemData* b)
{
    // The heads decide almost every pair without reading the keys' own
    // blocks; heads alike (or a zero byte padded like an end) need the keys.
    for (int w = 0; w < 2; ++w)
        if (a->keyHead[w] != b->keyHead[w])
            return a->keyHead[w] < b->keyHead[w] ? -1 : 1;
    return a->sortKey.compare(b->sortKey);
}

CContactListModel::TSortRecord CContactListModel::MakeSortRecord(const TItem* item,
                                                                 std::uint32_t position) const
{
    // CompareItems' rules as one 12-byte number, most significant first: the
    // kind (the most-used group, the groups, the most-used entries, the
    // contacts); in mode 1 whether a phone contact, then whether present;
    // then the key's first eleven bytes. Most-used entries take their use
    // in the key's place, and their keys are left to CompareItems.
    const std::uint64_t kind = item->kind == kKindMostUsedGroup   ? 0
                               : item->kind == kKindGroup         ? 1
                               : item->kind == kKindMostUsedEntry ? 2
                                                                  : 3;
    const TItemData* data = item->data ? item->data : &NoData();
    std::uint64_t mode = 0;
    if (m_sortMode == 1 && item->kind != kKindGroup && item->data)
        mode = (data->contactType == 2 ? 0u : 2u) | (IsPresent(data->status) ? 0u : 1u);
    TSortRecord record;
    if (item->kind == kKindMostUsedEntry && item->data) {
        const std::uint32_t use = data->callCount + data->smsCount;
        record.words[0] = kind << 62 | std::uint64_t(~use) << 30 | mode << 28;
        record.words[1] = position;
        return record;
    }
    record.words[0] = kind << 62 | mode << 60 | (data->keyHead[0] >> 8) << 4;
    record.words[1] = ((data->keyHead[0] & 0xFFu) << 24 | data->keyHead[1] >> 40) << 32 | position;
    return record;
}

namespace {

// A whole-list sort orders by the records' first twelve bytes, read from the
// most significant. The last four hold where the item stood.
constexpr unsigned kSortBytes = 12;

template <class TRecord> unsigned SortDigit(const TRecord& r, unsigned byte)
{
    return static_cast<unsigned>(r.words[byte / 8] >> (56 - 8 * (byte % 8))) & 0xFFu;
}

// Bytes from `byte` on that every record of the run shares, up to the end of
// the word holding it: one pass decides up to eight bytes.
template <class TRecord> unsigned SharedBytes(const TRecord* run, std::size_t n, unsigned byte)
{
    const unsigned word = byte / 8;
    std::uint64_t differ = 0;
    for (std::size_t i = 1; i < n; ++i)
        differ |= run[i].words[word] ^ run[0].words[word];
    differ <<= 8 * (byte % 8); // bytes before `byte` are decided already
    const unsigned left = std::min(8 - byte % 8, kSortBytes - byte);
    unsigned same = 0;
    while (same < left && (differ >> 56) == 0) {
        differ <<= 8;
        ++same;
    }
    return same;
}

} // namespace

void CContactListModel::SortWhole(TItemList& list)
{
    // An in-place most-significant-digit radix sort over small records in
    // one block: their first twelve bytes (the rank and the key's first
    // eleven) order almost every item in a few linear passes, without
    // reading the items or comparing. Short runs and items alike in all
    // twelve bytes go to the full comparison, then to where the items
    // stood, so the sort is stable without a second block to distribute into.
    const std::size_t n = list.size();
    if (n > m_sortRecords.capacity())
        m_sortRecords.clear(); // nothing of an earlier sort is worth copying
    m_sortRecords.resize(n);
    constexpr std::uint64_t kPosition = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        ReadAhead(list, i);
        const TItem* item = list[i];
        if (!item->data && item->kind != kKindGroup) {
            // CompareItems ranks a record-less item apart from these rules
            std::stable_sort(list.begin(), list.end(),
                             [this](const TItem* a, const TItem* b) { return CompareItems(a, b) < 0; });
            return;
        }
        m_sortRecords[i] = MakeSortRecord(item, static_cast<std::uint32_t>(i));
    }
    // the list is left as it stood until the records are in order
    auto less = [this, &list](const TSortRecord& a, const TSortRecord& b) {
        if (a.words[0] != b.words[0])
            return a.words[0] < b.words[0];
        if ((a.words[1] >> 32) != (b.words[1] >> 32))
            return a.words[1] < b.words[1];
        const std::uint64_t at = a.words[1] & kPosition, bt = b.words[1] & kPosition;
        const int c = CompareItems(list[at], list[bt]);
        return c != 0 ? c < 0 : at < bt;
    };
    constexpr std::size_t kShortRun = 24;
    // Runs still to order: where, how long, and the first byte not yet
    // known to be shared. A stack instead of recursion: keys alike in their
    // first bytes cannot make it deep.
    struct TRun
    {
        std::size_t from, count;
        unsigned byte;
    };
    std::vector<TRun> runs{{0, n, 0}};
    std::size_t ends[256], next[256];
    while (!runs.empty()) {
        TRun run = runs.back();
        runs.pop_back();
        TSortRecord* at = m_sortRecords.data() + run.from;
        if (run.count <= kShortRun) {
            for (std::size_t i = 1; i < run.count; ++i) {
                const TSortRecord moving = at[i];
                std::size_t j = i;
                for (; j > 0 && less(moving, at[j - 1]); --j)
                    at[j] = at[j - 1];
                at[j] = moving;
            }
            continue;
        }
        while (run.byte < kSortBytes) {
            const unsigned same = SharedBytes(at, run.count, run.byte);
            if (same == 0)
                break;
            run.byte += same;
        }
        if (run.byte == kSortBytes) {
            std::sort(at, at + run.count, less);
            continue;
        }
        std::fill(std::begin(ends), std::end(ends), 0);
        for (std::size_t i = 0; i < run.count; ++i)
            ++ends[SortDigit(at[i], run.byte)];
        std::size_t sum = 0;
        for (unsigned d = 0; d < 256; ++d) {
            next[d] = sum;
            sum += ends[d];
            ends[d] = sum;
        }
        // Each record is swapped straight into its digit's part of the run.
        for (unsigned d = 0; d < 256; ++d) {
            while (next[d] < ends[d]) {
                TSortRecord moving = at[next[d]];
                for (unsigned digit = SortDigit(moving, run.byte); digit != d;
                     digit = SortDigit(moving, run.byte))
                    std::swap(moving, at[next[digit]++]);
                at[next[d]++] = moving;
            }
        }
        std::size_t begin = 0;
        for (unsigned d = 0; d < 256; ++d) {
            if (ends[d] - begin > 1)
                runs.push_back({run.from + begin, ends[d] - begin, run.byte + 1});
            begin = ends[d];
        }
    }
    // Each record's last word takes its item, read from the list as it
    // stood, before the list is written: no block of the items as they stood,
    // and the reads do not wait for one another.
    for (std::size_t i = 0; i < n; ++i)
        m_sortRecords[i].words[1] =
            reinterpret_cast<std::uintptr_t>(list[m_sortRecords[i].words[1] & kPosition]);
    for (std::size_t i = 0; i < n; ++i)
        list[i] = reinterpret_cast<TItem*>(static_cast<std::uintptr_t>(m_sortRecords[i].words[1]));
}

int CContactListModel::CompareItems(const TItem* a, const TItem* b) const
{
    const bool muA = a->kind == kKindMostUsedGroup, muB = b->kind == kKindMostUsedGroup;
    if (muA != muB)
        return muA ? -1 : 1;
    const bool groupA = a->kind == kKindGroup, groupB = b->kind == kKindGroup;
    if (groupA && groupB)
        return CompareKeys(a->data ? a->data : &NoData(), b->data ? b->data : &NoData());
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
    return CompareKeys(a->data, b->data);
}

bool CContactListModel::SortList(TItemList& list)
{
    bool moved = false;
    // Stable binary insertion while few items are out of place: a list in
    // order costs one comparison per item, a changed item a few more and the
    // move of the items it passes. Past that (a fill, the flat list shown
    // the first time, another sort mode) a stable merge sort takes over;
    // both keep equal items in their order, so they end in the same order.
    constexpr int kFewInsertions = 16;
    int insertions = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        ReadAhead(list, i);
        TItem* item = list[i];
        if (CompareItems(list[i - 1], item) <= 0)
            continue;
        if (++insertions > kFewInsertions) {
            SortWhole(list);
            moved = true;
            break;
        }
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
    // In order, the groups come first (CompareItems ranks every group kind
    // before the entries and contacts): the pass stops at the first entry or
    // contact instead of reading every item once more.
    for (TItem* item : list) {
        if (!IsGroupKind(item->kind))
            break;
        moved = SortList(item->children) || moved;
    }
    return moved;
}

void CContactListModel::MarkMisplaced(TItem* item)
{
    // while the order is unknown the next sort puts every item in its place
    if (item->misplaced || !m_shownInOrder)
        return;
    item->misplaced = true;
    m_misplaced.push_back(item);
}

void CContactListModel::OrderFieldChanged(TItemData* data)
{
    for (TItem* item : data->items)
        MarkMisplaced(item);
}

void CContactListModel::ClearMisplaced()
{
    for (TItem* item : m_misplaced)
        item->misplaced = false;
    m_misplaced.clear();
}

bool CContactListModel::PlaceMisplaced()
{
    std::vector<TItemList*> lists;
    auto add = [&lists](TItemList* list) {
        if (list && std::find(lists.begin(), lists.end(), list) == lists.end())
            lists.push_back(list);
    };
    for (TItem* item : m_misplaced) {
        if (!IsFlatListShown()) {
            add(ListHolding(item));
            continue;
        }
        // The flat list holds every item but the groups, and the most-used
        // group, shown in it, keeps its entries in order too.
        if (item->kind != kKindGroup)
            add(&m_flat);
        if (item->kind == kKindMostUsedEntry)
            add(ListHolding(item));
    }
    bool moved = false;
    for (TItemList* list : lists)
        moved = PlaceMisplacedIn(*list) || moved;
    return moved;
}

bool CContactListModel::PlaceMisplacedIn(TItemList& list)
{
    // The unmarked items are in order. Each marked one goes where a stable
    // sort of the whole list would put it: after the items that compare
    // less, and among equal ones by where it stood. Binary searches over the
    // rest and one pass of pointer moves: O(n + k log n) for k marked items.
    struct TMoving
    {
        TItem* item;
        std::size_t at;
    };
    std::vector<TMoving> moving;
    std::vector<TItem*> rest;
    std::vector<std::size_t> restAt;
    rest.reserve(list.size());
    restAt.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        ReadItemAhead(list, i);
        if (list[i]->misplaced) {
            moving.push_back({list[i], i});
        } else {
            rest.push_back(list[i]);
            restAt.push_back(i);
        }
    }
    if (moving.empty())
        return false;
    std::stable_sort(moving.begin(), moving.end(),
                     [this](const TMoving& a, const TMoving& b) { return CompareItems(a.item, b.item) < 0; });
    std::vector<TItem*> merged;
    merged.reserve(list.size());
    std::size_t from = 0;
    for (const TMoving& m : moving) {
        std::size_t lo = from, hi = rest.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const int c = CompareItems(m.item, rest[mid]);
            if (c < 0 || (c == 0 && m.at < restAt[mid]))
                hi = mid;
            else
                lo = mid + 1;
        }
        merged.insert(merged.end(), rest.begin() + static_cast<std::ptrdiff_t>(from),
                      rest.begin() + static_cast<std::ptrdiff_t>(lo));
        merged.push_back(m.item);
        from = lo;
    }
    merged.insert(merged.end(), rest.begin() + static_cast<std::ptrdiff_t>(from), rest.end());
    if (std::equal(merged.begin(), merged.end(), list.begin()))
        return false;
    std::copy(merged.begin(), merged.end(), list.begin());
    return true;
}

void CContactListModel::SortItems(int mode)
{
    // The log-on fill ends in a sort: the filter's rows are made there in
    // one pass, so neither each contact's arrival nor the first key pays.
    MakeFilterRows();
    bool moved;
    if (mode == m_sortMode && m_shownInOrder) {
        moved = PlaceMisplaced();
    } else {
        m_sortMode = mode;
        moved = SortList(*m_shown);
    }
    ClearMisplaced();
    m_shownInOrder = true;
    // An order that stands repaints nothing: a presence change that moves no
    // row repaints that row alone.
    if (!moved)
        return;
    LayoutChanged();
    for (TItem* item : *m_shown)
        if (item->editing)
            OnSortedWithRename(item);
}

// --- filter --------------------------------------------------------------------

bool CContactListModel::RowMatches(const TFilterRow& row) const
{
    // The filter is a C string, so it holds no zero byte and never matches
    // across the end of one text into the next.
    return std::string_view(m_filterTexts.data() + row.offset, row.length).find(m_filterText.GetString()) !=
           std::string_view::npos;
}

bool CContactListModel::MatchesFilter(const TItem* item) const
{
    if (m_filterText.IsEmpty())
        return true;
    // rows are made before the filter is first set: an item without one is
    // no contact the filter searches
    return item->filterRow != kNoFilterRow && RowMatches(m_filterRows[item->filterRow]);
}

void CContactListModel::SetContactVisible(TItem* item, bool visible)
{
    item->visible = visible;
    if (item->filterRow != kNoFilterRow)
        m_filterRows[item->filterRow].match = visible;
}

bool CContactListModel::UpdateFilterMatch(TItem* item)
{
    if (!item)
        return false;
    const bool was = item->visible;
    switch (item->kind) {
    case kKindContact:
        SetContactVisible(item, MatchesFilter(item));
        break;
    case kKindGroup:
        item->visible = m_filterText.IsEmpty();
        break;
    default:
        item->visible = m_filterText.IsEmpty() && item->shown;
        break;
    }
    return item->visible != was;
}

void CContactListModel::RefreshAllFilterMatches()
{
    // contacts by their rows; the rest are the groups and the most-used ones
    for (TFilterRow& row : m_filterRows)
        if (row.item)
            UpdateFilterMatch(row.item);
    for (const auto& [id, group] : m_groups)
        UpdateFilterMatch(group);
    if (m_mostUsedGroup) {
        UpdateFilterMatch(m_mostUsedGroup);
        for (TItem* entry : m_mostUsedGroup->children)
            UpdateFilterMatch(entry);
    }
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
    ClearMisplaced();
    m_shownInOrder = true;
}

void CContactListModel::SetFilterText(const CString& text)
{
    const CString before = m_filterText;
    m_filterText = Upper(text);
    if (!m_filterText.IsEmpty())
        MakeFilterRows();
    SetShownList(!m_filterText.IsEmpty());
    // A key typed or taken back while the filter stays on: a row that matched
    // the shorter text is the only one that can match the longer, and a row
    // that matched the longer still matches the shorter. Only contacts
    // change; the other rows stay hidden while a filter is on.
    const bool on = !before.IsEmpty() && !m_filterText.IsEmpty();
    const bool narrower = on && m_filterText.Find(before) >= 0;
    if (narrower || (on && before.Find(m_filterText) >= 0)) {
        for (TFilterRow& row : m_filterRows) {
            if (!row.item || row.match != narrower)
                continue;
            if (const bool match = RowMatches(row); match != row.match)
                SetContactVisible(row.item, match);
        }
    } else {
        RefreshAllFilterMatches();
    }
    LayoutChanged();
}

// --- the most-used group -------------------------------------------------------

CContactListModel::TItem* CContactListModel::GetMostUsedGroup()
{
    if (m_mostUsedGroup)
        return m_mostUsedGroup;
    auto* group = new TItem(kKindMostUsedGroup);
    auto* data = new TItemData;
    SetKeyText(data, MostUsedGroupTitle());
    SetTitleText(data, data->key);
    data->groupId = 0;
    data->parentGroupId = 0;
    Link(group, data);
    group->expanded = true;
    group->shown = m_showMostUsed;
    UpdateFilterMatch(group);
    m_root.push_back(group);
    m_flat.push_back(group);
    m_mostUsedGroup = group;
    MarkMisplaced(group);
    SortItems(m_sortMode);
    return group;
}

void CContactListModel::RetitleMostUsedGroup()
{
    if (!m_mostUsedGroup || !m_mostUsedGroup->data)
        return;
    SetKeyText(m_mostUsedGroup->data, MostUsedGroupTitle());
    SetItemTitle(m_mostUsedGroup, m_mostUsedGroup->data->key);
}

CContactListModel::TItem* CContactListModel::AddMostUsedItem(const CString& destination, int destinationType)
{
    TItem* group = GetMostUsedGroup(); // made when the caller forgot it
    auto* entry = new TItem(kKindMostUsedEntry);
    auto* data = new TItemData;
    SetTitleText(data, destination);
    data->userName = destination;
    data->destinationType = destinationType;
    Link(entry, data);
    entry->shown = group->shown;
    UpdateFilterMatch(entry);
    group->children.insert(group->children.begin(), entry);
    entry->parent = group;
    m_flat.push_back(entry);
    MarkMisplaced(entry);
    LayoutChanged();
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
        SetTitleText(data, destination);
        data->numbers.Set(0, std::string_view(destination.GetString(), destination.GetLength()), -1);
        MakeFilterText(data);
        data->destinationType = destinationType;
        Link(entry, data);
    }
    TItemData* data = entry->data;
    OrderFieldChanged(data); // the use counts are those of every entry sharing the record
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
            match = NormalizePhoneNumbers(CString(d->numbers.Get(i)), destination, country, true, true);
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
    LayoutChanged();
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
