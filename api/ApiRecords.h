#pragma once
// The kernel's records that the API's call-backs hand over: contact records
// (call-back 2), allocated by the application as arrays of constructed records
// that belong to the API from then on, and the calls of the history (call-back
// 3), handed over as the texts the API lists.
//
// The API never looks inside a contact record itself. The functions below are
// defined by the layer that owns the record type (an adapter over the kernel),
// so that this library does not depend on its headers; the tests define them
// over doubles.

#include "framework/String.h"

class CContactRecord;

// The contact's presence status (0 unknown, 3 online, 4 away, ...).
int ApiGetContactStatus(const CContactRecord& record);
// The record at the index of an array the application allocated.
const CContactRecord& ApiGetContactAt(const CContactRecord* records, int index);
// The contact's type (1 user, 2 phone contact), user name and first number.
int ApiGetContactType(const CContactRecord& record);
const char* ApiGetContactUserName(const CContactRecord& record);
const char* ApiGetContactFirstNumber(const CContactRecord& record);
// What a call to the contact calls (its user name when it can be reached,
// else its first number); false when it has nothing to call.
bool ApiGetContactCallTarget(const CContactRecord& record, CString& target);
// Destroys every record of an array the application allocated, and the array.
void ApiDeleteContacts(CContactRecord* records);

// What a client may ask of a contact (GET USER), as the application words it.
struct TApiContactDetails
{
    // The full name; else the name parts and company; else the user name.
    CString name;
    unsigned birthYear = 1900, birthMonth = 1, birthDay = 1;
    int sex = 0; // 1 male, 2 female
    // The names of the language and the country, "Unknown" when not known.
    CString language;
    CString country;
    CString province;
    CString city;
    CString homepage;
    // The first number of each kind: home, office, mobile; empty when none.
    CString phoneHome, phoneOffice, phoneMobile;
};
void ApiGetContactDetails(const CContactRecord& record, TApiContactDetails& details);

// One call of the history as the API lists it.
struct TApiHistoryCall
{
    CString otherParty;
    int callType = 0;
    CString duration; // "%02u:%02u:%02u", empty for a call that never had one
    CString endCause;
    CString startTime;
};

// An array of contact records owned by the API.
class CApiContacts
{
public:
    CApiContacts() = default;
    CApiContacts(const CApiContacts&) = delete;
    CApiContacts& operator=(const CApiContacts&) = delete;
    ~CApiContacts() { Reset(); }

    void Reset()
    {
        if (records)
            ApiDeleteContacts(records);
        records = nullptr;
        count = 0;
    }

    CContactRecord* records = nullptr;
    int count = 0;
};
