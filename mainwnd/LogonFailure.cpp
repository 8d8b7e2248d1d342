#include "mainwnd/LogonFailure.h"

#include <windows.h>

TLogonFailure DecideLogonFailure(bool hasResult, int32_t code, bool resultTextEmpty, int32_t lockoutMs)
{
    TLogonFailure f;
    if (!hasResult) {
        f.textId = kTextLogonUnknownError;
        return f;
    }
    f.captionCode = code;
    const int minutes = lockoutMs >= 0 ? lockoutMs / 60000 : -1;
    switch (code) {
    case 3:
        f.textId = kTextLogonInvalid;
        f.clearPassword = true;
        break;
    case 8:
    case 9:
    case 10:
    case 11:
        f.textId = kTextLogonInvalid;
        f.style = MB_ICONINFORMATION;
        f.clearPassword = true;
        break;
    case 15:
        f.textId = kTextVersionInvalid;
        f.reopenDialog = false;
        break;
    case 51:
    case 52:
        f.clearPassword = true;
        f.style = code == 51 ? MB_ICONWARNING : MB_ICONHAND;
        f.textId = minutes < 0 ? kTextLogonInvalid : code == 51 ? kTextLastAttempt : kTextLockedOut;
        if (minutes >= 0)
            f.minutes = minutes;
        break;
    default:
        f.textId = resultTextEmpty ? kTextLogonFailedUnknown : kTextLogonFailedWithInfo;
        break;
    }
    return f;
}
