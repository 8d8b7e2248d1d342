/*
 * Reads and writes the plain fields of the record double, so a test can fill a record and look at
 * it through the API's accessor functions.
 */
#include "api/tests/ApiRecordsDouble.h"

int ApiGetContactStatus(const CContactRecord& record)
{
    return record.status;
}

void ApiDeleteContacts(CContactRecord* records)
{
    // The array form runs each element's destructor, which lowers the alive count.
    delete[] records;
}

void ApiGetContactDetails(const CContactRecord& record, TApiContactDetails& details)
{
    details = record.details;
}

int ApiGetContactType(const CContactRecord& record)
{
    return record.type;
}

const char* ApiGetContactUserName(const CContactRecord& record)
{
    // Points into the record's own string, so it holds no longer than the record.
    return record.userName.c_str();
}

const char* ApiGetContactFirstNumber(const CContactRecord& record)
{
    return record.firstNumber.c_str();
}

const CContactRecord& ApiGetContactAt(const CContactRecord* records, int index)
{
    return records[index];
}

bool ApiGetContactCallTarget(const CContactRecord& record, CString& target)
{
    target = record.userName.c_str();
    return !target.IsEmpty();
}
