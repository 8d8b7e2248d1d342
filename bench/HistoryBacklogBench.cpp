// A log-on's backlog of offline texts reaching the call-history pane, timed on
// a real, shown window (Windows only: run by hand, e.g. build/win/wine-run
// under a Wine session; prints the figures). A thread stands for the kernel:
// it hands the window one notification per text, as fast as it can, with
// SendNotifyMessage as the kernel does; the window takes each as the main
// window does (the entry into the store and the pane; no SMS was found for
// the word, so no SMS row is looked for). Another thread posts a probe every
// 2 ms; the longest
// wait of a probe is the longest time the message loop was not served (a
// click or a key waits at least as long). Also printed: the time until every
// row is shown and the store written.
#include "calls/HistoryObjects.h"
#include "kernel/HistoryStore.h"
#include "kernel/QueuedMessage.h"
#include "kernel/UserFiles.h"
#include "panes/ChildDlgHistory.h"
#include "panes/HistoryPanesRes.h"
#include "panes/tests/HistoryPanesHostDouble.h"
#include "panes/tests/PaneWindow.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace history_panes_testing;

constexpr UINT kNoticeMessage = WM_APP + 40;
constexpr UINT kProbeMessage = WM_APP + 41;

double Now()
{
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0)
        ::QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

bool BenchDataFolder(CString& folder)
{
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    folder = CString(temp) + "brivora-backlog-bench-" + std::to_string(::GetCurrentProcessId()).c_str();
    ::CreateDirectoryA(folder, nullptr);
    return true;
}

struct TRun
{
    double longestWaitMs = 0;
    double shownMs = 0;
    double writtenMs = 0;
};

struct TBench
{
    CCallsHistoryFactory factory;
    CKernelLock lock;
    CHistoryStore store{lock};
    PanesHost host;
    SkinnedFrame frame;
    CChildDlgHistory pane;
    HWND receiver = nullptr;
    std::atomic<double> longestWait{0};

    // The main window's handling of one offline text.
    void TakeNotice(CString* text)
    {
        auto* message = new CQueuedMessage;
        message->m_time = RowContext::kNow;
        message->m_sender = "bob";
        message->m_message = *text;
        pane.AddQueuedMessage(message);
        delete text;
    }
};

TBench* g_bench = nullptr;

LRESULT CALLBACK ReceiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kNoticeMessage) {
        g_bench->TakeNotice(reinterpret_cast<CString*>(lParam));
        return 0;
    }
    if (message == kProbeMessage) {
        const double posted = double(wParam) + double(lParam) / 1e6;
        const double waited = Now() - posted;
        if (waited > g_bench->longestWait)
            g_bench->longestWait = waited;
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

void Pump()
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!AfxPreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
}

TRun RunBacklog(TBench& bench, int count)
{
    bench.pane.ClearHistory(false);
    bench.store.Save();
    Pump();
    CString path;
    GetHistoryFilePath(bench.host.rows.userName, path);
    const auto fileSize = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        return ::GetFileAttributesExA(path, GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0u;
    };
    const DWORD emptySize = fileSize();

    TRun run;
    bench.longestWait = 0;
    std::atomic<bool> fed{false}, stop{false};
    const double start = Now();
    std::thread kernel([&] {
        for (int i = 0; i < count; ++i) {
            auto* text = new CString;
            text->Format("Offline text %d of the backlog", i);
            ::SendNotifyMessageA(bench.receiver, kNoticeMessage, 0, LPARAM(text));
        }
        fed = true;
    });
    std::thread prober([&] {
        while (!stop) {
            const double t = Now();
            const double whole = double(int64_t(t));
            ::PostMessageA(bench.receiver, kProbeMessage, WPARAM(int64_t(t)), LPARAM((t - whole) * 1e6));
            ::Sleep(2);
        }
    });
    while (run.writtenMs == 0 && Now() - start < 120000) {
        Pump();
        if (run.shownMs == 0 && fed && bench.pane.List().GetItemCount() == count)
            run.shownMs = Now() - start;
        if (run.shownMs != 0 && fileSize() > emptySize + DWORD(count) * 20)
            run.writtenMs = Now() - start;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    kernel.join();
    stop = true;
    prober.join();
    Pump();
    run.longestWaitMs = bench.longestWait;
    return run;
}

} // namespace

int main()
{
    SetUserDataDirectoryProvider(&BenchDataFolder);
    TBench bench;
    g_bench = &bench;
    BenchDataFolder(bench.host.dataFolder);
    bench.host.rows.userName = "backlog-bench";
    bench.store.SetFactory(&bench.factory);
    bench.store.SetUserName(bench.host.rows.userName);
    bench.pane.SetHost(&bench.host);
    bench.pane.SetStore(&bench.store);
    if (!bench.pane.Create(IDD_HP_HISTORY, &bench.frame.main)) {
        std::printf("the pane could not be made\n");
        return 1;
    }
    bench.frame.Show(bench.pane, "CallList");
    WNDCLASSA type{};
    type.lpfnWndProc = ReceiverProc;
    type.hInstance = ::GetModuleHandleA(nullptr);
    type.lpszClassName = "BacklogBenchReceiver";
    ::RegisterClassA(&type);
    bench.receiver = ::CreateWindowA(type.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     type.hInstance, nullptr);

    std::printf("%-8s %22s %14s %14s\n", "texts", "longest wait (ms)", "shown (ms)", "written (ms)");
    for (const int count : {500, 2000}) {
        const TRun run = RunBacklog(bench, count);
        std::printf("%-8d %22.1f %14.1f %14.1f\n", count, run.longestWaitMs, run.shownMs, run.writtenMs);
    }
    bench.pane.ClearHistory(false);
    bench.pane.DestroyWindow();
    CString path;
    if (GetHistoryFilePath(bench.host.rows.userName, path))
        ::DeleteFileA(path);
    SetUserDataDirectoryProvider(nullptr);
    return 0;
}
