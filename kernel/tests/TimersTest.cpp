// Kernel timers: the reconnect back-off, the heartbeat and its answer, the
// interval determination, and the timers the kernel carries for its slots.
#include "kernel/tests/KernelFixture.h"

#include "kernel/ConnectionPolicy.h"

#include <algorithm>

using namespace kernel_test;

namespace {

class Timers : public KernelFixture
{
protected:
    // One failed attempt: the engine cannot reach the server.
    void FailOnce()
    {
        ASSERT_EQ(State(), CKernel::eStateConnecting);
        p2p->connectResult = false;
        web.Complete();
        ASSERT_EQ(State(), CKernel::eStateNull);
    }
    // The reconnect timer fires exactly after `delay` ms.
    void ExpectReconnectAfter(uint32_t delay)
    {
        Advance(delay - 1);
        ASSERT_EQ(State(), CKernel::eStateNull);
        Advance(1);
        ASSERT_EQ(State(), CKernel::eStateConnecting);
    }
};

} // namespace

TEST_F(Timers, BackoffGrowsAndNotifiesFromTheFifthFailure)
{
    ToConnecting();
    for (uint32_t count = 1; count <= 14; ++count) {
        SCOPED_TRACE(count);
        draw =
            (1000 + count * 2711) % (ConnectionPolicy::kBackoffDrawLimit + 1); // a different draw each time
        window->Take();
        FailOnce();
        const ConnectionPolicy::TBackoff backoff = ConnectionPolicy::Backoff(count, draw);
        const std::vector<int> codes = window->Codes();
        const bool notified = std::find(codes.begin(), codes.end(), 21) != codes.end();
        EXPECT_EQ(notified, count >= 5);
        if (notified) {
            const auto records = window->Records();
            const auto found = std::find_if(records.begin(), records.end(),
                                            [](const NotifyWindow::Record& r) { return r.wParam == 21; });
            EXPECT_EQ(found->cell, backoff.delayMs); // the delay rides in lParam
        }
        if (count >= 13) {
            EXPECT_GE(backoff.delayMs, 600000u);
            EXPECT_EQ(backoff.delayMs % 1000, 0u);
        }
        ExpectReconnectAfter(backoff.delayMs);
    }
}

TEST_F(Timers, AKeyExchangeResetsTheBackoff)
{
    ToConnecting();
    for (int i = 0; i < 5; ++i) {
        FailOnce();
        Advance(ConnectionPolicy::Backoff(uint32_t(i + 1), draw).delayMs);
    }
    p2p->connectResult = true;
    web.Complete();
    p2p->Nat(3);
    FromServer(ConnectAnswer(1));
    ASSERT_EQ(State(), CKernel::eStateLoggingOn);
    window->Take();
    kernel->RaiseEvent(CKernel::eServerError);
    ASSERT_EQ(State(), CKernel::eStateNull);
    EXPECT_EQ(window->Codes(), std::vector<int>{3}); // no code 21: back to the first band
    ExpectReconnectAfter(ConnectionPolicy::Backoff(1, draw).delayMs);
}

TEST_F(Timers, HeartbeatWaitsForItsAnswerAndTimesOut)
{
    ToLoggedOn();
    ClearRecords();
    const int32_t interval = kernel->GetHeartbeatInterval();
    EXPECT_EQ(interval, 10000);
    Advance(uint32_t(interval));
    auto heartbeat = LastSent(2);
    ASSERT_NE(heartbeat, nullptr);
    EXPECT_FALSE(heartbeat->IsPresent(EIe::HeartbeatIntervalV1));
    EXPECT_TRUE(TimerSet(CKernel::tmrHeartbeatResponseTimeout));

    Advance(uint32_t(interval)); // unanswered: nothing more goes out
    EXPECT_TRUE(SentTypes().empty());

    FromServer(ServerMessage(102));
    EXPECT_FALSE(TimerSet(CKernel::tmrHeartbeatResponseTimeout));
    Advance(uint32_t(interval));
    EXPECT_EQ(SentTypes(), std::vector<int32_t>{2});

    // Silence for the answer's whole time-out drops the session.
    Advance(60000);
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_TRUE(shell.Traced("SERVER_TIMEOUT: ETimer::tmrHeartbeatResponseTimeout"));
    EXPECT_TRUE(TimerSet(CKernel::tmrReconnect));
    EXPECT_FALSE(TimerSet(CKernel::tmrHeartbeat));
}

