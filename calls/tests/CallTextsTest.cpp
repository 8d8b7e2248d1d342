/*
 * Pins the wording that call records and call states turn into: trace names, end reasons, state
 * lines, durations and start times. The end-reason, state and duration tests fill a bare
 * TCallFields by hand and pass state, tick or clock as arguments, so nothing here waits on a real
 * call. Tables hold the cases where one field changes the sentence. The translation loader is
 * shared by the whole process, so the test that installs one also takes it out again.
 */
#include "calls/CallTexts.h"

#include "calls/CallRecord.h"
#include "calls/CallStates.h"
#include "framework/Time.h"
#include "kernel/KernelTexts.h"

#include <gtest/gtest.h>

namespace {

// Event numbers have holes: 25 and 34 sit below named events yet give "unknown", so a lookup may
// not treat the numbers as one dense run. For states, 12 is the last name and both 13 and -1 fall
// outside.
TEST(CallNames, StatesAndEventsAsTheTracesPrintThem)
{
    EXPECT_STREQ(GetCallStateName(0), "Null");
    EXPECT_STREQ(GetCallStateName(12), "LocalAndRemoteHeld");
    EXPECT_STREQ(GetCallStateName(13), "unknown");
    EXPECT_STREQ(GetCallStateName(-1), "unknown");
    EXPECT_STREQ(GetCallEventName(0), "evtLocalStart");
    EXPECT_STREQ(GetCallEventName(24), "evtRemoteResume");
    EXPECT_STREQ(GetCallEventName(25), "unknown");
    EXPECT_STREQ(GetCallEventName(26), "evtForwarded");
    EXPECT_STREQ(GetCallEventName(33), "evtDtmf");
    EXPECT_STREQ(GetCallEventName(34), "unknown");
    EXPECT_STREQ(GetCallEventName(36), "evtVoiceEngineStopped");
    EXPECT_STREQ(GetCallEventName(37), "unknown");
    EXPECT_EQ(CallDirection(kCallTypePstnPlugin), 2);
    EXPECT_EQ(CallDirection(0), 0);
}

// One row of the end-reason table. A sipCause of -1 stands for no SIP code, which the fallback
// sentence then words as an unknown error.
struct TReasonCase
{
    int32_t cause;
    int32_t location;
    int32_t callType;
    int32_t partyType;
    int32_t sipCause;
    const char* text;
};

// Cause alone does not settle the sentence. Cause 1 reads "The other party" at locations 2 and 5,
// "You" at 4 and stays neutral at 0; cause 3 depends on the call type, where 3 was missed here and
// 4 was not answered there.
TEST(CallTexts, EndReasonByCauseLocationAndDirection)
{
    // The cause 99 rows fix the fallback. The SIP code 486 is named for party type 3 at location
    // 5; with party type 1, with code -1 or at location 4 the text drops it.
    const TReasonCase cases[] = {
        {1, 2, 2, 2, -1, "The other party ended the call"},
        {1, 5, 2, 2, -1, "The other party ended the call"},
        {1, 4, 2, 2, -1, "You ended the call"},
        {1, 0, 2, 2, -1, "The call was ended"},
        {2, 4, 1, 2, -1, "You were busy with another call"},
        {2, 2, 2, 2, -1, "The other party was busy"},
        {3, 2, 3, 1, -1, "You missed this call"},
        {3, 4, 4, 1, -1, "The other party did not answer your call"},
        {4, 2, 2, 2, -1, "Sorry, a remote network problem ended this call"},
        {4, 4, 2, 2, -1, "Sorry, a local network problem ended this call"},
        {5, 2, 2, 2, -1,
         "Sorry, you do not have enough credit to complete this call. <a href=\"https://example.test/\">Go "
         "to your "
         "accountpage to buy credit!</a>"},
        {19, 2, 2, 2, -1,
         "The timelimit of this call has been reached. Buy credit and make unlimited calls!"},
        {17, 2, 2, 2, -1, "Sorry, you are not allowed to make this call"},
        {14, 2, 2, 2, -1, "Sorry, a network problem ended this call"},
        {21, 4, 2, 2, -1, "The call failed due to sound device problems on this computer"},
        {24, 4, 3, 1, -1, "You rejected the call"},
        {24, 2, 4, 1, -1, "The other party rejected the call"},
        {27, 4, 4, 1, -1, "Sorry, no data received from the other party"},
        {27, 7, 4, 1, -1, "Sorry, no media data received"},
        {31, 4, 4, 1, -1, "The call was answered on another line. (local)"},
        {32, 4, 4, 1, -1, "Sorry, you are not able to make computer-to-computer calls"},
        {32, 5, 4, 1, -1, "Sorry, the other party is not able to receive computer-to-computer calls"},
        {32, 2, 4, 1, -1, "Sorry, computer-to-computer calls are impossible"},
        {47, 2, 2, 2, -1,
         "Sorry, your voip provider is out of credits. Contact your voip provider to solve this problem."},
        {99, 5, 4, 3, 486, "The other party ended the call with SIP error 486"},
        {99, 5, 4, 3, -1, "The other party ended the call due to an unknown error"},
        {99, 5, 4, 1, 486, "The other party ended the call due to an unknown error"},
        {99, 4, 4, 3, 486, "Due to an unknown error this client ended the call"},
        {0, 0, 0, 0, -1, "Due to an unknown error the call was ended"},
    };
    for (const TReasonCase& c : cases) {
        TCallFields call;
        call.m_nEndCause = c.cause;
        call.m_nEndLocation = c.location;
        call.m_nCallType = c.callType;
        call.m_nOtherPartyType = c.partyType;
        call.m_nEndCauseSip = c.sipCause;
        // The address passed here must turn up inside the cause 5 sentence, as the link to buy
        // credit.
        EXPECT_EQ(GetCallEndReasonText(call, "https://example.test/"), c.text)
            << "cause " << c.cause << " location " << c.location;
    }
}

TEST(CallTexts, StateTexts)
{
    TCallFields call;
    call.m_nEndCause = 1;
    call.m_nEndLocation = 4;
    // State 1 wraps the end reason in brackets, so cause and location have to be filled in before
    // the call.
    EXPECT_EQ(GetCallStateText(call, 1, ""), "Call ended (You ended the call)");
    EXPECT_EQ(GetCallStateText(call, 6, ""), "Connecting...");
    EXPECT_EQ(GetCallStateText(call, 7, ""), "Dialing...");
    EXPECT_EQ(GetCallStateText(call, 12, ""), "Call on hold by both parties");
    // A state without a text, known or out of range, gives an empty string and not "unknown" as
    // the trace names do.
    EXPECT_EQ(GetCallStateText(call, 0, ""), "");
    EXPECT_EQ(GetCallStateText(call, 40, ""), "");
}

// A translation replaces the English text.
TEST(CallTexts, LanguageFileTextsComeFirst)
{
    // Returning false hands the choice back to the built-in English. State 10 asks for id 430 and
    // gets the translation; state 9 asks for another id and keeps "Ringing...".
    SetTranslatedTextLoader([](unsigned id, CString& text) {
        if (id != 430)
            return false;
        text = "Verbonden";
        return true;
    });
    TCallFields call;
    EXPECT_EQ(GetCallStateText(call, 10, ""), "Verbonden");
    EXPECT_EQ(GetCallStateText(call, 9, ""), "Ringing...");
    // Left installed, the loader would still answer for id 430 in tests that run later in this
    // process.
    SetTranslatedTextLoader(nullptr);
}

TEST(CallTexts, Duration)
{
    TCallFields call;
    // The preset value shows that a false return leaves the caller's text untouched.
    CString text = "kept";
    EXPECT_FALSE(GetCallDurationText(call, 9, 50000, text));
    EXPECT_EQ(text, "kept");
    // 3725 is 1 * 3600 + 2 * 60 + 5. A stored duration wins without a connect tick, whatever state
    // and tick are passed.
    call.m_nDurationSeconds = 3725;
    ASSERT_TRUE(GetCallDurationText(call, 0, 0, text));
    EXPECT_EQ(text, "01:02:05");
    // Running: from the first connect, across the tick counter's wrap.
    call.m_nDurationSeconds = 0;
    // This tick lies 0x1000 (4096) ms before the wrap and the current one is 61000 - 4096 = 56904.
    // Unsigned subtraction still gives 61000 ms, hence 00:01:01; a signed or wider difference
    // would not.
    call.m_nConnectTick = 0xFFFFF000u;
    ASSERT_TRUE(GetCallDurationText(call, 5, 61000 - 0x1000, text));
    EXPECT_EQ(text, "00:01:01");
}

// Goes through CTime so that the expected strings hold in whatever time zone the machine is set
// to.
int64_t Local(int y, int mo, int d, int h, int mi, int s)
{
    return CTime(y, mo, d, h, mi, s).GetTime();
}

// The day word follows the calendar and not elapsed hours: 23:00 seen at 00:01 is already
// "Yesterday". The 2007 row has today's day and month, so the year must be compared too.
TEST(CallTexts, TimeOfTheCallStart)
{
    struct
    {
        int64_t start;
        int64_t now;
        const char* text;
    } const cases[] = {
        {Local(2008, 3, 5, 9, 7, 2), Local(2008, 3, 5, 22, 0, 0), "Today, 05-03-2008 09:07:02"},
        {Local(2008, 3, 4, 23, 0, 0), Local(2008, 3, 5, 0, 1, 0), "Yesterday, 04-03-2008 23:00:00"},
        // 2008-03-02 was a Sunday.
        {Local(2008, 3, 2, 12, 0, 0), Local(2008, 3, 5, 0, 1, 0), "Sunday, 02-03-2008 12:00:00"},
        // The day before, but in the previous month: the weekday.
        {Local(2008, 2, 29, 12, 0, 0), Local(2008, 3, 1, 8, 0, 0), "Friday, 29-02-2008 12:00:00"},
        {Local(2007, 3, 5, 12, 0, 0), Local(2008, 3, 5, 8, 0, 0), "Monday, 05-03-2007 12:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCallTimeText(c.start, false, c.now), c.text);
    // With the flag set the text is the bare time, and the current time, here 0, has no say in it.
    EXPECT_EQ(GetCallTimeText(Local(2008, 3, 5, 9, 7, 2), true, 0), "09:07:02");
}

} // namespace
