// Windows: the active code page (CP_ACP) and the program's string tables.
#include "framework/CodePage.h"

#include <windows.h>

namespace framework {
namespace {

// One byte through the system's own case mapping; kept only when the result
// is again a single byte of the code page (no best-fit substitutes).
unsigned char MapByte(unsigned char b, bool toLower)
{
    // A byte that does not convert alone to one UTF-16 unit has no case mapping here and comes
    // back unchanged.
    char in = static_cast<char>(b);
    wchar_t w = 0;
    if (MultiByteToWideChar(CP_ACP, 0, &in, 1, &w, 1) != 1)
        return b;
    if (toLower)
        CharLowerBuffW(&w, 1);
    else
        CharUpperBuffW(&w, 1);
    char out[4] = {};
    BOOL usedDefault = FALSE;
    // Where the code page lacks the other case, the system would put in its default character;
    // usedDefault catches that and the byte keeps its own value.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &w, 1, out, sizeof out, nullptr, &usedDefault);
    if (n != 1 || usedDefault)
        return b;
    return static_cast<unsigned char>(out[0]);
}

CodePageTables Build()
{
    CodePageTables t{};
    for (int b = 0; b < 256; ++b) {
        auto c = static_cast<unsigned char>(b);
        t.lead[b] = IsDBCSLeadByte(c) != FALSE;
        // A lead byte is only half of a character, so it maps to itself; changing its case would
        // turn the pair into another character.
        t.lower[b] = t.lead[b] ? c : MapByte(c, true);
        t.upper[b] = t.lead[b] ? c : MapByte(c, false);
    }
    return t;
}

} // namespace

const CodePageTables& SystemCodePage()
{
    static const CodePageTables tables = Build();
    return tables;
}

std::string WideToCodePage(const wchar_t* text, std::size_t length)
{
    if (length == 0)
        return {};
    // The first call only measures, the second fills. The explicit length keeps embedded nulls and
    // adds no terminator; a failed measurement gives an empty string.
    int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring CodePageToWide(const char* text, std::size_t length)
{
    if (length == 0)
        return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out.data(), n);
    return out;
}

bool LoadResourceString(void* module, unsigned id, std::string& out)
{
    // String tables hold 16 counted UTF-16 entries per resource block.
    HMODULE mod = module ? static_cast<HMODULE>(module) : GetModuleHandleW(nullptr);
    // String 100 is in block (100 >> 4) + 1 = 7, as entry 100 & 15 = 4.
    HRSRC res = FindResourceW(mod, MAKEINTRESOURCEW((id >> 4) + 1), MAKEINTRESOURCEW(6) /* RT_STRING */);
    if (!res)
        return false;
    HGLOBAL data = LoadResource(mod, res);
    DWORD size = SizeofResource(mod, res);
    auto* p = static_cast<const WCHAR*>(LockResource(data));
    if (!p)
        return false;
    const WCHAR* end = p + size / sizeof(WCHAR);
    // An entry is a length word followed by that many characters, so empty entries still take one
    // word.
    for (unsigned i = 0; i < (id & 15); ++i) {
        if (p >= end)
            return false;
        p += 1 + *p;
    }
    // An empty entry counts as absent, and one running past the block is refused; out is untouched
    // on failure.
    if (p >= end || *p == 0 || p + 1 + *p > end)
        return false;
    out = WideToCodePage(p + 1, *p);
    return true;
}

} // namespace framework