TEST_F(Timers, LogonAnswerTimeout)
{
    ToLoggingOn();
    Advance(59999);
    EXPECT_EQ(State(), CKernel::eStateLoggingOn);
    Advance(1);
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_TRUE(shell.Traced("SERVER_TIMEOUT: ETimer::tmrLoginTimeout"));
    EXPECT_TRUE(TimerSet(CKernel::tmrReconnect));
}

TEST_F(Timers, RegisterAnswerTimeoutTellsTheVisibleAnswerWindow)
{
    NotifyWindow answers(false, true);
    answers.SetKind(WM_APP + 41, NotifyWindow::Payload::Message);
    CString password("pw");
    kernel->Register(answers.Handle(), WM_APP + 41, "erin", password, "", "", "", "", "", "", "", TDate{}, 0,
                     0);
    web.Complete();
    p2p->Nat(3);
    FromServer(ConnectAnswer(1));
    ASSERT_EQ(State(), CKernel::eStateRegistering);
    Advance(60000);
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_TRUE(shell.Traced("SERVER_TIMEOUT: ETimer::tmrRegisterTimeout"));
    const auto records = answers.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, 0u);
    EXPECT_EQ(records[0].result, 14);
    EXPECT_EQ(answers.PayloadsDeleted(), 1);
}

TEST_F(Timers, OnlyTheKernelsOwnIdsHaveDurations)
{
    for (int id : {7, 9, 10, 11, 16, 17, 0, 99}) {
        kernel->StartTimer(id);
        EXPECT_FALSE(TimerSet(id)) << id;
    }
}

