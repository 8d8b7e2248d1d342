// The receive path: decoding, routing by the link a message came on, the
// transport events, and the window messages the server hands back.
#include "kernel/tests/KernelFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace kernel_test;

namespace {

class Receive : public KernelFixture
{
protected:
    bool Logged(const std::string& line)
    {
        const auto lines = log.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    CVoipSignalingMessageV2 CallSetup(bool p2pFlag, int32_t sessionType)
    {
        CVoipSignalingMessageV2 message = ServerMessage(301);
        message.m_Header.p2p = p2pFlag;
        message.m_DestinationV1.number = "alice";
        message.SetPresent(EIe::DestinationV1);
        message.m_SourceV3.number = "peer";
        message.SetPresent(EIe::SourceV3);
        message.SetPresent(EIe::MediaInfoV2);
        message.m_CallIdV1 = {false, 12}; // names a slot: still a new session
        message.SetPresent(EIe::CallIdV1);
        if (p2pFlag) {
            message.m_UsernameV1 = "peer";
            message.SetPresent(EIe::UsernameV1);
            message.m_CryptoKeyV1.length = 1;
            message.SetPresent(EIe::CryptoKeyV1);
        } else {
            message.SetPresent(EIe::DateTimeV1);
        }
        if (sessionType != 0) {
            message.m_SessionTypeV1 = sessionType;
            message.SetPresent(EIe::SessionTypeV1);
        }
        return message;
    }
    void Cleanup() { std::fill(std::begin(p2p->slots), std::end(p2p->slots), nullptr); }
    void TearDown() override
    {
        Cleanup();
        KernelFixture::TearDown();
    }
};

} // namespace

TEST_F(Receive, SessionRequestsByLinkAndSessionType)
{
    ToLoggedOn();
    ClearRecords();
    // From the server, a call set-up goes to the main window, even naming a slot.
    FromServer(CallSetup(false, 0));
    EXPECT_EQ(window->Codes(), std::vector<int>{19});

    // A peer's P2P session request (type 5): a session with the minimum peer version.
    p2p->Receive(CallSetup(true, 5), 3, true);
    EXPECT_TRUE(Logged("factory CreateP2PSession " + std::to_string(kSessionMessage)));
    EXPECT_TRUE(Logged("session99 SetMinimumPeerVersion 4.01 build 462"));
    EXPECT_TRUE(Logged("session99 StartInbound 301 2000"));
    EXPECT_FALSE(Logged("session99 deleted")); // it lives on in its slot
    log.Take();

    // Another type: no minimum version; a session that cannot start goes at once.
    factory.startResult = false;
    FromServer(CallSetup(true, 7));
    EXPECT_TRUE(Logged("session99 StartInbound 301 2000"));
    EXPECT_FALSE(Logged("session99 SetMinimumPeerVersion 4.01 build 462"));
    EXPECT_TRUE(Logged("session99 deleted"));

    // A call set-up on a peer link never reaches the dispatch.
    window->Take();
    p2p->Receive(CallSetup(true, 1), 3, true);
    p2p->Receive(CallSetup(false, 0), 3, true);
    EXPECT_TRUE(window->Codes().empty());
    EXPECT_TRUE(shell.Traced("A call set-up that came on a peer link was dropped"));
}

TEST_F(Receive, SlotObjectsGetTheirMessagesFramesAndEvents)
{
    ToLoggedOn();
    FakeCall call(log, 2, 4);
    FakeP2PSession session(log, 5);
    FakeClick2Call click(log, 7);
    p2p->slots[2] = &call;
    p2p->slots[5] = &session;
    p2p->slots[7] = &click;
    p2p->positions[30] = 7;
    ClearRecords();

    // Peer link: the object of the slot, and the call learns its peer is reached, once.
    CVoipSignalingMessageV2 peer = ServerMessage(310);
    p2p->Receive(peer, 2, true);
    p2p->Receive(peer, 2, true);
    p2p->Receive(peer, 5, true);
    EXPECT_EQ(std::count(shell.traces.begin(), shell.traces.end(), "P2P communication established"), 1);
    EXPECT_TRUE(call.peerReached);

    // Server messages about a slot: by call id, or by position.
    CVoipSignalingMessageV2 about = ServerMessage(312);
    about.m_CallIdV1 = {false, 7};
    about.SetPresent(EIe::CallIdV1);
    FromServer(about);
    about.m_CallIdV1 = {true, 30};
    FromServer(about);
    about.m_CallIdV1 = {false, 40};
    FromServer(about);
    EXPECT_TRUE(shell.Traced("Previous message discarded for non-existent callid 40"));
    // A relayed peer message names its session by the peer's identity.
    CVoipSignalingMessageV2 relayed = ServerMessage(310);
    relayed.m_Header.p2p = true;
    relayed.m_CallIdV1 = {true, 3};
    relayed.SetPresent(EIe::CallIdV1);
    relayed.SetPresent(EIe::ClientIdentifierV1);
    p2p->peerSlot = 5;
    FromServer(relayed);
    p2p->peerSlot = 11;
    FromServer(relayed);
    EXPECT_TRUE(shell.Traced("P2P message received for callid/sessionid 11, but no object"));
    // A call learns which link its message came on.
    p2p->peerSlot = 2;
    FromServer(relayed);

    // Media frames only for calls; transport up for calls and sessions.
    p2p->ReceiveBytes({1, 2, 3}, 2, true, 64);
    p2p->ReceiveBytes({1, 2, 3}, 5, true, 64);
    p2p->ReceiveBytes({}, 2, true, 128);
    p2p->ReceiveBytes({}, 5, true, 128);
    p2p->SessionData(0, 2);
    p2p->SessionData(3, 5);

    const std::vector<std::string> expected = {
        "call2 OnMessage 310 peer",    "call2 OnMessage 310 peer", "session5 OnMessage 310",
        "click7 OnMessage 312",        "click7 OnMessage 312",     "session5 OnMessage 310",
        "call2 OnMessage 310 service", "call2 OnMediaFrame 3 7",   "call2 OnTransportUp",
        "session5 OnConnected",        "call2 OnNatMessage 0",     "session5 OnNatMessage 3"};
    EXPECT_EQ(log.Take(), expected);
}

TEST_F(Receive, HeartbeatAnswerIsTakenEvenWhenTheDispatchDropsIt)
{
    ToLoggedOn();
    Advance(uint32_t(kernel->GetHeartbeatInterval()));
    ASSERT_TRUE(TimerSet(CKernel::tmrHeartbeatResponseTimeout));
    CVoipSignalingMessageV2 answer = ServerMessage(102);
    answer.m_Header.sessionId = 999; // not the session's: the dispatch drops it
    answer.m_HeartbeatIntervalV1 = {3, 30};
    answer.SetPresent(EIe::HeartbeatIntervalV1);
    FromServer(answer);
    EXPECT_FALSE(TimerSet(CKernel::tmrHeartbeatResponseTimeout));
    EXPECT_EQ(kernel->GetHeartbeatInterval(), 10000);
}

// A reliable layer closed on a link, with its close reason.
static TP2PEvent SarClosed(int link, int reason)
{
    TP2PEvent event;
    event.Code = kP2PLinkClosed;
    event.Kind = kP2PKindSar;
    event.Link = link;
    event.Reason = reason;
    return event;
}

TEST_F(Receive, TransportEvents)
{
    struct Case
    {
        const char* title;
        TP2PEvent event;
        int32_t from;
        int32_t to;
        const char* trace;
    } cases[] = {
        {"link up", {0, 0, 0, 64}, CKernel::eStateConnecting, CKernel::eStateConnecting, nullptr},
        {"link failed", {3, 0, 0, 64}, CKernel::eStateConnecting, CKernel::eStateNull, nullptr},
        {"tcp closed", {8, 0, 1, 64}, CKernel::eStateLoggedOn, CKernel::eStateNull, nullptr},
        {"udp stopped",
         {8, 0, 0, 64, "socket error"},
         CKernel::eStateLoggedOn,
         CKernel::eStateNull,
         "UDP_STOPPED details: socket error"},
        {"other slot closed", {8, 0, 1, 12}, CKernel::eStateLoggedOn, CKernel::eStateLoggedOn, nullptr},
        {"unexpected",
         {5, 0, 0, 64},
         CKernel::eStateLoggedOn,
         CKernel::eStateNull,
         "Unexpected https result 5"},
        {"sar retransmissions", SarClosed(64, 0), CKernel::eStateLoggedOn, CKernel::eStateNull,
         "SERVER_TIMEOUT: CSarLayer::ECloseReasons::eTooManyRetransmissions"},
        {"sar outstanding", SarClosed(64, 1), CKernel::eStateLoggedOn, CKernel::eStateNull,
         "SERVER_TIMEOUT: CSarLayer::ECloseReasons::eMaxOutstandingMessages"},
        {"sar normal close", SarClosed(64, 3), CKernel::eStateLoggedOn, CKernel::eStateLoggedOn, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ResetKernel();
        StartKernel();
        if (c.from == CKernel::eStateConnecting)
            ToConnecting();
        else
            ToLoggedOn();
        ClearRecords();
        p2p->Transport(c.event);
        EXPECT_EQ(State(), c.to);
        if (c.trace != nullptr) {
            EXPECT_TRUE(shell.Traced(c.trace));
        }
    }
    // Link up while connecting: the connect message goes out.
    ResetKernel();
    StartKernel();
    ToConnecting();
    ClearRecords();
    p2p->Transport({0, 0, 0, 64});
    EXPECT_EQ(SentTypes(), std::vector<int32_t>{203});

    // The reliable layer of a slot tells the object in it.
    ToLoggedOn();
    FakeCall call(log, 1, 2);
    FakeP2PSession session(log, 2);
    FakeClick2Call click(log, 3);
    p2p->slots[1] = &call;
    p2p->slots[2] = &session;
    p2p->slots[3] = &click;
    log.Take();
    for (int slot : {1, 2, 3})
        p2p->Transport(SarClosed(slot, 0));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"call1 HandleEvent 11", "session2 OnTransportClosed 0",
                                                    "click3 HandleEvent 13"}));
}

