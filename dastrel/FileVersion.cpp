/*
 * Reads a module file's version resource once, in the constructor, and answers queries from that
 * copy. The constructor also fixes the translation that QueryString builds its path from, and
 * GetProductVersion parses the text QueryString returns. An empty m_data marks a failed load and
 * makes later queries fail.
 */
#include "dastrel/FileVersion.h"

#include <cctype>
#include <cstdio>

CFileVersion::CFileVersion(HMODULE module)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof(path));
    // A result equal to the buffer size means the path was cut off, so it must not be used.
    if (length == 0 || length >= sizeof(path)) {
        m_lastError = "GetModuleFileName";
        return;
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) {
        m_lastError = "GetFileVersionInfoSize";
        return;
    }
    m_data.resize(size);
    if (!GetFileVersionInfoA(path, 0, size, m_data.data())) {
        m_lastError = "GetFileVersionInfo";
        m_data.clear();
        return;
    }
    void* value = nullptr;
    UINT valueLength = 0;
    if (!VerQueryValueA(m_data.data(), "\\VarFileInfo\\Translation", &value, &valueLength) ||
        valueLength < 4) {
        m_lastError = "VerQueryValue - \\VarFileInfo\\Translation";
        m_data.clear();
        return;
    }
    // Stored as language in the low word and code page in the high word.
    const DWORD entry = *static_cast<const DWORD*>(value);
    // StringFileInfo keys put the language first: a stored 0x04B00409 becomes 0x040904B0, which
    // QueryString prints as 040904b0.
    m_translation = (entry << 16) | (entry >> 16);
}

bool CFileVersion::QueryString(const char* name, std::string& out)
{
    if (m_data.empty())
        return false;
    char path[128];
    std::snprintf(path, sizeof(path), "\\StringFileInfo\\%08lx\\%s",
                  static_cast<unsigned long>(m_translation), name);
    void* value = nullptr;
    UINT valueLength = 0;
    if (!VerQueryValueA(m_data.data(), path, &value, &valueLength) || !value) {
        m_lastError = std::string("VerQueryValue - ") + path;
        return false;
    }
    // The length counts the terminator; a value without one is not read past it.
    const char* text = static_cast<const char*>(value);
    std::size_t n = 0;
    while (n < valueLength && text[n] != '\0')
        ++n;
    out.assign(text, n);
    return true;
}

bool CFileVersion::GetProductVersion(int* major, int* minor, int* build)
{
    std::string value;
    if (!QueryString("ProductVersion", value))
        return false;
    // The sscanf format matches case, so "2.1 Build 37" must become "2.1 build 37" to yield 2, 1
    // and 37.
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int a = 0, b = 0, c = 0;
    if (std::sscanf(value.c_str(), "%d.%d build %d", &a, &b, &c) != 3) {
        m_lastError = "GetProductVersion - sscanf";
        return false;
    }
    // Outputs are written only after all three numbers parsed, and a null pointer skips its
    // number.
    if (major)
        *major = a;
    if (minor)
        *minor = b;
    if (build)
        *build = c;
    return true;
}
