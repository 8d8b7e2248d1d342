#pragma once
// The caller-ID verification wizard's decisions, free of windows so a table
// of cases can test them: how a typed number is prepared, which profile slot
// a new number takes, how the SMS path waits for both of the service's
// messages, and which text each failure shows.
// Portable; any thread.
#include <array>
#include <cstdint>
#include <string>

namespace verify_rules {

// The wizard's scenarios.
enum Mode : int
{
    kSendSms = 1,      // an SMS with a code to a mobile number
    kCallWithCode = 2, // the service calls; the user keys in the shown code
    kTrialOver = 3,    // the user enters a mobile number for free time
    kHaveCode = 4,     // the user already has a code: number, then code
    kHelp = 5,         // advice after waiting in vain
    kSmsFailed = 6,    // like 1 on the first step, failure text on the second
    kNoCallerId = 7,   // enter a number, choose home or mobile
    kNotStarted = 10,  // nothing could be sent
};

// Message types of the exchange with the service.
constexpr int32_t kProfileRequest = 9;
constexpr int32_t kProfileAnswer = 109;
constexpr int32_t kSmsCodeRequest = 30; // also the check of a typed code
constexpr int32_t kSmsAccepted = 129;
constexpr int32_t kSmsDelivered = 28;
constexpr int32_t kCallRequest = 32;
constexpr int32_t kCallAnswer = 131;

constexpr int kKindHome = 1;
constexpr int kKindMobile = 3;
constexpr int kNumberCount = 5;

// The profile's numbers as the wizard sees them.
struct TProfileNumbers
{
    std::array<std::string, kNumberCount> numbers;
    std::array<int, kNumberCount> kinds{};
    std::array<bool, kNumberCount> verified{};
};

// Leading zeros dropped and a plus sign put in front: "0044 20 7946" becomes
// "+44 20 7946". A number of zeros only (or nothing) stays empty.
std::string PrepareNumber(const std::string& typed);

// The slot a new number takes: -1 when it is already one of the numbers
// (verified or not) or all five are taken, else the first empty one.
int ChooseProfileSlot(const TProfileNumbers& profile, const std::string& number);

// The row that holds the number, -1 when none does: the row whose kind the
// profile sent first carries.
int RowHoldingNumber(const TProfileNumbers& profile, const std::string& number);

// Every profile number equal to the number gets its verified mark.
void MarkVerified(TProfileNumbers& profile, const std::string& number);

// Leaving the first step in modes 3 and 7 with a prepared number.
struct TFirstStepOutcome
{
    int mode = 0;
    int kind = 0;
    int slot = -1;         // the profile slot written, -1: the profile is unchanged
    bool makeCode = false; // mode 2: the code owner makes a fresh code
};
TFirstStepOutcome LeaveFirstStep(int mode, const std::string& number, bool homeChosen,
                                 const TProfileNumbers& profile);

// A text by string id and what it is formatted with.
enum class TextArgs
{
    None,
    Number,         // %s the number
    ResultAndCause, // %d result, %d cause
    CauseOnly,      // %d cause
    NumberAndCause, // %s number, %d cause
};
struct TText
{
    unsigned id = 0; // 0: the main text stays as it is
    TextArgs args = TextArgs::None;
};

// A refused SMS, by the answer's result and end cause (-1 without one).
TText SmsFailureText(int32_t result, int32_t cause);
// The texts that tell the user to close the wizard leave only Cancel.
bool SmsFailureLeavesOnlyCancel(int32_t result, int32_t cause);
// The text of a call's end cause.
unsigned EndCauseText(int32_t cause);
// A failed verification call, by its cause.
TText CallFailureText(int32_t cause);
// The causes after which the service gives the call up.
bool CallFailureIsFinal(int32_t cause);

// The SMS path's answers: the profile first, then the SMS is accepted (129)
// and delivered (28), in either order.
enum class SmsStep
{
    Wait,    // nothing to do yet
    SendSms, // the profile was taken: ask for the SMS
    Ready,   // both messages arrived: the code field opens
    Failure, // show the failure text
};
class SmsGate
{
public:
    SmsStep OnAnswer(int32_t type, int32_t result);
    bool ProfileSent() const { return m_profileSent; }
    // A new attempt (Resend) sends the profile again.
    void Restart() { *this = SmsGate(); }

private:
    bool m_profileSent = false;
    bool m_accepted = false;
    bool m_delivered = false;
};

// What an answer of the call path does.
struct TCallVerdict
{
    bool cancel = true;         // the request ends
    bool moveOn = false;        // verified: step 3 shows the success
    bool showCodeField = false; // results 2 and 46: the code stays shown
    bool failed = false;        // warning picture, Back
    TText text;
    int32_t value = 0; // the %d of the text
};
// type: the answer's type; result and resultValue from its result element;
// hasCause/cause: its end cause; sameCode: it carries the code the page shows.
TCallVerdict CallAnswer(int32_t type, int32_t result, int32_t resultValue, bool hasCause, int32_t cause,
                        bool sameCode);

// The check of a typed code.
enum class CheckOutcome
{
    Verified,
    WrongCode,
    Failed, // detail 663 when the answer had a result, else empty
};
CheckOutcome CheckAnswer(bool hasResult, int32_t result);

// The SMS wait: seconds left to show after this many seconds, and whether
// the wait is over.
int SecondsLeft(int timeoutMs, int secondsWaited);
bool WaitIsOver(int timeoutMs, int secondsWaited);

} // namespace verify_rules