TEST_F(Receive, UndecodableMessages)
{
    // Garbage while connecting ends the attempt; nothing is answered.
    ToKeyExchange();
    ClearRecords();
    p2p->ReceiveBytes({0, 0x00, 0x25, 0x00});
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_TRUE(shell.Traced("Undecodable message of 4 bytes received (2="));
    EXPECT_TRUE(SentTypes().empty());

    // A server message lacking a mandatory element is answered, and the session ends.
    ResetKernel();
    StartKernel();
    ToLoggedOn();
    ClearRecords();
    CVoipSignalingMessageV2 incomplete = ServerMessage(106, 1); // lacks UserInfoV2
    FromServer(incomplete);
    EXPECT_EQ(SentTypes(), (std::vector<int32_t>{201, 4}));
    EXPECT_EQ(LastSent(201)->m_ResultV1.code, 30);
    EXPECT_EQ(std::string(LastSent(201)->m_ResultV1.text), "Missing mandatory IE in received message");
    EXPECT_EQ(LastSent(4)->m_ReasonV1.reason, 4);
    EXPECT_EQ(std::string(LastSent(4)->m_ReasonV1.text).rfind("Missing mandatory IE in message:\n", 0), 0u);
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_TRUE(TimerSet(CKernel::tmrReconnect));

    // The same from a peer says nothing about the server's session.
    ResetKernel();
    StartKernel();
    ToKeyExchange();
    ClearRecords();
    p2p->Receive(incomplete, 4, true);
    p2p->ReceiveBytes({0, 1, 2}, 4, true);
    EXPECT_EQ(State(), CKernel::eStateConnecting);
    EXPECT_TRUE(SentTypes().empty());
    EXPECT_TRUE(shell.Traced("received from a peer"));
}

