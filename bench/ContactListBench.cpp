// The contact list's model with 1,000 and 5,000 contacts: the log-on fill
// (sorted once at the end, as the contacts pane's bulk fill does, and sorted
// after every contact, which the bulk fill saves), a presence change with its
// re-sort, a filter keystroke, and the walk a paint and a hit test make over
// the shown rows.
#include "panes/ContactListModel.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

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

void Fill(CBenchList& list, int count, bool sortEach)
{
    for (int g = 1; g <= 10; ++g) {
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
        const int group = i % 11; // every eleventh contact stays at the top level
        list.SetItemGroup(item, group == 10 ? -1 : group + 1);
        if (sortEach)
            list.SortItems(1);
    }
    list.SortItems(1);
}

void BM_LogonFillSortedOnce(benchmark::State& state)
{
    for (auto _ : state) {
        CBenchList list;
        Fill(list, static_cast<int>(state.range(0)), false);
        benchmark::DoNotOptimize(list.GetScrollMaximum());
    }
}
BENCHMARK(BM_LogonFillSortedOnce)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_LogonFillSortedEach(benchmark::State& state)
{
    for (auto _ : state) {
        CBenchList list;
        Fill(list, static_cast<int>(state.range(0)), true);
        benchmark::DoNotOptimize(list.GetScrollMaximum());
    }
}
BENCHMARK(BM_LogonFillSortedEach)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PresenceChange(benchmark::State& state)
{
    CBenchList list;
    Fill(list, static_cast<int>(state.range(0)), false);
    CContactListModel::TItem* item = nullptr;
    list.FindItem("user00421", 1, &item);
    int status = 3;
    for (auto _ : state) {
        status = status == 3 ? 7 : 3;
        list.SetItemStatus(item, status);
        list.SetItemOnline(item, status == 3);
        list.SortItems(1);
    }
}
BENCHMARK(BM_PresenceChange)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_FilterKeystroke(benchmark::State& state)
{
    CBenchList list;
    Fill(list, static_cast<int>(state.range(0)), false);
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        list.SetFilterText(longer ? "an" : "a");
    }
}
BENCHMARK(BM_FilterKeystroke)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_WalkForPaintAndHitTest(benchmark::State& state)
{
    CBenchList list;
    Fill(list, static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        list.RecomputeScroll();
        benchmark::DoNotOptimize(list.HitTest(CPoint(20, 590)));
    }
}
BENCHMARK(BM_WalkForPaintAndHitTest)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
