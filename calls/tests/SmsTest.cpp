/*
 * Drives CSms without a network: SmsHost stands in for its surroundings, counting locks, recording
 * what would be sent or traced, and giving a fixed time. Send, OnAnswer, OnDeliveryStatus and
 * Cancel move a message between states, and the tests compare state, causes and recorded calls
 * afterwards. Other tests cover the texts shown for a message and its history record, written with
 * WriteRecord and read back with ReadRecord.
 */
#include "calls/Sms.h"

#include "framework/Time.h"
#include "kernel/RecordFile.h"
#include "kernel/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SmsHost : ISmsHost
{
    // Depth of the lock: SendRequest expects exactly 1, and a path that ends above 0 has missed an
    // Unlock.
    int locks = 0;
    bool guidOk = true;
    std::vector<std::string> sent;
    std::vector<std::string> traces;
    int64_t now = CTime(2010, 4, 5, 6, 7, 8).GetTime();

    void Lock() override { ++locks; }
    void Unlock() override { --locks; }
    bool CreateGuid(CString& guid) override
    {
        // The GUID is filled in even when the call reports failure, so CSms must go by the return
        // value and not by the text.
        guid = "{G}";
        return guidOk;
    }
    void SendRequest(const CSms& sms) override
    {
        EXPECT_EQ(locks, 1);
        sent.push_back("send " + std::string(static_cast<const char*>(sms.GetGuid())));
    }
    void SendCancel(const CSms&) override { sent.push_back("cancel"); }
    void Trace(const CString& line) override { traces.push_back(static_cast<const char*>(line)); }
    int64_t Now() override { return now; }
};

TSmsAnswer Result(int32_t result, const char* text = "", int32_t second = 0)
{
    TSmsAnswer answer;
    answer.hasResult = true;
    answer.result = result;
    answer.result2 = second;
    answer.resultText = text;
    return answer;
}
TSmsAnswer WithCause(TSmsAnswer answer, int32_t cause)
{
    answer.hasEndCause = true;
    answer.endCause = cause;
    return answer;
}

// Brings a message to the state by the machine's own road.
void Reach(CSms& sms, SmsState state)
{
    if (state == SmsState::Null)
        return;
    sms.Send();
    // Result 46 turns Requesting into Scheduled. A cancel is ignored in Requesting, so the road to
    // Cancelling goes through Scheduled. Asked for a state such as Delivered, this helper would
    // leave the message in Requesting.
    if (state == SmsState::Scheduled || state == SmsState::Cancelling)
        sms.OnAnswer(Result(46));
    if (state == SmsState::Cancelling)
        sms.Cancel();
}

// One event applied to a message already in the from state. The answer counts only for event 1 and
// the status only for event 2. lastSent is the newest entry the host recorded, so an event that
// sends nothing shows the entry left by Reach.
struct TStep
{
    const char* title;
    SmsState from;
    int event; // 1 answer, 2 report, 3 cancel
    TSmsAnswer answer;
    int32_t status;
    SmsState to;
    int32_t endCause;
    int32_t failCode;
    const char* lastSent;
};

TEST(Sms, SendMachine)
{
    // In Requesting, an end cause in the answer wins. Without one, result 2 gives 41 for the full
    // no-route text and 4 for other text, even the shorter "No route". The second result becomes
    // the fail code from Requesting (30) but not from Scheduled (0). A delivery report sets end
    // cause 1 or 4, whereas Result(1) leaves 0.
    const TStep steps[] = {
        {"delivered", SmsState::Requesting, 1, Result(1), 0, SmsState::Delivered, 0, 0, "send {G}"},
        {"scheduled", SmsState::Requesting, 1, Result(46), 0, SmsState::Scheduled, 0, 0, "send {G}"},
        {"refused with cause", SmsState::Requesting, 1, WithCause(Result(2, "", 30), 40), 0, SmsState::Failed,
         40, 30, "send {G}"},
        {"no route", SmsState::Requesting, 1, Result(2, "No route found for this destination"), 0,
         SmsState::Failed, 41, 0, "send {G}"},
        {"other failure", SmsState::Requesting, 1, Result(2, "No route"), 0, SmsState::Failed, 4, 0,
         "send {G}"},
        {"cause alone", SmsState::Requesting, 1, WithCause(TSmsAnswer{}, 9), 0, SmsState::Failed, 9, 0,
         "send {G}"},
        {"empty answer", SmsState::Requesting, 1, TSmsAnswer{}, 0, SmsState::Requesting, 0, 0, "send {G}"},
        {"report delivered", SmsState::Requesting, 2, {}, 8, SmsState::Delivered, 1, 0, "send {G}"},
        {"report failed", SmsState::Requesting, 2, {}, 3, SmsState::Failed, 4, 0, "send {G}"},
        {"scheduled then sent", SmsState::Scheduled, 1, Result(1), 0, SmsState::Delivered, 0, 0, "send {G}"},
        {"scheduled then refused", SmsState::Scheduled, 1, WithCause(Result(2, "", 30), 5), 0,
         SmsState::Failed, 5, 0, "send {G}"},
        {"scheduled, report", SmsState::Scheduled, 2, {}, 8, SmsState::Delivered, 1, 0, "send {G}"},
        {"cancel", SmsState::Scheduled, 3, {}, 0, SmsState::Cancelling, 0, 0, "cancel"},
        {"cancelled", SmsState::Cancelling, 1, Result(1), 0, SmsState::Cancelled, 0, 0, "cancel"},
        {"cancel refused", SmsState::Cancelling, 1, Result(2), 0, SmsState::Scheduled, 0, 0, "cancel"},
        {"cancel while requesting", SmsState::Requesting, 3, {}, 0, SmsState::Requesting, 0, 0, "send {G}"},
    };
    for (const TStep& step : steps) {
        SmsHost host;
        CSms sms(&host);
        Reach(sms, step.from);
        if (step.event == 1)
            sms.OnAnswer(step.answer);
        else if (step.event == 2)
            sms.OnDeliveryStatus(step.status);
        else
            sms.Cancel();
        SCOPED_TRACE(step.title);
        EXPECT_EQ(sms.GetState(), step.to);
        EXPECT_EQ(sms.GetEndCause(), step.endCause);
        EXPECT_EQ(sms.GetFailCode(), step.failCode);
        ASSERT_FALSE(host.sent.empty());
        EXPECT_EQ(host.sent.back(), step.lastSent);
        EXPECT_EQ(host.locks, 0);
    }
}

