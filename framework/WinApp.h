#pragma once
// CWinApp: the program's one application object: the main thread's message
// loop (see CWinThread) and the program's profile: values kept in the registry under
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>. The profile name is the application
// name: the one given to the constructor, else the program file's base name. Until SetRegistryKey is called
// there is no profile: reads give the default and writes fail.
//
// The object registers itself for AfxGetApp while it lives; the program has
// one (the shell's application object derives from this class). The thread
// that constructs it is the application's thread.

#include "framework/Handles.h"
#include "framework/String.h"
#include "framework/WinThread.h"

#include <windows.h>

class CWinApp : public CWinThread
{
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    ~CWinApp() override;

    BOOL InitInstance() override { return TRUE; }
    // The code of the WM_QUIT that ended the loop.
    int ExitInstance() override;

    HICON LoadIcon(UINT nIDResource) const;
    HCURSOR LoadCursor(UINT nIDResource) const;

    HINSTANCE m_hInstance = nullptr; // set by AfxWinMain; null means the program's module
    LPSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;

    // The key below Software, usually the company name.
    void SetRegistryKey(LPCSTR registryKey);
    // The key text is a string resource of the program.
    void SetRegistryKey(UINT registryKeyId);

    // The application key, created when missing; the caller closes it. Null
    // when there is no profile or the key cannot be created.
    HKEY GetAppRegistryKey();
    // The section's key below the application key, created when missing; the caller closes it.
    HKEY GetSectionKey(LPCSTR section);

    // REG_DWORD values; another kind of value reads as missing.
    UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
    // REG_SZ values; another kind of value reads as missing. Writing a null
    // value deletes the entry; a null entry deletes the whole section.
    CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);

    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszExeName = nullptr;
    LPCSTR m_pszRegistryKey = nullptr;
    LPCSTR m_pszProfileName = nullptr;

private:
    CUniqueRegKey OpenSectionKey(LPCSTR section);

    CString m_appName;
    CString m_exeName;
    CString m_registryKey;
    CString m_profileName;
};

// The living application object, or null.
CWinApp* AfxGetApp();

// The program's run: InitInstance, then the message loop until WM_QUIT, then
// ExitInstance; when InitInstance fails, its main window is destroyed and
// ExitInstance gives the exit code.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
