// What the kernel does with each message of the connection server.
#include "kernel/tests/KernelFixture.h"

#include <algorithm>

using namespace kernel_test;

namespace {

class Dispatch : public KernelFixture
{
protected:
    // A test may put a call from its own stack into a slot. That call is gone once the body has
    // ended, so the slots are emptied before the base class shuts the kernel down.
    void TearDown() override
    {
        std::fill(std::begin(p2p->slots), std::end(p2p->slots), nullptr);
        KernelFixture::TearDown();
    }
};

} // namespace

// Result 16 asks for a new connection. Six in a row are followed at once; the seventh counts as a
// failed connection and leaves the next try to the reconnect timer, so a server that keeps asking
// cannot hold the kernel in a tight loop.
TEST_F(Dispatch, SevenConnectAgainAnswersInARow)
{
    ToKeyExchange();
    for (int answer = 1; answer <= 7; ++answer) {
        SCOPED_TRACE(answer);
        ASSERT_EQ(State(), CKernel::eStateConnecting);
        // Clears the notices of the previous round, so the codes 3 and 0 below belong to this
        // answer alone.
        ClearRecords();
        FromServer(ConnectAnswer(16));
        if (answer <= 6) {
            // Back to NULL and at once connecting again.
            EXPECT_EQ(State(), CKernel::eStateConnecting);
            EXPECT_EQ(window->Codes(), (std::vector<int>{3, 0}));
            EXPECT_FALSE(TimerSet(CKernel::tmrReconnect));
            // Carries the new attempt as far as the key exchange, where the next answer is
            // awaited.
            web.Complete();
            p2p->Nat(3);
        } else {
            EXPECT_EQ(State(), CKernel::eStateNull);
            EXPECT_TRUE(shell.Traced("CONNECTION: event:CONNECT_FAIL state:CONNECTING"));
            EXPECT_TRUE(TimerSet(CKernel::tmrReconnect));
        }
    }
}

TEST_F(Dispatch, ConnectAnswerResultsAndServerVersion)
{
    // Version 1.0.1 is the lowest that counts as new enough. An older or missing version still
    // allows the logon and only changes the heartbeat; a damaged key or a refusal ends the
    // attempt.
    struct Case
    {
        const char* title;
        int32_t result;
        int major, minor, build;
        bool corruptKey;
        int32_t state;
        bool versionOk;
    } cases[] = {
        {"1.0.1", 1, 1, 0, 1, false, CKernel::eStateLoggingOn, true},
        {"2.0.0", 1, 2, 0, 0, false, CKernel::eStateLoggingOn, true},
        {"1.0.0", 1, 1, 0, 0, false, CKernel::eStateLoggingOn, false},
        {"no version", 1, -1, 0, 0, false, CKernel::eStateLoggingOn, false},
        {"bad key", 1, 1, 0, 1, true, CKernel::eStateNull, false},
        {"refused", 3, 1, 0, 1, false, CKernel::eStateNull, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case needs a fresh kernel, since the one before may have left a session or a failed
        // connection behind.
        ResetKernel();
        StartKernel();
        ToKeyExchange();
        CVoipSignalingMessageV2 answer = ConnectAnswer(c.result, c.major, c.minor, c.build);
        // One changed byte in the key is enough to end the attempt, although the result itself
        // says success.
        if (c.corruptKey)
            answer.m_CryptoKeyV1.data[20] ^= 0x5A;
        FromServer(answer);
        EXPECT_EQ(State(), c.state);
        // The remaining checks need a session, which the failed cases do not have.
        if (c.state != CKernel::eStateLoggingOn)
            continue;
        EXPECT_EQ(kernel->GetSessionId(), kSessionId);
        EXPECT_NE(p2p->Cipher(), nullptr);
        // The first message after the connect message carries sequence number 1.
        EXPECT_EQ(LastSent(1)->m_Header.sequenceNumber, 1u);
        EXPECT_EQ(LastSent(203)->m_Header.sequenceNumber, 0u);
        FromServer(LogonAnswer(1));
        // A server of 1.0.1 or later takes any message as a sign of life:
        // the heartbeat waits a whole interval after it.
        Advance(6000);
        // The heartbeat is due after 10000 ms. Sent at 6000, this message moves it to 16000 for a
        // newer server, so none is seen by 12000; for an older one it still goes out at 10000.
        kernel->SendDisplayPictureChecksum(7);
        Advance(6000);
        const std::vector<int32_t> sent = SentTypes();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 2), c.versionOk ? 0 : 1);
    }
}

