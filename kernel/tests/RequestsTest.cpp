// The messages the kernel builds, the sending path, and pending requests.
#include "kernel/tests/KernelFixture.h"

#include <algorithm>
#include <functional>

using namespace kernel_test;

namespace {

// Small helpers that send one search request, build the answer to it and collect what the notify
// window was told. A test chains them around the transaction number: Request returns it, AnswerTo
// echoes it, and Outcomes shows it in the high word of wParam.
class Requests : public KernelFixture
{
protected:
    void TearDown() override
    {
        // Tests store addresses of their own local calls in these slots, and those objects are
        // gone once the test body returns. The slots are nulled before the base tear-down so that
        // nothing running there can follow a dangling pointer.
        std::fill(std::begin(p2p->slots), std::end(p2p->slots), nullptr);
        KernelFixture::TearDown();
    }
    // Returns the number the kernel wrote into transaction. The extra milliseconds come on top of
    // a base wait of 30000, and answers is how many answers complete the request, with -1 for no
    // limit. A caller that passes another message than the default will not see its records in
    // Outcomes.
    uint16_t Request(int32_t extra, int32_t answers, UINT message = WM_APP + 80)
    {
        uint16_t transaction = 0;
        CVoipSignalingMessageV2 request;
        request.m_Header.messageType = 8;
        request.m_SearchInfoV2.searchText = "bob";
        request.SetPresent(EIe::SearchInfoV2);
        EXPECT_TRUE(kernel->SendRequest(window->Handle(), message, &transaction, request, extra, answers));
        return transaction;
    }
    // The kernel finds the request by the number in QueryIdV1, so the element is both filled in
    // and marked present.
    CVoipSignalingMessageV2 AnswerTo(uint16_t transaction)
    {
        CVoipSignalingMessageV2 answer = ServerMessage(108, 1);
        answer.m_QueryIdV1 = transaction;
        answer.SetPresent(EIe::QueryIdV1);
        return answer;
    }
    // Take hands over what the window has recorded and leaves it empty, so a call reports only
    // what arrived since the previous one. Records of other messages are dropped along the way.
    std::vector<NotifyWindow::Record> Outcomes()
    {
        std::vector<NotifyWindow::Record> outcomes;
        for (const auto& record : window->Take())
            if (record.message == WM_APP + 80)
                outcomes.push_back(record);
        return outcomes;
    }
};

} // namespace

TEST_F(Requests, ConnectAndLogonRequests)
{
    shell.values["status"] = "Busy";
    shell.switches["logonsilent"] = true;
    settings.picture = "me";
    shell.pictureSum = 0xABCDEF;
    // The status, the silent switch and the picture are set before this call because the log-on
    // message is built during it.
    ToLoggingOn();
    auto connect = LastSent(203);
    const SentMessage& first = sent.front();
    EXPECT_EQ(first.type(), 203);
    EXPECT_FALSE(first.encipher);
    EXPECT_EQ(first.flags & 1, 0); // the key exchange goes in clear
    EXPECT_TRUE(connect->IsPresent(EIe::TickCountV1));
    EXPECT_GT(connect->m_CryptoKeyV1.length, 60u);

    auto logon = LastSent(1);
    ASSERT_NE(logon, nullptr);
    EXPECT_TRUE(sent.back().encipher);
    // Bit 0 of the flags goes with enciphering: it is clear on the key exchange above and set on
    // the log-on.
    EXPECT_EQ(sent.back().flags & 1, 1);
    EXPECT_EQ(std::string(logon->m_Header.userName), "alice");
    EXPECT_EQ(logon->m_Header.sessionId, kSessionId);
    EXPECT_EQ(std::string(logon->m_PasswordV1), "secret"); // the owner's stored password
    EXPECT_EQ(logon->m_UserstatusV2.status, 6);
    EXPECT_TRUE(logon->m_UserstatusV2.silent);
    EXPECT_EQ(logon->m_ProductInfoV1.productId, 100);
    EXPECT_EQ(logon->m_ProductInfoV1.brandId, 443);
    EXPECT_EQ(logon->m_OruInfoV1.partnerId, 144);
    EXPECT_EQ(logon->m_LogonMediaInfoV1.codecCount, 4u);
    EXPECT_EQ(logon->m_ProcessVersionV1.kind, 1);
    EXPECT_EQ(logon->m_ProcessVersionV1.major, 2);
    EXPECT_EQ(logon->m_ProcessVersionV1.minor, 7);
    EXPECT_EQ(logon->m_ProcessVersionV1.build, 238);
    const std::string unique = logon->m_UniqueIdV1.GetString();
    EXPECT_EQ(unique.rfind("PK:0602", 0), 0u); // a PUBLICKEYBLOB in hex
    EXPECT_EQ(unique.back(), ';');
    EXPECT_EQ(logon->m_PrivateAddressV1.ip, 0x0100007Fu);
    EXPECT_EQ(logon->m_DisplayPictureChecksumV1, 0xABCDEFu);
    EXPECT_TRUE(logon->IsPresent(EIe::DisplayPictureChecksumV1));
}

