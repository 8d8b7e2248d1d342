// The printf engine behind CString::Format and FormatV.
//
// Written here rather than handed to the C library because the program's
// formats use the Microsoft conversions (%I64d, %S for wide text, %p as bare
// upper-case digits) and must print the same in the Windows build and in the
// host build. Choices where C libraries differ: exponents have at least two
// digits ("1.5e+00"), infinities and NaNs print as "inf" and "nan" ("INF",
// "NAN" for upper-case conversions), a null string prints "(null)", %p prints
// 16 upper-case hexadecimal digits, "l" means 32 bits (as on Windows), %n
// writes nothing, and widths and the precisions of numbers stop at 65536. A
// conversion the engine does not know is copied as written.

#include "framework/String.h"

#include "framework/CodePage.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cctype>

namespace framework {
namespace {

// The size prefix of a conversion. It decides how wide an integer is after narrowing and, for a
// va_list, which C type is read. Values without a case of their own in the switches, such as Int32
// or Wide on an integer, are handled as 32 bits.
enum class Size
{
    None,
    Char,       // hh
    Short,      // h
    Long,       // l, 32 bits as on Windows
    LongLong,   // ll, I64, j
    Int32,      // I32
    Ptr,        // I, z, t: pointer width
    LongDouble, // L
    Wide,       // w
};

// One parsed conversion, filled by Run and read by the Emit functions. A precision of -1 means
// none was given, which differs from 0: "%.0f" prints no decimals, while "%f" prints six. The
// width is never negative, because a negative "*" width is turned into the left flag.
struct TFormatItem
{
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;
    Size size = Size::None;
    char conv = 0;
};

// At most one pointer is set, and it tells EmitText whether to convert from wide text. With both
// null, "(null)" is printed.
struct TextArg
{
    const char* s = nullptr;
    const wchar_t* ws = nullptr;
};

// Cuts the raw 64 bits to the size asked for, then extends the sign again. For example, 300
// (0x12C) read with "hh" keeps 0x2C and gives 44, and 4294967297 read by a plain "%d" gives 1.
long long NarrowSigned(unsigned long long raw, Size size)
{
    switch (size) {
    case Size::Char:
        return static_cast<signed char>(raw);
    case Size::Short:
        return static_cast<short>(raw);
    case Size::LongLong:
    case Size::Ptr:
        return static_cast<long long>(raw);
    default:
        return static_cast<int>(static_cast<unsigned int>(raw));
    }
}

// The unsigned counterpart: -1 arrives as all one bits and prints as 4294967295 with "%u", but as
// ff with "%hhx".
unsigned long long NarrowUnsigned(unsigned long long raw, Size size)
{
    switch (size) {
    case Size::Char:
        return static_cast<unsigned char>(raw);
    case Size::Short:
        return static_cast<unsigned short>(raw);
    case Size::LongLong:
    case Size::Ptr:
        return raw;
    default:
        return static_cast<unsigned int>(raw);
    }
}

// Arguments from a va_list, read with the C type that the size prefix names.
class ListSource
{
public:
    // Works on a copy, so the caller's list is not advanced by reading here and the caller still
    // ends its own. The copy needs exactly one va_end, which is why this class cannot be copied.
    explicit ListSource(va_list args) { va_copy(m_args, args); }
    ~ListSource() { va_end(m_args); }
    ListSource(const ListSource&) = delete;
    ListSource& operator=(const ListSource&) = delete;

    int Int() { return va_arg(m_args, int); }

    long long Signed(Size size)
    {
        switch (size) {
        case Size::Long:
            // The argument is fetched as the platform's own long, which may be 64 bits, so that
            // the list advances correctly; only then is it cut to 32 bits.
            return static_cast<int>(va_arg(m_args, long));
        case Size::LongLong:
            return va_arg(m_args, long long);
        case Size::Ptr:
            return va_arg(m_args, std::ptrdiff_t);
        default:
            // Variadic calls promote char and short to int, so an int has to be read even for "h"
            // and "hh" and narrowed afterwards.
            return NarrowSigned(static_cast<unsigned int>(va_arg(m_args, int)), size);
        }
    }

