/*
 * Forwards each IContactShell call to one free function of the program and keeps no state of its
 * own.
 */
#include "dialogs/contacts/ProgramContactShell.h"

#include "app/ProgramHelpers.h"
#include "contacts/PhoneNumbers.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "kernel/KernelTexts.h"

CString CProgramContactShell::LoadText(UINT id)
{
    return LoadTranslatedString(id);
}

int CProgramContactShell::ShowMessage(HWND owner, const char* text, const char* caption, UINT type)
{
    return AppMessageBox(owner, text, caption, type);
}

bool CProgramContactShell::IsValidPhoneNumber(const char* number, int country, bool emptyAllowed)
{
    // The leading :: is needed. Without it the name would find this member first and the call
    // would recurse endlessly; the product name and website calls below need it for the same
    // reason.
    return ::IsValidPhoneNumber(number, country, emptyAllowed);
}

bool CProgramContactShell::IsValidEmailAddress(const char* address)
{
    return ProgramContactAddressIsValid(address);
}

CString CProgramContactShell::GetProductName()
{
    return ::GetProductName();
}

CString CProgramContactShell::GetWebsiteUrl()
{
    return ::GetWebsiteUrl();
}

bool CProgramContactShell::OpenLink(const char* link)
{
    return OpenExternalLink(link);
}
