#include "contacts/ContactsServices.h"

#include "contacts/PhoneNumbers.h"
#include "kernel/ContactRecord.h"

namespace {

// Both must be valid numbers for the country; two empty ones differ.
bool SameNumber(const CString& first, const CString& second, int country)
{
    return NormalizePhoneNumbers(first, second, country, true, true);
}

} // namespace

void InstallContactsServices()
{
    SetContactNumberComparer(&SameNumber);
}
