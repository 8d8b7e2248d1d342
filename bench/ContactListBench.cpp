// The contact list's model with 1,000, 5,000 and 20,000 contacts: the log-on
// fill (sorted once at the end, as the contacts pane's bulk fill does; into
// ten groups and the top level, and into one group), one
// presence change with its re-sort, a burst of changes gathered into one
// refresh, the first filter key (the flat list shown and sorted the first
// time), the keys after it, a full re-sort (the sort mode changed), and the
// walk a paint and a hit test make over the shown rows.
//
// Each case runs twice: warm, the same list again and again, and cold, the
// caches emptied before every step. Warm, 1,000 contacts (about a megabyte)
// stay in the core's own cache while 5,000 and 20,000 do not, so warm growth
// also measures the cache; cold, every size starts from memory as the log-on
// fill and the first key after a pause do, and the growth is the work's.
//
// After the usual table it prints each case's growth: the time at 5,000
// over the time at 1,000 (linear work grows 5 times), at 20,000 over 5,000
// (4 times; both sizes are past the core's cache) and at 20,000 over 1,000
// (20 times, n log n about 29).
//
// --counts runs each step instead under callgrind (the same code as its timed
// case, once unmeasured and once counted; both ways for a step that goes back
// and forth) and prints the instructions it took at each size and their
// growth: the work itself, apart from the caches, the pages the C library
// hands out afresh and the machine's other load.
#include "panes/ContactListModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes a block larger than every cache of the machine, timing paused.
void EvictCaches(benchmark::State& state, bool cold)
{
    if (!cold)
        return;
    state.PauseTiming();
    static std::vector<std::uint64_t> block(std::size_t(192) << 20 >> 3);
    for (std::size_t i = 0; i < block.size(); i += 8)
        block[i] += i;
    benchmark::ClobberMemory();
    state.ResumeTiming();
}

class CBenchList : public CContactListModel
{
public:
    CBenchList() { SetClientRect(CRect(0, 0, 260, 600)); }
};

CString Name(int i)
{
    static const char* const first[] = {"Anna", "Bram", "Carla", "Dirk", "Eva", "Frank", "Gina", "Henk"};
    CString name;
    name.Format("%s %05d", first[(i * 7) % 8], (i * 7919) % 100000);
    return name;
}

// groups: 10 groups, every eleventh contact at the top level; 1: every
// contact in one group.
void Fill(CBenchList& list, int count, int groups = 10)
{
    for (int g = 1; g <= groups; ++g) {
        CString title;
        title.Format("Group %d", g);
        list.AddGroupItem(0, g, title, g % 2 == 0);
    }
    for (int i = 0; i < count; ++i) {
        CString key;
        key.Format("user%05d", i);
        CContactListModel::TItem* item =
            list.AddContactItem(key, i % 5 == 0 ? 2 : 1, Name(i), "", "", "", "");
        list.SetItemStatus(item, 3 + i % 5);
        CString number;
        number.Format("3120%07d", i);
        list.SetItemNumber(item, 0, number, 2);
        const int group = groups == 1 ? 0 : i % 11;
        list.SetItemGroup(item, group == 10 ? -1 : group + 1);
    }
    list.SortItems(1);
}

CContactListModel::TItem* Contact(CBenchList& list, int i)
{
    CString key;
    key.Format("user%05d", i);
    CContactListModel::TItem* item = nullptr;
    list.FindItem(key, i % 5 == 0 ? 2 : 1, &item);
    return item;
}

// --- the steps ---------------------------------------------------------------------
// One run of each step, shared by the timed cases and the counted runs. The
// steps that go back and forth (presence, keys, sort modes) take the next
// way at each run, so two runs end where they began.

std::unique_ptr<CBenchList> FillStep(int count, int groups)
{
    auto list = std::make_unique<CBenchList>();
    Fill(*list, count, groups);
    benchmark::DoNotOptimize(list->GetScrollMaximum());
    return list;
}

struct TPresence
{
    CContactListModel::TItem* item;
    int status = 3;
};

TPresence PresenceSetUp(CBenchList& list, int)
{
    return {Contact(list, 421)};
}

