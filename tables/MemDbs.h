#pragma once
// CMemDbs: the one keyed container of the system.
//
// A table keeps records of (key, data) in two orders at once: key order, through
// a trie indexed by the key's 2-bit digits (a record hangs at the shallowest
// level where no other record shares its digits), and insertion order, through
// a doubly linked list with a cursor. The cursor names the current record by
// its two neighbours, so it still marks a record's place after the record is
// removed. Nodes and records come from two block pools owned by the table.
//
// Modes: 0 unique (inserting a present key fails), 1 unique with overwrite (it
// replaces the data), 2 duplicates (each insertion adds a record; the records of
// one key carry sequence numbers 0 to n-1 and sit below a group node indexed by
// the sequence number's digits).
//
// Insert returns 0 and leaves the table as it was when the key is present in
// mode 0, when the key class cannot store the key, when the key cannot be told
// apart from a different stored key within its digits (string keys, or the
// string parts of pair keys, that agree in all their digit characters), or when
// a pool has no memory.
//
// A walk in key order (GetFirst or LookupGE, then LookupNext with the key it
// returned; LookupDuplicate and LookupPrevDuplicate likewise) goes on from the
// record the last key-order search returned, along the path kept to it, so a
// whole walk costs one visit per node rather than a descent from the root per
// step. A search with any other key descends from the root as ever. Insertions
// and removals keep that path true, or drop it when they move the record.
//
// No lock, and even a search writes the cursor and the descriptor's per-search
// state: the owner serialises every call.

#include "tables/MemDbsBlockPool.h"
#include "tables/MemDbsDup.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace MemDbsDetail {

// First member of nodes and records: a record's tag is 0; a node's counts its
// occupied slots, with the group bit on a duplicate group node.
struct TSlot
{
    std::uint32_t nTag;
};

constexpr std::uint32_t kGroupBit = 0x80000000u;
constexpr std::uint32_t kCountMask = 0x7FFFFFFFu;
constexpr int kFanOut = 4;

struct TNode : TSlot
{
    TSlot* pChild[kFanOut];
};

template <class K> struct UnwrapDup
{
    using type = K;
};
template <class K> struct UnwrapDup<CMemDbsDup<K>>
{
    using type = K;
};

} // namespace MemDbsDetail

// Test seam: reads a table's trie, list and cursor without going through them.
template <class TABLE> struct CMemDbsInspector;