TEST(Sms, SendWithoutGuidSendsNothing)
{
    SmsHost host;
    host.guidOk = false;
    CSms sms(&host);
    EXPECT_FALSE(sms.Send());
    EXPECT_EQ(sms.GetState(), SmsState::Null);
    EXPECT_TRUE(host.sent.empty());
    sms.Cancel();
    EXPECT_EQ(host.traces.back(), "Sms: Event not handled");
}

TEST(Sms, DeliveredScheduledMessageTakesTheTimeOfDelivery)
{
    SmsHost host;
    CSms sms(&host);
    sms.Send();
    sms.OnAnswer(Result(46));
    // Delivery replaces the send time with the host's Now() but keeps the scheduled flag, which
    // still shows in the wording below. The time 2010-04-05 06:07:08 is printed day first and
    // without seconds.
    sms.OnDeliveryStatus(8);
    EXPECT_TRUE(sms.IsScheduled());
    EXPECT_TRUE(sms.GetTimeToSend().EqualsTime(host.now));
    EXPECT_EQ(host.traces, (std::vector<std::string>{"SMS[{G}]: old=Null new=Requesting",
                                                     "SMS[{G}]: old=Requesting new=Scheduled",
                                                     "SMS[{G}]: old=Scheduled new=Delivered"}));
    EXPECT_EQ(sms.GetStateText(false), "The scheduled sms has been sent on 05-04-2010 06:07.");
}

TEST(Sms, Texts)
{
    // Causes 35, 40 and 41 have their own sentences; 77 gets the general one with its number in
    // brackets. The scheduled flag matters as well as the state: Scheduled with the flag off reads
    // "Sending...".
    struct
    {
        SmsState state;
        int32_t endCause;
        bool scheduled;
        bool asSent;
        const char* text;
    } const cases[] = {
        {SmsState::Null, 0, false, false, ""},
        {SmsState::Requesting, 0, false, true, "The SMS was successfully sent...."},
        {SmsState::Requesting, 0, false, false, "Sending..."},
        {SmsState::Requesting, 0, true, false, "Requesting......"},
        {SmsState::Failed, 35, false, false,
         "The number is part of a restricted region, SMS to this region is prohibited"},
        {SmsState::Failed, 40, false, false,
         "Sorry, you can not schedule an sms more than 30 days in the future."},
        {SmsState::Failed, 41, false, false, "Sending SMS to this region is not possible yet."},
        {SmsState::Failed, 77, false, false,
         "A technical problem prevented this message from being delivered (77)"},
        {SmsState::Delivered, 1, false, false, "The SMS was successfully sent."},
        {SmsState::Scheduled, 0, true, false,
         "The SMS has been scheduled for delivery on 09-10-2011 at 12:30."},
        {SmsState::Scheduled, 0, false, false, "Sending..."},
        {SmsState::Cancelled, 0, true, false, "This scheduled sms has been cancelled."},
        {SmsState::Cancelling, 0, true, false, "Pending"},
    };
    for (const auto& c : cases) {
        // Through the record: the way a stored message comes back.
        std::string text = "STATE=" + std::to_string(int(c.state)) +
                           "\nENDCAUSE=" + std::to_string(c.endCause) +
                           "\nFAILCODE=30\nSCHEDULED=" + (c.scheduled ? "1" : "0") +
                           "\nTIMETOSEND=2011-10-9 12:30:45\n----------\n";
        SmsHost host;
        CSms sms(&host);
        if (c.state == SmsState::Cancelling) {
            // Never stored as such: reached by the machine.
            Reach(sms, SmsState::Cancelling);
        } else {
            CRecordFile in;
            in.OpenText(text.data(), text.size());
            sms.ReadRecord(in);
        }
        EXPECT_EQ(sms.GetStateText(c.asSent), c.text) << int(c.state) << " " << c.endCause;
    }
    EXPECT_STREQ(CSms::GetStateName(6), "Unknown");
    EXPECT_STREQ(CSms::GetStateName(5), "Scheduled");
}

