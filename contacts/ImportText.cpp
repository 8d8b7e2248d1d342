/*
 * Turns address-book data into text lines and back into contacts, list entries and phone records,
 * and builds the invitation texts. BuildOutlookContactLine and BuildMessengerLine write the two
 * line forms that ParseSourceLine reads. ReadSourceResult collects the parsed contacts and makes
 * entries that point into them by index, and PlanPhoneContacts follows those indexes from the
 * ticked entry texts to the numbers. Tagged lines use reversible %-escapes, while entry texts
 * replace characters for good, so the two treatments must not be swapped.
 */
#include "contacts/ImportText.h"

#include <string>
#include <utility>
#include <string_view>

namespace {

struct TTagInfo
{
    EImportTag tag;
    const char* name;
    int kind;
};

// Writer and parser both use this table, so a tag needs a row here to be written by name and
// recognized again. Kind 0 also tells ParseSourceLine that the value follows the tag; any other
// kind makes it look before the tag first.
const TTagInfo kTags[] = {
    {EImportTag::FirstName, "FIRSTNAME", 0},       {EImportTag::MiddleName, "MIDDLENAME", 0},
    {EImportTag::LastName, "LASTNAME", 0},         {EImportTag::CompanyName, "COMPANYNAME", 0},
    {EImportTag::EmailAddress, "EMAILADDRESS", 0}, {EImportTag::Home1, "VOIPOUTHOME1", 1},
    {EImportTag::Home2, "VOIPOUTHOME2", 1},        {EImportTag::Home3, "VOIPOUTHOME3", 1},
    {EImportTag::Office1, "VOIPOUTOFFICE1", 2},    {EImportTag::Office2, "VOIPOUTOFFICE2", 2},
    {EImportTag::Office3, "VOIPOUTOFFICE3", 2},    {EImportTag::Mobile1, "VOIPOUTMOBILE1", 3},
    {EImportTag::Mobile2, "VOIPOUTMOBILE2", 3},    {EImportTag::Mobile3, "VOIPOUTMOBILE3", 3},
    {EImportTag::Fax1, "VOIPOUTFAX1", 5},          {EImportTag::Fax2, "VOIPOUTFAX2", 5},
    {EImportTag::Fax3, "VOIPOUTFAX3", 5},
};

const TTagInfo* FindTag(std::string_view name)
{
    for (const TTagInfo& info : kTags)
        if (name == info.name)
            return &info;
    return nullptr;
}

// An entry text's parts must not hold the brackets that delimit the address.
std::string SafeEntryPart(const CString& text)
{
    std::string out(text.GetString());
    // Each character is replaced by exactly one other, and the original can't be recovered. The
    // cast to unsigned char keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative
    // and being blanked where char is signed.
    for (char& ch : out) {
        if (ch == '<')
            ch = '(';
        else if (ch == '>')
            ch = ')';
        else if (static_cast<unsigned char>(ch) < 0x20)
            ch = ' ';
    }
    return out;
}

void AppendNamePart(std::string& out, const CString& value)
{
    if (value.IsEmpty())
        return;
    if (!out.empty())
        out += ' ';
    out += value.GetString();
}

} // namespace

