// The contact files as other programs write them: the encodings of a whole
// file, and vCards of address books and phones (vCard 2.1, RFC 2426, RFC
// 6350), read into the record the program's own dialect fills.
#include "contacts/ContactFileCodec.h"

#include "contacts/CountryTables.h"
#include "framework/CodePage.h"

#include <cstdint>
#include <string>

namespace {

constexpr int kYearUnset = 1900;

enum ENumberKind
{
    kKindNone = 0,
    kKindHome = 1,
    kKindWork = 2,
    kKindMobile = 3,
    kKindFax = 5,
};

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameNoCase(text.substr(0, prefix.size()), prefix);
}

void AppendCodePoint(std::wstring& wide, char32_t code)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (code >= 0x10000) {
            code -= 0x10000;
            wide.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
            return;
        }
    }
    wide.push_back(static_cast<wchar_t>(code));
}

// Strict UTF-8 (no overlong forms, no surrogates); false for any other bytes.
bool DecodeUtf8(std::string_view text, std::wstring& wide)
{
    wide.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        AppendCodePoint(wide, code);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

bool HasHighBytes(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

std::string CodePageFromWide(const std::wstring& wide)
{
    return framework::WideToCodePage(wide.data(), wide.size());
}

// UTF-16 of either byte order, surrogate pairs joined; a lone surrogate
// becomes U+FFFD.
std::string CodePageFromUtf16(std::string_view bytes, bool bigEndian)
{
    std::wstring wide;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        const char32_t unit = bigEndian ? (a << 8 | b) : (b << 8 | a);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[i + 2]);
            const auto d = static_cast<unsigned char>(bytes[i + 3]);
            const char32_t low = bigEndian ? (c << 8 | d) : (d << 8 | c);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendCodePoint(wide, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendCodePoint(wide, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    return CodePageFromWide(wide);
}

// --- one property line --------------------------------------------------------------

struct TProperty
{
    std::string name;                                        // upper case, without its group
    std::vector<std::pair<std::string, std::string>> params; // (upper-case name, value)
    std::string value;                                       // as written

    bool Has(std::string_view key, std::string_view value) const
    {
        for (const auto& [name, values] : params) {
            if (name != key) {
                continue;
            }
            // TYPE=work,fax: each of the values counts.
            std::size_t start = 0;
            while (start <= values.size()) {
                std::size_t comma = values.find(',', start);
                if (comma == std::string::npos) {
                    comma = values.size();
                }
                if (SameNoCase(std::string_view(values).substr(start, comma - start), value)) {
                    return true;
                }
                start = comma + 1;
            }
        }
        return false;
    }
    std::string Param(std::string_view key) const
    {
        for (const auto& [name, value] : params) {
            if (name == key) {
                return value;
            }
        }
        return std::string();
    }
};

// "item1.TEL;TYPE=\"work,voice\";pref:value": parameters bare (vCard 2.1)
// count as types; quotes around a parameter value go.
bool ParseProperty(const CString& line, TProperty* property)
{
    const std::string_view text(line.GetString(), static_cast<std::size_t>(line.GetLength()));
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos) {
        return false;
    }
    property->value = std::string(text.substr(colon + 1));
    std::vector<std::string> parts(1);
    quoted = false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    std::string name = parts[0];
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name = name.substr(dot + 1);
    }
    for (char& c : name) {
        c = Upper(c);
    }
    property->name = name;
    property->params.clear();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t equals = parts[i].find('=');
        std::string key = equals == std::string::npos ? "TYPE" : parts[i].substr(0, equals);
        for (char& c : key) {
            c = Upper(c);
        }
        std::string value = equals == std::string::npos ? parts[i] : parts[i].substr(equals + 1);
        // vCard 2.1 names its encoding and charset bare as well.
        if (equals == std::string::npos &&
            (SameNoCase(value, "QUOTED-PRINTABLE") || SameNoCase(value, "BASE64"))) {
            key = "ENCODING";
        }
        property->params.emplace_back(key, value);
    }
    return true;
}

int HexDigit(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
}

