// The P2P session between two clients in one process (CLoopbackLink carries
// what the sessions send): offer, accept, link up, data, end and deletion, and
// the version, refusal, relay and state rows of the machine.
#include "p2p/P2PSession.h"
#include "foundation/CryptSession.h"
#include "p2p/MediaInfo.h"
#include "p2p/P2PPacketLayer.h"
#include "p2p/tests/LoopbackSessionHost.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Runs two P2P session state machines against each other, one per loopback host, and checks what
// each leaves behind: state, end reason, notices, sent messages, timers and traces. A test starts
// a session on Alice's host, pumps the link to carry queued messages across, and fires timers and
// NAT or transport callbacks by hand, so it fixes the order of events itself. In the message
// numbers, 301 is the request, 302 its answer, 305 the end and 310 session data. Sessions delete
// themselves on their deletion timer, so ids and references are taken beforehand. The closing
// tests check the media record conversion and the handing of a notice to a real window.
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x4242));
constexpr uintptr_t kSessionTimers = IP2PSessionHost::kTimerSession;

struct TStateLog
{
    // Old and new state in the order reported; an accepted offer gives {0,1}, {1,3}, {3,4} on the
    // caller's side.
    std::vector<std::pair<int32_t, int32_t>> changes;
    // Static because an observer is a plain function with a context pointer. The second argument
    // is dropped, so one log registered with several sessions mixes their changes.
    static void Observe(void* context, int32_t, int32_t oldState, int32_t newState)
    {
        static_cast<TStateLog*>(context)->changes.push_back({oldState, newState});
    }
};

class P2PSessionPair : public ::testing::Test
{
protected:
    // Members are built in declaration order, not in the order written here: both hosts stand
    // before link in the class, so they exist when it receives them. Keep link after them.
    P2PSessionPair() : link(alice, bob) {}

    // Alice offers; the offer reaches Bob. The session is Alice's until the
    // test lets it delete itself.
    CP2PSession* Offer(int32_t type = CP2PSession::kTypeChat)
    {
        auto* session = new CP2PSession(alice, kWindow, 0x8007);
        // Registered before Start, or the first change, {0,1}, would be missing from the log.
        session->AddObserver(&TStateLog::Observe, &aliceStates);
        // Preset to a value that is neither a slot nor the -1 a failed Start writes, so the
        // comparison below shows that Start filled it in.
        int32_t callId = -2;
        const bool started = session->Start(type, "bob", "Bob", &callId, 2000);
        // EXPECT rather than ASSERT: the ASSERT macros return without a value and compile only in
        // functions returning void.
        EXPECT_TRUE(started);
        EXPECT_EQ(callId, session->m_callId);
        link.Pump();
        return session;
    }
    // Looks up the session of the latest offer that got through to Bob. Tests that make several
    // offers set lastInbound back to -1 first, so that an old id is not taken for a new session.
    CP2PSession* Inbound() { return bob.Session(bob.lastInbound); }
    // Both sides connected over their direct link.
    std::pair<CP2PSession*, CP2PSession*> Connect(int32_t type = CP2PSession::kTypeChat)
    {
        // Two pumps are needed: the one inside Offer carries the 301 to Bob, the one after Accept
        // carries his 302 back and lets the link come up.
        CP2PSession* a = Offer(type);
        CP2PSession* b = Inbound();
        EXPECT_NE(b, nullptr);
        b->Accept(2000);
        link.Pump();
        return {a, b};
    }
    // Hands a message to a host without the link, so that a test can present hand-built messages
    // that the other session would not send.
    void Deliver(CLoopbackHost& to, const CVoipSignalingMessageV2& message) { to.Receive(message); }
    // The deletion timer of a session in state 7.
    void LetGo(CLoopbackHost& host, int32_t callId)
    {
        // The session deletes itself inside this call. Pointers to it are dead afterwards, so
        // callers copy the id, or take a CP2PSessionRef, beforehand.
        EXPECT_TRUE(host.Fire(kSessionTimers, uintptr_t(callId), CP2PSession::kTimerDelete));
    }

    CLoopbackHost alice{"alice"};
    CLoopbackHost bob{"bob"};
    CLoopbackLink link;
    // Filled only for sessions made by Offer, or where a test registers it itself.
    TStateLog aliceStates;
};

