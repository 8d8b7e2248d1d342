#pragma once
// The contact list's items and everything about them that needs no window:
// the tree of groups and contacts, the flat list the filter shows, the
// most-used group, item heights and the walk that lays the rows out, the
// scroll range, order, filter, selection, expansion, keyboard order,
// type-ahead and the drop-highlight rule.
//
// The window (CContactListCtrl) derives from this class and hears about
// changes through the protected hooks; tests drive the model alone.
//
// GUI thread only; no locks.

#include "framework/Rect.h"
#include "framework/String.h"
#include "framework/Time.h"
#include "panes/ContactItemList.h"
#include "panes/ContactItemPool.h"
#include "panes/ContactKeyIndex.h"
#include "panes/ContactNumbers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CContactListModel
{
public:
    enum
    {
        kKindContact = 0,
        kKindGroup = 1,
        kKindMostUsedEntry = 2,
        kKindMostUsedGroup = 3,
    };
    static constexpr int kNumberCount = CContactNumbers::kCount;
    static constexpr std::uint32_t kNoFilterRow = 0xFFFFFFFFu;
    static constexpr int kHeaderHeight = 18;
    static constexpr int kLineHeight = 18; // one scroll line
    static constexpr int kFilterBandHeight = 25;
    static constexpr int kFoundBandHeight = 20;

    struct TItem;

    // Shared by a contact's item and the most-used entry of the same
    // destination, so a presence change shows in both; deleted with the last
    // item that points to it.
    struct alignas(32) TItemData
    {
        TItemData();
        TItemData(const TItemData&) = delete;
        TItemData& operator=(const TItemData&) = delete;
        static void* operator new(std::size_t size);
        static void operator delete(void* block, std::size_t size) noexcept;
        // What the order reads, together in the first 32 bytes: a sort over
        // thousands of records reads one line of each. The sort key and the
        // upper-case texts are made when the title or the key is set, so
        // neither converts anything.
        int contactType = 0;
        int status = 1;
        std::uint32_t callCount = 0;
        std::uint32_t smsCount = 0;
        std::uint64_t keyHead[2] = {}; // the key's first 16 bytes, zero past its end, as numbers
        std::string sortKey;
        bool hasMobile = false;
        bool hasCallableNumber = false;
        bool online = false;
        bool phoneMark = false;
        int groupId = -1;
        CString key;
        CString title;
        CString firstName, middleName, lastName, company;
        CString userName;
        CString speedDial;
        int parentGroupId = -1;
        int destinationType = 0;
        CTime lastCallTime;
        CTime lastSmsTime;
        CContactNumbers numbers;
        std::vector<TItem*> items; // not owned
    };

    // Where an open detail area's numbers and their phone-to-phone icons were
    // last painted; kept apart from the item, as only the few items ever
    // opened need it.
    struct TDetailRects
    {
        CRect numberLinks[kNumberCount];
        CRect phoneToPhoneIcons[kNumberCount];
    };

    // Where an item was last painted, for hit tests and the rename edits.
    // Made at the item's first paint: of thousands of items only the rows
    // painted need it, and a walk or a sort reads smaller items without it.
    struct TPainted
    {
        CRect header, title, smsIcon, chatIcon;
        std::unique_ptr<TDetailRects> detail; // made at the first paint of its open detail area
    };

    struct TItem
    {
        explicit TItem(int itemKind) : kind(itemKind) {}
        TItem(const TItem&) = delete;
        TItem& operator=(const TItem&) = delete;
        ~TItem();
        static void* operator new(std::size_t size);
        static void operator delete(void* block, std::size_t size) noexcept;

        // what a walk and a sort read first, together
        int kind;
        bool visible = true;
        bool shown = true;
        bool expanded = false;
        bool editing = false;
        bool selected = false, focused = false, hot = false, dropHighlighted = false;
        bool misplaced = false;                 // listed in m_misplaced
        std::uint32_t filterRow = kNoFilterRow; // a contact's row in m_filterRows
        std::uint32_t keyHash = 0;              // a contact's place in m_keys
        TItem* keyNext = nullptr;               // the next item of its bucket in m_keys
        TItemData* data = nullptr;
        TItem* parent = nullptr;           // the group whose children hold it; none at the top level
        CContactItemList<TItem*> children; // owned
        std::unique_ptr<TPainted> painted;

        // Empty rectangles before the first paint.
        const TPainted& Painted() const { return painted ? *painted : NotPainted(); }
        TPainted& Paint()
        {
            if (!painted)
                painted = std::make_unique<TPainted>();
            return *painted;
        }
        static const TPainted& NotPainted();
    };
    using TItemList = CContactItemList<TItem*>;

    // What the owner's messages carry for a contact: valid during the call only.
    struct TKeyRecord
    {
        CString key;
        int contactType = 0;
    };

    struct TWalkState
    {
        CRect rect;
        int depth = -1;
        int closedDepth = -1;
        TItem* item = nullptr;
        TItem* parent = nullptr;
    };
    // Returns true to stop the walk at the current item.
    using TWalkCallback = std::function<bool(TWalkState&)>;

    CContactListModel();
    CContactListModel(const CContactListModel&) = delete;
    CContactListModel& operator=(const CContactListModel&) = delete;
    virtual ~CContactListModel();

    // --- filling
    TItem* AddContactItem(const CString& key, int contactType, const CString& title, const CString& first,
                          const CString& middle, const CString& last, const CString& company);
    TItem* AddGroupItem(int parentId, int groupId, const CString& name, bool expanded);
    void SetItemKey(TItem* item, const CString& text);
    void SetItemFirstName(TItem* item, const CString& text);
    void SetItemMiddleName(TItem* item, const CString& text);
    void SetItemLastName(TItem* item, const CString& text);
    void SetItemCompany(TItem* item, const CString& text);
    void SetItemTitle(TItem* item, const CString& text);
    void SetItemContactType(TItem* item, int type);
    void SetItemSpeedDial(TItem* item, const CString& text);
    void SetItemHasMobile(TItem* item, bool value);
    void SetItemHasCallableNumber(TItem* item, bool value);
    void SetItemOnline(TItem* item, bool value);
    void SetItemFlag(TItem* item, bool value);
    void SetItemStatus(TItem* item, int status);
    void SetItemNumber(TItem* item, int index, const CString& number, int kind);
    bool SetItemGroup(TItem* item, int groupId);

    // --- finding and reading
    bool FindItem(const CString& key, int contactType, TItem** out) const;
    bool FindGroupItem(int groupId, TItem** out) const;
    int GetItemKind(const TItem* item) const { return item ? item->kind : -1; }
    int GetItemContactType(const TItem* item) const;
    CString GetItemContactName(const TItem* item) const;
    CString GetItemTitle(const TItem* item) const;
    CString GetItemUserName(const TItem* item) const;
    int GetItemDestinationType(const TItem* item) const;
    int GetItemGroupId(const TItem* item) const;
    CString GetItemNumber(const TItem* item, int index) const;
    CString GetItemNumberText(const TItem* item, int index) const;
    CString GetItemFirstName(const TItem* item) const;
    bool HasNumbers(const TItem* item) const;
    std::uint32_t GetMostUsedCount(const TItem* item) const;
    bool IsItemSelected(const TItem* item) const { return item && item->selected; }
    CString GetExpandedGroups() const;
    TItem* GetFirstSelectedItem() const;
    TItem* GetFirstSelectedAll() const;
    TItem* GetNextSelectedAll(const TItem* item) const;
    int GetSelectedCount() const;
    TItem* GetParentItem(const TItem* item) const;
    TItem* HitTest(CPoint point) const;
    TItem* GetFocusedItem() const;
    TItem* GetEditingItem() const;
    bool ContainsItem(const TItem* item) const;
    // Contacts below a group, its subgroups included, whatever their filter state.
    void CountGroupContacts(const TItem* group, int* online, int* total) const;

    // --- removing
    void RemoveItem(TItem* item);
    void RemoveContactItem(const CString& key, int contactType);
    void RemoveGroupItem(int groupId);
    void RemoveMostUsedItem(TItem* item) { RemoveItem(item); }
    void RemoveAllMostUsedItems();
    void RemoveAll();

    // --- layout
    int GetItemHeight(const TItem* item) const;
    bool ForEachItem(const TWalkCallback& callback, bool shownOnly, TWalkState* state = nullptr,
                     TItem* parent = nullptr, bool fromRoot = false) const;
    CRect GetListRect() const;
    // The scroll range follows the rows when it is next read: a change of
    // the rows costs no walk of them, however many come in a row.
    int GetScrollPos() const
    {
        EnsureScroll();
        return m_scrollPos;
    }
    int GetScrollMaximum() const
    {
        EnsureScroll();
        return m_scrollMax;
    }
    bool IsScrollBarVisible() const { return GetScrollMaximum() != 0; }
    // Sets the position, kept within 0 and the maximum; true when it moved.
    bool SetScrollPos(int pos);
    // The rectangle of an item as the walk lays it out now; empty when not shown.
    CRect GetItemRect(const TItem* item) const;
    // Scrolls so the item's rows lie inside the list rectangle.
    void EnsureVisible(const TItem* item);
    // Recomputes the scroll maximum from the shown items now.
    void RecomputeScroll();

    // --- order, filter and the most-used group
    void SortItems(int mode);
    int GetSortMode() const { return m_sortMode; }
    int CompareItems(const TItem* a, const TItem* b) const;
    void SetFilterText(const CString& text);
    const CString& GetFilterText() const { return m_filterText; }
    bool IsFilterBoxOn() const { return m_filterBox; }
    bool IsFlatListShown() const { return m_shown == &m_flat; }
    TItem* GetMostUsedGroup();
    TItem* PeekMostUsedGroup() const { return m_mostUsedGroup; }
    TItem* AddMostUsedItem(const CString& destination, int destinationType);
    void SetMostUsedItem(TItem* entry, const CString& destination, int destinationType, CTime lastCallTime,
                         std::uint32_t callCount, CTime lastSmsTime, std::uint32_t smsCount,
                         const CString& contactKey, int contactType);
    bool FindMostUsedItem(const CString& destination, int country, int destinationType, TItem** out) const;
    void ShowMostUsedGroup(bool show, int maxEntries);
    // The most-used group's heading read again (a change of language).
    void RetitleMostUsedGroup();
    void TrimMostUsedItems();
    int GetMaxMostUsed() const { return m_maxMostUsed; }

    // --- selection, focus and expansion
    void SelectItem(TItem* item, bool clearOthers, bool redraw);
    void DeselectItem(TItem* item, bool redraw);
    void ClearSelection();
    // Clears every focus mark and every selection but the one item's.
    void ClearSelectionExcept(const TItem* keep);
    void SetFocusItem(TItem* item, bool redraw);
    void ExpandItem(TItem* item, bool groupClick, bool detailClick, bool redraw);
    void CollapseItem(TItem* item, bool redraw);
    void CollapseAllDetails();
    TItem* GetNextItem(const TItem* item, bool skipChildren) const;
    TItem* GetPrevItem(const TItem* item, bool skipChildren) const;
    // The group that holds the item (none at the top level or for no item).
    TItem* GetGroupOf(const TItem* item) const;
    // Shift+click: selects from p to the item with the focus mark in p's list.
    void SelectRange(TItem* p, bool keepOthers);

    // --- type-ahead: adds a character to the buffer and finds the next item
    // whose title starts with it; none when nothing matches.
    TItem* TypeAhead(char ch);
    void ResetTypeAhead() { m_typeAhead.Empty(); }
    const CString& GetTypeAheadBuffer() const { return m_typeAhead; }

    // --- drag and drop: marks the items a drop on target would land beside;
    // true when any is marked. target none means the top level.
    bool UpdateDropHighlight(TItem* target, TItem* sourceGroup);
    // The group a drop at this item goes to (the item when it is a group).
    TItem* DropTargetFor(TItem* item) const;

    // --- presence icon: the base picture and the overlay (0 for none), as
    // PNG resource numbers.
    struct TPresenceIcon
    {
        int face = 0;
        int overlay = 0;
    };
    static TPresenceIcon PresenceIcon(const TItem* item);
    static bool IsEchoTest(const CString& name);
    static bool IsGroupKind(int kind) { return kind == kKindGroup || kind == kKindMostUsedGroup; }
    static bool IsContactKind(int kind) { return kind == kKindContact || kind == kKindMostUsedEntry; }

    // The client rectangle and the width of the vertical scroll bar.
    void SetClientRect(const CRect& client) { m_client = client; }
    const CRect& GetClientRectModel() const { return m_client; }
    void SetScrollBarWidth(int width) { m_scrollBarWidth = width; }

protected:
    // A change of the rows' layout: scroll bar and repaint.
    virtual void OnLayoutChanged() {}
    // Repaint of the items that show one record.
    virtual void OnDataChanged(TItemData*) {}
    // Repaint of one item.
    virtual void OnItemChanged(TItem*) {}
    virtual void OnRepaint() {}
    // An item's selection or expansion changed.
    virtual void OnItemState(TItem*, bool /*wasExpanded*/, bool /*isExpanded*/, bool /*wasSelected*/,
                             bool /*isSelected*/)
    {
    }
    // The scroll position moved by delta pixels.
    virtual void OnScrolled(int /*delta*/) {}
    // The filter text was emptied by the model (the filter box follows).
    virtual void OnFilterCleared() {}
    // An open rename ends (RemoveAll: without commit).
    virtual void OnEndRename(bool /*commit*/) {}
    // The item, with its children, is about to go (RemoveItem).
    virtual void OnRemoving(TItem*) {}
    // Items whose rename edits are open after a sort.
    virtual void OnSortedWithRename(TItem*) {}
    virtual CString MostUsedGroupTitle() const { return "Most used contacts"; }
    // A title's sort key: two titles are in order when their keys are in
    // byte order. Here without regard to case; the window's follow the
    // system's string order.
    virtual std::string SortKey(const CString& title) const;

    void SetFilterBox(bool on) { m_filterBox = on; }
    // The rows changed: the scroll range is due again, and the owner hears of it.
    void LayoutChanged();
    void SetShownList(bool flat);
    // True when the item came into or left the filter's view.
    bool UpdateFilterMatch(TItem* item);
    bool UpdateRecordMatches(TItemData* data);
    void RefreshAllFilterMatches();
    TItemList& ShownList() { return *m_shown; }
    const TItemList& ShownList() const { return *m_shown; }
    const TItemList& RootList() const { return m_root; }
    const TItemList& FlatList() const { return m_flat; }

private:
    static bool IsPresent(int status) { return status >= 3 && status <= 6; }
    // The one place a record's title and key are written, with what is made from them.
    void SetTitleText(TItemData* data, const CString& title);
    static void SetKeyHead(TItemData* data);
    static int CompareKeys(const TItemData* a, const TItemData* b);
    void SetKeyText(TItemData* data, const CString& key);
    // What the filter searches for a record's contact, made whenever its
    // title, key or a number is set: the title and the key in upper case and
    // the numbers as they are, each ended by a zero byte.
    void MakeFilterText(TItemData* data);
    void SetFilterRow(TItem* item, std::string_view text);
    void DropFilterRow(TItem* item);
    bool MatchesFilter(const TItem* item) const;
    void SetContactVisible(TItem* item, bool visible);
    static void Link(TItem* item, TItemData* data);
    static void Unlink(TItem* item);
    TItemList* ListHolding(const TItem* item);
    // Takes the item out of the list; false when the list does not hold it.
    static bool Detach(TItemList& list, const TItem* item);
    // True when some item moved.
    bool SortList(TItemList& list);
    void SortWhole(TItemList& list);
    // What a whole-list sort orders by: CompareItems' rules and the key's
    // first bytes in twelve bytes, then where the item stood. Left
    // uninitialised when made: each sort writes every record it reads. Kept
    // between sorts.
    struct TSortRecord
    {
        TSortRecord() {}
        std::uint64_t words[2];
    };
    std::vector<TSortRecord> m_sortRecords;
    TSortRecord MakeSortRecord(const TItem* item, std::uint32_t position) const;
    // The item may have left its place in its list (a sort field changed, or
    // it was put at an end); the next sort moves only such items.
    void MarkMisplaced(TItem* item);
    void OrderFieldChanged(TItemData* data);
    void ClearMisplaced();
    // Moves the marked items of the shown lists to their places; true when
    // some item moved.
    bool PlaceMisplaced();
    bool PlaceMisplacedIn(TItemList& list);
    void ForgetRemoved(TItem* item);
    void NotifyState(TItem* item, bool wasExpanded, bool wasSelected);
    void DataChanged(TItem* item);
    bool IsInside(const TItem* item, const TItem* ancestor) const;

    static std::uint32_t KeyHash(const CString& key); // alike for keys alike but for case
    void IndexKey(TItem* item);
    void UnindexKey(TItem* item);

    TItemList m_root;
    TItemList m_flat;
    // Look-ups of a fill of thousands of contacts stay constant-time: contacts
    // by a hash of their key without case, groups by id.
    CContactKeyIndex<TItem> m_keys;
    std::unordered_map<int, TItem*> m_groups;
    TItemList* m_shown = &m_root;
    TItem* m_mostUsedGroup = nullptr;
    int m_sortMode = 1;
    // The shown lists were put in order in m_sortMode and since then only the
    // items in m_misplaced may have left their places: a presence change
    // costs the move of one row, not a pass over thousands.
    bool m_shownInOrder = false;
    std::vector<TItem*> m_misplaced;
    CString m_filterText;
    // The filter's texts, one row per contact in one block: a key typed reads
    // the texts in a row instead of following thousands of pointers, and
    // touches an item only when it comes into or leaves the view. A row's
    // match is its contact's visible flag. Rows of removed contacts and
    // replaced texts are garbage until the next compaction.
    struct TFilterRow
    {
        TItem* item;
        std::uint32_t offset, length;
        bool match;
    };
    std::vector<TFilterRow> m_filterRows;
    std::string m_filterTexts;
    std::size_t m_filterGarbage = 0;
    // Made at the first sort or filter key, then kept up to date.
    bool m_filterRowsMade = false;
    std::string m_filterScratch;
    void CompactFilterRows();
    // Counts replaced or dropped text and compacts once it is most of the block.
    void AddFilterGarbage(std::size_t bytes);
    bool RowMatches(const TFilterRow& row) const;
    void MakeFilterRows();
    bool m_filterBox = false;
    int m_maxMostUsed = 10;
    bool m_showMostUsed = true;
    void EnsureScroll() const;
    void ComputeScroll() const;
    // the scroll range, made again when read after a change of the rows
    mutable int m_scrollMax = 0;
    mutable int m_scrollPos = 0;
    mutable bool m_scrollStale = false;
    CRect m_client;
    int m_scrollBarWidth = 17;
    CString m_typeAhead;
    // At least as many items as are selected or carry the focus mark: a
    // clearing with none skips its walk.
    int m_selectionMarks = 0;
    int m_focusMarks = 0;
};
