/*
 * Turns contact records into vCard, XML list and messenger list text, and reads the same formats
 * back one line at a time. The writers empty their output and append lines, with free text passed
 * through the escape helpers. The readers repair the character set, recognise a line by its
 * leading text or its tag, undo the escapes and store the value. Their return code tells the
 * caller what the line was, so lines must come in file order, with the same record and group
 * object kept between them. Writers and readers share prefixes and indentation, which have to
 * change together.
 */
#include "contacts/ContactFileCodec.h"

#include "contacts/CountryTables.h"
#include "kernel/LanguageNames.h"

#include <climits>
#include <iterator>
#include <string>
#include <vector>
#include <cstdint>

namespace {

// A record with this birth year takes the date of the next BDAY line; with another year the line
// is passed over.
constexpr int kYearUnset = 1900;
// The kinds in m_numberKinds are 1 home, 2 work, 3 cell, 4 this one and 5 fax; 0 is a number
// without a kind.
constexpr int kKindVoip = 4;

// RFC 2426 section 2.6: a line longer than 75 octets is folded; a line that
// begins with a blank continues the one before.
constexpr int kFoldOctets = 75;

const char* const kCrLf = "\r\n";
const char* const kWhiteSpace = " \t\r\n\v\f";

// --- small text helpers -----------------------------------------------------

bool StartsWith(const CString& text, const char* prefix)
{
    int i = 0;
    for (; prefix[i] != '\0'; ++i) {
        // The length is tested first, so a text shorter than the prefix fails without a read past
        // its end. Case counts: "begin:vcard" does not match "BEGIN:VCARD".
        if (i >= text.GetLength() || text[i] != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Matches anywhere in the line, unlike StartsWith; the list readers need that because their tags
// stand behind indentation.
bool Contains(const CString& text, const char* part)
{
    return text.Find(part) >= 0;
}

// The value after a property text the line begins with. Only the leading text
// goes: a value may well contain the property's name itself.
CString After(const CString& line, const char* prefix)
{
    // Counts the prefix but does not compare it, so callers test StartsWith with the same text
    // first. After("N:Anna", "N:") gives "Anna".
    int length = 0;
    while (prefix[length] != '\0') {
        ++length;
    }
    return line.Mid(length);
}

// Decimal value as the C library's atoi reads it (leading blanks, a sign, the
// digits up to the first other character), held to the int range.
int DecimalValue(const CString& text)
{
    int i = 0;
    while (i < text.GetLength() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.GetLength() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // 64 bits are needed for the step before the check: the value is at most 2147483648 there, and
    // ten times that plus a digit would not fit an int.
    std::int64_t value = 0;
    for (; i < text.GetLength() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The limit is one above INT_MAX because that is the magnitude of INT_MIN: "-99999999999"
        // ends as -2147483648, and the same digits without the sign as 2147483647. Text without
        // digits gives 0.
        if (value > std::int64_t(INT_MAX) + 1) {
            value = std::int64_t(INT_MAX) + 1;
        }
    }
    value = negative ? -value : value;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool CountryIsValid(int country)
{
    // The fallback text is the test: a code without a name comes back as "invalid".
    return GetCountryName(country, "invalid") != "invalid";
}

// --- vCard escapes (RFC 2426 section 4) ---------------------------------------

// Backslash, comma and semicolon are escaped; a line break (CR LF, CR or LF)
// becomes "\n".
CString VCardEscape(const CString& text)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case ',':
            out += "\\,";
            break;
        case ';':
            out += "\\;";
            break;
        case '\r':
            // CR LF is one break, so its LF is skipped and a single "\n" is written. VCardUnescape
            // always answers with CR LF, so a lone CR or LF comes back as CR LF too.
            out += "\\n";
            if (i + 1 < text.GetLength() && text[i + 1] == '\n') {
                ++i;
            }
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out.AppendChar(c);
            break;
        }
    }
    return out;
}

// "\n" and "\N" give CR LF, "\\", "\," and "\;" their character; any other
// backslash stays as it is, so files written without escapes read as before.
CString VCardUnescape(const CString& text)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        // The zero stands for "no next character", so a backslash at the very end fits neither
        // pair and is kept.
        const char next = i + 1 < text.GetLength() ? text[i + 1] : '\0';
        if (c == '\\' && (next == 'n' || next == 'N')) {
            out += kCrLf;
            ++i;
        } else if (c == '\\' && (next == '\\' || next == ',' || next == ';')) {
            // Both characters of the pair are used up here, so the second backslash cannot start
            // another escape: "C:\\new" in the file gives "C:\new", not a line break.
            out.AppendChar(next);
            ++i;
        } else {
            out.AppendChar(c);
        }
    }
    return out;
}

// Components of a structured value, cut at the semicolons that are not escaped.
std::vector<CString> SplitComponents(const CString& value)
{
    // Starting with one empty part keeps the positions right: an empty value gives one component,
    // and "a;;b" gives three with the middle one empty.
    std::vector<CString> parts(1);
    for (int i = 0; i < value.GetLength(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.GetLength()) {
            // The backslash stays with the character it protects, so "\;" makes no cut and the
            // escape is still there for VCardUnescape to undo in each part. "a\;b;c" gives "a\;b"
            // and "c".
            parts.back().AppendChar(c);
            parts.back().AppendChar(value[++i]);
        } else if (c == ';') {
            parts.emplace_back();
        } else {
            parts.back().AppendChar(c);
        }
    }
    return parts;
}

// Appends one property line, folded to lines of 75 octets.
void AddLine(CString* out, const CString& line)
{
    int start = 0;
    int room = kFoldOctets;
    // A line of exactly 75 characters still goes out whole.
    while (line.GetLength() - start > room) {
        *out += line.Mid(start, room);
        *out += "\r\n ";
        start += room;
        // The blank that opens a continuation line counts toward its 75 octets, which leaves 74
        // for text. A line of 160 characters goes out in pieces of 75, 74 and 11.
        room = kFoldOctets - 1;
    }
    *out += line.Mid(start);
    *out += kCrLf;
}

// The name brings its own colon and is not escaped. A line whose semicolons are structure, such as
// ADR, must go to AddLine directly, or its separators would be escaped as well.
void AddProperty(CString* out, const char* name, const CString& value)
{
    AddLine(out, name + VCardEscape(value));
}

// --- XML entities -------------------------------------------------------------

CString XmlEscape(const CString& text)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        switch (text[i]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        // Breaks are written as character references so that a value stays on one line of the
        // file; the readers see one line at a time and would lose the rest. XmlUnescape turns them
        // back.
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        default:
            out.AppendChar(text[i]);
            break;
        }
    }
    return out;
}

