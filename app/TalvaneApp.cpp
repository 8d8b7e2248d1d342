/*
 * Runs the program from start to exit around one CTalvaneApp object, which g_theApp makes
 * reachable elsewhere. InitInstance works in a fixed order: command line, COM, tracing, the
 * Windows check, the single-instance mutexes, the splash, services and the hidden dialog. When
 * another instance holds the mutex, a call or SMS is passed on through the registry and a
 * broadcast; otherwise that instance gets time to leave and may be ended by its process id.
 * ExitInstance closes GDI+ and COM.
 */
#include "app/TalvaneApp.h"

#include <commctrl.h>
#include <objbase.h>
#include <psapi.h>

#include <cstdlib>
#include <ctime>

#include "app/AppMessages.h"
#include "app/AppRes.h"
#include "app/CommandLine.h"
#include "app/LineRing.h"
#include "app/LowerLayerServices.h"
#include "app/MainDlg.h"
#include "app/MainWindowLink.h"
#include "app/ProblemReport.h"
#include "app/ShellServices.h"
#include "app/StartupSteps.h"
#include "app/SystemHelpers.h"
#include "app/TextRules.h"
#include "controls/GdiImage.h"
#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"
#include "foundation/QuvBase.h"
#include "kernel/Registry.h"

namespace {

constexpr char kStartMutex[] = "TalvaneRunning";
// A trace file above this is deleted at start.
constexpr ULONGLONG kTraceFileLimit = 52428800;
constexpr int kSplashShowMs = 2500;
constexpr DWORD kSplashPauseMs = 800;
constexpr UINT kSplashBitmap = 812;

CString RingLine(const char* text)
{
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_s(&local, &now);
    char stamp[32] = {};
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    CString line(stamp);
    line += "\t";
    line += text ? text : "";
    return line;
}

CString HandOverKey()
{
    return CString("SOFTWARE\\") + GetCompanyName() + "\\" + GetProductName();
}

void Broadcast(UINT message)
{
    // Does not wait for the windows of other processes, so a hung program cannot stall the start.
    SendNotifyMessageA(HWND_BROADCAST, message, 0, 0);
}

CTalvaneApp* g_theApp = nullptr;

bool ReadWindowsVersion(OSVERSIONINFOEXA& info)
{
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)) != FALSE;
#pragma GCC diagnostic pop
}

} // namespace

// Needs a living CTalvaneApp; code that may run before or after it uses TryGetTalvaneApp and
// checks for null.
CTalvaneApp& GetTalvaneApp()
{
    return *g_theApp;
}

CTalvaneApp* TryGetTalvaneApp()
{
    return g_theApp;
}

CTalvaneApp::CTalvaneApp()
    : m_pTrace(std::make_unique<CQuvBase>()), m_pLog(std::make_unique<CQuvBase>()),
      m_pHiddenDialog(std::make_unique<CMainDlg>())
{
    g_theApp = this;
}

CTalvaneApp::~CTalvaneApp()
{
    // The dialog goes while g_theApp is still set, so its teardown can still reach the
    // application.
    m_pHiddenDialog.reset();
    if (g_theApp == this)
        g_theApp = nullptr;
}

void CTalvaneApp::Trace(const char* text)
{
    // The text is passed as an argument, not as the format, so a "%" in it is not read as a format
    // sign.
    if (m_pTrace)
        m_pTrace->Trace("%s", text);
}

void CTalvaneApp::LogLineCallback(CQuvBase* object, const char* module, int number1, int number2,
                                  int severity, const char* text)
{
    GetLogRing().Add(RingLine(text));
    QuvWriteLine(object, module, number1, number2, severity, text);
}

void CTalvaneApp::TraceLineCallback(CQuvBase*, const char*, int, int, const char* text)
{
    GetTraceRing().Add(RingLine(text));
}

// Compares full image paths without regard to case, so a copy in another folder does not count.
// Zero, the own process and a process that cannot be opened or read give false, and
// EndReplacedInstance then leaves it running.
bool IsInstanceOfThisProgram(DWORD processId)
{
    if (processId == 0 || processId == GetCurrentProcessId())
        return false;
    CUniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return false;
    char image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameA(process.Get(), 0, image, &size))
        return false;
    return GetExecutablePath(true).CompareNoCase(image) == 0;
}

