#pragma once
// CContactRecord: one entry of the user's contact list and, with the same
// layout, the user's own profile.
//
// A plain value: the kernel's contact list owns heap instances, everybody else
// works on copies (deep: strings and both number lists). No lock; a record is
// used by one thread at a time.
//
// Contact types: 0 not set, 1 a user of the service (known by user name), 2 a
// phone contact, 3 an Outlook contact (its numbers in the number list).
// Number kinds: 0 unspecified, 1 home, 2 office, 3 mobile, 4 VoIP, 5 fax.

#include "framework/String.h"
#include "framework/StringArray.h"
#include "signalling/DateTimeValues.h"

#include <cstdint>
#include <vector>

struct IEUserInfoV2;
struct IEForwardInfoV1;
struct IEPhoneNrInfoV1;
class CVoipSignalingMessageV2;

class CContactRecord
{
public:
    static constexpr int kNumbers = 5;
    static constexpr int kForwardNumbers = 3;

    CContactRecord();
    CContactRecord(const CContactRecord& other);
    CContactRecord& operator=(const CContactRecord& other);
    ~CContactRecord();

    // Reset, then every field of the other record (the VoIP-in number too). A
    // language of -1 or 0xFFFF arrives as 0. The other record is not changed.
    void CopyFrom(const CContactRecord& other);
    // Back to an empty contact: type, status, country, language 0, strings and
    // lists empty, all number kinds 0. The birth date, the user-info flag, the
    // reserved flag and the server picture checksum keep their values.
    void Reset();
    // The stored fields compared (strings case-sensitively); the VoIP-in
    // number, the number lists, the reserved flag and the picture checksums are
    // left out. A language of -1 or 0xFFFF compares as 0; neither record changes.
    bool Equals(const CContactRecord& other) const;
    bool Differs(const CContactRecord& other) const { return !Equals(other); }

    // --- user-information elements
    static void ToUserInfo(const CContactRecord& record, IEUserInfoV2* info);
    // Only the fields the element carries change; the reserved flag is cleared.
    static void FromUserInfo(const IEUserInfoV2& info, CContactRecord* record);
    // Fills the given element record, or the message's own UserInfoV2 when none
    // is given (the caller marks that element present), then writes the six
    // name elements and marks them present.
    static void ToMessage(const CContactRecord& record, CVoipSignalingMessageV2* message,
                          IEUserInfoV2* info = nullptr);
    // From the given list entry, or the message's own UserInfoV2; then each
    // name element present in the message, and the picture checksum.
    static void FromMessage(const CVoipSignalingMessageV2& message, CContactRecord* record,
                            const IEUserInfoV2* info = nullptr);

    // Null clears the forwarding value, the flags and the numbers.
    void SetForwarding(const IEForwardInfoV1* info);
    // The second number set from or to the element; null does nothing.
    void SetPhoneNrInfo(const IEPhoneNrInfoV1* info);
    void GetPhoneNrInfo(IEPhoneNrInfoV1* info) const;
    void SetApprovalText(const CString& text) { m_approvalText = text; }
    void SetForwardingActive(bool active) { m_forwardingActive = active; }
    bool IsForwardingActive() const { return m_forwardingActive; }

    // --- numbers and presence (type 3 works on the number list where said)
    // The first non-empty of the five numbers; its position when asked for
    // (left as it was when there is none).
    CString GetFirstNonEmptyNumber(int* index = nullptr) const;
    // What to call: the user name of a user contact that is online (or
    // offline with forwarding on), else the first number of the five, the
    // second set, the number list. *isUserName tells which.
    CString GetCallAddress(bool* isUserName = nullptr) const;
    bool GetMobileNumber(CString* number = nullptr, int* index = nullptr) const;
    // As GetMobileNumber, for the first number that is no fax.
    bool GetCallableNumber(CString* number = nullptr, int* index = nullptr) const;
    // Appends every non-empty mobile number.
    void GetMobileNumbers(CStringArray* numbers) const;
    // The first verified number; false when none.
    bool GetFirstNumber(CString* number) const;
    bool GetVerifiedMobileNumber(CString* number) const;
    // Leading "+" then leading "0" characters stripped from both sides, then
    // an exact comparison with the verified numbers.
    bool HasVerifiedNumber(const CString& number) const;
    // The VoIP-in number or one of the five, leading "+" and "0" aside; an
    // empty number is nobody's.
    bool HasNumber(const CString& number) const;
    // The same comparison regardless of verification: position 0 to 4 and the
    // kind, or -1.
    int FindNumberIndex(const CString& number, int* kind) const;
    bool IsOnline() const;

