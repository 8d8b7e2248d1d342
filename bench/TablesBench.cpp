// CMemDbs side by side with std::map and std::unordered_map: insert, exact
// lookup of present keys (lookup) and of absent ones (miss), a mixed workload,
// walk in key order and remove, per key, for random 32-bit, 64-bit and
// 40-character keys and for keys as the system's tables hold them (phone
// numbers, e-mail addresses, names).
//
// The containers are measured interleaved: every case runs in rounds, and each
// round times one sample of every container in a fresh random order, so a
// change in the machine's load falls on all of them alike. A ratio is the
// median, over the rounds, of CMemDbs's time divided by the other container's
// time in the same round (below 1: CMemDbs is faster); the spread of those
// per-round ratios is printed beside it. String keys are compared without
// regard to case in every container, by the very comparison CMemDbsString
// uses (equal bytes eight at a time, then folded bytes). Every result is
// checked: each lookup's value, the number and the values of the records a
// walk visits, every insertion and removal; a wrong result stops the run.
//
// Options: --rounds=N (default 9), --filter=TEXT (cases whose name
// "op/key/n" contains TEXT), --sample-ms=M (least time per sample, default
// 20). Heap accounting is off while anything is timed; a memory pass of its
// own reports the peak bytes per record. Pin the run to one core (taskset).

#include "tables/MemDbs.h"
#include "tables/MemDbsInt64.h"
#include "tables/MemDbsString.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// --- heap accounting: live and peak bytes, only while a memory pass counts ---------

namespace {
bool g_countHeap = false; // the benchmark runs on one thread
long long g_liveBytes = 0;
long long g_peakBytes = 0;

// What the C library's heap takes for a block: its usable size and the size
// word in front of it, so the standard containers are charged what they
// really hold, as the pools are.
long long Footprint(void* block)
{
    return static_cast<long long>(malloc_usable_size(block) + sizeof(std::size_t));
}
} // namespace

void* operator new(std::size_t size)
{
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    if (g_countHeap) {
        g_liveBytes += Footprint(block);
        g_peakBytes = std::max(g_peakBytes, g_liveBytes);
    }
    return block;
}

void operator delete(void* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    if (g_countHeap) {
        g_liveBytes -= Footprint(block);
    }
    std::free(block);
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete[](void* block) noexcept
{
    operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    operator delete(block);
}

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "wrong result: %s\n", what.c_str());
    std::exit(1);
}

// --- keys --------------------------------------------------------------------

using KeyText = CMemDbsString<40, 0>;

unsigned Fold(char ch)
{
    return KeyText::Fold(ch);
}

// The standard containers order, hash and compare as CMemDbsString does.
struct FoldLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return KeyText::CompareFolded(a.data(), static_cast<int>(a.size()), b.data(),
                                      static_cast<int>(b.size())) < 0;
    }
};
struct FoldHash
{
    std::size_t operator()(const std::string& s) const
    {
        std::size_t h = 1469598103934665603ull; // FNV-1a over the folded bytes
        for (char ch : s) {
            h = (h ^ Fold(ch)) * 1099511628211ull;
        }
        return h;
    }
};
struct FoldEqual
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return a.size() == b.size() && KeyText::CompareFolded(a.data(), static_cast<int>(a.size()), b.data(),
                                                              static_cast<int>(b.size())) == 0;
    }
};

using Rng = std::mt19937_64;

std::string Syllables(Rng& rng, int count, bool capital)
{
    static const char* const kSyllables[] = {"an",  "na",  "ma",  "ri",  "jo", "han", "el", "ke", "li", "sa",
                                             "to",  "ber", "dan", "van", "de", "la",  "mi", "ko", "ti", "ne",
                                             "ros", "ka",  "len", "ter", "us", "bo",  "vi", "ch", "st", "en"};
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += kSyllables[rng() % std::size(kSyllables)];
    }
    if (capital) {
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    }
    return out;
}

