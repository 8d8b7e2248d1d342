// The contact list control with 1,000, 5,000 and 20,000 contacts, timed on a
// real window (Windows only: run by hand, e.g. build/win/wine-run under a Wine
// session). The log-on fill with its sort in the system's string order, a
// full repaint of the list at the top, in the middle and at the end of its
// rows (all groups open), the repaint of one row after a presence change, a
// re-sort after the sort mode changed, and the filter box: its first key, the
// next keys and its clearing. Each figure is the median of three lists; it
// prints them and how each grows, and checks no time. The model alone is
// timed in bench_contact_list.
#include "panes/ContactListCtrl.h"
#include "panes/ContactsPaneRes.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

CString Name(int i)
{
    static const char* const first[] = {"Anna", "Bram", "Carla", "Dirk", "Eva", "Frank", "Gina", "Henk"};
    CString name;
    name.Format("%s %05d", first[(i * 7) % 8], (i * 7919) % 100000);
    return name;
}

void Fill(CContactListCtrl& list, int count)
{
    for (int g = 1; g <= 10; ++g) {
        CString title;
        title.Format("Group %d", g);
        list.AddGroupItem(0, g, title, true);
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
    }
}

double Now()
{
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0)
        ::QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// The median of some runs of one step, in milliseconds.
template <class Step> double Median(int runs, Step step)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const double start = Now();
        step();
        times.push_back(Now() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Pump()
{
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

// What one count measured, in milliseconds.
struct TFigures
{
    int count = 0;
    double fill = 0, sort = 0, top = 0, middle = 0, end = 0, presence = 0, modeSort = 0, firstKey = 0,
           nextKey = 0, clearFilter = 0;
};

constexpr double TFigures::*kFields[] = {&TFigures::fill,       &TFigures::sort,     &TFigures::top,
                                         &TFigures::middle,     &TFigures::end,      &TFigures::presence,
                                         &TFigures::modeSort,   &TFigures::firstKey, &TFigures::nextKey,
                                         &TFigures::clearFilter};

TFigures Run(int count)
{
    TFigures f;
    f.count = count;
    CWnd owner;
    owner.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)),
                   "Contacts", WS_POPUP | WS_VISIBLE, 100, 80, 280, 600, nullptr, nullptr);
    CContactListCtrl list;
    list.Create(CRect(0, 0, 280, 600), &owner, IDC_CONTACT_LIST);
    HIMAGELIST images = ImageList_LoadImageA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDB_CONTACTS_PANE), 16,
                                             16, RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    list.SetImageList(images);
    // the log-on fill as the pane makes it: the layout held until the end
    const double fill = Now();
    list.HoldLayout(true);
    Fill(list, count);
    const double sort = Now();
    list.SortItems(1); // the system's string order
    list.HoldLayout(false);
    f.fill = Now() - fill;
    f.sort = Now() - sort;
    Pump();

    auto repaint = [&] { ::RedrawWindow(list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); };
    repaint(); // the pictures decoded once, as after the first paint of a session
    f.top = Median(31, repaint);
    list.SetScrollPos(list.GetScrollMaximum() / 2);
    f.middle = Median(31, repaint);
    list.SetScrollPos(list.GetScrollMaximum());
    f.end = Median(31, repaint);
    list.SetScrollPos(0);
    repaint();

    // a contact on the screen changes presence: its row alone
    CContactListModel::TItem* item = nullptr;
    list.FindItem("user00001", 1, &item);
    int status = 3;
    f.presence = Median(31, [&] {
        status = status == 3 ? 4 : 3;
        list.SetItemStatus(item, status);
        list.SortItems(1);
        ::UpdateWindow(list.m_hWnd);
    });

    // the sort mode changed and back: every row takes a new place
    int mode = 1;
    f.modeSort = Median(5, [&] {
        mode = 1 - mode;
        list.SortItems(mode);
        ::UpdateWindow(list.m_hWnd);
    });
    if (mode != 1)
        list.SortItems(1);

    // the filter box: its first key shows the flat list for the first time,
    // the next keys filter it again, clearing it returns to the tree
    list.ShowFilterBox(true);
    Pump();
    HWND filter = list.FilterEdit();
    const double first = Now();
    ::SetWindowTextA(filter, "a");
    ::UpdateWindow(list.m_hWnd);
    f.firstKey = Now() - first;
    bool longer = false;
    f.nextKey = Median(11, [&] {
        longer = !longer;
        ::SetWindowTextA(filter, longer ? "an" : "a");
        ::UpdateWindow(list.m_hWnd);
    });
    const double clear = Now();
    ::SetWindowTextA(filter, "");
    ::UpdateWindow(list.m_hWnd);
    f.clearFilter = Now() - clear;

    std::printf(
        "%5d contacts: fill %.2f ms (its one sort %.2f ms); full repaint top %.3f ms, middle %.3f ms, "
        "end %.3f ms; presence change with its repaint %.3f ms; sort mode changed %.2f ms; filter "
        "first key %.2f ms, next key %.2f ms, cleared %.2f ms (scroll range %d px)\n",
        count, f.fill, f.sort, f.top, f.middle, f.end, f.presence, f.modeSort, f.firstKey, f.nextKey,
        f.clearFilter, list.GetScrollMaximum());
    std::fflush(stdout);
    list.DestroyWindow();
    owner.DestroyWindow();
    ImageList_Destroy(images);
    CWnd::DeleteTempMaps();
    return f;
}

} // namespace

int main()
{
    // Wine makes the thread's first top-level window with a companion window.
    ::DestroyWindow(
        ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    Run(1000); // the fonts, pictures and code paths warmed up once
    // each figure the median of three lists
    constexpr int kLists = 3;
    std::vector<TFigures> runs;
    for (int count : {1000, 5000, 20000}) {
        std::vector<TFigures> lists;
        for (int i = 0; i < kLists; ++i)
            lists.push_back(Run(count));
        TFigures median;
        median.count = count;
        for (double TFigures::*field : kFields) {
            std::vector<double> values;
            for (const TFigures& f : lists)
                values.push_back(f.*field);
            std::sort(values.begin(), values.end());
            median.*field = values[values.size() / 2];
        }
        runs.push_back(median);
    }
    // how each figure grows with the contacts: linear work grows 20 times
    // from 1,000 to 20,000, n log n about 29
    const struct
    {
        const char* name;
        double TFigures::*field;
    } rows[] = {{"fill", &TFigures::fill},
                {"its sort", &TFigures::sort},
                {"repaint at the top", &TFigures::top},
                {"presence change", &TFigures::presence},
                {"sort mode changed", &TFigures::modeSort},
                {"filter first key", &TFigures::firstKey},
                {"filter next key", &TFigures::nextKey},
                {"filter cleared", &TFigures::clearFilter}};
    std::printf("\n%-20s %10s %10s %10s %9s %9s\n", "ms", "1,000", "5,000", "20,000", "x 5k/1k", "x 20k/1k");
    for (const auto& row : rows) {
        const double one = runs[0].*row.field, five = runs[1].*row.field, twenty = runs[2].*row.field;
        std::printf("%-20s %10.3f %10.3f %10.3f %9.1f %9.1f\n", row.name, one, five, twenty,
                    one > 0 ? five / one : 0.0, one > 0 ? twenty / one : 0.0);
    }
    return 0;
}
