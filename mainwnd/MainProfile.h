#pragma once
// The application profile as the main window reads and writes it: sections
// below one key, integers as REG_DWORD, texts as REG_SZ, byte blocks as
// REG_BINARY. A value of another kind reads as missing. The program's profile
// is the application key; tests give a key of their own. Windows only.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "framework/String.h"

class CMainProfile
{
public:
    // root\path is the profile's own key (HKCU\Software\<company>\<product>).
    CMainProfile(HKEY root, const char* path);
    // The application key of the running program.
    static CMainProfile ForApplication();

    int GetInt(const char* section, const char* name, int defaultValue) const;
    bool QueryInt(const char* section, const char* name, int& value) const;
    // Only a stored 1 is true.
    bool GetFlag(const char* section, const char* name, bool defaultValue) const;
    CString GetText(const char* section, const char* name, const char* defaultText) const;
    bool QueryText(const char* section, const char* name, CString& text) const;
    bool GetBytes(const char* section, const char* name, std::vector<uint8_t>& bytes) const;

    bool WriteInt(const char* section, const char* name, int value) const;
    bool WriteFlag(const char* section, const char* name, bool value) const
    {
        return WriteInt(section, name, value ? 1 : 0);
    }
    bool WriteText(const char* section, const char* name, const char* text) const;
    bool WriteBytes(const char* section, const char* name, const std::vector<uint8_t>& bytes) const;
    bool DeleteValue(const char* section, const char* name) const;
    // The profile's own key.
    HKEY Root() const { return m_root; }
    const CString& Path() const { return m_path; }

private:
    CString SectionPath(const char* section) const;

    HKEY m_root;
    CString m_path;
};