void PresenceStep(CBenchList& list, TPresence& p)
{
    p.status = p.status == 3 ? 7 : 3;
    list.SetItemStatus(p.item, p.status);
    list.SetItemOnline(p.item, p.status == 3);
    list.SortItems(1);
}

// One in a hundred contacts changes within a refresh period: one sort for all.
struct TBurst
{
    std::vector<CContactListModel::TItem*> changing;
    bool online = false;
};

TBurst BurstSetUp(CBenchList& list, int count)
{
    TBurst b;
    for (int i = 1; i < count; i += 100)
        b.changing.push_back(Contact(list, i));
    return b;
}

void BurstStep(CBenchList& list, TBurst& b)
{
    b.online = !b.online;
    for (CContactListModel::TItem* item : b.changing) {
        list.SetItemStatus(item, b.online ? 3 : 7);
        list.SetItemOnline(item, b.online);
    }
    list.SortItems(1);
}

// The first key typed into the filter box: every row tested and the flat
// list, in the order the contacts came, sorted for the first time.
void FirstKeyStep(CBenchList& list)
{
    list.SetFilterText("a");
    benchmark::DoNotOptimize(list.GetScrollMaximum());
}

// The keys after it: narrower ("an") and wider ("a") again.
struct TKeys
{
    bool longer = false;
};

TKeys KeysSetUp(CBenchList& list, int)
{
    list.SetFilterText("a");
    return {};
}

void KeysStep(CBenchList& list, TKeys& k)
{
    k.longer = !k.longer;
    list.SetFilterText(k.longer ? "an" : "a");
}

// The sort mode changed: every row takes a new place.
struct TModes
{
    int mode = 1;
};

TModes ModesSetUp(CBenchList&, int)
{
    return {};
}

void ModesStep(CBenchList& list, TModes& m)
{
    m.mode = 1 - m.mode;
    list.SortItems(m.mode);
}

struct TNothing
{
};

TNothing NoSetUp(CBenchList&, int)
{
    return {};
}

void WalkStep(CBenchList& list, TNothing&)
{
    list.RecomputeScroll();
    benchmark::DoNotOptimize(list.HitTest(CPoint(20, 590)));
}

// --- timed cases ----------------------------------------------------------------------

void BM_LogonFill(benchmark::State& state, bool cold)
{
    for (auto _ : state) {
        auto list = FillStep(static_cast<int>(state.range(0)), 10);
        state.PauseTiming(); // the list's end is no part of the fill
        list.reset();
        state.ResumeTiming();
        EvictCaches(state, cold);
    }
}

// The same contacts all in one group: each is placed at its group's front.
void BM_LogonFillOneGroup(benchmark::State& state, bool cold)
{
    for (auto _ : state) {
        auto list = FillStep(static_cast<int>(state.range(0)), 1);
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
        EvictCaches(state, cold);
    }
}

void BM_FilterFirstKey(benchmark::State& state, bool cold)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<CBenchList>();
        Fill(*list, static_cast<int>(state.range(0)));
        state.ResumeTiming();
        EvictCaches(state, cold);
        FirstKeyStep(*list);
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}

// A step run again and again on one filled list.
template <class TState>
void OnOneList(benchmark::State& state, bool cold, TState (*setUp)(CBenchList&, int),
               void (*step)(CBenchList&, TState&))
{
    const int count = static_cast<int>(state.range(0));
    CBenchList list;
    Fill(list, count);
    TState s = setUp(list, count);
    for (auto _ : state) {
        EvictCaches(state, cold);
        step(list, s);
    }
}

void BM_PresenceChange(benchmark::State& state, bool cold)
{
    OnOneList(state, cold, PresenceSetUp, PresenceStep);
}

void BM_PresenceBurst(benchmark::State& state, bool cold)
{
    OnOneList(state, cold, BurstSetUp, BurstStep);
}

void BM_FilterKeystroke(benchmark::State& state, bool cold)
{
    OnOneList(state, cold, KeysSetUp, KeysStep);
}

