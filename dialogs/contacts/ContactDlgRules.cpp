/*
 * Turns field texts, list indices and contact records into what the contact dialogs act on: string
 * ids, button states, display texts and a finished record. The free functions keep no state; only
 * CPhoneRows remembers something, namely which number rows show. The phone page's pieces belong
 * together: OnNumberChanged tracks the rows, CanAddPhoneContact decides on the button, and
 * BuildPhoneContact reads fields and rows together. The name texts fall back from one field to the
 * next when a field is empty.
 */
#include "dialogs/contacts/ContactDlgRules.h"

#include "controls/XHtmlMarkup.h"

#include "dialogs/contacts/ContactDlgIds.h"
#include "foundation/ExternalLink.h"

TAddContactOpening AddContactOpening(EAddContactHint hint)
{
    switch (hint) {
    case EAddContactHint::EnterNumbers:
        return {false, IDS_ENTER_NUMBERS_HINT, true};
    case EAddContactHint::StrangerRecipient:
        return {false, IDS_STRANGER_RECIPIENT_HINT, true};
    case EAddContactHint::StrangerCallParty:
        return {false, IDS_STRANGER_CALL_PARTY_HINT, false};
    case EAddContactHint::None:
        break;
    }
    // None and any value outside the enum end here, the only opening that leaves the user page
    // enabled.
    return {true, IDS_PHONE_CONTACT_INSTRUCTION, false};
}

CString KeepDialableCharacters(const CString& number)
{
    CString kept;
    for (int i = 0; i < number.GetLength(); ++i) {
        const char c = number[i];
        // A '+' is kept wherever it stands, not just in front. "+49 (30) 123-45" becomes
        // "+493012345".
        if ((c >= '0' && c <= '9') || c == '+')
            kept += c;
    }
    return kept;
}

void CPhoneRows::Reset()
{
    for (bool& v : m_visible)
        v = false;
    // Row 0 stays visible from here on, because OnNumberChanged writes only to row + 1 and higher.
    m_visible[0] = true;
}

void CPhoneRows::OnNumberChanged(int row, bool empty)
{
    // The last row has none below it, so its edits change nothing; the test also keeps row + 1
    // inside the array.
    if (row < 0 || row + 1 >= kRows)
        return;
    // Only the next row opens. With rows 0 to 3 showing, emptying row 1 hides rows 2 to 4; filling
    // it again brings back row 2 alone, and row 3 waits for a change in row 2.
    m_visible[row + 1] = !empty;
    // an emptied number takes every row below it away, kept texts and all
    if (empty)
        for (int below = row + 2; below < kRows; ++below)
            m_visible[below] = false;
}

bool CanAddPhoneContact(const TPhoneContactFields& fields)
{
    const bool named = !fields.firstName.IsEmpty() || !fields.middleName.IsEmpty() ||
                       !fields.lastName.IsEmpty() || !fields.company.IsEmpty();
    return named && !fields.numbers[0].IsEmpty();
}

CContactRecord BuildPhoneContact(const TPhoneContactFields& fields, const CPhoneRows& rows)
{
    CContactRecord record;
    record.Reset();
    record.m_firstName = fields.firstName;
    record.m_middleName = fields.middleName;
    record.m_lastName = fields.lastName;
    record.m_company = fields.company;
    // Needs the name fields set above, since the formatted name is built from the record. It goes
    // into m_userName, and m_displayName is left empty.
    record.m_userName = FormatContactName(record);
    record.m_displayName.Empty();
    record.m_street = fields.street;
    record.m_zipCode = fields.zipCode;
    record.m_city = fields.city;
    record.m_province = fields.province;
    record.m_email = fields.email;
    record.m_country = fields.country;
    record.m_contactType = 2;
    for (int i = 0; i < CContactRecord::kNumbers; ++i) {
        if (rows.IsVisible(i) && !fields.numbers[i].IsEmpty()) {
            // The page's kind index counts from 0, the record's kinds from 1: index 2 becomes kind
            // 3, mobile. A number keeps its row's slot, so skipped rows leave gaps rather than
            // moving later numbers up.
            record.m_numberKinds[i] = fields.kindIndex[i] + 1;
            record.m_numbers[i] = fields.numbers[i];
        }
    }
    record.m_groupNumber = fields.groupNumber;
    return record;
}