TEST_F(P2PSessionPair, OfferAcceptLinkDataEndAndDeletion)
{
    CP2PSession* a = Offer();
    CP2PSession* b = Inbound();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetState(), CP2PSession::kRequesting);
    EXPECT_EQ(b->GetState(), CP2PSession::kOffered);
    // The whole list is compared, so a second notice for the same offer would fail here too.
    EXPECT_EQ(bob.Codes(b->m_callId), std::vector<int>{CP2PSession::kNoticeOffered});
    EXPECT_EQ(b->GetPeerUserName(), "alice");
    EXPECT_EQ(b->GetSessionType(), CP2PSession::kTypeChat);
    // Each side numbers its calls by its own slots; the offer tells Bob the number Alice uses.
    EXPECT_EQ(b->m_peerCallId, a->m_callId);

    b->Accept(2000);
    link.Pump();
    // Accepted, then both ends heard their link: connected, the supervision
    // timer running on both.
    EXPECT_EQ(a->GetState(), CP2PSession::kConnected);
    EXPECT_EQ(b->GetState(), CP2PSession::kConnected);
    // Offer passed "Bob" to Start, yet the name reported is the "contact bob" form: the name given
    // at the start is not the one shown here.
    EXPECT_EQ(a->GetPeerDisplayName(), "contact bob");
    EXPECT_TRUE(alice.IsTimerSet(kSessionTimers, uintptr_t(a->m_callId), CP2PSession::kTimerLink));
    // The request timer would end the session with reason 4 (see TimerRows); the answer has come,
    // so it must no longer run.
    EXPECT_FALSE(alice.IsTimerSet(kSessionTimers, uintptr_t(a->m_callId), CP2PSession::kTimerRequest));
    // Requesting is 1, accepted 3 and connected 4. The session passes through accepted even though
    // one Pump carried both steps.
    const std::vector<std::pair<int32_t, int32_t>> expected{{0, 1}, {1, 3}, {3, 4}};
    EXPECT_EQ(aliceStates.changes, expected);

    // Chat data, enciphered on the direct link with the exchanged key.
    CVoipSignalingMessageV2 data;
    data.m_Header.messageType = 310;
    data.m_ChatTextV1 = "hello bob";
    data.SetPresent(EIe::ChatTextV1);
    // Taken before Send, so that this index is the message the next call adds. With nothing sent,
    // at() throws instead of reading past the end.
    const size_t sentBefore = alice.sent.size();
    EXPECT_TRUE(a->Send(data));
    EXPECT_EQ(alice.sent.at(sentBefore).channel, CP2PPacketLayer::kChannelDirect);
    link.Pump();
    EXPECT_EQ(bob.notices.back().code, CP2PSession::kNoticeChat);
    EXPECT_EQ(bob.notices.back().messageType, 310);

    // Alice ends: she waits for her transport, Bob goes straight to ended.
    const CP2PSessionRef aRef = a->GetRef();
    const CP2PSessionRef bRef = b->GetRef();
    const int32_t aId = a->m_callId;
    const int32_t bId = b->m_callId;
    a->End(1);
    link.Pump();
    EXPECT_EQ(a->GetState(), CP2PSession::kClosing);
    EXPECT_EQ(b->GetState(), CP2PSession::kEnded);
    // Preset to -1, so that values left over cannot pass for a reason or a location.
    int32_t reason = -1, location = -1;
    b->GetEndInfo(reason, location);
    EXPECT_EQ(reason, 1);
    EXPECT_EQ(location, CP2PSession::kEndedByPeer);
    {
        // The tests in this file hold the host's lock around a session's On... callbacks, while
        // Accept, Send and End are called without it.
        alice.Lock();
        a->OnTransportClosed(0);
        alice.Unlock();
    }
    EXPECT_EQ(a->GetState(), CP2PSession::kEnded);
    // The 0 given to OnTransportClosed does not replace the reason: the 1 recorded by End stands.
    a->GetEndInfo(reason, location);
    EXPECT_EQ(reason, 1);
    EXPECT_EQ(location, CP2PSession::kEndedHere);
    // The slot stays the session's until it is deleted.
    EXPECT_EQ(alice.GetP2PSession(aId), a);

    LetGo(alice, aId);
    LetGo(bob, bId);
    EXPECT_EQ(aRef.Get(), nullptr);
    EXPECT_EQ(bRef.Get(), nullptr);
    EXPECT_EQ(alice.UsedSlots(), 0);
    EXPECT_EQ(bob.UsedSlots(), 0);
    // Both ids already read -1 when this line is traced, so a search for the former call id would
    // not find it.
    EXPECT_TRUE(alice.Traced("SESSION[-1,-1]: deleted"));
    // Deletion is reported to observers as one more change, from ended (7) back to 0.
    EXPECT_EQ(aliceStates.changes.back(), (std::pair<int32_t, int32_t>{7, 0}));
    const std::vector<int> aliceCodes = alice.Codes(-2);
    // Only the tail is compared. The order matters: the window hears that the session ended before
    // it hears that the slot is free.
    EXPECT_EQ(std::vector<int>(aliceCodes.end() - 2, aliceCodes.end()),
              (std::vector<int>{CP2PSession::kNoticeEnded, CP2PSession::kNoticeSlotReleased}));
}