void BM_SortAfterModeChange(benchmark::State& state, bool cold)
{
    OnOneList(state, cold, ModesSetUp, ModesStep);
}

void BM_WalkForPaintAndHitTest(benchmark::State& state, bool cold)
{
    OnOneList(state, cold, NoSetUp, WalkStep);
}

constexpr int kContactCounts[] = {1000, 5000, 20000};

void ContactCounts(benchmark::internal::Benchmark* b)
{
    for (const int count : kContactCounts)
        b->Arg(count);
}

// Cold steps take a fixed number of runs: each waits for the caches' emptying.
#define CASE(name, unit)                                                                                     \
    BENCHMARK_CAPTURE(name, warm, false)->Apply(ContactCounts)->Unit(unit);                                  \
    BENCHMARK_CAPTURE(name, cold, true)->Apply(ContactCounts)->Unit(unit)->Iterations(40)
CASE(BM_LogonFill, benchmark::kMillisecond);
CASE(BM_LogonFillOneGroup, benchmark::kMillisecond);
CASE(BM_PresenceChange, benchmark::kMicrosecond);
CASE(BM_PresenceBurst, benchmark::kMicrosecond);
CASE(BM_FilterFirstKey, benchmark::kMillisecond);
CASE(BM_FilterKeystroke, benchmark::kMicrosecond);
CASE(BM_SortAfterModeChange, benchmark::kMillisecond);
CASE(BM_WalkForPaintAndHitTest, benchmark::kMicrosecond);

// The growth table's header and rows: a figure at each count, then how it grows.
void PrintGrowthHeader(const char* what, int width)
{
    std::printf("\n%-34s %*s %*s %*s %10s %10s %10s\n", what, width, "1,000", width, "5,000", width, "20,000",
                "x 5k/1k", "x 20k/5k", "x 20k/1k");
}

void PrintGrowthRow(const std::string& name, const double (&at)[3], int width, int decimals)
{
    auto over = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-34s %*.*f %*.*f %*.*f %10.1f %10.1f %10.1f\n", name.c_str(), width, decimals, at[0], width,
                decimals, at[1], width, decimals, at[2], over(at[1], at[0]), over(at[2], at[1]),
                over(at[2], at[0]));
}

// The console's table, and the times kept for the growth printed at the end.
class CGrowthReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // with repetitions the median stands for the case
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median))
                continue;
            std::string name = run.benchmark_name();
            if (median)
                name = name.substr(0, name.rfind('_'));
            // the fixed runs of a cold case are part of its name
            if (const std::size_t runs = name.find("/iterations:"); runs != std::string::npos)
                name.erase(runs);
            const std::size_t slash = name.rfind('/');
            if (slash == std::string::npos)
                continue;
            // real time in nanoseconds per iteration
            const double ns =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            auto& slot = m_times[name.substr(0, slash)][std::stoi(name.substr(slash + 1))];
            if (median || slot == 0.0)
                slot = ns;
            if (std::find(m_order.begin(), m_order.end(), name.substr(0, slash)) == m_order.end())
                m_order.push_back(name.substr(0, slash));
        }
    }

    void PrintGrowth() const
    {
        PrintGrowthHeader("case (ms)", 12);
        for (const std::string& name : m_order) {
            const auto& t = m_times.at(name);
            double at[3];
            for (int i = 0; i < 3; ++i) {
                auto it = t.find(kContactCounts[i]);
                at[i] = it == t.end() ? 0.0 : it->second / 1e6;
            }
            PrintGrowthRow(name, at, 12, 4);
        }
    }

private:
    std::map<std::string, std::map<int, double>> m_times;
    std::vector<std::string> m_order;
};

// --- counted steps ----------------------------------------------------------------

// Callgrind counts from this function's entry to its return (--toggle-collect).
__attribute__((noinline)) void ContactListCountedStep(const std::function<void()>& step)
{
    step();
    benchmark::ClobberMemory();
}

// Each counting runs its step twice over: the first time leaves the item
// pools and the heap as a timed case finds them, the second is counted.
void CountFill(int count, int groups)
{
    FillStep(count, groups).reset();
    std::unique_ptr<CBenchList> list; // its end is not counted
    ContactListCountedStep([&] { list = FillStep(count, groups); });
}

