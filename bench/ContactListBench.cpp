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
// --counts runs each step instead under callgrind, once unmeasured and once
// counted, and prints the instructions it took at each size and their
// growth: the work itself, apart from the caches, the pages the C library
// hands out afresh and the machine's other load.
#include "panes/ContactListModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void BM_LogonFill(benchmark::State& state, bool cold)
{
    for (auto _ : state) {
        auto list = std::make_unique<CBenchList>();
        Fill(*list, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(list->GetScrollMaximum());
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
        auto list = std::make_unique<CBenchList>();
        Fill(*list, static_cast<int>(state.range(0)), 1);
        benchmark::DoNotOptimize(list->GetScrollMaximum());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
        EvictCaches(state, cold);
    }
}

void BM_PresenceChange(benchmark::State& state, bool cold)
{
    CBenchList list;
    Fill(list, static_cast<int>(state.range(0)));
    CContactListModel::TItem* item = Contact(list, 421);
    int status = 3;
    for (auto _ : state) {
        EvictCaches(state, cold);
        status = status == 3 ? 7 : 3;
        list.SetItemStatus(item, status);
        list.SetItemOnline(item, status == 3);
        list.SortItems(1);
    }
}

// One in a hundred contacts changes within a refresh period: one sort for all.
void BM_PresenceBurst(benchmark::State& state, bool cold)
{
    const int count = static_cast<int>(state.range(0));
    CBenchList list;
    Fill(list, count);
    std::vector<CContactListModel::TItem*> changing;
    for (int i = 1; i < count; i += 100)
        changing.push_back(Contact(list, i));
    bool online = false;
    for (auto _ : state) {
        EvictCaches(state, cold);
        online = !online;
        for (CContactListModel::TItem* item : changing) {
            list.SetItemStatus(item, online ? 3 : 7);
            list.SetItemOnline(item, online);
        }
        list.SortItems(1);
    }
}

// The first key typed into the filter box: every row tested and the flat
// list, in the order the contacts came, sorted for the first time.
void BM_FilterFirstKey(benchmark::State& state, bool cold)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<CBenchList>();
        Fill(*list, static_cast<int>(state.range(0)));
        state.ResumeTiming();
        EvictCaches(state, cold);
        list->SetFilterText("a");
        benchmark::DoNotOptimize(list->GetScrollMaximum());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}

void BM_FilterKeystroke(benchmark::State& state, bool cold)
{
    CBenchList list;
    Fill(list, static_cast<int>(state.range(0)));
    list.SetFilterText("a");
    bool longer = false;
    for (auto _ : state) {
        EvictCaches(state, cold);
        longer = !longer;
        list.SetFilterText(longer ? "an" : "a");
    }
}

// The sort mode changed: every row takes a new place.
void BM_SortAfterModeChange(benchmark::State& state, bool cold)
{
    CBenchList list;
    Fill(list, static_cast<int>(state.range(0)));
    int mode = 1;
    for (auto _ : state) {
        EvictCaches(state, cold);
        mode = 1 - mode;
        list.SortItems(mode);
    }
}

void BM_WalkForPaintAndHitTest(benchmark::State& state, bool cold)
{
    CBenchList list;
    Fill(list, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        EvictCaches(state, cold);
        list.RecomputeScroll();
        benchmark::DoNotOptimize(list.HitTest(CPoint(20, 590)));
    }
}

#define CONTACT_COUNTS Arg(1000)->Arg(5000)->Arg(20000)
// Cold steps take a fixed number of runs: each waits for the caches' emptying.
#define CASE(name, unit)                                                                                     \
    BENCHMARK_CAPTURE(name, warm, false)->CONTACT_COUNTS->Unit(unit);                                        \
    BENCHMARK_CAPTURE(name, cold, true)->CONTACT_COUNTS->Unit(unit)->Iterations(40)
