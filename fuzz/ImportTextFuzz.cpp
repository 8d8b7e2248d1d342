// The lines an address book or a messenger hands the contacts import, as the
// import reads them: every entry points at a contact and number that exist,
// names its own address and is listed once; the phone contacts planned from
// every entry hold at most five numbers each and lose none. A tagged contact
// written again by the address-book reader's writer reads back the same, and
// a messenger pair written by its writer reads back as its safe form. Each
// address read goes into an invitation whose parameters it cannot add to.
#include "contacts/ImportText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<CString> SplitLines(const std::string& text)
{
    std::vector<CString> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(text.data() + start, static_cast<int>(stop - start));
        start = end + 1;
    }
    return lines;
}

// What an entry text makes of a value: brackets and controls replaced.
std::string Safe(const CString& value)
{
    std::string out(value.GetString());
    for (char& c : out)
        c = c == '<' ? '(' : c == '>' ? ')' : static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return out;
}

// The phone properties of each number kind, in the table's order.
std::vector<int> SlotsOfKind(int kind)
{
    std::vector<int> slots;
    for (int i = 0; i < kOutlookPhoneProperties; ++i)
        if (GetImportTagNumberKind(kOutlookPhoneTable[i].tag) == kind)
            slots.push_back(i);
    return slots;
}

// The contact written as the address-book reader writes one and read again.
void RewriteTagged(const TSourceContact& contact)
{
    TOutlookContactValues values;
    values.firstName = contact.firstName;
    values.middleName = contact.middleName;
    values.lastName = contact.lastName;
    values.companyName = contact.companyName;
    values.email = contact.email;
    // Each number into the next free property of its kind.
    for (const TSourceNumber& number : contact.numbers) {
        for (int slot : SlotsOfKind(number.kind)) {
            if (values.phones[slot].IsEmpty()) {
                values.phones[slot] = number.number;
                break;
            }
        }
    }
    std::vector<std::pair<std::string, int>> expected;
    for (int i = 0; i < kOutlookPhoneProperties && expected.size() < size_t(kMaxImportNumbers); ++i)
        if (!values.phones[i].IsEmpty())
            expected.emplace_back(values.phones[i].str(), GetImportTagNumberKind(kOutlookPhoneTable[i].tag));
    int written = -1;
    const CString line = BuildOutlookContactLine(values, &written);
    Check(written == int(expected.size()));
    TSourceContact back;
    const bool read = ParseSourceLine(line, back);
    Check(read == (!values.email.IsEmpty() || !expected.empty()));
    if (!read)
        return;
    Check(back.firstName == values.firstName && back.middleName == values.middleName &&
          back.lastName == values.lastName && back.companyName == values.companyName &&
          back.email == values.email);
    Check(back.numbers.size() == expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        Check(back.numbers[i].number.str() == expected[i].first &&
              back.numbers[i].kind == expected[i].second);
}

void RewriteMessenger(const CString& line)
{
    const int tab = line.Find('\t');
    const CString friendly = tab < 0 ? line : line.Left(tab);
    const CString signIn = tab < 0 ? CString() : line.Mid(tab + 1);
    TSourceContact back;
    const bool read = ParseSourceLine(BuildMessengerLine(friendly, signIn), back);
    CString name(Safe(friendly).c_str());
    name.TrimRight();
    Check(read == !Safe(signIn).empty());
    if (read)
        Check(back.email.str() == Safe(signIn) && back.plainName == name && back.numbers.empty());
}

void Invite(const CString& address)
{
    const CString parameters =
        BuildInvitationParameters("me@example.com", address, "Join me;\r\nbody=x", 512);
    Check(parameters.GetLength() <= 512);
    if (parameters.IsEmpty())
        return;
    int separators = 0, equals = 0;
    for (int i = 0; i < parameters.GetLength(); ++i) {
        separators += parameters[i] == ';';
        equals += parameters[i] == '=';
    }
    Check(separators == 2 && equals == 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<CString> lines = SplitLines(std::string(reinterpret_cast<const char*>(data), size));
    const TSourceResult result = ReadSourceResult(lines);

    std::set<std::string> texts;
    std::vector<CString> all;
    size_t numberEntries = 0;
    for (const TSourceEntry& entry : result.entries) {
        Check(texts.insert(entry.text.str()).second);
        Check(entry.contact >= 0 && size_t(entry.contact) < result.contacts.size());
        const TSourceContact& contact = result.contacts[size_t(entry.contact)];
        Check(entry.number >= -1 && entry.number < int(contact.numbers.size()));
        const CString& value =
            entry.number < 0 ? contact.email : contact.numbers[size_t(entry.number)].number;
        Check(entry.address == GetImportEntryAddress(entry.text) && entry.address.str() == Safe(value));
        numberEntries += entry.number >= 0;
        all.push_back(entry.text);
        Invite(entry.address);
    }
    for (const TSourceContact& contact : result.contacts) {
        Check(!contact.email.IsEmpty() || !contact.numbers.empty());
        for (const TSourceNumber& number : contact.numbers)
            Check(!number.number.IsEmpty() &&
                  (number.kind == 1 || number.kind == 2 || number.kind == 3 || number.kind == 5));
    }

    // Every number entry ticked: each lands in one record, its group's at most once.
    size_t planned = 0;
    for (const CContactRecord& record : PlanPhoneContacts(result, all)) {
        Check(record.m_contactType == 2 && !record.m_userName.IsEmpty());
        int filled = 0;
        for (int slot = 0; slot < kMaxImportNumbers; ++slot)
            filled += !record.m_numbers[slot].IsEmpty();
        Check(filled > 0);
        planned += size_t(filled);
    }
    Check(planned <= numberEntries);
    Check(numberEntries == 0 || planned > 0);

    for (const CString& line : lines) {
        TSourceContact contact;
        if (line.GetLength() > 0 && line[0] == '<' && ParseSourceLine(line, contact))
            RewriteTagged(contact);
        RewriteMessenger(line);
    }
    return 0;
}
