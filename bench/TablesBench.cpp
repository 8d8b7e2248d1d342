// CMemDbs side by side with std::map and std::unordered_map: insert, exact
// lookup, ordered walk and remove of 1e3, 1e5 and 1e6 random keys (32-bit,
// 64-bit, 40-character strings), and the peak memory per record. Times are per
// key. The string keys are compared without regard to case in every container,
// as CMemDbsString does. At the end the ratios CMemDbs / std container are
// printed (below 1: CMemDbs is faster or smaller).

#include "tables/MemDbs.h"
#include "tables/MemDbsInt64.h"
#include "tables/MemDbsString.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// --- heap accounting: live and peak bytes of every operator new ----------------

namespace {
std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_peakBytes{0};
constexpr std::size_t kHeader = 16; // keeps the caller's block aligned

// What the C library's heap takes for a request: a size word, 16-byte steps,
// 32 bytes at least; counted instead of the bare request, so the standard
// containers are charged what they really hold, as the pools are.
long long Footprint(std::size_t size)
{
    const std::size_t chunk = (size + sizeof(std::size_t) + 15) & ~std::size_t{15};
    return static_cast<long long>(chunk < 32 ? 32 : chunk);
}
} // namespace

void* operator new(std::size_t size)
{
    void* raw = std::malloc(size + kHeader);
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(raw) = size;
    const long long live = g_liveBytes.fetch_add(Footprint(size)) + Footprint(size);
    long long peak = g_peakBytes.load();
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(raw) + kHeader;
}

void operator delete(void* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    void* raw = static_cast<char*>(block) - kHeader;
    g_liveBytes.fetch_sub(Footprint(*static_cast<std::size_t*>(raw)));
    std::free(raw);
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

struct U32
{
    using Std = std::uint32_t;
    using KeyClass = CMemDbsDWORD;
    using Native = CMemDbsDwordType;
    static constexpr const char* kName = "u32";
    using Map = std::map<Std, std::uint32_t>;
    using Hash = std::unordered_map<Std, std::uint32_t>;
    static Native ToNative(Std k) { return k; }
};
struct U64
{
    using Std = std::uint64_t;
    using KeyClass = CMemDbsUInt64;
    using Native = unsigned long long;
    static constexpr const char* kName = "u64";
    using Map = std::map<Std, std::uint32_t>;
    using Hash = std::unordered_map<Std, std::uint32_t>;
    static Native ToNative(Std k) { return k; }
};
struct Str40
{
    using Std = std::string;
    using KeyClass = CMemDbsString<40, 0>;
    using Native = CString;
    static constexpr const char* kName = "str40";
    using Map = std::map<Std, std::uint32_t, FoldLess>;
    using Hash = std::unordered_map<Std, std::uint32_t, FoldHash, FoldEqual>;
    static Native ToNative(const Std& k) { return CString(k.c_str()); }
};

// n distinct random keys in random order, the same for every container.
template <class K> const std::vector<typename K::Std>& Keys(std::size_t n)
{
    static std::map<std::size_t, std::vector<typename K::Std>> cache;
    auto& keys = cache[n];
    if (keys.empty()) {
        std::mt19937_64 rng(n * 7919 + sizeof(typename K::Std));
        std::unordered_set<
            typename K::Std,
            std::conditional_t<std::is_same_v<K, Str40>, FoldHash, std::hash<typename K::Std>>,
            std::conditional_t<std::is_same_v<K, Str40>, FoldEqual, std::equal_to<typename K::Std>>>
            seen;
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789.-_@";
        while (keys.size() < n) {
            typename K::Std key{};
            if constexpr (std::is_same_v<K, Str40>) {
                key.resize(40);
                for (char& ch : key) {
                    ch = alphabet[rng() % 40];
                }
            } else {
                key = static_cast<typename K::Std>(rng());
            }
            if (seen.insert(key).second) {
                keys.push_back(key);
            }
        }
    }
    return keys;
}

template <class K> std::vector<typename K::Native> NativeKeys(std::size_t n)
{
    std::vector<typename K::Native> out;
    out.reserve(n);
    for (const auto& key : Keys<K>(n)) {
        out.push_back(K::ToNative(key));
    }
    return out;
}

template <class K> std::vector<std::size_t> Shuffled(std::size_t n)
{
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(n)));
    return order;
}

// --- containers ----------------------------------------------------------------

template <class K> struct MemDbsBox
{
    static constexpr const char* kName = "CMemDbs";
    using Key = typename K::Native;
    CMemDbs<typename K::KeyClass, std::uint32_t> table{1};

    void Insert(const Key& key, std::uint32_t value) { table.Insert(key, value); }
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
    void Erase(const Key& key) { table.Remove(key); }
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

    void Insert(const Key& key, std::uint32_t value) { container.emplace(key, value); }
    bool Find(const Key& key) { return container.find(key) != container.end(); }
    std::size_t Walk()
    {
        std::size_t sum = 0;
        for (const auto& entry : container) {
            sum += entry.second;
        }
        return sum;
    }
    void Erase(const Key& key) { container.erase(key); }
    long long PoolBytes() const { return 0; }
};

constexpr char kMapName[] = "std::map";
constexpr char kHashName[] = "std::unordered_map";
template <class K> using MapBox = StdBox<K, typename K::Map, kMapName>;
template <class K> using HashBox = StdBox<K, typename K::Hash, kHashName>;

