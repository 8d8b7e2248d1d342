/*
 * Implements the contact record: copying, comparing, conversion to and from the signalling
 * messages, and the choice of the number or name to use for a contact. Numbers live in two fixed
 * sets of kNumbers slots and in an open list, which the searches by kind use for Outlook contacts
 * (type 3). A received message passes through FromMessage, which lets FromUserInfo fill the basic
 * fields and then adds the name elements; SetPhoneNrInfo and SetForwarding supply the second
 * number set and the forwarding data separately. The one piece of shared state is the number
 * comparer, without which ContactNumbersMatch finds nothing equal.
 */
#include "kernel/ContactRecord.h"

#include "kernel/KernelTexts.h"
#include "kernel/UserFiles.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr int kKindMobile = 3;

// Written once at start-up, before any thread compares numbers.
ContactNumberComparer g_numberComparer = nullptr;
constexpr int kKindFax = 5;

// -1 and 0xFFFF are older ways of saying "no language".
std::int32_t NormalLanguage(std::int32_t language)
{
    return language == -1 || language == 0xFFFF ? 0 : language;
}

// Sexes other than male and female travel and are kept as unspecified.
std::int32_t KnownSex(std::int32_t sex)
{
    // Applied in both directions, so a value such as 3 becomes 0 whether it is sent or received.
    return sex == 1 || sex == 2 ? sex : 0;
}

// Brings international spellings to one form: "+4930" and "004930" both give "4930". A national
// "030" gives "30" and so stays different from them. Pluses go first, so a plus behind a zero is
// kept. Text of zeros alone becomes empty, a case the callers have to think of.
CString StripPrefixes(CString number)
{
    number.TrimLeft('+');
    number.TrimLeft('0');
    return number;
}

// The name elements, in the order of the record's fields.
IEGenericText CVoipSignalingMessageV2::*const kNameElements[] = {
    &CVoipSignalingMessageV2::m_FirstNameV1, &CVoipSignalingMessageV2::m_MiddleNameV1,
    &CVoipSignalingMessageV2::m_LastNameV1,  &CVoipSignalingMessageV2::m_CompanyV1,
    &CVoipSignalingMessageV2::m_ZipcodeV1,   &CVoipSignalingMessageV2::m_AreacodeV1,
};
// Entry i of this table, of kNameElements and of kNameFields must mean the same field; index 3 is
// the company in all three. ToMessage and FromMessage walk them with a fixed count of 6, so a
// further field needs an entry in each table and a new bound in both loops.
constexpr EIe kNameCodes[] = {EIe::FirstNameV1, EIe::MiddleNameV1, EIe::LastNameV1,
                              EIe::CompanyV1,   EIe::ZipcodeV1,    EIe::AreacodeV1};
CString CContactRecord::*const kNameFields[] = {
    &CContactRecord::m_firstName, &CContactRecord::m_middleName, &CContactRecord::m_lastName,
    &CContactRecord::m_company,   &CContactRecord::m_zipCode,    &CContactRecord::m_areaCode,
};

} // namespace

CContactRecord::CContactRecord() = default;

// Goes through CopyFrom so that construction and assignment normalise the language in the same
// way.
CContactRecord::CContactRecord(const CContactRecord& other)
{
    CopyFrom(other);
}

CContactRecord& CContactRecord::operator=(const CContactRecord& other)
{
    if (this != &other) {
        CopyFrom(other);
    }
    return *this;
}

CContactRecord::~CContactRecord() = default;

