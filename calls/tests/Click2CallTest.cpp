/*
 * Plays the service's side of a click-to-call session by hand: messages 312 to 317 move it
 * forward, 305 ends it, and direct OnTimer calls stand in for expiring timers. The host double
 * logs requests, ends and notifications, and its login flag, tick and clock are plain members a
 * test can change. After Start the session is driven step by step, then its state, end cause and
 * log are compared. The last test also takes a finished session through a record file and back.
 */
#include "calls/Click2Call.h"

#include "framework/Time.h"
#include "kernel/RecordFile.h"
#include "kernel/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Codes = std::vector<int>;
using Strings = std::vector<std::string>;

// The defaults describe a user who is logged on and gets slot 12, so Start succeeds unless a test
// changes them first.
struct Host : IClick2CallHost
{
    int32_t slot = 12;
    bool loggedOn = true;
    uint32_t tick = 1000;
    int64_t now = CTime(2009, 6, 1, 10, 0, 0).GetTime();
    Strings sent;
    Codes notes;
    Strings texts;
    Strings timers;

    int32_t AllocateSlot() override { return slot; }
    // Requests and ends share one list under their message numbers, so a test sees what went out
    // and in which order.
    void SendRequest() override { sent.push_back("301"); }
    void SendEnd(int32_t cause) override { sent.push_back("305 " + std::to_string(cause)); }
    // No real timer runs. Arming one is merely logged, and a test plays the expiry by calling
    // OnTimer with the kind.
    void StartTimer(int32_t kind, uint32_t ms, bool) override
    {
        std::string entry = "+";
        entry += std::to_string(kind);
        entry += ' ';
        entry += std::to_string(ms);
        timers.push_back(entry);
    }
    void KillTimer(int32_t) override {}
    void PauseTimer(int32_t) override {}
    void Notify(Click2CallNotification code) override
    {
        // Refresh notes are left out so that the expected lists hold just the codes that mark a
        // step of the session.
        if (code != kClickNotifyRefresh)
            notes.push_back(code);
    }
    void NotifyText(Click2CallNotification code, const CString& text) override
    {
        notes.push_back(code);
        texts.push_back(static_cast<const char*>(text));
    }
    void CountUsage(int32_t) override {}
    void Trace(const CString&) override {}
    bool IsLoggedOn() override { return loggedOn; }
    uint32_t TickCount() override { return tick; }
    int64_t Now() override { return now; }
};

// Optional parts such as charge and end cause count only with their "has" flag, which a test sets
// itself.
TClick2CallMessage Message(int32_t type)
{
    TClick2CallMessage message;
    message.type = type;
    return message;
}

// Some steps may be missing: 314 is accepted straight after 312, and 317 without 316 gives the
// same notes as the whole road. A 313 with no 312 before it is ignored, and the session stays in
// Requested.
TEST(Click2Call, ProgressAndItsSkips)
{
    struct
    {
        const char* title;
        std::vector<int32_t> messages;
        Click2CallState state;
        Codes notes;
    } const cases[] = {
        {"the whole road", {312, 313, 314, 315, 316, 317}, Click2CallState::Connected, {0, 3, 4, 5}},
        {"314 at once", {312, 314}, Click2CallState::AnsweredA, {0, 3, 4}},
        {"317 at once", {312, 313, 314, 315, 317}, Click2CallState::Connected, {0, 3, 4, 5}},
        {"out of order", {313}, Click2CallState::Requested, {0, 3}},
        {"ended by the service before connecting", {312, 305}, Click2CallState::Ended, {0, 3, 2, 9, 6}},
    };
    for (const auto& c : cases) {
        Host host;
        CClick2CallSession session(&host);
        ASSERT_TRUE(session.Start("+3120", "+3130", 0, false, false));
        for (int32_t type : c.messages)
            session.OnMessage(Message(type));
        EXPECT_EQ(session.GetState(), c.state) << c.title;
        EXPECT_EQ(host.notes, c.notes) << c.title;
    }
}