// Row order is priority: BuildOutlookContactLine stops after five filled numbers, so later rows
// are the ones dropped. The row index is also the index into TOutlookContactValues::phones, so
// whoever fills that array must follow any reordering. Several rows may share a tag such as
// Office3, because the parser keeps each number separately and takes only the kind from the tag.
const TOutlookPhoneProperty kOutlookPhoneTable[kOutlookPhoneProperties] = {
    {"HomeTelephoneNumber", EImportTag::Home1},
    {"Home2TelephoneNumber", EImportTag::Home2},
    {"BusinessTelephoneNumber", EImportTag::Office1},
    {"Business2TelephoneNumber", EImportTag::Office2},
    {"MobileTelephoneNumber", EImportTag::Mobile1},
    {"HomeFaxNumber", EImportTag::Fax1},
    {"BusinessFaxNumber", EImportTag::Fax2},
    {"AssistantTelephoneNumber", EImportTag::Office3},
    {"CallbackTelephoneNumber", EImportTag::Office3},
    {"CarTelephoneNumber", EImportTag::Mobile2},
    {"CompanyMainTelephoneNumber", EImportTag::Office3},
    {"ISDNNumber", EImportTag::Home3},
    {"OtherFaxNumber", EImportTag::Fax3},
    {"OtherTelephoneNumber", EImportTag::Office3},
    {"PrimaryTelephoneNumber", EImportTag::Office3},
    {"PagerNumber", EImportTag::Office3},
    {"RadioTelephoneNumber", EImportTag::Office3},
    {"TelexNumber", EImportTag::Office3},
    {"TTYTDDTelephoneNumber", EImportTag::Office3},
};

const char* GetImportTagName(EImportTag tag)
{
    for (const TTagInfo& info : kTags)
        if (info.tag == tag)
            return info.name;
    return "";
}

int GetImportTagNumberKind(EImportTag tag)
{
    for (const TTagInfo& info : kTags)
        if (info.tag == tag)
            return info.kind;
    return 0;
}

// The percent sign has to be escaped as well, or a value that already holds the text "%3C" would
// come back as a bracket.
CString EscapeImportValue(const CString& value)
{
    std::string out;
    for (const char* p = value.GetString(); *p != '\0'; ++p) {
        switch (*p) {
        case '%':
            out += "%25";
            break;
        case '<':
            out += "%3C";
            break;
        case '>':
            out += "%3E";
            break;
        default:
            out += *p;
        }
    }
    return CString(out);
}

