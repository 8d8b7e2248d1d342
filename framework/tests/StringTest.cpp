/*
 * Checks CString and CStringArray through small tables and worked sequences: extracting,
 * searching, comparing, editing, direct buffer access and growth. Much of it concerns the edges,
 * where an index or count outside the text is clamped, ignored or answered with an empty result.
 * Some sequences edit one object step by step, so their expected values depend on the order of the
 * calls. Rows that need Windows-1252 are skipped when Western says the code page is another.
 */
#include "framework/String.h"
#include "framework/StringArray.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Rows with characters above 127 hold for Windows-1252, the host build's code
// page and that of a Western European system.
bool Western()
{
#ifdef _WIN32
    return GetACP() == 1252;
#else
    return true;
#endif
}

// A negative start counts as 0 and leaves the count alone, so Mid(-2, 3) is "abc" and not "a". A
// count past the end is cut, and a negative one gives an empty text.
TEST(StringExtract, MidLeftRightClampToTheText)
{
    const CString s("abcdef");
    struct Case
    {
        int first, count;
        const char* mid;
    } mids[] = {
        {0, 3, "abc"}, {2, 2, "cd"}, {4, 10, "ef"}, {-2, 3, "abc"}, {6, 1, ""}, {9, 1, ""}, {2, -1, ""},
    };
    for (const auto& c : mids)
        EXPECT_STREQ(c.mid, s.Mid(c.first, c.count)) << c.first << "," << c.count;
    EXPECT_STREQ("def", s.Mid(3));
    EXPECT_STREQ("", s.Mid(7));
    EXPECT_STREQ("abcdef", s.Mid(-1));
    struct Side
    {
        int n;
        const char *left, *right;
    } sides[] = {
        {0, "", ""}, {2, "ab", "ef"}, {6, "abcdef", "abcdef"}, {9, "abcdef", "abcdef"}, {-1, "", ""}};
    for (const auto& c : sides) {
        EXPECT_STREQ(c.left, s.Left(c.n)) << c.n;
        EXPECT_STREQ(c.right, s.Right(c.n)) << c.n;
    }
    // Takes the leading run of characters from the set and stops at the first other one, here '1'.
    EXPECT_STREQ("ab", CString("ab12cd").SpanIncluding("abc"));
    // The index equal to the length, and a negative one, read as the terminator.
    EXPECT_EQ('\0', s.GetAt(6));
    EXPECT_EQ('\0', s[-1]);
    EXPECT_EQ('c', s[2]);
}