struct U32
{
    using Std = std::uint32_t;
    using KeyClass = CMemDbsDWORD;
    static constexpr const char* kName = "u32";
    static Std Make(Rng& rng) { return static_cast<Std>(rng()); }
};
struct U64
{
    using Std = std::uint64_t;
    using KeyClass = CMemDbsUInt64;
    static constexpr const char* kName = "u64";
    static Std Make(Rng& rng) { return rng(); }
};
struct Str40
{
    using Std = std::string;
    using KeyClass = CMemDbsString<40, 0>;
    static constexpr const char* kName = "str40";
    static Std Make(Rng& rng)
    {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789.-_@";
        std::string key(40, ' ');
        for (char& ch : key) {
            ch = alphabet[rng() % 40];
        }
        return key;
    }
};
// Destinations as dialled: a country code of a few, then the subscriber number.
struct Phone
{
    using Std = std::string;
    using KeyClass = CMemDbsString<40, 0>;
    static constexpr const char* kName = "phone";
    static Std Make(Rng& rng)
    {
        static const char* const kCountries[] = {"+31", "+49", "+1", "+44", "+33", "+90", "+91", "+32"};
        std::string key = kCountries[rng() % std::size(kCountries)];
        const int digits = 9 + static_cast<int>(rng() % 2);
        key += static_cast<char>('1' + rng() % 9);
        for (int i = 1; i < digits; ++i) {
            key += static_cast<char>('0' + rng() % 10);
        }
        return key;
    }
};
// User names and contact addresses: first.last, sometimes a number, a common mail host.
struct Email
{
    using Std = std::string;
    using KeyClass = CMemDbsString<40, 0>;
    static constexpr const char* kName = "email";
    static Std Make(Rng& rng)
    {
        static const char* const kHosts[] = {"@gmail.com", "@hotmail.com", "@outlook.com", "@yahoo.com",
                                             "@ziggo.nl",  "@web.de",      "@orange.fr",   "@example.org"};
        std::string key = Syllables(rng, 2, rng() % 4 == 0) + "." + Syllables(rng, 2 + rng() % 2, false);
        if (rng() % 3 == 0) {
            key += std::to_string(rng() % 100);
        }
        return key + kHosts[rng() % std::size(kHosts)];
    }
};
// Contact names: first name, an initial now and then, last name.
struct Name
{
    using Std = std::string;
    using KeyClass = CMemDbsString<80, 0>;
    static constexpr const char* kName = "name";
    static Std Make(Rng& rng)
    {
        std::string key = Syllables(rng, 2, true) + " ";
        if (rng() % 2 == 0) {
            key += static_cast<char>('A' + rng() % 26);
            key += ". ";
        }
        if (rng() % 4 == 0) {
            key += "van ";
        }
        return key + Syllables(rng, 2 + rng() % 2, true);
    }
};

template <class K> constexpr bool kIsText = std::is_same_v<typename K::Std, std::string>;
template <class K> using StdHash = std::conditional_t<kIsText<K>, FoldHash, std::hash<typename K::Std>>;
template <class K> using StdEqual = std::conditional_t<kIsText<K>, FoldEqual, std::equal_to<typename K::Std>>;
template <class K> using StdLess = std::conditional_t<kIsText<K>, FoldLess, std::less<typename K::Std>>;

// For n records: n keys to insert, then n absent ones for misses, then n/10 + 1
// spares that the mixed workload inserts and removes again. All distinct (folded
// for strings), in random order, the same for every container. One size at a time.
template <class K> const std::vector<typename K::Std>& Pool(std::size_t n)
{
    static std::size_t cachedN = 0;
    static std::vector<typename K::Std> keys;
    if (cachedN != n) {
        keys.clear();
        keys.shrink_to_fit();
        const std::size_t total = 2 * n + n / 10 + 1;
        Rng rng(n * 7919 + sizeof(typename K::Std));
        std::unordered_set<typename K::Std, StdHash<K>, StdEqual<K>> seen;
        keys.reserve(total);
        while (keys.size() < total) {
            typename K::Std key = K::Make(rng);
            if (seen.insert(key).second) {
                keys.push_back(key);
            }
        }
        cachedN = n;
    }
    return keys;
}

std::vector<std::uint32_t> Shuffled(std::size_t n)
{
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = static_cast<std::uint32_t>(i);
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(n)));
    return order;
}

// The mixed workload: 60% lookups of present keys, 20% misses, 10% insertions
// of spares and 10% removals of the spares inserted longest ago; the spares
// still in at the end are removed, so every pass leaves the table as it found it.
struct TOp
{
    enum EKind : std::uint8_t
    {
        eHit,
        eMiss,
        eInsert,
        eRemove
    } kind;
    std::uint32_t key; // index into the pool
};