// --- WindowMsgV1 --------------------------------------------------------------------------

namespace {

class WindowMessages : public Receive
{
protected:
    // The client names a window in a message it sends.
    void Name(HWND target, UINT message)
    {
        CVoipSignalingMessageV2 request;
        request.m_Header.messageType = 9;
        request.m_UserInfoV2.userName = "alice";
        request.SetPresent(EIe::UserInfoV2);
        request.SetPresent(EIe::ForwardInfoV1);
        request.m_WindowMsgV1 = {reinterpret_cast<intptr_t>(target), int32_t(message), "asked"};
        request.SetPresent(EIe::WindowMsgV1);
        kernel->SendSignalingMessage(request, 1, nullptr, -1);
        ASSERT_NE(LastSent(9), nullptr);
    }
    CVoipSignalingMessageV2 Answer(HWND target, UINT message, const char* text)
    {
        CVoipSignalingMessageV2 answer = ServerMessage(109, 1);
        answer.SetPresent(EIe::UserInfoV2);
        answer.m_WindowMsgV1 = {reinterpret_cast<intptr_t>(target), int32_t(message), text};
        answer.SetPresent(EIe::WindowMsgV1);
        return answer;
    }
};

} // namespace

TEST_F(WindowMessages, OnlyToANamedWindowFromTheServerAfterTheLock)
{
    ToLoggedOn();
    ClearRecords();
    NotifyWindow target(true);
    const UINT number = WM_APP + 60;
    target.SetKind(number, NotifyWindow::Payload::WindowMsg);
    Name(target.Handle(), number);

    // The window's handler needs the kernel lock, which the receive path holds:
    // the receive path must not wait for the window.
    target.SetHandlerHook([this] { kernel->GetState(); });
    {
        CSingleLock held(kernel->GetLockPointer(), TRUE);
        FromServer(Answer(target.Handle(), number, "first")); // returns while the window waits
        EXPECT_TRUE(target.Records().empty());
    }
    ASSERT_TRUE(target.WaitFor([](const auto& records) { return records.size() == 1; }));
    target.SetHandlerHook(nullptr);
    auto records = target.Take();
    EXPECT_EQ(records[0].text, "first");
    EXPECT_EQ(records[0].type, 109);
    EXPECT_NE(records[0].thread, GetCurrentThreadId());
    EXPECT_TRUE(window->Codes().empty()); // nothing else is done with the message

    // Another message number, an unnamed window, a peer: dropped.
    FromServer(Answer(target.Handle(), number + 1, "wrong number"));
    NotifyWindow stranger(true);
    stranger.SetKind(number, NotifyWindow::Payload::WindowMsg);
    FromServer(Answer(stranger.Handle(), number, "not named"));
    p2p->Receive(Answer(target.Handle(), number, "from a peer"), 4, true);
    // A window of another program, even when named.
    const HWND foreign = GetDesktopWindow();
    Name(foreign, number);
    FromServer(Answer(foreign, number, "foreign"));
    // The last one is for the named window again: it alone arrives.
    FromServer(Answer(target.Handle(), number, "last"));
    ASSERT_TRUE(target.WaitFor([](const auto& records) { return !records.empty(); }));
    records = target.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "last");
    EXPECT_TRUE(stranger.Records().empty());
    EXPECT_TRUE(shell.Traced("it came from a peer"));
    EXPECT_TRUE(shell.Traced("this client named no such window"));
    EXPECT_TRUE(shell.Traced("it is no window of this program"));
}