template <class KEYCLASS, class DATA> class CMemDbs
{
    template <class TABLE> friend struct CMemDbsInspector;

public:
    // A table declared over a duplicate wrapper is a table over the wrapped key
    // that uses the wrapper in mode 2.
    using KeyClass = typename MemDbsDetail::UnwrapDup<KEYCLASS>::type;
    using DupClass = CMemDbsDup<KeyClass>;
    using KeyType = typename KeyClass::KeyType;
    using KeyArg = typename KeyClass::ArgType;
    using KeyOut = typename KeyClass::OutType;
    using KeyField = typename KeyClass::FieldType;

    enum EMode : int
    {
        eUnique = 0,
        eOverwrite = 1,
        eDuplicates = 2
    };
    enum EPosition : int
    {
        eHead = 0,
        eTail = 1,
        eBeforeCurrent = 2,
        eAfterCurrent = 3
    };

    explicit CMemDbs(int mode = eOverwrite) { Init(nullptr, mode); }
    ~CMemDbs() { Destroy(); }
    CMemDbs(const CMemDbs&) = delete;
    CMemDbs& operator=(const CMemDbs& src);

    // Sets the table up; the constructor does it with the table's own
    // descriptor. A descriptor given here stays the caller's; in mode 2 it must
    // be a duplicate wrapper, else the table makes its own. A set-up table is
    // destroyed first.
    void Init(KeyClass* key, int mode);
    // Releases everything; afterwards only Init or destruction.
    void Destroy();
    void RemoveAll();

    int GetCount() const { return m_nCount; }
    int GetMode() const { return m_eMode; }

    // 1 inserted (or, in mode 1, the data of the present key replaced); 0 not
    // inserted (see the head of the file). The cursor ends at a new record.
    int Insert(KeyArg key, const DATA& data, int position = eTail);
    int Add(KeyArg key, const DATA& data) { return Insert(key, data, eTail); }

    bool Lookup(KeyArg key, DATA& data);
    bool SetAt(KeyArg key, const DATA& data);
    // Key in/out: the search key, replaced by the found record's stored key.
    bool LookupNext(KeyOut key, DATA& data);
    bool LookupGE(KeyOut key, DATA& data);
    bool LookupLE(KeyOut key, DATA& data);
    bool GetFirst(KeyOut key, DATA& data);
    bool GetLast(KeyOut key, DATA& data, std::uint32_t& seq);
    bool GetHead(KeyOut key, DATA& data);
    bool GetNext(KeyOut key, DATA& data);
    bool Remove(KeyArg key);

    // Mode 2: a key's records by sequence number.
    bool RemoveDuplicate(KeyArg key, std::uint32_t seq);
    bool LookupDuplicate(KeyOut key, DATA& data, std::uint32_t& seq);
    bool LookupPrevDuplicate(KeyOut key, DATA& data, std::uint32_t& seq);

    void GetPoolStats(CMemDbsBlockPool::TStats& nodes, CMemDbsBlockPool::TStats& records) const;

    // Takes nodes and records from pools owned by someone else (set up with at
    // least GetNodeSize() and GetRecordSize() bytes per block), or from the
    // table's own again when both are null. Only while the table is empty.
    bool SetSharedPools(CMemDbsBlockPool* nodes, CMemDbsBlockPool* records);
    static constexpr std::uint32_t GetNodeSize() { return sizeof(MemDbsDetail::TNode); }
    std::uint32_t GetRecordSize() const { return m_nRecordSize; }

private:
    using TSlot = MemDbsDetail::TSlot;
    using TNode = MemDbsDetail::TNode;

    struct TRecord : TSlot
    {
        explicit TRecord(const DATA& value) : TSlot{0}, data(value) {}

        std::uint32_t nSeq = 0;
        KeyField key;
        DATA data;
        TRecord* pPrev = nullptr;
        TRecord* pNext = nullptr;
    };

    static constexpr std::uint32_t kNoSeq = DupClass::kLastSeq;

    static bool IsRecord(const TSlot* slot) { return slot->nTag == 0; }
    static bool IsGroup(const TSlot* slot) { return (slot->nTag & MemDbsDetail::kGroupBit) != 0; }
    static std::uint32_t CountOf(const TNode* node) { return node->nTag & MemDbsDetail::kCountMask; }

    CMemDbsBlockPool& NodePool() { return m_bSharedPools ? *m_pSharedNodes : m_NodePool; }
    CMemDbsBlockPool& RecordPool() { return m_bSharedPools ? *m_pSharedRecords : m_RecordPool; }

    // The descriptor's calls on the exact searches. A table that made its own
    // descriptor outside mode 2 knows its dynamic type: with kOwn it calls
    // KeyClass's members directly, one inlined digit per level instead of a
    // call through the virtual table.
    template <bool kOwn> void BeginKeyOf()
    {
        if constexpr (kOwn) {
            m_pKey->KeyClass::BeginKey();
        } else {
            m_pKey->BeginKey();
        }
    }
    template <bool kOwn> int DigitOf(KeyArg key, int level)
    {
        if constexpr (kOwn) {
            return m_pKey->KeyClass::GetDigit(key, level);
        } else {
            return m_pKey->GetDigit(key, level);
        }
    }
    template <bool kOwn> int CompareOf(const TRecord* record, KeyArg key)
    {
        if constexpr (kOwn) {
            return m_pKey->KeyClass::Compare(record->key, key);
        } else {
            return Compare(record, key);
        }
    }
    template <bool kOwn> int KeyCompareOf(const TRecord* record, KeyArg key)
    {
        if constexpr (kOwn) {
            return m_pKey->KeyClass::Compare(record->key, key);
        } else {
            return m_pKey->Compare(record->key, key);
        }
    }
    template <bool kOwn> int TruncatedCompareOf(const TRecord* record, KeyArg key)
    {
        if constexpr (kOwn) {
            return m_pKey->KeyClass::CompareTruncated(record->key, key);
        } else {
            return m_pKey->CompareTruncated(record->key, key);
        }
    }
    template <bool kOwn> int StoredDigitOf(const TRecord* record, int level)
    {
        if constexpr (kOwn) {
            return m_pKey->KeyClass::GetStoredDigit(record->key, level);
        } else {
            return StoredDigit(record, level);
        }
    }
    int StoredDigit(const TRecord* record, int level)
    {
        if (m_pDup != nullptr) {
            m_pDup->SetStoredSeq(record->nSeq);
        }
        return m_pKey->GetStoredDigit(record->key, level);
    }
    int Compare(const TRecord* record, KeyArg key)
    {
        return m_pDup != nullptr ? m_pDup->CompareWithSeq(record->key, record->nSeq, key)
                                 : m_pKey->Compare(record->key, key);
    }
    void SetSearchSeq(std::uint32_t seq)
    {
        if (m_pDup != nullptr) {
            m_pDup->SetSearchSeq(seq);
        }
    }

    static TRecord* Leftmost(TSlot* slot);
    static TRecord* Rightmost(TSlot* slot);

    TRecord* Descend(KeyArg key, int& depth)
    {
        return m_bOwnKey ? DescendTo<true>(key, depth) : DescendTo<false>(key, depth);
    }
    template <bool kOwn> TRecord* DescendTo(KeyArg key, int& depth);
    // The record of exactly the key (in mode 2, of the search sequence), or
    // null; records no path.
    TRecord* FindRecord(KeyArg key) { return m_bOwnKey ? FindExact<true>(key) : FindExact<false>(key); }
    template <bool kOwn> TRecord* FindExact(KeyArg key);
    TRecord* FindNearest(KeyArg key, bool inclusive, bool forward)
    {
        return m_bOwnKey ? FindNearestOf<true>(key, inclusive, forward)
                         : FindNearestOf<false>(key, inclusive, forward);
    }
    template <bool kOwn> TRecord* FindNearestOf(KeyArg key, bool inclusive, bool forward);
    template <bool kOwn> int InsertOf(KeyArg key, const DATA& data, int position);
    // The walk's path: WalkDown descends from slot m_WalkDigits[depth] of
    // m_WalkPath[depth] to its first (forward) or last record; WalkOn finds the
    // next occupied slot beyond the path's digit in the walk's direction, from
    // `depth` up, and descends from there. Both make the record found the walk's.
    TRecord* WalkDown(int depth, bool forward);
    TRecord* WalkOn(int depth, bool forward);
    TRecord* WalkFirst(bool forward);
    // Whether the walk stands at a record of exactly this key.
    bool WalkAt(KeyArg key)
    {
        if (m_pWalk == nullptr) {
            return false;
        }
        return (m_bOwnKey ? m_pKey->KeyClass::Compare(m_pWalk->key, key)
                          : m_pKey->Compare(m_pWalk->key, key)) == 0;
    }
    void DropWalk() { m_pWalk = nullptr; }
    TRecord* FindBound(KeyArg key, bool inclusive) { return FindNearest(key, inclusive, true); }
    TRecord* FindBoundBack(KeyArg key, bool inclusive) { return FindNearest(key, inclusive, false); }
    void DropSlot(int depth);
    bool RemoveRecord(KeyArg key);
    void FreeSubtree(TSlot* slot);

    TRecord* NewRecord(KeyArg key, const DATA& data);
    void DeleteRecord(TRecord* record);
    void LinkRecord(TRecord* record, EPosition position);
    void UnlinkRecord(TRecord* record);
    void SetCursorAt(const TRecord* record)
    {
        m_pCurPrev = record->pPrev;
        m_pCurNext = record->pNext;
    }
    bool Found(TRecord* record, KeyOut key, DATA& data)
    {
        if (record == nullptr) {
            return false;
        }
        if (m_bOwnKey) {
            m_pKey->KeyClass::CopyKey(key, record->key);
        } else {
            m_pKey->CopyKey(key, record->key);
        }
        data = record->data;
        SetCursorAt(record);
        return true;
    }

    KeyClass* m_pKey = nullptr;
    DupClass* m_pDup = nullptr; // m_pKey in mode 2
    EMode m_eMode = eOverwrite;
    bool m_bKeySupplied = false;
    bool m_bOwnKey = false; // the descriptor is the table's own KeyClass object (modes 0 and 1)
    CMemDbsBlockPool m_NodePool;
    CMemDbsBlockPool m_RecordPool;
    bool m_bSharedPools = false;
    CMemDbsBlockPool* m_pSharedNodes = nullptr;
    CMemDbsBlockPool* m_pSharedRecords = nullptr;
    std::uint32_t m_nRecordSize = 0;
    std::uint32_t m_nStoreSize = 0;
    TNode* m_pRoot = nullptr;
    int m_nDigits = 0;    // levels of the trie, with the sequence levels in mode 2
    int m_nKeyDigits = 0; // levels of the key alone; a group node is of this level
    // Filled by every descent, by depth: the node visited and the digit taken.
    std::vector<TNode*> m_Path;
    std::vector<int> m_Digits;
    int m_nGroupDepth = -1; // depth of the group node the last descent passed
    // The record the last key-order search returned (null when none is kept),
    // with its path: m_WalkPath[k] by depth from the root, m_WalkDigits[k] the
    // slot taken there; the record is in slot m_WalkDigits[m_nWalkDepth] of
    // m_WalkPath[m_nWalkDepth]. m_nWalkGroup is the depth of the group node on
    // that path, or -1.
    std::vector<TNode*> m_WalkPath;
    std::vector<int> m_WalkDigits;
    TRecord* m_pWalk = nullptr;
    int m_nWalkDepth = 0;
    int m_nWalkGroup = -1;
    TRecord* m_pHead = nullptr;
    TRecord* m_pTail = nullptr;
    TRecord* m_pCurPrev = nullptr;
    TRecord* m_pCurNext = nullptr;
    int m_nCount = 0;
};

