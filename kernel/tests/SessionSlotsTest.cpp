// The user interface's way to the sessions in the slots and the call groups.
#include "kernel/tests/KernelFixture.h"
#include "kernel/tests/SessionDoubles.h"

#include "framework/Handles.h"
#include "framework/WinApp.h"
#include "kernel/Registry.h"

#include <algorithm>
#include <memory>

using namespace kernel_test;

namespace {

// The slots hold plain pointers. Calls made by Put belong to m_calls, other doubles to the test
// that declares them, so a slot must be emptied before its object is used again after its end.
class SessionSlots : public KernelFixture
{
protected:
    void TearDown() override
    {
        // Doubles declared inside a test body are already destroyed when TearDown runs. The slots
        // are emptied first so that the base class does not meet their stale pointers.
        std::fill(std::begin(p2p->slots), std::end(p2p->slots), nullptr);
        KernelFixture::TearDown();
    }
    // Fills a slot with a call whose id is the slot number. The reference stays valid when further
    // calls are added, because the vector moves only the owning pointers.
    DetailedCall& Put(int slot, int32_t type, int32_t state)
    {
        m_calls.push_back(std::make_unique<DetailedCall>(slot, type));
        DetailedCall& call = *m_calls.back();
        call.state = state;
        p2p->slots[slot] = &call;
        return call;
    }

    // Indexed by the order of the Put calls, not by slot: in CallGroups, m_calls[0] is the call in
    // slot 3.
    std::vector<std::unique_ptr<DetailedCall>> m_calls;
};

} // namespace

TEST_F(SessionSlots, LookupsAndCounts)
{
    EXPECT_EQ(kernel->GetCall(64), nullptr);
    // A negative number has to be turned down before it is used as an index into the slots.
    EXPECT_EQ(kernel->GetCall(-1), nullptr);
    EXPECT_EQ(kernel->GetSessionKind(64), 0);
    DetailedClick2Call session(9);
    p2p->slots[9] = &session;
    EXPECT_EQ(kernel->GetSessionKind(9), 3);
    EXPECT_EQ(kernel->GetClick2CallDetails(9), &session);
    // The slot is occupied, but not by a call, so the lookup for calls must answer null and not
    // hand out an object of another type.
    EXPECT_EQ(kernel->GetCallDetails(9), nullptr);

    Put(0, 2, 5);  // locally held
    Put(1, 1, 4);  // ending
    Put(2, 3, 1);  // final
    Put(3, 2, 8);  // ringing
    Put(4, 4, 10); // connected
    Put(5, 2, 12); // both held
    std::vector<int> active;
    // States 5, 8, 10 and 12 count, 4 and 1 do not. The click-to-call session in slot 9 is missing
    // from the list although it is active, since only calls are gathered.
    EXPECT_EQ(kernel->GetActiveCalls(&active), 4);
    EXPECT_EQ(active, (std::vector<int>{0, 3, 4, 5})) << "neither an ending nor a final call";
    // Slots 0, 3 and 5, of type 2. Slot 4 is a call between users, and the telephone call in slot
    // 1 is ending.
    EXPECT_EQ(kernel->CountActivePstnCalls(), 3);
    // Held calls count as connected here: slots 0, 4 and 5, in states 5, 10 and 12.
    EXPECT_EQ(kernel->CountConnectedCalls(), 3);
    EXPECT_EQ(kernel->CountRingingCalls(), 1);
    // Narrower than the count above: held slot 0 comes first but is passed over for slot 4, the
    // one in state 10.
    EXPECT_EQ(kernel->FindConnectedCall(), 4);
    m_calls[3]->otherName = "Carol";
    EXPECT_EQ(kernel->FindCallByName("Carol"), 3);
    EXPECT_EQ(kernel->FindCallByName("carol"), -1) << "the name's case counts";

    int32_t direction = 0;
    EXPECT_TRUE(kernel->IsSessionRinging(3, direction));
    EXPECT_EQ(direction, 2);
    // State 12 is held and connected at the same time, so both questions about slot 5 get a yes.
    EXPECT_TRUE(kernel->IsSessionHeld(5));
    EXPECT_TRUE(kernel->IsSessionConnected(5));
    EXPECT_FALSE(kernel->IsSessionActive(2));
    EXPECT_TRUE(kernel->IsSessionActive(9)) << "a click-to-call session answers for itself";
    CString text;
    EXPECT_TRUE(kernel->GetSessionPartyText(9, text));
    // This is the session's display text, not the "+1" and "+2" that GetParties would give.
    EXPECT_STREQ(text, "A-side: 1 B-side: 2");
    EXPECT_TRUE(kernel->GetSessionPeerName(4, text));
    EXPECT_STREQ(text, "peer");
    // The double in slot 0 has the peer name "peer" as well; the refusal comes from its type 2.
    EXPECT_FALSE(kernel->GetSessionPeerName(0, text)) << "no peer on a telephone call";
}

