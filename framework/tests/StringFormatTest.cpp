// Format and FormatV: each row runs the typed path and the va_list path, which
// must both give the expected text, the same in the Windows and host builds.
#include "framework/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Hands the arguments on as a template pack, so Format sees the type of each one.
CString Typed(const char* fmt, const auto&... args)
{
    CString s;
    s.Format(fmt, args...);
    return s;
}

// The ellipsis drops the argument types, so callers must pass what the format names. Rows with
// mismatched or class arguments therefore go through Typed alone.
CString Listed(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    CString s;
    s.FormatV(fmt, ap);
    va_end(ap);
    return s;
}

struct Row
{
    int line;
    const char* expected;
    CString typed;
    CString listed;
};

// Takes __LINE__ where the row stands, so a failure in Check points at the row. The arguments are
// evaluated twice, once per path, and must have no side effects.
#define ROW(expected, ...)                                                                                   \
    Row                                                                                                      \
    {                                                                                                        \
        __LINE__, expected, Typed(__VA_ARGS__), Listed(__VA_ARGS__)                                          \
    }

void Check(const std::initializer_list<Row>& rows)
{
    for (const Row& r : rows) {
        EXPECT_STREQ(r.expected, r.typed) << "typed, line " << r.line;
        EXPECT_STREQ(r.expected, r.listed) << "va_list, line " << r.line;
    }
}

// Width counts the sign, so %05d of -42 gives -0042. Precision sets the least number of digits and
// width pads afterwards: %8.3d of -7 is -007 behind four spaces. A minus flag overrides the zero
// flag, and %#x puts no prefix on 0. The short sizes keep the low bits: 70000 - 65536 = 4464 for
// %hd, 300 - 256 = 44 for %hhu.
TEST(StringFormat, Integers)
{
    Check({
        ROW("42", "%d", 42),
        ROW("   42|42   |", "%5d|%-5d|", 42, 42),
        ROW("-0042", "%05d", -42),
        ROW("+5 5", "%+d% d", 5, 5),
        ROW("007", "%.3d", 7),
        ROW("[]", "[%.0d]", 0),
        ROW("    -007", "%8.3d", -7),
        ROW("5       |", "%-08d|", 5),
        ROW("-2147483648", "%i", std::numeric_limits<int>::min()),
        ROW("4294967295", "%u", -1),
        ROW("ff FF 0xff 0XFF 0", "%x %X %#x %#X %#x", 255, 255, 255, 255, 0),
        ROW("10 010 0", "%o %#o %#o", 8, 8, 0),
        ROW("0000BEEF", "%08X", 0xBEEF),
        ROW("4464 44", "%hd %hhu", 70000, 300),
        ROW("123 4000000000", "%ld %lu", 123L, 4000000000UL),
    });
}

// 12345678901 needs more than 32 bits, so a size read too narrow would show. Pointers print as 16
// digits without a prefix, which leaves two spaces of padding in %18p.
TEST(StringFormat, SixtyFourBitAndPointerWidth)
{
    Check({
        ROW("-9223372036854775808", "%I64d", std::numeric_limits<std::int64_t>::min()),
        ROW("18446744073709551615", "%I64u", std::numeric_limits<std::uint64_t>::max()),
        ROW("123456789abcdef0 123456789ABCDEF0", "%I64x %I64X", 0x123456789abcdef0ULL, 0x123456789abcdef0ULL),
        ROW("-1 4294967295", "%I32d %I32u", -1, -1),
        ROW("12345678901 12345678901 -5", "%Iu %zu %Id", std::size_t{12345678901}, std::size_t{12345678901},
            std::ptrdiff_t{-5}),
        ROW("-7 7", "%lld %llu", -7LL, 7ULL),
        ROW("[SAR 77]", "[SAR %I64u]", std::uint64_t{77}),
        ROW("  0000000000001234|", "%18p|", reinterpret_cast<void*>(0x1234)),
        ROW("0000000000000000", "%p", static_cast<void*>(nullptr)),
    });
}

// %S and %ls take wide text, %hs narrow text, and a null of either width prints as (null).
// Precision cuts a text: %.3S of "abcdef" stops at "abc".
TEST(StringFormat, TextAndCharacters)
{
    Check({
        ROW("abc|  abc|abc  |ab", "%s|%5s|%-5s|%.2s", "abc", "abc", "abc", "abc"),
        ROW("(null)", "%s", static_cast<const char*>(nullptr)),
        ROW("wide x y n", "%S %ls %ws %hs", L"wide", L"x", L"y", "n"),
        ROW("abc", "%.3S", L"abcdef"),
        ROW("(null)", "%S", static_cast<const wchar_t*>(nullptr)),
        ROW("A  A Z Z", "%c%3c %C %lc", 'A', 'A', L'Z', L'Z'),
        ROW("100% %", "100%% %%"),
        // a conversion this engine does not know is copied as written
        ROW("%Q %y abc%", "%Q %y abc%"),
    });
    // %S converts from wide text through the system code page
    EXPECT_STREQ("caf\xE9 ?", Typed("%S %S", L"caf\u00e9", L"\u4e2d"));
}