// Cause, location and what goes to the service depend on who ends the session and how far it got.
// Log-off is the clearest pair: before connecting it counts as the user's own end and sends "305
// 1", while connected it records cause 22 and sends nothing.
TEST(Click2Call, Ends)
{
    struct
    {
        const char* title;
        // 6 delivers 312 to 317 and so reaches Connected; 2 stops after 313, before the
        // connection; 0 leaves just the request.
        int progress; // progress messages received: 312 onwards
        int end;      // 1 local, 2 log-off, 3 server 305, 4 request time-out, 5 tick logged off
        bool withCause;
        Strings sent; // after the request
        int32_t cause;
        int32_t location;
        const char* reason;
    } const cases[] = {
        {"user ends while connected",
         6,
         1,
         false,
         {"305 40"},
         40,
         4,
         "Due to an unknown error this client ended the call"},
        {"log-off while connected",
         6,
         2,
         false,
         {},
         22,
         4,
         "The call was still in progress when client logged off."},
        {"log-off before connecting", 2, 2, false, {"305 1"}, 1, 4, "You ended the call"},
        {"A side missed it", 2, 3, true, {}, 3, 6, "You missed this call"},
        {"no cause before connecting", 2, 3, false, {}, 24, 2, "The other party rejected the call"},
        {"no answer to the request", 0, 4, false, {}, 4, 4, "Sorry, a network problem ended this call"},
        {"link lost while connected",
         6,
         5,
         false,
         {},
         22,
         4,
         "The call was still in progress when client logged off."},
    };
    for (const auto& c : cases) {
        Host host;
        CClick2CallSession session(&host);
        session.Start("+3120", "+3130", 0, false, false);
        for (int i = 0; i < c.progress; ++i)
            session.OnMessage(Message(312 + i));
        // Drops the 301 that Start logged, so the list compared below holds what the ending itself
        // sent.
        host.sent.clear();
        if (c.end == 1) {
            // Cause 40 has no sentence of its own, so the reason falls back to the unknown error,
            // worded for location 4.
            session.EndWithReason("", 40);
        } else if (c.end == 2) {
            session.EndForLogoff();
        } else if (c.end == 3) {
            TClick2CallMessage end = Message(305);
            // Without a cause the message's location 6 is not used either: the session then takes
            // cause 24 at location 2, a rejection by the other party.
            end.hasEndCause = c.withCause;
            end.endCause = 3;
            end.hasEndLocation = true;
            end.endLocation = 6;
            session.OnMessage(end);
        } else if (c.end == 4) {
            session.OnTimer(1);
        } else {
            host.loggedOn = false;
            // The tick finds the login gone and ends the session itself. It gives the same cause
            // 22 as a log-off while connected.
            session.OnTimer(3);
        }
        SCOPED_TRACE(c.title);
        EXPECT_EQ(session.GetState(), Click2CallState::Ended);
        EXPECT_EQ(host.sent, c.sent);
        EXPECT_EQ(session.m_endCause, c.cause);
        EXPECT_EQ(session.m_endLocation, c.location);
        EXPECT_EQ(session.GetEndReasonText(""), c.reason);
    }
}

// The service never heard of a session that got no slot or gave it back.
TEST(Click2Call, LocalEndWithoutSlotSendsNothing)
{
    Host host;
    CClick2CallSession fresh(&host);
    // A session that was never started still moves to Ended; it just has nothing to tell the
    // service.
    fresh.EndWithReason("", 1);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(fresh.GetState(), Click2CallState::Ended);

    Host later;
    CClick2CallSession session(&later);
    session.Start("+3120", "+3130", 0, false, false);
    session.OnMessage(Message(305));
    // Timer 2 after the end brings the session back to Idle, from where a further local end must
    // stay silent.
    session.OnTimer(2);
    EXPECT_EQ(session.GetState(), Click2CallState::Idle);
    later.sent.clear();
    session.EndWithReason("", 1);
    EXPECT_TRUE(later.sent.empty());

    Host offline;
    offline.loggedOn = false;
    CClick2CallSession notStarted(&offline);
    // A refused Start leaves cause 22 behind and no request in the log.
    EXPECT_FALSE(notStarted.Start("+3120", "+3130", 0, false, false));
    EXPECT_TRUE(offline.sent.empty());
    EXPECT_EQ(notStarted.m_endCause, 22);
}

TEST(Click2Call, ChargeDurationAndRecord)
{
    Host host;
    CClick2CallSession session(&host);
    // Written as it stands, this B side would close the record early and bring in a second ANR
    // line. It has to come back from the file equal to what the session holds.
    session.Start("+3120", "+31\n----------\nANR=x", 0, false, false);
    TClick2CallMessage charge = Message(312);
    charge.hasCharge = true;
    // 20000 prints as 0.02, so amounts count in millionths. The A side has no charge set and reads
    // as free.
    charge.charge[4] = 20000;
    session.OnMessage(charge);
    CString text;
    ASSERT_TRUE(session.GetChargeText(text));
    EXPECT_EQ(text, "A-side: This call is FREE!, B-side: 0.02 / Minute");
    for (int type = 313; type <= 317; ++type)
        session.OnMessage(Message(type));
    // 3725000 ms after connecting is 3725 s, or 01:02:05. The end that follows stores those
    // seconds, and they are read back from the file below.
    host.tick += 3725000;
    ASSERT_TRUE(session.GetDurationText(host.tick, text));
    EXPECT_EQ(text, "01:02:05");
    session.EndWithReason("", 1);

    TempFolder folder;
    const CString path = folder.Path() + "/c2c.dat";
    CRecordFile out;
    ASSERT_TRUE(out.OpenWrite(path));
    session.WriteRecord(out);
    // Two more records follow by hand: one with the older STARTTIME key and one with no ANR. The
    // three reads below share one file position, so their order must match the order written.
    out.WriteString("ANR=+1\nSTARTTIME=2003-1-2 3:4:5\n----------\nBNR=only\n");
    ASSERT_TRUE(out.Commit());
    CRecordFile in;
    ASSERT_TRUE(in.OpenRead(path));
    CClick2CallSession back;
    ASSERT_TRUE(back.ReadRecord(in));
    EXPECT_EQ(back.m_aSide, session.m_aSide);
    EXPECT_EQ(back.m_bSide, session.m_bSide);
    EXPECT_EQ(back.m_duration, 3725u);
    EXPECT_EQ(back.m_startTime, session.m_startTime);
    EXPECT_EQ(back.m_endCause, 1);
    CClick2CallSession old;
    ASSERT_TRUE(old.ReadRecord(in));
    EXPECT_EQ(old.m_startTime, CTime(2003, 1, 2, 3, 4, 5).GetTime());
    // The older record has a single time, which serves as both start and connect time.
    EXPECT_EQ(old.m_connectTime, old.m_startTime);
    CClick2CallSession orphan;
    // A record without an A side is refused.
    EXPECT_FALSE(orphan.ReadRecord(in));
}

} // namespace