std::vector<TOp> MixedOps(std::size_t n)
{
    std::vector<TOp> ops;
    ops.reserve(n + n / 10 + 1);
    std::deque<std::uint32_t> inserted;
    std::uint32_t nextSpare = static_cast<std::uint32_t>(2 * n);
    const auto lastSpare = static_cast<std::uint32_t>(2 * n + n / 10);
    std::mt19937 rng(static_cast<unsigned>(n) * 31u + 7u);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned r = rng() % 10;
        if (r == 8 && nextSpare <= lastSpare) {
            ops.push_back({TOp::eInsert, nextSpare});
            inserted.push_back(nextSpare++);
        } else if (r == 9 && !inserted.empty()) {
            ops.push_back({TOp::eRemove, inserted.front()});
            inserted.pop_front();
        } else if (r >= 6 && r <= 7) {
            ops.push_back({TOp::eMiss, static_cast<std::uint32_t>(n + rng() % n)});
        } else {
            ops.push_back({TOp::eHit, static_cast<std::uint32_t>(rng() % n)});
        }
    }
    for (std::uint32_t key : inserted) {
        ops.push_back({TOp::eRemove, key});
    }
    return ops;
}

// --- containers ----------------------------------------------------------------

struct TWalked
{
    std::size_t count = 0;
    std::uint64_t sum = 0;
};

template <class K> struct MemDbsBox
{
    static constexpr const char* kName = "CMemDbs";
    using Key = std::conditional_t<kIsText<K>, CString, typename K::KeyClass::KeyType>;
    CMemDbs<typename K::KeyClass, std::uint32_t> table{1};

    static Key Convert(const typename K::Std& key)
    {
        if constexpr (kIsText<K>) {
            return CString(key.c_str());
        } else {
            return key;
        }
    }
    bool Insert(const Key& key, std::uint32_t value) { return table.Insert(key, value) == 1; }
    bool Find(const Key& key, std::uint32_t& value) { return table.Lookup(key, value); }
    TWalked Walk()
    {
        TWalked walked;
        Key key{};
        std::uint32_t value = 0;
        for (bool ok = table.GetFirst(key, value); ok; ok = table.LookupNext(key, value)) {
            ++walked.count;
            walked.sum += value;
        }
        return walked;
    }
    bool Erase(const Key& key) { return table.Remove(key); }
    std::size_t Size() const { return static_cast<std::size_t>(table.GetCount()); }
    long long PoolBytes() const
    {
        CMemDbsBlockPool::TStats nodes, records;
        table.GetPoolStats(nodes, records);
        return static_cast<long long>(nodes.nReserved) + records.nReserved;
    }
};

template <class K, class C, const char* NAME> struct StdBox
{
    static constexpr const char* kName = NAME;
    using Key = typename K::Std;
    C container;

    bool Insert(const Key& key, std::uint32_t value) { return container.emplace(key, value).second; }
    bool Find(const Key& key, std::uint32_t& value)
    {
        const auto it = container.find(key);
        if (it == container.end()) {
            return false;
        }
        value = it->second;
        return true;
    }
    TWalked Walk()
    {
        TWalked walked;
        for (const auto& entry : container) {
            ++walked.count;
            walked.sum += entry.second;
        }
        return walked;
    }
    bool Erase(const Key& key) { return container.erase(key) == 1; }
    std::size_t Size() const { return container.size(); }
    long long PoolBytes() const { return 0; }
};

constexpr char kMapName[] = "std::map";
constexpr char kHashName[] = "std::unordered_map";
template <class K> using MapBox = StdBox<K, std::map<typename K::Std, std::uint32_t, StdLess<K>>, kMapName>;
template <class K>
using HashBox =
    StdBox<K, std::unordered_map<typename K::Std, std::uint32_t, StdHash<K>, StdEqual<K>>, kHashName>;

// The pool in the box's own key type: the standard containers take it as it
// is, the tables' string keys as CStrings made once per size.
template <class Box, class K> const std::vector<typename Box::Key>& BoxKeys(std::size_t n)
{
    if constexpr (std::is_same_v<typename Box::Key, typename K::Std>) {
        return Pool<K>(n);
    } else {
        static std::size_t cachedN = 0;
        static std::vector<typename Box::Key> out;
        if (cachedN != n) {
            out.clear();
            for (const auto& key : Pool<K>(n)) {
                out.push_back(Box::Convert(key));
            }
            cachedN = n;
        }
        return out;
    }
}

