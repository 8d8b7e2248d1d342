#include "api/tests/ApiRecordsDouble.h"

int ApiGetContactStatus(const CContactRecord& record)
{
    return record.status;
}

void ApiDeleteContacts(CContactRecord* records)
{
    delete[] records;
}

void ApiDeleteCalls(CCall* calls)
{
    delete[] calls;
}