TEST_F(Timers, SlotTimersReachTheirObjects)
{
    FakeCall call(log, 4, 2);
    FakeP2PSession session(log, 6);
    FakeClick2Call click(log, 8);
    p2p->slots[4] = &call;
    p2p->slots[6] = &session;
    p2p->slots[8] = &click;

    struct Transfer final : IP2PFileTransfer
    {
        std::vector<int> events;
        void HandleEvent(int event) override { events.push_back(event); }
    } transfer;
    {
        CSingleLock lock(kernel->GetLockPointer(), TRUE);
        CTimerService& timers = kernel->GetTimerService();
        timers.SetTimer(CKernel::tmrCall, 4, 7, 0, 100, false);
        timers.SetTimer(CKernel::tmrSession, 6, 2, 0, 100, false);
        timers.SetTimer(CKernel::tmrClick2Call, 8, 4, 0, 100, false);
        timers.SetTimer(CKernel::tmrFileTransfer, reinterpret_cast<uintptr_t>(&transfer), 1, 0, 100, false);
        // Slots that hold nothing: traced and removed, even when periodic.
        timers.SetTimer(CKernel::tmrCall, 12, 7, 0, 100, true);
        timers.SetTimer(CKernel::tmrClick2Call, 13, 4, 0, 100, true);
    }
    Advance(100);
    const auto lines = log.Take();
    for (const char* expected : {"call4 OnTimer 7", "session6 OnTimer 2", "click8 OnTimer 4"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    EXPECT_EQ(transfer.events, std::vector<int>{11});
    EXPECT_TRUE(shell.Traced("A timer (11, 12, 7, 0) for a nonexisting call has fired... that is weird."));
    EXPECT_TRUE(shell.Traced(
        "A timer (16, 13, 4, 0) for a nonexisting click2call object has fired... that is weird."));
    CSingleLock lock(kernel->GetLockPointer(), TRUE);
    EXPECT_FALSE(kernel->GetTimerService().IsTimerSet(CKernel::tmrCall, 12, 7, 0));
    EXPECT_FALSE(kernel->GetTimerService().IsTimerSet(CKernel::tmrClick2Call, 13, 4, 0));
    p2p->slots[4] = p2p->slots[6] = p2p->slots[8] = nullptr;
}

TEST_F(Timers, IntervalDetermination)
{
    ToLoggedOn();
    EXPECT_EQ(kernel->GetHeartbeatInterval(), 10000);
    ClearRecords();

    p2p->Heartbeat(3, 0);
    EXPECT_TRUE(shell.Traced("Heartbeatintervaldetermination error"));

    // A probe result only ever lengthens the interval.
    p2p->Heartbeat(6, 8000);
    EXPECT_TRUE(shell.Traced("Heartbeatinterval NOT adjusted from 10000 to 8000"));
    EXPECT_TRUE(SentTypes().empty());
    p2p->Heartbeat(6, 25000);
    EXPECT_TRUE(shell.Traced("**HEARTBEAT** 25000"));
    EXPECT_TRUE(shell.Traced("Heartbeatinterval adjusted from 10000 to 25000"));
    auto heartbeat = LastSent(2);
    ASSERT_NE(heartbeat, nullptr);
    EXPECT_EQ(heartbeat->m_HeartbeatIntervalV1.unit, 3);
    EXPECT_EQ(heartbeat->m_HeartbeatIntervalV1.value, 25);

    // The final result may shorten it, and always goes to the server.
    p2p->Heartbeat(7, 18000);
    EXPECT_TRUE(shell.Traced("Heartbeatinterval adjusted from 25000 to 18000 (finished)"));
    EXPECT_EQ(kernel->GetHeartbeatInterval(), 18000);
    auto report = LastSent(20);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->m_HeartbeatIntervalV1.unit, 2);
    EXPECT_EQ(report->m_HeartbeatIntervalV1.value, 18000);
    ClearRecords();
    p2p->Heartbeat(7, 18000);
    EXPECT_TRUE(shell.Traced("Heartbeatinterval NOT adjusted from 18000 to 18000 (finished)"));
    EXPECT_EQ(SentTypes(), std::vector<int32_t>{20});
}

// The command line's keep-alive scale runs the heartbeat that many times
// faster and hands the scale to the engine's binding-lifetime test; what the
// kernel announces stays in real seconds. A scale out of range is ignored.
TEST_F(Timers, AKeepAliveScaleShortensThePeriodNotTheAnnouncedInterval)
{
    struct Case
    {
        const char* option;
        int32_t scale;
    } cases[] = {{"20", 20}, {"1000", 1000}, {"0", 1}, {"1001", 1}, {"-4", 1}, {"x", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ResetKernel();
        shell.values["keepalivescale"] = c.option;
        const size_t traced = [&] {
            std::scoped_lock hold(shell.m_lock);
            return shell.allTraces.size();
        }();
        StartKernel();
        EXPECT_EQ(p2p->keepAliveScale, c.scale > 1 ? c.scale : 0);
        const std::string ignored = "The keep-alive scale " + std::to_string(atoi(c.option)) + " was ignored";
        {
            std::scoped_lock hold(shell.m_lock);
            EXPECT_EQ(std::count(shell.allTraces.begin() + ptrdiff_t(traced), shell.allTraces.end(), ignored),
                      c.scale == 1 ? 1 : 0);
        }
        ToLoggedOn();
        ClearRecords();
        for (int32_t interval : {10000, 25000}) {
            SCOPED_TRACE(interval);
            if (interval != 10000) {
                FromServer(ServerMessage(102));
                p2p->Heartbeat(6, interval);
                auto announced = LastSent(2);
                ASSERT_NE(announced, nullptr);
                EXPECT_EQ(announced->m_HeartbeatIntervalV1.value, interval / 1000);
                SentTypes();
            }
            Advance(uint32_t(std::max(interval / c.scale, 1) - 1));
            EXPECT_TRUE(SentTypes().empty());
            Advance(1);
            EXPECT_EQ(SentTypes(), std::vector<int32_t>{2});
        }
    }
    shell.values.erase("keepalivescale");
}

TEST_F(Timers, AnUnansweredConnectMessageEndsTheAttempt)
{
    ToKeyExchange();
    Advance(59999);
    EXPECT_EQ(State(), CKernel::eStateConnecting);
    window->Take();
    Advance(1);
    EXPECT_EQ(State(), CKernel::eStateNull);
    const auto records = window->Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].wParam, 3u);
    EXPECT_EQ(records[0].cell, 393u); // "Connection failure, check your internet connection/firewall"
    EXPECT_TRUE(TimerSet(CKernel::tmrReconnect));
}