bool CTalvaneApp::IsSupportedWindows()
{
    OSVERSIONINFOEXA info = {};
    if (!ReadWindowsVersion(info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return false;
    // Windows 2000 is 5.0 and needs service pack 2; 5.1 and 5.2 pass without one, major 4 fails,
    // and 6 or higher passes.
    if (info.dwMajorVersion != 5)
        return info.dwMajorVersion > 5;
    return info.dwMinorVersion > 0 || info.wServicePackMajor >= 2;
}

bool CTalvaneApp::IsWindowsXpOrLater()
{
    OSVERSIONINFOEXA info = {};
    return ReadWindowsVersion(info) &&
           (info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion >= 1));
}

bool CTalvaneApp::HasEnoughColours()
{
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (!dc)
        return true;
    const int bits = GetDeviceCaps(dc, BITSPIXEL);
    DeleteDC(dc);
    return bits >= 8;
}

bool CTalvaneApp::HandOverToRunningInstance()
{
    CString number;
    // The broadcast carries no data, so the number has to be in the registry before it is sent.
    // Slashes at both ends go: "//5551234/" is stored as "5551234".
    if (GetCommandLineOptionValue("callto", number) || GetCommandLineOptionValue("call", number)) {
        number.Trim('/');
        RegWriteString(HKEY_CURRENT_USER, HandOverKey(), "TempNumber", number);
        Broadcast(GetApplicationMessages().protocol);
        return true;
    }
    CString text;
    if ((GetCommandLineOptionValue("sms", number) || GetCommandLineOptionValue("smsnumber", number)) &&
        GetCommandLineOptionValue("smstext", text)) {
        number.Trim('/');
        RegWriteString(HKEY_CURRENT_USER, HandOverKey(), "TempSmsNumber", number);
        RegWriteString(HKEY_CURRENT_USER, HandOverKey(), "TempSmsMessage", text);
        Broadcast(GetApplicationMessages().protocol);
        return true;
    }
    return false;
}

void CTalvaneApp::EndReplacedInstance()
{
    unsigned pid = 0;
    if (!GetCommandLineOptionUInt("pid", pid))
        return;
    // A process id from the command line ends only an old instance of this
    // very program, never another process that happens to carry the number.
    if (!IsInstanceOfThisProgram(pid)) {
        CString line;
        line.Format("Process %u is no instance of this program; it is not ended", pid);
        Trace(line);
        return;
    }
    CUniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (process)
        TerminateProcess(process.Get(), 0);
}

void CTalvaneApp::StartTracing()
{
    const CString executable = GetExecutablePath(true);
    // Cuts three characters and keeps the dot: "C:\App\Name.exe" gives "C:\App\Name.trc" and
    // "C:\App\Name.log". This relies on an extension of three letters.
    const CString stem = executable.Left(executable.GetLength() - 3);
    SetQuvTraceFile(stem + "trc");
    SetQuvLogFile(stem + "log");
    SetQuvOutputCallbacks(&CTalvaneApp::LogLineCallback, &CTalvaneApp::TraceLineCallback);
    m_pTrace->SetTrace(true);
    SetQuvContinuationMode(2);
}

BOOL CTalvaneApp::InitInstance()
{
    SetProgramCommandLine(m_lpCmdLine);
    // The password is registered as a report secret before tracing starts or a problem can be
    // reported, and the local copy is then wiped.
    CString password;
    if (GetCommandLineOptionValue("Password", password))
        RegisterReportSecret(password);
    SecureZeroString(password);

    m_comInitResult = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetCurrentDirectoryA(GetExecutableDirectory());

    StartTracing();
    const CString executable = GetExecutablePath(true);

    const CString stars("*********************************");
    Trace(stars);
    CString started;
    CFileVersion version;
    started.Format("* Client started %s *", version.GetValue("ProductVersion").GetString());
    Trace(started);
    Trace(stars);
    Trace(executable);

    std::srand(GetTickCount() ^ static_cast<unsigned>(reinterpret_cast<UINT_PTR>(GetDesktopWindow())));

    if (IsWindowsXpOrLater())
        RemovePrivateGdiPlus(GetExecutableDirectory());

    if (!IsSupportedWindows()) {
        MessageBoxA(
            nullptr,
            "This operating system is not supported.\r\nYou need at least WindowsXP/2000sp2 or higher.",
            "Operating system not supported", MB_ICONERROR);
        return FALSE;
    }

    // The start mutex is held until this start-up returns.
    CUniqueHandle startMutex(CreateMutexA(nullptr, FALSE, kStartMutex));
    // The wait has an upper bound and its result is not looked at, so another start that hangs
    // delays this one but does not block it for good.
    if (startMutex)
        WaitForSingleObject(startMutex.Get(), m_waits.startMutexMs);

    const CString instanceName = GetProductName() + " Running";
    bool probed = false;
    DWORD probeError = 0;
    // Checks that the mutex can be created or opened at all, which Windows may refuse when an
    // instance with other rights made it. There is no pause after the last attempt, and a lasting
    // failure is reported without ending the start here.
    for (int attempt = 0; attempt < m_waits.mutexProbeAttempts && !probed; ++attempt) {
        if (const CUniqueHandle probe(CreateMutexA(nullptr, FALSE, instanceName)); probe) {
            probed = true;
        } else {
            probeError = GetLastError();
            if (attempt + 1 < m_waits.mutexProbeAttempts)
                Sleep(m_waits.mutexProbePauseMs);
        }
    }
    if (!probed)
        ReportProblemToServer(true, false, "", "Unable to create testmutex", "Error:%d", int(probeError));

    m_instanceMutex.Reset(CreateMutexA(nullptr, FALSE, instanceName));
    // An abandoned mutex counts as owned: the instance that held it ended without releasing it.
    // Without a handle the wait counts as failed, and the start behaves as if another instance
    // were running.
    auto own = [this](DWORD ms) {
        const DWORD result = m_instanceMutex ? WaitForSingleObject(m_instanceMutex.Get(), ms) : WAIT_FAILED;
        return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    };
    bool owned = own(0);
    // A call or SMS goes to the running instance before "multistart" is looked at; when the mutex
    // is free, nothing is handed over and this start goes on.
    if (!owned && HandOverToRunningInstance()) {
        Trace("The call or SMS is handed to the running instance");
        return FALSE;
    }
    if (!owned && !HasCommandLineOption("multistart")) {
        // The running instance is told and gets runningInstanceMs to let go of the mutex. Without
        // "pid" this start then quits; with it the old process may be ended, and afterEndingMs
        // covers the time until Windows gives up its mutex.
        Broadcast(GetApplicationMessages().secondStart);
        if (!own(m_waits.runningInstanceMs)) {
            unsigned pid = 0;
            if (!GetCommandLineOptionUInt("pid", pid)) {
                Trace("Another instance is active, this instance will quit. (b)");
                return FALSE;
            }
            EndReplacedInstance();
            if (!own(m_waits.afterEndingMs)) {
                Trace("Another instance is active, this instance will quit. (a)");
                return FALSE;
            }
        }
    }

    if (!HasEnoughColours()) {
        MessageBoxA(nullptr, LoadTranslatedText(IDS_TOO_FEW_COLORS), "Too few colors", MB_ICONINFORMATION);
        return FALSE;
    }

    // Comes after the instance check, so a start that quits there leaves the running instance's
    // trace file alone. The limit is 50 * 1024 * 1024 bytes; a file of exactly that size stays.
    char traceFile[MAX_PATH] = {};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetQuvTraceFileName(traceFile, sizeof(traceFile)) &&
        GetFileAttributesExA(traceFile, GetFileExInfoStandard, &data) &&
        ((ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > kTraceFileLimit)
        DeleteFileA(traceFile);

    InitCommonControls();
    SetRegistryKey(GetCompanyName());
    m_pMainWnd = m_pHiddenDialog.get();

    if (!HasCommandLineOption("nosplash")) {
        CString text = version.GetValue("ProductVersion") + " " + version.GetValue("SpecialBuild");
        m_splash.AddText(10, 10, text);
        HBITMAP skinPicture = LoadSkinSplashPicture();
        // The program's own picture stands in when the skin gives null. With a splash up, the
        // start pauses for 800 ms and then carries on; without one it does not wait.
        const bool shown = skinPicture ? m_splash.ShowFromBitmap(skinPicture, kSplashShowMs, false)
                                       : m_splash.ShowFromResource(kSplashBitmap, kSplashShowMs, false);
        if (shown) {
            m_splash.Show();
            Sleep(kSplashPauseMs);
        }
    }

    InstallLowerLayerServices();
    InstallShellServices(*this);

    if (!m_pHiddenDialog->Create(IDD_HIDDEN_MAIN, nullptr))
        return FALSE;
    m_pHiddenDialog->MoveWindow(0, 0, 0, 0);
    m_pHiddenDialog->ShowWindow(SW_SHOW);
    m_pHiddenDialog->ShowWindow(SW_HIDE);

    m_usageStatistics.Load();
    m_usageStatistics.Increment(CUsageStatistics::Starts);
    DeleteRootVoiceEngineFile();

    if (!m_pHiddenDialog->HasMainWindow()) {
        // Without a main window the start-up is complete up to it; the main
        // window traced why it could not be made.
        Trace(GetMainDialog() ? "The program ends without its main window"
                              : "No main window is linked into this program; it ends here");
        m_splash.Hide();
        return FALSE;
    }
    return TRUE;
}

int CTalvaneApp::ExitInstance()
{
    ShutdownGdiplus();
    const int code = CWinApp::ExitInstance();
    // COM is closed last, and only when CoInitializeEx succeeded. S_FALSE, meaning COM was already
    // initialised on this thread, is a success too and needs its CoUninitialize.
    if (SUCCEEDED(m_comInitResult))
        CoUninitialize();
    return code;
}
