/*
 * Turns the fields of a call into the words the user reads: its state, why it ended, how long it
 * lasted and when it began. The wording goes through CallText, which prefers a translation and
 * falls back on the English table here. An end reason is looked up in two tables and then in a
 * switch on the cause, with a general text for a cause none of them knows. The state text wraps
 * that reason once the call is final. Nothing is kept between calls, so the functions can be used
 * in any order.
 */
#include "calls/CallTexts.h"

#include <ctime>

#include "calls/CallRecord.h"
#include "calls/CallStates.h"
#include "framework/Time.h"
#include "kernel/KernelTexts.h"

namespace {

// Where a row is used through FormatCallText, its placeholders must match the arguments: 415 takes
// one string, 801 one integer.
struct TText
{
    unsigned id;
    const char* text;
};

// The English texts of the string table.
constexpr TText kTexts[] = {
    {191, "Today"},
    {192, "Yesterday"},
    {196, "This call is FREE!"},
    {282, "Sunday"},
    {283, "Monday"},
    {284, "Tuesday"},
    {285, "Wednesday"},
    {286, "Thursday"},
    {287, "Friday"},
    {288, "Saturday"},
    {307, "You have missed a call from %s."},
    {334, "You have exceeded the fair use policy"},
    {376, "connection fee:"},
    {383, "Minute"},
    {412, "The timelimit of this call has been reached. Buy credit and make unlimited calls!"},
    {413, "Sorry, this destination is not free. Please buy credit and call again"},
    {414, "The number you dialed is invalid"},
    {415, "Sorry, you do not have enough credit to complete this call. <a href=\"%s\">Go to your accountpage "
          "to buy "
          "credit!</a>"},
    {416, "Due to an unknown error this client ended the call"},
    {426, "Connecting..."},
    {427, "Dialing..."},
    {428, "Incoming call..."},
    {429, "Ringing..."},
    {430, "Connected"},
    {431, "On hold"},
    {432, "Other party held the call"},
    {433, "Call on hold by both parties"},
    {434, "Disconnecting..."},
    {435, "Call ended"},
    {456, "private number"},
    {494, "There is a problem with your account, please go to your account page."},
    {504, "The other party ended the call due to an unknown error"},
    {505, "Due to an unknown error the call was ended"},
    {506, "You ended the call"},
    {507, "The other party ended the call"},
    {508, "The call was ended"},
    {509, "You were busy with another call"},
    {510, "The other party was busy"},
    {511, "The other party did not answer your call"},
    {512, "You missed this call"},
    {513, "Sorry, a local network problem ended this call"},
    {514, "Sorry, a remote network problem ended this call"},
    {515, "Sorry, a network problem ended this call"},
    {516, "Sorry, you are not allowed to make this call"},
    {517, "The call failed due to sound device problems at the other party"},
    {518, "The call failed due to sound device problems on this computer"},
    {519, "The call failed due to sound device problems"},
    {520, "The other party logged off"},
    {521, "The call was ended because you logged off"},
    {522, "The call was ended due to a logoff"},
    {523, "The other party ended the client"},
    {524, "The call was ended because you exited the client"},
    {525, "The call was ended because the client was exited"},
    {526, "The other party rejected the call"},
    {527, "You rejected the call"},
    {528, "The other party experienced a system error"},
    {529, "The call was ended due to a system error"},
    {530, "A system error ended this call"},
    {531, "The other party experienced a cryptographic error"},
    {532, "The call was ended due to a cryptographic error"},
    {533, "A cryptographic error ended this call"},
    {536, "Sorry, no media data received"},
    {537, "Sorry, no data received from the other party"},
    {538, "Sorry, the other party was unable to receive data"},
    {542, "The person you want to call is not logged on"},
    {543, "The person you want to call does not exist"},
    {565, "The maximum free calls has been reached"},
    {589, "The call was answered on another line. (local)"},
    {590, "This forwarded call was answered on another line"},
    {591, "The call was answered on another line."},
    {602, " (fair use policy exceeded)"},
    {606, "Sorry, the other party is not able to receive computer-to-computer calls"},
    {610, "Sorry, you are not able to make computer-to-computer calls"},
    {611, "Sorry, computer-to-computer calls are impossible"},
    {648, "No number"},
    {651, "The maximum recording time was reached"},
    {749, "per call"},
    {801, "The other party ended the call with SIP error %d"},
    {861, "%s would have charged %s"},
    {885, "presentation restricted"},
    {934, "Sorry, your voip provider is out of credits. Contact your voip provider to solve this problem."},
};

enum Where
{
    kRemote,
    kLocal,
    kOther,
};

// Folds the location into the three columns of kWhereTexts. A forwarded end counts as remote, and
// an unknown location falls to kOther, so it still gets a text.
Where WhereEnded(int32_t location)
{
    if (location == kEndRemote || location == kEndForwarded)
        return kRemote;
    return location == kEndLocal ? kLocal : kOther;
}

// Causes whose text depends on where the call ended: remote, local, other.
struct TWhereTexts
{
    int32_t cause;
    unsigned remote, local, other;
};
// The ids do not follow the column order, so a new row has to be checked against the texts: cause
// 1 has 507 for remote and 506 for local.
constexpr TWhereTexts kWhereTexts[] = {
    {1, 507, 506, 508},  {4, 514, 513, 515},  {21, 517, 518, 519}, {22, 520, 521, 522}, {23, 523, 524, 525},
    {25, 528, 529, 530}, {26, 531, 532, 533}, {27, 538, 537, 536}, {31, 590, 589, 591},
};

// Causes with one text wherever the call ended.
struct TCauseText
{
    int32_t cause;
    unsigned id;
};
// Several causes share a text, so the rows are grouped by id rather than sorted by cause. A cause
// that also stood in kWhereTexts would never reach this table.
constexpr TCauseText kCauseTexts[] = {
    {6, 413},  {7, 412},  {19, 412}, {20, 412}, {8, 516},  {16, 516}, {17, 516},
    {18, 516}, {9, 414},  {10, 515}, {12, 515}, {13, 515}, {14, 515}, {15, 515},
    {11, 494}, {28, 542}, {29, 543}, {30, 565}, {34, 334}, {38, 651}, {47, 934},
};

} // namespace