template <class Box> std::unique_ptr<Box> Filled(const std::vector<typename Box::Key>& keys, std::size_t n)
{
    auto box = std::make_unique<Box>();
    for (std::size_t i = 0; i < n; ++i) {
        if (!box->Insert(keys[i], static_cast<std::uint32_t>(i))) {
            Fail(std::string(Box::kName) + ": a distinct key was refused");
        }
    }
    return box;
}

// --- one container's side of a case ---------------------------------------------

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

class IContestant
{
public:
    virtual ~IContestant() = default;
    virtual const char* Name() const = 0;
    // One pass over the case's keys; returns the nanoseconds of its timed part.
    virtual double Pass() = 0;
    // Keys (or operations) one pass handles.
    virtual std::size_t PerPass() const = 0;
};

template <class Box, class K> class CContestant : public IContestant
{
public:
    CContestant(std::string op, std::size_t n)
        : m_Op(std::move(op)), m_nN(n), m_Keys(BoxKeys<Box, K>(n)), m_Order(Shuffled(n))
    {
        if (m_Op == "mixed") {
            m_Ops = MixedOps(n);
        }
        if (m_Op == "lookup" || m_Op == "miss" || m_Op == "mixed" || m_Op == "walk") {
            m_Box = Filled<Box>(m_Keys, n);
        }
    }

    const char* Name() const override { return Box::kName; }
    std::size_t PerPass() const override { return m_Op == "mixed" ? m_Ops.size() : m_nN; }

    double Pass() override
    {
        if (m_Op == "insert") {
            return Insert();
        }
        if (m_Op == "lookup") {
            return Lookup(0);
        }
        if (m_Op == "miss") {
            return Lookup(m_nN);
        }
        if (m_Op == "mixed") {
            return Mixed();
        }
        if (m_Op == "walk") {
            return Walk();
        }
        return Remove();
    }

private:
    std::string Where() const { return std::string(Box::kName) + " " + m_Op + "/" + K::kName; }
    std::uint64_t IndexSum() const { return std::uint64_t{m_nN} * (m_nN - 1) / 2; }

    double Insert()
    {
        auto box = std::make_unique<Box>();
        std::size_t inserted = 0;
        const auto start = Clock::now();
        for (std::size_t i = 0; i < m_nN; ++i) {
            inserted += box->Insert(m_Keys[i], static_cast<std::uint32_t>(i)) ? 1 : 0;
        }
        const double ns = Since(start);
        if (inserted != m_nN || box->Size() != m_nN) {
            Fail(Where() + ": insertions refused");
        }
        return ns;
    }

    double Lookup(std::size_t first)
    {
        std::size_t found = 0;
        std::uint64_t sum = 0;
        const auto start = Clock::now();
        for (std::uint32_t i : m_Order) {
            std::uint32_t value = 0;
            if (m_Box->Find(m_Keys[first + i], value)) {
                ++found;
                sum += value ^ i; // 0 for the right record
            }
        }
        const double ns = Since(start);
        if (first == 0 ? (found != m_nN || sum != 0) : found != 0) {
            Fail(Where() + ": lookups found the wrong records");
        }
        return ns;
    }

    double Mixed()
    {
        std::size_t done = 0;
        const auto start = Clock::now();
        for (const TOp& op : m_Ops) {
            std::uint32_t value = 0;
            switch (op.kind) {
            case TOp::eHit:
                done += m_Box->Find(m_Keys[op.key], value) && value == op.key ? 1 : 0;
                break;
            case TOp::eMiss:
                done += m_Box->Find(m_Keys[op.key], value) ? 0 : 1;
                break;
            case TOp::eInsert:
                done += m_Box->Insert(m_Keys[op.key], op.key) ? 1 : 0;
                break;
            case TOp::eRemove:
                done += m_Box->Erase(m_Keys[op.key]) ? 1 : 0;
                break;
            }
        }
        const double ns = Since(start);
        if (done != m_Ops.size() || m_Box->Size() != m_nN) {
            Fail(Where() + ": the mixed workload went wrong");
        }
        return ns;
    }

    double Walk()
    {
        const auto start = Clock::now();
        const TWalked walked = m_Box->Walk();
        const double ns = Since(start);
        if (walked.count != m_nN || walked.sum != IndexSum()) {
            Fail(Where() + ": the walk missed or repeated records");
        }
        return ns;
    }

    double Remove()
    {
        auto box = Filled<Box>(m_Keys, m_nN);
        std::size_t removed = 0;
        const auto start = Clock::now();
        for (std::uint32_t i : m_Order) {
            removed += box->Erase(m_Keys[i]) ? 1 : 0;
        }
        const double ns = Since(start);
        if (removed != m_nN || box->Size() != 0) {
            Fail(Where() + ": removals failed");
        }
        return ns;
    }

    std::string m_Op;
    std::size_t m_nN;
    const std::vector<typename Box::Key>& m_Keys;
    std::vector<std::uint32_t> m_Order;
    std::vector<TOp> m_Ops;
    std::unique_ptr<Box> m_Box;
};