// ---------------------------------------------------------------------------

template <class KEYCLASS, class DATA> void CMemDbs<KEYCLASS, DATA>::Init(KeyClass* key, int mode)
{
    if (m_pRoot != nullptr) {
        Destroy();
    }
    m_eMode = static_cast<EMode>(mode);
    m_bKeySupplied = key != nullptr;
    if (mode == eDuplicates) {
        m_pDup = key != nullptr ? dynamic_cast<DupClass*>(key) : nullptr;
        if (m_pDup == nullptr) {
            m_bKeySupplied = false;
            m_pDup = new DupClass;
        }
        m_pKey = m_pDup;
    } else {
        m_pDup = nullptr;
        m_pKey = key != nullptr ? key : new KeyClass;
    }
    m_bOwnKey = !m_bKeySupplied && m_pDup == nullptr;
    m_pKey->Init();
    m_nStoreSize = static_cast<std::uint32_t>(m_pKey->GetStoreSize());
    m_nRecordSize = static_cast<std::uint32_t>(sizeof(TRecord)) + m_nStoreSize;
    static_assert(alignof(TRecord) <= CMemDbsBlockPool::kBlockAlign);
    m_RecordPool.Init(m_nRecordSize, false, false);
    m_NodePool.Init(sizeof(TNode), true, false);
    m_nDigits = m_pKey->GetDigitCount();
    m_nKeyDigits = m_pDup != nullptr ? m_pDup->KeyClass::GetDigitCount() : m_nDigits;
    m_bSharedPools = false;
    m_pSharedNodes = nullptr;
    m_pSharedRecords = nullptr;
    m_pRoot = new TNode{};
    m_Path.assign(static_cast<std::size_t>(m_nDigits) + 1, nullptr);
    m_Digits.assign(static_cast<std::size_t>(m_nDigits) + 1, 0);
    m_WalkPath.assign(static_cast<std::size_t>(m_nDigits) + 1, nullptr);
    m_WalkDigits.assign(static_cast<std::size_t>(m_nDigits) + 1, 0);
    m_pWalk = nullptr;
    m_pHead = m_pTail = m_pCurPrev = m_pCurNext = nullptr;
    m_nCount = 0;
}

