// CMemDbs side by side with std::map and std::unordered_map: insert, exact
// lookup of present keys (lookup) and of absent ones (miss), a mixed workload,
// ordered walk and remove, per key, for random 32-bit, 64-bit and 40-character
// keys and for keys as the system's tables hold them (phone numbers, e-mail
// addresses, names). String keys are compared without regard to case in every
// container, as CMemDbsString does.
//
// Heap accounting is off while anything is timed; the memory/ benchmarks turn
// it on in a run of their own and report the peak bytes per record. At the end
// the ratios CMemDbs / std container are printed (below 1: CMemDbs is faster or
// smaller), from the medians when the run has repetitions.

#include "tables/MemDbs.h"
#include "tables/MemDbsInt64.h"
#include "tables/MemDbsString.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// --- heap accounting: live and peak bytes, only while a memory run counts ---------

namespace {
bool g_countHeap = false; // benchmarks run on one thread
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

// --- keys --------------------------------------------------------------------

unsigned Fold(char ch)
{
    return CMemDbsString<40, 0>::Fold(ch);
}

struct FoldLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return Fold(x) < Fold(y); });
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
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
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

template <class K>
using StdHash =
    std::conditional_t<std::is_same_v<typename K::Std, std::string>, FoldHash, std::hash<typename K::Std>>;
template <class K>
using StdEqual = std::conditional_t<std::is_same_v<typename K::Std, std::string>, FoldEqual,
                                    std::equal_to<typename K::Std>>;
template <class K>
using StdLess =
    std::conditional_t<std::is_same_v<typename K::Std, std::string>, FoldLess, std::less<typename K::Std>>;

// For n records: n keys to insert, then n absent ones for misses, then n/10 + 1
// spares that the mixed workload inserts and removes again. All distinct (folded
// for strings), in random order, the same for every container.
template <class K> const std::vector<typename K::Std>& Pool(std::size_t n)
{
    static std::map<std::size_t, std::vector<typename K::Std>> cache;
    auto& keys = cache[n];
    if (keys.empty()) {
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
    }
    return keys;
}

