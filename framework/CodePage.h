#pragma once
// The system code page and string resources, as CString needs them. Windows
// asks the system (CodePageWin.cpp); the host build behaves as a Windows-1252
// system without resources (CodePageHost.cpp), which is also what a Western
// European Windows and the test prefix use.

#include <string>

namespace framework {

struct CodePageTables
{
    unsigned char lower[256]; // lower-case form of each single-byte character
    unsigned char upper[256];
    bool lead[256]; // first byte of a two-byte character (DBCS code pages)
};

// Built once on first use; never changes afterwards.
const CodePageTables& SystemCodePage();

// Conversions between UTF-16/32 wide text and the system code page; characters
// the code page lacks become its default character.
std::string WideToCodePage(const wchar_t* text, std::size_t length);
std::wstring CodePageToWide(const char* text, std::size_t length);

// A string-table entry of `module` (null: the program), converted to the code page.
bool LoadResourceString(void* module, unsigned id, std::string& out);

} // namespace framework
