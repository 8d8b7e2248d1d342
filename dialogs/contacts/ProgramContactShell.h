#pragma once
// The program's IContactShell: texts through the active language file,
// message boxes with the product name as caption, the contacts exchange's
// number rule, the shell's address rule, and links only through the
// outside-link helper. GUI thread. Windows only.
#include "dialogs/contacts/ContactDlgServices.h"

class CProgramContactShell : public IContactShell
{
public:
    CString LoadText(UINT id) override;
    int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) override;
    bool IsValidPhoneNumber(const char* number, int country, bool emptyAllowed) override;
    bool IsValidEmailAddress(const char* address) override;
    CString GetProductName() override;
    CString GetWebsiteUrl() override;
    bool OpenLink(const char* link) override;
};

// The shell's address rule, in a file of its own: app/TextRules.h has a date
// type of its own that clashes with the signalling one.
bool ProgramContactAddressIsValid(const char* address);