TEST_F(WindowMessages, AWindowThatDoesNotAnswerIsWaitedForBoundedly)
{
    ToLoggedOn();
    NotifyWindow slow(true);
    NotifyWindow quick(true);
    const UINT number = WM_APP + 61;
    slow.SetKind(number, NotifyWindow::Payload::WindowMsg);
    quick.SetKind(number, NotifyWindow::Payload::WindowMsg);
    slow.SetHandlerDelay(number, CWindowMsgDelivery::kWaitMs + 3000);
    Name(slow.Handle(), number);
    Name(quick.Handle(), number);
    const auto start = std::chrono::steady_clock::now();
    FromServer(Answer(slow.Handle(), number, "slow"));
    FromServer(Answer(quick.Handle(), number, "quick"));
    ASSERT_TRUE(quick.WaitFor([](const auto& records) { return !records.empty(); }, 20000));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The quick window was not held up for the whole of the slow one's handling.
    EXPECT_LT(waited, std::chrono::milliseconds(CWindowMsgDelivery::kWaitMs + 2500));
    // The slow one still gets its message, alive, when it finally handles it.
    ASSERT_TRUE(slow.WaitFor([](const auto& records) { return !records.empty(); }, 20000));
    EXPECT_EQ(slow.Records()[0].text, "slow");
}