TEST_F(SessionSlots, OrdersReachTheirCalls)
{
    DetailedCall& inbound = Put(0, 1, 8);
    DetailedCall& outbound = Put(1, 2, 10);
    kernel->AnswerCall(0);
    // The outbound call must not see this order: its list below has no "answer".
    kernel->AnswerCall(1);
    kernel->HoldSession(1, true, true);
    // The kernel answers false although the double returns true. That the tone arrived shows in
    // "dtmf 5" below.
    EXPECT_FALSE(kernel->PlayDtmfTone(1, '5'));
    kernel->SetSessionOtherPartyName(1, "Dave");
    // Names no slot and reaches both calls, the ringing one included.
    kernel->ChangeAudioDevices("In", "Out");
    EXPECT_EQ(inbound.actions, (std::vector<std::string>{"answer", "devices In Out"}));
    EXPECT_EQ(outbound.actions, (std::vector<std::string>{"hold 11", "dtmf 5", "devices In Out"}));
    EXPECT_STREQ(outbound.otherName, "Dave");
    int32_t vad = 0;
    EXPECT_TRUE(kernel->QueryCallVad(1, nullptr, 21, vad));
    EXPECT_EQ(vad, 42);
}

// The contact auto-add timer runs for telephone calls only, and only while
// the setting is on; a paused timer goes on with the time it had left.
TEST_F(SessionSlots, AutoAddContactTimer)
{
    CTimerService& timers = kernel->GetTimerService();
    Put(1, 2, 10); // an outbound telephone call
    Put(2, 1, 10); // an inbound one
    Put(3, 4, 10); // a call between users
    CKernel::SetAutoPhonebook(false);
    kernel->StartAutoAddContactTimer(1, 500);
    // A slot's timer is identified by the timer id, the slot and the event, here 7, which is the
    // value passed to the call's OnTimer when it fires.
    EXPECT_FALSE(timers.IsTimerSet(CKernel::tmrCall, 1, 7, 0)) << "the setting is off";

    CKernel::SetAutoPhonebook(true);
    for (int slot : {1, 2, 3})
        kernel->StartAutoAddContactTimer(slot, 500);
    EXPECT_TRUE(timers.IsTimerSet(CKernel::tmrCall, 1, 7, 0));
    EXPECT_TRUE(timers.IsTimerSet(CKernel::tmrCall, 2, 7, 0));
    EXPECT_FALSE(timers.IsTimerSet(CKernel::tmrCall, 3, 7, 0)) << "no number to offer";

    // 300 ms connected, then held: the next connection runs the 200 ms left
    Advance(300);
    timers.SuspendTimer(CKernel::tmrCall, 1, 7, 0);
    // Longer than the 200 ms left, so a timer that went on running during the pause would be gone
    // by now.
    Advance(1000);
    // Asks for 500 ms again, but the suspended timer's remainder takes precedence: it is still set
    // after 199 ms and gone after 201.
    kernel->StartAutoAddContactTimer(1, 500);
    Advance(199);
    EXPECT_TRUE(timers.IsTimerSet(CKernel::tmrCall, 1, 7, 0));
    Advance(2);
    EXPECT_FALSE(timers.IsTimerSet(CKernel::tmrCall, 1, 7, 0)) << "due after the time it had left";
    // The setter is static and not bound to this kernel, so the setting is switched off again
    // before other tests run.
    CKernel::SetAutoPhonebook(false);
}