TEST_F(Timers, TimeoutsOfALostSessionDoNotEndTheNextOne)
{
    ToLoggedOn();
    Advance(uint32_t(kernel->GetHeartbeatInterval())); // a heartbeat waits for its answer
    ASSERT_TRUE(TimerSet(CKernel::tmrHeartbeatResponseTimeout));
    kernel->RaiseEvent(CKernel::eHttpsClosed);
    EXPECT_FALSE(TimerSet(CKernel::tmrHeartbeatResponseTimeout));
    EXPECT_FALSE(TimerSet(CKernel::tmrLoginTimeout));
    // The next session logs on within the old heartbeat's answer time-out and stays.
    Advance(10000);
    web.Complete();
    p2p->Nat(3);
    FromServer(ConnectAnswer(1));
    FromServer(LogonAnswer(1, 5, 1)); // heartbeats an hour apart
    ASSERT_EQ(State(), CKernel::eStateLoggedOn);
    Advance(59000);
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
}

TEST_F(Timers, AQuicklyLostSessionIsReportedWhenTheServiceAsks)
{
    web.flags["MAILHEARTBEATFAIL"] = true;
    for (bool resumed : {false, true}) {
        SCOPED_TRACE(resumed);
        ResetKernel();
        StartKernel();
        shell.reports.clear();
        ToLoggedOn();
        kernel->RaiseEvent(CKernel::eServerTimeout);
        if (resumed)
            kernel->SetResumedFromStandby(); // the computer slept: not the service's fault
        Advance(ConnectionPolicy::Backoff(1, draw).delayMs);
        ASSERT_EQ(State(), CKernel::eStateConnecting);
        web.Complete();
        p2p->Nat(3);
        FromServer(ConnectAnswer(1));
        ASSERT_EQ(shell.reports.size(), resumed ? 0u : 1u);
        if (!resumed) {
            EXPECT_EQ(
                shell.reports[0].rfind(
                    "Server Timeout|Heartbeat interval at failtime:10000 ms\r\nOnline time:0 days 00:00:", 0),
                0u)
                << shell.reports[0];
        }
    }
}

// The automatic away asks for its presence every second while the server has
// not confirmed it: the requests back off. Whatever goes out counts as a sign
// of life to the server, and the heartbeat fills the pauses: the link is never
// silent for longer than the heartbeat's interval.
TEST_F(Timers, UnconfirmedPresenceBacksOffAndTheLinkIsNeverSilentLonger)
{
    ToLoggedOn();
    ClearRecords();
    const uint32_t interval = uint32_t(kernel->GetHeartbeatInterval());
    int presence = 0, heartbeats = 0;
    uint32_t now = 0, lastSent = 0, longestSilence = 0;
    for (int second = 0; second < 62; ++second) {
        kernel->SendMessage16(4);
        for (int step = 0; step < 10; ++step) {
            for (int32_t type : SentTypes()) {
                longestSilence = std::max(longestSilence, now - lastSent);
                lastSent = now;
                presence += type == 16 ? 1 : 0;
                if (type == 2) {
                    ++heartbeats;
                    FromServer(ServerMessage(102));
                }
            }
            Advance(100);
            now += 100;
        }
    }
    EXPECT_LE(presence, 6) << "asked again after 2, 4, 8, 16 and 32 s, not every second";
    EXPECT_GE(presence, 5);
    EXPECT_LE(longestSilence, interval);
    EXPECT_GE(heartbeats, 3) << "in the 32 s without a presence request";
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);

    // Another status goes at once; a confirmed one may be asked again at once.
    kernel->SendMessage16(3);
    EXPECT_EQ(SentTypes(), std::vector<int32_t>{16});
    CVoipSignalingMessageV2 confirmed = ServerMessage(116, 1);
    confirmed.m_UserstatusV2.status = 3;
    confirmed.SetPresent(EIe::UserstatusV2);
    FromServer(confirmed);
    ClearRecords();
    kernel->SendMessage16(3);
    EXPECT_EQ(SentTypes(), std::vector<int32_t>{16});
}