template <class KEYCLASS, class DATA> void CMemDbs<KEYCLASS, DATA>::Destroy()
{
    if (m_pRoot == nullptr) {
        return;
    }
    RemoveAll();
    delete m_pRoot;
    m_pRoot = nullptr;
    if (!m_bKeySupplied) {
        delete m_pKey;
    }
    m_pKey = nullptr;
    m_pDup = nullptr;
    m_Path.clear();
    m_Digits.clear();
    m_WalkPath.clear();
    m_WalkDigits.clear();
    m_pWalk = nullptr;
}

template <class KEYCLASS, class DATA> void CMemDbs<KEYCLASS, DATA>::RemoveAll()
{
    if (m_nCount == 0) {
        return;
    }
    if (!m_bSharedPools) {
        // Whole segments go back at once; only the records' objects need ending.
        for (TRecord* record = m_pHead; record != nullptr;) {
            TRecord* next = record->pNext;
            record->~TRecord();
            record = next;
        }
        m_NodePool.FreeAll();
        m_RecordPool.FreeAll();
    } else {
        for (TSlot*& child : m_pRoot->pChild) {
            if (child != nullptr) {
                FreeSubtree(child);
                child = nullptr;
            }
        }
    }
    m_pRoot->nTag = 0;
    for (TSlot*& child : m_pRoot->pChild) {
        child = nullptr;
    }
    m_pHead = m_pTail = m_pCurPrev = m_pCurNext = nullptr;
    m_nCount = 0;
    DropWalk();
}

template <class KEYCLASS, class DATA> void CMemDbs<KEYCLASS, DATA>::FreeSubtree(TSlot* slot)
{
    if (IsRecord(slot)) {
        DeleteRecord(static_cast<TRecord*>(slot));
        return;
    }
    auto* node = static_cast<TNode*>(slot);
    for (TSlot* child : node->pChild) {
        if (child != nullptr) {
            FreeSubtree(child);
        }
    }
    NodePool().Free(node);
}

template <class KEYCLASS, class DATA>
bool CMemDbs<KEYCLASS, DATA>::SetSharedPools(CMemDbsBlockPool* nodes, CMemDbsBlockPool* records)
{
    if (m_nCount != 0 || (nodes == nullptr) != (records == nullptr)) {
        return false;
    }
    m_bSharedPools = nodes != nullptr;
    m_pSharedNodes = nodes;
    m_pSharedRecords = records;
    return true;
}

template <class KEYCLASS, class DATA>
CMemDbs<KEYCLASS, DATA>& CMemDbs<KEYCLASS, DATA>::operator=(const CMemDbs& src)
{
    if (this == &src) {
        return *this;
    }
    RemoveAll();
    for (const TRecord* record = src.m_pHead; record != nullptr; record = record->pNext) {
        KeyType key{};
        src.m_pKey->AssignKey(key, record->key);
        Insert(key, record->data, eTail);
    }
    return *this;
}

// --- trie -------------------------------------------------------------------

template <class KEYCLASS, class DATA>
typename CMemDbs<KEYCLASS, DATA>::TRecord* CMemDbs<KEYCLASS, DATA>::Leftmost(TSlot* slot)
{
    while (!IsRecord(slot)) {
        auto* node = static_cast<TNode*>(slot);
        int d = 0;
        while (node->pChild[d] == nullptr) {
            ++d;
        }
        slot = node->pChild[d];
    }
    return static_cast<TRecord*>(slot);
}

template <class KEYCLASS, class DATA>
typename CMemDbs<KEYCLASS, DATA>::TRecord* CMemDbs<KEYCLASS, DATA>::Rightmost(TSlot* slot)
{
    while (!IsRecord(slot)) {
        auto* node = static_cast<TNode*>(slot);
        int d = MemDbsDetail::kFanOut - 1;
        while (node->pChild[d] == nullptr) {
            --d;
        }
        slot = node->pChild[d];
    }
    return static_cast<TRecord*>(slot);
}

// Follows the key's digits from the root; fills the path and returns the record
// in the slot reached (null for an empty slot), with depth the path index of the
// node that holds that slot. Nothing is compared.
template <class KEYCLASS, class DATA>
template <bool kOwn>
typename CMemDbs<KEYCLASS, DATA>::TRecord* CMemDbs<KEYCLASS, DATA>::DescendTo(KeyArg key, int& depth)
{
    TNode* node = m_pRoot;
    int level = 0;
    depth = 0;
    m_nGroupDepth = -1;
    BeginKeyOf<kOwn>();
    for (;;) {
        const int d = DigitOf<kOwn>(key, level);
        m_Path[depth] = node;
        m_Digits[depth] = d;
        TSlot* slot = node->pChild[d];
        if (slot == nullptr) {
            return nullptr;
        }
        if (IsRecord(slot)) {
            return static_cast<TRecord*>(slot);
        }
        node = static_cast<TNode*>(slot);
        ++depth;
        if (IsGroup(node)) {
            level = m_nKeyDigits;
            m_nGroupDepth = depth;
        } else {
            ++level;
        }
    }
}

