#pragma once
// The texts of the contacts import: the tagged lines the contact-source
// readers write and the import dialog reads, the entry texts ("name
// <address>") shown in the import list and remembered in the registry, the
// grouping of imported numbers into phone contacts, the invitation mail's
// parameter text and the pickers' joined choice.
//
// Values that come from another program's address book are outside input:
// the tagged line escapes them, so a value can never add a tag or move a
// number to another kind or contact, and an entry text's name never holds
// the brackets that delimit its address. Portable; no state.

#include "framework/String.h"
#include "kernel/ContactRecord.h"

#include <vector>

// --- tags ---------------------------------------------------------------------
enum class EImportTag
{
    FirstName,
    MiddleName,
    LastName,
    CompanyName,
    EmailAddress,
    Home1,
    Home2,
    Home3,
    Office1,
    Office2,
    Office3,
    Mobile1,
    Mobile2,
    Mobile3,
    Fax1,
    Fax2,
    Fax3,
};
// "FIRSTNAME", "VOIPOUTHOME1" and so on: the text between "<#" and "#>".
const char* GetImportTagName(EImportTag tag);
// The contact record's number kind of a phone tag (1 home, 2 office, 3
// mobile, 5 fax); 0 for the name and e-mail tags.
int GetImportTagNumberKind(EImportTag tag);

// "%" "<" ">" become "%25" "%3C" "%3E"; Unescape undoes exactly that and
// leaves any other "%" as it is.
CString EscapeImportValue(const CString& value);
CString UnescapeImportValue(const CString& value);

// --- the readers' lines -------------------------------------------------------
// The phone properties of an Outlook contact in the order the reader takes
// them, with the tag each is written under.
struct TOutlookPhoneProperty
{
    const char* property;
    EImportTag tag;
};
constexpr int kOutlookPhoneProperties = 19;
extern const TOutlookPhoneProperty kOutlookPhoneTable[kOutlookPhoneProperties];
// At most this many numbers are written for one contact.
constexpr int kMaxImportNumbers = 5;

struct TOutlookContactValues
{
    CString firstName, middleName, lastName, companyName, email;
    CString phones[kOutlookPhoneProperties]; // in table order
};
// The name tags with their values, the e-mail tag with its value, then up to
// five numbers each followed by its tag. `numbers` gets how many were written.
CString BuildOutlookContactLine(const TOutlookContactValues& values, int* numbers = nullptr);
// A Messenger contact: "friendly <sign-in>", both made safe for an entry text.
CString BuildMessengerLine(const CString& friendlyName, const CString& signInName);

// --- entry texts ----------------------------------------------------------------
// "name <address>"; angle brackets and control characters in either part are
// replaced, so the first "<" and ">" always delimit the address.
CString MakeImportEntry(const CString& name, const CString& address);
// The text between the first "<" and the first ">" after it; empty when none.
CString GetImportEntryAddress(const CString& entry);

// --- reading a source's result -----------------------------------------------------
struct TSourceNumber
{
    CString number;
    int kind = 0; // as a contact record's number kind
};
struct TSourceContact
{
    CString firstName, middleName, lastName, companyName, email;
    CString plainName; // the name of an untagged "name <address>" line
    std::vector<TSourceNumber> numbers;
    // First, middle, last name and company joined by blanks, else the plain
    // name.
    CString GetDisplayName() const;
};
// One line of a source. A tagged line (it begins with "<") is read token by
// token: a name or e-mail tag takes the value after it, a phone tag the
// value before it (or, when that was taken, the one after it); unknown tags
// and stray text are skipped. Any other line is "name <address>". False when
// the line yields neither an address nor a number.
bool ParseSourceLine(const CString& line, TSourceContact& contact);

struct TSourceEntry
{
    CString text;    // "name <address>"
    CString address; // the e-mail address or the number
    int contact = 0; // index into TSourceResult::contacts
    int number = -1; // index into that contact's numbers; -1 for its e-mail
};
struct TSourceResult
{
    std::vector<TSourceContact> contacts;
    std::vector<TSourceEntry> entries; // e-mail entry first, then the numbers
};
// Every line; an entry whose text is there already is not repeated.
TSourceResult ReadSourceResult(const std::vector<CString>& lines);

// --- adding imported numbers ------------------------------------------------------
// The phone contacts that the ticked number entries make: the numbers of
// every source contact with the same display name (compared without regard
// to case) go together, at most five to a record; further numbers make
// further records named with a suffix "1", "2", ... Names that only begin
// alike are never joined. Each record has type 2 and its user name set.
std::vector<CContactRecord> PlanPhoneContacts(const TSourceResult& result,
                                              const std::vector<CString>& tickedEntries);

// The key under which a found contact is kept: the name itself, else the
// name followed by 1 to 9; empty when all ten are taken. The record's own
// user name is never changed by this.
template <class Contains> CString MakeFoundContactKey(const CString& name, Contains&& isTaken)
{
    if (!isTaken(name))
        return name;
    for (int suffix = 1; suffix <= 9; ++suffix) {
        CString key;
        key.Format("%s%d", name.GetString(), suffix);
        if (!isTaken(key))
            return key;
    }
    return CString();
}

// --- invitations and pickers --------------------------------------------------------
// "%" ";" "=" and the line breaks of a value become %-escapes, so an address
// or a body can never add a parameter to the text below.
CString EscapeInvitationValue(const CString& value);
// "from=...;to=...;body=..." within `limit` characters: the body is cut at
// an escape's edge when the whole does not fit; empty when even the address
// part does not fit.
CString BuildInvitationParameters(const CString& from, const CString& to, const CString& body,
                                  int limit = 512);
// "[website]", "[label]", "[username]" and "[displayname]" replaced.
CString FillInvitationTemplate(const CString& text, const CString& website, const CString& label,
                               const CString& userName, const CString& displayName);
// CR LF as "<BR>" in the mail body; the edit keeps its own text.
CString LineBreaksToMarkup(const CString& text);

// The non-empty entries with the separator between consecutive ones.
CString JoinPickerEntries(const std::vector<CString>& entries, char separator);
