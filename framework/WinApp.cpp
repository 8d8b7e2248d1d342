/*
 * Registers the application object for AfxGetApp, runs startup and exit in AfxWinMain, and keeps
 * profile values in the registry. The object must be constructed before AfxWinMain, which
 * otherwise returns -1. Profile calls build their path from the names stored by SetRegistryKey:
 * reads open an existing key, while writes create what is missing. Keys travel in CUniqueRegKey
 * until a method releases one to its caller.
 */
#include "framework/WinApp.h"

#include "framework/Wnd.h"

#include <algorithm>
#include <atomic>

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {
// Atomic because AfxGetThread also reads it on threads other than the one that built the object.
std::atomic<CWinApp*> g_app{nullptr};
}

CWinApp* AfxGetApp()
{
    return g_app.load();
}

CWinApp::CWinApp(LPCSTR appName)
{
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A failed call gives 0 and a truncated path gives MAX_PATH; both count as no path, which
    // leaves the program name empty.
    CString file = n > 0 && n < MAX_PATH ? CString(path) : CString();
    // For C:\bin\tool.exe the last separator is at index 6, so Mid(7) gives tool.exe; the dot at 4
    // then leaves tool.
    file = file.Mid((std::max)(file.ReverseFind('\\'), file.ReverseFind('/')) + 1);
    int dot = file.ReverseFind('.');
    m_exeName = dot > 0 ? file.Left(dot) : file;
    m_appName = appName && *appName ? CString(appName) : m_exeName;
    // These pointers look into the CString members, so code that changes a member must set its
    // pointer again, as SetRegistryKey does.
    m_pszExeName = m_exeName;
    m_pszAppName = m_appName;
    m_nThreadID = GetCurrentThreadId();
    // Keeps CWinThread::Delete from deleting the application object.
    m_bAutoDelete = FALSE;
    g_app.store(this);
}

int CWinApp::ExitInstance()
{
    return static_cast<int>(m_msgCur.wParam);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
}

HCURSOR CWinApp::LoadCursor(UINT nIDResource) const
{
    return ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    if (!app->InitInstance()) {
        // A failed InitInstance may already have created the main window, so it is destroyed
        // before the exit code is taken.
        if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}

CWinApp::~CWinApp()
{
    CWinApp* self = this;
    // Clears the global only if it still names this object, so a later registration survives. A
    // failed exchange writes the current pointer into its first argument, hence the local copy.
    g_app.compare_exchange_strong(self, nullptr);
}

void CWinApp::SetRegistryKey(LPCSTR registryKey)
{
    m_registryKey = registryKey;
    m_profileName = m_appName;
    m_pszRegistryKey = m_registryKey.IsEmpty() ? nullptr : m_registryKey.GetString();
    m_pszProfileName = m_profileName;
}

void CWinApp::SetRegistryKey(UINT registryKeyId)
{
    CString key;
    // When the string resource cannot be loaded, the current profile settings stay as they are.
    if (key.LoadString(registryKeyId))
        SetRegistryKey(key);
}

HKEY CWinApp::GetAppRegistryKey()
{
    if (m_registryKey.IsEmpty() || m_profileName.IsEmpty())
        return nullptr;
    CString path;
    path.Format("Software\\%s\\%s", m_registryKey, m_profileName);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

HKEY CWinApp::GetSectionKey(LPCSTR section)
{
    if (!section)
        return nullptr;
    // The application key is needed only while the section is created below it, so it stays in a
    // local wrapper; only the section key goes to the caller.
    const CUniqueRegKey app(GetAppRegistryKey());
    if (!app)
        return nullptr;
    CUniqueRegKey key;
    if (RegCreateKeyExA(app.Get(), section, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, key.Put(), nullptr) != ERROR_SUCCESS)
        key.Release(); // a failed creation leaves nothing to close
    return key.Release();
}

// Reading creates nothing.
CUniqueRegKey CWinApp::OpenSectionKey(LPCSTR section)
{
    CUniqueRegKey key;
    if (!section || m_registryKey.IsEmpty() || m_profileName.IsEmpty())
        return key;
    CString path;
    // Opens the full path in one step, because going through GetAppRegistryKey would create the
    // application key.
    path.Format("Software\\%s\\%s\\%s", m_registryKey, m_profileName, section);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
        key.Release(); // a failed open leaves nothing to close
    return key;
}

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue)
{
    const CUniqueRegKey key = OpenSectionKey(section);
    if (!key)
        return static_cast<UINT>(defaultValue);
    DWORD type = 0, value = 0, size = sizeof value;
    const LONG r = RegQueryValueExA(key.Get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // The query accepts whatever kind of value is stored, so success alone is not enough: a
    // two-byte REG_BINARY would fill only half of the number.
    if (r != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return static_cast<UINT>(defaultValue);
    return value;
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value)
{
    const CUniqueRegKey key(GetSectionKey(section));
    if (!key)
        return FALSE;
    const DWORD v = static_cast<DWORD>(value);
    return RegSetValueExA(key.Get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) ==
           ERROR_SUCCESS;
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue)
{
    const CString fallback(defaultValue);
    const CUniqueRegKey key = OpenSectionKey(section);
    if (!key)
        return fallback;
    DWORD type = 0, size = 0;
    // The first query only asks for type and size, so that the buffer can be made to fit before
    // the second one reads the text.
    LONG r = RegQueryValueExA(key.Get(), entry, nullptr, &type, nullptr, &size);
    CString value;
    if (r == ERROR_SUCCESS && type == REG_SZ) {
        // The stored text may lack its terminating zero; keep one spare byte.
        DWORD length = size;
        r = RegQueryValueExA(key.Get(), entry, nullptr, &type,
                             reinterpret_cast<BYTE*>(value.GetBuffer(static_cast<int>(size) + 1)), &length);
        value.ReleaseBuffer(r == ERROR_SUCCESS && length <= size ? -1 : 0);
    }
    // Checked again after the second query, since another process may have changed the value in
    // between; text that has grown fails with ERROR_MORE_DATA and gives the fallback.
    if (r != ERROR_SUCCESS || type != REG_SZ)
        return fallback;
    return value;
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value)
{
    if (!section)
        return FALSE;
    if (!entry) {
        const CUniqueRegKey app(GetAppRegistryKey());
        if (!app)
            return FALSE;
        // Removes the section with its values and subkeys. One that does not exist counts as
        // deleted.
        const LONG r = RegDeleteTreeA(app.Get(), section);
        return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    }
    const CUniqueRegKey key(GetSectionKey(section));
    if (!key)
        return FALSE;
    LONG r;
    if (!value) {
        r = RegDeleteValueA(key.Get(), entry);
        // An entry that is already absent meets the request, so this is a success.
        if (r == ERROR_FILE_NOT_FOUND)
            r = ERROR_SUCCESS;
    } else {
        // The added byte stores the terminating zero: "abc" is written as 4 bytes.
        r = RegSetValueExA(key.Get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(lstrlenA(value) + 1));
    }
    return r == ERROR_SUCCESS;
}