// Alice's host supplies the version her offer carries, and Bob's side applies the minimum for the
// session type. For a display picture that is 4.1.462: 4.1.461 is refused, and 5.0.0 passes
// although its later parts are smaller, because the leading part decides. Chat has no minimum, so
// 2.0.1 passes.
TEST_F(P2PSessionPair, InboundVersionRows)
{
    struct TRow
    {
        const char* name;
        // False sends the offer without a version, which is refused just like one that is too old.
        bool known;
        CVersionNumber version;
        int32_t type;
        bool accepted;
    };
    const TRow rows[] = {
        {"below the minimum", true, {4, 1, 461, -1}, CP2PSession::kTypeDisplayPicture, false},
        {"no version", false, {}, CP2PSession::kTypeDisplayPicture, false},
        {"at the minimum", true, {4, 1, 462, -1}, CP2PSession::kTypeDisplayPicture, true},
        {"above it", true, {5, 0, 0, -1}, CP2PSession::kTypeDisplayPicture, true},
        {"old, but no minimum for chat", true, {2, 0, 1, -1}, CP2PSession::kTypeChat, true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        alice.versionKnown = row.known;
        alice.version = row.version;
        // Cleared for each row: in a refused row it must still read -1 afterwards.
        bob.lastInbound = -1;
        CP2PSession* a = Offer(row.type);
        if (row.accepted) {
            // ASSERT because the session is used right below; a null one would bring down the
            // whole test program.
            ASSERT_NE(Inbound(), nullptr);
            EXPECT_EQ(a->GetState(), CP2PSession::kRequesting);
            // Copied before the rejection because LetGo needs Bob's id. Rejecting and deleting
            // gives his slot back, so that the next row starts without leftovers.
            const int32_t inbound = bob.lastInbound;
            Inbound()->Reject(24, 2000);
            link.Pump();
            LetGo(bob, inbound);
        } else {
            // Refused with 45 and nothing left on Bob's side.
            EXPECT_EQ(bob.lastInbound, -1);
            EXPECT_EQ(bob.UsedSlots(), 0);
            EXPECT_EQ(a->GetState(), CP2PSession::kEnded);
            int32_t reason = 0, location = 0;
            // Bob refused on his own, but Alice learns it from his 302, so her side records the
            // peer as the one who ended it.
            a->GetEndInfo(reason, location);
            EXPECT_EQ(reason, 45);
            EXPECT_EQ(location, CP2PSession::kEndedByPeer);
        }
        EXPECT_EQ(a->GetState(), CP2PSession::kEnded);
        LetGo(alice, a->m_callId);
    }
}

TEST_F(P2PSessionPair, OutboundRefusesAnOldPeerWithA305)
{
    bob.version = CVersionNumber(4, 1, 400, -1);
    auto* a = new CP2PSession(alice, kWindow, 0x8007);
    // Applied when the answer arrives, not when the request goes out: the 301 still reaches Bob,
    // and his 4.1.400 is measured against 4.1.462 only once his 302 is here.
    a->SetMinimumPeerVersion(CVersionNumber(4, 1, 462, -1));
    // The call id argument may be null; the test reads m_callId from the session instead.
    ASSERT_TRUE(a->Start(CP2PSession::kTypeDisplayPicture, "bob", "", nullptr, 2000));
    link.Pump();
    // Bob's side has no minimum of its own for this test: it is chat-free.
    CP2PSession* b = Inbound();
    ASSERT_NE(b, nullptr);
    b->Accept(2000);
    link.Pump();
    EXPECT_EQ(a->GetState(), CP2PSession::kEnded);
    int32_t reason = 0, location = 0;
    a->GetEndInfo(reason, location);
    EXPECT_EQ(reason, 45);
    // Recorded as ended by the peer although Alice made the decision: the location does not tell
    // who sent the closing message.
    EXPECT_EQ(location, CP2PSession::kEndedByPeer);
    EXPECT_EQ(alice.sent.back().type, 305);
    // The 302 itself reached no handler: the window gets it as well.
    EXPECT_EQ(alice.Codes(a->m_callId),
              (std::vector<int>{CP2PSession::kNoticeRefused, CP2PSession::kNoticeEnded,
                                CP2PSession::kNoticeMessage}));
    // The 305 ends Bob's side too.
    EXPECT_EQ(b->GetState(), CP2PSession::kEnded);
}

// A 301 built by hand, as a peer may send it.
CVoipSignalingMessageV2 Request(bool source, bool type, bool key)
{
    CLoopbackHost peer("mallory");
    CCryptSession crypt;
    CVoipSignalingMessageV2 m;
    m.m_Header.messageType = 301;
    m.m_Header.p2p = true;
    // The true flag goes with a number from the sender's side. The replies in ReplyRows use false
    // with the receiving session's own id, which is how they find that session.
    m.m_CallIdV1 = IECallId{true, 9};
    m.SetPresent(EIe::CallIdV1);
    m.m_ProcessVersionV1 = IEProcessVersionV1{1, 5, 0, 0};
    m.SetPresent(EIe::ProcessVersionV1);
    if (source) {
        m.m_SourceV3 = IESourceV3{1, false, "mallory", false, 0};
        m.SetPresent(EIe::SourceV3);
    }
    if (type) {
        m.m_SessionTypeV1 = CP2PSession::kTypeChat;
        m.SetPresent(EIe::SessionTypeV1);
    }
    // The element is marked present only if the container opens and the key exports. If either
    // fails, the message looks like the row without a key, and a row that expects a 302 fails for
    // want of a reply.
    if (key && crypt.Init(CP2PSession::kKeyContainer, PROV_RSA_FULL) &&
        crypt.ExportPublicKey(m.m_CryptoKeyV1.data, sizeof m.m_CryptoKeyV1.data, m.m_CryptoKeyV1.length))
        m.SetPresent(EIe::CryptoKeyV1);
    return m;
}

TEST_F(P2PSessionPair, InboundRefusalRows)
{
    struct TRow
    {
        const char* name;
        bool source, type, key;
        // It also steers the row: 25 makes Bob's host turn the cipher down, and -1 expects
        // silence.
        int32_t reply; // the 302's end cause, -1 no reply at all
    };
    const TRow rows[] = {
        {"no SourceV3", false, true, true, 29},
        {"no SessionTypeV1", true, false, true, 0},
        {"no CryptoKeyV1", true, true, false, -1},
        {"the transport cannot take the cipher", true, true, true, 25},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so that the count of one below means one reply to this request.
        bob.sent.clear();
        bob.lastInbound = -1;
        // True in the rows that fail for another reason, so that the cipher cannot be what refuses
        // them.
        bob.cipherResult = row.reply != 25;
        Deliver(bob, Request(row.source, row.type, row.key));
        EXPECT_EQ(bob.lastInbound, -1);
        EXPECT_EQ(bob.UsedSlots(), 0); // the refused session gave its slot back
        // Without a key Bob drops the request silently; the check for one reply must be skipped,
        // as sent[0] would not exist.
        if (row.reply == -1) {
            EXPECT_TRUE(bob.sent.empty());
            continue;
        }
        ASSERT_EQ(bob.sent.size(), 1u);
        EXPECT_EQ(bob.sent[0].type, 302);
        // A refused offer has no link of its own, so the answer has to take the server.
        EXPECT_EQ(bob.sent[0].channel, CP2PPacketLayer::kChannelServer);
    }
}

// Each row starts from the same accepting 302 and spoils one thing in it. The link is not pumped,
// so Alice's 301 stays undelivered and the hand-built reply is the only answer she gets.
TEST_F(P2PSessionPair, ReplyRows)
{
    struct TRow
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*edit)(CVoipSignalingMessageV2&);
        int32_t reason;
        int32_t location;
        std::vector<int> codes;
        // It is 301 where Alice sends nothing after her request. Only the key row gives 305: there
        // she ends an accepted session herself and has to tell the peer.
        int32_t lastSent; // what Alice sent last
    };
    const TRow rows[] = {
        {"the peer rejected",
         [](CVoipSignalingMessageV2& m) {
             // The result code only says that it is a refusal; the reason Alice records is the 24
             // from the end cause.
             m.m_ResultV1.code = 30;
             m.m_EndCauseV1.cause = 24;
             m.SetPresent(EIe::EndCauseV1);
         },
         24,
         CP2PSession::kEndedByPeer,
         {CP2PSession::kNoticeEnded, CP2PSession::kNoticeMessage},
         301},
        {"another session type",
         [](CVoipSignalingMessageV2& m) { m.m_SessionTypeV1 = 3; },
         25,
         CP2PSession::kEndedByPeer,
         {CP2PSession::kNoticeRefused, CP2PSession::kNoticeEnded, CP2PSession::kNoticeMessage},
         301},
        {"neither accepted nor refused",
         [](CVoipSignalingMessageV2& m) { m.m_ResultV1.code = 7; },
         0,
         0,
         {CP2PSession::kNoticeRefused, CP2PSession::kNoticeEnded},
         301},
        {"a key that cannot be imported",
         [](CVoipSignalingMessageV2& m) { m.m_CryptoKeyV1.length = 12; },
         25,
         CP2PSession::kEndedHere,
         {CP2PSession::kNoticeEnded, CP2PSession::kNoticeMessage},
         305},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto* a = new CP2PSession(alice, kWindow, 0x8007);
        ASSERT_TRUE(a->Start(CP2PSession::kTypeChat, "bob", "", nullptr, 2000));
        // Cleared after Start, so that the codes compared below come from the reply alone.
        alice.notices.clear();
        CVoipSignalingMessageV2 reply;
        reply.m_Header.messageType = 302;
        reply.m_Header.p2p = true;
        // Carries Alice's own id, unlike the 301 built by Request: the answer must lead to the
        // session that asked.
        reply.m_CallIdV1 = IECallId{false, a->m_callId};
        reply.SetPresent(EIe::CallIdV1);
        reply.m_ResultV1.code = 1;
        reply.SetPresent(EIe::ResultV1);
        reply.m_SessionTypeV1 = CP2PSession::kTypeChat;
        reply.SetPresent(EIe::SessionTypeV1);
        reply.m_CryptoKeyV1.length = 76;
        reply.SetPresent(EIe::CryptoKeyV1);
        reply.m_MediaInfoV2.connection = 0x40;
        reply.SetPresent(EIe::MediaInfoV2);
        // Last, so that a row can overwrite what the accepting reply has set.
        row.edit(reply);
        const int32_t id = a->m_callId;
        Deliver(alice, reply);
        EXPECT_EQ(a->GetState(), CP2PSession::kEnded);
        int32_t reason = -1, location = -1;
        a->GetEndInfo(reason, location);
        EXPECT_EQ(reason, row.reason);
        EXPECT_EQ(location, row.location);
        EXPECT_EQ(alice.Codes(id), row.codes);
        EXPECT_EQ(alice.sent.back().type, row.lastSent);
        LetGo(alice, id);
        EXPECT_EQ(alice.UsedSlots(), 0);
    }
}