// Copies member by member, so a new field has to be added here by hand. CContactList hands out and
// updates its records through this method, and a forgotten field would be lost on each of those
// ways.
void CContactRecord::CopyFrom(const CContactRecord& other)
{
    // Without this test Reset would empty the source as well when a record is copied onto itself.
    if (this == &other) {
        return;
    }
    Reset();
    m_groupNumber = other.m_groupNumber;
    m_contactType = other.m_contactType;
    m_userName = other.m_userName;
    m_displayName = other.m_displayName;
    m_sex = other.m_sex;
    m_email = other.m_email;
    m_homePage = other.m_homePage;
    m_province = other.m_province;
    m_city = other.m_city;
    m_street = other.m_street;
    m_firstName = other.m_firstName;
    m_middleName = other.m_middleName;
    m_lastName = other.m_lastName;
    m_company = other.m_company;
    m_zipCode = other.m_zipCode;
    m_areaCode = other.m_areaCode;
    for (int i = 0; i < kNumbers; ++i) {
        m_numberKinds[i] = other.m_numberKinds[i];
        m_numbers[i] = other.m_numbers[i];
        m_verified[i] = other.m_verified[i];
    }
    m_status = other.m_status;
    m_birthDate = other.m_birthDate;
    // Copies carry the VoIP-in number: the contact backups write it from the
    // copies they walk.
    m_voipInNumber = other.m_voipInNumber;
    m_userInfoFlag = other.m_userInfoFlag;
    m_country = other.m_country;
    // The one field that is not taken over as it stands: -1 and 0xFFFF arrive as 0. Equals
    // normalises both sides, so a copy still equals its source.
    m_language = NormalLanguage(other.m_language);
    m_forwarding = other.m_forwarding;
    for (int i = 0; i < kForwardNumbers; ++i) {
        m_forwardActive[i] = other.m_forwardActive[i];
        m_forwardNumbers[i] = other.m_forwardNumbers[i];
    }
    m_approvalText = other.m_approvalText;
    m_forwardingActive = other.m_forwardingActive;
    for (int i = 0; i < kNumbers; ++i) {
        m_numberKinds2[i] = other.m_numberKinds2[i];
        m_numbers2[i] = other.m_numbers2[i];
    }
    m_numberList = other.m_numberList;
    m_numberKindList = other.m_numberKindList;
    m_reserved = other.m_reserved;
    m_wentOfflineTime = other.m_wentOfflineTime;
    m_localPictureChecksum = other.m_localPictureChecksum;
    m_hasServerPictureChecksum = other.m_hasServerPictureChecksum;
    m_serverPictureChecksum = other.m_serverPictureChecksum;
}

void CContactRecord::Reset()
{
    // A fresh record belongs to group 1, not 0; the contact list gives the same group to a renamed
    // contact it did not know.
    m_groupNumber = 1;
    m_contactType = 0;
    m_sex = 0;
    m_status = 0;
    m_country = 0;
    m_language = 0;
    m_forwarding = 0;
    m_localPictureChecksum = 0;
    for (CString* text : {&m_userName, &m_displayName, &m_email, &m_homePage, &m_province, &m_city, &m_street,
                          &m_firstName, &m_middleName, &m_lastName, &m_company, &m_zipCode, &m_areaCode,
                          &m_voipInNumber, &m_approvalText}) {
        text->Empty();
    }
    for (int i = 0; i < kNumbers; ++i) {
        m_numberKinds[i] = 0;
        m_numbers[i].Empty();
        m_verified[i] = false;
        m_numberKinds2[i] = 0;
        m_numbers2[i].Empty();
    }
    for (int i = 0; i < kForwardNumbers; ++i) {
        m_forwardActive[i] = false;
        m_forwardNumbers[i].Empty();
    }
    m_forwardingActive = false;
    m_wentOfflineTime = 0;
    m_numberList.clear();
    m_numberKindList.clear();
}