std::string DecodeQuotedPrintable(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high << 4 | low));
                i += 2;
                continue;
            }
            if (i + 1 == text.size()) {
                break; // a soft line break left at the end
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The value's bytes in the code page: quoted-printable decoded, then the
// charset named (or UTF-8, when the bytes are that) converted.
bool DecodeValue(const TProperty& property, std::string* text)
{
    const std::string encoding = property.Param("ENCODING");
    if (SameNoCase(encoding, "B") || SameNoCase(encoding, "BASE64")) {
        return false; // a picture or a key: nothing of ours
    }
    std::string bytes =
        SameNoCase(encoding, "QUOTED-PRINTABLE") ? DecodeQuotedPrintable(property.value) : property.value;
    const std::string charset = property.Param("CHARSET");
    std::wstring wide;
    if (SameNoCase(charset, "ISO-8859-1") || SameNoCase(charset, "LATIN1")) {
        for (const char c : bytes) {
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        }
        bytes = CodePageFromWide(wide);
    } else if ((charset.empty() || SameNoCase(charset, "UTF-8")) && HasHighBytes(bytes) &&
               DecodeUtf8(bytes, wide)) {
        bytes = CodePageFromWide(wide);
    }
    *text = bytes;
    return true;
}

// RFC 6350 section 3.4: "\n", "\,", "\;" and "\\"; any other backslash stays.
CString Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '\\' && (next == 'n' || next == 'N')) {
            out += "\r\n";
            ++i;
        } else if (text[i] == '\\' && (next == '\\' || next == ',' || next == ';' || next == ':')) {
            out.push_back(next);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    CString value{std::string_view(out)};
    value.Trim();
    return value;
}

