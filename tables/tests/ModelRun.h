/*
 * Drives a CMemDbs table and its model through one drawn operation at a time. Step turns a number
 * into an operation, which calls the table, compares the answer with what the model expects and
 * then brings the model up to date. Mismatches gather in m_Err through Fail, and an empty string
 * means agreement. A record is known by an id that is not reused, with 0 for no record, and
 * m_Keys, m_List and m_Records must name the same ids between operations. Key-order searches also
 * leave a walk position that later Walk operations go on from. After a mismatch the model may no
 * longer follow the table, so later reports mean little.
 */
#pragma once
// Model-based check of CMemDbs: random operations run on a table and, step by
// step, on a model built from the standard containers (a map of keys to the
// records' ids by sequence number, a list for insertion order, the cursor as the
// ids of its two neighbours). Every result, found key spelling, data, sequence
// number and the cursor are compared; Verify also checks the trie's structure.
// Shared by the unit tests (seeded generator) and the fuzz target (input bytes).

#include "tables/MemDbs.h"
#include "tables/SegmentMemory.h"
#include "tables/tests/MemDbsInspector.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Where the operations come from: a number below `bound` per call.
class IOpSource
{
public:
    // The result must stay below `bound`: callers use it directly as an array index and as an
    // operation range.
    virtual std::uint32_t Next(std::uint32_t bound) = 0;
    virtual bool Done() const { return false; }

protected:
    // Protected and not virtual, so a source cannot be deleted through this interface; whoever
    // creates it keeps ownership.
    ~IOpSource() = default;
};

// Record data: the record's id, and a text long enough to live on the heap,
// so a record whose data is not destroyed shows up as a leak.
struct TModelData
{
    // 0 doubles as "no record" throughout the model, which is why real ids start at 1.
    int id = 0;
    std::string text;

    // The text is a pure function of the id, so Verify can rebuild it and notice an id and a text
    // that come from different records.
    static TModelData Make(int id)
    {
        return {id, "record data of id " + std::to_string(id) + " on the heap"};
    }
};