// A server of version 1.0.1 or later takes any message as a sign of life:
// one sent to it puts the next heartbeat off by a whole interval. Not so the
// heartbeat itself, a message on a peer's own link, or any message to an
// older server.
TEST_F(Timers, AMessageToANewerServerPutsTheHeartbeatOff)
{
    enum class Send
    {
        Request,
        Heartbeat,
        PeerLink,
        SlotThroughServer
    };
    const struct
    {
        const char* name;
        int build; // of the server's version 1.0.x
        Send send;
        bool putOff;
    } rows[] = {
        {"a request", 1, Send::Request, true},
        {"a request to a server before 1.0.1", 0, Send::Request, false},
        {"a heartbeat sent outside its timer", 1, Send::Heartbeat, false},
        {"a slot's message on the peer link", 1, Send::PeerLink, false},
        {"a slot's message through the server", 1, Send::SlotThroughServer, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetKernel();
        StartKernel();
        ToKeyExchange();
        FromServer(ConnectAnswer(1, 1, 0, row.build));
        FromServer(LogonAnswer(1)); // heartbeats 10 s apart
        ASSERT_EQ(State(), CKernel::eStateLoggedOn);
        FakeP2PSession session(log, 5);
        p2p->slots[5] = &session;
        p2p->slotPath = row.send == Send::SlotThroughServer ? kP2PChannelServer : kP2PChannelDirect;
        ClearRecords();

        Advance(6000);
        switch (row.send) {
        case Send::Request:
            kernel->SendMessage16(4);
            break;
        case Send::Heartbeat:
            kernel->SendHeartbeat(-1);
            break;
        case Send::PeerLink:
        case Send::SlotThroughServer: {
            CVoipSignalingMessageV2 message;
            message.m_Header.messageType = 16;
            message.m_UserstatusV2 = IEUserstatusV2{4, false};
            message.SetPresent(EIe::UserstatusV2);
            kernel->SendSignalingMessage(message, 1, nullptr, 5);
            break;
        }
        }
        ASSERT_EQ(SentTypes().size(), 1u);
        Advance(4000); // the interval since the log-on is over
        const std::vector<int32_t> atTen = SentTypes();
        Advance(6000); // and the interval since the message
        const std::vector<int32_t> atSixteen = SentTypes();
        if (row.putOff) {
            EXPECT_TRUE(atTen.empty());
            EXPECT_EQ(atSixteen, std::vector<int32_t>{2});
        } else {
            EXPECT_EQ(atTen, std::vector<int32_t>{2});
            EXPECT_TRUE(atSixteen.empty());
        }
        p2p->slots[5] = nullptr;
    }
}

// A server link that takes no more for a while (the server reads slower than
// a backlog's acknowledgements come): the messages wait and go out in their
// order once it takes them again; the session goes on.
TEST_F(Timers, MessagesTheServerLinkCannotTakeWaitInOrder)
{
    ToLoggedOn();
    ClearRecords();
    p2p->serverRoom = 5;
    for (uint32_t number = 1; number <= 20; ++number)
        kernel->AcknowledgeQueuedMessage(number);
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
    EXPECT_EQ(SentTypes().size(), 5u);
    Advance(1000);
    EXPECT_TRUE(SentTypes().empty()) << "still full";

    p2p->serverRoom = -1;
    Advance(100);
    SentTypes();
    std::vector<uint32_t> numbers;
    for (const SentMessage& message : sent)
        if (message.type() == 603)
            numbers.push_back(message.message->m_QueuedMessageV2.number);
    std::vector<uint32_t> expected(20);
    for (uint32_t i = 0; i < 20; ++i)
        expected[i] = i + 1;
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);

    // A link that takes nothing at all for a minute is lost after all.
    p2p->serverRoom = 0;
    kernel->AcknowledgeQueuedMessage(21);
    Advance(30000);
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
    Advance(31000);
    EXPECT_NE(State(), CKernel::eStateLoggedOn);
}