// The five predefined entities and character references to ASCII; anything
// else, a bare "&" of an old file included, stays as written. Each "&" looks
// at a few characters after it only, so a line costs time in its length.
CString XmlUnescape(const CString& text)
{
    static const struct
    {
        const char* entity;
        std::size_t length;
        char ch;
    } kEntities[] = {
        {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
    // "&#x7F;" is the longest reference that can name an ASCII character.
    constexpr std::size_t kMaxDigits = 4;
    const std::string_view in(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out.push_back(in[i]);
            continue;
        }
        bool replaced = false;
        for (const auto& e : kEntities) {
            // The comparison ends with the text, so a cut-off "&am" at the end simply does not
            // match.
            if (in.compare(i, e.length, e.entity) == 0) {
                out.push_back(e.ch);
                // Stops on the entity's last character, and the loop's own step moves past it. The
                // output is not examined again, so "&amp;lt;" gives "&lt;" and not "<".
                i += e.length - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced && i + 2 < in.size() && in[i + 1] == '#') {
            const bool hex = in[i + 2] == 'x' || in[i + 2] == 'X';
            const std::size_t first = i + (hex ? 3 : 2);
            std::size_t end = first;
            // Goes at most one character beyond kMaxDigits, which is enough for the test below to
            // reject a reference that is too long, and keeps the search short in a line full of
            // "&".
            while (end < in.size() && end - first <= kMaxDigits && in[end] != ';') {
                ++end;
            }
            int value = 0;
            bool ok = end < in.size() && in[end] == ';' && end > first && end - first <= kMaxDigits;
            for (std::size_t k = first; ok && k < end; ++k) {
                const char c = in[k];
                const int digit = c >= '0' && c <= '9'          ? c - '0'
                                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                : -1;
                // A character that is no digit ends the loop through ok, so a value spoiled by the
                // -1 is never used.
                ok = digit >= 0;
                value = value * (hex ? 16 : 10) + digit;
            }
            // Zero and values from 128 up stay as written. For "&#65;" at the start of a text,
            // first is 2, end is 4 and the value 65, so "A" is written; "&#128;" keeps all its six
            // characters.
            if (ok && value > 0 && value < 0x80) {
                out.push_back(static_cast<char>(value));
                i = end;
                replaced = true;
            }
        }
        if (!replaced) {
            // Copies the "&" alone; the loop then takes the following characters as usual, so a
            // real entity right behind a bare "&" is still found.
            out.push_back('&');
        }
    }
    return CString(std::string_view(out));
}

// Removes every occurrence of the text.
void RemoveAll(CString& line, const char* text)
{
    line.Replace(text, "");
}

// --- numbers of the vCard reader ------------------------------------------------

struct TTelKind
{
    const char* begins[2]; // the line begins with one of these
    const char* texts[4];  // the first three: as found; the fourth otherwise
    int kind;
};

// Each row takes the bare form and the TYPE= form, with or without the voice mark. ReadTelLine
// uses the first row whose beginning fits.
const TTelKind kTelKinds[] = {
    {{"TEL;HOME", "TEL;TYPE=home"},
     {"TEL;HOME;VOICE:", "TEL;HOME:", "TEL;TYPE=home,voice:", "TEL;TYPE=home:"},
     1},
    {{"TEL;WORK", "TEL;TYPE=work"},
     {"TEL;WORK;VOICE:", "TEL;WORK:", "TEL;TYPE=work,voice:", "TEL;TYPE=work:"},
     2},
    {{"TEL;CELL", "TEL;TYPE=cell"},
     {"TEL;CELL;VOICE:", "TEL;CELL:", "TEL;TYPE=cell,voice:", "TEL;TYPE=cell:"},
     3},
    {{"TEL;FAX", "TEL;TYPE=fax"}, {"TEL;FAX;VOICE:", "TEL;FAX:", "TEL;TYPE=fax,voice:", "TEL;TYPE=fax:"}, 5},
    {{"X-VOIP-TEL;VOIP", "X-VOIP-TEL;TYPE=voip"},
     {"X-VOIP-TEL;VOIP;VOICE:", "X-VOIP-TEL;VOIP:", "X-VOIP-TEL;TYPE=voip,voice:", "X-VOIP-TEL;TYPE=voip:"},
     kKindVoip},
};

// The number goes into the first empty slot, or into the slot that holds it
// already without a kind; that slot takes the kind. With all slots taken by
// other numbers nothing changes.
void StoreNumber(CContactRecord* contact, const CString& number, int kind)
{
    for (int i = 0; i < CContactRecord::kNumbers; ++i) {
        // X-VOIP-PSTNNUMBER leaves its number in slot 0 with kind 0; a TEL;HOME line with the same
        // number then gives slot 0 kind 1 instead of filling slot 1. A number that already has a
        // kind is not matched, so the same number under a second kind takes a slot of its own.
        if (contact->m_numbers[i].IsEmpty() ||
            (contact->m_numberKinds[i] == 0 && contact->m_numbers[i] == number)) {
            contact->m_numbers[i] = number;
            contact->m_numberKinds[i] = kind;
            return;
        }
    }
}

bool ReadTelLine(const CString& line, CContactRecord* contact)
{
    for (const TTelKind& tel : kTelKinds) {
        if (!StartsWith(line, tel.begins[0]) && !StartsWith(line, tel.begins[1])) {
            continue;
        }
        CString value = line;
        bool found = false;
        for (int i = 0; i < 3 && !found; ++i) {
            if (StartsWith(line, tel.texts[i])) {
                value = After(line, tel.texts[i]);
                found = true;
            }
        }
        if (!found && StartsWith(line, tel.texts[3])) {
            value = After(line, tel.texts[3]);
        }
        StoreNumber(contact, VCardUnescape(value), tel.kind);
        // True means that the line was a number line, also when StoreNumber had no slot left for
        // it.
        return true;
    }
    return false;
}

void StoreForward(CContactRecord* contact, const CString& number, bool on)
{
    // Slots fill from the front without a check for repeats; when all are taken, the number is
    // dropped.
    for (int i = 0; i < CContactRecord::kForwardNumbers; ++i) {
        if (contact->m_forwardNumbers[i].IsEmpty()) {
            contact->m_forwardNumbers[i] = number;
            contact->m_forwardActive[i] = on;
            return;
        }
    }
}

// The first value read wins: of two EMAIL lines the second changes nothing. Lines that must
// replace a value assign the field directly instead.
void SetWhileEmpty(CString& field, const CString& value)
{
    if (field.IsEmpty()) {
        field = value;
    }
}

// --- XML and messenger lists ------------------------------------------------------

const char* const kXmlFrameLines[] = {
    "<?xml version=\"1.0\"?>",
    "<voip>",
    "  <service name=\"Voip Service\">",
    "    <contactlist>",
    "    </contactlist>",
    "  </service>",
    "</voip>",
};
// The indentation is part of these texts, because IsFrameLine looks for each as a whole.
const char* const kMessengerFrameLines[] = {
    "<?xml version=\"1.0\"?>",
    "<messenger>",
    "  <service name=\".NET Messenger Service\">",
    "    <contactlist>",
    "    </contactlist>",
    "  </service>",
    "</messenger>",
};

// Element kinds of the XML list's phone lines, by the record's number kind.
int XmlPhoneType(int kind)
{
    // The list has 4 and 5 the other way round: kind 4 is written as type 5, and fax, kind 5, as
    // type 4. Kind 0 and unknown kinds go out as 6.
    switch (kind) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 3;
    case 4:
        return 5;
    case 5:
        return 4;
    default:
        return 6;
    }
}

int KindFromXmlPhoneType(int type)
{
    // Undoes XmlPhoneType, so a change there needs its counterpart here: type 4 gives 5, type 5
    // gives 4 and type 6 gives 0. Types 1 to 3 are the same on both sides.
    switch (type) {
    case 4:
        return 5;
    case 5:
        return kKindVoip;
    case 6:
        return 0;
    default:
        return type;
    }
}

// Taking the array by reference lets N come from its type, so a frame line can be added without
// keeping a count.
template <std::size_t N> bool IsFrameLine(const CString& line, const char* const (&frame)[N])
{
    for (const char* text : frame) {
        if (Contains(line, text)) {
            return true;
        }
    }
    return false;
}

} // namespace

