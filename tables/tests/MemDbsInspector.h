/*
 * Check first recurses through the trie with CheckNode and then holds the totals against the
 * table's count, its list and its pools. KeyOrder supplies the records over which the order,
 * sequence and digit-path checks run, and CheckWalk follows the kept path separately. Failures are
 * gathered in one text instead of ending the check, but each loop in Check stops at its first
 * fault so that one broken link does not fill the report. The remaining public methods give a
 * caller the raw orders, cursor neighbours and node count for its own comparisons.
 */
#pragma once
// Reads a table's trie, list and cursor directly and checks the structure the
// table promises: node counts match their occupied slots, every node but the
// root has two records or more below it, every record hangs where its digits
// lead, a group node holds one key's records only, key order along the trie,
// the list holds every record once, the path a key-order walk keeps leads from
// the root to its record, and the pools hold exactly the records and nodes in use.

#include "tables/MemDbs.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

template <class TABLE> struct CMemDbsInspector
{
    using TRecord = typename TABLE::TRecord;
    using TNode = typename TABLE::TNode;
    using TSlot = typename TABLE::TSlot;
    using KeyType = typename TABLE::KeyType;

    struct TEntry
    {
        const TRecord* record;
        std::uint32_t seq;
    };

    static const auto& Data(const TRecord* record) { return record->data; }
    static std::uint32_t Seq(const TRecord* record) { return record->nSeq; }

    // Records in the trie's order (key order, then sequence).
    static std::vector<const TRecord*> KeyOrder(const TABLE& table)
    {
        std::vector<const TRecord*> out;
        // An empty root has a slot count of 0 in its tag, and Collect takes a tag of 0 for a
        // record, so the root must not be passed down when the table is empty.
        if (table.m_nCount != 0) {
            Collect(table.m_pRoot, out);
        }
        return out;
    }

    static std::vector<const TRecord*> ListOrder(const TABLE& table)
    {
        std::vector<const TRecord*> out;
        // Relies on the chain ending in null; Check does its own walk with a length limit for
        // lists that may loop.
        for (const TRecord* record = table.m_pHead; record != nullptr; record = record->pNext) {
            out.push_back(record);
        }
        return out;
    }

    static const TRecord* CursorPrev(const TABLE& table) { return table.m_pCurPrev; }
    static const TRecord* CursorNext(const TABLE& table) { return table.m_pCurNext; }

    static int NodeCount(const TABLE& table)
    {
        int nodes = 0;
        Count(table.m_pRoot, nodes);
        return nodes - 1; // the root comes from the heap
    }

    // Empty when the structure holds; else what is wrong.
    static std::string Check(TABLE& table)
    {
        std::ostringstream err;
        int nodes = 0;
        int records = 0;
        CheckNode(table, table.m_pRoot, true, false, nodes, records, err);
        // CheckNode counted the root as well, which is not a block of the node pool.
        --nodes;
        if (records != table.m_nCount) {
            err << "trie holds " << records << " records, count " << table.m_nCount << "; ";
        }

        // The list: consistent links, every record once, the same records as the trie.
        std::set<const TRecord*> inList;
        const TRecord* prev = nullptr;
        int length = 0;
        for (const TRecord* record = table.m_pHead; record != nullptr; record = record->pNext) {
            if (record->pPrev != prev) {
                err << "list back link broken; ";
                break;
            }
            // The insert fails when a record comes round again, and the length limit stops a chain
            // of foreign records: with a count of 3, a fourth record makes length 4 and ends the
            // walk.
            if (!inList.insert(record).second || ++length > table.m_nCount) {
                err << "list loops or is too long; ";
                break;
            }
            prev = record;
        }
        // In an empty table prev is still null here, so the tail must be null too.
        if (table.m_pTail != prev) {
            err << "tail is not the last record; ";
        }
        if (length != table.m_nCount) {
            err << "list length " << length << ", count " << table.m_nCount << "; ";
        }
        // With both totals held against m_nCount, looking in one direction is enough: a record
        // found in the list alone would leave the trie short, unless another hung there twice,
        // which the order and sequence checks below report.
        const std::vector<const TRecord*> ordered = KeyOrder(table);
        for (const TRecord* record : ordered) {
            if (inList.count(record) == 0) {
                err << "record in the trie but not in the list; ";
                break;
            }
        }

        // Key order along the trie; in mode 2 the sequence numbers of a key run 0..n-1.
        for (std::size_t i = 1; i < ordered.size(); ++i) {
            const int c = CompareRecords(table, ordered[i - 1], ordered[i]);
            if (c > 0 || (c == 0 && table.m_eMode != 2)) {
                err << "trie order broken at " << i << "; ";
                break;
            }
        }
        if (table.m_eMode == 2) {
            for (std::size_t i = 0; i < ordered.size(); ++i) {
                const bool sameAsPrev = i > 0 && CompareRecords(table, ordered[i - 1], ordered[i]) == 0;
                // The number restarts whenever the key changes: records with keys a, a, b must
                // carry 0, 1, 0. A gap inside a key's run is reported as well.
                const std::uint32_t expected = sameAsPrev ? ordered[i - 1]->nSeq + 1 : 0;
                if (ordered[i]->nSeq != expected) {
                    err << "sequence " << ordered[i]->nSeq << " where " << expected << " belongs; ";
                    break;
                }
            }
        }

        // Every record hangs where its own digits (and sequence) lead.
        for (const TRecord* record : ordered) {
            if (!Reachable(table, record)) {
                err << "record not on its digit path; ";
                break;
            }
        }

        CheckWalk(table, err);

        if (table.m_bSharedPools) {
            return err.str(); // the pools serve other tables too
        }
        CMemDbsBlockPool::TStats nodeStats;
        CMemDbsBlockPool::TStats recordStats;
        table.GetPoolStats(nodeStats, recordStats);
        // nUsed counts bytes, so the nodes are multiplied by their size; the two agree only if
        // GetNodeSize is the block size the pool really uses.
        if (nodeStats.nUsed != static_cast<std::uint32_t>(nodes) * TABLE::GetNodeSize()) {
            err << "node pool has " << nodeStats.nUsed / TABLE::GetNodeSize() << " blocks in use for "
                << nodes << " nodes; ";
        }
        if (recordStats.nUsed != static_cast<std::uint32_t>(records) * table.GetRecordSize()) {
            err << "record pool has " << recordStats.nUsed / table.GetRecordSize() << " blocks in use for "
                << records << " records; ";
        }
        // Reserved bytes include spare segments, so an empty table has to have given those back
        // too.
        if (table.m_nCount == 0 && (nodeStats.nReserved != 0 || recordStats.nReserved != 0)) {
            err << "empty table keeps segments; ";
        }
        return err.str();
    }

private:
    // Slots are visited from digit 0 upwards, which is what makes the output follow key order. A
    // tag of 0 marks a record; a node in use has at least its slot count there.
    static void Collect(const TSlot* slot, std::vector<const TRecord*>& out)
    {
        if (slot->nTag == 0) {
            out.push_back(static_cast<const TRecord*>(slot));
            return;
        }
        for (const TSlot* child : static_cast<const TNode*>(slot)->pChild) {
            if (child != nullptr) {
                Collect(child, out);
            }
        }
    }

    static void Count(const TNode* node, int& nodes)
    {
        ++nodes;
        for (const TSlot* child : node->pChild) {
            if (child != nullptr && child->nTag != 0) {
                Count(static_cast<const TNode*>(child), nodes);
            }
        }
    }

    // Compare wants a stored key and a searched one, so b's key is first put into the searched
    // form. That form may point into b's record, as with CMemDbsSZ, so b must stay alive during
    // the call. The result is positive when a sorts after b.
    static int CompareRecords(TABLE& table, const TRecord* a, const TRecord* b)
    {
        KeyType key{};
        table.m_pKey->AssignKey(key, b->key);
        return table.m_pKey->Compare(a->key, key);
    }

    // Returns the number of records below.
    static int CheckNode(TABLE& table, const TNode* node, bool root, bool inGroup, int& nodes, int& records,
                         std::ostringstream& err)
    {
        ++nodes;
        const bool group = (node->nTag & MemDbsDetail::kGroupBit) != 0;
        // inGroup stays set for the whole subtree, so a group node inside another is caught at any
        // depth, not just directly below it.
        if (group && (inGroup || root || table.m_eMode != 2)) {
            err << "misplaced group node; ";
        }
        int occupied = 0;
        int below = 0;
        for (const TSlot* child : node->pChild) {
            if (child == nullptr) {
                continue;
            }
            ++occupied;
            if (child->nTag == 0) {
                ++records;
                ++below;
            } else {
                // nodes and records run on over the whole trie, while below covers this subtree
                // alone and is what the parent adds up.
                below += CheckNode(table, static_cast<const TNode*>(child), false, inGroup || group, nodes,
                                   records, err);
            }
        }
        if (static_cast<int>(node->nTag & MemDbsDetail::kCountMask) != occupied) {
            err << "node tag " << (node->nTag & MemDbsDetail::kCountMask) << " for " << occupied
                << " slots; ";
        }
        // The root is exempt because a table with no record or one still has it.
        if (!root && below < 2) {
            err << "node with " << below << " records below; ";
        }
        // The group bit keeps this node's tag from being 0, so Collect does not mistake the node
        // for a record. If nothing was collected the loop body does not run, and front() is not
        // called on an empty vector.
        if (group) {
            std::vector<const TRecord*> members;
            Collect(node, members);
            for (const TRecord* member : members) {
                if (CompareRecords(table, members.front(), member) != 0) {
                    err << "group node holds two keys; ";
                    break;
                }
            }
        }
        return below;
    }

    // The walk's path runs from the root, node by node, to its record, and names
    // the one group node on it.
    static void CheckWalk(const TABLE& table, std::ostringstream& err)
    {
        if (table.m_pWalk == nullptr) {
            return;
        }
        if (table.m_WalkPath[0] != table.m_pRoot) {
            err << "walk path does not start at the root; ";
            return;
        }
        // Stays -1 when the path has no group node, and m_nWalkGroup must then hold -1 as well.
        int group = -1;
        // m_nWalkDepth is the index of the last node, hence the inclusive bound. With a depth of
        // 2, digits 0 and 1 lead to path nodes 1 and 2, and digit 2 leads to the record in
        // m_pWalk.
        for (int k = 0; k <= table.m_nWalkDepth; ++k) {
            const TNode* node = table.m_WalkPath[k];
            const int digit = table.m_WalkDigits[k];
            // Must come before the digit is used as an index into pChild.
            if (digit < 0 || digit >= MemDbsDetail::kFanOut) {
                err << "walk digit out of range; ";
                return;
            }
            if ((node->nTag & MemDbsDetail::kGroupBit) != 0) {
                group = k;
            }
            const TSlot* expected = k < table.m_nWalkDepth
                                        ? static_cast<const TSlot*>(table.m_WalkPath[k + 1])
                                        : static_cast<const TSlot*>(table.m_pWalk);
            // Returning here means that the next path node is read only after its parent's slot
            // was found to hold it.
            if (node->pChild[digit] != expected) {
                err << "walk path broken at depth " << k << " of " << table.m_nWalkDepth << "; ";
                return;
            }
        }
        if (group != table.m_nWalkGroup) {
            err << "walk names group depth " << table.m_nWalkGroup << ", path has " << group << "; ";
        }
    }

    static bool Reachable(TABLE& table, const TRecord* record)
    {
        const TNode* node = table.m_pRoot;
        int level = 0;
        // A key object may remember the last key by its address, as CMemDbsSZ does with the
        // length, so a record placed where another one lay could otherwise be read with the old
        // length.
        table.m_pKey->BeginKey();
        for (;;) {
            // Ends the descent before a digit beyond the last level is asked for.
            if (level >= table.m_nDigits) {
                return false;
            }
            const TSlot* slot = node->pChild[table.StoredDigit(record, level)];
            if (slot == record) {
                return true;
            }
            if (slot == nullptr || slot->nTag == 0) {
                return false;
            }
            node = static_cast<const TNode*>(slot);
            // Below a group node the key is settled and the sequence digits follow, so the
            // remaining key digits are skipped. If m_nKeyDigits were 32, a group node reached from
            // level 5 would continue at level 32, an ordinary node at level 6.
            level = (node->nTag & MemDbsDetail::kGroupBit) != 0 ? table.m_nKeyDigits : level + 1;
        }
    }
};
