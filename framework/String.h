#pragma once
// CString: the program's 8-bit string, text in the system code page.
//
// A value type (copies are independent), always zero-terminated, converting
// implicitly to `const char*` like the framework string the rest of the code is
// written against. Indexes and lengths are int; out-of-range arguments are
// clamped, never undefined.
//
// Format/AppendFormat take their arguments as a typed list, so a CString can be
// passed straight to "%s" and a size mismatch ("%I64d" given an int) reads the
// value that was passed instead of stray stack words. FormatV serves callers
// that hold a va_list. Both understand the Microsoft printf
// conversions and print the same on every platform (see StringFormat.cpp).

#include <compare>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#ifdef _WIN32
#include <tchar.h>
#else
#ifndef _T
#define _T(x) x
#endif
#endif

typedef char TCHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
typedef const wchar_t* LPCWSTR;

class CString;

namespace framework {

// One argument of a typed Format call.
struct FormatArg
{
    enum class Kind : unsigned char
    {
        Signed,
        Unsigned,
        Float,
        Text,
        WideText,
        Pointer,
    };
    Kind kind = Kind::Signed;
    union {
        long long i;
        unsigned long long u;
        long double f;
        const char* s;
        const wchar_t* ws;
        const void* p;
    };
    FormatArg() : i(0) {}
};

void AppendFormatArgs(std::string& out, const char* format, const FormatArg* args, std::size_t count);
void AppendFormatList(std::string& out, const char* format, va_list args);

template <typename T> FormatArg MakeFormatArg(const T& value)
{
    using D = std::decay_t<T>;
    FormatArg a;
    if constexpr (std::is_array_v<T>) {
        return MakeFormatArg(static_cast<const std::remove_extent_t<T>*>(value));
    } else if constexpr (std::is_same_v<D, bool>) {
        a.kind = FormatArg::Kind::Signed;
        a.i = value ? 1 : 0;
    } else if constexpr (std::is_enum_v<D>) {
        using U = std::underlying_type_t<D>;
        if constexpr (std::is_signed_v<U>) {
            a.kind = FormatArg::Kind::Signed;
            a.i = static_cast<long long>(value);
        } else {
            a.kind = FormatArg::Kind::Unsigned;
            a.u = static_cast<unsigned long long>(value);
        }
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = FormatArg::Kind::Signed;
        a.i = value;
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = FormatArg::Kind::Unsigned;
        a.u = value;
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = FormatArg::Kind::Float;
        a.f = value;
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        a.kind = FormatArg::Kind::Pointer;
        a.p = nullptr;
    } else if constexpr (std::is_same_v<D, const wchar_t*> || std::is_same_v<D, wchar_t*>) {
        a.kind = FormatArg::Kind::WideText;
        a.ws = value;
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                         std::is_same_v<D, const unsigned char*> || std::is_same_v<D, unsigned char*>) {
        a.kind = FormatArg::Kind::Text;
        a.s = reinterpret_cast<const char*>(value);
    } else if constexpr (std::is_pointer_v<D>) {
        a.kind = FormatArg::Kind::Pointer;
        a.p = reinterpret_cast<const void*>(value);
    } else if constexpr (std::is_convertible_v<const D&, const char*>) {
        // CString and anything else that offers its text as const char*
        a.kind = FormatArg::Kind::Text;
        a.s = static_cast<const char*>(value);
    } else {
        static_assert(sizeof(D) == 0, "Format: argument type has no printf conversion");
    }
    return a;
}

} // namespace framework

// windows.h maps LoadString to LoadStringA; both names are offered so that
// callers compile whichever header came first.
#pragma push_macro("LoadString")
#undef LoadString