    unsigned long long Unsigned(Size size)
    {
        switch (size) {
        case Size::Long:
            return static_cast<unsigned int>(va_arg(m_args, unsigned long));
        case Size::LongLong:
            return va_arg(m_args, unsigned long long);
        case Size::Ptr:
            return va_arg(m_args, std::size_t);
        default:
            return NarrowUnsigned(va_arg(m_args, unsigned int), size);
        }
    }

    double Float(Size size)
    {
        // A long double must be fetched with its own type to keep the list in step, but it is
        // printed with the precision of a double. A float needs no case, since variadic calls
        // promote it to double.
        if (size == Size::LongDouble)
            return static_cast<double>(va_arg(m_args, long double));
        return va_arg(m_args, double);
    }

    TextArg Text(bool wide)
    {
        TextArg t;
        if (wide)
            t.ws = va_arg(m_args, const wchar_t*);
        else
            t.s = va_arg(m_args, const char*);
        return t;
    }

    const void* Pointer() { return va_arg(m_args, const void*); }

private:
    va_list m_args;
};

// Arguments of a typed call: each keeps the kind it was passed with, so a
// mismatched conversion reads the passed value, converted, and a missing
// argument reads as zero or null.
class ArraySource
{
public:
    ArraySource(const FormatArg* args, std::size_t count) : m_args(args), m_count(count) {}

    int Int() { return static_cast<int>(Signed(Size::None)); }

    long long Signed(Size size) { return NarrowSigned(Raw(), size); }
    unsigned long long Unsigned(Size size) { return NarrowUnsigned(Raw(), size); }

    double Float(Size)
    {
        const FormatArg* a = Next();
        if (!a)
            return 0;
        switch (a->kind) {
        case FormatArg::Kind::Float:
            return static_cast<double>(a->f);
        case FormatArg::Kind::Signed:
            return static_cast<double>(a->i);
        case FormatArg::Kind::Unsigned:
            return static_cast<double>(a->u);
        default:
            return 0;
        }
    }

    // The wide flag is ignored because the argument carries its own kind, so both "%s" and "%S"
    // print narrow or wide text correctly. A number passed here leaves both pointers null.
    TextArg Text(bool)
    {
        TextArg t;
        if (const FormatArg* a = Next()) {
            if (a->kind == FormatArg::Kind::Text)
                t.s = a->s;
            else if (a->kind == FormatArg::Kind::WideText)
                t.ws = a->ws;
        }
        return t;
    }

    const void* Pointer() { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(Raw())); }

private:
    // Once the arguments run out this keeps returning null without moving on, and the readers turn
    // that into zero or null.
    const FormatArg* Next() { return m_next < m_count ? &m_args[m_next++] : nullptr; }

    // Gives any kind of argument as 64 bits and uses it up; the callers narrow the result. Text
    // and pointers yield their address, which lets "%p" show where a string lies.
    unsigned long long Raw()
    {
        const FormatArg* a = Next();
        if (!a)
            return 0;
        switch (a->kind) {
        case FormatArg::Kind::Signed:
            return static_cast<unsigned long long>(a->i);
        case FormatArg::Kind::Unsigned:
            return a->u;
        case FormatArg::Kind::Float: {
            long double f = a->f;
            if (!(f == f) || f >= 9.3e18L || f <= -9.3e18L)
                return 0;
            // Going through the signed type keeps negative values valid, and the fraction is
            // dropped: 3.9 given to "%d" prints 3 and -3.9 prints -3.
            return static_cast<unsigned long long>(static_cast<long long>(f));
        }
        case FormatArg::Kind::Text:
            return reinterpret_cast<std::uintptr_t>(a->s);
        case FormatArg::Kind::WideText:
            return reinterpret_cast<std::uintptr_t>(a->ws);
        case FormatArg::Kind::Pointer:
            return reinterpret_cast<std::uintptr_t>(a->p);
        }
        return 0;
    }