CString UnescapeImportValue(const CString& value)
{
    std::string_view in(value.GetString());
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Two characters must follow the percent sign, so one at the end of the text is copied as
        // it is.
        if (in[i] == '%' && i + 2 < in.size()) {
            const std::string_view code = in.substr(i + 1, 2);
            // The null character means no known code. Only these upper-case spellings match, the
            // ones EscapeImportValue writes.
            const char decoded = code == "25" ? '%' : code == "3C" ? '<' : code == "3E" ? '>' : '\0';
            if (decoded != '\0') {
                out += decoded;
                // Skipping the whole code keeps decoding to one pass: "%253C" gives "%3C" and not
                // a bracket.
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return CString(out);
}

CString BuildOutlookContactLine(const TOutlookContactValues& values, int* numbers)
{
    std::string out;
    // An empty value is left out together with its tag; a tag written alone could take the next
    // value in the line, such as a phone number, as its own.
    auto tagged = [&out](EImportTag tag, const CString& value) {
        if (value.IsEmpty())
            return;
        out += "<#";
        out += GetImportTagName(tag);
        out += "#><";
        out += EscapeImportValue(value).GetString();
        out += '>';
    };
    tagged(EImportTag::FirstName, values.firstName);
    tagged(EImportTag::MiddleName, values.middleName);
    tagged(EImportTag::LastName, values.lastName);
    tagged(EImportTag::CompanyName, values.companyName);
    tagged(EImportTag::EmailAddress, values.email);
    int written = 0;
    // Empty phones are passed over without counting, so the limit applies to numbers actually
    // written.
    for (int i = 0; i < kOutlookPhoneProperties && written < kMaxImportNumbers; ++i) {
        if (values.phones[i].IsEmpty())
            continue;
        // Here the value comes before its tag, the reverse of the name tags above; ParseSourceLine
        // relies on this order.
        out += '<';
        out += EscapeImportValue(values.phones[i]).GetString();
        out += "><#";
        out += GetImportTagName(kOutlookPhoneTable[i].tag);
        out += "#>";
        ++written;
    }
    if (numbers != nullptr)
        *numbers = written;
    return CString(out);
}

CString BuildMessengerLine(const CString& friendlyName, const CString& signInName)
{
    // The blank is written even when the friendly name is empty, so the line doesn't begin with a
    // bracket and ParseSourceLine takes it as untagged. That branch does no unescaping, which is
    // why the parts are not %-escaped here.
    return CString(SafeEntryPart(friendlyName) + " <" + SafeEntryPart(signInName) + ">");
}

CString MakeImportEntry(const CString& name, const CString& address)
{
    std::string out = SafeEntryPart(name);
    if (!out.empty())
        out += ' ';
    out += '<';
    out += SafeEntryPart(address);
    out += '>';
    return CString(out);
}

CString GetImportEntryAddress(const CString& entry)
{
    const int open = entry.Find('<');
    if (open < 0)
        return CString();
    const int close = entry.Find('>', open + 1);
    if (close < 0)
        return CString();
    return entry.Mid(open + 1, close - open - 1);
}

CString TSourceContact::GetDisplayName() const
{
    std::string out;
    AppendNamePart(out, firstName);
    AppendNamePart(out, middleName);
    AppendNamePart(out, lastName);
    AppendNamePart(out, companyName);
    // The plain name counts only when all four parts are empty, as they are for an untagged line.
    return out.empty() ? plainName : CString(out);
}

// Clears the contact first, so nothing of an earlier line survives. A tagged line with names alone
// returns false although the names have been filled in; callers must go by the result.
bool ParseSourceLine(const CString& line, TSourceContact& contact)
{
    contact = TSourceContact();
    std::string_view text(line.GetString());
    if (text.empty())
        return false;
    if (text.front() != '<') {
        const CString address = GetImportEntryAddress(line);
        const int open = line.Find('<');
        if (open < 0 || address.IsEmpty())
            return false;
        CString name = line.Left(open);
        // Drops the blank between the name and the bracket; a line with no name ends up with an
        // empty plain name.
        name.TrimRight();
        contact.plainName = name;
        contact.email = address;
        return true;
    }

    struct TToken
    {
        std::string_view text;
        bool tag;
        bool used = false;
    };
    // The tokens are views into the line's own buffer, so the line must stay unchanged while they
    // are in use. Text outside brackets is skipped, and an unclosed bracket ends the reading.
    std::vector<TToken> tokens;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t open = text.find('<', pos);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        const std::string_view inside = text.substr(open + 1, close - open - 1);
        const bool tag = inside.size() >= 2 && inside.front() == '#' && inside.back() == '#';
        tokens.push_back({tag ? inside.substr(1, inside.size() - 2) : inside, tag});
        pos = close + 1;
    }

    // Hands out a value token at most once; an index past the end, a tag or a used value gives
    // null. The returned pointer stays valid because no token is added after this point.
    auto takeValue = [&tokens](std::size_t index) -> std::string_view* {
        if (index < tokens.size() && !tokens[index].tag && !tokens[index].used) {
            tokens[index].used = true;
            return &tokens[index].text;
        }
        return nullptr;
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].tag)
            continue;
        const TTagInfo* info = FindTag(tokens[i].text);
        if (info == nullptr)
            continue;
        if (info->kind == 0) {
            const std::string_view* value = takeValue(i + 1);
            if (value == nullptr)
                continue;
            const CString unescaped = UnescapeImportValue(CString(*value));
            CString* field = nullptr;
            switch (info->tag) {
            case EImportTag::FirstName:
                field = &contact.firstName;
                break;
            case EImportTag::MiddleName:
                field = &contact.middleName;
                break;
            case EImportTag::LastName:
                field = &contact.lastName;
                break;
            case EImportTag::CompanyName:
                field = &contact.companyName;
                break;
            // Only the e-mail tag is left among those of kind 0. A new tag of that kind needs its
            // own case, or its value would land in the e-mail field.
            default:
                field = &contact.email;
                break;
            }
            // The first non-empty value wins when a tag is repeated; the later value is still used
            // up.
            if (field->IsEmpty())
                *field = unescaped;
            continue;
        }
        const std::string_view* value = i > 0 ? takeValue(i - 1) : nullptr;
        if (value == nullptr)
            value = takeValue(i + 1);
        if (value == nullptr || value->empty())
            continue;
        contact.numbers.push_back({UnescapeImportValue(CString(*value)), info->kind});
    }
    return !contact.email.IsEmpty() || !contact.numbers.empty();
}