// --- writers ----------------------------------------------------------------------

void CContactFileCodec::WriteVCard(CString* out, CContactRecord contact) const
{
    out->Empty();
    // Decides several lines at once: N, X-VOIP-USERNAME, the sex and the birthday are written for
    // contacts with a user name only.
    const bool hasUserName = !contact.m_userName.IsEmpty();
    AddLine(out, "BEGIN:VCARD");
    AddLine(out, "VERSION:3.0");
    if (hasUserName) {
        AddProperty(out, "N:", contact.m_userName);
    }
    if (!contact.m_firstName.IsEmpty()) {
        AddProperty(out, "FN:", contact.m_firstName);
    } else if (!contact.m_displayName.IsEmpty()) {
        AddProperty(out, "FN:", contact.m_displayName);
    }
    if (!contact.m_middleName.IsEmpty()) {
        AddProperty(out, "MN:", contact.m_middleName);
    }
    if (!contact.m_lastName.IsEmpty()) {
        AddProperty(out, "LN:", contact.m_lastName);
    }
    if (hasUserName) {
        AddProperty(out, "X-VOIP-USERNAME:", contact.m_userName);
    }
    // These lines must follow X-VOIP-USERNAME: the reader takes the contact type from whichever of
    // the two comes last, so a phone contact with a user name reads back as type 2. They must also
    // come before the TEL lines, because the reader puts this number into slot 0 whatever that
    // holds.
    if (contact.m_contactType != 1) {
        if (!contact.m_numbers[0].IsEmpty()) {
            AddProperty(out, "X-VOIP-PSTNNUMBER:", contact.m_numbers[0]);
        }
        if (!contact.m_displayName.IsEmpty()) {
            AddProperty(out, "X-VOIP-DISPLAYNAME:", contact.m_displayName);
        } else if (hasUserName) {
            AddProperty(out, "X-VOIP-DISPLAYNAME:", contact.m_userName);
        }
    }
    if (hasUserName) {
        AddProperty(out, "X-VOIP-SEX:", GenderToText(contact.m_sex));
    }
    if (LanguageCodeIsValid(contact.m_language)) {
        // The name goes into the file, not the code; the reader looks the code up again with
        // GetLanguageCode.
        AddProperty(out, "X-VOIP-LANGUAGE:", LanguageNameFromCode(contact.m_language, "Unknown"));
    }
    const bool countryValid = CountryIsValid(contact.m_country);
    if (countryValid) {
        AddProperty(out, "X-VOIP-COUNTRY:", GetCountryName(contact.m_country, "Unknown"));
    }
    if (!contact.m_province.IsEmpty()) {
        AddProperty(out, "X-VOIP-PROVINCE:", contact.m_province);
    }
    if (!contact.m_city.IsEmpty()) {
        AddProperty(out, "X-VOIP-CITY:", contact.m_city);
    }
    if (hasUserName) {
        // Month and day are padded to two digits because the reader cuts at fixed columns: 7 March
        // 1985 gives "BDAY:19850307". The text holds digits only, so it needs no escaping.
        CString birthday;
        birthday.Format("BDAY:%d%.2d%.2d", contact.m_birthDate.year, contact.m_birthDate.month,
                        contact.m_birthDate.day);
        AddLine(out, birthday);
    }
    if (!contact.m_email.IsEmpty()) {
        AddProperty(out, "EMAIL:", contact.m_email);
    }
    if (!contact.m_homePage.IsEmpty()) {
        AddProperty(out, "URL:", contact.m_homePage);
    }
    if (!contact.m_company.IsEmpty()) {
        AddProperty(out, "COMPANY:", contact.m_company);
    }
    // This is the line that carries the street. Bare semicolons divide its components, so each
    // value is escaped by itself. Street "Main St 5" and city "Oslo" without a province give
    // "ADR:;;Main St 5;Oslo;;;" and then the country name.
    if (!contact.m_street.IsEmpty() || !contact.m_city.IsEmpty() || !contact.m_province.IsEmpty() ||
        countryValid) {
        AddLine(out, "ADR:;;" + VCardEscape(contact.m_street) + ";" + VCardEscape(contact.m_city) + ";" +
                         VCardEscape(contact.m_province) + ";;" +
                         VCardEscape(GetCountryName(contact.m_country, "Unknown")));
    }
    if (!contact.m_voipInNumber.IsEmpty()) {
        AddProperty(out, "X-VOIP-IN:", contact.m_voipInNumber);
    }
    for (int i = 0; i < CContactRecord::kNumbers; ++i) {
        if (contact.m_numbers[i].IsEmpty()) {
            continue;
        }
        // Stays null for a kind outside 1 to 5, and then no line is written for the number here.
        const char* property = nullptr;
        switch (contact.m_numberKinds[i]) {
        case 1:
            property = "TEL;HOME:";
            break;
        case 2:
            property = "TEL;WORK:";
            break;
        case 3:
            property = "TEL;CELL:";
            break;
        case kKindVoip:
            property = "X-VOIP-TEL;VOIP:";
            break;
        case 5:
            property = "TEL;FAX:";
            break;
        default:
            break;
        }
        if (property != nullptr) {
            AddProperty(out, property, contact.m_numbers[i]);
        }
    }
    for (int i = 0; i < CContactRecord::kForwardNumbers; ++i) {
        if (!contact.m_forwardNumbers[i].IsEmpty() && contact.m_forwardActive[i]) {
            AddProperty(out, "X-VOIP-FOWARD:", contact.m_forwardNumbers[i]);
        }
    }
    AddLine(out, "END:VCARD");
    *out += kCrLf;
}