// The mode decides what inserting a present key does: mode 2 stores another record under the key,
// mode 1 overwrites the data and returns 1, any other mode refuses with 0. Traits supplies the key
// types, the drawing of keys and the order that the table's key order must match.
template <class Traits> class CModelRun
{
public:
    using Table = CMemDbs<typename Traits::KeyClass, TModelData>;
    using Inspector = CMemDbsInspector<Table>;
    using Value = typename Traits::Value;
    using Order = typename Traits::Order;
    using DigitKey = typename Traits::DigitKey;
    using Part = typename Traits::Part;
    using Out = typename Traits::Out;

    explicit CModelRun(int mode) : m_nMode(mode), m_Table(mode) {}

    int Count() const { return static_cast<int>(m_Records.size()); }

    // One random operation; empty when the table agreed with the model.
    std::string Step(IOpSource& src)
    {
        // Each step reports only its own mismatches, so the text of the step before is dropped
        // first.
        m_Err.str("");
        const std::uint32_t op = src.Next(1000);
        if (op < 300) {
            Insert(Traits::Random(src), static_cast<int>(src.Next(4)), false);
        } else if (op < 320) {
            Insert(Traits::Random(src), static_cast<int>(src.Next(4)), true);
        } else if (op < 450) {
            Remove(Traits::Random(src));
        } else if (op < 530) {
            Lookup(Traits::Random(src));
        } else if (op < 560) {
            SetAt(Traits::Random(src));
        } else if (op < 620) {
            Bound(Traits::Random(src), static_cast<int>(src.Next(3)));
        } else if (op < 700) {
            Walk(src);
        } else if (op < 730) {
            Ends(src.Next(2) == 0);
        } else if (op < 750) {
            Head();
        } else if (op < 850) {
            Next();
        } else if (op < 900 && m_nMode == 2) {
            RemoveDuplicate(Traits::Random(src), src.Next(4));
        } else if (op < 960 && m_nMode == 2) {
            // Sequences 0 to 3 are ordinary; a draw of 4 becomes the largest 32-bit value, to test
            // that seq + 1 does not wrap round to 0 in the table.
            const std::uint32_t seq = src.Next(5);
            Duplicate(Traits::Random(src), seq == 4 ? 0xFFFFFFFFu : seq, src.Next(2) == 0);
        } else if (op < 996) {
            // Besides 960 to 995, this branch takes 850 to 959 when the mode is not 2, because the
            // two branches above then fail their mode test: 870 in mode 1 is a plain lookup.
            Lookup(Traits::Random(src));
        } else if (op < 998) {
            CopyBothWays();
        } else {
            RemoveAll();
        }
        return m_Err.str();
    }

    // The whole table against the model, and the trie's structure.
    std::string Verify()
    {
        m_Err.str("");
        const std::string structure = Inspector::Check(m_Table);
        if (!structure.empty()) {
            Fail("structure") << structure;
        }
        if (m_Table.GetCount() != Count()) {
            Fail("count") << m_Table.GetCount() << " records, model " << Count();
        }
        // Pairs of id and sequence in the order the trie should give them. With key 5 holding ids
        // 3 and 9 and key 7 holding id 4, the list is (3,0), (9,1), (4,0).
        std::vector<std::pair<int, std::uint32_t>> expected;
        for (const auto& entry : m_Keys) {
            for (std::size_t seq = 0; seq < entry.second.size(); ++seq) {
                expected.emplace_back(entry.second[seq], static_cast<std::uint32_t>(seq));
            }
        }
        // Sizes are compared first because the loop below indexes both vectors with one counter.
        const auto inKeyOrder = Inspector::KeyOrder(m_Table);
        if (inKeyOrder.size() != expected.size()) {
            Fail("key order") << inKeyOrder.size() << " records in the trie";
        } else {
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const auto& data = Inspector::Data(inKeyOrder[i]);
                if (data.id != expected[i].first || Inspector::Seq(inKeyOrder[i]) != expected[i].second) {
                    Fail("key order") << "position " << i << " holds id " << data.id << " seq "
                                      << Inspector::Seq(inKeyOrder[i]) << ", model id " << expected[i].first
                                      << " seq " << expected[i].second;
                    break;
                }
                if (data.text != TModelData::Make(data.id).text) {
                    Fail("data") << "id " << data.id << " carries another record's text";
                    break;
                }
            }
        }
        const auto inList = Inspector::ListOrder(m_Table);
        std::size_t i = 0;
        for (int id : m_List) {
            // The size test comes first, so a table list shorter than the model's is reported
            // instead of read past its end.
            if (i >= inList.size() || Inspector::Data(inList[i]).id != id) {
                Fail("list order") << "position " << i << " differs";
                break;
            }
            ++i;
        }
        VerifyPools();
        // A null neighbour is turned into id 0, the model's mark for no neighbour on that side.
        const auto* prev = Inspector::CursorPrev(m_Table);
        const auto* next = Inspector::CursorNext(m_Table);
        if ((prev != nullptr ? Inspector::Data(prev).id : 0) != m_nCurPrev ||
            (next != nullptr ? Inspector::Data(next).id : 0) != m_nCurNext) {
            Fail("cursor") << "table (" << (prev != nullptr ? Inspector::Data(prev).id : 0) << ", "
                           << (next != nullptr ? Inspector::Data(next).id : 0) << "), model (" << m_nCurPrev
                           << ", " << m_nCurNext << ")";
        }
        return m_Err.str();
    }

    // Records added or removed through this reference bypass the model, so the next Verify would
    // report a difference.
    Table& GetTable() { return m_Table; }