TEST_F(P2PSessionPair, RelayRows)
{
    // The NAT work of Alice's slot comes first: nothing is sent until it reports.
    alice.outboundResult = CP2PPacketLayer::kStartWait;
    // Keeps the link from coming up by itself, so that both sides stay in accepted long enough for
    // the NAT failure to be reported.
    link.autoLinkUp = false;
    auto* a = new CP2PSession(alice, kWindow, 0x8007);
    // Start succeeds although nothing goes out: the session is already requesting, and the 301
    // waits for the NAT report.
    ASSERT_TRUE(a->Start(CP2PSession::kTypeChat, "bob", "", nullptr, 2000));
    EXPECT_EQ(a->GetState(), CP2PSession::kRequesting);
    EXPECT_TRUE(alice.sent.empty());

    TMediaRecord media{};
    // Names the slot the record belongs to: the call id with the valid flag set.
    media.ChannelByte = uint32_t(a->m_callId) | kChannelValid;
    media.PublicPort = 40000;
    alice.Lock();
    // Does two things: marks the session as relayed and releases the waiting 301.
    a->OnNatMessage(CP2PPacketLayer::kNatUseRelay, &media);
    alice.Unlock();
    EXPECT_TRUE(a->IsRelayed());
    ASSERT_EQ(alice.sent.size(), 1u);
    EXPECT_EQ(alice.sent[0].type, 301);
    EXPECT_EQ(alice.sent[0].channel, CP2PPacketLayer::kChannelServer);
    EXPECT_TRUE(alice.IsTimerSet(kSessionTimers, uintptr_t(a->m_callId), CP2PSession::kTimerRequest));
    link.Pump();

    CP2PSession* b = Inbound();
    ASSERT_NE(b, nullptr);
    b->Accept(2000);
    link.Pump();
    EXPECT_EQ(a->GetState(), CP2PSession::kAccepted);
    EXPECT_EQ(b->GetState(), CP2PSession::kAccepted);
    // NAT traversal of Alice's slot fails (twice): state 5 once, told once.
    a->AddObserver(&TStateLog::Observe, &aliceStates);
    alice.Lock();
    a->OnNatMessage(CP2PPacketLayer::kNatFailed, &media);
    // The repeat changes nothing: the log holds a single {3,5} because the session is already in
    // state 5.
    a->OnNatMessage(CP2PPacketLayer::kNatFailed, &media);
    alice.Unlock();
    EXPECT_EQ(a->GetState(), CP2PSession::kAcceptedNatFailed);
    // The log starts at accepted because this session was not made by Offer and the observer was
    // added only now.
    EXPECT_EQ(aliceStates.changes, (std::vector<std::pair<int32_t, int32_t>>{{3, 5}}));
    EXPECT_EQ(alice.Codes(a->m_callId).back(), CP2PSession::kNoticeNatFailed);
    // Bring the link up anyway: every message of the relayed session still
    // goes through the server.
    link.autoLinkUp = true;
    link.Pump();
    // State 5 is not final: a link that comes up after the NAT failure still connects the session.
    EXPECT_EQ(a->GetState(), CP2PSession::kConnected);
    CVoipSignalingMessageV2 data;
    data.m_Header.messageType = 310;
    EXPECT_TRUE(a->Send(data));
    // Being relayed outweighs being connected; without that mark a connected session sends
    // directly, as Bob's does below.
    EXPECT_EQ(alice.sent.back().channel, CP2PPacketLayer::kChannelServer);
    link.Pump();
    EXPECT_EQ(bob.notices.back().code, CP2PSession::kNoticeChat);
    for (const auto& s : alice.sent)
        EXPECT_EQ(s.channel, CP2PPacketLayer::kChannelServer) << s.type;
    // Bob, not relayed, talks directly once his link is up.
    EXPECT_TRUE(b->Send(data));
    EXPECT_EQ(bob.sent.back().channel, CP2PPacketLayer::kChannelDirect);
}

