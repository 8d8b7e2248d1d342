/*
 * Implements CString as byte text held in a std::string, m_s, with int lengths and indexes.
 * Positions out of range are clamped, ignored or answered with a neutral value such as '\0', -1 or
 * an empty string. Left, Right and SpanIncluding cut their result through Mid, and the trimming
 * overloads end in the two that take a character set. Case changes and wide text go through the
 * framework's code page helpers. GetBuffer opens the text for direct writing; ReleaseBuffer must
 * follow to set the length.
 */
#include "framework/String.h"

#include "framework/CodePage.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// strchr also finds the terminator, so '\0' is ruled out first; otherwise a NUL in the text would
// match every set.
bool InSet(char ch, const char* set)
{
    return ch != '\0' && set && std::strchr(set, ch) != nullptr;
}

} // namespace

#pragma push_macro("LoadString")
#undef LoadString

CString::CString(const char* text, int length)
{
    if (text && length > 0)
        m_s.assign(text, static_cast<std::size_t>(length));
}

CString::CString(char ch, int repeat)
{
    if (repeat > 0)
        m_s.assign(static_cast<std::size_t>(repeat), ch);
}

CString::CString(const wchar_t* text)
{
    if (text)
        m_s = framework::WideToCodePage(text, std::wcslen(text));
}

CString::CString(const wchar_t* text, int length)
{
    if (text && length > 0)
        m_s = framework::WideToCodePage(text, static_cast<std::size_t>(length));
}

CString& CString::operator=(const char* text)
{
    SetString(text);
    return *this;
}

CString& CString::operator=(const wchar_t* text)
{
    *this = CString(text);
    return *this;
}

CString& CString::operator=(char ch)
{
    m_s.assign(1, ch);
    return *this;
}

CString& CString::operator+=(const CString& text)
{
    m_s += text.m_s;
    return *this;
}

CString& CString::operator+=(const char* text)
{
    Append(text);
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_s += ch;
    return *this;
}

char CString::GetAt(int index) const
{
    return index >= 0 && index < GetLength() ? m_s[static_cast<std::size_t>(index)] : '\0';
}

void CString::SetAt(int index, char ch)
{
    if (index >= 0 && index < GetLength())
        m_s[static_cast<std::size_t>(index)] = ch;
}

void CString::SetString(const char* text)
{
    // The text may point into this string.
    if (!text)
        m_s.clear();
    else
        m_s = std::string(text);
}

void CString::SetString(const char* text, int length)
{
    if (!text || length <= 0)
        m_s.clear();
    else
        m_s = std::string(text, static_cast<std::size_t>(length));
}

void CString::Append(const char* text)
{
    if (text)
        m_s += std::string(text);
}

// The temporary is finished before m_s grows, so text may point into this string.
void CString::Append(const char* text, int length)
{
    if (text && length > 0)
        m_s += std::string(text, static_cast<std::size_t>(length));
}

int CString::Compare(const char* other) const
{
    const std::string_view b = other ? other : "";
    return Sign(std::string_view(m_s).compare(b));
}

int CString::CompareNoCase(const char* other) const
{
    const auto& cp = framework::SystemCodePage();
    auto a = reinterpret_cast<const unsigned char*>(m_s.c_str());
    auto b = reinterpret_cast<const unsigned char*>(other ? other : "");
    // A two-byte character compares as its two raw bytes.
    while (*a || *b) {
        // Both sides must hold a complete pair; the a[1] and b[1] tests keep the step of two from
        // passing the terminator. Otherwise one byte from each side is folded and compared.
        if (cp.lead[*a] && cp.lead[*b] && a[1] && b[1]) {
            if (a[0] != b[0])
                return a[0] < b[0] ? -1 : 1;
            if (a[1] != b[1])
                return a[1] < b[1] ? -1 : 1;
            a += 2;
            b += 2;
            continue;
        }
        unsigned char x = cp.lower[*a], y = cp.lower[*b];
        if (x != y)
            return x < y ? -1 : 1;
        ++a;
        ++b;
    }
    return 0;
}