ESearchEnd DecideSearchEnd(bool limitReached, int rowCount, bool textIsEmailAddress)
{
    // The order decides: a reached limit wins even when rows were found, and the e-mail test
    // counts only when there are none.
    if (limitReached)
        return ESearchEnd::LimitReached;
    if (rowCount > 0)
        return ESearchEnd::ShowResults;
    if (textIsEmailAddress)
        return ESearchEnd::InviteAddress;
    return ESearchEnd::NoResultsText;
}

TAgeRange AgeRangeOfItem(int item)
{
    static constexpr TAgeRange kBands[] = {{0, -1},  {20, 23}, {24, 27}, {28, 32},
                                           {33, 39}, {40, 49}, {50, -1}};
    // An index outside the table, such as the -1 of a box without selection, means all ages, like
    // item 0. Item 2 gives 24 to 27; item 6 starts at 50 with no upper bound.
    if (item < 0 || item >= static_cast<int>(std::size(kBands)))
        return kBands[0];
    return kBands[item];
}

bool SearchHasMainCriterion(const CString& text, const CString& province, const CString& city,
                            int countryItem, int languageItem)
{
    // Item 0 and negative indices in the country and language boxes count as no choice.
    return !text.IsEmpty() || !province.IsEmpty() || !city.IsEmpty() || countryItem > 0 || languageItem > 0;
}

CString EscapeHtml(const CString& text)
{
    // the dialogs show these texts in the formatted static, which reads only its own entities
    return EscapeXHtmlText(std::string_view(text.GetString(), size_t(text.GetLength()))).c_str();
}

unsigned NumberKindTextId(int kind)
{
    // Kinds count from 1, so an unset 0 gets the general phone label.
    switch (kind) {
    case 1:
        return IDS_KIND_HOME;
    case 2:
        return IDS_KIND_OFFICE;
    case 3:
        return IDS_KIND_MOBILE;
    case 4:
        return IDS_KIND_VOIP;
    case 5:
        return IDS_KIND_FAX;
    default:
        return IDS_KIND_PHONE;
    }
}

CString NameWithUserName(const CString& name, const CString& userName)
{
    if (name.IsEmpty())
        return userName;
    CString text;
    text.Format("%s (%s)", name, userName);
    return text;
}

CString ApprovalTextToSend(const CString& message, const CString& defaultText)
{
    // The comparison is exact, so one changed character sends the whole text. A greeting the user
    // cleared also goes empty, just like an untouched one.
    return message == defaultText ? CString() : message;
}

CString ModifyContactTitle(const CContactRecord& contact)
{
    CString title = FormatContactNameByPattern(contact, "FMLC");
    if (title.IsEmpty())
        title = contact.m_displayName;
    if (title.IsEmpty())
        title = contact.m_userName;
    return title;
}

CString FitTitleText(const CString& title, int clientWidth, int digitWidth)
{
    // Keeps the division below from dividing by zero.
    const int w = digitWidth < 1 ? 1 : digitWidth;
    // Each character is reckoned as one digit wide, with six widths held in reserve. At width 10,
    // a title of 20 characters needs 260 pixels; in 200 it keeps 200 / 10 - 6 = 14 characters plus
    // the dots.
    if (clientWidth >= 6 * w + title.GetLength() * w)
        return title;
    int keep = clientWidth / w - 6;
    if (keep < 0)
        keep = 0;
    CString cut;
    cut.Format("%s...", title.Left(keep));
    return cut;
}

