/*
 * Gives the resource exception its fixed message and a zero help context, and throws both
 * exception types for callers.
 */
#include "framework/ResourceException.h"

BOOL CResourceException::GetErrorMessage(LPSTR text, UINT size, PUINT helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    return CopyMessage("A required resource was unavailable.", text, size);
}

void AfxThrowResourceException()
{
    throw new CResourceException;
}

void AfxThrowUserException()
{
    throw new CUserException;
}
