// Host build: a Windows-1252 system with no string resources.
#include "framework/CodePage.h"

namespace framework {
namespace {

// Unicode of the bytes 0x80-0x9F; the five bytes Windows-1252 leaves undefined
// map to the C1 control of the same number, as Windows maps them.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t ToUnicode(unsigned char b)
{
    return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
}

CodePageTables Build()
{
    CodePageTables t{};
    for (int b = 0; b < 256; ++b) {
        t.lower[b] = t.upper[b] = static_cast<unsigned char>(b);
        t.lead[b] = false;
    }
    auto pair = [&t](int up, int low) {
        t.lower[up] = static_cast<unsigned char>(low);
        t.upper[low] = static_cast<unsigned char>(up);
    };
    for (int b = 'A'; b <= 'Z'; ++b)
        pair(b, b + 32);
    for (int b = 0xC0; b <= 0xDE; ++b)
        if (b != 0xD7) // multiplication sign
            pair(b, b + 32);
    pair(0x8A, 0x9A); // S caron
    pair(0x8C, 0x9C); // OE
    pair(0x8E, 0x9E); // Z caron
    pair(0x9F, 0xFF); // Y diaeresis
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
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            ++i; // a surrogate pair stands for one character the code page lacks
            out += '?';
            continue;
        }
        char mapped = '?';
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            mapped = static_cast<char>(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kHigh[k] == c)
                    mapped = static_cast<char>(0x80 + k);
        }
        out += mapped;
    }
    return out;
}

std::wstring CodePageToWide(const char* text, std::size_t length)
{
    std::wstring out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        out += static_cast<wchar_t>(ToUnicode(static_cast<unsigned char>(text[i])));
    return out;
}

bool LoadResourceString(void*, unsigned, std::string&)
{
    return false;
}

} // namespace framework