void CContactFileCodec::WriteXmlContact(CString* out, CContactRecord contact) const
{
    out->Empty();
    // A type 2 contact without a first number falls through to the user name branch and is written
    // as type 1. With no user name either, the output stays empty.
    if (contact.m_contactType == 2 && !contact.m_numbers[0].IsEmpty()) {
        *out += "      <contact type=\"2\">" + XmlEscape(contact.m_userName) + kCrLf;
        // Ends at the first empty slot, so numbers must stand without gaps: with slots 0 and 2
        // filled, only slot 0 is written.
        for (int i = 0; i < CContactRecord::kNumbers && !contact.m_numbers[i].IsEmpty(); ++i) {
            out->AppendFormat("        <phone type=\"%d\">", XmlPhoneType(contact.m_numberKinds[i]));
            *out += XmlEscape(contact.m_numbers[i]) + "</phone>" + kCrLf;
        }
        *out += "      </contact>\r\n";
    } else if (!contact.m_userName.IsEmpty()) {
        *out += "      <contact type=\"1\">" + XmlEscape(contact.m_userName) + kCrLf;
        *out += "      </contact>\r\n";
    }
}

void CContactFileCodec::WriteMessengerContact(CString* out, CContactRecord contact) const
{
    // A phone contact is listed by its first number, any other by its e-mail address; the user
    // name plays no part. With neither, the output stays empty.
    out->Empty();
    if (contact.m_contactType == 2 && !contact.m_numbers[0].IsEmpty()) {
        *out = "      <contact type=\"4\">tel:" + XmlEscape(contact.m_numbers[0]) + "</contact>\r\n";
    } else if (!contact.m_email.IsEmpty()) {
        *out = "      <contact type=\"1\">" + XmlEscape(contact.m_email) + "</contact>\r\n";
    }
}

