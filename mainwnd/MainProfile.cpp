/*
 * Reads and writes named registry values below one key, holding only a root handle and a path
 * between calls. A call first turns its section into a full key path, then either hands over to
 * the registry helpers (integers, texts, deletion) or opens and closes the key itself (byte
 * blocks). GetInt and GetText start from the default and let the matching Query method overwrite
 * it; GetFlag builds on GetInt.
 */
#include "mainwnd/MainProfile.h"

#include "foundation/ProductInfo.h"
#include "kernel/Registry.h"

CMainProfile::CMainProfile(HKEY root, const char* path) : m_root(root), m_path(path) {}

CMainProfile CMainProfile::ForApplication()
{
    return CMainProfile(HKEY_CURRENT_USER,
                        CString("Software\\") + GetCompanyName() + "\\" + GetProductName());
}

CString CMainProfile::SectionPath(const char* section) const
{
    // A null or empty section means the profile's own key, with no trailing backslash added.
    return section && *section ? m_path + "\\" + section : m_path;
}

bool CMainProfile::QueryInt(const char* section, const char* name, int& value) const
{
    DWORD stored = 0;
    if (!RegQueryDword(m_root, SectionPath(section), name, stored))
        return false;
    // Assigned only on success, which GetInt relies on to keep its default. A stored 0xFFFFFFFF
    // comes back as -1, matching the cast in WriteInt.
    value = int(stored);
    return true;
}

int CMainProfile::GetInt(const char* section, const char* name, int defaultValue) const
{
    int value = defaultValue;
    QueryInt(section, name, value);
    return value;
}

bool CMainProfile::GetFlag(const char* section, const char* name, bool defaultValue) const
{
    return GetInt(section, name, defaultValue ? 1 : 0) == 1;
}

bool CMainProfile::QueryText(const char* section, const char* name, CString& text) const
{
    return RegQueryString(m_root, SectionPath(section), name, text);
}

CString CMainProfile::GetText(const char* section, const char* name, const char* defaultText) const
{
    CString text(defaultText);
    QueryText(section, name, text);
    return text;
}

bool CMainProfile::GetBytes(const char* section, const char* name, std::vector<uint8_t>& bytes) const
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(m_root, SectionPath(section), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    // With no buffer, this call yields just the type and the size to allocate.
    bool ok =
        RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY;
    if (ok) {
        bytes.assign(size, 0);
        ok = RegQueryValueExA(key, name, nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS;
        // The second query sets size to the bytes really read, so the block is trimmed to it, or
        // emptied on failure. The earlier failures leave the caller's bytes as they were.
        bytes.resize(ok ? size : 0);
    }
    RegCloseKey(key);
    return ok;
}

bool CMainProfile::WriteInt(const char* section, const char* name, int value) const
{
    return RegWriteDword(m_root, SectionPath(section), name, DWORD(value));
}

bool CMainProfile::WriteText(const char* section, const char* name, const char* text) const
{
    return RegWriteString(m_root, SectionPath(section), name, text);
}

bool CMainProfile::WriteBytes(const char* section, const char* name, const std::vector<uint8_t>& bytes) const
{
    HKEY key = nullptr;
    // Opens the key when it exists and creates it, with missing parent keys, when it does not.
    if (RegCreateKeyExA(m_root, SectionPath(section), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool ok =
        RegSetValueExA(key, name, 0, REG_BINARY, bytes.data(), DWORD(bytes.size())) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool CMainProfile::DeleteValue(const char* section, const char* name) const
{
    return RegDeleteValueAt(m_root, SectionPath(section), name);
}