TEST_F(P2PSessionPair, NatPortFoundSendsTheRequestWithTheSlotsRecord)
{
    // The same wait as in RelayRows, but here the NAT work finds a port: the 301 goes out and the
    // session is not marked as relayed.
    alice.outboundResult = CP2PPacketLayer::kStartWait;
    auto* a = new CP2PSession(alice, kWindow, 0x8007);
    ASSERT_TRUE(a->Start(CP2PSession::kTypeChat, "bob", "", nullptr, 2000));
    TMediaRecord media{};
    media.ChannelByte = uint32_t(a->m_callId) | kChannelValid;
    media.PublicPort = 40001;
    media.FormCompact = 1;
    alice.Lock();
    a->OnNatMessage(CP2PPacketLayer::kNatPortFound, &media);
    alice.Unlock();
    EXPECT_FALSE(a->IsRelayed());
    ASSERT_EQ(alice.sent.size(), 1u);
    EXPECT_EQ(alice.sent[0].channel, CP2PPacketLayer::kChannelServer); // no link yet: auto goes by the server
    link.Pump();
    ASSERT_NE(Inbound(), nullptr);
    Inbound()->Accept(2000);
    link.Pump();
    EXPECT_EQ(a->GetState(), CP2PSession::kConnected);
}

TEST_F(P2PSessionPair, EndBeforeAcceptanceRecordsReason25)
{
    CP2PSession* a = Offer();
    CP2PSession* b = Inbound();
    ASSERT_NE(b, nullptr);
    // Offered: the local end refuses with 25 whatever reason was given.
    b->End(77);
    int32_t reason = 0, location = 0;
    b->GetEndInfo(reason, location);
    EXPECT_EQ(reason, 25);
    EXPECT_EQ(b->GetState(), CP2PSession::kClosing);
    // An offer still open is turned down with its answer, the 302. A requesting side has nothing
    // to answer and sends a 305, as below.
    EXPECT_EQ(bob.sent.back().type, 302);
    link.Pump();
    a->GetEndInfo(reason, location);
    // Bob's 25 travels in the 302, so Alice records 25 as well and not the 77 he passed to End.
    EXPECT_EQ(reason, 25);
    EXPECT_EQ(location, CP2PSession::kEndedByPeer);
    EXPECT_EQ(a->GetState(), CP2PSession::kEnded);

    // Requesting: the same, with a 305.
    auto* c = new CP2PSession(alice, kWindow, 0x8007);
    ASSERT_TRUE(c->Start(CP2PSession::kTypeChat, "bob", "", nullptr, 2000));
    c->End(88);
    c->GetEndInfo(reason, location);
    EXPECT_EQ(reason, 25);
    EXPECT_EQ(location, CP2PSession::kEndedHere);
    EXPECT_EQ(alice.sent.back().type, 305);
    // A local end waits here for the transport to report that it has closed; the close timer
    // bounds that wait.
    EXPECT_EQ(c->GetState(), CP2PSession::kClosing);
    // No close report within 5 s: the close timer ends it.
    EXPECT_TRUE(alice.Fire(kSessionTimers, uintptr_t(c->m_callId), CP2PSession::kTimerClose));
    EXPECT_EQ(c->GetState(), CP2PSession::kEnded);
}