// --- readers ----------------------------------------------------------------------

int CContactFileCodec::ReadVCardLine(CString line, CContactRecord* contact, CContactGroup* group) const
{
    // Has to come before the prefix tests, which expect the colon right after the property name:
    // "N;CHARSET=UTF-8;ENCODING=8BIT:Anna" becomes "N:Anna".
    RemoveAll(line, ";CHARSET=UTF-8;ENCODING=8BIT");
    // Text of programs that write UTF-8 (the program's own lines are in the
    // code page, which is no UTF-8 once it holds a character beyond ASCII);
    // then the repairs of lines that mix the two.
    ConvertUtf8Line(&line);
    ReplaceUtf8Sequences(&line);
    // A card opens and closes only at the start of a line: a value may hold
    // these words too.
    CString marker = line;
    // Leading blanks are dropped for the two markers only. The properties below are tested on the
    // line itself, so the continuation of a folded line matches none of them; folded lines must be
    // joined before they get here.
    marker.TrimLeft(kWhiteSpace);
    if (StartsWith(marker, "BEGIN:VCARD")) {
        return kVCardBegin;
    }
    if (StartsWith(marker, "END:VCARD")) {
        return kVCardEnd;
    }

    CContactRecord& c = *contact;
    // Cuts the property text off first and then undoes the escapes, on the line as repaired above.
    auto text = [&](const char* prefix) { return VCardUnescape(After(line, prefix)); };
    if (StartsWith(line, "X-GROUPCOUNT:")) {
        group->m_groupNumber = static_cast<std::uint32_t>(DecimalValue(After(line, "X-GROUPCOUNT:")));
        // The count shares m_groupNumber with X-VOIP-GROUPNR, so this value in m_otherNumber goes
        // with a count line. An X-VOIP-GROUP line of "-1" would give the same value through the
        // cast.
        group->m_otherNumber = 0xFFFFFFFFu;
    } else if (StartsWith(line, "N:")) {
        SetWhileEmpty(c.m_userName, text("N:"));
    } else if (StartsWith(line, "FN:")) {
        SetWhileEmpty(c.m_firstName, text("FN:"));
    } else if (StartsWith(line, "MN:")) {
        SetWhileEmpty(c.m_middleName, text("MN:"));
    } else if (StartsWith(line, "LN:")) {
        SetWhileEmpty(c.m_lastName, text("LN:"));
    } else if (StartsWith(line, "X-VOIP-USERNAME:") || StartsWith(line, "X-SKYPE-USERNAME:")) {
        // Replaces a name that N has set, while N fills only an empty field, so this line wins in
        // whichever order the two come.
        c.m_userName = text(StartsWith(line, "X-VOIP-") ? "X-VOIP-USERNAME:" : "X-SKYPE-USERNAME:");
        c.m_contactType = 1;
    } else if (StartsWith(line, "X-VOIP-PSTNNUMBER:") || StartsWith(line, "X-SKYPE-PSTNNUMBER:")) {
        const bool skype = StartsWith(line, "X-SKYPE-");
        const CString number = text(skype ? "X-SKYPE-PSTNNUMBER:" : "X-VOIP-PSTNNUMBER:");
        // The X-SKYPE form replaces the user name, the X-VOIP form only fills an empty one. After
        // X-VOIP-USERNAME:anna, an X-VOIP-PSTNNUMBER line keeps "anna" but changes the type to 2.
        if (skype) {
            c.m_userName = number;
        } else {
            SetWhileEmpty(c.m_userName, number);
        }
        c.m_contactType = 2;
        // Always slot 0, without a kind, so that a later TEL line with the same number can add its
        // kind there.
        c.m_numbers[0] = number;
        c.m_numberKinds[0] = 0;
    } else if (StartsWith(line, "X-VOIP-DISPLAYNAME:")) {
        SetWhileEmpty(c.m_displayName, text("X-VOIP-DISPLAYNAME:"));
    } else if (StartsWith(line, "X-SKYPE-DISPLAYNAME:")) {
        SetWhileEmpty(c.m_displayName, text("X-SKYPE-DISPLAYNAME:"));
    } else if (StartsWith(line, "X-VOIP-SEX:")) {
        if (c.m_sex == 0) {
            c.m_sex = GenderFromText(text("X-VOIP-SEX:"));
        }
    } else if (StartsWith(line, "X-SKYPE-SEX:")) {
        // This form holds the number itself: "X-SKYPE-SEX:2" gives the same result as
        // "X-VOIP-SEX:Female".
        if (c.m_sex == 0) {
            c.m_sex = DecimalValue(text("X-SKYPE-SEX:"));
        }
    } else if (StartsWith(line, "X-VOIP-LANGUAGE:") || StartsWith(line, "X-SKYPE-LANGUAGE:")) {
        // The first-value rule for a field that holds a code: a valid language is kept, and only
        // an invalid one is looked up anew. The country below works the same way.
        if (!LanguageCodeIsValid(c.m_language)) {
            c.m_language =
                GetLanguageCode(text(StartsWith(line, "X-VOIP-") ? "X-VOIP-LANGUAGE:" : "X-SKYPE-LANGUAGE:"));
        }
    } else if (StartsWith(line, "X-VOIP-COUNTRY:") || StartsWith(line, "X-SKYPE-COUNTRY:")) {
        if (!CountryIsValid(c.m_country)) {
            c.m_country =
                GetCountryCode(text(StartsWith(line, "X-VOIP-") ? "X-VOIP-COUNTRY:" : "X-SKYPE-COUNTRY:"));
        }
    } else if (StartsWith(line, "X-VOIP-PROVINCE:") || StartsWith(line, "X-SKYPE-PROVINCE:")) {
        SetWhileEmpty(c.m_province,
                      text(StartsWith(line, "X-VOIP-") ? "X-VOIP-PROVINCE:" : "X-SKYPE-PROVINCE:"));
    } else if (StartsWith(line, "X-VOIP-CITY:") || StartsWith(line, "X-SKYPE-CITY:")) {
        SetWhileEmpty(c.m_city, text(StartsWith(line, "X-VOIP-") ? "X-VOIP-CITY:" : "X-SKYPE-CITY:"));
    } else if (StartsWith(line, "BDAY:")) {
        if (c.m_birthDate.year == kYearUnset) {
            const CString value = After(line, "BDAY:");
            // Fixed columns: "19850307" is cut into "1985", "03" and "07", which gives 1985, 3 and
            // 7.
            c.m_birthDate.year = static_cast<std::uint16_t>(DecimalValue(value.Mid(0, 4)));
            c.m_birthDate.month = static_cast<std::uint16_t>(DecimalValue(value.Mid(4, 2)));
            c.m_birthDate.day = static_cast<std::uint16_t>(DecimalValue(value.Mid(6, 2)));
        }
    } else if (StartsWith(line, "EMAIL;TYPE=internet,pref:")) {
        SetWhileEmpty(c.m_email, text("EMAIL;TYPE=internet,pref:"));
    } else if (StartsWith(line, "EMAIL;TYPE=internet:")) {
        SetWhileEmpty(c.m_email, text("EMAIL;TYPE=internet:"));
    } else if (StartsWith(line, "EMAIL:")) {
        SetWhileEmpty(c.m_email, text("EMAIL:"));
    } else if (StartsWith(line, "URL:")) {
        SetWhileEmpty(c.m_homePage, text("URL:"));
    } else if (StartsWith(line, "COMPANY:")) {
        SetWhileEmpty(c.m_company, text("COMPANY:"));
    } else if (StartsWith(line, "ADR;TYPE=home:")) {
        SetWhileEmpty(c.m_street, text("ADR;TYPE=home:"));
    } else if (StartsWith(line, "ADR:")) {
        // The street reaches the file only here, after the city, province
        // and country of their own lines: each component fills its field
        // while that is still empty.
        if (c.m_street.IsEmpty()) {
            // Split first, unescape afterwards: the other way round, a semicolon inside a street
            // would count as a separator and move the city and all that follows by one place.
            std::vector<CString> parts = SplitComponents(After(line, "ADR:") + ";");
            for (std::size_t i = 0; i < parts.size() && i < 7; ++i) {
                CString part = VCardUnescape(parts[i]);
                // A component of blanks alone counts as empty and must not fill a field.
                part.Trim(kWhiteSpace);
                if (part.IsEmpty()) {
                    continue;
                }
                // Counted from 0, as WriteVCard lays them out: 2 street, 3 city, 4 province, 6
                // country. Components 0, 1 and 5 are passed over.
                if (i == 2) {
                    SetWhileEmpty(c.m_street, part);
                } else if (i == 3) {
                    SetWhileEmpty(c.m_city, part);
                } else if (i == 4) {
                    SetWhileEmpty(c.m_province, part);
                } else if (i == 6 && !CountryIsValid(c.m_country)) {
                    c.m_country = GetCountryCode(part);
                }
            }
        }
    } else if (StartsWith(line, "X-VOIP-IN:")) {
        SetWhileEmpty(c.m_voipInNumber, text("X-VOIP-IN:"));
    } else if (ReadTelLine(line, contact)) {
        // stored by ReadTelLine
    } else if (StartsWith(line, "X-VOIP-FOWARD;STATUS=1:")) {
        StoreForward(contact, text("X-VOIP-FOWARD;STATUS=1:"), true);
    } else if (StartsWith(line, "X-VOIP-FOWARD;STATUS=0:")) {
        StoreForward(contact, text("X-VOIP-FOWARD;STATUS=0:"), false);
    } else if (StartsWith(line, "X-VOIP-FOWARD:")) {
        // The form the writer uses: only numbers switched on are written.
        StoreForward(contact, text("X-VOIP-FOWARD:"), true);
    } else if (StartsWith(line, "X-VOIP-GROUP:")) {
        const CString value = After(line, "X-VOIP-GROUP:");
        // Only the number before the comma is used: "12,Friends" gives 12. Without a comma the
        // whole value is read.
        const int comma = value.Find(',');
        group->m_otherNumber =
            static_cast<std::uint32_t>(DecimalValue(comma < 0 ? value : value.Left(comma)));
    } else if (StartsWith(line, "X-VOIP-GROUPNR:")) {
        group->m_groupNumber = static_cast<std::uint32_t>(DecimalValue(After(line, "X-VOIP-GROUPNR:")));
    } else if (StartsWith(line, "X-VOIP-GROUPNAME:")) {
        group->m_name = text("X-VOIP-GROUPNAME:");
    }
    // "X-SKYPE-MOOD:", "X-VOIP-MOOD:", "TZ:", "NOTE:" and unknown lines change nothing.
    return kVCardOther;
}

