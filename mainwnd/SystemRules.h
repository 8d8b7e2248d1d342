#pragma once
// The main window's small decisions of its system area, kept apart from the
// window so that they can be checked as tables: tool-tip texts, power events,
// the low-balance notice, the banner's query, the caller-ID verification
// code and what a verification reply asks of the window.
#include <windows.h>

#include <cstdint>

#include "framework/String.h"

// --- tool tips
// The string id of a control's tip; 0 when it has none. The call button's
// hint and the speaker slider's mixer names are the window's to add.
UINT ToolTipTextId(UINT control);

// --- power and the end of the session
// "PBT_..." of a power broadcast's event, "PBT_UNKNOWN" for any other.
const char* PowerEventName(WPARAM event);
// "POWEREVENT <name> <event>(<flag>)".
CString FormatPowerTrace(WPARAM event, LPARAM data);
// The answer to the older WM_POWER: a suspend request is refused while calls
// run.
LRESULT AnswerOldPowerMessage(WPARAM event, int callCount);

enum class EPowerAction
{
    None,
    AskSuspend, // a query: may refuse while calls run
    Logoff,     // the computer goes to sleep
    Resume,     // back: the SMS limit again, and a log-on when none runs
};
EPowerAction DecidePowerAction(WPARAM event);

// --- balance
enum class ELowBalance
{
    Nothing,
    Show,  // the account page notice, unless the user already followed it
    Reset, // the credit is back: the notice may come again
};
// The credit in 1/100000 of the currency; the threshold in cents. Free days
// and vouchers make the credit beside the point.
ELowBalance DecideLowBalance(int64_t credit, int32_t thresholdCents, bool freeDays, bool voucher);

struct TBannerValues
{
    CString userName;
    int language = 0;
    CString currency;
    bool hasBalance = false;
    int64_t amount = 0;
    char condition = 0;
    CString number;
};
// The banner page's query: the parts that are present, joined with '&',
// each value escaped for a URL.
CString BuildBannerQuery(const TBannerValues& values);

// The account page already logged on: the auto-log-on address with the user
// and the GUID the service registered.
CString AccountPageLogonAddress(const CString& autoLogonUrl, const CString& userName, const CString& guid);

// --- display pictures
constexpr uint64_t kDisplayPictureLimitBytes = 51200;
inline bool DisplayPictureTooBig(uint64_t bytes)
{
    return bytes >= kDisplayPictureLimitBytes;
}

// --- caller-ID verification
// The code shown while the service calls the number: decimal digits made
// from two string hashes of the user name and the number.
CString MakeVerificationCode(const char* first, const char* second, int digits);

// What a verification reply of the service asks for.
struct TVerificationStep
{
    bool cancel = false; // the request is over in the kernel
    bool done = false;   // the relay has its answer
    bool notify = false; // the waiting window is told ...
    WPARAM wParam = 0;   // ... with these
    LPARAM lParam = 0;
};
// result: ResultV1's code; detail: its second value; the code the reply
// carries and the one the window expects.
TVerificationStep DecideVerificationReply(int32_t result, int32_t detail, bool hasEndCause, int32_t endCause,
                                          const CString& code, const CString& expected);