std::vector<std::size_t> Shuffled(std::size_t n)
{
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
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

template <class K> struct MemDbsBox
{
    static constexpr const char* kName = "CMemDbs";
    using Key = std::conditional_t<std::is_same_v<typename K::Std, std::string>, CString,
                                   typename K::KeyClass::KeyType>;
    CMemDbs<typename K::KeyClass, std::uint32_t> table{1};

    static Key Convert(const typename K::Std& key)
    {
        if constexpr (std::is_same_v<Key, CString>) {
            return CString(key.c_str());
        } else {
            return key;
        }
    }
    bool Insert(const Key& key, std::uint32_t value) { return table.Insert(key, value) == 1; }
    bool Find(const Key& key)
    {
        std::uint32_t value;
        return table.Lookup(key, value);
    }
    std::size_t Walk()
    {
        Key key{};
        std::uint32_t value = 0;
        std::size_t sum = 0;
        for (bool ok = table.GetFirst(key, value); ok; ok = table.LookupNext(key, value)) {
            sum += value;
        }
        return sum;
    }
    bool Erase(const Key& key) { return table.Remove(key); }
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

    static const Key& Convert(const Key& key) { return key; }
    bool Insert(const Key& key, std::uint32_t value) { return container.emplace(key, value).second; }
    bool Find(const Key& key) { return container.find(key) != container.end(); }
    std::size_t Walk()
    {
        std::size_t sum = 0;
        for (const auto& entry : container) {
            sum += entry.second;
        }
        return sum;
    }
    bool Erase(const Key& key) { return container.erase(key) == 1; }
    long long PoolBytes() const { return 0; }
};

constexpr char kMapName[] = "std::map";
constexpr char kHashName[] = "std::unordered_map";
template <class K> using MapBox = StdBox<K, std::map<typename K::Std, std::uint32_t, StdLess<K>>, kMapName>;
template <class K>
using HashBox =
    StdBox<K, std::unordered_map<typename K::Std, std::uint32_t, StdHash<K>, StdEqual<K>>, kHashName>;

// The pool in the box's own key type (CString for the tables' string keys).
template <class Box, class K> std::vector<typename Box::Key> BoxKeys(std::size_t n)
{
    std::vector<typename Box::Key> out;
    const auto& pool = Pool<K>(n);
    out.reserve(pool.size());
    for (const auto& key : pool) {
        out.push_back(Box::Convert(key));
    }
    return out;
}

template <class Box, class Keys> std::unique_ptr<Box> Filled(const Keys& keys, std::size_t n)
{
    auto box = std::make_unique<Box>();
    for (std::size_t i = 0; i < n; ++i) {
        box->Insert(keys[i], static_cast<std::uint32_t>(i));
    }
    return box;
}

void PerKey(benchmark::State& state, std::size_t perIteration)
{
    state.counters["ns/key"] =
        benchmark::Counter(static_cast<double>(perIteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// --- benchmarks ------------------------------------------------------------------

template <class Box, class K> void Insert(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto keys = BoxKeys<Box, K>(n);
    for (auto _ : state) {
        auto box = std::make_unique<Box>();
        for (std::size_t i = 0; i < n; ++i) {
            box->Insert(keys[i], static_cast<std::uint32_t>(i));
        }
        state.PauseTiming();
        box.reset();
        state.ResumeTiming();
    }
    PerKey(state, n);
}

template <class Box, class K> void Lookup(benchmark::State& state, std::size_t first)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto keys = BoxKeys<Box, K>(n);
    const auto order = Shuffled(n);
    auto box = Filled<Box>(keys, n);
    const std::size_t expected = first == 0 ? n : 0;
    for (auto _ : state) {
        std::size_t found = 0;
        for (std::size_t i : order) {
            found += box->Find(keys[first + i]) ? 1 : 0;
        }
        if (found != expected) {
            state.SkipWithError("lookups found the wrong keys");
            break;
        }
    }
    PerKey(state, n);
}

template <class Box, class K> void Hit(benchmark::State& state)
{
    Lookup<Box, K>(state, 0);
}

template <class Box, class K> void Miss(benchmark::State& state)
{
    Lookup<Box, K>(state, static_cast<std::size_t>(state.range(0)));
}

template <class Box, class K> void Mixed(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto keys = BoxKeys<Box, K>(n);
    const auto ops = MixedOps(n);
    auto box = Filled<Box>(keys, n);
    for (auto _ : state) {
        std::size_t done = 0;
        for (const TOp& op : ops) {
            switch (op.kind) {
            case TOp::eHit:
                done += box->Find(keys[op.key]) ? 1 : 0;
                break;
            case TOp::eMiss:
                done += box->Find(keys[op.key]) ? 0 : 1;
                break;
            case TOp::eInsert:
                done += box->Insert(keys[op.key], op.key) ? 1 : 0;
                break;
            case TOp::eRemove:
                done += box->Erase(keys[op.key]) ? 1 : 0;
                break;
            }
        }
        if (done != ops.size()) {
            state.SkipWithError("mixed workload went wrong");
            break;
        }
    }
    PerKey(state, ops.size());
}

template <class Box, class K> void Walk(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto keys = BoxKeys<Box, K>(n);
    auto box = Filled<Box>(keys, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(box->Walk());
    }
    PerKey(state, n);
}

template <class Box, class K> void Remove(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto keys = BoxKeys<Box, K>(n);
    const auto order = Shuffled(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto box = Filled<Box>(keys, n);
        state.ResumeTiming();
        for (std::size_t i : order) {
            box->Erase(keys[i]);
        }
        state.PauseTiming();
        box.reset();
        state.ResumeTiming();
    }
    PerKey(state, n);
}

// Peak heap and pool bytes per record while n records go in; not timed.
template <class Box, class K> void Memory(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto keys = BoxKeys<Box, K>(n);
    double bytesPerRecord = 0;
    for (auto _ : state) {
        g_countHeap = true;
        g_liveBytes = g_peakBytes = 0;
        auto box = Filled<Box>(keys, n);
        const long long peak = g_peakBytes + box->PoolBytes();
        g_countHeap = false;
        bytesPerRecord = static_cast<double>(peak) / static_cast<double>(n);
        box.reset();
    }
    state.counters["B/rec"] = bytesPerRecord;
}

// --- registration and the ratio table ---------------------------------------------

struct Result
{
    double nsPerKey = 0;
    double bytesPerRecord = 0;
};
std::map<std::string, Result> g_results; // "op/key/n/container"

std::string ResultKey(const char* op, const char* key, long n, const char* container)
{
    return std::string(op) + "/" + key + "/" + std::to_string(n) + "/" + container;
}

const char* const kTimedOps[] = {"insert", "lookup", "miss", "mixed", "walk", "remove"};
const char* const kKeyNames[] = {"u32", "u64", "str40", "phone", "email", "name"};
const long kSizes[] = {1000, 100000, 1000000};

// Realistic keys stop at 1e5: generating a million distinct ones costs more
// than it tells.
template <class K> bool Sized(long n)
{
    return n <= 100000 || std::is_same_v<K, U32> || std::is_same_v<K, U64> || std::is_same_v<K, Str40>;
}

template <class K> void RegisterKey()
{
    for (long n : kSizes) {
        if (!Sized<K>(n)) {
            continue;
        }
        auto add = [&](const char* op, const char* container, void (*fn)(benchmark::State&)) {
            const std::string name = ResultKey(op, K::kName, n, container);
            auto* b = benchmark::RegisterBenchmark(name.c_str(), fn)->Arg(n)->Unit(benchmark::kMillisecond);
            if (std::string(op) == "memory") {
                b->Iterations(1);
            } else {
                b->MinTime(0.2);
            }
        };
        add("insert", "CMemDbs", Insert<MemDbsBox<K>, K>);
        add("insert", kMapName, Insert<MapBox<K>, K>);
        add("insert", kHashName, Insert<HashBox<K>, K>);
        add("lookup", "CMemDbs", Hit<MemDbsBox<K>, K>);
        add("lookup", kMapName, Hit<MapBox<K>, K>);
        add("lookup", kHashName, Hit<HashBox<K>, K>);
        add("miss", "CMemDbs", Miss<MemDbsBox<K>, K>);
        add("miss", kMapName, Miss<MapBox<K>, K>);
        add("miss", kHashName, Miss<HashBox<K>, K>);
        add("mixed", "CMemDbs", Mixed<MemDbsBox<K>, K>);
        add("mixed", kMapName, Mixed<MapBox<K>, K>);
        add("mixed", kHashName, Mixed<HashBox<K>, K>);
        add("walk", "CMemDbs", Walk<MemDbsBox<K>, K>);
        add("walk", kMapName, Walk<MapBox<K>, K>); // unordered_map has no key order to walk
        add("remove", "CMemDbs", Remove<MemDbsBox<K>, K>);
        add("remove", kMapName, Remove<MapBox<K>, K>);
        add("remove", kHashName, Remove<HashBox<K>, K>);
        add("memory", "CMemDbs", Memory<MemDbsBox<K>, K>);
        add("memory", kMapName, Memory<MapBox<K>, K>);
        add("memory", kHashName, Memory<HashBox<K>, K>);
    }
}

// Keeps each benchmark's figures for the ratio table: the median of the
// repetitions when there are several, the one run otherwise.
class CCollector : public benchmark::ConsoleReporter
{
public:
    CCollector() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name != "median" : run.repetitions > 1) {
                continue;
            }
            Result& result = g_results[run.run_name.function_name];
            auto perKey = run.counters.find("ns/key");
            if (perKey != run.counters.end()) {
                result.nsPerKey = perKey->second.value * 1e9;
            }
            auto bytes = run.counters.find("B/rec");
            if (bytes != run.counters.end()) {
                result.bytesPerRecord = bytes->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintRatios()
{
    std::printf(
        "\nCMemDbs / std::map and CMemDbs / std::unordered_map (time per key, median of repetitions)\n");
    std::printf("%-8s %-6s %8s %10s %10s %10s %8s %12s\n", "op", "key", "n", "CMemDbs ns", "map ns",
                "unord. ns", "vs map", "vs unordered");
    for (const char* op : kTimedOps) {
        for (const char* key : kKeyNames) {
            for (long n : kSizes) {
                const Result& own = g_results[ResultKey(op, key, n, "CMemDbs")];
                const Result& map = g_results[ResultKey(op, key, n, kMapName)];
                const Result& hash = g_results[ResultKey(op, key, n, kHashName)];
                if (own.nsPerKey == 0 || map.nsPerKey == 0) {
                    continue;
                }
                std::printf("%-8s %-6s %8ld %10.1f %10.1f", op, key, n, own.nsPerKey, map.nsPerKey);
                if (hash.nsPerKey != 0) {
                    std::printf(" %10.1f %8.2f %12.2f\n", hash.nsPerKey, own.nsPerKey / map.nsPerKey,
                                own.nsPerKey / hash.nsPerKey);
                } else {
                    std::printf(" %10s %8.2f\n", "-", own.nsPerKey / map.nsPerKey);
                }
            }
        }
    }
    std::printf("\npeak memory per record (bytes)\n%-6s %8s %10s %10s %12s %8s %12s\n", "key", "n", "CMemDbs",
                "map", "unordered", "vs map", "vs unordered");
    for (const char* key : kKeyNames) {
        for (long n : kSizes) {
            const Result& own = g_results[ResultKey("memory", key, n, "CMemDbs")];
            const Result& map = g_results[ResultKey("memory", key, n, kMapName)];
            const Result& hash = g_results[ResultKey("memory", key, n, kHashName)];
            if (own.bytesPerRecord == 0 || map.bytesPerRecord == 0 || hash.bytesPerRecord == 0) {
                continue;
            }
            std::printf("%-6s %8ld %10.1f %10.1f %12.1f %8.2f %12.2f\n", key, n, own.bytesPerRecord,
                        map.bytesPerRecord, hash.bytesPerRecord, own.bytesPerRecord / map.bytesPerRecord,
                        own.bytesPerRecord / hash.bytesPerRecord);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    RegisterKey<U32>();
    RegisterKey<U64>();
    RegisterKey<Str40>();
    RegisterKey<Phone>();
    RegisterKey<Email>();
    RegisterKey<Name>();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    PrintRatios();
    benchmark::Shutdown();
    return 0;
}