TSourceResult ReadSourceResult(const std::vector<CString>& lines)
{
    TSourceResult result;
    // Compares the whole text, so the same address under another name is a separate entry. The
    // first entry with a given text stays and keeps pointing at its own contact.
    auto addEntry = [&result](TSourceEntry entry) {
        for (const TSourceEntry& present : result.entries)
            if (present.text.Compare(entry.text) == 0)
                return;
        result.entries.push_back(std::move(entry));
    };
    for (const CString& line : lines) {
        TSourceContact contact;
        if (!ParseSourceLine(line, contact))
            continue;
        // The position this contact will have once it is appended at the end of the loop body.
        // Nothing may be added to the contacts in between, or the entries would point at the wrong
        // one.
        const int index = static_cast<int>(result.contacts.size());
        const CString name = contact.GetDisplayName();
        if (!contact.email.IsEmpty()) {
            const CString text = MakeImportEntry(name, contact.email);
            // The address is read back out of the finished text, so it matches what
            // GetImportEntryAddress later returns for that text, including any replaced
            // characters.
            addEntry({text, GetImportEntryAddress(text), index, -1});
        }
        for (int n = 0; n < static_cast<int>(contact.numbers.size()); ++n) {
            const CString text = MakeImportEntry(name, contact.numbers[n].number);
            addEntry({text, GetImportEntryAddress(text), index, n});
        }
        // The contact is moved from here, so this must come after its entries are made. It is kept
        // even when all its entries were duplicates.
        result.contacts.push_back(std::move(contact));
    }
    return result;
}

// Works in two steps: the ticked numbers are first gathered into groups by name, in entry order,
// and then each group is cut into records of at most five numbers.
std::vector<CContactRecord> PlanPhoneContacts(const TSourceResult& result,
                                              const std::vector<CString>& tickedEntries)
{
    struct TGroup
    {
        CString name;
        std::vector<TSourceNumber> numbers;
    };
    std::vector<TGroup> groups;
    for (const TSourceEntry& entry : result.entries) {
        if (entry.number < 0)
            continue;
        bool ticked = false;
        for (const CString& text : tickedEntries)
            ticked = ticked || text.Compare(entry.text) == 0;
        if (!ticked)
            continue;
        const TSourceContact& contact = result.contacts[static_cast<std::size_t>(entry.contact)];
        const TSourceNumber& number = contact.numbers[static_cast<std::size_t>(entry.number)];
        CString name = contact.GetDisplayName();
        // A contact without any name is listed under its number, so nameless contacts with
        // different numbers aren't joined.
        if (name.IsEmpty())
            name = number.number;
        TGroup* group = nullptr;
        // A group keeps the spelling of the name that was met first.
        for (TGroup& present : groups)
            if (present.name.CompareNoCase(name) == 0)
                group = &present;
        if (group == nullptr) {
            groups.push_back({name, {}});
            // This pointer holds only until the next group is added, since the vector may move its
            // elements; it is therefore looked up anew for each entry.
            group = &groups.back();
        }
        bool known = false;
        // Numbers are compared as text, so "123" and "12 3" both stay. For a repeated number the
        // kind met first is kept.
        for (const TSourceNumber& present : group->numbers)
            known = known || present.number.Compare(number.number) == 0;
        if (!known)
            group->numbers.push_back(number);
    }

    std::vector<CContactRecord> records;
    for (const TGroup& group : groups) {
        // Seven numbers for Ann give two records: "Ann" with the first five, then first is 5, 5 /
        // 5 is 1, and "Ann1" holds the other two.
        for (std::size_t first = 0; first < group.numbers.size(); first += kMaxImportNumbers) {
            CContactRecord record;
            record.m_contactType = 2;
            record.m_userName = group.name;
            if (first > 0)
                record.m_userName.AppendFormat("%d", static_cast<int>(first / kMaxImportNumbers));
            for (std::size_t slot = 0; slot < kMaxImportNumbers && first + slot < group.numbers.size();
                 ++slot) {
                // Number and kind share a slot index. Raising kMaxImportNumbers requires the
                // record's arrays to have at least as many slots.
                record.m_numbers[slot] = group.numbers[first + slot].number;
                record.m_numberKinds[slot] = group.numbers[first + slot].kind;
            }
            records.push_back(record);
        }
    }
    return records;
}

