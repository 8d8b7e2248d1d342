/*
 * Fills the list of selectable languages by reading only the header of each candidate file, first
 * those of the folder, then the custom file. The other methods look entries up by position or path
 * and return false, leaving their output untouched, when nothing matches.
 */
#include "app/LanguageList.h"

#include <windows.h>

#include "app/LanguageFile.h"
#include "app/SystemHelpers.h"
#include "framework/Handles.h"

void CLanguageList::EnumerateLanguageFiles(const CString& customPath, const CString& folderGiven)
{
    m_entries.clear();
    const CString folder = folderGiven.IsEmpty() ? GetExecutableDirectory() : folderGiven;
    WIN32_FIND_DATAA data;
    const CUniqueFindHandle find(FindFirstFileA(folder + "*.lang", &data));
    if (find) {
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            const CString path = folder + data.cFileName;
            CLanguageFile header;
            if (header.LoadHeader(path))
                m_entries.push_back({header.m_languageName, path, header.m_languageVersion});
        } while (static_cast<int>(m_entries.size()) < kMaxFolderFiles && FindNextFileA(find.Get(), &data));
    }
    if (customPath.IsEmpty())
        return;
    CLanguageFile header;
    // The full path is used just for reading; the entry keeps the path as given, so
    // GetLanguageVersion finds it under that spelling.
    const CString full = customPath.Find('\\') >= 0 ? customPath : folder + customPath;
    if (header.LoadHeader(full))
        m_entries.push_back(
            {"Custom language file (" + header.m_languageName + ")", customPath, header.m_languageVersion});
}

bool CLanguageList::GetName(int position, CString& name) const
{
    if (position < 0 || position >= GetCount())
        return false;
    name = m_entries[position].name;
    return true;
}

bool CLanguageList::GetFilePath(int position, CString& path) const
{
    if (position < 0 || position >= GetCount())
        return false;
    path = m_entries[position].path;
    return true;
}

bool CLanguageList::GetLanguageVersion(const CString& path, int& version) const
{
    // The first match wins, so a folder file comes before a custom entry with the same path.
    for (const TEntry& entry : m_entries) {
        if (entry.path.CompareNoCase(path) == 0) {
            version = entry.version;
            return true;
        }
    }
    return false;
}
