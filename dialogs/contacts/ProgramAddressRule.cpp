/*
 * Hands an address to the shell's e-mail rule as a CString.
 */
#include "app/TextRules.h"
#include "framework/String.h"

bool ProgramContactAddressIsValid(const char* address);

bool ProgramContactAddressIsValid(const char* address)
{
    return IsValidEmailAddress(CString(address));
}