template <class KEYCLASS, class DATA>
template <bool kOwn>
typename CMemDbs<KEYCLASS, DATA>::TRecord* CMemDbs<KEYCLASS, DATA>::FindExact(KeyArg key)
{
    const TNode* node = m_pRoot;
    int level = 0;
    BeginKeyOf<kOwn>();
    for (;;) {
        TSlot* slot = node->pChild[DigitOf<kOwn>(key, level)];
        if (slot == nullptr) {
            return nullptr;
        }
        if (IsRecord(slot)) {
            auto* record = static_cast<TRecord*>(slot);
            return CompareOf<kOwn>(record, key) == 0 ? record : nullptr;
        }
        node = static_cast<const TNode*>(slot);
        level = IsGroup(node) ? m_nKeyDigits : level + 1;
    }
}

// The nearest record beyond the key in one direction: forward, the first
// greater one; backward, the last smaller one (or the key itself, when
// inclusive). The descent is the walk's path, so a walk can go on from it.
template <class KEYCLASS, class DATA>
template <bool kOwn>
typename CMemDbs<KEYCLASS, DATA>::TRecord* CMemDbs<KEYCLASS, DATA>::FindNearestOf(KeyArg key, bool inclusive,
                                                                                  bool forward)
{
    // c > 0 means "beyond the key" in the walk's direction.
    const int sign = forward ? 1 : -1;
    TNode* node = m_pRoot;
    int level = 0;
    int depth = 0;
    const int truncated = m_pKey->GetTruncatedDigits();
    m_nWalkGroup = -1;
    BeginKeyOf<kOwn>();
    for (;;) {
        const int d = DigitOf<kOwn>(key, level);
        m_WalkPath[depth] = node;
        m_WalkDigits[depth] = d;
        TSlot* slot = node->pChild[d];
        if (slot == nullptr) {
            break;
        }
        if (IsRecord(slot)) {
            auto* record = static_cast<TRecord*>(slot);
            const int c = sign * CompareOf<kOwn>(record, key);
            if (c > 0 || (c == 0 && inclusive)) {
                m_pWalk = record;
                m_nWalkDepth = depth;
                return record;
            }
            break;
        }
        auto* child = static_cast<TNode*>(slot);
        const bool group = IsGroup(child);
        if (group || level + 1 == truncated) {
            // One key below a group node, and below the cut-off levels one part
            // that the digits cannot place against the key's: decide on it as
            // a whole unless it is the searched key's.
            const int groupAbove = m_nWalkGroup;
            TRecord* edge = WalkDown(depth, forward);
            const int c =
                sign * (group ? KeyCompareOf<kOwn>(edge, key) : TruncatedCompareOf<kOwn>(edge, key));
            if (c > 0) {
                return edge;
            }
            if (c < 0) {
                break;
            }
            m_nWalkGroup = groupAbove; // the descent goes on by the key's digits
        }
        level = group ? m_nKeyDigits : level + 1;
        node = child;
        ++depth;
        m_nWalkGroup = group ? depth : m_nWalkGroup;
    }
    return WalkOn(depth, forward);
}

template <class KEYCLASS, class DATA>
typename CMemDbs<KEYCLASS, DATA>::TRecord* CMemDbs<KEYCLASS, DATA>::WalkDown(int depth, bool forward)
{
    TSlot* slot = m_WalkPath[depth]->pChild[m_WalkDigits[depth]];
    while (!IsRecord(slot)) {
        auto* node = static_cast<TNode*>(slot);
        ++depth;
        if (IsGroup(node)) {
            m_nWalkGroup = depth;
        }
        int d = forward ? 0 : MemDbsDetail::kFanOut - 1;
        while (node->pChild[d] == nullptr) {
            d += forward ? 1 : -1;
        }
        m_WalkPath[depth] = node;
        m_WalkDigits[depth] = d;
        slot = node->pChild[d];
    }
    m_pWalk = static_cast<TRecord*>(slot);
    m_nWalkDepth = depth;
    return m_pWalk;
}

template <class KEYCLASS, class DATA>
typename CMemDbs<KEYCLASS, DATA>::TRecord* CMemDbs<KEYCLASS, DATA>::WalkOn(int depth, bool forward)
{
    const int sign = forward ? 1 : -1;
    for (; depth >= 0; --depth) {
        if (m_nWalkGroup > depth) {
            m_nWalkGroup = -1;
        }
        const TNode* node = m_WalkPath[depth];
        for (int d = m_WalkDigits[depth] + sign; d >= 0 && d < MemDbsDetail::kFanOut; d += sign) {
            if (node->pChild[d] != nullptr) {
                m_WalkDigits[depth] = d;
                return WalkDown(depth, forward);
            }
        }
    }
    DropWalk();
    return nullptr;
}