// Upper and lower case make no difference to the option: "busy" here and "Busy" in the log-on test
// both give 6. Each row logs on with a fresh kernel, because the status is checked in the log-on
// message itself.
TEST_F(Requests, StatusOption)
{
    struct Case
    {
        const char* value;
        int32_t status;
    } cases[] = {{"away", 4}, {"NotAvailable", 5}, {"busy", 6}, {"appearoffline", 7}, {"online", 3}, {"", 3}};
    for (const Case& c : cases) {
        ResetKernel();
        StartKernel();
        shell.values["status"] = c.value;
        ToLoggingOn();
        EXPECT_EQ(LastSent(1)->m_UserstatusV2.status, c.status) << c.value;
        // The logonsilent switch is not set in this test, so a status option alone must not make
        // the log-on silent.
        EXPECT_FALSE(LastSent(1)->m_UserstatusV2.silent);
    }
}

TEST_F(Requests, RegisterRequest)
{
    ToRegistering();
    auto request = LastSent(3);
    ASSERT_NE(request, nullptr);
    const IEUserInfoV2& user = request->m_UserInfoV2;
    EXPECT_EQ(std::string(user.userName), "bob");
    EXPECT_EQ(std::string(user.email), "bob@example.com");
    EXPECT_EQ(std::string(user.city), "Town");
    EXPECT_EQ(user.birthDate.year, 1990);
    EXPECT_EQ(user.sex, 1);
    EXPECT_EQ(user.country, 528);
    // Kinds and numbers are parallel arrays: the kind at an index describes the number at the same
    // index.
    EXPECT_EQ(user.numberKinds[0], 1);
    EXPECT_EQ(std::string(user.numbers[0]), "123");
    EXPECT_EQ(user.numberKinds[1], 3);
    EXPECT_EQ(std::string(user.numbers[1]), "456");
    EXPECT_EQ(std::string(request->m_FirstNameV1.text), "Bob");
    EXPECT_EQ(std::string(request->m_LastNameV1.text), "Smith");
    for (EIe code : {EIe::FirstNameV1, EIe::MiddleNameV1, EIe::LastNameV1, EIe::CompanyV1, EIe::ZipcodeV1,
                     EIe::AreacodeV1})
        EXPECT_TRUE(request->IsPresent(code)) << int(code);
    EXPECT_EQ(std::string(request->m_CompanyV1.text), "");
    EXPECT_EQ(std::string(request->m_PasswordV1), "secret");

    // An empty password changes nothing in the kernel.
    ResetKernel();
    StartKernel();
    CString empty;
    kernel->Register(nullptr, 0, "frank", empty, "", "", "", "", "", "", "", TDate{}, 0, 0);
    EXPECT_EQ(State(), CKernel::eStateNull);
    // The shell is still told the new user name, although the kernel stays in its null state and
    // sends itself nowhere.
    EXPECT_EQ(shell.currentUserName, "frank");
    EXPECT_TRUE(kernel->IsIdle());
}