// Compares content with case-sensitive handling left to CString's own operator. The VoIP-in
// number, the open number list with its kinds and the picture checksums take no part, so two
// records that differ only there count as equal.
bool CContactRecord::Equals(const CContactRecord& other) const
{
    if (m_groupNumber != other.m_groupNumber || m_contactType != other.m_contactType ||
        m_userName != other.m_userName || m_displayName != other.m_displayName || m_sex != other.m_sex ||
        m_email != other.m_email || m_homePage != other.m_homePage || m_province != other.m_province ||
        m_city != other.m_city || m_street != other.m_street || m_firstName != other.m_firstName ||
        m_middleName != other.m_middleName || m_lastName != other.m_lastName ||
        m_company != other.m_company || m_zipCode != other.m_zipCode || m_areaCode != other.m_areaCode ||
        NormalLanguage(m_language) != NormalLanguage(other.m_language) || m_country != other.m_country ||
        m_status != other.m_status || !(m_birthDate == other.m_birthDate) ||
        m_userInfoFlag != other.m_userInfoFlag || m_forwarding != other.m_forwarding ||
        m_approvalText != other.m_approvalText || m_forwardingActive != other.m_forwardingActive ||
        m_wentOfflineTime != other.m_wentOfflineTime) {
        return false;
    }
    for (int i = 0; i < kNumbers; ++i) {
        if (m_numberKinds[i] != other.m_numberKinds[i] || m_numbers[i] != other.m_numbers[i] ||
            m_verified[i] != other.m_verified[i] || m_numberKinds2[i] != other.m_numberKinds2[i] ||
            m_numbers2[i] != other.m_numbers2[i]) {
            return false;
        }
    }
    for (int i = 0; i < kForwardNumbers; ++i) {
        if (m_forwardActive[i] != other.m_forwardActive[i] ||
            m_forwardNumbers[i] != other.m_forwardNumbers[i]) {
            return false;
        }
    }
    return true;
}

// --- user-information elements ---------------------------------------------------

void CContactRecord::ToUserInfo(const CContactRecord& record, IEUserInfoV2* info)
{
    // The contact type decides about the display name: a user's is sent, a phone contact's is
    // emptied, and for other types the element keeps what it held before. A caller that reuses an
    // element for an Outlook contact should expect the old text there.
    info->contactType = record.m_contactType;
    info->userName = record.m_userName;
    if (record.m_contactType == 1) {
        info->displayName = record.m_displayName;
    } else if (record.m_contactType == 2) {
        info->displayName.Empty();
    }
    info->status = record.m_status;
    for (int i = 0; i < kNumbers; ++i) {
        info->numberKinds[i] = record.m_numberKinds[i];
        info->numbers[i] = record.m_numbers[i];
    }
    info->birthDate = record.m_birthDate;
    info->sex = KnownSex(record.m_sex);
    info->country = record.m_country;
    info->city = record.m_city;
    info->province = record.m_province;
    info->street = record.m_street;
    info->language = record.m_language;
    info->reservedValue = -1;
    info->email = record.m_email;
    info->homepage = record.m_homePage;
    info->voipInNumber = record.m_voipInNumber;
    info->userInfoFlag = record.m_userInfoFlag;
}

void CContactRecord::FromUserInfo(const IEUserInfoV2& info, CContactRecord* record)
{
    // Fills only what the element carries. Group number, verified flags, forwarding data, the
    // second number set and the open list keep their values, so a record used before should be
    // reset first if those must not carry over.
    record->m_contactType = info.contactType;
    record->m_userName = info.userName;
    if (info.contactType == 1) {
        record->m_displayName = info.displayName;
    } else if (info.contactType == 2) {
        record->m_displayName.Empty();
    }
    record->m_status = info.status;
    for (int i = 0; i < kNumbers; ++i) {
        record->m_numberKinds[i] = info.numberKinds[i];
        record->m_numbers[i] = info.numbers[i];
    }
    record->m_birthDate = info.birthDate;
    record->m_sex = KnownSex(info.sex);
    record->m_country = info.country;
    record->m_city = info.city;
    record->m_province = info.province;
    record->m_street = info.street;
    // Taken over as received; an older "no language" value turns into 0 when the record is next
    // copied.
    record->m_language = info.language;
    record->m_email = info.email;
    record->m_homePage = info.homepage;
    record->m_voipInNumber = info.voipInNumber;
    record->m_userInfoFlag = info.userInfoFlag;
    record->m_reserved = false;
}