int CContactFileCodec::ReadXmlContactLine(CString line, CContactRecord* contact, CContactGroup* state) const
{
    ReplaceUtf8Sequences(&line);
    // The group object serves as memory between lines here: m_otherNumber holds the type of the
    // open contact and m_groupNumber the next free number slot. The caller must pass the same
    // object for all lines of a contact.
    const std::uint32_t openType = state->m_otherNumber;
    // A closing tag counts only after an opening line has set the type. The type is not reset
    // here; it stays until the next opening line.
    if (Contains(line, "</contact>") && (openType == 1 || openType == 2)) {
        return openType == 1 ? kXmlUserEnd : kXmlPhoneEnd;
    }
    for (int type = 1; type <= 2; ++type) {
        CString tag;
        tag.Format("<contact type=\"%d\">", type);
        if (!Contains(line, tag)) {
            continue;
        }
        // The six blanks belong to the text removed, so they must match what WriteXmlContact
        // writes; with other indentation the tag would stay in the name. A line break left at the
        // end would stay as well.
        RemoveAll(line, "      " + tag);
        if (line.IsEmpty()) {
            return kXmlUnknown;
        }
        contact->m_userName = XmlUnescape(line);
        // For type 2 the contact type is left alone here; the first phone line sets it.
        if (type == 1) {
            contact->m_contactType = 1;
        }
        // Opens the contact: the type for its closing line, and slot 0 for its first number. The
        // record itself is not cleared.
        state->m_otherNumber = static_cast<std::uint32_t>(type);
        state->m_groupNumber = 0;
        return kXmlLine;
    }
    for (int type = 1; type <= 6; ++type) {
        CString tag;
        tag.Format("<phone type=\"%d\">", type);
        if (!Contains(line, tag)) {
            continue;
        }
        RemoveAll(line, "        " + tag);
        RemoveAll(line, "</phone>");
        if (line.IsEmpty()) {
            return kXmlUnknown;
        }
        // Numbers beyond the record's five slots are passed over.
        const std::uint32_t slot = state->m_groupNumber;
        // The slot number stops at the limit: a sixth number finds 5 here, is not stored and
        // leaves 5 in place, and its line still counts as known.
        if (slot < static_cast<std::uint32_t>(CContactRecord::kNumbers)) {
            contact->m_numbers[slot] = XmlUnescape(line);
            contact->m_numberKinds[slot] = KindFromXmlPhoneType(type);
            state->m_groupNumber = slot + 1;
        }
        contact->m_contactType = 2;
        return kXmlLine;
    }
    // Reached by lines that carry neither a contact nor a phone tag; they are accepted if they
    // hold one of the list's fixed lines.
    return IsFrameLine(line, kXmlFrameLines) ? kXmlLine : kXmlUnknown;
}