template <class Box, class K> std::vector<typename Box::Key> BoxKeys(std::size_t n)
{
    if constexpr (std::is_same_v<typename Box::Key, typename K::Std>) {
        return Keys<K>(n);
    } else {
        return NativeKeys<K>(n);
    }
}

// --- benchmarks ------------------------------------------------------------------

template <class Box, class K> void Insert(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto keys = BoxKeys<Box, K>(n);
    double bytesPerRecord = 0;
    for (auto _ : state) {
        const long long before = g_liveBytes.load();
        g_peakBytes.store(before);
        auto box = std::make_unique<Box>();
        for (std::size_t i = 0; i < n; ++i) {
            box->Insert(keys[i], static_cast<std::uint32_t>(i));
        }
        state.PauseTiming();
        bytesPerRecord =
            static_cast<double>(g_peakBytes.load() - before + box->PoolBytes()) / static_cast<double>(n);
        box.reset();
        state.ResumeTiming();
    }
    state.counters["B/rec"] = bytesPerRecord;
    state.counters["ns/key"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Box, class K> void Lookup(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto keys = BoxKeys<Box, K>(n);
    const auto order = Shuffled<K>(n);
    Box box;
    for (std::size_t i = 0; i < n; ++i) {
        box.Insert(keys[i], static_cast<std::uint32_t>(i));
    }
    for (auto _ : state) {
        std::size_t found = 0;
        for (std::size_t i : order) {
            found += box.Find(keys[i]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["ns/key"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Box, class K> void Walk(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto keys = BoxKeys<Box, K>(n);
    Box box;
    for (std::size_t i = 0; i < n; ++i) {
        box.Insert(keys[i], static_cast<std::uint32_t>(i));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(box.Walk());
    }
    state.counters["ns/key"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Box, class K> void Remove(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto keys = BoxKeys<Box, K>(n);
    const auto order = Shuffled<K>(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto box = std::make_unique<Box>();
        for (std::size_t i = 0; i < n; ++i) {
            box->Insert(keys[i], static_cast<std::uint32_t>(i));
        }
        state.ResumeTiming();
        for (std::size_t i : order) {
            box->Erase(keys[i]);
        }
        state.PauseTiming();
        box.reset();
        state.ResumeTiming();
    }
    state.counters["ns/key"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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

template <class K> void RegisterKey()
{
    const long sizes[] = {1000, 100000, 1000000};
    for (long n : sizes) {
        auto add = [&](const char* op, const char* container, void (*fn)(benchmark::State&)) {
            const std::string name = ResultKey(op, K::kName, n, container);
            benchmark::RegisterBenchmark(name.c_str(), fn)
                ->Arg(n)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
        };
        add("insert", "CMemDbs", Insert<MemDbsBox<K>, K>);
        add("insert", kMapName, Insert<MapBox<K>, K>);
        add("insert", kHashName, Insert<HashBox<K>, K>);
        add("lookup", "CMemDbs", Lookup<MemDbsBox<K>, K>);
        add("lookup", kMapName, Lookup<MapBox<K>, K>);
        add("lookup", kHashName, Lookup<HashBox<K>, K>);
        add("walk", "CMemDbs", Walk<MemDbsBox<K>, K>);
        add("walk", kMapName, Walk<MapBox<K>, K>); // unordered_map has no key order to walk
        add("remove", "CMemDbs", Remove<MemDbsBox<K>, K>);
        add("remove", kMapName, Remove<MapBox<K>, K>);
        add("remove", kHashName, Remove<HashBox<K>, K>);
    }
}

class CCollector : public benchmark::ConsoleReporter
{
public:
    CCollector() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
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
    std::printf("\nCMemDbs / std::map and CMemDbs / std::unordered_map (time per key; memory per record)\n");
    std::printf("%-8s %-6s %8s %10s %10s %12s %12s\n", "op", "key", "n", "CMemDbs ns", "map ns", "vs map",
                "vs unordered");
    const char* const ops[] = {"insert", "lookup", "walk", "remove"};
    const char* const keys[] = {"u32", "u64", "str40"};
    const long sizes[] = {1000, 100000, 1000000};
    for (const char* op : ops) {
        for (const char* key : keys) {
            for (long n : sizes) {
                const Result& own = g_results[ResultKey(op, key, n, "CMemDbs")];
                const Result& map = g_results[ResultKey(op, key, n, kMapName)];
                const Result& hash = g_results[ResultKey(op, key, n, kHashName)];
                if (own.nsPerKey == 0 || map.nsPerKey == 0) {
                    continue;
                }
                std::printf("%-8s %-6s %8ld %10.1f %10.1f %12.2f", op, key, n, own.nsPerKey, map.nsPerKey,
                            own.nsPerKey / map.nsPerKey);
                if (hash.nsPerKey != 0) {
                    std::printf(" %12.2f", own.nsPerKey / hash.nsPerKey);
                }
                std::printf("\n");
            }
        }
    }
    std::printf("\npeak memory per record (bytes)\n%-6s %8s %10s %10s %12s %8s %12s\n", "key", "n", "CMemDbs",
                "map", "unordered", "vs map", "vs unordered");
    for (const char* key : keys) {
        for (long n : sizes) {
            const Result& own = g_results[ResultKey("insert", key, n, "CMemDbs")];
            const Result& map = g_results[ResultKey("insert", key, n, kMapName)];
            const Result& hash = g_results[ResultKey("insert", key, n, kHashName)];
            if (map.bytesPerRecord == 0 || hash.bytesPerRecord == 0) {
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