void CContactRecord::ToMessage(const CContactRecord& record, CVoipSignalingMessageV2* message,
                               IEUserInfoV2* info)
{
    // With a null info the message's own element is filled; otherwise the caller's element is, and
    // the message receives just the six name elements.
    ToUserInfo(record, info != nullptr ? info : &message->m_UserInfoV2);
    for (int i = 0; i < 6; ++i) {
        (message->*kNameElements[i]).text = record.*kNameFields[i];
        // Marked present even when the text is empty, so that FromMessage on the receiving side
        // clears the field instead of keeping an old name.
        message->SetPresent(kNameCodes[i]);
    }
}

void CContactRecord::FromMessage(const CVoipSignalingMessageV2& message, CContactRecord* record,
                                 const IEUserInfoV2* info)
{
    FromUserInfo(info != nullptr ? *info : message.m_UserInfoV2, record);
    for (int i = 0; i < 6; ++i) {
        // An absent element means "not said" and leaves the field alone; a present but empty one
        // clears it.
        if (message.IsPresent(kNameCodes[i])) {
            record->*kNameFields[i] = (message.*kNameElements[i]).text;
        }
    }
    // The flag tells a received checksum of 0 from none received. A message without the element
    // changes neither the flag nor the value.
    if (message.IsPresent(EIe::DisplayPictureChecksumV1)) {
        record->m_serverPictureChecksum = message.m_DisplayPictureChecksumV1;
        record->m_hasServerPictureChecksum = true;
    }
}

// A null info clears the forwarding mode and the slots. m_forwardingActive, which GetCallAddress
// consults, is not touched here and has to be set separately.
void CContactRecord::SetForwarding(const IEForwardInfoV1* info)
{
    m_forwarding = info != nullptr ? info->forwarding : 0;
    for (int i = 0; i < kForwardNumbers; ++i) {
        m_forwardActive[i] = info != nullptr && info->active[i];
        m_forwardNumbers[i] = info != nullptr ? info->numbers[i] : CString();
    }
}

void CContactRecord::SetPhoneNrInfo(const IEPhoneNrInfoV1* info)
{
    // Null leaves the second set as it was, unlike in SetForwarding, where null clears.
    if (info == nullptr) {
        return;
    }
    for (int i = 0; i < kNumbers; ++i) {
        m_numberKinds2[i] = info->kinds[i];
        m_numbers2[i] = info->numbers[i];
    }
}

void CContactRecord::GetPhoneNrInfo(IEPhoneNrInfoV1* info) const
{
    if (info == nullptr) {
        return;
    }
    for (int i = 0; i < kNumbers; ++i) {
        info->kinds[i] = m_numberKinds2[i];
        info->numbers[i] = m_numbers2[i];
    }
}

// --- numbers and presence ----------------------------------------------------------

CString CContactRecord::GetFirstNonEmptyNumber(int* index) const
{
    for (int i = 0; i < kNumbers; ++i) {
        if (!m_numbers[i].IsEmpty()) {
            if (index != nullptr) {
                *index = i;
            }
            return m_numbers[i];
        }
    }
    // index is not written when there is no number, so the caller must test the returned text
    // before using it.
    return CString();
}

// Prefers the user name when the user can be reached by it, and otherwise takes the first number
// stored. An empty result means there is nothing to call; isUserName tells which sort of address
// came back.
CString CContactRecord::GetCallAddress(bool* isUserName) const
{
    if (isUserName != nullptr) {
        *isUserName = false;
    }
    if (m_contactType == 1 && !m_userName.IsEmpty()) {
        // A user with status 7 is called by name only while forwarding is active; with it off, the
        // stored numbers are tried. A status in neither group, such as 101, goes to the numbers
        // whatever the forwarding says.
        const bool offline = (m_status >= 0 && m_status <= 2) || m_status == 7;
        if (IsOnlineStatus(m_status) || (offline && m_forwardingActive)) {
            if (isUserName != nullptr) {
                *isUserName = true;
            }
            return m_userName;
        }
    }
    // The order is first set, second set, then the open list. Kinds are not looked at, unlike in
    // GetCallableNumber.
    for (const CString* set : {m_numbers, m_numbers2}) {
        for (int i = 0; i < kNumbers; ++i) {
            if (!set[i].IsEmpty()) {
                return set[i];
            }
        }
    }
    for (const CString& number : m_numberList) {
        if (!number.IsEmpty()) {
            return number;
        }
    }
    return CString();
}