TEST_F(P2PSessionPair, TimerRows)
{
    // No 302 within 5 s of the request: reason 4.
    auto* a = new CP2PSession(alice, kWindow, 0x8007);
    ASSERT_TRUE(a->Start(CP2PSession::kTypeChat, "bob", "", nullptr, 2000));
    EXPECT_TRUE(alice.Fire(kSessionTimers, uintptr_t(a->m_callId), CP2PSession::kTimerRequest));
    int32_t reason = 0, location = 0;
    a->GetEndInfo(reason, location);
    EXPECT_EQ(a->GetState(), CP2PSession::kEnded);
    EXPECT_EQ(reason, 4);
    EXPECT_EQ(location, CP2PSession::kEndedHere);

    // Connected: link reports restart the supervision; without them, reason 4.
    // The last report is when the peer was last heard; the end keeps it.
    EXPECT_EQ(a->GetLastHeard(), 0u) << "never connected";
    // The first session has ended but is not deleted, so it keeps its slot while a second pair
    // connects beside it.
    auto [c, d] = Connect();
    const uint64_t connected = c->GetLastHeard();
    EXPECT_NE(connected, 0u);
    // Stopped by hand, so that finding it set again below proves that OnConnected starts it.
    alice.KillTimer(kSessionTimers, uintptr_t(c->m_callId), CP2PSession::kTimerLink);
    ::Sleep(20);
    // The tick count moves in steps of roughly 10 to 16 ms. The 20 ms sleep crosses at least one
    // step, for example from 1000 to 1016, so the strict comparison with the first report can
    // hold.
    const uint64_t beforeReport = ::GetTickCount64();
    alice.Lock();
    c->OnConnected();
    alice.Unlock();
    const uint64_t heard = c->GetLastHeard();
    EXPECT_GE(heard, beforeReport);
    EXPECT_GT(heard, connected);
    // A repeated link report leaves the state alone; it only renews the time and the timer.
    EXPECT_EQ(c->GetState(), CP2PSession::kConnected);
    EXPECT_TRUE(alice.IsTimerSet(kSessionTimers, uintptr_t(c->m_callId), CP2PSession::kTimerLink));
    EXPECT_TRUE(alice.Fire(kSessionTimers, uintptr_t(c->m_callId), CP2PSession::kTimerLink));
    c->GetEndInfo(reason, location);
    EXPECT_EQ(c->GetState(), CP2PSession::kEnded);
    EXPECT_EQ(reason, 4);
    EXPECT_EQ(c->GetLastHeard(), heard);
    // Ended without a 305: Bob's side is still up until its own supervision.
    EXPECT_EQ(d->GetState(), CP2PSession::kConnected);
}

TEST_F(P2PSessionPair, AcceptAfterTheLinkCameUpIsNotHandled)
{
    CP2PSession* a = Offer();
    CP2PSession* b = Inbound();
    ASSERT_NE(b, nullptr);
    // The link of Bob's slot reports traffic while he is still offered.
    bob.Lock();
    b->OnConnected();
    bob.Unlock();
    // The link report takes an offered session straight to connected, past accepted, which is why
    // the Accept below no longer fits.
    EXPECT_EQ(b->GetState(), CP2PSession::kConnected);
    const size_t sent = bob.sent.size();
    b->Accept(2000);
    EXPECT_EQ(bob.sent.size(), sent); // no 302
    EXPECT_TRUE(bob.Traced("NOT HANDLED in state unknown"));
    // No 302 went out, so Alice still waits for her answer.
    EXPECT_EQ(a->GetState(), CP2PSession::kRequesting);
}