// A negative start counts as 0 and must not enlarge the count: Mid(-2) of "abc" asks for 3
// characters.
CString CString::Mid(int first) const
{
    return Mid(first, GetLength() - std::max(first, 0));
}

CString CString::Mid(int first, int count) const
{
    const int len = GetLength();
    // first is clamped before it is used in the limit for count: Mid(3, 10) of "hello" gives count
    // 2 and "lo".
    first = std::clamp(first, 0, len);
    count = std::clamp(count, 0, len - first);
    return CString(
        std::string_view(m_s).substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Left(int count) const
{
    return Mid(0, count);
}

CString CString::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return Mid(GetLength() - count, count);
}

CString CString::SpanIncluding(const char* charSet) const
{
    int n = 0;
    while (n < GetLength() && InSet(m_s[static_cast<std::size_t>(n)], charSet))
        ++n;
    return Left(n);
}

// Runs of delimiters count as one, so a token is never empty. "a,,b" split at "," from 0 gives "a"
// with start 2, then "b" with start 5, then an empty string with start -1, which ends the walk.
// Pass start back unchanged between calls.
CString CString::Tokenize(const char* delimiters, int& start) const
{
    const int len = GetLength();
    if (start < 0 || start >= len) {
        start = -1;
        return CString();
    }
    if (!delimiters || !*delimiters) {
        // No delimiters: the rest is one token, and the walk ends after it.
        CString rest = Mid(start);
        start = len;
        return rest;
    }
    int from = start;
    while (from < len && InSet(m_s[static_cast<std::size_t>(from)], delimiters))
        ++from;
    if (from >= len) {
        start = -1;
        return CString();
    }
    int to = from;
    while (to < len && !InSet(m_s[static_cast<std::size_t>(to)], delimiters))
        ++to;
    start = to + 1;
    return Mid(from, to - from);
}

int CString::Find(char ch, int start) const
{
    if (start < 0 || start >= GetLength())
        return -1;
    auto pos = m_s.find(ch, static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const char* sub, int start) const
{
    // Unlike in the search for a character, start may equal the length, where an empty sub is
    // found.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    auto pos = m_s.find(sub, static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const
{
    auto pos = m_s.rfind(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(const char* charSet) const
{
    for (int i = 0; i < GetLength(); ++i)
        if (InSet(m_s[static_cast<std::size_t>(i)], charSet))
            return i;
    return -1;
}

CString& CString::MakeUpper()
{
    const auto& cp = framework::SystemCodePage();
    for (std::size_t i = 0; i < m_s.size(); ++i) {
        auto c = static_cast<unsigned char>(m_s[i]);
        // The second byte may have the value of a letter, and changing it would make a different
        // character. A lead byte at the very end has no partner and goes through the table.
        if (cp.lead[c] && i + 1 < m_s.size())
            ++i; // leave both bytes of a two-byte character alone
        else
            m_s[i] = static_cast<char>(cp.upper[c]);
    }
    return *this;
}

CString& CString::MakeLower()
{
    const auto& cp = framework::SystemCodePage();
    for (std::size_t i = 0; i < m_s.size(); ++i) {
        auto c = static_cast<unsigned char>(m_s[i]);
        if (cp.lead[c] && i + 1 < m_s.size())
            ++i;
        else
            m_s[i] = static_cast<char>(cp.lower[c]);
    }
    return *this;
}

int CString::Replace(char oldCh, char newCh)
{
    int n = 0;
    for (char& c : m_s)
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    return n;
}

int CString::Replace(const char* oldText, const char* newText)
{
    // An empty search text would match again and again without moving pos, so it is refused.
    if (!oldText || !*oldText)
        return 0;
    const std::string from(oldText), to(newText ? newText : "");
    std::string out;
    int n = 0;
    std::size_t pos = 0;
    // The search resumes behind the hit in the old text, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba" and a count of 1.
    for (;;) {
        std::size_t hit = m_s.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(m_s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
        ++n;
    }
    if (n > 0) {
        out.append(m_s, pos, std::string::npos);
        m_s.swap(out);
    }
    return n;
}

int CString::Remove(char ch)
{
    // std::remove moves the kept characters forward and returns their new end; the distance to the
    // old end is the count, taken before the erase.
    auto end = std::remove(m_s.begin(), m_s.end(), ch);
    int n = static_cast<int>(m_s.end() - end);
    m_s.erase(end, m_s.end());
    return n;
}

int CString::Insert(int index, char ch)
{
    index = std::clamp(index, 0, GetLength());
    m_s.insert(static_cast<std::size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text)
{
    index = std::clamp(index, 0, GetLength());
    if (text)
        m_s.insert(static_cast<std::size_t>(index), std::string(text));
    return GetLength();
}

int CString::Delete(int index, int count)
{
    // A negative index becomes 0 with count unchanged: Delete(-2, 3) on "hello" leaves "lo".
    index = std::max(index, 0);
    if (index < GetLength() && count > 0)
        m_s.erase(static_cast<std::size_t>(index),
                  static_cast<std::size_t>(std::min(count, GetLength() - index)));
    return GetLength();
}

CString& CString::Trim()
{
    // The right end goes first, so the erase at the front has fewer characters to move.
    return TrimRight().TrimLeft();
}

CString& CString::Trim(char ch)
{
    return TrimRight(ch).TrimLeft(ch);
}

CString& CString::Trim(const char* charSet)
{
    return TrimRight(charSet).TrimLeft(charSet);
}

CString& CString::TrimLeft()
{
    return TrimLeft(kWhiteSpace);
}

CString& CString::TrimLeft(char ch)
{
    const char set[2] = {ch, '\0'};
    return TrimLeft(set);
}

CString& CString::TrimLeft(const char* charSet)
{
    std::size_t n = 0;
    while (n < m_s.size() && InSet(m_s[n], charSet))
        ++n;
    m_s.erase(0, n);
    return *this;
}

CString& CString::TrimRight()
{
    return TrimRight(kWhiteSpace);
}

CString& CString::TrimRight(char ch)
{
    const char set[2] = {ch, '\0'};
    return TrimRight(set);
}

CString& CString::TrimRight(const char* charSet)
{
    std::size_t n = m_s.size();
    while (n > 0 && InSet(m_s[n - 1], charSet))
        --n;
    m_s.resize(n);
    return *this;
}

void CString::Truncate(int length)
{
    if (length >= 0 && length < GetLength())
        m_s.resize(static_cast<std::size_t>(length));
}

void CString::FormatV(const char* format, va_list args)
{
    // Built apart from m_s, because an argument may point into this string.
    std::string out;
    framework::AppendFormatList(out, format, args);
    m_s.swap(out);
}

char* CString::GetBuffer()
{
    return m_s.data();
}

char* CString::GetBuffer(int minLength)
{
    // Grows with NULs and never shrinks; until ReleaseBuffer, GetLength counts the padding. After
    // GetBuffer(260) and writing "hi" with its terminator, ReleaseBuffer(-1) sets the length to 2.
    if (minLength > GetLength())
        m_s.resize(static_cast<std::size_t>(minLength), '\0');
    return m_s.data();
}

char* CString::GetBufferSetLength(int length)
{
    m_s.resize(static_cast<std::size_t>(std::max(length, 0)), '\0');
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // strnlen stops at the current size if there is no NUL; the min below keeps a given length
    // from extending the string.
    if (newLength < 0)
        newLength = static_cast<int>(::strnlen(m_s.c_str(), m_s.size()));
    m_s.resize(static_cast<std::size_t>(std::min(newLength, GetLength())));
}

// The macro that windows.h defines under this name would rename the method, so it is lifted for
// this stretch and restored after it.
bool CString::LoadString(unsigned id)
{
    return LoadString(nullptr, id);
}

bool CString::LoadString(void* module, unsigned id)
{
    // Loaded aside, so a failure leaves the string as it was.
    std::string text;
    if (!framework::LoadResourceString(module, id, text))
        return false;
    m_s.swap(text);
    return true;
}

#pragma pop_macro("LoadString")

// Works on a copy of the left operand, so neither argument changes. In the overload with a pointer
// on the right, null adds nothing.
CString operator+(const CString& a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, const char* b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const char* a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, char b)
{
    CString r(a);
    r += b;
    return r;
}