int CContactFileCodec::ReadMessengerLine(CString line, CContactRecord* contact,
                                         CContactGroup* /*group*/) const
{
    ReplaceUtf8Sequences(&line);
    if (Contains(line, "<contact type=\"1\">")) {
        // Here the opening and closing tags stand on one line, so a line is a whole contact and no
        // state is kept between lines.
        RemoveAll(line, "      <contact type=\"1\">");
        RemoveAll(line, "</contact>");
        if (line.IsEmpty()) {
            return kMessengerUnknown;
        }
        contact->m_email = XmlUnescape(line);
        return kMessengerEmail;
    }
    if (Contains(line, "<contact type=\"4\">")) {
        // "tel:" goes together with the tag and its indentation, so the bare number remains. It
        // becomes both the user name and the first number.
        RemoveAll(line, "      <contact type=\"4\">tel:");
        RemoveAll(line, "</contact>");
        if (line.IsEmpty()) {
            return kMessengerUnknown;
        }
        contact->m_userName = XmlUnescape(line);
        contact->m_numbers[0] = contact->m_userName;
        contact->m_numberKinds[0] = 0;
        contact->m_contactType = 2;
        return kMessengerPhone;
    }
    // Must stay behind the two tests above, since their lines contain this text too. Other contact
    // types are reported as such and leave the record unchanged.
    if (Contains(line, "<contact type=")) {
        return kMessengerOther;
    }
    return IsFrameLine(line, kMessengerFrameLines) ? kMessengerFrame : kMessengerUnknown;
}

