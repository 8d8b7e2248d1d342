#pragma once
// What the main window tells the user when the service refuses a log-on:
// the text, the box's icon, whether the kept password goes and whether the
// log-on dialog opens again, by the refusal's result code. Windows only (the
// texts are string-table ids).
#include <cstdint>

struct TLogonFailure
{
    unsigned textId = 0;
    unsigned style = 0;         // message-box icon bits
    bool clearPassword = false; // the next start then asks for it
    bool reopenDialog = true;
    int minutes = -1;     // the lock-out time of the two lock-out texts
    int captionCode = -1; // the caption's "(%d)"
};

// hasResult false: the refusal came without a result (or without a message).
// lockout: the refusal's interval in milliseconds, -1 when it has none.
TLogonFailure DecideLogonFailure(bool hasResult, int32_t code, bool resultTextEmpty, int32_t lockoutMs);

enum : unsigned
{
    kTextLogonUnknownError = 357,
    kTextLogonFailedWithInfo = 358,
    kTextLogonFailedUnknown = 359,
    kTextLogonInvalid = 368,
    kTextVersionInvalid = 374,
    kTextLastAttempt = 874,
    kTextLockedOut = 875,
};