TEST_F(Requests, HeartbeatAndServerSettings)
{
    ToLoggedOn();
    ClearRecords();
    // The interval is given in milliseconds and sent in whole seconds, rounded down: 1999 becomes
    // 1 with unit 3.
    kernel->SendHeartbeat(1999);
    EXPECT_EQ(LastSent(2)->m_HeartbeatIntervalV1.value, 1);
    EXPECT_EQ(LastSent(2)->m_HeartbeatIntervalV1.unit, 3);
    // A negative interval still sends the heartbeat, only without the interval element.
    kernel->SendHeartbeat(-1);
    EXPECT_FALSE(LastSent(2)->IsPresent(EIe::HeartbeatIntervalV1));

    // Each row gives the server's interval, the web setting and the transport, then what must
    // follow. Two minutes become 2 * 60000 = 120000 ms, and an unknown unit falls back to 20000. A
    // web value of 901 replaces the server's 10 seconds over UDP, while 900 is too low and over
    // TCP 901 is ignored. A heartbeat goes out at once only in the rows where the kernel uses
    // another interval than the server gave, and 901 ms is announced as 1 second, not 0.
    struct Case
    {
        const char* title;
        int32_t unit, value;
        int32_t web; // HEARTBEATINTERVAL, -1 none
        int method;  // 0 UDP, 1 TCP
        int32_t interval;
        int32_t heartbeatSeconds; // -1: none sent
        int32_t determination;    // -1: none started
    } cases[] = {
        {"minutes", 4, 2, -1, 0, 120000, -1, 120000}, {"unknown unit", 7, 1, -1, 0, 20000, 20, 20000},
        {"web 901", 3, 10, 901, 0, 901, 1, -1},       {"web 900", 3, 10, 900, 0, 10000, -1, 20000},
        {"tcp", 3, 30, 901, 1, 30000, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ResetKernel();
        StartKernel();
        if (c.web != -1)
            web.ints["HEARTBEATINTERVAL"] = c.web;
        else
            web.ints.clear();
        ToLoggingOn();
        // The method is changed between the log-on request and its answer, since the answer is
        // what makes the kernel choose its interval.
        p2p->m_method = c.method;
        // With the earlier messages cleared, a heartbeat found below can only come from handling
        // the log-on answer, and a null result means that none was sent.
        ClearRecords();
        FromServer(LogonAnswer(1, c.unit, c.value));
        EXPECT_EQ(kernel->GetHeartbeatInterval(), c.interval);
        auto heartbeat = LastSent(2);
        if (c.heartbeatSeconds == -1) {
            EXPECT_EQ(heartbeat, nullptr);
        } else {
            ASSERT_NE(heartbeat, nullptr);
            EXPECT_EQ(heartbeat->m_HeartbeatIntervalV1.value, c.heartbeatSeconds);
        }
        const auto lines = log.Lines();
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The rest of the line holds the starting interval, which is compared
        // below; the 10000 ms row expects 20000 there.
        const auto started = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("p2p StartHeartbeatTest", 0) == 0;
        });
        if (c.determination == -1)
            EXPECT_EQ(started, lines.end());
        else
            EXPECT_EQ(*started, "p2p StartHeartbeatTest " + std::to_string(c.determination));
    }
}

// The first session ends while the engine is still working out how long the NAT keeps its mapping.
// The next log-on must then not trust the server's 30 seconds, and it announces 5 seconds to the
// server instead.
TEST_F(Requests, AnUnfinishedDeterminationOverrulesTheNextInterval)
{
    ToLoggedOn();
    p2p->m_determinationActive = true;
    p2p->m_determinationDone = false;
    kernel->RaiseEvent(CKernel::eServerTimeout); // leaves LOGGED_ON on UDP mid-determination
    // The reconnect is walked through by hand, and the order matters: the wait, the web reply, the
    // NAT result and the connect answer each lead to the step after it.
    Advance(10000);
    web.Complete();
    p2p->Nat(3);
    FromServer(ConnectAnswer(1));
    ClearRecords();
    FromServer(LogonAnswer(1, 3, 30));
    EXPECT_TRUE(shell.Traced("Heartbeatinterval will now be overruled from 30000 to 5000"));
    EXPECT_EQ(LastSent(2)->m_HeartbeatIntervalV1.value, 5);
}

