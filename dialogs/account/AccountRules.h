#pragma once
// The account dialogs' decisions, kept free of windows so that a table of
// cases can test them: the checks of a new account's user name, what a
// registration answer does to the dialog, and the reconnect countdown's text.
// Portable; any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace account_rules {

constexpr int kMaxUserNameLength = 39;
constexpr int kMinUserNameLength = 4;

// Outcome of the user-name checks: the string id of the message (0: the name
// passed), its number or character argument, and the control to focus first
// (0: none).
struct TNameCheck
{
    unsigned textId = 0;
    int number = 0;
    char character = 0;
    unsigned focusControl = 0;
};

// The log-on dialog accepts an at sign in a new user name, the wizard's
// registration page does not.
TNameCheck CheckNewUserName(const std::string& name, bool allowAtSign);

// What the log-on dialog does with one registration answer.
enum class RegistrationAction
{
    Accepted,       // busy dialog ends with 1; newsletter or success text
    NameTaken,      // suggestions tab, no message
    ShowError,      // text with the "Registration error - (%d)" caption
    VersionRefused, // message 374 on its own
    Close,          // the dialog ends with IDCANCEL, no text
};

struct TRegistrationVerdict
{
    RegistrationAction action = RegistrationAction::ShowError;
    int captionCode = 0;              // the number in the caption
    unsigned textId = 0;              // 0: no text
    bool textTakesServerText = false; // 298 with the answer's own text
    bool counted = false;             // counts towards the five failures
    bool userNameRejected = false, passwordRejected = false, emailRejected = false;
    unsigned focusControl = 0;
};

// messagePresent false: the kernel delivered no message; resultPresent false:
// the answer lacks its result element.
TRegistrationVerdict DecideRegistrationAnswer(bool messagePresent, bool resultPresent, int32_t code,
                                              bool serverTextEmpty);

// The outcome code the wizard's registration page keeps for an answer: the
// code itself for the ones it knows, 45 without a result element, 22 else.
int RegistrationPageResult(bool resultPresent, int32_t code);

// Values the service refused, with the flags that say which were refused.
struct TRejection
{
    bool userName = false, password = false, email = false;
    std::string userNameValue, passwordValue, emailValue;
};

// The new-user page's OK rule once its mandatory fields are complete. The
// log-on dialog weighs only the first refused value (user name, then
// password, then e-mail); the wizard wants every refused value changed.
// Comparisons are exact.
bool NewUserMayProceed(bool complete, const TRejection& rejection, const std::string& userName,
                       const std::string& password, const std::string& email, bool everyFlagCounts);

// The reconnect countdown: "mm:ss" while time remains, "h:mm:ss" from an hour
// on (so 61 minutes never read as one), "--:--" once it has run out.
std::string CountdownText(int64_t secondsLeft);

// The five suggestions' numbers come from products of two random values; each
// keeps its own width of digits.
uint32_t SuggestionNumber(int index, uint32_t r1, uint32_t r2);

// The reason handed to the account page for a call's or a click-to-call's
// event; 0 for any other event.
int ActionIdForCallEvent(int event);
int ActionIdForClickToCallEvent(int event);

// A text as one component of a URL's query: everything but the unreserved
// characters of RFC 3986 percent-encoded, so a user name can add no key.
std::string EscapeUrlComponent(const std::string& text);

// The account page: with a user name, the auto-log-on page with the user,
// the ticket and the reason ("?username=..&guid=..&actionid=.."); without one
// the site's plain "/myaccount".
std::string AccountPageUrl(const std::string& website, const std::string& autoLogonPage,
                           const std::string& userName, const std::string& guid, int actionId);
// Where the link points before a ticket is asked for.
std::string PlainAccountPageUrl(const std::string& website, const std::string& userName);

} // namespace account_rules