class CString
{
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char* text) : m_s(text ? text : "") {}
    CString(const unsigned char* text) : CString(reinterpret_cast<const char*>(text)) {}
    CString(const char* text, int length);
    explicit CString(char ch, int repeat = 1);
    CString(const wchar_t* text);
    CString(const wchar_t* text, int length);
    explicit CString(std::string_view text) : m_s(text) {}

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);
    CString& operator=(const unsigned char* text) { return *this = reinterpret_cast<const char*>(text); }
    CString& operator=(const wchar_t* text);
    CString& operator=(char ch);

    CString& operator+=(const CString& text);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    // --- access
    operator const char*() const { return m_s.c_str(); }
    const char* GetString() const { return m_s.c_str(); }
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    // The character at index; 0 for an index outside the text.
    char GetAt(int index) const;
    char operator[](int index) const { return GetAt(index); }
    // Ignored for an index outside the text.
    void SetAt(int index, char ch);

    void SetString(const char* text);
    void SetString(const char* text, int length);
    void Append(const char* text);
    void Append(const char* text, int length);
    void Append(const CString& text) { m_s += text.m_s; }
    void AppendChar(char ch) { m_s += ch; }

    // --- comparison: ordinal on unsigned bytes; NoCase folds with the system
    // code page's lower-case mapping first. Results are -1, 0 or 1.
    int Compare(const char* other) const;
    int CompareNoCase(const char* other) const;
    int Collate(const char* other) const { return Compare(other); }
    int CollateNoCase(const char* other) const { return CompareNoCase(other); }

    // --- extraction
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* charSet) const;
    // Next token after skipping delimiters from `start`; `start` moves past the
    // token's delimiter, and becomes -1 with an empty result when no token is
    // left. Empty fields between delimiters are skipped, never returned.
    CString Tokenize(const char* delimiters, int& start) const;

    // --- searching: -1 when not found or when start lies outside the text
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* charSet) const;

    // --- changes; counts and new lengths are returned as documented per call
    CString& MakeUpper();
    CString& MakeLower();
    int Replace(char oldCh, char newCh);                   // number replaced
    int Replace(const char* oldText, const char* newText); // number replaced; 0 for empty oldText
    int Remove(char ch);                                   // number removed
    int Insert(int index, char ch);                        // new length
    int Insert(int index, const char* text);               // new length
    int Delete(int index, int count = 1);                  // new length
    CString& Trim();
    CString& Trim(char ch);
    CString& Trim(const char* charSet);
    CString& TrimLeft();
    CString& TrimLeft(char ch);
    CString& TrimLeft(const char* charSet);
    CString& TrimRight();
    CString& TrimRight(char ch);
    CString& TrimRight(const char* charSet);
    void Truncate(int length);

    // --- formatting
    // The arguments may point into this string itself.
    template <typename... Args> void Format(const char* format, const Args&... args)
    {
        std::string out;
        Build(out, format, args...);
        m_s.swap(out);
    }
    template <typename... Args> void AppendFormat(const char* format, const Args&... args)
    {
        std::string out;
        Build(out, format, args...);
        m_s += out;
    }
    // The format is a string resource of this program.
    template <typename... Args> bool Format(unsigned formatId, const Args&... args)
    {
        CString format;
        if (!format.LoadString(formatId))
            return false;
        Format(format.GetString(), args...);
        return true;
    }
    void FormatV(const char* format, va_list args);

    // --- buffer access: write at most minLength characters plus the zero,
    // then ReleaseBuffer (-1: up to the first zero).
    char* GetBuffer();
    char* GetBuffer(int minLength);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
    void FreeExtra() { m_s.shrink_to_fit(); }

    // --- resources: the string-table entry, converted to the system code page
    bool LoadString(unsigned id);
    bool LoadString(void* module, unsigned id);
    bool LoadStringA(unsigned id) { return LoadString(id); }
    bool LoadStringA(void* module, unsigned id) { return LoadString(module, id); }

    const std::string& str() const { return m_s; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b)
    {
        return a.m_s.compare(b.m_s) <=> 0;
    }
    friend std::strong_ordering operator<=>(const CString& a, const char* b) { return a.Compare(b) <=> 0; }

private:
    template <typename... Args> static void Build(std::string& out, const char* format, const Args&... args)
    {
        if constexpr (sizeof...(Args) == 0) {
            framework::AppendFormatArgs(out, format, nullptr, 0);
        } else {
            const framework::FormatArg list[] = {framework::MakeFormatArg(args)...};
            framework::AppendFormatArgs(out, format, list, sizeof...(Args));
        }
    }

    std::string m_s;
};

#pragma pop_macro("LoadString")

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);

template <> struct std::hash<CString>
{
    std::size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};