// --- interleaved rounds ------------------------------------------------------------

struct TOptions
{
    int rounds = 9;
    std::string filter;
    double sampleNs = 20e6;
};

struct TResult
{
    std::string op, key;
    long n = 0;
    double own = 0, map = 0, hash = 0;          // median ns per key
    double vsMap = 0, vsMapLo = 0, vsMapHi = 0; // median and range of the per-round ratios
    double vsHash = 0, vsHashLo = 0, vsHashHi = 0;
};
std::vector<TResult> g_results;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 != 0 ? values[m] : (values[m - 1] + values[m]) / 2;
}

void Ratio(const std::vector<double>& own, const std::vector<double>& other, double& median, double& lo,
           double& hi)
{
    std::vector<double> ratios;
    for (std::size_t r = 0; r < own.size(); ++r) {
        ratios.push_back(own[r] / other[r]);
    }
    median = Median(ratios);
    lo = *std::min_element(ratios.begin(), ratios.end());
    hi = *std::max_element(ratios.begin(), ratios.end());
}

void RunCase(const char* op, const char* key, long n, std::vector<std::unique_ptr<IContestant>> contestants,
             const TOptions& options)
{
    // Passes per sample, from one untimed warm-up pass of each.
    std::vector<int> passes;
    for (auto& contestant : contestants) {
        const double once = std::max(contestant->Pass(), 1.0);
        passes.push_back(static_cast<int>(std::clamp(options.sampleNs / once, 1.0, 100000.0)));
    }
    std::vector<std::vector<double>> perKey(contestants.size());
    std::vector<std::size_t> order(contestants.size());
    std::mt19937 rng(static_cast<unsigned>(n) * 131u + static_cast<unsigned>(std::strlen(op) * 7 + key[0]));
    for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t c : order) {
            double ns = 0;
            for (int p = 0; p < passes[c]; ++p) {
                ns += contestants[c]->Pass();
            }
            perKey[c].push_back(ns / (static_cast<double>(passes[c]) * contestants[c]->PerPass()));
        }
    }
    TResult result{op, key, n};
    result.own = Median(perKey[0]);
    result.map = Median(perKey[1]);
    Ratio(perKey[0], perKey[1], result.vsMap, result.vsMapLo, result.vsMapHi);
    if (contestants.size() > 2) {
        result.hash = Median(perKey[2]);
        Ratio(perKey[0], perKey[2], result.vsHash, result.vsHashLo, result.vsHashHi);
    }
    std::printf("%-7s %-6s %8ld %9.1f %9.1f %9.1f   %5.2f (%4.2f-%4.2f)", op, key, n, result.own, result.map,
                result.hash, result.vsMap, result.vsMapLo, result.vsMapHi);
    if (contestants.size() > 2) {
        std::printf("   %5.2f (%4.2f-%4.2f)\n", result.vsHash, result.vsHashLo, result.vsHashHi);
    } else {
        std::printf("   %5s\n", "-");
    }
    std::fflush(stdout);
    g_results.push_back(result);
}

// Peak heap and pool bytes per record while n records go in; not timed.
template <class Box, class K> double Memory(std::size_t n)
{
    const auto& keys = BoxKeys<Box, K>(n);
    g_countHeap = true;
    g_liveBytes = g_peakBytes = 0;
    auto box = Filled<Box>(keys, n);
    const long long peak = g_peakBytes + box->PoolBytes();
    g_countHeap = false;
    box.reset();
    return static_cast<double>(peak) / static_cast<double>(n);
}

struct TMemory
{
    std::string key;
    long n;
    double own, map, hash;
};
std::vector<TMemory> g_memory;

const char* const kOps[] = {"insert", "lookup", "miss", "mixed", "walk", "remove"};
const long kSizes[] = {1000, 100000, 1000000};