private:
    // The model's entry for one id. The iterator stays valid while other records come and go,
    // which std::list guarantees and a vector would not.
    struct TRec
    {
        Value spelling; // as first inserted
        std::list<int>::iterator pos;
    };

    // The pools hand out exactly the table's nodes and records, and hold no
    // segment without a block in use.
    void VerifyPools()
    {
        CMemDbsBlockPool::TStats nodes{}, records{};
        m_Table.GetPoolStats(nodes, records);
        const auto nodeCount = static_cast<std::uint32_t>(Inspector::NodeCount(m_Table));
        const auto recordCount = static_cast<std::uint32_t>(Count());
        // Exact equality catches both a leaked block and one given back too early: 3 records must
        // account for three times the record size, no more and no less.
        if (records.nUsed != recordCount * m_Table.GetRecordSize()) {
            Fail("pool") << records.nUsed << " record bytes in use for " << recordCount << " records";
        }
        if (nodes.nUsed != nodeCount * Table::GetNodeSize()) {
            Fail("pool") << nodes.nUsed << " node bytes in use for " << nodeCount << " nodes";
        }
        // In the worst case each block in use sits alone in its segment, so the count times the
        // segment size is the upper limit. With no records left the limit is 0, and the record
        // pool must have given back its last segment.
        if (records.nReserved > recordCount * SegmentSize(m_Table.GetRecordSize()) ||
            nodes.nReserved > nodeCount * SegmentSize(Table::GetNodeSize())) {
            Fail("pool") << "a segment without a block in use (" << nodes.nReserved << " node and "
                         << records.nReserved << " record bytes reserved)";
        }
    }

    // Asks a throwaway pool set up for the same block size, so the limit follows the pool's own
    // choice of segment size and not a copy of that rule.
    static std::uint32_t SegmentSize(std::uint32_t blockSize)
    {
        CMemDbsBlockPool probe;
        probe.Init(blockSize, false, false);
        return probe.GetSegmentSize();
    }

    // Returns the stream so that the caller can add the details. The tag alone makes m_Err
    // non-empty, which is what marks the step as failed and stops a walk.
    std::ostream& Fail(const char* what)
    {
        m_Err << "[" << what << "] ";
        return m_Err;
    }

    // The id must be present, since at() throws otherwise. The spelling survives an overwrite,
    // because Rename carries the whole entry over to the new id.
    const Value& Spelling(int id) { return m_Records.at(id).spelling; }

    // Puts the cursor on a record but keeps only its neighbours: in a list 4, 7, 9, a cursor on 7
    // is stored as (4, 9). `pos` must point at a record, not at the end of the list. At either end
    // of the list the missing neighbour is 0.
    void SetCursorAt(std::list<int>::iterator pos)
    {
        m_nCurPrev = pos == m_List.begin() ? 0 : *std::prev(pos);
        m_nCurNext = std::next(pos) == m_List.end() ? 0 : *std::next(pos);
    }

    // The record `from` now carries the data of id `to` (an overwrite).
    void Rename(int from, int to)
    {
        // Copied before the erase destroys the original. The list node is then rewritten in place,
        // so the record keeps its place in insertion order.
        TRec rec = m_Records.at(from);
        m_Records.erase(from);
        *rec.pos = to;
        m_Records[to] = rec;
        // The id is replaced where it stands in its vector, so an overwrite keeps the sequence
        // number too.
        for (auto& entry : m_Keys) {
            for (int& id : entry.second) {
                if (id == from) {
                    id = to;
                }
            }
        }
        // An overwrite does not move the cursor, but a neighbour that has just changed its id must
        // be followed or the stored id would name no record.
        if (m_nCurPrev == from) {
            m_nCurPrev = to;
        }
        if (m_nCurNext == from) {
            m_nCurNext = to;
        }
    }

    // Drops a record from the model's list; the cursor takes its place.
    void Forget(int id)
    {
        auto pos = m_Records.at(id).pos;
        // Must run before the erase, while the neighbours can still be reached from `pos`.
        // Removing 7 from 4, 7, 9 leaves the cursor at (4, 9), the gap where 7 stood.
        SetCursorAt(pos);
        m_List.erase(pos);
        m_Records.erase(id);
    }

    // `data` is compared only when both sides found something, as it means nothing after a miss.
    void CheckFound(const char* op, bool ok, int expectedId, const TModelData& data)
    {
        if (ok != (expectedId != 0)) {
            Fail(op) << (ok ? "found id " + std::to_string(data.id) : std::string("found nothing"))
                     << ", model " << (expectedId != 0 ? "id " + std::to_string(expectedId) : "nothing");
        } else if (ok && data.id != expectedId) {
            Fail(op) << "found id " << data.id << ", model id " << expectedId;
        }
    }

    void CheckKey(const char* op, const Value& got, const Value& expected)
    {
        if (!Traits::Same(got, expected)) {
            Fail(op) << "key " << Traits::Show(got) << ", model " << Traits::Show(expected);
        }
    }

    // Position 0 inserts at the head, 2 behind the cursor's previous neighbour, 3 before its next
    // neighbour, and 1 at the tail. With `noMemory` the table runs on a segment budget of 0 for
    // this one call.
    void Insert(const Value& key, int position, bool noMemory)
    {
        const Order order = Traits::OrderOf(key);
        auto present = m_Keys.find(order);
        // A different key whose cut-off part agrees in every digit is refused.
        auto digits = m_Digits.find(Traits::DigitsOf(key));
        const bool clash = digits != m_Digits.end() && digits->second.first != Traits::PartOf(key);
        // Taken before the outcome is known, so a refused insert uses up an id as well; gaps do no
        // harm, reuse would.
        const int id = m_nNextId++;
        // The budget is restored straight after the call, because later operations must be able to
        // get segments again.
        if (noMemory) {
            MemDbsSegments::SetBudget(0);
        }
        const int result = m_Table.Insert(Traits::Arg(key), TModelData::Make(id), position);
        if (noMemory) {
            MemDbsSegments::SetBudget(-1);
        }
        int expected = 1;
        if (!Traits::CanStore(key) || clash) {
            expected = 0;
        } else if (present != m_Keys.end() && m_nMode != 2) {
            // An overwrite must succeed even under a budget of 0, since the memory exception
            // further down is not reached from this branch.
            expected = m_nMode == 1 ? 1 : 0;
            if (result == expected && m_nMode == 1) {
                Rename(present->second.front(), id);
            }
            if (result != expected) {
                Fail("insert present") << Traits::Show(key) << " gave " << result;
            }
            return;
        }
        // With a budget of 0 either outcome is accepted for a new record: a refusal must leave all
        // as it was, while a success goes on below and is modelled like any other insert.
        if (noMemory && result == 0 && expected == 1) {
            // Refused for lack of memory: nothing may have changed.
            const std::string after = Verify();
            if (!after.empty()) {
                Fail("insert without memory") << after;
            }
            return;
        }
        if (result != expected) {
            Fail("insert") << Traits::Show(key) << " gave " << result << ", model " << expected;
            return;
        }
        if (expected == 0) {
            return;
        }
        // With a list 4, 7, 9 and the cursor on 7, stored as (4, 9), position 2 gives 4, new, 7, 9
        // and position 3 gives 4, 7, new, 9. A neighbour of 0 means the matching end of the list,
        // and an unmatched position keeps the tail.
        auto where = m_List.end();
        switch (position) {
        case 0:
            where = m_List.begin();
            break;
        case 2:
            where = m_nCurPrev == 0 ? m_List.begin() : std::next(m_Records.at(m_nCurPrev).pos);
            break;
        case 3:
            where = m_nCurNext == 0 ? m_List.end() : m_Records.at(m_nCurNext).pos;
            break;
        default:
            break;
        }
        auto pos = m_List.insert(where, id);
        m_Records[id] = TRec{key, pos};
        std::vector<int>& ids = m_Keys[order];
        // m_Digits counts keys, not records, so only the first record of a key raises the count;
        // DropSeq lowers it when the last one goes.
        if (ids.empty()) {
            auto& owner = m_Digits[Traits::DigitsOf(key)];
            owner.first = Traits::PartOf(key);
            ++owner.second;
        }
        // The new record's sequence number is the number of records the key had before.
        ids.push_back(id);
        SetCursorAt(pos);
    }

    // Removes sequence `seq` of a present key from the model, renumbering as the table does.
    void DropSeq(typename std::map<Order, std::vector<int>>::iterator it, std::uint32_t seq)
    {
        // The last record moves into the gap and the others keep their numbers: removing sequence
        // 0 from ids 3, 8, 5 leaves 5, 8. Removing the last one just shortens the vector.
        std::vector<int>& ids = it->second;
        const int id = ids[seq];
        ids[seq] = ids.back();
        ids.pop_back();
        if (ids.empty()) {
            // The spelling has to be read here, before Forget erases the record that holds it.
            auto owner = m_Digits.find(Traits::DigitsOf(Spelling(id)));
            if (--owner->second.second == 0) {
                m_Digits.erase(owner);
            }
            // `ids` and `it` are dead after this, so the id was copied out beforehand for Forget.
            m_Keys.erase(it);
        }
        Forget(id);
    }

    void Remove(const Value& key)
    {
        const bool ok = m_Table.Remove(Traits::Arg(key));
        auto it = m_Keys.find(Traits::OrderOf(key));
        if (ok != (it != m_Keys.end())) {
            Fail("remove") << Traits::Show(key) << " gave " << ok;
            return;
        }
        if (ok) {
            // A plain Remove takes sequence 0 only; in mode 2 the key stays present while it has
            // other records.
            DropSeq(it, 0);
        }
    }

    void RemoveDuplicate(const Value& key, std::uint32_t seq)
    {
        const bool ok = m_Table.RemoveDuplicate(Traits::Arg(key), seq);
        auto it = m_Keys.find(Traits::OrderOf(key));
        // A sequence at or beyond the key's count must be refused and change nothing.
        const bool expected = it != m_Keys.end() && seq < it->second.size();
        if (ok != expected) {
            Fail("remove duplicate") << Traits::Show(key) << " seq " << seq << " gave " << ok;
            return;
        }
        if (ok) {
            DropSeq(it, seq);
        }
    }

    void Lookup(const Value& key)
    {
        TModelData data;
        const bool ok = m_Table.Lookup(Traits::Arg(key), data);
        auto it = m_Keys.find(Traits::OrderOf(key));
        const int expected = it != m_Keys.end() ? it->second.front() : 0;
        CheckFound("lookup", ok, expected, data);
        // A hit puts the cursor on the record; a miss must leave it where it was, which the next
        // Verify checks. The walk is not touched.
        if (ok && expected != 0) {
            SetCursorAt(m_Records.at(expected).pos);
        }
    }

    void SetAt(const Value& key)
    {
        const int id = m_nNextId++;
        const bool ok = m_Table.SetAt(Traits::Arg(key), TModelData::Make(id));
        auto it = m_Keys.find(Traits::OrderOf(key));
        if (ok != (it != m_Keys.end())) {
            Fail("set at") << Traits::Show(key) << " gave " << ok;
            return;
        }
        if (ok) {
            // Only the record with sequence 0 gets new data, and the cursor is not moved.
            Rename(it->second.front(), id);
        }
    }

    // 0 LookupNext, 1 LookupGE, 2 LookupLE.
    void Bound(const Value& key, int kind)
    {
        if (!Traits::FitsOut(key)) {
            return;
        }
        static const char* const names[] = {"lookup next", "lookup ge", "lookup le"};
        // One object carries the key both ways: it goes in as the key to search from and comes
        // back as the key found.
        Out out;
        out.Set(key);
        TModelData data;
        bool ok = false;
        const Order order = Traits::OrderOf(key);
        int expected = 0;
        if (kind == 0) {
            ok = m_Table.LookupNext(out.Ref(), data);
            // Strictly greater, so all duplicates of the searched key are skipped and the next key
            // answers with its sequence 0.
            auto it = m_Keys.upper_bound(order);
            expected = it != m_Keys.end() ? it->second.front() : 0;
        } else if (kind == 1) {
            ok = m_Table.LookupGE(out.Ref(), data);
            auto it = m_Keys.lower_bound(order);
            expected = it != m_Keys.end() ? it->second.front() : 0;
        } else {
            ok = m_Table.LookupLE(out.Ref(), data);
            // An exact match answers with its first record, a smaller key with its last. With key
            // 5 holding ids 3 and 9 and key 7 holding id 4, searching 7 gives 4, searching 6 gives
            // 9 and searching 5 gives 3.
            auto it = m_Keys.upper_bound(order);
            if (it != m_Keys.begin()) {
                --it;
                expected = it->first == order ? it->second.front() : it->second.back();
            }
        }
        Finish(names[kind], ok, expected, data, out, key);
    }

    void Finish(const char* op, bool ok, int expected, const TModelData& data, Out& out,
                const Value& searched)
    {
        CheckFound(op, ok, expected, data);
        // The returned key must be the spelling stored at the first insert, not the one searched
        // with. The cursor and the walk move only once the right record was found.
        if (ok && expected != 0 && data.id == expected) {
            CheckKey(op, out.Get(), Spelling(expected));
            SetCursorAt(m_Records.at(expected).pos);
            WalkAt(expected);
        } else if (!ok) {
            CheckKey(op, out.Get(), searched); // left alone
            m_bWalk = false;
        }
    }

    // A key-order search returned this record: a walk may go on from it.
    void WalkAt(int id)
    {
        m_WalkKey = Spelling(id);
        const std::vector<int>& ids = m_Keys.at(Traits::OrderOf(m_WalkKey));
        // The sequence is the id's place in the vector; callers pass an id they have just read
        // from m_Keys, so the search succeeds.
        m_nWalkSeq = static_cast<std::uint32_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
        m_bWalk = true;
    }

    // Steps of a walk in key order, each from the key (and sequence) the step
    // before returned, as owners walk their tables; other operations between
    // two walk operations change the table under the walk, remove its record too.
    void Walk(IOpSource& src)
    {
        // With no walk under way, one is started from the first or last key. In an empty table
        // none starts, and the next Walk tries again.
        if (!m_bWalk) {
            Ends(src.Next(2) == 0);
            return;
        }
        // One to eight steps, cut short when a search finds nothing, which ends the walk, or when
        // a mismatch has been reported.
        for (std::uint32_t steps = 1 + src.Next(8); steps > 0 && m_bWalk && m_Err.str().empty(); --steps) {
            // A copy, because the step takes the key by reference and WalkAt overwrites m_WalkKey
            // before the step returns.
            const Value key = m_WalkKey;
            switch (src.Next(6)) {
            case 0:
            case 1:
                Bound(key, 0);
                break;
            case 2:
                Duplicate(key, m_nWalkSeq, true);
                break;
            case 3:
                Duplicate(key, m_nWalkSeq, false);
                break;
            default:
                // LookupGE or LookupLE from the walk's own key: if the key is still present, the
                // walk stays on it and goes back to sequence 0.
                Bound(key, 1 + static_cast<int>(src.Next(2)));
                break;
            }
        }
    }

    void Ends(bool first)
    {
        Out out;
        TModelData data;
        // Both sequences start equal, so the comparison below holds after GetFirst, which is not
        // given `seq`, and tests something only after GetLast.
        std::uint32_t seq = 77;
        int expected = 0;
        std::uint32_t expectedSeq = 77;
        bool ok;
        if (first) {
            ok = m_Table.GetFirst(out.Ref(), data);
            if (!m_Keys.empty()) {
                expected = m_Keys.begin()->second.front();
            }
        } else {
            ok = m_Table.GetLast(out.Ref(), data, seq);
            if (!m_Keys.empty()) {
                expected = m_Keys.rbegin()->second.back();
                expectedSeq = static_cast<std::uint32_t>(m_Keys.rbegin()->second.size() - 1);
            }
        }
        CheckFound(first ? "get first" : "get last", ok, expected, data);
        if (ok && expected == data.id) {
            CheckKey("get first/last", out.Get(), Spelling(expected));
            if (seq != expectedSeq) {
                Fail("get last") << "seq " << seq << ", model " << expectedSeq;
            }
            SetCursorAt(m_Records.at(expected).pos);
            WalkAt(expected);
        }
    }

    void Head()
    {
        Out out;
        TModelData data;
        const bool ok = m_Table.GetHead(out.Ref(), data);
        const int expected = m_List.empty() ? 0 : m_List.front();
        CheckFound("get head", ok, expected, data);
        if (ok && expected == data.id) {
            CheckKey("get head", out.Get(), Spelling(expected));
            // The cursor moves but no walk starts, because walks follow key order and this search
            // follows insertion order.
            SetCursorAt(m_List.begin());
        }
    }

    void Next()
    {
        Out out;
        TModelData data;
        const bool ok = m_Table.GetNext(out.Ref(), data);
        // Works after a removal too: with 4, 7, 9 and 7 just removed from under the cursor, the
        // next record is 9. Without a next neighbour the call must fail and leave the cursor
        // alone.
        const int expected = m_nCurNext;
        CheckFound("get next", ok, expected, data);
        if (ok && expected == data.id) {
            CheckKey("get next", out.Get(), Spelling(expected));
            SetCursorAt(m_Records.at(expected).pos);
        }
    }

    void Duplicate(const Value& key, std::uint32_t seq, bool forward)
    {
        if (!Traits::FitsOut(key)) {
            return;
        }
        Out out;
        out.Set(key);
        TModelData data;
        std::uint32_t got = seq;
        const bool ok = forward ? m_Table.LookupDuplicate(out.Ref(), data, got)
                                : m_Table.LookupPrevDuplicate(out.Ref(), data, got);
        const Order order = Traits::OrderOf(key);
        auto it = m_Keys.find(order);
        int expected = 0;
        // Stays equal to `seq` when nothing is found, so a failed call must hand the sequence back
        // unchanged.
        std::uint32_t expectedSeq = seq;
        if (forward) {
            // Added in 64 bits: for the largest 32-bit `seq` a 32-bit sum would be 0 and wrongly
            // pass as a valid sequence.
            if (it != m_Keys.end() && std::uint64_t{seq} + 1 < it->second.size()) {
                expectedSeq = seq + 1;
                expected = it->second[expectedSeq];
            } else {
                // Reached at the key's last record or when the key is gone; both go on to the
                // first record of the next greater key.
                auto next = m_Keys.upper_bound(order);
                if (next != m_Keys.end()) {
                    expected = next->second.front();
                    expectedSeq = 0;
                }
            }
        } else {
            // A sequence past the end is cut down to the last one: with 2 records, searching back
            // from the largest 32-bit value gives sequence 1, and from 1 gives 0.
            if (it != m_Keys.end() && seq > 0) {
                expectedSeq =
                    std::min<std::uint32_t>(seq - 1, static_cast<std::uint32_t>(it->second.size() - 1));
                expected = it->second[expectedSeq];
            } else {
                // From sequence 0, or from an absent key, the step back lands on the last
                // duplicate of the next smaller key.
                auto prev = m_Keys.lower_bound(order);
                if (prev != m_Keys.begin()) {
                    --prev;
                    expected = prev->second.back();
                    expectedSeq = static_cast<std::uint32_t>(prev->second.size() - 1);
                }
            }
        }
        const char* op = forward ? "lookup duplicate" : "lookup prev duplicate";
        if (got != expectedSeq) {
            Fail(op) << Traits::Show(key) << " seq " << seq << " gave seq " << got << ", model "
                     << expectedSeq;
        }
        Finish(op, ok, expected, data, out, key);
    }

    void RemoveAll()
    {
        m_Table.RemoveAll();
        m_Keys.clear();
        m_Digits.clear();
        m_List.clear();
        m_Records.clear();
        // The id counter and the walk are kept on purpose of the model's rules: ids stay unique,
        // and a walk may go on from a key that is no longer there.
        m_nCurPrev = m_nCurNext = 0;
    }

    // Copies the table out and back: list order and data survive, the records
    // of a key are renumbered in list order, the cursor ends at the tail.
    void CopyBothWays()
    {
        Table other(m_nMode);
        other = m_Table;
        const std::string copied = Inspector::Check(other);
        if (!copied.empty()) {
            Fail("copy") << copied;
        }
        if (other.GetCount() != Count()) {
            Fail("copy") << other.GetCount() << " records copied of " << Count();
        }
        m_Table = other;
        // Only mode 2 can have several records per key. If a key's ids were 5, 8 by sequence but 8
        // stands before 5 in the list, they become 8, 5. No vector stays empty, since the list
        // holds every record, and m_Digits needs no change because the keys are the same.
        if (m_nMode == 2) {
            for (auto& entry : m_Keys) {
                entry.second.clear();
            }
            for (int id : m_List) {
                m_Keys[Traits::OrderOf(Spelling(id))].push_back(id);
            }
        }
        if (m_List.empty()) {
            m_nCurPrev = m_nCurNext = 0;
        } else {
            // Each copied record is appended in turn, so the cursor is left on the last one.
            SetCursorAt(std::prev(m_List.end()));
        }
        const std::string after = Verify();
        if (!after.empty()) {
            Fail("copy back") << after;
        }
    }

    int m_nMode;
    Table m_Table;
    // An entry is erased together with its last id, so between operations no vector is empty and
    // front() and back() may be used unchecked.
    std::map<Order, std::vector<int>> m_Keys; // record ids by sequence number
    // Keys by what the cut-off digits see: the full part they share, and how many.
    std::map<DigitKey, std::pair<Part, int>> m_Digits;
    // Insertion order from head to tail. It must stay a std::list, because TRec keeps iterators
    // into it.
    std::list<int> m_List;
    std::map<int, TRec> m_Records;
    // Ids of the records before and after the cursor, 0 for none. Both are 0 for an empty list and
    // also for a cursor on the only record.
    int m_nCurPrev = 0;
    int m_nCurNext = 0;
    int m_nNextId = 1;
    // The walk under way: the key and sequence the last key-order search returned.
    Value m_WalkKey{};
    // May be out of date when used, since other operations can shrink or renumber the key's
    // records between two walks.
    std::uint32_t m_nWalkSeq = 0;
    bool m_bWalk = false;
    std::ostringstream m_Err;
};
