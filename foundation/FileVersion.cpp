/*
 * Loads a file's version resource into one buffer when the object is constructed and answers later
 * lookups from that buffer. Read also picks the translation that names the default string table,
 * and QueryValue builds its lookup path from it. The product version methods all go through
 * QueryValue. A failed step leaves its name and system code in the error record, which
 * GetStoredInfo copies out under the lock.
 */
#include "foundation/FileVersion.h"

#include <cstdio>
#include <new>

#include <windows.h>

#include "framework/Handles.h"

CFileVersion::CFileVersion()
{
    Read(nullptr);
}

CFileVersion::CFileVersion(const char* path)
{
    // Read takes null to mean the running program, so a null path becomes an empty one, which
    // fails to open instead of silently describing the wrong file.
    Read(path ? path : "");
}

CFileVersion::~CFileVersion()
{
    delete[] m_data;
}

void CFileVersion::StoreError(const CString& text, uint32_t code)
{
    std::scoped_lock guard(m_errorLock);
    m_lastErrorText = text;
    m_lastErrorCode = code;
}

// Ends a failed Read: the buffer is dropped, so a non-null m_data means that every step succeeded.
// A failed lookup uses StoreError alone and keeps the buffer.
void CFileVersion::Record(const char* text, uint32_t code)
{
    StoreError(text, code);
    delete[] m_data;
    m_data = nullptr;
}

void CFileVersion::Read(const char* path)
{
    delete[] m_data;
    m_data = nullptr;
    char own[MAX_PATH];
    if (!path) {
        const DWORD length = GetModuleFileNameA(nullptr, own, sizeof(own));
        // A length equal to the buffer size means the path was cut short.
        if (length == 0 || length >= sizeof(own))
            return Record("GetModuleFileName", ::GetLastError());
        path = own;
    }

    // Only proves that the file can be opened.
    if (!CUniqueHandle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)))
        return Record("OpenFile", ::GetLastError());

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0)
        return Record("GetFileVersionInfoSize", ::GetLastError());
    m_data = new (std::nothrow) uint8_t[size]();
    if (!m_data)
        return Record("GetFileVersionInfo", ERROR_NOT_ENOUGH_MEMORY);
    if (!GetFileVersionInfoA(path, 0, size, m_data))
        return Record("GetFileVersionInfo", ::GetLastError());

    void* value = nullptr;
    UINT valueLength = 0;
    if (!VerQueryValueA(m_data, "\\VarFileInfo\\Translation", &value, &valueLength) || valueLength < 4)
        return Record("VerQueryValue - \\VarFileInfo\\Translation", ::GetLastError());
    // Language in the low word and code page in the high word, stored swapped.
    const DWORD entry = *static_cast<const DWORD*>(value);
    // For US English with code page 1252 the entry reads 0x04E40409; swapping the halves gives
    // 0x040904E4, which prints as the table name 040904e4.
    m_translation = (entry << 16) | (entry >> 16);
}

bool CFileVersion::QueryValue(CString& out, const char* name, uint32_t translation)
{
    if (!m_data)
        return false;
    char path[512];
    std::snprintf(path, sizeof(path), "\\StringFileInfo\\%08lx\\%s",
                  static_cast<unsigned long>(translation ? translation : m_translation), name ? name : "");
    void* value = nullptr;
    UINT valueLength = 0;
    if (!VerQueryValueA(m_data, path, &value, &valueLength)) {
        // The code is taken before the text is built, since the string work could change the
        // thread's last error.
        const DWORD code = ::GetLastError();
        StoreError(CString("VerQueryValue - ") + path, code);
        return false;
    }
    // The length counts characters with the terminating zero; a value that
    // lacks one is not read past its length.
    const char* text = value ? static_cast<const char*>(value) : "";
    int length = 0;
    while (value && length < int(valueLength) && text[length] != '\0')
        ++length;
    out.SetString(text, length);
    return true;
}

CString CFileVersion::GetValue(const char* name, uint32_t translation)
{
    CString value;
    QueryValue(value, name, translation);
    return value;
}

bool CFileVersion::GetProductVersion(int32_t& major, int32_t& minor, int32_t& build)
{
    CString value;
    if (!QueryValue(value, "ProductVersion"))
        return false;
    value.MakeLower();
    int a = 0, b = 0, c = 0;
    if (std::sscanf(value.GetString(), "%d.%d build %d", &a, &b, &c) != 3) {
        StoreError("GetProductVersion - sscanf", 0);
        return false;
    }
    major = a;
    minor = b;
    build = c;
    return true;
}

bool CFileVersion::GetProductVersionString(CString& out)
{
    return QueryValue(out, "ProductVersion");
}

bool CFileVersion::GetProductVersionNumber(CVersionNumber& out)
{
    CString value;
    return QueryValue(value, "ProductVersion") && out.Set(value);
}

void CFileVersion::GetStoredInfo(CString& text, uint32_t& code) const
{
    std::scoped_lock guard(m_errorLock);
    text = m_lastErrorText;
    code = m_lastErrorCode;
}