// Reason 1 is replaced on the way to a ringing inbound call: by 2 if another call is connected,
// otherwise by 24 if the peer's version is known and at least 2.7.238.0. The first row meets both
// conditions and shows that the connected call wins; the last row meets both too, but its reason 5
// passes unchanged.
TEST_F(SessionSlots, EndingAnAlertingInboundCall)
{
    struct Row
    {
        const char* title;
        bool otherConnected;
        bool versionKnown;
        CVersionNumber version;
        int32_t reason;
        int32_t expected;
    } rows[] = {
        {"another call connected", true, true, CVersionNumber(2, 7, 238, 0), 1, 2},
        {"a new enough peer", false, true, CVersionNumber(2, 7, 238, 0), 1, 24},
        {"an older peer", false, true, CVersionNumber(2, 7, 237, 9), 1, 1},
        {"the peer's version unknown", false, false, CVersionNumber(), 1, 1},
        {"another reason", true, true, CVersionNumber(3, 0, 0, 0), 5, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // Between this line and the next the slots point to destroyed calls, so no kernel call may
        // come between them.
        m_calls.clear();
        std::fill(std::begin(p2p->slots), std::end(p2p->slots), nullptr);
        DetailedCall& ringing = Put(2, 3, 9);
        ringing.peerVersionKnown = row.versionKnown;
        ringing.peerVersion = row.version;
        if (row.otherConnected)
            Put(7, 2, 10);
        kernel->EndSession(2, "bye", row.reason, 2000);
        // Comparing the whole list also proves that the call was ended just once.
        EXPECT_EQ(ringing.actions,
                  (std::vector<std::string>{"end bye " + std::to_string(row.expected) + " 2000"}));
    }
}

TEST_F(SessionSlots, CallGroups)
{
    Put(3, 2, 10);
    Put(4, 2, 8);
    int deleted = 0;
    ASSERT_TRUE(kernel->AddCallGroup(new FakeCallGroup(40, {3, 4}, &deleted)));
    // The refused group is deleted by the kernel as well, so the caller must not touch or delete
    // it after the call; the counter goes to 1.
    EXPECT_FALSE(kernel->AddCallGroup(new FakeCallGroup(40, {5}, &deleted))) << "one group per id";
    EXPECT_EQ(deleted, 1);

    // The group's id is used where a slot number would stand. Its calls are in states 10 and 8,
    // and the higher one supplies the text.
    EXPECT_STREQ(kernel->GetSessionStatusText(40), "status 10") << "its call with the highest state";
    EXPECT_STREQ(kernel->GetSessionDisplayText(40), "Forwarded");
    EXPECT_TRUE(kernel->IsSessionConnected(40));
    int32_t direction = 0;
    // Connected and ringing at once: one fitting call is enough for each answer, slot 3 for the
    // first and slot 4 for the second.
    EXPECT_TRUE(kernel->IsSessionRinging(40, direction));
    uint32_t id = 0;
    EXPECT_TRUE(kernel->GetCallGroupId(4, id));
    EXPECT_EQ(id, 40u);
    kernel->HoldSession(40, true, false);
    EXPECT_EQ(m_calls[0]->actions, (std::vector<std::string>{"hold 10"}));
    EXPECT_EQ(m_calls[1]->actions, (std::vector<std::string>{"hold 10"}));
    kernel->EndSession(40, "group", 7, 1);
    // The location 1 passed in is replaced, while the text and the reason 7 reach the call as
    // given.
    EXPECT_EQ(m_calls[0]->actions.back(), "end group 7 8000") << "a group's calls end at location 8000";

    // Ending the slots: the group goes with its last call.
    int32_t groupId = 0;
    // The kernel deletes the call it ends in a slot, so m_calls has to give up ownership first;
    // otherwise the call would be deleted twice.
    DetailedCall* first = m_calls[0].release();
    kernel->EndSessionInSlot(3, groupId);
    // Call 4 is still in the group, so no group has ended and -1 is reported.
    EXPECT_EQ(groupId, -1);
    EXPECT_NE(kernel->GetCallGroup(40), nullptr);
    // The call is deleted by now, and the slot must not keep its address for the next kernel call.
    p2p->slots[3] = nullptr;
    (void)first; // deleted by the kernel
    DetailedCall* second = m_calls[1].release();
    kernel->EndSessionInSlot(4, groupId);
    p2p->slots[4] = nullptr;
    (void)second;
    // Removing call 4 emptied the group, so its id is handed back and the kernel deletes it, which
    // brings the counter from 1 to 2.
    EXPECT_EQ(groupId, 40);
    EXPECT_EQ(kernel->GetCallGroup(40), nullptr);
    EXPECT_EQ(deleted, 2);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "p2p CloseConnection 3"), lines.end());
}

