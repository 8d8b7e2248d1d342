// Format texts as translation files can supply them, through CString's printf
// engine. The first byte picks what the rest is:
//   0  a format text as it comes, run with typed arguments (too few and too
//      many), the time formats and the string operations later code applies;
//      a text whose percent signs are doubled formats back to itself, and
//      AppendFormat appends exactly what Format makes;
//   1  a description of conversions the C library prints the same way (the
//      engine's own choices - "l" as 32 bits, %p, %n, %S, wide texts, widths
//      beyond 65536 - left out): the engine prints exactly what snprintf does.
#include "framework/String.h"
#include "framework/Time.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition, const char* what, const std::string& format = std::string())
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s [%s]\n", what, format.c_str());
        std::abort();
    }
}

void AsTyped(const std::string& text)
{
    const char* format = text.c_str();
    // One object for both calls: a text read by a number conversion prints its address.
    const CString cs("cs");
    CString s;
    s.Format(format, 42, "text", 3.25, L"wide", -1LL, static_cast<void*>(nullptr), 'c', cs, 1e300);
    CString appended("prefix");
    appended.AppendFormat(format, 42, "text", 3.25, L"wide", -1LL, static_cast<void*>(nullptr), 'c', cs,
                          1e300);
    Check(appended == CString("prefix") + s, "AppendFormat differs from Format", text);
    s.AppendFormat(format);
    s.AppendFormat(format, 7u, -0.0, "x");
    (void)CTimeSpan(-123456).Format(format);
    (void)CTime(1700000000).FormatGmt(format);

    // Doubled percent signs are plain text again.
    CString doubled(format);
    doubled.Replace("%", "%%");
    CString back;
    back.Format(doubled.GetString());
    Check(back == CString(format), "a text with doubled percent signs does not format to itself", text);

    CString t(format);
    (void)t.CompareNoCase(s);
    t.MakeUpper();
    t.Trim();
    int pos = 0;
    for (int n = 0; pos >= 0 && n < 1000; ++n)
        (void)s.Tokenize(",;% \t", pos);
}

class CSource
{
public:
    CSource(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}

    bool Done() const { return m_left == 0; }
    std::uint8_t Byte()
    {
        if (m_left == 0)
            return 0;
        --m_left;
        return *m_data++;
    }
    std::uint64_t Word64()
    {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | Byte();
        return v;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

template <class... Args> std::string Printf(const std::string& format, Args... args)
{
    const int n = std::snprintf(nullptr, 0, format.c_str(), args...);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        std::snprintf(out.data(), out.size() + 1, format.c_str(), args...);
    return out;
}

// Appends one conversion (or literal) to both formats and its argument to the
// engine's list; returns what snprintf makes of it.
std::string Conversion(CSource& src, std::string& format, std::vector<framework::FormatArg>& args)
{
    static const char kConversions[] = "diuxXocsfeEgG%";
    const char conv = kConversions[src.Byte() % (sizeof kConversions - 1)];
    if (conv == '%') {
        format += "%%";
        return "%";
    }
    const bool integer = std::strchr("diuxXo", conv) != nullptr;
    const bool floating = std::strchr("feEgG", conv) != nullptr;
    std::string directive = "%";
    const std::uint8_t flags = src.Byte();
    if (flags & 1)
        directive += '-';
    if ((flags & 2) && conv != 's' && conv != 'c')
        directive += '+';
    if ((flags & 4) && conv != 's' && conv != 'c')
        directive += ' ';
    if ((flags & 8) && (std::strchr("oxX", conv) || floating))
        directive += '#';
    if ((flags & 16) && conv != 's' && conv != 'c')
        directive += '0';
    const bool starWidth = flags & 32;
    const int width = src.Byte() % 41;
    if (starWidth)
        directive += '*';
    else if (width)
        directive += std::to_string(width);
    const std::uint8_t precisionKind = conv == 'c' ? 0 : src.Byte() % 4;
    const int precision = src.Byte() % 31;
    if (precisionKind == 1)
        directive += ".";
    else if (precisionKind == 2)
        directive += "." + std::to_string(precision);
    else if (precisionKind == 3)
        directive += ".*";

    // The size: the engine's spelling, and snprintf's for the same width.
    std::string oursSize, theirsSize;
    const std::uint8_t size = integer ? src.Byte() % 5 : 0;
    if (size == 1)
        oursSize = theirsSize = "hh";
    else if (size == 2)
        oursSize = theirsSize = "h";
    else if (size == 3)
        oursSize = theirsSize = "ll";
    else if (size == 4)
        oursSize = "I64", theirsSize = "ll";
    format += directive + oursSize + conv;
    const std::string cFormat = directive + theirsSize + conv;

    const int starValue = width - 20; // negative: left-aligned
    if (starWidth)
        args.push_back(framework::MakeFormatArg(starValue));
    if (precisionKind == 3)
        args.push_back(framework::MakeFormatArg(precision));
    auto print = [&](auto value) {
        args.push_back(framework::MakeFormatArg(value));
        if (starWidth && precisionKind == 3)
            return Printf(cFormat, starValue, precision, value);
        if (starWidth)
            return Printf(cFormat, starValue, value);
        if (precisionKind == 3)
            return Printf(cFormat, precision, value);
        return Printf(cFormat, value);
    };

    const std::uint64_t raw = src.Word64();
    const bool isSigned = conv == 'd' || conv == 'i';
    if (integer) {
        if (size >= 3)
            return isSigned ? print(static_cast<long long>(raw))
                            : print(static_cast<unsigned long long>(raw));
        if (size == 2)
            return isSigned ? print(static_cast<int>(static_cast<short>(raw)))
                            : print(static_cast<unsigned>(static_cast<unsigned short>(raw)));
        if (size == 1)
            return isSigned ? print(static_cast<int>(static_cast<signed char>(raw)))
                            : print(static_cast<unsigned>(static_cast<unsigned char>(raw)));
        return isSigned ? print(static_cast<int>(raw)) : print(static_cast<unsigned>(raw));
    }
    if (conv == 'c')
        return print(static_cast<int>(1 + raw % 255));
    if (conv == 's') {
        static const char* const kTexts[] = {"", "a", "call", "Anrufen beenden", "\xe9t\xe9", "x y z w v u"};
        return print(kTexts[raw % std::size(kTexts)]);
    }
    double value;
    std::memcpy(&value, &raw, sizeof value);
    if (std::isnan(value))
        value = std::ldexp(static_cast<double>(raw >> 12), -static_cast<int>(raw % 64));
    return print(value);
}

void AgainstTheCLibrary(CSource& src)
{
    std::string format;
    std::string expected;
    std::vector<framework::FormatArg> args;
    while (!src.Done() && format.size() < 400) {
        const std::uint8_t what = src.Byte();
        if (what < 64) {
            // Literal text, without percent signs.
            const int n = 1 + what % 8;
            for (int i = 0; i < n; ++i) {
                char ch = static_cast<char>(32 + src.Byte() % 95);
                if (ch == '%')
                    ch = '#';
                format += ch;
                expected += ch;
            }
        } else {
            expected += Conversion(src, format, args);
        }
    }
    std::string printed;
    framework::AppendFormatArgs(printed, format.c_str(), args.data(), args.size());
    Check(printed == expected, "the engine prints other than the C library", format);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0) {
        AsTyped(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        CSource src(data + 1, size - 1);
        AgainstTheCLibrary(src);
    }
    return 0;
}