template <class KEYCLASS, class DATA>
typename CMemDbs<KEYCLASS, DATA>::TRecord* CMemDbs<KEYCLASS, DATA>::WalkFirst(bool forward)
{
    if (m_nCount == 0) {
        DropWalk();
        return nullptr;
    }
    m_nWalkGroup = -1;
    m_WalkPath[0] = m_pRoot;
    m_WalkDigits[0] = forward ? -1 : MemDbsDetail::kFanOut;
    return WalkOn(0, forward);
}

// Empties the slot at the end of the path. A node left with one record below
// it goes back to the pool, with every ancestor that held only it, and the
// record moves up into the first ancestor that keeps other children.
template <class KEYCLASS, class DATA> void CMemDbs<KEYCLASS, DATA>::DropSlot(int depth)
{
    TNode* parent = m_Path[depth];
    parent->pChild[m_Digits[depth]] = nullptr;
    --parent->nTag;
    if (depth == 0 || CountOf(parent) != 1) {
        return;
    }
    TSlot* only = nullptr;
    for (TSlot* child : parent->pChild) {
        if (child != nullptr) {
            only = child;
        }
    }
    if (!IsRecord(only)) {
        return;
    }
    NodePool().Free(parent);
    int i = depth - 1;
    while (i > 0 && CountOf(m_Path[i]) == 1) {
        NodePool().Free(m_Path[i]);
        --i;
    }
    m_Path[i]->pChild[m_Digits[i]] = only;
    if (only == m_pWalk) {
        // The walk's path is this one down to the freed nodes: it ends higher.
        m_nWalkDepth = i;
        if (m_nWalkGroup > i) {
            m_nWalkGroup = -1;
        }
    }
}

// --- records and list ---------------------------------------------------------

template <class KEYCLASS, class DATA>
typename CMemDbs<KEYCLASS, DATA>::TRecord* CMemDbs<KEYCLASS, DATA>::NewRecord(KeyArg key, const DATA& data)
{
    void* block = RecordPool().Alloc();
    if (block == nullptr) {
        return nullptr;
    }
    auto* record = new (block) TRecord(data);
    if (m_nStoreSize != 0) {
        m_pKey->AttachStore(record->key, static_cast<char*>(block) + sizeof(TRecord));
    }
    m_pKey->StoreKey(record->key, key);
    return record;
}

template <class KEYCLASS, class DATA> void CMemDbs<KEYCLASS, DATA>::DeleteRecord(TRecord* record)
{
    record->~TRecord();
    RecordPool().Free(record);
}

template <class KEYCLASS, class DATA>
void CMemDbs<KEYCLASS, DATA>::LinkRecord(TRecord* record, EPosition position)
{
    TRecord* after = nullptr; // the record goes right behind this one (null: at the head)
    switch (position) {
    case eHead:
        break;
    case eBeforeCurrent:
        after = m_pCurPrev;
        break;
    case eAfterCurrent:
        after = m_pCurNext != nullptr ? m_pCurNext->pPrev : m_pTail;
        break;
    default:
        after = m_pTail;
        break;
    }
    TRecord* before = after != nullptr ? after->pNext : m_pHead;
    record->pPrev = after;
    record->pNext = before;
    if (after != nullptr) {
        after->pNext = record;
    } else {
        m_pHead = record;
    }
    if (before != nullptr) {
        before->pPrev = record;
    } else {
        m_pTail = record;
    }
    SetCursorAt(record);
}

template <class KEYCLASS, class DATA> void CMemDbs<KEYCLASS, DATA>::UnlinkRecord(TRecord* record)
{
    if (record->pPrev != nullptr) {
        record->pPrev->pNext = record->pNext;
    } else {
        m_pHead = record->pNext;
    }
    if (record->pNext != nullptr) {
        record->pNext->pPrev = record->pPrev;
    } else {
        m_pTail = record->pPrev;
    }
    SetCursorAt(record);
}

// --- operations ---------------------------------------------------------------

template <class KEYCLASS, class DATA>
int CMemDbs<KEYCLASS, DATA>::Insert(KeyArg key, const DATA& data, int position)
{
    return m_bOwnKey ? InsertOf<true>(key, data, position) : InsertOf<false>(key, data, position);
}