    const FormatArg* m_args;
    std::size_t m_count;
    std::size_t m_next = 0;
};

// Writes sign/prefix, then the body, padded to the width.
void Emit(std::string& out, const TFormatItem& item, std::string_view prefix, std::string_view body,
          bool zeroPad)
{
    const std::size_t len = prefix.size() + body.size();
    // The width is compared before subtracting because the lengths are unsigned, and a field
    // longer than its width would wrap to a huge pad.
    const std::size_t pad = item.width > 0 && static_cast<std::size_t>(item.width) > len
                                ? static_cast<std::size_t>(item.width) - len
                                : 0;
    if (item.left) {
        out += prefix;
        out += body;
        out.append(pad, ' ');
    } else if (zeroPad) {
        // The zeros go between prefix and body so that the sign or "0x" stays in front: prefix
        // "-", body "42" and width 6 give "-00042", where spaces would give "   -42". The left
        // flag is tested first and so overrides zero padding.
        out += prefix;
        out.append(pad, '0');
        out += body;
    } else {
        out.append(pad, ' ');
        out += prefix;
        out += body;
    }
}

void EmitInteger(std::string& out, const TFormatItem& item, unsigned long long magnitude, bool negative)
{
    int base = 10;
    bool upper = false;
    switch (item.conv) {
    case 'o':
        base = 8;
        break;
    case 'x':
        base = 16;
        break;
    case 'X':
        base = 16;
        upper = true;
        break;
    default:
        break;
    }
    char digits[72];
    std::size_t n = 0;
    // As in C, the value 0 with an explicit precision of 0 produces no digits at all.
    if (!(magnitude == 0 && item.precision == 0)) {
        auto res = std::to_chars(digits, digits + sizeof digits, magnitude, base);
        n = static_cast<std::size_t>(res.ptr - digits);
        if (upper)
            for (std::size_t i = 0; i < n; ++i)
                digits[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(digits[i])));
    }
    std::string body;
    // An integer's precision is a minimum number of digits: "%.5d" of 42 gives "00042".
    if (item.precision > 0 && static_cast<std::size_t>(item.precision) > n)
        body.append(static_cast<std::size_t>(item.precision) - n, '0');
    body.append(digits, n);
    // For octal, "#" guarantees a leading zero without doubling one: 8 gives "010" and 0 stays
    // "0". It has to follow the precision zeros, which may already supply it.
    if (item.alt && base == 8 && (body.empty() || body[0] != '0'))
        body.insert(body.begin(), '0');

    std::string prefix;
    // Only the signed conversions show "+" or a space; "+" wins when both flags are set.
    const bool isSigned = item.conv == 'd' || item.conv == 'i';
    if (negative)
        prefix = "-";
    else if (isSigned && item.plus)
        prefix = "+";
    else if (isSigned && item.space)
        prefix = " ";
    if (item.alt && base == 16 && magnitude != 0)
        prefix += upper ? "0X" : "0x";
    // A given precision switches zero padding off, so "%08.3d" of 5 is "005" after five spaces.
    Emit(out, item, prefix, body, item.zero && !item.left && item.precision < 0);
}

// Decimal exponent of the value as scientific notation with `digits` after the point shows it.
int DecimalExponent(double v, int digits)
{
    // The exponent is taken from the rounded text rather than from a logarithm, because rounding
    // can raise it: 9.96 with one digit after the point becomes "1.0e+01", so the answer is 1, not
    // 0.
    std::string buf(static_cast<std::size_t>(digits) + 32, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, digits);
    const char* e = static_cast<const char*>(
        std::memchr(buf.data(), 'e', static_cast<std::size_t>(res.ptr - buf.data())));
    int exp = 0;
    // from_chars accepts a minus sign but not a plus, so a "+" is stepped over.
    if (e)
        std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp);
    return exp;
}