// An empty translation counts as none and falls back to the English row. An id in neither place
// gives an empty string, which a caller can test for, as Click2CallText does.
CString CallText(unsigned id)
{
    CString text = LoadTranslatedString(id);
    if (!text.IsEmpty())
        return text;
    for (const TText& entry : kTexts) {
        if (entry.id == id)
            return entry.text;
    }
    return CString();
}

// The tables come first, then the switch, then the general texts. Each cause stands in just one of
// them; if one were added twice, the first match would win.
CString GetCallEndReasonText(const TCallFields& call, const CString& websiteUrl)
{
    const int32_t cause = call.m_nEndCause;
    const Where where = WhereEnded(call.m_nEndLocation);
    const bool inbound = CallDirection(call.m_nCallType) == 1;
    for (const TWhereTexts& row : kWhereTexts) {
        if (row.cause == cause)
            return CallText(where == kRemote ? row.remote : where == kLocal ? row.local : row.other);
    }
    for (const TCauseText& row : kCauseTexts) {
        if (row.cause == cause)
            return CallText(row.id);
    }
    switch (cause) {
    // For causes 2, 3 and 24 the direction of the call decides the wording, not the location:
    // cause 2 reads "You were busy with another call" when inbound and "The other party was busy"
    // when outbound.
    case 2:
        return CallText(inbound ? 509 : 510);
    case 3:
        return CallText(inbound ? 512 : 511);
    case 24:
        return CallText(inbound ? 527 : 526);
    case 5:
        return FormatCallText(415, static_cast<const char*>(websiteUrl));
    case 32:
        // Compares the raw location, because WhereEnded has merged forwarded with remote and the
        // two read differently here: forwarded gives 606, remote 611.
        return CallText(call.m_nEndLocation == kEndLocal       ? 610
                        : call.m_nEndLocation == kEndForwarded ? 606
                                                               : 611);
    default:
        break;
    }
    if (where == kRemote) {
        // A SIP code of -1 means there is none to show. Without a code, or with a party that is
        // not a SIP one, the plain 504 is used.
        if (call.m_nOtherPartyType == kPartySip && call.m_nEndCauseSip != -1)
            return FormatCallText(801, call.m_nEndCauseSip);
        return CallText(504);
    }
    return CallText(where == kLocal ? 416 : 505);
}

CString GetCallStateText(const TCallFields& call, int32_t state, const CString& websiteUrl)
{
    switch (static_cast<CallState>(state)) {
    case CallState::Final:
        return CallText(435) + " (" + GetCallEndReasonText(call, websiteUrl) + ")";
    case CallState::LocalStarting:
    case CallState::RemoteStarting:
    case CallState::LocalAccepted:
        return CallText(426);
    case CallState::LocalEnding:
        return CallText(434);
    case CallState::LocalHeld:
        return CallText(431);
    case CallState::RemoteAccepted:
        return CallText(427);
    case CallState::LocalRinging:
        return CallText(428);
    case CallState::RemoteRinging:
        return CallText(429);
    case CallState::Connected:
        return CallText(430);
    case CallState::RemoteHeld:
        return CallText(432);
    case CallState::LocalAndRemoteHeld:
        return CallText(433);
    case CallState::Null:
        break;
    }
    return CString();
}

// A stored duration wins whatever the state. With zero stored, only a connected or held call has a
// running time; otherwise the result is false and text is left as it was.
bool GetCallDurationText(const TCallFields& call, int32_t state, uint32_t nowTick, CString& text)
{
    uint32_t seconds = call.m_nDurationSeconds;
    if (seconds == 0) {
        const auto s = static_cast<CallState>(state);
        if (s != CallState::LocalHeld && s != CallState::Connected && s != CallState::RemoteHeld &&
            s != CallState::LocalAndRemoteHeld)
            return false;
        // Unsigned subtraction stays right when the tick count wraps past zero between the two
        // readings. A connect tick of 10000 and a nowTick of 75000 give 65 seconds, shown as
        // 00:01:05.
        seconds = (nowTick - call.m_nConnectTick) / 1000;
    }
    text.Format("%02u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return true;
}

CString GetCallTimeText(int64_t startTime, bool timeOnly, int64_t now)
{
    const CTime start(startTime);
    if (timeOnly)
        return start.Format("%H:%M:%S");
    const CTime current(now);
    unsigned day;
    // Counts from 281 because the day number starts at 1 for Sunday: Sunday gives 282 and
    // Saturday, day 7, gives 288.
    const unsigned weekday = 281 + unsigned(start.GetDayOfWeek());
    if (current.GetYear() != start.GetYear() || current.GetMonth() != start.GetMonth())
        day = weekday;
    else if (current.GetDay() == start.GetDay())
        day = 191;
    else if (current.GetDay() - start.GetDay() == 1)
        day = 192;
    else
        day = weekday;
    return CallText(day) + start.Format(", %d-%m-%Y %H:%M:%S");
}
