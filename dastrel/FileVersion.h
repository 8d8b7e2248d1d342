#pragma once
// The library's own reader of a module's version resource (the program has
// its own; nothing is shared between the two deliverables). Used only to
// answer _GetVersion.
#include <windows.h>

#include <string>
#include <vector>

class CFileVersion
{
public:
    // The version resource of the module's file; a null module is the
    // running program's file.
    explicit CFileVersion(HMODULE module);

    // "ProductVersion" of the first translation, in lower case, read as
    // "%d.%d build %d"; true only when all three numbers were read.
    bool GetProductVersion(int* major, int* minor, int* build);

    // The step that failed last ("GetProductVersion - sscanf", ...), empty when none.
    const std::string& GetLastErrorText() const { return m_lastError; }

private:
    bool QueryString(const char* name, std::string& out);

    std::vector<BYTE> m_data; // empty when the resource could not be read
    DWORD m_translation = 0;  // language in the high word, code page in the low word
    std::string m_lastError;
};
