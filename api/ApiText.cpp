/*
 * Converts text between the system code page and the UTF-8 form of the API, and limits what is
 * read from and sent to clients. Outgoing text passes through wide characters to code points and
 * then to UTF-8; incoming text is first repaired and then decoded one sequence at a time, each
 * character going back to the code page on its own. The converting functions replace the caller's
 * string in place. Nothing is shared between calls.
 */
#include "api/ApiText.h"

#include "framework/CodePage.h"

#include <cstring>
#include <string_view>
#include <string>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Does no range check: Latin1ToUtf8 has already replaced surrogates and values above U+10FFFF. As
// an example, U+00E9 gives C3 (C0 | 3) and A9 (80 | 29).
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One character as the platform's wide text holds it (UTF-16 on Windows).
std::wstring WideOf(char32_t c)
{
    std::wstring w;
    // Splits into a surrogate pair where wchar_t has 16 bits: U+1F600 less 0x10000 is 0xF600,
    // which gives D83D and DE00.
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
        c -= 0x10000;
        w += static_cast<wchar_t>(0xD800 + (c >> 10));
        w += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
        w += static_cast<wchar_t>(c);
    }
    return w;
}

// Length of the well-formed UTF-8 sequence of two or more bytes at p (RFC 3629,
// section 4: no over-long forms, no surrogates, nothing above U+10FFFF), with
// its code point; 0 when the bytes at p are not one.
std::size_t MultiByteSequence(const unsigned char* p, std::size_t left, char32_t& c)
{
    // Read before the length is tested, so the caller must have at least one byte left.
    const unsigned char b = p[0];
    std::size_t n;
    // Narrowing the second byte rules out bad forms early: E0 below A0 and F0 below 90 would be
    // over-long, ED above 9F a surrogate, and F4 above 8F beyond U+10FFFF.
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off at the end of the text is not read past
    // it.
    if (left < n || p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    return n;
}

// The code page's bytes of one character; "?" when the code page has no exact
// form of it (a conversion that does not come back to the character).
std::string CodePageOf(char32_t c)
{
    const std::wstring wide = WideOf(c);
    std::string bytes = framework::WideToCodePage(wide.data(), wide.size());
    if (bytes.empty() || framework::CodePageToWide(bytes.data(), bytes.size()) != wide)
        return "?";
    return bytes;
}

} // namespace

void RepairDoubleUtf8(CString& text)
{
    // A twice encoded U+00E9 arrives as C3 83 C2 A9 and becomes C3 A9.
    text.Replace("\xC3\x83\xC2", "\xC3");
}

void Latin1ToUtf8(CString& text)
{
    const std::wstring wide = framework::CodePageToWide(text.GetString(), text.GetLength());
    std::string out;
    out.reserve(wide.size() * 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char32_t>(wide[i]);
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c < 0xE000) {
            const bool pair =
                c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000;
            if (pair) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i skips
                // the second half, which would otherwise be taken for a lone surrogate.
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    text = CString(std::string_view(out));
}

void Utf8ToLatin1(CString& text)
{
    // Must precede the decoding, which would take C3 83 and the C2 sequence after it for two
    // separate characters.
    RepairDoubleUtf8(text);
    const auto* p = reinterpret_cast<const unsigned char*>(text.GetString());
    const std::size_t size = static_cast<std::size_t>(text.GetLength());
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size;) {
        char32_t c = 0;
        const std::size_t n = p[i] >= 0x80 ? MultiByteSequence(p + i, size - i, c) : 0;
        // Covers ASCII as well as malformed bytes. Only one byte is consumed, so decoding can
        // resume at a valid sequence right behind a bad byte.
        if (n == 0) {
            out += static_cast<char>(p[i]);
            ++i;
        } else {
            out += CodePageOf(c);
            i += n;
        }
    }
    text = CString(std::string_view(out));
}

void EncodeApiText(CString& text)
{
    Latin1ToUtf8(text);
    text.Replace(' ', '&');
}

void DecodeApiText(CString& text)
{
    Utf8ToLatin1(text);
    text.Replace('&', ' ');
}

CString ReadApiText(const void* data, std::size_t size)
{
    if (!data || size == 0)
        return CString();
    const char* bytes = static_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, size);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : size;
    return CString(std::string_view(bytes, length));
}

CString BoundApiText(const char* text, std::size_t limit)
{
    const std::string_view whole(text != nullptr ? text : "");
    // Needed before limit - 1 below, which would wrap round to a huge size for 0.
    if (limit == 0)
        return CString();
    if (whole.size() + 1 <= limit)
        return CString(whole);
    std::string_view kept = whole.substr(0, limit - 1);
    // A list keeps its whole items: its separator must still follow them.
    const std::size_t list = whole.find(", ");
    if (list != std::string_view::npos) {
        // With a limit of 13, "USERS a, b, c" is first cut to the 12 characters "USERS a, b, " and
        // then at its last separator, leaving "USERS a, b". If no separator survives the first
        // cut, the text stays cut at the limit, even inside an item.
        const std::size_t last = kept.rfind(", ");
        if (last != std::string_view::npos)
            kept = kept.substr(0, last);
    }
    return CString(kept);
}