// The first non-empty number of the kind (or, with wantKind clear, of any kind
// but fax). The second set is searched only when no index is asked for.
bool CContactRecord::SearchNumber(int kind, bool wantKind, CString* number, int* index) const
{
    // Compared as 64-bit signed values, so that the unsigned kinds of the open list and the -1 for
    // a missing kind fit the same test.
    auto matches = [&](std::int64_t k) { return wantKind ? k == kind : k != kKindFax; };
    if (m_contactType == 3) {
        for (std::size_t i = 0; i < m_numberList.size(); ++i) {
            // With three numbers and two kinds the third number gets -1: GetCallableNumber accepts
            // it, as -1 is not fax, while GetMobileNumber passes over it.
            const std::int64_t k = i < m_numberKindList.size() ? std::int64_t(m_numberKindList[i]) : -1;
            if (!m_numberList[i].IsEmpty() && matches(k)) {
                if (number != nullptr) {
                    *number = m_numberList[i];
                }
                if (index != nullptr) {
                    *index = static_cast<int>(i);
                }
                return true;
            }
        }
        return false;
    }
    for (int i = 0; i < kNumbers; ++i) {
        if (!m_numbers[i].IsEmpty() && matches(m_numberKinds[i])) {
            if (number != nullptr) {
                *number = m_numbers[i];
            }
            if (index != nullptr) {
                *index = i;
            }
            return true;
        }
    }
    // An index can only point into m_numbers. A hit in the second set could not be told from one
    // in the first, so callers asking for an index do without the second set.
    if (index != nullptr) {
        return false;
    }
    for (int i = 0; i < kNumbers; ++i) {
        if (!m_numbers2[i].IsEmpty() && matches(m_numberKinds2[i])) {
            if (number != nullptr) {
                *number = m_numbers2[i];
            }
            return true;
        }
    }
    return false;
}

// On success index counts in m_numberList for an Outlook contact and in m_numbers for the others,
// so the caller has to check the contact type before using it. On failure neither output is
// written.
bool CContactRecord::GetMobileNumber(CString* number, int* index) const
{
    return SearchNumber(kKindMobile, true, number, index);
}

// Takes the first number that is not fax, in storage order, so a home number in slot 0 wins over a
// mobile number in slot 1.
bool CContactRecord::GetCallableNumber(CString* number, int* index) const
{
    return SearchNumber(kKindFax, false, number, index);
}

// Adds to the array without emptying it, so numbers of several contacts can be gathered in one.
// The same number stored in both sets is added twice.
void CContactRecord::GetMobileNumbers(CStringArray* numbers) const
{
    if (m_contactType == 3) {
        // Bounded by both lists, so a number without a kind is skipped; it cannot be known to be
        // mobile.
        for (std::size_t i = 0; i < m_numberList.size() && i < m_numberKindList.size(); ++i) {
            if (!m_numberList[i].IsEmpty() && m_numberKindList[i] == kKindMobile) {
                numbers->Add(m_numberList[i]);
            }
        }
        return;
    }
    for (int i = 0; i < kNumbers; ++i) {
        if (!m_numbers[i].IsEmpty() && m_numberKinds[i] == kKindMobile) {
            numbers->Add(m_numbers[i]);
        }
    }
    for (int i = 0; i < kNumbers; ++i) {
        if (!m_numbers2[i].IsEmpty() && m_numberKinds2[i] == kKindMobile) {
            numbers->Add(m_numbers2[i]);
        }
    }
}

// Returns the first slot marked verified, of whatever kind; an unverified number in an earlier
// slot is passed over. number must not be null, and it stays unchanged when false is returned.
bool CContactRecord::GetFirstNumber(CString* number) const
{
    for (int i = 0; i < kNumbers; ++i) {
        if (m_verified[i]) {
            *number = m_numbers[i];
            return true;
        }
    }
    return false;
}