TModifyOkState ModifyOkState(bool phoneContact, const CString (&numbers)[10], const CString& firstName,
                             const CString& middleName, const CString& lastName, const CString& company)
{
    TModifyOkState state;
    // Only phone contacts need a number; one made of spaces alone does not count.
    if (phoneContact) {
        bool any = false;
        for (const CString& n : numbers) {
            CString trimmed = n;
            trimmed.Trim(' ');
            any = any || !trimmed.IsEmpty();
        }
        state.okEnabled = any;
    }
    // Runs last so that a missing name disables OK even when a number is present, and for user
    // contacts too.
    if (firstName.IsEmpty() && middleName.IsEmpty() && lastName.IsEmpty() && company.IsEmpty()) {
        state.okEnabled = false;
        state.nameMissing = true;
    }
    return state;
}

TProfileStatus ProfileStatusOf(int status)
{
    switch (status) {
    case 2:
    case 7:
        return {IDS_STATUS_OFFLINE, 1};
    case 3:
        return {IDS_STATUS_ONLINE, 2};
    case 4:
        return {IDS_STATUS_AWAY, 4};
    case 5:
        return {IDS_STATUS_NOT_AVAILABLE, 5};
    case 6:
        return {IDS_STATUS_BUSY, 6};
    case 8:
        return {IDS_STATUS_ONLINE_SIP, 2};
    case 100:
    case 101:
        return {IDS_STATUS_UNKNOWN, 7};
    default:
        return {IDS_NOT_IN_CONTACT_LIST, 7};
    }
}

int AgeOn(int birthYear, int birthMonth, int birthDay, int year, int month, int day)
{
    int age = year - birthYear;
    // The year counts only once the birthday is reached: born 15 June 1990, the age is 29 on 14
    // June 2020 and 30 a day later. A birthday on 29 February counts from 1 March in common years.
    if (month < birthMonth || (month == birthMonth && day < birthDay))
        --age;
    return age < 0 ? -1 : age;
}

bool IsTestCallContact(const CString& userName)
{
    return userName.CompareNoCase("echo123") == 0;
}

CString ProfileLocation(const CString& city, const CString& province, const CString& countryName)
{
    CString text;
    for (const CString* part : {&city, &province, &countryName}) {
        if (part->IsEmpty())
            continue;
        // Tests the text built so far, not the part's position, so a missing city leaves no
        // leading comma: "Bavaria, Germany".
        if (!text.IsEmpty())
            text += ", ";
        text += *part;
    }
    return text;
}

bool IsOpenableHomepage(const CString& homepage)
{
    const ExternalLinkKind kind = ClassifyExternalLink(homepage);
    // Lists what may open, so a link kind added later stays closed until it is named here.
    return kind == ExternalLinkKind::Http || kind == ExternalLinkKind::Https;
}

CString SendContactItemText(const CContactRecord& contact)
{
    if (!contact.m_displayName.IsEmpty())
        return NameWithUserName(contact.m_displayName, contact.m_userName);
    if (contact.m_firstName.IsEmpty() && contact.m_middleName.IsEmpty() && contact.m_lastName.IsEmpty() &&
        contact.m_company.IsEmpty())
        return contact.m_userName;
    const CString name = FormatContactNameByPattern(contact, "FMLC");
    // A phone contact's user name can be formatted from these same name fields; the test avoids
    // showing "Ann Lee (Ann Lee)".
    return name == contact.m_userName ? name : NameWithUserName(name, contact.m_userName);
}

std::vector<CString> ParseRecipients(const CString& text)
{
    std::vector<CString> names;
    int start = 0;
    // Start may equal the length after a trailing ';' or for empty text; that last piece is empty
    // and dropped. "ann; bob;;" gives "ann" and "bob". Order and duplicates are kept.
    while (start <= text.GetLength()) {
        int end = text.Find(';', start);
        if (end < 0)
            end = text.GetLength();
        CString piece = text.Mid(start, end - start);
        piece.Trim();
        if (!piece.IsEmpty())
            names.push_back(piece);
        start = end + 1;
    }
    return names;
}