template <class KEYCLASS, class DATA>
template <bool kOwn>
int CMemDbs<KEYCLASS, DATA>::InsertOf(KeyArg key, const DATA& data, int position)
{
    if (!m_pKey->CanStore(key)) {
        return 0;
    }
    SetSearchSeq(kNoSeq);
    const int truncated = m_pKey->GetTruncatedDigits();

    // Find where the record belongs without changing anything yet.
    enum
    {
        eEmptySlot,
        eAtRecord,
        eAboveGroup
    } place;
    TNode* node = m_pRoot;
    int level = 0;
    BeginKeyOf<kOwn>();
    int d = DigitOf<kOwn>(key, 0);
    TSlot* slot;
    TRecord* other = nullptr; // the record to split at, or the other key's group's last record
    for (;;) {
        slot = node->pChild[d];
        if (slot == nullptr) {
            place = eEmptySlot;
            break;
        }
        if (IsRecord(slot)) {
            place = eAtRecord;
            other = static_cast<TRecord*>(slot);
            break;
        }
        auto* child = static_cast<TNode*>(slot);
        if (IsGroup(child)) {
            TRecord* last = Rightmost(child);
            if (KeyCompareOf<kOwn>(last, key) != 0) {
                place = eAboveGroup;
                other = last;
                break;
            }
            // The key's own group: the new record takes the next sequence number.
            SetSearchSeq(last->nSeq + 1);
            level = m_nKeyDigits;
        } else if (++level == truncated && TruncatedCompareOf<kOwn>(Leftmost(child), key) != 0) {
            return 0; // every record below shares the cut-off part's digits but not the part
        }
        node = child;
        d = DigitOf<kOwn>(key, level);
    }

    // A split needs a chain of nodes from level `start` down to the level where
    // the two records' digits part; a group node heads it when the key gets its
    // second record.
    int start = level + 1;
    int limit = m_nKeyDigits;
    bool group = false;
    int chain = 0;
    int storedDigit = 0;
    if (place == eAtRecord) {
        if (m_pDup == nullptr) {
            if (KeyCompareOf<kOwn>(other, key) == 0) {
                if (m_eMode == eUnique) {
                    return 0;
                }
                other->data = data;
                return 1;
            }
        } else if (level >= m_nKeyDigits) {
            limit = m_nDigits; // inside the key's group: the sequence numbers differ
        } else if (KeyCompareOf<kOwn>(other, key) == 0) {
            SetSearchSeq(other->nSeq + 1);
            start = m_nKeyDigits;
            limit = m_nDigits;
            group = true;
        }
    }
    if (place != eEmptySlot) {
        int j = start;
        for (;; ++j) {
            if (j == limit) {
                return 0; // different keys that agree in every digit
            }
            const int e = DigitOf<kOwn>(key, j);
            storedDigit = StoredDigitOf<kOwn>(other, j);
            m_Digits[j - start] = e;
            if (e != storedDigit) {
                break;
            }
        }
        if (truncated > level && j >= truncated && TruncatedCompareOf<kOwn>(other, key) != 0) {
            return 0;
        }
        chain = j - start + 1;
    }

    // Take every block first, so a refusal leaves the table as it was.
    TRecord* record = NewRecord(key, data);
    if (record == nullptr) {
        return 0;
    }
    for (int k = 0; k < chain; ++k) {
        void* block = NodePool().Alloc();
        if (block == nullptr) {
            while (k > 0) {
                NodePool().Free(m_Path[--k]);
            }
            DeleteRecord(record);
            return 0;
        }
        m_Path[k] = new (block) TNode{};
    }

    if (m_pDup != nullptr) {
        const std::uint32_t seq = m_pDup->GetSearchSeq();
        record->nSeq = seq == kNoSeq ? 0 : seq;
    }
    if (place == eEmptySlot) {
        ++node->nTag;
        node->pChild[d] = record;
    } else {
        // The chain goes in where the slot's record or group was: a walk that
        // stands at that record, or in that group, has lost its path.
        if (m_pWalk != nullptr &&
            (place == eAtRecord ? other == m_pWalk
                                : (m_nWalkGroup >= 0 && m_WalkPath[m_nWalkGroup] == slot))) {
            DropWalk();
        }
        node->pChild[d] = m_Path[0];
        for (int k = 0; k + 1 < chain; ++k) {
            m_Path[k]->nTag = 1;
            m_Path[k]->pChild[m_Digits[k]] = m_Path[k + 1];
        }
        TNode* last = m_Path[chain - 1];
        last->nTag = 2;
        last->pChild[storedDigit] = place == eAboveGroup ? slot : other;
        last->pChild[m_Digits[chain - 1]] = record;
        if (group) {
            m_Path[0]->nTag |= MemDbsDetail::kGroupBit;
        }
    }
    LinkRecord(record, static_cast<EPosition>(position));
    ++m_nCount;
    return 1;
}

template <class KEYCLASS, class DATA> bool CMemDbs<KEYCLASS, DATA>::Lookup(KeyArg key, DATA& data)
{
    SetSearchSeq(0);
    TRecord* record = FindRecord(key);
    if (record == nullptr) {
        return false;
    }
    data = record->data;
    SetCursorAt(record);
    return true;
}

template <class KEYCLASS, class DATA> bool CMemDbs<KEYCLASS, DATA>::SetAt(KeyArg key, const DATA& data)
{
    SetSearchSeq(0);
    TRecord* record = FindRecord(key);
    if (record == nullptr) {
        return false;
    }
    record->data = data;
    return true;
}

template <class KEYCLASS, class DATA> bool CMemDbs<KEYCLASS, DATA>::LookupNext(KeyOut key, DATA& data)
{
    SetSearchSeq(kNoSeq);
    if (WalkAt(key)) {
        // Past every record of the key: in mode 2 a key of several records
        // has them all below its group node.
        return Found(WalkOn(m_nWalkGroup >= 0 ? m_nWalkGroup - 1 : m_nWalkDepth, true), key, data);
    }
    return Found(FindBound(key, false), key, data);
}

template <class KEYCLASS, class DATA> bool CMemDbs<KEYCLASS, DATA>::LookupGE(KeyOut key, DATA& data)
{
    SetSearchSeq(0);
    if (WalkAt(key) && m_pWalk->nSeq == 0) {
        return Found(m_pWalk, key, data);
    }
    return Found(FindBound(key, true), key, data);
}