bool CContactRecord::GetVerifiedMobileNumber(CString* number) const
{
    for (int i = 0; i < kNumbers; ++i) {
        // Flag and kind have to hold for the same slot; a verified home number beside an
        // unverified mobile one gives false.
        if (m_verified[i] && m_numberKinds[i] == kKindMobile) {
            *number = m_numbers[i];
            return true;
        }
    }
    return false;
}

bool CContactRecord::HasVerifiedNumber(const CString& number) const
{
    const CString wanted = StripPrefixes(number);
    for (int i = 0; i < kNumbers; ++i) {
        // Both sides are stripped, so a number stored as "+4930" is found by "004930". This is
        // plain text comparison and does not use the comparer or a country.
        if (m_verified[i] && StripPrefixes(m_numbers[i]) == wanted) {
            return true;
        }
    }
    return false;
}

bool CContactRecord::HasNumber(const CString& number) const
{
    const CString wanted = StripPrefixes(number);
    // An empty remainder would equal an unset VoIP-in number or a blank slot, and so nearly every
    // record would seem to have the number.
    if (wanted.IsEmpty()) {
        return false;
    }
    return StripPrefixes(m_voipInNumber) == wanted || FindNumberIndex(number, nullptr) >= 0;
}

// Searches the first set only and returns the lowest matching slot, or -1 with kind left
// unwritten. Text that strips to nothing matches the first blank slot, which is why HasNumber
// turns it away before calling.
int CContactRecord::FindNumberIndex(const CString& number, int* kind) const
{
    const CString wanted = StripPrefixes(number);
    for (int i = 0; i < kNumbers; ++i) {
        if (StripPrefixes(m_numbers[i]) == wanted) {
            if (kind != nullptr) {
                *kind = m_numberKinds[i];
            }
            return i;
        }
    }
    return -1;
}

void SetContactNumberComparer(ContactNumberComparer comparer)
{
    // A plain pointer without a lock, so a change while another thread compares numbers would be a
    // race. Passing null makes ContactNumbersMatch return false again.
    g_numberComparer = comparer;
}

bool ContactNumbersMatch(const CString& first, const CString& second, int country)
{
    // The pointer is tested first, so calls made before a comparer is set are harmless and simply
    // report no match.
    return g_numberComparer != nullptr && g_numberComparer(first, second, country);
}

bool CContactRecord::IsOnline() const
{
    return IsOnlineStatus(m_status);
}

bool IsOnlineStatus(int status)
{
    // 7 is a gap in the range on purpose of the callers: GetCallAddress counts it among the
    // offline values 0 to 2 and 7, so the two tests have to be changed together.
    return (status >= 3 && status <= 6) || status == 8;
}

CString GetNumberKindText(int kind)
{
    // The text numbers do not run in step with the kinds: kind 2 has 204 and kind 3 has 203. They
    // cannot be computed from the kind. Unknown kinds, 0 included, share the text 207.
    switch (kind) {
    case 1:
        return LoadTranslatedString(202);
    case 2:
        return LoadTranslatedString(204);
    case 3:
        return LoadTranslatedString(203);
    case 4:
        return LoadTranslatedString(205);
    case 5:
        return LoadTranslatedString(206);
    default:
        return LoadTranslatedString(207);
    }
}

// Gives the path whether or not a picture exists there, and creates the folder as a side effect,
// so a caller can write to the path directly. Without a user data directory the result is empty,
// which callers have to expect.
CString GetDisplayPicturePath(const CString& userName)
{
    CString folder;
    if (!GetUserDataDirectory(folder)) {
        return CString();
    }
    folder.AppendFormat("%cDisplay Pictures", kPathSeparator);
    CreateDirectoryPath(folder);
    CString path;
    // The user name passes through MakeUserFileName before it becomes part of the path; code that
    // looks for a picture has to use the same conversion, or it will miss the file.
    path.Format("%s%c%s.png", folder, kPathSeparator, MakeUserFileName(userName));
    return path;
}

