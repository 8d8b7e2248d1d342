#pragma once
// CLanguageList: the language files the user can choose from: every ".lang"
// file of the program's folder whose header can be read (at most 99), plus
// the custom file the user loaded from elsewhere. Rebuilt from scratch by each
// enumeration; positions hold until the next. Windows only; GUI thread.
#include <vector>

#include "framework/String.h"

class CLanguageList
{
public:
    struct TEntry
    {
        CString name; // the "LANGUAGE=" value; the custom file's is marked as such
        CString path;
        int version = 0;
    };
    static constexpr int kMaxFolderFiles = 99;

    // The folder is the program's unless a test names one (ending with "\").
    void EnumerateLanguageFiles(const CString& customPath, const CString& folder = CString());
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    bool GetName(int position, CString& name) const;
    bool GetFilePath(int position, CString& path) const;
    // The path compared without regard to case.
    bool GetLanguageVersion(const CString& path, int& version) const;

private:
    std::vector<TEntry> m_entries;
};