// The precision must not be negative; EmitFloat puts in the default first. The 400 spare
// characters cover the largest double in fixed notation, which has 309 digits before the point.
std::string ToChars(double v, std::chars_format fmt, int precision)
{
    std::string buf(static_cast<std::size_t>(precision) + 400, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt, precision);
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    return buf;
}

// Removes only zeros between the point and the exponent, and the point too if nothing is left
// after it: "1.500e+10" becomes "1.5e+10" and "2.000" becomes "2". Without a point the text is
// left alone, so the zeros of "100" survive.
void StripTrailingZeros(std::string& s)
{
    std::size_t point = s.find('.');
    if (point == std::string::npos)
        return;
    std::size_t exp = s.find_first_of("eEpP");
    std::size_t end = exp == std::string::npos ? s.size() : exp;
    std::size_t last = end;
    while (last > point + 1 && s[last - 1] == '0')
        --last;
    if (last == point + 1)
        last = point;
    s.erase(last, end - last);
}

void EmitFloat(std::string& out, const TFormatItem& item, double v)
{
    const char conv = item.conv;
    const bool upper = conv == 'F' || conv == 'E' || conv == 'G' || conv == 'A';
    std::string prefix;
    // signbit also catches negative zero, which prints as "-0.000000" and which a test for v < 0
    // would miss. A NaN never gets a minus.
    if (std::signbit(v) && !std::isnan(v))
        prefix = "-";
    else if (item.plus)
        prefix = "+";
    else if (item.space)
        prefix = " ";

    if (!std::isfinite(v)) {
        // Zero padding is turned off here, since zeros in front of "inf" or "nan" would make no
        // sense.
        Emit(out, item, prefix, std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"), false);
        return;
    }
    const double a = std::fabs(v);
    std::string body;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(conv)));
    if (lower == 'f') {
        body = ToChars(a, std::chars_format::fixed, item.precision < 0 ? 6 : item.precision);
    } else if (lower == 'e') {
        body = ToChars(a, std::chars_format::scientific, item.precision < 0 ? 6 : item.precision);
    } else if (lower == 'g') {
        // For "g" the precision counts significant digits, with 0 taken as 1, and the exponent x
        // picks the notation. With the default p = 6, 0.0001 has x = -4 and is printed fixed with
        // 9 decimals, then stripped to "0.0001"; 1234567 has x = 6, which is not below p, and
        // gives "1.23457e+06".
        int p = item.precision < 0 ? 6 : (item.precision == 0 ? 1 : item.precision);
        int x = a == 0 ? 0 : DecimalExponent(a, p - 1);
        if (p > x && x >= -4)
            body = ToChars(a, std::chars_format::fixed, p - 1 - x);
        else
            body = ToChars(a, std::chars_format::scientific, p - 1);
        if (!item.alt)
            StripTrailingZeros(body);
    } else { // 'a'
        if (item.precision < 0) {
            // Without a precision, to_chars writes the shortest hexadecimal form that still gives
            // the exact value.
            char buf[64];
            auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::hex);
            body.assign(buf, res.ptr);
        } else {
            body = ToChars(a, std::chars_format::hex, item.precision);
        }
        // to_chars leaves out "0x". Placing it in the prefix lets zero padding fall after it.
        prefix += "0x";
    }
    // The "#" flag demands a point even with no decimals, and it belongs before the exponent:
    // "1e+10" becomes "1.e+10".
    if (item.alt && body.find('.') == std::string::npos) {
        std::size_t exp = body.find_first_of("ep");
        body.insert(exp == std::string::npos ? body.size() : exp, 1, '.');
    }
    if (upper) {
        for (char& c : body)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : prefix)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Unlike for integers, a precision does not cancel zero padding: "%08.2f" of -3.14159 gives
    // "-0003.14".
    Emit(out, item, prefix, body, item.zero && !item.left);
}