// While connecting, 16 would start over and 3 would end the attempt. Once logged on, neither may
// change the state or give a notice.
TEST_F(Dispatch, AConnectAnswerOutsideConnectingChangesNothing)
{
    ToLoggedOn();
    ClearRecords();
    FromServer(ConnectAnswer(16));
    FromServer(ConnectAnswer(3));
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
    EXPECT_TRUE(window->Records().empty());
}

TEST_F(Dispatch, ErrorMessageAndResultSevenEndTheSession)
{
    ToLoggedOn();
    // The text of the error reaches the trace, and the kernel plans a reconnect by timer.
    CVoipSignalingMessageV2 error = ServerMessage(201, 9);
    error.m_ResultV1.text = "boom";
    FromServer(error);
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_TRUE(shell.Traced("An error message was received (boom)"));
    EXPECT_TRUE(TimerSet(CKernel::tmrReconnect));

    ResetKernel();
    StartKernel();
    ToLoggedOn();
    uint16_t transaction = 0;
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = 34;
    ASSERT_TRUE(kernel->SendRequest(window->Handle(), WM_APP + 70, &transaction, request, 0, 1));
    // The answer carries the query id of the pending request, but result 7 is dealt with first:
    // the session ends and the request is not completed by it.
    CVoipSignalingMessageV2 gone = ServerMessage(112, 7);
    gone.SetPresent(EIe::UserInfoV2);
    gone.m_QueryIdV1 = transaction;
    gone.SetPresent(EIe::QueryIdV1);
    FromServer(gone);
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_TRUE(
        shell.Traced("The user is not logged on anymore. The userserver has probably been restarted."));
    EXPECT_TRUE(kernel->IsRequestPending(transaction)); // not completed
}

TEST_F(Dispatch, AnotherSessionsMessageIsDropped)
{
    ToLoggingOn();
    CVoipSignalingMessageV2 answer = LogonAnswer(1);
    // Only the session id is off by one. The same answer with the right id then completes the
    // logon, which shows that the id alone caused the drop.
    answer.m_Header.sessionId = kSessionId + 1;
    FromServer(answer);
    EXPECT_EQ(State(), CKernel::eStateLoggingOn);
    FromServer(LogonAnswer(1));
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
    // The names and the address come with the logon answer, and the shell is told the user name as
    // well.
    EXPECT_EQ(std::string(kernel->GetCurrentUserName()), "alice");
    EXPECT_EQ(std::string(kernel->GetOwnDisplayName()), "Alice A.");
    EXPECT_EQ(std::string(kernel->GetOwnEmailAddress()), "alice@example.com");
    EXPECT_EQ(shell.currentUserName, "alice");
}

