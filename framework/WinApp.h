#pragma once
// CWinApp: the program's one application object, so far its profile: values
// kept in the registry under HKEY_CURRENT_USER\Software\<registry key>\<profile
// name>\<section>. The profile name is the application name: the one given to
// the constructor, else the program file's base name. Until SetRegistryKey is
// called there is no profile: reads give the default and writes fail.
//
// The object registers itself for AfxGetApp while it lives; the program has
// one (the shell's application object derives from this class).

#include "framework/Handles.h"
#include "framework/String.h"

#include <windows.h>

class CWinApp
{
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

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