TEST(Sms, OtherPartyAndText)
{
    // A number starting with 0 or + is shown as it is; 31201234 has neither and becomes +31201234.
    // With a name, the number follows in brackets.
    struct
    {
        const char* number;
        const char* name;
        const char* text;
    } const cases[] = {
        {"0031201234", "", "0031201234"},       {"+31201234", "", "+31201234"}, {"31201234", "", "+31201234"},
        {"31201234", "Ann", "Ann (+31201234)"}, {"0612", "Bob", "Bob (0612)"},
    };
    for (const auto& c : cases) {
        CSms sms;
        sms.SetOtherPartyNumber(c.number);
        sms.SetOtherPartyName(c.name);
        EXPECT_EQ(sms.GetOtherPartyText(), c.text);
    }
    CSms sms;
    // CR LF counts as one break and gives one space, not two. Only the flat form changes; the
    // stored text keeps its breaks.
    sms.SetText("one\r\ntwo\nthree\rfour");
    EXPECT_EQ(sms.GetText(false), "one two three four");
    EXPECT_EQ(sms.GetText(true), "one\r\ntwo\nthree\rfour");
}

TEST(Sms, HistoryRecord)
{
    SmsHost host;
    CSms sms(&host);
    // The number holds line breaks, a separator and a TYPE line. Written raw, it would end the
    // record early and start a false one, and the second read below would hit the wrong record.
    sms.SetOtherPartyNumber("+3161\n----------\nTYPE=SMS");
    // A backslash followed by the letter n, not a line break: it must not turn into one on the way
    // back.
    sms.SetOtherPartyName("Ann\\n");
    sms.SetText("one\r\ntwo");
    TDateTime when;
    when.date = TDate(2011, 10, 9);
    when.time.hour = 12;
    sms.SetTimeToSend(when);
    sms.Send();
    sms.OnAnswer(Result(46));
    sms.Cancel();

    TempFolder folder;
    const CString path = folder.Path() + "/sms.dat";
    CRecordFile out;
    ASSERT_TRUE(out.OpenWrite(path));
    sms.WriteRecord(out);
    // A record in another shape: LF line ends, OTHERPARTY in place of OTHERPARTYNUMBER, no GUID,
    // text or state, direction 0 and year 1975. It follows the first directly, so it also shows
    // that one read stops at the separator.
    out.WriteString("TIME=1975-6-7 8:9:10\nOTHERPARTY=+31\nDIRECTION=0\n----------\n");
    ASSERT_TRUE(out.Commit());

    CRecordFile in;
    ASSERT_TRUE(in.OpenRead(path));
    EXPECT_NE(in.Text().find("MESSAGE=one<BR>two\r\n"), std::string::npos);
    CSms back;
    EXPECT_TRUE(back.ReadRecord(in));
    EXPECT_EQ(back.GetTime(), sms.GetTime());
    EXPECT_EQ(back.GetOtherPartyNumber(), sms.GetOtherPartyNumber());
    EXPECT_EQ(back.GetOtherPartyName(), "Ann\\n");
    EXPECT_EQ(back.GetGuid(), "{G}");
    // The break is stored as a BR mark, which keeps the message on one line of the record, and
    // comes back as LF alone although CR LF went in.
    EXPECT_EQ(back.GetText(true), "one\ntwo");
    // The cancel was never answered: it can be cancelled again.
    EXPECT_EQ(back.GetState(), SmsState::Scheduled);
    EXPECT_EQ(back.GetDirection(), 2u);
    EXPECT_TRUE(back.IsScheduled());
    EXPECT_TRUE(back.GetTimeToSend() == when);

    CSms old;
    EXPECT_TRUE(old.ReadRecord(in));
    // The year 1975 is raised to 1980 while month, day and time stay. OTHERPARTY fills the number,
    // and direction 0 is read as 2.
    EXPECT_EQ(old.GetTime(), CTime(1980, 6, 7, 8, 9, 10).GetTime());
    EXPECT_EQ(old.GetOtherPartyNumber(), "+31");
    EXPECT_EQ(old.GetDirection(), 2u);
}

} // namespace