TEST_F(P2PSessionPair, MessagesTheMachineDoesNotTake)
{
    // The session type decides how a 310 is read: here it should bring contacts, where in a chat
    // session it gives a chat notice.
    auto [a, b] = Connect(CP2PSession::kTypeContacts);
    struct TSeen
    {
        std::vector<int32_t> types;
        static void Observe(void* context, int32_t, const CVoipSignalingMessageV2& m)
        {
            // Keeps only the type: the message is a reference, and the observer does not rely on
            // it after the call.
            static_cast<TSeen*>(context)->types.push_back(m.m_Header.messageType);
        }
    } seen;
    b->AddMessageObserver(&TSeen::Observe, &seen);
    // A 310 of the contacts session type without UserInfoV2, and an unknown type.
    for (int32_t type : {310, 311}) {
        CVoipSignalingMessageV2 m;
        m.m_Header.messageType = type;
        EXPECT_TRUE(a->Send(m));
    }
    CVoipSignalingMessageV2 contacts;
    contacts.m_Header.messageType = 310;
    IEUserInfoV2 info;
    info.userName = "carol";
    contacts.AddUserInfo(info);
    EXPECT_TRUE(a->Send(contacts));
    // Taken before the pump: the three messages are still under way, so everything after this
    // index comes from them.
    const size_t before = bob.notices.size();
    link.Pump();
    std::vector<int> codes;
    for (size_t i = before; i < bob.notices.size(); ++i)
        codes.push_back(bob.notices[i].code);
    EXPECT_EQ(codes, (std::vector<int>{CP2PSession::kNoticeMessage, CP2PSession::kNoticeMessage,
                                       CP2PSession::kNoticeContacts}));
    // The message observer sees all three, including the 310 that the window gets as contacts.
    EXPECT_EQ(seen.types, (std::vector<int32_t>{310, 311, 310}));
    EXPECT_EQ(b->GetState(), CP2PSession::kConnected);
}

TEST_F(P2PSessionPair, A305WhileConnectedEndsAtOnceALocalEndWaits)
{
    auto [a, b] = Connect();
    b->End(3);
    // The side that ends goes to closing and waits for its transport; the side that receives the
    // 305 goes straight to ended.
    EXPECT_EQ(b->GetState(), CP2PSession::kClosing);
    // The transport closes; the slot stays the session's until its deletion.
    EXPECT_NE(std::find(bob.actions.begin(), bob.actions.end(),
                        "CloseConnection " + std::to_string(b->m_callId) + " keep"),
              bob.actions.end());
    link.Pump();
    EXPECT_EQ(a->GetState(), CP2PSession::kEnded);
    int32_t reason = 0, location = 0;
    a->GetEndInfo(reason, location);
    EXPECT_EQ(reason, 3);
    EXPECT_EQ(location, CP2PSession::kEndedByPeer);
}

TEST_F(P2PSessionPair, ObserversAreNeverCalledAfterTheSessionIsGone)
{
    auto [a, b] = Connect();
    // An observer that removes itself on the way, and one that stays.
    struct TSelfRemoving
    {
        // A reference rather than a pointer, so that the observer can tell whether the session
        // still exists before it calls it.
        CP2PSessionRef session;
        int calls = 0;
        static void Observe(void* context, int32_t, int32_t, int32_t)
        {
            auto* self = static_cast<TSelfRemoving*>(context);
            // Counted before the removal. The observer leaves the list while that list is being
            // notified, which the session has to tolerate.
            ++self->calls;
            if (CP2PSession* s = self->session.Get())
                s->RemoveObserver(&TSelfRemoving::Observe, self);
        }
    } once{b->GetRef()};
    TStateLog staying;
    b->AddObserver(&TSelfRemoving::Observe, &once);
    // Registered after the one that removes itself: if the removal upset the walk through the
    // list, this one would miss {4,6}.
    b->AddObserver(&TStateLog::Observe, &staying);
    const int32_t id = b->m_callId;
    const CP2PSessionRef ref = b->GetRef();
    b->End(1);
    bob.Lock();
    b->OnTransportClosed(2);
    bob.Unlock();
    LetGo(bob, id);
    EXPECT_EQ(ref.Get(), nullptr);
    // One call for three changes: after removing itself on {4,6} it must not hear of {6,7} or
    // {7,0}.
    EXPECT_EQ(once.calls, 1);
    // End gives {4,6}, the transport's report {6,7} and the deletion timer {7,0}.
    const std::vector<std::pair<int32_t, int32_t>> expected{{4, 6}, {6, 7}, {7, 0}};
    EXPECT_EQ(staying.changes, expected);
    // A timer of the deleted session finds nothing: its slot is free.
    EXPECT_FALSE(bob.Fire(kSessionTimers, uintptr_t(id), CP2PSession::kTimerDelete));
    EXPECT_EQ(bob.GetP2PSession(id), nullptr);
    (void)a;
}