TEST_F(Dispatch, HeartbeatAnswerIntervals)
{
    // Unit 2 is milliseconds, 3 seconds and 4 minutes, so 3/15 and 2/15000 both give 15000. A
    // value of 0 leaves the 10000 in force, and the unknown unit 7 gives 15000. The schedule
    // restarts only when the interval really changes.
    struct Case
    {
        int32_t unit, value;
        int32_t interval;
        bool restarted;
    } cases[] = {
        {3, 10, 10000, false}, {3, 15, 15000, true}, {2, 15000, 15000, true},
        {3, 0, 10000, false},  {7, 1, 15000, true},  {4, 1, 60000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + "/" + std::to_string(c.value));
        ResetKernel();
        StartKernel();
        ToLoggedOn();
        Advance(5000); // half way to the next heartbeat
        CVoipSignalingMessageV2 answer = ServerMessage(102);
        answer.m_HeartbeatIntervalV1 = {c.unit, c.value};
        answer.SetPresent(EIe::HeartbeatIntervalV1);
        FromServer(answer);
        EXPECT_EQ(kernel->GetHeartbeatInterval(), c.interval);
        // Called only to discard what was sent so far, so that the next reading covers just the
        // five seconds that follow.
        SentTypes();
        Advance(5000); // the old schedule's heartbeat: only when not restarted
        const std::vector<int32_t> sent = SentTypes();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 2), c.restarted ? 0 : 1);
        // The same answer again changes nothing: compared in milliseconds.
        if (c.restarted) {
            FromServer(answer);
            // For 15000 ms the schedule restarted at 5000 and the heartbeat is due at 20000. The
            // repeated answer comes at 10000, and 10000 ms later the heartbeat must be there; a
            // second restart would have moved it to 25000.
            Advance(uint32_t(c.interval) - 5000);
            const std::vector<int32_t> again = SentTypes();
            EXPECT_EQ(std::count(again.begin(), again.end(), 2), 1);
        }
    }
}

TEST_F(Dispatch, HeartbeatAnswerAskingForANewLogon)
{
    ToLoggedOn();
    // While this call occupies a slot, the request for a new logon is passed over: nothing is sent
    // and the user stays logged on.
    FakeCall call(log, 1, 2); // a telephone call in progress
    p2p->slots[1] = &call;
    ClearRecords();
    FromServer(ServerMessage(102, 16));
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
    EXPECT_TRUE(SentTypes().empty());

    // With the slot empty, the same answer starts a logoff with reason 14. The kernel waits in
    // that state for the server's answer, 104, before it connects again.
    p2p->slots[1] = nullptr;
    FromServer(ServerMessage(102, 16));
    EXPECT_EQ(State(), CKernel::eStateLoggingOff);
    EXPECT_EQ(LastSent(4)->m_ReasonV1.reason, 14);
    FromServer(ServerMessage(104));
    web.Complete();
    p2p->Nat(3);
    FromServer(ConnectAnswer(1));
    // The logon that follows carries the silent flag in its status, unlike one the user asks for
    // being tested here by nothing else.
    auto logon = LastSent(1);
    ASSERT_NE(logon, nullptr);
    EXPECT_TRUE(logon->m_UserstatusV2.silent);
}

TEST_F(Dispatch, ForwardedMessagesReachTheMainWindow)
{
    ToLoggedOn();
    // Pairs the type of the server's message with the code the main window receives; each message
    // must give exactly one record, with its own type in the payload.
    struct Case
    {
        int32_t type;
        int code;
    } cases[] = {{20, 26}, {28, 25}, {115, 18}, {602, 24}, {804, 29}};
    for (const Case& c : cases) {
        ClearRecords();
        // Type 115 is sent with result 1, the others with 0, and 602 also gets its text element.
        CVoipSignalingMessageV2 message = ServerMessage(c.type, c.type == 115 ? 1 : 0);
        if (c.type == 602) {
            message.m_QueuedMessageV2.text = "hi";
            message.SetPresent(EIe::QueuedMessageV2);
        }
        FromServer(message);
        const auto records = window->Records();
        ASSERT_EQ(records.size(), 1u) << c.type;
        EXPECT_EQ(records[0].wParam, WPARAM(c.code));
        EXPECT_EQ(records[0].type, c.type);
    }
    // Only while logged on.
    ResetKernel();
    StartKernel();
    ToLoggingOn();
    ClearRecords();
    // The same type 28 was forwarded in the loop above, so here only the unfinished logon keeps it
    // from the window.
    FromServer(ServerMessage(28));
    EXPECT_TRUE(window->Records().empty());
}