// Realistic keys stop at 1e5: generating a million distinct ones costs more
// than it tells.
template <class K> bool Sized(long n)
{
    return n <= 100000 || std::is_same_v<K, U32> || std::is_same_v<K, U64> || std::is_same_v<K, Str40>;
}

template <class K> void RunKey(const TOptions& options)
{
    for (long n : kSizes) {
        if (!Sized<K>(n)) {
            continue;
        }
        const auto size = static_cast<std::size_t>(n);
        for (const char* op : kOps) {
            const std::string name = std::string(op) + "/" + K::kName + "/" + std::to_string(n);
            if (name.find(options.filter) == std::string::npos) {
                continue;
            }
            std::vector<std::unique_ptr<IContestant>> contestants;
            contestants.push_back(std::make_unique<CContestant<MemDbsBox<K>, K>>(op, size));
            contestants.push_back(std::make_unique<CContestant<MapBox<K>, K>>(op, size));
            if (std::string(op) != "walk") { // unordered_map has no key order to walk
                contestants.push_back(std::make_unique<CContestant<HashBox<K>, K>>(op, size));
            }
            RunCase(op, K::kName, n, std::move(contestants), options);
        }
        const std::string memoryName = std::string("memory/") + K::kName + "/" + std::to_string(n);
        if (memoryName.find(options.filter) != std::string::npos) {
            g_memory.push_back({K::kName, n, Memory<MemDbsBox<K>, K>(size), Memory<MapBox<K>, K>(size),
                                Memory<HashBox<K>, K>(size)});
        }
    }
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string text;
    std::getline(in, text);
    return text;
}

void PrintHeader()
{
    std::printf("%-7s %-6s %8s %9s %9s %9s   %-17s   %-17s\n", "op", "key", "n", "CMemDbs", "map", "unord.",
                "vs map", "vs unordered");
    std::printf("%-7s %-6s %8s %9s %9s %9s   %-17s   %-17s\n", "", "", "", "ns/key", "ns/key", "ns/key",
                "median (range)", "median (range)");
}

} // namespace

int main(int argc, char** argv)
{
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0) {
            options.rounds = std::max(1, std::atoi(arg.c_str() + 9));
        } else if (arg.rfind("--filter=", 0) == 0) {
            options.filter = arg.substr(9);
        } else if (arg.rfind("--sample-ms=", 0) == 0) {
            options.sampleNs = std::max(1.0, std::atof(arg.c_str() + 12)) * 1e6;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds=N] [--filter=TEXT] [--sample-ms=M]\n", argv[0]);
            return 2;
        }
    }
    std::printf("CMemDbs beside std::map and std::unordered_map, interleaved, %d rounds; load average %s\n\n",
                options.rounds, LoadAverage().c_str());
    PrintHeader();
    RunKey<U32>(options);
    RunKey<U64>(options);
    RunKey<Str40>(options);
    RunKey<Phone>(options);
    RunKey<Email>(options);
    RunKey<Name>(options);

    std::printf(
        "\nsummary by operation (ratios: CMemDbs / other, per-round median; below 1 CMemDbs is faster)\n");
    PrintHeader();
    for (const char* op : kOps) {
        for (const TResult& r : g_results) {
            if (r.op == op) {
                std::printf("%-7s %-6s %8ld %9.1f %9.1f %9.1f   %5.2f (%4.2f-%4.2f)", r.op.c_str(),
                            r.key.c_str(), r.n, r.own, r.map, r.hash, r.vsMap, r.vsMapLo, r.vsMapHi);
                if (r.hash != 0) {
                    std::printf("   %5.2f (%4.2f-%4.2f)\n", r.vsHash, r.vsHashLo, r.vsHashHi);
                } else {
                    std::printf("   %5s\n", "-");
                }
            }
        }
    }
    if (!g_memory.empty()) {
        std::printf("\npeak memory per record (bytes)\n%-6s %8s %10s %10s %12s %8s %12s\n", "key", "n",
                    "CMemDbs", "map", "unordered", "vs map", "vs unordered");
        for (const TMemory& m : g_memory) {
            std::printf("%-6s %8ld %10.1f %10.1f %12.1f %8.2f %12.2f\n", m.key.c_str(), m.n, m.own, m.map,
                        m.hash, m.own / m.map, m.own / m.hash);
        }
    }
    std::printf("\nload average at the end %s\n", LoadAverage().c_str());
    return 0;
}
