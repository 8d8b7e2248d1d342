#pragma once
// Exceptions of the window classes, thrown as heap pointers like the others
// of the framework (catch, then Delete):
// - CResourceException: a window class, a GDI object or a window that could
//   not be made;
// - CUserException: an input check that has already told the user (data
//   exchange); UpdateData catches it and answers FALSE.

#include "framework/Exception.h"

class CResourceException : public CException
{
public:
    BOOL GetErrorMessage(LPSTR text, UINT size, PUINT helpContext = nullptr) const override;
};

class CUserException : public CException
{
};

[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowUserException();
