#pragma once
// The kernel's records that the API's call-backs hand over: contact records
// (call-back 2) and calls (call-back 3), allocated by the application as arrays
// of constructed records that belong to the API from then on.
//
// The API never looks inside a record except for a contact's presence status.
// The three functions below are defined by the layer that owns the record types
// (an adapter over the kernel and the calls), so that this library does not
// depend on their headers; the tests define them over doubles.

#include "framework/String.h"

class CContactRecord;
class CCall;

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
void ApiDeleteCalls(CCall* calls);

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