TEST_F(SessionSlots, PeerToPeerSessions)
{
    DetailedP2PSession session;
    p2p->slots[11] = &session;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = 66;
    EXPECT_FALSE(kernel->SendP2PSessionMessage(11, message));
    EXPECT_EQ(message.m_Header.messageType, 66) << "not connected: left as it was";
    session.connected = true;
    EXPECT_TRUE(kernel->SendP2PSessionMessage(11, message));
    // The kernel writes type 310 into the caller's own message, so whoever wants to reuse the
    // message has to set its type again.
    EXPECT_EQ(message.m_Header.messageType, 310);
    kernel->AcceptP2PSession(11, 2);
    kernel->RejectP2PSession(11, 4, 5);
    kernel->EndP2PSession(11, 6);
    // The list starts with the second attempt to send: the first was refused before it reached the
    // session.
    EXPECT_EQ(session.actions, (std::vector<std::string>{"send 310", "accept 2", "reject 4 5", "end 6"}));
    CString name;
    EXPECT_TRUE(kernel->GetP2PSessionName(11, name));
    EXPECT_STREQ(name, "sessionuser");
    // The display text of a P2P session's slot names its peer (a file
    // transfer names its temporary file after it).
    EXPECT_STREQ(kernel->GetSessionDisplayText(11), "sessionuser");
    // Once set, the display name takes the place of the user name in both the display text and the
    // session name.
    session.displayName = "Shown";
    EXPECT_STREQ(kernel->GetSessionDisplayText(11), "Shown");
    EXPECT_TRUE(kernel->GetP2PSessionName(11, name));
    EXPECT_STREQ(name, "Shown");
    int32_t reason = 0, group = 0;
    kernel->GetP2PSessionEndReason(11, reason, group);
    EXPECT_EQ(reason, 12);
    EXPECT_EQ(group, 3);
    session.lastHeard = 4242;
    uint64_t heard = 0;
    EXPECT_TRUE(kernel->GetP2PSessionLastHeard(11, heard));
    EXPECT_EQ(heard, 4242u);
    // Slot 12 is empty, which is answered with false.
    EXPECT_FALSE(kernel->GetP2PSessionLastHeard(12, heard));
}

TEST_F(SessionSlots, UserNameAndNetworkInfo)
{
    EXPECT_STREQ(kernel->GetUserName(), "");
    ToLoggedOn();
    EXPECT_STREQ(kernel->GetUserName(), "alice");

    // The variables start with values the kernel should not return, so the checks below prove that
    // it overwrote them.
    int32_t method = 9, natType = 9;
    CString address = "x", local = "y";
    bool localKnown = true;
    kernel->GetNetworkInfo(method, address, localKnown, local, natType);
    EXPECT_EQ(method, 0);
    EXPECT_STREQ(address, "") << "no detection result";
    EXPECT_FALSE(localKnown);
}