void CContactFileCodec::ReplaceUtf8Sequences(CString* line)
{
    // In this order, each over the whole line: the UTF-8 form and the
    // Windows-1252 byte of the same character.
    static const char* const kRepairs[][2] = {
        {"\xC3\xAB", "\xEB"}, {"\xC3\xA9", "\xE9"}, {"\xC3\xA2", "\xE2"}, {"\xC3\xA4", "\xE4"},
        {"\xC3\xA0", "\xE0"}, {"\xC3\xA5", "\xE5"}, {"\xC3\xA7", "\xE7"}, {"\xC3\xAA", "\xEA"},
        {"\xC3\xA8", "\xE8"}, {"\xC3\xAF", "\xEF"}, {"\xC3\xAE", "\xEE"}, {"\xC3\xAC", "\xEC"},
        {"\xC3\x84", "\xC4"}, {"\xC3\x85", "\xC5"}, {"\xC3\x89", "\xC9"}, {"\xC3\xA6", "\xE6"},
        {"\xC3\x86", "\xC6"}, {"\xC3\xB4", "\xF4"}, {"\xC3\xB6", "\xF6"}, {"\xC3\xB2", "\xF2"},
        {"\xC3\xBB", "\xFB"}, {"\xC3\xB9", "\xF9"}, {"\xC3\xBF", "\xFF"}, {"\xC3\x96", "\xD6"},
        {"\xC3\x9C", "\xDC"}, {"\xC2\xA2", "\xA2"}, {"\xC2\xA3", "\xA3"}, {"\xC2\xA5", "\xA5"},
        {"\xC6\x92", "\x83"}, {"\xC3\xA1", "\xE1"}, {"\xC3\xBC", "\xFC"}, {"\xC3\x87", "\xC7"},
    };
    static_assert(std::size(kRepairs) == 32, "32 characters are repaired");
    // Each pair works on the result of the ones before it. A sequence that is not in the table
    // stays as it is.
    for (const auto& repair : kRepairs) {
        line->Replace(repair[0], repair[1]);
    }
}

// Knows exactly the words that GenderToText writes, case included. Anything else gives 0, which
// leaves the field open for a later line of the card.
int CContactFileCodec::GenderFromText(const CString& text)
{
    if (text == "Male") {
        return 1;
    }
    if (text == "Female") {
        return 2;
    }
    return 0;
}

// Values other than 1 and 2 become "Unknown", which GenderFromText reads back as 0.
CString GenderToText(int gender)
{
    return gender == 1 ? "Male" : gender == 2 ? "Female" : "Unknown";
}
