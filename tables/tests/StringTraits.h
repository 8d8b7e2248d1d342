#pragma once
// Model-run traits of the string keys. Keys are drawn from a small alphabet
// with both cases of letters (and, for the zero-terminated keys, Windows-1252
// letters and signs whose folding matters), with lengths around the number of
// characters that take part in the digits, so prefixes, case twins, keys too
// long for their store and keys that agree in all their digits all occur.

#include "tables/MemDbsCombi.h"
#include "tables/MemDbsKey.h"
#include "tables/MemDbsSZ.h"
#include "tables/MemDbsString.h"
#include "tables/tests/ModelRun.h"

#include <string>
#include <utility>

inline std::string RandomText(IOpSource& src, const char* alphabet, int alphabetSize, int minLength,
                              int maxLength)
{
    const int length =
        minLength + static_cast<int>(src.Next(static_cast<std::uint32_t>(maxLength - minLength + 1)));
    std::string text;
    // A few shared stems make long common prefixes likely.
    static const char* const stems[] = {"", "Speaker", "speakers (", "LINE IN"};
    text = stems[src.Next(4)];
    while (static_cast<int>(text.size()) < length) {
        text += alphabet[src.Next(static_cast<std::uint32_t>(alphabetSize))];
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

inline std::string Printable(const std::string& text)
{
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "\"";
}

// CMemDbsSZ<N>: keys of up to N-1 characters; longer ones are refused.
template <int N> struct SZTraits
{
    using KeyClass = CMemDbsSZ<N>;
    using Value = std::string;
    using Order = std::string; // folded
    using DigitKey = std::string;
    using Part = std::string;

    struct Out
    {
        char buffer[N] = {};
        char* Ref() { return buffer; }
        std::string Get() const { return buffer; }
        void Set(const std::string& v) { std::memcpy(buffer, v.c_str(), v.size() + 1); }
    };

    static Value Random(IOpSource& src)
    {
        static const char alphabet[] = "aAbB_[@0\x01\xC4\xE4\xDF\xE0\xD7\xF7\x9F\xFF\x8A\x9A";
        return RandomText(src, alphabet, sizeof alphabet - 1, 0, N + 1);
    }
    static Order OrderOf(const Value& v)
    {
        std::string folded = v;
        for (char& ch : folded) {
            ch = static_cast<char>(KeyClass::Fold(ch));
        }
        return folded;
    }
    static DigitKey DigitsOf(const Value& v) { return OrderOf(v); }
    static Part PartOf(const Value& v) { return OrderOf(v); }
    static bool CanStore(const Value& v) { return v.size() < static_cast<std::size_t>(N); }
    static bool FitsOut(const Value& v) { return CanStore(v); }
    static const char* Arg(const Value& v) { return v.c_str(); }
    static bool Same(const Value& a, const Value& b) { return a == b; }
    static std::string Show(const Value& v) { return Printable(v); }
};

inline std::string FoldAscii(const std::string& v)
{
    std::string folded = v;
    for (char& ch : folded) {
        ch = static_cast<char>(CMemDbsString<1, 0>::Fold(ch));
    }
    return folded;
}

// CMemDbsString<N,0>: keys longer than N characters are taken as long as no
// other key agrees with them in the first N characters.
template <int N> struct StringTraits
{
    using KeyClass = CMemDbsString<N, 0>;
    using Value = std::string;
    using Order = std::string;
    using DigitKey = std::string; // the first N characters, folded
    using Part = std::string;     // the whole key, folded

    struct Out
    {
        CString value;
        CString& Ref() { return value; }
        std::string Get() const
        {
            return std::string(value.GetString(), static_cast<std::size_t>(value.GetLength()));
        }
        void Set(const std::string& v) { value = CString(v.c_str()); }
    };

    static Value Random(IOpSource& src)
    {
        static const char alphabet[] = "aAbBzZ_[@0 (\xC4\xE4";
        return RandomText(src, alphabet, sizeof alphabet - 1, 0, N + 3);
    }
    static Order OrderOf(const Value& v) { return FoldAscii(v); }
    static DigitKey DigitsOf(const Value& v) { return FoldAscii(v.substr(0, N)); }
    static Part PartOf(const Value& v) { return FoldAscii(v); }
    static bool CanStore(const Value&) { return true; }
    static bool FitsOut(const Value&) { return true; }
    static CString Arg(const Value& v) { return CString(v.c_str()); }
    static bool Same(const Value& a, const Value& b) { return a == b; }
    static std::string Show(const Value& v) { return Printable(v); }
};

// The contact lists' key: (user name, contact type).
template <int N> struct NameTypeTraits
{
    using Name = CMemDbsString<N, 0>;
    using KeyClass = CMemDbsCombi<Name, CMemDbsUInt>;
    using Value = CMemDbsCombiData<Name, CMemDbsUInt>;
    using Order = std::pair<std::string, unsigned int>;
    // A name cut off by its digits must not be shared by another name, whatever the types.
    using DigitKey = std::string;
    using Part = std::string;

    struct Out
    {
        Value value;
        Value& Ref() { return value; }
        Value Get() const { return value; }
        void Set(const Value& v) { value = v; }
    };

    static Value Random(IOpSource& src)
    {
        return Value(StringTraits<N>::Arg(StringTraits<N>::Random(src)), src.Next(3));
    }
    static Order OrderOf(const Value& v) { return {FoldAscii(v.first.GetString()), v.second}; }
    static DigitKey DigitsOf(const Value& v)
    {
        return FoldAscii(std::string(v.first.GetString()).substr(0, N));
    }
    static Part PartOf(const Value& v) { return FoldAscii(v.first.GetString()); }
    static bool CanStore(const Value&) { return true; }
    static bool FitsOut(const Value&) { return true; }
    static const Value& Arg(const Value& v) { return v; }
    static bool Same(const Value& a, const Value& b)
    {
        return std::string(a.first.GetString()) == b.first.GetString() && a.second == b.second;
    }
    static std::string Show(const Value& v)
    {
        std::string s = "(";
        s += Printable(v.first.GetString());
        s += ",";
        s += std::to_string(v.second);
        s += ")";
        return s;
    }
};