CASE(BM_LogonFill, benchmark::kMillisecond);
CASE(BM_LogonFillOneGroup, benchmark::kMillisecond);
CASE(BM_PresenceChange, benchmark::kMicrosecond);
CASE(BM_PresenceBurst, benchmark::kMicrosecond);
CASE(BM_FilterFirstKey, benchmark::kMillisecond);
CASE(BM_FilterKeystroke, benchmark::kMicrosecond);
CASE(BM_SortAfterModeChange, benchmark::kMillisecond);
CASE(BM_WalkForPaintAndHitTest, benchmark::kMicrosecond);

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
        std::printf("\n%-34s %12s %12s %12s %10s %10s %10s\n", "case (ms)", "1,000", "5,000", "20,000",
                    "x 5k/1k", "x 20k/5k", "x 20k/1k");
        for (const std::string& name : m_order) {
            const auto& t = m_times.at(name);
            auto at = [&](int n) {
                auto it = t.find(n);
                return it == t.end() ? 0.0 : it->second / 1e6;
            };
            const double one = at(1000), five = at(5000), twenty = at(20000);
            std::printf("%-34s %12.4f %12.4f %12.4f %10.1f %10.1f %10.1f\n", name.c_str(), one, five, twenty,
                        one > 0 ? five / one : 0.0, five > 0 ? twenty / five : 0.0,
                        one > 0 ? twenty / one : 0.0);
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

// The steps of the cases above, each run twice: the first run leaves the
// item pools and the heap as a warm case finds them, the second is counted.
bool RunCountedStep(const std::string& step, int count)
{
    for (int round = 0; round < 2; ++round) {
        auto run = [round](const std::function<void()>& measured) {
            if (round == 0)
                measured();
            else
                ContactListCountedStep(measured);
        };
        if (step == "fill" || step == "fill-one-group") {
            auto list = std::make_unique<CBenchList>();
            run([&] {
                Fill(*list, count, step == "fill" ? 10 : 1);
                benchmark::DoNotOptimize(list->GetScrollMaximum());
            });
            continue;
        }
        CBenchList list;
        Fill(list, count);
        if (step == "presence") {
            CContactListModel::TItem* item = Contact(list, 421);
            run([&] {
                list.SetItemStatus(item, 7);
                list.SetItemOnline(item, false);
                list.SortItems(1);
            });
        } else if (step == "burst") {
            std::vector<CContactListModel::TItem*> changing;
            for (int i = 1; i < count; i += 100)
                changing.push_back(Contact(list, i));
            run([&] {
                for (CContactListModel::TItem* item : changing) {
                    list.SetItemStatus(item, 7);
                    list.SetItemOnline(item, false);
                }
                list.SortItems(1);
            });
        } else if (step == "first-key") {
            run([&] {
                list.SetFilterText("a");
                benchmark::DoNotOptimize(list.GetScrollMaximum());
            });
        } else if (step == "next-key") {
            list.SetFilterText("a");
            run([&] { list.SetFilterText("an"); });
        } else if (step == "sort") {
            run([&] { list.SortItems(0); });
        } else if (step == "walk") {
            run([&] {
                list.RecomputeScroll();
                benchmark::DoNotOptimize(list.HitTest(CPoint(20, 590)));
            });
        } else {
            return false;
        }
    }
    return true;
}

// The instructions callgrind counted in one step, or -1.
double CountInstructions(const char* self, const std::string& step, int count)
{
    std::string program = "'";
    for (const char c : std::string(self))
        program += c == '\'' ? std::string("'\\''") : std::string(1, c); // quoted for the shell
    program += "'";
    const std::string command =
        "valgrind --tool=callgrind --collect-atstart=no "
        "--toggle-collect='*ContactListCountedStep*' --callgrind-out-file=/dev/null " +
        program + " --count-step " + step + " " + std::to_string(count) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    double counted = -1;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
        if (const char* at = std::strstr(line, "Collected : "))
            counted = std::strtod(at + 12, nullptr);
    return pclose(pipe) == 0 ? counted : -1;
}

int PrintCounts(const char* self)
{
    static const char* const steps[] = {"fill",      "fill-one-group", "presence", "burst",
                                        "first-key", "next-key",       "sort",     "walk"};
    std::printf("%-16s %14s %14s %14s %10s %10s %10s\n", "step (instr.)", "1,000", "5,000", "20,000",
                "x 5k/1k", "x 20k/5k", "x 20k/1k");
    for (const char* step : steps) {
        double at[3];
        const int sizes[3] = {1000, 5000, 20000};
        for (int i = 0; i < 3; ++i) {
            at[i] = CountInstructions(self, step, sizes[i]);
            if (at[i] <= 0) {
                std::fprintf(stderr, "no count for %s at %d (is valgrind installed?)\n", step, sizes[i]);
                return 1;
            }
        }
        std::printf("%-16s %14.0f %14.0f %14.0f %10.1f %10.1f %10.1f\n", step, at[0], at[1], at[2],
                    at[1] / at[0], at[2] / at[1], at[2] / at[0]);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--count-step") == 0)
        return RunCountedStep(argv[2], std::atoi(argv[3])) ? 0 : 2;
    if (argc == 2 && std::strcmp(argv[1], "--counts") == 0)
        return PrintCounts(argv[0]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CGrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintGrowth();
    benchmark::Shutdown();
    return 0;
}