TEST_F(P2PSessionPair, AStartWithoutASlotLeavesTheObjectToItsCreator)
{
    alice.outboundResult = CP2PPacketLayer::kStartNoSlot;
    // On the stack, unlike the other sessions. That works only because this Start fails: a session
    // that gets a slot deletes itself later and has to come from new.
    CP2PSession session(alice, kWindow, 0x8007);
    // Any value but -1, so that the check shows the failed Start overwrote it.
    int32_t callId = 5;
    EXPECT_FALSE(session.Start(CP2PSession::kTypeChat, "bob", "", &callId, 2000));
    EXPECT_EQ(callId, -1);
    EXPECT_EQ(session.GetState(), CP2PSession::kEnded);
    // The notices carry -1 as their call id, since the session had no slot. Ended comes before
    // refused here, the reverse of the order in ReplyRows.
    EXPECT_EQ(alice.Codes(-1), (std::vector<int>{CP2PSession::kNoticeEnded, CP2PSession::kNoticeRefused}));
    EXPECT_TRUE(alice.sent.empty());
    // No deletion timer under a slot it never had: its creator deletes it.
    EXPECT_FALSE(alice.IsTimerSet(kSessionTimers, uintptr_t(-1), CP2PSession::kTimerDelete));
}

TEST_F(P2PSessionPair, ADeletionTimerOutsideTheEndedStateDeletesNothing)
{
    auto [a, b] = Connect();
    const CP2PSessionRef ref = a->GetRef();
    alice.Lock();
    // Calls the session directly, past the host's timer list, as a late or stray deletion timer
    // would.
    a->OnTimer(CP2PSession::kTimerDelete);
    alice.Unlock();
    // ASSERT, because the next line uses the pointer and must not run if the session has gone.
    ASSERT_EQ(ref.Get(), a);
    EXPECT_EQ(a->GetState(), CP2PSession::kConnected);
    (void)b;
}

TEST(P2PSessionMedia, RecordAndElementAgree)
{
    // Starts from zeros and sets the fields below to values other than zero, so that one lost in
    // either direction shows up.
    TMediaRecord r{};
    r.NatType = 8;
    r.PrivateAddress = 0x0A00000A;
    r.PrivatePort = 3830;
    r.PublicAddress = 0x05060708;
    r.PublicPort = 40000;
    r.PunchMethod = 3;
    r.PredictionCount = 2;
    // Negative on purpose: the sign has to survive the trip as well.
    r.PredictionStep = -4;
    r.ChannelByte = 0x45;
    r.MediaFlag = 2;
    r.Codec = 10;
    r.MoreCodecs[0] = 1;
    r.Encrypted = 1;
    r.FormCodec = 1;
    const TMediaRecord back = FromMediaInfo(ToMediaInfo(r));
    // Compares the record byte by byte, so a field not set above, such as FormCompact, has to come
    // back as zero too.
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
}

} // namespace

namespace {

// What a window receives: the code in wParam, the notice (pointer-wide, with
// the call id, the session type and the message copy) in lParam.
struct TReceived
{
    // Means that no notice has arrived; the last test resets to it to prove that the window
    // procedure did not run.
    int code = -1;
    int32_t callId = 0;
    int32_t sessionType = 0;
    int32_t messageType = 0;
};
// Global because the window procedure has no context argument through which a test could pass its
// own record.
TReceived g_received;

LRESULT CALLBACK NoticeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages other than the notice go to the default procedure; without its answers during
    // creation CreateWindowExA would fail.
    if (message != WM_APP + 7)
        return DefWindowProcA(window, message, wParam, lParam);
    // Takes ownership from lParam at once, so the notice is freed on return; what the test needs
    // is copied out before that.
    std::unique_ptr<TP2PSessionNotice> notice(reinterpret_cast<TP2PSessionNotice*>(lParam));
    // A notice may come without a message; its type is then recorded as 0.
    g_received = {int(wParam), notice->callId, notice->sessionType,
                  notice->message != nullptr ? notice->message->m_Header.messageType : 0};
    return 0;
}

TEST(P2PSessionNotice, AWindowGetsTheNoticeAndOwnsIt)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = NoticeWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "BrivoraSessionNoticeTest";
    RegisterClassA(&windowClass);
    // With HWND_MESSAGE as parent the window only receives messages: it is not shown and needs no
    // desktop space.
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    auto notice = std::make_unique<TP2PSessionNotice>();
    notice->callId = 17;
    notice->sessionType = 7;
    notice->message = new CVoipSignalingMessageV2();
    notice->message->m_Header.messageType = 310;
    // No message loop runs in this test, so the expectations below can hold only if the window
    // procedure has finished before this call returns.
    EXPECT_TRUE(SendSessionNotice(window, WM_APP + 7, 101, std::move(notice)));
    EXPECT_EQ(g_received.code, 101);
    EXPECT_EQ(g_received.callId, 17);
    EXPECT_EQ(g_received.sessionType, 7);
    EXPECT_EQ(g_received.messageType, 310);

    DestroyWindow(window);
    // Reset after the window is destroyed, so that code -1 at the end covers both failing sends.
    g_received = {};
    // A destroyed window and a null one both give false. The notice has been moved into the call
    // either way, so the caller has nothing left to free.
    EXPECT_FALSE(SendSessionNotice(window, WM_APP + 7, 2, std::make_unique<TP2PSessionNotice>()));
    EXPECT_FALSE(SendSessionNotice(nullptr, WM_APP + 7, 2, std::make_unique<TP2PSessionNotice>()));
    EXPECT_EQ(g_received.code, -1);
}

} // namespace
