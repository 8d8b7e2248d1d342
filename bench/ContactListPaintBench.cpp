// The contact list's painting with 1,000 and 5,000 contacts, timed on a real
// window (Windows only: run by hand, e.g. build/win/wine-run under a Wine
// session; prints the figures). The log-on fill, a full repaint of the list at the top, in the
// middle and at the end of its rows, all groups open, and the repaint of one
// row after a presence change. The model's own operations are timed in
// bench_contact_list.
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

void Run(int count)
{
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
    list.SortItems(1); // the system's string order: through CompareStringA
    list.HoldLayout(false);
    const double filled = Now() - fill, sorted = Now() - sort;
    Pump();

    auto repaint = [&] { ::RedrawWindow(list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); };
    repaint(); // the pictures decoded once, as after the first paint of a session
    const double top = Median(31, repaint);
    list.SetScrollPos(list.GetScrollMaximum() / 2);
    const double middle = Median(31, repaint);
    list.SetScrollPos(list.GetScrollMaximum());
    const double end = Median(31, repaint);
    list.SetScrollPos(0);
    repaint();

    // a contact on the screen changes presence: its row alone
    CContactListModel::TItem* item = nullptr;
    list.FindItem("user00001", 1, &item);
    int status = 3;
    const double presence = Median(31, [&] {
        status = status == 3 ? 4 : 3;
        list.SetItemStatus(item, status);
        list.SortItems(1);
        ::UpdateWindow(list.m_hWnd);
    });

    std::printf("%5d contacts: fill %.2f ms (its one sort %.2f ms); full repaint top %.3f ms, middle %.3f "
                "ms, end %.3f ms; "
                "presence change with its repaint %.3f ms (scroll range %d px)\n",
                count, filled, sorted, top, middle, end, presence, list.GetScrollMaximum());
    list.DestroyWindow();
    owner.DestroyWindow();
    ImageList_Destroy(images);
    CWnd::DeleteTempMaps();
}

} // namespace

int main()
{
    // Wine makes the thread's first top-level window with a companion window.
    ::DestroyWindow(
        ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    for (int count : {1000, 5000})
        Run(count);
    return 0;
}