TEST_F(Dispatch, TextsProfileAndAccountAnswers)
{
    ToLoggedOn();
    ClearRecords();
    FromServer(ServerMessage(127)); // no text: nothing
    CVoipSignalingMessageV2 text = ServerMessage(127);
    text.m_GenericTextV1 = "Your SMS was sent";
    text.SetPresent(EIe::GenericTextV1);
    FromServer(text);
    auto records = window->Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, 23u);
    EXPECT_EQ(records[0].text, "Your SMS was sent");

    // Both the single elements and the user info carry a name and an address. The user info wins,
    // and the window gets one notice for the whole message.
    CVoipSignalingMessageV2 profile = ServerMessage(109, 1);
    profile.m_EmailAddressV1 = "first@example.com";
    profile.SetPresent(EIe::EmailAddressV1);
    profile.m_DisplayNameV1 = "First";
    profile.SetPresent(EIe::DisplayNameV1);
    profile.m_UserInfoV2.displayName = "Overriding";
    profile.m_UserInfoV2.email = "over@example.com";
    profile.SetPresent(EIe::UserInfoV2);
    FromServer(profile);
    EXPECT_EQ(std::string(kernel->GetOwnDisplayName()), "Overriding");
    EXPECT_EQ(std::string(kernel->GetOwnEmailAddress()), "over@example.com");
    EXPECT_EQ(window->Codes(), std::vector<int>{15});

    FromServer(ServerMessage(121, 3)); // no mail answer awaited: nothing
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);

    // A password changed elsewhere logs the user off.
    FromServer(ServerMessage(114, 5));
    // The state is NULL at once, without waiting for the server's logoff answer, though the logoff
    // message with its reason has been sent.
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_EQ(LastSent(4)->m_ReasonV1.reason, 10);
    EXPECT_EQ(std::string(LastSent(4)->m_ReasonV1.text), "The password was changed from another location");
}

TEST_F(Dispatch, PasswordChangeAnswerGoesToTheVisibleAnswerWindow)
{
    NotifyWindow answers(false, true);
    answers.SetKind(WM_APP + 42, NotifyWindow::Payload::Message);
    CString fresh("new"), old("old");
    // A refused call must leave the strings alone: the next call sends the same two and the
    // request still contains "new" and "old".
    EXPECT_FALSE(kernel->ChangePassword(answers.Handle(), WM_APP + 42, fresh, old)); // not logged on
    ToLoggedOn();
    ClearRecords();
    ASSERT_TRUE(kernel->ChangePassword(answers.Handle(), WM_APP + 42, fresh, old));
    auto request = LastSent(11);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(std::string(request->m_PasswordV1), "new");
    EXPECT_EQ(std::string(request->m_OldPasswordV1), "old");
    EXPECT_EQ(std::string(fresh.GetString()), ""); // wiped
    EXPECT_TRUE(TimerSet(CKernel::tmrChangePasswordTimeout));
    CVoipSignalingMessageV2 changed = ServerMessage(114, 1);
    changed.m_PasswordV1 = "new";
    changed.SetPresent(EIe::PasswordV1);
    FromServer(changed);
    // The answer has to stop the timer, or the window would later be given a time-out for a change
    // that succeeded.
    EXPECT_FALSE(TimerSet(CKernel::tmrChangePasswordTimeout));
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
    auto records = answers.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, 114);
    // Hidden, the window gets nothing.
    ASSERT_TRUE(kernel->ChangePassword(answers.Handle(), WM_APP + 42, fresh, old));
    // The hidden window gets no answer, but the answer still counts as that of the user's own
    // change, so the kernel stays logged on.
    ShowWindow(answers.Handle(), SW_HIDE);
    FromServer(changed);
    EXPECT_TRUE(answers.Take().empty());
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
}