    // "F", "M", "L", "C" of the pattern add first, middle, last name and
    // company; the user name when all four are empty.
    CString FormatNameByPattern(const CString& pattern) const;

    // The display picture of the record's user name into an image (anything
    // with LoadFromFile(path) -> bool, such as the controls' GDI+ image).
    template <class Image> bool LoadDisplayPicture(Image& image) const;

    // --- fields, in the order of the record
    std::uint64_t m_groupNumber = 1;
    std::int32_t m_contactType = 0;
    CString m_userName;
    CString m_displayName;
    std::int32_t m_sex = 0; // 0 unspecified, 1 male, 2 female
    CString m_email;
    CString m_homePage;
    CString m_province;
    CString m_city;
    CString m_street;
    CString m_firstName;
    CString m_middleName;
    CString m_lastName;
    CString m_company;
    CString m_zipCode;
    CString m_areaCode;
    std::int32_t m_numberKinds[kNumbers] = {1, 2, 3, 4, 5};
    CString m_numbers[kNumbers];
    bool m_verified[kNumbers] = {};
    std::int32_t m_status = 1;
    TDate m_birthDate{1900, 1, 1};
    CString m_voipInNumber;
    bool m_userInfoFlag = false;
    std::int32_t m_country = 0; // ISO 3166-1 numeric, 0 none
    // Packed ISO 639-1 code (first letter x 256 + second); 0, -1 and 0xFFFF
    // mean none.
    std::int32_t m_language = 0;
    std::int32_t m_forwarding = 0;
    bool m_forwardActive[kForwardNumbers] = {};
    CString m_forwardNumbers[kForwardNumbers];
    CString m_approvalText;
    bool m_forwardingActive = false;
    std::int32_t m_numberKinds2[kNumbers] = {1, 2, 3, 4, 5};
    CString m_numbers2[kNumbers];
    std::vector<CString> m_numberList;
    std::vector<std::uint32_t> m_numberKindList;
    bool m_reserved = false;
    std::int64_t m_wentOfflineTime = 0;
    std::uint32_t m_localPictureChecksum = 0;
    bool m_hasServerPictureChecksum = false;
    std::uint32_t m_serverPictureChecksum = 0;

private:
    bool SearchNumber(int wantedKind, bool wantKind, CString* number, int* index) const;
};

// Whether two phone numbers are the same number in the country (both must be
// valid numbers, and two empty ones are not the same): the contacts
// exchange's number rules, installed once at start-up. Until then no number
// matches.
using ContactNumberComparer = bool (*)(const CString& first, const CString& second, int country);
void SetContactNumberComparer(ContactNumberComparer comparer);
// The installed comparison; false when none is installed.
bool ContactNumbersMatch(const CString& first, const CString& second, int country);

// 3, 4, 5, 6 and 8.
bool IsOnlineStatus(int status);

// The translated name of a number kind ("Home", "Office", "Mobile", "Voip",
// "Fax"; "Phone" for any other kind).
CString GetNumberKindText(int kind);

// The file of a contact's display picture: "<name>.png" in the folder
// "Display Pictures" of the per-user data folder (created when missing), the
// name made with MakeUserFileName. Empty when there is no data folder.
CString GetDisplayPicturePath(const CString& userName);
template <class Image> bool LoadDisplayPicture(const CString& userName, Image& image)
{
    const CString path = GetDisplayPicturePath(userName);
    return !path.IsEmpty() && image.LoadFromFile(path);
}
template <class Image> bool CContactRecord::LoadDisplayPicture(Image& image) const
{
    return ::LoadDisplayPicture(m_userName, image);
}

// First name and the other name parts and company that are set, joined by
// blanks; the user name when all four are empty.
CString FormatContactName(const CContactRecord& record);
CString FormatContactNameByPattern(const CContactRecord& record, const CString& pattern);
// A text of lines (CR LF) into the name parts: first, middle, last and, with
// mode 2, company. Without any CR LF nothing changes.
void SplitLines(const CString& text, CContactRecord* record, int mode);