TEST_F(Requests, CommandLineElementsOnEveryMessage)
{
    shell.values["ServiceProcessor"] = "abc";
    ToLoggedOn();
    kernel->SendHeartbeat(-1);
    // Nothing was cleared since the connection began, so the loop covers the key exchange and the
    // log-on as well as the heartbeat.
    for (const SentMessage& message : sent) {
        EXPECT_TRUE(message.message->IsPresent(EIe::ServiceProcessorV1)) << message.type();
        EXPECT_EQ(std::string(message.message->m_ServiceProcessorV1.text), "abc");
        EXPECT_FALSE(message.message->IsPresent(EIe::ResellerModuleV1));
    }
    ResetKernel();
    StartKernel();
    // The value is erased after the kernel has started, so the expectation holds only if the
    // option is read later than that.
    shell.values.erase("ServiceProcessor");
    ToLoggedOn();
    for (const SentMessage& message : sent)
        EXPECT_FALSE(message.message->IsPresent(EIe::ServiceProcessorV1));
}

// Follows one message type over its possible routes: straight to the peer on the call's slot,
// through the server, and to a slot that cannot take it. Only the direct route sets the p2p mark
// and takes its sequence number from the call instead of the server's counter.
TEST_F(Requests, PeerCallMessagesAndSendFailures)
{
    ToLoggedOn();
    FakeCall call(log, 6, 4); // P2P outbound
    p2p->slots[6] = &call;
    ClearRecords();
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = 310;
    kernel->SendSignalingMessage(message, 1, &call, -1);
    auto peer = LastSent(310);
    ASSERT_NE(peer, nullptr);
    // The slot comes from the call, since the slot argument passed above is -1.
    EXPECT_EQ(sent.back().slot, 6);
    EXPECT_TRUE(peer->m_Header.p2p);
    EXPECT_EQ(peer->m_Header.sequenceNumber, 500u);
    EXPECT_EQ(std::string(peer->m_SourceV3.number), "alice");
    EXPECT_TRUE(peer->m_SourceV3.numberHidden);
    EXPECT_EQ(peer->m_SourceV3.sourceTag, 77);
    // The server's counter did not move.
    kernel->SendHeartbeat(-1);
    const uint32_t afterPeer = LastSent(2)->m_Header.sequenceNumber;
    kernel->SendHeartbeat(-1);
    EXPECT_EQ(LastSent(2)->m_Header.sequenceNumber, afterPeer + 1);

    // Another party of type 3 goes through the server.
    call.otherPartyType = 3;
    kernel->SendSignalingMessage(message, 1, &call, -1);
    SentTypes();
    EXPECT_EQ(sent.back().pathIn, 2);

    // A slot without a usable peer link does not drop the server's session...
    CVoipSignalingMessageV2 lost;
    lost.m_Header.messageType = 310;
    // Without a call the slot argument decides, and slot 40 has no link. The failure is traced,
    // but the session with the server goes on.
    kernel->SendSignalingMessage(lost, 3, nullptr, 40);
    EXPECT_TRUE(shell.Traced("Unable to send message (P2PItf)"));
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
    // ...nor does a send the server's link cannot take yet: it waits in order.
    p2p->sendResult = false;
    kernel->SendHeartbeat(-1);
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
}