void EmitText(std::string& out, const TFormatItem& item, TextArg t)
{
    std::string converted;
    std::string_view text;
    if (t.ws) {
        // The precision is applied after conversion, so it counts bytes of the code page, not wide
        // characters. The view in text points into converted, which must therefore live until Emit
        // has run.
        converted = WideToCodePage(t.ws, std::wcslen(t.ws));
        text = converted;
        if (item.precision >= 0 && text.size() > static_cast<std::size_t>(item.precision)) {
            // Cut on a character boundary of the code page.
            const auto& cp = SystemCodePage();
            std::size_t keep = 0;
            while (keep < text.size()) {
                // A lead byte takes its second byte along. With precision 3 and two double-byte
                // characters, keep goes to 2 and the next step would reach 4, so 2 bytes are
                // printed.
                std::size_t step = cp.lead[static_cast<unsigned char>(text[keep])] ? 2 : 1;
                if (keep + step > static_cast<std::size_t>(item.precision))
                    break;
                keep += step;
            }
            text = text.substr(0, keep);
        }
    } else {
        const char* s = t.s ? t.s : "(null)";
        // strnlen stops at the precision, so text passed with a large enough limit, as in "%.4s"
        // for a 4-byte field, needs no terminating zero.
        std::size_t n =
            item.precision >= 0 ? ::strnlen(s, static_cast<std::size_t>(item.precision)) : std::strlen(s);
        text = std::string_view(s, n);
    }
    Emit(out, item, {}, text, false);
}

// Formats can come from translation files: a width, or a precision of a
// number, that would make one field larger than this is taken as this.
constexpr int kMaxField = 65536;