template <class KEYCLASS, class DATA> bool CMemDbs<KEYCLASS, DATA>::LookupLE(KeyOut key, DATA& data)
{
    SetSearchSeq(0);
    if (WalkAt(key) && m_pWalk->nSeq == 0) {
        return Found(m_pWalk, key, data);
    }
    return Found(FindBoundBack(key, true), key, data);
}

template <class KEYCLASS, class DATA> bool CMemDbs<KEYCLASS, DATA>::GetFirst(KeyOut key, DATA& data)
{
    return Found(WalkFirst(true), key, data);
}

template <class KEYCLASS, class DATA>
bool CMemDbs<KEYCLASS, DATA>::GetLast(KeyOut key, DATA& data, std::uint32_t& seq)
{
    TRecord* record = WalkFirst(false);
    if (record == nullptr) {
        return false;
    }
    seq = record->nSeq;
    return Found(record, key, data);
}

template <class KEYCLASS, class DATA> bool CMemDbs<KEYCLASS, DATA>::GetHead(KeyOut key, DATA& data)
{
    return Found(m_pHead, key, data);
}

template <class KEYCLASS, class DATA> bool CMemDbs<KEYCLASS, DATA>::GetNext(KeyOut key, DATA& data)
{
    return Found(m_pCurNext, key, data);
}

template <class KEYCLASS, class DATA>
bool CMemDbs<KEYCLASS, DATA>::LookupDuplicate(KeyOut key, DATA& data, std::uint32_t& seq)
{
    SetSearchSeq(seq);
    TRecord* record =
        WalkAt(key) && m_pWalk->nSeq == seq ? WalkOn(m_nWalkDepth, true) : FindBound(key, false);
    if (record == nullptr) {
        return false;
    }
    seq = record->nSeq;
    return Found(record, key, data);
}

template <class KEYCLASS, class DATA>
bool CMemDbs<KEYCLASS, DATA>::LookupPrevDuplicate(KeyOut key, DATA& data, std::uint32_t& seq)
{
    SetSearchSeq(seq);
    TRecord* record =
        WalkAt(key) && m_pWalk->nSeq == seq ? WalkOn(m_nWalkDepth, false) : FindBoundBack(key, false);
    if (record == nullptr) {
        return false;
    }
    seq = record->nSeq;
    return Found(record, key, data);
}

template <class KEYCLASS, class DATA> bool CMemDbs<KEYCLASS, DATA>::Remove(KeyArg key)
{
    return m_pDup != nullptr ? RemoveDuplicate(key, 0) : RemoveRecord(key);
}

template <class KEYCLASS, class DATA> bool CMemDbs<KEYCLASS, DATA>::RemoveRecord(KeyArg key)
{
    int depth;
    TRecord* record = Descend(key, depth);
    if (record == nullptr || (m_bOwnKey ? CompareOf<true>(record, key) : Compare(record, key)) != 0) {
        return false;
    }
    if (record == m_pWalk) {
        DropWalk();
    }
    DropSlot(depth);
    UnlinkRecord(record);
    DeleteRecord(record);
    --m_nCount;
    return true;
}

// The key's sequence numbers stay 0 to n-1: the record with the highest number
// takes the removed record's slot and number, and its own slot is dropped. The
// remaining records form the same set of sequence numbers as if the highest one
// had been removed, so the trie stays well formed and no block is needed.
template <class KEYCLASS, class DATA>
bool CMemDbs<KEYCLASS, DATA>::RemoveDuplicate(KeyArg key, std::uint32_t seq)
{
    SetSearchSeq(seq);
    int depth;
    TRecord* record = Descend(key, depth);
    if (record == nullptr || Compare(record, key) != 0) {
        return false;
    }
    if (record == m_pWalk) {
        DropWalk();
    }
    if (m_pDup == nullptr || m_nGroupDepth < 0) {
        DropSlot(depth);
    } else {
        TNode* holder = m_Path[depth];
        const int holderDigit = m_Digits[depth];
        // Path to the group's last record, from the group node down.
        int lastDepth = m_nGroupDepth;
        auto* node = m_Path[lastDepth];
        TRecord* last;
        for (;;) {
            int d = MemDbsDetail::kFanOut - 1;
            while (node->pChild[d] == nullptr) {
                --d;
            }
            m_Path[lastDepth] = node;
            m_Digits[lastDepth] = d;
            TSlot* child = node->pChild[d];
            if (IsRecord(child)) {
                last = static_cast<TRecord*>(child);
                break;
            }
            node = static_cast<TNode*>(child);
            ++lastDepth;
        }
        if (last != record) {
            if (last == m_pWalk) {
                DropWalk(); // it takes another path and number
            }
            holder->pChild[holderDigit] = last;
            last->nSeq = seq;
        }
        DropSlot(lastDepth);
    }
    UnlinkRecord(record);
    DeleteRecord(record);
    --m_nCount;
    return true;
}

template <class KEYCLASS, class DATA>
void CMemDbs<KEYCLASS, DATA>::GetPoolStats(CMemDbsBlockPool::TStats& nodes,
                                           CMemDbsBlockPool::TStats& records) const
{
    const CMemDbsBlockPool& nodePool = m_bSharedPools ? *m_pSharedNodes : m_NodePool;
    const CMemDbsBlockPool& recordPool = m_bSharedPools ? *m_pSharedRecords : m_RecordPool;
    nodePool.GetStats(nodes);
    recordPool.GetStats(records);
}