// Only the answer to the user's own change goes to the window: once that wait
// is over, by its answer, its time-out or the end of its session, a password
// changed elsewhere logs the user off.
TEST_F(Dispatch, APasswordChangedElsewhereAfterTheUsersOwnChangeLogsOff)
{
    // Static, so that the lambdas in the table can use it without capturing it; with a capture
    // they would no longer convert to plain function pointers.
    static const auto changed = [](Dispatch& t) {
        CVoipSignalingMessageV2 message = t.ServerMessage(114, 1);
        message.m_PasswordV1 = "new";
        message.SetPresent(EIe::PasswordV1);
        return message;
    };
    // Each row ends the wait in its own way. The server's answer passes on its result 1; the
    // time-out after 30000 ms and the three ends of the session all give the window 14.
    const struct
    {
        const char* title;
        void (*end)(Dispatch&);
        int result; // of the one answer the window got of the wait's end
    } rows[] = {
        {"answered", [](Dispatch& t) { t.FromServer(changed(t)); }, 1},
        {"timed out", [](Dispatch& t) { t.Advance(30000); }, 14},
        // The waiting dialog has every button disabled: an end of the session
        // that left it unanswered would leave it stuck.
        {"session ended", [](Dispatch& t) { t.FromServer(t.ServerMessage(201)); }, 14},
        {"logged on elsewhere", [](Dispatch& t) { t.FromServer(t.ServerMessage(113)); }, 14},
        {"server error", [](Dispatch& t) { t.kernel->RaiseEvent(CKernel::eServerError); }, 14},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        ResetKernel();
        StartKernel();
        NotifyWindow answers(false, true);
        answers.SetKind(WM_APP + 42, NotifyWindow::Payload::Message);
        ToLoggedOn();
        CString fresh("new"), old("old");
        ASSERT_TRUE(kernel->ChangePassword(answers.Handle(), WM_APP + 42, fresh, old));
        row.end(*this);
        Advance(30000); // no second answer from a forgotten timer
        const auto got = answers.Take();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].result, row.result);
        // The rows that end the session leave the kernel logged off, and the last step needs a
        // logged-on user.
        if (State() != CKernel::eStateLoggedOn)
            ToLoggedOn();
        ClearRecords();

        // The message is the same as in the "answered" row, but no change of the user's own is
        // waiting any more. It must bypass the window and log the user off with reason 10.
        FromServer(changed(*this));
        EXPECT_TRUE(answers.Take().empty());
        EXPECT_EQ(State(), CKernel::eStateNull);
        const auto logoff = LastSent(4);
        ASSERT_NE(logoff, nullptr);
        EXPECT_EQ(logoff->m_ReasonV1.reason, 10);
    }
}

// Being logged on elsewhere clears the pending requests, whereas result 7 in the test above leaves
// its request pending.
TEST_F(Dispatch, LoggedOnElsewhereEndsEverythingAndTimesOutRequests)
{
    ToLoggedOn();
    window->SetKind(WM_APP + 71, NotifyWindow::Payload::RequestOutcome);
    uint16_t transaction = 0;
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = 34;
    ASSERT_TRUE(kernel->SendRequest(window->Handle(), WM_APP + 71, &transaction, request, 0, -1));
    ClearRecords();
    FromServer(ServerMessage(113));
    EXPECT_EQ(State(), CKernel::eStateNull);
    // These timers belong to the ended session or its connection attempts, and none may be left
    // running.
    for (int id : {2, 3, 6, 13})
        EXPECT_FALSE(TimerSet(id)) << id;
    EXPECT_FALSE(kernel->IsRequestPending(transaction));
    const auto records = window->Records();
    // The order matters: the two notices to the main window come first, then the outcome of the
    // request. Its wParam has the transaction in the high word and 1 in the low one, so
    // transaction 5 would give 0x50001.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].wParam, 3u);
    EXPECT_EQ(records[1].wParam, 16u);
    EXPECT_EQ(records[2].message, UINT(WM_APP + 71));
    EXPECT_EQ(records[2].wParam, (WPARAM(transaction) << 16) + 1); // ended as timed out
}