// Parses digits, saturating instead of overflowing.
int ReadNumber(const char*& p)
{
    int v = 0;
    while (*p >= '0' && *p <= '9') {
        // Pinned to INT_MAX once another digit might overflow. The remaining digits are still
        // consumed, or they would be taken for the conversion letter.
        v = v > (INT_MAX - 9) / 10 ? INT_MAX : v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

// Walks the format once and pulls arguments from the source strictly in order: a "*" width, a "*"
// precision, then the value. Both sources offer the same reading methods, so one parser serves
// typed calls and va_lists. A null format adds nothing.
template <typename Source> void Run(std::string& out, const char* format, Source& src)
{
    if (!format)
        return;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const char* q = std::strchr(p, '%');
            std::size_t n = q ? static_cast<std::size_t>(q - p) : std::strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        // Remembers the percent sign so that an unknown conversion can be copied out whole.
        const char* start = p++;
        TFormatItem item;
        for (;; ++p) {
            if (*p == '-')
                item.left = true;
            else if (*p == '+')
                item.plus = true;
            else if (*p == ' ')
                item.space = true;
            else if (*p == '#')
                item.alt = true;
            else if (*p == '0')
                item.zero = true;
            else
                break;
        }
        if (*p == '*') {
            ++p;
            int w = src.Int();
            if (w < 0) {
                item.left = true;
                // INT_MIN has no positive counterpart in int, so negating it would overflow.
                w = w == INT_MIN ? INT_MAX : -w;
            }
            item.width = w;
        } else {
            item.width = ReadNumber(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int prec = src.Int();
                // A negative "*" precision counts as not given, as in C.
                item.precision = prec < 0 ? -1 : prec;
            } else {
                // A point without digits reads as 0, so "%.f" prints no decimals.
                item.precision = ReadNumber(p);
            }
        }
        switch (*p) {
        case 'h':
            ++p;
            item.size = Size::Short;
            if (*p == 'h') {
                ++p;
                item.size = Size::Char;
            }
            break;
        case 'l':
            ++p;
            item.size = Size::Long;
            if (*p == 'l') {
                ++p;
                item.size = Size::LongLong;
            }
            break;
        case 'I':
            ++p;
            // p[1] is looked at only when p[0] matched, so a format ending right after "I" is not
            // read past its zero.
            if (p[0] == '6' && p[1] == '4') {
                p += 2;
                item.size = Size::LongLong;
            } else if (p[0] == '3' && p[1] == '2') {
                p += 2;
                item.size = Size::Int32;
            } else {
                item.size = Size::Ptr;
            }
            break;
        case 'j':
            ++p;
            item.size = Size::LongLong;
            break;
        case 'z':
        case 't':
            ++p;
            item.size = Size::Ptr;
            break;
        case 'L':
            ++p;
            item.size = Size::LongDouble;
            break;
        case 'w':
            ++p;
            item.size = Size::Wide;
            break;
        default:
            break;
        }
        item.conv = *p;
        // At the end of the format p stays on the zero so that the loop stops. A lone "%" at the
        // end, as in "50%", then reaches the default case and is copied as written.
        if (*p)
            ++p;
        item.width = (std::min)(item.width, kMaxField);
        if (item.conv != 's' && item.conv != 'S') // a text's precision only cuts it
            item.precision = (std::min)(item.precision, kMaxField);
        const bool wideSize = item.size == Size::Long || item.size == Size::Wide;
        switch (item.conv) {
        case '%':
            out += '%';
            break;
        case 'd':
        case 'i': {
            long long v = src.Signed(item.size);
            // Negating in unsigned arithmetic also works for the lowest long long, whose magnitude
            // does not fit the signed type.
            unsigned long long mag =
                v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            EmitInteger(out, item, mag, v < 0);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            EmitInteger(out, item, src.Unsigned(item.size), false);
            break;
        case 'p': {
            auto v = reinterpret_cast<std::uintptr_t>(src.Pointer());
            char hex[2 * sizeof(void*)];
            auto res = std::to_chars(hex, hex + sizeof hex, v, 16);
            // to_chars drops leading zeros, so they are put back to reach two digits per pointer
            // byte.
            std::string digits(sizeof hex - static_cast<std::size_t>(res.ptr - hex), '0');
            digits.append(hex, res.ptr);
            for (char& c : digits)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            Emit(out, item, {}, digits, false);
            break;
        }
        case 'c':
        case 'C': {
            // "h" forces narrow text whichever letter follows; otherwise the capital letter, "l"
            // or "w" selects wide. For a va_list this decides which pointer type "%s" reads, so it
            // must match what the caller passed.
            const bool wide = item.size == Size::Short ? false : (item.conv == 'C' || wideSize);
            int v = src.Int();
            std::string ch;
            if (wide) {
                wchar_t w = static_cast<wchar_t>(v);
                // One wide character can become more than one byte, hence a string rather than a
                // char.
                ch = WideToCodePage(&w, 1);
            } else {
                ch.assign(1, static_cast<char>(v));
            }
            Emit(out, item, {}, ch, false);
            break;
        }
        case 's':
        case 'S': {
            const bool wide = item.size == Size::Short ? false : (item.conv == 'S' || wideSize);
            EmitText(out, item, src.Text(wide));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            EmitFloat(out, item, src.Float(item.size));
            break;
        case 'n':
            // The argument is still taken, so that the conversions after it read the right ones.
            src.Pointer(); // never written: a format must not store through an argument
            break;
        default:
            out.append(start, static_cast<std::size_t>(p - start));
            break;
        }
    }
}

} // namespace

// Adds to out without clearing it. No text argument may point into out itself, since appending can
// move its buffer.
void AppendFormatArgs(std::string& out, const char* format, const FormatArg* args, std::size_t count)
{
    ArraySource src(args, count);
    Run(out, format, src);
}

// The arguments must have the types the format names, because a va_list carries no record of them.
void AppendFormatList(std::string& out, const char* format, va_list args)
{
    ListSource src(args);
    Run(out, format, src);
}

} // namespace framework