TEST(StringExtract, TokenizeSkipsEmptyFields)
{
    struct Case
    {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,,b", ",", {"a", "b"}},
        {",,a,b,,", ",", {"a", "b"}},
        {"key=value; other = x", ";= ", {"key", "value", "other", "x"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"single", ",", {"single"}},
        {"a b", "", {"a b"}}, // no delimiters: the rest is one token
    };
    for (const auto& c : cases) {
        const CString text(c.text);
        std::vector<std::string> got;
        int pos = 0;
        // The bound keeps a Tokenize that never reports the end from hanging the test; the check
        // on pos then fails instead.
        for (int guard = 0; guard < 20; ++guard) {
            CString token = text.Tokenize(c.delimiters, pos);
            // -1 comes only with the call that finds no token, not with the last token. "a,b,c"
            // therefore takes four calls, and the token of the fourth is not kept.
            if (pos == -1) {
                EXPECT_TRUE(token.IsEmpty());
                break;
            }
            got.push_back(token.GetString());
        }
        EXPECT_EQ(-1, pos) << c.text;
        EXPECT_EQ(c.tokens, got) << '"' << c.text << "\" by \"" << c.delimiters << '"';
    }
    // the position moves past the delimiter that ended the token
    int pos = 0;
    EXPECT_STREQ("ab", CString("ab;cd").Tokenize(";", pos));
    EXPECT_EQ(3, pos);
    // A start beyond the text ends the search at once.
    pos = 17;
    EXPECT_STREQ("", CString("ab").Tokenize(";", pos));
    EXPECT_EQ(-1, pos);
}

// An empty text is found where the search starts, even at 5, the length. A start past the length
// or below 0 finds nothing.
TEST(StringSearch, FindAndReverseFind)
{
    const CString s("a.b.c");
    struct Case
    {
        const char* sub;
        int start, at;
    } subs[] = {{".", 0, 1}, {".", 2, 3}, {"b.c", 0, 2}, {"x", 0, -1},
                {"", 0, 0},  {"", 5, 5},  {".", 6, -1},  {".", -1, -1}};
    for (const auto& c : subs)
        EXPECT_EQ(c.at, s.Find(c.sub, c.start)) << c.sub << " from " << c.start;
    EXPECT_EQ(3, s.Find('.', 2));
    EXPECT_EQ(-1, s.Find('.', 5));
    EXPECT_EQ(-1, s.Find('.', -3));
    EXPECT_EQ(3, s.ReverseFind('.'));
    EXPECT_EQ(-1, s.ReverseFind('x'));
    // Returns the first place that holds any character of the set: the '.' at 1 comes before the
    // 'c' at 4.
    EXPECT_EQ(1, s.FindOneOf(".c"));
    EXPECT_EQ(-1, s.FindOneOf("xyz"));
}

TEST(StringCase, CompareNoCaseFoldsToLowerCase)
{
    struct Case
    {
        const char *a, *b;
        int sign;
        bool western; // needs Windows-1252
    } cases[] = {
        {"Hello", "hELLO", 0, false},
        {"abc", "abd", -1, false},
        {"ab", "AB c", -1, false}, // a prefix sorts first
        {"_", "a", -1, false},     // folded to lower case: '_' (5F) < 'a' (61)
        {"[", "A", -1, false},     // 'A' folds to 'a' (61), above '[' (5B)
        {"", "", 0, false},
        {"FILEVERSION=", "fileversion=", 0, false},
        {"\xC9t\xE9", "\xE9T\xC9", 0, true}, // E acute both cases
        {"\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF", 0, true},
        {"\xD7", "\xF7", -1, true}, // multiplication and division signs are not a case pair
        {"\xDF", "SS", 1, true},    // sharp s stays itself
        {"\xE9", "z", 1, true},     // bytes compare unsigned
    };
    for (const auto& c : cases) {
        if (c.western && !Western())
            continue;
        EXPECT_EQ(c.sign, CString(c.a).CompareNoCase(c.b)) << c.a << " / " << c.b;
        // Swapping the sides must flip the sign. The results are compared for equality, so they
        // have to be exactly -1, 0 or 1.
        EXPECT_EQ(-c.sign, CString(c.b).CompareNoCase(c.a)) << c.b << " / " << c.a;
    }
}

// FF has its upper case at 9F, far from the usual distance of 20 hex. DF and B5 have no upper case
// within Windows-1252 and stay as they are.
TEST(StringCase, MakeUpperAndLower)
{
    struct Case
    {
        const char *text, *upper, *lower;
        bool western;
    } cases[] = {
        {"Mixed Case 123_!", "MIXED CASE 123_!", "mixed case 123_!", false},
        {"\xE9t\xC9 \x9A\xFF \xDF\xB5", "\xC9T\xC9 \x8A\x9F \xDF\xB5", "\xE9t\xE9 \x9A\xFF \xDF\xB5", true},
    };
    for (const auto& c : cases) {
        if (c.western && !Western())
            continue;
        CString up(c.text), low(c.text);
        EXPECT_STREQ(c.upper, up.MakeUpper());
        EXPECT_STREQ(c.lower, low.MakeLower());
    }
}

TEST(StringCompare, OrdinalOnUnsignedBytes)
{
    EXPECT_EQ(0, CString("abc").Compare("abc"));
    EXPECT_EQ(-1, CString("ABC").Compare("abc"));
    // As a signed char E9 is negative and would sort before 'z'.
    EXPECT_EQ(1, CString("\xE9").Compare("z"));
    EXPECT_EQ(1, CString("abc").Compare(nullptr));
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_TRUE(CString("a") < "ab");
    EXPECT_TRUE("Z" < CString("a"));
    EXPECT_TRUE(CString("x") == "x");
    EXPECT_TRUE("x" == CString("x"));
    EXPECT_TRUE(CString("x") != CString("X"));
    // The map orders its keys by operator<, so E9 comes last here as well.
    std::map<CString, int> m{{"b", 2}, {"a", 1}, {"\xE9", 3}};
    EXPECT_STREQ("a", m.begin()->first);
    EXPECT_STREQ("\xE9", m.rbegin()->first);
}

// Replace goes on after the text it put in, so "b" to "bb" ends after one change, and matches do
// not overlap: "aaaa" holds "aa" twice. An empty search text matches nothing, and a null
// replacement deletes.
TEST(StringEdit, ReplaceRemoveInsertDelete)
{
    struct Case
    {
        const char* text;
        const char *from, *to;
        int count;
        const char* result;
    } replaces[] = {
        {"a<BR>b<BR>", "<BR>", "\n", 2, "a\nb\n"},
        {"aaaa", "aa", "b", 2, "bb"},
        {"abc", "", "x", 0, "abc"},
        {"abc", "b", nullptr, 1, "ac"},
        {"abc", "x", "y", 0, "abc"},
        {"ab", "b", "bb", 1, "abb"},
    };
    for (const auto& c : replaces) {
        CString s(c.text);
        EXPECT_EQ(c.count, s.Replace(c.from, c.to)) << c.text;
        EXPECT_STREQ(c.result, s) << c.text;
    }
    CString s("a*b*c");
    EXPECT_EQ(2, s.Replace('*', '@'));
    EXPECT_STREQ("a@b@c", s);
    EXPECT_EQ(2, s.Remove('@'));
    EXPECT_STREQ("abc", s);
    // Insert returns the new length and clamps the index: 99 appends and -5 puts the text in
    // front, so "abc" grows to "^a-bc!!".
    EXPECT_EQ(4, s.Insert(1, '-'));
    EXPECT_EQ(6, s.Insert(99, "!!"));
    EXPECT_EQ(7, s.Insert(-5, "^"));
    EXPECT_STREQ("^a-bc!!", s);
    // Delete also returns the new length. The count is cut at the end, so this removes "!!"; the
    // -1 below acts as index 0 and removes "^". An index past the end or a count of 0 changes
    // nothing.
    EXPECT_EQ(5, s.Delete(5, 10));
    EXPECT_EQ(4, s.Delete(-1));
    EXPECT_EQ(4, s.Delete(9, 1));
    EXPECT_EQ(4, s.Delete(1, 0));
    EXPECT_STREQ("a-bc", s);
}

TEST(StringEdit, Trim)
{
    struct Case
    {
        const char* text;
        const char *both, *left, *right;
    } cases[] = {
        {" \t\r\nab c \n", "ab c", "ab c \n", " \t\r\nab c"},
        {"   ", "", "", ""},
        {"x", "x", "x", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.both, CString(c.text).Trim());
        EXPECT_STREQ(c.left, CString(c.text).TrimLeft());
        EXPECT_STREQ(c.right, CString(c.text).TrimRight());
    }
    // The argument is a set of characters, not a text to match, and only the ends are trimmed: the
    // inner ", " stays.
    EXPECT_STREQ("a, b", CString(", ,a, b,,").Trim(", "));
    EXPECT_STREQ("ab//", CString("//ab//").TrimLeft('/'));
}

TEST(StringBuffer, GetBufferAndRelease)
{
    CString s("abc");
    char* p = s.GetBuffer(10);
    // GetBuffer(10) gives room for ten characters and a terminator, hence the 11.
    std::snprintf(p, 11, "%s", "0123456789");
    s.ReleaseBuffer();
    EXPECT_STREQ("0123456789", s);
    p = s.GetBuffer(20);
    p[2] = '\0';
    // Without an argument the length is measured up to the first null, so the one written at index
    // 2 shortens the text to "01".
    s.ReleaseBuffer();
    EXPECT_EQ(2, s.GetLength());
    p = s.GetBufferSetLength(4);
    p[2] = 'x';
    p[3] = 'y';
    // A given length is taken instead of being measured, which drops the 'y' at index 3.
    s.ReleaseBuffer(3);
    EXPECT_STREQ("01x", s);
    s.GetBuffer();
    // A length beyond the buffer does not stretch the text.
    s.ReleaseBuffer(99);
    EXPECT_STREQ("01x", s);
}

TEST(StringBasics, ConstructAssignConcatenate)
{
    EXPECT_STREQ("", CString(static_cast<const char*>(nullptr)));
    EXPECT_STREQ("ab", CString("abc", 2));
    EXPECT_STREQ("---", CString('-', 3));
    EXPECT_STREQ("abc", CString(L"abc"));
    if (Western()) {
        EXPECT_STREQ("caf\xE9 \x80 ?", CString(L"caf\u00e9 \u20ac \u4e2d"));
    }
    CString s = "x";
    s += 'y';
    s += CString("z");
    s += L"w";
    EXPECT_STREQ("xyzw", s);
    EXPECT_STREQ("<xyzw>", "<" + s + '>');
    s = 'q';
    EXPECT_STREQ("q", s);
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    const char* p = s; // converts implicitly, never null
    EXPECT_STREQ("", p);
    s = "abc";
    s.SetAt(1, 'B');
    // An index past the end is ignored.
    s.SetAt(7, 'Z');
    EXPECT_STREQ("aBc", s);
    // The source lies inside the string's own buffer, so it must not be lost or overwritten before
    // it is copied.
    s.SetString(s.GetString() + 1);
    EXPECT_STREQ("Bc", s);
    s.Truncate(1);
    EXPECT_STREQ("B", s);
}

TEST(StringArray, AddInsertRemove)
{
    CStringArray a;
    EXPECT_EQ(0, a.Add("one"));
    EXPECT_EQ(1, a.Add("three"));
    a.InsertAt(1, "two");
    // The array holds three items, so indexes 3 and 4 are filled with empty strings and the size
    // becomes 6.
    a.InsertAt(5, "six"); // grows with empty strings
    ASSERT_EQ(6, a.GetSize());
    EXPECT_STREQ("two", a[1]);
    EXPECT_STREQ("", a.GetAt(3));
    EXPECT_STREQ("six", a.GetAt(5));
    // The count is cut at the end: 3 to 5 go and three items remain.
    a.RemoveAt(3, 99);
    EXPECT_EQ(3, a.GetSize());
    // Past the end, RemoveAt and SetAt do nothing and GetAt returns an empty text.
    a.RemoveAt(7);
    a.SetAt(9, "ignored");
    EXPECT_STREQ("", a.GetAt(9));
    EXPECT_EQ(2, a.GetUpperBound());
    // Unlike SetAt this extends the array: index 4 on three items gives a size of 5.
    a.SetAtGrow(4, "five");
    EXPECT_EQ(5, a.GetSize());
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

} // namespace
