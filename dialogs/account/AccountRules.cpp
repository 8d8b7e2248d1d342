/*
 * Turns plain arguments into verdicts, codes, short texts and URLs; nothing is kept between calls,
 * so their order does not matter. The verdict structs start from defaults that mean a passed name
 * or an error to show, and the code fills in what differs. DecideRegistrationAnswer and
 * RegistrationPageResult sort the same answer codes for two callers, so a code added to one should
 * be weighed in the other. The URL builders pass user text through EscapeUrlComponent before it
 * joins a query.
 */
#include "dialogs/account/AccountRules.h"

#include <cstdio>

#include "dialogs/account/AccountIds.h"

namespace account_rules {

namespace {

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNameCharacter(char c, bool allowAtSign)
{
    if (IsLetter(c) || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '_':
    case '.':
    case '(':
    case ')':
        return true;
    case '@':
        return allowAtSign;
    default:
        return false;
    }
}

} // namespace

// The first failure wins, in the order length, characters, letter, so the loops below see 4 to 39
// bytes. "1234" passes the first two checks and fails the last, the one outcome that names a
// control to focus.
TNameCheck CheckNewUserName(const std::string& name, bool allowAtSign)
{
    TNameCheck check;
    const int length = static_cast<int>(name.size());
    if (length > kMaxUserNameLength) {
        check.textId = IDS_NAME_TOO_LONG;
        check.number = kMaxUserNameLength;
        return check;
    }
    if (length < kMinUserNameLength) {
        check.textId = IDS_NAME_TOO_SHORT;
        check.number = kMinUserNameLength;
        return check;
    }
    for (char c : name) {
        if (!IsNameCharacter(c, allowAtSign)) {
            check.textId = IDS_NAME_BAD_CHARACTER;
            check.character = c;
            return check;
        }
    }
    bool letter = false;
    for (char c : name)
        letter = letter || IsLetter(c);
    if (!letter) {
        check.textId = IDS_NAME_NEEDS_LETTER;
        check.focusControl = IDC_NEW_USERNAME;
    }
    return check;
}

TRegistrationVerdict DecideRegistrationAnswer(bool messagePresent, bool resultPresent, int32_t code,
                                              bool serverTextEmpty)
{
    TRegistrationVerdict v;
    // A missing message and a missing result share one text; the caption's -1 or -2 tells them
    // apart, and neither is counted as a failure.
    if (!messagePresent) {
        v.captionCode = -1;
        v.textId = IDS_REG_UNKNOWN_ERROR;
        return v;
    }
    if (!resultPresent) {
        v.captionCode = -2;
        v.textId = IDS_REG_UNKNOWN_ERROR;
        return v;
    }
    v.captionCode = code;
    // A case sets just what departs from the defaults: 14 stays a ShowError with its text, while 2
    // and 39 leave textId at 0.
    switch (code) {
    case 1:
        v.action = RegistrationAction::Accepted;
        break;
    case 2:
        v.action = RegistrationAction::NameTaken;
        v.userNameRejected = true;
        break;
    case 8:
        v.userNameRejected = true;
        v.focusControl = IDC_NEW_USERNAME;
        v.textId = IDS_REG_NAME_INVALID;
        break;
    case 9:
        v.passwordRejected = true;
        v.focusControl = IDC_NEW_PASSWORD;
        v.textId = IDS_REG_PASSWORD_INVALID;
        break;
    case 14:
        v.textId = IDS_REG_CONNECTION_FAILED;
        break;
    case 15:
        v.action = RegistrationAction::VersionRefused;
        v.textId = IDS_REG_VERSION_INVALID;
        v.counted = true;
        break;
    case 18:
        v.emailRejected = true;
        v.focusControl = IDC_NEW_EMAIL;
        v.textId = IDS_REG_EMAIL_TAKEN;
        break;
    case 19:
        v.counted = true;
        v.textId = IDS_REG_REFUSED;
        break;
    case 20:
        v.counted = true;
        v.textId = IDS_REG_TECHNICAL;
        break;
    case 21:
        v.counted = true;
        v.textId = IDS_REG_NOT_AVAILABLE;
        break;
    case 39:
        v.action = RegistrationAction::Close;
        break;
    default:
        v.counted = true;
        if (serverTextEmpty) {
            v.textId = IDS_REG_UNKNOWN_ERROR;
        } else {
            v.textId = IDS_REG_DENIED_WITH_INFO;
            v.textTakesServerText = true;
        }
        break;
    }
    return v;
}

// 45 can only mean a missing result, because a code of 45 that came with a result is returned as
// 22.
int RegistrationPageResult(bool resultPresent, int32_t code)
{
    if (!resultPresent)
        return 45;
    switch (code) {
    case 1:
    case 2:
    case 8:
    case 9:
    case 14:
    case 15:
    case 18:
    case 19:
    case 20:
    case 21:
    case 39:
        return code;
    default:
        return 22;
    }
}

// With both name and password refused, changing the name alone is enough when everyFlagCounts is
// false, since the first set flag decides; when it is true, the unchanged password still blocks.
bool NewUserMayProceed(bool complete, const TRejection& r, const std::string& userName,
                       const std::string& password, const std::string& email, bool everyFlagCounts)
{
    if (!complete)
        return false;
    if (everyFlagCounts) {
        return !(r.userName && userName == r.userNameValue) && !(r.password && password == r.passwordValue) &&
               !(r.email && email == r.emailValue);
    }
    if (r.userName)
        return userName != r.userNameValue;
    if (r.password)
        return password != r.passwordValue;
    if (r.email)
        return email != r.emailValue;
    return true;
}

std::string CountdownText(int64_t secondsLeft)
{
    if (secondsLeft <= 0)
        return "--:--";
    // 3661 seconds give 1 hour, 61 % 60 = 1 minute and 1 second, so "1:01:01"; 3599 gives "59:59".
    const int64_t hours = secondsLeft / 3600;
    const int minutes = static_cast<int>(secondsLeft / 60 % 60);
    const int seconds = static_cast<int>(secondsLeft % 60);
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(hours), minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%.2d:%02d", minutes, seconds);
    return text;
}

uint32_t SuggestionNumber(int index, uint32_t r1, uint32_t r2)
{
    // Widened before multiplying, as the product can exceed 32 bits. A product of 83810205 gives 5
    // for index 0, 505 for 1 and 2, and 3205 above; the added 100 or 1000 rules out shorter
    // numbers.
    const uint64_t product = static_cast<uint64_t>(r1) * r2;
    if (index == 0)
        return static_cast<uint32_t>(product % 100);
    if (index <= 2)
        return static_cast<uint32_t>(product % 900 + 100);
    return static_cast<uint32_t>(product % 9000 + 1000);
}

// The results 3 to 7 stay clear of the click-to-call ones, 9 to 12, so an action id is never
// shared between the two kinds of event.
int ActionIdForCallEvent(int event)
{
    switch (event) {
    case 17:
        return 3;
    case 18:
        return 4;
    case 19:
        return 5;
    case 20:
        return 6;
    case 22:
        return 7;
    default:
        return 0;
    }
}

int ActionIdForClickToCallEvent(int event)
{
    switch (event) {
    case 12:
        return 9;
    case 13:
        return 10;
    case 14:
        return 11;
    case 16:
        return 12;
    default:
        return 0;
    }
}

std::string EscapeUrlComponent(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // A negative char would make u >> 4 index outside kHex. The byte 0xC3 becomes "%C3"; a
        // percent sign is escaped as well, so the text must not arrive already encoded.
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
            u == '.' || u == '_' || u == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// autoLogonPage must not carry a query of its own, since the "?" is added here. Without a user
// name the guid and action id are dropped.
std::string AccountPageUrl(const std::string& website, const std::string& autoLogonPage,
                           const std::string& userName, const std::string& guid, int actionId)
{
    if (userName.empty())
        return website + "/myaccount";
    return autoLogonPage + "?username=" + EscapeUrlComponent(userName) + "&guid=" + EscapeUrlComponent(guid) +
           "&actionid=" + std::to_string(actionId);
}

std::string PlainAccountPageUrl(const std::string& website, const std::string& userName)
{
    if (userName.empty())
        return website + "/myaccount";
    return website + "/myaccount/?username=" + EscapeUrlComponent(userName);
}

} // namespace account_rules