// --- names ---------------------------------------------------------------------------

CString CContactRecord::FormatNameByPattern(const CString& pattern) const
{
    // Each pattern letter adds its field with the separator in front, and the final Trim removes
    // the one left at the start. For first name "First" and last name "Last", "LF" builds " Last,
    // First" and gives "Last, First", while "FL" gives "First Last". Other characters in the
    // pattern are ignored, so separators cannot be chosen through it.
    const bool noPersonalName = m_firstName.IsEmpty() && m_middleName.IsEmpty() && m_lastName.IsEmpty();
    CString name;
    if (noPersonalName && m_company.IsEmpty()) {
        // The user name stands in only when the company is empty too. With a company set and a
        // pattern without 'C', the result can be empty.
        name = m_userName;
    } else {
        for (int i = 0; i < pattern.GetLength(); ++i) {
            switch (pattern[i]) {
            case 'F':
                if (!m_firstName.IsEmpty()) {
                    name.AppendFormat(", %s", m_firstName);
                }
                break;
            case 'M':
                if (!m_middleName.IsEmpty()) {
                    name.AppendFormat(" %s", m_middleName);
                }
                break;
            case 'L':
                if (!m_lastName.IsEmpty()) {
                    name.AppendFormat(" %s", m_lastName);
                }
                break;
            case 'C':
                if (!m_company.IsEmpty()) {
                    // Brackets mark the company as an addition to a person's name; standing alone
                    // it is written without them.
                    name.AppendFormat(noPersonalName ? "%s" : " (%s)", m_company);
                }
                break;
            default:
                break;
            }
        }
    }
    // Also takes spaces and commas off the ends of the names themselves, not just the separators
    // added above.
    name.Trim(" ,");
    return name;
}

CString FormatContactName(const CContactRecord& record)
{
    if (record.m_firstName.IsEmpty() && record.m_middleName.IsEmpty() && record.m_lastName.IsEmpty() &&
        record.m_company.IsEmpty()) {
        return record.m_userName;
    }
    // Fixed order of first, middle, last name and company, joined by single spaces; unlike
    // FormatNameByPattern it puts no brackets around the company.
    CString name = record.m_firstName;
    for (const CString* part : {&record.m_middleName, &record.m_lastName, &record.m_company}) {
        if (!part->IsEmpty()) {
            name.AppendFormat(" %s", *part);
        }
    }
    // With an empty first name the next part begins with the joining space, which is removed here.
    name.Trim();
    return name;
}

CString FormatContactNameByPattern(const CContactRecord& record, const CString& pattern)
{
    return record.FormatNameByPattern(pattern);
}

void SplitLines(const CString& text, CContactRecord* record, int mode)
{
    // Text without a line break leaves the record as it was; the name fields are overwritten only
    // when there is something to split.
    if (text.Find("\r\n") < 0) {
        return;
    }
    CString* parts[] = {&record->m_firstName, &record->m_middleName, &record->m_lastName, &record->m_company};
    // Mode 2 also fills the company. With the lines A, B, C and D it gives four separate fields;
    // another mode stops at the last name, which becomes "C D".
    const int count = mode == 2 ? 4 : 3;
    int start = 0;
    for (int i = 0; i < count; ++i) {
        // The last field does not look for a further break but takes the whole rest, so surplus
        // lines are kept rather than dropped.
        const int end = i + 1 < count ? text.Find("\r\n", start) : -1;
        CString part = start < 0 ? CString() : end < 0 ? text.Mid(start) : text.Mid(start, end - start);
        // Only the last field can still contain breaks; they become spaces so that the name stays
        // on one line.
        part.Replace("\r\n", " ");
        *parts[i] = part;
        // Steps over the two characters of the break: in "A\r\nB" the break is at 1 and the next
        // part starts at 3. With -1 the text is used up; for two lines and three fields the last
        // name then becomes empty.
        start = end < 0 ? -1 : end + 2;
    }
}