void CountFirstKey(int count)
{
    for (int round = 0; round < 2; ++round) {
        CBenchList list;
        Fill(list, count);
        if (round == 0)
            FirstKeyStep(list);
        else
            ContactListCountedStep([&] { FirstKeyStep(list); });
    }
}

template <class TState>
void CountOnOneList(int count, int runs, TState (*setUp)(CBenchList&, int),
                    void (*step)(CBenchList&, TState&))
{
    CBenchList list;
    Fill(list, count);
    TState s = setUp(list, count);
    auto all = [&] {
        for (int i = 0; i < runs; ++i)
            step(list, s);
    };
    all();
    ContactListCountedStep(all);
}

// The counted steps, and how many runs each count holds: a step that goes
// back and forth is counted both ways, and its figure is their mean, as the
// timed case's is.
struct TCountedStep
{
    const char* name;
    int runs;
    void (*count)(int contacts, int runs);
};

constexpr TCountedStep kCountedSteps[] = {
    {"fill", 1, [](int n, int) { CountFill(n, 10); }},
    {"fill-one-group", 1, [](int n, int) { CountFill(n, 1); }},
    {"presence", 2, [](int n, int runs) { CountOnOneList(n, runs, PresenceSetUp, PresenceStep); }},
    {"burst", 2, [](int n, int runs) { CountOnOneList(n, runs, BurstSetUp, BurstStep); }},
    {"first-key", 1, [](int n, int) { CountFirstKey(n); }},
    {"next-key", 2, [](int n, int runs) { CountOnOneList(n, runs, KeysSetUp, KeysStep); }},
    {"sort", 2, [](int n, int runs) { CountOnOneList(n, runs, ModesSetUp, ModesStep); }},
    {"walk", 1, [](int n, int runs) { CountOnOneList(n, runs, NoSetUp, WalkStep); }}};

bool RunCountedStep(const std::string& name, int count)
{
    for (const TCountedStep& step : kCountedSteps) {
        if (name == step.name) {
            step.count(count, step.runs);
            return true;
        }
    }
    return false;
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The instructions callgrind counted in one step, or -1 with what the run
// printed passed on to stderr.
double CountInstructions(const std::string& self, const char* step, int count)
{
    const std::string command =
        "valgrind --tool=callgrind --collect-atstart=no "
        "--toggle-collect='*ContactListCountedStep*' --callgrind-out-file=/dev/null " +
        ShellQuoted(self) + " --count-step " + step + " " + std::to_string(count) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    double counted = -1;
    std::string printed;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        printed += line;
        if (const char* at = std::strstr(line, "Collected : "))
            counted = std::strtod(at + 12, nullptr);
    }
    if (pclose(pipe) != 0 || counted <= 0) {
        std::fprintf(stderr, "no count for %s at %d:\n%s", step, count, printed.c_str());
        return -1;
    }
    return counted;
}

int PrintCounts()
{
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) {
        std::fprintf(stderr, "cannot find this program: %s\n", error.message().c_str());
        return 1;
    }
    PrintGrowthHeader("step (instructions)", 14);
    for (const TCountedStep& step : kCountedSteps) {
        double at[3];
        for (int i = 0; i < 3; ++i) {
            std::fflush(stdout);
            at[i] = CountInstructions(self, step.name, kContactCounts[i]);
            if (at[i] < 0)
                return 1;
            at[i] /= step.runs;
        }
        PrintGrowthRow(step.name, at, 14, 0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--count-step") == 0) {
        char* end = nullptr;
        const long count = std::strtol(argv[3], &end, 10);
        return *end == '\0' && count > 0 && count <= 1000000 &&
                       RunCountedStep(argv[2], static_cast<int>(count))
                   ? 0
                   : 2;
    }
    if (argc == 2 && std::strcmp(argv[1], "--counts") == 0)
        return PrintCounts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CGrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintGrowth();
    benchmark::Shutdown();
    return 0;
}