// The components of a structured value (N, ADR, ORG), cut at the semicolons
// that are not escaped.
std::vector<CString> Components(std::string_view value)
{
    std::vector<CString> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] == '\\') {
            ++i;
            continue;
        }
        if (i == value.size() || value[i] == ';') {
            parts.push_back(Unescape(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    return parts;
}

void SetWhileEmpty(CString& field, const CString& value)
{
    if (field.IsEmpty()) {
        field = value;
    }
}

int NumberKind(const TProperty& tel)
{
    // A line may name several: a fax line of the office is a fax.
    if (tel.Has("TYPE", "FAX")) {
        return kKindFax;
    }
    if (tel.Has("TYPE", "CELL") || tel.Has("TYPE", "MOBILE") || tel.Has("TYPE", "IPHONE")) {
        return kKindMobile;
    }
    if (tel.Has("TYPE", "WORK")) {
        return kKindWork;
    }
    if (tel.Has("TYPE", "HOME")) {
        return kKindHome;
    }
    return kKindNone;
}

void StoreNumber(CContactRecord* contact, const CString& number, int kind)
{
    for (int i = 0; i < CContactRecord::kNumbers; ++i) {
        if (contact->m_numbers[i].IsEmpty()) {
            contact->m_numbers[i] = number;
            contact->m_numberKinds[i] = kind;
            return;
        }
        if (contact->m_numbers[i] == number) {
            return;
        }
    }
}

// A tel: URI (vCard 4.0, VALUE=uri) gives its number; its parameters go.
CString NumberOf(std::string text)
{
    if (StartsNoCase(text, "tel:")) {
        text = text.substr(4);
        const std::size_t parameters = text.find(';');
        if (parameters != std::string::npos) {
            text = text.substr(0, parameters);
        }
    }
    return Unescape(text);
}

int Digits(std::string_view text, std::size_t from, std::size_t count)
{
    if (from + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// 19800215, 1980-02-15, --0215, --02-15 (the year unknown), each with an
// optional time after "T"; a year the address book marks as left out is
// unknown as well.
bool ReadBirthday(const TProperty& property, const std::string& text, TDate* date)
{
    std::string value = text.substr(0, text.find_first_of("Tt"));
    std::string digits;
    const bool yearless = value.rfind("--", 0) == 0;
    for (const char c : yearless ? value.substr(2) : value) {
        if (c != '-') {
            digits.push_back(c);
        }
    }
    int year = kYearUnset;
    std::size_t at = 0;
    if (!yearless) {
        year = Digits(digits, 0, 4);
        at = 4;
    }
    const int month = Digits(digits, at, 2);
    const int day = Digits(digits, at + 2, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || digits.size() != at + 4) {
        return false;
    }
    const std::string omitted = property.Param("X-APPLE-OMIT-YEAR");
    if (!omitted.empty() && Digits(omitted, 0, omitted.size()) == year) {
        year = kYearUnset;
    }
    *date = TDate(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                  static_cast<std::uint16_t>(day));
    return true;
}

} // namespace

std::vector<CString> CContactFileCodec::SplitFileLines(std::string_view bytes)
{
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text = CodePageFromUtf16(bytes.substr(2), false);
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        text = CodePageFromUtf16(bytes.substr(2), true);
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        std::wstring wide;
        text = DecodeUtf8(bytes.substr(3), wide) ? CodePageFromWide(wide) : std::string(bytes.substr(3));
    } else {
        text = std::string(bytes);
    }
    std::vector<CString> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            continue;
        }
        lines.emplace_back(std::string_view(text).substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines.emplace_back(std::string_view(text).substr(start));
    }
    return lines;
}

std::vector<CString> CContactFileCodec::UnfoldVCardLines(const std::vector<CString>& lines)
{
    std::vector<CString> logical;
    bool softBreak = false;
    for (const CString& line : lines) {
        if (softBreak) {
            // The "=" that ended the line before is no character.
            CString& last = logical.back();
            last = last.Left(last.GetLength() - 1) + line;
        } else if (!logical.empty() && !line.IsEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            logical.back() += line.Mid(1);
        } else {
            logical.push_back(line);
        }
        const CString& last = logical.back();
        TProperty property;
        softBreak = !last.IsEmpty() && last[last.GetLength() - 1] == '=' && ParseProperty(last, &property) &&
                    SameNoCase(property.Param("ENCODING"), "QUOTED-PRINTABLE");
    }
    return logical;
}

bool CContactFileCodec::ConvertUtf8Line(CString* line)
{
    const std::string_view text(line->GetString(), static_cast<std::size_t>(line->GetLength()));
    std::wstring wide;
    if (!HasHighBytes(text) || !DecodeUtf8(text, wide)) {
        return false;
    }
    *line = CString(std::string_view(CodePageFromWide(wide)));
    return true;
}

bool CContactFileCodec::IsOwnVCard(const std::vector<CString>& lines)
{
    for (const CString& line : lines) {
        const std::string_view text(line.GetString(), static_cast<std::size_t>(line.GetLength()));
        if (StartsNoCase(text, "X-VOIP-") || StartsNoCase(text, "X-SKYPE-")) {
            return true;
        }
    }
    return false;
}

void CContactFileCodec::ReadForeignVCard(const std::vector<CString>& lines, CContactRecord* contact) const
{
    CContactRecord& c = *contact;
    CString formatted;
    for (const CString& line : lines) {
        TProperty property;
        std::string value;
        if (!ParseProperty(line, &property) || !DecodeValue(property, &value)) {
            continue;
        }
        const std::string& name = property.name;
        if (name == "N") {
            const std::vector<CString> parts = Components(value);
            if (parts.size() > 0) {
                SetWhileEmpty(c.m_lastName, parts[0]);
            }
            if (parts.size() > 1) {
                SetWhileEmpty(c.m_firstName, parts[1]);
            }
            if (parts.size() > 2) {
                SetWhileEmpty(c.m_middleName, parts[2]);
            }
        } else if (name == "FN") {
            SetWhileEmpty(formatted, Unescape(value));
        } else if (name == "ORG") {
            const std::vector<CString> parts = Components(value);
            if (!parts.empty()) {
                SetWhileEmpty(c.m_company, parts[0]);
            }
        } else if (name == "EMAIL") {
            SetWhileEmpty(c.m_email, Unescape(value));
        } else if (name == "URL") {
            SetWhileEmpty(c.m_homePage, Unescape(value));
        } else if (name == "TEL") {
            const CString number = NumberOf(value);
            if (!number.IsEmpty()) {
                StoreNumber(contact, number, NumberKind(property));
            }
        } else if (name == "BDAY") {
            if (c.m_birthDate.year == kYearUnset && c.m_birthDate.month == 1 && c.m_birthDate.day == 1) {
                ReadBirthday(property, value, &c.m_birthDate);
            }
        } else if (name == "ADR") {
            const std::vector<CString> parts = Components(value);
            if (c.m_street.IsEmpty() && c.m_city.IsEmpty() && c.m_province.IsEmpty()) {
                if (parts.size() > 2) {
                    c.m_street = parts[2];
                }
                if (parts.size() > 3) {
                    c.m_city = parts[3];
                }
                if (parts.size() > 4) {
                    c.m_province = parts[4];
                }
                if (parts.size() > 6 && !parts[6].IsEmpty() &&
                    GetCountryName(c.m_country, "invalid") == "invalid") {
                    c.m_country = GetCountryCode(parts[6]);
                }
            }
        }
    }
    c.m_displayName = formatted;
    if (c.m_numbers[0].IsEmpty()) {
        return; // no phone contact without a number
    }
    CString named = formatted;
    if (named.IsEmpty()) {
        for (const CString* part : {&c.m_firstName, &c.m_middleName, &c.m_lastName}) {
            if (!part->IsEmpty()) {
                named += named.IsEmpty() ? *part : " " + *part;
            }
        }
    }
    if (named.IsEmpty()) {
        named = !c.m_company.IsEmpty() ? c.m_company : c.m_numbers[0];
    }
    c.m_userName = named;
    c.m_contactType = 2;
}