CString EscapeInvitationValue(const CString& value)
{
    std::string out;
    for (const char* p = value.GetString(); *p != '\0'; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == '%' || ch == ';' || ch == '=' || ch == '\r' || ch == '\n') {
            char code[4];
            static const char kHex[] = "0123456789ABCDEF";
            // The two hex digits are the high and low half of the byte: "=" is 0x3D, so "a=b"
            // becomes "a%3Db".
            code[0] = '%';
            code[1] = kHex[ch >> 4];
            code[2] = kHex[ch & 15];
            code[3] = '\0';
            out += code;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return CString(out);
}

CString BuildInvitationParameters(const CString& from, const CString& to, const CString& body, int limit)
{
    std::string head = "from=";
    head += EscapeInvitationValue(from).GetString();
    head += ";to=";
    head += EscapeInvitationValue(to).GetString();
    head += ";body=";
    // The addresses are never shortened. The check also rules out a negative limit before the cast
    // below; a head of exactly the limit is returned with an empty body.
    if (static_cast<int>(head.size()) > limit)
        return CString();
    std::string escapedBody = EscapeInvitationValue(body).GetString();
    std::size_t room = static_cast<std::size_t>(limit) - head.size();
    if (escapedBody.size() > room) {
        // never leave half an escape at the end
        std::size_t cut = room;
        // An escape is three characters long, so a cut can split it only when its percent sign is
        // one or two places before the cut. With "abc%0D" and room for 5, the sign at index 3
        // moves the cut back to 3 and "abc" remains; with room for 6 all of it stays.
        for (std::size_t back = 1; back <= 2 && back <= cut; ++back)
            if (escapedBody[cut - back] == '%')
                cut -= back;
        escapedBody.resize(cut);
    }
    return CString(head + escapedBody);
}

CString FillInvitationTemplate(const CString& text, const CString& website, const CString& label,
                               const CString& userName, const CString& displayName)
{
    // one pass, so a value holding a placeholder is not filled in again
    const std::pair<const char*, const CString*> kPlaceholders[] = {{"[website]", &website},
                                                                    {"[label]", &label},
                                                                    {"[username]", &userName},
                                                                    {"[displayname]", &displayName}};
    std::string_view in(text.GetString());
    std::string out;
    for (std::size_t i = 0; i < in.size();) {
        bool replaced = false;
        for (const auto& [name, value] : kPlaceholders) {
            // No placeholder is the beginning of another, so their order in the table doesn't
            // matter. Matching is case-sensitive, and any other bracketed text is copied
            // unchanged.
            if (in.substr(i).starts_with(name)) {
                out += value->GetString();
                i += std::string_view(name).size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += in[i++];
    }
    return CString(out);
}

CString LineBreaksToMarkup(const CString& text)
{
    CString out = text;
    // Only the CR LF pair is replaced; a lone CR or LF stays in the text.
    out.Replace("\r\n", "<BR>");
    return out;
}

CString JoinPickerEntries(const std::vector<CString>& entries, char separator)
{
    std::string out;
    for (const CString& entry : entries) {
        if (entry.IsEmpty())
            continue;
        // Testing the output and not the position avoids a leading separator when the first
        // entries are empty.
        if (!out.empty())
            out += separator;
        out += entry.GetString();
    }
    return CString(out);
}
