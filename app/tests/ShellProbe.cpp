// The program's real start-up with a stand-in for the main window, which
// writes what reaches it (hand-overs, a second start, the live update a
// restart asks for) to a file beside the program for the tests that start
// instances of it. "-liveweb:ADDRESS" names the web side of the update.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/AppMessages.h"
#include "app/CommandLine.h"
#include "app/LiveUpdateDlg.h"
#include "app/MainWindowLink.h"
#include "app/ProblemReport.h"
#include "app/StartupSteps.h"
#include "app/TalvaneApp.h"
#include "foundation/ProductInfo.h"
#include "kernel/Registry.h"

namespace {

constexpr char kClassName[] = "ShellProbeMain";
// Posted to itself once the window is up, as the main window's start ends.
constexpr UINT kStartLiveUpdate = WM_APP + 40;

void Record(const CString& line)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    CString file(path);
    file = file.Left(file.ReverseFind('.')) + ".events";
    // Several probes write at once: a seek to the end and a write are two
    // steps, so one probe's line could land on another's.
    HANDLE turn = CreateMutexA(nullptr, FALSE, "BrivoraShellProbeEvents");
    if (turn)
        WaitForSingleObject(turn, 5000);
    if (FILE* f = std::fopen(file, "ab")) {
        std::fprintf(f, "%lu %s\n", GetCurrentProcessId(), line.GetString());
        std::fclose(f);
    }
    if (turn) {
        ReleaseMutex(turn);
        CloseHandle(turn);
    }
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const TApplicationMessages& messages = GetApplicationMessages();
    const CString key = CString("SOFTWARE\\") + GetCompanyName() + "\\" + GetProductName();
    if (message != 0 && message == messages.protocol) {
        const CString number = RegReadString(HKEY_CURRENT_USER, key, "TempNumber", "");
        const CString smsNumber = RegReadString(HKEY_CURRENT_USER, key, "TempSmsNumber", "");
        if (!number.IsEmpty())
            Record("call " + number);
        else if (!smsNumber.IsEmpty())
            Record("sms " + smsNumber + " " + RegReadString(HKEY_CURRENT_USER, key, "TempSmsMessage", ""));
        RegWriteString(HKEY_CURRENT_USER, key, "TempNumber", "");
        RegWriteString(HKEY_CURRENT_USER, key, "TempSmsNumber", "");
        RegWriteString(HKEY_CURRENT_USER, key, "TempSmsMessage", "");
        return 0;
    }
    if (message != 0 && message == messages.secondStart) {
        Record("front");
        return 0;
    }
    if (message == kStartLiveUpdate) {
        unsigned kind = 0;
        if (GetStartLiveUpdateKind(kind)) {
            CString web;
            GetCommandLineOptionValue("liveweb", web);
            SetWebSideAddress(web);
            CLiveUpdateDlg dialog(true, kind, "");
            const INT_PTR end = dialog.DoModal();
            CString line;
            line.Format("update %u ended %d restart %d", kind, int(end), dialog.m_restartNeeded ? 1 : 0);
            Record(line);
        }
        return 0;
    }
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class CProbeMainWindow : public IMainWindow
{
public:
    bool CreateMainWindow() override
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ProbeProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc);
        m_window = CreateWindowA(kClassName, "probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        if (m_window) {
            Record("running");
            PostMessageA(m_window, kStartLiveUpdate, 0, 0);
        }
        return m_window != nullptr;
    }
    HWND GetMainWindowHandle() const override { return m_window; }

private:
    HWND m_window = nullptr;
};

IMainWindow& ProbeMainWindow()
{
    static CProbeMainWindow window;
    return window;
}

CTalvaneApp theApp;

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    RegisterApplicationMessages();
    if (!std::strstr(commandLine, "-nomainwindow"))
        SetMainWindowProvider(&ProbeMainWindow);
    const int code = AfxWinMain(instance, previous, commandLine, show);
    Record("ended");
    return code;
}