// A send the engine refuses (over TCP: the server's connection is down) is a
// server error before the log-on ends; a log-off the user asked for stays one.
// Once logged on, the refused message waits for the link (see below).
TEST_F(Requests, AFailedSendIsAServerError)
{
    struct Case
    {
        const char* title;
        // Brings the kernel to the state in which the send is tried; null leaves it freshly
        // started.
        void (KernelFixture::*path)();
        std::function<void(CKernel&)> send;
        int32_t state;
        bool reconnect;
        bool serverError = true; // a log-off's message waits for the link like any other
    } cases[] = {
        {"idle", nullptr, [](CKernel& k) { k.SendDisplayPictureChecksum(7); }, CKernel::eStateNull, false},
        {"logging on", &KernelFixture::ToLoggingOn, [](CKernel& k) { k.SendHeartbeat(-1); },
         CKernel::eStateNull, true},
        {"registering", &KernelFixture::ToRegistering, [](CKernel& k) { k.SendHeartbeat(-1); },
         CKernel::eStateNull, true},
        {"logged off by the user", &KernelFixture::ToLoggedOn,
         [](CKernel& k) {
             k.Logoff(CKernel::TReason{1, "bye"});
         },
         CKernel::eStateNull, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ResetKernel();
        StartKernel();
        if (c.path != nullptr)
            (this->*c.path)();
        shell.ClearTraces();
        // Sending is refused only from here on, because the path to the starting state needs its
        // own messages to get through.
        p2p->sendResult = false;
        c.send(*kernel);
        EXPECT_EQ(shell.Traced("Unable to send message (P2PItf)"), c.serverError);
        // The idle row also reports a server error, yet no reconnect is planned there, as no
        // session was being set up. The user's log-off gives neither.
        EXPECT_EQ(shell.Traced("CONNECTION: event:SERVER_ERROR"), c.serverError);
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(TimerSet(CKernel::tmrReconnect), c.reconnect);
        EXPECT_FALSE(TimerSet(CKernel::tmrHeartbeat));
    }
}

// Logged on, a link that takes nothing holds the message back; only a link
// that takes nothing for a minute ends the session, and a reconnect follows.
TEST_F(Requests, ALoggedOnLinkThatTakesNothingForAMinuteIsAServerError)
{
    ToLoggedOn();
    shell.ClearTraces();
    p2p->sendResult = false;
    kernel->SendDisplayPictureChecksum(7);
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
    // The outbox timer shows that the message was kept for another try and not dropped.
    EXPECT_TRUE(TimerSet(CKernel::tmrOutbox));
    Advance(30000);
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
    // Together with the 30000 ms above this makes 61000, just past the minute.
    Advance(31000);
    EXPECT_TRUE(shell.Traced("CONNECTION: event:SERVER_ERROR"));
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_TRUE(TimerSet(CKernel::tmrReconnect));
}

// Follows the numbers through their whole life: handing out, wrapping round, skipping those in
// use, and release by an answer, a time-out or a cancel. The clock moves only through Advance, so
// limits can be checked to the millisecond.
TEST_F(Requests, TransactionNumbersAnswersAndTimeouts)
{
    // The window has to know what the message carries before the first outcome arrives, so that it
    // can read the type and free the payload.
    window->SetKind(WM_APP + 80, NotifyWindow::Payload::RequestOutcome);
    uint16_t none = 0;
    CVoipSignalingMessageV2 early;
    early.m_Header.messageType = 8;
    EXPECT_FALSE(kernel->SendRequest(window->Handle(), WM_APP + 80, &none, early, 0, 1)); // not logged on
    ToLoggedOn();
    // Heartbeats an hour apart, so that the session outlives the long waits below.
    CVoipSignalingMessageV2 hourly = ServerMessage(102);
    hourly.m_HeartbeatIntervalV1 = {5, 1};
    hourly.SetPresent(EIe::HeartbeatIntervalV1);
    FromServer(hourly);

    // Consecutive numbers, and after 59999 comes 1.
    kernel->SetNextTransaction(59998);
    EXPECT_EQ(Request(5000, 1), 59998);
    EXPECT_EQ(Request(5000, 1), 59999);
    const uint16_t wrapped = Request(5000, 1);
    EXPECT_EQ(wrapped, 1);
    EXPECT_EQ(LastSent(8)->m_QueryIdV1, 1);

    // Completed by its one answer, its timer gone with it.
    FromServer(AnswerTo(59998));
    EXPECT_FALSE(kernel->IsRequestPending(59998));
    auto outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    // The number sits in the high word and 0 in the low word means an answer. The cast comes
    // before the shift because 59998 * 65536 does not fit in a signed 32-bit int.
    EXPECT_EQ(outcomes[0].wParam, WPARAM(59998) << 16);
    EXPECT_EQ(outcomes[0].type, 108);

    // The others time out after their extra 5000 ms plus 30000.
    Advance(34999);
    EXPECT_TRUE(Outcomes().empty());
    Advance(1);
    outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    // A low word of 1 means a time-out. The two arrive in the order they were sent, 59999 before
    // 1, not in numerical order.
    EXPECT_EQ(outcomes[0].wParam, (WPARAM(59999) << 16) + 1);
    EXPECT_EQ(outcomes[1].wParam, (WPARAM(1) << 16) + 1);
    EXPECT_FALSE(kernel->IsRequestPending(1));

    // A pending number is passed over.
    kernel->SetNextTransaction(7);
    EXPECT_EQ(Request(30000, -1), 7);
    kernel->SetNextTransaction(7);
    EXPECT_EQ(Request(30000, -1), 8);
    EXPECT_TRUE(kernel->CancelRequest(8));
    // The first cancel removed the request, so a second one finds nothing and says so.
    EXPECT_FALSE(kernel->CancelRequest(8));

    // Any number of answers, each restarting the time-out (default: 60000 ms).
    for (int i = 0; i < 3; ++i) {
        // Three rounds take 150000 ms, well over the 60000 ms limit, so the request is still
        // pending only because each answer restarted its wait.
        Advance(50000);
        FromServer(AnswerTo(7));
    }
    outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(kernel->IsRequestPending(7));
    Advance(59999); // after the last answer: the extra 30000 + the base 30000
    EXPECT_TRUE(Outcomes().empty());
    Advance(1);
    outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].wParam, (WPARAM(7) << 16) + 1);

    // An answer to no pending request, and one whose window is gone.
    FromServer(AnswerTo(4242));
    // This request uses another message number and gets no answer, so it must survive what happens
    // to the one sent after it.
    const uint16_t orphan = Request(0, -1, WM_APP + 81);
    NotifyWindow gone;
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = 8;
    request.SetPresent(EIe::SearchInfoV2);
    uint16_t closed = 0;
    // With -1 an answer would normally leave the request open. Here the first one ends it, because
    // the window it should be posted to no longer exists.
    ASSERT_TRUE(kernel->SendRequest(gone.Handle(), WM_APP + 82, &closed, request, 0, -1));
    gone.Destroy();
    FromServer(AnswerTo(closed));
    EXPECT_FALSE(kernel->IsRequestPending(closed)); // completed: nobody to tell
    EXPECT_TRUE(kernel->IsRequestPending(orphan));
}

TEST_F(Requests, PayloadsAreNeverLost)
{
    // The count is taken before the session starts and compared after the kernel is reset, so
    // messages still held inside the kernel do not count as lost.
    const long before = LiveHeapMessages();
    ToLoggedOn();
    window->SetKind(WM_APP + 80, NotifyWindow::Payload::RequestOutcome);
    // No limit on answers, so the same request takes all ten answers in the two loops.
    const uint16_t transaction = Request(0, -1);
    for (int i = 0; i < 5; ++i) {
        FromServer(ServerMessage(28));
        FromServer(AnswerTo(transaction));
    }
    EXPECT_EQ(window->PayloadsDeleted(), 1 + 5 + 5); // log-on answer, forwards, answers
    // With the window gone, the kernel keeps nothing it could not hand over.
    window->Destroy();
    for (int i = 0; i < 5; ++i) {
        FromServer(ServerMessage(28));
        FromServer(AnswerTo(transaction));
    }
    // The reset must come before the final count, as it releases what the kernel itself still
    // holds.
    ResetKernel();
    EXPECT_EQ(LiveHeapMessages(), before);
}