// %g turns to an exponent below 1e-4 or once the value needs more digits than the precision, 6 by
// default: 123456 stays plain, 1234567 becomes 1.23457e+06. The # flag keeps trailing zeros and
// the point. Infinity and NaN take the width but ignore the precision.
TEST(StringFormat, FloatingPoint)
{
    Check({
        ROW("3.141590", "%f", 3.14159),
        ROW("2.67", "%.2f", 2.675), // 2.675 is stored as 2.67499999...
        ROW("1.234568e+04 1.234568E+04", "%e %E", 12345.678, 12345.678),
        ROW("0.0001 1e-05 123456 1.23457e+06", "%g %g %g %g", 0.0001, 0.00001, 123456.0, 1234567.0),
        ROW("1E-10 100 3.14 0", "%G %g %.3g %g", 1e-10, 100.0, 3.14159, 0.0),
        ROW("1.00000 3. 5e+10", "%#g %#.0f %.0e", 1.0, 3.0, 5e10),
        ROW("    -3.142|-3.1      |", "%10.3f|%-10.1f|", -3.14159, -3.14159),
        ROW("-000001.50 +1.0  2.0", "%010.2f %+.1f % .1f", -1.5, 1.0, 2.0),
        ROW("inf INF   nan -inf", "%f %F %5.1f %e", INFINITY, INFINITY, NAN, -INFINITY),
        ROW("0.000000e+00 -0.000000", "%e %f", 0.0, -0.0),
        ROW("0.10000000000000000555", "%.20f", 0.1),
        ROW("1.500000", "%Lf", 1.5L),
        ROW("0x1p+0 0x1.00p+0 0X1.8P+1", "%a %.2a %A", 1.0, 1.0, 3.0),
        ROW("1.0e+300", "%.1e", 1e300),
    });
    // 301 digits before the point, then the point and six decimals.
    EXPECT_EQ(301 + 7, Typed("%f", 1e300).GetLength());
}

// A negative width argument means left alignment in its absolute size, so -4 gives "7   ". A
// negative precision counts as not given, so 5 prints as "5".
TEST(StringFormat, StarWidthAndPrecision)
{
    Check({
        ROW("   42", "%*d", 5, 42),
        ROW("7   |7   |", "%-*d|%*d|", 4, 7, -4, 7),
        ROW("3.14 abc 5", "%.*f %.*s %.*d", 2, 3.14159, 3, "abcdef", -1, 5),
    });
}

// Date fields get their leading zeros from the precision, as in %.2d, and not from the zero flag.
TEST(StringFormat, FormatsOfTheProgram)
{
    Check({
        ROW("2026-03-07 09:05:01.042 ", "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d ", 2026, 3, 7, 9, 5, 1, 42),
        ROW("[MAJOR      ] ", "[%-11s] ", "MAJOR"),
        ROW("main            |", "%-16s|", "main"),
        ROW("AB:05:FF", "%02X%c%02X%c%02X", 0xab, ':', 5, ':', 0xff),
        ROW("12.05", "%d.%02d", 12, 5),
        ROW("Entry03", "%s%02d", "Entry", 3),
        ROW("90 Seconds (3)", "%d %s (%d)", 90, "Seconds", 3),
    });
}

// Translated texts serve as formats: one field cannot demand gigabytes.
TEST(StringFormat, FieldSizesAreBounded)
{
    // Width and precision are each capped at 65536, whether written in the format or passed
    // through a star.
    EXPECT_EQ(65536, Typed("%2147483647d", 1).GetLength());
    EXPECT_EQ(65536, Typed("%*s", 999999999, "x").GetLength());
    EXPECT_EQ(65536, Typed("%.99999999d", 1).GetLength());
    // The two extra characters are the "1" and the point; the cap applies to the decimals.
    EXPECT_EQ(65536 + 2, Typed("%.999999999f", 1.0).GetLength());
    // Longer than the cap, so a precision cut to 65536 would show as lost text.
    const std::string big(70000, 'y');
    EXPECT_EQ(70000, Typed("%.99999s", big.c_str()).GetLength()); // a text's precision only cuts it
}

// In standard C, %n stores a count through its pointer. Here it adds no text and leaves the target
// alone, on both paths.
TEST(StringFormat, PercentNWritesNothing)
{
    int written = 77;
    Check({ROW("ab", "a%nb", &written)});
    EXPECT_EQ(77, written);
}

// The typed path reads what was actually passed.
TEST(StringFormat, TypedArgumentsAreReadByTheirOwnType)
{
    const CString name("Talvane");
    char buffer[8] = "buf";
    enum Color
    {
        Red = 2
    };
    EXPECT_STREQ("Talvane/buf/2", Typed("%s/%s/%d", name, buffer, Red));
    // 5000000000 - 4294967296 = 705032704, the low 32 bits.
    EXPECT_STREQ("5 705032704", Typed("%I64d %d", 5, 5000000000LL)); // int widened, int64 cut to 32 bits
    // The value is converted to what the conversion asks for: 2.7 is cut to 2, and the int 3
    // becomes a double.
    EXPECT_STREQ("2 3.000000", Typed("%d %f", 2.7, 3));
    EXPECT_STREQ("wide narrow", Typed("%s %S", L"wide", "narrow"));
    // missing or unsuitable arguments read as zero or null
    EXPECT_STREQ("0 (null) (null)", Typed("%d %s %s", nullptr, 42));
    EXPECT_STREQ("", Typed(static_cast<const char*>(nullptr), 1));
}

// Arguments may point into the string being written, so the old text has to stay readable until
// the new text is complete.
TEST(StringFormat, FormatAppendsAndMayReadItself)
{
    CString s("abc");
    s.Format("%s-%s", s, s.Mid(1));
    EXPECT_STREQ("abc-bc", s);
    s.AppendFormat("+%d", 7);
    EXPECT_STREQ("abc-bc+7", s);
    // appending a long text read from the string itself (buffer grows meanwhile)
    CString big('x', 100);
    big.AppendFormat("%s", big);
    EXPECT_EQ(CString('x', 200), big);
    // The string is its own format here; it holds no percent sign and so comes out unchanged.
    s.Format(s);
    EXPECT_STREQ("abc-bc+7", s);
}

} // namespace
